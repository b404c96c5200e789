// The formatting bar, the format pane and the functions pane as widgets, under Qt's offscreen platform.

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "DiduzUI/Bars/FormatInspectorModel.hpp"
#include "DiduzUI/Bars/tests/FormatTestSupport.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Views/MenuToolButton.hpp"
#include "DiduzUI/Views/FormatInspectorView.hpp"
#include "DiduzUI/Views/FormatToolbarView.hpp"
#include "DiduzUI/Views/FunctionBrowserView.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using Group = FormatToolbar::ToolGroup;

namespace {

// The family fontconfig's command-line tool matches for `pattern`.
std::string fcMatch(const char* pattern) {
    std::string out;
    if (FILE* pipe = popen((std::string("fc-match -f '%{family[0]}' ") + pattern).c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

using DiduzUITest::app;

struct PaneFixture : DiduzUITest::FormatFixture {
    bool appReady = (app(), true);
    QWidget window;
    PaneFixture() {
        window.resize(1400, 800);
        window.show();
    }
    // Sizes the pane, shows it and lets it lay itself out.
    static void show(QWidget& pane, int width, int height) {
        pane.resize(width, height);
        pane.show();
        QApplication::processEvents();
    }
};

MenuToolButton* byName(const std::vector<MenuToolButton*>& buttons, const std::string& name) {
    for (auto* b : buttons)
        if (b->accessibleName().toStdString() == name) return b;
    return nullptr;
}

QAction* actionNamed(QMenu& menu, const std::string& title) {
    for (QAction* a : menu.actions()) {
        if (a->text().toStdString() == title) return a;
        if (a->menu())
            if (QAction* inner = actionNamed(*a->menu(), title)) return inner;
    }
    return nullptr;
}

// Fills a button's menu as opening it would.
QMenu& opened(QToolButton& button) {
    Q_EMIT button.menu()->aboutToShow();
    return *button.menu();
}

TEST(FormatToolbarView, GroupsFoldIntoTheOverflowMenuAsTheBarNarrows) {
    PaneFixture f;
    FormatToolbarView bar(f.s(), &f.window);
    bar.show();
    struct Case {
        int width, inlineGroups;
    };
    for (const auto& c : {Case{1400, 5}, Case{1001, 4}, Case{500, 2}, Case{246, 0}}) {
        bar.resize(c.width, 36);
        QApplication::processEvents();
        for (int g = 0; g < 5; ++g)
            EXPECT_EQ(bar.groupWidget(FormatToolbar::groups[static_cast<std::size_t>(g)])->isVisible(), g < c.inlineGroups)
                << c.width << " group " << g;
        EXPECT_EQ(bar.overflowButton()->isVisible(), c.inlineGroups < 5) << c.width;
    }
    EXPECT_EQ(bar.overflowButton()->objectName(), "toolbar-overflow");
    EXPECT_EQ(bar.overflowButton()->accessibleName(), "More formatting tools");
    EXPECT_EQ(bar.groupWidget(Group::number)->accessibleName(), "Number format");
    EXPECT_EQ(bar.accessibleName(), "Formatting toolbar");
    EXPECT_EQ(bar.height(), 36);

    // At 246 points every group is in the overflow menu; its AutoSum opens a proposed sum.
    f.put("A1", "4");
    f.s().select(RangeRef(1, 0, 1, 0));
    QMenu& more = opened(*bar.overflowButton());
    QStringList sections;
    for (QAction* a : more.actions())
        if (a->isSeparator() && !a->text().isEmpty()) sections << a->text();
    EXPECT_EQ(sections, (QStringList{"Font", "Text style", "Alignment", "Number format", "Data"}));
    QAction* autoSum = actionNamed(more, "AutoSum");
    ASSERT_NE(autoSum, nullptr);
    autoSum->trigger();
    EXPECT_EQ(f.s().editText.get(), "=SUM(A1)");
}

TEST(FormatToolbarView, ButtonsActOnTheSelectionAndFollowTheActiveCell) {
    PaneFixture f;
    FormatToolbarView bar(f.s(), &f.window);
    bar.show();
    bar.resize(1400, 36);
    QApplication::processEvents();
    f.s().select(RangeRef(0, 0, 1, 1));
    MenuToolButton* bold = byName(bar.buttons(Group::style), "Bold (Ctrl+B)");
    ASSERT_NE(bold, nullptr);
    EXPECT_FALSE(bold->isOn());
    EXPECT_EQ(bold->accessibleDescription(), "Off");
    QTest::mouseClick(bold, Qt::LeftButton);
    EXPECT_TRUE(f.style("B2").bold);
    EXPECT_TRUE(bold->isOn());
    EXPECT_TRUE(bold->isChecked());
    EXPECT_EQ(bold->accessibleDescription(), "On");
    EXPECT_EQ(f.s().engine().undoLabel().value_or(""), "Bold");

    // A menu is filled when it opens; the face shows the new font after the change.
    MenuToolButton* font = bar.buttons(Group::font)[0];
    // What the grid draws a cell without a font in: the desktop's sans-serif face, as fontconfig's own
    // tool names it, not the workbook's default name that a Linux desktop lacks.
    const std::string desktopSans = fcMatch("sans-serif");
    ASSERT_FALSE(desktopSans.empty());
    EXPECT_EQ(font->face(), desktopSans);
    // A screen reader hears what each menu's face shows.
    EXPECT_EQ(font->accessibleDescription().toStdString(), desktopSans);
    MenuToolButton* size = bar.buttons(Group::font)[1];
    EXPECT_EQ(size->accessibleDescription(), "12");  // the workbook's default size
    EXPECT_EQ(size->accessibleDescription().toStdString(), size->face());
    MenuToolButton* format = byName(bar.buttons(Group::number), "Number format");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->accessibleDescription(), "General");
    f.s().applyStyle("Percent", [](CellStyle& st) { st.numberFormat = "0.00%"; });
    EXPECT_EQ(format->accessibleDescription(), "Percent");
    f.s().applyStyle("Custom", [](CellStyle& st) { st.numberFormat = "0.000"; });
    EXPECT_EQ(format->accessibleDescription(), "Custom");
    QAction* georgia = actionNamed(opened(*font), "Georgia");
    ASSERT_NE(georgia, nullptr);
    georgia->trigger();
    EXPECT_EQ(f.style("A1").fontName, std::optional<std::string>("Georgia"));
    EXPECT_EQ(font->face(), "Georgia");

    MenuToolButton* fill = byName(bar.buttons(Group::style), "Fill colour");
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->accessibleDescription(), "None");
    QAction* red = actionNamed(opened(*fill), "Red");
    ASSERT_NE(red, nullptr);
    EXPECT_FALSE(red->icon().isNull());  // the swatch
    red->trigger();
    EXPECT_EQ(fill->accessibleDescription(), "Red");
    EXPECT_EQ(f.style("B1").fill, std::optional<RGBA>(RGBA(0xD4313FFF)));

    // Selecting another cell shows its state.
    f.s().select(RangeRef(5, 5, 5, 5));
    EXPECT_FALSE(bold->isOn());
    EXPECT_EQ(font->face(), desktopSans);
    EXPECT_EQ(fill->accessibleDescription(), "None");
}

// A toggle of the bar that a screen reader presses formats the selection as a click does, and then reads
// as pressed in with the value On; pressed again it reads Off and the cell is as it was. The bar is built
// while assistive technology is listening, as on a desktop with a screen reader.
TEST(FormatToolbarView, TogglesPressedOnTheBusFormatTheSelection) {
    PaneFixture f;
    QAccessible::setActive(true);
    FormatToolbarView bar(f.s(), &f.window);
    PaneFixture::show(bar, 1400, 40);
    f.s().select(RangeRef(1, 1, 2, 2));
    struct Case {
        Group group;
        std::string help;
        std::function<bool(const CellStyle&)> on;
        const char* undoLabel;
    };
    const Case cases[] = {
        {Group::style, "Bold (Ctrl+B)", [](const CellStyle& st) { return st.bold; }, "Bold"},
        {Group::style, "Italic (Ctrl+I)", [](const CellStyle& st) { return st.italic; }, "Italic"},
        {Group::style, "Underline (Ctrl+U)",
         [](const CellStyle& st) { return st.underline != UnderlineStyle::none; }, "Underline"},
        {Group::alignment, "Align left", [](const CellStyle& st) { return st.hAlign == HAlign::left; },
         "Alignment"},
        {Group::alignment, "Align centre", [](const CellStyle& st) { return st.hAlign == HAlign::center; },
         "Alignment"},
        {Group::alignment, "Wrap text", [](const CellStyle& st) { return st.wrap; }, "Wrap Text"},
    };
    for (const Case& c : cases) {
        MenuToolButton* b = byName(bar.buttons(c.group), c.help);
        ASSERT_NE(b, nullptr) << c.help;
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(b);
        ASSERT_TRUE(ax && ax->actionInterface()) << c.help;
        EXPECT_EQ(ax->role(), QAccessible::Button) << c.help;
        EXPECT_EQ(ax->actionInterface()->actionNames(),
                  QStringList{QAccessibleActionInterface::pressAction()})
            << c.help;
        for (const bool want : {true, false}) {
            const std::string step = c.help + (want ? " on" : " off");
            ax->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            EXPECT_EQ(c.on(f.style("B2")), want) << step;
            EXPECT_EQ(c.on(f.style("C3")), want) << step;
            EXPECT_EQ(f.undoLabel(), c.undoLabel) << step;
            EXPECT_EQ(ax->text(QAccessible::Value), want ? "On" : "Off") << step;
            EXPECT_EQ(ax->state().checked, want) << step;
            EXPECT_EQ(ax->state().selected, want) << step;
        }
    }
    // A refused change leaves the toggle as the cell is: off.
    FormatInspectorModel(f.s()).setProtected(true);  // the cells are locked, as they start
    MenuToolButton* bold = byName(bar.buttons(Group::style), "Bold (Ctrl+B)");
    QAccessible::queryAccessibleInterface(bold)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(f.style("B2").bold);
    EXPECT_FALSE(bold->isChecked());
    EXPECT_EQ(bold->accessibleDescription(), "Off");
    QAccessible::setActive(false);
}

// Every pull-down of the bar opens from a screen reader's press and, while it shows, is the button's child
// with its entries; the colour menus offer "None" and the palette's colours by name.
TEST(FormatToolbarView, EachMenuOpensOnTheBusWithItsEntries) {
    PaneFixture f;
    FormatToolbarView bar(f.s(), &f.window);
    PaneFixture::show(bar, 1400, 40);
    struct Case {
        std::string help;
        std::vector<QString> first;  // the first entries, as a screen reader reads them
    };
    const Case cases[] = {
        {"Fill colour", {"None", "", "Black", "Dark grey"}},
        {"Text colour", {"None", "", "Black", "Dark grey"}},
        {"Number format", {}},
    };
    std::vector<MenuToolButton*> all;
    for (auto g : {Group::font, Group::style, Group::alignment, Group::number, Group::data})
        for (auto* b : bar.buttons(g))
            if (b->menu()) all.push_back(b);
    ASSERT_GE(all.size(), 5u);
    for (MenuToolButton* b : all) {
        const std::string help = b->accessibleName().toStdString();
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(b);
        ASSERT_NE(ax, nullptr) << help;
        EXPECT_EQ(ax->role(), QAccessible::ButtonMenu) << help;
        EXPECT_EQ(ax->childCount(), 0) << help;
        ax->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(QTest::qWaitFor([&] { return b->menu()->isVisible(); })) << help;
        ASSERT_EQ(ax->childCount(), 1) << help;
        QAccessibleInterface* menu = ax->child(0);
        EXPECT_EQ(menu->role(), QAccessible::PopupMenu) << help;
        ASSERT_GT(menu->childCount(), 0) << help;
        std::vector<QString> names;
        for (int i = 0; i < menu->childCount(); ++i) names.push_back(menu->child(i)->text(QAccessible::Name));
        for (const auto& c : cases)
            if (c.help == help) {
                ASSERT_GE(names.size(), c.first.size()) << help;
                EXPECT_EQ(std::vector<QString>(names.begin(),
                                               names.begin() + static_cast<std::ptrdiff_t>(c.first.size())),
                          c.first)
                    << help;
            }
        b->menu()->hide();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !b->menu()->isVisible(); })) << help;
        EXPECT_EQ(ax->childCount(), 0) << help;
    }
}

