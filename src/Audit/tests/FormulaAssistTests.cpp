/*
 * Checks what the formula assist reports for a half-typed formula and a cursor position: the
 * enclosing function and argument, whether the cursor is inside a string, and which completions
 * fit. The fixture supplies a workbook with two sheets, a table and defined names, and its helper
 * places the cursor at the end of the text unless told otherwise. Further tests cover how a
 * signature is split into parameters and which of them is highlighted. Positions count from 0 at
 * the equals sign.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audit/Formula/FormulaAssist.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "Platform/Text/Unicode.hpp"

namespace {

using Audit::FormulaAssist;
using DiduzCore::FormulaSyntax;
using Strings = std::vector<std::string>;

class FormulaAssistTest : public ::testing::Test {
  protected:
    FormulaAssistTest() : wb({"Summary", "Sub totals"}) {
        DiduzEngine::bootstrap();
        DiduzCore::TableDef sales;
        sales.name = "Sales";
        // The corners are zero-based, row before column: rows 0 to 9 and columns 0 to 1 are
        // A1:B10, as the table's completion detail shows.
        sales.range = DiduzCore::RangeRef(0, 0, 9, 1);
        // Both names start with "Am", so that one prefix has to offer two columns.
        sales.columns = {DiduzCore::TableColumn("Amount", {}, {}), DiduzCore::TableColumn("Amortised", {}, {})};
        wb.sheets[0]->meta().tables.push_back(sales);
        wb.setDefinedName(DiduzCore::DefinedName("SurCharge", "0.1"));
        DiduzCore::DefinedName hidden("SuperSecret", "1");
        hidden.hidden = true;
        wb.setDefinedName(hidden);
    }
    FormulaAssist::Context at(std::string_view text, std::optional<std::int64_t> cursor = std::nullopt,
                              std::int64_t limit = 500) {
        // The cursor counts UTF-16 units, so the end of the text must be measured the same way and
        // not in bytes.
        const auto end = static_cast<std::int64_t>(Platform::utf16Length(text));
        return FormulaAssist::context(text, cursor.value_or(end), &wb, *DiduzCore::FunctionRegistry::standard(),
                                      FormulaSyntax::canonical, limit);
    }
    static Strings texts(const FormulaAssist::Completion& c) {
        Strings out;
        for (const auto& x : c.candidates) out.push_back(x.text);
        return out;
    }
    DiduzCore::Workbook wb;
};

TEST_F(FormulaAssistTest, EnclosingFunctionAndArgument) {
    struct Row {
        const char* text;
        const char* name;  // nullptr: no hint
        std::int64_t argument;
        std::int64_t location;
    };
    // Only commas at the function's own level move the argument index: those inside inner
    // parentheses, array braces or a finished inner call do not count. The _xlfn. prefix is
    // dropped from the name, but the location still points at where the prefix starts.
    const Row rows[] = {
        {"=SUM(A1, ", "SUM", 1, 1},   {"=SUM(", "SUM", 0, 1},        {"=SUM((A1,B1", "SUM", 0, 1},
        {"=SUM({1,2,3}, ", "SUM", 1, 1}, {"=IF(SUM(A1,B1)>0,", "IF", 1, 1}, {"=_xlfn.XLOOKUP(", "XLOOKUP", 0, 1},
        {"=FOO(1,", "FOO", 1, 1},     {"=A1+1", nullptr, 0, 0},       {"", nullptr, 0, 0},
    };
    for (const auto& row : rows) {
        auto c = at(row.text);
        EXPECT_FALSE(c.inString) << row.text;
        if (!row.name) {
            EXPECT_FALSE(c.function) << row.text;
            continue;
        }
        ASSERT_TRUE(c.function) << row.text;
        EXPECT_EQ(c.function->name, row.name) << row.text;
        EXPECT_EQ(c.function->argumentIndex, row.argument) << row.text;
        EXPECT_EQ(c.function->nameLocation, row.location) << row.text;
    }
    auto sum = at("=SUM(A1, ").function;
    EXPECT_TRUE(sum->isKnown);
    EXPECT_EQ(sum->category, "Math");
    // An unknown function still reports its name and argument index; everything that would come
    // from the registry stays empty.
    auto foo = *at("=FOO(1,").function;
    EXPECT_FALSE(foo.isKnown);
    EXPECT_TRUE(foo.signature.empty() && foo.summary.empty() && foo.parameters.empty());
    EXPECT_FALSE(foo.category || foo.activeParameter);
    auto iff = *at("=IFS(").function;
    EXPECT_EQ(iff.category, "Logical");
    // Position 4 lies just before the opening parenthesis, so the cursor is not yet inside the
    // call.
    EXPECT_FALSE(at("=SUM(", 4).function);
}

TEST_F(FormulaAssistTest, StringsSilenceTheAssist) {
    EXPECT_TRUE(at("=CONCAT(\"ab").inString);
    EXPECT_TRUE(at("=CONCAT(\"").inString);
    auto closed = at("=CONCAT(\"ab\"");
    EXPECT_FALSE(closed.inString);
    EXPECT_EQ(closed.function->name, "CONCAT");
    EXPECT_FALSE(closed.completion);
    // A doubled quote stands for a quote character within the string, so the string is still open
    // here; the third quote in the next case closes it.
    EXPECT_TRUE(at("=\"a\"\"").inString);
    EXPECT_FALSE(at("=\"a\"\"\"").inString);
}

TEST_F(FormulaAssistTest, NameCompletionRanksFunctionsThenNamesTablesSheets) {
    auto c = at("=su").completion;
    ASSERT_TRUE(c);
    EXPECT_EQ(c->prefix, "su");
    EXPECT_EQ(c->replaceLocation, 1);
    EXPECT_EQ(c->replaceLength, 2);
    Strings t = texts(*c);
    // Guards the index arithmetic below: three entries are the name and the sheets, so at least
    // one function must come before them.
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(t[t.size() - 3], "SurCharge");
    EXPECT_EQ(t[t.size() - 2], "Summary");
    // The sheets keep workbook order; sorted by name, "Sub totals" would come before "Summary".
    EXPECT_EQ(t[t.size() - 1], "Sub totals");
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end() - 3));
    const auto& sheet = c->candidates.back();
    // The space in the sheet name makes the quotes necessary, and the exclamation mark leaves the
    // text ready for a cell address.
    EXPECT_EQ(sheet.insertText, "'Sub totals'!");
    EXPECT_EQ(sheet.detail, "Sheet");
    EXPECT_EQ(c->candidates[t.size() - 3].detail, "=0.1");

    auto exact = at("=SUM(", 4).completion;
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->replaceLength, 3);
    // An exact match moves to the front, so the sort check on the rest starts at the second
    // candidate.
    EXPECT_EQ(exact->candidates.front().text, "SUM");
    EXPECT_EQ(exact->candidates.front().insertText, "SUM(");
    EXPECT_TRUE(std::is_sorted(exact->candidates.begin() + 1, exact->candidates.end(),
                               [](const auto& a, const auto& b) { return a.text < b.text; }));

    auto tables = at("=sal").completion;
    ASSERT_TRUE(tables);
    EXPECT_EQ(tables->candidates.back().detail, "Table on Summary (A1:B10)");

    // A limit of 0 still returns a completion with an empty list, unlike "=zzzz" below, where
    // nothing matches and there is no completion at all.
    auto none = at("=su", std::nullopt, 0).completion;
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->candidates.empty());
    // A cursor past the end is treated as standing at the end, while a negative one finds no word
    // to complete.
    EXPECT_EQ(at("=SU", 99).completion->prefix, "SU");
    EXPECT_FALSE(at("=SU", -1).completion);
    EXPECT_FALSE(at("=SUM(A1, ").completion);
    EXPECT_FALSE(at("=zzzz").completion);
}

TEST_F(FormulaAssistTest, ColumnCompletionInsideStructuredReferences) {
    auto c = at("=Sales[Am").completion;
    ASSERT_TRUE(c);
    EXPECT_EQ(c->prefix, "Am");
    // The bracket is at position 6, so the column name starts at 7. With an @ before it the start
    // moves to 8, because the @ is kept.
    EXPECT_EQ(c->replaceLocation, 7);
    EXPECT_EQ(c->replaceLength, 2);
    EXPECT_EQ(texts(*c), (Strings{"Amount", "Amortised"}));
    EXPECT_EQ(c->candidates[0].insertText, "Amount]");
    EXPECT_EQ(c->candidates[0].detail, "Column of Sales");
    EXPECT_EQ(at("=Sales[@Am").completion->replaceLocation, 8);
    EXPECT_EQ(texts(*at("=Sales[").completion).size(), 2u);
    // In turn: an item starting with #, a bracket already closed, no table name, an unknown table
    // and a prefix that no column has.
    for (const char* text : {"=Sales[#Da", "=Sales[Amount]", "=[@Am", "=Nope[Am", "=Sales[Zz"})
        EXPECT_FALSE(at(text).completion) << text;
    // Unlike name completion, a limit of 0 gives no completion here instead of an empty one.
    EXPECT_FALSE(at("=Sales[Am", std::nullopt, 0).completion);
    EXPECT_FALSE(FormulaAssist::context("=Sales[Am", 9, nullptr, *DiduzCore::FunctionRegistry::standard(),
                                        FormulaSyntax::canonical, 5)
                     .completion);
}

TEST(FormulaAssistParameters, SignaturesAndActiveParameters) {
    // The list is split at every comma, so an optional pair in brackets becomes two entries that
    // each keep one bracket.
    EXPECT_EQ(FormulaAssist::parameters("IFS(condition1, value1, [condition2, value2], \u2026)"),
              (Strings{"condition1", "value1", "[condition2", "value2]", "\u2026"}));
    EXPECT_TRUE(FormulaAssist::parameters("PI").empty());
    EXPECT_TRUE(FormulaAssist::parameters(")(").empty());
    // Spaces and tabs around an entry are trimmed, and entries left blank are dropped.
    EXPECT_EQ(FormulaAssist::parameters("F( a ,\tb ,, )"), (Strings{"a", "b"}));
}

TEST_F(FormulaAssistTest, ActiveParameterFollowsTheSignature) {
    // The text must leave a call open, because the function is read without a check.
    auto active = [&](std::string_view text) { return at(text).function->activeParameter; };
    // SUM(number1, [number2], …) takes up to 255 arguments.
    EXPECT_EQ(active("=SUM(1,2,"), 1);
    // The cursor is at argument index 7, but the ellipsis repeats the entry before it, so
    // [number2] at index 1 stays active.
    EXPECT_EQ(active("=SUM(1,2,3,4,5,6,7,"), 1);
    EXPECT_EQ(active("=SUM("), 0);
    // ABS(number) takes exactly one.
    EXPECT_EQ(active("=ABS("), 0);
    EXPECT_EQ(active("=ABS(1,"), std::nullopt);
    // SWITCH(expression, value1, result1, …, [default]) is a special form.
    EXPECT_EQ(active("=SWITCH(1,2,3,"), 2);
    // The signature has five entries with the ellipsis at index 3. Argument index 3 falls back to
    // result1 at 2, index 4 is [default], and index 5 is past the end.
    EXPECT_EQ(active("=SWITCH(1,2,3,4,"), 4);
    EXPECT_EQ(active("=SWITCH(1,2,3,4,5,"), std::nullopt);

    nlohmann::ordered_json j = at("=SUM(1,");
    EXPECT_FALSE(j.contains("completion"));
    EXPECT_EQ(j["function"]["activeParameter"], 1);
    EXPECT_EQ(j.get<FormulaAssist::Context>(), at("=SUM(1,"));
    nlohmann::ordered_json cj = *at("=su").completion;
    EXPECT_EQ(cj.get<FormulaAssist::Completion>(), *at("=su").completion);
    // An unknown kind must be refused when read back, not mapped to some default.
    cj["candidates"][0]["kind"] = "macro";
    EXPECT_THROW(cj.get<FormulaAssist::Completion>(), nlohmann::ordered_json::exception);
}

}  // namespace
