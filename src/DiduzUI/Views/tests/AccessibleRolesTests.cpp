// Rows of a list that show widgets, buttons whose menu opens on their press, controls named by their
// labels, captions read as headings and popovers, as accessible elements, under Qt's offscreen platform.

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzUI/Views/tests/QtTestApp.hpp"

#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/AccessibleToolButton.hpp"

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

// A label names its control, whatever the control shows: a picker by the label, its choice its value; the
// label is the control's relation; a control with a name of its own keeps it.
TEST(AccessibleRoles, ALabelNamesItsControlNeverItsValue) {
    app();
    QWidget form;
    auto* line = new QVBoxLayout(&form);
    auto* picker = new QComboBox;
    picker->addItems({"Automatic", "Left"});
    auto* field = new QLineEdit("12.5");
    auto* count = new QSpinBox;
    count->setValue(3);
    auto* named = new QLineEdit("x");
    named->setAccessibleName("Column width in points");
    struct Case {
        QString label;
        QWidget* control;
        QString name, value;
    };
    const Case cases[] = {
        {"Horizontal", picker, "Horizontal", "Automatic"},
        {"Width", field, "Width", "12.5"},
        {"Count", count, "Count", "3"},
        {"Width", named, "Column width in points", "x"},
    };
    std::vector<QLabel*> labels;
    for (const auto& c : cases) {
        auto* label = new QLabel(c.label);
        line->addWidget(label);
        line->addWidget(c.control);
        setAccessibleLabel(*label, *c.control);
        labels.push_back(label);
    }
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(c.control);
        ASSERT_NE(ax, nullptr) << c.name.toStdString();
        EXPECT_EQ(ax->text(QAccessible::Name), c.name);
        EXPECT_EQ(ax->text(QAccessible::Value), c.value) << c.name.toStdString();
        const auto relations = ax->relations(QAccessible::Label);
        ASSERT_EQ(relations.size(), 1) << c.name.toStdString();
        EXPECT_EQ(relations[0].first->object(), labels[i]);
        EXPECT_EQ(relations[0].first->text(QAccessible::Name), c.label);
    }
    // Any plain picker given a name, or the buddy of a label, is read by it, not by its choice.
    auto* direction = new QComboBox;
    direction->addItems({"Both", "Precedents"});
    direction->setAccessibleName("Direction");
    auto* unit = new QComboBox;
    unit->addItems({"values", "percent"});
    auto* unitLabel = new QLabel("&Unit");
    unitLabel->setBuddy(unit);
    for (QWidget* w : std::initializer_list<QWidget*>{direction, unitLabel, unit}) line->addWidget(w);
    for (auto [picker, name, choice] :
         {std::tuple{direction, "Direction", "Both"}, {unit, "Unit", "values"}}) {
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(picker);
        EXPECT_EQ(ax->text(QAccessible::Name), name);
        EXPECT_EQ(ax->text(QAccessible::Value), choice) << name;
        EXPECT_EQ(ax->text(QAccessible::Description), choice) << name;
    }
    // A new choice is the picker's new value; its name stays.
    picker->setCurrentIndex(1);
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(picker);
    EXPECT_EQ(ax->text(QAccessible::Name), "Horizontal");
    EXPECT_EQ(ax->text(QAccessible::Value), "Left");
}

// A spin box tells a screen reader the step a press moves it by, whole or fractional.
TEST(AccessibleRoles, ASpinBoxTellsTheStepOfAPress) {
    app();
    installAccessibleRoles();
    QWidget form;
    auto* line = new QVBoxLayout(&form);
    auto* whole = new QSpinBox;
    whole->setRange(0, 100);
    whole->setSingleStep(5);
    auto* real = new QDoubleSpinBox;
    real->setSingleStep(0.25);
    auto* plain = new QSpinBox;
    for (QWidget* w : std::initializer_list<QWidget*>{whole, real, plain}) line->addWidget(w);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (auto [box, step] : {std::pair<QWidget*, double>{whole, 5}, {real, 0.25}, {plain, 1}}) {
        QAccessibleValueInterface* value = QAccessible::queryAccessibleInterface(box)->valueInterface();
        ASSERT_TRUE(value);
        EXPECT_EQ(value->minimumStepSize().toDouble(), step);
    }
}

