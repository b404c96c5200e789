// Pictures of the AI sidebar, each compared with its committed picture (ZELK_UPDATE_GOLDENS=1 writes them
// anew): the idle sidebar with suggestions, a chat answer with a code block and a table, an agent run with
// its timeline, an approval card with its change preview, the modify sheet, a data-sharing card, a
// question card, the report with its usage line and Undo, the AI Studio, the model list and the notice of
// a missing key. They are taken on an X server with pinned fonts: the tests run only with
// ZELK_PICTURE_PLATFORM=xcb (the FeatureAI.PicturesUnderXvfb test sets it under xvfb-run).

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "DiduzUI/Views/tests/PictureTestApp.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "FeatureAI/tests/SidebarFixture.hpp"
#include "FeatureAI/Views/ModelSelector.hpp"
#include "FeatureAI/Views/SidebarView.hpp"

using namespace FeatureAI;
using namespace FeatureAI::Views;
using namespace FeatureAITest;
using DiduzCommands::ChangeSet;
using DiduzCommands::JSONValue;

namespace {

using DiduzUITest::picturePlatform;

// Replaces the source of the accessibility settings for the whole process, so the pictures depend
// on the defaults set here and not on the desktop's preferences.
QApplication& pictureApp() {
    auto& app = DiduzUITest::pictureApp("zelk-ai-pictures");
    // Pictures hold still: the streaming bar does not pulse.
    DiduzUI::ZELK::Accessibility::setSource([] {
        DiduzUI::ZELK::AccessibilitySettings s;
        s.reduceMotion = true;
        return s;
    });
    return app;
}

// A request to write the squares of 1 to 4. The input, the warning and the preview describe the
// same four cells and have to be changed together, or the card would contradict itself.
DiduzAgent::AgentApprovalRequest squaresRequest() {
    DiduzAgent::AgentApprovalRequest r;
    r.id = "ap-1";
    r.callID = "call-1";
    r.tool = "range.write";
    r.commandID = "range.write";
    r.commandTitle = "Write Range";
    // Four rows of one value each, which is the shape of the one-column range B2:B5.
    r.input = JSONValue::parse(R"({"range": "Data!B2:B5", "values": [[1], [4], [9], [16]]})");
    r.reasons = {"it changes cells on Data"};
    r.warnings = {"Numbers supplied by the agent that come neither from your request nor from the workbook: 1, 4, 9, 16."};
    r.canApproveForRun = true;
    ChangeSet preview;
    for (int i = 1; i <= 4; ++i) {
        ChangeSet::CellChange c;
        c.sheet = "Data";
        // The row is one more than the number squared: i = 1 gives B2 with 1, and i = 4 gives B5
        // with 16.
        c.cell = "B" + std::to_string(i + 1);
        c.after = {std::to_string(i * i), JSONValue(i * i)};
        c.contentChanged = true;
        preview.cells.push_back(c);
    }
    // The count is set by hand and has to match the cells added above.
    preview.cellCount = 4;
    preview.recalculation.dependentsChanged = 1;
    // B6 goes from 0 to 30, which is 1 + 4 + 9 + 16; it is the one dependent counted on the line
    // before.
    preview.recalculation.sample.push_back({"Data", 0, "B6", JSONValue(0), JSONValue(30)});
    r.preview = preview;
    return r;
}

// The outcome of the same write, with one change covering the four cells of B2:B5. Every figure is
// fixed, so the usage line reads the same on each run.
DiduzAgent::AgentRunReport squaresReport() {
    DiduzAgent::AgentRunReport r;
    r.status = DiduzAgent::DiduzAgentRunStatus::completed();
    r.modelSummary = "B2:B5 now hold the squares of A2:A5.";
    DiduzAgent::RunChange change;
    change.id = 1;
    change.commandID = "range.write";
    change.summary = "Wrote 4 cells in B2:B5";
    change.ranges = {{"Data", "B2:B5"}};
    r.changes = {change};
    r.totalCellsChanged = 4;
    DiduzAgent::VerificationResult check;
    check.formulasRechecked = 1;
    r.verification = check;
    r.budgets.inputTokens = 5210;
    r.budgets.outputTokens = 312;
    r.budgets.steps = 3;
    r.budgets.toolCalls = 2;
    // Set so that the report card has its Undo to show.
    r.canUndo = true;
    return r;
}

// A test prepares the backend or the selection, calls open(), emits run events, waits with pump()
// and compares with check(). The view is a member here, so it is destroyed before the base fixture
// whose model it shows.
struct Pictures : SidebarFixture {
    std::unique_ptr<AISidebarView> view;

