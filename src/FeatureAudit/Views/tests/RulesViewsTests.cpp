// The conditional-format widgets under Qt's offscreen platform: the rules pane's add menu, scope, rows,
// reordering and deletion, and the rule editor's controls for each rule type, its problems and its save of
// a rule that was removed while the editor was open.

#include <functional>
#include <set>

#include <gtest/gtest.h>
#include <unistd.h>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEnterEvent>
#include <QFontInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "DiduzUI/Views/tests/QtTestApp.hpp"

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "DiduzUI/Views/MenuToolButton.hpp"
#include "DiduzUI/Views/WorkbookWindowView.hpp"
#include "FeatureAudit/Rules/RuleActions.hpp"
#include "FeatureAudit/Rules/RuleDescriber.hpp"
#include "FeatureAudit/Support/RangeMath.hpp"
#include "FeatureAudit/Validation/ValidationActions.hpp"
#include "FeatureAudit/Views/AuditFeature.hpp"
#include "FeatureAudit/Views/PaneKit.hpp"
#include "FeatureAudit/Views/RuleEditorSheet.hpp"
#include "FeatureAudit/Views/RulePreview.hpp"
#include "FeatureAudit/Views/RulesPane.hpp"
#include "FeatureAudit/Views/ValidationPane.hpp"
#include "Platform/UserDefaults.hpp"

using namespace FeatureAudit;
using DiduzCore::RangeRef;
using K = DiduzCore::ConditionalRuleKind;
using Type = RuleEditorModel::RuleType;

namespace {

// Turns an A1 address, a single cell or a block, into a range. It takes the parsed value without
// checking it first, so it is meant for literals known to be well formed, such as "A2" or "A1:A6".
RangeRef R(const char* a1) { return RangeRef::fromA1(a1).value(); }

// A session with one small known block for the tests to work on. The loop writes r % 3 for rows 1
// to 6, so A1:A6 reads 1, 2, 0, 1, 2, 0. Later expectations count on this, for example the two
// zeros in A3 and A6 that break a list rule of 1 and 2.
struct Fixture : DiduzUITest::SessionFixture {
    // The comma expression is run for its effects and just leaves true behind. As a member
    // initialiser it runs after the base session fixture is built and before the constructor body,
    // so the application object and the engine are set up before the cells are written and before
    // a test creates a widget.
    bool ready = (DiduzUITest::app(), DiduzEngine::bootstrap(), true);
    Fixture() {
        for (int r = 1; r <= 6; ++r) put("A" + std::to_string(r), std::to_string(r % 3));
        // The selection is one cell inside the filled block, not the block itself. The tests that
        // expect "A1:A6" from a preset or from a new editor therefore also check that a lone cell
        // is widened to the data around it.
        session->select(R("A2"));
    }
    // Runs work posted to the session's main queue and then Qt's own events, several times over.
    // One pass is not enough where a queued task posts a Qt event or an event queues another task.
    // Call it after a change and before looking widgets up again, as the panes rebuild their
    // controls.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            main.processPending();
            QApplication::processEvents();
        }
    }
};

// Finds the first descendant of type W with this object name that is not hidden within root. It
// returns null without recording a failure, so tests can also use it to assert that a control is
// absent. A pointer from it should not be kept across a change that rebuilds the pane; look the
// widget up again.
template <class W>
W* shown(QWidget& root, const QString& name) {
    // isVisibleTo asks whether the widget would show if root were shown, so the result does not
    // depend on root itself being on screen. It also passes over widgets of the same name that sit
    // in a hidden part.
    for (W* w : root.findChildren<W*>(name))
        if (w->isVisibleTo(&root)) return w;
    return nullptr;
}

// Collects the descriptions of the rule rows that show, in the order Qt lists the child widgets.
// The tests compare the list as a sequence, so a wrong priority order fails as well as a missing
// rule.
QStringList descriptions(QWidget& pane) {
    QStringList out;
    for (auto* l : pane.findChildren<QLabel*>(QStringLiteral("rule-description")))
        if (l->isVisibleTo(&pane)) out << l->accessibleName();  // the text without its break opportunities
    return out;
}

// Clicks the button in a row that has this accessible name, and records a failure when there is
// none. The accessible name is used because the row's tools are found here without object names of
// their own.
void clickTool(QWidget& row, const char* label) {
    // The function returns straight from the click, which matters because the click may make the
    // pane rebuild the row whose buttons are being walked.
    for (auto* b : row.findChildren<QAbstractButton*>())
        if (b->accessibleName() == QString::fromUtf8(label)) return b->click();
    // FAIL leaves only this helper. The calling test goes on, and its next expectations then
    // report what did not change.
    FAIL() << label;
}

// Follows two rules through the pane's whole life cycle: added from the menu, hidden by the scope,
// moved, deleted and restored by undo. Each step builds on the state the one before it left, so a
// step cannot be moved or dropped without changing the later expectations.
TEST(RulesPane, AddsPresetsListsInPriorityOrderMovesAndDeletes) {
    Fixture f;
    RulesPane pane(*f.session);
    pane.resize(320, 600);
    pane.show();
    EXPECT_TRUE(shown<QLabel>(pane, QStringLiteral("rules-summary"))->text().startsWith(QStringLiteral("0 of 0")));

    // The pane rebuilds after each change, menu included.
    auto menuItem = [&](int i) {
        // The button and its menu are fetched on each call instead of once, since the menu that
        // served the previous call may be gone.
        auto* add = shown<QToolButton>(pane, QStringLiteral("rules-add"));
        EXPECT_TRUE(add && add->menu());
        // The entries are counted with the separator included, so index 0 is the new-rule entry, 1
        // the separator and 2 the first preset. With eight presets that gives 1 + 1 + 8 = 10, and
        // the indices 2 and 5 used below are the first and the fourth preset.
        const auto items = add->menu()->actions();
        EXPECT_EQ(items.size(), 10);  // New Rule…, a separator and the eight presets
        items[i]->trigger();
        f.settle();
    };
    menuItem(2);  // Highlight Duplicates
    menuItem(5);  // Top 10
    // The preset added last stands first: duplicates were added before the top 10, yet the list
    // starts with "Top 10". A new preset thus takes the highest priority.
    EXPECT_EQ(descriptions(pane), (QStringList{QStringLiteral("Top 10"), QStringLiteral("Duplicate values")}));
    EXPECT_EQ(f.session->statusMessage.get(), "Top 10 applied to A1:A6");

    // Rules off the selection show only in the sheet scope.
    f.session->select(R("D9"));
    f.settle();
    EXPECT_TRUE(descriptions(pane).isEmpty());
    shown<QPushButton>(pane, QStringLiteral("rules-scope-sheet"))->click();
    f.settle();
    EXPECT_EQ(descriptions(pane).size(), 2);
    {
        // A row is announced as a group of its controls, not as a window frame.
        auto* row = QAccessible::queryAccessibleInterface(shown<QWidget>(pane, QStringLiteral("rule-row-0")));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->role(), QAccessible::Grouping);
        EXPECT_EQ(row->text(QAccessible::Name).toStdString(), "Rule 1: Top 10, A1:A6");
    }

    // The row is looked up afresh for each tool, because "rule-row-0" names a position and not a
    // rule. After the move that position holds the duplicates rule, so the delete that follows
    // removes that one and leaves "Top 10".
    clickTool(*shown<QWidget>(pane, QStringLiteral("rule-row-0")), "Move down");
    f.settle();
    EXPECT_EQ(descriptions(pane), (QStringList{QStringLiteral("Duplicate values"), QStringLiteral("Top 10")}));
    clickTool(*shown<QWidget>(pane, QStringLiteral("rule-row-0")), "Delete rule");
    f.settle();
    EXPECT_EQ(descriptions(pane), (QStringList{QStringLiteral("Top 10")}));
    // undo returns the names of the steps it took back. The name shows that the delete was the
    // latest step, and the two descriptions after it show that the rule came back.
    EXPECT_EQ(f.session->undo().front(), "Delete Conditional Format");
    f.settle();
    EXPECT_EQ(descriptions(pane).size(), 2);
}

// The summary over the list counts rules in words that agree with the count, in both scopes.
TEST(RulesPane, TheSummaryAgreesWithItsCount) {
    struct Case {
        int rules;
        const char* selection;
        const char* scope;
        const char* summary;
    };
    // The noun follows the number of rules on the sheet and the verb the number that touch the
    // selection where there are several rules: "1 of 2 rules touches" but "2 of 2 rules touch".
    // With one rule in total both stay singular, even for "0 of 1 rule touches".
    const Case cases[] = {
        {1, "A2", "rules-scope-sheet", "1 rule on this sheet, applied from top to bottom."},
        {2, "A2", "rules-scope-sheet", "2 rules on this sheet, applied from top to bottom."},
        {1, "A2", "rules-scope-selection", "1 of 1 rule touches A2."},
        {1, "D9", "rules-scope-selection", "0 of 1 rule touches D9."},
        {2, "A1:D3", "rules-scope-selection", "2 of 2 rules touch A1:D3."},
        {2, "D2", "rules-scope-selection", "1 of 2 rules touches D2."},
    };
    for (const auto& c : cases) {
        Fixture f;
        // Applied from the fixture's lone cell A2, the preset covers A1:A6. D9 is outside it, and
        // D2 is too, which is why D2 counts only the second rule.
        RuleActions::applyPreset(RulePresets::Preset::duplicates, *f.session);
        if (c.rules == 2) {
            // The second rule covers exactly D1:D3, as a selection of several cells is taken as it
            // stands. The block A1:D3 therefore meets both rules, one in column A and one in
            // column D.
            f.session->select(R("D1:D3"));
            RuleActions::applyPreset(RulePresets::Preset::duplicates, *f.session);
        }
        f.session->select(R(c.selection));
        RulesPane pane(*f.session);
        pane.resize(320, 600);
        pane.show();
        f.settle();
        shown<QPushButton>(pane, QString::fromUtf8(c.scope))->click();
        f.settle();
        auto* summary = shown<QLabel>(pane, QStringLiteral("rules-summary"));
        ASSERT_TRUE(summary) << c.summary;
        EXPECT_EQ(summary->text().toStdString(), c.summary);
    }
}

// A screen reader's Toggle action on a scope segment chooses that scope, as a click does.
TEST(RulesPane, TheScopeSegmentsToggleActionChoosesTheScope) {
    Fixture f;
    RuleActions::applyPreset(RulePresets::Preset::duplicates, *f.session);
    f.session->select(R("D9"));
    RulesPane pane(*f.session);
    pane.resize(320, 600);
    pane.show();
    f.settle();
    // The sheet scope comes first because the pane opens in the selection scope. In this order
    // each action has to change something: from no row to one, then from one row back to none,
    // since the rule covers A1:A6 and the selection is D9.
    const std::pair<const char*, int> cases[] = {{"rules-scope-sheet", 1}, {"rules-scope-selection", 0}};
    for (const auto& [segment, rows] : cases) {
        auto* b = QAccessible::queryAccessibleInterface(shown<QPushButton>(pane, QString::fromUtf8(segment)));
        ASSERT_TRUE(b && b->actionInterface()) << segment;
        // The action goes through the accessibility interface and not through click(), so the test
        // fails if the segment answers only to the mouse. The checked state is read afterwards to
        // show that the look of the segment followed the scope.
        b->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        f.settle();
        EXPECT_EQ(descriptions(pane).size(), rows) << segment;
        EXPECT_TRUE(shown<QPushButton>(pane, QString::fromUtf8(segment))->isChecked()) << segment;
    }
}

