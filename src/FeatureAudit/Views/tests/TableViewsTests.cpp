// The table widgets under Qt's offscreen platform: the table pane over a plain block and over a table,
// the filter popover's values, search and conditions, and the Convert to Table, Sort and Remove
// Duplicates sheets, each doing one undoable step or showing why it refused.

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <tuple>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include "DiduzUI/Views/tests/QtTestApp.hpp"

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "DiduzUI/Views/GridWidget.hpp"
#include "FeatureAudit/Views/FilterPopover.hpp"
#include "FeatureAudit/Views/NamesDialog.hpp"
#include "FeatureAudit/Views/RuleEditorSheet.hpp"
#include "FeatureAudit/Views/TableDialogs.hpp"
#include "FeatureAudit/Views/TablePane.hpp"

using namespace FeatureAudit;
using DiduzCore::RangeRef;

namespace {

// Holds one small block that the tests trace by hand. City in column A has two spellings of Zürich
// that differ in case only and Bern twice; Sales in column B is 5, 3, 5, blank, 9. Expected sets
// of hidden rows count from zero, so sheet row 2 is index 1 and Basel in row 5 is index 4.
// Changing a cell here shifts sums, medians, value counts and row sets in many tests below.
struct Fixture : DiduzUITest::SessionFixture {
    // The comma expression runs both setup calls and keeps only the final true. As a member
    // initializer it runs after the base is built but before the constructor body, so the
    // application and the engine are up before the first cell is put.
    bool ready = (DiduzUITest::app(), DiduzEngine::bootstrap(), true);
    Fixture() {
        // The blank Sales cell is deliberate: it is the missing value, the blanks row of the
        // filter list and the row that numeric comparisons hide.
        const char* rows[][2] = {{"City", "Sales"}, {"Zürich", "5"}, {"Bern", "3"}, {"ZÜRICH", "5"}, {"Basel", ""}, {"Bern", "9"}};
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 2; ++c) put(std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 1), rows[r][c]);
        // The active cell has to lie inside the block, because target() and the dialogs find their
        // data from the selection.
        session->select(range("A2"));
    }
    // Runs the session's pending main-thread work and Qt's events in alternation. Work from one
    // side may queue work on the other, so a single pass could stop halfway; five rounds let such
    // short chains finish before a test looks at the widgets.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            main.processPending();
            QApplication::processEvents();
        }
    }
    // Dereferences the lookup without a check, so a test must have a cell inside some data
    // selected when it calls this.
    DataTarget target() { return *DataActions::target(*session); }
};

// Searches by object name through all descendants and gives null when there is no such widget of
// type W. Tests call it again after a refresh instead of keeping a pointer, since the pane may
// have built new widgets by then.
template <class W>
W* child(QWidget& root, const QString& name) {
    return root.findChild<W*>(name);
}

// Takes one pane through its two states: first the profile of a plain block, then, after a table
// is made over the same cells, the table's own controls. The totals row is then tried once with
// room below the table and once without.
TEST(TablePane, ProfilesABlockAndFollowsItIntoATable) {
    Fixture f;
    TablePane pane(*f.session);
    ASSERT_TRUE(pane.profile().target);
    EXPECT_EQ(pane.profile().target->range, f.range("A1:B6"));
    ASSERT_EQ(pane.profile().summaries.size(), 2u);
    // Five data rows less the blank one leave four Sales values.
    EXPECT_EQ(pane.profile().summaries[1].count, 4);
    EXPECT_EQ(child<QLabel>(pane, "filter-status")->text(), QStringLiteral("All 5 rows shown"));
    ASSERT_TRUE(child<QPushButton>(pane, "table-create"));
    EXPECT_TRUE(pane.nextMissing(1));  // the blank Sales cell
    // Basel's blank sits in row 5, so the walk through missing values has moved the selection
    // itself, not just reported the cell.
    EXPECT_EQ(f.session->selection().active, f.cell("B5"));

    f.session->select(f.range("A2"));
    // createTable returns a variant: the table's definition on success, or a string with the
    // reason for refusing. Checking the alternative is therefore the check for success.
    ASSERT_TRUE(std::holds_alternative<DiduzCore::TableDef>(DataActions::createTable(f.range("A1:B6"), {}, *f.session)));
    f.settle();
    // The pane now has to show table controls instead of the offer to create a table, so the name
    // field is looked up only after this.
    pane.refresh();
    ASSERT_TRUE(child<QLineEdit>(pane, "table-name"));
    EXPECT_EQ(child<QLineEdit>(pane, "table-name")->text(), QStringLiteral("Table1"));
    // Setting the box from code emits the same toggled signal as a click, so this takes the pane's
    // own route to the totals row.
    child<QCheckBox>(pane, "table-totals")->setChecked(true);
    f.settle();
    // The table covers rows 1 to 6, so its totals row lands in row 7.
    EXPECT_EQ(f.shown("A7"), "Total");
    // 5 + 3 + 5 + 9 = 22; the blank adds nothing.
    EXPECT_EQ(f.shown("B7"), "22");
    // A totals row with no room is refused with a note and nothing is left half done.
    child<QCheckBox>(pane, "table-totals")->setChecked(false);
    f.settle();
    // With the totals off, A7 is the free cell right under the table where a totals row would go.
    // Filling it removes the room.
    f.put("A7", "busy");
    pane.refresh();
    // Goes through the pane's own runner rather than calling the engine directly, because the
    // runner is what turns a refusal inside the step into the message shown in the pane.
    pane.run("Totals Row", [&](DiduzCore::CalcEngine& e, std::int64_t sheet) {
        TableActions::setTotals(e, sheet, *pane.profile().target->tableID, true);
    });
    ASSERT_TRUE(child<QWidget>(pane, "table-message"));
    EXPECT_EQ(f.shown("A7"), "busy");
    // The flag must not be set when the row could not be written; otherwise the table would claim
    // the cell holding "busy" as its totals.
    EXPECT_FALSE(f.session->sheet().meta().tables.front().hasTotals);
}

// Adds two rows to the fixture's block so that the Sales figures have an even count, and City
// gains two placeholder texts to walk through.
TEST(TablePane, ColumnStatisticsOpenAndTheMissingValuesAreWalkedInTurn) {
    Fixture f;
    // "N/A" here and " na " below, with other case, no slash and spaces around it, must both count
    // as missing values.
    f.put("A7", "N/A"), f.put("B7", "7");
    f.put("A8", " na "), f.put("B8", "7");
    f.session->select(f.range("A2"));
    TablePane pane(*f.session);
    // The two rows touch the block, so the target grows from row 6 to row 8 without anything being
    // selected by hand.
    ASSERT_EQ(pane.profile().target->range, f.range("A1:B8"));
    auto* sales = child<QPushButton>(pane, "column-1");
    ASSERT_TRUE(sales);
    // The statistics labels are read only after this click on the column's row has opened them.
    sales->click();
    f.settle();
    QStringList shown;
    for (auto* label : pane.findChildren<QLabel*>()) shown << label->text();
    // The Sales values are now 3, 5, 5, 7, 7 and 9. They sum to 36, and the median is the mean of
    // the middle pair, (5 + 7) / 2 = 6.
    for (const char* expected : {"Sum", "Median", "Std. deviation", "Most frequent", "36", "6"}) // the sum and the median
        EXPECT_TRUE(shown.contains(QString::fromUtf8(expected))) << expected;
    // Two placeholders in the City column: visited in turn, then round again.
    auto* city = child<QPushButton>(pane, "missing-0");
    ASSERT_TRUE(city);
    // The third click has to come back to A7, which shows that the walk wraps around instead of
    // stopping at the last placeholder.
    for (const char* cell : {"A7", "A8", "A7"}) {
        city->click();
        EXPECT_EQ(f.session->selection().active, f.cell(cell));
    }
    // After three clicks the walk stands on the first of the two again, so the counter reads 1 and
    // not 3.
    EXPECT_EQ(f.session->statusMessage.get(), std::optional<std::string>("Missing value 1 of 2"));
}

// A column row is one button to a screen reader (its chevron is only drawn), its statistics one element
// that reads them all, and the Columns caption ends with the number of columns.
TEST(TablePane, ColumnRowsReadAsOneButtonAndOneStatisticsElement) {
    Fixture f;
    TablePane pane(*f.session);
    pane.show();
    auto* count = child<QLabel>(pane, "table-columns-count");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), QStringLiteral("2"));
    auto* sales = child<QPushButton>(pane, "column-1");
    ASSERT_TRUE(sales);
    // Asks Qt for the same interface a screen reader gets, so the checks cover what is announced
    // and not only what is painted.
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(sales);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->childCount(), 0) << "the chevron, name and type are not elements of their own";
    // Only the start of the name is fixed: the column's name and a comma, with the rest of the
    // description following.
    EXPECT_TRUE(button->text(QAccessible::Name).startsWith(QStringLiteral("Sales, ")));
    sales->click();
    f.settle();
    auto* stats = child<QWidget>(pane, "column-stats-1");
    ASSERT_TRUE(stats);
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(stats);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->childCount(), 0);
    const QString read = grid->text(QAccessible::Name);
    // The fixture's Sales values in order are 3, 5, 5, 9: the sum is 22 and the middle pair gives
    // a median of 5. Both must be part of the one name read aloud.
    for (const char* line : {"Sum: 22", "Median: 5"}) EXPECT_TRUE(read.contains(QString::fromUtf8(line))) << read.toStdString();
}