TEST(FormatInspectorView, PresetsCustomCodeAndPreview) {
    PaneFixture f;
    FormatInspectorView pane(f.s(), &f.window);
    f.show(pane, 300, 700);
    ASSERT_EQ(pane.presetRows().size(), 57u);
    EXPECT_TRUE(pane.presetRows()[0].first->isChecked());
    EXPECT_FALSE(pane.presetRows()[0].first->isVisible());  // groups start collapsed
    pane.categoryHeaders()[1]->click();
    QApplication::processEvents();
    PresetRow* twoPlaces = pane.presetRows()[2].first;
    EXPECT_TRUE(twoPlaces->isVisible());
    EXPECT_EQ(twoPlaces->accessibleName(), "Number, 1234.10");
    f.put("A1", "1234.5");
    QTest::mouseClick(twoPlaces, Qt::LeftButton);
    EXPECT_EQ(f.style("A1").numberFormat, "0.00");
    EXPECT_TRUE(twoPlaces->isChecked());
    EXPECT_FALSE(pane.presetRows()[0].first->isChecked());
    EXPECT_EQ(pane.previewValue().text(), "1234.50");

    QTest::keyClicks(&pane.customField(), "0.000");
    EXPECT_EQ(pane.previewValue().text(), "1234.500");  // before Apply
    EXPECT_EQ(f.style("A1").numberFormat, "0.00");
    QTest::keyClick(&pane.customField(), Qt::Key_Return);
    EXPECT_EQ(f.style("A1").numberFormat, "0.000");
    for (const auto& [row, code] : pane.presetRows()) EXPECT_FALSE(row->isChecked()) << code;

    f.s().select(RangeRef(3, 3, 3, 3));
    pane.customField().clear();
    Q_EMIT pane.customField().textEdited(QString());
    EXPECT_EQ(pane.previewValue().text(), "\xE2\x80\x94");
    EXPECT_EQ(pane.previewRow().accessibleDescription(), "empty");
}

