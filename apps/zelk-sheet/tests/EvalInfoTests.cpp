// Runs the built zelk-sheet as a user would: eval and info.
#include "CliHarness.hpp"

using namespace zelk_cli;

namespace {

// ---- eval ----

TEST(ZelkSheetEval, CellsAndRangesAsTextAndJSON) {
    // The bare reference C2 is looked up on the book's own sheet. Text output is the cell's
    // display text and one newline, while the JSON below spells the resolved reference out with
    // its sheet name.
    Outcome cell = run({"eval", sales, "C2"});
    EXPECT_EQ(cell.status, 0) << cell.err;
    EXPECT_EQ(cell.out, "5\n");
    // The whole object is compared, so an added or renamed key fails here. One cell is reported
    // under "value"; a range uses "values", an array of rows, even when it has few cells.
    nlohmann::json one = parsed(run({"eval", sales, "C2", "--json"}));
    EXPECT_EQ(one, (nlohmann::json{{"expression", "sales!C2"}, {"value", 5}}));

    // A range prints one line per row with tabs between cells. The qualified and the bare spelling
    // of it resolve to the same expression.
    Outcome range = run({"eval", sales, "sales!A1:C2"});
    EXPECT_EQ(range.out, "Region\tProduct\tUnits\nNorth\tWidget\t5\n");
    nlohmann::json rows = parsed(run({"eval", sales, "A1:C2", "--json"}));
    EXPECT_EQ(rows["expression"], "sales!A1:C2");
    EXPECT_EQ(rows["values"],
              nlohmann::json::parse(R"([["Region","Product","Units"],["North","Widget",5]])"));

    // A quoted field keeps its comma; a decimal prints in the General format.
    EXPECT_EQ(run({"eval", sales, "B7:D7"}).out, "Gadget, large\t17\t10\n");
    EXPECT_EQ(run({"eval", sales, "E15"}).out, "128.25\n");
}

// Requests for whole columns, rows or sheets are cut down to the used range before anything is
// printed, and the JSON expression names the range that was really read.
TEST(ZelkSheetEval, WholeColumnsRowsAndSheets) {
    // Column C of a sheet whose content spans A1:E21: its 21 values.
    Outcome column = run({"eval", sales, "C:C"});
    ASSERT_EQ(column.status, 0) << column.err;
    // Counting newlines counts rows here, since each row ends with one and no value in this column
    // contains a line break.
    EXPECT_EQ(std::count(column.out.begin(), column.out.end(), '\n'), 21);
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // output begins with the header and the first two values.
    EXPECT_EQ(column.out.rfind("Units\n5\n12\n", 0), 0u);
    EXPECT_EQ(parsed(run({"eval", sales, "C:C", "--json"}))["expression"], "sales!C1:C21");
    // Whole rows clip to the used columns.
    EXPECT_EQ(parsed(run({"eval", sales, "2:3", "--json"}))["expression"], "sales!A2:E3");
    // The whole sheet, spelled three ways, and with the rows-and-columns range.
    const std::string whole = run({"eval", sales, "sales!*"}).out;
    // The count is needed next to the comparisons below: three equally wrong outputs would still
    // equal each other.
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 21);
    EXPECT_EQ(run({"eval", sales, "sales!"}).out, whole);
    EXPECT_EQ(run({"eval", sales, " * "}).out, whole);
    // This names each of the sheet's 1,048,576 rows. Clipped to the content it becomes A1:E21, the
    // same as the whole sheet.
    EXPECT_EQ(run({"eval", sales, "1:1048576"}).out, whole);
    // Whole columns beyond the content give the first cell of the request.
    EXPECT_EQ(parsed(run({"eval", sales, "H:J", "--json"})),
              (nlohmann::json{{"expression", "sales!H1"}, {"value", nullptr}}));
}

// An empty sheet has no used range to clip to, so a whole-column or whole-sheet request falls back
// to its first cell: C:C gives C1 and * gives A1.
TEST_F(ZelkSheetFiles, WholeColumnsOfAnEmptySheet) {
    const std::string empty = writeFile(dir / "empty.csv", "");
    Outcome text = run({"eval", empty, "C:C"});
    EXPECT_EQ(text.status, 0) << text.err;
    // A blank cell still prints its line, so a script reading the output gets one empty line and
    // not nothing.
    EXPECT_EQ(text.out, "\n");
    EXPECT_EQ(parsed(run({"eval", empty, "C:C", "--json"})),
              (nlohmann::json{{"expression", "empty!C1"}, {"value", nullptr}}));
    EXPECT_EQ(parsed(run({"eval", empty, "*", "--json"}))["expression"], "empty!A1");
    // Clipping applies to the request that is printed, not to references inside a formula:
    // ROWS(A:A) still sees the full column height, even on an empty sheet.
    EXPECT_EQ(parsed(run({"eval", empty, "=ROWS(A:A)", "--json"}))["value"], 1048576);
}

