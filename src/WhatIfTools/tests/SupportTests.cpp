// The what-if support rules: report formats from number-format codes, display names, bin labels, and the
// answers for a cell whose sheet is gone.

#include <gtest/gtest.h>

#include "WhatIfTools/Support.hpp"
#include "WhatIfTools/tests/ModelFixture.hpp"

using namespace AnalysisKit;
using namespace WhatIfTest;
namespace S = WhatIfTools::WhatIfSupport;

TEST(WhatIfSupport, FormatFollowsTheCellsNumberFormat) {
    // A code with only fixed zeros maps to a fixed or percent format, and the thousands separator
    // is dropped: "0" and "#,##0" both give fixed(0). An optional digit, as in "0.0#", or a
    // currency sign cannot be expressed that way, so the code itself is kept. An empty code counts
    // as General.
    const struct {
        const char* code;
        CellFormat format;
    } cases[] = {{"General", CellFormat::autoFormat()}, {"", CellFormat::autoFormat()}, {"0", CellFormat::fixed(0)},
                 {"#,##0", CellFormat::fixed(0)},       {"0.000", CellFormat::fixed(3)}, {"#,##0.00", CellFormat::fixed(2)},
                 {"0.0%", CellFormat::percent(1)},      {"#,##0.00%", CellFormat::percent(2)}, {"0%", CellFormat::percent(0)},
                 {"0.0#", CellFormat::code("0.0#")},    {"$#,##0.00", CellFormat::code("$#,##0.00")}};
    for (const auto& c : cases) EXPECT_EQ(S::formatFromCode(c.code), c.format) << c.code;
}

TEST(WhatIfSupport, NamesChecksAndDeletedSheets) {
    ModelBook b;
    // Rows and columns count from zero, so this puts 12 in A41 and 1 in B41.
    b.fill({{n(12), n(1)}}, 40, 0);
    b.formula(41, 0, "\"Margin\"");
    b.fill({{n(2)}}, 41, 1);
    // The name taken from A42 is a formula's result, so it has to be computed before the lookups
    // below.
    b.engine().recalculate();
    const auto& wb = b.session->workbook();
    EXPECT_EQ(S::name({0, {3, 1}}, wb), "Price");
    EXPECT_EQ(S::nameWithAddress({0, {3, 1}}, wb), "Price (Model!B4)");
    EXPECT_EQ(S::name({0, {40, 1}}, wb), "Model!B41");        // a number to the left is no name
    EXPECT_EQ(S::nameWithAddress({0, {40, 1}}, wb), "Model!B41");
    EXPECT_EQ(S::name({0, {41, 1}}, wb), "Margin");           // a formula giving text is
    EXPECT_EQ(S::name({0, {3, 0}}, wb), "Model!A4");          // column A has no left neighbour
    // The workbook has no sheet at index 5. Such a cell is not a formula, so requireInput lets it
    // pass while requireFormula throws, and its name falls back to the bare address without a
    // sheet.
    const CellAddress gone{5, {3, 1}};
    EXPECT_FALSE(S::isFormula(gone, wb));
    EXPECT_NO_THROW(S::requireInput(gone, wb));
    EXPECT_THROW(S::requireFormula(gone, wb), ToolError);
    EXPECT_EQ(S::name(gone, wb), "B4");
    EXPECT_EQ(S::format(gone, wb), CellFormat::autoFormat());
    EXPECT_EQ(S::formulaText({0, {14, 1}}, wb).value_or(""), "=B12-B13-B14");
}

TEST(WhatIfSupport, BinLabelsUseTheFirstWidth) {
    // Each label is the middle of its bin, so four edges give three labels: 0 and 10 give 5.
    EXPECT_EQ(S::binLabels({0, 10, 20, 30}, "en_US"), (std::vector<std::string>{"5", "15", "25"}));
    EXPECT_EQ(S::binLabels({0, 0.5, 1}, "en_US"), (std::vector<std::string>{"0.25", "0.75"}));
    EXPECT_EQ(S::binLabels({1000, 3000}, "en_US"), (std::vector<std::string>{"2,000"}));
    // One edge bounds no bin, so the result is empty.
    EXPECT_TRUE(S::binLabels({1}, "en_US").empty());
}