TEST(FormatInspectorView, ALongCellTextIsShortenedInThePreviewAndTheRowsKeepThePanesWidth) {
    PaneFixture f;
    FormatInspectorView pane(f.s(), &f.window);
    pane.resize(288, 700);
    pane.show();
    f.put("A1", std::string(300, 'W'));
    f.s().select(RangeRef(0, 0, 0, 0));
    QApplication::processEvents();
    EXPECT_EQ(pane.previewValue().text().size(), 300);  // the whole text, for the tooltip and screen readers
    EXPECT_EQ(pane.width(), 288);
    EXPECT_EQ(DiduzUITest::overflowing(pane), "");
    QPushButton* apply = nullptr;
    for (QPushButton* b : pane.findChildren<QPushButton*>())
        if (b->text() == "Apply") apply = b;
    ASSERT_NE(apply, nullptr);
    EXPECT_TRUE(apply->isVisible());
    EXPECT_LE(apply->mapTo(&pane, QPoint(apply->width(), 0)).x(), 288);
}

// At the inspector's narrowest width, 240, the pane scrolls only up and down: with every number-format
// group open, for a cell of text and for a number, nothing passes its edge and there is no sideways travel.
TEST(FormatInspectorView, AtTheNarrowestInspectorWidthNothingScrollsSideways) {
    PaneFixture f;
    FormatInspectorView pane(f.s(), &f.window);
    f.show(pane, 240, 900);
    for (auto* header : pane.categoryHeaders()) header->click();
    for (const char* content : {"1234.5", "a text of a cell"}) {
        f.put("A1", content);
        f.s().select(RangeRef(0, 0, 0, 0));
        QApplication::processEvents();
        EXPECT_EQ(pane.width(), 240) << content;
        EXPECT_EQ(pane.horizontalScrollBar()->maximum(), 0) << content;
        EXPECT_LE(pane.widget()->width(), pane.viewport()->width()) << content;
        EXPECT_EQ(DiduzUITest::overflowing(pane), "") << content;
    }
}