// The columns' caption is one heading that says its title and then the number of columns, as it is drawn:
// no element named "Columns" hides the number.
TEST(TablePane, TheColumnsHeadingSaysTheNumberOfColumns) {
    // Walks the whole accessibility tree instead of querying the heading directly, since a second
    // element named "Columns" elsewhere in the pane would also break what is heard.
    Fixture f;
    TablePane pane(*f.session);
    pane.show();
    f.settle();
    auto* count = child<QLabel>(pane, "table-columns-count");
    ASSERT_TRUE(count);
    ASSERT_EQ(count->text(), QStringLiteral("2"));
    std::vector<QAccessibleInterface*> columns;
    // A std::function is used because the lambda has to call itself. An invisible element ends the
    // walk at once, so nothing below it is collected.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* ax) {
        if (!ax || ax->state().invisible) return;
        // The comparison ignores case, so a caption spelled in capitals would be counted as well.
        if (ax->text(QAccessible::Name).compare(QStringLiteral("Columns"), Qt::CaseInsensitive) == 0)
            columns.push_back(ax);
        for (int i = 0; i < ax->childCount(); ++i) walk(ax->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(&pane));
    // Exactly one match is needed before indexing into the list; a second one would mean the title
    // is announced twice.
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0]->role(), QAccessible::Heading);
    EXPECT_EQ(columns[0]->text(QAccessible::Description), QStringLiteral("2"));
    EXPECT_EQ(columns[0]->childCount(), 0) << "the title and the number are not elements of their own";
    // The heading belongs to the row that holds the count label, so title and number are read from
    // their common parent.
    EXPECT_EQ(columns[0]->object(), count->parentWidget());
}

// Checks a refused name on both routes: as the string that createTable returns, and as the note
// the pane shows after the name is typed into its field.
TEST(TablePane, ARefusedNameIsQuotedAndStaysInItsField) {
    Fixture f;
    f.put("D1", "Other"), f.put("D2", "1");
    // The order matters. This table is made first and takes the name Table1, so the one over the
    // fixture's block becomes Table2, the name checked at the end.
    ASSERT_TRUE(std::holds_alternative<DiduzCore::TableDef>(DataActions::createTable(f.range("D1:D2"), {}, *f.session)));
    ASSERT_TRUE(std::holds_alternative<DiduzCore::TableDef>(DataActions::createTable(f.range("A1:B6"), {}, *f.session)));
    // The model's refusal reaches the window with typographic quotes.
    TableActions::Options named;
    named.name = "Table1";
    // The requested name belongs to the table at D1:D2, so the answer is the refusal text and not
    // a definition.
    const auto taken = DataActions::createTable(f.range("F1:F2"), named, *f.session);
    ASSERT_TRUE(std::holds_alternative<std::string>(taken));
    EXPECT_EQ(std::get<std::string>(taken), "The name \u201CTable1\u201D is already in use.");
    f.session->select(f.range("A2"));
    f.settle();
    TablePane pane(*f.session);
    auto* name = child<QLineEdit>(pane, "table-name");
    ASSERT_TRUE(name);
    name->setText(QStringLiteral("1bad"));
    // QLineEdit sends textEdited only for typing, not for setText, so the signal is emitted by
    // hand to make the pane see a user's edit. The Return that follows asks the pane to take the
    // name.
    Q_EMIT name->textEdited(name->text());
    Q_EMIT name->returnPressed();
    f.settle();
    auto* note = child<QWidget>(pane, "table-message");
    ASSERT_TRUE(note);
    QStringList shown;
    for (auto* label : note->findChildren<QLabel*>()) shown << label->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("\u201C1bad\u201D is not a valid table name."))) << shown.join('|').toStdString();
    // The field is looked up again, as the note's arrival may have rebuilt the pane. The refused
    // text must still be there for the user to correct.
    EXPECT_EQ(child<QLineEdit>(pane, "table-name")->text(), QStringLiteral("1bad"));
    // The table that was created last keeps its old name.
    EXPECT_EQ(f.session->sheet().meta().tables.back().name, "Table2");
}

// A resize refused after it began (the totals row would move onto a filled row) leaves the table, the
// sheet and the history as they were: no step to undo, and none to redo that would do half of it again.
TEST(TablePane, ARefusedResizeLeavesNoStepBehind) {
    // Takes a snapshot of the table, the undo label and the number of undo steps, lets the pane
    // try the resize, and compares all three afterwards.
    Fixture f;
    TableActions::Options withTotals;
    withTotals.totals = true;
    ASSERT_TRUE(std::holds_alternative<DiduzCore::TableDef>(DataActions::createTable(f.range("A1:B6"), withTotals, *f.session)));
    // The totals row stands in row 7 now. Resizing to A1:B8 would put it in row 9, where this cell
    // is in the way.
    f.put("A9", "kept");
    // This is a copy, not a reference, so it still holds the old range after the attempt.
    const auto before = f.session->sheet().meta().tables.back();
    const auto undoLabel = f.session->engine().undoLabel();
    const auto steps = f.session->engine().undoStack().size();
    f.session->select(f.range("A2"));
    f.settle();
    TablePane pane(*f.session);
    auto* where = child<QLineEdit>(pane, "table-range");
    ASSERT_TRUE(where);
    where->setText(QStringLiteral("A1:B8"));
    // As with the name field, setText alone does not count as typing, so the edit and the Return
    // are both signalled by hand.
    Q_EMIT where->textEdited(where->text());
    Q_EMIT where->returnPressed();
    f.settle();
    const auto after = f.session->sheet().meta().tables.back();
    EXPECT_EQ(after.range, before.range);
    EXPECT_TRUE(after.hasTotals);
    // An equal number of steps alone would not rule out one step replaced by another, so the label
    // of the latest step is compared too.
    EXPECT_EQ(f.session->engine().undoStack().size(), steps);
    EXPECT_EQ(f.session->engine().undoLabel(), undoLabel);
    // A resize that had been carried out and then undone would leave a step to redo, which would
    // bring back the half-done state.
    EXPECT_FALSE(f.session->canRedo());
    EXPECT_EQ(f.input("A9"), "kept");
    auto* note = child<QWidget>(pane, "table-message");
    ASSERT_TRUE(note);
    QStringList shown;
    for (auto* label : note->findChildren<QLabel*>()) shown << label->text();
    EXPECT_TRUE(shown.join(' ').contains(QStringLiteral("not empty"))) << shown.join('|').toStdString();
}

TEST(TablePane, AFilteredColumnsButtonSaysItEditsTheFilter) {
    Fixture f;
    TablePane pane(*f.session);
    // Fetches the button afresh on each call, so a name read after a refresh comes from the button
    // the pane has then.
    const auto name = [&](int column) { return pane.filterButton(column)->accessibleName().toStdString(); };
    EXPECT_EQ(name(0), "Filter City");
    // The filter is set through the data actions and not through the popover, so the pane has to
    // learn of it from the sheet's state.
    DataActions::setFilter(Audit::FilterCriterion{Audit::FilterCriterion::Values{{"Bern"}, false}}, 0, f.target(), *f.session);
    f.settle();
    pane.refresh();
    EXPECT_EQ(name(0), "Edit filter on City");
    EXPECT_EQ(name(1), "Filter Sales");
    // Moved to the other column: the buttons follow.
    DataActions::setFilter(std::nullopt, 0, f.target(), *f.session);
    // Column 0 was cleared just before, so Sales now carries the only filter and the two wordings
    // have to swap.
    DataActions::setFilter(Audit::FilterCriterion{Audit::FilterCriterion::Condition{{Audit::FilterOperator::equal, 5.0}}}, 1,
                           f.target(), *f.session);
    f.settle();
    pane.refresh();
    EXPECT_EQ(name(0), "Filter City");
    EXPECT_EQ(name(1), "Edit filter on Sales");
}