TEST(ZelkSheetEval, Formulas) {
    struct Case {
        std::string expression;
        std::string out;
    };
    // The leading "=" is optional when the text is not a reference. ROW() without an argument
    // gives 1, so the formula is computed as if it stood in row 1. A formula that yields a blank
    // cell, such as =XFD1048576, prints 0, whereas asking for a blank cell directly prints an
    // empty line.
    for (const Case& c :
         std::vector<Case>{{"=SUM(C2:C19)", "287\n"},
                           {"SUM(C2:C19)", "287\n"},
                           {"=ROW()", "1\n"},
                           {"=C2*2", "10\n"},
                           {"={1,2;3,4}", "1\t2\n3\t4\n"},
                           {"=1/0", "#DIV/0!\n"},
                           {"=\"a\"&\"b\"", "ab\n"},
                           {"=C2>1", "TRUE\n"},
                           {"=sales!C3", "12\n"},
                           {"=XFD1048576", "0\n"},
                           // the first serials lie in the last ISO week of 1899
                           {"=ISOWEEKNUM(1)&\",\"&WEEKNUM(0,21)&\",\"&ISOWEEKNUM(2)", "52,52,1\n"}}) {
        Outcome r = run({"eval", sales, c.expression});
        // An error value is printed as a value, not reported as a failure.
        EXPECT_EQ(r.status, 0) << c.expression << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.expression;
    }
    // For a formula the JSON repeats the text as typed, with no sheet name added, unlike the
    // normalized form given for a reference.
    nlohmann::json sum = parsed(run({"eval", sales, "=SUM(C2:C19)", "--json"}));
    EXPECT_EQ(sum, (nlohmann::json{{"expression", "=SUM(C2:C19)"}, {"value", 287}}));
    // In JSON an error value is the string of its name, and the exit status stays 0, so a caller
    // has to look at the value to notice it.
    Outcome error = run({"eval", sales, "=NA()", "--json"});
    EXPECT_EQ(error.status, 0) << error.err;
    EXPECT_EQ(parsed(error)["value"], "#N/A");
}

// The local book hides the harness's sample of the same name, which is why the sample is written
// with its namespace where its text is read.
TEST_F(ZelkSheetFiles, RecalcAgainstStoredValues) {
    // The formulas of the sample (a package without computed values, since the sample's CSV holds their
    // texts) have no stored value until something recalculates them, and eval says so.
    const std::string sales = writeFormulaBook(dir / "sales.zelksheet", slurp(zelk_cli::sales));
    const Outcome blank = run({"eval", sales, "C20"});
    EXPECT_EQ(blank.out, "\n");
    // The note goes to stderr, so stdout holds only the value. It counts the formulas the request
    // reads and not those of the book: E20 has no stored value either, yet asking for C20 reports
    // 1.
    EXPECT_EQ(blank.err,
              "zelk-sheet eval: note: 1 formula holds no stored value and reads as blank; --recalc computes it first.\n");
    EXPECT_EQ(run({"eval", sales, "A2"}).err, "");  // a plain value needs no note
    EXPECT_EQ(parsed(run({"eval", sales, "E20", "--json"}))["value"], nullptr);
    // The recalculation lasts for this run only and is not saved: further down, =E20+1 without the
    // option still reads a blank and gives 0+1 = 1.
    Outcome total = run({"eval", sales, "E20", "--recalc"});
    EXPECT_EQ(total.status, 0) << total.err;
    EXPECT_EQ(total.err, "");
    EXPECT_EQ(total.out, "1545.5\n");
    // The block is indexed by row and then column from C20, so [0][0] is C20, [1][1] is D21 and
    // [1][2] is E21.
    nlohmann::json row = parsed(run({"eval", sales, "C20:E21", "--recalc", "--json"}));
    EXPECT_EQ(row["values"][0][0], 287);
    EXPECT_EQ(row["values"][1][1], 5.75);
    // The quotient, about 5.385, has no exact decimal form, so it is compared with a tolerance;
    // the other values can be compared exactly.
    EXPECT_NEAR(row["values"][1][2].get<double>(), 1545.5 / 287, 1e-12);
    // A formula over formula cells sees the stored (blank) values without --recalc.
    EXPECT_EQ(run({"eval", sales, "=E20+1"}).out, "1\n");
    EXPECT_EQ(run({"eval", sales, "=E20+1", "--recalc"}).out, "1546.5\n");
}