// Each section's caption shows in capitals and reaches a screen reader as a heading named as written, so
// that heading navigation moves from section to section.
TEST(FormatInspectorView, SectionCaptionsAreHeadings) {
    PaneFixture f;
    FormatInspectorView pane(f.s(), &f.window);
    pane.show();
    QApplication::processEvents();
    QStringList shown, heard;
    for (QLabel* caption : pane.findChildren<QLabel*>("format-section-header")) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(caption);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->role(), QAccessible::Heading) << caption->text().toStdString();
        shown << caption->text();
        heard << a->text(QAccessible::Name);
    }
    EXPECT_EQ(shown, (QStringList{"NUMBER FORMAT", "ALIGNMENT", "CELL SIZE", "FREEZE PANES", "SHEET"}));
    EXPECT_EQ(heard, (QStringList{"Number Format", "Alignment", "Cell Size", "Freeze Panes", "Sheet"}));
}

TEST(FormatInspectorView, FieldsPickersAndSwitchesReachTheSession) {
    PaneFixture f;
    FormatInspectorView pane(f.s(), &f.window);
    pane.show();
    QApplication::processEvents();
    f.s().select(RangeRef(1, 1, 1, 1));
    EXPECT_EQ(pane.widthField().accessibleName(), "Column width in points");
    pane.widthField().selectAll();
    QTest::keyClicks(&pane.widthField(), "12,5");
    QTest::keyClick(&pane.widthField(), Qt::Key_Return);
    EXPECT_EQ(f.s().sheet().colWidth(1), 12.5);
    EXPECT_EQ(pane.widthField().text(), "12.5");

    // A picker is named by its label, its choice being its value; the label is also its "labelled by"
    // relation.
    for (auto [picker, label] : {std::pair{&pane.horizontalPicker(), "Horizontal"}, {&pane.verticalPicker(), "Vertical"}}) {
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(picker);
        EXPECT_EQ(ax->text(QAccessible::Name), label);
        EXPECT_EQ(ax->text(QAccessible::Value), picker->currentText()) << label;
        EXPECT_NE(ax->text(QAccessible::Name), picker->currentText()) << label;
        const auto labels = ax->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1) << label;
        EXPECT_EQ(labels[0].first->text(QAccessible::Name), label);
    }

    pane.horizontalPicker().setCurrentIndex(2);
    Q_EMIT pane.horizontalPicker().activated(2);
    EXPECT_EQ(f.style("B2").hAlign, HAlign::center);
    f.s().perform("Setup", MutationOrigin::interface,
                  [](CalcEngine& e) { e.setStyle(0, RangeRef(1, 1, 1, 1), [](CellStyle& s) { s.hAlign = HAlign::fill; }); });
    EXPECT_EQ(pane.horizontalPicker().currentIndex(), -1);  // repeat to fill is not a choice

    EXPECT_FALSE(pane.unfreezeButton().isEnabled());
    f.s().setFrozen(1, 0);
    EXPECT_TRUE(pane.unfreezeButton().isEnabled());
    QTest::mouseClick(&pane.unfreezeButton(), Qt::LeftButton);
    EXPECT_EQ(f.s().sheet().meta().frozenRows, 0);
    EXPECT_FALSE(pane.unfreezeButton().isEnabled());

    QCheckBox& gridlines = pane.sheetToggle(0);
    EXPECT_TRUE(gridlines.isChecked());
    gridlines.click();
    EXPECT_FALSE(f.s().sheet().meta().showGridlines);
    QCheckBox& protect = pane.sheetToggle(2);
    protect.click();
    EXPECT_TRUE(f.s().sheet().meta().isProtected);
    // Refused under protection: the wrap switch shows the cell's state again.
    pane.wrapToggle().click();
    EXPECT_FALSE(f.style("B2").wrap);
    EXPECT_FALSE(pane.wrapToggle().isChecked());
    EXPECT_EQ(f.beeps, 1);
}

