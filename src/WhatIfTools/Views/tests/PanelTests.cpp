// The what-if panels on the offscreen platform: the Monte Carlo input editor (adding, editing, converting,
// refusing what has no number, never overwriting a list it cannot read) and the scenario manager panel
// (capture, apply as one undo step, edit, delete after the question, and the comparison that follows the
// workbook with one computation at a time).

#include <QAccessible>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "AnalysisKit/Views/FormView.hpp"
#include "AnalysisKit/Views/Pickers.hpp"
#include "AnalysisKit/Views/ToolPanel.hpp"
#include "AnalysisKit/Views/ToolStudioView.hpp"
#include "DiduzUI/Views/PanelViews.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "WhatIfTools/ScenarioStore.hpp"
#include "WhatIfTools/ScenarioSummaryTask.hpp"
#include "WhatIfTools/Views/MonteCarloEditor.hpp"
#include "WhatIfTools/Views/ScenarioPanel.hpp"
#include "WhatIfTools/WhatIfToolList.hpp"
#include "WhatIfTools/tests/ModelFixture.hpp"

using namespace AnalysisKit;
using namespace WhatIfTest;
using WhatIfTools::MCBinding;

namespace {

template <class W>
W* child(QWidget& root, const std::string& name) {
    return root.findChild<W*>(QString::fromStdString(name));
}

struct EditorHost {
    FormValues values{WhatIfTools::MonteCarloTool::descriptor().fields};
    ToolFormContext context(DiduzUI::WorkbookSession& s) {
        return {&s, [this] { return values; }, [this](FormValues v) { values = std::move(v); }};
    }
    std::vector<MCBinding> list() const { return MCBinding::decode(values.text("bindings")); }
};

void type(QLineEdit* e, const char* text) {
    e->selectAll();
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Return);
}

}  // namespace

TEST(MonteCarloEditor, AddsEditsConvertsAndRemovesInputs) {
    DiduzUITest::app();
    ModelBook b;
    EditorHost host;
    WhatIfTools::MonteCarloEditor editor(host.context(*b.session), false);
    EXPECT_EQ(editor.count()->text().toStdString(), "0 inputs");
    EXPECT_TRUE(child<QLabel>(editor, "montecarlo.hint")->isVisibleTo(&editor));

    b.session->select(DiduzCore::RangeRef{3, 1, 5, 1});
    child<QPushButton>(editor, "montecarlo.add-selection")->click();
    child<QPushButton>(editor, "montecarlo.add-selection")->click();  // the same cells again add nothing
    ASSERT_EQ(host.list().size(), 3u);
    EXPECT_EQ(host.list()[0].cell, "Model!B4");
    EXPECT_EQ(host.list()[0].name, "Price");
    EXPECT_FALSE(child<QLabel>(editor, "montecarlo.hint")->isVisibleTo(&editor));

    // Mean 48, sd 2.5 as triangular: 43, 48, 53.
    auto* sd = child<QLineEdit>(editor, "montecarlo.input0.p2");
    ASSERT_TRUE(sd);
    type(sd, "2.5");
    EXPECT_EQ(host.list()[0].p2, 2.5);
    auto* kind = child<QComboBox>(editor, "montecarlo.input0.kind");
    kind->setCurrentIndex(3);
    Q_EMIT kind->activated(3);
    QApplication::processEvents();
    const auto converted = host.list()[0];
    EXPECT_EQ(converted.kind, MCBinding::Kind::triangular);
    EXPECT_EQ(converted.p1, 43);
    EXPECT_EQ(converted.p3, 53);

    // "nan" and "inf" have no place in the list, whichever parser refuses them.
    const auto before = host.values.text("bindings");
    auto* p1 = child<QLineEdit>(editor, "montecarlo.input1.p1");
    ASSERT_TRUE(p1);
    type(p1, "nan");
    EXPECT_EQ(host.values.text("bindings"), before);

    const auto ids = host.list();
    child<QToolButton>(editor, "montecarlo.input1.remove")->click();
    QApplication::processEvents();
    ASSERT_EQ(host.list().size(), 2u);
    EXPECT_EQ(host.list()[0].id, ids[0].id);
    EXPECT_EQ(host.list()[1].id, ids[2].id);
    EXPECT_TRUE(child<QLineEdit>(editor, "montecarlo.input1.cell"));
    EXPECT_FALSE(child<QLineEdit>(editor, "montecarlo.input2.cell"));
    child<QPushButton>(editor, "montecarlo.add-input")->click();
    EXPECT_EQ(host.list().size(), 3u);
    EXPECT_EQ(host.list()[2].cell, "");
}