    // The application has to exist before the first widget, hence pictureApp() comes first. Tests
    // that depend on a selection or a default model set it before this call, because the view is
    // drawn and settled here.
    void open(bool expanded = false, int width = 340, int height = 760) {
        pictureApp();
        view = std::make_unique<AISidebarView>(sidebar().shared_from_this(), expanded);
        view->resize(width, height);
        view->show();
        settleView();
    }
    // Runs the model's queue and Qt's events in turn until the condition holds. Reaching the limit
    // is not reported as a failure: the loop just ends, and the assertions or the picture after it
    // have to notice.
    void pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // The model's queue goes first, so the redraws its signals schedule can be handled by
            // the Qt events that follow.
            main.runFor(std::chrono::milliseconds(2));
            QApplication::processEvents();
            if (done()) break;
        }
        // Draws now whatever is still scheduled, so the cards a test looks up next exist; the few
        // event passes after it let the queued layout work finish.
        if (view) view->refreshNow();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    // Until the model's queue is empty and the view has its final shape.
    void settleView() {
        // A failed assertion here returns from this helper only; the calling test goes on to its
        // comparison.
        ASSERT_TRUE(DiduzUITest::settled(
            [&] {
                main.runFor(std::chrono::milliseconds(2));
                if (view) view->refreshNow();
            },
            [&] { return !main.hasPending(); }))
            << "the sidebar kept changing shape";
    }
    // Settles the whole sidebar even when only one card is compared, since the card's size follows
    // from the column around it.
    void check(QWidget* widget, const std::string& name) {
        settleView();
        // The name is the middle of the file name: "idle" is compared with ai-idle.png.
        const auto problem = DiduzUITest::comparePicture(*widget, std::filesystem::path(ZELK_TEST_FIXTURES) / ("ai-" + name + ".png"));
        // An expectation and not an assertion, so a test that takes several pictures reports each
        // one that differs.
        EXPECT_FALSE(problem) << *problem;
    }
    // The opening shared by the run tests: start, first turn, one read call and a sentence of
    // text. The run is left unfinished, so each test can add the approval, question, disclosure or
    // report it needs.
    std::shared_ptr<RunState> squaresRun() {
        const auto run = startRun();
        emit(run, TK::RunStarted{run->goal, "Tiny Local", "native", "balanced", {}, 0, 0});
        emit(run, TK::ModelTurnStarted{1});
        // The read has its own id, "call-0", while the write in squaresRequest() uses "call-1", so
        // the two calls stay distinct in one run.
        DiduzAgent::ToolCallInfo read{"call-0", "range.read", std::string("range.read"), "Data!A2:A5", JSONValue::object()};
        emit(run, TK::ToolCallStarted{read});
        emit(run, TK::ModelText{"A2:A5 hold 1, 2, 3 and 4. I will write their squares into B2:B5."});
        return run;
    }
};

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself,
// ahead of open(), and not in a helper.
#define REQUIRE_DISPLAY() \
    if (!picturePlatform()) GTEST_SKIP() << "pictures are taken under Xvfb (ZELK_PICTURE_PLATFORM=xcb)"

}  // namespace

