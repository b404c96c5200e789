// The command palette's analysis commands act on the tool that the window shows, wherever it shows it.

#include <gtest/gtest.h>

#include "AnalysisKit/tests/AnalysisFixture.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "FeatureAnalysis/AnalysisFeature.hpp"

using namespace AnalysisKit;
using AnalysisTest::Book;
using AnalysisTest::Rows;
using DiduzCore::Value;

namespace {

void perform(DiduzUI::Workspace& workspace, const std::string& id, DiduzUI::WorkbookSession& session) {
    for (const auto& a : workspace.allActions())
        if (a.id == id) return a.perform(session);
    FAIL() << "no action " << id;
}

}  // namespace

TEST(AnalysisPalette, WriteReportReachesTheWhatIfToolShownInTheInspector) {
    Book b({"Model"});
    FeatureAnalysis::AnalysisFeature::registerFeature(b.workspace, {});
    ToolDescriptor tool;
    tool.id = "seek";
    tool.title = "Seek";
    tool.run = [](const ToolInput&) {
        return ToolResult("Goal Seek", std::nullopt, {ResultBlock::interpretation("found")}, {}, "Goal Seek", true);
    };
    auto model = StudioStore::model("whatif", *b.session, [tool] { return std::vector<ToolDescriptor>{tool}; });
    std::optional<RunState> final;
    model->run("seek", *b.session, [&](const RunState& s) { final = s; });
    b.main.runUntil([&] { return final.has_value(); }, std::chrono::seconds(30));
    ASSERT_TRUE(final && final->is(RunState::Kind::done));

    // Another pane in the inspector and no studio: the command has no tool to act on.
    b.session->studioPane.set(std::nullopt);
    b.session->inspectorPane.set(std::string("format"));
    perform(b.workspace, "analysis.writeReport", *b.session);
    EXPECT_EQ(b.session->workbook().sheets.size(), 1u);

    b.session->inspectorPane.set(std::string("whatif"));
    perform(b.workspace, "analysis.writeReport", *b.session);
    ASSERT_EQ(b.session->workbook().sheets.size(), 2u);
    EXPECT_EQ(b.session->workbook().sheets[1]->name(), "Goal Seek");
    EXPECT_EQ(model->status(), std::optional<std::string>("Report written to 'Goal Seek'!A1:A4"));
}

namespace {

// The studio models of the session, once the feature is registered.
std::shared_ptr<ToolSessionModel> studio(AnalysisTest::Book& b, const std::string& id) {
    return FeatureAnalysis::AnalysisFeature::model(id, *b.session);
}

// Waits (bounded, against a hang) until the studio's model has a status line, and returns it.
std::string statusOf(AnalysisTest::Book& b, const std::string& id) {
    auto m = studio(b, id);
    b.main.runUntil([&] { return m->status().has_value() && !m->isRunning(); }, std::chrono::seconds(60));
    return m->status().value_or("(no status)");
}

}  // namespace

