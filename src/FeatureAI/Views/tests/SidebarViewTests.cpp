// The AI sidebar's views over a window's model and the scripted backend, under Qt's offscreen platform:
// the idle view, the composer's send and stop, a streamed chat answer, an agent run's approval card
// answered through the view, the header's menus and the studio layout.

#include <algorithm>

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "FeatureAI/Views/ModelSelector.hpp"
#include "FeatureAI/Views/RunCards.hpp"
#include "FeatureAI/Views/RunTexts.hpp"
#include "FeatureAI/Views/SidebarView.hpp"
#include "FeatureAI/Views/tests/BusElements.hpp"
#include "FeatureAI/tests/SidebarFixture.hpp"

using namespace FeatureAI;
using namespace FeatureAI::Views;
using namespace FeatureAITest;
using namespace FeatureAIViewsTest;

namespace {

struct SidebarViewTest : SidebarFixture {
    std::unique_ptr<AISidebarView> view;

    void open(bool expanded = false, int width = 340) {
        DiduzUITest::app();
        view = std::make_unique<AISidebarView>(sidebar().shared_from_this(), expanded);
        view->resize(width, 700);
        view->show();
        layOut();
    }
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            main.runFor(std::chrono::milliseconds(2));
            QApplication::processEvents();
            if (done()) {
                view->refreshNow();
                return true;
            }
        }
        view->refreshNow();
        return false;
    }
    // Opens the header's model list and waits until the models are listed; answers the list, or nullptr
    // when it did not open.
    ModelListView* openModelList() {
        auto* selector = view->header()->selector();
        selector->toggleList();
        if (!selector->list()) return nullptr;
        pump([&] { return !sidebar().isLoadingModels.get(); });
        selector->list()->adjustSize();
        return selector->list();
    }
    // Until the model's queue is empty and the view and its popups have their final shapes.
    void layOut() {
        ASSERT_TRUE(DiduzUITest::settled(
            [&] {
                main.runFor(std::chrono::milliseconds(2));
                view->refreshNow();
            },
            [&] { return !main.hasPending(); }))
            << "the sidebar kept changing shape";
    }
    template <class W>
    W* find(const char* name) {
        return view->findChild<W*>(QString::fromUtf8(name));
    }
    bool shows(const QString& text) {
        for (auto* l : view->findChildren<QLabel*>())
            if (l->isVisibleTo(view.get()) && l->text().contains(text)) return true;
        return false;
    }
};

}  // namespace

TEST_F(SidebarViewTest, IdleSuggestionsAndTheComposer) {
    backend->defaultModel_ = appleModel();
    open();
    EXPECT_TRUE(view->conversation()->idle()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->findChildren<QPushButton*>(QRegularExpression("^ai-suggestion-")).isEmpty());
    EXPECT_NE(view->header()->studioButton(), nullptr) << "the sidebar offers the studio";

    auto* prompt = view->composer()->prompt();
    prompt->setPlainText("  \n ");
    EXPECT_FALSE(view->composer()->sendOrStop()->isEnabled());
    QTest::keyClick(prompt, Qt::Key_Return);
    EXPECT_TRUE(sidebar().items.get().empty()) << "a blank draft sends nothing";

    backend->chatScript = {HalyxCore::StreamEvent::textDelta("| a | b |\n|---|---|\n| 1 | 2 |\n\n```\ncode\n```")};
    prompt->setPlainText("  What is in A2?\n");
    EXPECT_TRUE(view->composer()->sendOrStop()->isEnabled());
    QTest::keyClick(prompt, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(pump([&] { return sidebar().chatAnswer.get() && !sidebar().isBusy(); }));
    EXPECT_EQ(sidebar().items.get().front().as<ConversationItem::User>()->text, "What is in A2?");
    EXPECT_TRUE(prompt->toPlainText().isEmpty());
    auto* answer = view->findChild<ChatAnswerView*>();
    ASSERT_NE(answer, nullptr);
    layOut();
    ASSERT_EQ(answer->markdown()->shownBlocks().size(), 2u);
    EXPECT_EQ(answer->markdown()->shownBlocks()[0].kind, MarkdownBlock::Kind::table);
    EXPECT_FALSE(view->conversation()->idle()->isVisibleTo(view.get()));
}

// The prompt shows its whole placeholder in a narrow sidebar, holds a line of text without a scroll bar,
// and scrolls only past seven lines.
// The context chip and the idle suggestions follow a selection made on the grid, without a click in
// the sidebar.
TEST_F(SidebarViewTest, TheChipsAndSuggestionsFollowTheSelection) {
    open();
    // The newest chip and suggestions: those the row dropped when drawn again may still wait for deletion.
    auto chipTexts = [&] {
        QString last;
        for (auto* b : view->composer()->chips()->findChildren<QPushButton*>())
            if (b->text().startsWith(QStringLiteral("Selection:"))) last = b->text();
        return last;
    };
    auto suggestions = [&] {
        QStringList out;
        for (auto* b : view->findChildren<QPushButton*>(QRegularExpression("^ai-suggestion-")))
            if (!b->testAttribute(Qt::WA_WState_ExplicitShowHide) || !b->isHidden()) out << b->objectName();
        return out.join(QStringLiteral("|"));
    };
    // The model lists and the audit that showing the sidebar starts are done: nothing of the model's own
    // redraws the view after this.
    pump([&] { return sidebar().audit.get().has_value() && !sidebar().isLoadingModels.get(); });
    layOut();
    EXPECT_TRUE(chipTexts().contains(QStringLiteral("Selection: A1"))) << chipTexts().toStdString();
    EXPECT_FALSE(suggestions().contains(QStringLiteral("add-totals"))) << suggestions().toStdString();

    DiduzUI::SheetSelection selection;
    selection.active = selection.anchor = DiduzCore::CellRef{1, 0};
    selection.ranges = {DiduzCore::RangeRef{1, 0, 4, 0}};
    session->setSelection(selection);
    EXPECT_TRUE(pump([&] { return chipTexts().contains(QStringLiteral("Selection: A2:A5")); }, std::chrono::seconds(2)))
        << chipTexts().toStdString();
    EXPECT_TRUE(suggestions().contains(QStringLiteral("add-totals"))) << suggestions().toStdString();
}

TEST_F(SidebarViewTest, ThePromptFitsItsPlaceholderAndItsLines) {
    open(false, 260);
    auto* prompt = view->composer()->prompt();
    const int lineHeight = prompt->fontMetrics().lineSpacing();
    const int empty = prompt->height();
    prompt->setPlainText("hi");
    layOut();
    EXPECT_GE(empty - prompt->height(), lineHeight) << "the placeholder wraps onto a second line";
    EXPECT_GE(prompt->viewport()->height(), lineHeight);
    EXPECT_FALSE(prompt->verticalScrollBar()->isVisible());
    prompt->setPlainText("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
    layOut();
    EXPECT_GE(prompt->viewport()->height(), 7 * lineHeight);
    EXPECT_LT(prompt->viewport()->height(), 8 * lineHeight);
    EXPECT_TRUE(prompt->verticalScrollBar()->isVisible());
}

// The context chips tell an assistive technology whether their part goes along and what pressing does.
TEST_F(SidebarViewTest, TheContextChipsSayWhetherTheyAreIncludedAndWhatPressingDoes) {
    open();
    const auto chip = [&]() -> QPushButton* {  // the row's newest, not one it dropped when drawn again
        QPushButton* last = nullptr;
        for (auto* b : view->composer()->findChildren<QPushButton*>())
            if (b->text().startsWith("Sheet:")) last = b;
        return last;
    };
    ASSERT_NE(chip(), nullptr);
    EXPECT_EQ(chip()->accessibleDescription().toStdString(), "Included. Removes it from the context");
    QTest::mouseClick(chip(), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return !sidebar().includeSheetSample.get(); }));
    layOut();  // the row is drawn again with the new state
    ASSERT_NE(chip(), nullptr);
    EXPECT_EQ(chip()->accessibleDescription().toStdString(), "Not included. Adds it to the context");
}

