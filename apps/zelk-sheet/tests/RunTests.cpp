// zelk-sheet run: statuses, output, progress, pins, access options and Ctrl-C, on real workflow files.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "CliHarness.hpp"
#include "DiduzAutomation/Store/PythonScripts.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzPython/PythonModel.hpp"
#include "DiduzPython/PythonTrust.hpp"
#include "DiduzPython/Sandbox.hpp"

using namespace zelk_cli;

namespace {

// Gives each test a support folder of its own inside the test folder, a small sales.csv and the
// CSV report template exported by the program itself. The run history and the script approvals go
// into that folder, so tests see neither each other's records nor those of the user running them.
class ZelkSheetRun : public ZelkSheetFiles {
  protected:
    void SetUp() override {
        ZelkSheetFiles::SetUp();
        // The last argument makes setenv replace a value already set in the environment. The
        // variable has to be set before the program is first started below, since a started
        // program inherits the environment as it is then.
        setenv("ZELK_DIDUZ_SUPPORT_DIR", path("support").c_str(), 1);
        writeFile(dir / "sales.csv", "category,amount\nfruit,10\nveg,5\nfruit,7\n");
        // A failed ASSERT in SetUp keeps the test body from running, so a broken export shows up
        // here and not as a confusing failure in each test.
        ASSERT_EQ(run({"templates", "--export", "CSV report", "--out", path("report.zelkflow")}).status, 0);
    }
    void TearDown() override {
        // The variable belongs to the whole test process, so it is removed again; tests of other
        // fixtures would otherwise start the program with a support folder that is gone.
        unsetenv("ZELK_DIDUZ_SUPPORT_DIR");
        ZelkSheetFiles::TearDown();
    }
    // Reads the record file in the support folder as one text. The pin test relies on getting an
    // empty string when no run was recorded.
    std::string history() const { return slurp((dir / "support/workflow-history.jsonl").string()); }

    // A workflow of our own: one step list as JSON.
    std::string workflowFile(const std::string& name, const std::string& steps) {
        // The steps are pasted in as they stand, so the caller writes the commas between them. The
        // workflow is called Mine whatever the file name, which is why the summaries below start
        // with that word, and it stops at the first error unless a step sets its own onError.
        return writeFile(dir / name, R"({"id":"0A1B0000-0000-4000-8000-0000000000AA","name":"Mine","onError":"stop",)"
                                     R"("parameters":[],"schemaVersion":1,"steps":[)" + steps + "]}");
    }
};

std::string pages(const std::string& pdf) {
    // grep keeps the Pages line and tr drops all but its digits, the line feed included, so the
    // result compares directly with "1". If pdfinfo is not installed or cannot read the file, its
    // message is discarded and the result is empty. The path is put in single quotes and must not
    // contain one itself.
    const std::string command = "pdfinfo '" + pdf + "' 2>/dev/null | grep '^Pages:' | tr -dc 0-9";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buffer[64];
    while (p && fgets(buffer, sizeof buffer, p)) out += buffer;
    if (p) pclose(p);
    return out;
}

}  // namespace

