// Runs the built zelk-sheet on workbooks LibreOffice made, as a user converts and recalculates them: what a
// merge hides, the parts of kinds this program does not read, validations without alerts and a protected
// document come back in the files written, or are reported as lost.
#include "CliHarness.hpp"

using namespace zelk_cli;

namespace {

const std::string fixtures = samples + "/../src/DiduzIO/tests/fixtures";

std::string copied(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    return to;
}

// The value of a formula over a workbook, through `eval --json` (with --recalc when asked).
nlohmann::json valueOf(const std::string& book, const std::string& formula, bool recalc = false) {
    std::vector<std::string> args = {"eval", book, formula, "--json"};
    if (recalc) args.push_back("--recalc");
    return parsed(run(args))["value"];
}

// C1 (=A1*100) and B5 (="x"&A5) lie under the merges B1:C2 and B4:D5, and D1, E1 and E2 use them: converted
// to OpenDocument, recalculated in place and converted on from there, they keep their formulas and values.
TEST_F(ZelkSheetFiles, CellsAMergeHidesKeepTheirContentInEveryFormat) {
    for (const std::string source : {"ods/lo-merged-content.ods", "xlsx/lo-merged-content.xlsx"}) {
        SCOPED_TRACE(source);
        const std::string ods = path("merged.ods");
        Outcome converted = run({"convert", fixtures + "/" + source, ods, "--overwrite"});
        ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
        EXPECT_NE(
            partOf(ods, "content.xml").find(R"(<table:covered-table-cell table:formula="of:=[.A1]*100")"),
            std::string::npos)
            << partOf(ods, "content.xml");
        ASSERT_EQ(run({"recalc", ods}).status, 0);
        const std::string xlsx = path("merged.xlsx");
        ASSERT_EQ(run({"convert", ods, xlsx, "--overwrite"}).status, 0);
        const std::string native = path("merged.zelksheet");
        ASSERT_EQ(run({"convert", ods, native, "--overwrite"}).status, 0);
        for (const std::string& book : {ods, xlsx, native}) {
            SCOPED_TRACE(book);
            EXPECT_EQ(valueOf(book, "=FORMULATEXT(C1)"), "=A1*100");
            EXPECT_EQ(valueOf(book, "=B5"), "x7");
            EXPECT_EQ(valueOf(book, "=D1", true), 115);
            EXPECT_EQ(valueOf(book, "=E1", true), 115);
            EXPECT_EQ(valueOf(book, "=E2", true), 2);
        }
    }
}

// LibreOffice's tracked changes (a revision log the workbook relates to, with its user names) and a part of a
// kind nobody knows are kept for the next XLSX save: through a conversion, a recalculation in place and the
// native document. Another format cannot carry them, and says so.
TEST_F(ZelkSheetFiles, PartsOfUnknownKindsAreKeptForXLSXOrReportedLost) {
    const std::string trackedSource = fixtures + "/xlsx/lo-tracked-changes.xlsx";
    const std::string foreignSource =
        writeXLSX(dir / "foreign-source.xlsx", R"(<row r="1"><c r="A1"><v>1</v></c></row>)", {},
                  {{"xl/foo/bar.xml", "foo", "<bar>kept</bar>"}});
    struct Case {
        std::string source;
        std::vector<std::string> parts;
        std::string relationship;
    };
    for (const Case& c : {Case{trackedSource,
                               {"xl/revisions/revisionHeaders.xml", "xl/revisions/revisionLog1.xml",
                                "xl/revisions/userNames.xml"},
                               "relationships/revisionHeaders"},
                          Case{foreignSource, {"xl/foo/bar.xml"}, "relationships/foo"}}) {
        SCOPED_TRACE(c.source);
        const std::string book = copied(c.source, path("book.xlsx"));
        const Outcome info = run({"info", book});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("preserved as-is and written back when saving as XLSX"), std::string::npos)
            << info.out;

        const std::string xlsx = path("copy.xlsx");
        const Outcome converted = run({"convert", book, xlsx, "--fail-on-loss", "--overwrite"});
        ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
        const std::string native = path("copy.zelksheet");
        ASSERT_EQ(run({"convert", book, native, "--fail-on-loss", "--overwrite"}).status, 0);
        const std::string again = path("again.xlsx");
        ASSERT_EQ(run({"convert", native, again, "--overwrite"}).status, 0);
        ASSERT_EQ(run({"recalc", book}).status, 0);
        for (const std::string& written : {xlsx, again, book}) {
            for (const std::string& part : c.parts) {
                EXPECT_EQ(partOf(written, part), partOf(c.source, part)) << written << ": " << part;
                // A part the source gave a content type of its own keeps it.
                if (partOf(c.source, "[Content_Types].xml").find("/" + part) != std::string::npos) {
                    EXPECT_NE(partOf(written, "[Content_Types].xml").find("/" + part), std::string::npos)
                        << written << ": " << partOf(written, "[Content_Types].xml");
                }
            }
            EXPECT_NE(partOf(written, "xl/_rels/workbook.xml.rels").find(c.relationship), std::string::npos)
                << written;
        }

        const std::string ods = path("copy.ods");
        const Outcome strict = run({"convert", book, ods, "--fail-on-loss", "--overwrite"});
        EXPECT_EQ(strict.status, 2) << strict.out << strict.err;
        EXPECT_NE(strict.out.find("[loss] Preserved content"), std::string::npos) << strict.out;
        EXPECT_FALSE(std::filesystem::exists(ods));
    }
}

