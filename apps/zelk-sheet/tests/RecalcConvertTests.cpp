// Runs the built zelk-sheet as a user would: recalc and convert.
#include "CliHarness.hpp"

using namespace zelk_cli;

namespace {

// ---- recalc ----

TEST_F(ZelkSheetFiles, RecalcInPlaceAndToAnotherFile) {
    // The input ends its lines with CR LF, while the saved file is expected with LF alone. That
    // difference in bytes is what shows that the in-place recalculation really wrote the file
    // again.
    const std::string book = writeFile(dir / "book.csv", "a,b\r\n1,2\r\n3,4\r\n");
    Outcome inPlace = run({"recalc", book});
    ASSERT_EQ(inPlace.status, 0) << inPlace.err;
    // The whole output is compared, time included. That works because the file holds no formula,
    // so there is nothing to evaluate and the time prints as 0.000; a book with formulas would
    // need a looser check, as further down.
    EXPECT_EQ(inPlace.out, "Formulas: 0\nEvaluated: 0 in 0.000 s\nError values: 0\nSaved " + book + "\n");
    EXPECT_TRUE(inPlace.err.empty()) << inPlace.err;
    EXPECT_EQ(slurp(book), "a,b\n1,2\n3,4\n");

    const std::string source = writeFile(dir / "source.csv", "x\r\n5\r\n");
    const std::string other = (dir / "other.tsv").string();
    // The format is taken from the extension of the --out path: the source is a CSV file, yet the
    // report says tsv.
    nlohmann::json j = parsed(run({"recalc", source, "--out", other, "--json"}));
    EXPECT_EQ(j["file"], source);
    EXPECT_EQ(j["saved"], other);
    EXPECT_EQ(j["format"], "tsv");
    EXPECT_EQ(j["formulas"], 0);
    EXPECT_EQ(j["errorValues"], 0);
    EXPECT_TRUE(j["seconds"].is_number());
    // The CR LF endings are still there, so saving to another file left the source untouched. Had
    // the source been saved as well, its lines would now end in LF.
    EXPECT_EQ(slurp(source), "x\r\n5\r\n");
    EXPECT_EQ(slurp(other), "x\n5\n");
}

// A save that cannot keep everything the file holds prints no compatibility report: an OpenDocument file
// with a page setup of its own is not saved over (it would lose the page setup), which the refusal says, and
// is saved with --out, the --json report listing what the copy lost; a workbook of formulas is saved as CSV.
TEST_F(ZelkSheetFiles, RecalcListsWhatTheSavedFileCannotKeep) {
    // Both XML parts below use these prefixes, so the declarations are spliced into the root
    // element of each.
    const std::string ns = R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
                           R"(xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" )"
                           R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
                           R"(xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0")";
    DiduzIO::ZipWriter zip;
    // An OpenDocument package keeps its mimetype entry first and uncompressed, so this entry is
    // added before the XML parts.
    zip.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
    // The sheet reaches its page setup through a chain of names: table S has style ta1, ta1 names
    // the master page Default, and Default in styles.xml names the layout Mpm1. Rename one link
    // and the sheet has no page setup of its own, so the refusal tested below would not come.
    zip.add("content.xml",
            "<office:document-content " + ns + R"(><office:automatic-styles><style:style style:name="ta1" )"
            R"(style:family="table" style:master-page-name="Default"/></office:automatic-styles><office:body>)"
            R"(<office:spreadsheet><table:table table:name="S" table:style-name="ta1"><table:table-row>)"
            R"(<table:table-cell table:formula="of:=1+1" office:value-type="float" office:value="2"/>)"
            R"(</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>)");
    // The 3 cm left margin and the landscape orientation are the page setup that makes this file
    // more than a plain one-cell sheet.
    zip.add("styles.xml",
            "<office:document-styles " + ns + R"(><office:automatic-styles><style:page-layout style:name="Mpm1">)"
            R"(<style:page-layout-properties fo:margin-left="3cm" style:print-orientation="landscape"/>)"
            R"(</style:page-layout></office:automatic-styles><office:master-styles><style:master-page )"
            R"(style:name="Default" style:page-layout-name="Mpm1"/></office:master-styles></office:document-styles>)");
    // The same bytes go into two files, one for the save that is refused and one for the save with
    // --out, so that neither check depends on what the other did to its file.
    const std::vector<std::uint8_t> bytes = zip.finish();
    const std::string ods = writeFile(dir / "page.ods", std::string(bytes.begin(), bytes.end()));
    const std::string copy = writeFile(dir / "copy.ods", std::string(bytes.begin(), bytes.end()));

    Outcome inPlace = run({"recalc", ods});
    EXPECT_EQ(inPlace.status, 1) << inPlace.err;
    EXPECT_EQ(inPlace.err,
              "zelk-sheet recalc: Not saving over " + ods +
                  ": saving it as OpenDocument spreadsheet (.ods) would lose content (Page setup: "
                  "Print settings are not written to ODS.). Nothing was written; use --out to save "
                  "the workbook to another file.\n");
    // Comparing the full bytes proves that the refusal came before the file was touched; a package
    // merely written again would most likely differ even with equal cells.
    EXPECT_EQ(slurp(ods), std::string(bytes.begin(), bytes.end()));
    const std::string other = (dir / "other.ods").string();
    nlohmann::json j = parsed(run({"recalc", copy, "--out", other, "--json"}));
    // The size is asserted before the entry is read: indexing past the end of a non-const JSON
    // array fills it with null, and the checks after it would then fail with less to go on.
    ASSERT_EQ(j["rewriteIssues"].size(), 1u) << j.dump();
    EXPECT_EQ(j["rewriteIssues"][0]["feature"], "Page setup");
    EXPECT_EQ(j["saved"], other);

    const std::string book = writeXLSX(dir / "book.xlsx", R"(<row r="1"><c r="A1"><f>1+1</f><v>2</v></c></row>)");
    Outcome toText = run({"recalc", book, "--out", (dir / "book.csv").string()});
    ASSERT_EQ(toText.status, 0) << toText.err;
    EXPECT_EQ(toText.err, "");
    EXPECT_EQ(slurp(path("book.csv")), "2\n");
    // Saved back to its own format, the same workbook loses nothing, so the save in place that was
    // refused for page.ods goes through here.
    Outcome keeps = run({"recalc", book});
    ASSERT_EQ(keeps.status, 0) << keeps.err;
    EXPECT_EQ(keeps.err, "");
    // A formula whose value the file cannot hold (a circular reference's #CIRC!) keeps its formula, which
    // gives the value again: the file is saved over.
    const std::string circular = writeXLSX(dir / "circular.xlsx", R"(<row r="1"><c r="A1"><f>A1+1</f></c></row>)");
    Outcome again = run({"recalc", circular});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    // The sheet part is read out of the saved package, so this looks at what was written and not
    // at what the program reports.
    EXPECT_NE(partOf(circular, "xl/worksheets/sheet1.xml").find("<f>A1+1</f>"), std::string::npos);
}