TEST_F(ZelkSheetRun, TheCSVReportRunsAndReportsProgressSummaryAndHistory) {
    // The out folder is not made by the test: unlike recalc and convert, which fail on a missing
    // folder, run creates it for its output.
    Outcome r = run({"run", path("report.zelkflow"), "--param", "source=" + path("sales.csv"), "--param", "output=" + path("out/report.pdf")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The elapsed time sits between this prefix and the text checked next, so the line is tested
    // in two parts. The summary goes to standard output and the progress to standard error.
    EXPECT_EQ(r.out.rfind("CSV report: succeeded in ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" s \u2014 9 steps completed, 1 file written.\n  "), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("[1/9] New workbook\u2026\n[1/9] New workbook: succeeded ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[9/9] Export PDF: succeeded"), std::string::npos);
    EXPECT_EQ(pages(path("out/report.pdf")), "1");
    EXPECT_NE(history().find("\"status\":\"succeeded\""), std::string::npos);

    // A second output path is used, so this run does not write over the first report.
    Outcome json = run({"run", path("report.zelkflow"), "--param", "source=" + path("sales.csv"), "--param",
                        "output=" + path("again.pdf"), "--json", "--no-history"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(parsed(json)["status"], "succeeded");
    // The record has one result for each of the nine steps.
    EXPECT_EQ(parsed(json)["stepResults"].size(), 9u);
}

// The sample's total and average rows put formula texts into Units: the summary adds the numbers, leaves the
// texts and the two groups made of them out and says where the first of them is.
TEST_F(ZelkSheetRun, TheCSVReportSumsTheSampleAndSaysWhichCellsItSkipped) {
    // The sample has data in rows 2 to 19 and formula texts in the rows after them. As CSV fields
    // these are texts, so the summary cannot add them.
    Outcome r = run({"run", path("report.zelkflow"), "--param", "source=" + sales, "--param", "category=Region", "--param", "value=Units",
                     "--param", "output=" + path("sales-report.pdf"), "--json", "--no-history"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const auto record = parsed(r);
    ASSERT_EQ(record["status"], "succeeded") << r.out;
    // Results are listed in step order from 0, so this is the template's fourth step. Inserting a
    // step before it in the template moves this index.
    const auto& pivot = record["stepResults"][3];
    const std::string message = pivot["message"];
    EXPECT_NE(message.find("; 2 cells that are not a number were skipped."), std::string::npos) << message;
    // The file's own Total and Average rows have no number to summarise: the summary leaves them out
    // instead of listing them as groups of 0, and says so.
    EXPECT_EQ(message.rfind("Pivot table of 4 rows \u00D7 1 value column", 0), 0u) << message;
    EXPECT_NE(message.find(" 2 groups with no number to summarise were left out of the table: \u201CAverage\u201D, \u201CTotal\u201D."),
              std::string::npos)
        << message;
    // The record is const, and reading a missing entry of a const JSON array is undefined
    // behaviour, so the size must be asserted before entry 0 is read.
    ASSERT_EQ(pivot["issues"].size(), 1u) << r.out;
    EXPECT_EQ(pivot["issues"][0], "2 cells of \u201CUnits\u201D are not numbers and were left out; the first is in row 20 (C20: \u201C=SUM(C2:C19)\u201D).");
    EXPECT_EQ(r.err.find("Binder Error"), std::string::npos) << r.err;
    EXPECT_EQ(pages(path("sales-report.pdf")), "1");
}

TEST_F(ZelkSheetRun, PinsAndArgumentsAreCheckedBeforeAnythingRuns) {
    // 64 letters a are a well-formed SHA-256 text that does not match the file, so the run is
    // refused for its content and not for a malformed option.
    const std::string wrong(64, 'a');
    Outcome refused = run({"run", path("report.zelkflow"), "--expect-sha256", wrong, "--param", "source=" + path("sales.csv")});
    EXPECT_EQ(refused.status, 3);
    EXPECT_TRUE(refused.out.empty());
    // The prefix stops before the hash that was found, because that changes whenever the exported
    // template does.
    EXPECT_EQ(refused.err.rfind("refused: " + path("report.zelkflow") + " changed since it was scheduled (expected sha256 " + wrong +
                                    ", found ",
                                0),
              0u)
        << refused.err;
    EXPECT_NE(refused.err.find("). Open Zelk Vedur and approve the schedule again.\n"), std::string::npos);
    // A refused run is not recorded. This has to be checked before the later runs of this test,
    // which use the same support folder.
    EXPECT_EQ(history(), "");
    // Status 64 stands for a command line that is wrong in itself, status 1 for values that fail
    // once they are looked up. The pin with a leading blank names a missing workflow file and
    // still gets 64, so its form is checked before the file is opened. The 300 nested arrays are
    // balanced JSON and must end in an ordinary message.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"run"}, 64, "zelk-sheet run: Usage: zelk-sheet run <workflow.zelkflow>"},
        {{"run", "missing.zelkflow", "--expect-sha256", " " + wrong}, 64, "zelk-sheet run: --expect-sha256 expects the 64 hexadecimal"},
        {{"run", path("report.zelkflow"), "--param", "=x"}, 64, "zelk-sheet run: --param expects name=value (got \u201C=x\u201D)."},
        {{"run", path("report.zelkflow"), "--base-dir", path("sales.csv")}, 1, "zelk-sheet run: --base-dir: " + path("sales.csv") + " is not a folder."},
        {{"run", path("report.zelkflow"), "--restrict", path("nowhere")}, 1, "zelk-sheet run: --restrict: " + path("nowhere") + " does not exist."},
        {{"run", path("report.zelkflow")}, 1, "error: Parameter \u201Csource\u201D needs a value."},
        {{"run", writeFile(dir / "broken.zelkflow", "{\"steps\": [")}, 1, "zelk-sheet run: broken.zelkflow is not a valid workflow file: "},
        {{"run", writeFile(dir / "deep.zelkflow", std::string(300, '[') + std::string(300, ']'))}, 1,
         "zelk-sheet run: deep.zelkflow is not a valid workflow file: "},
    };
    for (const auto& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        // The text may stand anywhere in the output, since the message about a missing parameter
        // starts with "error:" and not with the command's name.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // Only source is given, so output may be left out; the cases above show that source may not.
    Outcome valid = run({"run", path("report.zelkflow"), "--validate-only", "--param", "source=" + path("sales.csv")});
    EXPECT_EQ(valid.status, 0);
    EXPECT_EQ(valid.out, "\u201CCSV report\u201D is valid (9 steps).\n");
    // A workflow of one step checks the singular in the message.
    Outcome one = run({"run", workflowFile("one.zelkflow", R"({"id":"0A1B0000-0000-4000-8000-0000000000AB","kind":"newWorkbook","settings":{}})"),
                       "--validate-only"});
    EXPECT_EQ(one.out, "\u201CMine\u201D is valid (1 step).\n") << one.err;
    // With --json the verdict is one JSON object on standard output, the same status either way.
    Outcome validJSON = run({"run", path("report.zelkflow"), "--validate-only", "--json", "--param", "source=" + path("sales.csv")});
    EXPECT_EQ(validJSON.status, 0);
    EXPECT_EQ(parsed(validJSON), nlohmann::json::parse(R"({"workflow":"CSV report","valid":true,"steps":9,"errors":[],"warnings":[]})"));
    Outcome invalidJSON = run({"run", path("report.zelkflow"), "--validate-only", "--json"});
    EXPECT_EQ(invalidJSON.status, 1);
    EXPECT_EQ(parsed(invalidJSON)["valid"], false);
    // The step is null because a missing parameter concerns the workflow as a whole. The escapes
    // stay as written in the raw string and are decoded by the JSON parser, so both sides compare
    // as the same quotation marks.
    EXPECT_EQ(parsed(invalidJSON)["errors"][0], nlohmann::json::parse(R"({"step":null,"message":"Parameter \u201Csource\u201D needs a value."})"))
        << invalidJSON.out;
}

TEST_F(ZelkSheetRun, AccessOptionsLimitWhatTheWorkflowMayWrite) {
    std::filesystem::create_directories(dir / "granted");
    // The name starts with that of the granted folder. A check that compared the two paths as
    // plain text would let granted-old pass as part of granted.
    std::filesystem::create_directories(dir / "granted-old");
    const std::vector<std::string> base = {"run", path("report.zelkflow"), "--param", "source=" + path("sales.csv")};
    const auto with = [&](std::vector<std::string> extra) {
        // Each call starts from a fresh copy of the base arguments, so the options of one run do
        // not carry over to the next.
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args);
    };
    // The input lies outside the granted folder, so --read opens it separately. Without that the
    // run could fail on reading, and the check on writing would prove nothing.
    Outcome outside = with({"--param", "output=" + path("granted-old/r.pdf"), "--restrict", path("granted"), "--read", path("sales.csv")});
    EXPECT_EQ(outside.status, 1);
    EXPECT_NE(outside.err.find("writing to \u201C"), std::string::npos) << outside.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "granted-old/r.pdf"));
    // The same options with a target inside the folder succeed, which shows that the refusal above
    // came from the target path alone.
    Outcome inside = with({"--param", "output=" + path("granted/r.pdf"), "--restrict", path("granted"), "--read", path("sales.csv")});
    EXPECT_EQ(inside.status, 0) << inside.err;
    // Read-only alone: every read allowed (the root grant), every write refused.
    Outcome readOnly = with({"--param", "output=" + path("r.pdf"), "--read-only"});
    EXPECT_EQ(readOnly.status, 1);
    EXPECT_EQ(readOnly.err.find("Reading"), std::string::npos) << readOnly.err;
    EXPECT_NE(readOnly.err.find("writing to"), std::string::npos) << readOnly.err;
}

TEST_F(ZelkSheetRun, CtrlCCancelsTheRunWritesNothingAndRecordsIt) {
    // The export stands before the slow query on purpose: its step comes first, so a missing
    // never.csv shows that a cancelled run leaves no file of an earlier step behind. Counting
    // through a hundred billion numbers gives the signal time to arrive in the middle of the
    // query.
    const std::string file = workflowFile(
        "slow.zelkflow",
        R"({"id":"0A1B0000-0000-4000-8000-0000000000B1","kind":"newWorkbook","settings":{}},)"
        R"({"id":"0A1B0000-0000-4000-8000-0000000000B2","kind":"exportFile","settings":{"path":"never.csv"}},)"
        R"({"id":"0A1B0000-0000-4000-8000-0000000000B3","kind":"runSQL","settings":{"sql":"SELECT count(*) FROM range(100000000000) a WHERE a.range % 7 = 3","output":{"kind":"dataset","dataset":"x"}}})");
    Outcome r = run({"run", file, "--base-dir", dir.string()}, [](pid_t pid) {
        // As with recalc, the signal must wait until the program handles it. The 700 ms after that
        // let the run get past the two quick steps and into the query.
        waitUntilItCatchesInterrupt(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        kill(pid, SIGINT);
    });
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("Cancelling\u2026"), std::string::npos);
    EXPECT_NE(r.out.find("Mine: cancelled in "), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "never.csv"));
    // Unlike a refused run, a cancelled one is recorded, with a status of its own.
    EXPECT_NE(history().find("\"status\":\"cancelled\""), std::string::npos);
}

TEST_F(ZelkSheetRun, TheMonthlyReportTakesAParameterHoldingAQuote) {
    ASSERT_EQ(run({"templates", "--export", "Monthly report", "--out", path("monthly.zelkflow")}).status, 0);
    // One category holds quotes, so the first run tests quotes coming from the data and the second
    // one quotes coming from a parameter.
    writeFile(dir / "tx.csv", "date,category,amount\n2024-01-03,rent,100\n2024-01-09,o'brien's,30\n");
    Outcome r = run({"run", path("monthly.zelkflow"), "--param", "data=" + path("tx.csv"), "--param", "period=2024-01",
                     "--param", "categoryColumn=category", "--param", "outputFolder=" + dir.string(), "--no-history"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pages(path("report-2024-01.pdf")), "1");
    // Pasted into a query as it stands, this period would close the text and add a condition that
    // is true for all rows. Taken as a plain value it matches no month, so 0 rows are written and
    // the run fails.
    Outcome quoted = run({"run", path("monthly.zelkflow"), "--param", "data=" + path("tx.csv"), "--param", "period=2024-01' OR '1'='1",
                          "--param", "outputFolder=" + dir.string(), "--no-history"});
    EXPECT_EQ(quoted.status, 1);
    EXPECT_NE(quoted.err.find("Wrote 0 rows"), std::string::npos) << quoted.err;
}

TEST_F(ZelkSheetRun, AStepThatFailsUnderContinueEndsWithStatusTwoAndKeepsTheOtherOutputs) {
    // The second step names a sheet that does not exist. Its own onError overrides the workflow's
    // stop, so the third step still runs and exports the file.
    const std::string file = workflowFile(
        "partial.zelkflow",
        R"({"id":"0A1B0000-0000-4000-8000-0000000000C1","kind":"newWorkbook","settings":{}},)"
        R"({"id":"0A1B0000-0000-4000-8000-0000000000C2","kind":"setCell","onError":"continue","settings":{"diduz":"Nope","input":"1"}},)"
        R"({"id":"0A1B0000-0000-4000-8000-0000000000C3","kind":"exportFile","settings":{"path":"kept.csv"}})");
    Outcome r = run({"run", file, "--base-dir", dir.string(), "--no-history"});
    // Status 2 tells a run that finished with failed steps from one that stopped, which ends with
    // 1.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.out.find("Mine: completedWithErrors in "), std::string::npos) << r.out;
    // The program prints the resolved path, while the test folder may be reached through a
    // symbolic link, so the expected path is resolved as well.
    EXPECT_NE(r.out.find("1 step failed; 1 file written.\n  " + (std::filesystem::canonical(dir) / "kept.csv").string()), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("[2/3] Set cell: failed ("), std::string::npos) << r.err;
}

// CSV and TSV files that a run exports end their lines with a line feed alone, with or without access
// limits.
TEST_F(ZelkSheetRun, ExportedCSVAndTSVFilesEndTheirLinesWithALineFeed) {
    const std::string file = workflowFile(
        "export.zelkflow",
        R"({"id":"0A1B0000-0000-4000-8000-0000000000F1","kind":"importFile","settings":{"path":"sales.csv","diduz":"Data"}},)"
        R"({"id":"0A1B0000-0000-4000-8000-0000000000F2","kind":"exportFile","settings":{"path":"out.csv"}},)"
        R"({"id":"0A1B0000-0000-4000-8000-0000000000F3","kind":"exportFile","settings":{"path":"out.tsv"}})");
    // The first pass has no access limits and the second grants the test folder. Both write the
    // same two files, so the second also replaces existing ones; the size printed on failure, 0 or
    // 2, tells which pass it was.
    for (const std::vector<std::string>& access :
         {std::vector<std::string>{}, {"--restrict", dir.string()}}) {
        std::vector<std::string> words = {"run", file, "--base-dir", dir.string(), "--no-history"};
        words.insert(words.end(), access.begin(), access.end());
        Outcome r = run(words);
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        EXPECT_EQ(slurp(path("out.csv")), "category,amount\nfruit,10\nveg,5\nfruit,7\n") << access.size();
        EXPECT_EQ(slurp(path("out.tsv")), "category\tamount\nfruit\t10\nveg\t5\nfruit\t7\n") << access.size();
    }
}

// The JSON record labels each written file with its format: the export's, the chart image's, or a Zelk
// Vedur document for Save workbook.
TEST_F(ZelkSheetRun, TheJSONRecordLabelsEachWrittenFileWithItsFormat) {
    const std::string file = workflowFile(
        "labels.zelkflow",
        R"({"id":"0A1B0000-0000-4000-8000-0000000000E1","kind":"importFile","settings":{"path":"sales.csv","diduz":"Data"}},)"
        R"({"id":"0A1B0000-0000-4000-8000-0000000000E2","kind":"createChart","settings":{"range":"Data!A1:B4","kind":"column","name":"C"}},)"
        R"({"id":"0A1B0000-0000-4000-8000-0000000000E3","kind":"exportFile","settings":{"path":"out.xlsx"}},)"
        R"({"id":"0A1B0000-0000-4000-8000-0000000000E4","kind":"exportFile","settings":{"path":"out.csv"}},)"
        R"({"id":"0A1B0000-0000-4000-8000-0000000000E5","kind":"exportChart","settings":{"chart":"C","path":"c.svg","format":"svg"}},)"
        R"({"id":"0A1B0000-0000-4000-8000-0000000000E6","kind":"saveWorkbook","settings":{"path":"out.zelksheet"}})");
    Outcome r = run({"run", file, "--base-dir", dir.string(), "--json", "--no-history"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const auto record = parsed(r);
    // The numbers are positions in the step list, counted from 0. Steps 0 and 1 import the data
    // and create the chart without writing a file, so the cases start at 2.
    const std::vector<std::pair<std::size_t, std::string>> cases = {
        {2, "XLSX"}, {3, "CSV"}, {4, "SVG"}, {5, "Zelk Vedur"}};
    for (const auto& [step, label] : cases) {
        const auto& outputs = record["stepResults"][step]["outputs"];
        // The count is asserted first because the entry read next must exist: the record is const
        // and does not grow on access.
        ASSERT_EQ(outputs.size(), 1u) << r.out;
        EXPECT_EQ(outputs[0]["kind"], "file");
        EXPECT_EQ(outputs[0]["label"], label) << outputs[0]["value"];
    }
}

TEST_F(ZelkSheetRun, AWorkflowRunsTheApprovedPythonScriptOfItsWorkbook) {
    // The script runs in a sandbox that not every machine offers. Where it is unavailable the test
    // is skipped with the reason, not failed.
    if (auto problem = DiduzPython::Sandbox::unavailabilityReason()) GTEST_SKIP() << *problem;
    // The script reads the header and three rows, then writes a label and the mean side by side
    // from D1, so the number lands in E1.
    const std::string code =
        "import zelk\n"
        "frame = zelk.read_frame('A1:B4')\n"
        "zelk.write('D1', [['mean', float(frame['amount'].mean())]])\n";
    DiduzCore::Workbook book(std::vector<std::string>{"Data"});
    auto& cells = book.sheets[0]->cells();
    // Rows and columns count from 0, so the headers go to A1 and B1 and the loop fills A2 to B4
    // with the amounts 10, 20 and 30. The block must match the range A1:B4 that the script reads.
    cells.set(0, 0, DiduzCore::Cell(DiduzCore::Value::text("item")));
    cells.set(0, 1, DiduzCore::Cell(DiduzCore::Value::text("amount")));
    for (int r = 1; r <= 3; ++r) {
        cells.set(r, 0, DiduzCore::Cell(DiduzCore::Value::text("x" + std::to_string(r))));
        cells.set(r, 1, DiduzCore::Cell(DiduzCore::Value::num(r * 10)));
    }
    // The script is stored in the workbook, so this has to happen before the workbook is saved to
    // the file that the run opens.
    DiduzAutomation::PythonScripts::save({"00000000-0000-4000-8000-0000000000D1", "Average", code, 1'700'000'000}, book);
    DiduzIO::WorkbookWriter::save(book, dir / "book.zelksheet", DiduzIO::FileFormat::zelksheet, {});
    // The approval is tied to the hash of the code, so it must be made from the same string that
    // was stored; a changed character would need a new approval. It goes into the support folder
    // that SetUp gave the program, where the run looks for it.
    DiduzPython::PythonTrust(dir / "support").trust(DiduzPython::codeHash(code), "", true, "Average");
    // The step asks for "average" while the script was stored as "Average", so names are matched
    // without regard to case.
    const std::string file = workflowFile(
        "python.zelkflow",
        R"({"id":"0A1B0000-0000-4000-8000-0000000000D1","kind":"openWorkbook","settings":{"path":"book.zelksheet"}},)"
        R"({"id":"0A1B0000-0000-4000-8000-0000000000D2","kind":"runPython","settings":{"script":"average"}},)"
        R"({"id":"0A1B0000-0000-4000-8000-0000000000D3","kind":"exportFile","settings":{"path":"out.csv"}})");
    Outcome r = run({"run", file, "--base-dir", dir.string(), "--no-history"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // Both outputs are searched together, so the test does not fix which of them carries the
    // message, and the minor version of Python is left open.
    EXPECT_NE((r.out + r.err).find("in restricted mode with Python 3."), std::string::npos) << r.err << r.out;
    // The mean of 10, 20 and 30 is 20. The value in the exported file shows that the script's
    // result reached the workbook before the next step wrote it.
    EXPECT_NE(slurp(path("out.csv")).find("mean,20"), std::string::npos) << slurp(path("out.csv"));
}