// A screen reader sets an input's texts without typing them: the list follows each one as it follows typing.
TEST(MonteCarloEditor, TextsSetByAnAssistiveTechnologyAreStored) {
    DiduzUITest::app();
    ModelBook b;
    EditorHost host;
    WhatIfTools::MonteCarloEditor editor(host.context(*b.session), false);
    child<QPushButton>(editor, "montecarlo.add-input")->click();
    child<QPushButton>(editor, "montecarlo.add-input")->click();
    auto* kind = child<QComboBox>(editor, "montecarlo.input1.kind");
    const int discrete = static_cast<int>(MCBinding::Kind::discrete);
    kind->setCurrentIndex(discrete);
    Q_EMIT kind->activated(discrete);
    QApplication::processEvents();
    const struct {
        const char* field;
        const char* text;
        std::function<bool(const std::vector<MCBinding>&)> stored;
    } cases[] = {
        {"montecarlo.input0.cell", "B1", [](const auto& l) { return l[0].cell == "B1"; }},
        {"montecarlo.input0.name", "Price", [](const auto& l) { return l[0].name == "Price"; }},
        {"montecarlo.input0.p2", "2.5", [](const auto& l) { return l[0].p2 == 2.5; }},
        {"montecarlo.input1.values", "10; 20", [](const auto& l) { return l[1].valuesText == "10; 20"; }},
        {"montecarlo.input1.probabilities", "0.4; 0.6",
         [](const auto& l) { return l[1].probabilitiesText == "0.4; 0.6"; }},
    };
    for (const auto& c : cases) {
        auto* edit = child<QLineEdit>(editor, c.field);
        ASSERT_TRUE(edit) << c.field;
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(edit);
        ASSERT_TRUE(ax && ax->editableTextInterface()) << c.field;
        ax->editableTextInterface()->replaceText(0, static_cast<int>(edit->text().size()),
                                                 QString::fromUtf8(c.text));
        QApplication::processEvents();
        const auto list = host.list();
        ASSERT_EQ(list.size(), 2u) << c.field;
        EXPECT_TRUE(c.stored(list)) << c.field << ": " << host.values.text("bindings");
    }
}

TEST(MonteCarloEditor, NeverOverwritesAListItCannotRead) {
    DiduzUITest::app();
    ModelBook b;
    EditorHost host;
    host.values.setText("bindings", "[{\"cell\": \"B4\"}]");
    WhatIfTools::MonteCarloEditor editor(host.context(*b.session), false);
    EXPECT_FALSE(child<QPushButton>(editor, "montecarlo.add-input")->isEnabled());
    editor.addInput();
    editor.addSelection();
    EXPECT_EQ(host.values.text("bindings"), "[{\"cell\": \"B4\"}]");
}

