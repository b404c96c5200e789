// Pictures of the assistant pane, each compared with its committed picture (ZELK_UPDATE_GOLDENS=1 writes
// them anew): unavailable without a local model, a checked formula suggestion, a description with the
// data profile, a chart suggestion, a plan, a Python suggestion with a syntax error, a review with
// findings, and an error card. They are taken on an X server: the tests run only with
// ZELK_PICTURE_PLATFORM=xcb (the FeatureIntelligence.PicturesUnderXvfb test sets it under xvfb-run).

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <cairo.h>
#include <QApplication>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIntelligence/tests/support/ScriptedBackend.hpp"
#include "DiduzUI/Grid/GoldenImage.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "FeatureIntelligence/Views/AssistantPanel.hpp"

using namespace FeatureIntelligence;
namespace DI = DiduzIntelligence;

namespace {

// Gives null for an empty variable as well as an unset one, so ZELK_PICTURE_PLATFORM= skips the
// tests too.
const char* platform() {
    const char* p = std::getenv("ZELK_PICTURE_PLATFORM");
    return p && *p ? p : nullptr;
}

// One QApplication serves every test in the process: the first call builds it, later calls return
// the same one, and it is not deleted. argc and argv are static because QApplication keeps
// referring to them for as long as it lives. The first call needs platform() to be non-null.
QApplication& app() {
    static int argc = 1;
    static char name[] = "zelk-assistant-pictures";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        // Qt picks its platform plugin while the QApplication is constructed, so the variable has
        // to be set before that.
        qputenv("QT_QPA_PLATFORM", platform());
        auto* a = new QApplication(argc, argv);
        // The font decides text widths and line breaks, so it is fixed here rather than taken from
        // the desktop.
        QApplication::setFont(QFont("Liberation Sans", 11));
        return a;
    }();
    return *instance;
}

// Members are destroyed in reverse order: the panel goes first, then the model and backend, and
// last the base fixture with the session that the panel was given.
struct Picture : DiduzUITest::SessionFixture {
    std::shared_ptr<DI::Testing::ScriptedBackend> backend = std::make_shared<DI::Testing::ScriptedBackend>();
    std::shared_ptr<AssistantModel> model;
    std::unique_ptr<Views::AssistantPanel> panel;