// A caption made a heading is one, named by its accessible name where it shows its text in capitals.
TEST(AccessibleRoles, ACaptionMadeAHeadingIsReadAsOne) {
    app();
    QWidget pane;
    auto* line = new QVBoxLayout(&pane);
    auto* shown = new QLabel("SUGGESTIONS FOR THE SELECTION");
    auto* task = new QLabel("TASK");
    task->setAccessibleName("Task");
    auto* plain = new QLabel("Local Only");
    // A heading shown as rich text is named by the words it shows, not by its markup.
    auto* rich = new QLabel("Sales <i>by</i> &amp; region");
    rich->setTextFormat(Qt::RichText);
    for (QLabel* l : {shown, task, plain, rich}) line->addWidget(l);
    (void)QAccessible::queryAccessibleInterface(shown);  // made before the rule: the rule still holds
    setAccessibleHeading(*shown);
    setAccessibleHeading(*task);
    setAccessibleHeading(*rich);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    struct Case {
        QLabel* label;
        QAccessible::Role role;
        QString name;
    };
    for (const Case& c :
         {Case{shown, QAccessible::Heading, "SUGGESTIONS FOR THE SELECTION"},
          Case{task, QAccessible::Heading, "Task"}, Case{plain, QAccessible::StaticText, "Local Only"},
          Case{rich, QAccessible::Heading, "Sales by & region"}}) {
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(c.label);
        EXPECT_EQ(ax->role(), c.role) << c.name.toStdString();
        EXPECT_EQ(ax->text(QAccessible::Name), c.name);
    }
}