// A switch does what a click does, once, however it is changed: by a screen reader's Toggle action (which
// clicks nothing), by Space or by a click. The state shown is the state of the sheet, and one change is one
// step to undo.
TEST(FormatInspectorView, ASwitchToggledByAScreenReaderOrAKeyActsOnceAsAClickDoes) {
    PaneFixture f;
    FormatInspectorView pane(f.s(), &f.window);
    pane.show();
    QApplication::processEvents();
    f.s().select(RangeRef(1, 1, 1, 1));
    enum class How { toggleAction, space, click };
    struct Case {
        QCheckBox* box;
        How how;
        std::function<bool()> state;
        const char* undoLabel;  // none where the switch only changes the view
    };
    const Case cases[] = {
        {&pane.wrapToggle(), How::toggleAction, [&] { return f.style("B2").wrap; }, "Wrap Text"},
        {&pane.sheetToggle(0), How::toggleAction, [&] { return f.meta().showGridlines; }, "Gridlines"},
        {&pane.sheetToggle(1), How::toggleAction, [&] { return f.s().showFormulas.get(); }, nullptr},
        {&pane.sheetToggle(3), How::toggleAction, [&] { return f.style("B2").locked; }, "Lock Cells"},
        {&pane.sheetToggle(2), How::toggleAction, [&] { return f.meta().isProtected; }, "Protect Sheet"},
        {&pane.sheetToggle(2), How::space, [&] { return f.meta().isProtected; }, "Protect Sheet"},
        {&pane.sheetToggle(2), How::click, [&] { return f.meta().isProtected; }, "Protect Sheet"},
    };
    std::string undoneTo;
    for (const Case& c : cases) {
        const std::string name = c.box->text().toStdString() + " #" + std::to_string(&c - cases);
        const bool before = c.state();
        EXPECT_EQ(c.box->isChecked(), before) << name;
        switch (c.how) {
        case How::toggleAction: {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.box);
            ASSERT_TRUE(a && a->actionInterface()) << name;
            const QString toggle = QAccessibleActionInterface::toggleAction();
            ASSERT_TRUE(a->actionInterface()->actionNames().contains(toggle)) << name;
            a->actionInterface()->doAction(toggle);
            break;
        }
        case How::space:
            c.box->setFocus();
            QTest::keyClick(c.box, Qt::Key_Space);
            break;
        case How::click: c.box->click(); break;
        }
        EXPECT_EQ(c.state(), !before) << name;
        EXPECT_EQ(c.box->isChecked(), c.state()) << name;
        if (c.undoLabel) {
            EXPECT_EQ(f.undoLabel(), c.undoLabel) << name;
            f.s().engine().undo();
            EXPECT_EQ(f.undoLabel(), undoneTo) << name;  // one step, not two
            EXPECT_EQ(c.state(), before) << name;
            f.s().engine().redo();
            undoneTo = c.undoLabel;
        }
    }
    // The sheet the screen reader protected (and that was switched off and on again) refuses changes to
    // its locked cells.
    EXPECT_TRUE(f.meta().isProtected);
    f.s().select(RangeRef(2, 2, 2, 2));
    pane.wrapToggle().click();
    EXPECT_FALSE(f.style("C3").wrap);
    EXPECT_EQ(f.beeps, 1);
}

