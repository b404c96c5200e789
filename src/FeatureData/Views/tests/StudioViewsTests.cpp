#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include "../../tests/DataFixture.hpp"
#include "DiduzUI/Views/EmptyStateText.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "FeatureData/Support/Fmt.hpp"
#include "FeatureData/Views/DataPanes.hpp"
#include "FeatureData/Views/DataStudioView.hpp"
#include "FeatureData/Views/DatasetRows.hpp"
#include "FeatureData/Views/DatasetTableAccessible.hpp"
#include "FeatureData/Views/FilterViews.hpp"
#include "FeatureData/Views/ProfilePanel.hpp"
#include "FeatureData/Views/SQLConsole.hpp"
#include "FeatureData/Views/SQLEditor.hpp"
#include "FeatureData/Views/StepFormView.hpp"
#include "FeatureData/Views/StepSymbols.hpp"
#include "FeatureData/Views/StudioCards.hpp"
#include "FeatureData/Views/TransformStepsList.hpp"
#include "FeatureData/Views/TransformStudioView.hpp"

using namespace FeatureData;
using FeatureDataTest::DataFixture;
using V = FieldValue;

namespace {

struct ViewFixture : DataFixture {
    std::shared_ptr<DataStudioModel> studio = DataStudioModel::of(*session);
    ViewFixture() { DiduzUITest::app(); }
    bool settle(const std::function<bool()>& done) {
        return until([&] {
            QApplication::processEvents();
            return done();
        });
    }
    bool idle() {
        return settle([&] { return workspace()->activities.empty() && workspace()->pendingReads() == 0 && !studio->sqlRunning; });
    }
    void dataset() {
        workspace()->engine()->execute("CREATE TABLE sales AS SELECT range AS id, CASE range % 2 WHEN 0 THEN 'North' ELSE 'South' END "
                                       "AS region, range * 1.5 AS amount FROM range(100)");
        workspace()->refreshDatasets();
        settle([&] { return workspace()->info("sales") != nullptr; });
    }
};

template <class W>
W* child(QWidget& root, const char* name) {
    auto* w = root.findChild<W*>(name);
    EXPECT_TRUE(w) << name;
    return w;
}

}  // namespace

TEST(SQLEditor, ColoursTheWholeTextAndRunsOnControlReturn) {
    ViewFixture f;
    SQLEditor editor;
    int runs = 0;
    editor.onRun = [&] { ++runs; };
    editor.show();
    QTest::keyClicks(&editor, "select 'a");
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClicks(&editor, "b' -- x");
    // The keyword is semibold; the string keeps its colour on its second line.
    const auto formats = editor.document()->firstBlock().layout()->formats();
    ASSERT_FALSE(formats.isEmpty());
    EXPECT_EQ(formats.front().format.fontWeight(), QFont::DemiBold);
    const auto second = editor.document()->firstBlock().next().layout()->formats();
    ASSERT_FALSE(second.isEmpty());
    EXPECT_EQ(second.front().format.foreground().color(), QColor(0x12925A));
    const int lines = editor.document()->blockCount();
    QTest::keyClick(&editor, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(editor.document()->blockCount(), lines);  // no line break typed
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(editor.document()->blockCount(), lines + 1);
    // An unchanged text from outside keeps the cursor where it is.
    editor.setSQL(editor.toPlainText());
    EXPECT_EQ(editor.textCursor().position(), editor.toPlainText().size());
}

TEST(SQLConsole, RunsCancelsAndShowsResultsAsPlainText) {
    ViewFixture f;
    f.dataset();
    SQLConsole console(f.studio);
    console.resize(900, 600);
    console.show();
    EXPECT_FALSE(console.runButton().isEnabled());
    EXPECT_TRUE(console.findChild<QToolButton*>("sql-starter-sales"));
    console.findChild<QToolButton*>("sql-starter-sales")->click();
    EXPECT_EQ(f.studio->sqlText, "SELECT *\nFROM \"sales\"\nLIMIT 100");
    console.editor().selectAll();
    QTest::keyClicks(&console.editor(), "SELECT region, count(*) AS n FROM sales GROUP BY region");
    EXPECT_TRUE(console.runButton().isEnabled());
    console.runButton().click();
    f.idle();
    EXPECT_TRUE(console.summary().isVisible());
    EXPECT_EQ(console.summary().textFormat(), Qt::PlainText);
    EXPECT_TRUE(console.saveButton().isEnabled());
    EXPECT_EQ(f.studio->results()->totalRows(), 2);
    // A failing statement: its message in the banner, as plain text, and the summary hidden.
    f.studio->sqlText = "SELECT <b>bold</b>";
    f.studio->notify();
    console.runButton().click();
    f.idle();
    EXPECT_TRUE(console.errorBanner().isVisible());
    EXPECT_EQ(console.errorBanner().label().textFormat(), Qt::PlainText);
    EXPECT_FALSE(console.summary().isVisible());
    EXPECT_TRUE(console.saveButton().isEnabled()) << "the earlier result stays, and can be saved";
    // While a statement runs, Cancel stands in for Run and ends that statement only.
    f.studio->sqlText = "SELECT count(*) FROM range(100000000) a, range(100000) b WHERE a.range + b.range = -1";
    console.runButton().click();
    EXPECT_TRUE(console.cancelButton().isVisibleTo(&console));
    // Cancel once the statement runs: an interrupt that lands between two statements of the engine's own
    // work is the engine's to keep, which this test does not measure.
    const auto started = std::chrono::steady_clock::now();
    f.settle([&] { return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(400); });
    console.cancelButton().click();
    f.idle();
    EXPECT_EQ(f.studio->sqlError, "The query was cancelled.");
    EXPECT_TRUE(console.runButton().isVisibleTo(&console));
}

// The introduction of an empty console: the title, the message and the starters stand one under the
// other, the message with all its lines, in a narrow pane and a wide one.
TEST(SQLConsole, IntroductionKeepsEveryLineBetweenTitleAndStarters) {
    ViewFixture f;
    f.dataset();
    for (const int width : {300, 520, 900}) {
        SQLConsole console(f.studio);
        console.resize(width, 560);
        console.show();
        f.settle([&] { return console.findChild<QToolButton*>("sql-starter-sales") != nullptr; });
        auto* title = child<DiduzUI::EmptyStateText>(console, "sql-hints-title");
        auto* text = child<DiduzUI::EmptyStateText>(console, "sql-hints-text");
        auto* starter = child<QToolButton>(console, "sql-starter-sales");
        ASSERT_TRUE(title && text && starter);
        QApplication::processEvents();
        const auto at = [&](QWidget* w) { return QRect(w->mapTo(&console, QPoint(0, 0)), w->size()); };
        EXPECT_GE(title->height(), title->heightForWidth(title->width())) << width;
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << width;
        EXPECT_LE(at(title).bottom(), at(text).top()) << width << ": the message starts under the title";
        EXPECT_LE(at(text).bottom(), at(starter).top()) << width << ": the starters stand under the message";
        EXPECT_TRUE(console.rect().contains(at(starter))) << width;
        EXPECT_EQ(text->accessibleName().toStdString(),
                  "Statements run in the workbook's private DuckDB engine. You may create tables; reading other files or "
                  "the network is blocked.");
    }
}

TEST(ProfilePanel, ShowsOneCardPerColumnWithItsStatistics) {
    ViewFixture f;
    f.dataset();
    ProfilePanel panel(f.studio);
    panel.show();
    f.studio->select("sales");
    f.idle();
    f.settle([&] { return panel.cardCount() == 3; });
    EXPECT_EQ(panel.cardCount(), 3);
    auto* amount = panel.findChild<QWidget*>("profile-card-amount");
    ASSERT_TRUE(amount);
    EXPECT_TRUE(amount->findChild<QuartileBar*>());
    EXPECT_EQ(amount->accessibleName(), "Profile of amount");
    // The figures of 0, 1.5, ..., 148.5 as R gives them: mean 74.25, sd 43.51724, median 74.25.
    QStringList stats;
    for (auto* w : amount->findChildren<QWidget*>())
        if (!w->accessibleName().isEmpty()) stats << w->accessibleName();
    for (const char* expected : {"Empty 0", "Min 0", "Max 148.5", "Mean 74.25", "Std. dev. 43.5172", "Median 74.25"})
        EXPECT_TRUE(stats.contains(expected)) << expected << " in " << stats.join(" | ").toStdString();
    auto* region = panel.findChild<QWidget*>("profile-card-region");
    ASSERT_TRUE(region);
    EXPECT_FALSE(region->findChild<QuartileBar*>());
    // Each card's header starts with its type's symbol, left of the name and kept off the bus: a drawn
    // number sign for a number column, a letter for a text column.
    for (const auto& [card, name, drawn] : {std::tuple{amount, "amount", true}, std::tuple{region, "region", false}}) {
        auto* symbol = card->findChild<QLabel*>("type-symbol");
        ASSERT_TRUE(symbol) << name;
        EXPECT_EQ(!symbol->pixmap().isNull(), drawn) << name;
        QLabel* title = nullptr;
        for (auto* l : card->findChildren<QLabel*>())
            if (l->text() == name) title = l;
        ASSERT_TRUE(title) << name;
        EXPECT_LT(symbol->geometry().right(), title->geometry().left()) << name;
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(symbol)->state().invisible) << name;
    }
    EXPECT_TRUE(panel.findChild<QLabel*>("profile-notes")->isVisibleTo(&panel));
}

TEST(StudioCards, ImportAndInsertCardsEditTheirDraft) {
    ViewFixture f;
    QWidget pane;
    pane.resize(900, 700);
    pane.show();
    const auto tsv = f.file("t.tsv", "a\tb\n1\t2\n");
    f.studio->prepareImport(tsv);
    f.idle();
    ASSERT_TRUE(f.studio->importDraft);
    EXPECT_EQ(f.studio->importDraft->delimiter, ImportDraft::Delimiter::tab);
    ImportOptionsCard card(f.studio, &pane);
    // Each field is named by its row's caption on the bus.
    EXPECT_EQ(card.nameField().accessibleName(), "Dataset name");
    EXPECT_EQ(card.delimiterBox().accessibleName(), "Delimiter");
    EXPECT_EQ(card.findChild<QComboBox*>("import-header")->accessibleName(), "Header");
    card.delimiterBox().setCurrentIndex(5);
    Q_EMIT card.delimiterBox().activated(5);
    card.refresh();
    EXPECT_EQ(f.studio->importDraft->delimiter, ImportDraft::Delimiter::custom);
    card.nameField().setText("");
    QTest::keyClicks(&card.nameField(), "zelk_src_bad");
    card.confirmButton().click();
    card.refresh();
    EXPECT_EQ(f.studio->importDraft->error, "Names starting with \u201Czelk_\u201D are reserved.");
    EXPECT_TRUE(card.findChild<QWidget*>("import-error")->isVisibleTo(&card));
    // A message taller than the pane leaves Import reachable: the card scrolls.
    pane.resize(900, 400);
    std::string longMessage;
    for (int i = 0; i < 60; ++i) longMessage += "The engine could not read this line of the file.\n";
    f.studio->importDraft->error = longMessage;
    card.refresh();
    QApplication::processEvents();
    auto* scroll = card.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    scroll->ensureWidgetVisible(&card.confirmButton());
    const QRect shown(card.confirmButton().mapTo(&pane, QPoint(0, 0)), card.confirmButton().size());
    EXPECT_TRUE(pane.rect().contains(shown)) << shown.y();
    pane.resize(900, 700);
    // The insert card: measured figures, the refusal with its remedy, and Insert only when it fits.
    f.studio->beginInsert("SELECT * FROM range(10) r(a)", "Ten", InsertDraft::Target::selection);
    f.idle();
    InsertCard insert(f.studio, &pane);
    EXPECT_TRUE(insert.confirmButton().isEnabled());
    // Each tile is one element for assistive technology: its caption and its figure.
    EXPECT_EQ(child<QLabel>(insert, "insert-tile-rows")->accessibleName().toStdString(), "Rows 10");
    EXPECT_EQ(child<QLabel>(insert, "insert-tile-columns")->accessibleName().toStdString(), "Columns 1");
    EXPECT_EQ(child<QLabel>(insert, "insert-tile-cells")->accessibleName().toStdString(), "Cells 11");
    EXPECT_TRUE(child<QLabel>(insert, "insert-tile-rows")->text().contains(">ROWS<"));
    f.studio->insertDraft->rows = 5'000'000;
    insert.refresh();
    EXPECT_FALSE(insert.confirmButton().isEnabled());
    EXPECT_TRUE(insert.findChild<QWidget*>("insert-refusal")->isVisibleTo(&insert));
}