TEST_F(SidebarViewTest, AnAgentRunIsApprovedThroughItsCardAndStopsOnEscape) {
    open();
    const auto run = startRun();
    layOut();
    emit(run, TK::ApprovalRequested{approvalRequest("ap-1", {"B2", "B3"})});
    ASSERT_TRUE(pump([&] { return !run->approvals.get().empty(); }));
    auto* block = view->findChild<RunBlockView*>();
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->approvalCards().size(), 1u);
    EXPECT_EQ(view->composer()->sendOrStop()->objectName(), QStringLiteral("ai-stop"));
    QTest::mouseClick(block->approvalCards()[0]->findChild<QPushButton*>("ai-approve"), Qt::LeftButton);
    ASSERT_TRUE(pump([&] {
        std::lock_guard g(backend->lock);
        return !backend->approvals.empty();
    }));
    EXPECT_TRUE(block->approvalCards().empty()) << "the card goes as soon as it is answered";
    EXPECT_EQ(backend->approvals[0].second, DiduzAgent::AgentApprovalDecision::approve());

    QTest::keyClick(view->composer()->prompt(), Qt::Key_Escape);
    EXPECT_TRUE(pump([&] {
        std::lock_guard g(backend->lock);
        return !backend->cancelled.empty();
    }));
}

// "Technical details" belongs to the window: switched in one finished run's timeline (or from More), every
// timeline shows its technical rows and raw-event buttons at once, and a timeline opened again later keeps
// the switch as it was set.
TEST_F(SidebarViewTest, TechnicalDetailsReachEveryTimelineAndStaySet) {
    open();
    std::vector<std::shared_ptr<RunState>> runs;
    for (int i = 0; i < 2; ++i) {
        const auto run = startRun();
        emit(run, TK::ModelTurnStarted{});
        emit(run, TK::RequestSent{});
        emit(run, finished(DiduzAgent::DiduzAgentRunStatus::completed(), "Done."));
        ASSERT_TRUE(pump([&] { return run->report.get().has_value() && !run->isRunning(); }));
        runs.push_back(run);
    }
    layOut();
    const auto blocks = view->findChildren<RunBlockView*>();
    ASSERT_EQ(blocks.size(), 2);
    // Rows shown by a timeline, and how many of its raw-event buttons a user can see.
    const auto shown = [&](const RunBlockView* block) {
        int rows = 0, raw = 0;
        for (const auto* row : block->activity()->rowViews()) {
            ++rows;
            for (auto* b : row->findChildren<QToolButton*>())
                raw += b->accessibleName() == QStringLiteral("Raw event") && b->isVisibleTo(view.get());
        }
        return std::pair{rows, raw};
    };
    auto* activity = blocks[0]->activity();
    ASSERT_NE(activity, nullptr);
    auto* toggle = activity->findChild<QPushButton*>("ai-activity-toggle");
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(activity->expanded());
    const auto [plainRows, plainRaw] = shown(blocks[0]);
    EXPECT_EQ(plainRaw, 0);
    auto* technicalSwitch = activity->findChild<QCheckBox*>();
    ASSERT_NE(technicalSwitch, nullptr);
    EXPECT_FALSE(technicalSwitch->isChecked());

    QTest::mouseClick(technicalSwitch, Qt::LeftButton, {}, QPoint(6, technicalSwitch->height() / 2));
    layOut();
    EXPECT_TRUE(sidebar().showsTechnical.get());
    EXPECT_TRUE(technicalSwitch->isChecked());
    for (const auto* block : blocks) {
        const auto [rows, raw] = shown(block);
        EXPECT_EQ(rows, plainRows + 1) << "the request row joins every timeline";
        EXPECT_EQ(raw, block == blocks[0] ? rows : 0) << "raw events show where the timeline is open";
    }
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(technicalSwitch->isChecked()) << "closed and opened again, the switch stays on";
    EXPECT_EQ(shown(blocks[0]).second, plainRows + 1);

    // More ▸ Technical details turns it off again, everywhere.
    auto* more = view->header()->moreMenu()->findChild<QAction*>("ai-technical");
    ASSERT_NE(more, nullptr);
    Q_EMIT view->header()->moreMenu()->aboutToShow();
    EXPECT_TRUE(more->isChecked());
    more->trigger();
    layOut();
    EXPECT_FALSE(technicalSwitch->isChecked());
    for (const auto* block : blocks) EXPECT_EQ(shown(block), std::pair(plainRows, 0));
}

// Closing the sidebar's pane is not closing the window: a client's run shown there goes on waiting for the
// user, and its approval card is back when the pane opens again.
TEST_F(SidebarViewTest, ClosingThePaneLeavesAClientsRunWaitingForTheUser) {
    DiduzAIHost::AgentHost::RunInfo info;
    info.id = Platform::Uuid::random();
    info.workbook = backend->workbook;
    info.origin = DiduzAIHost::AgentHost::Origin::api;
    info.clientName = "client";
    info.goal = "Fill B2:B3.";
    backend->hubs[info.id] = DiduzAgent::EventHub::make(info.id);
    backend->running = {info};
    open();
    ASSERT_TRUE(pump([&] { return sidebar().runs().size() == 1; }));
    const auto run = sidebar().runs()[0];
    emit(run, TK::ApprovalRequested{approvalRequest("ap-1", {"B2", "B3"})});
    ASSERT_TRUE(pump([&] { return !run->approvals.get().empty(); }));

    view.reset();
    settle();
    {
        std::lock_guard g(backend->lock);
        EXPECT_TRUE(backend->cancelled.empty());
    }
    EXPECT_TRUE(run->isRunning());

    open();
    auto* block = view->findChild<RunBlockView*>();
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->approvalCards().size(), 1u);
    QTest::mouseClick(block->approvalCards()[0]->findChild<QPushButton*>("ai-approve"), Qt::LeftButton);
    ASSERT_TRUE(pump([&] {
        std::lock_guard g(backend->lock);
        return !backend->approvals.empty();
    }));
    EXPECT_EQ(backend->approvals[0].first, "ap-1");
}