// A widget made one element offers none of its parts; a button so made still presses (and toggles) as a
// click does and reads checked and selected when on, while a chip read as a fact offers nothing to press.
TEST(AccessibleRoles, AButtonMadeOneElementStillPresses) {
    app();
    QWidget pane;
    auto* line = new QVBoxLayout(&pane);
    auto* row = new QPushButton;
    row->setCheckable(true);
    row->setAccessibleName("Model");
    new QLabel("badge", row);
    auto* chip = new QPushButton("Structure");
    chip->setAccessibleName("Structure");
    line->addWidget(row);
    line->addWidget(chip);
    setAccessibleLeaf(*row, QAccessible::Button);
    setAccessibleLeaf(*chip, QAccessible::StaticText);
    int clicks = 0;
    QObject::connect(row, &QPushButton::clicked, [&] { ++clicks; });
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(row);
    EXPECT_EQ(ax->role(), QAccessible::Button);
    EXPECT_EQ(ax->childCount(), 0);
    ASSERT_NE(ax->actionInterface(), nullptr);
    EXPECT_TRUE(ax->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    EXPECT_FALSE(ax->state().checked);
    ax->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(row->isChecked());
    EXPECT_TRUE(ax->state().checked && ax->state().selected);
    ax->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(row->isChecked());

    QAccessibleInterface* fact = QAccessible::queryAccessibleInterface(chip);
    EXPECT_EQ(fact->role(), QAccessible::StaticText);
    EXPECT_EQ(fact->text(QAccessible::Name), QStringLiteral("Structure"));
    EXPECT_TRUE(!fact->actionInterface() ||
                !fact->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

// A button that can be checked, which no other rule claims, keeps the element Qt gives it (role, name,
// description, shortcut, check state), and its toggle and its press run as a click: the state changes as a
// click changes it, and clicked (which is what the program acts on) comes once, with its group's click.
TEST(AccessibleRoles, ACheckableButtonsToggleRunsAsAClick) {
    app();
    installAccessibleRoles();
    struct Case {
        const char* what;
        std::function<QAbstractButton*(QWidget&, QButtonGroup&)> make;
        QAccessible::Role role;
        QString name, description, accelerator, shortcut;
        bool checkedAfterToggle, checkedAfterPress;
    };
    const std::vector<Case> cases{
        {"check box",
         [](QWidget& pane, QButtonGroup&) {
             auto* b = new QCheckBox("&Show grid", &pane);
             b->setToolTip("Draws the grid lines");
             return b;
         },
         QAccessible::CheckBox, "Show grid", "Draws the grid lines", "Alt+S", "Alt+S", true, false},
        {"radio button of an exclusive group",
         [](QWidget& pane, QButtonGroup& group) {
             auto* other = new QRadioButton("Greater", &pane);
             other->setChecked(true);
             auto* b = new QRadioButton("Two-&sided", &pane);
             group.addButton(other);
             group.addButton(b);
             return b;
         },
         QAccessible::RadioButton, "Two-sided", "", "Alt+s", "Alt+S", true, true},
        {"tool button of an exclusive group",
         [](QWidget& pane, QButtonGroup& group) {
             auto* other = new QToolButton(&pane);
             other->setText("Table");
             other->setCheckable(true);
             other->setChecked(true);
             auto* b = new QToolButton(&pane);
             b->setText("SQL");
             // Read before it can be checked: a screen reader may meet a button as it is being built.
             (void)QAccessible::queryAccessibleInterface(b);
             b->setCheckable(true);
             b->setAccessibleDescription("Query with SQL");
             group.setExclusive(true);
             group.addButton(other);
             group.addButton(b);
             return b;
         },
         QAccessible::CheckBox, "SQL", "Query with SQL", "", "", true, true},
        {"push button",
         [](QWidget& pane, QButtonGroup&) {
             auto* b = new QPushButton("&Beginning && end", &pane);
             b->setCheckable(true);
             return b;
         },
         QAccessible::CheckBox, "Beginning & end", "", "Alt+B", "Alt+B", true, false},
        {"tool button named by its label",
         [](QWidget& pane, QButtonGroup&) {
             auto* b = new QToolButton(&pane);
             b->setCheckable(true);
             (new QLabel("&Trend", &pane))->setBuddy(b);
             return b;
         },
         QAccessible::CheckBox, "Trend", "", "Alt+T", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget pane;
        auto* line = new QVBoxLayout(&pane);
        QButtonGroup group;
        QAbstractButton* b = c.make(pane, group);
        for (QWidget* w : pane.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) line->addWidget(w);
        int clicks = 0, toggles = 0, groupClicks = 0;
        QObject::connect(b, &QAbstractButton::clicked, [&] { ++clicks; });
        QObject::connect(b, &QAbstractButton::toggled, [&] { ++toggles; });
        QObject::connect(&group, &QButtonGroup::buttonClicked,
                         [&](QAbstractButton* by) { groupClicks += by == b; });
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(b);
        ASSERT_NE(ax, nullptr);
        EXPECT_EQ(ax->role(), c.role);
        EXPECT_EQ(ax->text(QAccessible::Name), c.name);
        EXPECT_EQ(ax->text(QAccessible::Description), c.description);
        EXPECT_EQ(ax->text(QAccessible::Accelerator), c.accelerator);
        EXPECT_TRUE(ax->state().checkable);
        EXPECT_FALSE(ax->state().checked);
        QAccessibleActionInterface* actions = ax->actionInterface();
        ASSERT_NE(actions, nullptr);
        EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        EXPECT_EQ(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
                  QStringList{c.shortcut});

        actions->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(clicks, 1);
        EXPECT_EQ(b->isChecked(), c.checkedAfterToggle);
        EXPECT_EQ(ax->state().checked, c.checkedAfterToggle);
        EXPECT_EQ(toggles, 1);
        if (!group.buttons().isEmpty()) {
            EXPECT_EQ(groupClicks, 1);
            EXPECT_FALSE(group.buttons().front()->isChecked()) << "the group's other button is let go";
        }
        actions->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(clicks, 2);
        EXPECT_EQ(b->isChecked(), c.checkedAfterPress);
        EXPECT_EQ(toggles, c.checkedAfterPress ? 1 : 2);

        b->setEnabled(false);
        EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        actions->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(clicks, 2) << "a disabled button does not toggle";
    }
}

// A popup window made a popover is, while it shows and only then, one of the application's windows on the
// bus, with its controls; its parent is the application.
TEST(AccessibleRoles, APopoverIsAnApplicationsWindowWhileItShows) {
    app();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(root, nullptr);
    auto* popover = new QFrame(nullptr, Qt::Popup);
    popover->setWindowTitle("Filter School");
    auto* line = new QVBoxLayout(popover);
    auto* search = new QLineEdit;
    search->setAccessibleName("Search values");
    line->addWidget(search);
    line->addWidget(new QPushButton("Apply"));
    line->addWidget(new QPushButton("Clear Filter"));
    setAccessiblePopover(*popover);
    root = QAccessible::queryAccessibleInterface(qApp);
    auto windows = [&] {
        std::vector<QObject*> out;
        for (int i = 0; i < root->childCount(); ++i)
            out.push_back(root->child(i) ? root->child(i)->object() : nullptr);
        return out;
    };
    const auto before = windows();
    EXPECT_EQ(std::ranges::count(before, popover), 0) << "a hidden popover is no window";
    popover->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    const auto shown = windows();
    ASSERT_EQ(std::ranges::count(shown, popover), 1);
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(popover);
    EXPECT_EQ(ax->role(), QAccessible::Dialog);
    EXPECT_EQ(ax->text(QAccessible::Name), "Filter School");
    EXPECT_EQ(ax->parent()->object(), qApp);
    EXPECT_EQ(root->indexOfChild(ax), static_cast<int>(std::ranges::find(shown, popover) - shown.begin()));
    EXPECT_EQ(childNames(ax), (std::vector<QString>{"Search values", "Apply", "Clear Filter"}));
    popover->hide();
    EXPECT_EQ(std::ranges::count(windows(), popover), 0);
    popover->show();
    delete popover;  // gone while shown: the application lists it no more
    EXPECT_EQ(windows().size(), before.size());
}

// A popup Qt leaves off the bus (a context menu, a completion list) is, while it shows, one of the
// application's windows with the role Qt gives it, every entry named, of its entry role and shown; hidden,
// it is gone from there.
TEST(AccessibleRoles, APopupIsAnApplicationsWindowWithItsEntriesWhileItShows) {
    app();
    const auto windows = [] {
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qApp);
        std::vector<QObject*> out;
        for (int i = 0; root && i < root->childCount(); ++i)
            out.push_back(root->child(i) ? root->child(i)->object() : nullptr);
        return out;
    };
    QMenu menu;
    for (const char* title : {"Rename", "Duplicate", "Delete"}) menu.addAction(title);
    QListWidget list;
    list.setWindowFlags(Qt::Popup);
    list.addItems({"Rename", "Duplicate", "Delete"});
    const struct Case {
        QWidget* popup;
        QAccessible::Role role, entryRole;
    } cases[] = {{&menu, QAccessible::PopupMenu, QAccessible::MenuItem},
                 {&list, QAccessible::List, QAccessible::ListItem}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.popup->metaObject()->className());
        setAccessiblePopup(*c.popup);
        EXPECT_EQ(std::ranges::count(windows(), c.popup), 0) << "a hidden popup is no window";
        if (auto* m = qobject_cast<QMenu*>(c.popup))
            m->popup(QPoint(10, 10));
        else
            c.popup->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.popup));
        EXPECT_EQ(std::ranges::count(windows(), c.popup), 1);
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(c.popup);
        EXPECT_EQ(ax->role(), c.role);
        std::vector<QString> names;
        for (int i = 0; i < ax->childCount(); ++i) {
            QAccessibleInterface* entry = ax->child(i);
            if (!entry || entry->role() != c.entryRole) continue;
            names.push_back(entry->text(QAccessible::Name));
            EXPECT_FALSE(entry->state().invisible) << entry->text(QAccessible::Name).toStdString();
        }
        EXPECT_EQ(names, (std::vector<QString>{"Rename", "Duplicate", "Delete"}));
        c.popup->hide();
        EXPECT_EQ(std::ranges::count(windows(), c.popup), 0);
    }
}