// A rule row's context menu holds "Edit rule", the stop-if-true switch, a separator and "Delete rule", and
// shows on the bus while it is open: the switch a screen reader takes there sets the rule's flag.
TEST(RulesPane, TheRowsContextMenuIsOnTheBusWithItsFourEntries) {
    Fixture f;
    RuleActions::applyPreset(RulePresets::Preset::duplicates, *f.session);
    RulesPane pane(*f.session);
    pane.resize(320, 600);
    pane.show();
    f.settle();
    // The two cases share one session and depend on their order. The first sets the flag from its
    // default; the menu then offers the opposite entry, which the second case takes to clear the
    // flag again.
    const std::pair<const char*, bool> cases[] = {{"Stop If True", true}, {"Continue After This Rule", false}};
    for (const auto& [entry, after] : cases) {
        SCOPED_TRACE(entry);
        auto* row = shown<QWidget>(pane, QStringLiteral("rule-row-0"));
        ASSERT_TRUE(row);
        QStringList items, onBus;
        bool pressed = false;
        // Runs inside the menu's own loop, once it shows.
        QTimer::singleShot(0, &pane, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (auto* a : menu->actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->text());
            // A std::function is used so that the lambda can call itself. The walk stops at depth
            // 40, which bounds it if the accessible tree is very deep, and it stops early once the
            // wanted entry has been pressed.
            const std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* ax, int depth) {
                if (!ax || depth > 40) return;
                if (ax->role() == QAccessible::MenuItem && !ax->state().invisible) {
                    onBus << ax->text(QAccessible::Name);
                    if (ax->text(QAccessible::Name) == QString::fromUtf8(entry) && ax->actionInterface() && !pressed) {
                        // The flag is set before the press and the walk returns right after it.
                        // Pressing an entry closes the menu, so its accessible children must not
                        // be visited any further.
                        pressed = true;
                        ax->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                        return;
                    }
                }
                for (int i = 0; !pressed && i < ax->childCount(); ++i) walk(ax->child(i), depth + 1);
            };
            // The walk starts at the application and not at the menu, so an entry is found only if
            // the open menu really hangs in the tree a screen reader reaches. Since it ends at the
            // pressed entry, only "Edit rule", which comes before it, is sure to be in the
            // collected names.
            walk(QAccessible::queryAccessibleInterface(qApp), 0);
            // Without this the menu would stay open when the entry is not found, and the signal
            // below would not return. Closing it lets the test go on and report the failure.
            if (!pressed) menu->close();
        });
        // The timer has to be started before this signal, because the handler runs the menu's own
        // event loop and control comes back only when the menu closes. The lists filled by the
        // timer are therefore complete on the next line.
        Q_EMIT row->customContextMenuRequested(QPoint(10, 10));
        f.settle();
        EXPECT_EQ(items, (QStringList{QStringLiteral("Edit rule"), QString::fromUtf8(entry), QStringLiteral("-"),
                                      QStringLiteral("Delete rule")}));
        EXPECT_TRUE(onBus.contains(QStringLiteral("Edit rule"))) << onBus.join(", ").toStdString();
        EXPECT_TRUE(pressed);
        EXPECT_EQ(RuleActions::rules(*f.session).front().stopIfTrue, after);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
}

// An active rule's description takes at most two lines: a longer one ends in an ellipsis, while its
// accessible name keeps the whole text.
TEST(RulesPane, ARulesDescriptionTakesAtMostTwoLines) {
    // Builds B1+B2+ and so on up to B59, far too long for two lines in a pane 320 wide. The last
    // term, B59, later serves as a mark: it can be in the accessible name only if the text there
    // was not cut.
    std::string longFormula = "B1";
    for (int i = 2; i < 60; ++i) longFormula += "+B" + std::to_string(i);
    const std::pair<std::string, bool> cases[] = {{"B1>0", false}, {longFormula + ">0", true}};
    for (const auto& [formula, shortened] : cases) {
        SCOPED_TRACE(formula);
        Fixture f;
        f.session->select(R("B1"));
        RuleActions::add(DiduzCore::ConditionalFormat({R("B1:B5")}, K::formula(formula), {}, 1), *f.session);
        RulesPane pane(*f.session);
        pane.resize(320, 600);
        pane.show();
        f.settle();
        auto* label = shown<QLabel>(pane, QStringLiteral("rule-description"));
        ASSERT_TRUE(label);
        // Whole-number division turns the label's height into a count of text lines, so a few
        // spare pixels do not count as a line. A label of two and a half line heights would still
        // count as two.
        const int lines = label->height() / label->fontMetrics().lineSpacing();
        EXPECT_GE(lines, 1);
        EXPECT_LE(lines, 2);
        // At most one line break is the same limit seen in the text itself: two lines have one
        // break between them. It holds the label to the limit even if its height were set by
        // something else.
        EXPECT_LE(label->text().count(QLatin1Char('\n')), 1);
        EXPECT_EQ(label->text().endsWith(QChar(0x2026)), shortened) << label->text().toStdString();
        EXPECT_EQ(label->accessibleName().contains(QStringLiteral("B59")), shortened) << label->accessibleName().toStdString();
    }
}

// A rule is switched off with its "Enabled" box and then shows faded, with an "Off" pill and its ranges in a
// monospaced font, in the same list (no "No rules on this sheet" beside it); its box switches it back on.
TEST(RulesPane, TheEnabledBoxSwitchesARuleOffAndOn) {
    Fixture f;
    RuleActions::add(DiduzCore::ConditionalFormat({R("A1:A6")}, K::formula("A1>1"), {}, 1), *f.session);
    RulesPane pane(*f.session);
    pane.resize(320, 600);
    pane.show();
    shown<QPushButton>(pane, QStringLiteral("rules-scope-sheet"))->click();
    f.settle();
    // The search is limited to the row because the card of a switched-off rule has a box with the
    // same object name, "rule-enabled".
    auto* box = shown<QCheckBox>(*shown<QWidget>(pane, QStringLiteral("rule-row-0")), QStringLiteral("rule-enabled"));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(box->toolTip(), QStringLiteral("Turn this rule off without deleting it"));
    EXPECT_EQ(box->accessibleName(), QStringLiteral("Rule enabled"));
    box->click();
    f.settle();
    // Switching a rule off takes it out of the sheet's active rules; it is held in a separate list
    // that the pane draws as cards named "disabled-rule-", numbered from 0. The normal row has to
    // go at the same time, or the rule would show twice.
    EXPECT_TRUE(RuleActions::rules(*f.session).empty());
    EXPECT_FALSE(shown<QWidget>(pane, QStringLiteral("rule-row-0")));
    auto* off = shown<QWidget>(pane, QStringLiteral("disabled-rule-0"));
    ASSERT_TRUE(off);
    QStringList texts;
    for (auto* l : pane.findChildren<QLabel*>())
        if (l->isVisibleTo(&pane)) texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Off"))) << texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("No rules on this sheet")));
    auto* ranges = shown<QLabel>(*off, QStringLiteral("disabled-rule-ranges"));
    ASSERT_TRUE(ranges);
    EXPECT_EQ(ranges->text(), QStringLiteral("A1:A6"));
    EXPECT_TRUE(QFontInfo(ranges->font()).fixedPitch());
    const auto previews = off->findChildren<RulePreview*>();
    ASSERT_EQ(previews.size(), 1);
    // The fading is a graphics effect set on the preview widget alone. The test reads the effect's
    // opacity directly, so replacing it by another way of drawing the swatch paler needs a change
    // here as well.
    auto* faded = qobject_cast<QGraphicsOpacityEffect*>(previews.front()->graphicsEffect());
    ASSERT_TRUE(faded);
    EXPECT_DOUBLE_EQ(faded->opacity(), 0.5);
    // This is a different widget from the box clicked before: the rebuilt pane has its own in the
    // card, unchecked. Clicking it moves the rule back, and both lists are checked so that it is
    // neither lost nor doubled.
    auto* on = shown<QCheckBox>(*off, QStringLiteral("rule-enabled"));
    ASSERT_TRUE(on);
    EXPECT_FALSE(on->isChecked());
    on->click();
    f.settle();
    EXPECT_EQ(RuleActions::rules(*f.session).size(), 1u);
    EXPECT_TRUE(shown<QWidget>(pane, QStringLiteral("rule-row-0")));
    EXPECT_FALSE(shown<QWidget>(pane, QStringLiteral("disabled-rule-0")));
}

// A rule's row, on and off, is a group whose children on the bus are its named parts: the number, the
// description, the ranges and the controls, and no empty element where the swatch is drawn.
TEST(RulesPane, ARowsChildrenOnTheBusAreItsNamedParts) {
    Fixture f;
    RuleActions::add(DiduzCore::ConditionalFormat({R("A1:A6")}, K::formula("A1>1"), {}, 1), *f.session);
    RuleActions::add(DiduzCore::ConditionalFormat({R("B1:B6")}, K::duplicates(false), {}, 2), *f.session);
    RulesPane pane(*f.session);
    pane.resize(320, 800);
    pane.show();
    shown<QPushButton>(pane, QStringLiteral("rules-scope-sheet"))->click();
    f.settle();
    // Switches one of the two rules off so that the pane holds a row of each kind, and the loop
    // below can put both through the same checks.
    shown<QCheckBox>(*shown<QWidget>(pane, QStringLiteral("rule-row-1")), QStringLiteral("rule-enabled"))
        ->click();
    f.settle();
    for (const char* name : {"rule-row-0", "disabled-rule-0"}) {
        auto* row = shown<QWidget>(pane, QString::fromLatin1(name));
        ASSERT_TRUE(row) << name;
        // The swatch must exist as a child widget, otherwise the later check that it is missing
        // from the accessible children would prove nothing.
        ASSERT_TRUE(row->findChild<RulePreview*>()) << name << " draws its swatch";
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(row);
        ASSERT_GT(ax->childCount(), 2) << name;
        // Each child is checked in both directions: child(i) must exist and indexOfChild must give
        // i back. If leaving out the swatch shifted one of the two but not the other, a screen
        // reader could land on the wrong part.
        for (int i = 0; i < ax->childCount(); ++i) {
            QAccessibleInterface* c = ax->child(i);
            ASSERT_TRUE(c) << name << " child " << i;
            EXPECT_EQ(ax->indexOfChild(c), i) << name;
            EXPECT_FALSE(c->text(QAccessible::Name).isEmpty())
                << name << ": an unnamed child of role " << c->role() << " at " << i;
            EXPECT_EQ(qobject_cast<RulePreview*>(c->object()), nullptr) << name;
        }
    }
}