TEST(ScenarioPanel, CapturesAppliesEditsAndDeletes) {
    DiduzUITest::app();
    ModelBook b;
    WhatIfTools::ScenarioPanel panel(*b.session, false);
    int asked = 0;
    bool answer = false;
    panel.confirm = [&](const std::string&, const std::string&) { return ++asked, answer; };

    panel.capture();
    EXPECT_EQ(panel.feedback()->objectName().toStdString(), "scenarios.error");
    EXPECT_NE(panel.feedback()->text().toStdString().find("Enter the changing cells of the scenario (for example B4:B6)."), std::string::npos);

    panel.cellsField()->text()->setText("B4:B6");
    panel.nameField()->setText("Base");
    panel.capture();
    EXPECT_NE(panel.feedback()->text().toStdString().find("Scenario \xE2\x80\x9C" "Base\xE2\x80\x9D captured from the current values (3 cells)."),
              std::string::npos)
        << panel.feedback()->text().toStdString();
    EXPECT_TRUE(panel.nameField()->text().isEmpty());
    b.fill({{n(52)}, {n(14000)}}, 3, 1);
    panel.nameField()->setText("High");
    panel.capture();
    QApplication::processEvents();
    ASSERT_TRUE(child<QPushButton>(panel, "scenarios.apply.Base"));

    child<QPushButton>(panel, "scenarios.apply.Base")->click();
    EXPECT_EQ(b.number(3, 1), 48);
    EXPECT_EQ(b.session->undo(), (std::vector<std::string>{"Apply Scenario"}));
    EXPECT_EQ(b.number(3, 1), 52);

    // Edit: the drafts show the stored values; a bad draft stores nothing.
    auto set = WhatIfTools::ScenarioStore::loadOrEmpty(b.session->workbook());
    panel.toggleEdit(set.scenarios[0]);
    EXPECT_EQ(panel.drafts()[0], "48");
    panel.drafts()[1] = "=B4+";
    panel.saveValues(set.scenarios[0]);
    EXPECT_EQ(panel.feedback()->objectName().toStdString(), "scenarios.error");
    EXPECT_EQ(WhatIfTools::ScenarioStore::loadOrEmpty(b.session->workbook()), set);
    panel.drafts()[1] = "11000";
    panel.saveValues(set.scenarios[0]);
    EXPECT_EQ(WhatIfTools::ScenarioStore::loadOrEmpty(b.session->workbook()).scenarios[0].cells[1].value,
              WhatIf::ScenarioValue::number(11000));

    panel.remove(set.scenarios[1]);  // the question's default answer keeps it
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(WhatIfTools::ScenarioStore::loadOrEmpty(b.session->workbook()).scenarios.size(), 2u);
    answer = true;
    panel.remove(set.scenarios[1]);
    EXPECT_EQ(WhatIfTools::ScenarioStore::loadOrEmpty(b.session->workbook()).scenarios.size(), 1u);
    EXPECT_NE(panel.feedback()->text().toStdString().find("deleted"), std::string::npos);
}

// The changing cells typed are the scenario's cells, past the data too: only whole rows and columns shrink
// to the used cells. Applying the scenario then sets every one of them, blanks included.
TEST(ScenarioPanel, CapturesEveryCellTypedEvenPastTheData) {
    DiduzUITest::app();
    Book b({"Model"});
    b.fill({{n(1)}, {n(2)}, {n(3)}}, 3, 1);  // B4:B6, nothing below or beside
    WhatIfTools::ScenarioPanel panel(*b.session, false);
    const struct {
        const char* cells;
        std::size_t count;
    } cases[] = {{"B4:B8", 5}, {"B4:C6", 6}, {"D1:D3", 3}, {"B:B", 3}, {"4:4", 1}};
    for (const auto& c : cases) {
        panel.cellsField()->text()->setText(c.cells);
        panel.nameField()->setText(c.cells);
        panel.capture();
        const auto set = WhatIfTools::ScenarioStore::loadOrEmpty(b.session->workbook());
        ASSERT_TRUE(set.scenario(c.cells)) << c.cells << ": " << panel.feedback()->text().toStdString();
        EXPECT_EQ(set.scenario(c.cells)->cells.size(), c.count) << c.cells;
    }

    b.fill({{n(7)}, {n(8)}}, 6, 1);  // B7:B8 filled after the capture
    QApplication::processEvents();
    auto* apply = child<QPushButton>(panel, "scenarios.apply.B4:B8");
    ASSERT_TRUE(apply);
    apply->click();
    EXPECT_EQ(b.at(3, 1).asNumber(), 1);
    EXPECT_TRUE(b.at(6, 1).isBlank()) << "B7 goes back to the blank it was";
    EXPECT_TRUE(b.at(7, 1).isBlank()) << "B8 goes back to the blank it was";
}