TEST_F(SidebarViewTest, HeaderMenusAndWarnings) {
    backend->host.privacyMode = DiduzAgent::AgentPrivacyMode::localOnly;
    backend->listed.cloud = {choiceOf(cloudModel(), "GPT <i>Test</i>")};
    open();
    auto* clear = view->header()->moreMenu()->findChild<QAction*>("ai-clear");
    ASSERT_NE(clear, nullptr);
    Q_EMIT view->header()->moreMenu()->aboutToShow();
    EXPECT_FALSE(clear->isEnabled()) << "nothing to clear";

    // A cloud model chosen by hand under Local Only is named in the warning, as plain text.
    pump([&] { return !sidebar().choices.get().cloud.empty(); });
    sidebar().select(cloudModel());
    pump([&] { return sidebar().selectedModel.get() == cloudModel(); });
    EXPECT_TRUE(view->header()->warning()->isVisibleTo(view.get()));
    EXPECT_EQ(view->header()->warning()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(view->header()->warning()->text().contains("“GPT <i>Test</i>”"));
    EXPECT_EQ(view->header()->selector()->firstLine(), QStringLiteral("GPT <i>Test</i>"));

    view->header()->selector()->toggleList();
    ASSERT_NE(view->header()->selector()->list(), nullptr);
    int selectedRows = 0;
    for (auto* row : view->header()->selector()->list()->rows()) selectedRows += row->selected();
    EXPECT_EQ(selectedRows, 1);
    view->header()->selector()->list()->close();
}

// The privacy and autonomy pull-downs, opened from their chips, are on the accessibility bus while they
// show: among the application's windows, each entry a menu item named by its text, shown, and the current
// one checked. Closed, they are gone from there.
TEST_F(SidebarViewTest, TheChipsPullDownsAreOnTheAccessibilityBusWhileOpen) {
    backend->host.privacyMode = DiduzAgent::AgentPrivacyMode::localOnly;
    open();
    const auto windows = [] {
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qApp);
        std::vector<QObject*> out;
        for (int i = 0; root && i < root->childCount(); ++i)
            out.push_back(root->child(i) ? root->child(i)->object() : nullptr);
        return out;
    };
    // An entry's name, and whether it is checked.
    using Entry = std::pair<std::string, bool>;
    const struct Case {
        const char* chip;
        std::vector<Entry> entries;
    } cases[] = {
        {"ai-privacy",
         {{"Local Only — nothing leaves this computer", true},
          {"Cloud models allowed — each request is shown first", false}}},
        {"ai-autonomy",
         {{(autonomyTitle(AISidebarModel::Autonomy::guided) + " — " +
            autonomySummary(AISidebarModel::Autonomy::guided)),
           sidebar().autonomy.get() == AISidebarModel::Autonomy::guided},
          {(autonomyTitle(AISidebarModel::Autonomy::balanced) + " — " +
            autonomySummary(AISidebarModel::Autonomy::balanced)),
           sidebar().autonomy.get() == AISidebarModel::Autonomy::balanced},
          {(autonomyTitle(AISidebarModel::Autonomy::advanced) + " — " +
            autonomySummary(AISidebarModel::Autonomy::advanced)),
           sidebar().autonomy.get() == AISidebarModel::Autonomy::advanced},
          {(autonomyTitle(AISidebarModel::Autonomy::custom) + " — " +
            autonomySummary(AISidebarModel::Autonomy::custom)),
           sidebar().autonomy.get() == AISidebarModel::Autonomy::custom}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip);
        auto* chip = find<QPushButton>(c.chip);
        ASSERT_NE(chip, nullptr);
        QMenu* menu = chip->findChild<QMenu*>();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(std::ranges::count(windows(), menu), 0) << "closed, it is no window";
        QTest::mouseClick(chip, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        EXPECT_EQ(std::ranges::count(windows(), menu), 1);
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(menu);
        ASSERT_NE(ax, nullptr);
        std::vector<Entry> entries;
        for (int i = 0; i < ax->childCount(); ++i) {
            QAccessibleInterface* e = ax->child(i);
            if (!e || e->role() != QAccessible::MenuItem) continue;
            EXPECT_FALSE(e->state().invisible) << e->text(QAccessible::Name).toStdString();
            entries.push_back({e->text(QAccessible::Name).toStdString(), e->state().checked != 0});
        }
        EXPECT_EQ(entries, c.entries);
        menu->hide();
        EXPECT_EQ(std::ranges::count(windows(), menu), 0);
    }
}

// A screen reader meets the conversation as it is drawn: a Markdown heading as a heading, each list row as
// one element of marker and text, no rule and no scroll bar under a code block with a long line; a notice
// card named by its text; the Structure chip as a fact, not a button; the Activity toggle without its
// chevron.
TEST_F(SidebarViewTest, TheConversationReadsOnTheBusAsDrawn) {
    backend->chatScript = {
        HalyxCore::StreamEvent::textDelta("# Title **one**\nSome text.\n\n- first *item*\n- "
                                          "second\n\n```python\nprint('a line of code much wider than the "
                                          "narrow sidebar of the window')\n```\n\n---\nEnd")};
    open();
    const auto run = startRun();
    emit(run, TK::ModelTurnStarted{});
    emit(run, finished(DiduzAgent::DiduzAgentRunStatus::completed(), "Done."));
    ASSERT_TRUE(pump([&] { return run->report.get().has_value() && !sidebar().isBusy(); }));
    sidebar().select(appleModel());
    view->composer()->prompt()->setPlainText("markdown");
    QTest::keyClick(view->composer()->prompt(), Qt::Key_Return);
    ASSERT_TRUE(pump([&] { return sidebar().chatAnswer.get() && !sidebar().isBusy(); }));
    sidebar().select(cloudModel());
    sidebar().setPrivacy(DiduzAgent::AgentPrivacyMode::localOnly);
    sidebar().submit("cloud please");
    ASSERT_TRUE(pump([&] { return lastNotice() != nullptr; }));
    layOut();

    auto* answer = view->findChild<ChatAnswerView*>();
    ASSERT_NE(answer, nullptr);
    const auto answerBus = busElements(answer->markdown());
    const auto* heading = busElementNamed(answerBus, QAccessible::Heading, QStringLiteral("Title one"));
    ASSERT_NE(heading, nullptr) << "the Markdown heading is a heading";
    EXPECT_EQ(heading->children, 0);
    for (const char* row : {"• first item", "• second"}) {
        SCOPED_TRACE(row);
        const auto* item = busElementNamed(answerBus, QAccessible::ListItem, QString::fromUtf8(row));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->children, 0) << "marker and text are one element";
    }
    auto* code = answer->markdown()->findChild<CodeBlockView*>();
    ASSERT_NE(code, nullptr);
    auto* codeScroll = code->findChild<QScrollArea*>("ai-code-scroll");
    ASSERT_NE(codeScroll, nullptr);
    EXPECT_GT(codeScroll->horizontalScrollBar()->maximum(), 0) << "the long line scrolls sideways";
    EXPECT_FALSE(codeScroll->horizontalScrollBar()->isVisible()) << "without a bar on screen";
    for (const auto& e : busElements(code))
        EXPECT_FALSE(e.role == QAccessible::ScrollBar && !e.state.invisible) << "nor on the bus";
    // Six blocks, of which the rule alone is hidden.
    int shownBlocks = 0, hiddenBlocks = 0;
    for (const auto& e : answerBus)
        if (e.depth == 1) (e.state.invisible ? hiddenBlocks : shownBlocks) += 1;
    EXPECT_EQ(shownBlocks, 5);
    EXPECT_EQ(hiddenBlocks, 1) << "the rule is hidden";

    const auto notices = view->findChildren<QWidget*>("ai-notice");
    ASSERT_FALSE(notices.isEmpty());
    auto* notice = notices.back();
    const auto* noticeElement = busElementOf(busElements(notice), notice);
    ASSERT_NE(noticeElement, nullptr);
    EXPECT_EQ(noticeElement->name.toStdString(), lastNotice()->text);
    EXPECT_GT(noticeElement->children, 0) << "its buttons stay reachable";

    const auto chips = busElements(view->composer()->chips());
    const auto structure = std::ranges::find_if(
        chips, [](const BusElement& e) { return e.name.startsWith(QStringLiteral("Structure")); });
    ASSERT_NE(structure, chips.end());
    EXPECT_NE(structure->role, QAccessible::Button);
    EXPECT_TRUE(structure->actions.isEmpty()) << "nothing to press";

    auto* block = view->findChild<RunBlockView*>();
    ASSERT_NE(block, nullptr);
    auto* toggle = block->activity()->findChild<QPushButton*>("ai-activity-toggle");
    for (const auto& e : busElements(toggle))
        EXPECT_FALSE(!e.state.invisible &&
                     (e.name.contains(QStringLiteral("▸")) || e.name.contains(QStringLiteral("▾"))))
            << "the chevron is not read";
}

// The model list's sections are headings, and each row is one button with its children ignored, the
// chosen one selected.
TEST_F(SidebarViewTest, TheModelListReadsOnTheBusAsDrawn) {
    backend->defaultModel_ = cloudModel();
    open();
    auto* list = openModelList();
    ASSERT_NE(list, nullptr);
    const auto bus = busElements(list);
    for (const char* title : {"On this computer", "Cloud"}) {
        SCOPED_TRACE(title);
        EXPECT_NE(busElementNamed(bus, QAccessible::Heading, QString::fromUtf8(title)), nullptr);
    }
    ASSERT_FALSE(list->rows().empty());
    int selected = 0;
    for (auto* row : list->rows()) {
        SCOPED_TRACE(row->accessibleName().toStdString());
        const auto* e = busElementOf(bus, row);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->role, QAccessible::Button);
        EXPECT_EQ(e->children, 0);
        EXPECT_EQ(e->state.selected != 0, row->selected());
        EXPECT_TRUE(e->actions.contains(QAccessibleActionInterface::pressAction()));
        selected += e->state.selected != 0;
    }
    EXPECT_EQ(selected, 1);
    // A screen reader's press chooses the row, as a click does.
    ModelRow* other = nullptr;
    for (auto* row : list->rows())
        if (!row->selected()) other = row;
    ASSERT_NE(other, nullptr);
    const auto ref = other->choice().descriptor.info.ref;
    QAccessible::queryAccessibleInterface(other)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    pump([&] { return sidebar().selectedModel.get() == ref; });
    EXPECT_EQ(sidebar().selectedModel.get(), ref);
}