// Deleting a switched-off rule takes its card away at once, though the kept rules are no undo step.
TEST(RulesPane, DeletingADisabledRuleRemovesItsCard) {
    Fixture f;
    RuleActions::add(DiduzCore::ConditionalFormat({R("A1:A6")}, K::formula("A1>1"), {}, 1), *f.session);
    RulesPane pane(*f.session);
    pane.resize(320, 600);
    pane.show();
    shown<QPushButton>(pane, QStringLiteral("rules-scope-sheet"))->click();
    f.settle();
    shown<QCheckBox>(*shown<QWidget>(pane, QStringLiteral("rule-row-0")), QStringLiteral("rule-enabled"))
        ->click();
    f.settle();
    auto* off = shown<QWidget>(pane, QStringLiteral("disabled-rule-0"));
    ASSERT_TRUE(off);
    // The count is taken after the rule was switched off, so it measures the delete alone. Kept
    // rules are outside the undo history, which means the pane cannot rely on a new step to learn
    // that it must redraw.
    const auto steps = f.session->engine().changeCount();
    clickTool(*off, "Delete rule");
    f.settle();
    EXPECT_TRUE(RuleActions::disabled(*f.session).empty());
    EXPECT_FALSE(shown<QWidget>(pane, QStringLiteral("disabled-rule-0")));
    EXPECT_TRUE(shown<QWidget>(pane, QStringLiteral("pane-empty")))
        << "the sheet has no rule left, on or off";
    EXPECT_EQ(f.session->engine().changeCount(), steps) << "no undo step";
}

// In a window of 1,280 or 1,560 points with the audit feature's panes, at the inspector's narrowest, ideal
// and widest widths and at text scales 1 and 1.4, the Conditional Formatting pane and all it holds stay
// inside the window (the inspector stands at its right edge): with no rule, and with rules on and one off
// (whose ranges go under its "Off" pill where the line is too narrow for both).
TEST(RulesPane, StaysInsideTheWindowAtEveryInspectorWidth) {
    DiduzUITest::app();
    DiduzEngine::bootstrap();
    // The process id in the name keeps test processes that run side by side from writing each
    // other's settings file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("zelk-rules-window-" + std::to_string(::getpid()) + ".json");
    for (const bool withRules : {false, true})
        for (const double scale : {1.0, 1.4})
            for (const double inspector : {240.0, 288.0, 480.0})
                for (const int width : {1280, 1560}) {
                    const std::string where = std::to_string(width) + " wide, inspector " +
                                              std::to_string(int(inspector)) + ", text scale " +
                                              (scale == 1.0 ? "1" : "1.4") +
                                              (withRules ? ", rules" : ", no rule");
                    SCOPED_TRACE(where);
                    // The file is removed before each of the 24 combinations (2 rule states, 2
                    // text scales, 3 inspector widths, 2 window widths), so no width stored by one
                    // run is read by the next.
                    std::filesystem::remove(file);
                    Platform::UserDefaults defaults(file);
                    // The chrome is handed a pointer to a local object. It has to be set before
                    // the session's chrome is used and taken back with null at the end of the
                    // round, before that object is destroyed.
                    DiduzUI::WorkspaceChrome::useDefaults(&defaults);
                    Platform::MainQueue main;
                    DiduzUI::Workspace workspace;
                    AuditFeature::registerFeature(workspace);
                    // The services hold plain pointers to the queue and the workspace. Both are
                    // declared before the session, so they are destroyed after it.
                    DiduzUI::SessionServices services;
                    services.mainQueue = &main;
                    services.workspace = &workspace;
                    auto session = DiduzUI::WorkbookSession::create(
                        std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}), false,
                        "en_US", services);
                    if (withRules) {
                        RuleActions::add(
                            DiduzCore::ConditionalFormat(
                                {R("A1:A6")}, K::formula("AND($A1>AVERAGE($A$1:$A$6),ISNUMBER($A1))"), {}, 1),
                            *session);
                        // Three separate ranges make the text under the rule long, which puts the
                        // narrowest inspector, 240 wide, to the test together with the larger text
                        // scale.
                        RuleActions::add(DiduzCore::ConditionalFormat({R("A1:A6"), R("C1:C9"), R("E1:E9")},
                                                                      K::top(2, false, false), {}, 2),
                                         *session);
                        RuleActions::add(
                            DiduzCore::ConditionalFormat({R("A1:A6")}, K::duplicates(false), {}, 3),
                            *session);
                        // The index counts from 0, so of the three rules one is switched off and
                        // two stay on. The pane then has both kinds of row to fit into the
                        // inspector.
                        RuleActions::disable(1, *session);
                        ASSERT_EQ(RuleActions::disabled(*session).size(), 1u);
                    }
                    session->select(R("A2"));
                    // The width is set before the window is built, so that the window opens with
                    // it and no later drag or resize is needed.
                    DiduzUI::WorkspaceChrome::of(*session).setInspectorWidth(inspector);
                    {
                        // The window lives in a block of its own, so it is destroyed while the
                        // session, the queue and the settings it uses still exist.
                        DiduzUI::WorkbookWindowView window(session, nullptr, scale);
                        window.resize(width, 900);
                        window.show();
                        session->inspectorPane.set(std::string("rules"));
                        for (int i = 0; i < 10; ++i) {
                            main.processPending();
                            QApplication::processEvents();
                        }
                        auto* pane = window.findChild<RulesPane*>();
                        ASSERT_TRUE(pane && pane->isVisible() && pane->widget());
                        // The pane is a scroll area. If its content were wider than the viewport
                        // it would have to scroll sideways, even while each control still seems to
                        // lie inside the window.
                        EXPECT_LE(pane->widget()->width(), pane->viewport()->width());
                        for (QWidget* w : pane->findChildren<QWidget*>()) {
                            if (!w->isVisibleTo(pane)) continue;
                            // Maps the widget's right edge into the window's coordinates, so
                            // nested parents do not matter. A widget at 1,000 with a width of 270
                            // ends at 1,270 and passes in a window of 1,280; one that ends at
                            // 1,290 fails.
                            EXPECT_LE(w->mapTo(&window, QPoint(w->width(), 0)).x(), window.width())
                                << w->metaObject()->className() << " " << w->accessibleName().toStdString();
                        }
                    }
                    DiduzUI::WorkspaceChrome::useDefaults(nullptr);
                }
    std::filesystem::remove(file);
}

// Switched off, a rule with a long formula and many ranges wraps inside the inspector: the box that enables it
// again and its delete button stay in reach.
TEST(RulesPane, ADisabledRuleWrapsWithinTheInspector) {
    Fixture f;
    RuleActions::add(DiduzCore::ConditionalFormat({R("A1:A6"), R("C1:C6"), R("E1:E6"), R("G1:G6"), R("J1:J6")},
                                                  K::formula("AND(MOD(A1,2)=0,A1>AVERAGE($A$1:$A$6),A1<>MAX($A$1:$A$6))"),
                                                  {}, 1),
                     *f.session);
    RulesPane pane(*f.session);
    pane.resize(280, 600);
    pane.show();
    shown<QPushButton>(pane, QStringLiteral("rules-scope-sheet"))->click();
    f.settle();
    ASSERT_TRUE(pane.widget());
    // The helper gives back an empty string when nothing runs over, so comparing with "" puts the
    // offending widget's text into the failure message. It is checked while the rule is on and
    // again once it is off, because the two states are drawn differently.
    EXPECT_EQ(DiduzUITest::overflowing(*pane.widget()), "") << "while on";
    EXPECT_EQ(descriptions(pane),
              QStringList{QStringLiteral("Formula: =AND(MOD(A1,2)=0,A1>AVERAGE($A$1:$A$6),A1<>MAX($A$1:$A$6))")});
    RuleActions::disable(0, *f.session);
    f.settle();
    auto* off = shown<QWidget>(pane, QStringLiteral("disabled-rule-0"));
    ASSERT_TRUE(off);
    ASSERT_TRUE(pane.widget());
    EXPECT_LE(pane.widget()->width(), pane.viewport()->width());
    EXPECT_EQ(DiduzUITest::overflowing(*pane.widget()), "");
    auto* on = shown<QCheckBox>(*off, QStringLiteral("rule-enabled"));
    ASSERT_TRUE(on);
    // The box's right edge is measured in the viewport's coordinates. Lying inside the content is
    // not enough: with a content wider than the viewport the box could be there and still be out
    // of reach.
    EXPECT_LE(on->mapTo(pane.viewport(), QPoint(on->width(), 0)).x(), pane.viewport()->width());
}

// The banded rows a table writes show as "Banding of" the table; the same formula on another range is a
// plain rule.
TEST(RulesPane, ATablesBandingRuleCarriesItsPill) {
    Fixture f;
    // The table is written through the session's own way of changing the sheet, so the pane and
    // the rule functions read it from the sheet's data like one a user made.
    f.session->perform("Table", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
        e.editMeta(0, [&](DiduzCore::SheetMeta& m) {
            m.tables.push_back(DiduzCore::TableDef(1, "Sales", R("A1:A6"), {DiduzCore::TableColumn("Amount")}));
        });
    });
    // The table covers A1:A6 with its header in A1, so its data rows are A2:A6. This rule covers
    // just those and counts as the table's banding; the next one has the same formula but takes in
    // the header row, so it stays a plain rule.
    RuleActions::add(DiduzCore::ConditionalFormat({R("A2:A6")}, K::formula("MOD(ROW(),2)=0"), {}, 1), *f.session);
    RuleActions::add(DiduzCore::ConditionalFormat({R("A1:A6")}, K::formula("MOD(ROW(),2)=0"), {}, 1), *f.session);
    // A multiset keeps equal names apart and ignores the order. Two rules both taken for the
    // table's banding would give "Sales" twice and fail, which a plain set would hide.
    std::multiset<std::string> tables;
    for (const auto& rule : RuleActions::rules(*f.session))
        tables.insert(RulesPane::bandingTable(rule, f.session->sheet().meta().tables).value_or("-"));
    EXPECT_EQ(tables, (std::multiset<std::string>{"-", "Sales"}));
    RulesPane pane(*f.session);
    pane.resize(320, 600);
    pane.show();
    f.settle();
    QStringList pills;
    for (auto* l : pane.findChildren<QLabel*>())
        if (l->isVisibleTo(&pane) && l->text().startsWith(QStringLiteral("Banding of"))) pills << l->text();
    EXPECT_EQ(pills, (QStringList{QStringLiteral("Banding of Sales")}));
}

// Checks the button's hover state by the pixels it draws as well as by its own flag, then that a
// disabled button neither lights up nor acts. The order matters: the one click counted at the end
// has to come from the click after it was enabled again.
TEST(IconButton, HighlightsUnderThePointerOnlyWhileEnabledAndActsOnClick) {
    DiduzUITest::app();
    int clicks = 0;
    IconButton button("trash", "Delete rule", [&] { ++clicks; });
    button.show();
    EXPECT_EQ(button.size(), QSize(24, 22));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Delete rule"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Delete rule"));
    // A point of the face outside the symbol: its background shows the hover state.
    auto face = [&] { return button.grab().toImage().pixelColor(2, 11); };
    // The enter and leave events are made by hand and sent straight to the button, so the test
    // does not depend on where a real pointer is.
    auto enter = [&] {
        QEnterEvent e(QPointF(12, 11), QPointF(12, 11), QPointF(12, 11));
        QApplication::sendEvent(&button, &e);
    };
    auto leave = [&] {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(&button, &e);
    };
    const QColor rest = face();
    enter();
    EXPECT_TRUE(button.hovered());
    EXPECT_NE(face(), rest);
    leave();
    EXPECT_FALSE(button.hovered());
    EXPECT_EQ(face(), rest);

    button.setEnabled(false);
    enter();
    EXPECT_EQ(face(), rest);
    // click() on a disabled button does nothing, so the count is still 0 here. It reaches 1 only
    // with the second click, after setEnabled(true).
    button.click();
    leave();
    button.setEnabled(true);
    button.click();
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);
}