// What a screen reader meets in the panel: each card's heading as a heading in its own case; in the wide
// layout the fields by their own names only (the labels beside them stay out of the way), in the compact
// one the labels above them too; and the pictures of the empty list and of the two main buttons.
TEST(ScenarioPanel, HeadingsFieldNamesAndSymbolsAsAScreenReaderMeetsThem) {
    DiduzUITest::app();
    struct Seen {
        QStringList headings, texts;
    };
    const auto read = [](QWidget& root) {
        Seen seen;
        for (auto* label : root.findChildren<QLabel*>()) {
            auto* a = QAccessible::queryAccessibleInterface(label);
            if (!a || a->state().invisible) continue;
            (a->role() == QAccessible::Heading ? seen.headings : seen.texts) << a->text(QAccessible::Name);
        }
        return seen;
    };
    // The panel as the desktop hands it to the tool list.
    WhatIfTools::WhatIfToolList::Views views;
    views.scenarioPanel = [](DiduzUI::WorkbookSession& session) -> std::unique_ptr<DiduzUI::PaneView> {
        return std::make_unique<DiduzUI::WidgetPaneView>(new WhatIfTools::ScenarioPanel(session, false));
    };
    WhatIfTools::WhatIfToolList::setViews(views);
    const QStringList headings{"Scenarios", "New scenario from the current values", "Result cells",
                               "Summary"};
    for (const bool compact : {false, true}) {
        ModelBook b;
        auto model = std::make_shared<ToolSessionModel>("whatif", WhatIfTools::WhatIfToolList::all());
        // The studio's wide layout, or the inspector's compact one.
        std::unique_ptr<QWidget> host;
        if (compact)
            host = std::make_unique<ToolInspectorView>(model, *b.session, "What-If Analysis",
                                                       std::string("whatif-studio"));
        else
            host = std::make_unique<ToolStudioView>(model, *b.session);
        host->resize(compact ? 320 : 1200, 900);
        host->show();
        model->select("scenarios");
        for (int i = 0; i < 40; ++i) QApplication::processEvents();
        auto* found = host->findChild<WhatIfTools::ScenarioPanel*>();
        ASSERT_TRUE(found) << compact;
        QWidget& panel = *found;
        const Seen seen = read(panel);
        EXPECT_EQ(seen.headings, headings) << compact;
        for (const char* label : {"Name", "Comment", "Changing cells"})
            EXPECT_EQ(seen.texts.contains(label), compact) << label << " compact " << compact;
        EXPECT_TRUE(seen.texts.contains("No scenarios yet")) << compact;
        for (const char* upper : {"SCENARIOS", "SUMMARY"}) EXPECT_FALSE(seen.texts.contains(upper)) << upper;

        auto* symbol = child<QLabel>(panel, "scenarios.empty-symbol");
        ASSERT_TRUE(symbol);
        EXPECT_FALSE(symbol->pixmap().isNull());
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(symbol)->state().invisible);
        auto* capture = child<QPushButton>(panel, "scenarios.capture");
        ASSERT_TRUE(capture);
        EXPECT_FALSE(capture->icon().isNull());
        EXPECT_EQ(capture->styleSheet(), AnalysisKit::primaryButtonStyle());
        auto* write = child<QPushButton>(panel, "scenarios.write-summary");
        ASSERT_TRUE(write);
        EXPECT_FALSE(write->icon().isNull());
    }
    WhatIfTools::WhatIfToolList::setViews({});
}