// An entry of a closed picker's list pressed by a screen reader (the entries stay on the bus while the list
// is closed) is chosen as a click chooses it, in every picker: the rule sheet's rule type and comparison.
TEST(Pickers, AnEntryOfAClosedListPressedByAScreenReaderIsChosen) {
    using Type = RuleEditorModel::RuleType;
    // One row of the table of cases: the picker's object name, the text of the entry to press, a
    // way to open the sheet, and a test of the effect the choice should have on it.
    struct Case {
        const char* picker;
        std::string entry;
        std::function<std::unique_ptr<QWidget>(Fixture&)> open;
        std::function<bool(QWidget&)> shows;  // what the choice changes
    };
    // The sheet opens on the cell value rule. "Blanks" is then a real change of type, and the
    // comparison picker exists for the second case.
    const auto rules = [](Fixture& f) {
        return std::make_unique<RuleEditorSheet>(*f.session, std::nullopt, Type::cellValue, [] {});
    };
    // isVisibleTo asks whether the widget would show along with the root, so a field that is
    // present but hidden does not count.
    const auto shown = [](QWidget& root, const char* id) {
        auto* w = root.findChild<QWidget*>(QString::fromLatin1(id));
        return w && w->isVisibleTo(&root);
    };
    const Case cases[] = {
        {"rule-type", std::string(RuleEditorModel::titleKey(Type::blanks)), rules,
         [](QWidget& w) { return static_cast<RuleEditorSheet&>(w).model().type == Type::blanks; }},
        {"rule-operator", "between", rules,
         [&](QWidget& w) {
             // "between" needs a lower and an upper bound, so besides the model's operator the
             // second value field has to appear.
             return static_cast<RuleEditorSheet&>(w).model().op == "between" && shown(w, "rule-value2");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picker + (" " + c.entry));
        // A new session and sheet for each case keep the first choice from influencing the second.
        Fixture f;
        auto root = c.open(f);
        root->show();
        f.settle();
        // A picker whose choice rebuilds the rows around it may go with them.
        QPointer<QComboBox> picker = root->findChild<QComboBox*>(QString::fromLatin1(c.picker));
        ASSERT_TRUE(picker);
        const int row = picker->findText(QString::fromStdString(c.entry));
        ASSERT_GE(row, 0);
        // If the entry were already the current one, the checks at the end would pass without
        // anything having been chosen.
        ASSERT_NE(picker->currentIndex(), row);
        // Qt emits activated for a user's choice but not for setCurrentIndex, so the spy tells a
        // real choice from a mere change of the shown index.
        QSignalSpy activated(picker, &QComboBox::activated);
        // The way a screen reader reaches the entry: the picker's list, its cell, its only action.
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(picker);
        ASSERT_TRUE(ax && ax->childCount() == 1);
        QAccessibleInterface* list = ax->child(0);
        ASSERT_TRUE(list && list->tableInterface());
        QAccessibleInterface* entry = list->tableInterface()->cellAt(row, 0);
        ASSERT_TRUE(entry && entry->actionInterface());
        EXPECT_EQ(entry->text(QAccessible::Name).toStdString(), c.entry);
        // The entry has to be reachable while the list is closed; opening it first would test a
        // different route.
        ASSERT_FALSE(picker->view()->isVisible());
        // The action is taken by position from the entry's own list of names, so the test does not
        // depend on what the action is called.
        entry->actionInterface()->doAction(entry->actionInterface()->actionNames().value(0));
        // The choice may arrive later through the event loop. The wait ends as soon as the signal
        // is seen and gives up after 100 tries, so a lost press fails the test instead of hanging
        // it.
        for (int i = 0; i < 100 && activated.isEmpty(); ++i) f.settle();
        f.settle();
        // One press must give one choice; a second signal would apply the entry twice.
        ASSERT_EQ(activated.size(), 1);
        EXPECT_EQ(activated.front().front().toInt(), row);
        EXPECT_TRUE(c.shows(*root));
        // The guarded pointer is null if the choice rebuilt the rows and took the picker with
        // them. In that case the signal and the model have already been checked.
        if (picker) {
            EXPECT_EQ(picker->currentIndex(), row);
            EXPECT_FALSE(picker->view()->isVisible()) << "the list stays closed";
        }
    }
}

// The filter type is a segmented control: "Values", "Condition" and "Top N" side by side, read as a group
// named "Filter type" whose segments are radio buttons, the chosen one checked. A click or a screen
// reader's press on a segment shows its editor, and only the shown editor's controls are reported as
// showing: the others' fields and their pickers' entries are not.
TEST(FilterPopover, TheFilterTypeIsASegmentedControlAndOnlyTheShownEditorIsShowing) {
    using Mode = ColumnFilterModel::Mode;
    Fixture f;
    // Column numbers count from the target's first column, so 1 is Sales. The last argument is the
    // callback run on closing, left empty here.
    FilterPopover sales(*f.session, f.target(), 1, {});
    sales.show();
    f.settle();
    EXPECT_FALSE(child<QComboBox>(sales, "filter-mode")) << "no pop-up";
    QAbstractButton* segments[] = {sales.modeSegment(Mode::values), sales.modeSegment(Mode::condition),
                                   sales.modeSegment(Mode::top)};
    // Checks that the three segments lie edge to edge in one row with only the first one checked.
    // QRect::right() is the last pixel inside the rectangle, so the neighbour's left edge is
    // right() + 1.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(segments[i]);
        EXPECT_EQ(segments[i]->isChecked(), i == 0);
        if (i > 0) {
            EXPECT_EQ(segments[i - 1]->geometry().right() + 1, segments[i]->geometry().left())
                << "the segments touch";
            EXPECT_EQ(segments[i - 1]->geometry().top(), segments[i]->geometry().top());
        }
    }
    EXPECT_EQ(segments[2]->geometry().right() + 1, sales.modePicker().width()) << "across the popover";
    EXPECT_GT(sales.modePicker().width(), 250);

    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(&sales.modePicker());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Filter type"));
    // Reads the segments as name, role and checked state in the order a screen reader meets them,
    // so one comparison covers wording, order and choice.
    const auto read = [&] {
        std::vector<std::tuple<std::string, QAccessible::Role, bool>> out;
        for (int i = 0; i < group->childCount(); ++i)
            out.emplace_back(group->child(i)->text(QAccessible::Name).toStdString(), group->child(i)->role(),
                             group->child(i)->state().checked);
        return out;
    };
    using Heard = std::vector<std::tuple<std::string, QAccessible::Role, bool>>;
    EXPECT_EQ(read(), (Heard{{"Values", QAccessible::RadioButton, true},
                             {"Condition", QAccessible::RadioButton, false},
                             {"Top N", QAccessible::RadioButton, false}}));

    // The names of every element of the popover a screen reader is told is showing, inside a hidden
    // parent too (each element tells its own state).
    const auto showing = [&] {
        std::set<std::string> names;
        // Unlike a walk that stops at a hidden parent, this one goes on into its children, so an
        // entry that wrongly reports itself as showing is still caught. The depth limit keeps the
        // recursion bounded.
        const std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* e, int depth) {
            if (!e || depth > 12) return;
            if (!e->state().invisible) names.insert(e->text(QAccessible::Name).toStdString());
            for (int i = 0; i < e->childCount(); ++i) walk(e->child(i), depth + 1);
        };
        walk(QAccessible::queryAccessibleInterface(&sales), 0);
        return names;
    };
    // Names found only in the condition editor, among them entries of its comparison picker.
    // Finding one while another editor shows means that a hidden control is reported.
    const std::set<std::string> conditionOnly{"Comparison", "equals", "is less than", "Value",
                                              "Add a second condition"};
    const std::set<std::string> topOnly{"Top or bottom", "Top", "Bottom", "Count", "Unit", "percent"};
    // Counts how many names of the given group were heard; zero means that nothing of that editor
    // leaked out.
    const auto countIn = [](const std::set<std::string>& names, const std::set<std::string>& of) {
        return std::ranges::count_if(of, [&](const std::string& n) { return names.contains(n); });
    };
    auto names = showing();
    EXPECT_TRUE(names.contains("Search values"));
    EXPECT_EQ(countIn(names, conditionOnly), 0);
    EXPECT_EQ(countIn(names, topOnly), 0);

    // Presses through the accessibility action and not through click(). An ASSERT inside the
    // lambda leaves only the lambda, so a failure is recorded but the test goes on.
    const auto press = [](QAbstractButton* b) {
        QAccessibleInterface* e = QAccessible::queryAccessibleInterface(b);
        ASSERT_TRUE(e && e->actionInterface());
        e->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    press(segments[1]);
    f.settle();
    EXPECT_EQ(sales.model().mode, Mode::condition);
    EXPECT_EQ(read(), (Heard{{"Values", QAccessible::RadioButton, false},
                             {"Condition", QAccessible::RadioButton, true},
                             {"Top N", QAccessible::RadioButton, false}}));
    names = showing();
    EXPECT_FALSE(names.contains("Search values"));
    EXPECT_TRUE(names.contains("Comparison"));
    EXPECT_EQ(countIn(names, topOnly), 0);

    press(segments[2]);
    f.settle();
    EXPECT_EQ(sales.model().mode, Mode::top);
    names = showing();
    EXPECT_TRUE(names.contains("Count"));
    EXPECT_FALSE(names.contains("Comparison"));
    // A second press on the checked segment must not uncheck it, or no editor would be chosen.
    press(segments[2]);
    EXPECT_TRUE(segments[2]->isChecked()) << "the chosen segment stays chosen";

    // The way back uses a real mouse click, so both routes to a segment are covered in one run.
    QTest::mouseClick(segments[0], Qt::LeftButton);
    f.settle();
    EXPECT_EQ(sales.model().mode, Mode::values);
    EXPECT_TRUE(child<QLineEdit>(sales, "filter-search")->isVisible());
    EXPECT_EQ(countIn(showing(), topOnly), 0);
}

// Follows two filters through their life: a value filter on City, a condition on Sales added to
// it, an undo that takes off only the second, and then the clearing of the first.
TEST(FilterPopover, TicksSearchesAndConditions) {
    Fixture f;
    FilterPopover values(*f.session, f.target(), 0, {});
    // Distinct values ignore case; the search ignores accents too.
    EXPECT_EQ(values.allValues(), (std::vector<std::string>{"Basel", "Bern", "Zürich"}));
    // "zur" has no umlaut and no capital, yet it must find Zürich.
    child<QLineEdit>(values, "filter-search")->setText(QStringLiteral("zur"));
    auto* list = child<QListWidget>(values, "filter-values");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Zürich"));
    // Only the one value the search shows is unticked; Basel and Bern stay ticked although they
    // are out of sight.
    child<QPushButton>(values, "filter-none")->click();  // untick what the search shows
    child<QPushButton>(values, "filter-apply")->click();
    // One tick stands for both spellings, so Zürich in row 2 and ZÜRICH in row 4 are hidden
    // together.
    EXPECT_EQ(f.session->sheet().meta().filteredRows, (DiduzCore::IndexSet{1, 3}));
    EXPECT_EQ(f.session->statusMessage.get(), std::optional<std::string>("3 of 5 rows shown"));

    FilterPopover reopened(*f.session, f.target(), 0, {});
    EXPECT_FALSE(reopened.model().checked.contains("Zürich"));  // the criterion in force comes back
    FilterPopover sales(*f.session, f.target(), 1, {});
    sales.modeSegment(ColumnFilterModel::Mode::condition)->click();
    auto* op = child<QComboBox>(sales, "filter-op1");
    // The entry is found by the operator stored as its data, so the test does not depend on the
    // order or wording of the comparisons.
    op->setCurrentIndex(op->findData(static_cast<int>(Audit::FilterOperator::greaterThan)));
    child<QLineEdit>(sales, "filter-text1")->setText(QStringLiteral("4"));
    child<QPushButton>(sales, "filter-apply")->click();
    // Above 4 are the two 5s and the 9. The 3 (index 2) and the blank (index 4) are hidden by this
    // condition, the two Zürich rows (1 and 3) by the City filter, which leaves only Bern with 9.
    EXPECT_EQ(f.session->sheet().meta().filteredRows, (DiduzCore::IndexSet{1, 2, 3, 4}));  // both columns hold
    // The undo returns the labels of the steps it took back. A single "Filter" shows that applying
    // the condition was one step.
    EXPECT_EQ(f.session->undo(), std::vector<std::string>{"Filter"});
    ASSERT_TRUE(DataActions::activeFilter(*f.session)) << "after the undo the first filter is the one in force again";
    // Only the City criterion is left, so the undo restored the earlier filter instead of removing
    // filtering altogether.
    EXPECT_EQ(DataActions::activeFilter(*f.session)->filters.size(), 1u);
    // A new popover is opened for the clearing because each one takes its starting state from the
    // filter in force when it is built.
    FilterPopover cleared(*f.session, f.target(), 0, {});
    child<QPushButton>(cleared, "filter-clear-column")->click();
    EXPECT_TRUE(f.session->sheet().meta().filteredRows.empty());
    FilterPopover fresh(*f.session, f.target(), 0, {});
    EXPECT_FALSE(child<QPushButton>(fresh, "filter-clear-column")->isEnabled()) << "nothing to clear";
}

