// The command palette's analysis commands act on the tool that the window shows, wherever it shows it.

#include <gtest/gtest.h>

#include "AnalysisKit/tests/AnalysisFixture.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "FeatureAnalysis/AnalysisFeature.hpp"

using namespace AnalysisKit;
using AnalysisTest::Book;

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
    EXPECT_EQ(model->status(), std::optional<std::string>("Report written to Goal Seek!A1:A4"));
}
