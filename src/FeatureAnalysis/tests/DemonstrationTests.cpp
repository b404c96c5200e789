// Every statistics and finance tool's demonstration on a workbook that has none of the sample sheets: the sheets it
// reads are added in one undo step, the column choices are completed, and the run ends with a report.

#include <gtest/gtest.h>

#include "AnalysisKit/Model/SampleSheets.hpp"
#include "AnalysisKit/Model/ToolRunner.hpp"
#include "AnalysisKit/tests/AnalysisFixture.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "FinanceStudio/FinanceTools.hpp"
#include "StatsBasic/StatsBasicTools.hpp"
#include "StatsModels/StatsModelTools.hpp"

using namespace AnalysisKit;
using AnalysisTest::Book;

namespace {

std::vector<ToolDescriptor> statisticsTools() {
    std::vector<ToolDescriptor> all = StatsBasic::StatsBasicTools::all();
    for (auto& t : StatsModels::StatsModelTools::all()) all.push_back(std::move(t));
    return all;
}

}  // namespace

TEST(Demonstrations, EveryStatisticsAndFinanceToolRunsOnTheSampleSheetsItAdds) {
    auto tools = statisticsTools();
    ASSERT_EQ(tools.size(), 27u);
    for (auto& t : FinanceStudio::FinanceTools::all()) tools.push_back(std::move(t));
    for (const auto& tool : tools) {
        if (!tool.demo) continue;
        bool readsASheet = false;  // a demonstration that only sets values needs no sample sheet
        FormValues probe(tool.fields);
        tool.demo(*Book({"Data"}).session, probe);
        for (const auto& [key, value] : probe.storage)
            if (auto* r = std::get_if<RangeValue>(&value)) readsASheet = readsASheet || SampleSheets::sheetOf(r->text).has_value();
        if (!readsASheet) continue;
        Book b({"Data"});
        auto model = std::make_shared<ToolSessionModel>("statistics", std::vector<ToolDescriptor>{tool});
        model->loadDemo(tool.id, *b.session);
        const auto& sheets = b.session->workbook().sheets;
        ASSERT_GE(sheets.size(), 2u) << tool.id << ": no sample sheet was added";
        EXPECT_EQ(sheets[0]->name(), "Data") << tool.id;
        EXPECT_EQ(b.session->sheetIndex(), 0) << tool.id << ": the active sheet stays";
        EXPECT_EQ(b.engine().undoLabel(), "Add Sample Data") << tool.id;
        const auto s = b.run(tool, model->formValues(tool.id));
        EXPECT_TRUE(s.is(RunState::Kind::done)) << tool.id << ": " << s.message;
    }
}

TEST(Demonstrations, SampleSheetsAreAddedOnceAndNeverOverAUsersSheet) {
    Book b({"Groups"});
    b.engine().set(0, 0, 0, DiduzCore::CellInput::value(DiduzCore::Value::text("mine")));
    EXPECT_TRUE(SampleSheets::ensure({"groups", "Nowhere"}, *b.session).empty());  // the user's sheet, kept
    EXPECT_EQ(SampleSheets::ensure({"Series", "series", "Regression"}, *b.session),
              (std::vector<std::string>{"Series", "Regression"}));
    EXPECT_TRUE(SampleSheets::ensure({"Series"}, *b.session).empty());
    ASSERT_EQ(b.session->workbook().sheets.size(), 3u);
    EXPECT_EQ(b.at(0, 0, 0).textView(), "mine");
    b.session->undo();
    EXPECT_EQ(b.session->workbook().sheets.size(), 1u);  // one step for the sheets added together
    EXPECT_EQ(SampleSheets::sheetOf("'It''s'!A1:B2"), "It's");
    EXPECT_EQ(SampleSheets::sheetOf("Groups!H1:K4"), "Groups");
    EXPECT_FALSE(SampleSheets::sheetOf("A1:B2"));
}