// Each result command of the palette acts with another tool shown (or none): it opens the tool that offers
// it, runs it with its defaults on the selected data, and does what it says, one undo step; where it cannot,
// the tool's status line says why.
TEST(AnalysisPalette, ResultCommandsActWhateverToolIsShown) {
    struct Case {
        const char* action;
        const char* studio;
        const char* tool;
        const char* status;  // the start of the status line
        const char* undo;    // the undo step
    } cases[] = {
        {"insert-model", "finance", "finance.dcf", "Live DCF model inserted on sheet “DCF” (8 defined names)",
         "Insert DCF Model"},
        {"insert-formulas", "finance", "finance.amortization",
         "Live schedule inserted on sheet “Amortization”", "Insert Amortization Schedule"},
        {"insert-values", "finance", "finance.amortization",
         "Schedule inserted as values on sheet “Amortization”", "Insert Amortization Schedule"},
        {"append-forecasts", "finance", "finance.forecast", "12 forecasts written to A42:A53",
         "Append Forecasts"},
        {"write-fitted", "statistics", "regression.linear", "Columns written to 'My data'!",
         "Write Fitted Values and Residuals"},
        {"write-scores", "statistics", "multivariate.pca", "Columns written to 'My data'!",
         "Write PCA Scores"},
        {"write-labels", "statistics", "multivariate.kmeans", "Columns written to 'My data'!",
         "Write Cluster Labels"},
        {"write-differences", "statistics", "timeseries.difference", "Columns written to 'My data'!",
         "Write Differenced Series"},
        {"write-forecasts", "statistics", "timeseries.arima", "Forecasts written to 'My data'!A42:A53",
         "Write Forecasts"},
    };
    for (const auto& c : cases) {
        for (const char* shown : {"", "resampling.bootstrap", "finance.tvm"}) {
            const std::string where =
                std::string(c.action) + " with " + (*shown ? shown : "no tool") + " shown";
            Book b({"My data"});
            FeatureAnalysis::AnalysisFeature::registerFeature(b.workspace, {});
            Rows rows{{Value::text("y"), Value::text("x"), Value::text("z")}};
            for (int r = 0; r < 40; ++r)
                rows.push_back({Value::num(10 + r + (r * 7) % 5), Value::num((r * 13) % 11),
                                Value::num(r % 4 + (r * r) % 3)});
            b.fill(rows);
            b.session->select(DiduzCore::RangeRef(0, 0, 40, 2));
            if (*shown) {
                const std::string pane = std::string(shown).starts_with("finance") ? "finance" : "statistics";
                studio(b, pane)->select(shown);
                b.session->studioPane.set(pane);
            }
            const std::size_t undoSteps = b.engine().undoStack().size();
            perform(b.workspace, std::string("analysis.result.") + c.action, *b.session);
            const std::string status = statusOf(b, c.studio);
            EXPECT_EQ(b.session->studioPane.get(), std::optional<std::string>(c.studio)) << where;
            EXPECT_EQ(studio(b, c.studio)->selectedID(), c.tool) << where;
            EXPECT_TRUE(status.starts_with(c.status)) << where << ": " << status;
            const auto& undo = b.engine().undoStack();
            ASSERT_EQ(undo.size(), undoSteps + 1) << where << ": " << status;
            EXPECT_EQ(undo.back().label, c.undo) << where;
            if (std::string(c.action) == "insert-model") {
                ASSERT_EQ(b.session->workbook().sheets.size(), 2u) << where;
                EXPECT_EQ(b.session->workbook().sheets[1]->name(), "DCF") << where;
                EXPECT_EQ(b.session->workbook().names.size(), 8u) << where;
            }
        }
    }
}

// Write Report with no tool shown says so in the status bar; with a tool shown that has not run, it runs the
// tool with its defaults and writes the report, named as a reference names the sheet.
TEST(AnalysisPalette, WriteReportRunsTheShownToolOrSaysWhyNot) {
    Book b({"My data"});
    FeatureAnalysis::AnalysisFeature::registerFeature(b.workspace, {});
    perform(b.workspace, "analysis.writeReport", *b.session);
    EXPECT_EQ(
        b.session->statusMessage.get(),
        std::optional<std::string>(
            "Open a tool of the Statistics, Financial Modeling or What-If studio to write its report."));
    EXPECT_EQ(b.session->workbook().sheets.size(), 1u);

    b.session->studioPane.set(std::string("finance"));
    studio(b, "finance")->select("finance.tvm");
    perform(b.workspace, "analysis.writeReport", *b.session);
    const std::string status = statusOf(b, "finance");
    ASSERT_EQ(b.session->workbook().sheets.size(), 2u) << status;
    const std::string sheet = b.session->workbook().sheets[1]->name();
    EXPECT_TRUE(
        status.starts_with("Report written to " + DiduzCore::FormulaPrinter::quoteSheet(sheet) + "!A1:"))
        << status;
}

// A result command whose tool cannot run on what is selected says why in the tool's status line and changes
// nothing.
TEST(AnalysisPalette, AResultCommandThatCannotRunSaysWhy) {
    Book b({"My data"});
    FeatureAnalysis::AnalysisFeature::registerFeature(b.workspace, {});
    b.fill({{Value::text("only text")}, {Value::text("here")}});
    const std::size_t undoSteps = b.engine().undoStack().size();
    perform(b.workspace, "analysis.result.write-scores", *b.session);
    const std::string status = statusOf(b, "statistics");
    EXPECT_FALSE(status.empty());
    EXPECT_EQ(status, studio(b, "statistics")->state("multivariate.pca").message);
    EXPECT_EQ(b.engine().undoStack().size(), undoSteps) << status;
    EXPECT_EQ(b.session->workbook().sheets.size(), 1u);
}