TEST_F(Pictures, IdleSidebarWithSuggestions) {
    REQUIRE_DISPLAY();
    // Selected before the view opens, so its first drawing already has A2:A5 to work from.
    session->select(range("A2:A5"), cell("A2"), 0);
    open();
    check(view.get(), "idle");
}

TEST_F(Pictures, ChatAnswerWithCodeAndTable) {
    REQUIRE_DISPLAY();
    backend->defaultModel_ = appleModel();
    // One delta carries the whole answer, with a heading, bold text, a table, a code block, a list
    // and a link, so a single picture covers them all.
    backend->chatScript = {HalyxCore::StreamEvent::textDelta(
        "## Squares\nThe values in **A2:A5** and their squares:\n\n| A | A² |\n|---|---|\n| 1 | 1 |\n| 2 | 4 |\n| 3 | 9 |\n| 4 | 16 |\n\n"
        "In B2, fill down:\n\n```excel\n=A2^2\n```\n- Works for any row\n- See [the guide](https://example.com/squares)")};
    open();
    sidebar().submit("Show the squares of A2:A5");
    // An answer that exists may still be receiving text, so the wait also asks that the model is
    // no longer busy.
    pump([&] { return sidebar().chatAnswer.get() && !sidebar().isBusy(); });
    check(view.get(), "chat-answer");
}

TEST_F(Pictures, AgentRunWithItsTimeline) {
    REQUIRE_DISPLAY();
    open();
    sidebar().expandsActivity.set(true);
    const auto run = squaresRun();
    // The text is the last event squaresRun() emits, so waiting for it gives the earlier ones time
    // to arrive.
    pump([&] { return !run->answerText().empty(); });
    check(view.get(), "agent-run");
}

TEST_F(Pictures, ApprovalCardWithTheChangePreview) {
    REQUIRE_DISPLAY();
    // Taller than the usual 760, to give the approval card with its preview more room.
    open(false, 340, 900);
    const auto run = squaresRun();
    emit(run, TK::ApprovalRequested{squaresRequest()});
    pump([&] { return !run->approvals.get().empty(); });
    auto* block = view->findChild<RunBlockView*>();
    // Checked with an assertion, because the lines below take the first card without looking.
    ASSERT_TRUE(block && !block->approvalCards().empty());
    check(block->approvalCards()[0], "approval");

    // In a pane narrower than the card's single row of buttons, the card keeps to the column: its
    // buttons and its warning end inside it.
    for (const int width : {300, 260}) {
        SCOPED_TRACE(width);
        view->resize(width, 900);
        settleView();
        auto* conversation = view->conversation();
        // The viewport is measured and not the content, because content that is too wide would
        // grow along with the card and hide the overflow.
        const int column = conversation->viewport()->width();
        auto* card = block->approvalCards()[0];
        // Maps the card's right edge into the content's coordinates: a card starting at 12 and 270
        // wide ends at 282, which fits a column of 300.
        EXPECT_LE(card->mapTo(conversation->widget(), QPoint(card->width(), 0)).x(), column);
        for (auto* child : card->findChildren<QWidget*>()) {
            // Hidden children are passed over, as their geometry need not follow the current
            // layout. Only buttons and labels are measured, the parts a user would see cut off.
            if (!child->isVisible() || !(qobject_cast<QPushButton*>(child) || qobject_cast<QLabel*>(child))) continue;
            const QPoint right = child->mapTo(conversation->widget(), QPoint(child->width(), 0));
            EXPECT_LE(right.x(), column) << child->metaObject()->className() << " " << child->objectName().toStdString();
        }
    }
}