// A column of dates lists each date once by the text the column shows for it (the format of its first
// cell), amounts by theirs, texts as they are; ticking one off hides every row of that value, whatever
// format each of its cells has.
TEST(FilterPopover, ListsDatesAndAmountsAsTheColumnShowsThem) {
    Fixture f;
    // Column C is empty, so these cells form a block of their own in D1:E5, apart from the
    // fixture's. The date in rows 2 and 5 and the price in rows 2 and 4 occur twice.
    const char* rows[][2] = {{"Due", "Price"}, {"2026-12-31", "1.5"}, {"2026-01-05", "-2"}, {"later", "1.5"}, {"2026-12-31", "4"}};
    for (int r = 0; r < 5; ++r) {
        f.put("D" + std::to_string(r + 1), rows[r][0]);
        f.put("E" + std::to_string(r + 1), rows[r][1]);
    }
    f.session->select(f.range("D5"));  // the second 2026-12-31 shown as a day and a month
    // Only D5 gets this format. The list takes its texts from the column's first cell, so both
    // rows of that date must still be listed as one value.
    f.session->applyStyle("Number Format", [](DiduzCore::CellStyle& s) { s.numberFormat = "d mmm"; });
    f.session->select(f.range("E2:E5"));
    // The second section of the format puts negative numbers in parentheses. The "_)" in the first
    // leaves a space as wide as a parenthesis, which must not appear in the listed text.
    f.session->applyStyle("Number Format", [](DiduzCore::CellStyle& s) { s.numberFormat = "$#,##0.00_);($#,##0.00)"; });
    // The target is taken from the active cell, so the selection goes back to a single cell in the
    // new block before it is read.
    f.session->select(f.range("D3"));
    const DataTarget target = f.target();
    ASSERT_EQ(target.range, f.range("D1:E5"));
    FilterPopover due(*f.session, target, 0, {});
    auto* list = child<QListWidget>(due, "filter-values");
    QStringList shown;
    // The accessible text carries the value and the number of its rows, so it checks the grouping
    // as well as the order.
    for (int i = 0; i < list->count(); ++i) shown << list->item(i)->data(Qt::AccessibleTextRole).toString();
    EXPECT_EQ(shown.join(" | ").toStdString(), "2026-01-05, 1 | 2026-12-31, 2 | later, 1");
    FilterPopover price(*f.session, target, 1, {});
    list = child<QListWidget>(price, "filter-values");
    // Four prices give three values, since 1.5 occurs twice. They are sorted as numbers: -2, 1.5,
    // 4.
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("($2.00)"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("$1.50"));
    // Unticking 2026-12-31 hides both its rows, the one shown as 31 Dec too.
    list = child<QListWidget>(due, "filter-values");
    // Item 1 is the later date, after 2026-01-05 and before the text "later".
    list->item(1)->setCheckState(Qt::Unchecked);
    child<QPushButton>(due, "filter-apply")->click();
    // The date stands in sheet rows 2 and 5, which are indices 1 and 4 of the sheet.
    EXPECT_EQ(f.session->sheet().meta().filteredRows, (DiduzCore::IndexSet{1, 4}));
}

// What the value list says (its search, the count of ticked values, each value's rows, a search that
// finds nothing) and the second condition, offered by its check box and combined with Or.
TEST(FilterPopover, CountsWhatItListsAndOffersASecondCondition) {
    Fixture f;
    FilterPopover city(*f.session, f.target(), 0, {});
    auto* search = child<QLineEdit>(city, "filter-search");
    ASSERT_TRUE(search);
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Search values"));
    EXPECT_EQ(search->accessibleName(), QStringLiteral("Search values"));
    EXPECT_EQ(child<QPushButton>(city, "filter-none")->text(), QStringLiteral("Select None"));
    auto* selected = child<QLabel>(city, "filter-selected");
    ASSERT_TRUE(selected);
    // Five rows give three values, because the two spellings of Zürich are one and Bern counts
    // once.
    EXPECT_EQ(selected->text(), QStringLiteral("3 of 3 selected"));
    auto* list = child<QListWidget>(city, "filter-values");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(1)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Bern, 2"));
    list->item(1)->setCheckState(Qt::Unchecked);
    // The counter follows the tick at once, before anything is applied to the sheet.
    EXPECT_EQ(selected->text(), QStringLiteral("2 of 3 selected"));
    search->setText(QStringLiteral("Genf"));
    // The single item is the message and not a value, so it must not offer a check box.
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("No value matches the search."));
    EXPECT_FALSE(list->item(0)->flags() & Qt::ItemIsUserCheckable);

    FilterPopover sales(*f.session, f.target(), 1, {});
    // isVisible is true only inside a shown window, so the checks on the join picker below need
    // the popover on screen.
    sales.show();
    sales.modeSegment(ColumnFilterModel::Mode::condition)->click();
    auto* second = child<QCheckBox>(sales, "filter-second");
    auto* join = child<QComboBox>(sales, "filter-join");
    ASSERT_TRUE(second && join);
    EXPECT_EQ(second->text(), QStringLiteral("Add a second condition"));
    EXPECT_FALSE(join->isVisible()) << "one condition at first";
    second->setChecked(true);
    EXPECT_TRUE(join->isVisible());
    EXPECT_EQ(join->accessibleName(), QStringLiteral("Combine conditions"));
    EXPECT_EQ(join->itemText(0), QStringLiteral("And"));
    // Entry 0 is "And", which no number could satisfy with the two conditions below; "Or" makes
    // them keep both ends of the range.
    join->setCurrentIndex(1);
    // Fills both conditions in one loop: above 8 in the first, below 4 in the second.
    for (const auto& [name, op, text] : {std::tuple{"filter-op1", Audit::FilterOperator::greaterThan, "8"},
                                         std::tuple{"filter-op2", Audit::FilterOperator::lessThan, "4"}}) {
        auto* box = child<QComboBox>(sales, name);
        box->setCurrentIndex(box->findData(static_cast<int>(op)));
        // The name is compared with a std::string so that the characters are compared and not the
        // two pointers.
        child<QLineEdit>(sales, name == std::string("filter-op1") ? "filter-text1" : "filter-text2")->setText(QString::fromUtf8(text));
    }
    child<QPushButton>(sales, "filter-apply")->click();
    // Above 8 or below 4 keeps the 9 (index 5) and the 3 (index 2) and hides the 5s at 1 and 3.
    const auto& hidden = f.session->sheet().meta().filteredRows;
    EXPECT_TRUE(hidden.contains(1) && hidden.contains(3)) << "the two 5s are neither above 8 nor below 4";
    EXPECT_FALSE(hidden.contains(2) || hidden.contains(5)) << "3 and 9 stay";
    // The check box and the join must come back from the stored filter, not from the popover that
    // set it.
    FilterPopover reopened(*f.session, f.target(), 1, {});
    EXPECT_TRUE(child<QCheckBox>(reopened, "filter-second")->isChecked());
    EXPECT_EQ(child<QComboBox>(reopened, "filter-join")->currentIndex(), 1);
}

// Return applies from the field being typed in, whichever editor is showing.
TEST(FilterPopover, ReturnAppliesInEveryEditor) {
    // Each case fills its editor and returns the field that has the keyboard at the end. The two
    // numbers are sheet row indices: one row that must be hidden afterwards and one that must
    // stay.
    struct Case {
        const char* what;
        ColumnFilterModel::Mode mode;
        std::function<QWidget*(FilterPopover&)> fill;
        int hidden, kept;
    };
    // The first two cases leave the comparison as the popover opens it, and their rows fit
    // equality: "5" hides the 3 at index 2 and keeps the 5 at index 1, and "5 or 9" also keeps the
    // 9 at index 5. The top single item is the 9, so the 5 at index 1 goes.
    const Case cases[] = {
        {"one condition", ColumnFilterModel::Mode::condition,
         [](FilterPopover& p) -> QWidget* {
             auto* field = child<QLineEdit>(p, "filter-text1");
             field->setText(QStringLiteral("5"));
             return field;
         },
         2, 1},
        {"two conditions", ColumnFilterModel::Mode::condition,
         [](FilterPopover& p) -> QWidget* {
             child<QLineEdit>(p, "filter-text1")->setText(QStringLiteral("5"));
             child<QCheckBox>(p, "filter-second")->setChecked(true);
             child<QComboBox>(p, "filter-join")->setCurrentIndex(1);
             auto* field = child<QLineEdit>(p, "filter-text2");
             field->setText(QStringLiteral("9"));
             return field;
         },
         2, 5},
        {"top items", ColumnFilterModel::Mode::top,
         [](FilterPopover& p) -> QWidget* {
             auto* count = child<QSpinBox>(p, "filter-top-count");
             count->setValue(1);
             return count;
         },
         1, 5},
    };
    for (const auto& c : cases) {
        Fixture f;
        bool closed = false;
        // The callback sets the flag when the popover closes, which Return must bring about in
        // addition to applying.
        FilterPopover sales(*f.session, f.target(), 1, [&closed] { closed = true; });
        sales.show();
        sales.modeSegment(c.mode)->click();
        QWidget* field = c.fill(sales);
        field->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // sendEvent delivers the key straight to the field and returns once it is handled, so the
        // result can be read on the next line without settling.
        QApplication::sendEvent(field, &press);
        const auto& hidden = f.session->sheet().meta().filteredRows;
        EXPECT_TRUE(hidden.contains(c.hidden)) << c.what;
        EXPECT_FALSE(hidden.contains(c.kept)) << c.what;
        EXPECT_TRUE(closed) << c.what;
    }
}