// The summary report's new sheet is shown; the cells typed in the panel and in a what-if form still name the
// model, so the next scenario is captured from it and not from the summary.
TEST(ScenarioPanel, TypedCellsKeepTheModelsSheetOnceTheSummaryIsShown) {
    DiduzUITest::app();
    ModelBook b;
    WhatIfTools::ScenarioPanel panel(*b.session, false);
    auto whatIf = StudioStore::model("whatif", *b.session, [] { return WhatIfTools::WhatIfToolList::all(); });
    FormValues seek = whatIf->formValues("goalseek");
    seek.setText("set", "B15");
    seek.setText("changing", "B5");
    whatIf->setValues("goalseek", seek);
    panel.cellsField()->text()->setText("B4, B5:B6");
    panel.nameField()->setText("Base");
    panel.capture();
    panel.resultsField()->text()->setText("B15");
    panel.setResults();
    b.main.runUntil([&] { return panel.hasSummary() || panel.summaryError(); }, std::chrono::seconds(10));
    panel.writeSummary();
    ASSERT_EQ(b.session->workbook().sheets.size(), 2u);
    ASSERT_EQ(b.session->sheetIndex(), 1) << "the summary's sheet is shown";
    EXPECT_EQ(panel.cellsField()->text()->text().toStdString(), "Model!B4, Model!B5:B6");
    EXPECT_EQ(panel.resultsField()->text()->text().toStdString(), "Model!B15");
    EXPECT_EQ(whatIf->formValues("goalseek").text("set"), "Model!B15");
    EXPECT_EQ(whatIf->formValues("goalseek").text("changing"), "Model!B5");
    panel.nameField()->setText("Again");
    panel.capture();
    const auto set = WhatIfTools::ScenarioStore::loadOrEmpty(b.session->workbook());
    ASSERT_EQ(set.scenarios.size(), 2u) << panel.feedback()->text().toStdString();
    EXPECT_EQ(set.scenarios[1].cells, set.scenarios[0].cells) << "captured from the model again";
}

// Changing cells typed in the panel name the model's sheet once entered, so a sheet another feature shows
// (a pivot table's, say) before the capture is not where the values are taken from.
TEST(ScenarioPanel, TypedCellsNameTheSheetTheyWereEnteredOn) {
    DiduzUITest::app();
    ModelBook b;
    WhatIfTools::ScenarioPanel panel(*b.session, false);
    panel.cellsField()->text()->setText("B4, B5:B6");
    Q_EMIT panel.cellsField()->text()->editingFinished();
    EXPECT_EQ(panel.cellsField()->text()->text().toStdString(), "Model!B4, Model!B5:B6");
    panel.nameField()->setText("Base");
    panel.capture();
    b.session->addSheet();
    ASSERT_NE(b.session->sheetIndex(), 0) << "another sheet is shown";
    panel.nameField()->setText("Again");
    panel.capture();
    const auto set = WhatIfTools::ScenarioStore::loadOrEmpty(b.session->workbook());
    ASSERT_EQ(set.scenarios.size(), 2u) << panel.feedback()->text().toStdString();
    EXPECT_EQ(set.scenarios[1].cells, set.scenarios[0].cells) << "captured from the model again";
}

TEST(ScenarioPanel, SummaryFollowsTheWorkbook) {
    DiduzUITest::app();
    ModelBook b;
    WhatIfTools::ScenarioStore::capture("Base", "", {{0, {3, 1}}, {0, {4, 1}}}, *b.session);
    WhatIfTools::ScenarioStore::setResultCells({{0, {14, 1}}}, *b.session);
    WhatIfTools::ScenarioPanel panel(*b.session, false);
    b.main.runUntil([&] { return panel.hasSummary() || panel.summaryError(); }, std::chrono::seconds(10));
    ASSERT_TRUE(panel.hasSummary());
    EXPECT_FALSE(panel.summaryError());
}

TEST(ScenarioSummaryTask, TypingStartsOneComputationForTheLastState) {
    ModelBook b;
    WhatIfTools::ScenarioStore::capture("Base", "", {{0, {3, 1}}}, *b.session);
    int delivered = 0;
    WhatIfTools::ScenarioSummaryTask task(*b.session, [&](const WhatIfTools::ScenarioSummaryTask::Outcome&) { ++delivered; },
                                          std::chrono::milliseconds(50));
    task.request();
    task.request();  // same key: nothing new
    for (int i = 0; i < 5; ++i) {  // five keystrokes inside the pause
        b.fill({{n(100 + i)}}, 30, 3);
        b.session->invalidate(true);
        task.request();
    }
    b.main.runUntil([&] { return delivered > 0; }, std::chrono::seconds(10));
    b.main.runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(task.started(), 1);
    EXPECT_EQ(delivered, 1);
}

using DiduzUITest::overflowing;
using DiduzUITest::squeezed;

