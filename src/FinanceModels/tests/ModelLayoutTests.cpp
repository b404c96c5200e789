// Model layouts: their range and preview grid, writing into a sheet as one undo step, refusal of formulas
// that do not parse, equality and the JSON form.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FinanceModels/Valuation/ModelLayout.hpp"
#include "Platform/Json.hpp"
#include "TestSupport/Book.hpp"

using namespace FinanceModels;
using DiduzCore::Value;
using L = ModelLayout;

TEST(ModelLayout, RangeAndGrid) {
    EXPECT_FALSE(ModelLayout{}.range());
    EXPECT_TRUE(ModelLayout{}.grid().empty());
    // Rows and columns count from zero. The name "x" points at (0, 0), outside the single cell,
    // and must not stretch the range.
    const ModelLayout one{{{5, 2, L::Number{1}, L::Role::input, std::nullopt}}, {{"x", {0, 0}}}};
    EXPECT_EQ(one.range(), (DiduzCore::RangeRef{5, 2, 5, 2}));
    EXPECT_EQ(one.grid(), (std::vector<std::vector<Value>>{{Value::num(1)}}));

    // The cells span rows 3 to 7 and columns 1 to 4, so the grid is 5 by 4 and its [0][0] is the
    // sheet's (3, 1). Two cells share that position, and the later one wins.
    const ModelLayout gaps{{{3, 1, L::Label{"Rate"}, L::Role::label, std::nullopt},
                            {7, 4, L::Formula{"=B4*C5"}, L::Role::calculation, std::nullopt},
                            {3, 1, L::Label{"Later"}, L::Role::label, std::nullopt}},
                           {}};
    const auto g = gaps.grid();
    ASSERT_EQ(g.size(), 5u);
    ASSERT_EQ(g[0].size(), 4u);
    EXPECT_EQ(g[0][0], Value::text("Later"));
    // The preview shows a formula as its text; nothing is evaluated.
    EXPECT_EQ(g[4][3], Value::text("=B4*C5"));
    EXPECT_EQ(g[2][2], Value::blank());
}

TEST(ModelLayout, WritesContentsAsOneUndoStep) {
    TestSupport::Book b;
    // Content type, not spelling, decides what is written: a Formula without a leading "=" still
    // calculates, while a Label that starts with "=" stays text. With A1 = 2, B1 gives 2 · 3 = 6
    // and C1 gives 2 + 1 = 3.
    const ModelLayout m{{{0, 0, L::Number{2}, L::Role::input, "0.00%"},
                         {0, 1, L::Formula{"=A1*3"}, L::Role::output, std::nullopt},
                         {0, 2, L::Formula{"A1+1"}, L::Role::output, std::nullopt},
                         {1, 0, L::Label{"=SUM(A1:A3)"}, L::Role::label, std::nullopt},
                         {1, 1, L::Label{"first"}, L::Role::label, std::nullopt},
                         {1, 1, L::Label{"second"}, L::Role::label, std::nullopt}},
                        {}};
    m.write(*b.engine, 0);
    b.recalc();
    EXPECT_EQ(b.value("B1"), Value::num(6));
    EXPECT_EQ(b.value("C1"), Value::num(3));
    EXPECT_EQ(b.value("A2"), Value::text("=SUM(A1:A3)"));
    EXPECT_EQ(b.value("B2"), Value::text("second"));
    EXPECT_EQ(b.engine->undoLabel(), "Insert Model");
    // Several cells and a number format were written, yet one undo must take back the whole model.
    EXPECT_EQ(b.engine->undoStack().size(), 1u);
}

TEST(ModelLayout, AFormulaThatDoesNotParseWritesNothing) {
    TestSupport::Book b;
    ModelLayout m;
    // Nine valid cells come before the broken formula, so a writer that checked each cell only as
    // it reached it would leave rows 0 to 8 behind.
    for (int i = 0; i < 9; ++i) m.cells.push_back({i, 0, L::Number{1.0 * i}, L::Role::input, std::nullopt});
    m.cells.push_back({9, 0, L::Formula{"=1+"}, L::Role::calculation, std::nullopt});
    try {
        m.write(*b.engine, 0);
        // Reached when write returns normally; without it a missing refusal would pass unnoticed.
        ADD_FAILURE();
    } catch (const Statistics::StatError& e) {
        EXPECT_STREQ(e.what(), "Invalid input: layout formula does not parse: =1+");
    }
    // A1 is the first valid cell. Its absence, together with an empty undo history, shows that
    // parsing is checked before anything is written.
    EXPECT_FALSE(b.stored("A1"));
    EXPECT_FALSE(b.engine->canUndo());
}

TEST(ModelLayout, EqualityAndJson) {
    // Numbers compare by value, so 0.0 equals −0.0 although their bits differ.
    const ModelLayout zero{{{0, 0, L::Number{0.0}, L::Role::input, std::nullopt}}, {}};
    const ModelLayout negative{{{0, 0, L::Number{-0.0}, L::Role::input, std::nullopt}}, {}};
    EXPECT_EQ(zero, negative);

    const ModelLayout m{{{3, 1, L::Number{0.25}, L::Role::input, "0.00%"},
                         {4, 1, L::Formula{"=B4*2"}, L::Role::output, std::nullopt}},
                        {{"taxRate", {3, 1}}}};
    // The ordered JSON type keeps insertion order, which lets the dumped text be compared
    // literally.
    const nlohmann::ordered_json j = m;
    EXPECT_EQ(j["cells"][0].dump(), R"({"row":3,"col":1,"content":{"number":{"_0":0.25}},"role":"input","numberFormat":"0.00%"})");
    // An unset number format is left out of the object, not written as null.
    EXPECT_FALSE(j["cells"][1].contains("numberFormat"));
    EXPECT_EQ(j.get<ModelLayout>(), m);

    auto bad = j;
    // Content must hold exactly one key naming its kind; an empty object names none.
    bad["cells"][0]["content"] = nlohmann::ordered_json::object();
    try {
        (void)bad.get<ModelLayout>();
        ADD_FAILURE();
    } catch (const Platform::JsonDecodeError& e) {
        EXPECT_STREQ(e.message(), "Invalid number of keys found, expected one.");
    }
    // Starting again from the valid document leaves the unknown role as the sole defect.
    bad = j;
    bad["cells"][0]["role"] = "decoration";
    EXPECT_THROW((void)bad.get<ModelLayout>(), Platform::JsonDecodeError);
}
