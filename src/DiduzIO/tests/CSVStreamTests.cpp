// A CSV file read a piece at a time (CSVReader::loadFile) gives exactly what the reader gives for the
// file's bytes held whole: the same cells, number formats, issues and dialect, however small the pieces,
// wherever their edges fall (inside quotes, between a CR and its LF, inside a multi-byte character).

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "TestSupport/TempDir.hpp"

using namespace DiduzIO;

namespace {

// Everything a load gives, as text: each cell's kind, exact number bits or text and number format; the
// issues; the dialect.
std::string snapshot(const LoadResult& r) {
    std::string out;
    const DiduzCore::Workbook& book = *r.workbook;
    for (const auto& sheet : book.sheets) {
        out += "sheet " + sheet->name() + "\n";
        sheet->cells().forEachAll([&](std::int64_t row, std::int64_t col, const DiduzCore::CellView& v) {
            out += std::to_string(row) + "," + std::to_string(col) + " " +
                   std::to_string(static_cast<int>(v.value.kind())) + ":";
            if (v.value.isNumber()) {
                const double d = v.value.asNumber();
                std::uint64_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                out += std::to_string(bits);
            } else if (v.value.isText()) {
                out += std::string(v.value.textView());
            } else if (v.value.isBool()) {
                out += v.value.asBool() ? "T" : "F";
            } else if (v.value.isError()) {
                out += std::to_string(static_cast<int>(v.value.asError()));
            }
            out += v.formula ? " =formula" : "";
            out += " [" + book.styles[v.style].numberFormat + "]\n";
        });
    }
    for (const auto& issue : r.issues)
        out += "issue " + std::to_string(static_cast<int>(issue.severity)) + " " + issue.feature + ": " +
               issue.detail + " @" + issue.location.value_or("-") + "\n";
    if (const auto& d = r.textDialect)
        out += "dialect " + d->delimiter + " " + std::to_string(static_cast<int>(d->encoding)) + " " +
               std::to_string(static_cast<int>(d->lineEnding)) + " " + std::to_string(d->decimalComma) + "\n";
    return out;
}

// The whole-file reader's result, or its error's text.
std::string wholeRead(const std::string& bytes, bool tsv, const LoadOptions& options) {
    try {
        return snapshot(
            CSVReader::load(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), tsv,
                            "data", options));
    } catch (const DiduzIOError& e) {
        return std::string("error: ") + e.what();
    }
}

std::string streamedRead(const std::filesystem::path& file, bool tsv, const LoadOptions& options,
                         std::size_t piece) {
    try {
        return snapshot(CSVReader::loadFile(file, tsv, "data", options, nullptr, piece));
    } catch (const DiduzIOError& e) {
        return std::string("error: ") + e.what();
    }
}

// Rows of every kind of field, enough of them to fill many blocks of rows and to pass the reader's
// 131,072-byte samples: quoted fields with delimiters, doubled quotes and line ends inside, numbers,
// dates, percentages, leading zeros, multi-byte text, formulas, ragged rows, empty fields.
std::string manyRows(const std::string& delimiter, const std::string& lineEnd, int rows) {
    const std::vector<std::string> fields = {"12",
                                             "-0.5",
                                             "007",
                                             "3%",
                                             "2024-02-29",
                                             "TRUE",
                                             "\"a" + delimiter + "b\"",
                                             "\"say \"\"hi\"\"\"",
                                             "\"two" + lineEnd + "lines\"",
                                             "été",
                                             "日本語",
                                             "=1+2",
                                             "",
                                             "1.234,5",
                                             "1,5",
                                             "\"\"",
                                             "x\"y",
                                             "\"q\"tail",
                                             "#N/A",
                                             "12:30:00"};
    std::string out = "id" + delimiter + "a" + delimiter + "b" + delimiter + "c" + lineEnd;
    for (int r = 0; r < rows; ++r) {
        out += std::to_string(r);
        const int width = 1 + (r * 7) % 5;  // ragged
        for (int c = 0; c < width; ++c)
            out += delimiter + fields[static_cast<std::size_t>((r * 3 + c * 5) % fields.size())];
        out += lineEnd;
    }
    return out;
}

// Where two snapshots first differ (a diff of whole snapshots would be too large to show).
std::string firstDifference(const std::string& got, const std::string& expected) {
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
    const std::size_t line = at == 0 ? std::string::npos : got.rfind('\n', at - 1);
    const std::size_t from = line == std::string::npos ? 0 : line + 1;
    const auto lineOf = [from](const std::string& s) { return s.substr(from, s.find('\n', from) - from); };
    return "got \"" + lineOf(got) + "\", expected \"" + lineOf(expected) + "\"";
}