namespace {
// Lets the layouts settle: each level of nested layouts answers the request of the one inside it.
void settle() {
    for (int i = 0; i < 40; ++i) QApplication::processEvents();
}
}  // namespace

// After a run the inspector's panel stays as wide as the inspector, at its narrowest too: its texts wrap,
// nothing is cut at the right or squeezed under its neighbour, and the convergence table starts at its left
// column (its labels read whole).
TEST(WhatIfInspector, ResultsStayWithinTheInspector) {
    DiduzUITest::app();
    ModelBook b;
    auto model = std::make_shared<ToolSessionModel>("whatif", WhatIfTools::WhatIfToolList::all());
    ToolInspectorView inspector(model, *b.session, "What-If Analysis", std::string("whatif-studio"));
    inspector.resize(240, 900);
    inspector.show();
    auto* scroller = inspector.findChild<QScrollArea*>();
    ASSERT_TRUE(scroller);
    for (const auto& tool : model->tools()) {
        if (!tool.demo) continue;
        model->select(tool.id);
        QApplication::processEvents();
        ASSERT_TRUE(inspector.panel());
        model->loadDemo(tool.id, *b.session);
        if (tool.id == "goalseek") {
            // A target far from the start gives long numbers in the chips and the table.
            FormValues v = model->formValues(tool.id);
            v.setNumber("target", 1e15);
            model->setValues(tool.id, v);
        }
        inspector.panel()->run();
        b.main.runUntil([&] { return !model->isRunning(); }, std::chrono::seconds(20));
        QApplication::processEvents();
        QApplication::processEvents();
        ASSERT_TRUE(model->state(tool.id).is(RunState::Kind::done)) << tool.id << ": " << model->state(tool.id).message;
        ASSERT_TRUE(scroller->widget());
        EXPECT_LE(scroller->widget()->width(), scroller->viewport()->width()) << tool.id << ": no wider than the inspector";
        EXPECT_EQ(scroller->horizontalScrollBar()->value(), 0) << tool.id;
        EXPECT_EQ(overflowing(*scroller->widget()), "") << tool.id;
        settle();
        EXPECT_EQ(squeezed(*scroller->widget()), "") << tool.id;
        // A text on one line (a card's label or value) reads whole, or ends in an ellipsis.
        for (auto* label : scroller->widget()->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(scroller->widget()) || label->text().isEmpty() || label->wordWrap() ||
                label->text().contains('<'))
                continue;
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width() + 1)
                << tool.id << ": \"" << label->text().toStdString() << "\" is cut";
        }
        if (!qEnvironmentVariable("ZELK_SHOTS").isEmpty())
            scroller->widget()->grab().save(qEnvironmentVariable("ZELK_SHOTS") + "/" + QString::fromStdString(tool.id) + "-240.png");
        if (tool.id != "goalseek") continue;
        // The table on screen: the rows as a grid, or as records where the grid would not fit.
        QTableWidget* table = nullptr;
        for (auto* t : child<QWidget>(inspector, "goalseek.results")->findChildren<QTableWidget*>())
            if (!table && t->isVisibleTo(&inspector)) table = t;
        ASSERT_TRUE(table);
        // The convergence table's labels and values share the column: it never scrolls sideways.
        EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0) << "the convergence table fits the column";
        // A click on a value scrolls a plain table to show that cell whole, hiding the labels' start.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(1, 1)).center());
        QApplication::processEvents();
        EXPECT_EQ(table->horizontalScrollBar()->value(), 0) << "the labels of the first column read whole";
    }
}