// The import card takes the pane's width, less 16 points on either side, where the pane is narrower
// than the card: its rows put their captions above their controls, the note goes above the buttons, the
// file's path wraps, and nothing passes the card's edge.
// (Its least width is its longest check box, "Skip malformed rows instead of failing", in a card of 294.)
TEST(StudioCards, TheImportCardTakesTheWidthOfANarrowPane) {
    ViewFixture f;
    const auto csv = f.file("a-file-with-a-rather-long-name-for-its-folder.csv", "a,b\n1,2\n");
    f.studio->prepareImport(csv);
    f.idle();
    ASSERT_TRUE(f.studio->importDraft);
    const struct { int pane, card; } cases[] = {{900, 520}, {552, 520}, {400, 368}, {340, 308}};
    for (const auto& c : cases) {
        QWidget pane;
        pane.resize(c.pane, 900);
        pane.show();
        ImportOptionsCard card(f.studio, &pane);
        ASSERT_TRUE(DiduzUITest::settled()) << c.pane;
        QFrame& frame = card.card();
        EXPECT_EQ(frame.width(), c.card) << c.pane;
        const QRect inside = frame.rect();
        for (auto* w : frame.findChildren<QWidget*>()) {
            if (!w->isVisibleTo(&frame) || w->width() == 0) continue;
            const QRect at(w->mapTo(&frame, QPoint(0, 0)), w->size());
            EXPECT_TRUE(inside.contains(at))
                << c.pane << ": " << w->metaObject()->className() << " " << w->objectName().toStdString()
                << " at " << at.x() << "+" << at.width();
            if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap()) {
                EXPECT_GE(l->height(), l->heightForWidth(l->width()))
                    << c.pane << ": " << l->text().toStdString();
            }
        }
        // Side by side in a wide card, the caption above its controls where they do not fit beside it.
        const QCheckBox* allText = nullptr;
        for (auto* box : frame.findChildren<QCheckBox*>())
            if (box->text() == "Read every column as text") allText = box;
        ASSERT_TRUE(allText);
        const auto* caption = allText->parentWidget()->parentWidget()->findChild<QLabel*>(
            QString(), Qt::FindDirectChildrenOnly);
        ASSERT_TRUE(caption);
        EXPECT_EQ(caption->text(), "Parsing");
        const bool beside =
            caption->mapTo(&frame, QPoint(0, 0)).y() >= allText->mapTo(&frame, QPoint(0, 0)).y() - 4;
        EXPECT_EQ(beside, c.card == 520) << c.pane;
        EXPECT_TRUE(card.subtitle().startsWith(QString::fromStdString(csv.string())))
            << "the path as written";
    }
}

// The import card says which file it is about: a pending import replaced by one of another kind while
// the card stays up retitles the card with the new file's format, path and size; the short linked note
// sits in the button row.
TEST(StudioCards, ImportCardNamesThePendingFile) {
    ViewFixture f;
    DataStudioView view(*f.session);
    view.resize(1200, 800);
    view.show();
    const auto sqlite = f.file("empty.sqlite", "");
    const auto csv = f.file("shipments.csv", "region,amount\nNorth,1\nSouth,2\n");
    struct Pending {
        std::filesystem::path file;
        const char* title;
        bool cancelled;  // the card's Cancel pressed before the next file comes
    };
    // Each file replacing the one before, and each after the one before was cancelled.
    for (const Pending& c : {Pending{sqlite, "Import SQLite", false}, Pending{csv, "Import CSV", true},
                             Pending{sqlite, "Import SQLite", true}, Pending{csv, "Import CSV", false}}) {
        f.studio->prepareImport(c.file);
        f.idle();
        ImportOptionsCard* card = nullptr;
        f.settle([&] {
            card = view.findChild<ImportOptionsCard*>();
            return card && card->title() == c.title;
        });
        ASSERT_TRUE(card) << c.title;
        EXPECT_EQ(card->title().toStdString(), c.title);
        EXPECT_TRUE(card->subtitle().startsWith(QString::fromStdString(c.file.string())))
            << card->subtitle().toStdString();
        ASSERT_TRUE(f.studio->importDraft);
        EXPECT_EQ(card->subtitle().contains(" \u00B7 "), f.studio->importDraft->fileSize.has_value())
            << card->subtitle().toStdString();
        EXPECT_EQ(card->findChild<QComboBox*>("import-delimiter")->isVisibleTo(card), c.file == csv)
            << c.title;
        auto* note = card->findChild<QWidget*>("import-linked-note");
        ASSERT_TRUE(note);
        QStringList texts;
        for (auto* l : note->findChildren<QLabel*>())
            if (!l->text().isEmpty()) texts << l->text();
        EXPECT_EQ(texts, QStringList{"Datasets are linked, not embedded"});
        // In the row of the buttons, left of them.
        const auto& confirm = card->confirmButton();
        EXPECT_LT(std::abs(note->mapTo(card, note->rect().center()).y() -
                           confirm.mapTo(card, confirm.rect().center()).y()),
                  6);
        EXPECT_LT(note->mapTo(card, QPoint(note->width(), 0)).x(), confirm.mapTo(card, QPoint(0, 0)).x());
        if (c.cancelled) {
            QTest::mouseClick(card->findChild<QPushButton*>("import-cancel"), Qt::LeftButton);
            f.settle([&] { return !f.studio->importDraft; });
            ASSERT_FALSE(f.studio->importDraft);
        }
    }
}

TEST(StudioCards, InsertCardFollowsTheSelectionItWillWriteAt) {
    // Insert writes at the selection as it is when pressed: the card must name that place, also after
    // the selection moved or its sheet was removed while the card stood open.
    ViewFixture f;
    QWidget pane;
    pane.resize(900, 700);
    pane.show();
    f.session->addSheet();
    f.session->activateSheet(0);
    f.session->select(DiduzCore::RangeRef(8, 2, 8, 2));
    f.studio->beginInsert("SELECT * FROM range(10) r(a)", "Ten", InsertDraft::Target::selection);
    f.idle();
    InsertCard insert(f.studio, &pane);
    auto* destination = child<QRadioButton>(insert, "insert-destination");
    auto* note = child<QLabel>(insert, "insert-overwrite-note");
    EXPECT_EQ(destination->text().toStdString(), "At the selection (C9 on \u201CSheet1\u201D)");
    EXPECT_EQ(note->text().toStdString(), "Cells C9:C19 will be overwritten. The insert is a single step that you can undo.");
    f.session->select(DiduzCore::RangeRef(1, 4, 3, 5));
    f.settle([&] { return destination->text().contains("E2"); });
    EXPECT_EQ(note->text().toStdString(), "Cells E2:E12 will be overwritten. The insert is a single step that you can undo.");
    const auto second = f.session->workbook().sheets[1]->name();
    f.session->removeSheet(0);
    f.settle([&] { return !destination->text().contains("Sheet1"); });
    EXPECT_EQ(destination->text().toStdString(), "At the selection (A1 on \u201C" + second + "\u201D)");
    EXPECT_EQ(note->text().toStdString(), "Cells A1:A11 will be overwritten. The insert is a single step that you can undo.");
}

namespace {
// The controls under `root` as a screen reader walks them: role, name and value of each pop-up, field,
// check box and button.
struct Spoken {
    QAccessible::Role role;
    std::string name, value;
};
void walk(QAccessibleInterface* node, std::vector<Spoken>& out, int depth = 0) {
    if (!node || depth > 30 || node->state().invisible) return;
    const auto role = node->role();
    if (role == QAccessible::ComboBox || role == QAccessible::EditableText || role == QAccessible::CheckBox ||
        role == QAccessible::Slider || role == QAccessible::SpinBox) {
        out.push_back({role, node->text(QAccessible::Name).toStdString(),
                       node->text(QAccessible::Value).toStdString()});
        if (role == QAccessible::ComboBox) return;  // its list of choices is not a control of the form
    }
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), out, depth + 1);
}
std::vector<Spoken> spoken(QWidget& root) {
    std::vector<Spoken> out;
    walk(QAccessible::queryAccessibleInterface(&root), out);
    return out;
}
}  // namespace