    Picture() : SessionFixture({"Sales"}) {
        app();
        DiduzEngine::bootstrap();
        const char* rows[][3] = {{"Region", "Month", "Revenue"}, {"North", "Jan", "1200"}, {"South", "Jan", "950"},
                                 {"North", "Feb", "1310"}, {"South", "Feb", "1020"}, {"West", "Feb", "780"}};
        // Builds each address from the column letter and the one-based row, so r = 1, c = 2 puts
        // "1200" in C2. One letter is enough for these three columns.
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 3; ++c) put(std::string(1, char('A' + c)) + std::to_string(r + 1), rows[r][c]);
        // Row 7 stays empty, so the total stands apart from the table. It comes to 5260, and the
        // recalculation is waited for so that the value exists before a test opens the pane.
        put("C8", "=SUM(C2:C6)");
        session->recalculateAndWait(false);
        model = std::make_shared<AssistantModel>(std::make_shared<DI::Intelligence>(backend, "en_US", DiduzCore::FunctionRegistry::standard()));
    }

    void open(AssistantTask task, const std::string& cell) {
        // The parameter named cell hides the fixture's method, hence this->cell.
        session->select(range(cell), this->cell(cell));
        model->task.set(task);
        panel = std::make_unique<Views::AssistantPanel>(model, *session);
        panel->resize(340, 600);
        panel->show();
        // The context and, for a review, the auditor's findings come from the thread pool: the picture is
        // taken once both are in, or a late answer would replace what the test shows.
        pump([&] { return model->availability.get() && !model->isReadingContext.get() && !model->isAuditing.get(); });
    }
    // Alternates between the session's main queue and Qt's events, because results from the thread
    // pool need both to reach the model and the widgets. It gives up after 20 seconds and returns
    // either way, without telling the caller which happened.
    void pump(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end) {
            main.processPending();
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Puts the model in the state of a completed run without asking the backend. Tests fill in the
    // results first, then call this.
    void finish(AssistantTask task) {
        model->outputTask.set(task);
        model->phase.set(AssistantPhase::finished());
    }
    void check(const std::string& name) {
        panel->sync();
        QApplication::processEvents();
        // The whole pane, as tall as its content at the inspector's width.
        auto* content = panel->widget();
        // A tall first size lets the content lay itself out at the final width before its height
        // is measured.
        panel->resize(340, 2000);
        QApplication::processEvents();
        int height = std::min(1400, content->heightForWidth(panel->viewport()->width()));
        panel->resize(340, height);
        QApplication::processEvents();
        // Whatever the estimate left over still scrolls: grow by that much.
        for (int i = 0; i < 5 && panel->verticalScrollBar()->maximum() > 0 && height < 1400; ++i) {
            // A pane 700 high that can still scroll by 24 becomes 724. Each resize may change the
            // layout, so the range is read again, for at most five rounds and never beyond 1400.
            height = std::min(1400, height + panel->verticalScrollBar()->maximum());
            panel->resize(340, height);
            QApplication::processEvents();
        }
        panel->sync();
        QApplication::processEvents();
        // This format has the same pixel layout as CAIRO_FORMAT_ARGB32, so cairo can read the
        // pixels without conversion.
        QImage image = panel->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The surface borrows the image's memory and does not copy it, so the image must outlive
        // it and stay unmodified meanwhile.
        cairo_surface_t* surface = cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, image.width(),
                                                                       image.height(), static_cast<int>(image.bytesPerLine()));
        const char* update = std::getenv("ZELK_UPDATE_GOLDENS");
        // An unset or empty variable, or the value 0, compares; any other value updates the
        // picture.
        const auto problem = DiduzUI::checkGolden(surface, std::filesystem::path(ZELK_TEST_FIXTURES) / ("assistant-" + name + ".png"),
                                                  update && *update && std::string(update) != "0", 0.004);
        cairo_surface_destroy(surface);
        EXPECT_FALSE(problem) << *problem;
    }
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the test running. It must come before the Picture, whose constructor hands platform() to
// Qt.
#define REQUIRE_DISPLAY() \
    if (!platform()) GTEST_SKIP() << "pictures are taken under Xvfb (ZELK_PICTURE_PLATFORM=xcb)"

TEST(AssistantPictures, UnavailableWithoutALocalModel) {
    REQUIRE_DISPLAY();
    Picture f;
    // Set before open(), which waits for an availability answer; "unavailable" counts as one.
    f.backend->available = DI::IntelligenceAvailability::unavailable(DI::UnavailableReason::Kind::modelNotReady);
    f.open(AssistantTask::explain, "C8");
    f.check("unavailable");
}

TEST(AssistantPictures, FormulaSuggestionChecked) {
    REQUIRE_DISPLAY();
    Picture f;
    f.open(AssistantTask::suggest, "C9");
    f.model->request.set("average revenue in February");
    DI::FormulaSuggestion s;
    s.id = 0;
    s.rawText = "=AVERAGEIF(B2:B6,\"Feb\",C2:C6)";
    s.explanation = "Averages the revenue of the rows whose month is Feb.";
    s.validation.status = DI::FormulaValidation::Status::valid;
    s.validation.formula = s.rawText;
    // The February rows give (1310 + 1020 + 780) / 3 = 1036.67.
    s.validation.value = DiduzCore::Value::num(1036.6666666667);
    DI::FormulaSuggestion bad;
    bad.id = 1;
    // AVERAGEIFS takes the range to average and then pairs of range and criterion; here the
    // criterion is absent, which leaves two arguments.
    bad.rawText = "=AVERAGEIFS(C2:C6,B2:B6)";
    bad.validation.formula = bad.rawText;
    bad.validation.failedStage = DI::FormulaValidation::Stage::functions;
    bad.validation.reason = "AVERAGEIFS expects 3 to 255 arguments but got 2.";
    f.model->target.set(InsertTarget{0, 0, f.cell("C9"), "Sales"});
    f.model->suggestions.set({s, bad});
    f.finish(AssistantTask::suggest);
    f.check("formula-suggestion");
}