// A rule that brings up no alert (LibreOffice's showErrorMessage="false") is written back so, through a
// conversion, a recalculation in place and the native document; the rule with an alert keeps its alert.
TEST_F(ZelkSheetFiles, ValidationsKeepTheirOwnAlertFlags) {
    const std::string book = copied(fixtures + "/xlsx/lo-validation-alerts.xlsx", path("rules.xlsx"));
    const std::string native = path("rules.zelksheet");
    ASSERT_EQ(run({"convert", book, native}).status, 0);
    const std::string again = path("again.xlsx");
    ASSERT_EQ(run({"convert", native, again}).status, 0);
    ASSERT_EQ(run({"recalc", book}).status, 0);
    for (const std::string& written : {book, again}) {
        const std::string sheet = partOf(written, "xl/worksheets/sheet1.xml");
        const auto rule = [&](const std::string& range) {
            const std::size_t at = sheet.find("sqref=\"" + range + "\"");
            if (at == std::string::npos) return std::string();
            const std::size_t open = sheet.rfind("<dataValidation ", at);
            return sheet.substr(open, sheet.find('>', at) - open);
        };
        EXPECT_EQ(rule("A1:A3").find("showErrorMessage"), std::string::npos) << written << ": " << sheet;
        EXPECT_EQ(rule("A1:A3").find("showInputMessage"), std::string::npos) << written << ": " << sheet;
        EXPECT_NE(rule("B1:B3").find(R"(showErrorMessage="1")"), std::string::npos)
            << written << ": " << sheet;
    }
}

// A document whose structure LibreOffice protected with a password is carried whole: reading it reports no
// loss, so a recalculation in place and a conversion that must lose nothing go ahead, and the file written
// keeps the protection and its key.
TEST_F(ZelkSheetFiles, AProtectedOpenDocumentIsCarriedWithoutALossReported) {
    const std::string book = copied(fixtures + "/ods/lo-document-protected.ods", path("locked.ods"));
    const Outcome info = run({"info", book});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out.find("[loss]"), std::string::npos) << info.out;
    // (The native document carries the page setup too, which an .ods written here does not.)
    const Outcome strict = run({"convert", book, path("copy.zelksheet"), "--fail-on-loss"});
    ASSERT_EQ(strict.status, 0) << strict.out << strict.err;
    ASSERT_EQ(run({"convert", path("copy.zelksheet"), path("copy.ods")}).status, 0);
    const Outcome recalculated = run({"recalc", book});
    ASSERT_EQ(recalculated.status, 0) << recalculated.out << recalculated.err;
    for (const std::string& written : {book, path("copy.ods")}) {
        const std::string content = partOf(written, "content.xml");
        EXPECT_NE(
            content.find(
                R"(table:structure-protected="true" table:protection-key="mt4HJVdyhJJ1JjJu9CQfZkGsOU8=")"),
            std::string::npos)
            << written << ": " << content.substr(0, 2000);
    }
    EXPECT_EQ(valueOf(book, "=A2", true), 2);
}

}  // namespace
