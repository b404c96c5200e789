// Large loads and saves: texts that repeat share storage without any text standing in for another,
// the cells stored row by row are exactly the cells of the file, and a save reads back the same.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/CSV/CSVWriter.hpp"

using namespace DiduzIO;
using DiduzCore::Value;

namespace {

LoadResult load(const std::string& text) {
    return CSVReader::load(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), false,
                           "Data", {});
}

std::string textAt(const LoadResult& r, std::int64_t row, std::int64_t col) {
    const auto cell = r.workbook->sheets[0]->cells().find(row, col);
    return cell && cell->value.isText() ? std::string(cell->value.textView()) : std::string("<none>");
}

}  // namespace

// Column 0 repeats five texts, column 1 never repeats (the cache gives up on it), column 2 repeats
// texts read through the quoted-field buffer, column 3 holds texts too long to share, and column
// 300 lies beyond the shared columns. Every text reads back as written.
TEST(CSVBulkLoadTest, RepeatedAndDistinctTextsReadBackExactly) {
    const int rows = 12'000;
    const std::string longText(60, 'x');
    std::string csv;
    for (int i = 0; i < rows; ++i) {
        csv += "k" + std::to_string(i % 5) + ",u" + std::to_string(i) + ",\"a\"\"" + std::to_string(i % 3) +
               "\"," + longText + std::to_string(i % 2);
        csv += std::string(297, ',') + "w" + std::to_string(i % 4) + "\n";
    }
    const LoadResult r = load(csv);
    const auto& cells = r.workbook->sheets[0]->cells();
    ASSERT_EQ(cells.count(), 5 * rows);
    for (int i : {0, 1, 4, 5, 4095, 4096, 8191, 11'999}) {
        EXPECT_EQ(textAt(r, i, 0), "k" + std::to_string(i % 5));
        EXPECT_EQ(textAt(r, i, 1), "u" + std::to_string(i));
        EXPECT_EQ(textAt(r, i, 2), "a\"" + std::to_string(i % 3));
        EXPECT_EQ(textAt(r, i, 3), longText + std::to_string(i % 2));
        EXPECT_EQ(textAt(r, i, 300), "w" + std::to_string(i % 4));
    }
    // Equal short texts of one column share one storage.
    EXPECT_TRUE(cells.find(0, 0)->value.sharedText().sameStorage(cells.find(5, 0)->value.sharedText()));
    EXPECT_TRUE(cells.find(1, 2)->value.sharedText().sameStorage(cells.find(11'998, 2)->value.sharedText()));
}

// Texts found again in a column's table are the values a fresh text would be (bytes, ASCII flag, fold
// tag), whether the column has a few thousand distinct texts (all shared), more than one table holds
// (the rest made fresh), or new texts for so long that the table is dropped before texts repeat again.
TEST(CSVBulkLoadTest, TextsFoundAgainEqualFreshTexts) {
    const int rows = 70'000;
    auto fields = [](int i) {
        return std::array<std::string, 4>{
            "c" + std::to_string(i % 10'000), "d" + std::to_string(i % 20'000),
            i < 20'000 || i >= 50'000 ? "r" + std::to_string(i % 300) : "n" + std::to_string(i),
            "\u00e9" + std::to_string(i % 700)};
    };
    std::string csv;
    for (int i = 0; i < rows; ++i) {
        const auto f = fields(i);
        csv += f[0] + "," + f[1] + "," + f[2] + "," + f[3] + "\n";
    }
    const LoadResult r = load(csv);
    const auto& cells = r.workbook->sheets[0]->cells();
    ASSERT_EQ(cells.count(), 4 * rows);
    for (int i = 0; i < rows; ++i) {
        const auto f = fields(i);
        for (int col = 0; col < 4; ++col) {
            const auto cell = cells.find(i, col);
            ASSERT_TRUE(cell && cell->value.isText()) << i << "," << col;
            const Value fresh = Value::text(f[static_cast<size_t>(col)]);
            ASSERT_EQ(cell->value.textView(), fresh.textView()) << i << "," << col;
            ASSERT_EQ(cell->value.foldTag(), fresh.foldTag()) << i << "," << col;
            ASSERT_EQ(cell->value.textIsASCII(), fresh.textIsASCII()) << i << "," << col;
        }
    }
    const auto shared = [&](std::int64_t a, std::int64_t b, std::int64_t col) {
        return cells.find(a, col)->value.sharedText().sameStorage(cells.find(b, col)->value.sharedText());
    };
    EXPECT_TRUE(shared(3, 60'003, 0));
    EXPECT_TRUE(shared(5, 40'005, 1));
    EXPECT_TRUE(shared(7, 19'807, 2));
    EXPECT_TRUE(shared(9, 69'309, 3));
}

// Inferred kinds with styles (dates, percentages) mixed with blanks and plain numbers, over many
// chunks of rows: every cell keeps its own value and style.
TEST(CSVBulkLoadTest, TypedColumnsKeepValuesAndStylesAcrossChunks) {
    std::string csv;
    const int rows = 3000;
    for (int i = 0; i < rows; ++i) {
        csv += (i % 3 == 0 ? std::string() : std::to_string(i)) + ",";
        csv += (i % 2 ? "2024-03-05" : "12.5%");
        csv += "," + std::string(i % 7 == 0 ? "TRUE" : "x") + "\n";
    }
    const LoadResult r = load(csv);
    const auto& cells = r.workbook->sheets[0]->cells();
    const auto& styles = r.workbook->styles;
    for (int i = 0; i < rows; ++i) {
        const auto a = cells.find(i, 0);
        ASSERT_EQ(a.has_value(), i % 3 != 0) << i;
        if (a) {
            EXPECT_EQ(a->value.asNumber(), i);
        }
        const auto b = cells.find(i, 1);
        ASSERT_TRUE(b.has_value());
        EXPECT_EQ(styles[b->style].numberFormat, i % 2 ? CSVReader::dateCode : CSVReader::percentCode) << i;
        EXPECT_EQ(b->value.asNumber(), i % 2 ? 45356.0 : 0.125);
        const auto c = cells.find(i, 2);
        ASSERT_TRUE(c.has_value());
        EXPECT_EQ(c->value, i % 7 == 0 ? Value::boolean(true) : Value::text("x")) << i;
    }
    EXPECT_EQ(cells.maxRow(), rows - 1);
}

// Saving a loaded table and loading the bytes again gives the same cells (every kind, quoted
// texts with delimiters and quotes, dates and percentages through their styles).
TEST(CSVBulkLoadTest, SaveThenLoadGivesTheSameCells) {
    std::string csv;
    for (int i = 0; i < 5000; ++i) {
        csv += std::to_string(i) + "," + std::to_string(i % 97) + ".25,\"say \"\"hi\"\", " +
               std::to_string(i % 9) + "\",2024-03-" + std::to_string(1 + i % 28) + "," +
               (i % 2 ? "TRUE" : "#N/A") + ",1e-" + std::to_string(i % 5) + ",,x\n";
    }
    const LoadResult first = load(csv);
    const auto saved = CSVWriter::data(*first.workbook, false, {});
    const LoadResult second = load(saved.data);
    const auto& a = first.workbook->sheets[0]->cells();
    const auto& b = second.workbook->sheets[0]->cells();
    ASSERT_EQ(a.count(), b.count());
    a.forEachAll([&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& cell) {
        const auto other = b.find(row, col);
        ASSERT_TRUE(other.has_value()) << row << "," << col;
        EXPECT_EQ(cell.value, other->value) << row << "," << col;
        EXPECT_EQ(first.workbook->styles[cell.style].numberFormat,
                  second.workbook->styles[other->style].numberFormat);
    });
}

// With displayed values the neutralising apostrophe goes in front of the rendered text, which is
// then quoted as a whole.
TEST(CSVBulkLoadTest, NeutralizingDisplayedTexts) {
    const LoadResult r = load("\"=1+\"\"a\"\"\",@x,plain\n");
    CSVWriteOptions o;
    o.lineEnding = CSVWriteOptions::LineEnding::lf;
    o.values = CSVWriteOptions::Values::asDisplayed;
    o.formulaText = CSVWriteOptions::FormulaText::neutralize;
    EXPECT_EQ(CSVWriter::data(*r.workbook, false, o).data, "\"'=1+\"\"a\"\"\",'@x,plain\n");
}