// The cloud alert a notice raises asks about this workbook, and says what is sent and where the keys stay.
TEST_F(SidebarViewTest, TheCloudAlertFromANoticeSaysWhatIsSent) {
    backend->host.privacyMode = DiduzAgent::AgentPrivacyMode::localOnly;
    backend->defaultModel_ = cloudModel();
    open();
    sidebar().submit("cloud please");
    ASSERT_TRUE(pump([&] { return lastNotice() != nullptr; }));
    layOut();
    QPushButton* allow = nullptr;
    for (auto* b : view->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Allow cloud models…")) allow = b;
    ASSERT_NE(allow, nullptr);
    QTest::mouseClick(allow, Qt::LeftButton);
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(pump([&] {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) alert = box;
        return alert != nullptr;
    }));
    EXPECT_EQ(alert->text(), QStringLiteral("Allow cloud models for this workbook?"));
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Allow cloud models for this workbook?"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("With a cloud model, the parts of the workbook the "
                                                       "assistant reads — sheet names, headers, sample rows, "
                                                       "the cells it looks up — are sent to the provider you "
                                                       "chose. Before each request that carries workbook "
                                                       "data, you see exactly what will be sent and you must "
                                                       "approve it. Your API keys stay in the desktop "
                                                       "keyring (the Secret Service)."));
    QAbstractButton* allowCloud = nullptr;
    for (auto* b : alert->buttons())
        if (b->text() == QStringLiteral("Allow Cloud Models")) allowCloud = b;
    ASSERT_NE(allowCloud, nullptr);
    allowCloud->click();
    EXPECT_TRUE(pump(
        [&] { return sidebar().privacyMode.get() == DiduzAgent::AgentPrivacyMode::cloudWithDisclosure; }));
}