// The header names the column as it stands; the value rows tick through their accessible action.
TEST(FilterPopover, TitlesTheColumnAndTicksRowsFromAssistiveTechnologies) {
    Fixture f;
    FilterPopover city(*f.session, f.target(), 0, {});
    city.show();
    auto* title = child<QLabel>(city, "filter-title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Filter City"));
    EXPECT_EQ(title->font().pointSizeF(), 13.0);
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);

    auto* list = child<QListWidget>(city, "filter-values");
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(table);
    // The row is found by what a screen reader would hear, the value and its row count, and not by
    // its position.
    QAccessibleInterface* bern = nullptr;
    for (int i = 0; i < table->childCount(); ++i)
        if (auto* row = table->child(i); row && row->text(QAccessible::Name) == QStringLiteral("Bern, 2"))
            bern = row;
    ASSERT_TRUE(bern && bern->actionInterface());
    auto* selected = child<QLabel>(city, "filter-selected");
    // The same action runs twice, off and on again. The tick and the counter must follow both
    // times.
    for (const auto& [state, count] :
         {std::pair{Qt::Unchecked, "2 of 3 selected"}, std::pair{Qt::Checked, "3 of 3 selected"}}) {
        bern->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(list->item(1)->checkState(), state);
        EXPECT_EQ(selected->text(), QString::fromUtf8(count));
        // Toggling must not select the row, as ticking and selecting are separate things in this
        // list.
        EXPECT_TRUE(list->selectedItems().isEmpty());
    }
}

// A value row ticks by a click on its text as by a click on its box, once each.
TEST(FilterPopover, AClickOnAValuesTextOrItsBoxTicksItOnce) {
    Fixture f;
    FilterPopover city(*f.session, f.target(), 0, {});
    city.show();
    auto* list = child<QListWidget>(city, "filter-values");
    ASSERT_TRUE(list);
    QListWidgetItem* bern = list->item(1);
    ASSERT_TRUE(bern);
    // The rectangle is in the viewport's coordinates, which is why the clicks below go to the
    // viewport and not to the list.
    const QRect row = list->visualItemRect(bern);
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = row;
    // Without this flag the style assumes an item without a check box and gives no place for one.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    // Asking the style where the box is drawn keeps the test independent of its size and margins.
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    auto* selected = child<QLabel>(city, "filter-selected");
    struct Case {
        QPoint at;
        Qt::CheckState after;
        const char* count;
    };
    // Two clicks on the text and two on the box, each pair going from ticked to unticked and back.
    // If one click toggled twice, the state would not change and the first click of a pair would
    // fail.
    for (const Case& c : {Case{QPoint(row.right() - 20, row.center().y()), Qt::Unchecked, "2 of 3 selected"},
                          Case{QPoint(row.right() - 20, row.center().y()), Qt::Checked, "3 of 3 selected"},
                          Case{box.center(), Qt::Unchecked, "2 of 3 selected"},
                          Case{box.center(), Qt::Checked, "3 of 3 selected"}}) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, c.at);
        EXPECT_EQ(bern->checkState(), c.after);
        EXPECT_EQ(selected->text(), QString::fromUtf8(c.count));
    }
}

// From the keyboard, Space ticks the current value once and Ctrl+A leaves every tick as it was.
TEST(FilterPopover, SpaceTicksTheCurrentValueAndSelectAllKeysFlipNothing) {
    Fixture f;
    FilterPopover city(*f.session, f.target(), 0, {});
    city.show();
    auto* list = child<QListWidget>(city, "filter-values");
    ASSERT_TRUE(list);
    list->setFocus();
    // NoUpdate moves the current row without selecting it, so Space acts on a row that is current
    // only.
    list->setCurrentRow(1, QItemSelectionModel::NoUpdate);
    auto* selected = child<QLabel>(city, "filter-selected");
    // Takes the check state of each row, so a flip is noticed even where the total would come out
    // the same.
    const auto ticks = [&] {
        std::vector<Qt::CheckState> states;
        for (int i = 0; i < list->count(); ++i) states.push_back(list->item(i)->checkState());
        return states;
    };
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(selected->text(), QStringLiteral("2 of 3 selected"));
    const auto before = ticks();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(ticks(), before);
    EXPECT_EQ(selected->text(), QStringLiteral("2 of 3 selected"));
    // Space still acts on Bern, so Ctrl+A has not moved the current row either.
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(selected->text(), QStringLiteral("3 of 3 selected"));
}

// Select None and Select All with nothing typed take the blanks along; a search, even of spaces, leaves
// them as they are.
TEST(FilterPopover, SelectNoneWithoutASearchUnticksTheBlanksToo) {
    Fixture f;
    FilterPopover sales(*f.session, f.target(), 1, {});
    auto* list = child<QListWidget>(sales, "filter-values");
    ASSERT_TRUE(list);
    // Gives three answers: no value when the first row is not the blanks row, otherwise whether
    // that row is ticked. A missing row is thus not mistaken for an unticked one.
    const auto blanksTicked = [&]() -> std::optional<bool> {
        if (list->count() == 0 || list->item(0)->text() != QStringLiteral("(Blanks)")) return std::nullopt;
        return list->item(0)->checkState() == Qt::Checked;
    };
    EXPECT_EQ(blanksTicked(), true);
    // A single space shows every value, yet it counts as a search, and that is what decides
    // whether the blanks are touched.
    child<QLineEdit>(sales, "filter-search")->setText(QStringLiteral(" "));
    EXPECT_EQ(blanksTicked(), std::nullopt) << "a search lists no blanks row";
    child<QPushButton>(sales, "filter-none")->click();
    EXPECT_TRUE(sales.model().includeBlanks) << "a search of spaces leaves the blanks alone";
    EXPECT_TRUE(sales.model().checked.empty()) << "but unticks every value it shows";
    // Ticks the values again while the search is still there, so that the next Select None, with
    // the field empty, is the one that has to take the blanks off.
    child<QPushButton>(sales, "filter-all")->click();
    child<QLineEdit>(sales, "filter-search")->clear();
    child<QPushButton>(sales, "filter-none")->click();
    EXPECT_FALSE(sales.model().includeBlanks);
    EXPECT_EQ(blanksTicked(), false);
    // The total is 3, for 3, 5 and 9; the blanks row is not counted as a value.
    EXPECT_EQ(child<QLabel>(sales, "filter-selected")->text(), QStringLiteral("0 of 3 selected"));
    child<QPushButton>(sales, "filter-all")->click();
    EXPECT_EQ(blanksTicked(), true) << "Select All takes them back";
    child<QPushButton>(sales, "filter-none")->click();
    child<QPushButton>(sales, "filter-apply")->click();
    // With neither a value nor the blanks ticked no data row passes. The header at index 0 is not
    // in the set.
    EXPECT_EQ(f.session->sheet().meta().filteredRows, (DiduzCore::IndexSet{1, 2, 3, 4, 5}));
    EXPECT_EQ(f.session->statusMessage.get(), std::optional<std::string>("0 of 5 rows shown"));
}

