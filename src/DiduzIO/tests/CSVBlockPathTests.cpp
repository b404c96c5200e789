// Whole blocks of plain rows are read column by column, anything unusual row by row. A field that
// needs the row-by-row reader anywhere in a block sends the whole block there, so the same rows
// loaded with one such field added to every block (in a column of its own) must give the same cells
// as without it, whatever the fields, line ends and options.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/DiduzIOError.hpp"

using namespace DiduzIO;

namespace {

// Fields that take every branch of the inference and of the field splitting.
const std::vector<std::string> trickyFields = {"",
                                               "0",
                                               "7",
                                               "-12",
                                               "007",
                                               "+1234567",
                                               "1.5",
                                               "-0.25",
                                               ".5",
                                               "5.",
                                               "1,234",
                                               "1,234.5",
                                               "12,34",
                                               "1.234,5",
                                               "1e5",
                                               "-2E-3",
                                               "1e",
                                               "3%",
                                               "-4.5%",
                                               "3.5 %",
                                               " 4 ",
                                               "%",
                                               "12345678901234567",
                                               "1234567890123456",
                                               "9999999999999999999",
                                               "1e400",
                                               "0.1",
                                               "2024-1-5",
                                               "2024-02-30",
                                               "2024-12-31",
                                               "1900-02-29",
                                               "2024-01-15 10:20:30",
                                               "10:20:30",
                                               "25:00",
                                               "TRUE",
                                               "false",
                                               "True",
                                               "FALSE ",
                                               "#N/A",
                                               "#div/0!",
                                               "#REF",
                                               "abc",
                                               "A-12",
                                               "\"Smith, John\"",
                                               "\"\"",
                                               "\"7\"",
                                               "\"2024-1-5\"",
                                               "\"TRUE\"",
                                               "a\"b",
                                               "=1+2",
                                               "naïve café",
                                               "中文",
                                               std::string(17, 'x'),
                                               std::string(45, 'y'),
                                               "- 5",
                                               "1_000",
                                               "-0",
                                               "-0.0",
                                               "00.5",
                                               "12345678",
                                               "123456789012345",
                                               "1234567890.12345",
                                               "1.234567890123456",
                                               "0.000001",
                                               "5.%",
                                               "5%%",
                                               "1e5%",
                                               "1e22",
                                               "1e23",
                                               "-976e-3",
                                               "1.5E+7",
                                               "2e-",
                                               "7e0012",
                                               "1.5e3.2",
                                               "2024-1-15",
                                               "2024-12-5",
                                               "2024-123-5",
                                               "2024-1-5x",
                                               "0024-1-5",
                                               "2024-2-29",
                                               "2023-2-29",
                                               "true",
                                               "FaLsE",
                                               "TRU",
                                               "falsy",
                                               "t"};

// A cell as text: kind, the exact number bits or the text, and the number format of its style.
std::map<std::pair<std::int64_t, std::int64_t>, std::string> cellsOf(const LoadResult& r,
                                                                     std::int64_t belowColumn) {
    std::map<std::pair<std::int64_t, std::int64_t>, std::string> out;
    const auto& workbook = *r.workbook;
    workbook.sheets[0]->cells().forEachAll(
        [&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& v) {
            if (col >= belowColumn) return;
            std::string s = std::to_string(static_cast<int>(v.value.kind())) + ":";
            if (v.value.isNumber()) {
                const double d = v.value.asNumber();
                std::uint64_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                s += std::to_string(bits);
            } else if (v.value.isText()) {
                s += std::string(v.value.textView());
            } else if (v.value.isBool()) {
                s += v.value.asBool() ? "T" : "F";
            } else if (v.value.isError()) {
                s += std::to_string(static_cast<int>(v.value.asError()));
            }
            s += "|" + (v.style ? workbook.styles[v.style].numberFormat : std::string());
            if (v.formula) s += "|F";
            out[{row, col}] = s;
        });
    return out;
}

LoadResult load(const std::string& text, const LoadOptions& options) {
    return CSVReader::load(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), false,
                           "Data", options);
}

