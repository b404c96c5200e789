// Runs the built zelk-sheet as a user would: audit.
#include "CliHarness.hpp"

#include "Audit/Auditor/IgnoredFindings.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"

using namespace zelk_cli;

namespace {

// ---- audit ----

TEST_F(ZelkSheetFiles, AuditUsageErrorsComeBeforeTheFile) {
    // The file named in these cases is never created, so getting the option's message shows that
    // the options are checked before anything is read. The first case gives no file at all.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"audit"}, "Usage: zelk-sheet audit <file> [--format md|json] [--fail-on warning|error] [--recalc]"},
        {{"audit", "missing.csv", "--json", "--format", "md"}, "--json and --format md disagree."},
        {{"audit", "missing.csv", "--format", "JSON"}, "--format must be md or json."},
        {{"audit", "missing.csv", "--fail-on", "info"}, "--fail-on must be warning or error."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        Outcome r = run(args);
        EXPECT_EQ(r.status, 64) << c.message;
        // rfind from position 0 tests only the beginning, since more text may follow the first
        // line.
        EXPECT_EQ(r.err.rfind(std::string("zelk-sheet audit: ") + c.message + "\n", 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

// A CSV file comes from anywhere: a field that starts with "=" is its text in every command, never a
// formula that a recalculation would run.
TEST_F(ZelkSheetFiles, FieldsOfACSVThatStartWithEqualsAreText) {
    // Run as formulas, B2 would divide by zero and B3 and B4 would inherit the error, so a single
    // field taken for a formula would show up as an errorValue finding below.
    const std::string csv = writeFile(dir / "risks.csv", "a,b\n1,=A2/0\n2,=B2+1\n3,=SUM(A2:A3)\n");
    EXPECT_EQ(parsed(run({"info", csv, "--json"}))["formulas"], 0);
    for (const bool recalc : {true, false}) {
        std::vector<std::string> args{"audit", csv, "--json"};
        if (recalc) args.push_back("--recalc");
        Outcome audit = run(args);
        ASSERT_EQ(audit.status, 0) << audit.err;
        const nlohmann::json j = parsed(audit);
        EXPECT_EQ(j["statistics"]["formulas"], 0);
        for (const auto& f : j["findings"]) EXPECT_NE(f["rule"], "errorValue") << recalc << j.dump();
    }
    // Checks two fields at once: B2 gives its own characters, and ISTEXT shows that B4 is text as
    // well.
    Outcome eval = run({"eval", csv, "=B2&\"|\"&ISTEXT(B4)"});
    EXPECT_EQ(eval.out, "=A2/0|TRUE\n") << eval.err;
    // A conversion into a format that stores formulas, with or without --recalc, keeps the texts.
    for (const bool recalc : {true, false}) {
        std::vector<std::string> args{"convert", csv, path("risks.xlsx")};
        if (recalc) args.push_back("--recalc");
        Outcome convert = run(args);
        ASSERT_EQ(convert.status, 0) << convert.err;
        // Silence matters here: formulas written without values would bring a note on standard
        // error.
        EXPECT_TRUE(convert.err.empty()) << convert.err;
        // In the sheet's XML an <f> element holds a formula, so its absence shows that the fields
        // were stored as plain texts.
        const std::string sheet = partOf(path("risks.xlsx"), "xl/worksheets/sheet1.xml");
        EXPECT_EQ(sheet.find("<f>"), std::string::npos) << sheet;
        // Reads the converted file back, to show that the text survives the whole round trip and
        // not only the writing.
        EXPECT_EQ(parsed(run({"eval", path("risks.xlsx"), "B3", "--json"}))["value"], "=B2+1");
    }
}

// A conversion that writes formulas without values says once how to compute them.
TEST_F(ZelkSheetFiles, ConvertSaysHowToComputeFormulasWithoutValues) {
    const std::string book =
        writeFormulaBook(dir / "risks.zelksheet", "a,b\n1,=A2/0\n2,=B2+1\n3,=SUM(A2:A3)\n");
    Outcome convert = run({"convert", book, path("risks.xlsx")});
    ASSERT_EQ(convert.status, 0) << convert.err;
    // Compares all of standard error, so a note printed twice would fail as well.
    EXPECT_EQ(convert.err, "zelk-sheet convert: note: 3 formulas hold no stored value and are written without one; "
                           "--recalc computes them first.\n");
    // Writes over the first result. B2 and B3 now hold #DIV/0!, and B4 sums plain numbers; an
    // error is a stored value too, so the note is gone.
    Outcome computed = run({"convert", book, path("risks.xlsx"), "--recalc"});
    EXPECT_TRUE(computed.err.empty()) << computed.err;
}

TEST_F(ZelkSheetFiles, AuditReportsAndFailsOnThreshold) {
    // The source lies in a subfolder so that the converted copy can have the same file name.
    const std::string source =
        writeFormulaBook(dir / "source" / "model.zelksheet", "a,b\n1,=A2/0\n2,=B2+1\n");
    const std::string book = path("model.zelksheet");
    // Recalculating here stores the error in the copy, where an audit without --recalc can find
    // it.
    ASSERT_EQ(run({"convert", source, book, "--recalc"}).status, 0);
    Outcome md = run({"audit", book});
    EXPECT_EQ(md.status, 0) << md.err;
    EXPECT_EQ(md.out.rfind("# Model audit\n\n", 0), 0u);
    // B3 only inherits the error of B2, so two failing formulas make one finding.
    EXPECT_NE(md.out.find("## Errors (1)"), std::string::npos) << md.out;
    // --json together with --format json is accepted; only a format that disagrees is a usage
    // error.
    nlohmann::json j = parsed(run({"audit", book, "--json", "--format", "json"}));
    ASSERT_EQ(j["findings"].size(), 1u);
    EXPECT_EQ(j["findings"][0]["rule"], "errorValue");
    EXPECT_EQ(j["statistics"]["formulas"], 2);
    // The same file gave status 0 without --fail-on: findings change the exit status only when a
    // threshold is set. An errorValue finding reaches both "warning" and "error".
    Outcome failing = run({"audit", book, "--fail-on", "warning"});
    EXPECT_EQ(failing.status, 2);
    EXPECT_NE(failing.err.find("zelk-sheet audit: 1 finding of severity warning or worse.\n"), std::string::npos);
    EXPECT_EQ(run({"audit", book, "--fail-on", "error", "--recalc"}).status, 2);
    // With nothing to report, the threshold leaves the status at 0.
    const std::string clean = writeFile(dir / "clean.csv", "a\n1\n2\n");
    Outcome none = run({"audit", clean, "--fail-on", "error"});
    EXPECT_EQ(none.status, 0);
    EXPECT_NE(none.out.find("No findings."), std::string::npos);
}

// The report covers every rule, the pattern rules among them.
TEST_F(ZelkSheetFiles, AuditRunsEveryRule) {
    // B2 to B5 double the cell to their left, while B6 multiplies by 3 and so breaks the pattern
    // of its column.
    const std::string source = writeFormulaBook(dir / "source" / "pattern.zelksheet",
                                                "a,b\n1,=A2*2\n2,=A3*2\n3,=A4*2\n4,=A5*2\n5,=A6*3\n");
    const std::string book = path("pattern.zelksheet");
    ASSERT_EQ(run({"convert", source, book, "--recalc"}).status, 0);
    nlohmann::json j = parsed(run({"audit", book, "--json"}));
    // The number of rules is fixed here, so adding or removing one means changing this line.
    EXPECT_EQ(j["rules"].size(), 21u);
    bool found = false;
    for (const auto& f : j["findings"]) found = found || f["id"] == "inconsistentFormula:pattern!B6";
    EXPECT_TRUE(found) << j.dump();
}

// A finding ignored in the window stays out of the report and of the exit status, as it does in the window;
// standard error says how many were left out.
TEST_F(ZelkSheetFiles, AuditLeavesOutTheFindingsTheWorkbookIgnores) {
    // B2 and B3 divide by zero independently of each other, so each is a finding of its own. The
    // constant 3 in C2 and C3 is reported once, at C2.
    const std::string source =
        writeFormulaBook(dir / "source" / "ignored.zelksheet", "a,b,c\n1,=A2/0,=A2*3\n2,=A3/0,=A3*3\n");
    const std::string book = path("ignored.zelksheet");
    ASSERT_EQ(run({"convert", source, book, "--recalc"}).status, 0);
    // Keeps the order of the report, so the comparisons below check the order as well as the
    // content.
    auto ids = [](const nlohmann::json& report) {
        std::vector<std::string> out;
        for (const auto& f : report["findings"]) out.push_back(f["id"]);
        return out;
    };
    const std::vector<std::string> all = ids(parsed(run({"audit", book, "--json"})));
    ASSERT_EQ(all, (std::vector<std::string>{"errorValue:ignored!B2", "errorValue:ignored!B3",
                                             "hardcodedConstant:ignored!C2"}));

    auto loaded = DiduzIO::WorkbookReader::load(book, DiduzIO::FileFormat::zelksheet);
    Audit::IgnoredFindings ignored;
    // Covers both ways of ignoring: one finding by its id, and a whole rule by its name.
    ignored.findings.insert("errorValue:ignored!B2");
    ignored.rules.insert("hardcodedConstant");
    ASSERT_TRUE(ignored.save(*loaded.workbook));
    DiduzIO::WorkbookWriter::save(*loaded.workbook, book, DiduzIO::FileFormat::zelksheet);

    Outcome json = run({"audit", book, "--json", "--fail-on", "error"});
    EXPECT_EQ(ids(parsed(json)), std::vector<std::string>{"errorValue:ignored!B3"});
    EXPECT_EQ(json.status, 2) << json.err;
    // The two left out are B2, by its id, and C2, by its rule. B3 remains, still an error, and so
    // the status is 2.
    EXPECT_EQ(json.err, "zelk-sheet audit: 2 findings ignored in the workbook are not shown.\n"
                        "zelk-sheet audit: 1 finding of severity error or worse.\n");
    Outcome md = run({"audit", book});
    EXPECT_EQ(md.status, 0);
    EXPECT_NE(md.out.find("## Errors (1)"), std::string::npos) << md.out;
    // The ignored cell may not be mentioned anywhere in the text, not just in the list of
    // findings.
    EXPECT_EQ(md.out.find("B2"), std::string::npos) << md.out;
}

// The report's members, the statistics' and each finding's are sorted by name in the text, and a hidden
// sheet's finding is named after the sheet.
TEST_F(ZelkSheetFiles, AuditJSONSortsItsMembers) {
    const std::string source = writeFormulaBook(dir / "source" / "order.zelksheet", "a,b\n1,=A2/0\n");
    const std::string book = path("order.zelksheet");
    ASSERT_EQ(run({"convert", source, book, "--recalc"}).status, 0);
    auto loaded = DiduzIO::WorkbookReader::load(book, DiduzIO::FileFormat::zelksheet);
    // Added after the conversion and saved through the model: a hidden sheet with one filled cell
    // is enough to bring a finding about hidden content.
    auto secret = loaded.workbook->addSheet("Secret");
    secret->meta().isHidden = true;
    secret->cells().set(0, 0, DiduzCore::Cell(DiduzCore::Value::num(5)));
    DiduzIO::WorkbookWriter::save(*loaded.workbook, book, DiduzIO::FileFormat::zelksheet);

    Outcome r = run({"audit", book, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // ordered_json keeps the members as they stand in the text. Plain nlohmann::json sorts them
    // itself, so it would pass even if the report were unsorted.
    const auto j = nlohmann::ordered_json::parse(r.out);
    const auto keys = [](const nlohmann::ordered_json& object) {
        std::vector<std::string> out;
        for (const auto& [key, value] : object.items()) out.push_back(key);
        return out;
    };
    EXPECT_EQ(keys(j), (std::vector<std::string>{"findings", "rules", "statistics"}));
    EXPECT_EQ(keys(j["statistics"]),
              (std::vector<std::string>{"cells", "definedNames", "formulas", "seconds", "sheets"}));
    const std::vector<std::string> fields{"cells", "diduz",  "diduzIndex",        "evidence", "explanation",
                                          "id",    "ranges", "recommendedAction", "rule",     "severity"};
    std::vector<std::string> ids;
    // Without this check an empty list would skip the loop and its comparisons.
    ASSERT_FALSE(j["findings"].empty());
    for (const auto& f : j["findings"]) {
        ids.push_back(f["id"]);
        // Each finding must have exactly these ten members, so a new or renamed one has to be
        // added to the list above.
        EXPECT_EQ(keys(f), fields) << f.dump();
    }
    // A finding about a whole sheet has the word "sheet" where others have a cell address.
    EXPECT_NE(std::ranges::find(ids, "hiddenContent:Secret!sheet"), ids.end()) << r.out;
    // Looks at the raw text, as parsing would lose the layout: an indent of two spaces, with
    // "findings" first and "cells" leading the first finding.
    EXPECT_EQ(r.out.rfind("{\n  \"findings\": [\n    {\n      \"cells\": ", 0), 0u) << r.out;
}

}  // namespace