// The blanks come first inside the value list, in italics and with their row count, and their box alone
// hides the rows without a value; the list keeps its height, the Combine picker and the Count field their
// widths.
TEST(FilterPopover, ListsTheBlanksFirstWithTheirCountAndKeepsItsSizes) {
    Fixture f;
    // Clears Bern's 3, so Sales has two blanks, at indices 2 and 4, and the remaining values are 5
    // twice and 9 once.
    f.put("B3", "");
    FilterPopover sales(*f.session, f.target(), 1, {});
    sales.show();
    f.settle();
    auto* list = child<QListWidget>(sales, "filter-values");
    ASSERT_TRUE(list);
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->data(Qt::AccessibleTextRole).toString();
    EXPECT_EQ(rows.join(" | ").toStdString(), "(Blanks), 2 | 5, 2 | 9, 1");
    auto* blanks = list->item(0);
    EXPECT_TRUE(blanks->font().italic());
    EXPECT_FALSE(list->item(1)->font().italic());
    EXPECT_TRUE(blanks->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(list->height(), 190);
    sales.modeSegment(ColumnFilterModel::Mode::condition)->click();
    child<QCheckBox>(sales, "filter-second")->setChecked(true);
    EXPECT_EQ(child<QComboBox>(sales, "filter-join")->width(), 120);
    sales.modeSegment(ColumnFilterModel::Mode::top)->click();
    EXPECT_EQ(child<QSpinBox>(sales, "filter-top-count")->width(), 56);
    sales.modeSegment(ColumnFilterModel::Mode::values)->click();
    // The pointer was taken before the editors were switched, so this also relies on the list
    // keeping its items while another editor is showing.
    blanks->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(sales.model().includeBlanks);
    EXPECT_EQ(child<QLabel>(sales, "filter-selected")->text(), QStringLiteral("2 of 2 selected"))
        << "the blanks are no value";
    child<QPushButton>(sales, "filter-apply")->click();
    // Both values are still ticked, so the hidden rows are exactly the two without a Sales value.
    EXPECT_EQ(f.session->sheet().meta().filteredRows, (DiduzCore::IndexSet{2, 4}));
}

// A column of 1,234 long values: the list builds 1,000 rows and a line for the rest, Select All ticks every
// value, the popover keeps its width, and each column's type pill names its type.
TEST(FilterPopover, ListsAThousandValuesAtMostAndKeepsItsWidth) {
    Fixture f;
    f.put("D1", "Code");
    f.put("E1", "Paid");
    // The rows are written straight to the engine inside one step, not one by one as put would do
    // for 1,234 rows.
    f.session->perform("Typing", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
        for (int r = 1; r <= 1234; ++r) {
            // Rows and columns count from zero: r = 1 is sheet row 2, under the header, and column
            // 3 is D. The numbers run from 100001 to 101234, so all codes differ.
            e.setInput(0, r, 3,
                       "a long code that no column is wide enough to show " + std::to_string(100000 + r),
                       f.session->parser());
            // TRUE and FALSE alternate, so the second column is recognised as Boolean.
            e.setInput(0, r, 4, r % 2 ? "TRUE" : "FALSE", f.session->parser());
        }
    });
    f.session->select(f.range("D2"));
    const DataTarget target = f.target();
    // One header row and 1,234 data rows end at row 1235.
    ASSERT_EQ(target.range, f.range("D1:E1235"));
    FilterPopover codes(*f.session, target, 0, {});
    codes.show();
    f.settle();
    auto* list = child<QListWidget>(codes, "filter-values");
    // 1,000 values and the closing line; the other 234 values are only counted in that line.
    ASSERT_EQ(list->count(), 1001);
    EXPECT_EQ(list->item(1000)->text(), QStringLiteral("+234 more"));
    EXPECT_FALSE(list->item(1000)->flags() & Qt::ItemIsUserCheckable);
    // None and then All shows that the buttons work on the values and not on the rows that were
    // built: all 1,234 have to come back ticked.
    child<QPushButton>(codes, "filter-none")->click();
    child<QPushButton>(codes, "filter-all")->click();
    EXPECT_EQ(child<QLabel>(codes, "filter-selected")->text(), QStringLiteral("1234 of 1234 selected"));
    EXPECT_EQ(codes.width(), 300);
    // The helper returns an empty text when nothing is cut off or sticks out.
    EXPECT_EQ(DiduzUITest::overflowing(codes), "") << "the buttons and the longer counter within the width";
    EXPECT_EQ(codes.model().checked.size(), 1234u);
    FilterPopover paid(*f.session, target, 1, {});
    const std::pair<FilterPopover*, const char*> pills[] = {{&codes, "Text"}, {&paid, "Boolean"}};
    for (const auto& [popover, title] : pills) {
        auto* pill = child<QLabel>(*popover, "filter-type");
        ASSERT_TRUE(pill) << title;
        EXPECT_EQ(pill->text(), QString::fromUtf8(title));
    }
    // Back in the fixture's block, where Sales holds whole numbers and one blank, which must not
    // change the column's type.
    f.session->select(f.range("A2"));
    FilterPopover whole(*f.session, f.target(), 1, {});
    EXPECT_EQ(child<QLabel>(whole, "filter-type")->text(), QStringLiteral("Whole number"));
}

TEST(FilterPopover, OffersTheComparisonsOfTheColumnTypeAndTopItems) {
    Fixture f;
    FilterPopover city(*f.session, f.target(), 0, {});
    auto* op = child<QComboBox>(city, "filter-op1");
    // Both columns offer six comparisons, so the count alone does not tell them apart; the entry
    // checked next to it does.
    ASSERT_EQ(op->count(), 6);
    EXPECT_EQ(op->itemText(2), QStringLiteral("contains")) << "text comparisons for a text column";
    FilterPopover sales(*f.session, f.target(), 1, {});
    op = child<QComboBox>(sales, "filter-op1");
    ASSERT_EQ(op->count(), 6);
    EXPECT_EQ(op->itemText(3), QStringLiteral("is greater than or equal to"));
    sales.modeSegment(ColumnFilterModel::Mode::top)->click();
    child<QSpinBox>(sales, "filter-top-count")->setValue(2);
    child<QPushButton>(sales, "filter-apply")->click();
    // The second largest value is 5 and occurs twice, so three rows stay: 9, 5 and 5. The 3 at
    // index 2 and the blank at index 4 are hidden.
    EXPECT_EQ(f.session->sheet().meta().filteredRows, (DiduzCore::IndexSet{2, 4})) << "the two largest sales stay, ties kept";
    FilterPopover reopened(*f.session, f.target(), 1, {});
    EXPECT_EQ(reopened.model().mode, ColumnFilterModel::Mode::top);
    EXPECT_TRUE(reopened.modeSegment(ColumnFilterModel::Mode::top)->isChecked());
    bool closed = false;
    FilterPopover cancelled(*f.session, f.target(), 1, [&] { closed = true; });
    // Cancel has to run the closing callback too, but leave the filter as it was.
    child<QPushButton>(cancelled, "filter-cancel")->click();
    EXPECT_TRUE(closed);
    EXPECT_EQ(f.session->sheet().meta().filteredRows, (DiduzCore::IndexSet{2, 4})) << "cancel changes nothing";
}

// Use Selection clips a selection of whole columns, or one that runs past the used cells, to the used
// rows and columns, never above its own first row or left of its first column.
TEST(TableDialogs, UseSelectionKeepsTheUsedPartOfTheSelection) {
    Fixture f;
    CreateTableDialog create(*f.session, [] {});
    // Selects, presses Use Selection and returns what the button wrote into the range field. One
    // dialog serves all the cases, so each press has to replace the text of the one before.
    const auto use = [&](const DiduzCore::RangeRef& selected) {
        f.session->select(selected);
        child<QPushButton>(create, "create-table-use-selection")->click();
        return create.rangeField()->text().toStdString();
    };
    // Whole columns reach to the bottom of the sheet. Clipping to the used cells leaves rows 1 to
    // 6 and drops the empty column C.
    f.session->selectCols(0, 2, false);  // A:C
    child<QPushButton>(create, "create-table-use-selection")->click();
    EXPECT_EQ(create.rangeField()->text().toStdString(), "A1:B6");
    EXPECT_TRUE(create.headerBox()->isChecked()) << "City and Sales head the columns";
    // The sheet is used in A1:B6. A2:C40 is cut to A2:B6, while a selection entirely below or to
    // the right shrinks to its own first row or column: A10:B20 to A10:B10, D1:E2 to D1:D2.
    for (const auto& [selected, filled] : {std::pair{"A2:C40", "A2:B6"}, {"B3", "B3"}, {"A10:B20", "A10:B10"}, {"D1:E2", "D1:D2"}})
        EXPECT_EQ(use(f.range(selected)), filled) << selected;
}

// Create Table waits for a text that reads as a range; inside a table the dialog starts from the table.
TEST(TableDialogs, CreateTableNeedsARangeAndStartsFromTheTableAroundTheCell) {
    Fixture f;
    {
        // The inner scope destroys this dialog before the table is made, so the second dialog
        // starts afresh from the table.
        CreateTableDialog create(*f.session, [] {});
        auto* confirm = child<QPushButton>(create, "create-table-confirm");
        ASSERT_TRUE(confirm);
        // Good and bad texts alternate, so the button has to go off again after it was on. "A1:"
        // is a range with its second corner still missing.
        for (const auto& [text, enabled] : {std::pair{"notarange", false}, {"", false}, {"B2:C4", true}, {"A1:", false}, {"A1:B6", true}}) {
            create.rangeField()->setText(QString::fromUtf8(text));
            EXPECT_EQ(confirm->isEnabled(), enabled) << text;
        }
    }
    ASSERT_TRUE(std::holds_alternative<DiduzCore::TableDef>(DataActions::createTable(f.range("A1:B6"), {}, *f.session)));
    f.settle();
    f.session->select(f.range("A2"));
    CreateTableDialog inside(*f.session, [] {});
    EXPECT_EQ(inside.rangeField()->text(), QStringLiteral("A1:B6"));
}

// A name of nothing but spaces is the empty name: refused with the invalid-name note, the sheet stays open
// and nothing is made.
TEST(TableDialogs, ANameOfSpacesIsRefusedAsEmpty) {
    Fixture f;
    bool closed = false;
    CreateTableDialog create(*f.session, [&] { closed = true; });
    create.nameField()->setText(QStringLiteral("   "));
    // create() returns false on a refusal and must not call the closing callback.
    EXPECT_FALSE(create.create());
    EXPECT_FALSE(closed);
    EXPECT_TRUE(create.problem()->isVisibleTo(&create));
    // Nothing stands between the quotes, which shows that the spaces were removed before the name
    // was checked.
    EXPECT_EQ(create.problem()->text(), QStringLiteral("\u201C\u201D is not a valid table name."));
    EXPECT_TRUE(f.session->sheet().meta().tables.empty());
    create.nameField()->setText(QStringLiteral("\tSales "));  // spaces and tabs around a name go
    ASSERT_TRUE(create.create());
    EXPECT_EQ(f.session->sheet().meta().tables.front().name, "Sales");
}