// Every control of the step form is named by its field's label; a pop-up's choice is its value, never
// its name.
TEST(StepFormView, EveryControlIsNamedByItsLabel) {
    ViewFixture f;
    const std::vector<DiduzData::ColumnInfo> schema = {
        {"id", DiduzData::DataType::integer, "BIGINT", true},
        {"name", DiduzData::DataType::string, "VARCHAR", true}};
    StepFormView form;
    form.resize(320, 700);
    form.show();
    using R = QAccessible::Role;
    struct Case {
        StepKind kind;
        std::vector<std::pair<std::string, std::string>> pickers;  // name, value
        std::vector<std::string> fields;                           // the names of the text fields
    };
    for (const Case& c : std::vector<Case>{
             {StepKind::sort, {{"Column", "id"}, {"Order", "Ascending"}, {"Empty values", "Last"}}, {}},
             {StepKind::dropMissing, {{"Drop the row when", "Any is missing"}}, {}},
             {StepKind::sample, {{"Sample size", "Number of rows"}}, {"Rows", "Seed"}},
             {StepKind::renameColumn, {{"Column", "id"}}, {"New name"}},
         }) {
        auto draft = StepDraft::make(c.kind, schema, {});
        form.setDraft(draft, {schema, {}});
        QApplication::processEvents();
        std::vector<std::pair<std::string, std::string>> pickers;
        std::vector<std::string> fields;
        for (const auto& s : spoken(form)) {
            EXPECT_FALSE(s.name.empty())
                << StepKinds::rawValue(c.kind) << ": a control without a name, value " << s.value;
            if (s.role == R::ComboBox) pickers.emplace_back(s.name, s.value);
            if (s.role == R::EditableText) fields.push_back(s.name);
        }
        EXPECT_EQ(pickers, c.pickers) << StepKinds::rawValue(c.kind);
        EXPECT_EQ(fields, c.fields) << StepKinds::rawValue(c.kind);
    }

    // Remove Duplicates: each chosen column's chip and the "Add Column" menu button are named for what
    // they do, and the menu's columns are on the bus while it is open.
    auto draft = StepDraft::make(StepKind::removeDuplicates, schema, {});
    draft.values["columns"] = FieldValue::list({"id"});
    form.setDraft(draft, {schema, {}});
    QApplication::processEvents();
    std::vector<std::pair<QAccessible::Role, std::string>> buttons;
    std::function<void(QAccessibleInterface*, int)> collect = [&](QAccessibleInterface* node, int depth) {
        if (!node || depth > 30 || node->state().invisible) return;
        if (node->role() == R::Button || node->role() == R::ButtonMenu || node->role() == R::ButtonDropDown)
            buttons.emplace_back(node->role(), node->text(QAccessible::Name).toStdString());
        for (int i = 0; i < node->childCount(); ++i) collect(node->child(i), depth + 1);
    };
    collect(QAccessible::queryAccessibleInterface(&form), 0);
    std::vector<std::string> names;
    for (const auto& [role, name] : buttons) names.push_back(name);
    EXPECT_NE(std::find(names.begin(), names.end(), "Remove id"), names.end()) << "the chip of the column id";
    EXPECT_NE(std::find(names.begin(), names.end(), "Add a column to Compare columns"), names.end());
    for (const auto& name : names) EXPECT_FALSE(name.empty()) << "a button without a name";

    auto* add = child<QToolButton>(form, "step-field-columns-add");
    ASSERT_TRUE(add);
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(add);
    ASSERT_TRUE(button && button->actionInterface());
    const QStringList actions = button->actionInterface()->actionNames();
    ASSERT_TRUE(actions.contains(QAccessibleActionInterface::showMenuAction()) ||
                actions.contains(QAccessibleActionInterface::pressAction()));
    button->actionInterface()->doAction(actions.contains(QAccessibleActionInterface::showMenuAction())
                                            ? QAccessibleActionInterface::showMenuAction()
                                            : QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(f.settle([&] { return add->menu() && add->menu()->isVisible(); }));
    std::vector<std::string> items;
    std::function<void(QAccessibleInterface*, int)> entries = [&](QAccessibleInterface* node, int depth) {
        if (!node || depth > 10) return;
        if (node->role() == R::MenuItem) items.push_back(node->text(QAccessible::Name).toStdString());
        for (int i = 0; i < node->childCount(); ++i) entries(node->child(i), depth + 1);
    };
    entries(QAccessible::queryAccessibleInterface(add), 0);
    EXPECT_EQ(items, std::vector<std::string>{"name"}) << "the columns not chosen yet, under the button";
    add->menu()->close();
}

TEST(StepFormView, GeneratesAnEditorForEachFieldKind) {
    ViewFixture f;
    const std::vector<DiduzData::ColumnInfo> schema = {{"id", DiduzData::DataType::integer, "BIGINT", true},
                                                       {"name", DiduzData::DataType::string, "VARCHAR", true},
                                                       {"price", DiduzData::DataType::double_, "DOUBLE", true}};
    StepFormView form;
    form.show();
    StepDraft last;
    int changes = 0;
    form.onChange = [&](const StepDraft& d) {
        last = d;
        ++changes;
        form.setDraft(d, {schema, {"other"}});
    };
    // choice, column, text, toggle and rows: a filter.
    form.setDraft(StepDraft::make(StepKind::filter, schema, {}), {schema, {"other"}});
    auto* add = child<QPushButton>(form, "step-field-conditions-add");
    add->click();
    QApplication::processEvents();
    EXPECT_EQ(last.rows("conditions").size(), 2u);
    auto values = form.findChildren<QLineEdit*>("step-field-values");
    ASSERT_EQ(values.size(), 2);
    QTest::keyClicks(values[1], "10");
    EXPECT_EQ(last.rows("conditions")[1].at("values").textValue(), "10");
    form.findChildren<QCheckBox*>("step-field-ci")[0]->click();
    EXPECT_TRUE(last.rows("conditions")[0].at("ci").flagValue());
    EXPECT_EQ(last.rows("conditions")[1].at("values").textValue(), "10");  // an edit never works from a stale copy
    // A column that is gone upstream is offered as missing.
    auto gone = StepDraft::make(StepKind::renameColumn, schema, {});
    gone.values["from"] = V::text("Amount");
    form.setDraft(gone, {schema, {}});
    auto* from = child<QComboBox>(form, "step-field-from");
    EXPECT_EQ(from->itemText(0).toStdString(), "Amount (missing)");
    // columns: chips with Add Column, All and None; integer and number fields; expression with its check.
    form.setDraft(StepDraft::make(StepKind::removeColumns, schema, {}), {schema, {}});
    child<QPushButton>(form, "step-field-columns-all")->click();
    QApplication::processEvents();
    EXPECT_EQ(last.list("columns"), (std::vector<std::string>{"id", "name", "price"}));
    EXPECT_FALSE(form.findChild<QPushButton*>("step-field-columns-all"));
    form.setDraft(StepDraft::make(StepKind::sample, schema, {}), {schema, {}});
    auto* mode = child<QComboBox>(form, "step-field-mode");
    mode->setCurrentIndex(1);
    Q_EMIT mode->activated(1);
    QApplication::processEvents();
    EXPECT_TRUE(form.findChild<QLineEdit*>("step-field-percent"));
    EXPECT_FALSE(form.findChild<QLineEdit*>("step-field-rows"));
    form.setDraft(StepDraft::make(StepKind::calculatedColumn, schema, {}), {schema, {}});
    auto* expr = child<QPlainTextEdit>(form, "step-field-expression");
    expr->setPlainText("");
    auto* help = child<QLabel>(form, "step-field-expression-help");
    EXPECT_EQ(help->text().toStdString(), "The expression is empty.");
    form.setDraft(StepDraft::make(StepKind::join, schema, {"other"}), {schema, {"other"}});
    EXPECT_EQ(child<QComboBox>(form, "step-field-dataset")->currentText().toStdString(), "other");
    EXPECT_GT(changes, 5);
}

TEST(TransformStudioView, EditorListsTheColumnsOfTheSourceAndOfEachStep) {
    ViewFixture f;
    f.dataset();
    TransformStudioView view(*f.session);
    view.resize(1300, 800);
    view.show();
    auto model = view.model();
    model->newPipeline("sales");
    model->addStep(StepKind::limit);
    model->addStep(StepKind::filter);
    f.settle([&] { return model->isSettled(); });
    // The editor lists the columns a step gives and, for the source, the source's own; a dataset needs no
    // refresh note.
    auto schemaHeading = [&] {
        auto* schema = child<QWidget>(view, "transform-schema");
        const auto labels = schema->findChildren<QLabel*>();
        return schema->isVisible() && !labels.isEmpty() ? labels.front()->accessibleName().toStdString() : std::string();
    };
    const auto sourceColumns = model->outputSchema(std::nullopt);
    ASSERT_TRUE(sourceColumns && !sourceColumns->empty());
    model->selectStep(0);
    f.settle([&] { return model->isSettled(); });
    ASSERT_TRUE(model->outputSchema(0) && !model->outputSchema(0)->empty());
    EXPECT_EQ(schemaHeading(), "Columns after this step (" + std::to_string(model->outputSchema(0)->size()) + ")");
    // A step that does not compile has no known columns, and no section.
    model->selectStep(1);
    f.settle([&] { return model->isSettled(); });
    EXPECT_FALSE(model->outputSchema(1) && !model->outputSchema(1)->empty());
    EXPECT_EQ(schemaHeading(), "");
    model->selectStep(std::nullopt);
    f.settle([&] { return model->isSettled(); });
    EXPECT_EQ(schemaHeading(), "Columns of the source (" + std::to_string(sourceColumns->size()) + ")");
    EXPECT_EQ(child<QLabel>(view, "transform-source-title")->text().toStdString(), model->sourceDescription(model->current()->source).title);
    EXPECT_FALSE(child<QLabel>(view, "transform-source-note")->isVisible());
    EXPECT_FALSE(child<QPushButton>(view, "transform-refresh")->isVisible());
    // A file is read once and kept: its source panel says so and offers to read it again.
    const auto csv = std::filesystem::temp_directory_path() / "transform-source.csv";
    {
        std::ofstream out(csv);
        out << "a,b\n1,2\n";
    }
    model->newPipelineFromFile(csv);
    model->selectStep(std::nullopt);
    f.settle([&] { return model->isSettled(); });
    EXPECT_TRUE(child<QLabel>(view, "transform-source-note")->isVisible());
    EXPECT_TRUE(child<QPushButton>(view, "transform-refresh")->isVisible());
    // The add-step menu sits at the right end of the steps' heading, above the list.
    auto* add = child<QToolButton>(view, "transform-add-step");
    EXPECT_LT(add->mapTo(&view, QPoint()).y(), view.steps().mapTo(&view, QPoint()).y());
    for (const auto c : StepKinds::categories())
        for (const auto k : StepKinds::kinds(c)) EXPECT_TRUE(StepSymbols::draws(StepKinds::systemImage(k))) << StepKinds::title(k);
}

TEST(TransformStudioView, StepsColumnReordersAndShowsBadges) {
    ViewFixture f;
    f.dataset();
    TransformStudioView view(*f.session);
    view.resize(1300, 800);
    view.show();
    auto model = view.model();
    model->newPipeline("sales");
    model->addStep(StepKind::filter);
    model->addStep(StepKind::calculatedColumn);
    model->addStep(StepKind::sort);
    f.settle([&] { return model->isSettled(); });
    ASSERT_EQ(view.steps().count(), 3);
    EXPECT_TRUE(view.steps().item(0)->text().startsWith("Step 1 \u00B7 Filter Rows"));
    // Every kind shows its icon, whether the icon theme has a picture for its symbol or not.
    for (int i = 0; i < view.steps().count(); ++i) EXPECT_FALSE(view.steps().item(i)->icon().isNull()) << i;
    // Move Up from the list's menu goes through the model; the selection follows the step.
    model->selectStep(2);
    model->moveSteps(2, 0);
    f.settle([&] { return model->isSettled(); });
    EXPECT_TRUE(view.steps().item(0)->text().startsWith("Step 1 \u00B7 Sort"));
    EXPECT_EQ(view.steps().currentRow(), 0);
    // A step whose column is gone shows its error in the list and the preview's problem.
    auto draft = *model->draft;
    draft.values["keys"] = V::rows({FieldRow{{"column", V::text("nope")}, {"direction", V::text("asc")}, {"nulls", V::text("default")}}});
    model->update(draft);
    f.settle([&] { return model->isSettled(); });
    ASSERT_TRUE(static_cast<StepsList&>(view.steps()).badge(0));
    EXPECT_TRUE(static_cast<StepsList&>(view.steps()).badge(0)->accessibleName().startsWith("Error: "));
    EXPECT_TRUE(view.problem().isVisible());
    view.sqlToggle().click();
    EXPECT_TRUE(model->showSQL);
    // The SQL's text is named on the bus by the title above it.
    auto* sql = child<QPlainTextEdit>(view, "transform-sql");
    ASSERT_TRUE(sql);
    EXPECT_EQ(sql->accessibleName(), "SQL compiled up to this step");
}


// A step row offers its delete button while selected or under the pointer, and reads on the bus as
// "Step 3: Sort" with its summary, the moves as named actions and the visible delete button inside it.
TEST(TransformStudioView, StepRowsDeleteAndMoveFromThePointerAndTheBus) {
    ViewFixture f;
    f.dataset();
    TransformStudioView view(*f.session);
    view.resize(1300, 800);
    view.show();
    auto model = view.model();
    model->newPipeline("sales");
    for (const auto k : {StepKind::filter, StepKind::limit, StepKind::sort, StepKind::removeDuplicates}) model->addStep(k);
    model->selectStep(1);
    f.settle([&] { return model->isSettled(); });
    QListWidget& list = view.steps();
    ASSERT_EQ(list.count(), 4);
    const auto kindAt = [&](int i) { return StepKinds::of(model->current()->steps[static_cast<std::size_t>(i)]); };
    const auto trash = [&](int i) { return list.viewport()->findChild<QToolButton*>(QString("transform-step-delete-%1").arg(i)); };
    const auto shown = [&] {
        std::vector<int> out;
        for (int i = 0; i < list.count(); ++i)
            if (trash(i) && trash(i)->isVisible()) out.push_back(i);
        return out;
    };
    EXPECT_EQ(shown(), std::vector<int>{1});
    EXPECT_EQ(trash(1)->accessibleName(), "Delete step 2");
    EXPECT_GT(trash(1)->geometry().left(), list.visualItemRect(list.item(1)).center().x());
    QTest::mouseMove(list.viewport(), list.visualItemRect(list.item(3)).center());
    f.settle([&] { return shown().size() == 2; });
    EXPECT_EQ(shown(), (std::vector<int>{1, 3}));

    QAccessibleInterface* steps = QAccessible::queryAccessibleInterface(&list);
    ASSERT_TRUE(steps);
    ASSERT_EQ(steps->childCount(), 4);
    QAccessibleInterface* third = steps->child(2);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->text(QAccessible::Name).toStdString(), "Step 3: " + StepKinds::title(StepKind::sort));
    EXPECT_EQ(third->text(QAccessible::Value).toStdString(), StepSummary::detail(model->current()->steps[2]));
    EXPECT_EQ(third->role(), QAccessible::Button);
    EXPECT_FALSE(third->state().selected);
    EXPECT_EQ(third->childCount(), 0);
    QAccessibleInterface* second = steps->child(1);
    EXPECT_TRUE(second->state().selected);
    ASSERT_EQ(second->childCount(), 1);
    EXPECT_EQ(second->child(0)->text(QAccessible::Name), "Delete step 2");
    EXPECT_EQ(steps->indexOfChild(third), 2);
    auto* actions = third->actionInterface();
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->actionNames(), (QStringList{QAccessibleActionInterface::pressAction(), "Move Up", "Move Down"}));
    // Move Down on the second of four steps puts it third; Move Up on the first changes nothing.
    second->actionInterface()->doAction("Move Down");
    f.settle([&] { return model->isSettled(); });
    EXPECT_EQ(kindAt(2), StepKind::limit);
    EXPECT_EQ(model->selectedStep, std::optional<std::int64_t>(2));
    steps->child(0)->actionInterface()->doAction("Move Up");
    steps->child(3)->actionInterface()->doAction("Move Down");
    f.settle([&] { return model->isSettled(); });
    EXPECT_EQ(kindAt(0), StepKind::filter);
    EXPECT_EQ(kindAt(3), StepKind::removeDuplicates);
    // The default action selects; the delete button removes the step at once, without asking.
    steps->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model->selectedStep, std::optional<std::int64_t>(0));
    f.settle([&] { return trash(0) && trash(0)->isVisible(); });
    QTest::mouseClick(trash(0), Qt::LeftButton);
    f.settle([&] { return model->isSettled(); });
    ASSERT_EQ(model->current()->steps.size(), 3u);
    EXPECT_EQ(kindAt(0), StepKind::sort);
    EXPECT_EQ(list.count(), 3);
}