// Each failure must give status 1, exactly one line on stderr with the command's prefix, and
// nothing on stdout, so that partial output is never taken for a result.
TEST(ZelkSheetEval, Failures) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Explicit ranges are not clipped to the content: A1:E1000001 asks for 5 × 1,000,001 =
    // 5,000,005 cells and is refused although only A1:E21 is filled. Sheet numbers start at 1, so
    // 0 and -1 name nothing. The --sheet value is checked even when the reference names a sheet
    // itself, as in the last case.
    const std::vector<Case> cases = {
        {{"Nosheet!A1"}, "There is no sheet named “Nosheet”."},
        {{"'Nosheet'!A1:B2"}, "There is no sheet named “Nosheet”."},
        {{"1+"}, "“1+” is neither a reference nor a valid formula."},
        {{"=SUM("}, "“=SUM(” is neither a reference nor a valid formula."},
        {{"A1:Z200000"}, "A1:Z200000 holds too many cells to print."},
        {{"A1:E1000001"}, "A1:E1000001 holds too many cells to print."},
        {{"A1", "--sheet", "2"}, "There is no sheet “2”. Sheets: 1=sales."},
        {{"A1", "--sheet", "0"}, "There is no sheet “0”. Sheets: 1=sales."},
        {{"A1", "--sheet", "-1"}, "There is no sheet “-1”. Sheets: 1=sales."},
        {{"A1", "--sheet="}, "There is no sheet “”. Sheets: 1=sales."},
        {{"sales!A1", "--sheet", "Other"}, "There is no sheet “Other”. Sheets: 1=sales."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"eval", sales};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome r = run(args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, "zelk-sheet eval: " + c.message + "\n");
        EXPECT_TRUE(r.out.empty()) << c.message;
    }
    // A formula past a nesting limit is named for it, and a long one is quoted by its first 80 characters.
    const struct {
        // Each formula breaks one limit and is also longer than 80 characters, so that the
        // shortened quotation is tested with it.
        std::string formula;
        std::string limit;
    } deep[] = {
        {"=" + std::string(30'000, '(') + "1" + std::string(30'000, ')'),
         "256 levels of parentheses and signs, 10000 operations in one chain"},
        {"=" + std::string(300, '-') + "1", "256 levels of parentheses and signs, 10000 operations in one chain"},
        {[] {
             // Builds 70 nested ABS calls around a 1. That is past the 64 levels of functions but
             // below the 256 levels of parentheses, so the message must name the function limit.
             std::string f = "=";
             for (int i = 0; i < 70; ++i) f += "ABS(";
             return f + "1" + std::string(70, ')');
         }(),
         "64 levels of nested functions"},
    };
    for (const auto& d : deep) {
        Outcome r = run({"eval", sales, d.formula});
        EXPECT_EQ(r.status, 1) << d.limit;
        // The 80 characters include the leading "=". The cut counts bytes, which matches
        // characters here because these formulas are plain ASCII.
        EXPECT_EQ(r.err, "zelk-sheet eval: “" + d.formula.substr(0, 80) + "…” nests deeper than the formula limit: " +
                             d.limit + ".\n");
    }
    // Only the start of the message is fixed; the reason after the colon is left open.
    Outcome missing = run({"eval", "/nonexistent/book.csv", "A1"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("zelk-sheet eval: Cannot open /nonexistent/book.csv: ", 0), 0u)
        << missing.err;
    // Sheet names and numbers that do resolve.
    for (const char* sheet : {"SALES", "1", "+1"})
        EXPECT_EQ(run({"eval", sales, "C2", "--sheet", sheet}).out, "5\n");
}

// The sheet takes its name from the CSV file's name, so a blank in the file name gives a sheet
// name that needs quotes.
TEST_F(ZelkSheetFiles, QuotedSheetNames) {
    const std::string book = (dir / "My Sales.csv").string();
    std::filesystem::copy_file(sales, book);
    // Names match without regard to case, but the answer uses the sheet's own spelling, quoted
    // because of the blank.
    nlohmann::json j = parsed(run({"eval", book, "'my sales'!C2", "--json"}));
    EXPECT_EQ(j, (nlohmann::json{{"expression", "'My Sales'!C2"}, {"value", 5}}));
    EXPECT_EQ(run({"eval", book, "='My Sales'!C3*2"}).out, "24\n");
    EXPECT_EQ(run({"eval", book, "C2", "--sheet", "my sales"}).out, "5\n");
    // As a plain reference the name is accepted without quotes too, although it contains a blank.
    Outcome unquoted = run({"eval", book, "My Sales!C2"});
    EXPECT_EQ(unquoted.status, 0) << unquoted.err;
    EXPECT_EQ(unquoted.out, "5\n");
}

// ---- info ----

TEST(ZelkSheetInfo, TextReport) {
    Outcome r = run({"info", sales});
    ASSERT_EQ(r.status, 0) << r.err;
    // The report is compared as a whole, column padding included, so any change of layout shows up
    // here. The used range has 21 × 5 = 105 places, of which 102 hold content.
    EXPECT_EQ(r.out, "File: " + sales +
                         "\n"
                         "Format: Comma-separated values (.csv)\n"
                         "Sheets: 1\n"
                         "  Name   Used range  Rows  Columns  Cells  Formulas\n"
                         "  sales  A1:E21      21    5        102    0\n"
                         "Cells: 102\n"
                         "Formulas: 0\n"
                         "Defined names: 0\n"
                         "Functions used: 0\n"
                         "Unsupported functions: none\n"
                         "Macros: no\n"
                         "External links: no\n"
                         "Compatibility issues: 0\n");
}

TEST_F(ZelkSheetFiles, InfoCountsFunctionsAndFindsUnsupportedOnes) {
    // The IF formula is a quoted field because its commas would otherwise split it into several
    // cells. The first formula calls SUM twice, which must count as 2.
    std::string csv = "a,b\n=SUM(A1:A3)+SUM(B1),\"=IF(A1,1,2)\"\n=NOSUCHFN(1)+ANOTHERONE(2),\n";
    // Adds ZZFNA to ZZFNV, 22 unknown functions. With SUM, IF, NOSUCHFN and ANOTHERONE that makes
    // 26 distinct names, enough to make the text report shorten its list.
    for (char letter = 'A'; letter < 'A' + 22; ++letter) csv += std::string("=ZZFN") + letter + "(1),\n";
    const std::string book = writeFormulaBook(dir / "funcs.zelksheet", csv);
    Outcome text = run({"info", book});
    ASSERT_EQ(text.status, 0) << text.err;
    // Functions are listed by falling count and then by name, so SUM with 2 calls comes before
    // ANOTHERONE.
    EXPECT_NE(text.out.find("Functions used: 26 — SUM×2, ANOTHERONE×1, IF×1, NOSUCHFN×1, ZZFNA×1,"),
              std::string::npos)
        << text.out;
    // The text list stops after 20 names: SUM, ANOTHERONE, IF and NOSUCHFN, then the 16 from ZZFNA
    // to ZZFNP. The total in front still says 26.
    EXPECT_NE(text.out.find(", ZZFNP×1, …\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Unsupported functions: ANOTHERONE, NOSUCHFN, ZZFNA,"), std::string::npos);
    nlohmann::json j = parsed(run({"info", book, "--json"}));
    // JSON is not shortened and carries all 26 names.
    EXPECT_EQ(j["functionsUsed"].size(), 26u);
    EXPECT_EQ(j["functionsUsed"]["SUM"], 2);
    EXPECT_EQ(j["functionsUsed"]["IF"], 1);
    std::vector<std::string> unsupported = j["unsupportedFunctions"];
    // 26 names less the supported SUM and IF leave 24.
    EXPECT_EQ(unsupported.size(), 24u);
    EXPECT_TRUE(std::is_sorted(unsupported.begin(), unsupported.end()));
    EXPECT_EQ(std::count(unsupported.begin(), unsupported.end(), "IF"), 0);
}

// Inside the LET, area is a local name for a lambda, so area(6,7) is no function call, while
// AREA(1) in the second formula is. The two differ only in case, so the counting has to follow the
// scope of names and not just their spelling.
TEST_F(ZelkSheetFiles, InfoCountsNoCallOfALambdaBoundByLet) {
    const std::string book = writeFormulaBook(
        dir / "let.zelksheet", "\"=LET(area,LAMBDA(w,h,w*h),area(6,7))\"\n\"=AREA(1)+LAMBDA(x,x)(2)\"\n");
    nlohmann::json j = parsed(run({"info", book, "--json"}));
    // LAMBDA counts once in each formula, giving 2, and the single AREA comes from the second one.
    EXPECT_EQ(j["functionsUsed"], nlohmann::json::parse(R"({"AREA":1,"LAMBDA":2,"LET":1})"));
    EXPECT_EQ(j["unsupportedFunctions"], nlohmann::json::parse(R"(["AREA"])"));  // outside the LET it is a call
}

TEST_F(ZelkSheetFiles, InfoNamesFunctionsWithoutTheirFilePrefixes) {
    const std::string book = writeXLSX(dir / "prefixed.xlsx",
                                       R"(<row r="1"><c r="A1"><f>_xlfn.SEQUENCE(3)</f><v>1</v></c>)"
                                       R"(<c r="B1"><f>SUM(_xlfn.ANCHORARRAY(A1))</f><v>6</v></c>)"
                                       R"(<c r="C1"><f>_xlfn.ANCHORARRAY(B2:C3)</f><v>0</v></c>)"
                                       R"(<c r="D1"><f>_xlfn.FUTUREFN(1)+_xlfn.futurefn(2)</f><v>0</v></c></row>)");
    nlohmann::json j = parsed(run({"info", book, "--json"}));
    // FUTUREFN counts 2 because the prefix is dropped and case is ignored. ANCHORARRAY is written
    // twice but counts once: over the single cell A1 it is the file form of the spill reference
    // A1#, while over the range B2:C3 it remains a call.
    EXPECT_EQ(j["functionsUsed"], nlohmann::json::parse(R"({"ANCHORARRAY":1,"FUTUREFN":2,"SEQUENCE":1,"SUM":1})"));
    EXPECT_EQ(j["unsupportedFunctions"], nlohmann::json::parse(R"(["ANCHORARRAY","FUTUREFN"])"));
    Outcome text = run({"info", book});
    EXPECT_NE(text.out.find("Functions used: 4 — FUTUREFN×2, ANCHORARRAY×1, SEQUENCE×1, SUM×1\n"), std::string::npos) << text.out;
}

TEST_F(ZelkSheetFiles, InfoJSONAndEmptySheets) {
    const std::string empty = writeFile(dir / "empty.csv", "");
    Outcome text = run({"info", empty});
    ASSERT_EQ(text.status, 0) << text.err;
    // The first "empty" is the sheet's name, from empty.csv; the second stands in the used-range
    // column and means there is none. JSON gives an empty string there instead.
    EXPECT_NE(text.out.find("  empty  empty       0     0        0      0\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Functions used: 0\n"), std::string::npos);
    // The text report leaves the workflows line out when there are none, whereas the JSON below
    // always has the key here, with an empty array.
    EXPECT_EQ(text.out.find("Embedded workflows"), std::string::npos);

    Outcome json = run({"info", sales, "--json"});
    // Slashes are not escaped.
    EXPECT_NE(json.out.find("\"file\": \"" + sales + "\""), std::string::npos) << json.out;
    nlohmann::json j = parsed(json);
    EXPECT_EQ(j["file"], sales);
    EXPECT_EQ(j["format"], "csv");
    EXPECT_EQ(j["cells"], 102);
    EXPECT_EQ(j["formulas"], 0);  // the sample's totals are texts that start with "="
    EXPECT_EQ(j["definedNames"], 0);
    EXPECT_EQ(j["hasMacros"], false);
    EXPECT_EQ(j["hasExternalLinks"], false);
    EXPECT_EQ(j["workflows"], nlohmann::json::array());
    EXPECT_EQ(j["issues"], nlohmann::json::array());
    // The entire sheet entry is compared, so a key added to it has to be added here as well.
    EXPECT_EQ(j["sheets"][0],
              nlohmann::json::parse(R"({"name":"sales","usedRange":"A1:E21","rows":21,"columns":5,
        "cells":102,"formulas":0,"hidden":false,"tables":0,"objects":0})"));
    EXPECT_EQ(parsed(run({"info", empty, "--json"}))["sheets"][0]["usedRange"], "");
}

// Files larger than the reader's pieces keep every line: `info` counts them all as rows and `eval`
// reads the last one, in CSV and TSV, narrow and wide.
TEST_F(ZelkSheetFiles, LargeDelimitedFilesKeepTheirLastRows) {
    struct Shape {
        int columns, rows;
        const char* delimiter;
        const char* name;
    };
    for (const Shape& shape : {Shape{3, 400'000, ",", "narrow.csv"}, Shape{20, 50'000, ",", "twenty.csv"},
                               Shape{200, 1'000, ",", "wide.csv"}, Shape{3, 100'000, "\t", "narrow.tsv"}}) {
        std::string text;
        // Row 0 is the header, so the file has one line more than the shape's row count.
        for (int r = 0; r <= shape.rows; ++r) {
            for (int c = 0; c < shape.columns; ++c) {
                if (c) text += shape.delimiter;
                // Each value is its row times 10 plus the last digit of its column, so a lost,
                // repeated or shifted row changes the number found at the end.
                text += r == 0 ? "h" + std::to_string(c) : std::to_string(r * 10 + c % 10);
            }
            text += "\n";
        }
        const std::string file = writeFile(path(shape.name), text);
        Outcome info = run({"info", file, "--json"});
        ASSERT_EQ(info.status, 0) << shape.name << ": " << info.err;
        EXPECT_EQ(parsed(info)["sheets"][0]["rows"], shape.rows + 1) << shape.name;
        const int col = shape.columns - 1;  // (fewer than 702 columns: one or two letters)
        // Column indexes count from 0. For 200 columns the last is 199: 199 / 26 = 7 gives G and
        // 199 % 26 = 17 gives R, so column GR.
        std::string last = col < 26 ? std::string(1, char('A' + col))
                                    : std::string{char('A' + col / 26 - 1), char('A' + col % 26)};
        last += std::to_string(shape.rows + 1);
        // For narrow.csv this reads C400001 and expects 400000 × 10 + 2 = 4000002; for wide.csv it
        // reads GR1001 and expects 10009.
        EXPECT_EQ(run({"eval", file, last}).out, std::to_string(shape.rows * 10 + (shape.columns - 1) % 10) + "\n")
            << shape.name;
    }
}

// The text form prints each value's display text: numbers in the General format (a date as its serial),
// texts as they are, error values as values.
TEST_F(ZelkSheetFiles, RangeOutputPrintsDisplayTexts) {
    const std::string file =
        writeFile(path("d.csv"), "Day,Note\n2024-01-05,\"two\tparts\"\n2024-01-06,\"back\\slash\"\n#N/A,x\n");
    Outcome text = run({"eval", file, "A2:B4"});
    EXPECT_EQ(text.status, 0) << text.err;
    // The tab inside the first note is printed as it is, so that line seems to have three fields
    // though it comes from two cells. Only the JSON form keeps the cell boundary clear. The
    // backslash is not doubled.
    EXPECT_EQ(text.out, "45296\ttwo\tparts\n45297\tback\\slash\n#N/A\tx\n");
    nlohmann::json j = parsed(run({"eval", file, "A2:B2", "--json"}));
    EXPECT_EQ(j["values"][0][0], 45296);
    EXPECT_EQ(j["values"][0][1], "two\tparts");
}

// On a terminal the control characters of a text are shown as escapes, so that a cell cannot send the
// terminal a sequence of its own; a pipe or a file gets the text as it is.
TEST_F(ZelkSheetFiles, EvalShowsControlCharactersOnATerminalAsEscapes) {
    // The formula reads no cell; the file is there because eval needs a book to open.
    const std::string file = writeFile(path("c.csv"), "a\n1\n");
    const std::string formula =
        "=CHAR(27)&\"]0;title\"&CHAR(7)&\"a\"&CHAR(9)&\"b\"&UNICHAR(155)&\"2J\"&CHAR(13)&\"é\"";
    // The literal is split after \x07 because a hex escape takes in every hex digit that follows,
    // and the next character is an "a".
    const std::string raw =
        "\x1b]0;title\x07"
        "a\tb\u009b2J\ré\n";
    EXPECT_EQ(run({"eval", file, formula}).out, raw);
    // The result is empty where no pseudo-terminal can be had. The piped output has been checked
    // by then, so skipping gives up only the terminal half.
    const std::optional<Outcome> shown = runOnTerminal({"eval", file, formula});
    if (!shown) GTEST_SKIP() << "no pseudo-terminal";
    EXPECT_EQ(shown->status, 0) << shown->err;
    EXPECT_EQ(shown->out, "\\x1b]0;title\\x07a\tb\\u009b2J\\x0dé\n");
}

}  // namespace