// An answer is headed "ZELK AI" when no model is named, and read as "Answer of ZELK AI" rather than by its
// identifier; a restored answer gives its time as the abbreviated date and the short time, without seconds.
TEST_F(SidebarViewTest, AnswersAreHeadedAndNamedAsZelkAI) {
    using Role = DiduzAIHost::ConversationEntry::Role;
    const icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale::getUS(), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    // 2 January 2027, 09:22:37 UTC.
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'798'881'757));
    const DiduzAIHost::ConversationEntry restored{Platform::Uuid::random(),
                                                  Role::assistant,
                                                  "Restored.",
                                                  when,
                                                  std::nullopt,
                                                  std::nullopt,
                                                  std::nullopt};
    sidebar().items.set({ConversationItem{restored.id, ConversationItem::Restored{restored}, restored.date}});
    open();
    const auto run = startRun();
    emit(run, TK::ModelText{"Working on it."});
    ASSERT_TRUE(pump([&] { return !run->answerText().empty(); }));
    layOut();
    icu::Locale::setDefault(locale, status);
    icu::TimeZone::adoptDefault(zone.release());

    QStringList times, names;
    for (auto* l : view->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(view.get())) continue;
        if (l->text().contains(QStringLiteral("2027"))) times << l->text();
        if (l->objectName() == QStringLiteral("ai-answer-model")) names << l->text();
    }
    ASSERT_EQ(times.size(), 1);
    EXPECT_TRUE(times[0].startsWith(QStringLiteral("Jan 2, 2027, 9:22"))) << times[0].toStdString();
    EXPECT_FALSE(times[0].contains(QStringLiteral(":37"))) << "no seconds";
    EXPECT_TRUE(names.contains(QStringLiteral("ZELK AI")))
        << "the restored answer names no model: " << names.join(" | ").toStdString();

    auto* block = view->findChild<RunBlockView*>();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->accessibleName(), QStringLiteral("Answer of ZELK AI"));
    const auto bus = busElements(block);
    EXPECT_EQ(busIndexOf(bus, QStringLiteral("ai-answer")), -1) << "the identifier is not a name";
    ASSERT_NE(busElementOf(bus, block->answer()), nullptr);
    EXPECT_EQ(block->answer()->objectName(), QStringLiteral("ai-answer"));
}

// The model list is reached from the keyboard: it opens with the chosen model's row focused (a screen
// reader follows the focus into the popup), the arrows go from row to row and Return chooses.
TEST_F(SidebarViewTest, TheModelListIsChosenFromTheKeyboard) {
    const ModelRef other(ProviderKind::openAI, "gpt-other");
    backend->listed.cloud = {choiceOf(cloudModel(), "GPT Test"), choiceOf(other, "GPT Other")};
    open();
    pump([&] { return sidebar().choices.get().cloud.size() == 2; });
    sidebar().select(cloudModel());
    pump([&] { return sidebar().selectedModel.get() == cloudModel(); });
    auto* selector = view->header()->selector();
    selector->toggleList();
    ASSERT_NE(selector->list(), nullptr);
    pump([&] { return !sidebar().isLoadingModels.get(); });  // the list is rebuilt when the lists come in
    // The popup's own focus widget: under the offscreen platform it is not the active window.
    auto focused = [&] { return qobject_cast<ModelRow*>(selector->list()->focusWidget()); };
    ASSERT_NE(focused(), nullptr);
    EXPECT_EQ(focused()->choice().descriptor.info.ref, cloudModel());
    QTest::keyClick(focused(), Qt::Key_Down);
    ASSERT_NE(focused(), nullptr);
    EXPECT_EQ(focused()->accessibleName(), QStringLiteral("GPT Other"));
    QTest::keyClick(focused(), Qt::Key_Return);
    EXPECT_TRUE(pump([&] { return sidebar().selectedModel.get() == other && selector->list() == nullptr; }));
}

// In the narrowest sidebar the list's buttons keep their whole titles: they go onto two lines instead of
// being squeezed under them, and the list stays within the sidebar.
TEST_F(SidebarViewTest, TheModelListsButtonsKeepTheirTitlesInTheNarrowestSidebar) {
    backend->listed.cloud = {choiceOf(cloudModel(), "GPT Test")};
    for (const int width : {240, 340}) {
        open(false, width);
        pump([&] { return sidebar().choices.get().cloud.size() == 1; });
        auto* selector = view->header()->selector();
        ModelListView* list = openModelList();
        ASSERT_NE(list, nullptr);
        QApplication::processEvents();
        EXPECT_LE(list->width(), width) << width;
        for (auto* button : list->findChildren<QPushButton*>()) {
            if (qobject_cast<ModelRow*>(button) || !button->isVisibleTo(list)) continue;
            const QRect place(button->mapTo(list, QPoint(0, 0)), button->size());
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString() << " at " << width;
            EXPECT_TRUE(list->rect().contains(place)) << button->text().toStdString() << " at " << width;
        }
        selector->toggleList();
        pump([&] { return selector->list() == nullptr; }, std::chrono::milliseconds(200));
    }
}

// Model lists that come in while the list is open in the narrowest sidebar: the list grows with its
// rows, and its footer (the two buttons, on two lines, and the refresh control) stays below the last row.
TEST_F(SidebarViewTest, TheModelListsFooterStaysBelowItsRowsWhenTheListsComeIn) {
    backend->listed.cloud = {choiceOf(cloudModel(), "GPT Test")};
    open(false, 240);
    pump([&] { return sidebar().choices.get().cloud.size() == 1; });
    ModelListView* list = openModelList();
    ASSERT_NE(list, nullptr);
    layOut();
    std::vector<DiduzAIHost::ModelChoice> cloud;
    for (int i = 0; i < 3; ++i)
        cloud.push_back(choiceOf(ModelRef(ProviderKind::openAI, "gpt-more-" + std::to_string(i)),
                                 "GPT More " + std::to_string(i)));
    backend->listed.cloud = cloud;
    sidebar().refreshModels(true);
    pump([&] { return sidebar().choices.get().cloud.size() == 3 && list->rows().size() >= 3; });
    layOut();
    auto* scroll = list->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    const int rowsBottom = scroll->mapTo(list, QPoint(0, scroll->height())).y();
    EXPECT_GE(scroll->height(), scroll->minimumHeight());
    for (auto* button : list->findChildren<QAbstractButton*>()) {
        if (qobject_cast<ModelRow*>(button) || !button->isVisibleTo(list)) continue;
        EXPECT_GE(button->mapTo(list, QPoint(0, 0)).y(), rowsBottom) << button->text().toStdString();
        EXPECT_LE(button->mapTo(list, QPoint(0, button->height())).y(), list->height())
            << button->text().toStdString();
    }
}