// A badge is one symbol whatever the number of columns of a valid step; what it says and its tooltip
// follow its state.
TEST(TransformStudioView, BadgesDrawTheirStateAndSayIt) {
    DiduzUITest::app();
    struct Case {
        StepBadge badge;
        const char* spoken;
        const char* tip;
    };
    const Case cases[] = {
        {StepBadge::ok(4), "Valid", ""},
        {StepBadge::error("Column amount is missing."), "Error: Column amount is missing.",
         "Column amount is missing."},
        {StepBadge::blocked(), "Blocked by an earlier step", "Not checked: an earlier step is invalid."},
        {StepBadge::unchecked(), "Not checked yet", ""},
    };
    for (const Case& c : cases) {
        BadgeView b(nullptr);
        b.setBadge(c.badge);
        EXPECT_EQ(b.accessibleName().toStdString(), c.spoken);
        EXPECT_EQ(b.toolTip().toStdString(), c.tip);
        EXPECT_TRUE(b.text().isEmpty()) << c.spoken;
        EXPECT_FALSE(b.pixmap().isNull()) << c.spoken;
    }
    BadgeView four(nullptr), twelve(nullptr);
    four.setBadge(StepBadge::ok(4));
    twelve.setBadge(StepBadge::ok(12));
    EXPECT_EQ(four.pixmap().toImage(), twelve.pixmap().toImage());
}

