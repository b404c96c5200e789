/*
 * Exports small in-memory workbooks as CSV or TSV and compares the resulting bytes exactly. A test
 * fills cells of a Book, adjusts a CSVWriteOptions and calls csv, which runs CSVWriter::data on
 * the whole workbook. Where the values have to survive a round trip, the same bytes go on to
 * CSVReader::load and the cells that come back are compared with the originals. Cell positions are
 * zero-based, row first and then column.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzIO/CSV/CSVReader.hpp"
#include "DiduzIO/CSV/CSVWriter.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "TestSupport/PlainBook.hpp"

using namespace DiduzIO;
using DiduzCore::Cell;
using DiduzCore::Value;

namespace {

// Keeps only the bytes of an export and drops the issues that CSVWriter::data returns with them.
// Tests about the issues therefore call CSVWriter::data themselves on wb.
struct Book : TestSupport::PlainBook {
    std::string csv(const CSVWriteOptions& o = {}, bool tsv = false) const {
        return CSVWriter::data(*wb, tsv, o).data;
    }
};

// The default line ending is CR LF, as the first expectation of RectangleFromTheFirstCell shows.
// Starting from these options keeps the expected strings short.
CSVWriteOptions lf() {
    CSVWriteOptions o;
    o.lineEnding = CSVWriteOptions::LineEnding::lf;
    return o;
}

}  // namespace

// A workbook without a sheet is an error, while a sheet without cells is a valid export of no
// rows, which gives no bytes at all, not even a line ending.
TEST(CSVWriterTest, NoSheetAndEmptySheet) {
    DiduzCore::Workbook empty;
    try {
        CSVWriter::data(empty, false, {});
        // Reached only when nothing was thrown. FAIL records the failure and returns from the test
        // without throwing, so the catch below does not see it.
        FAIL();
    } catch (const DiduzIOError& e) {
        EXPECT_EQ(e, DiduzIOError::invalidWorkbook("The workbook has no sheet to export."));
    }
    Book b;
    EXPECT_EQ(b.csv(), "");
    CSVWriteOptions bom;
    bom.encoding = TextEncoding::utf8BOM;
    // The byte order mark belongs to the encoding and not to the rows, so it is written even when
    // no row follows.
    EXPECT_EQ(b.csv(bom), "\xEF\xBB\xBF");
}

// The output starts at row 0, column 0, wherever the first used cell lies, and ends at the last
// used row and column. One cell at (2, 2) thus gives three rows of three fields, two delimiters in
// each. The last row gets a line ending too.
TEST(CSVWriterTest, RectangleFromTheFirstCell) {
    Book b;
    b.set(2, 2, Value::num(7));
    EXPECT_EQ(b.csv(), ",,\r\n,,\r\n,,7\r\n");
    b.set(0, 0, Value::text("a"));
    EXPECT_EQ(b.csv(lf(), true), "a\t\t\n\t\t\n\t\t7\n");
    // The tsv flag only picks the tab as the default: a delimiter set in the options wins over it,
    // so this export has semicolons although it is asked for as TSV.
    CSVWriteOptions semi = lf();
    semi.delimiter = ";";
    EXPECT_EQ(b.csv(semi, true), "a;;\n;;\n;;7\n");
    CSVWriteOptions cr = lf();
    cr.lineEnding = CSVWriteOptions::LineEnding::cr;
    EXPECT_EQ(b.csv(cr), "a,,\r,,\r,,7\r");
}

TEST(CSVWriterTest, RawValues) {
    Book b;
    b.set(0, 0, Value::num(3.0));
    b.set(0, 1, Value::num(0.1));
    b.set(0, 2, Value::num(-0.0));
    b.set(0, 3, Value::num(1e20));
    b.set(0, 4, Value::boolean(true));
    b.set(0, 5, Value::error(DiduzCore::CellError::div0));
    // An array in a cell is exported as its first element: 9 here, while the 8 appears nowhere in
    // the row.
    b.set(0, 6, Value::array(DiduzCore::ArrayValue::fromRow({Value::num(9), Value::num(8)})));
    auto f = std::make_shared<DiduzCore::Formula>(DiduzCore::FormulaParser::parse("1+1"));
    f->value = Value::num(2);
    // The cell's own value is left empty, so the 2 in the output can only come from the value
    // stored on the formula.
    b.sheet->cells().set(0, 7, Cell(Value(), f));
    // A second row with a single cell shows the padding: 1.5 is followed by seven delimiters, to
    // match the eight columns of the first row.
    b.set(1, 0, Value::num(1.5));
    EXPECT_EQ(b.csv(lf()), "3,0.1,0,1e+20,TRUE,#DIV/0!,9,2\n1.5,,,,,,,\n");
    CSVWriteOptions comma = lf();
    // With a decimal comma the delimiter has to be something else for 0,1 to stay one unquoted
    // field, hence the semicolon. The first 11 characters reach into the fourth field, far enough
    // to show both.
    comma.decimalComma = true;
    comma.delimiter = ";";
    EXPECT_EQ(b.csv(comma).substr(0, 11), "3;0,1;0;1e+");
}

// Negative zero (=0*-1, =-A1 over a zero) is written as 0 whatever holds it or formats it, as the cell
// shows it.
TEST(CSVWriterTest, NegativeZeroIsWrittenAsZero) {
    Book b;
    auto f = std::make_shared<DiduzCore::Formula>(DiduzCore::FormulaParser::parse("0*-1"));
    f->value = Value::num(-0.0);
    b.sheet->cells().set(0, 0, Cell(Value(), f));
    b.set(0, 1, Value::num(-0.0), "0.00%");
    // Serial 0 has no whole day, so even a pure date format gives the time alone, 00:00:00, and no
    // minus sign may show in it.
    b.set(0, 2, Value::num(-0.0), "yyyy-mm-dd");
    b.set(0, 3, Value::num(-0.0), "[h]:mm:ss");
    CSVWriteOptions o = lf();
    EXPECT_EQ(b.csv(o), "0,0,00:00:00,00:00:00\n");
    // percentSigns touches only the cell with the percentage format, which becomes 0%. The formula
    // cell holds the same number without such a format and stays 0.
    o.percentSigns = true;
    o.decimalComma = true;
    o.delimiter = ";";
    EXPECT_EQ(b.csv(o), "0;0%;00:00:00;00:00:00\n");
}

// The number format decides whether a number is written as a date, and the number decides the
// form: a whole serial gives a date, one below 1 a time, one with both parts a date and time. The
// format's own layout is not followed: "h:mm" and "hh:mm" show no seconds, yet 18:00:00 and
// 12:00:00 are written.
TEST(CSVWriterTest, DatesByNumberFormat) {
    Book b;
    const double d = DiduzCore::DateSerial::serial(2024, 3, 5, false);
    b.set(0, 0, Value::num(d + 0.5), "yyyy-mm-dd hh:mm");
    b.set(0, 1, Value::num(d), "yyyy-mm-dd");
    b.set(0, 2, Value::num(0.75), "h:mm");
    // The same serial without a format stays the plain number 45356. The -1 after it has a date
    // format but no date to show, so it is written as a number too.
    b.set(0, 3, Value::num(d));
    b.set(0, 4, Value::num(-1), "yyyy-mm-dd");
    EXPECT_EQ(b.csv(lf()), "2024-03-05 12:00:00,2024-03-05,18:00:00,45356,-1\n");
    CSVWriteOptions nn = lf();
    // Under this policy a date counts as text and is quoted, while the -1 stays bare despite its
    // date format: what counts is the text written, not the format.
    nn.quoting = CSVWriteOptions::Quoting::nonNumeric;
    EXPECT_EQ(b.csv(nn), "\"2024-03-05 12:00:00\",\"2024-03-05\",\"18:00:00\",45356,-1\n");
}

// Elapsed times are times: written as the ISO text of their serial (the time alone below one day), which
// a reader takes for the same number, never as the duration the cell shows.
TEST(CSVWriterTest, ElapsedTimesAsISOText) {
    // The whole part counts days, with 1 as 1900-01-01, and the fraction is a share of 24 hours.
    // So 2 + 1/48 is half an hour into 1900-01-02, and 90.5/1440 is 90.5 minutes, written
    // 01:30:30.
    const struct {
        double value;
        const char* format;
        const char* text;
    } cases[] = {
        {45000.75, "[h]:mm:ss", "2023-03-15 18:00:00"},
        {45000.75, "[mm]", "2023-03-15 18:00:00"},
        {1.5, "[h]:mm:ss", "1900-01-01 12:00:00"},
        {0.5, "[h]:mm", "12:00:00"},
        {2.0 + 1.0 / 48, "[mm]:ss", "1900-01-02 00:30:00"},
        {1.0 / 1440 * 90.5, "[s]", "01:30:30"},
        {30.25, "[hh]\"h\"", "1900-01-30 06:00:00"},
        {1.5, "\"[h]\" h:mm", "1900-01-01 12:00:00"},  // a quoted bracket is text
        {-0.5, "[h]:mm:ss", "-0.5"},                   // no date or time before the first day
    };
    for (const auto& c : cases) {
        Book b;
        b.set(0, 0, Value::num(c.value), c.format);
        EXPECT_EQ(b.csv(lf()), std::string(c.text) + "\n") << c.format;
        EXPECT_EQ(b.csv(lf(), true), std::string(c.text) + "\n") << c.format;
    }
    Book b;
    b.set(0, 0, Value::num(45000.75), "[h]:mm:ss");
    b.set(0, 1, Value::num(1.5), "[h]:mm:ss");
    // The bytes need a named string, because the span passed to the reader only borrows them and
    // must not outlive them.
    const std::string bytes = b.csv(lf());
    auto read = CSVReader::load(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                false, "S", {});
    EXPECT_EQ(read.workbook->sheets[0]->value(0, 0), Value::num(45000.75));
    EXPECT_EQ(read.workbook->sheets[0]->value(0, 1), Value::num(1.5));
}

TEST(CSVWriterTest, QuotingPolicies) {
    Book b;
    const char* texts[] = {"a,b", " a", "a ", "two\nlines", "say \"hi\"", "ab"};
    for (int i = 0; i < 6; ++i) b.set(0, i, Value::text(texts[i]));
    b.set(0, 6, Value::num(5));
    b.set(0, 7, Value::boolean(false));
    // The default policy quotes a field that holds the delimiter, a line break or a quote, or that
    // begins or ends with a space. Quotes inside are doubled, so say "hi" ends in three quotes:
    // two for the inner one and one that closes the field. Plain text, numbers and booleans stay
    // bare.
    EXPECT_EQ(b.csv(lf()), "\"a,b\",\" a\",\"a \",\"two\nlines\",\"say \"\"hi\"\"\",ab,5,FALSE\n");
    CSVWriteOptions all = lf();
    all.quoting = CSVWriteOptions::Quoting::all;
    Book c;
    c.set(0, 0, Value::num(5));
    c.set(0, 2, Value::text("x"));
    // Even the policy that quotes everything leaves the empty cell between the two values bare, so
    // there is nothing between its delimiters.
    EXPECT_EQ(c.csv(all), "\"5\",,\"x\"\n");
    CSVWriteOptions nn = lf();
    nn.quoting = CSVWriteOptions::Quoting::nonNumeric;
    Book d;
    d.set(0, 0, Value::num(5));
    d.set(0, 1, Value::boolean(true));
    d.set(0, 2, Value::error(DiduzCore::CellError::na));
    // Only the number is bare here: booleans and errors count as non-numeric, although neither is
    // text in the cell.
    EXPECT_EQ(d.csv(nn), "5,\"TRUE\",\"#N/A\"\n");
}

// An apostrophe goes before text that begins like a formula, but not before text that is a number
// in full: "-12" and "+1.5e3" pass unchanged, while "-x" is marked. Cells that hold real numbers,
// such as -3, are left alone.
TEST(CSVWriterTest, NeutralizingFormulaText) {
    Book b;
    const char* texts[] = {"=1+1", "@x", "-12", "-x", "+1.5e3", "\tTab", "plain"};
    for (int i = 0; i < 7; ++i) b.set(0, i, Value::text(texts[i]));
    b.set(0, 7, Value::num(-3));
    CSVWriteOptions o = lf();
    o.formulaText = CSVWriteOptions::FormulaText::neutralize;
    // The field that starts with a tab is quoted as well as marked, and the apostrophe goes inside
    // the quotes. The tab needs quoting because a reader could take it for the file's delimiter.
    EXPECT_EQ(b.csv(o), "'=1+1,'@x,-12,'-x,+1.5e3,\"'\tTab\",plain,-3\n");
}

// A reader guesses a CSV file's delimiter from the bytes outside quotes: a column of texts that each
// hold another candidate delimiter is quoted, so that opening the file again keeps one column.
TEST(CSVWriterTest, TextsHoldingOtherDelimitersReadBackInTheirColumn) {
    for (const char* text : {"a;b", "tab\there", "x|y", "p;q|r\ts"}) {
        Book b;
        for (std::int64_t r = 0; r < 3; ++r) b.set(r, 0, Value::text(text));
        const std::string bytes = b.csv(lf());
        // The first line has to be the quoted text and nothing more, which shows both the quotes
        // and the single column.
        EXPECT_EQ(bytes.substr(0, bytes.find('\n')), "\"" + std::string(text) + "\"");
        auto read = CSVReader::load(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                    false, "S", {});
        const auto& s = *read.workbook->sheets[0];
        for (std::int64_t r = 0; r < 3; ++r) EXPECT_EQ(s.value(r, 0), Value::text(text)) << text;
        // Three cells for three rows: had the reader split the texts at another delimiter, the
        // pieces would have landed in further columns and raised the count.
        EXPECT_EQ(s.cells().count(), 3) << text;
    }
    // A TSV file is read with its tab, so nothing else needs quoting there.
    Book t;
    t.set(0, 0, Value::text("a;b,c|d"));
    EXPECT_EQ(t.csv(lf(), true), "a;b,c|d\n");
}

TEST(CSVWriterTest, AsDisplayed) {
    Book b;
    b.set(0, 0, Value::num(0.125), "0.00%");
    b.set(0, 1, Value::num(1234.5), "#,##0.00");
    CSVWriteOptions o = lf();
    o.values = CSVWriteOptions::Values::asDisplayed;
    // Quoting comes after formatting: 1234.5 holds no delimiter, but its displayed text 1,234.50
    // does, so that field is quoted.
    EXPECT_EQ(b.csv(o), "12.50%,\"1,234.50\"\n");
    // A formatter in the options replaces the built-in rendering for both cells. It gets the cell
    // itself, so it sees 1234.5 without the thousands separator, and the result needs no quotes.
    o.formatter = [](const Cell& c, const DiduzCore::CellStyle&) {
        return "<" + c.value.description() + ">";
    };
    EXPECT_EQ(b.csv(o), "<0.125>,<1234.5>\n");
}

// A computed amount shown as $5.60 keeps every digit of its double in a raw export (the shortest text that
// reads back as the same number, not 15 significant digits), so a re-import recalculates the same; an export
// as displayed writes what the cell shows.
TEST(CSVWriterTest, ComputedAmountsKeepTheirDigits) {
    struct Case {
        double value;
        const char* raw;
        const char* shown;
    };
    // The first and third cases look alike on display, $5.60, but are different doubles: 0.8 * 7
    // lies just above 5.6. A raw export that rounded to 15 digits would merge them, and the check
    // on the value read back would fail.
    const Case cases[] = {
        {0.8 * 7, "5.6000000000000005", "$5.60"},
        {9.1 / 6, "1.5166666666666666", "$1.52"},
        {5.6, "5.6", "$5.60"},
        {1.0 / 3, "0.3333333333333333", "$0.33"},
    };
    for (const auto& c : cases) {
        Book b;
        b.set(0, 0, Value::num(c.value), "\"$\"#,##0.00");
        const std::string raw = b.csv(lf());
        EXPECT_EQ(raw, std::string(c.raw) + "\n") << c.raw;
        auto r = CSVReader::load(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()), false, "S", {});
        EXPECT_EQ(r.workbook->sheets[0]->value(0, 0), Value::num(c.value)) << c.raw;
        CSVWriteOptions o = lf();
        o.values = CSVWriteOptions::Values::asDisplayed;
        EXPECT_EQ(b.csv(o), std::string(c.shown) + "\n") << c.raw;
    }
}

TEST(CSVWriterTest, Encodings) {
    Book b;
    // The literal is cut in two because a hex escape takes in as many hex digits as follow: in one
    // piece, the 1 would become part of \xAC.
    b.set(0, 0,
          Value::text("\xE2\x82\xAC"
                      "1"));
    CSVWriteOptions o = lf();
    // Plain UTF-16 gets its byte order mark without being asked, unlike UTF-8. The eight bytes are
    // the mark, the euro sign, the 1 and the line feed, two each. The length is passed explicitly
    // because the zero bytes would end the string early.
    o.encoding = TextEncoding::utf16LE;
    EXPECT_EQ(b.csv(o), std::string("\xFF\xFE\xAC\x20"
                                    "1\0\n\0",
                                    8));
    o.encoding = TextEncoding::utf16BE;
    EXPECT_EQ(b.csv(o).substr(0, 4), std::string("\xFE\xFF\x20\xAC", 4));
    o.encoding = TextEncoding::windows1252;
    EXPECT_EQ(b.csv(o),
              "\x80"
              "1\n");
    // Latin-1 has no euro sign, so the export writes a question mark instead of failing.
    // Windows-1252 above does have one, as the single byte 0x80.
    o.encoding = TextEncoding::latin1;
    EXPECT_EQ(b.csv(o), "?1\n");
}

TEST(CSVWriterTest, SheetChoiceIsClamped) {
    Book b;
    b.set(0, 0, Value::text("first"));
    auto second = b.wb->addSheet("T");
    second->cells().set(0, 0, Cell(Value::text("second")));
    CSVWriteOptions o = lf();
    // With two sheets the valid indexes are 0 and 1, so 7 becomes 1 and -3 becomes 0, and neither
    // is an error.
    o.sheetIndex = 7;
    EXPECT_EQ(b.csv(o), "second\n");
    o.sheetIndex = -3;
    EXPECT_EQ(b.csv(o), "first\n");
    // Options that name no sheet follow the workbook's active one, so the same call now exports
    // the second sheet.
    b.wb->activeSheet = 1;
    EXPECT_EQ(b.csv(lf()), "second\n");
}

TEST(CSVWriterTest, RoundTripKeepsEveryValue) {
    Book b;
    const double d = DiduzCore::DateSerial::serial(2024, 3, 5, false);
    const std::vector<Value> values = {Value::num(42),
                                       Value::num(-0.1),
                                       Value::num(3.141592653589793),
                                       Value::num(1e-7),
                                       Value::num(1234567.25),
                                       Value::text("hello, world"),
                                       Value::text("quote \" inside"),
                                       Value::text("multi\nline"),
                                       Value::text(" padded "),
                                       Value::text("007"),
                                       Value::text("Caf\xC3\xA9 \xE2\x82\xAC"),
                                       Value::boolean(true),
                                       Value::boolean(false),
                                       Value::error(DiduzCore::CellError::ref),
                                       Value::error(DiduzCore::CellError::na)};
    // The 15 values fill rows 0 to 4 of columns 0 to 2, going down first: i = 7 lands in row 2,
    // column 1. Row 5 stays empty, so the round trip also covers a blank row before the formatted
    // cells in row 6.
    for (size_t i = 0; i < values.size(); ++i)
        b.set(static_cast<std::int64_t>(i % 5), static_cast<std::int64_t>(i / 5), values[i]);
    b.set(6, 0, Value::num(d), "yyyy-mm-dd");
    b.set(6, 1, Value::num(d + 0.5), "yyyy-mm-dd hh:mm:ss");
    b.set(6, 2, Value::num(0.25), "hh:mm:ss");
    b.set(6, 3, Value::num(0.125), "0.00%");
    for (bool tsv : {false, true}) {
        for (auto enc :
             {TextEncoding::utf8, TextEncoding::utf8BOM, TextEncoding::utf16LE, TextEncoding::utf16BE}) {
            // The line ending stays at the default CR LF, so the lone line feed inside
            // "multi\nline" also shows that breaks within a field are not converted.
            CSVWriteOptions o;
            o.encoding = enc;
            auto bytes = CSVWriter::data(*b.wb, tsv, o).data;
            // The reader is told whether the file is TSV but gets default options otherwise, so it
            // has to find the encoding from the bytes.
            auto r = CSVReader::load(
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), tsv, "S", {});
            const auto& s = *r.workbook->sheets[0];
            for (size_t i = 0; i < values.size(); ++i)
                EXPECT_EQ(s.value(static_cast<std::int64_t>(i % 5), static_cast<std::int64_t>(i / 5)),
                          values[i])
                    << i << " tsv " << tsv << " enc " << toString(enc);
            EXPECT_EQ(s.value(6, 0), Value::num(d));
            EXPECT_EQ(s.value(6, 1), Value::num(d + 0.5));
            EXPECT_EQ(s.value(6, 2), Value::num(0.25));
            EXPECT_EQ(s.value(6, 3), Value::num(0.125));  // raw: the stored number, not the percent text
            // CSV carries no styles, so these formats are the reader's own choice from the shape
            // of the text. They match the source because the cells were given those same formats.
            EXPECT_EQ(r.workbook->styles[s.cell(6, 0)->style].numberFormat, "yyyy-mm-dd");
            EXPECT_EQ(r.workbook->styles[s.cell(6, 2)->style].numberFormat, "hh:mm:ss");
            // 15 values and the 4 formatted cells make 19. Fields that are only padding, such as
            // those of row 5, must not come back as cells.
            EXPECT_EQ(s.cells().count(), static_cast<std::int64_t>(values.size()) + 4);
        }
    }
}

// With percentSigns a percentage-formatted number is written as the text that reads back as it.
TEST(CSVWriterTest, PercentSignsReadBackExactly) {
    struct Case {
        double value;
        bool decimalComma;
        const char* text;
    };
    // A null text means that the plain number is expected. The percentage cannot be had by just
    // multiplying: 0.07 * 100 is 7.000000000000001 in doubles, yet the text has to be 7%.
    const Case cases[] = {
        {0.125, false, "12.5%"}, {0.07, false, "7%"},       {33.333333 / 100, false, "33.333333%"},
        {-0.02, false, "-2%"},   {1, false, "100%"},        {0.075, true, "7,5%"},
        {0.001, true, "0,1%"},   {1.0 / 3, false, nullptr},  // no percentage text reads back: plain
    };
    for (const auto& c : cases) {
        Book b;
        b.set(0, 0, Value::num(c.value), "0.00%");
        b.set(0, 1, Value::num(c.value));  // no percentage format: plain
        CSVWriteOptions o = lf();
        o.delimiter = ";";
        o.decimalComma = c.decimalComma;
        o.percentSigns = true;
        // Uses the writer's own number text for the unformatted cell, for the case without a
        // percentage text and for the export with percentSigns off, so the three cannot drift
        // apart.
        const std::string plain = CSVWriter::numberText(c.value, c.decimalComma);
        const std::string expected = (c.text ? std::string(c.text) : plain) + ";" + plain + "\n";
        EXPECT_EQ(b.csv(o), expected) << c.value;
        o.percentSigns = false;
        EXPECT_EQ(b.csv(o), plain + ";" + plain + "\n") << c.value;
        LoadOptions read;
        read.csv.delimiter = ";";
        read.csv.decimalComma = c.decimalComma;
        EXPECT_EQ(CSVReader::load(
                      std::span(reinterpret_cast<const std::uint8_t*>(expected.data()), expected.size()),
                      false, "S", read)
                      .workbook->sheets[0]
                      ->value(0, 0),
                  Value::num(c.value))
            << c.value;
    }
}

// With FormulaCells::formulas a formula cell writes its formula, in the syntax of the decimal convention,
// and the preflight says the values are not kept instead of counting the formulas as lost.
TEST(CSVWriterTest, FormulaCellsAsText) {
    Book b;
    b.set(0, 0, Value::num(1.5));
    const auto formula = [](const char* text, DiduzCore::FormulaSyntax syntax) {
        return std::make_shared<DiduzCore::Formula>(DiduzCore::FormulaParser::parse(text, syntax));
    };
    // The canonical syntax separates arguments with commas and uses a decimal point. The formula
    // is parsed once, and its text is produced again from the parsed form on export.
    const auto sum = formula("=SUM(A1,2.5)", DiduzCore::FormulaSyntax::canonical);
    sum->value = Value::num(4);  // its current value
    b.wb->sheets[0]->cells().set(0, 1, Cell(Value(), sum));
    CSVWriteOptions o = lf();
    EXPECT_EQ(b.csv(o), "1.5,4\n");
    o.formulaCells = CSVWriteOptions::FormulaCells::formulas;
    EXPECT_EQ(b.csv(o), "1.5,\"=SUM(A1,2.5)\"\n");
    o.delimiter = ";";
    o.decimalComma = true;
    // With a decimal comma the arguments are separated by semicolons, so 2.5 becomes 2,5 and the
    // comma after A1 a semicolon. The field is still quoted, now because it holds the semicolon
    // delimiter.
    EXPECT_EQ(b.csv(o), "1,5;\"=SUM(A1;2,5)\"\n");
    const auto issues = CSVWriter::data(*b.wb, false, o).issues;
    // An ASSERT, because reading issues[0] of an empty list would be undefined behavior: the test
    // has to stop here if there is none.
    ASSERT_FALSE(issues.empty());
    EXPECT_EQ(issues[0].severity, CompatibilityIssue::Severity::info);
    EXPECT_EQ(issues[0].feature, "Formulas");
    o.formulaCells = CSVWriteOptions::FormulaCells::values;
    EXPECT_EQ(CSVWriter::data(*b.wb, false, o).issues[0].severity, CompatibilityIssue::Severity::loss);
}

// A sheet large enough to be written a run of rows per thread: the runs join in row order, rows without
// cells included, and each run quotes, pads and writes dates as one writer does.
TEST(CSVWriterTest, ALargeSheetIsWrittenInRowOrder) {
    Book b;
    // The last row holds cells: rows after the last cell are not written.
    constexpr std::int64_t rows = 60'001;
    const double day = DiduzCore::DateSerial::serial(2024, 3, 5, false);
    std::string expected;
    // The expected text grows alongside the cells. Row 0 is 0,"a,0",2024-03-05 and row 1 is 1,b1,
    // with its third field empty. The remainders by 5, 3 and 7 mix blank rows, quoted texts and
    // dates all along the sheet.
    for (std::int64_t r = 0; r < rows; ++r) {
        const std::string n = std::to_string(r);
        if (r % 5 == 4) {
            expected += ",,\n";  // a row without cells
            continue;
        }
        b.set(r, 0, Value::num(static_cast<double>(r)));
        b.set(r, 1, Value::text(r % 3 == 0 ? "a," + n : "b" + n));
        expected += n + (r % 3 == 0 ? ",\"a," + n + "\"" : ",b" + n);
        if (r % 7 == 0) {
            b.set(r, 2, Value::num(day), "yyyy-mm-dd");
            expected += ",2024-03-05";
        } else {
            expected += ",";
        }
        expected += "\n";
    }
    const std::string written = b.csv(lf());
    // The first line that differs, not a diff of megabytes.
    const auto [at, _] = std::mismatch(written.begin(), written.end(), expected.begin(), expected.end());
    // Searches backward from the byte before i, so that a difference on a line feed belongs to the
    // line it ends. Subtracting (i > 0) keeps i = 0 from wrapping around, and npos + 1 is 0, the
    // start of the first line.
    const auto lineStart = [](const std::string& s, std::size_t i) { return s.rfind('\n', i - (i > 0)) + 1; };
    // When the texts are equal, from is their length and both substrings below are empty.
    // Otherwise it is the start of the differing line, which lies within both strings, so substr
    // does not throw. A line has at most 26 characters, so 40 are enough to show the difference.
    const std::size_t from = at == written.end() && written.size() == expected.size()
                                 ? written.size()
                                 : lineStart(written, static_cast<std::size_t>(at - written.begin()));
    EXPECT_EQ(written.substr(from, 40), expected.substr(from, 40)) << "at byte " << from;
    EXPECT_EQ(written.size(), expected.size());
}
