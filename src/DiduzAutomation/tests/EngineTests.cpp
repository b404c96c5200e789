#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <chrono>
#include <set>
#include <thread>

#include "DiduzAutomation/Engine/OutputStage.hpp"
#include "DiduzAutomation/Engine/Validator.hpp"
#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzIO/XLSX/XLSXRegistration.hpp"
#include "EngineFixture.hpp"

using namespace EngineFixture;
using K = StepKind;
using TestSupport::TempDir;

namespace {

// Each test process stages its runs in a temporary folder of its own, so that counting the stages left
// behind sees only this process's runs, not those of tests running beside it.
const bool ownTemporaryFolder = [] {
    static TempDir folder("zelk-engine-tmp");
    ::setenv("TMPDIR", folder.path.c_str(), 1);
    return true;
}();

WorkflowStep loop(const std::string& folder, std::vector<WorkflowStep> inner, bool isolated = false) {
    WorkflowStep s = step(K::forEachFile, {{"folder", folder}, {"pattern", "*.CSV"}, {"isolated", isolated}});
    s.items() = Workflow::itemsOf(std::move(inner));
    return s;
}

WorkflowStep importInto(const std::string& path, const std::string& sheet) {
    return step(K::importFile, {{"path", path}, {"diduz", sheet}});
}

std::size_t stagedRuns() {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(OutputStage::privateRoot()))
        n += e.path().filename().string().starts_with("zelk-workflow-");
    return n;
}

}  // namespace

TEST(WorkflowEngineTest, LoopsOverFilesInBrowserOrderAndCommitsOutputsAtTheEnd) {
    TempDir dir("zelk-engine");
    std::vector<WorkflowProgress> events;
    Workflow w = workflow({step(K::newWorkbook, {{"diduzName", "Data"}}),
                           loop((fixtures / "sales").string(), {importInto("{{input}}", "{{input.basename}}")}),
                           step(K::exportFile, {{"path", "out/all.xlsx"}})});
    WorkflowEngine engine(hostFor(dir.path));
    const auto [run, book] = engine.run(w, {}, nullptr, std::nullopt, [&](const WorkflowProgress& p) { events.push_back(p); });
    ASSERT_EQ(run.status, RunStatus::succeeded) << messages(run);
    EXPECT_EQ(run.message, "6 steps completed, 1 file written.");
    std::vector<std::string> iterations;
    for (const auto& r : run.stepResults)
        if (r.iteration) iterations.push_back(*r.iteration);
    EXPECT_EQ(iterations, (std::vector<std::string>{"file1.csv", "file2.csv", "file10.csv"}));
    EXPECT_EQ(run.stepResults[4].message, "3 of 3 files processed.");
    EXPECT_EQ(run.stepResults[1].path, (std::vector<std::int64_t>{1, 0}));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->sheets.size(), 4u);
    EXPECT_TRUE(fs::exists(dir / "out/all.xlsx"));
    EXPECT_EQ(run.outputFiles(), std::vector<std::string>{(fs::canonical(dir.path) / "out/all.xlsx").string()});
    for (const auto& e : events) EXPECT_TRUE(e.fraction >= 0 && e.fraction <= 1);
    EXPECT_EQ(events.back().fraction, 1.0);
    EXPECT_EQ(stagedRuns(), 0u);
}