TEST(FunctionBrowserView, SearchCategoryAndInsert) {
    PaneFixture f;
    FunctionBrowserView pane(f.s(), &f.window);
    f.show(pane, 300, 600);
    const auto total = pane.model().catalogue().size();
    EXPECT_EQ(static_cast<std::size_t>(pane.list().count()), total);
    EXPECT_EQ(pane.categoryPicker().itemText(0).toStdString(), "All (" + std::to_string(total) + ")");
    EXPECT_EQ(pane.searchField().objectName(), "function-search");
    // Named by what it chooses, its choice its value.
    QAccessibleInterface* category = QAccessible::queryAccessibleInterface(&pane.categoryPicker());
    EXPECT_EQ(category->text(QAccessible::Name), "Category");
    EXPECT_EQ(category->text(QAccessible::Value).toStdString(), "All (" + std::to_string(total) + ")");

    QTest::keyClicks(&pane.searchField(), "lambda");
    ASSERT_EQ(pane.list().count(), 1);
    QListWidgetItem* row = pane.list().item(0);
    EXPECT_EQ(FunctionBrowserView::name(*row), "LAMBDA");
    EXPECT_EQ(row->data(Qt::AccessibleTextRole).toString().toStdString(),
              "LAMBDA([parameter], \xE2\x80\xA6, calculation), Creates a reusable function.");
    const QPoint at = pane.list().visualItemRect(row).center();
    QTest::mouseClick(pane.list().viewport(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(f.s().isEditing.get());  // a single click inserts nothing
    QTest::mouseDClick(pane.list().viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(f.s().editText.get(), "=LAMBDA(");

    pane.searchField().clear();
    Q_EMIT pane.searchField().textEdited(QString());
    const int logical = pane.categoryPicker().findText("Logical");
    pane.categoryPicker().setCurrentIndex(logical);
    Q_EMIT pane.categoryPicker().activated(logical);
    ASSERT_GT(pane.list().count(), 7);
    for (int i = 0; i < pane.list().count(); ++i) {
        const auto name = FunctionBrowserView::name(*pane.list().item(i));
        bool isLogical = false;
        for (const auto& e : pane.model().catalogue())
            if (e.name == name) isLogical = e.category == FunctionCategory::logical;
        EXPECT_TRUE(isLogical) << name;
    }
    // Return on the current row inserts too, at the end of the running edit.
    pane.list().setCurrentRow(0);
    const std::string first = FunctionBrowserView::name(*pane.list().item(0));
    QTest::keyClick(&pane.list(), Qt::Key_Return);
    EXPECT_EQ(f.s().editText.get(), "=LAMBDA(" + first + "(");
}

// With a screen reader listening while the pane is built (as on a desktop that runs one), a row still
// inserts from its default action and from "Insert Function", and offers no other action.
TEST(FunctionBrowserView, RowsBuiltWhileAScreenReaderListensInsertFromTheirActions) {
    PaneFixture f;
    QAccessible::setActive(true);
    FunctionBrowserView pane(f.s(), &f.window);
    f.show(pane, 300, 600);
    QTest::keyClicks(&pane.searchField(), "ifna");
    ASSERT_EQ(pane.list().count(), 1);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&pane.list());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 1);
    QAccessibleInterface* row = list->child(0);
    ASSERT_TRUE(row && row->actionInterface());
    EXPECT_EQ(row->role(), QAccessible::Button);
    EXPECT_EQ(row->actionInterface()->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(), "Insert Function"}));
    struct Case {
        QString action;
        std::string text;
    };
    const Case cases[] = {{QAccessibleActionInterface::pressAction(), "=IFNA("}, {"Insert Function", "=IFNA(IFNA("}};
    for (const Case& c : cases) {
        row->actionInterface()->doAction(c.action);
        EXPECT_EQ(f.s().editText.get(), c.text) << c.action.toStdString();
    }
    QAccessible::setActive(false);
}