// A list long enough to scroll, in the narrowest sidebar, with the chosen row's check mark: each row's
// badge and context line keep their whole texts (the context goes under the badge) inside the row.
TEST_F(SidebarViewTest, TheModelRowsKeepTheirBadgesAndContextInTheNarrowestSidebar) {
    std::vector<DiduzAIHost::ModelChoice> cloud;
    for (int i = 0; i < 8; ++i) {
        cloud.push_back(choiceOf(ModelRef(ProviderKind::openAI, "gpt-test-" + std::to_string(i)), "GPT Test " + std::to_string(i)));
        // Four capability chips, more than a narrow row holds on one line.
        cloud.back().descriptor.info.capabilities = {HalyxCore::Capability::tools, HalyxCore::Capability::reasoning,
                                                     HalyxCore::Capability::structuredOutput, HalyxCore::Capability::vision};
    }
    backend->listed.cloud = cloud;
    open(false, 240);
    pump([&] { return sidebar().choices.get().cloud.size() == 8; });
    sidebar().select(cloud[0].descriptor.info.ref);
    pump([&] { return sidebar().selectedModel.get() == cloud[0].descriptor.info.ref; });
    auto* selector = view->header()->selector();
    ModelListView* list = openModelList();
    ASSERT_NE(list, nullptr);
    layOut();
    ASSERT_GE(list->rows().size(), 8u);
    for (ModelRow* row : list->rows()) {
        for (auto* label : row->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(row) || label->wordWrap() || label->text().isEmpty() ||
                label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
                continue;
            const QRect place(label->mapTo(row, QPoint(0, 0)), label->size());
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString() << " in "
                                                                 << row->accessibleName().toStdString();
            EXPECT_LE(place.right(), row->rect().right()) << label->text().toStdString();
            EXPECT_LE(place.bottom(), row->rect().bottom()) << label->text().toStdString();
        }
        EXPECT_LE(row->mapTo(list, QPoint(row->width(), 0)).x(), list->width()) << row->accessibleName().toStdString();
        for (auto* chip : row->findChildren<AIModelsUI::Chip*>()) {
            const QRect place(chip->mapTo(list, QPoint(0, 0)), chip->size());
            EXPECT_GE(chip->width(), chip->sizeHint().width()) << chip->accessibleName().toStdString();
            // Across: the list scrolls up and down, never sideways.
            EXPECT_TRUE(place.left() >= 0 && place.right() < list->width()) << chip->accessibleName().toStdString();
        }
    }
    selector->toggleList();
}