QStringList shownLabels(QWidget& root) {
    QStringList out;
    for (auto* l : root.findChildren<QLabel*>())
        if (l->isVisibleTo(&root) && !l->text().isEmpty()) out << l->text();
    return out;
}

// Lists a picker's entries in order, so a test can compare the whole choice at once and notice an
// entry added, dropped or moved.
QStringList items(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// Picks the item with this text in the shown picker, as a user would, and lets the controls rebuild.
void choose(Fixture& f, QWidget& root, const char* id, const char* item) {
    // The picker is looked up at each call and not touched after settle, as the choice may replace
    // it. The ASSERT lines leave only this helper, so a missing picker or entry is reported and
    // the caller continues.
    auto* box = shown<QComboBox>(root, QString::fromLatin1(id));
    ASSERT_TRUE(box) << id;
    const int i = box->findText(QString::fromUtf8(item));
    ASSERT_GE(i, 0) << item << " in " << items(box).join(u'|').toStdString();
    box->setCurrentIndex(i);
    f.settle();
}

void typeInto(Fixture& f, QWidget& root, const char* id, const char* text) {
    auto* field = shown<QLineEdit>(root, QString::fromLatin1(id));
    ASSERT_TRUE(field) << id;
    // Replaces what the field holds by selecting it and pressing Delete, then typing. Real key
    // events are sent instead of setting the text, so handlers that react only to a user's edits
    // run as well. An empty text would simply clear the field.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, QString::fromUtf8(text));
    f.settle();
}

// Reads which icon stands beside each threshold from a property on the label, so the order of the
// icons can be compared as numbers and no pictures are needed.
std::vector<qlonglong> thresholdIcons(QWidget& root) {
    std::vector<qlonglong> out;
    for (auto* l : root.findChildren<QLabel*>(QStringLiteral("rule-threshold-icon")))
        if (l->isVisibleTo(&root)) out.push_back(l->property("iconIndex").toLongLong());
    return out;
}

// Each rule type: the rows and notes it shows, the choices a user makes in its controls, and the rule that
// Save then stores, which the grid paints.
TEST(RuleEditorSheet, EachTypesControlsWriteTheStoredRule) {
    using DiduzCore::ScalePoint;
    using DiduzCore::RGBA;
    // One rule type under test: the labels that must show once it is chosen, the steps taken in
    // its controls, and the rule expected after saving. The steps may be left empty, as for
    // duplicates and unique values, which have nothing to set.
    struct Case {
        Type type;
        std::vector<const char*> labels;
        std::function<void(Fixture&, RuleEditorSheet&)> choose;
        DiduzCore::ConditionalRuleKind stored;
    };
    const Case cases[] = {
        {Type::cellValue, {"Format cells", "Value"},
         [](Fixture& f, RuleEditorSheet& s) {
             // The rows' fields are read by their labels: "Rule type" (its choice as the value), "Applies to".
             QAccessibleInterface* type = QAccessible::queryAccessibleInterface(shown<QComboBox>(s, QStringLiteral("rule-type")));
             EXPECT_EQ(type->text(QAccessible::Name), QStringLiteral("Rule type"));
             EXPECT_EQ(type->text(QAccessible::Value), QStringLiteral("Cell value"));
             EXPECT_EQ(QAccessible::queryAccessibleInterface(shown<QLineEdit>(s, QStringLiteral("rule-ranges")))->text(QAccessible::Name),
                       QStringLiteral("Applies to"));
             EXPECT_EQ(items(shown<QComboBox>(s, QStringLiteral("rule-operator"))).join(u'|'),
                       QStringLiteral("greater than|less than|between|not between|equal to|not equal to|"
                                      "greater than or equal to|less than or equal to"));
             // The default comparison, greater than, needs one value, so there is no second field
             // yet. It appears with "between" and carries over what was typed when the comparison
             // changes.
             EXPECT_FALSE(shown<QLineEdit>(s, QStringLiteral("rule-value2")));
             s.activateWindow();
             // Qt reports a focus widget only in an active window, so the test waits for
             // activation before it checks where the keyboard is.
             ASSERT_TRUE(QTest::qWaitForWindowActive(&s));
             shown<QComboBox>(s, QStringLiteral("rule-operator"))->setFocus();
             choose(f, s, "rule-operator", "between");
             EXPECT_TRUE(shownLabels(s).contains(QStringLiteral("From")));
             ASSERT_TRUE(QApplication::focusWidget());
             // Choosing "between" rebuilds the rows, picker included. The focus is compared by
             // object name, since the widget that had it before the choice may no longer be the
             // same object.
             EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("rule-operator")) << "the keyboard stays on the picker";
             typeInto(f, s, "rule-value1", "1");
             typeInto(f, s, "rule-value2", "2");
             choose(f, s, "rule-operator", "greater than");
             EXPECT_FALSE(shown<QLineEdit>(s, QStringLiteral("rule-value2"))) << "no row To without a second value";
             choose(f, s, "rule-operator", "not between");
             // The trace is: type 1 and 2, go to "greater than", where the second field
             // disappears, then to "not between", where it returns with 2. The stored rule has
             // both values although nothing was typed again.
             EXPECT_EQ(shown<QLineEdit>(s, QStringLiteral("rule-value2"))->text(), QStringLiteral("2")) << "kept while hidden";
             EXPECT_EQ(shown<QLineEdit>(s, QStringLiteral("rule-value2"))->accessibleName(), QStringLiteral("Second value"));
         },
         K::cellIs("notBetween", {"1", "2"})},
        {Type::formula, {"Formula", "Write the formula for the top-left cell of the range; relative references shift for the "
                                    "other cells. The format applies where the result is true."},
         [](Fixture& f, RuleEditorSheet& s) { typeInto(f, s, "rule-formula", "A1>1"); }, K::formula("A1>1")},
        {Type::colorScale2, {"Lowest", "Highest"},
         [](Fixture& f, RuleEditorSheet& s) {
             // The end points are numbered 0 and 2 in a scale of two colours as well, and 1 is
             // kept for the midpoint of a three-colour scale. Code that numbers the points it
             // shows one after the other would miss the upper end.
             EXPECT_FALSE(shown<QWidget>(s, QStringLiteral("rule-point1")));
             choose(f, s, "rule-point0-kind", "Number");
             EXPECT_EQ(shown<QLineEdit>(s, QStringLiteral("rule-point0-value"))->text(), QStringLiteral("50"));
             typeInto(f, s, "rule-point0-value", "12");
             // Changing from Number to Percent keeps the 12 that was typed, since both take a
             // plain value; the stored point is percent 12. Its colour was not touched and stays
             // the default one.
             choose(f, s, "rule-point0-kind", "Percent");
             choose(f, s, "rule-point2-kind", "Formula");
             typeInto(f, s, "rule-point2-value", "B1");
             shown<SolidColorField>(s, QStringLiteral("rule-point2-color"))->pick(RGBA(0x112233FFu));
         },
         K::colorScale({ScalePoint("percent", "12", RGBA(0xF8696BFFu)), ScalePoint("formula", "B1", RGBA(0x112233FFu))})},
        {Type::colorScale3, {"Lowest", "Midpoint", "Highest"},
         [](Fixture& f, RuleEditorSheet& s) {
             EXPECT_EQ(items(shown<QComboBox>(s, QStringLiteral("rule-point1-kind"))).join(u'|'),
                       QStringLiteral("Lowest value|Highest value|Number|Percent|Percentile|Formula"));
             choose(f, s, "rule-point2-kind", "Number");
             // A passing choice of Number gives the point a value. Going on to "Lowest value" must
             // drop it again, so the stored point holds no value and not a leftover one.
             choose(f, s, "rule-point2-kind", "Lowest value");
             EXPECT_FALSE(shown<QLineEdit>(s, QStringLiteral("rule-point2-value")));
         },
         K::colorScale({ScalePoint("min", std::nullopt, RGBA(0xF8696BFFu)), ScalePoint("percentile", "50", RGBA(0xFFEB84FFu)),
                        ScalePoint("min", std::nullopt, RGBA(0x63BE7BFFu))})},
        {Type::dataBar, {"Shortest bar", "Longest bar", "Bar colour"},
         [](Fixture& f, RuleEditorSheet& s) {
             choose(f, s, "rule-bar-min-kind", "Formula");
             // A formula starts empty, whereas a number starts from 50. The user must type
             // something here, and the 0 typed next is stored as a formula, not as a number.
             EXPECT_EQ(shown<QLineEdit>(s, QStringLiteral("rule-bar-min-value"))->text(), QString()) << "an empty formula";
             typeInto(f, s, "rule-bar-min-value", "0");
             shown<SolidColorField>(s, QStringLiteral("rule-bar-color"))->pick(RGBA(0x336699FFu));
         },
         K::dataBar(ScalePoint("formula", "0"), ScalePoint("max"), RGBA(0x336699FFu))},
        {Type::iconSet, {"Icons", "when value ≥"},
         [](Fixture& f, RuleEditorSheet& s) {
             EXPECT_EQ(items(shown<QComboBox>(s, QStringLiteral("rule-threshold0-kind"))).join(u'|'),
                       QStringLiteral("Number|Percent|Percentile|Formula"));
             // Three icons need two thresholds. The first icon, 0, is for values below both, so
             // the thresholds show icons 1 and 2. Reversed, icon i becomes 2 - i, which gives 1
             // and 0.
             EXPECT_EQ(thresholdIcons(s), (std::vector<qlonglong>{1, 2}));
             shown<QCheckBox>(s, QStringLiteral("rule-icons-reversed"))->click();
             f.settle();
             EXPECT_EQ(thresholdIcons(s), (std::vector<qlonglong>{1, 0}));
             typeInto(f, s, "rule-threshold0-value", "20");
             choose(f, s, "rule-iconset", RuleDescriber::iconSetTitle("3Flags").c_str());
             // The typed 20 survives a change to another set of three icons, because the number of
             // thresholds is the same. Five icons need four thresholds, so that change starts from
             // the defaults, and the way back to three does too: the stored rule has the set's
             // default thresholds.
             EXPECT_EQ(shown<QLineEdit>(s, QStringLiteral("rule-threshold0-value"))->text(), QStringLiteral("20")) << "same count";
             choose(f, s, "rule-iconset", RuleDescriber::iconSetTitle("5Quarters").c_str());
             EXPECT_TRUE(shown<QWidget>(s, QStringLiteral("rule-threshold3")));
             choose(f, s, "rule-iconset", RuleDescriber::iconSetTitle("3Flags").c_str());
         },
         K::iconSet("3Flags", RuleEditorModel::defaultThresholds("3Flags"), true)},
        {Type::duplicates, {"Formats every value that appears more than once in the range."}, {}, K::duplicates(false)},
        {Type::unique, {"Formats every value that appears exactly once in the range."}, {}, K::duplicates(true)},
        {Type::topBottom, {"Format the"},
         [](Fixture& f, RuleEditorSheet& s) {
             EXPECT_EQ(items(shown<QComboBox>(s, QStringLiteral("rule-rank-bottom"))).join(u'|'), QStringLiteral("Top|Bottom"));
             EXPECT_EQ(items(shown<QComboBox>(s, QStringLiteral("rule-rank-percent"))).join(u'|'), QStringLiteral("values|percent"));
             choose(f, s, "rule-rank-bottom", "Bottom");
             typeInto(f, s, "rule-rank", "5");
             choose(f, s, "rule-rank-percent", "percent");
         },
         K::top(5, true, true)},
        {Type::average, {"Format values"},
         [](Fixture& f, RuleEditorSheet& s) {
             choose(f, s, "rule-above", "Below the average");
             shown<QCheckBox>(s, QStringLiteral("rule-equal"))->click();
         },
         K::aboveAverage(false, true)},
        {Type::containsText, {"Text"},
         [](Fixture& f, RuleEditorSheet& s) {
             EXPECT_EQ(shown<QLineEdit>(s, QStringLiteral("rule-text"))->placeholderText(), QStringLiteral("Text to look for"));
             typeInto(f, s, "rule-text", "ok");
         },
         K::containsText("ok")},
        {Type::blanks, {"Format cells"}, [](Fixture& f, RuleEditorSheet& s) { choose(f, s, "rule-presence", "that are not blank"); },
         K::blanks(false)},
        {Type::errors, {"Format cells"}, [](Fixture& f, RuleEditorSheet& s) { choose(f, s, "rule-presence", "without error"); },
         K::errors(false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(RuleEditorModel::titleKey(c.type)));
        Fixture f;
        // The editor is opened on the cell-value type in each case, and the wanted type is then
        // picked in the control. This tests the change of type and not only how the sheet looks
        // when it opens.
        RuleEditorSheet sheet(*f.session, std::nullopt, Type::cellValue, [] {});
        sheet.show();
        choose(f, sheet, "rule-type", std::string(RuleEditorModel::titleKey(c.type)).c_str());
        // The labels are read before the case's own steps run, because those steps may show or
        // hide rows.
        const auto labels = shownLabels(sheet);
        for (const char* l : c.labels) EXPECT_TRUE(labels.contains(QString::fromUtf8(l))) << l;
        // The bold button stands for the whole format section: it must be there exactly for the
        // types that use a style. Colour scales, bars and icons bring their own look.
        EXPECT_EQ(shown<QWidget>(sheet, QStringLiteral("rule-bold")) != nullptr, RuleEditorModel::usesStyle(c.type));
        if (c.choose) c.choose(f, sheet);
        // A failed save ends the test here, since there would be no stored rule for the comparison
        // below to read.
        ASSERT_TRUE(sheet.save());
        const auto rules = RuleActions::rules(*f.session);
        ASSERT_EQ(rules.size(), 1u);
        EXPECT_EQ(rules[0].kind, c.stored);
    }
}

// Every labelled row of the sheet keeps its label in one 78-point column, the longer labels wrapping
// there whole, so that every row's control starts at the same place.
TEST(RuleEditorSheet, EveryRowsLabelStaysInTheLabelColumn) {
    const std::pair<Type, std::vector<const char*>> cases[] = {
        {Type::average, {"Rule type", "Applies to", "Format values"}},
        {Type::blanks, {"Format cells"}},
        {Type::errors, {"Format cells"}},
        {Type::cellValue, {"Format cells", "Value"}},
        {Type::dataBar, {"Shortest bar", "Longest bar", "Bar colour"}},
        {Type::topBottom, {"Format the"}},
    };
    for (const auto& [type, labels] : cases) {
        SCOPED_TRACE(std::string(RuleEditorModel::titleKey(type)));
        Fixture f;
        RuleEditorSheet sheet(*f.session, std::nullopt, type, [] {});
        sheet.resize(520, 590);
        sheet.show();
        f.settle();
        for (const char* text : labels) {
            QLabel* label = nullptr;
            for (auto* l : sheet.findChildren<QLabel*>())
                if (l->isVisibleTo(&sheet) && l->text() == QString::fromUtf8(text)) label = l;
            ASSERT_TRUE(label) << text;
            EXPECT_EQ(label->width(), 78) << text;
            // Measures how much room the text needs when it is wrapped at 78 points; the height of
            // 1,000 is just a limit it does not reach. A needed width above 78 would mean that a
            // single word is too long for the column and gets cut.
            const QRect needs =
                label->fontMetrics().boundingRect(QRect(0, 0, 78, 1000), Qt::TextWordWrap, label->text());
            EXPECT_LE(needs.width(), 78) << text;
            EXPECT_GE(label->height(), needs.height()) << text << ": the whole label shows";
            QLayout* row = label->parentWidget()->layout();
            ASSERT_TRUE(row && row->count() >= 2) << text;
            // The control starts after the column and a gap of 8, so at the label's x plus 86.
            // Both positions are in the same parent's coordinates and can be compared directly.
            EXPECT_EQ(row->itemAt(1)->geometry().x(), label->geometry().x() + 78 + 8)
                << text << ": the control beside the column";
        }
    }
}

// Leads one new rule from a formula that cannot be read to a saved rule, and checks the button,
// the note and the stored rules on the way. The callback only counts, so the sheet still exists
// after it has asked to be dismissed.
TEST(RuleEditorSheet, ReportsProblemsAndSavesOneStep) {
    Fixture f;
    int dismissed = 0;
    RuleEditorSheet sheet(*f.session, std::nullopt, Type::cellValue, [&] { ++dismissed; });
    sheet.show();
    EXPECT_EQ(sheet.model().rangeText, "A1:A6");
    EXPECT_EQ(shown<QPushButton>(sheet, QStringLiteral("rule-save"))->text(), QStringLiteral("Add Rule"));
    EXPECT_EQ(shown<QCheckBox>(sheet, QStringLiteral("rule-stop"))->text(),
              QStringLiteral("Stop evaluating the rules below when this one applies"));
    auto* value = shown<QLineEdit>(sheet, QStringLiteral("rule-value1"));
    QTest::keyClicks(value, QStringLiteral("=1+"));
    // The preview follows the edit with the rule's problem, and the save button waits for it to be mended.
    QTest::qWait(400);
    EXPECT_EQ(shown<QLabel>(sheet, QStringLiteral("rule-preview-text"))->text(), QStringLiteral("The formula cannot be read."));
    EXPECT_FALSE(shown<QPushButton>(sheet, QStringLiteral("rule-save"))->isEnabled());
    EXPECT_TRUE(RuleActions::rules(*f.session).empty());
    value->clear();
    QTest::keyClicks(value, QStringLiteral("1"));
    QTest::qWait(400);
    ASSERT_TRUE(shown<QPushButton>(sheet, QStringLiteral("rule-save"))->isEnabled());
    shown<QPushButton>(sheet, QStringLiteral("rule-save"))->click();
    EXPECT_EQ(dismissed, 1);
    const auto rules = RuleActions::rules(*f.session);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].kind, K::cellIs("greaterThan", {"1"}));
    // Taking back the latest step gives this name, which shows that the typing and the failed
    // attempt added no step after the save.
    EXPECT_EQ(f.session->undo().front(), "Add Conditional Format");
}