// The count of error values and the list of their places have separate limits: 150 cells are
// counted, the text output names the first 10 and the JSON report the first 100. The error texts
// in the CSV are read as error values without a formula behind them, and the sheet name in each
// location is the file's name without its extension.
TEST_F(ZelkSheetFiles, RecalcListsErrorCells) {
    std::string csv;
    for (int i = 0; i < 150; ++i) csv += "#DIV/0!,ok\n";
    const std::string book = writeFile(dir / "errors.csv", csv);
    Outcome text = run({"recalc", book});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Error values: 150\n  errors!A1  #DIV/0!\n  errors!A2  #DIV/0!\n"),
              std::string::npos)
        << text.out;
    // The Saved line must follow A10 directly, which fixes the end of the text list at ten
    // entries.
    EXPECT_NE(text.out.find("  errors!A10  #DIV/0!\nSaved " + book + "\n"), std::string::npos) << text.out;
    // This run reads the file that the run before it saved, so it also shows that the error values
    // survive being written and read again.
    nlohmann::json j = parsed(run({"recalc", book, "--json"}));
    EXPECT_EQ(j["errorValues"], 150);
    ASSERT_EQ(j["errors"].size(), 100u);
    // With one error in each row, entry 99 of the zero-based list is row 100.
    EXPECT_EQ(j["errors"][99], (nlohmann::json{{"location", "errors!A100"}, {"error", "#DIV/0!"}}));
    // Errors in several columns, on more rows than one thread walks, are listed by row, then column, and
    // all of them are counted.
    std::string two;
    // Two errors in each of 40,000 rows give 80,000. Listed by row and then column, entry i lies
    // in row i / 2 + 1, in column A for an even i and B for an odd one: entry 1 is B1, and entry
    // 99 is in row 99 / 2 + 1 = 50, so B50.
    for (int i = 0; i < 40'000; ++i) two += "#DIV/0!,#N/A\n";
    j = parsed(run({"recalc", writeFile(dir / "two.csv", two), "--json"}));
    EXPECT_EQ(j["errorValues"], 80'000);
    ASSERT_EQ(j["errors"].size(), 100u);
    EXPECT_EQ(j["errors"][1], (nlohmann::json{{"location", "two!B1"}, {"error", "#N/A"}}));
    EXPECT_EQ(j["errors"][99], (nlohmann::json{{"location", "two!B50"}, {"error", "#N/A"}}));
}

// Ctrl-C during a recalculation stops it at once, even inside one long formula, and nothing is written.
TEST_F(ZelkSheetFiles, CtrlCStopsARecalculationAndWritesNothing) {
    std::string csv = "x\n";
    // The lambda is handed itself and calls itself twice with n unchanged, so no condition ends
    // the recursion and the number of calls doubles at each level. The field is quoted because the
    // formula holds commas.
    for (int i = 0; i < 3; ++i) csv += "\"=LET(f,LAMBDA(f,n,f(f,n)+f(f,n)),f(f,1))\"\n";  // seconds each
    // The book is built as a workbook of formulas, since the same fields in a CSV file would be
    // read as texts and there would be nothing slow to interrupt.
    const std::string book = writeFormulaBook(dir / "slow.zelksheet", csv);
    const std::string before = slurp(book);
    const std::string out = path("out.zelksheet");
    // Both ways of saving are interrupted. The in-place pass matters most for the comparison with
    // the earlier bytes, because there the input is also the target.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"recalc", book, "--out", out}, {"recalc", book}}) {
        Outcome r = run(args, [](pid_t pid) {
            // A signal sent before the program has set up its handling would end it by the default
            // action, without the message and status expected below. The pause after this wait
            // gives it time to get into the first formula.
            waitUntilItCatchesInterrupt(pid);
            usleep(300'000);
            kill(pid, SIGINT);
        });
        // 130 is the shell's convention for a program ended by Ctrl-C: 128 plus the signal number
        // 2.
        EXPECT_EQ(r.status, 130) << r.err;
        EXPECT_NE(r.err.find("zelk-sheet recalc: cancelled; nothing was written.\n"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(slurp(book), before);
        // The book is the one entry left in the folder, so a temporary file left over from the
        // save would fail here too. The empty braces stand for the end iterator.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    }
}

TEST_F(ZelkSheetFiles, RecalcFailures) {
    // The valid input is shared by the cases that go wrong at the output, so their messages can
    // come from the target alone; the last check of the test confirms that it was not modified.
    const std::string book = writeFile(dir / "book.csv", "1\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The messages cover an unknown extension, two formats that can be named but not written, a
    // missing input and a missing target folder, which recalc does not create.
    const std::vector<Case> cases = {
        {{"recalc", book, "--out", path("out.txt")},
         "Cannot tell the format of “out.txt”. Writable formats: xlsx, xlsm, ods, csv, tsv, json, jsonl, "
         "zelksheet."},
        {{"recalc", book, "--out", path("out.xls")},
         "Excel 97-2003 workbook (.xls) cannot be written. Use xlsx instead."},
        {{"recalc", book, "--out", path("out.numbers")},
         "Apple Numbers document cannot be written. Use xlsx instead."},
        {{"recalc", path("missing.csv")},
         "Cannot open " + path("missing.csv") + ": File not found: " + path("missing.csv")},
        {{"recalc", book, "--out", path("no/such/dir/out.csv")},
         "Cannot write " + path("no/such/dir/out.csv") + ": "},
    };
    for (const auto& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        // rfind with position 0 looks at the start of the text alone, so this is a prefix test.
        // The last case needs it: its message ends after the colon, and the system's reason that
        // follows is left open.
        EXPECT_EQ(r.err.rfind("zelk-sheet recalc: " + c.message, 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_EQ(slurp(book), "1\n");
}

// ---- convert ----

TEST_F(ZelkSheetFiles, ConvertWritesTheFormatOfTheExtension) {
    // The header and the mix of text and number columns matter later: the JSON output takes its
    // keys from the first row and must keep n as a number.
    const std::string book = writeFile(dir / "book.csv", "name,n\r\nx,1\r\ny,2\r\n");
    const std::string out = path("out.csv");
    Outcome r = run({"convert", book, out});
    ASSERT_EQ(r.status, 0) << r.err;
    // Cutting from the last "Wrote " ignores notes printed before the closing line. If that line
    // is missing, rfind gives npos and substr throws, which fails the test as well.
    EXPECT_EQ(r.out.substr(r.out.rfind("Wrote ")), "Wrote " + out + " (csv, 0 losses, 0 other notes)\n");
    EXPECT_EQ(slurp(out), "name,n\nx,1\ny,2\n");

    const std::string json = path("out.json");
    nlohmann::json j = parsed(run({"convert", book, json, "--json"}));
    EXPECT_EQ(j["input"], book);
    EXPECT_EQ(j["output"], json);
    EXPECT_EQ(j["format"], "json");
    EXPECT_EQ(j["written"], true);
    EXPECT_EQ(j["losses"], 0);
    EXPECT_TRUE(j["readIssues"].is_array());
    EXPECT_TRUE(j["writeIssues"].is_array());
    EXPECT_FALSE(j.contains("pages"));
    // The file is compared as parsed JSON, so its spacing and line breaks are free to change.
    nlohmann::json written = nlohmann::json::parse(slurp(json));
    EXPECT_EQ(written, nlohmann::json::parse(R"([{"name":"x","n":1},{"name":"y","n":2}])"));

    // Aliased extensions, compared without regard to case.
    EXPECT_EQ(run({"convert", book, path("out.TAB")}).status, 0);
    EXPECT_EQ(slurp(path("out.TAB")), "name\tn\nx\t1\ny\t2\n");
    // The source keeps its CR LF endings through three conversions, so convert did not save over
    // its input.
    EXPECT_EQ(slurp(book), "name,n\r\nx,1\r\ny,2\r\n");
}

TEST_F(ZelkSheetFiles, ConvertFailures) {
    const std::string book = writeFile(dir / "book.csv", "1\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // The arguments leave out the command word, which the loop puts in front. The sheet case asks
    // for the second sheet of a CSV file, which has one, named after the file.
    const std::vector<Case> cases = {
        {{book, path("out.txt")},
         1,
         "Cannot tell the format of “out.txt”. Writable formats: xlsx, xlsm, ods, csv, tsv, json, jsonl, "
         "zelksheet."},
        {{book, path("out.xlsb")}, 1, "Excel binary workbook (.xlsb) cannot be written. Use xlsx instead."},
        {{book, path("out.csv"), "--sheet", "2"}, 1, "There is no sheet “2”. Sheets: 1=book."},
        {{path("missing.csv"), path("out.csv")},
         1,
         "Cannot open " + path("missing.csv") + ": File not found: " + path("missing.csv")},
        {{book, path("no/dir/out.csv")}, 1, "Cannot write " + path("no/dir/out.csv") + ": "},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome r = run(args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_EQ(r.err.rfind("zelk-sheet convert: " + c.message, 0), 0u) << r.err;
    }
    // Two failing cases name out.csv as their target, one with a wrong sheet and one with a
    // missing input. Neither may leave an empty or partial file behind.
    EXPECT_FALSE(std::filesystem::exists(path("out.csv")));
    EXPECT_FALSE(std::filesystem::exists(path("out.txt")));
}

// The fields of a CSV file that start with "=" are texts: recalc and convert, with --recalc or without,
// compute nothing from them and pass them on as they stand.
TEST_F(ZelkSheetFiles, CSVFieldsThatStartWithEqualsStayTexts) {
    // The last field is quoted although it holds no comma, so the quotes show which path wrote the
    // file: saving in place keeps them, while writing to another file drops them as unneeded.
    const std::string book = writeFile(dir / "f.csv", "1\n=A1+1\n\"=SUM(A1:A2)\"\n");
    Outcome inPlace = run({"recalc", book});
    ASSERT_EQ(inPlace.status, 0) << inPlace.err;
    // The check stops before the elapsed time, which is free to vary.
    EXPECT_EQ(inPlace.out.rfind("Formulas: 0\nEvaluated: 0 in ", 0), 0u) << inPlace.out;
    EXPECT_EQ(slurp(book), "1\n=A1+1\n\"=SUM(A1:A2)\"\n");
    nlohmann::json j = parsed(run({"recalc", book, "--out", path("values.csv"), "--json"}));
    EXPECT_EQ(j["formulas"], 0);
    EXPECT_EQ(slurp(path("values.csv")), "1\n=A1+1\n=SUM(A1:A2)\n");
    // The empty string stands for the run without the option. It must not be passed on, as the
    // program would receive it as an extra empty argument.
    for (const char* recalc : {"", "--recalc"}) {
        std::vector<std::string> args{"convert", book, path("c.csv")};
        if (*recalc) args.push_back(recalc);
        ASSERT_EQ(run(args).status, 0) << recalc;
        EXPECT_EQ(slurp(path("c.csv")), "1\n=A1+1\n=SUM(A1:A2)\n") << recalc;
    }
    EXPECT_EQ(slurp(book), "1\n=A1+1\n\"=SUM(A1:A2)\"\n");
}

// Recalculating a text file in place changes nothing it holds (its fields that start with "=" are texts):
// every byte stays, the number texts of other programs ("1.234,56", "+1", "1e3") and the quoting included.
// A CSV or TSV file saved in place keeps its delimiter, encoding and decimal convention, and the file's
// own text of every field the recalculation left as it was (quotes, number texts such as 007 or a code of
// 20 digits); every line ends with a line feed.
TEST_F(ZelkSheetFiles, RecalcInPlaceKeepsTheTextOfTheFile) {
    // Each case pairs the bytes before with the bytes after. Where the two differ, it is in CR LF
    // or lone CR line ends turned into LF; the byte order mark, the single byte E9 for é and the
    // decimal commas stay.
    const struct {
        const char* name;
        std::string bytes, saved;
    } cases[] = {
        {"bom-crlf-semicolon.csv",
         "\xEF\xBB\xBFName;Price;Share;Total\r\nCaf\xC3\xA9;2,5;12%;=B2*C2\r\nTea;1,25;7,5%;=SUM(B2:B3)\r\n",
         "\xEF\xBB\xBFName;Price;Share;Total\nCaf\xC3\xA9;2,5;12%;=B2*C2\nTea;1,25;7,5%;=SUM(B2:B3)\n"},
        {"latin1-cr.csv", "Name;Price\rCaf\xE9;2,5\r=B2*2;x\r", "Name;Price\nCaf\xE9;2,5\n=B2*2;x\n"},
        {"plain.csv", "a,b\n1.5,=A2*2\n\"x, y\",12.5%\n", "a,b\n1.5,=A2*2\n\"x, y\",12.5%\n"},
        {"tabs.tsv", "a\tb\r\n1,5\t=A2+1\r\n", "a\tb\n1,5\t=A2+1\n"},
        {"texts.csv", "a;b;c\n1.234,56;+1;1e3\n\"quoted\";007;=A2*2\n",
         "a;b;c\n1.234,56;+1;1e3\n\"quoted\";007;=A2*2\n"},
        {"values.csv", "1.234,56,+1,1e3,\"x\",0012,12345678901234567890\r\n",
         "1.234,56,+1,1e3,\"x\",0012,12345678901234567890\n"},
        // A line break inside a quoted field is the field's own and stays.
        {"quoted.csv", "a,b\r\n\"two\r\nlines\",=1+1\r\n", "a,b\n\"two\r\nlines\",=1+1\n"},
        {"spill.csv", "=SEQUENCE(3)\n", "=SEQUENCE(3)\n"},
        // Numbers that mix decimal conventions are read in one, and keep their texts.
        {"mixed.csv", "a;b\n1,5;2.5\n2,25;3.5\n", "a;b\n1,5;2.5\n2,25;3.5\n"},
    };
    for (const auto& c : cases) {
        const std::string book = writeFile(dir / c.name, c.bytes);
        Outcome r = run({"recalc", book, "--json"});
        ASSERT_EQ(r.status, 0) << c.name << r.err;
        nlohmann::json j = parsed(r);
        EXPECT_EQ(j["formulas"], 0) << c.name;
        EXPECT_EQ(j["errorValues"], 0) << c.name;
        EXPECT_EQ(slurp(book), c.saved) << c.name;
        EXPECT_EQ(j["saved"], book) << c.name;
        // Notes of a lower severity are let through. A report without this list passes too,
        // because looping over a JSON null runs zero times.
        for (const auto& issue : j["rewriteIssues"])
            EXPECT_NE(issue["severity"], "loss") << c.name << issue.dump();
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
    // This reads the spill.csv saved in the loop. A2 prints as an empty line, so even with
    // --recalc the text in A1 does not spill three values down the column.
    EXPECT_EQ(run({"eval", path("spill.csv"), "A1:A2", "--recalc"}).out, "=SEQUENCE(3)\n\n");
}

TEST_F(ZelkSheetFiles, ConvertKeepsTheFormulaTextsOfACSVInEveryFormat) {
    // The target format can hold formulas, so the count of 0 reported by info means that the CSV
    // texts were not turned into formulas, and not that the format dropped them.
    const std::string out = path("sales.zelksheet");
    Outcome r = run({"convert", sales, out, "--recalc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(r.out.rfind("Wrote ")),
              "Wrote " + out + " (zelksheet, 0 losses, 0 other notes)\n");
    nlohmann::json info = parsed(run({"info", out, "--json"}));
    EXPECT_EQ(info["formulas"], 0);
    EXPECT_EQ(run({"eval", out, "E20", "--recalc"}).out, "=SUM(E2:E19)\n");
    // A format that holds values only gets the texts as they stand, without a loss.
    Outcome text = run({"convert", sales, path("sales.json")});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(slurp(path("sales.json")).find("\"=SUM(C2:C19)\""), std::string::npos);
}

TEST_F(ZelkSheetFiles, ConvertFailOnLossRefusesWhenTheTargetLosesFormulas) {
    // CSV keeps only the formula's value.
    const std::string book = writeFormulaBook(dir / "formulas.zelksheet", "1\n=A1+1\n");
    const std::string out = path("values.csv");
    // The refused and the completed conversion must print the same loss line, so the text is kept
    // in one place.
    const std::string lossLine =
        "write  [loss] Formulas: 1 formula is exported as its current value. (formulas)\n";

    Outcome refused = run({"convert", book, out, "--recalc", "--fail-on-loss"});
    // Status 2 sets a refusal over losses apart from status 1, which the failures above end with.
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, lossLine);
    EXPECT_EQ(refused.err,
              "zelk-sheet convert: 1 loss converting to csv; nothing was written (--fail-on-loss).\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    Outcome asJSON = run({"convert", book, out, "--recalc", "--fail-on-loss", "--json"});
    EXPECT_EQ(asJSON.status, 2);
    // With --json the refusal is still reported as an object on standard output, with written set
    // to false.
    nlohmann::json j = nlohmann::json::parse(asJSON.out);
    EXPECT_EQ(j["written"], false);
    EXPECT_EQ(j["losses"], 1);
    EXPECT_EQ(j["writeIssues"],
              nlohmann::json::parse(R"([{"severity":"loss","feature":"Formulas",)"
                                    R"("detail":"1 formula is exported as its current value.",)"
                                    R"("location":"formulas"}])"));
    EXPECT_FALSE(std::filesystem::exists(out));

    // Without the flag the file is written and the loss is counted in the closing line.
    Outcome written = run({"convert", book, out, "--recalc"});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, lossLine + "Wrote " + out + " (csv, 1 loss, 0 other notes)\n");
    EXPECT_EQ(slurp(out), "1\n2\n");
}

TEST_F(ZelkSheetFiles, ConvertReportsReadIssuesAndSheetOption) {
    // The bare byte E9 followed by a line feed is not valid UTF-8, which brings up the encoding
    // note, and "=1+" stays a text that looks like a formula, which brings up the warning.
    const std::string book = writeFile(dir / "issues.csv", "1\n=1+\nCaf\xE9\n");
    // The sheet is named issues, so ISSUES matches without regard to case. The run succeeds under
    // --fail-on-loss because an info and a warning are not losses.
    Outcome text = run({"convert", book, path("out.csv"), "--recalc", "--sheet", "ISSUES", "--fail-on-loss"});
    ASSERT_EQ(text.status, 0) << text.err;
    // The closing line counts one other note although two are printed: the read note about the
    // encoding is not part of that count.
    EXPECT_EQ(
        text.out,
        "read   [info] Encoding: The file is not valid UTF-8; it was read as Windows-1252.\n"
        "write  [warning] Formula-like text: 1 text value(s) start with =, +, -, @, a tab or a carriage "
        "return. They are written unchanged; Excel or LibreOffice may run them as formulas when opening "
        "the file. Turn on “neutralise formulas” if the file is meant for a spreadsheet application and "
        "the content is not trusted. (issues)\n"
        "Wrote " +
            path("out.csv") + " (csv, 0 losses, 1 other note)\n");
    // Here the sheet is chosen by its number, counted from 1.
    nlohmann::json j = parsed(run({"convert", book, path("out.json"), "--recalc", "--json", "--sheet", "1"}));
    ASSERT_EQ(j["readIssues"].size(), 1u);
    EXPECT_EQ(j["readIssues"][0],
              (nlohmann::json{{"severity", "info"},
                              {"feature", "Encoding"},
                              {"detail", "The file is not valid UTF-8; it was read as Windows-1252."},
                              {"location", ""}}));
}


// What another program writes into every file (a theme, its default page margins) is no loss: a one-cell
// workbook converts to every format with --fail-on-loss.
TEST_F(ZelkSheetFiles, ConvertReportsOnlyWhatIsReallyLost) {
    const std::string theme =
        R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office">)"
        R"(<a:themeElements><a:clrScheme name="Office"><a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>)"
        R"(</a:clrScheme></a:themeElements></a:theme>)";
    // Two different sets of margins have to pass as defaults, each tried with four formats, which
    // makes eight conversions. The workbook is written again under the same name for each set.
    for (const char* margins : {R"(<pageMargins left="0.75" right="0.75" top="1" bottom="1" header="0.5" footer="0.5"/>)",
                                R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)"}) {
        const std::string book = writeXLSX(path("one.xlsx"), R"(<row r="1"><c r="A1"><v>1</v></c></row>)", margins,
                                           {{"xl/theme/theme1.xml", "theme", theme}});
        for (const char* out : {"one.csv", "one.tsv", "one.json", "one.ods"}) {
            Outcome r = run({"convert", book, path(out), "--fail-on-loss"});
            EXPECT_EQ(r.status, 0) << out << " " << margins << r.out << r.err;
            EXPECT_EQ(r.out.find("[loss]"), std::string::npos) << out << r.out;
        }
    }
    // Margins that someone set are lost in OpenDocument, which this writer gives no page setup.
    const std::string set = writeXLSX(path("set.xlsx"), R"(<row r="1"><c r="A1"><v>1</v></c></row>)",
                                      R"(<pageMargins left="2" right="2" top="2" bottom="2" header="0.5" footer="0.5"/>)");
    Outcome ods = run({"convert", set, path("set.ods"), "--fail-on-loss"});
    EXPECT_EQ(ods.status, 2) << ods.out;
    EXPECT_NE(ods.out.find("[loss] Page setup"), std::string::npos) << ods.out;
}

}  // namespace