// The source row pressed over the bus selects the source as a click does; step rows, the refresh button
// and the rename field carry their identifiers, and the editor's header names the kind of the step.
TEST(TransformStudioView, SourceRowIdentifiersAndTheEditorsHeader) {
    ViewFixture f;
    f.dataset();
    TransformStudioView view(*f.session);
    view.resize(1300, 800);
    view.show();
    auto model = view.model();
    model->newPipeline("sales");
    model->addStep(StepKind::filter);
    model->addStep(StepKind::sort);
    model->addStep(StepKind::limit);
    model->selectStep(1);
    f.settle([&] { return model->isSettled(); });
    auto* title = child<QLabel>(view, "transform-step-title");
    auto* icon = child<QLabel>(view, "transform-step-icon");
    EXPECT_EQ(title->text().toStdString(), StepKinds::title(StepKind::sort));
    EXPECT_FALSE(icon->pixmap().isNull());

    auto* source = child<QToolButton>(view, "transform-source");
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(source);
    ASSERT_TRUE(row && row->actionInterface());
    EXPECT_EQ(row->role(), QAccessible::Button);
    EXPECT_FALSE(row->state().checked);
    EXPECT_EQ(row->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    f.settle([&] { return model->isSettled(); });
    EXPECT_EQ(model->selectedStep, std::nullopt);
    EXPECT_TRUE(row->state().checked);
    EXPECT_TRUE(row->state().selected);
    EXPECT_EQ(title->text().toStdString(), "Source");
    // Pressed again while the source is selected, it stays selected.
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    f.settle([&] { return model->isSettled(); });
    EXPECT_EQ(model->selectedStep, std::nullopt);
    EXPECT_TRUE(source->isChecked());

    QAccessibleInterface* steps = QAccessible::queryAccessibleInterface(&view.steps());
    ASSERT_TRUE(steps && steps->childCount() == 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(steps->child(i)->object()) << i;
        EXPECT_EQ(steps->child(i)->object()->objectName(), QString("transform-step-%1").arg(i));
    }
    EXPECT_TRUE(view.findChild<QPushButton*>("transform-refresh"));

    // "Rename…" opens a field named for the bus.
    QString seen;
    QTimer::singleShot(0, [&] {
        f.settle([&] { return QApplication::activeModalWidget() != nullptr; });
        if (auto* dialog = QApplication::activeModalWidget()) {
            if (auto* field = dialog->findChild<QLineEdit*>("transform-rename-field")) seen = field->text();
            dialog->close();
        }
    });
    auto* pipelines = child<QToolButton>(view, "transform-pipelines");
    for (QAction* a : pipelines->menu()->actions())
        if (a->text() == "Rename\u2026") a->trigger();
    EXPECT_EQ(seen.toStdString(), model->current()->name);
}

// The empty state offers the three ways in, in order; with a pipeline the preview sits in the centre
// between the steps and the step editor, titled by what it previews, and the SQL goes under the grid.
TEST(TransformStudioView, EmptyStatePanesAndPreviewTitles) {
    ViewFixture f;
    f.dataset();
    TransformStudioView view(*f.session);
    view.resize(1300, 800);
    view.show();
    QApplication::processEvents();
    const auto left = [&](const char* name) {
        auto* w = child<QWidget>(view, name);
        return w ? w->mapTo(&view, QPoint(0, 0)).x() : -1;
    };
    EXPECT_LT(left("transform-new-dataset"), left("transform-new-file"));
    EXPECT_LT(left("transform-new-file"), left("transform-new-selection"));
    // A screen reader meets them in the same order.
    {
        auto* file = child<QWidget>(view, "transform-new-file");
        auto* selection = child<QWidget>(view, "transform-new-selection");
        ASSERT_TRUE(file && selection && file->parentWidget() == selection->parentWidget());
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(file->parentWidget());
        ASSERT_TRUE(box);
        EXPECT_LT(box->indexOfChild(QAccessible::queryAccessibleInterface(file)),
                  box->indexOfChild(QAccessible::queryAccessibleInterface(selection)));
    }
    bool described = false;
    for (auto* w : view.findChildren<DiduzUI::EmptyStateText*>())
        described =
            described || w->text().startsWith("A pipeline reads a dataset, a file or a worksheet range");
    EXPECT_TRUE(described);

    auto model = view.model();
    model->newPipeline("sales");
    model->addStep(StepKind::filter);
    model->addStep(StepKind::sort);
    model->selectStep(std::nullopt);
    f.settle([&] { return model->isSettled(); });
    auto* title = child<QLabel>(view, "transform-preview-title");
    ASSERT_TRUE(title);
    struct Case {
        std::optional<std::int64_t> step;
        std::string shown;
    };
    for (const Case& c : {Case{std::nullopt, "Source \u00B7 sales"},
                          Case{1, "Step 2 \u00B7 " + StepKinds::title(StepKind::sort)},
                          Case{0, "Step 1 \u00B7 " + StepKinds::title(StepKind::filter)}}) {
        model->selectStep(c.step);
        f.settle([&] { return model->isSettled(); });
        EXPECT_EQ(title->text().toStdString(), c.shown);
    }
    // The preview's counts stand in its header, once: the bar over the grid shows none.
    const auto shownCounts = [&] {
        std::vector<GridCounts*> shown;
        for (auto* c : view.findChildren<GridCounts*>())
            if (c->isVisible()) shown.push_back(c);
        return shown;
    };
    model->selectStep(std::nullopt);
    f.settle([&] { return model->isSettled() && !shownCounts().empty() && !shownCounts().front()->rowsText().isEmpty(); });
    ASSERT_EQ(shownCounts().size(), 1u);
    EXPECT_EQ(shownCounts().front()->rowsText(), QString::fromStdString(Fmt::count(*model->preview()->totalRows())));
    EXPECT_EQ(shownCounts().front()->columnsText(), QString::number(model->preview()->schema().size()));
    EXPECT_LT(shownCounts().front()->mapTo(&view, QPoint(0, 0)).y(), title->mapTo(&view, QPoint(0, title->height())).y());
    model->selectStep(0);
    f.settle([&] { return model->isSettled(); });
    // The first step (a filter without a condition) cannot be previewed: the reason stands in the grid's
    // place, without counts.
    EXPECT_TRUE(shownCounts().empty());
    EXPECT_TRUE(model->previewProblem().has_value());
    EXPECT_TRUE(view.problem().isVisible());
    EXPECT_FALSE(view.preview().isVisible());
    // Steps, preview, editor from left to right; the preview takes the width.
    QWidget* grid = view.preview().parentWidget();
    ASSERT_TRUE(grid && grid->isVisible());
    EXPECT_LT(left("transform-steps"), grid->mapTo(&view, QPoint(0, 0)).x());
    EXPECT_LT(grid->mapTo(&view, QPoint(grid->width(), 0)).x(), left("step-form"));
    EXPECT_GT(grid->width(), child<QWidget>(view, "step-form")->width());
    // View SQL: a panel 190 high under the grid.
    view.sqlToggle().click();
    QApplication::processEvents();
    auto* sql = child<QPlainTextEdit>(view, "transform-sql");
    ASSERT_TRUE(sql && sql->isVisible());
    QWidget* panel = sql->parentWidget();
    EXPECT_EQ(panel->height(), 190);
    EXPECT_GE(panel->mapTo(&view, QPoint(0, 0)).y(), grid->mapTo(&view, QPoint(0, grid->height())).y());
}

// The model's messages stand above what the user is looking at: the empty state, or with a pipeline the
// preview, under its header. The menus offer a file before the selection, and a spinner shows while the
// steps are checked.
TEST(TransformStudioView, MessagesMenusAndTheCheckingSpinner) {
    ViewFixture f;
    f.dataset();
    TransformStudioView view(*f.session);
    view.resize(1300, 800);
    view.show();
    QApplication::processEvents();
    auto model = view.model();
    const auto top = [&](QWidget* w) { return w->mapTo(&view, QPoint(0, 0)).y(); };
    auto* error = child<QWidget>(view, "transform-error");
    ASSERT_TRUE(error);
    model->newPipelineFromSelection();  // nothing is selected in the sheet
    QApplication::processEvents();
    ASSERT_TRUE(model->error.has_value());
    ASSERT_EQ(model->current(), nullptr);
    EXPECT_TRUE(error->isVisible());
    auto* newDataset = child<QWidget>(view, "transform-new-dataset");
    EXPECT_LT(top(error), top(newDataset));

    model->newPipeline("sales");
    model->addStep(StepKind::sort);
    model->error = "The name is taken.";
    model->notify();
    f.settle([&] { return model->isSettled(); });
    ASSERT_TRUE(error->isVisible());
    auto* title = child<QLabel>(view, "transform-preview-title");
    QWidget* area = view.preview().parentWidget();
    EXPECT_GT(top(error), top(title));
    EXPECT_LT(top(error), top(area));
    EXPECT_LT(std::abs(error->mapTo(&view, QPoint(0, 0)).x() - area->mapTo(&view, QPoint(0, 0)).x()), 20);
    model->error.reset();
    model->notify();
    EXPECT_FALSE(error->isVisible());

    const auto texts = [&](const char* button) {
        QStringList out;
        for (auto* a : child<QToolButton>(view, button)->menu()->actions())
            if (!a->isSeparator()) out << a->text();
        return out;
    };
    const QStringList pipelines = texts("transform-pipelines");
    EXPECT_LT(pipelines.indexOf("New Pipeline from a File\u2026"),
              pipelines.indexOf("New Pipeline from the Selection"));
    EXPECT_LT(pipelines.indexOf("New Pipeline from Dataset"),
              pipelines.indexOf("New Pipeline from a File\u2026"));
    EXPECT_EQ(texts("transform-source-menu"),
              (QStringList{"Use a Dataset", "Use a File\u2026", "Use the Selection", "Refresh from Source"}));

    auto* spinner = child<QWidget>(view, "transform-validating");
    EXPECT_FALSE(spinner->isVisible());
    model->revalidate(true, {});
    QApplication::processEvents();
    EXPECT_EQ(spinner->isVisible(), model->validating);
    f.settle([&] { return model->isSettled(); });
    QApplication::processEvents();
    EXPECT_FALSE(spinner->isVisible());
}

// A step dragged onto another row takes that row's place, downwards as upwards; dropped on the edge
// between two rows it goes between them, and below the last row it goes last. (The drags themselves, with
// the mouse through the X server, are in the studios' window run.)
TEST(TransformStudioView, DraggedStepsLandWhereTheyAreDropped) {
    ViewFixture f;
    f.dataset();
    TransformStudioView view(*f.session);
    view.resize(1300, 800);
    view.show();
    auto model = view.model();
    QListWidget& list = view.steps();
    const std::vector<StepKind> kinds{StepKind::filter, StepKind::limit, StepKind::sort,
                                      StepKind::removeDuplicates};
    enum class At { middle, topEdge, bottomEdge, belowAll };
    struct Case {
        int from, onto;
        At at;
        std::vector<int> order;  // the original positions, in their new order
    };
    for (const Case& c : std::vector<Case>{
             {0, 1, At::middle, {1, 0, 2, 3}},  // down by one row: the drags that were lost
             {0, 3, At::middle, {1, 2, 3, 0}},
             {1, 2, At::middle, {0, 2, 1, 3}},
             {3, 0, At::middle, {3, 0, 1, 2}},  // up
             {2, 1, At::middle, {0, 2, 1, 3}},
             {0, 2, At::topEdge, {1, 0, 2, 3}},     // between rows 1 and 2
             {0, 2, At::bottomEdge, {1, 2, 0, 3}},  // between rows 2 and 3
             {3, 1, At::topEdge, {0, 3, 1, 2}},
             {1, 3, At::belowAll, {0, 2, 3, 1}},
             {2, 2, At::middle, {0, 1, 2, 3}},   // onto itself: nothing moves
             {0, 1, At::topEdge, {0, 1, 2, 3}},  // between itself and the next row: nothing moves
         }) {
        model->newPipeline("sales");
        for (const auto k : kinds) model->addStep(k);
        f.settle([&] { return model->isSettled(); });
        ASSERT_EQ(list.count(), 4);
        // Pressed as a hand does: the press selects the step (and refreshes the pane) before the drag. The
        // rows under the press stay the same rows: a list rebuilt under the press would forget the pressed
        // row and start no drag.
        const QPersistentModelIndex pressed(list.model()->index(c.from, 0));
        const QRect source = list.visualItemRect(list.item(c.from));
        QTest::mousePress(list.viewport(), Qt::LeftButton, {}, source.center());
        QApplication::processEvents();
        ASSERT_EQ(list.currentRow(), c.from);
        const QRect target = list.visualItemRect(list.item(c.onto));
        const QPoint at = c.at == At::middle    ? target.center()
                          : c.at == At::topEdge ? QPoint(target.center().x(), target.top() + 1)
                          : c.at == At::bottomEdge
                              ? QPoint(target.center().x(), target.bottom() - 1)
                              : QPoint(target.center().x(), list.visualItemRect(list.item(3)).bottom() + 12);
        f.settle([&] { return model->isSettled(); });
        EXPECT_TRUE(pressed.isValid()) << c.from;
        QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, source.center());
        auto& steps = static_cast<StepsList&>(list);
        model->moveSteps(c.from, steps.dropPlace(c.from, at));
        f.settle([&] { return model->isSettled(); });
        std::vector<int> order;
        for (const auto& step : model->current()->steps)
            order.push_back(
                static_cast<int>(std::find(kinds.begin(), kinds.end(), StepKinds::of(step)) - kinds.begin()));
        EXPECT_EQ(order, c.order) << c.from << " onto " << c.onto << " at " << static_cast<int>(c.at);
        // The moved step stays selected.
        const int landed = static_cast<int>(std::find(order.begin(), order.end(), c.from) - order.begin());
        EXPECT_EQ(model->selectedStep, std::optional<std::int64_t>(landed)) << c.from << " onto " << c.onto;
        model->deleteCurrent();
    }
}

// The steps column names the pipeline and the source on the bus, and ends with the Output group: Save as
// Dataset beside the More menu, both off while the pipeline is not valid.
TEST(TransformStudioView, StepsColumnLabelsAndOutputs) {
    ViewFixture f;
    f.dataset();
    TransformStudioView view(*f.session);
    view.resize(1300, 800);
    view.show();
    auto model = view.model();
    model->newPipeline("sales");
    f.settle([&] { return model->isSettled(); });
    auto* pipelines = child<QToolButton>(view, "transform-pipelines");
    EXPECT_EQ(pipelines->accessibleName().toStdString(), "Pipeline: " + model->current()->name);
    EXPECT_EQ(pipelines->text().toStdString(), model->current()->name);
    // A name longer than the steps column is wide goes on over more lines, whole, inside the column.
    const int oneLine = pipelines->height();
    model->renameText = "Regional totals of the busier months of the year, north and south";
    model->commitRename();
    f.settle([&] { return pipelines->height() > oneLine; });
    EXPECT_EQ(pipelines->text().toStdString(), model->renameText);
    EXPECT_GE(pipelines->height(), 2 * pipelines->fontMetrics().lineSpacing());
    EXPECT_LE(pipelines->geometry().right(), pipelines->parentWidget()->width());
    auto* source = child<QToolButton>(view, "transform-source");
    EXPECT_EQ(source->accessibleName().toStdString(), "Source: " + model->sourceDescription(model->current()->source).title);
    EXPECT_EQ(child<QLabel>(view, "transform-output-caption")->accessibleName(), "Output");
    auto* save = child<QPushButton>(view, "transform-save");
    auto* more = child<QToolButton>(view, "transform-output-menu");
    EXPECT_EQ(save->text(), "Save as Dataset\u2026");
    EXPECT_EQ(more->text(), "More");
    EXPECT_EQ(more->accessibleName(), "Insert into a sheet or export");
    EXPECT_NEAR(save->geometry().center().y(), more->geometry().center().y(), 2);
    EXPECT_LT(save->geometry().right(), more->geometry().left());
    QStringList items;
    for (auto* a : more->menu()->actions())
        if (!a->isSeparator()) items << a->text();
    EXPECT_EQ(items, (QStringList{"Insert at the Selection", "Insert as a New Sheet", "Export as CSV\u2026", "Export as Parquet\u2026",
                                  "Export as JSON\u2026"}));
    ASSERT_TRUE(model->isValid());
    EXPECT_TRUE(save->isEnabled());
    save->click();
    EXPECT_TRUE(model->savingDataset);
    model->savingDataset = false;
    model->addStep(StepKind::sort);
    model->selectStep(0);
    auto draft = *model->draft;
    draft.values["keys"] = V::rows({FieldRow{{"column", V::text("nope")}, {"direction", V::text("asc")}, {"nulls", V::text("default")}}});
    model->update(draft);
    f.settle([&] { return model->isSettled(); });
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(more->isEnabled());
    // The pipeline menu lists the pipelines first, the current one checked.
    model->newPipeline("sales");
    f.settle([&] { return model->isSettled(); });
    Q_EMIT pipelines->menu()->aboutToShow();
    std::vector<std::pair<std::string, bool>> listed;
    for (auto* a : pipelines->menu()->actions()) {
        if (a->isSeparator()) break;
        listed.emplace_back(a->text().toStdString(), a->isChecked());
    }
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_FALSE(listed[0].second);
    EXPECT_TRUE(listed[1].second);
    EXPECT_EQ(listed[1].first, model->current()->name);
}