// Checks that the preview follows both the values and the ranges. The text label is fetched once
// and read again after the second edit, so the sheet has to update this label in place while
// typing goes on.
TEST(RuleEditorSheet, PreviewFollowsTheWorkingCopy) {
    Fixture f;
    RuleEditorSheet sheet(*f.session, std::nullopt, Type::cellValue, [] {});
    sheet.show();
    auto* value = shown<QLineEdit>(sheet, QStringLiteral("rule-value1"));
    QTest::keyClicks(value, QStringLiteral("1"));
    QTest::qWait(200);
    auto* text = shown<QLabel>(sheet, QStringLiteral("rule-preview-text"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->text().contains(QStringLiteral("1"))) << text->text().toStdString();
    ASSERT_TRUE(shown<RulePreview>(sheet, QStringLiteral("rule-preview")));
    auto* ranges = shown<QLineEdit>(sheet, QStringLiteral("rule-ranges"));
    ranges->selectAll();
    QTest::keyClick(ranges, Qt::Key_Delete);
    QTest::qWait(200);
    EXPECT_EQ(text->text(), QStringLiteral("Enter a range such as A1:C10."));
    // Without a range there is no rule to draw, so the swatch goes and the label carries the
    // message. An old swatch left standing would suggest that the rule still works.
    EXPECT_FALSE(shown<RulePreview>(sheet, QStringLiteral("rule-preview"))) << "no swatch for a rule that cannot be built";
}

// The format section: three highlight presets (the one the style equals bordered), bold, italic and
// strikethrough that turn on and back to unset, and "Use Selection" for the ranges.
TEST(RuleEditorSheet, FormatPresetsFlagsAndUseSelection) {
    Fixture f;
    RuleEditorSheet sheet(*f.session, std::nullopt, Type::cellValue, [] {});
    sheet.show();
    auto checked = [&](const char* id) { return shown<QPushButton>(sheet, QString::fromLatin1(id))->isChecked(); };
    // No preset is stored as chosen: a preset button is checked while the style equals its own.
    // The default style equals the red one, so that button starts checked.
    EXPECT_TRUE(checked("rule-preset-red")) << "the default style is the red highlight";
    shown<QPushButton>(sheet, QStringLiteral("rule-preset-amber"))->click();
    f.settle();
    EXPECT_EQ(sheet.model().style, RulePresets::amberStyle());
    EXPECT_TRUE(checked("rule-preset-amber"));
    EXPECT_FALSE(checked("rule-preset-red"));
    for (const char* id : {"rule-bold", "rule-italic", "rule-strikethrough"}) {
        shown<QToolButton>(sheet, QString::fromLatin1(id))->click();
        f.settle();
    }
    EXPECT_EQ(sheet.model().style.bold, std::optional(true));
    EXPECT_EQ(sheet.model().style.italic, std::optional(true));
    EXPECT_EQ(sheet.model().style.strikethrough, std::optional(true));
    // Bold, italic and strikethrough change the style away from the amber preset, and its button
    // goes out although it was the last preset clicked.
    EXPECT_FALSE(checked("rule-preset-amber")) << "the style is no preset any more";
    shown<QToolButton>(sheet, QStringLiteral("rule-italic"))->click();
    f.settle();
    // The flags have three states: true, false and unset. An explicit false would take italics
    // away from cells that have them, while unset leaves the cell's own format alone.
    EXPECT_EQ(sheet.model().style.italic, std::nullopt) << "on, then unset: never an explicit false";
    f.session->select(R("A2:A4"));
    // The sheet does not follow the selection by itself. The new range is taken over only with
    // this button, and it goes to the model and to the field alike.
    shown<QPushButton>(sheet, QStringLiteral("rule-use-selection"))->click();
    EXPECT_EQ(sheet.model().rangeText, "A2:A4");
    EXPECT_EQ(shown<QLineEdit>(sheet, QStringLiteral("rule-ranges"))->text(), QStringLiteral("A2:A4"));
}

// Bold, Italic and Strikethrough are the format toolbar's symbol buttons, named for a screen reader and
// pressed in while the style has the flag.
TEST(RuleEditorSheet, StyleFlagsAreSymbolToolButtons) {
    Fixture f;
    RuleEditorSheet sheet(*f.session, std::nullopt, Type::cellValue, [] {});
    sheet.show();
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"rule-bold", "bold", "Bold"}, {"rule-italic", "italic", "Italic"}, {"rule-strikethrough", "strikethrough", "Strikethrough"}};
    for (const auto& [id, symbol, name] : cases) {
        SCOPED_TRACE(id);
        auto* b = qobject_cast<DiduzUI::MenuToolButton*>(shown<QToolButton>(sheet, QString::fromLatin1(id)));
        ASSERT_TRUE(b);
        EXPECT_EQ(b->symbol(), symbol);
        EXPECT_TRUE(b->face().empty());
        EXPECT_EQ(b->accessibleName(), QString::fromUtf8(name));
        EXPECT_FALSE(b->isOn());
        b->click();
        f.settle();
        // The button is fetched again after the click because the controls may have been rebuilt.
        // The pointer from before the click should not be used for the new state.
        b = qobject_cast<DiduzUI::MenuToolButton*>(shown<QToolButton>(sheet, QString::fromLatin1(id)));
        ASSERT_TRUE(b);
        EXPECT_TRUE(b->isOn());
        EXPECT_EQ(b->accessibleDescription(), QStringLiteral("On"));
    }
}

