/*
 * Checks the record of a workflow run and the history file that keeps such records. One test turns
 * a sample run into JSON and back, removes keys from it and reads the values derived from its
 * steps. The other appends samples to a history file, damages that file between calls and looks at
 * what can still be read. The history lives in a support directory that is shared by the whole
 * process, so the fixture redirects it before a test and resets it afterwards.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "DiduzAutomation/Store/WorkflowHistory.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"

using namespace DiduzAutomation;
namespace fs = std::filesystem;

namespace {

// Builds a run of three export steps in which the first and third write the same file and the
// middle one fails. This exercises both the merging of duplicate outputs and the skipping of a
// failed step's file.
WorkflowRun sample(Platform::Uuid workflow, RunStatus status = RunStatus::completedWithErrors) {
    const auto result = [](std::int64_t i, StepStatus s, std::vector<std::string> files) {
        StepResult r;
        r.id = Platform::Uuid::random();
        r.index = i;
        r.path = {i};
        r.kind = StepKind::exportFile;
        r.title = "Export file";
        r.status = s;
        r.duration = 0.25;
        for (auto& f : files) r.outputs.push_back({StepOutput::Kind::file, "File", f});
        return r;
    };
    WorkflowRun run;
    run.id = Platform::Uuid::random();
    run.workflowID = workflow;
    run.workflowName = "W";
    run.startedAt = 1'741'163'415'123;
    run.finishedAt = run.startedAt + 1500;
    run.status = status;
    run.parameterValues = {{"region", "North/East"}};
    run.stepResults = {result(0, StepStatus::succeeded, {"out.xlsx"}), result(1, StepStatus::failed, {"b.csv"}),
                       result(2, StepStatus::succeeded, {"out.xlsx"})};
    // The other two steps have no iteration, so a round trip covers the key both set and unset.
    run.stepResults[1].iteration = "a.csv";
    return run;
}

class RunHistoryTest : public ::testing::Test {
  protected:
    fs::path root;
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // string that outlives the call.
        std::string tmpl = (fs::temp_directory_path() / "zelk-history-test-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
        WorkflowPaths::setSupportDirectory(root / "support");
    }
    void TearDown() override {
        WorkflowPaths::resetSupportDirectory();
        // With an error code, remove_all does not throw when the folder cannot be deleted.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

}  // namespace

TEST(WorkflowRunTest, RecordsRoundTripStrictlyAndDeriveTheirFiles) {
    const WorkflowRun run = sample(Platform::Uuid::random());
    const std::string text = run.jsonData(false);
    // The start is kept in milliseconds, and the 123 at its end must survive as the fraction of
    // the second.
    EXPECT_NE(text.find("\"startedAt\":\"2025-03-05T08:30:15.123Z\""), std::string::npos) << text;
    EXPECT_NE(text.find("North/East"), std::string::npos);
    EXPECT_EQ(WorkflowRun::decode(text), run);
    // out.xlsx is listed once although two steps wrote it, and b.csv is left out because its step
    // failed.
    EXPECT_EQ(run.outputFiles(), (std::vector<std::string>{"out.xlsx"}));
    // The result points into the run's own stepResults, so it is valid only as long as that vector
    // is left alone.
    EXPECT_EQ(run.failedStep(), &run.stepResults[1]);
    EXPECT_DOUBLE_EQ(run.duration(), 1.5);
    // A run that failed as a whole reports no output files, even though two of its steps
    // succeeded.
    auto failed = run;
    failed.status = RunStatus::failed;
    EXPECT_TRUE(failed.outputFiles().empty());

    EXPECT_EQ(parseISOMoment("2025-03-05T08:30:15Z"), 1'741'163'415'000);
    EXPECT_THROW((void)parseISOMoment("2025-03-05"), WorkflowDecodeError);
    auto doc = nlohmann::json::parse(text);
    // The sample has no issues, yet the key is required: decoding throws instead of assuming an
    // empty list.
    doc["stepResults"][0].erase("issues");
    EXPECT_THROW((void)WorkflowRun::decode(doc.dump()), WorkflowDecodeError);
    doc = nlohmann::json::parse(text);
    doc["stepResults"][0].erase("iteration");  // the one optional key
    EXPECT_NO_THROW((void)WorkflowRun::decode(doc.dump()));
    auto bad = run;
    // JSON has no NaN, so encoding such a duration throws and no record is produced.
    bad.stepResults[0].duration = NAN;
    EXPECT_THROW((void)bad.jsonData(false), std::invalid_argument);

    // The id joins the step path with dots, then the severity and the message; a diagnostic
    // without a path gets a dash in its place.
    EXPECT_EQ((WorkflowDiagnostic{WorkflowDiagnostic::Severity::warning, std::vector<std::int64_t>{1, 0}, "M"}.id()), "1.0|warning|M");
    EXPECT_EQ((WorkflowDiagnostic{WorkflowDiagnostic::Severity::error, std::nullopt, "M"}.id()), "-|error|M");
}

TEST_F(RunHistoryTest, HistoryKeepsTheNewestRunsAndNeverDropsAnUnreadableFile) {
    EXPECT_TRUE(WorkflowHistory::recent(5).empty());
    const auto a = Platform::Uuid::random(), b = Platform::Uuid::random();
    for (int i = 0; i < 3; ++i) WorkflowHistory::append(sample(i == 1 ? b : a));
    const auto file = WorkflowPaths::history();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The owner may read and write the history; group and others get nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    {
        std::ofstream out(file, std::ios::app);
        // Adds an empty line and one that is not JSON. Reading skips both and still returns the
        // three runs.
        out << "\n{not a record}\n";
    }
    auto recent = WorkflowHistory::recent(5);
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[1].workflowID, b);  // newest first
    // The limit applies to the runs left after filtering: a has two, and one is returned.
    EXPECT_EQ(WorkflowHistory::recent(1, a).size(), 1u);
    EXPECT_EQ(WorkflowHistory::recent(5, b).size(), 1u);
    EXPECT_TRUE(WorkflowHistory::recent(0).empty());

    for (std::size_t i = 0; i < WorkflowHistory::maxRuns; ++i) WorkflowHistory::append(sample(a));
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Each run takes one line, so a file of maxRuns lines has no room for the three earlier runs
    // or the two stray lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(WorkflowHistory::maxRuns));
    EXPECT_TRUE(WorkflowHistory::recent(400, b).empty());  // b's run was pushed out

    // Bytes that are not UTF-8 do not read, and the next append keeps them aside.
    std::ofstream(file, std::ios::trunc) << "\xff\xfe";
    EXPECT_TRUE(WorkflowHistory::recent(5).empty());
    WorkflowHistory::append(sample(a));
    EXPECT_EQ(WorkflowHistory::recent(5).size(), 1u);
    bool aside = false;
    // The name set aside has a varying ending, so the folder is searched for its fixed beginning.
    for (const auto& e : fs::directory_iterator(WorkflowPaths::supportDirectory()))
        aside = aside || e.path().filename().string().starts_with("workflow-history.jsonl.unreadable-");
    EXPECT_TRUE(aside);
    WorkflowHistory::clear();
    EXPECT_FALSE(fs::exists(file));
}
