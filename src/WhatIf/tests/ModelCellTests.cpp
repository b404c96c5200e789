// Model cells: A1 parsing, validity, labels, the JSON form, isolation names and the error texts.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DiduzCore/Model/Workbook.hpp"
#include "Platform/Json.hpp"
#include "WhatIf/ModelCell.hpp"

using namespace WhatIf;

// Parses one address and follows the resulting cell through its label, its validity and its JSON
// form, using a workbook with two sheets. Cells on sheets that do not exist still get a label,
// with #REF! in place of the sheet name, and the error text is built from that label.
TEST(ModelCell, ParsingLabelsAndRecords) {
    const auto b3 = ModelCell::fromA1(0, "$b$3");
    ASSERT_TRUE(b3);
    EXPECT_EQ(*b3, (ModelCell{0, {2, 1}}));
    for (const char* bad : {"B3 ", "Sheet1!B3", "B3:C4", ""}) EXPECT_FALSE(ModelCell::fromA1(0, bad)) << bad;

    DiduzCore::Workbook wb;
    wb.sheets.push_back(std::make_shared<DiduzCore::Sheet>(1, "Sheet1"));
    wb.sheets.push_back(std::make_shared<DiduzCore::Sheet>(2, "My data"));
    EXPECT_EQ(b3->label(wb), "Sheet1!B3");
    EXPECT_EQ((ModelCell{1, {0, 0}}.label(wb)), "'My data'!A1");
    EXPECT_EQ((ModelCell{-1, {2, 1}}.label(wb)), "#REF!B3");
    // Two sheets have the indices 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ((ModelCell{2, {2, 1}}.label(wb)), "#REF!B3");
    EXPECT_TRUE(b3->isValid(wb));
    // Rows count from zero, so this is the first index beyond a sheet of 1,048,576 rows.
    EXPECT_FALSE((ModelCell{0, {1'048'576, 0}}.isValid(wb)));
    const auto e = WhatIfError::invalidCell(ModelCell{-1, {2, 1}}.label(wb));
    EXPECT_EQ(e.description(), "Invalid cell: #REF!B3");

    nlohmann::ordered_json j = *b3;
    EXPECT_EQ(j.dump(), R"({"diduz":0,"cell":{"row":2,"col":1}})");
    EXPECT_EQ(j.get<ModelCell>(), *b3);
    EXPECT_THROW(nlohmann::ordered_json::parse(R"({"diduz":0})").get<ModelCell>(), Platform::JsonDecodeError);
    EXPECT_EQ(isolationFromString("inPlace"), WhatIfIsolation::inPlace);
    // The names are case-sensitive.
    EXPECT_FALSE(isolationFromString("Clone"));
}