// A screen reader's toggle or press on Bold, Italic or Strikethrough changes the rule's flag as a click
// does: on, then unset, the button and its spoken value following.
TEST(RuleEditorSheet, StyleFlagsToggleFromTheAccessibilityBus) {
    Fixture f;
    RuleEditorSheet sheet(*f.session, std::nullopt, Type::cellValue, [] {});
    sheet.show();
    using Flag = std::optional<bool> DiduzCore::DiffStyle::*;
    const std::tuple<const char*, Flag> cases[] = {
        {"rule-bold", &DiduzCore::DiffStyle::bold},
        {"rule-italic", &DiduzCore::DiffStyle::italic},
        {"rule-strikethrough", &DiduzCore::DiffStyle::strikethrough}};
    for (const QString& action :
         {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()})
        for (const auto& [id, flag] : cases) {
            SCOPED_TRACE(std::string(id) + " by " + action.toStdString());
            // Each combination of action and flag must start from unset. The inner loop ends with
            // the flag unset again, so the next round can use the same sheet.
            ASSERT_EQ(sheet.model().style.*flag, std::nullopt);
            // The same action is done twice, once to set the flag and once to clear it. An empty
            // value stands for unset here, so has_value() is also the state the button has to
            // show.
            for (const std::optional<bool> after : {std::optional(true), std::optional<bool>()}) {
                QAccessibleInterface* ax =
                    QAccessible::queryAccessibleInterface(shown<QToolButton>(sheet, QString::fromLatin1(id)));
                ASSERT_TRUE(ax && ax->actionInterface());
                EXPECT_TRUE(ax->actionInterface()->actionNames().contains(action));
                ax->actionInterface()->doAction(action);
                f.settle();
                EXPECT_EQ(sheet.model().style.*flag, after);
                auto* b = qobject_cast<DiduzUI::MenuToolButton*>(
                    shown<QToolButton>(sheet, QString::fromLatin1(id)));
                ASSERT_TRUE(b);
                EXPECT_EQ(b->isOn(), after.has_value());
                EXPECT_EQ(b->accessibleDescription(), after ? QStringLiteral("On") : QStringLiteral("Off"));
                // The interface is asked for again on the current button, so the checked state
                // belongs to the control now shown and not to the one that was pressed.
                ax = QAccessible::queryAccessibleInterface(b);
                EXPECT_EQ(ax->state().checked, after.has_value());
            }
        }
}

// "rule-edit" opens the editor on the rule under the active cell, first in priority order; a new rule
// where none covers it.
TEST(RuleEditorSheet, RuleEditOpensTheRuleUnderTheActiveCell) {
    Fixture f;
    RuleActions::add(DiduzCore::ConditionalFormat({R("A1:A3")}, K::blanks(true), {}, 1), *f.session);
    RuleActions::add(DiduzCore::ConditionalFormat({R("A2:A6")}, K::top(3, false, false), {}, 1), *f.session);
    // Selects a cell, opens the editor by its command and reports the result as text: the ranges
    // in the editor, then "edit" or "new". The kind is told by the save button, which reads "Save"
    // for an existing rule. "none" comes back if no dialog shows.
    auto opened = [&](const char* cell) -> std::string {
        f.session->select(R(cell));
        AuditFeature::present("rule-edit", *f.session);
        f.settle();
        std::string ranges = "none";
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                if (auto* sheet = d->findChild<RuleEditorSheet*>()) {
                    ranges = sheet->model().rangeText + (sheet->findChild<QPushButton*>(QStringLiteral("rule-save"))->text() == "Save" ? " edit" : " new");
                    // The dialog is closed before the next call, otherwise the search through the
                    // top-level windows could find the editor of an earlier cell.
                    d->close();
                }
        f.settle();
        return ranges;
    };
    EXPECT_EQ(opened("A2"), "A2:A6 edit") << "both cover A2: the rule first in priority";
    EXPECT_EQ(opened("A1"), "A1:A3 edit");
    // No rule covers C9 and there is no data around it, so the new rule starts with that one cell
    // as its range.
    EXPECT_EQ(opened("C9"), "C9 new");
}

// Compares drawn pixels, as the preview has no state to ask for. Positions near the edges at half
// the height of 34 are used, where the colours of a scale or a fill are clearest.
TEST(RulePreview, DrawsEachKindOfRule) {
    DiduzUITest::app();
    auto picture = [](const DiduzCore::ConditionalFormat& rule) {
        RulePreview preview(rule, true);
        preview.resize(200, 34);
        return preview.grab().toImage();
    };
    auto rule = [](K kind) {
        DiduzCore::ConditionalFormat r;
        r.kind = std::move(kind);
        return r;
    };
    const auto arrows = rule(K::iconSet("3Arrows", {}, false));
    auto reversed = arrows;
    // The copy differs from the first rule in this one flag, so a difference between the two
    // pictures can come only from the order of the icons.
    std::get<K::IconSet>(reversed.kind.payload).reversed = true;
    EXPECT_NE(picture(arrows), picture(reversed)) << "reversed icons stand the other way round";
    const QImage scale = picture(rule(K::colorScale({DiduzCore::ScalePoint("min", std::nullopt, DiduzCore::RGBA(0xFF0000FFu)),
                                                     DiduzCore::ScalePoint("max", std::nullopt, DiduzCore::RGBA(0x00FF00FFu))})));
    // In a picture 200 wide these are the points 8 and 192. Near the ends the blend is close to
    // the end colours, and comparing red with green leaves room for the mixing in between.
    const QColor left = scale.pixelColor(8, 17), right = scale.pixelColor(scale.width() - 8, 17);
    EXPECT_GT(left.red(), left.green()) << "red on the leading edge";
    EXPECT_GT(right.green(), right.red()) << "green on the trailing edge";
    DiduzCore::ConditionalFormat styled = rule(K::formula("TRUE"));
    styled.style.fill = DiduzCore::RGBA(0xFFC7CEFFu);
    const QImage sample = picture(styled);
    EXPECT_EQ(sample.pixelColor(10, 17), QColor(0xFF, 0xC7, 0xCE)) << "the rule's fill behind the sample text";
}

// Checks that the editor finds its rule by what it is and not by its place. Once the first rule is
// removed the other one moves to place 0, and a save by index would write the edited values over
// it.
TEST(RuleEditorSheet, NeverOverwritesAnotherRuleWhenTheEditedOneIsGone) {
    Fixture f;
    RuleActions::add(DiduzCore::ConditionalFormat({R("A1:A6")}, K::top(3, false, false), {}, 1), *f.session);
    RuleActions::add(DiduzCore::ConditionalFormat({R("A1:A6")}, K::blanks(true), {}, 1), *f.session);
    const auto before = RuleActions::rules(*f.session);
    int dismissed = 0;
    RuleEditorSheet sheet(*f.session, before[0], Type::cellValue, [&] { ++dismissed; });
    sheet.show();
    RuleActions::remove(0, *f.session);  // a script deletes the rule meanwhile
    // Changes the working copy so that the save has something new to write. The save is refused
    // all the same, and the sheet stays open and offers to add the rule instead.
    sheet.model().rank = 5;
    EXPECT_FALSE(sheet.save());
    EXPECT_TRUE(shown<QPushButton>(sheet, QStringLiteral("rule-add-new")));
    EXPECT_EQ(RuleActions::rules(*f.session).size(), 1u);
    // The blanks rule is the one that was not being edited. It has to keep its kind after the
    // refused save.
    EXPECT_TRUE(RuleActions::rules(*f.session)[0].kind.is<K::Blanks>());
    // Adding it as a new rule is a separate call the user must choose. It leaves the blanks rule
    // in place, so there are two rules again, and only now is the sheet dismissed.
    EXPECT_TRUE(sheet.saveAsNew());
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(RuleActions::rules(*f.session).size(), 2u);
}

// Runs a registered action the way a menu would, by its identifier. If no action had this
// identifier the loop would do nothing, and the size check after it would catch that. The action
// also brings the rules pane to the front.
TEST(RulesFeature, PresetActionsAddRulesOverTheSelection) {
    Fixture f;
    AuditFeature::registerFeature(f.workspace);
    for (const auto& a : f.workspace.allActions())
        if (a.id == "audit.cf.colorScale") a.perform(*f.session);
    ASSERT_EQ(RuleActions::rules(*f.session).size(), 1u);
    EXPECT_TRUE(RuleActions::rules(*f.session)[0].kind.is<K::ColorScale>());
    EXPECT_EQ(f.session->inspectorPane.get(), "rules");
}

}  // namespace