// The Columns preview: a pill per column name, following the range and the header box, at most 24, and
// none for a range wider than 500 columns or a text that is no range.
TEST(TableDialogs, TheColumnsPreviewNamesTheColumns) {
    Fixture f;
    CreateTableDialog create(*f.session, [] {});
    // Returns the pill texts, or none when the preview is hidden. The row of names is looked up
    // each time, since a change of range or header may replace it.
    const auto pills = [&] {
        std::vector<std::string> out;
        if (!create.preview()->isVisibleTo(&create)) return out;
        if (auto* row = child<QWidget>(*create.preview(), "create-table-column-names"))
            for (auto* l : row->findChildren<QLabel*>()) out.push_back(l->text().toStdString());
        return out;
    };
    EXPECT_EQ(pills(), (std::vector<std::string>{"City", "Sales"}));
    // Without a header row the first row is data, so the pills change from the cells' texts to
    // numbered names.
    create.headerBox()->setChecked(false);
    EXPECT_EQ(pills(), (std::vector<std::string>{"Column1", "Column2"}));
    create.rangeField()->setText(QStringLiteral("A1:AD6"));
    EXPECT_EQ(pills().size(), 24u) << "30 columns, the first 24 shown";
    // In column letters S is 19 and H is 8, so SH is 19 * 26 + 8 = 502, just over the limit.
    create.rangeField()->setText(QStringLiteral("A1:SH6"));  // 502 columns
    EXPECT_TRUE(pills().empty());
    create.rangeField()->setText(QStringLiteral("no range"));
    EXPECT_TRUE(pills().empty());
}

// Fourteen long headers in the sheet as it opens (its fixed size): every pill lies within the sheet's width,
// the lines below the preview's height scroll into view, and the sheet's buttons stay inside it.
TEST(TableDialogs, ManyLongColumnNamesWrapAndScrollIntoView) {
    Fixture f;
    // Fourteen columns from D to Q, each with a long header and one data row. Column C stays
    // empty, so they form a block of their own.
    for (int c = 0; c < 14; ++c) {
        const std::string column(1, static_cast<char>('D' + c));
        f.put(column + "1", "Quarterly revenue of region " + std::to_string(c + 1) + " before returns");
        f.put(column + "2", std::to_string(c));
    }
    f.session->select(f.range("D1"));
    CreateTableDialog::present(*f.session);
    f.settle();
    QDialog* sheet = nullptr;
    // present() gives no pointer back, so the sheet is looked for among the visible top-level
    // dialogs. This works only if no earlier dialog is still open.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) sheet = d;
    ASSERT_TRUE(sheet);
    auto* area = sheet->findChild<QScrollArea*>(QStringLiteral("create-table-column-area"));
    ASSERT_TRUE(area);
    const auto pills = area->widget()->findChildren<QLabel*>();
    ASSERT_EQ(pills.size(), 14);
    QStringList names;  // whole, in the pill or, where it is cut, in its tooltip
    for (QLabel* pill : pills) names << (pill->toolTip().isEmpty() ? pill->text() : pill->toolTip());
    EXPECT_EQ(names.first(), QStringLiteral("Quarterly revenue of region 1 before returns"));
    EXPECT_EQ(names.last(), QStringLiteral("Quarterly revenue of region 14 before returns"));
    // Checks each pill twice: its place in the whole content must not run past the right edge, and
    // after scrolling to it, it must lie completely inside the viewport.
    for (QLabel* pill : pills) {
        const QRect at(pill->mapTo(area->widget(), QPoint(0, 0)), pill->size());
        EXPECT_LE(at.right(), area->viewport()->width()) << pill->text().toStdString();
        area->ensureWidgetVisible(pill, 0, 0);
        // Mapped again after the scroll, because the position relative to the viewport has just
        // changed.
        const QRect seen(pill->mapTo(area->viewport(), QPoint(0, 0)), pill->size());
        EXPECT_TRUE(area->viewport()->rect().contains(seen)) << pill->text().toStdString();
    }
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << "more lines than the preview shows";
    // A screen reader finds on the screen only the pills the preview shows, each named, as the scroll bar
    // moves them in and out.
    const auto shownToAReader = [&] {
        QStringList shown;
        for (QLabel* pill : pills) {
            QAccessibleInterface* read = QAccessible::queryAccessibleInterface(pill);
            EXPECT_EQ(read->role(), QAccessible::StaticText);
            EXPECT_EQ(read->text(QAccessible::Name),
                      pill->accessibleName().isEmpty() ? pill->text() : pill->accessibleName());
            const QRect seen(pill->mapTo(area->viewport(), QPoint(0, 0)), pill->size());
            // A pill that is only partly in view counts as shown, so intersects is used here and
            // not contains.
            const bool inSight = area->viewport()->rect().intersects(seen);
            EXPECT_EQ(read->state().offscreen, !inSight) << pill->text().toStdString();
            EXPECT_EQ(read->state().invisible, !inSight) << pill->text().toStdString();
            if (inSight) shown << (pill->toolTip().isEmpty() ? pill->text() : pill->toolTip());
        }
        return shown;
    };
    // At the top the first name must be in sight and the last not, and at the bottom the other way
    // round. That only works because the lines need more height than the preview has.
    for (const int at : {area->verticalScrollBar()->minimum(), area->verticalScrollBar()->maximum()}) {
        area->verticalScrollBar()->setValue(at);
        const QStringList shown = shownToAReader();
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_LT(shown.size(), pills.size());
        EXPECT_EQ(shown.contains(names.first()), at == area->verticalScrollBar()->minimum());
        EXPECT_EQ(shown.contains(names.last()), at == area->verticalScrollBar()->maximum());
    }
    auto* confirm = sheet->findChild<QPushButton*>(QStringLiteral("create-table-confirm"));
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(sheet->rect().contains(QRect(confirm->mapTo(sheet, QPoint(0, 0)), confirm->size())));
    // The sheet has to be gone before the next test, as several tests look for visible dialogs
    // among the top-level widgets.
    sheet->close();
    f.settle();
}

// Uses one sheet for three operations in a row: it makes a table after several refusals, sorts it,
// removes its duplicates, and then undoes all three. Each part starts from the state the one
// before left.
TEST(TableDialogs, CreateSortAndRemoveDuplicates) {
    Fixture f;
    bool closed = false;
    CreateTableDialog create(*f.session, [&] { closed = true; });
    EXPECT_EQ(create.rangeField()->text(), QStringLiteral("A1:B6"));
    EXPECT_TRUE(create.headerBox()->isChecked());
    EXPECT_EQ(create.headerBox()->text(), QStringLiteral("My data has a header row"));
    EXPECT_EQ(create.nameField()->text(), QStringLiteral("Table1")) << "the first free name, ready to change";
    EXPECT_EQ(child<QPushButton>(create, "create-table-confirm")->text(), QStringLiteral("Create Table"));
    EXPECT_TRUE(child<QPushButton>(create, "create-table-confirm")->property("prominent").toBool())
        << "the sheet's main action";
    f.session->select(f.range("A2:B3"));
    // A2:B3 holds Zürich 5 and Bern 3. There is no heading in it, so the header box has to go off
    // as well.
    child<QPushButton>(create, "create-table-use-selection")->click();
    EXPECT_EQ(create.rangeField()->text(), QStringLiteral("A2:B3"));
    EXPECT_FALSE(create.headerBox()->isChecked()) << "Use Selection detects the header: two rows of data";
    create.rangeField()->setText(QStringLiteral("not a range"));
    EXPECT_FALSE(create.create());
    EXPECT_TRUE(create.problem()->isVisibleTo(&create));
    // One empty cell with a header would make a table of no data rows: refused, nothing made.
    create.headerBox()->setChecked(true);
    create.rangeField()->setText(QStringLiteral("H20"));
    EXPECT_FALSE(create.create());
    EXPECT_EQ(create.problem()->text(), QStringLiteral("A table needs a header row and at least one data row; select two or more rows."));
    EXPECT_TRUE(f.session->sheet().meta().tables.empty());
    create.rangeField()->setText(QStringLiteral("A1:B6"));
    create.nameField()->setText(QStringLiteral("1bad"));
    EXPECT_FALSE(create.create());
    // None of the refusals may close the dialog, so the user can correct the entry and try again.
    EXPECT_FALSE(closed);
    EXPECT_TRUE(f.session->sheet().meta().tables.empty());
    create.nameField()->setText(QStringLiteral("Cities"));
    // The selection is moved away first; otherwise the check that the new table gets selected
    // would prove nothing.
    f.session->select(f.range("D9"));
    ASSERT_TRUE(create.create());
    EXPECT_TRUE(closed);
    EXPECT_EQ(f.session->sheet().meta().tables.front().name, "Cities");
    EXPECT_EQ(f.session->selection().primary(), f.range("A1:B6")) << "the new table is selected";
    EXPECT_EQ(f.session->inspectorPane.get(), std::optional<std::string>("table"));

    SortDialog sort(*f.session, [] {});
    ASSERT_EQ(sort.levels().size(), 1u);
    EXPECT_FALSE(sort.headerBox()->isEnabled()) << "a table keeps its header row";
    EXPECT_FALSE(sort.levels()[0].remove->isEnabled()) << "the last level stays";
    sort.levels()[0].column->setCurrentIndex(1);  // Sales
    sort.levels()[0].order->setCurrentIndex(1);   // descending
    sort.addLevel();                              // then City, the column no level uses
    EXPECT_FALSE(sort.addButton()->isEnabled()) << "two columns, two levels";
    // Each key starts with the column's number and whether it is ascending: Sales descending, then
    // City ascending.
    EXPECT_EQ(sort.keys(), (std::vector<Audit::SortColumn>{{1, false, false}, {0, true, false}}));
    ASSERT_TRUE(sort.sort());
    // The largest sale, Bern's 9, moves from the last row to the first row under the header.
    EXPECT_EQ(f.shown("A2"), "Bern");
    EXPECT_EQ(f.shown("B2"), "9");

    RemoveDuplicatesDialog dedupe(*f.session, [] {});
    ASSERT_EQ(dedupe.columns().size(), 2u);
    dedupe.selectAll(false);
    EXPECT_FALSE(dedupe.confirmButton()->isEnabled());
    EXPECT_FALSE(dedupe.remove());  // nothing ticked: nothing done
    dedupe.columns()[0]->setChecked(true);
    // By City alone, ignoring case, five rows hold three cities. The second Bern and the second
    // Zürich are the two to go, and the note says so before anything is removed.
    EXPECT_EQ(dedupe.noteText(), "2 duplicate rows will be removed; 3 rows will remain.");
    EXPECT_TRUE(dedupe.confirmButton()->isEnabled());
    EXPECT_EQ(dedupe.remove(), std::optional<std::int64_t>(2));  // Bern again, ZÜRICH after Zürich
    EXPECT_EQ(dedupe.noteText(), "2 duplicate rows removed, 3 rows remain");
    EXPECT_EQ(dedupe.cancelButton()->text(), "Done");
    EXPECT_TRUE(dedupe.confirmButton()->isHidden()) << "one removal, then the dialog shows its outcome";
    // The table ended at row 6 and loses two rows, so its range has to shrink to row 4.
    EXPECT_EQ(f.session->sheet().meta().tables.front().range, f.range("A1:B4"));
    // Undo runs from the latest step to the earliest. One label per undo shows that each dialog
    // did its work in a single step.
    for (const char* step : {"Remove Duplicates", "Sort", "Convert to Table"}) EXPECT_EQ(f.session->undo(), std::vector<std::string>{step});
}