// 700 rows (two whole blocks and a partial one) of up to nine fields drawn from trickyFields; with
// `forced`, the first row of every block also holds a doubled quote in column 20.
std::string rowsOf(unsigned seed, const std::string& lineEnd, char delimiter, bool forced) {
    std::string csv;
    std::uint64_t state = seed * 0x9e3779b97f4a7c15ULL + 1;
    auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<size_t>(state >> 33);
    };
    for (int row = 0; row < 700; ++row) {
        const size_t width = 1 + next() % 9;
        size_t col = 0;
        for (; col < width; ++col) {
            if (col) csv += delimiter;
            csv += trickyFields[next() % trickyFields.size()];
        }
        if (forced && row % 256 == 0) {
            for (; col <= 20; ++col) csv += delimiter;
            csv += "\"x\"\"y\"";
        }
        csv += lineEnd;
    }
    return csv;
}

}  // namespace

TEST(CSVBlockPathTest, BlocksReadColumnByColumnMatchTheRowByRowReader) {
    struct Case {
        const char* name;
        std::string lineEnd;
        char delimiter;
        LoadOptions options;
    };
    std::vector<Case> cases;
    cases.push_back({"defaults, LF", "\n", ',', {}});
    cases.push_back({"defaults, CRLF", "\r\n", ',', {}});
    cases.push_back({"defaults, CR", "\r", ',', {}});
    {
        LoadOptions o;
        o.csv.quotedFieldsAreText = true;
        o.csv.keepLeadingZeros = false;
        cases.push_back({"quoted texts, no leading zeros", "\n", ',', o});
    }
    {
        LoadOptions o;
        o.csv.inferTypes = false;
        cases.push_back({"no inference", "\n", ',', o});
    }
    {
        LoadOptions o;
        o.csv.decimalComma = true;
        o.csv.delimiter = ";";
        cases.push_back({"decimal comma", "\n", ';', o});
    }
    {
        LoadOptions o;
        o.csv.parseFormulas = true;
        cases.push_back({"formulas", "\r\n", ',', o});
    }
    {
        // Numbers read on to a delimiter that is itself a digit.
        LoadOptions o;
        o.csv.delimiter = "5";
        cases.push_back({"digit delimiter", "\n", '5', o});
    }
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            const LoadResult plain = load(rowsOf(seed, c.lineEnd, c.delimiter, false), c.options);
            const LoadResult forced = load(rowsOf(seed, c.lineEnd, c.delimiter, true), c.options);
            const auto a = cellsOf(plain, 20);
            const auto b = cellsOf(forced, 20);
            EXPECT_GT(a.size(), 3000u);
            EXPECT_EQ(a, b);
            EXPECT_EQ(plain.workbook->sheets[0]->cells().count(),
                      forced.workbook->sheets[0]->cells().count() - 3);
            EXPECT_EQ(plain.issues.size(), forced.issues.size());
        }
    }
}

// The number formats are made in the order of the rows (here percent, date, time), not of the
// columns, also where they first appear in a block of plain rows.
TEST(CSVBlockPathTest, StylesAreMadeInRowOrder) {
    std::string csv;
    for (int row = 0; row < 600; ++row)
        csv += row == 300 ? "x,5%,1\n" : (row == 301 ? "2024-1-2,1:20:30,1\n" : "1,2,3\n");
    const LoadResult r = load(csv, {});
    const auto& cells = r.workbook->sheets[0]->cells();
    const auto& styles = r.workbook->styles;
    const auto percent = cells.find(300, 1), date = cells.find(301, 0), time = cells.find(301, 1);
    ASSERT_TRUE(percent && date && time);
    EXPECT_EQ(styles[percent->style].numberFormat, CSVReader::percentCode);
    EXPECT_EQ(styles[date->style].numberFormat, CSVReader::dateCode);
    EXPECT_EQ(styles[time->style].numberFormat, CSVReader::timeCode);
    EXPECT_LT(percent->style, date->style);
    EXPECT_LT(date->style, time->style);
}

// A repeated text is one shared value, whichever reader made its cells: here a block is given up
// after its first column's texts were made (a formula in the second column) and read again row by
// row. The texts stay intact after other loads of the same file end, one of them in failure.
TEST(CSVBlockPathTest, SharedTextsSurviveAbandonedBlocksAndFailedLoads) {
    const char* colours[] = {"red", "green", "blue", "a text of more than sixteen bytes"};
    std::string csv;
    for (int row = 0; row < 900; ++row)
        csv += std::string(colours[row % 4]) + "," + (row == 300 ? "=1+2" : "1") + "\n";
    LoadOptions options;
    options.csv.parseFormulas = true;
    const LoadResult r = load(csv, options);
    {
        LoadOptions small = options;
        small.budget.maxCells = 700;
        EXPECT_THROW(load(csv, small), DiduzIOError);
        const LoadResult again = load(csv, options);
        EXPECT_EQ(again.workbook->sheets[0]->cells().count(), 1800);
    }
    const auto& cells = r.workbook->sheets[0]->cells();
    ASSERT_EQ(cells.count(), 1800);
    EXPECT_TRUE(cells.find(300, 1)->formula);
    for (int row = 0; row < 900; ++row) {
        const auto v = cells.find(row, 0);
        ASSERT_TRUE(v && v->value.isText()) << row;
        EXPECT_EQ(v->value.textView(), colours[row % 4]) << row;
        const auto first = cells.find(row % 4, 0);
        EXPECT_TRUE(v->value.sharedText().sameStorage(first->value.sharedText())) << row;
    }
}

