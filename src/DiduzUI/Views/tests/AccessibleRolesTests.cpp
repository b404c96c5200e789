// Rows of a list that show widgets, and buttons whose menu opens on their press, as accessible elements,
// under Qt's offscreen platform.

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "DiduzUI/Views/tests/QtTestApp.hpp"

#include "DiduzUI/Views/AccessibleRoles.hpp"

using namespace DiduzUI;

namespace {

using DiduzUITest::app;

// A list of two rows, each a card with a menu button (whose menu has "Sort" and "Remove") and a plain
// button; the first card is named, the second is read by its row's text.
struct CardList {
    bool appReady = (app(), true);
    QListWidget list;
    std::vector<QToolButton*> menus;
    std::vector<QToolButton*> buttons;

    CardList() {
        list.setAccessibleName("Rows");
        for (int row = 0; row < 2; ++row) {
            auto* item = new QListWidgetItem(QString("Row %1").arg(row), &list);
            auto* card = new QWidget;
            if (row == 0) card->setAccessibleName("Month");
            auto* line = new QHBoxLayout(card);
            auto* options = new QToolButton(card);
            options->setAccessibleName(QString("Options for row %1").arg(row));
            options->setPopupMode(QToolButton::InstantPopup);
            auto* menu = new QMenu(options);
            for (const char* title : {"Sort", "Remove"}) menu->addAction(title);
            options->setMenu(menu);
            setAccessibleMenuButton(*options);
            auto* remove = new QToolButton(card);
            remove->setAccessibleName(QString("Remove row %1").arg(row));
            line->addWidget(options);
            line->addWidget(remove);
            setAccessibleItemWidget(list, item, card);
            menus.push_back(options);
            buttons.push_back(remove);
        }
        list.resize(300, 200);
        list.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
    }
    QAccessibleInterface* ax() { return QAccessible::queryAccessibleInterface(&list); }
};

std::vector<QString> childNames(QAccessibleInterface* parent) {
    std::vector<QString> out;
    for (int i = 0; i < parent->childCount(); ++i) out.push_back(parent->child(i) ? parent->child(i)->text(QAccessible::Name) : "-");
    return out;
}

}  // namespace

TEST(AccessibleRoles, AListsRowsAreTheWidgetsTheyShowWithTheirControls) {
    CardList f;
    QAccessibleInterface* list = f.ax();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(childNames(list), (std::vector<QString>{"Month", "Row 1"}));
    for (int row = 0; row < 2; ++row) {
        QAccessibleInterface* card = list->child(row);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->role(), QAccessible::ListItem);
        EXPECT_EQ(card->parent()->object(), &f.list) << "a row's parent is its list, not the list's viewport";
        EXPECT_EQ(list->indexOfChild(card), row);
        EXPECT_EQ(childNames(card), (std::vector<QString>{QString("Options for row %1").arg(row), QString("Remove row %1").arg(row)}));
    }
    // The current row is the selected one.
    f.list.setFocus();
    f.list.setCurrentRow(1);
    EXPECT_TRUE(list->child(1)->state().selected);
    EXPECT_FALSE(list->child(0)->state().selected);
}

TEST(AccessibleRoles, AMenuButtonsPressOpensItsMenuAsItsChildAtOnce) {
    CardList f;
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(f.menus[0]);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(button->childCount(), 0) << "a closed menu is not offered";
    ASSERT_NE(button->actionInterface(), nullptr);
    EXPECT_TRUE(button->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The press returns with the menu open (Qt's own button would have waited for it to close).
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QMenu* menu = f.menus[0]->menu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    ASSERT_EQ(button->childCount(), 1);
    QAccessibleInterface* shown = button->child(0);
    EXPECT_EQ(shown->role(), QAccessible::PopupMenu);
    EXPECT_EQ(childNames(shown), (std::vector<QString>{"Sort", "Remove"}));
    EXPECT_TRUE(button->state().expanded);
    // An entry taken on the bus closes the menu, as a click would.
    shown->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }));
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    // A second press closes it; a disabled button offers nothing to press.
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }));
    EXPECT_EQ(button->childCount(), 0);
    f.menus[0]->setEnabled(false);
    EXPECT_TRUE(button->actionInterface()->actionNames().isEmpty());
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    EXPECT_FALSE(menu->isVisible());
}