// The sort levels over a plain block: the first on the active cell's column, new ones on the first free
// column, at most eight, the header switch renaming the columns; then a sort by three keys without a header.
TEST(TableDialogs, SortLevelsFollowTheBlockAndTheHeaderSwitch) {
    // This test uses the plain session fixture, so the application and the engine are started here
    // by hand.
    DiduzUITest::app();
    DiduzEngine::bootstrap();
    DiduzUITest::SessionFixture f;
    // Fills B2:K5: ten columns under the headers h0 to h9 and three rows of small numbers.
    // Starting at B makes the column number in a key differ from the one in the sheet.
    for (int c = 0; c < 10; ++c)
        for (int r = 0; r < 4; ++r)
            f.put(std::string(1, static_cast<char>('B' + c)) + std::to_string(r + 2), r == 0 ? "h" + std::to_string(c) : std::to_string((r * 7 + c) % 3));
    f.session->select(f.range("D3"));
    SortDialog sort(*f.session, [] {});
    ASSERT_EQ(sort.keys().size(), 1u);
    // D is the third column of a block that starts at B, hence 2 and not 3.
    EXPECT_EQ(sort.keys()[0].column, 2) << "the active cell's column, from the block's first";
    EXPECT_EQ(sort.levels()[0].column->currentText(), "h2");
    sort.levels()[0].column->setCurrentIndex(0);
    sort.addLevel();
    sort.levels()[1].column->setCurrentIndex(2);
    sort.addLevel();
    // The levels in use have columns 0 and 2, so the new one fills the gap at 1 instead of going
    // on with 3.
    EXPECT_EQ(sort.keys()[2], (Audit::SortColumn{1, true, false})) << "the smallest column no level uses";
    // With the first level gone the second one moves up and has to take over the caption "Sort
    // by", while keeping its column 2.
    sort.removeLevel(0);
    EXPECT_EQ(sort.levels()[0].caption->text(), "Sort by");
    EXPECT_EQ(sort.keys()[0].column, 2);
    while (sort.addButton()->isEnabled()) sort.addLevel();
    EXPECT_EQ(sort.levels().size(), SortDialog::maxLevels) << "ten columns, eight levels at most";
    EXPECT_EQ(SortDialog::nextColumn({{0, true, false}, {2, true, false}}, 5), 1);
    // When the only column is already in use there is no free one, and the answer falls back to 0.
    EXPECT_EQ(SortDialog::nextColumn({{0, true, false}}, 1), 0);
    sort.headerBox()->setChecked(false);
    // h2 becomes Column3, since the names count from one and the keys from zero.
    EXPECT_EQ(sort.levels()[0].column->currentText(), "Column3") << "generic names, the same column";
    EXPECT_EQ(sort.keys()[0].column, 2);

    // Three keys over the block without a header: the first row is sorted with the others.
    DiduzUITest::SessionFixture g;
    const char* rows[][3] = {{"b", "2", "x"}, {"a", "2", "y"}, {"b", "1", "z"}, {"a", "2", "w"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) g.put(std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 1), rows[r][c]);
    g.session->select(g.range("A1"));
    SortDialog three(*g.session, [] {});
    // With a header the first row, b 2 x, would be kept out of the sort.
    three.headerBox()->setChecked(false);
    // The two new levels take the next free columns, so the keys run over A, B and C in that
    // order.
    three.addLevel();
    three.addLevel();
    three.levels()[1].order->setCurrentIndex(1);  // the numbers descending
    three.levels()[2].order->setCurrentIndex(1);  // the letters descending
    ASSERT_TRUE(three.sort());
    std::string order;
    for (int r = 1; r <= 4; ++r) order += g.shown("A" + std::to_string(r)) + g.shown("B" + std::to_string(r)) + g.shown("C" + std::to_string(r)) + " ";
    // The letters ascend first, so both a rows lead. They tie on 2, and the third key, descending,
    // puts y before w. Among the b rows, 2 comes before 1.
    EXPECT_EQ(order, "a2y a2w b2x b1z ");
}

// Once the sort sheet or the filter pop-up closes, the window is active again with the keyboard in its
// grid, so that the window's shortcuts work without a click.
TEST(TableDialogs, TheGridHasTheKeyboardAgainAfterASheetOrPopUpCloses) {
    Fixture f;
    QWidget window;
    // The window owns the grid, and the fixture is declared before the window, so the grid is
    // destroyed before the session it shows.
    auto* grid = new DiduzUI::GridWidget(f.session, &window);
    grid->setGeometry(0, 30, 600, 370);
    // Takes the keyboard away from the grid, so that getting it back can be noticed.
    auto* other = new QLineEdit(&window);
    window.resize(600, 400);
    window.show();
    // A widget has the focus only in the active window, so the window has to be activated before
    // any focus check.
    window.activateWindow();
    f.settle();
    other->setFocus();
    f.settle();
    // Makes sure the grid does not have the keyboard already, as the check after closing would
    // otherwise pass by itself.
    ASSERT_FALSE(grid->hasFocus());
    SortDialog::present(*f.session);
    f.settle();
    auto* sheet = window.findChild<SortDialog*>();
    ASSERT_TRUE(sheet) << "the sheet attaches to the active window";
    ASSERT_TRUE(sheet->sort());
    f.settle();
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_EQ(QApplication::activeWindow(), &window);

    // Moves the focus away a second time, so that the popover's closing is tested separately from
    // the sheet's.
    other->setFocus();
    f.settle();
    auto* popup = FilterPopover::popup(*f.session, f.target(), 0, grid);
    f.settle();
    // The pointer is not used after this call, since the popover may delete itself once it is
    // closed.
    popup->close();
    f.settle();
    EXPECT_TRUE(grid->hasFocus());
}

// A screen reader announces a sheet by its window title: each carries the title it shows.
TEST(TableDialogs, EachSheetIsTitledForScreenReaders) {
    Fixture f;
    // Reads the visible dialog's title and closes the dialog in the same pass, so the next one
    // opened is the only one found.
    const auto shownTitle = [] {
        QString title;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
                title = d->windowTitle();
                d->close();
            }
        return title.toStdString();
    };
    // Opens each one as the application does, through present(). The active cell is A2 in the City
    // column, which is why the filter carries that name.
    const std::pair<const char*, std::function<void()>> sheets[] = {
        {"Convert to Table", [&] { CreateTableDialog::present(*f.session); }},
        {"Sort", [&] { SortDialog::present(*f.session); }},
        {"Remove Duplicates", [&] { RemoveDuplicatesDialog::present(*f.session); }},
        {"Filter City", [&] { FilterPopover::present(*f.session); }},
        {"Named Ranges", [&] { NamesDialog::present(*f.session); }},
    };
    for (const auto& [title, open] : sheets) {
        open();
        f.settle();
        EXPECT_EQ(shownTitle(), title);
        // Lets the closing finish before the next dialog opens, so that two are not visible at the
        // same time.
        f.settle();
    }
}

// Without data around the selection neither sheet opens: a beep and a status message.
TEST(TableDialogs, SortAndRemoveDuplicatesNeedABlock) {
    // The plain session fixture has no cells filled in by this test, so there is no block for the
    // dialogs to find.
    DiduzUITest::app();
    DiduzUITest::SessionFixture f;
    SortDialog::present(*f.session);
    EXPECT_EQ(f.session->statusMessage.get(), "Select a cell inside the data to sort.");
    RemoveDuplicatesDialog::present(*f.session);
    EXPECT_EQ(f.session->statusMessage.get(), "Select a cell inside the data first.");
    // One beep for each of the two refusals.
    EXPECT_EQ(f.beeps, 2);
    const auto widgets = QApplication::topLevelWidgets();
    // Checks the absence of a visible dialog, since a status message alone would not show that
    // nothing was opened.
    EXPECT_TRUE(std::none_of(widgets.begin(), widgets.end(), [](QWidget* w) { return qobject_cast<QDialog*>(w) && w->isVisible(); }));
}

}  // namespace