// A dataset that failed to load says why in the list, its message wrapped over more lines at the
// list's width rather than cut at its edge behind a sideways scroll.
TEST(DataStudioView, AFailedDatasetsMessageWrapsInTheList) {
    ViewFixture f;
    f.dataset();
    DataStudioView view(*f.session);
    view.resize(1200, 800);
    view.show();
    f.settle([&] { return f.workspace()->info("sales") != nullptr; });
    f.workspace()->setStatus("sales", DatasetStatus::failed("The data engine is busy. Wait for the current operation to finish, or cancel it."));
    auto* list = child<QListWidget>(view, "sidebar-datasets");
    ASSERT_TRUE(list);
    const auto message = [&]() -> QLabel* {
        auto* row = list->count() == 1 ? list->itemWidget(list->item(0)) : nullptr;
        if (!row) return nullptr;
        for (auto* l : row->findChildren<QLabel*>())
            if (l->text().contains("busy")) return l;
        return nullptr;
    };
    f.settle([&] { return message() != nullptr; });
    ASSERT_TRUE(message());
    EXPECT_TRUE(message()->wordWrap());
    f.settle([&] { return list->visualItemRect(list->item(0)).height() >= 4 * list->fontMetrics().lineSpacing(); });
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    // The name, the message over at least two lines, the size.
    EXPECT_GE(list->visualItemRect(list->item(0)).height(), 4 * list->fontMetrics().lineSpacing());
    EXPECT_LE(list->visualItemRect(list->item(0)).right(), list->viewport()->width());
}

// A failure of several lines reads on lines of its own, in the studio's list, its toolbar and the window's
// sidebar, with no escaped line break.
TEST(DataStudioView, AFailureOfSeveralLinesShowsItsLines) {
    ViewFixture f;
    f.dataset();
    DataStudioView view(*f.session);
    view.resize(1200, 800);
    view.show();
    f.settle([&] { return f.workspace()->info("sales") != nullptr; });
    f.workspace()->setStatus(
        "sales", DatasetStatus::failed(
                     "Conversion Error: could not read \"x\"\nLINE 1: SELECT *\n\tat column 3\nfourth"));
    f.studio->select("sales");
    const auto failure = [&]() -> QLabel* {
        for (auto* l : view.findChildren<QLabel*>())
            if (l->isVisible() && l->text().startsWith("Conversion Error")) return l;
        return nullptr;
    };
    f.settle([&] { return failure() != nullptr; });
    ASSERT_TRUE(failure());
    const std::string shown =
        "Conversion Error: could not read \"x\"\nLINE 1: SELECT *\n\\tat column 3\u2026";
    EXPECT_EQ(failure()->text().toStdString(), shown);
    EXPECT_FALSE(failure()->text().contains("\\n"));
    EXPECT_EQ(Fmt::visibleLines("one\r\ntwo", 3), "one\ntwo");
    EXPECT_EQ(Fmt::visibleLines("", 3), "");
}

// The Table and SQL switch and the Column Profile button, pressed from the bus, act as clicks.
TEST(DataStudioView, ModeAndProfileButtonsPressedOverTheBusSwitchTheView) {
    ViewFixture f;
    f.dataset();
    DataStudioView view(*f.session);
    view.resize(1200, 800);
    view.show();
    f.studio->select("sales");
    f.settle([&] { return f.workspace()->info("sales") != nullptr; });
    const auto press = [&](const char* name) {
        QAccessibleInterface* b = QAccessible::queryAccessibleInterface(child<QWidget>(view, name));
        ASSERT_TRUE(b && b->actionInterface()) << name;
        EXPECT_TRUE(b->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction())) << name;
        b->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QApplication::processEvents();
    };
    press("data-mode-sql");
    EXPECT_EQ(f.studio->mode, DataStudioModel::Mode::sql);
    EXPECT_TRUE(child<QToolButton>(view, "data-mode-sql")->isChecked());
    press("data-mode-sql");
    EXPECT_EQ(f.studio->mode, DataStudioModel::Mode::sql) << "a second press keeps the mode";
    press("data-mode-table");
    EXPECT_EQ(f.studio->mode, DataStudioModel::Mode::table);
    const bool profile = f.studio->showProfile;
    press("data-profile-toggle");
    EXPECT_EQ(f.studio->showProfile, !profile);
    EXPECT_EQ(view.profilePanel()->isVisible(), !profile);
    EXPECT_EQ(child<QToolButton>(view, "data-profile-toggle")->isChecked(), !profile);
}

// With a filter on, the count of a dataset's rows reads beside the rows of the whole dataset.
TEST(DataStudioView, TheFilteredCountSaysOfHowManyRows) {
    ViewFixture f;
    f.dataset();
    DataStudioView view(*f.session);
    view.resize(1200, 800);
    view.show();
    f.studio->select("sales");
    DatasetGridPanel* table = nullptr;
    f.settle([&] {
        for (auto* p : view.findChildren<DatasetGridPanel*>())
            if (p->isVisible()) table = p;
        return table && table->filterBar().counts().rowsText() == "100" && f.workspace()->rowCount("sales") == 100;
    });
    ASSERT_TRUE(table);
    auto& bar = table->filterBar();
    EXPECT_EQ(bar.counts().rowsText(), "100");
    f.studio->grid()->setFilter(ColumnFilter("region", ColumnFilter::Kind::equals, "North"));
    f.settle([&] { return bar.counts().rowsText() != "100" && !bar.counts().counting(); });
    EXPECT_EQ(bar.counts().rowsText(), "50 of 100");
}

// The studio stays in SQL mode through a run: the console is the content shown, with the result's rows in
// its grid, and the Table tab is not chosen behind the user's back.
TEST(DataStudioView, ARunKeepsTheSQLTabWithTheResultShown) {
    ViewFixture f;
    f.dataset();
    DataStudioView view(*f.session);
    view.resize(1200, 800);
    view.show();
    f.settle([&] { return f.workspace()->info("sales") != nullptr; });
    auto* sqlTab = child<QToolButton>(view, "data-mode-sql");
    auto* tableTab = child<QToolButton>(view, "data-mode-table");
    ASSERT_TRUE(sqlTab && tableTab);
    QTest::mouseClick(sqlTab, Qt::LeftButton);
    f.settle([&] { return view.console()->isVisible(); });
    ASSERT_TRUE(view.console()->isVisible());
    view.console()->editor().setFocus();
    view.console()->editor().selectAll();
    QTest::keyClicks(&view.console()->editor(), "SELECT region, sum(amount) AS total FROM sales GROUP BY region ORDER BY region");
    QTest::keyClick(&view.console()->editor(), Qt::Key_Return, Qt::ControlModifier);
    f.idle();
    f.settle([&] { return view.console()->results().isVisible(); });
    EXPECT_TRUE(sqlTab->isChecked());
    EXPECT_FALSE(tableTab->isChecked());
    EXPECT_TRUE(view.console()->isVisible()) << "the console stays the content shown";
    EXPECT_TRUE(view.console()->results().isVisible()) << "with the result in place of the introduction";
    auto* grid = view.console()->findChild<QTableView*>("dataset-grid");
    ASSERT_TRUE(grid);
    EXPECT_TRUE(grid->isVisible());
    f.settle([&] { return grid->model()->rowCount() == 2 && !grid->model()->data(grid->model()->index(0, 1)).toString().isEmpty(); });
    EXPECT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(grid->model()->data(grid->model()->index(0, 1)).toString(), "North");
    EXPECT_TRUE(view.console()->summary().isVisible());
    auto* insert = child<QToolButton>(view, "data-insert");
    auto* exportButton = child<QToolButton>(view, "data-export");
    ASSERT_TRUE(insert && exportButton);
    EXPECT_TRUE(insert->isEnabled());
    EXPECT_TRUE(exportButton->isEnabled());
    // A failed statement puts its error above the earlier result, which stays shown and can still be
    // inserted, exported and saved; the introduction does not come back.
    view.console()->editor().selectAll();
    QTest::keyClicks(&view.console()->editor(), "SELEC 1");
    QTest::keyClick(&view.console()->editor(), Qt::Key_Return, Qt::ControlModifier);
    f.idle();
    f.settle([&] { return view.console()->errorBanner().isVisible(); });
    EXPECT_TRUE(view.console()->errorBanner().isVisible());
    EXPECT_FALSE(view.console()->summary().isVisible());
    EXPECT_TRUE(grid->isVisible()) << "the earlier result stays under the error";
    EXPECT_EQ(grid->model()->rowCount(), 2);
    EXPECT_FALSE(view.console()->findChild<QWidget*>("sql-hints-title")->isVisible());
    EXPECT_TRUE(f.studio->hasResult);
    EXPECT_TRUE(insert->isEnabled());
    EXPECT_TRUE(exportButton->isEnabled());
    EXPECT_TRUE(view.console()->saveButton().isEnabled());
    // Back in the Table tab the dataset grid is shown again and can be inserted.
    QTest::mouseClick(tableTab, Qt::LeftButton);
    f.settle([&] { return insert->isEnabled(); });
    EXPECT_TRUE(insert->isEnabled());
}

// Long figures (counts of 15 digits, money of 10 with a sign, timestamps, a 70-letter code): each is shown whole inside
// its card, apart from its neighbours, and the mean of whole numbers is R's to the last digit.
TEST(ProfilePanel, LongFiguresStandApartWithinTheCard) {
    ViewFixture f;
    f.workspace()->engine()->execute(
        "CREATE TABLE wide AS SELECT range * 123456789012 AS big, -98765432.123456 + range * 1234567.891 AS money, "
        "TIMESTAMP '2026-03-01 10:15:30' + to_seconds(range % 3) AS at, repeat('abcdefghij', 6 + range % 2) AS code "
        "FROM range(5000)");
    f.workspace()->refreshDatasets();
    f.settle([&] { return f.workspace()->info("wide") != nullptr; });
    ProfilePanel panel(f.studio);
    panel.resize(panel.width(), 900);
    panel.show();
    f.studio->select("wide");
    f.idle();
    f.settle([&] { return panel.cardCount() == 4; });
    QApplication::processEvents();
    QStringList figures;
    for (const char* name : {"profile-card-big", "profile-card-money", "profile-card-at", "profile-card-code"}) {
        auto* card = child<QWidget>(panel, name);
        ASSERT_TRUE(card);
        const QRect inPanel(card->mapTo(&panel, QPoint(0, 0)), card->size());
        EXPECT_LE(inPanel.right(), panel.width() - 1) << name << ": the card fits the pane";
        for (auto* row : card->findChildren<ProfileStatRow*>()) {
            std::vector<QRect> placed;
            for (const auto& stat : row->stats()) {
                figures << stat.value->accessibleName();
                const QRect r(stat.value->mapTo(card, QPoint(0, 0)), stat.value->size());
                // Figures are never shortened; the code's least and greatest texts are, in the middle.
                if (std::string(name) != "profile-card-code") {
                    EXPECT_GE(r.width(), stat.value->sizeHint().width()) << stat.value->text().toStdString() << " is whole";
                }
                EXPECT_TRUE(card->rect().contains(r)) << stat.value->text().toStdString() << " inside " << name << " "
                                                      << r.x() << "," << r.y() << " " << r.width() << "x" << r.height()
                                                      << " of " << card->width() << "x" << card->height();
                for (const QRect& other : placed) {
                    if (other.top() >= r.bottom() || r.top() >= other.bottom()) continue;
                    EXPECT_GE(std::abs(r.center().x() - other.center().x()) * 2 - r.width() - other.width(),
                              2 * ProfileStatRow::gap - 2)
                        << stat.value->text().toStdString() << " stands apart";
                }
                placed.push_back(r);
            }
        }
    }
    // R: mean((0:4999) * 123456789012) is 308580244135494, its quartiles 154290122067747 and 462870366203241.
    for (const char* expected : {"Mean 308,580,244,135,494", "Q1 154,290,122,067,747", "Q3 462,870,366,203,241",
                                 "Min -98,765,432.1235", "Mean 2,987,037,011.43", "Std. dev. 1,782,123,446.12"})
        EXPECT_TRUE(figures.contains(expected)) << expected << " in " << figures.join(" | ").toStdString();
    std::string longest;
    for (int i = 0; i < 7; ++i) longest += "abcdefghij";
    EXPECT_TRUE(figures.contains(QString::fromStdString("Max " + longest))) << "the shortened text is read whole";
}