// At the inspector's usual width the goal seek's convergence table shows its values beside their labels
// (long labels wrap, numbers stay whole), and the simulation's chart titles and summary read whole.
TEST(WhatIfInspector, TablesAndChartTitlesReadWholeAtTheUsualWidth) {
    DiduzUITest::app();
    ModelBook b;
    auto model = std::make_shared<ToolSessionModel>("whatif", WhatIfTools::WhatIfToolList::all());
    ToolInspectorView inspector(model, *b.session, "What-If Analysis", std::string("whatif-studio"));
    inspector.resize(288, 900);
    inspector.show();
    auto* scroller = inspector.findChild<QScrollArea*>();
    ASSERT_TRUE(scroller);
    for (const std::string id : {"goalseek", "montecarlo"}) {
        model->select(id);
        QApplication::processEvents();
        model->loadDemo(id, *b.session);
        inspector.panel()->run();
        b.main.runUntil([&] { return !model->isRunning(); }, std::chrono::seconds(20));
        settle();
        ASSERT_TRUE(model->state(id).is(RunState::Kind::done)) << id << ": " << model->state(id).message;
        auto* results = child<QWidget>(inspector, id + ".results");
        ASSERT_TRUE(results);
        EXPECT_EQ(squeezed(*scroller->widget()), "") << id;
        for (auto* table : results->findChildren<QTableWidget*>()) {
            // A table not on screen (the grid while its rows show as records) has nothing to read.
            if (table->columnCount() > 2 || !table->isVisibleTo(&inspector)) continue;
            EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0) << id << ": every value shows beside its label";
            int rows = 0;
            for (int r = 0; r < table->rowCount(); ++r) rows += table->rowHeight(r);
            EXPECT_LE(rows, table->viewport()->height()) << id << ": every row shows";
            for (int r = 0; r < table->rowCount(); ++r) {
                const QTableWidgetItem* value = table->item(r, table->columnCount() - 1);
                if (!value || value->text().isEmpty() || !value->text().front().isDigit()) continue;
                EXPECT_GE(table->columnWidth(table->columnCount() - 1), QFontMetrics(value->font()).horizontalAdvance(value->text()))
                    << id << ": " << value->text().toStdString() << " stays on one line";
            }
        }
        for (auto* chip : results->findChildren<QWidget*>("metric"))
            for (auto* line : chip->findChildren<QLabel*>())
                EXPECT_LE(QFontMetrics(line->font()).horizontalAdvance(line->text()), line->width())
                    << id << ": " << line->text().toStdString() << " reads whole in its chip";
        for (auto* card : results->findChildren<QWidget*>("chartcard")) {
            auto* title = card->findChild<QLabel*>();
            ASSERT_TRUE(title);
            EXPECT_LE(title->geometry().right(), card->width()) << title->text().toStdString();
            EXPECT_GE(title->height(), title->heightForWidth(title->width())) << title->text().toStdString() << " shows all its lines";
        }
    }
}

// A studio in an 800-pixel window keeps every tool's form and results within its width: nothing scrolls
// the detail sideways or is squeezed, and the simulation's charts stand one under another.
TEST(WhatIfStudio, ResultsFitANarrowWindow) {
    DiduzUITest::app();
    ModelBook b;
    auto model = std::make_shared<ToolSessionModel>("whatif", WhatIfTools::WhatIfToolList::all());
    ToolStudioView studio(model, *b.session);
    studio.resize(800, 900);
    studio.show();
    for (const auto& tool : model->tools()) {
        if (!tool.demo) continue;
        model->select(tool.id);
        QApplication::processEvents();
        ASSERT_TRUE(studio.panel());
        model->loadDemo(tool.id, *b.session);
        studio.panel()->run();
        b.main.runUntil([&] { return !model->isRunning(); }, std::chrono::seconds(20));
        settle();
        ASSERT_TRUE(model->state(tool.id).is(RunState::Kind::done)) << tool.id << ": " << model->state(tool.id).message;
        QScrollArea* detail = nullptr;
        for (auto* s : studio.findChildren<QScrollArea*>())
            if (s->widget() && s->widget()->findChild<QWidget*>(QString::fromStdString(tool.id + ".results"))) detail = s;
        ASSERT_TRUE(detail) << tool.id;
        EXPECT_LE(detail->widget()->width(), detail->viewport()->width()) << tool.id << ": no wider than the studio";
        EXPECT_EQ(squeezed(*detail->widget()), "") << tool.id;
        if (tool.id != "montecarlo") continue;
        const auto cards = child<QWidget>(studio, tool.id + ".results")->findChildren<QWidget*>("chartcard");
        ASSERT_GE(cards.size(), 2u);
        for (auto* card : cards) EXPECT_EQ(card->x(), cards[0]->x()) << "one column";
    }
}
