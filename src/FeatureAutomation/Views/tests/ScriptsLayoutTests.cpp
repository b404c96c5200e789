// The Scripts section's layout at the widths a studio pane gets: the editor's title and its buttons, the
// list's header and the detail's tabs each keep a place of their own, apart from the others. With
// ZELK_STUDIO_SHOTS set to a folder, the layouts are saved there as pictures.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "DiduzUI/Views/EmptyStateText.hpp"
#include "FeatureAutomation/Views/ScriptDetail.hpp"
#include "FeatureAutomation/Views/ScriptEditor.hpp"
#include "FeatureAutomation/Views/ScriptsView.hpp"
#include "FeatureAutomation/Views/tests/StudioSectionFixture.hpp"
#include "Platform/Dispatch/MainQueue.hpp"

namespace {

using namespace FeatureAutomation;

using Testing::spinUntil;

// The visible widgets directly in `row` (a header's own controls), with their places in `view`.
std::vector<std::pair<QWidget*, QRect>> placed(QWidget* row, QWidget* view) {
    std::vector<std::pair<QWidget*, QRect>> out;
    for (auto* w : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(view) && !w->isWindow()) out.emplace_back(w, QRect(w->mapTo(view, QPoint()), w->size()));
    return out;
}

std::string describe(const QWidget* w) {
    const auto name = w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
    return name.toStdString();
}

class ScriptsLayout : public Testing::StudioSectionFixture {
  protected:
};

// At a wide pane and at the compact ones, with an example open (editor and detail beside it): no two
// controls of the editor's header share pixels or get less than they need, the header's controls stay
// inside the editor, the section fits the pane's width, and the list's header, the editor's header and the
// detail's tabs do not overlap one another.
TEST_F(ScriptsLayout, HeadersAndTabsKeepTheirOwnPlaces) {
    for (const int width : {1300, 1000, 900, 760}) {
        ScriptsView view(studio, service);
        view.resize(width, 640);
        view.show();
        auto& model = *studio->scripts;
        ASSERT_TRUE(spinUntil([&] { return view.list()->count() > 2; }));
        model.select(model.builtIn.get().front().id, ScriptsHost::of(service));
        spinUntil([] { return false; }, 100);
        auto* editorHeader = view.findChild<QWidget*>("script-editor-header");
        auto* detailTabs = view.findChild<QWidget*>("script-detail-tabs");
        auto* listHeader = view.findChild<QWidget*>("scripts-list-header");
        ASSERT_TRUE(editorHeader && detailTabs && listHeader) << width;
        ASSERT_TRUE(editorHeader->isVisibleTo(&view) && detailTabs->isVisibleTo(&view)) << width;
        const auto controls = placed(editorHeader, &view);
        ASSERT_GE(controls.size(), 3u) << width;
        const QRect editor(view.editor()->mapTo(&view, QPoint()), view.editor()->size());
        EXPECT_EQ(view.width(), width) << "the section asks for more than the pane has";
        for (std::size_t i = 0; i < controls.size(); ++i) {
            EXPECT_TRUE(editor.contains(controls[i].second)) << width << ": " << describe(controls[i].first) << " leaves the editor";
            // A control squeezed under what it needs is drawn cut off, under its neighbour.
            EXPECT_GE(controls[i].second.width(), controls[i].first->minimumSizeHint().width())
                << width << ": " << describe(controls[i].first) << " is squeezed";
            for (std::size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(controls[i].second.intersects(controls[j].second))
                    << width << ": " << describe(controls[i].first) << " overlaps " << describe(controls[j].first);
        }
        const auto box = [&](QWidget* w) { return QRect(w->mapTo(&view, QPoint()), w->size()); };
        EXPECT_FALSE(box(editorHeader).intersects(box(detailTabs))) << width;
        EXPECT_FALSE(box(listHeader).intersects(box(detailTabs))) << width;
        EXPECT_FALSE(box(listHeader).intersects(box(editorHeader))) << width;
        for (const auto& [tab, at] : placed(detailTabs, &view))
            EXPECT_TRUE(QRect(0, 0, width, 640).contains(at)) << width << ": " << describe(tab) << " is cut off";
        if (const char* folder = std::getenv("ZELK_STUDIO_SHOTS"))
            view.grab().save(QString("%1/scripts-layout-%2.png").arg(folder).arg(width));
    }
}

// The last run's column is as wide as its pane, at the narrowest the Scripts section gives the detail and
// at a wide one: a long executed line is cut at its end while its step is folded (and read whole by a
// screen reader), and a long message and a long output, unfolded, stay inside too, with nothing to scroll
// sideways.
TEST_F(ScriptsLayout, TheLastRunFitsItsPaneAtItsNarrowest) {
    const std::string values(400, '7');
    ScriptStepRecord step;
    step.index = 1;
    step.line = 1;
    step.text = "range.write range=A1 values=[[" + values + "]]";
    step.command = "range.write";
    step.succeeded = true;
    step.summary = "Changed: 1 cell";
    step.output = DiduzCommands::JSONValue::object({{"values", DiduzCommands::JSONValue(values)}});
    ScriptRunRecord record;
    record.outcome = ScriptRunRecord::Outcome::succeeded;
    record.message = "Wrote the value " + values;
    record.steps = {step};
    for (const int width : {300, 900}) {
        SCOPED_TRACE(width);
        ScriptDetail detail(studio->scripts, ScriptsHost::of(service));
        studio->scripts->detail.set(ScriptsModel::Detail::run);
        studio->scripts->lastRun.set(record);
        detail.resize(width, 600);
        detail.show();
        QCoreApplication::processEvents();
        auto* toggle = [&]() -> QPushButton* {
            for (auto* b : detail.findChildren<QPushButton*>())
                if (b->text().contains("Show output")) return b;
            return nullptr;
        }();
        ASSERT_NE(toggle, nullptr);
        auto* text = detail.findChild<QWidget*>("script-step-1");
        ASSERT_NE(text, nullptr);
        const auto fits = [&] {
            auto* scroll = detail.findChild<QScrollArea*>("script-run-view");
            if (!scroll || !scroll->isVisibleTo(&detail)) return std::string("no run view");
            const QRect pane = scroll->viewport()->rect();
            if (scroll->widget()->width() > pane.width())
                return std::string("the column is wider than its pane");
            if (scroll->horizontalScrollBar()->maximum() > 0)
                return std::string("the column scrolls sideways");
            for (auto* w : scroll->widget()->findChildren<QWidget*>()) {
                const QRect at(w->mapTo(scroll->viewport(), QPoint()), w->size());
                if (w->isVisibleTo(scroll->widget()) &&
                    (at.left() < pane.left() || at.right() > pane.right()))
                    return describe(w) + " leaves the pane";
            }
            return std::string();
        };
        EXPECT_EQ(fits(), "");
        bool heardWhole = false;
        for (auto* label : text->findChildren<QLabel*>())
            if (QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name) ==
                QString::fromStdString(step.text))
                heardWhole = true;
        EXPECT_TRUE(heardWhole) << "the executed line is read whole";
        QTest::mouseClick(toggle, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] {
            for (auto* b : detail.findChildren<QPushButton*>())
                if (b->text().contains("Hide output")) return true;
            return false;
        }));
        QCoreApplication::processEvents();
        EXPECT_EQ(fits(), "") << "unfolded";
        if (const char* folder = std::getenv("ZELK_STUDIO_SHOTS"))
            detail.grab().save(QString("%1/script-last-run-%2.png").arg(folder).arg(width));
        studio->scripts->lastRun.set(std::nullopt);
    }
}