namespace {

// Covers the pane from form to sheet: a list rule is typed and stored, its drop-down writes a
// value, and a bound that cannot be read is refused. The second part relies on the first having
// stored exactly one rule.
TEST(ValidationPane, LoadsTheActiveCellsRuleAppliesAndPicksFromTheDropDown) {
    Fixture f;
    f.session->select(R("B1:B3"), DiduzCore::CellRef{0, 1});
    ValidationPane pane(*f.session);
    pane.resize(320, 600);
    pane.show();
    auto* kind = shown<QComboBox>(pane, QStringLiteral("validation-kind"));
    // The entry is found by the kind kept as its data and not by its text, so the test does not
    // depend on the wording of the picker.
    kind->setCurrentIndex(kind->findData(static_cast<int>(DiduzCore::DataValidation::Kind::list)));
    f.settle();
    QTest::keyClicks(shown<QPlainTextEdit>(pane, QStringLiteral("validation-items")),
                     QStringLiteral("0.01; Reject"));
    EXPECT_TRUE(pane.applyToSelection());
    f.settle();
    // The form now shows the stored rule, and the active cell offers its items.
    EXPECT_EQ(shown<QPlainTextEdit>(pane, QStringLiteral("validation-items"))->toPlainText(),
              QStringLiteral("0.01, Reject"));
    auto* choices = shown<QComboBox>(pane, QStringLiteral("validation-dropdown"));
    ASSERT_TRUE(choices);
    EXPECT_EQ(choices->count(), 2);
    EXPECT_TRUE(pane.choose(0));
    // Choosing "0.01" from the list writes a number, not the text, just as typing it into the cell
    // would. Formulas can then go on calculating with it.
    EXPECT_EQ(f.session->read([&] { return f.session->sheet().value(0, 1); }), DiduzCore::Value::num(0.01));

    // A bound of the wrong kind is refused with the form's message and nothing stored.
    f.session->select(R("C1"));
    f.settle();
    // The picker is fetched again because the pane was rebuilt for the new cell, which has no
    // rule.
    kind = shown<QComboBox>(pane, QStringLiteral("validation-kind"));
    kind->setCurrentIndex(kind->findData(static_cast<int>(DiduzCore::DataValidation::Kind::date)));
    f.settle();
    QTest::keyClicks(shown<QLineEdit>(pane, QStringLiteral("validation-value1")), QStringLiteral("1 (2"));
    QTest::keyClicks(shown<QLineEdit>(pane, QStringLiteral("validation-value2")), QStringLiteral("2024-01-01"));
    // One of the two bounds is valid and the other is not, and the whole rule is refused. The
    // message, the disabled button and the unchanged count show that nothing was stored.
    EXPECT_FALSE(pane.applyToSelection());
    EXPECT_EQ(shown<QWidget>(pane, QStringLiteral("validation-problem"))->accessibleName(),
              QStringLiteral("This is not a number, a date, a time or a formula."));
    EXPECT_FALSE(shown<QPushButton>(pane, QStringLiteral("validation-apply"))->isEnabled());
    EXPECT_EQ(f.session->read([&] { return f.session->sheet().meta().validations.size(); }), 1u);
}

// The typed-items field and the two message fields are one line high until their text wraps, then grow a
// line at a time up to their limit (four lines for the items, three for a message) and scroll beyond it;
// Return breaks no line, and what was typed is the rule's list or message.
TEST(ValidationPane, TheItemsAndMessageFieldsGrowToTheirLimit) {
    using Rule = DiduzCore::DataValidation;
    const struct {
        const char* id;
        const char* name;
        int limit;
        std::function<std::string(const Rule&)> stored;
    } cases[] = {
        {"validation-items", "Items separated by commas", 4,
         [](const Rule& r) { return r.formula1.value_or(""); }},
        {"validation-prompt-message", "Input message", 3,
         [](const Rule& r) { return r.promptMessage.value_or(""); }},
        {"validation-error-message", "Error message", 3,
         [](const Rule& r) { return r.errorMessage.value_or(""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Fixture f;
        f.session->select(R("A1:A3"), DiduzCore::CellRef{0, 0});
        ValidationPane pane(*f.session);
        pane.resize(320, 900);
        pane.show();
        auto* kind = shown<QComboBox>(pane, QStringLiteral("validation-kind"));
        kind->setCurrentIndex(kind->findData(static_cast<int>(Rule::Kind::list)));
        f.settle();
        // The message fields are in a group that starts closed, and the rule needs at least one
        // list item before it can be applied. Both are prepared here, so the field under test is
        // the only thing that varies.
        if (std::string_view(c.id) != "validation-items") {
            QTest::keyClicks(shown<QPlainTextEdit>(pane, QStringLiteral("validation-items")),
                             QStringLiteral("a, b"));
            shown<QToolButton>(pane, QStringLiteral("validation-messages"))->click();
            f.settle();
        }
        auto* items = shown<QPlainTextEdit>(pane, QString::fromLatin1(c.id));
        ASSERT_TRUE(items);
        EXPECT_EQ(items->accessibleName(), QString::fromUtf8(c.name));
        EXPECT_EQ(items->placeholderText(), QString::fromUtf8(c.name));
        // The empty field gives the height of one line including frame and margins. Later heights
        // are worked out from it, so they do not depend on the style's borders.
        const int oneLine = items->height();
        const int line = items->fontMetrics().lineSpacing();
        // Counts the lines as they are laid out, wrapped ones included. The number of blocks would
        // not do, since the text is a single paragraph and stays one block however often it wraps.
        auto wrapped = [&] {
            int lines = 0;
            for (QTextBlock b = items->document()->begin(); b.isValid(); b = b.next())
                lines += b.layout()->lineCount();
            return lines;
        };
        // Item by item: the height follows the wrapped lines, never past the limit.
        std::set<int> heights;
        QString typed;
        for (int i = 1; i <= 40; ++i) {
            const QString item =
                (i > 1 ? QStringLiteral(", item ") : QStringLiteral("item ")) + QString::number(i);
            QTest::keyClicks(items, item);
            typed += item;
            f.settle();
            const int lines = wrapped();
            // The field grows by one line spacing for each line after the first, up to its limit.
            // With a limit of 4 and 6 wrapped lines that is the one-line height plus 3 spacings;
            // with 2 lines it is plus 1.
            EXPECT_EQ(items->height(), oneLine + (std::min(lines, c.limit) - 1) * line) << lines << " lines";
            EXPECT_GE(items->viewport()->height(), std::min(lines, c.limit) * line) << "whole lines show";
            heights.insert(items->height());
            if (i == 1) {
                EXPECT_EQ(lines, 1);
            }
        }
        EXPECT_GT(wrapped(), c.limit);
        // Each height from one line to the limit must have occurred. A field that jumped from one
        // line straight to four would end at the right height but leave fewer different values
        // here.
        EXPECT_EQ(heights.size(), static_cast<size_t>(c.limit)) << "one line up to the limit";
        EXPECT_TRUE(items->verticalScrollBar()->isVisible()) << "beyond the limit the field scrolls";
        QTest::keyClick(items, Qt::Key_Return);
        // Return must neither add a line break nor lose text, so both the text and the number of
        // blocks are compared.
        EXPECT_EQ(items->toPlainText(), typed);
        EXPECT_EQ(items->document()->blockCount(), 1);
        shown<QPushButton>(pane, QStringLiteral("validation-apply"))->click();
        f.settle();
        const auto rules = f.session->read([&] { return f.session->sheet().meta().validations; });
        ASSERT_EQ(rules.size(), 1u);
        // The last item was typed far below the visible lines. Finding it in the stored rule shows
        // that the limit affects only the height and cuts nothing from the text.
        EXPECT_NE(c.stored(rules[0]).find("item 40"), std::string::npos) << c.stored(rules[0]);
    }
}

// The messages group and the alert styles, the "Has a rule" pill and "Update", the sheet's rules with a
// delete for each, and the invalid cells only while "Circle invalid data" is on.
TEST(ValidationPane, MessagesAlertStylesTheRuleListAndCircling) {
    Fixture f;
    f.session->select(R("A1:A6"), DiduzCore::CellRef{0, 0});
    ValidationPane pane(*f.session);
    pane.resize(320, 900);
    pane.show();
    f.settle();
    EXPECT_FALSE(shown<QWidget>(pane, QStringLiteral("validation-has-rule")));
    EXPECT_EQ(shown<QPushButton>(pane, QStringLiteral("validation-apply"))->text(), QStringLiteral("Apply"));
    EXPECT_FALSE(shown<QPushButton>(pane, QStringLiteral("validation-apply"))->isEnabled()) << "any value, no message";
    EXPECT_FALSE(shown<QPushButton>(pane, QStringLiteral("validation-remove"))->isEnabled());
    auto* kind = shown<QComboBox>(pane, QStringLiteral("validation-kind"));
    kind->setCurrentIndex(kind->findData(static_cast<int>(DiduzCore::DataValidation::Kind::list)));
    f.settle();
    EXPECT_EQ(shown<QWidget>(pane, QStringLiteral("validation-problem"))->accessibleName(), QStringLiteral("Type at least one item."));
    QTest::keyClicks(shown<QPlainTextEdit>(pane, QStringLiteral("validation-items")), QStringLiteral("1, 2"));
    // There is no settle between the typing and this check: the note must go with the keystroke
    // itself.
    EXPECT_FALSE(shown<QWidget>(pane, QStringLiteral("validation-problem"))) << "the note follows the keystrokes";
    EXPECT_TRUE(shown<QPushButton>(pane, QStringLiteral("validation-apply"))->isEnabled());
    ASSERT_FALSE(shown<QLineEdit>(pane, QStringLiteral("validation-prompt-title"))) << "the messages start closed";
    shown<QToolButton>(pane, QStringLiteral("validation-messages"))->click();
    f.settle();
    QTest::keyClicks(shown<QLineEdit>(pane, QStringLiteral("validation-prompt-title")), QStringLiteral("Score"));
    QTest::keyClicks(shown<QPlainTextEdit>(pane, QStringLiteral("validation-prompt-message")),
                     QStringLiteral("1 or 2"));
    auto* style = shown<QComboBox>(pane, QStringLiteral("validation-style"));
    // The order matters at the end: "warning" comes last and stays chosen, and it is the style the
    // stored rule is expected to have further down.
    const struct {
        const char* value;
        const char* explanation;
    } styles[] = {{"information", "Information: the entry is kept and a note is shown."},
                  {"stop", "Stop: the entry is refused."},
                  {"warning", "Warning: the entry is kept and a warning is shown."}};
    for (const auto& st : styles) {
        style->setCurrentIndex(style->findData(QString::fromLatin1(st.value)));
        EXPECT_EQ(shown<QLabel>(pane, QStringLiteral("validation-style-explanation"))->text(), QString::fromUtf8(st.explanation));
    }
    QTest::keyClicks(shown<QLineEdit>(pane, QStringLiteral("validation-error-title")), QStringLiteral("Unusual"));
    QTest::keyClicks(shown<QPlainTextEdit>(pane, QStringLiteral("validation-error-message")),
                     QStringLiteral("Scores are 1 or 2."));
    shown<QPushButton>(pane, QStringLiteral("validation-apply"))->click();
    f.settle();
    const auto rules = f.session->read([&] { return f.session->sheet().meta().validations; });
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].errorStyle, "warning");
    EXPECT_EQ(rules[0].promptTitle, std::optional<std::string>("Score"));
    EXPECT_EQ(rules[0].promptMessage, std::optional<std::string>("1 or 2"));
    EXPECT_EQ(rules[0].errorTitle, std::optional<std::string>("Unusual"));
    EXPECT_EQ(rules[0].errorMessage, std::optional<std::string>("Scores are 1 or 2."));
    // The message names the range the rule was applied to, which here is the whole selection and
    // not only the active cell A1.
    EXPECT_EQ(f.session->statusMessage.get(), std::optional<std::string>("Validation applied to A1:A6"));
    EXPECT_TRUE(shown<QWidget>(pane, QStringLiteral("validation-has-rule")));
    EXPECT_EQ(shown<QPushButton>(pane, QStringLiteral("validation-apply"))->text(), QStringLiteral("Update"));
    EXPECT_TRUE(pane.messagesOpen()) << "a rule with messages opens the group";
    EXPECT_EQ(shown<QComboBox>(pane, QStringLiteral("validation-style"))->currentData().toString(), QStringLiteral("warning"));

    // The values 0 in A3 and A6 break the rule, listed only while circling.
    EXPECT_FALSE(shown<QLabel>(pane, QStringLiteral("validation-invalid-count")));
    // Circling is off at first, so no count is shown. Of the values 1, 2, 0, 1, 2, 0 only the
    // zeros in A3 and A6 are not in the list "1, 2", which makes two cells.
    shown<QCheckBox>(pane, QStringLiteral("validation-circle"))->setChecked(true);
    f.settle();
    ASSERT_TRUE(shown<QLabel>(pane, QStringLiteral("validation-invalid-count")));
    EXPECT_EQ(shown<QLabel>(pane, QStringLiteral("validation-invalid-count"))->text(), QStringLiteral("2 cells break their rule."));
    {
        // A screen reader hears each listed cell's value and why it breaks its rule, not only its address.
        QStringList heard;
        for (auto* b : pane.findChildren<QPushButton*>())
            if (b->isVisible() && b->accessibleName().startsWith(QStringLiteral("Go to A"))) heard << b->accessibleName();
        ASSERT_EQ(heard.size(), 2) << heard.join('|').toStdString();
        // The name gives the address, then the value 0, then the reason. The test stops at the
        // reason's start so that its wording can change.
        EXPECT_TRUE(heard.first().startsWith(QStringLiteral("Go to A3, 0. "))) << heard.first().toStdString();
    }

    // A second rule elsewhere; the list holds both, and the delete of the first takes it alone away.
    f.session->select(R("C1:C2"));
    f.settle();
    kind = shown<QComboBox>(pane, QStringLiteral("validation-kind"));
    kind->setCurrentIndex(kind->findData(static_cast<int>(DiduzCore::DataValidation::Kind::whole)));
    f.settle();
    // The whole-number rule opens with two bounds, so both have to be filled before it can be
    // applied.
    QTest::keyClicks(shown<QLineEdit>(pane, QStringLiteral("validation-value1")), QStringLiteral("1"));
    QTest::keyClicks(shown<QLineEdit>(pane, QStringLiteral("validation-value2")), QStringLiteral("9"));
    ASSERT_TRUE(pane.applyToSelection());
    f.settle();
    EXPECT_EQ(shown<QLabel>(pane, QStringLiteral("validation-rule-count"))->text(), QStringLiteral("2"));
    ASSERT_TRUE(shown<QWidget>(pane, QStringLiteral("validation-delete-1")));
    // The number in the name is the row's place in the list. The whole-number rule is the one left
    // afterwards, so this row held the older list rule.
    shown<QAbstractButton>(pane, QStringLiteral("validation-delete-1"))->click();
    f.settle();
    const auto left = f.session->read([&] { return f.session->sheet().meta().validations; });
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].kind, DiduzCore::DataValidation::Kind::whole);
    EXPECT_EQ(f.session->undo(), std::vector<std::string>{"Remove Validation"});
}