TEST_F(Pictures, TheModifySheet) {
    REQUIRE_DISPLAY();
    open();
    const auto run = squaresRun();
    emit(run, TK::ApprovalRequested{squaresRequest()});
    pump([&] { return !run->approvals.get().empty(); });
    auto* block = view->findChild<RunBlockView*>();
    ASSERT_TRUE(block && !block->approvalCards().empty());
    auto* sheet = block->approvalCards()[0]->openModifySheet();
    // Valid JSON, but an array where the tool's input is an object, so the picture holds what the
    // sheet shows after a preview of such input.
    sheet->editor()->setPlainText("[\"not an object\"]");
    sheet->previewAgain();
    check(sheet, "modify-sheet");
    // Ends the sheet before the fixture takes down the view it was opened from.
    sheet->reject();
}

TEST_F(Pictures, ADisclosureCard) {
    REQUIRE_DISPLAY();
    open();
    const auto run = squaresRun();
    DiduzAgent::DisclosureProposal p;
    p.runID = run->id;
    p.turn = 2;
    p.workbookCharacters = 184;
    p.newWorkbookCharacters = 96;
    p.content = "{\"messages\": [...]}";
    p.sha256 = "9f2c1d0b7a3e";
    std::vector<DiduzAI::DataDisclosure::Item> items;
    DiduzAI::DataDisclosure::Item values;
    values.kind = DiduzAI::DataDisclosure::ItemKind::range;
    values.sheet = "Data";
    values.range = "A2:A5";
    values.detail = "values";
    DiduzAI::DataDisclosure::Item names;
    names.kind = DiduzAI::DataDisclosure::ItemKind::workbookMetadata;
    names.detail = "sheet names and headers";
    // The id is random, so the map entry and the event below must both take it from this object.
    // The empty date keeps the picture independent of the day it is taken.
    p.disclosure = DiduzAI::DataDisclosure(Platform::Uuid::random(), DiduzAI::ProviderIdentity(HalyxCore::ProviderKind::openAI), {values, names}, 4,
                                           184, HalyxCore::Date{});
    {
        // The proposal is stored before the event is emitted, because the event carries the id,
        // digest and counts but neither the content nor the list of items.
        std::lock_guard g(backend->lock);
        backend->proposals[p.disclosure.id] = p;
    }
    emit(run, TK::DisclosureRequested{p.disclosure.id, 2, "OpenAI", p.sha256, 184, 96});
    pump([&] { return run->disclosure.get().has_value(); });
    auto* card = view->findChild<DisclosureCard*>();
    ASSERT_NE(card, nullptr);
    check(card, "disclosure");
}

TEST_F(Pictures, AQuestionCard) {
    REQUIRE_DISPLAY();
    open();
    const auto run = squaresRun();
    DiduzAgent::AgentQuestion q;
    q.id = "call-q";
    q.runID = run->id;
    q.question = "B2:B5 already hold values. Replace them?";
    // Two answers of different length, so the card shows how it lays out unequal choices.
    q.options = {"Replace them", "Write into C2:C5 instead"};
    emit(run, TK::Question{q});
    pump([&] { return run->question.get().has_value(); });
    auto* card = view->findChild<QuestionCard*>();
    ASSERT_NE(card, nullptr);
    check(card, "question");
}

TEST_F(Pictures, TheReportWithUsageAndUndo) {
    REQUIRE_DISPLAY();
    open();
    const auto run = squaresRun();
    // Ends the run with the report, so the block has a report card to find once the wait is over.
    emit(run, TK::Finished{squaresReport()});
    pump([&] { return run->report.get().has_value(); });
    auto* block = view->findChild<RunBlockView*>();
    ASSERT_TRUE(block && block->reportCard());
    check(block->reportCard(), "report");
}

TEST_F(Pictures, TheAIStudio) {
    REQUIRE_DISPLAY();
    // At 1000 wide the conversation column takes 460 and the inspector the rest, so this picture
    // covers the wide layout, with the timeline in the inspector and the approval card in the
    // conversation.
    open(true, 1000, 700);
    const auto run = squaresRun();
    emit(run, TK::ApprovalRequested{squaresRequest()});
    pump([&] { return !run->approvals.get().empty(); });
    check(view.get(), "studio");
}

