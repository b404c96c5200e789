/*
 * Exercises the FormulaIntel helpers that turn parsed formulas and cell lists into compact text.
 * Formulas are flattened to tokens in a chosen reference style, or searched for the references
 * they read directly. Separate tests cover the merging of cells into ranges and the short preview
 * of a value, neither of which needs a formula.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audit/Formula/FormulaIntel.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "TestSupport/A1.hpp"

namespace {

using Audit::FormulaIntel;
using Audit::RefStyle;
using DiduzCore::FormulaParser;
using DiduzCore::Value;
using TestSupport::at;
using TestSupport::range;

// Joins with spaces so that token boundaries show up in the expected text; key() joins the same
// tokens without any.
std::string tokens(std::string_view formula, const RefStyle& style) {
    std::vector<std::string> out;
    FormulaIntel::flatten(FormulaParser::parse(formula), style, out);
    std::string joined;
    for (const auto& t : out) joined += (joined.empty() ? "" : " ") + t;
    return joined;
}

TEST(FormulaIntelFlatten, TokensInEachStyle) {
    struct Row {
        const char* formula;
        RefStyle style;
        const char* expected;
    };
    // In R1C1 style offsets count from the given cell: from C3, A1 is two up and two left,
    // R[-2]C[-2], and B$2 is R2C[-1]. A2+B$2 seen from C4 gives the same tokens, which is how a
    // copied formula is recognised. A zero offset has no brackets, so C3 from C3 is RC. The
    // qualified style drops "$", adds the sheet and puts corners in order, so B2:A1 becomes
    // Data!A1:B2.
    const Row rows[] = {
        {"SUM(A1:B2,3)", RefStyle::a1(), "SUM ( A1:B2 , 3 )"},
        {"F(1,,2)", RefStyle::a1(), "F ( 1 , , 2 )"},
        {"A1+B$2", RefStyle::r1c1(at("C3")), "R[-2]C[-2] + R2C[-1]"},
        {"A2+B$2", RefStyle::r1c1(at("C4")), "R[-2]C[-2] + R2C[-1]"},
        {"$C$2+C3", RefStyle::r1c1(at("C3")), "R2C3 + RC"},
        {"@A1:A3", RefStyle::a1(), "@ A1:A3"},
        {"A1#", RefStyle::a1(), "A1 #"},
        {"(1)", RefStyle::a1(), "( 1 )"},
        {"-A1%&\"x\"", RefStyle::a1(), "- A1 % & \"x\""},
        {"'My Sheet'!B1", RefStyle::r1c1(at("A1")), "'My Sheet'!RC[1]"},
        {"SUM(B:D,2:5)", RefStyle::r1c1(at("C3")), "SUM ( C[-1]:C[1] , R[-1]:R[2] )"},
        {"B3+$B$3+Data!B$3", RefStyle::qualified("Data"), "Data!B3 + Data!B3 + Data!B3"},
        {"SUM(B2:A1,A:A)", RefStyle::qualified("Data"), "SUM ( Data!A1:B2 , Data!A:A )"},
        {"Other!$A$1*{1,2}", RefStyle::a1(), "Other!$A$1 * {1,2}"},
    };
    for (const auto& row : rows) EXPECT_EQ(tokens(row.formula, row.style), row.expected) << row.formula;
    EXPECT_EQ(FormulaIntel::key(FormulaParser::parse("SUM(A1:B2,3)"), RefStyle::a1()), "SUM(A1:B2,3)");
}

TEST(FormulaIntelDirectRefs, ResolvesSheetsAndDropsDuplicates) {
    DiduzCore::Workbook wb({"Sheet1", "Sheet2"});
    auto refs = [&](std::string_view f) {
        std::vector<std::string> out;
        // Each result reads "sheet index:range:text as written", resolved with sheet 0 as the
        // formula's own sheet.
        for (const auto& r : FormulaIntel::directRefs(FormulaParser::parse(f), wb, 0))
            out.push_back(std::to_string(r.sheet) + ":" + r.range.a1() + ":" + r.text);
        return out;
    };
    using V = std::vector<std::string>;
    // A reference to a missing sheet is dropped, while the rest of the formula still counts.
    EXPECT_EQ(refs("Missing!A1+B2"), (V{"0:B2:B2"}));
    EXPECT_EQ(refs("A1+A1"), (V{"0:A1:A1"}));
    // Duplicates are judged with the written text included, so A1 and $A$1 both stay.
    EXPECT_EQ(refs("A1+$A$1"), (V{"0:A1:A1", "0:A1:$A$1"}));
    EXPECT_EQ(refs("MyName*2+Table1[Col]"), V{});
    EXPECT_EQ(refs("SUM(IF(A1>0,B1:B3))"), (V{"0:A1:A1", "0:B1:B3:B1:B3"}));
    // The sheet name is matched without regard to case.
    EXPECT_EQ(refs("sheet2!C:C"), (V{"1:C:C:sheet2!C:C"}));
}

TEST(FormulaIntelCompress, RunsThenSideBySide) {
    auto text = [](const std::vector<DiduzCore::CellRef>& cells) {
        std::string out;
        for (const auto& r : FormulaIntel::compress(cells)) out += (out.empty() ? "" : " ") + r.a1();
        return out;
    };
    EXPECT_EQ(text({}), "");
    // Input may be unsorted and repeat cells; B1 is given twice and comes out once.
    EXPECT_EQ(text({at("B1"), at("A1"), at("A2"), at("A3"), at("B1")}), "A1:A3 B1");
    std::vector<DiduzCore::CellRef> block;
    // Filled from the bottom right corner backwards, so the single A1:C4 cannot come from input
    // order.
    for (int r = 3; r >= 0; --r)
        for (int c = 2; c >= 0; --c) block.emplace_back(r, c);
    EXPECT_EQ(text(block), "A1:C4");
    EXPECT_EQ(text({at("C1"), at("A1")}), "A1 C1");
    // Column runs merge sideways only when they cover the same rows; rows 1 to 2 and 2 to 3 do
    // not.
    EXPECT_EQ(text({at("A1"), at("A2"), at("B2"), at("B3")}), "A1:A2 B2:B3");
}

TEST(FormulaIntelPreview, ValuesAndLimits) {
    using DiduzCore::ArrayValue;
    std::vector<Value> twelve;
    for (int i = 1; i <= 12; ++i) twelve.push_back(Value::num(i));
    std::vector<Value> eight(twelve.begin(), twelve.begin() + 8);
    struct Row {
        Value value;
        int limit;
        std::string expected;
    };
    // The limit counts characters and includes the quotes and the ellipsis: 70 x's at limit 60
    // give one quote, 58 x's and "…". Three é at limit 4 keep two, which a byte count would not.
    // The 3×4 array shows two rows and then its size, while the 2×4 one fits and has no size.
    const Row rows[] = {
        {Value::blank(), 30, "(blank)"},
        {Value::num(0.5), 30, "0.5"},
        {Value::text("a\"b"), 30, "\"a\"b\""},
        {Value::boolean(false), 30, "FALSE"},
        {Value::error(DiduzCore::CellError::div0), 30, "#DIV/0!"},
        {Value::array(ArrayValue::fromRow({Value::num(1), Value::boolean(true)})), 30, "{1,TRUE}"},
        {Value::array(ArrayValue()), 30, "{}"},
        {Value::array(ArrayValue(3, 4, twelve)), 60, "{1,2,3,4;5,6,7,8;\u2026} (3\u00D74)"},
        {Value::array(ArrayValue(2, 4, eight)), 60, "{1,2,3,4;5,6,7,8}"},
        {Value::text(std::string(70, 'x')), 60, "\"" + std::string(58, 'x') + "\u2026"},
        {Value::text("\u00E9\u00E9\u00E9"), 4, "\"\u00E9\u00E9\u2026"},
        {Value::text("ab"), 1, "\u2026"},
    };
    for (const auto& row : rows) EXPECT_EQ(FormulaIntel::preview(row.value, row.limit), row.expected);
}

}  // namespace