// The pane is as wide as the inspector, at its narrowest too, whatever it lists: a selection of many
// ranges, a list rule with long items in the chooser, long values among the invalid cells. Its texts wrap
// or shorten; nothing runs past the right edge and the pane never scrolls sideways.
// A validation rule's row shows its description on at most two lines, ending in an ellipsis when it is
// longer, and the button is tall enough for those lines and the ranges under them: nothing is cut off.
TEST(ValidationPane, ARulesRowShowsAtMostTwoWholeLines) {
    // Forty short items, i1 to i40, make a description that needs more than two lines at a width
    // of 260, while "a" and "b" fit. The pair covers both sides of the limit.
    std::vector<std::string> many;
    for (int i = 1; i <= 40; ++i) many.push_back("i" + std::to_string(i));
    const std::pair<std::vector<std::string>, bool> cases[] = {{{"a", "b"}, false}, {many, true}};
    for (const auto& [items, shortened] : cases) {
        SCOPED_TRACE(items.size());
        Fixture f;
        DiduzCore::DataValidation rule;
        rule.kind = DiduzCore::DataValidation::Kind::list;
        rule.formula1 = DiduzCore::DataValidation::literalList(items);
        rule.ranges = {R("C1:C4")};
        ValidationActions::apply(rule, *f.session);
        ValidationPane pane(*f.session);
        pane.resize(260, 1200);
        pane.show();
        f.settle();
        auto* button = shown<QPushButton>(pane, QStringLiteral("validation-rule-0"));
        ASSERT_TRUE(button);
        auto* label = shown<QLabel>(*button, QStringLiteral("validation-rule-description"));
        ASSERT_TRUE(label);
        const int lines = label->height() / label->fontMetrics().lineSpacing();
        EXPECT_GE(lines, 1);
        EXPECT_LE(lines, 2);
        EXPECT_EQ(label->text().endsWith(QChar(0x2026)), shortened) << label->text().toStdString();
        // The spoken name still ends with the ranges when the visible description is cut, so a
        // shortened row can be told from another with a similar start.
        EXPECT_TRUE(button->accessibleName().endsWith(QStringLiteral(", C1:C4"))) << button->accessibleName().toStdString();
        for (auto* part : button->findChildren<QLabel*>())
            if (part->isVisibleTo(button)) {
                // A label reaching over the button's edge would be cut there. Checking that its
                // rectangle lies inside shows that the button grew with the number of lines.
                EXPECT_TRUE(button->rect().contains(part->geometry())) << part->text().toStdString();
            }
    }
}

// A screen reader reads a validation rule's row as a button whose children are its named parts, each by its
// whole text (no line break, no ellipsis, however the face cuts it); the style picture is not among them, and
// pressing the row goes to the rule's cells.
TEST(ValidationPane, ARulesRowOffersItsNamedPartsByTheirWholeText) {
    std::vector<std::string> many;
    for (int i = 1; i <= 40; ++i) many.push_back("i" + std::to_string(i));
    const std::vector<std::string> cases[] = {{"a", "b"}, many};
    for (const auto& items : cases) {
        SCOPED_TRACE(items.size());
        Fixture f;
        DiduzCore::DataValidation rule;
        rule.kind = DiduzCore::DataValidation::Kind::list;
        rule.formula1 = DiduzCore::DataValidation::literalList(items);
        rule.ranges = {R("C1:C4"), R("E2:E3")};
        ValidationActions::apply(rule, *f.session);
        ValidationPane pane(*f.session);
        pane.resize(260, 1200);
        pane.show();
        f.settle();
        auto* button = shown<QPushButton>(pane, QStringLiteral("validation-rule-0"));
        ASSERT_TRUE(button);
        // The expected text is made by the same describer the pane's rules are described with, not
        // written out here, so the test is about the text being whole and not about its wording.
        const QString description = QString::fromStdString(ValidationDescriber::describe(rule, false));
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->role(), QAccessible::Button);
        QStringList names;
        for (int i = 0; i < row->childCount(); ++i) {
            QAccessibleInterface* part = row->child(i);
            ASSERT_TRUE(part);
            EXPECT_NE(part->role(), QAccessible::Graphic);
            EXPECT_EQ(row->indexOfChild(part), i);
            names << part->text(QAccessible::Name);
        }
        // Exactly two parts are expected, in this order: the description and the ranges. A line
        // break or an ellipsis taken over from the visible label would make the first one differ.
        EXPECT_EQ(names, (QStringList{description, QString::fromStdString(RangeMath::text(rule.ranges))}));
        EXPECT_FALSE(description.contains(QLatin1Char('\n')));
        ASSERT_TRUE(row->actionInterface());
        EXPECT_EQ(row->actionInterface()->actionNames().value(0), QAccessibleActionInterface::pressAction());
        // Moves the selection away from the rule first, so that finding C1 active afterwards can
        // only come from the press. C1 is the first cell of the rule's first range.
        f.session->select(R("A9"));
        row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        f.settle();
        EXPECT_EQ(f.session->selection().active, f.cell("C1"));
    }
}

// Fills the pane with as much long text as one rule can bring. B1 holds an item of the list and is
// valid, B2 holds something else and is listed as invalid, and the eight ranges make the rule's
// row long too. The pane is 240 wide.
TEST(ValidationPane, StaysWithinTheInspectorWidth) {
    Fixture f;
    const std::string longItem = "an item of the list that is much longer than the inspector is wide";
    f.put("B1", longItem);
    f.put("B2", "another value that breaks the rule and is far too long to fit on one short line");
    DiduzCore::DataValidation rule;
    rule.kind = DiduzCore::DataValidation::Kind::list;
    rule.formula1 = DiduzCore::DataValidation::literalList({longItem, "short"});
    rule.errorStyle = "warning";
    rule.promptTitle = "A title that is rather long for so narrow a pane";
    rule.promptMessage = "An input message with enough words to need several lines in the pane";
    rule.ranges = {R("B1:B2"), R("D1:D2"), R("F1:F2"), R("H1:H2"), R("J1:J2"), R("L1:L2"), R("N1:N2"), R("P1:P2")};
    ValidationActions::apply(rule, *f.session);
    f.session->select(R("B1:B2"));
    ValidationPane pane(*f.session);
    pane.resize(240, 1200);
    pane.show();
    f.settle();
    // Circling is switched on so that the long value in B2 is listed. Without it the widest part
    // of the pane would not be there to measure.
    shown<QCheckBox>(pane, QStringLiteral("validation-circle"))->setChecked(true);
    f.settle();
    ASSERT_TRUE(shown<QComboBox>(pane, QStringLiteral("validation-dropdown")));
    ASSERT_TRUE(shown<QLabel>(pane, QStringLiteral("validation-invalid-count")));
    // The rule has an input message, so the group is open without a click, and its long title and
    // message take part in the measurement.
    EXPECT_TRUE(pane.messagesOpen());
    ASSERT_TRUE(pane.widget());
    EXPECT_LE(pane.widget()->width(), pane.viewport()->width());
    EXPECT_EQ(DiduzUITest::overflowing(*pane.widget()), "");
    // The selection of many ranges shortens in its middle and keeps its whole text for the pointer.
    DiduzUI::SheetSelection many;
    many.ranges = rule.ranges;
    // Row 0, column 1 is B1, which lies in the first of the ranges. The same rule therefore stays
    // in the form, and only the text naming the selection becomes longer.
    many.active = {0, 1};
    f.session->setSelection(many);
    f.settle();
    EXPECT_EQ(DiduzUITest::overflowing(*pane.widget()), "");
    auto* target = shown<QLabel>(pane, QStringLiteral("validation-target"));
    ASSERT_TRUE(target);
    // P1:P2 is the last of the eight ranges, so finding it in the tooltip shows that the full list
    // is still available there.
    EXPECT_TRUE(target->toolTip().contains(QStringLiteral("P1:P2")));
}

}  // namespace