TEST(AssistantPictures, DescriptionWithItsProfile) {
    REQUIRE_DISPLAY();
    Picture f;
    f.open(AssistantTask::describe, "A2");
    // The statements agree with the fixture's rows: North has 1200 against 950 in Jan and 1310
    // against 1020 in Feb.
    f.model->answer.set("The table lists **revenue** by region and month.\n\n- North leads in both months.\n- West appears only in Feb.");
    f.model->unverifiedNumbers.set(std::vector<std::string>{});
    f.finish(AssistantTask::describe);
    f.check("description");
}

TEST(AssistantPictures, ChartSuggestion) {
    REQUIRE_DISPLAY();
    Picture f;
    f.open(AssistantTask::charts, "A2");
    // The second suggestion has an empty title and explanation, so the picture also covers a card
    // without them.
    f.model->charts.set({{0, DI::ChartKind::column, "Revenue by region", "Region", {"Revenue"}, "Compares the regions side by side."},
                         {1, DI::ChartKind::line, "", "Month", {"Revenue"}, ""}});
    f.finish(AssistantTask::charts);
    f.check("charts");
}

TEST(AssistantPictures, Plan) {
    REQUIRE_DISPLAY();
    Picture f;
    f.open(AssistantTask::plan, "A2");
    f.model->request.set("one row per region with its total");
    // Step 1 produces "Total" but step 2 sorts by "Totals", which is the mismatch its issue text
    // reports.
    f.model->plan.set({{1, DI::PlanOperation::groupBy, {"Region"}, {"Total"}, "Sum Revenue per region.", {}},
                       {2, DI::PlanOperation::sort, {"Totals"}, {}, "Largest first.", {"Column \"Totals\" does not exist at this step."}}});
    f.finish(AssistantTask::plan);
    f.check("plan");
}

TEST(AssistantPictures, PythonWithASyntaxError) {
    REQUIRE_DISPLAY();
    Picture f;
    f.open(AssistantTask::python, "A1");
    f.model->request.set("plot revenue by month");
    // The last line opens three parentheses and closes two, leaving the one after plot open. The
    // check's result is written by hand to match; no interpreter runs.
    f.model->python.set(DI::PythonSuggestion{"import zelk\ndf = zelk.active_diduz().range(\"A1:C6\").to_dataframe()\nzelk.plot(df.groupby(\"Month\").sum()",
                                             "Reads the table and plots the monthly totals.",
                                             DI::PythonSuggestion::SyntaxCheck::failed("line 3: '(' was never closed"), {"plot"}});
    f.finish(AssistantTask::python);
    f.check("python");
}

TEST(AssistantPictures, ReviewWithFindings) {
    REQUIRE_DISPLAY();
    Picture f;
    f.open(AssistantTask::review, "A1");
    // Set after open() has waited for the auditor, so these replace its findings. The cells they
    // name are not filled in the fixture.
    f.model->findings.set(std::vector<DI::AuditFindingSummary>{
        {"F1", "Constant in formula", "warning", "Sales!D2", "=C2*1.2", "", ""},
        {"F2", "Error value", "error", "Sales!E4", "#DIV/0!", "", ""}});
    // Review items point to findings by id, so F2 and F1 match the list above, while F7 stands for
    // a discarded item with no such finding. The closing 2, 2 means both findings were given to
    // the model.
    f.model->review.set(DI::ErrorReview{"Two findings deserve a look; the error comes first.",
                                        {{"F2", 1, "E4 divides by an empty cell.", "Guard the division with IF."},
                                         {"F1", 2, "The 1.2 factor is typed into the formula.", "Move it to an input cell."}},
                                        {"F7"}, 2, 2});
    f.finish(AssistantTask::review);
    f.check("review");
}

TEST(AssistantPictures, ErrorCard) {
    REQUIRE_DISPLAY();
    Picture f;
    f.open(AssistantTask::explain, "C8");
    // finish() would set the finished phase, so the output task is set directly and the phase
    // becomes a failure.
    f.model->outputTask.set(AssistantTask::explain);
    f.model->phase.set(AssistantPhase::failed(DI::IntelligenceError::guardrailViolation()));
    f.check("error");
}

}  // namespace