// Blocks are read in batches of up to 64 on several threads. A block deep inside a batch that needs
// the row loop (a formula, a number format not made yet, a field the block splitter leaves alone)
// ends the batch there: the blocks before it are stored, it is read row by row, and the blocks after
// it are read again. The cells and number formats are those of reading every block row by row.
TEST(CSVBlockPathTest, BatchesOfBlocksStopAtTheBlockThatNeedsTheRowLoop) {
    struct Case {
        const char* name;
        char delimiter;
        std::vector<std::pair<int, std::string>> disruptions;  // row, field put in column 3
        LoadOptions options;
    };
    LoadOptions formulas;
    formulas.csv.parseFormulas = true;
    LoadOptions semicolons;
    semicolons.csv.delimiter = ";";
    std::vector<Case> cases = {
        {"plain", ',', {}, {}},
        {"formula", ',', {{13 * 256 + 77, "=1+2"}, {40 * 256 + 3, "=A1"}}, formulas},
        {"first date and percent", ',', {{21 * 256 + 5, "2024-1-5"}, {21 * 256 + 6, "3%"}, {50 * 256, "1:20"}}, {}},
        {"doubled quote", ',', {{30 * 256 + 200, "\"x\"\"y\""}, {31 * 256, "\"a\"b"}}, {}},
        {"decimal commas by column", ';', {{9 * 256 + 1, "1.234,5"}}, semicolons},
    };
    const int rows = 70 * 256 + 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string plain, forced;
        std::uint64_t state = 7;
        for (int row = 0; row < rows; ++row) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const auto r = static_cast<unsigned>(state >> 33);
            const char d = c.delimiter;
            // Columns: a number, a repeated text, a decimal (with a comma in the semicolon case) and
            // column 3 for the disruptions.
            std::string line = std::to_string(r % 100000) + d + "name" + std::to_string(r % 7) + d +
                               std::to_string(r % 1000) + (d == ';' ? "," : ".") + std::to_string(r % 10) + d;
            for (const auto& [at, field] : c.disruptions)
                if (at == row) line += field;
            plain += line + "\n";
            forced += line + (row % 256 == 0 ? std::string(20, d) + "\"x\"\"y\"" : "") + "\n";
        }
        const LoadResult a = load(plain, c.options), b = load(forced, c.options);
        const auto cellsA = cellsOf(a, 20), cellsB = cellsOf(b, 20);
        EXPECT_EQ(cellsA.size(), static_cast<size_t>(rows) * 3 + c.disruptions.size());
        EXPECT_EQ(cellsA, cellsB);
        EXPECT_EQ(a.workbook->styles.styles().size(), b.workbook->styles.styles().size());
        EXPECT_EQ(a.issues.size(), b.issues.size());
    }
}

// The meter refuses the block that would pass the cell limit, wherever it lies in a batch: the load
// fails as reading row by row fails, and one cell fewer than the limit loads.
TEST(CSVBlockPathTest, CellLimitInsideABatchOfBlocks) {
    std::string csv;
    for (int row = 0; row < 40 * 256; ++row) csv += std::to_string(row) + ",t" + std::to_string(row % 3) + "\n";
    LoadOptions exact;
    exact.budget.maxCells = 2 * 40 * 256;
    EXPECT_EQ(load(csv, exact).workbook->sheets[0]->cells().count(), 2 * 40 * 256);
    LoadOptions short_ = exact;
    short_.budget.maxCells = 2 * 40 * 256 - 1;
    try {
        load(csv, short_);
        ADD_FAILURE() << "loaded past the cell limit";
    } catch (const DiduzIOError& e) {
        EXPECT_EQ(e.kind(), DiduzIOError::Kind::limitExceeded);
    }
}
