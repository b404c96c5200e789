/*
 * Runs the workbook commands (list, inspect, create, close, save, export, open, recalculate,
 * audit) and checks the JSON they answer or the code and message of the error they raise. A test
 * builds its own Standard, or a Files when it needs the disk, so no workbook carries over between
 * tests. Within a test the calls build on each other: later expectations count on what earlier
 * writes, saves and closes left behind. The XLSX writer registration is shared by the whole
 * process, so the test that swaps it has to put it back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzIO/XLSX/XLSXRegistration.hpp"
#include "StandardFixture.hpp"
#include "TestSupport/TempDir.hpp"

using namespace StandardFixture;
using DiduzCore::Value;
using Code = DiduzCommandError::Code;

namespace {

// A Standard whose file policy lets it work in one temporary folder. dir must stay declared before
// s: members are built in declaration order and s's policy reads dir.path, and on destruction the
// folder outlives the Standard. The folder is only in the policy's second list, yet the tests both
// write to it and open files from it.
struct Files {
    TestSupport::TempDir dir{"zelk-cmds"};
    Standard s{CommandLimits{}, FileAccessPolicy::folders({}, {dir.path})};
    std::string at(const std::string& name) const { return (dir.path / name).string(); }
};

}  // namespace

// One plain value, one failing formula and one value on the second sheet are enough to tell the
// counts apart: three cells, one formula and one error, which is A2's =1/0.
TEST(WorkbookCommands, ListAndInspect) {
    Standard s;
    s.run("range.write", json(R"j({"changes": [{"cell": "A1", "value": 1}, {"cell": "A2", "formula": "=1/0"}, {"cell": "Data!B2", "value": "x"}]})j"));
    s.run("name.define", json(R"j({"name": "One", "refersTo": "A1"})j"));
    const JSONValue listed = s.run("workbook.list", JSONValue::object());
    ASSERT_EQ(listed["workbooks"].arrayValue()->size(), 1u);
    EXPECT_EQ(listed["workbooks"][0]["name"], JSONValue("Book"));
    EXPECT_TRUE(listed["workbooks"][0]["path"].isNull());
    // Checked on a workbook with no path: the key is left out altogether, not given as false.
    EXPECT_FALSE(listed["workbooks"][0].contains("changedOnDisk"));
    // The list takes no workbook argument, and an unexpected key is refused instead of ignored.
    EXPECT_EQ(s.error("workbook.list", json(R"j({"workbook": "x"})j")).code(), Code::invalidInput);

    const JSONValue info = s.run("workbook.inspect", JSONValue::object());
    EXPECT_EQ(info["counts"]["cells"], JSONValue(3));
    EXPECT_EQ(info["counts"]["formulas"], JSONValue(1));
    EXPECT_EQ(info["counts"]["errors"], JSONValue(1));
    EXPECT_EQ(info["counts"]["names"], JSONValue(1));
    // The used range begins at the first filled cell: with only B2 written it is B2, not A1:B2.
    EXPECT_EQ(info["sheets"][1]["usedRange"], JSONValue("B2"));
    EXPECT_EQ(info["sheets"][0]["errors"], JSONValue(1));
    EXPECT_EQ(info["names"][0]["name"], JSONValue("One"));
    EXPECT_EQ(info["canUndo"], JSONValue(true));
    EXPECT_EQ(info["properties"]["date1904"], JSONValue(false));
    EXPECT_EQ(info["activeDiduzId"], info["sheets"][0]["diduzId"]);
}

TEST(WorkbookCommands, CreateAndClose) {
    Standard s;
    const JSONValue made = s.run("workbook.create", JSONValue::object());
    EXPECT_EQ(made["sheets"].arrayValue()->size(), 1u);
    EXPECT_EQ(made["sheets"][0]["diduz"], JSONValue("Sheet1"));
    // Sheet names that differ only in case clash with each other.
    const auto twice = s.error("workbook.create", json(R"j({"sheets": ["Data", "data"]})j"));
    EXPECT_EQ(twice.code(), Code::conflict);
    // The two are the fixture's own Book and the workbook made above; the refused creation left
    // nothing open.
    EXPECT_EQ(s.run("workbook.list", JSONValue::object())["workbooks"].arrayValue()->size(), 2u);
    const std::string id = *made["workbook"].stringValue();
    const auto inspect = s.error("workbook.inspect", JSONValue::object());  // two are open: name one
    EXPECT_EQ(inspect.code(), Code::invalidInput);
    s.run("range.write", JSONValue::object({{"workbook", id}, {"range", "A1"}, {"values", json("[[1]]")}}));
    // The write just above left unsaved changes, so closing is refused until discardChanges is
    // given.
    EXPECT_EQ(s.error("workbook.close", JSONValue::object({{"workbook", id}})).code(), Code::conflict);
    EXPECT_EQ(s.run("workbook.close", JSONValue::object({{"workbook", id}, {"discardChanges", true}}))["closed"], JSONValue(true));
    // Closing an id that is already closed has to fail as an ordinary command error; the test
    // leaves open which code that is.
    EXPECT_NE(s.error("workbook.close", JSONValue::object({{"workbook", id}, {"discardChanges", true}})).code(), Code::internal);
}

TEST(WorkbookCommands, SaveExportAndOpen) {
    Files f;
    f.s.run("range.write", json(R"j({"range": "A1", "values": [[1, 2], [3, 4]]})j"));
    const auto never = f.s.error("workbook.save", JSONValue::object());
    EXPECT_EQ(never.message(), "The workbook has never been saved: give a path.");
    EXPECT_EQ(f.s.error("workbook.save", json(R"j({"path": "report.xlsx"})j")).code(), Code::invalidInput);
    // The extension .txt names no format, so the path alone is refused. The same path goes through
    // below once format says csv.
    EXPECT_EQ(f.s.error("workbook.save", JSONValue::object({{"path", f.at("book.txt")}})).code(), Code::invalidInput);
    const JSONValue saved = f.s.run("workbook.save", JSONValue::object({{"path", f.at("book.txt")}, {"format", "csv"}}));
    EXPECT_EQ(saved["format"], JSONValue("csv"));
    // Saving to a path makes that path the workbook's own.
    EXPECT_EQ(f.s.run("workbook.list", JSONValue::object())["workbooks"][0]["path"], JSONValue(f.at("book.txt")));

    EXPECT_EQ(f.s.error("workbook.export", json(R"j({"preflightOnly": true})j")).message(),
              "$.format: is required when no path is given");
    EXPECT_EQ(f.s.error("workbook.export", json(R"j({"format": "csv"})j")).message(),
              "$.path: is required unless preflightOnly is true");
    // A preflight writes nothing, so a path outside the permitted folder is no error here. It only
    // supplies the format through its extension, and the path in the answer stays null.
    const JSONValue preflight = f.s.run("workbook.export", json(R"j({"preflightOnly": true, "path": "/nowhere/x.csv"})j"));
    EXPECT_EQ(preflight["written"], JSONValue(false));
    EXPECT_TRUE(preflight["path"].isNull());
    EXPECT_EQ(preflight["format"], JSONValue("csv"));
    EXPECT_EQ(f.s.error("workbook.export", JSONValue::object({{"path", f.at("x.data")}})).message(),
              "Cannot tell the format from the extension \u201C.data\u201D: give \u201Cformat\u201D.");
    f.s.run("range.write", json(R"j({"range": "Data!A1", "values": [["other"]]})j"));
    // Taken after the write to Data, so that the comparison below covers the export alone:
    // exporting must leave the trace as it was.
    const Trace before = f.s.trace();
    // The extension is matched regardless of case, so .CSV is enough to choose csv.
    const JSONValue exported = f.s.run("workbook.export", JSONValue::object({{"path", f.at("copy.CSV")}, {"diduz", "Data"}}));
    EXPECT_EQ(exported["written"], JSONValue(true));
    EXPECT_GT(*exported["bytes"].intValue(), 0);
    EXPECT_EQ(f.s.trace(), before);
    std::ifstream in(f.at("copy.CSV"));
    std::string first;
    std::getline(in, first);
    // getline keeps a carriage return before the line feed, so it is cut off here: in "other\r"
    // the last character that is not one sits at index 4, which leaves five characters.
    EXPECT_EQ(first.substr(0, first.find_last_not_of("\r") + 1), "other");  // the named sheet, and the active sheet is back afterwards
    EXPECT_EQ(f.s.run("workbook.inspect", JSONValue::object())["activeDiduzId"],
              f.s.run("diduz.list", JSONValue::object())["sheets"][0]["diduzId"]);
    EXPECT_EQ(f.s.error("workbook.export", JSONValue::object({{"path", "/etc/x.csv"}})).code(), Code::fileAccessDenied);

    // The write to Data came after the save, so there are changes to discard before the reopening
    // below.
    f.s.run("workbook.close", JSONValue::object({{"workbook", f.s.book->id().rawValue}, {"discardChanges", true}}));
    EXPECT_EQ(f.s.error("workbook.open", json(R"j({"path": "relative.csv"})j")).code(), Code::invalidInput);
    EXPECT_EQ(f.s.error("workbook.open", JSONValue::object({{"path", f.at("missing.csv")}})).code(), Code::fileNotFound);
    const JSONValue reopened = f.s.run("workbook.open", JSONValue::object({{"path", f.at("copy.CSV")}}));
    EXPECT_EQ(reopened["format"], JSONValue("csv"));
    EXPECT_EQ(reopened["issues"].isArray(), true);
}

// A writer that returns without error but leaves no file, or an empty one, is a failed save and a failed
// export: the client is told so, and the workbook stays unsaved (closing it still asks to discard).
TEST(WorkbookCommands, SaveAndExportFailOverAMissingOrEmptyFile) {
    // Puts the real XLSX writer back even when the test is left early, for instance by an
    // exception. Otherwise later tests in the same process would save through the fake one.
    struct RealWriterBack {
        ~RealWriterBack() { DiduzIO::registerXLSX(); }
    } back;
    DiduzIO::registerFileFormats();  // once per process: the stand-in below must not be replaced by it
    for (const bool leavesEmptyFile : {false, true}) {
        SCOPED_TRACE(leavesEmptyFile ? "empty file" : "no file");
        // The fake writer reports success and no issues in both rounds. In the second it also
        // creates the target with zero bytes, since opening an ofstream is enough to create the
        // file.
        DiduzIO::WorkbookWriter::registerXLSXFileWriter(
            [leavesEmptyFile](const auto&, bool, const auto&, const auto*, const std::filesystem::path& to) {
                if (leavesEmptyFile) std::ofstream(to, std::ios::binary).flush();
                return std::vector<DiduzIO::CompatibilityIssue>{};
            });
        // A new folder and workbook for each round, so that no file or state from the first can
        // affect the second.
        Files f;
        f.s.run("range.write", json(R"j({"range": "A1", "values": [[1]]})j"));
        // The message gives the file name alone, without the folder it was meant for.
        const std::string expected = std::string("The file could not be written: out.xlsx. The written file is ") +
                                     (leavesEmptyFile ? "empty." : "missing.");
        const auto exported = f.s.error("workbook.export", JSONValue::object({{"path", f.at("out.xlsx")}}));
        EXPECT_EQ(exported.code(), Code::ioError);
        EXPECT_EQ(exported.message(), expected);
        const auto saved = f.s.error("workbook.save", JSONValue::object({{"path", f.at("out.xlsx")}}));
        EXPECT_EQ(saved.code(), Code::ioError);
        EXPECT_EQ(saved.message(), expected);
        // The failed save must neither have taken over the path nor cleared the mark for unsaved
        // changes.
        const JSONValue info = f.s.run("workbook.inspect", JSONValue::object());
        EXPECT_TRUE(info["path"].isNull());
        EXPECT_EQ(info["hasUnsavedChanges"], JSONValue(true));
        EXPECT_EQ(f.s.error("workbook.close", JSONValue::object({{"workbook", f.s.book->id().rawValue}})).code(), Code::conflict);
    }
    // Done here as well as in the destructor, because the export below has to produce a real file.
    DiduzIO::registerXLSX();
    Files f;
    EXPECT_EQ(f.s.run("workbook.export", JSONValue::object({{"path", f.at("out.xlsx")}}))["written"], JSONValue(true));
}

// What an XLSX carried beyond the model (here a link to another workbook) is seen by the export's report,
// which names it as lost to formats that cannot hold it, and kept by an export to XLSX.
TEST(WorkbookCommands, ExportReportsAndKeepsPreservedContent) {
    Files f;
    // The fixture is copied first because the policy admits the temporary folder, not the one the
    // fixtures are in.
    std::filesystem::copy_file(std::filesystem::path(ZELK_TEST_FIXTURES) / "linked.xlsx", f.at("linked.xlsx"));
    const JSONValue opened = f.s.run("workbook.open", JSONValue::object({{"path", f.at("linked.xlsx")}}));
    const JSONValue id = opened["workbook"];
    // True when a single issue has both this feature and the severity loss; the feature with
    // another severity does not count.
    auto preservedLoss = [&](const JSONValue& result) {
        for (const JSONValue& issue : *result["issues"].arrayValue()) {
            if (issue["feature"] == JSONValue("Preserved content") && issue["severity"] == JSONValue("loss")) return true;
        }
        return false;
    };
    // With a path the export is written; without one it is a preflight. The workbook id is needed
    // because the fixture's own workbook is open too, and a call that names neither would be
    // refused.
    auto input = [&](const char* format, std::optional<std::string> path) {
        JSONValue::Object o{{"format", JSONValue(format)}, {"workbook", id}};
        if (path) o["path"] = JSONValue(*path); else o["preflightOnly"] = JSONValue(true);
        return JSONValue(std::move(o));
    };
    EXPECT_TRUE(preservedLoss(f.s.run("workbook.export", input("ods", std::nullopt))));
    EXPECT_FALSE(preservedLoss(f.s.run("workbook.export", input("xlsx", std::nullopt))));
    f.s.run("workbook.export", input("xlsx", f.at("copy.xlsx")));
    // Reopening the copy is the proof: the link has to be found in the written file, not merely be
    // missing from the loss report.
    const JSONValue copy = f.s.run("workbook.open", JSONValue::object({{"path", f.at("copy.xlsx")}}));
    bool linkKept = false;
    for (const JSONValue& issue : *copy["issues"].arrayValue()) linkKept |= issue["feature"] == JSONValue("External links");
    EXPECT_TRUE(linkKept);
}

// Opening is what a preview must not do: a dry run learns whether the file may be read and its format.
TEST(WorkbookCommands, PreviewOfOpenOnlyAuthorisesAndDetects) {
    Files f;
    {
        // The enclosing block closes the stream, so the content is on disk before the command
        // looks at the path.
        std::ofstream out(f.at("data.csv"));
        out << "a,b\n1,2\n";
    }
    const std::size_t before = f.s.directory->openWorkbooks().size();
    // The command is executed directly, with a context made by hand, to set preview mode and a
    // policy that has the folder in its first list only.
    DiduzCommandContext context;
    context.mode = ExecutionMode::preview;
    context.directory = f.s.directory;
    context.files = FileAccessPolicy::folders({f.dir.path}, {});
    const JSONValue out = WorkbookCommands::open()->execute(JSONValue::object({{"path", f.at("data.csv")}}), context);
    EXPECT_EQ(out["format"], JSONValue("csv"));
    EXPECT_EQ(out["opened"], JSONValue(false));
    // The answer saying opened is false is not enough; the unchanged count shows that no workbook
    // was added.
    EXPECT_EQ(f.s.directory->openWorkbooks().size(), before);
}

TEST(WorkbookCommands, Recalculate) {
    Standard s;
    s.run("range.write", json(R"j({"changes": [{"cell": "A1", "formula": "=1/0"}, {"cell": "A2", "value": {"error": "#N/A"}},
        {"cell": "A3", "formula": "=2+2"}]})j"));
    // The write has already calculated the formulas, so nothing is evaluated. The two errors are
    // A1's division and the #N/A entered in A2, which counts as an error but not as a formula.
    const JSONValue quiet = s.run("workbook.recalculate", JSONValue::object());
    EXPECT_EQ(quiet["evaluated"], JSONValue(0));
    EXPECT_EQ(quiet["formulas"], JSONValue(2));
    EXPECT_EQ(quiet["errors"], JSONValue(2));
    // Force evaluates both formulas, A1 and A3, although neither is pending.
    EXPECT_EQ(s.run("workbook.recalculate", json(R"j({"force": true})j"))["evaluated"], JSONValue(2));
    // After the forced pass nothing is pending: the next answer is not that pass's again.
    const JSONValue after = s.run("workbook.recalculate", JSONValue::object());
    EXPECT_EQ(after["evaluated"], JSONValue(0));
    EXPECT_EQ(after["remaining"], JSONValue(0));
    EXPECT_EQ(after["seconds"], JSONValue(0.0));
    // Recalculating is not an edit, so even a forced pass must leave the revision where it was.
    const Trace before = s.trace();
    s.run("workbook.recalculate", json(R"j({"force": true})j"));
    EXPECT_EQ(s.trace().revision, before.revision);
}

TEST(WorkbookCommands, Audit) {
    Standard s;
    s.run("range.write", json(R"j({"changes": [{"cell": "A1", "formula": "=1/0"}, {"cell": "A2", "formula": "=A2+1"},
        {"cell": "C1", "formula": "=#REF!*2"}]})j"));
    const JSONValue all = s.run("workbook.audit", JSONValue::object());
    // Two error values (A1, and C1's #REF!), C1's broken reference and A2's cycle.
    EXPECT_EQ(all["findingCount"], JSONValue(4));
    EXPECT_EQ(all["counts"]["error"], JSONValue(4));
    EXPECT_EQ(all["truncated"], JSONValue(false));
    EXPECT_EQ(all["findings"][0]["title"], JSONValue("Error value"));
    EXPECT_EQ(all["findings"][0]["diduzId"], s.run("diduz.list", JSONValue::object())["sheets"][0]["diduzId"]);
    EXPECT_EQ(all["findings"][0]["cells"], json(R"j(["A1"])j"));
    // A rule named twice is applied once: A2's cycle gives one finding, not two.
    const JSONValue one = s.run("workbook.audit", json(R"j({"rules": ["circularReference", "circularReference"]})j"));
    EXPECT_EQ(one["findingCount"], JSONValue(1));
    // Only one of the four findings fits, so the list is cut and truncated says so.
    const JSONValue cut = s.run("workbook.audit", json(R"j({"maxFindings": 1})j"));
    EXPECT_EQ(cut["findings"].arrayValue()->size(), 1u);
    EXPECT_EQ(cut["truncated"], JSONValue(true));
    // An empty list is refused, not read as every rule or as none.
    EXPECT_EQ(s.error("workbook.audit", json(R"j({"rules": []})j")).code(), Code::invalidInput);
    EXPECT_EQ(s.error("workbook.audit", json(R"j({"rules": ["ErrorValue"]})j")).code(), Code::invalidInput);
    // All four findings have the severity error, so this filter removes none of them.
    EXPECT_EQ(s.run("workbook.audit", json(R"j({"minimumSeverity": "error"})j"))["findingCount"], JSONValue(4));
}