// The empty studio fits the narrowest pane: where the dataset list and the empty state do not both fit
// (the pane of a 760-wide window is 286 wide), the empty state shows alone and whole under the toolbar,
// its buttons one under the other; in a wide pane the list stays beside it and the buttons side by side.
TEST(DataStudioView, TheEmptyStateFitsANarrowPane) {
    ViewFixture f;
    for (const int width : {240, 286, 1200}) {
        // In the window the pane's splitter gives the studio its width, whatever the studio would ask for.
        QWidget pane;
        pane.resize(width, 800);
        DataStudioView view(*f.session, &pane);
        view.setGeometry(0, 0, width, 800);
        pane.show();
        auto* import = child<QPushButton>(view, "data-empty-import");
        auto* selection = child<QPushButton>(view, "data-empty-selection");
        ASSERT_TRUE(import && selection);
        ASSERT_TRUE(f.settle([&] { return import->isVisible() && DiduzUITest::settled(); })) << width;
        const bool narrow = width < 600;
        EXPECT_EQ(child<QWidget>(view, "dataset-list")->isVisible(), !narrow) << width;
        EXPECT_EQ(import->mapTo(&view, QPoint(0, 0)).y() == selection->mapTo(&view, QPoint(0, 0)).y(), !narrow)
            << width << ": the buttons side by side in a wide pane only";
        // The toolbar above it fits as well.
        int checked = 0;
        for (auto* w : view.findChildren<QWidget*>()) {
            if (!w->isVisible() || w->width() == 0) continue;
            const QRect at(w->mapTo(&view, QPoint(0, 0)), w->size());
            EXPECT_TRUE(view.rect().contains(at)) << width << ": " << w->metaObject()->className() << " "
                                                  << w->objectName().toStdString() << " at " << at.x() << "+"
                                                  << at.width();
            EXPECT_GE(w->width(), w->minimumSizeHint().width())
                << width << ": " << w->metaObject()->className() << " " << w->objectName().toStdString();
            if (w->hasHeightForWidth()) {
                EXPECT_GE(w->height(), w->heightForWidth(w->width())) << width;
            }
            ++checked;
        }
        EXPECT_GE(checked, 8) << width;
    }
}

// A screen reader walking the dataset table of a large result is given the column headers and the cells
// of the rows in sight, and the table keeps elements only for those, wherever it is scrolled; any cell is
// still read by its position.
TEST(DatasetTable, ABusWalkOffersTheCellsInSightOfAResultOfManyRows) {
    ViewFixture f;
    f.workspace()->engine()->execute(
        "CREATE TABLE big AS SELECT range AS id, range * 2 AS twice FROM range(100000)");
    f.workspace()->refreshDatasets();
    f.settle([&] { return f.workspace()->info("big") != nullptr; });
    DataStudioView view(*f.session);
    view.resize(1000, 700);
    view.show();
    f.studio->select("big");
    QTableView* grid = nullptr;
    f.settle([&] {
        for (auto* t : view.findChildren<QTableView*>("dataset-grid"))
            if (t->isVisible()) grid = t;
        return grid && grid->model()->rowCount() == 100000 &&
               !grid->model()->data(grid->model()->index(0, 1)).toString().isEmpty();
    });
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->model()->rowCount(), 100000);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
    ASSERT_TRUE(table && table->tableInterface());
    EXPECT_EQ(table->tableInterface()->rowCount(), 100000);
    EXPECT_EQ(table->tableInterface()->columnCount(), 3);
    ASSERT_LE(table->childCount(), 3 * (DatasetTableAccessible::maxShownRows + 1));
    auto* own = dynamic_cast<DatasetTableAccessible*>(table);
    ASSERT_TRUE(own);
    for (const int scrolledTo : {0, 50000, 99999}) {
        grid->scrollTo(grid->model()->index(scrolledTo, 1));
        QApplication::processEvents();
        const int n = table->childCount();
        EXPECT_GE(n, 3 * 2) << scrolledTo;
        EXPECT_LE(n, 3 * (DatasetTableAccessible::maxShownRows + 1)) << scrolledTo;
        QStringList headers;
        for (int i = 0; i < n; ++i) {
            QAccessibleInterface* c = table->child(i);
            ASSERT_TRUE(c) << i;
            EXPECT_EQ(table->indexOfChild(c), i);
            if (c->role() == QAccessible::ColumnHeader) headers << c->text(QAccessible::Name);
        }
        EXPECT_EQ(headers, (QStringList{"#", "id", "twice"})) << scrolledTo;
        // The first row in sight follows the scroll.
        const int first = grid->rowAt(0);
        EXPECT_EQ(table->child(3)->tableCellInterface()->rowIndex(), first) << scrolledTo;
        EXPECT_LE(own->keptCells(), DatasetTableAccessible::maxKeptCells) << scrolledTo;
    }
    // Cells out of sight are read by position, and the elements kept stay bounded however many are read.
    for (int row = 0; row < 100000; row += 10) (void)table->tableInterface()->cellAt(row, 1);
    EXPECT_LE(own->keptCells(), DatasetTableAccessible::maxKeptCells);
    EXPECT_EQ(table->tableInterface()->cellAt(0, 1)->text(QAccessible::Name), "0");
    EXPECT_EQ(table->tableInterface()->cellAt(100000, 1), nullptr);
}

// Each frequent value's bar is read by its value, with the share of the largest count that it draws as
// its value (out of 1) and the rows holding the value as its text.
TEST(ProfilePanel, FrequentValueBarsAreReadAsTheShareTheyDraw) {
    ViewFixture f;
    f.workspace()->engine()->execute(
        "CREATE TABLE kinds AS SELECT * FROM (VALUES ('a'), ('a'), ('a'), ('b'), (''), ('')) t(kind)");
    f.workspace()->refreshDatasets();
    f.settle([&] { return f.workspace()->info("kinds") != nullptr; });
    ProfilePanel panel(f.studio);
    panel.resize(320, 700);
    panel.show();
    f.studio->select("kinds");
    f.idle();
    f.settle([&] { return panel.cardCount() == 1 && panel.findChildren<QProgressBar*>().size() == 3; });
    const auto bars = panel.findChildren<QProgressBar*>();
    ASSERT_EQ(bars.size(), 3);
    const std::vector<std::tuple<QString, double, QString>> expected = {
        {"a", 1.0, "3 rows, 50.0%"}, {"", 2.0 / 3.0, "2 rows, 33.3%"}, {"b", 1.0 / 3.0, "1 rows, 16.7%"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [name, share, value] = expected[i];
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(bars[static_cast<int>(i)]);
        ASSERT_TRUE(bar && bar->valueInterface()) << i;
        EXPECT_EQ(bar->role(), QAccessible::ProgressBar) << i;
        EXPECT_EQ(bar->text(QAccessible::Name).toStdString(), name.toStdString()) << i;
        EXPECT_NEAR(bar->valueInterface()->currentValue().toDouble(), share, 0.001) << i;
        EXPECT_EQ(bar->valueInterface()->maximumValue().toDouble(), 1.0) << i;
        EXPECT_EQ(bar->valueInterface()->minimumValue().toDouble(), 0.0) << i;
        EXPECT_EQ(bar->text(QAccessible::Value).toStdString(), value.toStdString()) << i;
    }
}

// An entry of a picker's list that a screen reader selects, the list open or closed (its entries stay on the
// bus), is chosen as a click chooses it: the pending import of a database takes the table pressed in the
// Table picker.
TEST(StudioCards, ATablePressedInTheListOverTheBusIsTheOneImportedOpenOrClosed) {
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        ViewFixture f;
        const auto db = f.files.path / "several.sqlite";
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(handle,
                         "CREATE TABLE a(x); INSERT INTO a VALUES (1); CREATE TABLE c(y); CREATE TABLE e(z); "
                         "INSERT INTO e VALUES (5), (6);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(handle);
        QWidget pane;
        pane.resize(900, 700);
        pane.show();
        f.studio->prepareImport(db);
        f.idle();
        ASSERT_TRUE(f.settle([&] { return f.studio->importDraft && !f.studio->importDraft->loadingTables; }));
        ASSERT_EQ(f.studio->importDraft->tables, (std::vector<std::string>{"a", "c", "e"}));
        ASSERT_EQ(f.studio->importDraft->table, "a");
        ImportOptionsCard card(f.studio, &pane);
        card.show();
        auto* tables = child<QComboBox>(card, "import-table");
        ASSERT_TRUE(tables);
        if (open) {
            tables->showPopup();
            ASSERT_TRUE(f.settle([&] { return tables->view()->isVisible(); }));
        }
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(tables->view());
        ASSERT_TRUE(list && list->tableInterface());
        QAccessibleInterface* entry = list->tableInterface()->cellAt(2, 0);
        ASSERT_TRUE(entry && entry->actionInterface());
        EXPECT_EQ(entry->text(QAccessible::Name), "e");
        // Selecting is the only action Qt offers on such an entry.
        entry->actionInterface()->doAction(entry->actionInterface()->actionNames().value(0));
        EXPECT_TRUE(f.settle([&] { return f.studio->importDraft && f.studio->importDraft->table == "e"; }));
        EXPECT_EQ(f.studio->importDraft->table, "e");
        EXPECT_FALSE(tables->view()->isVisible());
        card.refresh();
        EXPECT_EQ(tables->currentText().toStdString(), "e");
        card.confirmButton().click();
        ASSERT_TRUE(f.settle([&] { return !f.studio->importDraft; }));
        f.idle();
        EXPECT_EQ(f.workspace()->rowCount(f.studio->selected().value_or("")), 2);
    }
}

namespace {

// Every element under `root` a screen reader meets (the invisible ones left out), in walking order.
struct Element {
    QAccessibleInterface* node;
    QAccessible::Role role;
    std::string name, value;
};
std::vector<Element> elements(QWidget& root) {
    std::vector<Element> out;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || depth > 40 || node->state().invisible) return;
        out.push_back({node, node->role(), node->text(QAccessible::Name).toStdString(),
                       node->text(QAccessible::Value).toStdString()});
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(&root), 0);
    return out;
}
const Element* find(const std::vector<Element>& all, QAccessible::Role role, const std::string& name) {
    for (const auto& e : all)
        if (e.role == role && e.name == name) return &e;
    return nullptr;
}

}  // namespace