TEST(WorkflowEngineTest, ErrorPoliciesDecideBetweenFailedAndCompletedWithErrors) {
    TempDir dir("zelk-policy");
    const auto build = [&](ErrorPolicy policy) {
        Workflow w = workflow({step(K::newWorkbook), step(K::exportFile, {{"path", "kept.csv"}}),
                               step(K::setCell, {{"diduz", "Nope"}, {"cell", "A1"}, {"input", "1"}}),
                               step(K::setCell, {{"cell", "B2"}, {"input", "2"}})});
        w.steps[2].onError = policy;
        return w;
    };
    const auto stopped = run(build(ErrorPolicy::stop), dir.path);
    EXPECT_EQ(stopped.run.status, RunStatus::failed);
    EXPECT_EQ(stopped.run.message, "Step 3 \u201CSet cell\u201D failed: There is no sheet named \u201CNope\u201D. Sheets: Sheet1.");
    EXPECT_EQ(stopped.run.stepResults.size(), 3u);
    EXPECT_FALSE(stopped.workbook);
    EXPECT_FALSE(fs::exists(dir / "kept.csv"));

    const auto continued = run(build(ErrorPolicy::continue_), dir.path);
    EXPECT_EQ(continued.run.status, RunStatus::completedWithErrors);
    EXPECT_EQ(continued.run.message, "1 step failed; 1 file written.");
    EXPECT_TRUE(fs::exists(dir / "kept.csv"));
    ASSERT_TRUE(continued.workbook);

    // A failed file under a continue loop is skipped and reported; the loop goes on.
    Workflow w = workflow({step(K::newWorkbook), loop((fixtures / "sales").string(),
                                                      {step(K::setCell, {{"diduz", "{{input.basename}}"}, {"input", "1"}})})});
    w.steps[1].onError = ErrorPolicy::continue_;
    const auto skipped = run(w, dir.path);
    EXPECT_EQ(skipped.run.status, RunStatus::completedWithErrors);
    const StepResult& loopResult = skipped.run.stepResults.back();
    EXPECT_EQ(loopResult.message, "0 of 3 files processed.");
    EXPECT_EQ(loopResult.issues.size(), 3u);
}

TEST(WorkflowEngineTest, CancellationBeforeTheRunAndDuringALongQuery) {
    TempDir dir("zelk-cancel");
    Workflow w = workflow({step(K::newWorkbook), step(K::exportFile, {{"path", "never.csv"}})});
    WorkflowEngine early(hostFor(dir.path));
    early.cancel();  // a cancel that comes first is not lost
    const auto first = early.run(w, {}, nullptr, std::nullopt, nullptr);
    EXPECT_EQ(first.run.status, RunStatus::cancelled);
    EXPECT_EQ(first.run.message, "Cancelled. No file was written and the workbook was not changed.");

    Workflow slow = workflow({step(K::exportFile, {{"path", "late.csv"}}),
                              step(K::runSQL, {{"sql", "SELECT count(*) FROM range(100000000000) a WHERE a.range % 7 = 3"},
                                               {"output", O{{"kind", "dataset"}, {"dataset", "big"}}}})});
    WorkflowEngine engine(hostFor(dir.path));
    std::chrono::steady_clock::time_point cancelledAt;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        cancelledAt = std::chrono::steady_clock::now();
        engine.cancel();
    });
    const auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet"});
    const auto result = engine.run(slow, {}, book, std::nullopt, nullptr);
    const auto latency = std::chrono::steady_clock::now() - cancelledAt;
    canceller.join();
    EXPECT_EQ(result.run.status, RunStatus::cancelled) << messages(result.run);
    EXPECT_EQ(result.run.stepResults.back().message, "Cancelled.");
    EXPECT_LT(latency, std::chrono::seconds(5));  // the scan alone would take minutes
    EXPECT_FALSE(fs::exists(dir / "late.csv"));
    EXPECT_EQ(stagedRuns(), 0u);
}

TEST(WorkflowEngineTest, SQLParametersAreBoundOrQuotedNeverPasted) {
    TempDir dir("zelk-sql");
    const auto query = [&](const std::string& sql, const std::string& who) {
        Workflow w = workflow({step(K::newWorkbook), step(K::importDataset, {{"path", (fixtures / "people.csv").string()}, {"name", "data"}}),
                               step(K::runSQL, {{"sql", sql}, {"output", O{{"kind", "diduz"}, {"diduz", "Out"}, {"cell", "A1"}}}})},
                              {WorkflowParameter::make("who", "Who")});
        const auto result = run(w, dir.path, {{"who", who}});
        if (result.run.status != RunStatus::succeeded) return "failed: " + messages(result.run);
        return result.workbook->sheet("Out")->value(1, 0).description();
    };
    const struct {
        std::string who, expected;
    } hostile[] = {{"O'Brien", "1"}, {"Smith", "1"}, {"x' OR '1'='1", "0"}, {"x\" OR \"1\"=\"1", "0"},
                   {"'; DROP TABLE data; --", "0"}, {"{{who}}", "0"}};
    for (const auto& c : hostile) {
        EXPECT_EQ(query("SELECT count(*) AS n FROM data WHERE name = {{who}}", c.who), c.expected) << c.who;
        EXPECT_EQ(query("SELECT count(*) AS n FROM data WHERE name = '{{who}}'", c.who), c.expected) << c.who;
        EXPECT_EQ(query("SELECT count(*) AS n FROM data WHERE name = {{who.sqlString}}", c.who), c.expected) << c.who;
    }
    // Glued into another token, a reference is refused before the run.
    Workflow glued = workflow({step(K::importDataset, {{"path", (fixtures / "people.csv").string()}}),
                               step(K::runSQL, {{"sql", "SELECT * FROM data{{who}}"}, {"output", O{{"kind", "dataset"}}}})},
                              {WorkflowParameter::make("who", "Who")});
    EXPECT_THROW((void)run(glued, dir.path, {{"who", "x"}}), WorkflowError);
}