// Every shown popup menu is, with no call of its own, one of the application's windows, once: a context
// menu of a widget, the menu of a button that does not offer it and a menu with no parent; not a submenu
// (its entry opens it) nor the menu of a menu button (the button offers it). An entry pressed by a screen
// reader does what a click does and closes the menu and the menus it was opened from.
TEST(AccessibleRoles, EveryShownPopupMenuIsAnApplicationsWindowOnceAndClosesOnAPress) {
    app();
    installAccessibleRoles();
    const auto windows = [] {
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qApp);
        std::vector<QObject*> out;
        for (int i = 0; root && i < root->childCount(); ++i)
            out.push_back(root->child(i) ? root->child(i)->object() : nullptr);
        return out;
    };
    QWidget owner;
    owner.resize(200, 200);
    owner.show();
    QPushButton plainButton("Presets", &owner);
    auto* plainMenu = new QMenu(&plainButton);
    plainButton.setMenu(plainMenu);
    QToolButton menuButton(&owner);
    menuButton.setPopupMode(QToolButton::InstantPopup);
    auto* offeredMenu = new QMenu(&menuButton);
    menuButton.setMenu(offeredMenu);
    setAccessibleMenuButton(menuButton);
    // A chrome button (a bar's) that opens a menu of its own and offers it.
    AccessibleToolButton chromeButton(&owner);
    auto* chromeMenu = new QMenu(&chromeButton);
    chromeButton.setAccessibleMenu(chromeMenu);
    QMenu contextMenu(&owner);
    QMenu loneMenu;
    // Where the menu is listed: one of the application's windows, or the child of the button that
    // offers it, which is then its parent.
    const struct Case {
        const char* what;
        QMenu* menu;
        bool listed;
        QWidget* offeredBy;
    } cases[] = {{"context menu", &contextMenu, true, nullptr},
                 {"menu of a plain button", plainMenu, true, nullptr},
                 {"menu without a parent", &loneMenu, true, nullptr},
                 {"menu of a menu button", offeredMenu, false, &menuButton},
                 {"menu a chrome button opened", chromeMenu, false, &chromeButton}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int taken = 0;
        c.menu->addAction("Sort Ascending", [&] { ++taken; });
        QMenu* sub = c.menu->addMenu("More");
        sub->addAction("Copy Column Name", [&] { taken += 10; });
        c.menu->popup(owner.mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.menu));
        EXPECT_EQ(std::ranges::count(windows(), c.menu), c.listed ? 1 : 0);
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(c.menu);
        EXPECT_EQ(ax->role(), QAccessible::PopupMenu);
        if (c.listed) {
            EXPECT_EQ(ax->parent()->object(), qApp);
            const auto shown = windows();
            EXPECT_EQ(QAccessible::queryAccessibleInterface(qApp)->indexOfChild(ax),
                      static_cast<int>(std::ranges::find(shown, c.menu) - shown.begin()));
        } else {
            ASSERT_NE(ax->parent(), nullptr);
            EXPECT_EQ(ax->parent()->object(), c.offeredBy) << "the menu names the button that offers it";
            EXPECT_EQ(ax->parent()->indexOfChild(ax), 0);
        }
        // Its entries name the menu as theirs.
        EXPECT_EQ(ax->child(0)->parent(), ax);
        ASSERT_EQ(ax->childCount(), 2);
        EXPECT_EQ(ax->child(0)->text(QAccessible::Name), "Sort Ascending");
        EXPECT_TRUE(ax->child(0)->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));

        // A submenu shown is reached through its entry only.
        c.menu->setActiveAction(sub->menuAction());
        ASSERT_TRUE(QTest::qWaitFor([&] { return sub->isVisible(); }, 20'000));
        EXPECT_EQ(std::ranges::count(windows(), sub), 0);
        QAccessibleInterface* subAx = QAccessible::queryAccessibleInterface(sub);
        EXPECT_EQ(subAx->parent()->object(), sub->menuAction()) << "a submenu's parent is its entry";
        subAx->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(taken, 10);
        EXPECT_FALSE(sub->isVisible());
        EXPECT_FALSE(c.menu->isVisible()) << "the menu a submenu's entry was taken from closes too";
        EXPECT_EQ(std::ranges::count(windows(), c.menu), 0);

        c.menu->popup(owner.mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.menu));
        ax = QAccessible::queryAccessibleInterface(c.menu);
        ax->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(taken, 11);
        EXPECT_FALSE(c.menu->isVisible());
    }
}

// A main menu's entry pressed by a screen reader runs its action and closes the menu, as a click does.
TEST(AccessibleRoles, AMainMenusEntryPressedClosesTheMenu) {
    app();
    installAccessibleRoles();
    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu("File");
    int taken = 0;
    file->addAction("New Workbook", [&] { ++taken; });
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(window.menuBar());
    ASSERT_EQ(bar->childCount(), 1);
    bar->child(0)->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 20'000));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(file)->parent()->object(), file->menuAction())
        << "a menu bar's menu names its entry";
    QAccessibleInterface* entry = QAccessible::queryAccessibleInterface(file)->child(0);
    ASSERT_EQ(entry->text(QAccessible::Name), "New Workbook");
    entry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(taken, 1);
    EXPECT_FALSE(file->isVisible());
}