TEST(AISidebarLayout, StudioColumnWidths) {
    struct Case {
        bool expanded;
        int width;
        std::optional<int> column;
    } cases[] = {{true, 660, 340}, {true, 1000, 460}, {true, 1500, 560}, {true, 659, std::nullopt}, {false, 1500, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(AISidebarView::columnWidth(c.expanded, c.width), c.column) << c.width;
}

TEST_F(SidebarViewTest, TheWideStudioShowsTheInspector) {
    open(true, 1000);
    EXPECT_TRUE(view->showsInspector());
    EXPECT_EQ(view->header()->studioButton(), nullptr);
    // Before any run: the empty state, its symbol above its title, at least 320 points high.
    const auto* empty = view->inspector()->findChild<QWidget*>("ai-run-inspector-empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->accessibleName(), "No run yet");
    EXPECT_GE(empty->minimumHeight(), 320);
    const auto labels = empty->findChildren<QLabel*>();
    EXPECT_TRUE(std::ranges::any_of(labels, [](const QLabel* l) { return !l->pixmap().isNull(); }));
    const auto run = startRun();
    emit(run, TK::ModelText{"Working on it."});
    ASSERT_TRUE(pump([&] { return !run->answerText().empty(); }));
    ASSERT_NE(view->inspector()->activity(), nullptr);
    EXPECT_TRUE(view->inspector()->activity()->expanded());
    auto* block = view->findChild<RunBlockView*>();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->activity(), nullptr) << "beside the inspector the run leaves its timeline to it";
    view->resize(600, 700);
    layOut();
    EXPECT_FALSE(view->showsInspector());
}

// The conversation's container is read as "ZELK AI", in capitals as the answers' headers write it, in the
// sidebar and in the AI Studio alike.
TEST_F(SidebarViewTest, TheConversationContainerIsNamedZELKAIOnTheBus) {
    for (const auto& [expanded, width] : std::vector<std::pair<bool, int>>{{false, 340}, {true, 1000}}) {
        open(expanded, width);
        const auto bus = busElements(view.get());
        ASSERT_FALSE(bus.empty());
        EXPECT_EQ(bus.front().object, view.get());
        EXPECT_EQ(bus.front().name, QStringLiteral("ZELK AI")) << (expanded ? "studio" : "sidebar");
        EXPECT_EQ(view->objectName(), QStringLiteral("ai-sidebar"));
    }
}

// The inspector reads in the order it is drawn, also after it was drawn again around its kept timeline:
// the title, the goal and the measures before the timeline's rows; its section headers are headings.
TEST_F(SidebarViewTest, TheInspectorReadsOnTheBusInTheOrderItIsDrawn) {
    open(true, 1000);
    const auto run = startRun("Fill the squares");
    emit(run, TK::ModelTurnStarted{});
    ASSERT_TRUE(pump([&] { return !run->timeline.get().empty(); }));
    emit(run, TK::ModelText{"Working on it."});
    auto done = finished(DiduzAgent::DiduzAgentRunStatus::completed(), "Done.");
    DiduzAgent::ModelRequestRecord request;
    request.turn = 1;
    request.sha256 = std::string(64, 'a');
    done.report.requests = {request};
    emit(run, done);
    ASSERT_TRUE(pump([&] { return run->report.get().has_value(); }));
    layOut();
    const auto bus = busElements(view->inspector());
    for (const char* title : {"Timeline", "Requests sent to the model"}) {
        SCOPED_TRACE(title);
        EXPECT_NE(busElementNamed(bus, QAccessible::Heading, QString::fromUtf8(title)), nullptr);
    }
    const int title = busIndexOf(bus, QStringLiteral("Run")),
              goal = busIndexOf(bus, QStringLiteral("Fill the squares")),
              timeline = busIndexOf(bus, QStringLiteral("Timeline")),
              requests = busIndexOf(bus, QStringLiteral("Requests sent to the model"));
    int firstRow = -1;
    for (std::size_t i = 0; i < bus.size() && firstRow < 0; ++i)
        if (!bus[i].state.invisible && bus[i].name.startsWith(QStringLiteral("Thinking. ")))
            firstRow = static_cast<int>(i);
    ASSERT_GE(title, 0);
    EXPECT_LT(title, goal);
    EXPECT_LT(goal, timeline);
    EXPECT_LT(timeline, firstRow);
    EXPECT_LT(firstRow, requests);
}

// A custom endpoint is named by the name its user gave it, in the sharing review as in the pickers; a
// built-in service by its own name.
TEST_F(SidebarViewTest, TheSharingReviewNamesACustomEndpointByItsOwnName) {
    auto endpoint = choiceOf(ModelRef(ProviderKind::custom, "llama-70b", std::string("ep-1")), "Llama 70B");
    endpoint.providerName = "Team gateway";
    backend->listed.cloud.push_back(endpoint);
    open();
    pump([&] { return sidebar().choices.get().cloud.size() == 2; });
    EXPECT_EQ(sidebar().providerName(DiduzAI::ProviderIdentity(ProviderKind::custom, std::string("ep-1"))), "Team gateway");
    EXPECT_EQ(sidebar().providerName(DiduzAI::ProviderIdentity(ProviderKind::openAI)), "OpenAI");
    EXPECT_EQ(sidebar().providerName(DiduzAI::ProviderIdentity(ProviderKind::custom, std::string("gone"))), "Custom endpoint")
        << "an endpoint no longer listed falls back to the kind's name";

    // The card a run's request for sharing shows in the sidebar.
    const auto run = startRun();
    layOut();
    DiduzAgent::DisclosureProposal proposal;
    proposal.disclosure.id = Platform::Uuid::random();
    proposal.disclosure.destination = DiduzAI::ProviderIdentity(ProviderKind::custom, std::string("ep-1"));
    backend->proposals[proposal.disclosure.id] = proposal;
    emit(run, TK::DisclosureRequested{proposal.disclosure.id, 1, "Team gateway", "abc", 10, 10});
    ASSERT_TRUE(pump([&] { return view->findChild<DisclosureCard*>() != nullptr; }));
    auto* card = view->findChild<DisclosureCard*>();
    bool named = false;
    for (auto* l : card->findChildren<QLabel*>()) named = named || l->text() == "Send this to Team gateway?";
    EXPECT_TRUE(named);
    EXPECT_EQ(card->accessibleName().toStdString(), "Sharing review for Team gateway");
}

// With a custom endpoint's model chosen, the header's tile shows the letters of the endpoint's own name
// ("HF" for "Hugging Face"), as the model list does, not the bullet of a nameless endpoint.
TEST_F(SidebarViewTest, TheHeadersTileShowsACustomEndpointsLetters) {
    auto endpoint = choiceOf(ModelRef(ProviderKind::custom, "llama-70b", std::string("ep-1")), "Llama 70B");
    endpoint.providerName = "Hugging Face";
    backend->listed.cloud.push_back(endpoint);
    open();
    ASSERT_TRUE(pump([&] { return sidebar().choices.get().cloud.size() == 2; }));
    sidebar().routerMode.set(DiduzAI::RouterMode::manual);
    sidebar().selectedModel.set(endpoint.descriptor.info.ref);
    layOut();
    auto* button = find<ModelSelectorButton>("ai-model-selector");
    ASSERT_TRUE(button);
    button->refresh();
    EXPECT_EQ(button->accessibleDescription().toStdString(), "Llama 70B");
    EXPECT_EQ(ProviderMark::letters(ProviderKind::custom, endpoint.providerName), "HF");
    QImage shown(button->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    button->render(&shown);
    const QRect mark(7, (button->height() - 22) / 2, 22, 22);
    // How many pixels inside the tile a tile drawn over it changes: none when the button drew the same one.
    const auto changedBy = [&](const std::optional<std::string>& name) {
        QImage over = shown.copy();
        QPainter p(&over);
        p.setRenderHint(QPainter::Antialiasing);
        ProviderMark::paint(p, QRectF(mark), ProviderKind::custom, name);
        p.end();
        int n = 0;
        const QRect inner = mark.adjusted(3, 3, -3, -3);
        for (int y = inner.top(); y <= inner.bottom(); ++y)
            for (int x = inner.left(); x <= inner.right(); ++x) {
                const QColor a = shown.pixelColor(x, y), b = over.pixelColor(x, y);
                if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 90) ++n;
            }
        return n;
    };
    EXPECT_LE(changedBy(endpoint.providerName), 2) << "the tile shows the endpoint's letters";
    EXPECT_GT(changedBy(std::nullopt), 6) << "a bullet's tile differs from the letters'";
}

// Restored entries with long runs without spaces (a path, pasted data) wrap within the sidebar as a fresh
// answer does: no bubble or card is laid out past its right edge.
// A resume refused because the workbook changed says to resume with re-inspection; the notice offers
// exactly that, once.
TEST_F(SidebarViewTest, AStaleCheckpointsNoticeResumesWithReinspection) {
    open();
    const auto run = startRun();
    DiduzAgent::AgentRunCheckpoint checkpoint;
    checkpoint.goal = run->goal;
    checkpoint.model = localModel();
    checkpoint.revision = backend->revision;
    checkpoint.loop = HalyxAgents::AgentCheckpoint{};
    backend->checkpoints[run->id] = checkpoint;
    emit(run, finished(DiduzAgent::DiduzAgentRunStatus::budgetExceeded(DiduzAgent::DiduzAgentBudgetKind::steps)));
    backend->hub(run->id)->finish();
    ASSERT_TRUE(pump([&] { return run->resumable.get(); }));
    const DiduzAgent::StaleCheckpoint moved{DiduzAgent::StaleCheckpoint::RevisionChanged{1, 2}};
    backend->refuseStart = std::make_exception_ptr(DiduzAgent::AgentRefusal::staleCheckpoint(moved));
    backend->refuseOnlyStrict = true;
    sidebar().resume(run);
    ASSERT_TRUE(pump([&] { return find<QPushButton>("ai-resume-reinspect") != nullptr; }));
    EXPECT_TRUE(shows(QString::fromStdString(moved.message())));
    auto* button = find<QPushButton>("ai-resume-reinspect");
    EXPECT_EQ(button->text(), "Resume with Re-inspection");
    ASSERT_TRUE(button->isEnabled());
    button->click();
    ASSERT_TRUE(pump([&] { return sidebar().runs().size() == 2 && !sidebar().isStarting.get(); }));
    EXPECT_EQ(backend->policies.back(), DiduzAgent::ResumePolicy::reinspect);
    button = find<QPushButton>("ai-resume-reinspect");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled()) << "the run went on once";
    const auto starts = backend->started.size();
    button->click();
    layOut();
    EXPECT_EQ(backend->started.size(), starts);
}

TEST_F(SidebarViewTest, RestoredEntriesWithLongRunsWrapWithinTheSidebar) {
    using Role = DiduzAIHost::ConversationEntry::Role;
    const std::string run = "/home/user/Books/" + std::string(240, 'x') + ".xlsx";
    std::vector<ConversationItem> restored;
    for (const Role role : {Role::user, Role::assistant, Role::report, Role::notice}) {
        DiduzAIHost::ConversationEntry e{Platform::Uuid::random(), role, run, std::chrono::system_clock::now(), std::string("Tiny"),
                                         true, std::string("completed")};
        restored.push_back(ConversationItem{e.id, ConversationItem::Restored{e}, e.date});
    }
    sidebar().items.set(std::move(restored));
    open(false, 340);
    layOut();
    int shown = 0;
    for (auto* l : view->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(view.get()) || !l->text().contains(QStringLiteral("xxxxxxxx"))) continue;
        ++shown;
        const QRect onView(l->mapTo(view.get(), QPoint(0, 0)), l->size());
        EXPECT_LE(onView.right(), view->width()) << l->objectName().toStdString() << " is " << l->width() << " wide";
    }
    EXPECT_GE(shown, 3) << "the user bubble, the earlier run's card and the notice";
}