// On the bus the mode picker is the picker "View" with the choices Table and SQL, the console's shortcut
// hint is not read (Run's tooltip names it), and a starter chip is named by its dataset.
TEST(DataStudioView, TheModePickerAndTheConsoleReadAsTheyShow) {
    ViewFixture f;
    f.dataset();
    DataStudioView view(*f.session);
    view.resize(1100, 700);
    view.show();
    f.settle([&] { return f.workspace()->info("sales") != nullptr; });
    auto all = elements(view);
    const Element* picker = find(all, QAccessible::Grouping, "View");
    ASSERT_TRUE(picker);
    std::vector<std::pair<QAccessible::Role, std::string>> choices;
    for (int i = 0; i < picker->node->childCount(); ++i)
        choices.emplace_back(picker->node->child(i)->role(),
                             picker->node->child(i)->text(QAccessible::Name).toStdString());
    EXPECT_EQ(choices, (std::vector<std::pair<QAccessible::Role, std::string>>{
                           {QAccessible::RadioButton, "Table"}, {QAccessible::RadioButton, "SQL"}}));
    EXPECT_FALSE(find(all, QAccessible::CheckBox, "Table"));
    EXPECT_FALSE(find(all, QAccessible::CheckBox, "SQL"));
    // Choosing SQL from the bus switches the studio to its console.
    QAccessibleInterface* sql = picker->node->child(1);
    ASSERT_TRUE(sql->actionInterface());
    sql->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    f.settle([&] { return view.console()->isVisible(); });
    EXPECT_EQ(f.studio->mode, DataStudioModel::Mode::sql);
    EXPECT_TRUE(picker->node->child(1)->state().checked);
    all = elements(view);
    for (const auto& e : all) EXPECT_EQ(e.name.find("\u21A9"), std::string::npos) << "read: " << e.name;
    const Element* chip = find(all, QAccessible::Button, "sales");
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->node->text(QAccessible::Description).toStdString(), "Writes a query on this dataset");
    EXPECT_FALSE(find(all, QAccessible::Button, "+ sales"));
}

// With no datasets the studio's list and the sidebar say so, and each list, like the studio's own empty
// state, ends with the note that datasets are linked to their files.
TEST(DataStudioView, WithoutDatasetsTheListsSaySoAndNoteThatDatasetsAreLinked) {
    ViewFixture f;
    DataStudioView view(*f.session);
    view.resize(1100, 700);
    view.show();
    DatasetsSidebar sidebar(*f.session);
    sidebar.resize(260, 600);
    sidebar.show();
    f.settle([&] { return DiduzUITest::settled(); });
    const std::string note =
        "Datasets are linked, not embedded. The workbook stores where each one comes from; rows are "
        "re-read from the source when it is reopened.";
    const auto count = [](const std::vector<Element>& all, const std::string& name) {
        return std::count_if(all.begin(), all.end(), [&](const Element& e) { return e.name == name; });
    };
    const auto inView = elements(view);
    EXPECT_TRUE(find(inView, QAccessible::StaticText, "No datasets yet"));
    EXPECT_TRUE(
        find(inView, QAccessible::StaticText, "Import a file, or turn the selected cells into a dataset."));
    EXPECT_EQ(count(inView, note), 2) << "under the list and in the studio's empty state";
    EXPECT_TRUE(view.findChild<QWidget*>("dataset-list-empty")->isVisible());
    const auto inSidebar = elements(sidebar);
    EXPECT_TRUE(find(inSidebar, QAccessible::StaticText, "No datasets yet"));
    EXPECT_TRUE(find(inSidebar, QAccessible::Button, "Import Data\u2026"));
    EXPECT_EQ(count(inSidebar, note), 1);
    EXPECT_EQ(count(inSidebar, "Datasets"), 0) << "no section label over nothing";
    // A dataset arrives: the rows replace the empty states.
    f.dataset();
    f.settle([&] {
        return sidebar.entries().size() == 1 && !view.findChild<QWidget*>("dataset-list-empty")->isVisible();
    });
    EXPECT_FALSE(sidebar.emptyState().isVisible());
    EXPECT_EQ(count(elements(sidebar), note), 1);
}

// A row of the studio's list is one list item: named by its dataset, its size and source lines as its value
// (in that order on screen), its buttons its only parts; its press selects the dataset as a click does.
TEST(DataStudioView, ADatasetRowIsOneListItemThatSelectsItsDataset) {
    ViewFixture f;
    f.dataset();
    f.workspace()->engine()->execute("CREATE TABLE zeta AS SELECT 1 AS x");
    f.workspace()->refreshDatasets();
    f.settle(
        [&] { return f.workspace()->info("zeta") != nullptr && f.workspace()->rowCount("sales") == 100; });
    DataStudioView view(*f.session);
    view.resize(1100, 700);
    view.show();
    f.studio->select("sales");
    f.settle([&] { return DiduzUITest::settled() && f.studio->selected() == "sales"; });
    auto all = elements(view);
    const Element* zeta = find(all, QAccessible::ListItem, "zeta");
    const Element* sales = find(all, QAccessible::ListItem, "sales");
    ASSERT_TRUE(zeta && sales);
    EXPECT_EQ(sales->value, "100 rows \u00B7 3 cols. Created in the data engine");
    EXPECT_TRUE(sales->node->state().selected);
    EXPECT_FALSE(zeta->node->state().selected);
    std::vector<std::pair<QAccessible::Role, std::string>> parts;
    for (int i = 0; i < sales->node->childCount(); ++i)
        parts.emplace_back(sales->node->child(i)->role(),
                           sales->node->child(i)->text(QAccessible::Name).toStdString());
    EXPECT_EQ(parts, (std::vector<std::pair<QAccessible::Role, std::string>>{
                         {QAccessible::ButtonMenu, "Actions for sales"}}));
    // Its actions button opens the row's menu.
    auto* actions = view.findChild<QWidget*>("dataset-sales")->findChild<QToolButton*>("dataset-actions");
    ASSERT_TRUE(actions);
    actions->click();
    auto* menu = actions->findChild<QMenu*>("dataset-actions-menu");
    ASSERT_TRUE(menu && menu->isVisible());
    QStringList items;
    for (auto* a : menu->actions())
        if (!a->isSeparator()) items << a->text();
    EXPECT_EQ(items, (QStringList{"Rename\u2026", "Refresh from Source", "Remove"}));
    menu->hide();
    // On screen: the name, then the size line, then the source line.
    auto* row = view.findChild<QWidget*>("dataset-sales");
    ASSERT_TRUE(row);
    std::vector<std::pair<int, std::string>> lines;
    for (auto* l : row->findChildren<QLabel*>())
        if (l->isVisible() && !l->accessibleName().isEmpty())
            lines.emplace_back(l->mapTo(row, QPoint(0, 0)).y(), l->accessibleName().toStdString());
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].second, "sales");
    EXPECT_EQ(lines[1].second, "100 rows \u00B7 3 cols");
    EXPECT_EQ(lines[2].second, "Created in the data engine");
    // The row's press shows the other dataset.
    ASSERT_TRUE(zeta->node->actionInterface());
    ASSERT_EQ(zeta->node->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    zeta->node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    f.settle([&] { return f.studio->selected() == "zeta" && DiduzUITest::settled(); });
    EXPECT_EQ(f.studio->selected(), "zeta");
    EXPECT_EQ(view.findChild<QLabel*>("data-title")->text(), "zeta");
    EXPECT_EQ(find(elements(view), QAccessible::ListItem, "zeta")->node, zeta->node)
        << "the same row, now selected";
    EXPECT_TRUE(zeta->node->state().selected);
    // Rename from the row's menu: the field takes the name's place with the focus; Escape gives the name
    // back, Return renames. (Rows given up wait for their deletion hidden.)
    const auto shownField = [&]() -> QLineEdit* {
        for (auto* e : view.findChildren<QLineEdit*>("dataset-rename-field"))
            if (e->isVisible()) return e;
        return nullptr;
    };
    const auto renameFrom = [&](const char* row) {
        QToolButton* button = nullptr;
        for (auto* r : view.findChildren<QWidget*>(row))
            if (r->isVisible()) button = r->findChild<QToolButton*>("dataset-actions");
        button->click();
        auto* m = button->findChild<QMenu*>("dataset-actions-menu");
        m->actions().front()->trigger();
        QLineEdit* field = nullptr;
        f.settle([&] {
            field = shownField();
            return field && field->window()->focusWidget() == field;
        });
        return field;
    };
    QLineEdit* field = renameFrom("dataset-zeta");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "zeta");
    QTest::keyClick(field, Qt::Key_Escape);
    f.settle([&] { return !shownField(); });
    EXPECT_FALSE(f.studio->renaming);
    field = renameFrom("dataset-zeta");
    ASSERT_TRUE(field);
    field->selectAll();
    QTest::keyClicks(field, "omega");
    QTest::keyClick(field, Qt::Key_Return);
    f.settle(
        [&] { return f.workspace()->info("omega") != nullptr && view.findChild<QWidget*>("dataset-omega"); });
    EXPECT_TRUE(view.findChild<QWidget*>("dataset-omega"));
    EXPECT_EQ(f.studio->selected(), "omega");
    // A missing file: the row offers Reconnect… beside its actions.
    f.workspace()->setStatus("sales", DatasetStatus::missing("/gone/sales.csv"));
    f.settle([&] { return find(elements(view), QAccessible::Button, "Reconnect\u2026") != nullptr; });
    all = elements(view);
    sales = find(all, QAccessible::ListItem, "sales");
    ASSERT_TRUE(sales);
    parts.clear();
    for (int i = 0; i < sales->node->childCount(); ++i)
        parts.emplace_back(sales->node->child(i)->role(),
                           sales->node->child(i)->text(QAccessible::Name).toStdString());
    EXPECT_EQ(parts,
              (std::vector<std::pair<QAccessible::Role, std::string>>{
                  {QAccessible::Button, "Reconnect\u2026"}, {QAccessible::ButtonMenu, "Actions for sales"}}));
    EXPECT_NE(sales->value.find("Source not found: sales.csv"), std::string::npos) << sales->value;
}

// A sidebar entry is a button named by its dataset, its size line its value, its count at the right;
// pressing it opens the dataset in the Data Studio.
TEST(DatasetsSidebar, AnEntryOpensItsDatasetInTheStudio) {
    ViewFixture f;
    f.dataset();
    f.settle([&] { return f.workspace()->rowCount("sales") == 100; });
    DatasetsSidebar sidebar(*f.session);
    sidebar.resize(260, 600);
    sidebar.show();
    f.settle([&] { return DiduzUITest::settled(); });
    const auto all = elements(sidebar);
    const Element* entry = find(all, QAccessible::Button, "sales");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value, "100 rows \u00B7 3 cols");
    EXPECT_EQ(entry->node->text(QAccessible::Description).toStdString(), "Opens the dataset in Data Studio");
    EXPECT_EQ(entry->node->childCount(), 0);
    ASSERT_EQ(sidebar.entries().size(), 1u);
    auto* button = sidebar.entries().front();
    EXPECT_EQ(button->countText(), "100");
    const auto* count = button->findChildren<QLabel*>().back();
    EXPECT_GT(count->mapTo(button, QPoint(0, 0)).x(), button->width() / 2) << "the count stands at the right";
    EXPECT_TRUE(find(all, QAccessible::Heading, "Datasets") ||
                find(all, QAccessible::StaticText, "Datasets"));
    entry->node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(f.session->studioPane.get(), std::optional<std::string>("data"));
    EXPECT_EQ(f.studio->selected(), "sales");
}