TEST_F(Pictures, TheModelListOpen) {
    REQUIRE_DISPLAY();
    open();
    view->header()->selector()->toggleList();
    // Waits until loading has ended, so the list is not pictured half filled.
    pump([&] { return !sidebar().isLoadingModels.get(); });
    auto* list = view->header()->selector()->list();
    ASSERT_NE(list, nullptr);
    // Fits the list to the rows it now holds before it is compared.
    list->adjustSize();
    check(list, "model-list");
    list->close();
}

TEST_F(Pictures, TheNoticeOfAMissingKey) {
    REQUIRE_DISPLAY();
    backend->defaultModel_ = cloudModel();
    // The exception is made without being thrown here and handed to the backend as its reason to
    // refuse a start. It is set before the request is submitted, so the first start already meets
    // it.
    backend->refuseStart =
        std::make_exception_ptr(std::runtime_error("No API key is saved for OpenAI. Add one in AI Providers to use its models."));
    open();
    sidebar().submit("Put the squares of A2:A5 into B2:B5");
    // Waits for both the notice and the end of the work, so the composer is pictured at rest.
    pump([&] { return lastNotice() != nullptr && !sidebar().isBusy(); });
    check(view.get(), "missing-key");
}

// In a narrow pane every card wraps to the pane's width: the review card's buttons take a second line,
// and model text holding long unbroken tokens breaks them instead of widening the column.
TEST_F(Pictures, CardsWrapToThePaneWidth) {
    REQUIRE_DISPLAY();
    open(false, 320, 760);
    const auto run = squaresRun();
    // Follows the text squaresRun() has already sent. The path and the digest contain no spaces,
    // so wrapping at words alone could not fit them in the column.
    emit(run, TK::ModelText{"The file is /home/someone/Documents/Quarterly-reports/2026/sales_by_region_and_product_final_v3.xlsx, "
                            "digest 9f2c1d0b7a3e44f0c9b81d2e6a7f5c3b9e0d1a2b3c4d5e6f7a8b9c0d1e2f3a4b."});
    DiduzAgent::DisclosureProposal p;
    p.runID = run->id;
    p.turn = 2;
    p.workbookCharacters = 184;
    p.content = "{}";
    p.sha256 = "9f2c1d0b7a3e";
    // The list of items is empty, as this test is about the width of the card and not about what
    // it lists.
    p.disclosure = DiduzAI::DataDisclosure(Platform::Uuid::random(), DiduzAI::ProviderIdentity(HalyxCore::ProviderKind::openAI), {}, 4,
                                           184, HalyxCore::Date{});
    {
        std::lock_guard g(backend->lock);
        backend->proposals[p.disclosure.id] = p;
    }
    emit(run, TK::DisclosureRequested{p.disclosure.id, 2, "OpenAI", p.sha256, 184, 96});
    pump([&] { return run->disclosure.get().has_value(); });
    // The same view is resized from one width to the other, so the second pass also checks that
    // the cards lay themselves out again when the pane grows.
    for (const int width : {320, 480}) {
        SCOPED_TRACE(width);
        view->resize(width, 760);
        settleView();
        auto* conversation = view->conversation();
        const int column = conversation->viewport()->width();
        // A resizable scroll area makes its content wider than the viewport only when the
        // content's minimum width demands it, so this fails as soon as one part refuses to shrink.
        EXPECT_LE(conversation->widget()->width(), column) << "the column is no wider than the pane";
        for (auto* button : conversation->widget()->findChildren<QPushButton*>()) {
            // A hidden button may keep a position from an earlier layout, so it is not measured.
            if (!button->isVisible()) continue;
            const QPoint right = button->mapTo(conversation->widget(), QPoint(button->width(), 0));
            EXPECT_LE(right.x(), column) << button->text().toStdString();
        }
        // Compared inside the loop, giving one picture for each width: narrow-320 and narrow-480.
        check(view.get(), "narrow-" + std::to_string(width));
    }
}
