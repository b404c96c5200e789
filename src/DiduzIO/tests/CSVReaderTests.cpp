/*
 * Feeds small byte strings, fixture files and one generated file of about 20 MiB to CSVReader, and
 * checks the cells, issues, dialect and errors that come out. Most tests go through the local load
 * helper, which passes bytes and options to CSVReader::load, and then read zero-based cells of the
 * first sheet with at. The type inference and the two sniffers are also called directly, without a
 * load. Loads that must fail run inside caught, which yields the DiduzIOError to inspect. Tests
 * share no state, since each builds its own LoadOptions. The last test covers the cleaning of
 * sheet names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/CSV/SheetNames.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Support/FileIO.hpp"
#include "DiduzIO/tests/IOTestSupport.hpp"
#include "TestSupport/TempDir.hpp"

using namespace DiduzIO;
using DiduzCore::Value;
using DiduzIO::Testing::caught;
using K = CSVReader::Inferred::Kind;

namespace {

// A plain C string converts to a string_view that ends at its first zero byte, so UTF-16 and
// UTF-32 input must come as a std::string built with an explicit length. Callers pass temporaries
// and read the result afterwards, so the result must not point into the text. The sheet name
// "Data" shows up again in the expected issue locations.
LoadResult load(std::string_view text, const LoadOptions& options = {}, bool tsv = false) {
    return CSVReader::load(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), tsv,
                           "Data", options);
}

// Row and column count from zero, so A2 is (1, 0). A position without a cell compares equal to
// Value(), which the decimal convention cases use for files with a single data row.
Value at(const LoadResult& r, std::int64_t row, std::int64_t col) {
    return r.workbook->sheets[0]->value(row, col);
}

// Binary mode keeps line endings and non-UTF-8 bytes as they are on disk. A file that cannot be
// opened gives an empty string and no error here, so it shows up as failed cell checks in the
// caller.
std::string fixture(const char* name) {
    std::ifstream in(std::string(ZELK_TEST_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(CSVReaderTest, InferenceTable) {
    struct Case {
        const char* field;
        bool decimalComma;
        K kind;
        double number;
    };
    // Many rows come in pairs around a boundary: a plus sign with six digits is a number but with
    // seven is text, unless a percent sign follows. Sixteen digits are a number and seventeen are
    // text; 12345678901234567 is odd and above 2^53, so a double could not hold it exactly.
    // Grouping needs three digits after each separator, so "1,234" is 1234 while "1,23" stays
    // text.
    const Case cases[] = {
        {"007", false, K::text, 0},
        {"0.5", false, K::number, 0.5},
        {"00.5", false, K::text, 0},
        {"+1234567", false, K::text, 0},
        {"+123456", false, K::number, 123456},
        {"+12345678%", false, K::percent, 123456.78},
        {"1,234", false, K::number, 1234},
        {"1,23", false, K::text, 0},
        {"1234,567", false, K::text, 0},
        {"12,345,678.5", false, K::number, 12345678.5},
        {"1.234,5", true, K::number, 1234.5},
        {"1.5", true, K::text, 0},
        {"12.5%", false, K::percent, 0.125},
        {" 42 ", false, K::number, 42},
        {"-3.25", false, K::number, -3.25},
        {"1e3", false, K::number, 1000},
        {"1e999", false, K::text, 0},
        {"1234567890123456", false, K::number, 1234567890123456.0},
        {"12345678901234567", false, K::text, 0},
        {"-", false, K::text, 0},
        {"%", false, K::text, 0},
        {"24-03-05", false, K::text, 0},
        {"25:00", false, K::text, 0},
        {"yes", false, K::text, 0},
        {"#FOO", false, K::text, 0},
        {"", false, K::text, 0},
    };
    for (const auto& c : cases) {
        auto r = CSVReader::inferredKind(std::string_view(c.field), c.decimalComma, true);
        EXPECT_EQ(r.kind, c.kind) << c.field;
        // The number is compared just for the two kinds that carry one in this table; the 0 in the
        // text rows is a filler.
        if (c.kind == K::number || c.kind == K::percent) {
            EXPECT_DOUBLE_EQ(r.number, c.number) << c.field;
        }
    }
    // With the last argument false a leading zero no longer forces text: the same "007" that is
    // text in the first row of the table becomes 7.
    EXPECT_EQ(CSVReader::inferredKind(std::string_view("007"), false, false).number, 7);
    const double march5 = DiduzCore::DateSerial::serial(2024, 3, 5, false);
    auto d = CSVReader::inferredKind(std::string("2024-03-05"), false);
    EXPECT_EQ(d.kind, K::date);
    EXPECT_EQ(d.number, march5);
    EXPECT_EQ(CSVReader::inferredKind(std::string("2024-3-5"), false).number, march5);
    auto dt = CSVReader::inferredKind(std::string("2024-03-05 14:30"), false);
    EXPECT_EQ(dt.kind, K::dateTime);
    // A time is a fraction of a day added to the date's serial: 14:30 is 14.5 hours, so 14.5 / 24,
    // about 0.604. A time alone is that fraction without a date.
    EXPECT_DOUBLE_EQ(dt.number, march5 + 14.5 / 24);
    auto t = CSVReader::inferredKind(std::string("14:30"), false);
    EXPECT_EQ(t.kind, K::time);
    EXPECT_DOUBLE_EQ(t.number, 14.5 / 24);
    // The 1900 date system of spreadsheets counts a 29 February 1900 that the calendar does not
    // have, as serial 60, so this date must be accepted. The same day in 2023 is no date and stays
    // text.
    EXPECT_EQ(CSVReader::inferredKind(std::string("1900-02-29"), false).number, 60);
    EXPECT_EQ(CSVReader::inferredKind(std::string("2023-02-29"), false).kind, K::text);
    EXPECT_EQ(CSVReader::inferredKind(std::string("true"), false).kind, K::boolean);
    EXPECT_FALSE(CSVReader::inferredKind(std::string("False"), false).boolean);
    auto e = CSVReader::inferredKind(std::string("#n/a"), false);
    EXPECT_EQ(e.kind, K::error);
    EXPECT_EQ(e.error, DiduzCore::CellError::na);
}

// How the text was decoded is said when it was not plain UTF-8; bytes replaced in decoding are a loss.
TEST(CSVReaderTest, EncodingNotes) {
    // In the first case the UTF-8 mark settles the encoding, so the stray E9 becomes U+FFFD (EF BF
    // BD) instead of sending the file to Windows-1252. The second starts with the four-byte UTF-32
    // mark, whose first two bytes are also the UTF-16 mark; taken as UTF-16 it would give zero
    // characters around the x. Its length of 8 is given because the literal holds zero bytes.
    const struct {
        std::string bytes;
        const char* value;
        std::optional<CompatibilityIssue::Severity> note;
    } cases[] = {
        {"\xEF\xBB\xBF" "caf\xE9\n", "caf\xEF\xBF\xBD", CompatibilityIssue::Severity::loss},
        {std::string("\xFF\xFE\0\0x\0\0\0", 8), "x", CompatibilityIssue::Severity::info},
        {"plain\n", "plain", std::nullopt},
    };
    for (const auto& c : cases) {
        const LoadResult r = load(c.bytes);
        EXPECT_EQ(r.workbook->sheets[0]->value(0, 0), Value::text(c.value)) << c.bytes;
        const auto note = std::find_if(r.issues.begin(), r.issues.end(), [](const auto& i) { return i.feature == "Encoding"; });
        EXPECT_EQ(note == r.issues.end() ? std::nullopt : std::optional(note->severity), c.note) << c.bytes;
    }
}

TEST(CSVReaderTest, DelimiterAndDecimalCommaSniffing) {
    auto r = load("1,5;2,25\n3;4,5");
    EXPECT_EQ(at(r, 0, 0), Value::num(1.5));
    EXPECT_EQ(at(r, 0, 1), Value::num(2.25));
    EXPECT_EQ(at(r, 1, 0), Value::num(3));
    EXPECT_EQ(at(r, 1, 1), Value::num(4.5));
    // This single line has two commas to one semicolon, so the comma wins. The two-line file above
    // loads with semicolons: each of its lines has exactly one, while the commas go from two to
    // one.
    EXPECT_EQ(CSVReader::sniffDelimiter("1,5;2,25"), ',');
    EXPECT_EQ(CSVReader::sniffDelimiter("a|b|c\nd|e|f\n"), '|');
    // Delimiters inside quotes do not count: the two commas in "x,y,z" would otherwise outnumber
    // the tab on that line.
    EXPECT_EQ(CSVReader::sniffDelimiter("a\tb\n\"x,y,z\"\tc\n"), '\t');
    EXPECT_EQ(CSVReader::sniffDelimiter(""), ',');
    EXPECT_FALSE(CSVReader::sniffDecimalComma("1,234;5", ';'));  // could be grouping
    EXPECT_TRUE(CSVReader::sniffDecimalComma("1,5;2,75\n-3,5", ';'));
    EXPECT_FALSE(CSVReader::sniffDecimalComma("1,5;2.5", ';'));  // a tie
    // a forced delimiter and decimal convention win; a quote as delimiter falls back to the comma
    LoadOptions o;
    o.csv.delimiter = "\"";
    EXPECT_EQ(at(load("a,b", o), 0, 1), Value::text("b"));
    o.csv.delimiter = "|";
    o.csv.decimalComma = true;
    EXPECT_EQ(at(load("1,5|2", o), 0, 0), Value::num(1.5));
}

// A file not delimited by commas reads all its numbers in one decimal convention, the one most of the
// numbers in its first 131,072 bytes show (a tie keeps the point), and the load says which one it took.
TEST(CSVReaderTest, DecimalConventionIsDecidedForTheWholeFile) {
    struct Case {
        const char* text;
        Value a2, b2, a3;      // the values of A2, B2 and A3
        const char* decision;  // "," decimal comma, "." decimal point, "-" not reported
    };
    // Each file starts with the header row "a;b".
    const Case cases[] = {
        {"1,234;5", Value::num(1234), Value::num(5), Value(), "."},  // could be grouping: no vote
        {"1,234;2,5", Value::num(1.234), Value::num(2.5), Value(), ","},
        {"1,234;2,5\n2,5;1", Value::num(1.234), Value::num(2.5), Value::num(2.5), ","},
        // The grouped thousands of a file with decimal commas are thousands in every column.
        {"1,5;1.250\n2,5;3.750", Value::num(1.5), Value::num(1250), Value::num(2.5), ","},
        {"1.234;2,5\n7;3,25", Value::num(1234), Value::num(2.5), Value::num(7), ","},
        {"1.234,5;1,234,567\n2;3", Value::text("1.234,5"), Value::num(1234567), Value::num(2), "."},  // a tie
        // A column of decimal points among more decimal commas keeps its text.
        {"1.5;2,5\n3,25;4,75", Value::text("1.5"), Value::num(2.5), Value::num(3.25), ","},
        {"1.5;2,5\n3.5;4,5", Value::num(1.5), Value::text("2,5"), Value::num(3.5), "."},  // a tie
        {"1,5;2.5\n2.5;2.5\n3,5;2.5", Value::text("1,5"), Value::num(2.5), Value::num(2.5), "."},
        {"\"1,234\";x\n\"2,5\";\"a;b\"\n", Value::num(1.234), Value::text("x"), Value::num(2.5), ","},
        {"x;y", Value::text("x"), Value::text("y"), Value(), "-"},
    };
    for (const auto& c : cases) {
        // The header line puts one semicolon in front of the data without adding a number that
        // could vote, and moves the data to row 1. In "1,234;2,5" the first field could be
        // grouping and casts no vote, 2,5 votes for the comma, and so the first field is read as
        // 1.234.
        const auto r = load(std::string("a;b\n") + c.text);
        EXPECT_EQ(at(r, 1, 0), c.a2) << c.text << " " << at(r, 1, 0).description();
        EXPECT_EQ(at(r, 1, 1), c.b2) << c.text << " " << at(r, 1, 1).description();
        EXPECT_EQ(at(r, 2, 0), c.a3) << c.text << " " << at(r, 2, 0).description();
        // The dash stays when no issue about the decimal separator is found, as for "x;y", which
        // has no numbers to decide on.
        std::string decision = "-";
        for (const auto& issue : r.issues)
            if (issue.feature == "Decimal separator") {
                EXPECT_EQ(issue.severity, CompatibilityIssue::Severity::info);
                EXPECT_FALSE(issue.location) << *issue.location;
                // The choice is told from the opening words of the detail; any other wording
                // counts as the decimal point, so a change to that message has to be made here
                // too.
                decision = issue.detail.starts_with("Numbers were read with a decimal comma") ? "," : ".";
            }
        EXPECT_EQ(decision, c.decision) << c.text;
    }
    // A comma-delimited file reads decimal points and reports nothing; a given convention is not reported.
    EXPECT_TRUE(load("1.5,2.5\n").issues.empty());
    LoadOptions given;
    given.csv.decimalComma = true;
    const auto forced = load("a;b\n1,234;5", given);
    EXPECT_EQ(at(forced, 1, 0), Value::num(1.234));
    EXPECT_TRUE(forced.issues.empty());
    // A convention decided late in the sample holds for the rows before it.
    std::string tall;
    // Each line is 10 bytes, so the deciding "0,5" sits at byte 50,000, well inside the sample.
    // "1,250" could be grouping and casts no vote, so that one late field makes the first row 1.25
    // and not 1250.
    for (int i = 0; i < 5000; ++i) tall += "1,250;x;y\n";
    tall += "0,5;x;y\n";
    const auto late = load(tall);
    EXPECT_EQ(at(late, 0, 0), Value::num(1.25));
    EXPECT_EQ(at(late, 5000, 0), Value::num(0.5));
    // Numbers past the sample do not vote: a decimal comma there is read with the sample's point.
    std::string longer;
    while (longer.size() <= 131'072) longer += "1.5;x\n";
    // The loop above ends at 131,076 bytes, so these three lines start past the sample. Their
    // decimal commas cannot change the convention, and under a decimal point "4,5" is no valid
    // grouping and stays text.
    longer += "2,5;x\n3,5;x\n4,5;x\n";
    const auto sampled = load(longer);
    // Each line ends in a newline, so the count of newlines less one is the zero-based index of
    // the last row.
    const std::int64_t last = std::count(longer.begin(), longer.end(), '\n') - 1;
    EXPECT_EQ(at(sampled, 0, 0), Value::num(1.5));
    EXPECT_EQ(at(sampled, last, 0), Value::text("4,5"));
}

// The dialect a load finds is what a writer needs to give the file back as it was.
TEST(CSVReaderTest, DialectOfTheFile) {
    using LE = CSVWriteOptions::LineEnding;
    struct Case {
        std::string bytes;
        bool tsv;
        std::string delimiter;
        TextEncoding encoding;
        LE lineEnding;
        bool decimalComma;
    };
    // The CR-only file is taken as Windows-1252 because E9 followed by a semicolon is not valid
    // UTF-8. In the UTF-16 case the CR LF pair is four bytes, so line endings have to be looked
    // for in the decoded text. A file without a line break reports LF.
    const Case cases[] = {
        {"a,b\n1,2\n", false, ",", TextEncoding::utf8, LE::lf, false},
        {"\xEF\xBB\xBF"
         "a;b\r\n1,5;2\r\n",
         false, ";", TextEncoding::utf8BOM, LE::crlf, true},
        {"a;b\rCaf\xE9;2,5\r", false, ";", TextEncoding::windows1252, LE::cr, true},
        {"a\tb\n1.5\t2\n", true, "\t", TextEncoding::utf8, LE::lf, false},
        {std::string("\xFF\xFE"
                     "a\0,\0b\0\r\0\n\0",
                     12),
         false, ",", TextEncoding::utf16LE, LE::crlf, false},
        {"one line", false, ",", TextEncoding::utf8, LE::lf, false},
    };
    for (const auto& c : cases) {
        const auto r = load(c.bytes, {}, c.tsv);
        ASSERT_TRUE(r.textDialect) << c.bytes;
        EXPECT_EQ(r.textDialect->delimiter, c.delimiter) << c.bytes;
        EXPECT_EQ(r.textDialect->encoding, c.encoding) << c.bytes;
        EXPECT_EQ(r.textDialect->lineEnding, c.lineEnding) << c.bytes;
        EXPECT_EQ(r.textDialect->decimalComma, c.decimalComma) << c.bytes;
    }
    LoadOptions forced;
    forced.csv.encoding = TextEncoding::latin1;
    // "a" alone would pass as UTF-8; the dialect must name the encoding the caller forced, not the
    // one the bytes suggest.
    EXPECT_EQ(load("a\n", forced).textDialect->encoding, TextEncoding::latin1);
}

TEST(CSVReaderTest, RecordAndFieldGrammar) {
    // CR LF is one break, an empty line still takes a row, and a lone CR ends a record too. That
    // gives row 0, the empty row 1, "last" in row 2 and "cr" in row 3.
    auto r = load("\"a\"\"b\",\"ab\"cd,\"\",x\"y\r\n\r\nlast\rcr\n");
    EXPECT_EQ(at(r, 0, 0), Value::text("a\"b"));
    // Characters after the closing quote are appended to the field as they stand, so "ab" followed
    // by cd reads as abcd.
    EXPECT_EQ(at(r, 0, 1), Value::text("abcd"));
    EXPECT_FALSE(r.workbook->sheets[0]->cell(0, 2));  // empty quoted field: no cell
    EXPECT_EQ(at(r, 0, 3), Value::text("x\"y"));
    EXPECT_EQ(at(r, 2, 0), Value::text("last"));
    EXPECT_EQ(at(r, 3, 0), Value::text("cr"));
    EXPECT_EQ(r.workbook->sheets[0]->cells().maxRow(), 3);
    auto quotedNewline = load("\"line1\nline2\",2\n\"open");
    EXPECT_EQ(at(quotedNewline, 0, 0), Value::text("line1\nline2"));
    EXPECT_EQ(at(quotedNewline, 1, 0), Value::text("open"));  // unterminated: runs to the end
    // Spaces around a text are kept, although inference looks past them when the field is a
    // number, as " 42 " shows.
    EXPECT_EQ(load(" a ,b,").workbook->sheets[0]->value(0, 0), Value::text(" a "));
}

TEST(CSVReaderTest, UnclosedQuoteIsReported) {
    struct Case {
        const char* text;
        const char* detail;  // empty: no issue
        const char* location;
        const char* content;  // of the cell at location
    };
    const Case cases[] = {
        {"a,b\nc,\"open,x\ny,z",
         "A quote opened at line 2 never closed: the rest of the file was read into one cell.", "Data!B2",
         "open,x\ny,z"},
        {"a\r\nb\r\r\n\"x",
         "A quote opened at line 4 never closed: the rest of the file was read into one cell.", "Data!A4",
         "x"},
        {"1\r2\n\"say \"\"hi\"\"",
         "A quote opened at line 3 never closed: the rest of the file was read into one cell.", "Data!A3",
         "say \"hi\""},
        {"\"", "A quote opened at line 1 never closed: the rest of the file was read into one cell.", "", ""},
        {"a,\"closed\"", "", "Data!B1", "closed"},
        {"a,\"ab\"cd", "", "Data!B1", "abcd"},
        {"\"x\"\"\"", "", "Data!A1", "x\""},
    };
    for (const auto& c : cases) {
        const auto r = load(c.text);
        std::vector<CompatibilityIssue> quotes;
        for (const auto& issue : r.issues)
            if (issue.feature == "Quotes") quotes.push_back(issue);
        if (*c.detail == 0) {
            EXPECT_TRUE(quotes.empty()) << c.text;
        } else {
            ASSERT_EQ(quotes.size(), 1u) << c.text;
            EXPECT_EQ(quotes[0].severity, CompatibilityIssue::Severity::loss);
            EXPECT_EQ(quotes[0].detail, c.detail) << c.text;
            if (*c.location) {
                EXPECT_EQ(quotes[0].location, c.location) << c.text;
            }
        }
        if (*c.location) {
            // Skips the five characters of "Data!" to leave the bare A1 reference.
            const auto ref = DiduzCore::CellRef::fromA1(std::string_view(c.location).substr(5));
            ASSERT_TRUE(ref);
            EXPECT_EQ(at(r, ref->row, ref->col), Value::text(c.content)) << c.text;
        }
    }
}

// A file read from disk hands its memory back as the parse passes it (in steps of megabytes): the cells,
// and the line of a quote that opened after many of those steps, are those of a parse that keeps the file.
TEST(CSVReaderTest, AFileHandedBackAsItIsParsedReadsTheSame) {
    std::string text = "id,name,amount,note\r\n";
    // Two thirds of the rows have a quoted name, and four out of five end in CR LF and the rest in
    // LF. This mix exercises both field paths and explains why the dialect is expected to be CR LF
    // at the end.
    for (int i = 0; text.size() < (std::size_t{20} << 20); ++i)
        text += std::to_string(i) + (i % 3 ? ",\"n" : ",n") + std::to_string(i % 97) + (i % 3 ? "\"" : "") + "," +
                std::to_string(i % 1000) + ".25,a note of some length" + (i % 5 ? "\r\n" : "\n");
    text += "last,\"open\nrest";
    TestSupport::TempDir dir("zelk-csv-release");
    TestSupport::writeText(dir / "big.csv", text);
    const LoadResult kept = load(text);
    std::size_t released = 0;
    auto bytes = FileIO::readWhole(dir / "big.csv");
    ASSERT_TRUE(bytes);
    // The number passed to the callback must grow with each call, and the test releases the file's
    // memory up to it at once. The parser must therefore be done with those bytes when it calls,
    // and the cells compared below must not refer to them.
    const LoadResult handedBack = CSVReader::load(*bytes, false, "Data", {}, nullptr, [&](std::size_t n) {
        EXPECT_GT(n, released);
        released = n;
        bytes->release(n);
    });
    // More than 8 MiB must have been handed back, so the check fails if the parser calls too
    // rarely or not at all.
    EXPECT_GT(released, std::size_t{8} << 20);
    const auto& a = *kept.workbook->sheets[0];
    const auto& b = *handedBack.workbook->sheets[0];
    const auto used = a.cells().usedRange();
    ASSERT_TRUE(used);
    ASSERT_EQ(used, b.cells().usedRange());
    // Comparing every row would be slow, so rows are sampled. 997 is prime and shares no factor
    // with the periods 3, 5, 97 and 1000 used to build the text, so the sample moves through the
    // different row shapes.
    for (std::int64_t row = 0; row <= used->r1; row += 997)
        for (std::int64_t col = 0; col < 4; ++col) ASSERT_EQ(a.value(row, col), b.value(row, col)) << row;
    ASSERT_EQ(kept.issues, handedBack.issues);
    // The quote left open in the last row guarantees an issue here, and its line number must
    // survive the release of the lines before it.
    EXPECT_NE(kept.issues.back().detail.find("line "), std::string::npos);
    EXPECT_EQ(kept.textDialect, handedBack.textDialect);
    EXPECT_EQ(handedBack.textDialect->lineEnding, CSVWriteOptions::LineEnding::crlf);
}

TEST(CSVReaderTest, OptionsSteerCells) {
    // Quotes alone do not make a field text; its content is still inferred unless
    // quotedFieldsAreText is set, and that option leaves unquoted fields such as 456 as numbers.
    EXPECT_EQ(at(load("\"123\""), 0, 0), Value::num(123));
    LoadOptions o;
    o.csv.quotedFieldsAreText = true;
    EXPECT_EQ(at(load("\"123\",456", o), 0, 0), Value::text("123"));
    EXPECT_EQ(at(load("\"123\",456", o), 0, 1), Value::num(456));
    LoadOptions plain;
    plain.csv.inferTypes = false;
    EXPECT_EQ(at(load("12", plain), 0, 0), Value::text("12"));

    EXPECT_EQ(at(load("=SUM(A1:A3)"), 0, 0), Value::text("=SUM(A1:A3)"));
    LoadOptions f;
    f.csv.parseFormulas = true;
    auto r = load("=SUM(A1:A3),=1+,=,=2", f);
    auto cell = r.workbook->sheets[0]->cell(0, 0);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->formula);
    // The load stores the formula without a result, so the value stays blank.
    EXPECT_TRUE(cell->value.isBlank());
    EXPECT_EQ(at(r, 0, 1), Value::text("=1+"));
    EXPECT_EQ(at(r, 0, 2), Value::text("="));
    // A lone "=" is kept as text without being counted. The one field counted is "=1+", since "=2"
    // is a valid formula.
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_EQ(r.issues[0].feature, "Formulas");
    EXPECT_EQ(r.issues[0].detail,
              "1 field(s) starting with \u201C=\u201D are not valid formulas and were kept as text.");
}

// Many formulas are parsed in batches away from the row loop: each lands in its own cell among the values
// around it, and one that does not parse stays text, in any batch.
TEST(CSVReaderTest, FormulasOfManyRowsLandInTheirCells) {
    std::string csv;
    const int rows = 40'000;
    for (int r = 1; r <= rows; ++r)
        csv += std::to_string(r) + (r == 20'001 ? ",=1+" : ",=A" + std::to_string(r) + "*2") + ",x\n";
    LoadOptions f;
    f.csv.parseFormulas = true;
    auto r = load(csv, f);
    const auto& sheet = *r.workbook->sheets[0];
    // The neighbouring pairs 255 and 256, and 16,383 and 16,384, would show a formula that slipped
    // by one row. Row 20,001 is the one right after the formula that does not parse.
    for (const int row : {0, 255, 256, 16'383, 16'384, 20'001, rows - 1}) {
        auto cell = sheet.cell(row, 1);
        ASSERT_TRUE(cell) << row;
        EXPECT_TRUE(cell->formula) << row;
        EXPECT_EQ(at(r, row, 0), Value::num(row + 1));
        EXPECT_EQ(at(r, row, 2), Value::text("x"));
    }
    EXPECT_EQ(at(r, 20'000, 1), Value::text("=1+"));
    ASSERT_EQ(r.issues.size(), 1u);
    EXPECT_EQ(r.issues[0].detail,
              "1 field(s) starting with \u201C=\u201D are not valid formulas and were kept as text.");
}

TEST(CSVReaderTest, InferredStylesAreInternedOnce) {
    auto r = load("12.5%,2024-03-05\n50%,2024-03-06 10:00\n");
    const auto& wb = *r.workbook;
    auto s1 = wb.sheets[0]->cell(0, 0)->style;
    EXPECT_EQ(s1, wb.sheets[0]->cell(1, 0)->style);
    EXPECT_EQ(wb.styles[s1].numberFormat, "0.00%");
    EXPECT_EQ(wb.styles[wb.sheets[0]->cell(0, 1)->style].numberFormat, "yyyy-mm-dd");
    EXPECT_EQ(wb.styles[wb.sheets[0]->cell(1, 1)->style].numberFormat, "yyyy-mm-dd hh:mm:ss");
    // Four cells use three formats, as both percentages share one style; the fourth entry in the
    // table is used by none of them.
    EXPECT_EQ(wb.styles.count(), 4);
}

// Text the file gave in UTF-16 is noted as such, as the other encodings that are not UTF-8 are.
TEST(CSVReaderTest, UTF16IsNoted) {
    // Seven characters of two bytes make 14. The literals are split before each digit because
    // "\01" would be read as one octal escape instead of a zero byte and the character 1.
    const std::string le("a\0,\0" "1\0\n\0b\0,\0" "2\0", 14), be("\0a\0,\0" "1\0\n\0b\0,\0" "2", 14);
    const struct {
        std::string bytes;
        std::optional<TextEncoding> forced;
        const char* note;  // empty: none
    } cases[] = {
        {"\xFF\xFE" + le, std::nullopt,
         "The file is UTF-16 little-endian (it begins with a UTF-16 byte-order mark); it was read as such."},
        {"\xFE\xFF" + be, std::nullopt,
         "The file is UTF-16 big-endian (it begins with a UTF-16 byte-order mark); it was read as such."},
        {le, std::nullopt,
         "The file is UTF-16 little-endian (without a byte-order mark, told by its zero bytes); it was read as such."},
        {"\xFF\xFE" + le, TextEncoding::utf16LE, ""},  // the encoding the user chose
        {"a,1\nb,2", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        LoadOptions options;
        options.csv.encoding = c.forced;
        const auto r = load(c.bytes, options);
        EXPECT_EQ(at(r, 1, 1), Value::num(2)) << c.note;
        std::vector<CompatibilityIssue> expected;
        if (*c.note) expected.push_back({CompatibilityIssue::Severity::info, "Encoding", c.note, std::nullopt});
        EXPECT_EQ(r.issues, expected) << c.note;
    }
}

TEST(CSVReaderTest, FixturesWithEncodingsAndTabs) {
    auto bytes = fixture("semicolon-1252.csv");
    auto r = load(bytes);
    EXPECT_EQ(r.workbook->sheets[0]->name(), "Data");
    EXPECT_EQ(at(r, 1, 0), Value::text("Caf\xC3\xA9"));
    EXPECT_EQ(at(r, 1, 1), Value::num(1.5));
    EXPECT_EQ(at(r, 1, 2), Value::num(0.125));
    EXPECT_EQ(at(r, 2, 1), Value::num(2.25));
    // Order matters here: the note about the encoding comes before the one about the decimal
    // separator. Forcing both settings below removes both notes.
    ASSERT_EQ(r.issues.size(), 2u);
    EXPECT_EQ(r.issues[0], (CompatibilityIssue{CompatibilityIssue::Severity::info, "Encoding",
                                               "The file is not valid UTF-8; it was read as Windows-1252.",
                                               std::nullopt}));
    EXPECT_EQ(r.issues[1].feature, "Decimal separator");
    LoadOptions forced;
    forced.csv.encoding = TextEncoding::latin1;
    forced.csv.decimalComma = true;
    EXPECT_TRUE(load(bytes, forced).issues.empty());

    // every road of the decoder reaches the parser: a mark, UTF-16 without a mark, a forced encoding
    EXPECT_EQ(at(load("\xEF\xBB\xBFx,1"), 0, 0), Value::text("x"));
    EXPECT_EQ(at(load(std::string("a\0,\0" "2\0\n\0b\0,\0" "3\0", 14)), 1, 1), Value::num(3));
    LoadOptions u8;
    u8.csv.encoding = TextEncoding::utf8;
    // A forced UTF-8 still drops the byte-order mark, and the invalid FF becomes U+FFFD instead of
    // switching the file to another encoding.
    EXPECT_EQ(at(load("\xEF\xBB\xBF\xFFz", u8), 0, 0), Value::text("\xEF\xBF\xBDz"));

    auto t = load(fixture("sample.tsv"), {}, true);
    EXPECT_EQ(at(t, 1, 0), Value::text("007"));
    EXPECT_EQ(at(t, 1, 1), Value::text("A \"quoted\" name"));
    EXPECT_EQ(at(t, 1, 2), Value::num(DiduzCore::DateSerial::serial(2024, 3, 5, false)));
    EXPECT_EQ(at(t, 2, 0), Value::num(8));
}

TEST(CSVReaderTest, EmptyDataAndProgress) {
    std::vector<double> seen;
    auto r = CSVReader::load({}, false, "S", {}, [&](double f) { seen.push_back(f); });
    ASSERT_EQ(r.workbook->sheets.size(), 1u);
    EXPECT_EQ(r.workbook->sheets[0]->cells().count(), 0);
    EXPECT_TRUE(r.issues.empty());
    ASSERT_FALSE(seen.empty());
    // Even with no bytes to parse, progress must end at 1.0, so a caller waiting for completion is
    // told.
    EXPECT_EQ(seen.back(), 1.0);
    EXPECT_FALSE(r.format);
}

TEST(CSVReaderTest, RowAndColumnLimits) {
    LoadOptions o;
    o.csv.maxRows = 3;
    // The final newline ends the third record without starting a fourth; the "4" in the next load
    // does start one and is refused.
    EXPECT_NO_THROW(load("1\n2\n3\n", o));
    auto e = caught([&] { load("1\n2\n3\n4", o); });
    EXPECT_EQ(e.kind(), DiduzIOError::Kind::tooLarge);
    EXPECT_EQ(
        e.message(),
        "The file has more than 3 rows, which does not fit in a sheet. Import it with the data engine (as a "
        "data table) instead of opening it as a spreadsheet.");
    // Zero means that no row fits, not that there is no limit.
    o.csv.maxRows = 0;
    EXPECT_THROW(load("x", o), DiduzIOError);

    LoadOptions c;
    c.csv.maxColumns = 2;
    EXPECT_NO_THROW(load("a,b,,,,\n", c));  // empty fields beyond the limit are fine
    auto ce = caught([&] { load("a,b,c", c); });
    EXPECT_EQ(
        ce.message(),
        "A row has more than 2 columns, which does not fit in a sheet. Import the file with the data engine "
        "instead.");
}

TEST(CSVReaderTest, FullGridRowCount) {
    std::string big = "1" + std::string(1'048'576, '\n');  // exactly 1,048,576 records
    auto r = load(big);
    EXPECT_EQ(at(r, 0, 0), Value::num(1));
    // The first newline ends the record with the 1 and each of the others ends an empty one, which
    // fills the grid. The x starts record 1,048,577, one more than the default limit allows.
    big += "x";
    EXPECT_THROW(load(big), DiduzIOError);
}

TEST(CSVReaderTest, BudgetLimits) {
    LoadOptions o;
    o.budget.maxCells = 3;
    auto e = caught([&] { load("1,2\n3,4\n", o); });
    EXPECT_EQ(e.limit(), LoadLimit::cells);
    LoadOptions t;
    t.budget.maxCellTextBytes = 20;
    // The limit is inclusive: this text is exactly 20 bytes and passes, and the next one, at 21,
    // is refused.
    EXPECT_NO_THROW(load("exactly twenty bytes", t));
    EXPECT_EQ(caught([&] { load("twenty-one bytes long", t); }).limit(), LoadLimit::cellText);
    // A quote that never closes makes the rest of the file one cell: past the limit, the refusal names the
    // line where it opened. A closed quoted field past the limit is refused as any long cell.
    const DiduzIOError open = caught([&] { load("a,b\nc,d\ne,f\n\"the rest, and more than twenty bytes", t); });
    EXPECT_EQ(open.limit(), LoadLimit::cellText);
    EXPECT_EQ(open.message(), "A quote opened at line 4 never closed, so the rest of the file would be one cell of "
                              "more than 1 MB of text. Close the quote or remove it, and open the file again.");
    const DiduzIOError closed = caught([&] { load("a\n\"twenty-one bytes long\"", t); });
    EXPECT_EQ(closed.limit(), LoadLimit::cellText);
    // The closed field hits the same limit as the open one, so the wording of the message is what
    // tells the two apart.
    EXPECT_EQ(closed.message().find("quote"), std::string::npos) << closed.message();
}

TEST(CSVReaderTest, Cancellation) {
    LoadOptions o;
    o.cancellation = std::make_shared<LoadCancellation>();
    o.cancellation->cancel();
    EXPECT_EQ(caught([&] { load("a", o); }), DiduzIOError::cancelled());

    // cancelled from the progress callback at the first poll: stops within 4,096 records
    LoadOptions p;
    p.cancellation = std::make_shared<LoadCancellation>();
    std::string data;
    // 20,000 records reach well past 4,096, so a parser that ignored the token would have time to
    // report progress again.
    for (int i = 0; i < 20'000; ++i) data += "1\n";
    int calls = 0;
    auto token = p.cancellation;
    auto err = caught([&] {
        CSVReader::load(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), false,
                        "S", p, [&](double) {
                            ++calls;
                            token->cancel();
                        });
    });
    EXPECT_EQ(err, DiduzIOError::cancelled());
    // A single call shows that the load stopped at the poll where the token was set and reported
    // nothing more.
    EXPECT_EQ(calls, 1);
}

TEST(SheetNamesTest, Sanitize) {
    // Characters not allowed in sheet names each become an underscore, and spaces and apostrophes
    // at the ends are trimmed. A name with nothing left becomes Sheet1. The 40 digits are cut to
    // 31 characters, the longest name a sheet can have.
    const std::pair<const char*, const char*> cases[] = {
        {"a/b:c", "a_b_c"},
        {"  'x' ", "x"},
        {"''", "Sheet1"},
        {"", "Sheet1"},
        {"[q]*?\\", "_q____"},
        {"0123456789012345678901234567890123456789", "0123456789012345678901234567890"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(SheetNames::sanitize(in), out) << in;
}