struct Case {
    const char* name;
    std::string bytes;
    bool tsv = false;
    LoadOptions options{};
};

LoadOptions withFormulas() {
    LoadOptions o;
    o.csv.parseFormulas = true;
    return o;
}
LoadOptions forced(TextEncoding e) {
    LoadOptions o;
    o.csv.encoding = e;
    return o;
}
LoadOptions delimited(const char* d) {
    LoadOptions o;
    o.csv.delimiter = d;
    return o;
}
LoadOptions decimalComma() {
    LoadOptions o;
    o.csv.decimalComma = true;
    return o;
}

// Files past the 262,144 bytes that the delimiter's sniffing reads first are read in pieces even where the
// delimiter is sniffed; with a delimiter given, every file is.
std::vector<Case> cases() {
    const LoadOptions comma = delimited(",");
    LoadOptions commaFormulas = withFormulas();
    commaFormulas.csv.delimiter = ",";
    LoadOptions semicolonComma = decimalComma();
    semicolonComma.csv.delimiter = ";";
    LoadOptions utf8 = forced(TextEncoding::utf8);
    utf8.csv.delimiter = ",";
    std::vector<Case> out;
    out.push_back({"empty", "", false, comma});
    out.push_back({"only a mark", "\xEF\xBB\xBF", false, comma});
    out.push_back({"one field, no line end", "42", false, comma});
    out.push_back({"LF rows, sniffed", manyRows(",", "\n", 12'000)});
    out.push_back({"CRLF rows", manyRows(",", "\r\n", 3000), false, comma});
    out.push_back({"CR rows", manyRows(",", "\r", 800), false, comma});
    out.push_back({"mark and CRLF, sniffed", "\xEF\xBB\xBF" + manyRows(",", "\r\n", 12'000)});
    out.push_back({"formulas parsed", manyRows(",", "\n", 900), false, commaFormulas});
    out.push_back(
        {"tabs, decimals decided from the first 131,072 bytes", manyRows("\t", "\n", 12'000), true});
    out.push_back({"pipes, sniffed", manyRows("|", "\n", 12'000)});
    out.push_back({"semicolons, decimals decided from every field", manyRows(";", "\n", 12'000)});
    out.push_back({"semicolons, decimal comma given", manyRows(";", "\n", 2500), false, semicolonComma});
    out.push_back({"no final line end", manyRows(",", "\n", 700) + "last,row", false, comma});
    out.push_back({"delimiter at the very end", "a,b\n1,", false, comma});
    out.push_back({"CR at the very end", manyRows(",", "\n", 300) + "z\r", false, comma});
    out.push_back(
        {"quote never closes", manyRows(",", "\r\n", 600) + "x,\"open\nand on\r\nto the end", false, comma});
    out.push_back({"a quoted field longer than many pieces",
                   "a,b\n1,\"" + std::string(70'000, 'q') + "\n\"\"\"\n2,3\n", false, comma});
    out.push_back(
        {"a row longer than many pieces", "a\n" + std::string(50'000, '7') + "\nb\n", false, comma});
    out.push_back({"UTF-8 forced", manyRows(",", "\n", 600), false, utf8});
    out.push_back(
        {"not UTF-8 near the end (Windows-1252)", manyRows(",", "\n", 2000) + "caf\xE9\n", false, comma});
    out.push_back({"not UTF-8, forced UTF-8", manyRows(",", "\n", 200) + "caf\xE9\n", false, utf8});
    out.push_back({"UTF-16 with a mark", std::string("\xFF\xFE"
                                                     "a\0,\0b\0\n\0"
                                                     "1\0,\0"
                                                     "2\0\n\0",
                                                     18)});
    out.push_back({"UTF-16 without a mark", std::string("a\0,\0b\0\n\0"
                                                        "1\0,\0"
                                                        "2\0\n\0"
                                                        "3\0,\0"
                                                        "4\0\n\0",
                                                        24)});
    out.push_back({"Latin-1 forced", "name\nJos\xE9\n", false, forced(TextEncoding::latin1)});
    return out;
}

TEST(CSVStreamTest, PiecesOfAnySizeReadAsTheWholeFile) {
    TestSupport::TempDir dir("zelk-csv-stream");
    for (const Case& c : cases()) {
        const auto file = dir / "data.csv";
        TestSupport::writeText(file, c.bytes);
        const std::string whole = wholeRead(c.bytes, c.tsv, c.options);
        ASSERT_EQ(whole.rfind("error", 0), std::string::npos) << c.name << ": " << whole;
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{4096},
                                        std::size_t{256} << 10}) {
            const std::string streamed = streamedRead(file, c.tsv, c.options, piece);
            EXPECT_TRUE(streamed == whole)
                << c.name << ", pieces of " << piece << ": " << firstDifference(streamed, whole);
        }
    }
}

// A file of plain rows, which the reader stores a block of rows at a time: `columns` fields a row of
// numbers, decimals and short texts (`cell` gives each field's text), a header row, then `rows` rows.
std::string plainRows(int columns, int rows, const std::string& delimiter, const std::string& lineEnd,
                      const std::function<std::string(int, int)>& cell) {
    std::string out;
    for (int c = 0; c < columns; ++c) out += (c ? delimiter : "") + "h" + std::to_string(c);
    out += lineEnd;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) out += (c ? delimiter : "") + cell(r, c);
        out += lineEnd;
    }
    return out;
}

std::string plainCell(int r, int c) {
    switch (c % 3) {
        case 0: return std::to_string(r);
        case 1: return std::to_string(r % 1000) + "." + std::to_string(c % 10);
        default: return "t" + std::to_string(r % 97);
    }
}

// The rows of the sheet that hold a cell in the first column: every line of the files below.
std::int64_t rowsRead(const LoadResult& r) {
    std::int64_t rows = 0;
    r.workbook->sheets[0]->cells().forEachAll([&](std::int64_t, std::int64_t col, const DiduzCore::CellView&) {
        rows += col == 0;
    });
    return rows;
}

// Files of plain rows are stored a block of rows at a time, the stream loading more of the file for each
// batch of blocks. Whatever the width, length and piece size, every row to the last is read, the same
// as the whole reader reads it, and the rows counted are the file's lines.
TEST(CSVStreamTest, PlainRowsOfEveryShapeAreReadToTheLastLine) {
    TestSupport::TempDir dir("zelk-csv-stream");
    struct Shape {
        int columns, rows;
        std::vector<std::optional<std::size_t>> pieces;
    };
    const std::optional<std::size_t> standard;  // a 64th of the file, at least 256 KiB
    const std::optional<std::size_t> small = 7, page = 4096, large = std::size_t{256} << 10;
    const std::vector<Shape> shapes = {
        {1, 400'000, {page, large, standard}}, {3, 400'000, {page, large, standard}},
        {20, 50'000, {page, large, standard}}, {200, 1'000, {page, large, standard}},
        {1, 1'001, {small, page}},             {3, 1'000, {small, page}},
        {20, 1'001, {small, page}},            {200, 300, {small, page}},
        {3, 255, {small}},                     {3, 256, {small}},
        {3, 257, {small}},                     {3, 512, {small}},
    };
    for (const Shape& shape : shapes) {
        const std::string bytes = plainRows(shape.columns, shape.rows, ",", "\n", plainCell);
        TestSupport::writeText(dir / "data.csv", bytes);
        const LoadResult whole = CSVReader::load(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), false, "data", {});
        ASSERT_EQ(rowsRead(whole), shape.rows + 1) << shape.columns << " x " << shape.rows;
        const std::string expected = snapshot(whole);
        for (const auto& piece : shape.pieces) {
            const LoadResult streamed = CSVReader::loadFile(dir / "data.csv", false, "data", {}, nullptr, piece);
            EXPECT_EQ(rowsRead(streamed), shape.rows + 1)
                << shape.columns << " x " << shape.rows << ", pieces of " << piece.value_or(0);
            const std::string got = snapshot(streamed);
            EXPECT_TRUE(got == expected) << shape.columns << " x " << shape.rows << ", pieces of "
                                         << piece.value_or(0) << ": " << firstDifference(got, expected);
        }
    }
}

// The edges of pieces fall everywhere in these files of plain rows (larger than the standard piece): the
// same cells, issues and dialect as the whole reader's, and all their lines.
TEST(CSVStreamTest, PlainRowsAcrossPieceEdgesReadAsTheWholeFile) {
    TestSupport::TempDir dir("zelk-csv-stream");
    constexpr int kRows = 20'000;
    const auto quoted = [](int r, int c) { return c == 1 ? "\"x,\r\n" + std::to_string(r) + "\"" : plainCell(r, c); };
    const auto accented = [](int r, int c) { return c == 2 ? "é日" + std::to_string(r % 7) : plainCell(r, c); };
    struct Variant {
        const char* name;
        std::string bytes;
        bool tsv = false;
        std::int64_t lines = kRows + 1;
    };
    const std::string lf = plainRows(3, kRows, ",", "\n", plainCell);
    const std::vector<Variant> variants = {
        {"LF", lf},
        {"CR LF", plainRows(3, kRows, ",", "\r\n", plainCell)},
        {"a byte-order mark", "\xEF\xBB\xBF" + lf},
        {"an empty last line", lf + "\n"},
        {"no line end after the last line", lf + "1,2,last", false, kRows + 2},
        {"quoted fields with delimiters and line ends", plainRows(3, kRows, ",", "\r\n", quoted)},
        {"multi-byte characters", plainRows(3, kRows, ",", "\n", accented)},
        {"Windows-1252 text near the end", lf + "caf\xE9,1,2\n", false, kRows + 2},
        {"Windows-1252 text throughout",
         plainRows(3, kRows, ",", "\n", [](int r, int c) { return c == 2 ? "\xE9t\xE9" : plainCell(r, c); })},
        {"TSV", plainRows(3, kRows, "\t", "\n", plainCell), true},
        {"TSV, CR LF, no last line end", plainRows(3, kRows, "\t", "\r\n", plainCell) + "9\t9\t9", true,
         kRows + 2},
    };
    for (const Variant& v : variants) {
        TestSupport::writeText(dir / "data.csv", v.bytes);
        const LoadResult whole = CSVReader::load(
            std::span(reinterpret_cast<const std::uint8_t*>(v.bytes.data()), v.bytes.size()), v.tsv, "data", {});
        const std::int64_t lines = v.lines;
        ASSERT_EQ(rowsRead(whole), lines) << v.name;
        const std::string expected = snapshot(whole);
        for (const std::optional<std::size_t> piece :
             {std::optional<std::size_t>(7), std::optional<std::size_t>(4096), std::optional<std::size_t>()}) {
            const LoadResult streamed = CSVReader::loadFile(dir / "data.csv", v.tsv, "data", {}, nullptr, piece);
            EXPECT_EQ(rowsRead(streamed), lines) << v.name << ", pieces of " << piece.value_or(0);
            const std::string got = snapshot(streamed);
            EXPECT_TRUE(got == expected)
                << v.name << ", pieces of " << piece.value_or(0) << ": " << firstDifference(got, expected);
        }
    }
}

TEST(CSVStreamTest, LimitsAndFileErrorsAreTheWholeReadersOrClear) {
    TestSupport::TempDir dir("zelk-csv-stream");
    // More rows than allowed: the same error, wherever the pieces end.
    LoadOptions few;
    few.csv.maxRows = 1000;
    const std::string rows = manyRows(",", "\n", 1500);
    TestSupport::writeText(dir / "rows.csv", rows);
    const std::string whole = wholeRead(rows, false, few);
    ASSERT_EQ(whole.rfind("error", 0), 0u);
    for (const std::size_t piece : {std::size_t{5}, std::size_t{4096}})
        EXPECT_EQ(streamedRead(dir / "rows.csv", false, few, piece), whole);

    // Neither a missing file nor a folder reads as an empty one.
    EXPECT_THROW(CSVReader::loadFile(dir / "missing.csv", false, "data", {}), DiduzIOError);
    EXPECT_THROW(CSVReader::loadFile(dir.path, false, "data", {}), DiduzIOError);
}

// A file read whole is handed back as the parse leaves it; after a byte-order mark the offsets into the
// text are not those into the file, and a large file (held in mapped storage) must still read in full.
TEST(CSVStreamTest, LargeFilesReadWholeOrInLargePiecesKeepTheirText) {
    TestSupport::TempDir dir("zelk-csv-stream");
    // Semicolons decide their decimals from every field, so the file is read whole.
    std::string bytes = "\xEF\xBB\xBF" + manyRows(";", "\n", 12'000);
    const std::string rows = manyRows(";", "\n", 12'000).substr(sizeof("id;a;b;c"));
    while (bytes.size() < (std::size_t{9} << 20)) bytes += rows;
    TestSupport::writeText(dir / "data.csv", bytes);
    const std::string whole = wholeRead(bytes, false, {});
    ASSERT_NE(whole.find("日本語"), std::string::npos);
    EXPECT_TRUE(snapshot(WorkbookReader::load(dir / "data.csv", std::nullopt)) == whole);

    // The same rows delimited by commas are read in pieces, large ones read in parts on several threads.
    std::string commas = manyRows(",", "\r\n", 12'000);
    const std::string more = commas.substr(commas.find('\n') + 1);
    while (commas.size() < (std::size_t{9} << 20)) commas += more;
    TestSupport::writeText(dir / "data.csv", commas);
    const std::string wholeCommas = wholeRead(commas, false, {});
    for (const std::size_t piece : {std::size_t{3} << 20, std::size_t{256} << 10})
        EXPECT_TRUE(streamedRead(dir / "data.csv", false, {}, piece) == wholeCommas) << "pieces of " << piece;
    EXPECT_TRUE(snapshot(WorkbookReader::load(dir / "data.csv", std::nullopt)) == wholeCommas);
}

}  // namespace