TEST(WorkflowEngineTest, ParameterExpansionIsBoundedAndSinglePass) {
    std::vector<WorkflowParameter> params{WorkflowParameter::make("p0", "p0", WorkflowParameter::Kind::text, "xxxxxxxxxxxxxxxx")};
    for (int i = 1; i <= 40; ++i)
        params.push_back(WorkflowParameter::make("p" + std::to_string(i), "p", WorkflowParameter::Kind::text,
                                                 "{{p" + std::to_string(i - 1) + "}}{{p" + std::to_string(i - 1) + "}}"));
    Workflow w = workflow({step(K::newWorkbook)}, params);
    const StandardWorkflowHost host("/", {}, {}, true);
    const auto start = std::chrono::steady_clock::now();
    const auto diagnostics = WorkflowValidator::validate(w, {}, host, false, true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    bool found = false;
    for (const auto& d : diagnostics) found |= d.message == "Parameter \u201Cp13\u201D expands to more than 65,536 characters.";
    EXPECT_TRUE(found);
    // A value holding a reference stays text: substitution never scans its own output.
    EXPECT_EQ(WorkflowVariables::substitute("a{{x}}b", {{"x", "{{y}}"}, {"y", "no"}}), "a{{y}}b");
}

// Each fault of a step is one finding: an unknown chart type is named once, by the chart step's rule.
TEST(WorkflowEngineTest, TheValidatorNamesEachFaultOfAStepOnce) {
    const struct {
        WorkflowStep step;
        std::vector<std::string> findings;
    } cases[] = {
        {step(K::createChart, O{{"range", "Sheet1!A1:B3"}, {"kind", "pie3d"}}),
         {"Create chart: \u201Cpie3d\u201D is not a chart type."}},
        {step(K::createChart, O{{"range", "Sheet1!A1:B3"}, {"kind", "pie"}}), {}},
        {step(K::createChart, O{{"range", "Sheet1!A1:B3"}, {"kind", "Bubble"}}),
         {"Create chart: \u201CBubble\u201D is not a chart type."}},
        {step(K::createChart, O{{"range", "Sheet1!A1:B3"}, {"kind", "{{kind}}"}}), {}},
        {step(K::setCell, O{{"cell", ""}, {"input", "1"}}), {"Set cell: \u201CCell\u201D is empty."}},
        {step(K::setCell, O{{"cell", "B2"}}), {}},  // an empty value empties the cell, as typing nothing does
    };
    const StandardWorkflowHost host("/", {}, {}, true);
    for (const auto& c : cases) {
        const Workflow w = workflow({step(K::newWorkbook), c.step}, {WorkflowParameter::make("kind", "Kind", WorkflowParameter::Kind::text, "bar")});
        std::vector<std::string> findings;
        for (const auto& d : WorkflowValidator::validate(w, {}, host, false, true))
            if (d.path == std::vector<std::int64_t>{1}) findings.push_back(d.message);
        EXPECT_EQ(findings, c.findings) << c.step.summary();
    }
}

// Every stored chart kind written into the step passes the check before the run and gives a chart of that
// kind, the same as when a parameter chooses it.
TEST(WorkflowEngineTest, EveryChartKindPassesTheCheckAndRuns) {
    TempDir dir("zelk-chart-kinds");
    const StandardWorkflowHost host("/", {}, {}, true);
    const WorkflowStep data = importInto((fixtures / "sales/file1.csv").string(), "Data");
    for (const auto kind : DiduzCharts::allCases<DiduzCharts::ChartKind>()) {
        const std::string name(DiduzCharts::toString(kind));
        for (const bool viaParameter : {false, true}) {
            const Workflow w = workflow(
                {data,
                 step(K::createChart,
                      {{"range", "Data!A1:B4"}, {"kind", viaParameter ? "{{kind}}" : name}, {"name", "C"}})},
                {WorkflowParameter::make("kind", "Kind", WorkflowParameter::Kind::text, name)});
            std::vector<std::string> findings;
            for (const auto& d : WorkflowValidator::validate(w, {}, host, false, true))
                findings.push_back(d.message);
            EXPECT_EQ(findings, std::vector<std::string>{}) << name;
            const auto result = run(w, dir.path);
            ASSERT_EQ(result.run.status, RunStatus::succeeded) << name << "\n" << messages(result.run);
            const auto& objects = result.workbook->sheet("Data")->meta().objects;
            ASSERT_EQ(objects.size(), 1u) << name;
            const auto spec = DiduzCharts::ChartSpec::fromSheetObject(objects.front());
            ASSERT_TRUE(spec) << name;
            EXPECT_EQ(spec->kind, kind) << name;
        }
    }
}

TEST(WorkflowEngineTest, BadInputLeavesTheWorkbookAndStagingUntouched) {
    TempDir dir("zelk-bad");
    TempDir elsewhere("zelk-elsewhere");
    const auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet"});
    const struct {
        Workflow w;
        std::string contains;
    } cases[] = {
        {workflow({step(K::setCell, {{"diduz", "Missing"}, {"input", "1"}})}), "There is no sheet named"},
        {workflow({step(K::exportFile, {{"path", (elsewhere / "x.csv").string()}})}), "is not allowed"},
        {workflow({step(K::setCell, {{"input", "1"}}), step(K::importFile, {{"path", (elsewhere / "in.csv").string()}})}), "not allowed"},
    };
    for (const auto& c : cases) {
        std::string text;
        try {
            const auto result = run(c.w, dir.path, {}, book);
            text = result.run.message;
            EXPECT_EQ(result.run.status, RunStatus::failed);
        } catch (const WorkflowError& e) {
            text = e.what();
        }
        EXPECT_NE(text.find(c.contains), std::string::npos) << text;
    }
    EXPECT_FALSE(book->sheets[0]->cell(0, 0).has_value());
    EXPECT_EQ(stagedRuns(), 0u);
    // A FIFO where a file is read is refused without blocking.
    ASSERT_EQ(::mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
    try {
        const auto fifo = run(workflow({step(K::importFile, {{"path", "pipe.csv"}})}), dir.path);
        FAIL() << fifo.run.message;
    } catch (const WorkflowError& e) {
        EXPECT_NE(std::string(e.what()).find("is not a regular file"), std::string::npos) << e.what();
    }
}

TEST(WorkflowEngineTest, SavingOverAnExistingPackageReplacesIt) {
    TempDir dir("zelk-save");
    for (const char* value : {"1", "2"}) {
        const auto result = run(workflow({step(K::newWorkbook), step(K::setCell, {{"input", value}}),
                                          step(K::saveWorkbook, {{"path", "book.zelksheet"}})}),
                                dir.path);
        ASSERT_EQ(result.run.status, RunStatus::succeeded) << messages(result.run);
    }
    const auto loaded = DiduzIO::WorkbookReader::load(dir / "book.zelksheet", std::nullopt);
    EXPECT_EQ(loaded.workbook->sheets[0]->value(0, 0).description(), "2");
}

// An export whose writer leaves an empty file fails its step: the run writes nothing and says why.
TEST(WorkflowEngineTest, AnExportThatLeavesAnEmptyFileFailsTheRun) {
    struct RealWriterBack {
        ~RealWriterBack() { DiduzIO::registerXLSX(); }
    } back;
    TempDir dir("zelk-empty-export");
    DiduzIO::registerFileFormats();  // once per process: the stand-in below must not be replaced by it
    DiduzIO::WorkbookWriter::registerXLSXFileWriter([](const auto&, bool, const auto&, const auto*, const fs::path& to) {
        std::ofstream(to, std::ios::binary).flush();
        return std::vector<DiduzIO::CompatibilityIssue>{};
    });
    const auto result = run(workflow({step(K::newWorkbook), step(K::setCell, {{"input", "1"}}),
                                      step(K::exportFile, {{"path", "out.xlsx"}})}),
                            dir.path);
    EXPECT_EQ(result.run.status, RunStatus::failed);
    EXPECT_EQ(result.run.message,
              "Step 3 \u201CExport file\u201D failed: The file could not be written: out.xlsx. The written file is empty.");
    EXPECT_FALSE(fs::exists(dir / "out.xlsx"));
    EXPECT_TRUE(result.run.outputFiles().empty());
}

TEST(WorkflowEngineTest, RecalculateReportsItsFormulasAsDetailLinesOfItsStep) {
    TempDir dir("zelk-engine-recalc");
    const Workflow w = workflow({step(K::newWorkbook), step(K::setFormulaRange, {{"range", "A1:A3"}, {"formula", "=1+1"}}),
                                 step(K::recalculate), step(K::setCell, {{"cell", "B1"}, {"input", "1"}})});
    std::vector<WorkflowProgress> details;
    WorkflowEngine engine(hostFor(dir.path));
    const auto result = engine.run(w, {}, nullptr, std::nullopt, [&](const WorkflowProgress& p) {
        if (std::holds_alternative<WorkflowProgress::Detail>(p.phase)) details.push_back(p);
    });
    ASSERT_EQ(result.run.status, RunStatus::succeeded) << messages(result.run);
    ASSERT_FALSE(details.empty());
    for (const auto& d : details) {
        EXPECT_EQ(d.path, std::vector<std::int64_t>{2});
        EXPECT_EQ(d.title, "Recalculate");
        EXPECT_EQ(d.fraction, 0.5);  // two of the four steps were done when it began
        EXPECT_FALSE(d.iteration);
    }
    EXPECT_EQ(std::get<WorkflowProgress::Detail>(details.back().phase).text, "3 of 3 formulas");
    EXPECT_EQ(result.run.stepResults[2].message, "Recalculated 3 formulas.");
}

TEST(WorkflowEngineTest, StepRecordsNameTheirCellsAndEachHasAnIdOfItsOwn) {
    TempDir dir("zelk-engine-records");
    // The second Set cell names the sheet by its new name, which needs quotes.
    const Workflow w = workflow({step(K::newWorkbook, {{"diduzName", "Data"}}), step(K::setCell, {{"cell", "A1"}, {"input", "1"}}),
                                 step(K::renameSheet, {{"from", "Data"}, {"to", "Q1 2024"}}),
                                 step(K::setCell, {{"cell", "B2"}, {"input", "2"}}),
                                 step(K::setCell, {{"cell", "C3"}, {"input", "3"}, {"diduz", "Q1 2024"}})});
    std::set<Platform::Uuid> ids;
    for (int run = 0; run < 2; ++run) {
        const auto result = EngineFixture::run(w, dir.path);
        ASSERT_EQ(result.run.status, RunStatus::succeeded) << messages(result.run);
        const auto& steps = result.run.stepResults;
        ASSERT_EQ(steps.size(), 5u);
        EXPECT_EQ(steps[1].message, "Set Data!A1.");
        EXPECT_EQ(steps[3].message, "Set 'Q1 2024'!B2.");
        EXPECT_EQ(steps[4].outputs, (std::vector<StepOutput>{{StepOutput::Kind::range, "Cell", "'Q1 2024'!C3"}}));
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].path, std::vector<std::int64_t>{static_cast<std::int64_t>(i)});
            EXPECT_GE(steps[i].duration, 0.0);
            const auto& b = steps[i].id.bytes();
            EXPECT_EQ(b[6] >> 4, 4) << "a version-4 UUID";
            EXPECT_EQ(b[8] >> 6, 2) << "of the RFC 4122 variant";
            ids.insert(steps[i].id);
        }
    }
    EXPECT_EQ(ids.size(), 10u) << "no id repeats, within a run or across runs";
}