// A step's output fold reads on the bus as "Show output" or "Hide output" (its chevron is a picture, no
// part of the name) and says whether it is open; a screen reader's press opens and closes it.
TEST_F(ScriptsLayout, AStepsOutputFoldIsNamedAndSaysWhetherItIsOpen) {
    ScriptStepRecord step;
    step.index = 1;
    step.line = 1;
    step.text = "range.write range=A1 values=[[1]]";
    step.command = "range.write";
    step.succeeded = true;
    step.summary = "Changed: 1 cell";
    step.output = DiduzCommands::JSONValue::object({{"values", DiduzCommands::JSONValue("1")}});
    ScriptRunRecord record;
    record.outcome = ScriptRunRecord::Outcome::succeeded;
    record.steps = {step};
    ScriptDetail detail(studio->scripts, ScriptsHost::of(service));
    studio->scripts->detail.set(ScriptsModel::Detail::run);
    studio->scripts->lastRun.set(record);
    detail.resize(600, 600);
    detail.show();
    QCoreApplication::processEvents();
    const auto fold = [&]() -> QAccessibleInterface* {
        for (auto* b : detail.findChildren<QPushButton*>())
            if (b->isVisibleTo(&detail) && b->text().contains("output"))
                return QAccessible::queryAccessibleInterface(b);
        return nullptr;
    };
    struct Case {
        const char* name;
        bool expanded;
    } cases[] = {{"Show output", false}, {"Hide output", true}, {"Show output", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(spinUntil([&] { return fold() && fold()->text(QAccessible::Name) == c.name; }));
        QAccessibleInterface* ax = fold();
        EXPECT_EQ(ax->role(), QAccessible::Button);
        EXPECT_TRUE(ax->state().expandable);
        EXPECT_EQ(ax->state().expanded, c.expanded);
        EXPECT_EQ(ax->state().collapsed, !c.expanded);
        ASSERT_NE(ax->actionInterface(), nullptr);
        ax->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    studio->scripts->lastRun.set(std::nullopt);
}

// A script never run nor saved says so on each tab of its detail, in the words that tell what will appear there.
TEST_F(ScriptsLayout, TheDetailOfAScriptNeverRunSaysWhatEachTabWillHold) {
    ScriptsView view(studio, service);
    view.resize(1300, 640);
    view.show();
    auto& model = *studio->scripts;
    ASSERT_TRUE(spinUntil([&] { return view.list()->count() > 2; }));
    model.select(model.builtIn.get().front().id, ScriptsHost::of(service));
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(view.findChild<QWidget*>("script-detail-tabs")->accessibleName(), "Script details");
    const auto title = [&](const char* name) {
        auto* state = view.findChild<QWidget*>(name);
        return state ? state->findChild<DiduzUI::EmptyStateText*>("studio-empty-title")->text() : QString("(none)");
    };
    EXPECT_EQ(title("script-not-run"), "Not run yet");
    EXPECT_EQ(title("script-history-empty"), "No run recorded");
    EXPECT_EQ(title("script-versions-empty"), "No earlier version");
}

// The "Script actions" button opens its menu from an assistive technology's press at once; while the menu
// shows it is the button's child, its entries Duplicate, Export… and Delete shown, not invisible; taking
// one closes the menu.
TEST_F(ScriptsLayout, TheScriptActionsMenuIsTheButtonsShownChildWhileItIsOpen) {
    ScriptsView view(studio, service);
    view.resize(1300, 640);
    view.show();
    auto& model = *studio->scripts;
    ASSERT_TRUE(spinUntil([&] { return view.list()->count() > 2; }));
    // A script of the user's own (a copy of an example), which offers Delete too.
    model.select(model.builtIn.get().front().id, ScriptsHost::of(service));
    model.duplicate(ScriptsHost::of(service));
    spinUntil([] { return false; }, 100);
    auto* button = view.findChild<QToolButton*>("script-actions");
    ASSERT_NE(button, nullptr);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), "Script actions");
    EXPECT_EQ(element->childCount(), 0) << "a closed menu is not offered";
    ASSERT_NE(element->actionInterface(), nullptr);
    element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(spinUntil([&] { return button->menu()->isVisible(); }));
    ASSERT_EQ(element->childCount(), 1);
    QAccessibleInterface* menu = element->child(0);
    EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
    EXPECT_FALSE(menu->state().invisible);
    std::vector<QString> entries;
    for (int i = 0; i < menu->childCount(); ++i) {
        QAccessibleInterface* entry = menu->child(i);
        if (entry->role() == QAccessible::Separator) continue;
        entries.push_back(entry->text(QAccessible::Name));
        EXPECT_FALSE(entry->state().invisible) << entry->text(QAccessible::Name).toStdString();
        EXPECT_FALSE(entry->state().offscreen) << entry->text(QAccessible::Name).toStdString();
    }
    EXPECT_EQ(entries, (std::vector<QString>{"Duplicate", QString::fromUtf8("Export\u2026"), "Delete"}));
    button->menu()->hide();
    EXPECT_TRUE(spinUntil([&] { return !button->menu()->isVisible() && element->childCount() == 0; }));
}

}  // namespace