TEST(FunctionBrowserView, ARowIsAButtonThatAssistiveTechnologiesPressToInsert) {
    PaneFixture f;
    FunctionBrowserView pane(f.s(), &f.window);
    f.show(pane, 300, 600);
    QTest::keyClicks(&pane.searchField(), "iferror");
    ASSERT_EQ(pane.list().count(), 1);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&pane.list());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 1);
    QAccessibleInterface* row = list->child(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::Button);
    EXPECT_EQ(row->text(QAccessible::Name).toStdString(),
              "IFERROR(value, value_if_error), Replaces an error with another value.");
    EXPECT_EQ(list->indexOfChild(row), 0);
    EXPECT_FALSE(row->rect().isEmpty());
    QAccessibleActionInterface* actions = row->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(), (QStringList{QAccessibleActionInterface::pressAction(), "Insert Function"}));
    actions->doAction(QAccessibleActionInterface::pressAction());  // the default action
    EXPECT_EQ(f.s().editText.get(), "=IFERROR(");
    actions->doAction("Insert Function");
    EXPECT_EQ(f.s().editText.get(), "=IFERROR(IFERROR(");

    // A new search lets the old rows go: their elements say so and do nothing.
    QTest::keyClicks(&pane.searchField(), "x");
    EXPECT_EQ(pane.list().count(), 0);
    EXPECT_FALSE(row->isValid());
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(f.s().editText.get(), "=IFERROR(IFERROR(");
}

}  // namespace