// A restored answer lays out as a live one: a long line without break points of its own (letters, an
// address whose parts are numbers, numbers joined by hyphens) wraps to the 360-point sidebar, and the
// conversation stays as wide as its viewport, so the cards after it are whole.
TEST_F(SidebarViewTest, ARestoredAnswerWithALongLineKeepsTheConversationToTheSidebarsWidth) {
    using Role = DiduzAIHost::ConversationEntry::Role;
    auto repeated = [](std::string head, const std::string& part) {
        for (int i = 0; i < 40; ++i) head += part;
        return head;
    };
    const std::vector<std::string> lines = {
        std::string(300, 'a'),
        repeated("https://example.com/", "12345678/"),
        repeated("id", "-12345678"),
        "See [the report](" + repeated("https://example.com/", "2026/") + ") and `" + repeated("", "1-2-3/") + "`.",
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.substr(0, 24));
        const auto now = std::chrono::system_clock::now();
        DiduzAIHost::ConversationEntry answer{Platform::Uuid::random(), Role::assistant, "Here it is:\n\n" + line, now,
                                              std::string("Tiny"), true, std::nullopt};
        DiduzAIHost::ConversationEntry later{Platform::Uuid::random(), Role::user, "And the total of the spring quarter?", now,
                                             std::nullopt, std::nullopt, std::nullopt};
        std::vector<ConversationItem> items;
        for (const auto& e : {answer, later}) items.push_back(ConversationItem{e.id, ConversationItem::Restored{e}, e.date});
        items.push_back(ConversationItem{Platform::Uuid::random(), ConversationItem::Notice{"A later notice", Tone::neutral, std::nullopt, nullptr}});
        sidebar().items.set(std::move(items));
        open(false, 360);
        layOut();
        auto* area = find<QScrollArea>("ai-conversation");
        ASSERT_TRUE(area);
        EXPECT_LE(area->widget()->width(), area->viewport()->width());
        int cards = 0;
        for (auto* w : area->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!w->isVisibleTo(area)) continue;
            ++cards;
            EXPECT_LE(w->geometry().right(), area->viewport()->width()) << w->metaObject()->className() << " is " << w->width() << " wide";
        }
        EXPECT_GE(cards, 3);
        view.reset();
    }
}

// A restored conversation with an on-device model's answer: the header row names the model on one line,
// whole when it fits and shortened in its middle when not, beside the "On device" badge and the answer's
// date, and no row of the conversation (the bubbles, the answer, the earlier run's card, a later notice)
// is laid out past the sidebar's width.
TEST_F(SidebarViewTest, ARestoredOnDeviceAnswersHeaderFitsTheSidebar) {
    using Role = DiduzAIHost::ConversationEntry::Role;
    const struct {
        std::string model;
        bool shortened;
    } cases[] = {
        {"Tiny", false},
        {"hf tiny random llama 16k GGUF Q8_0 instruct, experimental build of the community conversion", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const auto now = std::chrono::system_clock::now();
        std::vector<DiduzAIHost::ConversationEntry> entries = {
            {Platform::Uuid::random(), Role::user, "What is the total of column B?", now, std::nullopt, std::nullopt, std::nullopt},
            {Platform::Uuid::random(), Role::assistant, "The total of column B is 1,234.", now, c.model, true, std::nullopt},
            {Platform::Uuid::random(), Role::report, "Added a total row below the table.", now, c.model, true, std::string("Done")},
            {Platform::Uuid::random(), Role::user, "And the average?", now, std::nullopt, std::nullopt, std::nullopt},
        };
        std::vector<ConversationItem> items;
        for (const auto& e : entries) items.push_back(ConversationItem{e.id, ConversationItem::Restored{e}, e.date});
        items.push_back(ConversationItem{Platform::Uuid::random(), ConversationItem::Notice{"A later notice", Tone::neutral, std::nullopt, nullptr}});
        sidebar().items.set(std::move(items));
        open(false, 340);
        layOut();
        auto* area = find<QScrollArea>("ai-conversation");
        ASSERT_TRUE(area);
        EXPECT_LE(area->widget()->width(), area->viewport()->width());
        int rows = 0;
        for (auto* w : area->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!w->isVisibleTo(area)) continue;
            ++rows;
            EXPECT_LE(w->geometry().right(), area->viewport()->width()) << w->metaObject()->className() << " is " << w->width() << " wide";
        }
        EXPECT_GE(rows, 5);
        auto* name = find<QLabel>("ai-answer-model");
        ASSERT_TRUE(name);
        EXPECT_EQ(name->accessibleName().toStdString(), c.model);
        const QString shown = name->text();
        if (c.shortened) {
            // Both ends of the name stay, on either side of the ellipsis.
            const auto parts = shown.split(QChar(0x2026));
            ASSERT_EQ(parts.size(), 2) << shown.toStdString();
            const QString full = QString::fromStdString(c.model);
            EXPECT_TRUE(parts[0].size() >= 3 && full.startsWith(parts[0])) << shown.toStdString();
            EXPECT_TRUE(parts[1].size() >= 3 && full.endsWith(parts[1])) << shown.toStdString();
            EXPECT_FALSE(name->toolTip().isEmpty());
        } else {
            EXPECT_EQ(shown.toStdString(), c.model);
        }
        // The header's parts are all inside the conversation: the name, the badge and the date after it.
        auto* header = name->parentWidget();
        for (auto* part : header->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!part->isVisibleTo(area)) continue;
            EXPECT_LE(part->mapTo(area->viewport(), QPoint(part->width(), 0)).x(), area->viewport()->width())
                << part->metaObject()->className() << " at the header's right";
        }
        view.reset();
    }
}
