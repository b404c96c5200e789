// The workflow editor's widgets under Qt's offscreen platform: cards dragged and dropped by item id,
// keyboard moves and selection, field editors that commit on Return and on focus loss, the compact
// layout, the run prompt's two forms, and the names that assistive technologies and tests find.

#include <cmath>
#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "DiduzAutomation/Model/StepFields.hpp"
#include "DiduzAutomation/Store/WorkflowHistory.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzAutomation/Store/WorkflowTrust.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "FeatureAutomation/Views/Workflows/AutomationPane.hpp"
#include "FeatureAutomation/Views/Workflows/FlowCanvas.hpp"
#include "FeatureAutomation/Views/Workflows/Inspector.hpp"
#include "FeatureAutomation/Views/Workflows/RunPromptDialog.hpp"
#include "FeatureAutomation/Views/Workflows/RunViews.hpp"
#include "FeatureAutomation/Views/Workflows/WorkflowKit.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"
#include "TestSupport/TempDir.hpp"
#include "DiduzData/Transform/TransformJSON.hpp"
#include "DiduzData/Transform/TransformPipeline.hpp"
#include "FeatureAutomation/Views/Workflows/LibraryList.hpp"
#include "FeatureAutomation/Views/Workflows/tests/PaneFixture.hpp"

namespace {

using namespace FeatureAutomation;
using namespace DiduzAutomation;
using DiduzUITest::app;
using O = JSONValue::Object;

WorkflowStep cellStep(const std::string& at) { return WorkflowStep(StepKind::setCell, JSONValue(O{{"cell", JSONValue(at)}, {"input", JSONValue("x")}})); }

struct Editor : WorkflowViewsTest::PaneFixture {
    void SetUp() override {
        Workflow w;
        w.name = "Fill";
        WorkflowStep loop(StepKind::forEachFile, JSONValue(O{{"folder", JSONValue(support.path.string())}}));
        loop.items() = Workflow::itemsOf({cellStep("C1")});
        w.steps = Workflow::itemsOf({cellStep("A1"), cellStep("B1"), loop});
        WorkflowStore::save(w, session->workbook());
        open([](const Workflow& wf, const auto&, WorkflowHostPtr, DiduzCore::WorkbookPtr book, ProgressCallback, CancelFlagPtr) {
            WorkflowRun run;
            run.id = Platform::Uuid::random();
            run.workflowName = wf.name;
            run.message = "All steps ran.";
            return WorkflowEngine::Result{run, book};
        }, 1200, 700);
    }
    // The studio sets its pane's geometry at any width; this window is held to its layout's minimum, which
    // the narrow layout lowers once the first resize has made the pane narrow.
    void resizePane(int width, int height) {
        pane->resize(width, height);
        settle();
        pane->resize(width, height);
        settle();
    }
    template <class W = QWidget>
    W* find(const char* name) {
        return pane->findChild<W*>(QString::fromUtf8(name));
    }
    std::vector<std::string> cells() {
        std::vector<std::string> out;
        for (const auto& item : model->workflow()->steps) {
            const auto* c = item.step.member("cell");
            out.push_back(c ? *c->stringValue() : "loop");
        }
        return out;
    }
};

TEST_F(Editor, ShowsItsPartsUnderTheirNames) {
    EXPECT_EQ(pane->objectName(), "automation-studio");
    for (const char* name : {"automation-tab-editor", "automation-tab-run", "automation-tab-history", "automation-tab-schedule",
                             "automation-mode", "automation-validate", "automation-run", "automation-flow", "automation-inspector", "automation-library",
                             "automation-step-0", "automation-step-2-0", "automation-loop-2", "automation-add-step", "automation-add-step-inside", "automation-new"})
        EXPECT_TRUE(find(name)) << name;
    EXPECT_EQ(find("automation-step-1")->accessibleName().toStdString(), "Step 2: Set cell");
    EXPECT_EQ(find("automation-run")->accessibleName().toStdString(), "Run");
}

TEST_F(Editor, CardsMoveByDragAndDropAndByKeys) {
    const auto drop = [&](const char* target, const Platform::Uuid& id) {
        QMimeData mime;
        mime.setData(FlowCanvas::mimeType(), QByteArray::fromStdString(id.string()));
        QWidget* w = find(target);
        ASSERT_TRUE(w) << target;
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &dropped);
        settle();
    };
    drop("automation-step-2", model->workflow()->steps[0].id);  // A1 in front of the loop
    EXPECT_EQ(cells(), (std::vector<std::string>{"B1", "A1", "loop"}));
    drop("automation-step-2-0", model->workflow()->steps[0].id);  // B1 into the loop, in front of C1
    EXPECT_EQ(cells(), (std::vector<std::string>{"A1", "loop"}));
    EXPECT_EQ(model->workflow()->steps[1].step.items().size(), 2u);

    model->selectStep(std::nullopt);
    settle();
    auto* canvas = find<FlowCanvas>("automation-flow");
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(model->selectedPath, (IndexPath{0}));
    QTest::keyClick(canvas, Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier);
    settle();
    EXPECT_EQ(cells(), (std::vector<std::string>{"loop", "A1"}));
    EXPECT_EQ(model->selectedPath, (IndexPath{1}));
    QTest::keyClick(find<FlowCanvas>("automation-flow"), Qt::Key_D, Qt::ControlModifier);
    settle();
    EXPECT_EQ(cells(), (std::vector<std::string>{"loop", "A1", "A1"}));
    QTest::keyClick(find<FlowCanvas>("automation-flow"), Qt::Key_Backspace, Qt::ControlModifier);
    settle();
    EXPECT_EQ(cells(), (std::vector<std::string>{"loop", "A1"}));
}

// Ctrl+Up and Ctrl+Down walk the steps in document order, loop bodies included; without a selection Up
// starts at the last step and Down at the first, and at either end the selection stays.
TEST_F(Editor, CtrlUpAndDownWalkTheStepsFromEitherEnd) {
    struct Case {
        std::optional<IndexPath> from;
        Qt::Key key;
        IndexPath to;
    };
    for (const Case& c : {Case{std::nullopt, Qt::Key_Up, {2, 0}}, Case{std::nullopt, Qt::Key_Down, {0}},
                          Case{IndexPath{2}, Qt::Key_Down, {2, 0}}, Case{IndexPath{2, 0}, Qt::Key_Up, {2}},
                          Case{IndexPath{0}, Qt::Key_Up, {0}}, Case{IndexPath{2, 0}, Qt::Key_Down, {2, 0}}}) {
        model->selectStep(c.from);
        settle();
        auto* canvas = find<FlowCanvas>("automation-flow");
        canvas->setFocus();
        QTest::keyClick(canvas, c.key, Qt::ControlModifier);
        settle();
        EXPECT_EQ(model->selectedPath, std::optional<IndexPath>(c.to))
            << (c.key == Qt::Key_Up ? "up" : "down") << " from "
            << (c.from ? WorkflowKit::pathLabel(*c.from) : "none");
    }
}

// A click on the canvas's empty space clears the step selection; a click on a card selects that card.
TEST_F(Editor, AClickOnTheCanvasOutsideTheCardsClearsTheSelection) {
    QWidget* card = find("automation-step-1");
    ASSERT_TRUE(card);
    QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    settle();
    EXPECT_EQ(model->selectedPath, (IndexPath{1}));
    auto* canvas = find<FlowCanvas>("automation-flow");
    ASSERT_TRUE(canvas);
    QWidget* content = canvas->widget();
    ASSERT_TRUE(content);
    // Below the last card and at the right edge of the viewport, where no card or control is.
    const QPoint empty = content->mapFrom(
        canvas->viewport(), QPoint(canvas->viewport()->width() - 4, canvas->viewport()->height() - 4));
    ASSERT_EQ(content->childAt(empty), nullptr);
    QTest::mouseClick(content, Qt::LeftButton, Qt::NoModifier, empty);
    settle();
    EXPECT_FALSE(model->selectedPath);
}

// The add-step menu heads each category that has a kind to add; inside a loop, where no loop can be
// added, the batch category has no section at all.
TEST_F(Editor, TheAddStepMenuInsideALoopHasNoEmptySection) {
    const auto sections = [&](std::optional<IndexPath> inside) {
        std::unique_ptr<QMenu> menu(FlowCanvas::addStepMenu(model, inside, pane.get()));
        std::vector<std::string> out;
        for (QAction* a : menu->actions())
            if (a->isSeparator() && !a->text().isEmpty()) out.push_back(a->text().toStdString());
        return out;
    };
    const auto top = sections(std::nullopt);
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top.back(), "Batch");
    auto inside = top;
    inside.pop_back();
    EXPECT_EQ(sections(IndexPath{2}), inside);
}

// A drag over a card marks it when the workflow can be edited; a card refuses its own item, and a
// template's cards refuse every drop and are never marked.
TEST_F(Editor, ACardRefusesItsOwnItemAndTemplatesTakeNoDrops) {
    const auto cardIs = [&](const char* name) { return *FlowCanvas::cardView(find(name)); };
    const auto dragOnto = [&](const char* name, const Platform::Uuid& id, bool drop) {
        QMimeData mime;
        mime.setData(FlowCanvas::mimeType(), QByteArray::fromStdString(id.string()));
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(find(name), &enter);
        const bool entered = enter.isAccepted(), marked = cardIs(name).dropTargeted;
        if (drop) {
            QDropEvent dropped(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(find(name), &dropped);
            settle();
            return std::pair{entered && dropped.isAccepted(), marked};
        }
        QDragLeaveEvent leave;
        QApplication::sendEvent(find(name), &leave);
        return std::pair{entered, marked};
    };
    const auto own = model->workflow()->steps[0].id;
    EXPECT_EQ(dragOnto("automation-step-0", own, false), std::pair(true, true));
    EXPECT_FALSE(cardIs("automation-step-0").dropTargeted) << "the mark stays after the drag left";
    EXPECT_EQ(dragOnto("automation-step-0", own, true), std::pair(false, true));
    EXPECT_FALSE(cardIs("automation-step-0").dropTargeted);
    EXPECT_EQ(cells(), (std::vector<std::string>{"A1", "B1", "loop"}));

    model->select(model->templates().front().id, AutomationModel::Source::template_);
    settle();
    const auto before = model->workflow()->steps;
    EXPECT_EQ(dragOnto("automation-step-1", before[0].id, true), std::pair(false, false));
    EXPECT_EQ(model->workflow()->steps, before);
}

TEST_F(Editor, FieldsCommitOnReturnAndOnFocusLossOnly) {
    model->selectStep(IndexPath{0});
    settle();
    auto* field = find<QLineEdit>("automation-field-cell");
    ASSERT_TRUE(field);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "D4");
    settle();
    EXPECT_EQ(cells()[0], "A1");  // typing alone commits nothing
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(cells()[0], "D4");

    auto* again = find<QLineEdit>("automation-field-cell");
    ASSERT_TRUE(again);
    again->setFocus();
    again->selectAll();
    QTest::keyClicks(again, "E5");
    find("automation-step-policy")->setFocus();
    settle();
    EXPECT_EQ(cells()[0], "E5");
}

// The top bar's name field stores the typed name without the spaces and tabs at its ends; a name of
// nothing but those keeps the stored name, which the field shows again.
TEST_F(Editor, TheWorkflowNameIsTrimmedAndABlankNameKeepsTheStoredOne) {
    struct Case {
        const char* typed;
        const char* stored;
    };
    for (const Case c : {Case{"  Monthly report  ", "Monthly report"}, Case{"\tLedger\t", "Ledger"},
                         Case{"   ", "Ledger"}, Case{"", "Ledger"}, Case{"Two  words", "Two  words"}}) {
        auto* field = find<QLineEdit>("automation-workflow-name");
        ASSERT_TRUE(field);
        field->setFocus();
        field->selectAll();
        field->insert(QString::fromUtf8(c.typed));  // a Tab key would move the focus on
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        EXPECT_EQ(model->workflow()->name, c.stored) << c.typed;
        EXPECT_EQ(find<QLineEdit>("automation-workflow-name")->text().toStdString(), c.stored) << c.typed;
        EXPECT_FALSE(model->notice) << c.typed;
    }
}

// The names of the labels under the widget that a screen reader meets as headings.
std::set<std::string> headingsUnder(QWidget* widget) {
    std::set<std::string> out;
    for (auto* l : widget->findChildren<QLabel*>())
        if (l->isVisibleTo(widget))
            if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(l);
                a && a->role() == QAccessible::Heading)
                out.insert(a->text(QAccessible::Name).toStdString());
    return out;
}

// The captions of the library's groups and of the inspector's sections are headings on the bus, named
// as written (the label shows them in capitals).
TEST_F(Editor, ThePanelCaptionsAreHeadings) {
    model->selectStep(std::nullopt);
    settle();
    std::set<std::string> shown = headingsUnder(pane.get());
    for (const char* caption :
         {"In this workbook", "My workflows", "Templates", "Workflow", "If a step fails", "Parameters"})
        EXPECT_TRUE(shown.count(caption)) << caption;
    model->selectStep(IndexPath{0});
    settle();
    EXPECT_TRUE(headingsUnder(pane.get()).count("If this step fails"));
}

// The studio's tabs are page tabs of a tab list: the shown one is selected and no other, a press shows
// its page, and pressing or clicking the shown tab again leaves it shown and selected.
TEST_F(Editor, TheTabsArePageTabsWithTheShownOneSelected) {
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(find("automation-tabs"));
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->role(), QAccessible::PageTabList);
    const std::pair<const char*, AutomationModel::Tab> rows[] = {
        {"automation-tab-editor", AutomationModel::Tab::editor},
        {"automation-tab-run", AutomationModel::Tab::run},
        {"automation-tab-history", AutomationModel::Tab::history},
        {"automation-tab-schedule", AutomationModel::Tab::schedule}};
    const auto selectedTabs = [&] {
        std::vector<std::string> out;
        for (const auto& [name, tab] : rows) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(find(name));
            if (!a) {
                ADD_FAILURE() << name;
                continue;
            }
            EXPECT_EQ(a->role(), QAccessible::PageTab) << name;
            EXPECT_FALSE(a->state().checkable) << name;
            EXPECT_FALSE(a->state().checked) << name;
            if (a->state().selected) out.push_back(name);
        }
        return out;
    };
    EXPECT_EQ(selectedTabs(), std::vector<std::string>{"automation-tab-editor"});
    const auto press = [&](const char* name) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(find(name));
        ASSERT_TRUE(a && a->actionInterface()) << name;
        EXPECT_EQ(a->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()})
            << name;
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
    };
    for (const auto& [name, tab] : rows) {
        press(name);
        EXPECT_EQ(model->tab, tab) << name;
        EXPECT_EQ(selectedTabs(), std::vector<std::string>{name});
        press(name);
        EXPECT_EQ(selectedTabs(), std::vector<std::string>{name});
        QTest::mouseClick(find(name), Qt::LeftButton);
        settle();
        EXPECT_EQ(model->tab, tab) << name;
        EXPECT_EQ(selectedTabs(), std::vector<std::string>{name});
    }
    press("automation-tab-history");
    ASSERT_TRUE(pane->findChild<HistoryView*>() && pane->findChild<FlowCanvas*>());
    EXPECT_TRUE(pane->findChild<HistoryView*>()->isVisible());
    EXPECT_FALSE(pane->findChild<FlowCanvas*>()->isVisible());
}

// Choice pickers show readable texts for their raw values ("Automatic" for an empty one) and keep the
// raw values as their data; a file field's Choose button is named after the field.
TEST_F(Editor, ChoicePickersShowReadableTextsAndChooseButtonsNameTheirField) {
    model->edit([](Workflow& w) {
        w.steps[0].step = WorkflowStep(
            StepKind::exportPDF,
            JSONValue(O{{"path", JSONValue("out.pdf")}, {"orientation", JSONValue("portrait")}}));
        w.steps[1].step = WorkflowStep(StepKind::exportFile, JSONValue(O{{"path", JSONValue("out.xlsx")}}));
    });
    const auto items = [](QComboBox* combo) {
        std::vector<std::string> out;
        for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i).toStdString());
        return out;
    };
    model->selectStep(IndexPath{0});
    settle();
    auto* orientation = find<QComboBox>("automation-field-orientation");
    ASSERT_TRUE(orientation);
    EXPECT_EQ(items(orientation),
              (std::vector<std::string>{"As set in the workbook", "Portrait", "Landscape"}));
    EXPECT_EQ(orientation->currentData().toString(), "portrait");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(orientation)->text(QAccessible::Value), "Portrait");
    auto* choose = find("automation-field-path-choose");
    ASSERT_TRUE(choose);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(choose)->text(QAccessible::Name), "Choose Save as");

    model->selectStep(IndexPath{1});
    settle();
    auto* format = find<QComboBox>("automation-field-format");
    ASSERT_TRUE(format);
    const auto texts = items(format);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "Automatic");
    for (const auto& text : texts) EXPECT_EQ(text.rfind("choice.", 0), std::string::npos) << text;

    struct Case {
        const char* raw;
        const char* shown;
    };
    for (const Case c : {Case{"", "Automatic"}, Case{"off", "Off"}, Case{"diduz", "Sheet"},
                         Case{"noSuchChoice", "choice.noSuchChoice"}})
        EXPECT_EQ(Auto::choiceLabel(c.raw), c.shown) << c.raw;
}

// A template's inspector is disabled as a whole: no field, picker or button of its step form or of its
// settings reacts, on screen or on the bus, but for "Duplicate to edit"; the copy is editable again.
TEST_F(Editor, ATemplatesInspectorIsDisabledAsAWhole) {
    const auto reacting = [&] {
        std::vector<std::string> out;
        for (QWidget* w : find("automation-inspector")->findChildren<QWidget*>())
            if ((qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                 qobject_cast<QAbstractButton*>(w) || qobject_cast<QPlainTextEdit*>(w)) &&
                w->isVisibleTo(pane.get()) &&
                (w->isEnabled() || !QAccessible::queryAccessibleInterface(w)->state().disabled))
                out.push_back(w->objectName().isEmpty() ? w->metaObject()->className()
                                                        : w->objectName().toStdString());
        return out;
    };
    const Workflow fill = *model->workflow();
    model->select(model->templates().front().id, AutomationModel::Source::template_);
    model->selectStep(IndexPath{0});
    settle();
    ASSERT_FALSE(model->isEditable());
    EXPECT_EQ(reacting(), std::vector<std::string>{});
    for (auto* tokens : pane->findChildren<QToolButton*>(QRegularExpression("-tokens$"))) {
        QTest::mouseClick(tokens, Qt::LeftButton);
        settle();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << tokens->objectName().toStdString();
    }
    // The settings keep one control that acts: the one that makes an editable copy.
    model->selectStep(std::nullopt);
    settle();
    EXPECT_EQ(reacting(), std::vector<std::string>{"automation-duplicate-to-edit"});
    const auto library = model->libraryFlows.size();
    find<QPushButton>("automation-duplicate-to-edit")->click();
    settle();
    EXPECT_EQ(model->libraryFlows.size(), library + 1);
    EXPECT_TRUE(model->isEditable());
    EXPECT_GT(reacting().size(), 1u);

    model->select(fill.id, AutomationModel::Source::workbook);
    model->selectStep(IndexPath{0});
    settle();
    EXPECT_TRUE(find<QLineEdit>("automation-field-cell")->isEnabled());
}

// A number field reads a comma as the decimal separator and any other text that is not a whole number
// as 0; a list field keeps one item per line, trimmed, without the empty lines.
TEST_F(Editor, NumberAndListFieldsStoreTheirTextTheWayTheStepReadsIt) {
    model->edit([&](Workflow& w) {
        w.steps[0].step = WorkflowStep(StepKind::createChart, JSONValue(O{}));
        w.steps[1].step = WorkflowStep(StepKind::sort, JSONValue(O{{"keys", JSONValue::strings({"a"})}}));
    });
    model->selectStep(IndexPath{0});
    settle();
    const struct {
        const char* typed;
        double stored;
    } numbers[] = {{"12,5", 12.5}, {"1,234.5", 0}, {" 7", 0}, {"640", 640}, {"wide", 0}};
    for (const auto& c : numbers) {
        auto* width = find<QLineEdit>("automation-field-width");
        ASSERT_TRUE(width) << c.typed;
        width->setFocus();
        width->selectAll();
        QTest::keyClicks(width, QString::fromUtf8(c.typed));
        QTest::keyClick(width, Qt::Key_Return);
        settle();
        const auto* stored = model->workflow()->steps[0].step.member("width");
        ASSERT_TRUE(stored && stored->numberValue()) << c.typed;
        EXPECT_EQ(*stored->numberValue(), c.stored) << c.typed;
        EXPECT_FALSE(model->notice && model->noticeIsError) << c.typed;
    }
    // A text that reads as a number a document cannot hold is refused and says so.
    auto* width = find<QLineEdit>("automation-field-width");
    width->setFocus();
    width->selectAll();
    QTest::keyClicks(width, "inf");
    QTest::keyClick(width, Qt::Key_Return);
    settle();
    EXPECT_EQ(*model->workflow()->steps[0].step.member("width")->numberValue(), 0);
    EXPECT_EQ(model->notice.value_or(""), "“Width” needs a finite number.");

    model->selectStep(IndexPath{1});
    settle();
    auto* keys = find<QPlainTextEdit>("automation-field-keys");
    ASSERT_TRUE(keys);
    keys->setFocus();
    keys->selectAll();
    QTest::keyClicks(keys, "amount desc");
    QTest::keyClick(keys, Qt::Key_Return);
    QTest::keyClick(keys, Qt::Key_Return);
    QTest::keyClicks(keys, QString::fromUtf8("  region\u00a0 "));
    QTest::keyClick(keys, Qt::Key_Return, Qt::ControlModifier);
    settle();
    EXPECT_EQ(valueOf(model->workflow()->steps[1].step, fields(StepKind::sort)[1]), FieldValue(std::vector<std::string>{"amount desc", "region"}));
}

// A multi-line or list field shows its hint while it is empty, and gives it to assistive technologies as
// its description, as a single-line field does.
TEST_F(Editor, EveryFieldShowsItsPlaceholderAndDescribesItselfWithIt) {
    model->edit([&](Workflow& w) {
        w.steps[0].step = WorkflowStep(StepKind::runSQL, JSONValue(O{}));
        w.steps[1].step = WorkflowStep(StepKind::createPivot, JSONValue(O{}));
    });
    const struct {
        long step;
        const char* field;
        const char* placeholder;
    } cases[] = {{0, "automation-field-sql", "SELECT region, sum(amount) AS total FROM data GROUP BY 1"},
                 {0, "automation-field-output-dataset", "result"},
                 {1, "automation-field-rows", "region"},
                 {1, "automation-field-values", "sum(amount)"}};
    for (const auto& c : cases) {
        model->selectStep(IndexPath{c.step});
        settle();
        QWidget* field = find(c.field);
        ASSERT_TRUE(field) << c.field;
        const auto* text = qobject_cast<QPlainTextEdit*>(field);
        const auto* line = qobject_cast<QLineEdit*>(field);
        ASSERT_TRUE(text || line) << c.field;
        EXPECT_EQ((text ? text->placeholderText() : line->placeholderText()).toStdString(), c.placeholder) << c.field;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(field);
        ASSERT_TRUE(a) << c.field;
        EXPECT_EQ(a->text(QAccessible::Description).toStdString(), c.placeholder) << c.field;
    }
}

// The texts a card draws, or the texts of another widget's labels, joined by "|".
std::string texts(QWidget* widget) {
    std::string out;
    if (const auto view = FlowCanvas::cardView(widget))
        for (const auto& t : view->texts) out += t + "|";
    else
        for (auto* l : widget->findChildren<QLabel*>()) out += l->text().toStdString() + "|";
    return out;
}

// How many of the card's texts read `text` (the first card's number is "1", its badge of one finding too).
long labelsReading(QWidget* card, const char* text) {
    const auto view = FlowCanvas::cardView(card);
    return view ? std::count(view->texts.begin(), view->texts.end(), std::string(text)) : 0;
}

// Return hands the value to the model with the key itself, and the step's card shows it before the key
// returns: nothing waits for a turn of the event loop.
TEST_F(Editor, ACommittedValueReachesTheModelAndItsCardWithTheKey) {
    model->selectStep(IndexPath{1});
    settle();
    auto* field = find<QLineEdit>("automation-field-input");
    ASSERT_TRUE(field);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "typed 7");
    settle();
    QTest::keyClick(field, Qt::Key_Return);
    const auto* input = model->workflow()->steps[1].step.member("input");
    ASSERT_TRUE(input);
    EXPECT_EQ(*input->stringValue(), "typed 7");
    EXPECT_NE(texts(find("automation-step-1")).find("typed 7"), std::string::npos) << texts(find("automation-step-1"));
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(find<QLineEdit>("automation-field-input"), field);
}

// Counts the queued calls the pane receives (each refresh it asks of the event loop is one).
struct QueuedCalls : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MetaCall) ++count;
        return false;
    }
};

TEST_F(Editor, TheChangesOfOneTurnAreShownByOneRefresh) {
    QueuedCalls calls;
    pane->installEventFilter(&calls);
    const auto cell = fields(StepKind::setCell)[1], input = fields(StepKind::setCell)[2];
    model->setField(cell, std::string("D4"), {0});
    model->setField(cell, std::string("E5"), {2, 0});
    model->selectStep(IndexPath{1});
    settle();
    EXPECT_EQ(calls.count, 1);
    EXPECT_NE(texts(find("automation-step-0")).find("D4"), std::string::npos) << texts(find("automation-step-0"));
    EXPECT_NE(texts(find("automation-step-2-0")).find("E5"), std::string::npos) << texts(find("automation-step-2-0"));

    // A change made elsewhere waits for its turn; a value committed meanwhile shows it with its own, and
    // the turn then has nothing left to do.
    auto* field = find<QLineEdit>("automation-field-input");
    ASSERT_TRUE(field);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "typed");
    settle();
    calls.count = 0;
    model->setField(input, std::string("elsewhere"), {0});
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_NE(texts(find("automation-step-0")).find("elsewhere"), std::string::npos) << texts(find("automation-step-0"));
    EXPECT_NE(texts(find("automation-step-1")).find("typed"), std::string::npos) << texts(find("automation-step-1"));
    settle();
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(find<QLineEdit>("automation-field-input"), field);
    pane->removeEventFilter(&calls);
}

// A value committed while the steps' order or number changes leaves building the parts again to the
// next turn: the editor outlives its key, and the new form shows the value.
TEST_F(Editor, ACommitWhileStepsAreRemovedLeavesTheRebuildToTheNextTurn) {
    model->selectStep(IndexPath{1});
    settle();
    QPointer<QLineEdit> field = find<QLineEdit>("automation-field-input");
    ASSERT_TRUE(field);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "kept");
    settle();
    model->removeStep({2, 0});
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(field) << "the form was built again under its own key";
    EXPECT_EQ(*model->workflow()->steps[1].step.member("input")->stringValue(), "kept");
    settle();
    EXPECT_FALSE(find("automation-step-2-0"));
    EXPECT_NE(texts(find("automation-step-1")).find("kept"), std::string::npos) << texts(find("automation-step-1"));
    auto* again = find<QLineEdit>("automation-field-input");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text().toStdString(), "kept");
}

TEST_F(Editor, AFieldEditUpdatesItsCardAndBadgeInPlaceAndKeepsTheFocus) {
    model->selectStep(IndexPath{0});
    settle();
    const std::vector<const char*> names{"automation-step-0", "automation-step-1", "automation-step-2", "automation-step-2-0", "automation-loop-2"};
    std::vector<QPointer<QWidget>> before;
    for (const char* name : names) before.emplace_back(find(name));
    auto* field = find<QLineEdit>("automation-field-cell");
    ASSERT_TRUE(field);
    const auto commit = [&](const char* text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        settle();
    };
    const auto same = [&] {
        for (std::size_t i = 0; i < names.size(); ++i) {
            ASSERT_TRUE(before[i]) << names[i] << " was built again";
            EXPECT_EQ(find(names[i]), before[i].data()) << names[i];
        }
        EXPECT_EQ(find<QLineEdit>("automation-field-cell"), field) << "the inspector was built again";
        EXPECT_EQ(QApplication::focusWidget(), field);
    };

    commit("D4");
    EXPECT_EQ(cells()[0], "D4");
    same();
    EXPECT_NE(texts(find("automation-step-0")).find("D4"), std::string::npos) << texts(find("automation-step-0"));

    // A value the validation finds wrong: the card gets its badge and its name says so, the inspector
    // lists the finding, and still nothing is built again.
    commit("not a cell");
    ASSERT_GT(model->errorCount(), 0);
    same();
    auto* card = find("automation-step-0");
    const std::string finding = model->diagnostics.front().message;
    EXPECT_EQ(labelsReading(card, "1"), 2) << texts(card);
    EXPECT_EQ(card->accessibleName().toStdString(), "Step 1: Set cell");
    EXPECT_EQ(FlowCanvas::cardView(card)->accessibleValue, model->workflow()->steps[0].step.summary() + ". 1 problem(s)");
    // The accessibility bus gives a button's description, not its value: the problem is read out there.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(card)->text(QAccessible::Description).toStdString(),
              model->workflow()->steps[0].step.summary() + ". 1 problem(s)");
    EXPECT_EQ(FlowCanvas::cardView(card)->badgeTip, finding);
    EXPECT_NE(texts(find("automation-inspector")).find(finding), std::string::npos);
    EXPECT_EQ(labelsReading(find("automation-step-1"), "1"), 0);

    commit("E5");
    same();
    EXPECT_EQ(model->errorCount(), 0);
    EXPECT_EQ(labelsReading(card, "1"), 1) << texts(card);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(card)->text(QAccessible::Description).toStdString(),
              model->workflow()->steps[0].step.summary());
    EXPECT_EQ(card->accessibleName().toStdString(), "Step 1: Set cell");
    EXPECT_EQ(texts(find("automation-inspector")).find(finding), std::string::npos);

    // A change made elsewhere reaches the editor that shows it, in place.
    find("automation-step-policy")->setFocus();
    model->setField(fields(StepKind::setCell)[1], std::string("F6"), {0});
    settle();
    EXPECT_EQ(find<QLineEdit>("automation-field-cell"), field);
    EXPECT_EQ(field->text().toStdString(), "F6");
    EXPECT_EQ(find("automation-step-0"), before[0].data());
}

// The bar shows each notice's text in the tone of the notice, whatever came before it.
TEST_F(Editor, TheNoticeBarTakesTheTextAndToneOfEachNotice) {
    auto* bar = find("automation-notice");
    ASSERT_TRUE(bar);
    const auto shown = [&] { return bar->findChild<QLabel*>("automation-notice-text")->text().toStdString(); };
    model->show("first", true);
    settle();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(shown(), "first");
    const QString error = bar->styleSheet();
    model->show("second", true);
    settle();
    EXPECT_EQ(shown(), "second");
    EXPECT_EQ(bar->styleSheet(), error);
    model->show("third", false);
    settle();
    EXPECT_EQ(shown(), "third");
    EXPECT_NE(bar->styleSheet(), error);
    model->notice.reset();
    model->changed.emit();
    settle();
    EXPECT_FALSE(bar->isVisible());
    model->show("third", true);
    settle();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(shown(), "third");
    EXPECT_EQ(bar->styleSheet(), error);

    // Each tone has its symbol drawn in its colour, on a tint of that colour: a check for success, a
    // warning sign for an error.
    auto* symbol = bar->findChild<QLabel*>("automation-notice-symbol");
    ASSERT_TRUE(symbol);
    const auto drawnIn = [&](const DiduzUI::ZELK::Token& token) {
        const QImage picture = symbol->pixmap().toImage();
        const QColor want = WorkflowKit::color(token);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (const QColor c = picture.pixelColor(x, y); c.alpha() == 255 && std::abs(c.red() - want.red()) < 8 &&
                                                              std::abs(c.green() - want.green()) < 8 && std::abs(c.blue() - want.blue()) < 8)
                    return true;
        return false;
    };
    const struct {
        bool isError;
        const DiduzUI::ZELK::Token& tone;
    } tones[] = {{true, DiduzUI::ZELK::Tokens::danger}, {false, DiduzUI::ZELK::Tokens::success}};
    for (const auto& t : tones) {
        model->show("The workflow is valid.", t.isError);
        settle();
        EXPECT_TRUE(drawnIn(t.tone)) << t.isError;
        EXPECT_TRUE(bar->styleSheet().contains(WorkflowKit::css(t.tone, 0.1))) << bar->styleSheet().toStdString();
    }
}

// Counts the layout requests the watched widgets receive.
struct LayoutRequests : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::LayoutRequest) ++count;
        return false;
    }
};

TEST_F(Editor, ASummaryOfTheSameSizeLaysOutNeitherItsSlotNorTheColumn) {
    auto* card = find("automation-step-0");
    auto* below = find("automation-step-1");
    ASSERT_TRUE(card && below);
    QWidget* list = card->parentWidget()->parentWidget();  // the card's slot, then the list of cards
    const auto input = fields(StepKind::setCell)[2];
    model->setField(input, std::string("12"), {0});
    settle();
    LayoutRequests requests;
    list->installEventFilter(&requests);
    card->parentWidget()->installEventFilter(&requests);
    const int height = card->height(), top = below->mapTo(pane.get(), QPoint()).y();

    // "A1 = 12" becomes "A1 = 34": as wide and as tall as before.
    model->setField(input, std::string("34"), {0});
    settle();
    EXPECT_NE(texts(card).find("A1 = 34"), std::string::npos) << texts(card);
    EXPECT_EQ(requests.count, 0) << "the card's slot or the list was laid out again";
    EXPECT_EQ(card->height(), height);

    // A summary that needs more lines makes the card taller and moves the cards below it.
    model->setField(input, std::string(QString("a long value ").repeated(20).toStdString()), {0});
    settle();
    EXPECT_GT(requests.count, 0);
    EXPECT_GT(card->height(), height);
    EXPECT_EQ(below->mapTo(pane.get(), QPoint()).y() - top, card->height() - height);
    const auto view = FlowCanvas::cardView(card);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->texts.back(), model->workflow()->steps[0].step.summary());
    EXPECT_GE(card->height(), card->heightForWidth(card->width())) << "the summary is cut off";
}

// A card's move, duplicate and delete buttons show while it is hovered or selected, in a workflow that
// can be edited; its badge says "No problem found" without findings; assistive technologies see one
// button per card with the same actions.
TEST_F(Editor, StepCardsOfferTheirActionsOnHoverSelectionAndToAssistiveTechnologies) {
    model->selectStep(std::nullopt);
    settle();
    const auto view = [&](const char* name) { return *FlowCanvas::cardView(find(name)); };
    EXPECT_FALSE(view("automation-step-0").actionsShown);
    EXPECT_EQ(view("automation-step-0").badgeTip, "No problem found");
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(find("automation-step-0"), &enter);
    EXPECT_TRUE(view("automation-step-0").actionsShown);
    QApplication::sendEvent(find("automation-step-0"), &leave);
    EXPECT_FALSE(view("automation-step-0").actionsShown);
    model->selectStep(IndexPath{1});
    settle();
    EXPECT_TRUE(view("automation-step-1").actionsShown);
    EXPECT_FALSE(view("automation-step-0").actionsShown);

    // The buttons: duplicate, delete, and "Move up" on the first card, which changes nothing.
    const auto press = [&](const char* card, const char* button) {
        auto* b = find(card)->findChild<QToolButton*>(button);
        ASSERT_TRUE(b) << card << " " << button;
        ASSERT_TRUE(b->isVisible()) << card << " " << button;
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    };
    press("automation-step-1", "duplicate");
    EXPECT_EQ(cells(), (std::vector<std::string>{"A1", "B1", "B1", "loop"}));
    model->selectStep(IndexPath{0});
    settle();
    press("automation-step-0", "move-up");
    EXPECT_EQ(cells(), (std::vector<std::string>{"A1", "B1", "B1", "loop"}));
    press("automation-step-0", "delete");
    EXPECT_EQ(cells(), (std::vector<std::string>{"B1", "B1", "loop"}));
    // The buttons stand on the title line, clear of the badge and of the title.
    model->selectStep(IndexPath{0});
    settle();
    auto* card = find("automation-step-0");
    const QRect buttons = card->findChild<QToolButton*>("move-up")->geometry().united(card->findChild<QToolButton*>("delete")->geometry());
    EXPECT_TRUE(card->rect().contains(buttons));

    // One accessible element per card, with the card's actions.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(find("automation-step-1"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->childCount(), 0);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), "Step 2: Set cell");
    EXPECT_EQ(a->text(QAccessible::Value).toStdString(), model->workflow()->steps[1].step.summary());
    EXPECT_FALSE(a->state().selected);
    ASSERT_TRUE(a->actionInterface());
    const QStringList names = a->actionInterface()->actionNames();
    for (const char* name : {"Move up", "Move down", "Duplicate", "Delete step"}) EXPECT_TRUE(names.contains(name)) << name;
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(model->selectedPath, (IndexPath{1}));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(find("automation-step-1"))->state().selected);
    QAccessible::queryAccessibleInterface(find("automation-step-2-0"))->actionInterface()->doAction("Duplicate");
    settle();
    EXPECT_EQ(model->workflow()->steps[2].step.items().size(), 2u);
    QAccessible::queryAccessibleInterface(find("automation-step-0"))->actionInterface()->doAction("Delete step");
    settle();
    EXPECT_EQ(cells(), (std::vector<std::string>{"B1", "loop"}));

    // A template: hovered or selected, its cards show no buttons.
    model->select(model->templates().front().id, AutomationModel::Source::template_);
    model->selectStep(IndexPath{0});
    settle();
    ASSERT_FALSE(model->isEditable());
    QApplication::sendEvent(find("automation-step-0"), &enter);
    EXPECT_FALSE(view("automation-step-0").actionsShown);
    EXPECT_FALSE(find("automation-step-0")->findChild<QToolButton*>("delete"));
}

// The braces menu of a step's text field: the workflow's parameters, the current file's values for a
// step inside a For each file step only, and the run's built-in values, each title a description, two
// spaces and the token; choosing one puts the token alone into the field.
// Every kind has its symbol, drawn on a tile of its category's tint; the card shows that tile.
TEST_F(Editor, EveryKindsCardShowsItsSymbolOnATileOfItsCategorysTint) {
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
               std::abs(a.blue() - b.blue()) <= 8;
    };
    const auto blend = [](QColor under, QColor tint, double opacity) {
        const auto mix = [&](int u, int t) { return static_cast<int>(std::lround(u + (t - u) * opacity)); };
        return QColor(mix(under.red(), tint.red()), mix(under.green(), tint.green()),
                      mix(under.blue(), tint.blue()));
    };
    for (const StepKind kind : allStepKinds()) {
        SCOPED_TRACE(std::string(toString(kind)));
        const QColor tint = WorkflowKit::categoryTint(category(kind));
        QImage tile(60, 60, QImage::Format_ARGB32_Premultiplied);
        tile.fill(Qt::white);
        QPainter p(&tile);
        EXPECT_TRUE(WorkflowKit::paintIconTile(p, QRectF(0, 0, 60, 60), systemImage(kind), tint))
            << "no picture of " << systemImage(kind);
        p.end();
        EXPECT_EQ(tile.pixelColor(1, 1), QColor(Qt::white)) << "the corners are rounded";
        EXPECT_TRUE(near(tile.pixelColor(30, 3), blend(Qt::white, tint, 0.14)))
            << tile.pixelColor(30, 3).name().toStdString();
        int inked = 0;
        for (int y = 16; y < 44; ++y)
            for (int x = 16; x < 44; ++x) inked += near(tile.pixelColor(x, y), tint);
        EXPECT_GT(inked, 12) << "the symbol is drawn in the tint";
    }
    // On the canvas: the first card's tile, at the middle of its height, in the tint of a step that sets a
    // cell.
    auto* card = find("automation-step-0");
    ASSERT_NE(card, nullptr);
    const QImage picture = card->grab().toImage();
    const QColor tint = WorkflowKit::categoryTint(category(StepKind::setCell));
    const int top = (card->height() - 30) / 2;
    bool found = false;
    for (int x = 4; x < 40 && !found; ++x)
        found = near(picture.pixelColor(x, top + 3),
                     blend(WorkflowKit::color(DiduzUI::ZELK::Tokens::surface), tint, 0.14)) &&
                near(picture.pixelColor(x, top + 26),
                     blend(WorkflowKit::color(DiduzUI::ZELK::Tokens::surface), tint, 0.14));
    EXPECT_TRUE(found) << "no tile of the data tint near the card's left edge";
}

TEST_F(Editor, TheTokenMenuOffersWhatTheStepCanUse) {
    const auto menuOf = [&](const IndexPath& path) -> QMenu* {
        model->selectStep(path);
        settle();
        auto* button = find<QToolButton>("automation-field-input-tokens");
        return button ? button->menu() : nullptr;
    };
    const auto titles = [](QMenu* menu) {
        std::vector<std::string> out;
        Q_EMIT menu->aboutToShow();
        for (auto* a : menu->actions()) out.push_back((a->isSeparator() ? "# " : "") + a->text().toStdString());
        return out;
    };
    QMenu* top = menuOf(IndexPath{0});
    ASSERT_TRUE(top);
    EXPECT_EQ(titles(top), (std::vector<std::string>{"# Built-in values", "Today's date  {{date}}", "Current month  {{month}}",
                                                     "Name of the workbook  {{workbook}}", "Range written by the previous step  {{last.range}}",
                                                     "File written by the previous step  {{last.path}}"}));

    // A parameter added in the settings is offered first, the next time the menu opens; inside the loop
    // the current file's values come before the built-in ones.
    model->edit([](Workflow& w) {
        WorkflowParameter p;
        p.name = "total";
        p.label = "";
        w.parameters.push_back(p);
    });
    settle();
    QMenu* inner = menuOf(IndexPath{2, 0});
    ASSERT_TRUE(inner);
    const auto shown = titles(inner);
    ASSERT_GE(shown.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 8),
              (std::vector<std::string>{"# Parameters", "  {{total}}", "# Current file", "Path of the file  {{input}}",
                                        "Name without extension  {{input.basename}}", "Folder of the file  {{input.folder}}",
                                        "Position in the batch  {{index}}", "# Built-in values"}));

    auto* field = find<QLineEdit>("automation-field-input");
    ASSERT_TRUE(field);
    field->setText("row ");
    field->setCursorPosition(4);
    for (auto* a : inner->actions())
        if (a->text() == "Position in the batch  {{index}}") a->trigger();
    EXPECT_EQ(field->text().toStdString(), "row {{index}}");
    for (auto* a : inner->actions())
        if (a->text() == "  {{total}}") a->trigger();
    EXPECT_EQ(field->text().toStdString(), "row {{index}}{{total}}");
    EXPECT_EQ(find<QToolButton>("automation-field-input-tokens")->accessibleName().toStdString(), "Insert a parameter");
}

// Every field that takes text offers the parameter menu, whatever it holds: a cell, a range, a list, code;
// a number, a choice and a checkbox do not. A list says that it takes one entry per line.
TEST_F(Editor, TheFieldsThatTakeTextOfferTheParameterMenu) {
    model->edit([](Workflow& w) {
        w.steps = Workflow::itemsOf({cellStep("A1"), WorkflowStep(StepKind::validate, JSONValue(O{})),
                                     WorkflowStep(StepKind::runSQL, JSONValue(O{})),
                                     WorkflowStep(StepKind::exportChart, JSONValue(O{}))});
    });
    settle();
    const struct {
        int step;
        const char* key;
        bool menu;
        const char* label;  // the label row's text, empty for a checkbox
    } cases[] = {
        {0, "diduz", true, "Sheet  optional"},
        {0, "cell", true, "Cell"},
        {0, "input", true, "Value or formula  optional"},
        {1, "errorRange", true, "Look for errors in  optional"},
        {1, "requiredCells", true, "Cells that must not be empty  optional  \u00B7 One per line"},
        {1, "mustBeTrue", true, "Formulas that must be TRUE  optional  \u00B7 One per line"},
        {1, "auditFailOn", false, "Model audit fails on"},
        {1, "noErrorValues", false, ""},
        {2, "sql", true, "SQL"},
        {3, "path", true, "Save as"},
        {3, "scale", false, "PNG scale"},
    };
    for (const auto& c : cases) {
        model->selectStep(IndexPath{c.step});
        settle();
        const std::string id = std::string("automation-field-") + c.key;
        auto* editor = find(id.c_str());
        ASSERT_TRUE(editor) << c.key;
        auto* tokens = find<QToolButton>((id + "-tokens").c_str());
        EXPECT_EQ(tokens != nullptr, c.menu) << c.key;
        if (tokens) {
            EXPECT_EQ(tokens->accessibleName().toStdString(), "Insert a parameter") << c.key;
            EXPECT_TRUE(tokens->isVisible()) << c.key;
        }
        auto* form = find("automation-inspector")->findChild<QFormLayout*>();
        ASSERT_TRUE(form);
        QWidget* field = editor;
        while (field && form->indexOf(field) < 0) field = field->parentWidget();
        ASSERT_TRUE(field) << c.key << " is not a row of the form";
        auto* label = qobject_cast<QLabel*>(form->labelForField(field));
        EXPECT_EQ(label ? label->text().toStdString() : std::string(), c.label) << c.key;
    }
}

// A token chosen for a list becomes its new last item; for code it follows the last character. Either
// is stored at once.
TEST_F(Editor, ATokenGoesAtTheEndOfAListOrOfCode) {
    model->edit([](Workflow& w) {
        w.steps = Workflow::itemsOf(
            {WorkflowStep(
                 StepKind::validate,
                 JSONValue(O{{"requiredCells", JSONValue(std::vector<JSONValue>{JSONValue("B2")})}})),
             WorkflowStep(StepKind::runSQL, JSONValue(O{{"sql", JSONValue("SELECT ")}}))});
    });
    settle();
    const auto choose = [&](const char* key, const QString& title) {
        auto* tokens = find<QToolButton>((std::string("automation-field-") + key + "-tokens").c_str());
        ASSERT_TRUE(tokens && tokens->menu()) << key;
        Q_EMIT tokens->menu()->aboutToShow();
        bool chosen = false;
        for (auto* a : tokens->menu()->actions())
            if (a->text() == title) {
                a->trigger();
                chosen = true;
                break;
            }
        EXPECT_TRUE(chosen) << title.toStdString();
        settle();
    };
    model->selectStep(IndexPath{0});
    settle();
    choose("requiredCells", "Name of the workbook  {{workbook}}");
    const auto* cells = model->workflow()->steps[0].step.member("requiredCells");
    ASSERT_TRUE(cells && cells->arrayValue());
    ASSERT_EQ(cells->arrayValue()->size(), 2u);
    EXPECT_EQ(*(*cells->arrayValue())[1].stringValue(), "{{workbook}}");
    model->selectStep(IndexPath{1});
    settle();
    choose("sql", "Current month  {{month}}");
    EXPECT_EQ(*model->workflow()->steps[1].step.member("sql")->stringValue(), "SELECT {{month}}");
}

TEST_F(Editor, StructuralChangesBuildTheCanvasAgain) {
    QPointer<QWidget> first = find("automation-step-0");
    model->moveStep({0}, 1);
    settle();
    EXPECT_FALSE(first) << "the old cards are gone";
    EXPECT_EQ(cells(), (std::vector<std::string>{"B1", "A1", "loop"}));
    EXPECT_NE(texts(find("automation-step-0")).find("B1"), std::string::npos);
    EXPECT_NE(texts(find("automation-step-1")).find("A1"), std::string::npos);
    EXPECT_EQ(model->selectedPath, (IndexPath{1}));
    EXPECT_TRUE(FlowCanvas::cardView(find("automation-step-1"))->selected) << "the moved step keeps its outline";

    // The loop's body, named for assistive technologies, says what goes into it while it is empty.
    EXPECT_EQ(find("automation-loop-body-2")->accessibleName().toStdString(), "Steps run for each file");
    EXPECT_FALSE(find("automation-loop-empty"));
    model->removeStep({2, 0});
    settle();
    EXPECT_FALSE(find("automation-step-2-0"));
    ASSERT_TRUE(find<QLabel>("automation-loop-empty"));
    EXPECT_EQ(find<QLabel>("automation-loop-empty")->text().toStdString(), "Add the steps to run for each file.");
    EXPECT_TRUE(find("automation-loop-empty")->isVisible());
    EXPECT_TRUE(find("automation-add-step-inside")->isVisible());
    model->addStep(StepKind::recalculate, IndexPath{2});
    settle();
    ASSERT_TRUE(find("automation-step-2-0"));
    EXPECT_FALSE(find("automation-loop-empty"));
    EXPECT_NE(texts(find("automation-step-2-0")).find("Recalculate"), std::string::npos);

    // Another workflow: every card is its own.
    model->select(model->templates().front().id, AutomationModel::Source::template_);
    settle();
    const auto& steps = model->workflow()->steps;
    ASSERT_FALSE(steps.empty());
    EXPECT_NE(texts(find("automation-step-0")).find(AT(steps[0].step.title())), std::string::npos);
    EXPECT_FALSE(find<QToolButton>("automation-add-step")->isEnabled());
}

TEST_F(Editor, AFolderChosenInTheFilePanelStaysGrantedToTheContentThatHoldsIt) {
    const auto chosen = (support.path / "inbox").string();
    std::filesystem::create_directories(chosen);
    const auto panel = Inspector::filePanel();
    std::string message;
    Inspector::filePanel() = [&](bool, bool folder, const std::string& asked,
                                 const std::string&) -> std::optional<std::string> {
        EXPECT_TRUE(folder);
        message = asked;
        return chosen;
    };
    model->selectStep(IndexPath{2});
    settle();
    auto* choose = find<QPushButton>("automation-field-folder-choose");
    ASSERT_TRUE(choose);
    choose->click();
    settle();
    Inspector::filePanel() = panel;
    // The panel says what it is for, as the button is named: "Choose" and the field's label.
    EXPECT_EQ(message, AT("Choose %@", {AT("Folder")}));
    EXPECT_EQ(QString::fromStdString(message), choose->accessibleName());
    EXPECT_EQ(*model->workflow()->steps[2].step.member("folder")->stringValue(), chosen);
    EXPECT_FALSE(model->hasPendingEdits());
    EXPECT_EQ(model->granted(FileAccess::read), std::vector<std::filesystem::path>{chosen});

    // Run: the consent lists the folder as granted, and the run may read in it.
    find<QPushButton>("automation-run")->click();
    settle();
    ASSERT_TRUE(pane->promptDialog());
    EXPECT_NE(texts(pane->promptDialog()).find("Reading: "), std::string::npos) << texts(pane->promptDialog());
    EXPECT_TRUE(model->runHost(*model->workflow(), {})->isAuthorized(std::filesystem::path(chosen) / "a.csv", FileAccess::read));
    model->cancelPrompt();
    settle();

    // Any other change of the workflow withdraws it.
    model->setField(fields(StepKind::setCell)[2], std::string("y"), {0});
    settle();
    EXPECT_TRUE(model->granted(FileAccess::read).empty());
}

// A number that may be left out shows its placeholder while it is 0, after a text that is no number too;
// a number that must be given shows the 0.
TEST_F(Editor, AnOptionalNumberLeftAtZeroShowsItsPlaceholder) {
    model->addStep(StepKind::formatRange);
    model->addStep(StepKind::createChart);
    const auto count = model->workflow()->steps.size();
    model->selectStep(IndexPath{static_cast<std::int64_t>(count) - 2});
    settle();
    const auto type = [&](const char* id, const char* text) {
        auto* field = find<QLineEdit>(id);
        EXPECT_TRUE(field) << id;
        if (!field) return static_cast<QLineEdit*>(nullptr);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        return find<QLineEdit>(id);
    };
    auto* size = find<QLineEdit>("automation-field-fontSize");
    ASSERT_TRUE(size);
    EXPECT_EQ(size->text(), "");
    EXPECT_EQ(size->placeholderText(), QString::fromStdString(AT("unchanged")));
    size = type("automation-field-fontSize", "1,5");
    ASSERT_TRUE(size);
    EXPECT_EQ(size->text(), "1.5");
    size = type("automation-field-fontSize", "abc");
    ASSERT_TRUE(size);
    EXPECT_EQ(size->text(), "");
    EXPECT_EQ(size->placeholderText(), QString::fromStdString(AT("unchanged")));

    model->selectStep(IndexPath{static_cast<std::int64_t>(count) - 1});
    settle();
    auto* width = type("automation-field-width", "abc");
    ASSERT_TRUE(width);
    EXPECT_EQ(width->text(), "0");
}

TEST_F(Editor, TheParameterEditorRenamesEveryReferenceAndSetsTheKind) {
    model->edit([](Workflow& w) {
        w.parameters.push_back(WorkflowParameter::make("source", "Source"));
        w.steps[0].step = WorkflowStep(StepKind::setCell, JSONValue(O{{"cell", JSONValue("A1")}, {"input", JSONValue("{{source}}")}}));
    });
    model->selectStep(std::nullopt);
    settle();
    auto* name = find<QLineEdit>("automation-parameter-name-source");
    ASSERT_TRUE(name);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "ledger");
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    EXPECT_EQ(model->workflow()->parameters[0].name, "ledger");
    EXPECT_EQ(*model->workflow()->steps[0].step.member("input")->stringValue(), "{{ledger}}");

    auto* kind = find<QComboBox>("automation-parameter-kind-ledger");
    ASSERT_TRUE(kind);
    kind->setCurrentIndex(3);
    Q_EMIT kind->activated(3);
    settle();
    EXPECT_EQ(model->workflow()->parameters[0].kind, WorkflowParameter::Kind::file);

    // A name that cannot be a parameter's, and the same name again, are refused without a word: the
    // workflow is unchanged and the field shows the stored name.
    for (const char* refused : {"two words", "date", " ledger ", "1st"}) {
        const Workflow before = *model->workflow();
        auto* again = find<QLineEdit>("automation-parameter-name-ledger");
        again->setFocus();
        again->selectAll();
        QTest::keyClicks(again, refused);
        QTest::keyClick(again, Qt::Key_Return);
        settle();
        EXPECT_EQ(model->workflow()->parameters[0].name, "ledger") << refused;
        EXPECT_EQ(*model->workflow()->steps[0].step.member("input")->stringValue(), "{{ledger}}") << refused;
        EXPECT_FALSE(model->notice) << refused;
        EXPECT_EQ(find<QLineEdit>("automation-parameter-name-ledger")->text(), "ledger") << refused;
    }

    // Spaces and tabs around a name are not part of it: " total " renames the parameter total.
    auto* spaced = find<QLineEdit>("automation-parameter-name-ledger");
    spaced->setFocus();
    spaced->selectAll();
    spaced->insert(" total\t");
    QTest::keyClick(spaced, Qt::Key_Return);
    settle();
    EXPECT_EQ(model->workflow()->parameters[0].name, "total");
    EXPECT_EQ(*model->workflow()->steps[0].step.member("input")->stringValue(), "{{total}}");
    EXPECT_FALSE(model->notice);

    // The remove button draws its picture (no empty square) and removes the parameter.
    auto* remove =
        find("automation-parameter-editor-total")->findChild<QToolButton*>("automation-parameter-remove");
    ASSERT_TRUE(remove);
    const QImage icon = remove->icon().pixmap(14, 14).toImage().convertToFormat(QImage::Format_ARGB32);
    int ink = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) ink += qAlpha(icon.pixel(x, y)) > 0;
    EXPECT_GT(ink, 10);
    remove->click();
    settle();
    EXPECT_TRUE(model->workflow()->parameters.empty());
}

// A parameter's card, on the canvas colour, is one group named after the parameter: its label, kind and
// remove button on the first row; its name (92 points, monospaced) between braces and its default value on
// the second; its choices for a choice parameter; and whether a run needs a value, last.
TEST_F(Editor, TheParameterCardHoldsItsRowsInOneNamedGroup) {
    model->edit([](Workflow& w) {
        auto region = WorkflowParameter::make("region", "Region", WorkflowParameter::Kind::choice, "North");
        region.choices = {"North", "South"};
        w.parameters.push_back(region);
    });
    model->selectStep(std::nullopt);
    settle();
    QWidget* card = find("automation-parameter-editor-region");
    ASSERT_TRUE(card);
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(card);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), "Parameter region");
    QStringList inside;
    for (int i = 0; i < group->childCount(); ++i)
        if (!group->child(i)->text(QAccessible::Name).isEmpty())
            inside << group->child(i)->text(QAccessible::Name);
    for (const char* control : {"Parameter label", "Parameter type", "Remove the parameter", "Parameter name",
                                "Default value", "Choices", "Required"})
        EXPECT_TRUE(inside.contains(control)) << control << " in " << inside.join(", ").toStdString();

    const auto box = [&](const QString& name) {
        QWidget* w = card->findChild<QWidget*>(name);
        EXPECT_TRUE(w) << name.toStdString();
        return w ? QRect(w->mapTo(card, QPoint()), w->size()) : QRect();
    };
    const QRect label = box("automation-parameter-label-region"),
                kind = box("automation-parameter-kind-region"), remove = box("automation-parameter-remove"),
                name = box("automation-parameter-name-region"),
                fallback = box("automation-parameter-default-region"),
                choices = box("automation-parameter-choices-region"),
                required = box("automation-parameter-required-region");
    // First row: label, kind, remove, left to right on one line.
    EXPECT_LT(label.right(), kind.left());
    EXPECT_LT(kind.right(), remove.left());
    EXPECT_NEAR(label.center().y(), kind.center().y(), 3);
    EXPECT_NEAR(kind.center().y(), remove.center().y(), 3);
    EXPECT_GT(label.width(), kind.width()) << "the label takes the row's free width";
    // Second row: {{ name }} and the default value.
    EXPECT_GT(name.top(), label.bottom());
    EXPECT_EQ(name.width(), 92);
    if (QWidget* nameField = card->findChild<QWidget*>("automation-parameter-name-region")) {
        EXPECT_TRUE(QFontInfo(nameField->font()).fixedPitch());
    }
    EXPECT_NEAR(name.center().y(), fallback.center().y(), 3);
    EXPECT_LT(name.right(), fallback.left());
    QStringList braces;
    for (auto* l : card->findChildren<QLabel*>())
        if (l->text() == "{{" || l->text() == "}}") {
            const QRect at(l->mapTo(card, QPoint()), l->size());
            braces << l->text();
            EXPECT_NEAR(at.center().y(), name.center().y(), 3);
            EXPECT_TRUE(l->text() == "{{" ? at.right() < name.left() : at.left() > name.right())
                << l->text().toStdString();
        }
    EXPECT_EQ(braces.size(), 2);
    // Then the choices and, last, Required.
    EXPECT_GT(choices.top(), name.bottom());
    EXPECT_GT(required.top(), choices.bottom());
    // The card lies on the canvas colour, inside the settings form's surface.
    const QImage picture = card->grab().toImage();
    EXPECT_EQ(picture.pixelColor(card->width() / 2, 3).rgb() & 0xFFFFFF,
              WorkflowKit::color(DiduzUI::ZELK::Tokens::canvas).rgb() & 0xFFFFFF);
}

// Every entry of the add-step menu shows its kind's symbol beside its title: 25 entries in 7 sections at
// the top level, 24 in 6 inside a loop.
TEST_F(Editor, EveryAddStepEntryShowsItsKindsSymbol) {
    for (const auto& [inside, entries, sections] :
         {std::tuple{std::optional<IndexPath>(), 25, 7},
          std::tuple{std::optional<IndexPath>(IndexPath{2}), 24, 6}}) {
        std::unique_ptr<QMenu> menu(FlowCanvas::addStepMenu(model, inside, pane.get()));
        int shown = 0, headed = 0;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) {
                headed += !a->text().isEmpty();
                continue;
            }
            ++shown;
            const QImage icon = a->icon().pixmap(16, 16).toImage();
            int ink = 0;
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x) ink += icon.pixelColor(x, y).alpha() > 128;
            EXPECT_GT(ink, 8) << "no symbol beside " << a->text().toStdString();
        }
        EXPECT_EQ(shown, entries);
        EXPECT_EQ(headed, sections);
    }
}

// A number field keeps 110 points at the start of its row while a text field takes the row's width; cell
// and range fields read in the monospaced face.
TEST_F(Editor, FieldsTakeTheWidthsAndFacesOfTheirKinds) {
    model->edit([](Workflow& w) { w.steps[0].step = WorkflowStep(StepKind::createChart, JSONValue(O{})); });
    model->selectStep(IndexPath{0});
    settle();
    const auto field = [&](const char* name) {
        QWidget* w = find(name);
        EXPECT_TRUE(w && w->isVisible()) << name;
        return w;
    };
    QWidget* width = field("automation-field-width");
    QWidget* title = field("automation-field-title");
    ASSERT_TRUE(width && title);
    EXPECT_EQ(width->width(), 110);
    EXPECT_EQ(width->mapTo(pane.get(), QPoint()).x(), title->mapTo(pane.get(), QPoint()).x())
        << "at the start of the row";
    EXPECT_GT(title->width(), 2 * 110);
    struct Face {
        const char* field;
        bool monospaced;
    };
    for (const auto& [name, monospaced] :
         {Face{"automation-field-range", true}, Face{"automation-field-anchor", true},
          Face{"automation-field-title", false}, Face{"automation-field-width", false}})
        if (QWidget* w = field(name)) {
            EXPECT_EQ(QFontInfo(w->font()).fixedPitch(), monospaced) << name;
        }
}

// The names of a menu's items as assistive technologies read them, "|" after each.
std::string accessibleItems(QMenu* menu) {
    std::string out;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(menu);
    for (int i = 0; a && i < a->childCount(); ++i) out += a->child(i)->text(QAccessible::Name).toStdString() + "|";
    return out;
}

// An "&" in a category's title or a workflow's name is shown and read as itself, never as the mark of a
// shortcut key.
TEST_F(Editor, MenusShowTitlesWithAnAmpersandAsTheyAreWritten) {
    std::unique_ptr<QMenu> add(FlowCanvas::addStepMenu(model, std::nullopt, nullptr));
    const std::string items = accessibleItems(add.get());
    EXPECT_NE(items.find("|Summarise & Visualise|"), std::string::npos) << items;
    const auto sections = add->actions();
    const auto summarise = std::find_if(sections.begin(), sections.end(), [](QAction* a) { return a->isSeparator() && a->text().startsWith("Summarise"); });
    ASSERT_NE(summarise, sections.end());
    // A heading is drawn as its text stands.
    EXPECT_EQ((*summarise)->text().toStdString(), "Summarise & Visualise");

    Workflow rd;
    rd.name = "R&D figures";
    rd.steps = Workflow::itemsOf({cellStep("A1")});
    WorkflowStore::saveToLibrary(rd);
    model->reload();
    std::unique_ptr<QMenu> menu(WorkflowMenu::make(model, nullptr));
    const std::string names = accessibleItems(menu.get());
    EXPECT_NE(names.find("|R&D figures|"), std::string::npos) << names;
    const auto* item = menu->findChild<QAction*>(QString::fromStdString("automation-workflow-menu-" + rd.id.string()));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->iconText().toStdString(), "R&D figures");
}

// Records a run of the workflow in the history file, as another program (the command-line tool) does.
void recordRun(const Workflow& w, std::int64_t startedAt) {
    WorkflowRun run;
    run.id = Platform::Uuid::random();
    run.workflowID = w.id;
    run.workflowName = w.name;
    run.status = RunStatus::succeeded;
    run.startedAt = startedAt;
    run.finishedAt = startedAt + 1000;
    run.message = "All steps ran.";
    WorkflowHistory::append(run);
}

// The History tab lists the selected workflow's runs as the history file holds them when the tab is shown
// or another workflow is selected, with runs other programs recorded meanwhile.
TEST_F(Editor, TheHistoryTabListsTheSelectedWorkflowsRunsAsRecordedWhenShown) {
    const Workflow fill = *model->workflow();
    Workflow other;
    other.name = "Rep/2";
    other.steps = Workflow::itemsOf({cellStep("A1")});
    WorkflowStore::saveToLibrary(other);
    model->reload();
    recordRun(fill, 1'700'000'000'000);
    recordRun(other, 1'700'000'100'000);
    const auto rows = [&] {
        std::vector<std::string> out;
        if (QWidget* list = find("automation-history"))
            for (auto* b : list->findChildren<QPushButton*>()) out.push_back(b->accessibleName().section(", ", 0, 0).toStdString());
        return out;
    };
    const auto showTab = [&](const char* name) {
        find<QPushButton>(name)->click();
        settle();
    };
    showTab("automation-tab-history");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Fill"}));

    recordRun(fill, 1'700'000'200'000);
    showTab("automation-tab-editor");
    showTab("automation-tab-history");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Fill", "Fill"}));

    recordRun(other, 1'700'000'300'000);
    model->select(other.id, AutomationModel::Source::library);
    settle();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Rep/2", "Rep/2"}));
}

// The compact workflow menu lists the library folder as it is when the menu opens.
TEST_F(Editor, TheWorkflowMenuListsTheLibraryAsItIsWhenItOpens) {
    pane->resize(900, 700);
    settle();
    auto* button = find<QToolButton>("automation-workflow-menu-button");
    ASSERT_TRUE(button && button->isVisible());
    Workflow added;
    added.name = "Written elsewhere";
    WorkflowStore::saveToLibrary(added);
    const QString name = QString::fromStdString("automation-workflow-menu-" + added.id.string());
    QMenu* menu = button->menu();
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->findChild<QAction*>(name));
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    settle();
    QAction* item = menu->findChild<QAction*>(name);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text().toStdString(), "Written elsewhere");
    menu->close();
    settle();
    EXPECT_EQ(button->menu(), menu);

    WorkflowStore::removeFromLibrary(added.id);
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    settle();
    EXPECT_FALSE(menu->findChild<QAction*>(name));
    menu->close();
}

TEST_F(Editor, BelowTheCompactWidthTheLibraryMakesWayForTheWorkflowMenu) {
    EXPECT_TRUE(find("automation-library")->isVisible());
    pane->resize(900, 700);
    settle();
    EXPECT_TRUE(pane->isCompact());
    EXPECT_FALSE(find("automation-library")->isVisible());
    EXPECT_FALSE(find("automation-mode")->isVisible());
    EXPECT_TRUE(find("automation-workflow-menu-button")->isVisible());
    // Buttons that lose their text show an icon, whether or not the icon theme has one for them.
    for (const char* name : {"automation-tab-run", "automation-tab-history", "automation-tab-schedule", "automation-validate"}) {
        auto* b = find<QPushButton>(name);
        EXPECT_TRUE(b->text().isEmpty()) << name;
        EXPECT_FALSE(b->icon().isNull()) << name;
    }
    EXPECT_FALSE(find<QToolButton>("automation-workflow-menu-button")->icon().isNull());
    pane->resize(1200, 700);
    settle();
    EXPECT_EQ(find<QPushButton>("automation-validate")->text(), "Validate");
}

// Validate shows the problems where they are marked, on the editor's steps, and counts them on its
// button; a workflow without steps cannot be run.
TEST_F(Editor, ValidateGoesToTheEditorAndCountsTheProblemsAndRunNeedsSteps) {
    model->setTab(AutomationModel::Tab::history);
    model->edit([](Workflow& w) { w.steps[0].step = cellStep("not a cell"); });
    settle();
    find<QPushButton>("automation-validate")->click();
    settle();
    EXPECT_EQ(model->tab, AutomationModel::Tab::editor);
    ASSERT_GT(model->errorCount(), 0);
    EXPECT_TRUE(model->noticeIsError);
    EXPECT_EQ(*model->notice, std::to_string(model->errorCount()) + " problem(s) found. They are marked on the steps.");
    EXPECT_EQ(find<QPushButton>("automation-validate")->text().toStdString(), "Validate  " + std::to_string(model->errorCount()));
    EXPECT_TRUE(find<QPushButton>("automation-run")->isEnabled());
    // The notice's dismiss button draws a cross, whatever the icon theme holds.
    auto* dismiss = find<QToolButton>("automation-notice-dismiss");
    ASSERT_TRUE(dismiss && dismiss->isVisible());
    const QImage cross = dismiss->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    int inked = 0;
    for (int y = 0; y < cross.height(); ++y)
        for (int x = 0; x < cross.width(); ++x) inked += qAlpha(cross.pixel(x, y)) > 0;
    EXPECT_GT(inked, 0) << "the dismiss button is an empty square";

    model->edit([](Workflow& w) { w.steps[0].step = cellStep("A1"); });
    settle();
    find<QPushButton>("automation-validate")->click();
    settle();
    EXPECT_EQ(*model->notice, "The workflow is valid.");
    EXPECT_FALSE(model->noticeIsError);
    EXPECT_EQ(find<QPushButton>("automation-validate")->text(), "Validate");

    model->edit([](Workflow& w) { w.steps.clear(); });
    settle();
    EXPECT_FALSE(find<QPushButton>("automation-run")->isEnabled());
}

// A library row is a button, selected while its workflow is, whose show-menu action opens its context
// menu; the open menu and its entries are the row's children on the bus, and taking an entry closes it.
TEST_F(Editor, ALibraryRowsMenuOpensFromTheBusWithItsEntriesUnderTheRow) {
    const Workflow fill = *model->workflow();
    QAccessibleInterface* row =
        QAccessible::queryAccessibleInterface(find(("automation-workflow-" + fill.id.string()).c_str()));
    ASSERT_TRUE(row && row->actionInterface());
    EXPECT_EQ(row->role(), QAccessible::Button);
    EXPECT_TRUE(row->state().selected);
    EXPECT_FALSE(row->state().checked);
    EXPECT_EQ(row->childCount(), 0);
    EXPECT_TRUE(row->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    row->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    settle();
    ASSERT_EQ(row->childCount(), 1);
    QAccessibleInterface* menu = row->child(0);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
    std::vector<std::string> entries;
    for (int i = 0; i < menu->childCount(); ++i)
        entries.push_back(menu->child(i)->text(QAccessible::Name).toStdString());
    EXPECT_EQ(entries, (std::vector<std::string>{"Duplicate", "Delete workflow"}));  // a workbook row's
    const auto before = model->workbookFlows.size();
    menu->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(model->workbookFlows.size(), before + 1);
    EXPECT_EQ(model->workflow()->name, "Fill copy");
    EXPECT_TRUE(QApplication::activePopupWidget() == nullptr);

    // A template's row is not selected while another workflow is; the compact menu is named.
    const Workflow& first = model->templates().front();
    QAccessibleInterface* other =
        QAccessible::queryAccessibleInterface(find(("automation-workflow-" + first.id.string()).c_str()));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->state().selected);
    other->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(model->selectedID, first.id);
    auto* button = find<QToolButton>("automation-workflow-menu-button");
    EXPECT_EQ(button->accessibleName(), "Workflows");
    EXPECT_EQ(button->toolTip(), "Workflows");
}

// Rows count their steps; in the compact pane the workflow menu switches workflows and says where the
// selected one runs; a template is copied into the workbook from its row's menu.
TEST_F(Editor, TheCompactWorkflowMenuSwitchesWorkflowsAndRowsCountTheirSteps) {
    const Workflow fill = *model->workflow();
    auto* row = find<QPushButton>(("automation-workflow-" + fill.id.string()).c_str());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->findChild<QLabel*>("automation-workflow-name")->text(), "Fill");
    EXPECT_EQ(row->findChild<QLabel*>("automation-workflow-steps")->text(), "4 steps");  // the loop and the step inside it count
    model->edit([](Workflow& w) { w.steps.erase(w.steps.begin() + 1, w.steps.end()); });
    settle();
    row = find<QPushButton>(("automation-workflow-" + fill.id.string()).c_str());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->findChild<QLabel*>("automation-workflow-steps")->text(), "1 step");
    model->edit([&](Workflow& w) { w = fill; });
    settle();
    row = find<QPushButton>(("automation-workflow-" + fill.id.string()).c_str());
    ASSERT_TRUE(row);

    pane->resize(900, 700);
    settle();
    auto* button = find<QToolButton>("automation-workflow-menu-button");
    ASSERT_TRUE(button && button->isVisible());
    QMenu* menu = button->menu();
    ASSERT_TRUE(menu);
    const Workflow& first = model->templates().front();
    QAction* pick = menu->findChild<QAction*>(QString::fromStdString("automation-workflow-menu-" + first.id.string()));
    ASSERT_TRUE(pick);
    pick->trigger();
    settle();
    EXPECT_EQ(model->selectedSource, AutomationModel::Source::template_);
    EXPECT_EQ(model->selectedID, first.id);
    // Where the workflow runs, from the same menu.
    menu = button->menu();
    auto* where = menu->findChild<QMenu*>("automation-workflow-menu-mode");
    ASSERT_TRUE(where);
    QAction* standalone = where->actions().at(1);
    EXPECT_EQ(standalone->text(), "Standalone");
    standalone->trigger();
    settle();
    EXPECT_FALSE(model->runsOnOpenWorkbook);

    // The template row's menu copies it into this workbook.
    QMenu* rowMenu = WorkflowMenu::makeRow(model, first.id, AutomationModel::Source::template_, pane.get());
    const auto actions = rowMenu->actions();
    ASSERT_EQ(actions.size(), 2);  // no Delete for a template
    EXPECT_EQ(actions[1]->text(), "Copy into this workbook");
    const auto before = model->flows(AutomationModel::Source::workbook).size();
    actions[1]->trigger();
    settle();
    EXPECT_EQ(model->flows(AutomationModel::Source::workbook).size(), before + 1);
    EXPECT_EQ(model->selectedSource, AutomationModel::Source::workbook);
    delete rowMenu;
}

// The step form names the kind's category, a For each file step skips the file on an error, and the
// Python and inline-transform steps carry their notes.
// In the narrowest regular pane a long workflow name wraps whole in its library row, the chips of what the
// workflow asks for flow onto further lines instead of making the canvas scroll sideways, and the compact
// inspector shows the error policy's longest choice without scrolling.
TEST_F(Editor, LongNamesAndManyAskedForValuesFitTheNarrowPane) {
    const std::string name = "Quarterly regional sales summary for the board";
    model->edit([&](Workflow& w) {
        w.name = name;
        w.parameters = {WorkflowParameter::make("group", "Group by (column name)"), WorkflowParameter::make("sum", "Summarise (column name)"),
                        WorkflowParameter::make("out", "Output workbook")};
    });
    pane->resize(AutomationPane::compactWidth, 700);
    settle();
    auto* row = find<QPushButton>(("automation-workflow-" + model->workflow()->id.string()).c_str());
    ASSERT_TRUE(row);
    auto* title = row->findChild<QLabel*>("automation-workflow-name");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text().toStdString(), name);
    const QFontMetrics fm(title->font());
    EXPECT_GT(fm.horizontalAdvance(title->text()), title->width()) << "the name is long enough to need two lines";
    EXPECT_GE(title->height(), 2 * fm.lineSpacing());
    EXPECT_LE(title->geometry().right(), row->width());

    auto* flow = find<QScrollArea>("automation-flow");
    EXPECT_EQ(flow->horizontalScrollBar()->maximum(), 0);
    std::set<int> lines;
    for (auto* chip : flow->widget()->findChildren<QLabel*>())
        if (chip->text().contains("(column name)") || chip->text() == "Output workbook") {
            lines.insert(chip->mapTo(flow->widget(), QPoint()).y());
            EXPECT_LE(chip->mapTo(flow->viewport(), QPoint(chip->width(), 0)).x(), flow->viewport()->width()) << chip->text().toStdString();
        }
    EXPECT_GE(lines.size(), 2u);

    pane->resize(AutomationPane::compactWidth - 1, 700);
    settle();
    auto* inspector = find<QScrollArea>("automation-inspector");
    EXPECT_EQ(inspector->horizontalScrollBar()->maximum(), 0);
}

// The narrowest studio: the top bar's parts flow onto lines and the inspector stands under the canvas,
// each whole; at the narrow pane's width and above the bar is one row and the inspector beside the canvas.
TEST_F(Editor, TheNarrowestStudioStacksTheBarAndTheInspector) {
    model->selectStep(IndexPath{2, 0});
    settle();
    auto* flow = find<QScrollArea>("automation-flow");
    auto* inspector = find<QScrollArea>("automation-inspector");
    auto* bar = find("automation-top-bar");
    resizePane(AutomationPane::narrowWidth, 700);
    EXPECT_FALSE(pane->isNarrow());
    EXPECT_EQ(bar->height(), 46);
    EXPECT_EQ(inspector->width(), 268);
    EXPECT_EQ(inspector->y(), flow->y());
    resizePane(280, 480);
    ASSERT_EQ(pane->width(), 280);
    EXPECT_TRUE(pane->isNarrow());
    EXPECT_GT(bar->height(), 46) << "the bar takes more than one line";
    for (const char* name : {"automation-workflow-menu-button", "automation-workflow-name", "automation-trust", "automation-tabs", "automation-validate", "automation-run"}) {
        auto* w = find(name);
        ASSERT_TRUE(w && w->isVisible()) << name;
        EXPECT_TRUE(bar->rect().contains(QRect(w->mapTo(bar, QPoint()), w->size()))) << name;
    }
    EXPECT_GT(inspector->y(), flow->y());
    EXPECT_EQ(inspector->width(), flow->width());
    EXPECT_LE(flow->mapTo(pane.get(), QPoint(flow->width(), 0)).x(), 280);
    for (auto* area : {flow, inspector}) {
        EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << area->objectName().toStdString();
        EXPECT_GT(area->height(), 0) << area->objectName().toStdString();
    }
    // Back to one row and the inspector beside the canvas.
    resizePane(AutomationPane::compactWidth - 1, 700);
    EXPECT_FALSE(pane->isNarrow());
    EXPECT_EQ(bar->height(), 46);
    EXPECT_EQ(inspector->width(), 268);
    EXPECT_EQ(inspector->y(), flow->y());
    EXPECT_LE(find("automation-run")->mapTo(pane.get(), QPoint(find("automation-run")->width(), 0)).x(), pane->width());
}

// In a canvas narrower than a card's title line, the card breaks its title onto lines (a word longer than
// the line inside the word) and puts its buttons and badge on a line of their own; a chip breaks a label
// longer than the canvas inside its capsule. Nothing is wider than the canvas and no text is cut off.
TEST_F(Editor, LongTitlesAndLabelsBreakInsideTheNarrowCanvas) {
    AutomationStrings::install([](std::string_view lang) -> AutomationStrings::TablePtr {
        if (lang != "de") return nullptr;
        auto t = std::make_shared<AutomationStrings::Table>();
        t->language = "de";
        t->strings["Set cell"] = "Zellenwertfestlegungsschritt der Arbeitsmappe";
        t->strings["Continues on error"] = "Fährt nach einem Fehler fort";
        return t;
    });
    AutomationStrings::forceLanguage("de");
    const std::string title = "Zellenwertfestlegungsschritt der Arbeitsmappe";
    const std::string word = "Quartalsabschlussberichtsverzeichnisfürdieregionalenabteilungen";
    model->edit([&](Workflow& w) {
        w.steps[0].onError = ErrorPolicy::continue_;
        w.parameters = {WorkflowParameter::make("group", "Summarise the amount column grouped by the region column (column name)"),
                        WorkflowParameter::make("inbox", word, WorkflowParameter::Kind::folder)};
    });
    model->selectStep(IndexPath{0});
    settle();
    auto* flow = find<QScrollArea>("automation-flow");
    // The widest compact pane, the narrowest with the inspector beside the canvas, and the narrowest studio.
    for (const int width : {AutomationPane::compactWidth - 1, AutomationPane::narrowWidth, 280}) {
        const bool narrowest = width < AutomationPane::compactWidth - 1;
        resizePane(width, 700);
        ASSERT_EQ(pane->width(), width);
        SCOPED_TRACE(width);
        const int viewport = flow->viewport()->width();
        EXPECT_EQ(flow->horizontalScrollBar()->maximum(), 0);
        EXPECT_LE(flow->widget()->minimumSizeHint().width(), viewport);
        for (const char* name : {"automation-step-0", "automation-step-1", "automation-step-2", "automation-step-2-0"}) {
            auto* card = find(name);
            ASSERT_TRUE(card) << name;
            EXPECT_LE(card->mapTo(flow->viewport(), QPoint(card->width(), 0)).x(), viewport) << name;
            EXPECT_GE(card->height(), card->heightForWidth(card->width())) << name;
            const auto view = FlowCanvas::cardView(card);
            ASSERT_TRUE(view);
            // Every text inside the card, none over another or under a button.
            std::vector<QRect> taken = view->boxes;
            for (auto* b : card->findChildren<QToolButton*>())
                if (b->isVisible()) taken.push_back(b->geometry());
            for (std::size_t i = 0; i < taken.size(); ++i) {
                EXPECT_TRUE(card->rect().contains(taken[i])) << name << " " << i;
                for (std::size_t j = i + 1; j < taken.size(); ++j) EXPECT_FALSE(taken[i].intersects(taken[j])) << name << " " << i << " " << j;
            }
        }
        const auto first = *FlowCanvas::cardView(find("automation-step-0"));
        EXPECT_EQ(first.texts[1], title);
        EXPECT_TRUE(first.actionsShown);
        const int titleLine = QFontMetrics(find("automation-step-0")->font()).height();
        if (narrowest) {
            EXPECT_GT(first.boxes[1].height(), titleLine) << "the title breaks onto lines";
        }
        EXPECT_EQ(find("automation-step-0")->accessibleName().toStdString(), "Step 1: " + title);

        for (auto* chip : flow->widget()->findChildren<QLabel*>()) {
            if (chip->text().toStdString() != word && !chip->text().contains("(column name)")) continue;
            EXPECT_LE(chip->mapTo(flow->viewport(), QPoint(chip->width(), 0)).x(), viewport) << chip->text().toStdString();
            EXPECT_GE(chip->height(), chip->heightForWidth(chip->width())) << chip->text().toStdString();
            if (chip->text().toStdString() == word) {
                if (narrowest) {
                    EXPECT_GT(chip->height(), chip->sizeHint().height()) << "the word breaks inside the chip";
                }
                EXPECT_EQ(chip->accessibleName().toStdString(), word);
            }
        }
    }
    AutomationStrings::forceLanguage(std::nullopt);
    AutomationStrings::install(nullptr);
}

// The inspector's heading breaks a title of one long word (a translated one) inside the word, in the
// compact inspector and in the narrowest studio, instead of scrolling the inspector sideways.
TEST_F(Editor, TheInspectorBreaksALongTitleInsideItsHeading) {
    const std::string word = "Arbeitsmappenzellenwertfestlegungsschritt";
    AutomationStrings::install([word](std::string_view lang) -> AutomationStrings::TablePtr {
        if (lang != "de") return nullptr;
        auto t = std::make_shared<AutomationStrings::Table>();
        t->language = "de";
        t->strings["Set cell"] = word;
        return t;
    });
    AutomationStrings::forceLanguage("de");
    model->selectStep(IndexPath{0});
    settle();
    for (const int width : {AutomationPane::compactWidth - 1, 280}) {
        SCOPED_TRACE(width);
        resizePane(width, 700);
        auto* inspector = find<QScrollArea>("automation-inspector");
        auto* title = find<QLabel>("automation-step-title");
        ASSERT_TRUE(title);
        EXPECT_EQ(inspector->horizontalScrollBar()->maximum(), 0);
        EXPECT_LE(title->mapTo(inspector->viewport(), QPoint(title->width(), 0)).x(), inspector->viewport()->width());
        EXPECT_GT(title->height(), title->fontMetrics().height()) << "the word breaks onto lines";
        EXPECT_GE(title->height(), title->heightForWidth(title->width()));
        EXPECT_EQ(title->accessibleName().toStdString(), word);
    }
    AutomationStrings::forceLanguage(std::nullopt);
    AutomationStrings::install(nullptr);
}

TEST_F(Editor, TheStepFormShowsTheCategoryTheKindsPolicyAndItsNotes) {
    model->selectStep(IndexPath{2});
    settle();
    EXPECT_EQ(find<QLabel>("automation-step-category")->text(), "Batch");
    EXPECT_EQ(find<QComboBox>("automation-step-policy")->itemText(2), "Skip the file and continue");
    model->selectStep(IndexPath{0});
    settle();
    EXPECT_EQ(find<QComboBox>("automation-step-policy")->itemText(2), "Continue with the next step");
    EXPECT_FALSE(find("automation-step-python-note"));

    DiduzData::Transform::TransformPipeline monthly;
    monthly.id = Platform::Uuid::random();
    monthly.name = "Monthly";
    monthly.source = DiduzData::Transform::DatasetSource{"sales"};
    for (int i = 0; i < 3; ++i) monthly.steps.push_back(DiduzData::Transform::Steps::Limit{2});
    const JSONValue pipeline = JSONValue::fromJSON(DiduzData::Transform::JSON::encode(monthly));
    model->edit([&](Workflow& w) {
        w.steps[0].step = WorkflowStep(StepKind::runPython, JSONValue(O{{"script", JSONValue("clean")}}));
        w.steps[1].step = WorkflowStep(StepKind::runTransform, JSONValue(O{{"pipeline", pipeline}}));
    });
    model->selectStep(IndexPath{0});
    settle();
    EXPECT_TRUE(find("automation-step-python-note"));
    model->selectStep(IndexPath{1});
    settle();
    auto* note = find<QLabel>("automation-step-transform-note");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), "Inline transform “Monthly” (3 steps). Edit it in Transform Studio.");
    monthly.steps.resize(1);
    const JSONValue single = JSONValue::fromJSON(DiduzData::Transform::JSON::encode(monthly));
    model->edit([&](Workflow& w) { w.steps[1].step = WorkflowStep(StepKind::runTransform, JSONValue(O{{"pipeline", single}})); });
    model->selectStep(IndexPath{0});
    settle();
    model->selectStep(IndexPath{1});
    settle();
    ASSERT_TRUE(find<QLabel>("automation-step-transform-note"));
    EXPECT_EQ(find<QLabel>("automation-step-transform-note")->text(), "Inline transform “Monthly” (1 step). Edit it in Transform Studio.");
}

TEST_F(Editor, TheFailurePolicyNamesTheWorkflowDefault) {
    model->selectStep(IndexPath{0});
    settle();
    auto* policy = find<QComboBox>("automation-step-policy");
    EXPECT_EQ(policy->accessibleName(), "If this step fails");
    const auto headings = find("automation-inspector")->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(headings.begin(), headings.end(), [](QLabel* l) { return l->accessibleName() == "If this step fails"; }));
    for (const auto& [onError, text] : std::vector<std::pair<ErrorPolicy, QString>>{{ErrorPolicy::stop, "Workflow default (stop)"},
                                                                                   {ErrorPolicy::continue_, "Workflow default (continue)"}}) {
        model->edit([&](Workflow& w) { w.onError = onError; });
        settle();
        EXPECT_EQ(find<QComboBox>("automation-step-policy")->itemText(0), text);
    }
}

// The workflow's settings: the policy choices as a user reads them, and parameters added from the heading's
// plus button, each a required text parameter labelled Value, the hint gone once there is one.
TEST_F(Editor, TheSettingsFormNamesThePolicyAndAddsParametersNamedInTurn) {
    model->selectStep(std::nullopt);
    settle();
    auto* policy = find<QComboBox>("automation-workflow-policy");
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->accessibleName(), "If a step fails");
    EXPECT_EQ(policy->itemText(0), "Stop: write nothing, change nothing");
    EXPECT_TRUE(find("automation-parameters-hint"));
    for (int i = 0; i < 3; ++i) {
        auto* add = find<QToolButton>("automation-add-parameter");
        ASSERT_TRUE(add);
        EXPECT_EQ(add->toolTip(), "Add a parameter");
        add->click();
        settle();
    }
    const auto& parameters = model->workflow()->parameters;
    ASSERT_EQ(parameters.size(), 3u);
    const char* names[] = {"value", "value2", "value3"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(parameters[i].name, names[i]);
        EXPECT_EQ(parameters[i].label, "Value");
        EXPECT_TRUE(parameters[i].required);
        EXPECT_FALSE(parameters[i].defaultValue);
    }
    EXPECT_FALSE(find("automation-parameters-hint"));
}

// The selection button of a range field writes the sheet, quoted where a formula would quote it, and the
// range as a formula writes it.
TEST_F(Editor, UseSelectionWritesTheSheetQuotedAndTheRangeAsAFormulaWritesIt) {
    const struct {
        std::string sheet;
        DiduzCore::RangeRef range;
        std::string text;
    } cases[] = {
        {"Sheet1", DiduzCore::RangeRef(1, 1, 9, 3), "Sheet1!B2:D10"},
        {"Q1 Sales", DiduzCore::RangeRef(2, 2, 2, 2), "'Q1 Sales'!C3"},
        {"Sheet1", DiduzCore::RangeRef(0, 1, DiduzCore::Limits::maxRows - 1, 1), "Sheet1!B:B"},
        {"Bob's", DiduzCore::RangeRef(0, 0, 0, 0), "'Bob''s'!A1"},
    };
    for (const auto& c : cases) EXPECT_EQ(Inspector::selectionText(c.sheet, c.range), c.text);

    model->edit([&](Workflow& w) { w.steps[0].step = WorkflowStep(StepKind::sort, JSONValue(O{{"range", JSONValue("")}})); });
    ASSERT_TRUE(session->renameSheet(0, "Q1 Sales"));
    session->select(DiduzCore::RangeRef(2, 2, 2, 2));
    model->selectStep(IndexPath{0});
    settle();
    auto* use = find<QToolButton>("automation-field-range-selection");
    ASSERT_TRUE(use);
    EXPECT_EQ(use->toolTip(), "Use the current selection");
    EXPECT_FALSE(use->icon().isNull());
    use->click();
    settle();
    EXPECT_EQ(*model->workflow()->steps[0].step.member("range")->stringValue(), "'Q1 Sales'!C3");
}

TEST_F(Editor, TheRunPromptAsksThenRunsAndTheRunTabShowsTheOutcome) {
    find<QPushButton>("automation-run")->click();
    settle();
    ASSERT_EQ(model->errorCount(), 0) << (model->diagnostics.empty() ? "" : model->diagnostics[0].message);
    ASSERT_TRUE(pane->promptDialog());
    EXPECT_EQ(pane->promptDialog()->shown().kind, RunPrompt::Kind::trust);
    EXPECT_EQ(pane->promptDialog()->windowTitle().toStdString(), "Run \u201CFill\u201D?") << "the sheet is named by its question";
    // The header's tile shows the shield in the warning colour, not an empty square.
    auto* tile = pane->promptDialog()->findChild<QLabel*>("icon-tile");
    ASSERT_TRUE(tile);
    const QImage shield = tile->pixmap().toImage();
    ASSERT_FALSE(shield.isNull());
    int inked = 0;
    for (int y = 0; y < shield.height(); ++y)
        for (int x = 0; x < shield.width(); ++x) inked += shield.pixelColor(x, y).alpha() > 128;
    EXPECT_GT(inked, shield.width() * shield.height() / 10);
    auto* once = pane->promptDialog()->findChild<QPushButton*>("automation-trust-run-once");
    ASSERT_TRUE(once);
    once->click();
    settle();
    EXPECT_FALSE(pane->promptDialog());
    EXPECT_EQ(model->tab, AutomationModel::Tab::run);
    ASSERT_TRUE(find("automation-run-view"));
    const auto labels = find("automation-run-view")->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "All steps ran."; }));
}

// A value that a screen reader writes into a field of the run prompt, replacing the text or inserting
// into it, counts as a typed one.
struct AskedValues : WorkflowViewsTest::PaneFixture {
    void SetUp() override {
        Workflow w;
        w.name = "Greet";
        w.steps = Workflow::itemsOf({cellStep("A1")});
        w.parameters = {WorkflowParameter::make("who", "Who"), WorkflowParameter::make("count", "Count", WorkflowParameter::Kind::number, "1")};
        WorkflowStore::save(w, session->workbook());
        open([](const Workflow& wf, const auto&, WorkflowHostPtr, DiduzCore::WorkbookPtr book, ProgressCallback, CancelFlagPtr) {
            WorkflowRun run;
            run.id = Platform::Uuid::random();
            run.workflowName = wf.name;
            return WorkflowEngine::Result{run, book};
        }, 1200, 700);
    }
};

TEST_F(AskedValues, TextWrittenThroughTheAccessibilityInterfaceReachesTheForm) {
    pane->findChild<QPushButton*>("automation-run")->click();
    settle();
    ASSERT_TRUE(pane->promptDialog());
    ASSERT_EQ(pane->promptDialog()->shown().kind, RunPrompt::Kind::parameters);
    auto editable = [&](const char* row) {
        auto* field = pane->promptDialog()->findChild<QWidget*>(row)->findChild<QLineEdit*>();
        QAccessibleInterface* a = field ? QAccessible::queryAccessibleInterface(field) : nullptr;
        return a ? a->editableTextInterface() : nullptr;
    };
    ASSERT_TRUE(editable("automation-parameter-who"));
    ASSERT_TRUE(editable("automation-parameter-count"));
    editable("automation-parameter-who")->replaceText(0, 0, "Ada");
    editable("automation-parameter-count")->insertText(1, "2");
    pane->promptDialog()->findChild<QPushButton*>("automation-parameters-continue")->click();
    settle();
    const auto values = model->draftValues(*model->workflow());
    EXPECT_EQ(values.at("who"), "Ada");
    EXPECT_EQ(values.at("count"), "12");
    ASSERT_TRUE(pane->promptDialog());
    EXPECT_EQ(pane->promptDialog()->shown().kind, RunPrompt::Kind::trust) << "the required value counts as given";
}

// The trust form that follows the parameters form takes the height it needs: its workbook and steps lines
// are in view without scrolling, though the parameters form before it was shorter.
TEST_F(AskedValues, TheTrustFormAfterTheParametersGrowsTheSheetToShowItsLastLines) {
    pane->findChild<QPushButton*>("automation-run")->click();
    settle();
    ASSERT_TRUE(pane->promptDialog());
    const int parametersHeight = pane->promptDialog()->height();
    pane->promptDialog()->findChild<QLineEdit*>()->setText("Ada");
    pane->promptDialog()->findChild<QPushButton*>("automation-parameters-continue")->click();
    settle();
    RunPromptDialog* sheet = pane->promptDialog();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->shown().kind, RunPrompt::Kind::trust);
    auto* scroll = sheet->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "nothing hides behind scrolling";
    const QRect view = scroll->viewport()->rect();
    for (const std::string& text : {AT("It changes the open workbook, as one action you can undo."),
                                    AT("1 step: %@", {AT("Set cell")})}) {
        QLabel* line = nullptr;
        for (auto* l : sheet->findChildren<QLabel*>())
            if (l->text().toStdString() == text) line = l;
        ASSERT_TRUE(line) << text;
        const QRect at(line->mapTo(scroll->viewport(), QPoint()), line->size());
        EXPECT_TRUE(view.contains(at))
            << text << " at " << at.y() << "+" << at.height() << " in " << view.height();
    }
    EXPECT_GT(sheet->height(), parametersHeight) << "the sheet grew";
    // The workbook line leads with the table symbol, drawn, beside its text.
    auto* symbol = sheet->findChild<QLabel*>("automation-trust-workbook-symbol");
    ASSERT_TRUE(symbol);
    const QImage picture = symbol->pixmap().toImage();
    int inked = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) inked += qAlpha(picture.pixel(x, y)) > 0;
    EXPECT_GT(inked, 20) << "the symbol draws a picture";
    QLabel* line = nullptr;
    for (auto* l : sheet->findChildren<QLabel*>())
        if (l->text().toStdString() == AT("It changes the open workbook, as one action you can undo.")) line = l;
    ASSERT_TRUE(line);
    const QPoint symbolAt = symbol->mapTo(sheet, QPoint()), lineAt = line->mapTo(sheet, QPoint());
    EXPECT_LT(symbolAt.x() + symbol->width(), lineAt.x() + 1) << "before the text";
    EXPECT_LT(std::abs((symbolAt.y() + symbol->height() / 2) - (lineAt.y() + line->height() / 2)), 4) << "on its line";
}

// The trust question that follows the parameters is a sheet of its own: nothing of the parameters form
// (its Cancel, its Continue, its default action) is left in it, on screen or for a screen reader, and
// its last line stands clear of the button row.
TEST_F(AskedValues, TheTrustQuestionAfterTheParametersIsANewSheetWithoutTheirButtons) {
    pane->findChild<QPushButton*>("automation-run")->click();
    settle();
    QPointer<RunPromptDialog> parameters = pane->promptDialog();
    ASSERT_TRUE(parameters);
    parameters->findChild<QLineEdit*>()->setText("Ada");
    parameters->findChild<QPushButton*>("automation-parameters-continue")->click();
    settle();
    RunPromptDialog* sheet = pane->promptDialog();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->shown().kind, RunPrompt::Kind::trust);
    EXPECT_TRUE(!parameters || parameters != sheet) << "the trust form comes in a new sheet";
    std::vector<std::string> buttons;
    for (auto* b : sheet->findChildren<QPushButton*>()) {
        buttons.push_back(b->text().toStdString());
        EXPECT_FALSE(b->isDefault()) << b->text().toStdString() << ": the trust form has no default action";
    }
    EXPECT_EQ(buttons, (std::vector<std::string>{"Cancel", "Always trust this workflow", "Run once"}));
    std::vector<std::string> pressable;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
        if (!a) return;
        if (a->role() == QAccessible::Button) pressable.push_back(a->text(QAccessible::Name).toStdString());
        for (int i = 0; i < a->childCount(); ++i) walk(a->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(sheet));
    EXPECT_EQ(pressable, (std::vector<std::string>{"Cancel", "Always trust this workflow", "Run once"}));
    QLabel* steps = nullptr;
    for (auto* l : sheet->findChildren<QLabel*>())
        if (l->text().toStdString() == AT("1 step: %@", {AT("Set cell")})) steps = l;
    ASSERT_TRUE(steps);
    auto* once = sheet->findChild<QPushButton*>("automation-trust-run-once");
    const int stepsBottom = steps->mapTo(sheet, QPoint(0, steps->height())).y();
    EXPECT_LE(stepsBottom, once->mapTo(sheet, QPoint()).y()) << "the steps line ends above the buttons";
    EXPECT_LE(once->mapTo(sheet, QPoint(0, once->height())).y(), sheet->height())
        << "the buttons are inside the sheet";
}

// The line under a finished run says what happened to the open workbook: a merge that found no difference
// needed no change, also after steps that wrote ranges; otherwise it counts the cells of the one undo step.
TEST_F(Editor, TheRunViewSaysWhatTheRunDidToTheOpenWorkbook) {
    const struct {
        bool wroteRange;
        std::int64_t cells;
        QString text;
    } cases[] = {
        {true, 0, "The open workbook did not need any change."},
        {false, 0, "The open workbook did not need any change."},
        {true, 3, "Applied to the open workbook as one change (3 cells). Undo with Ctrl+Z."},
        {true, 1, "Applied to the open workbook as one change (1 cell). Undo with Ctrl+Z."},
    };
    for (const auto& c : cases) {
        WorkflowRun run;
        run.id = Platform::Uuid::random();
        run.workflowName = "Fill";
        run.status = RunStatus::succeeded;
        StepResult step;
        step.title = "Run Python script";
        step.message = "1 range written.";
        if (c.wroteRange) step.outputs.push_back(StepOutput{StepOutput::Kind::range, "Range", "Sheet1!A1:B2"});
        run.stepResults = {step};
        model->lastRun = run;
        model->phase = AutomationModel::Phase::finished;
        model->appliedSummary = WorkbookMerge::Summary{c.cells};
        model->tab = AutomationModel::Tab::run;
        model->changed.emit();
        settle();
        auto* line = find<QLabel>("automation-run-applied");
        ASSERT_TRUE(line) << c.text.toStdString();
        EXPECT_EQ(line->text(), c.text);
    }
}

// In the narrowest studio the Run tab fits its width: before any run the empty state's sentence wraps,
// and a run's heading, step rows and written files stack their parts and break long words, every button
// showing its whole text. At a wide width each of those rows is still one line, its end at the right.
// A finished run's heading reads its status mark, its name, the status chip and, last, how long it took:
// the start time is the History tab's to show.
TEST_F(Editor, TheRunHeadingEndsWithTheDurationAlone) {
    WorkflowRun run;
    run.id = Platform::Uuid::random();
    run.workflowName = "Fill";
    run.status = RunStatus::succeeded;
    run.startedAt = 1'700'000'000'000;
    run.finishedAt = run.startedAt + 200;
    model->lastRun = run;
    model->phase = AutomationModel::Phase::finished;
    model->tab = AutomationModel::Tab::run;
    model->changed.emit();
    settle();
    auto* duration = find<QLabel>("automation-run-duration");
    ASSERT_TRUE(duration);
    std::vector<std::pair<int, QString>> texts;
    for (auto* l : duration->parentWidget()->findChildren<QLabel*>())
        if (!l->text().isEmpty() && l->isVisible())
            texts.emplace_back(l->mapTo(duration->parentWidget(), QPoint()).x(),
                               l->text().remove(QChar(0x200B)));
    std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList order;
    for (const auto& [x, text] : texts) order << text;
    EXPECT_EQ(order,
              (QStringList{"Fill", QString::fromStdString(Auto::label(RunStatus::succeeded)), "200 ms"}))
        << order.join(" | ").toStdString();
    const QString started = QString::fromStdString(Auto::dateTime(run.startedAt));
    for (auto* l : find("automation-run-view")->findChildren<QLabel*>())
        EXPECT_FALSE(l->text().contains(started)) << l->text().toStdString();
}

TEST_F(Editor, TheRunTabFitsTheNarrowestStudio) {
    model->tab = AutomationModel::Tab::run;
    model->changed.emit();
    settle();
    const auto inside = [&](QWidget* w, int right) {
        EXPECT_LE(w->mapTo(pane.get(), QPoint(w->width(), 0)).x(), right) << w->metaObject()->className() << " " << w->accessibleName().toStdString();
        if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap()) {
            EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->text().toStdString();
        }
        // A flat file chip shortens its file's name in the middle; a button shows its whole text.
        if (auto* b = qobject_cast<QPushButton*>(w); b && !b->isFlat()) {
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        }
    };
    // The test's window is held to the minimum of the compact pane until the narrow one has laid out.
    resizePane(280, 480);
    resizePane(280, 480);
    ASSERT_EQ(pane->width(), 280);
    const QString hint = "Press Run to execute the workflow. Each step reports here as it goes.";
    QLabel* empty = nullptr;
    for (auto* l : pane->findChildren<QLabel*>())
        if (l->text() == hint && l->isVisible()) empty = l;
    ASSERT_TRUE(empty);
    inside(empty, 280);
    EXPECT_GT(empty->height(), empty->fontMetrics().height()) << "the sentence wraps";

    const std::string word = "Quartalsabschlussberichtsverzeichnis";
    const std::filesystem::path written = support.path / (word + ".csv");
    std::ofstream(written) << "a,b\n";
    WorkflowRun run;
    run.id = Platform::Uuid::random();
    run.workflowName = "Quartalsabschluss";
    run.status = RunStatus::completedWithErrors;
    run.startedAt = 1'700'000'000'000;
    run.finishedAt = run.startedAt + 75'400;
    run.message = "One step failed in " + word + "; the other steps ran.";
    StepResult wrote;
    wrote.title = "Export " + word + " to CSV";
    wrote.duration = 0.2;
    wrote.message = "1 file written.";
    wrote.outputs = {StepOutput{StepOutput::Kind::file, "File", written.string()}, StepOutput{StepOutput::Kind::range, "Range", "Sheet1!A1:B2"}};
    StepResult failed = wrote;
    failed.path = {1};
    failed.index = 1;
    failed.status = StepStatus::failed;
    failed.message = "Cannot read " + word + word + ".csv";
    failed.issues = {"The folder " + word + " is missing."};
    failed.outputs.clear();
    run.stepResults = {wrote, failed};
    model->lastRun = run;
    model->liveSteps = AutomationModel::rows(run);
    model->phase = AutomationModel::Phase::finished;
    model->changed.emit();
    for (const int width : {280, 1200}) {
        SCOPED_TRACE(width);
        resizePane(width, 480);
        auto* view = find<QScrollArea>("automation-run-view");
        ASSERT_TRUE(view && view->isVisible());
        EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
        const int right = view->mapTo(pane.get(), QPoint(view->viewport()->width(), 0)).x();
        for (auto* w : view->widget()->findChildren<QWidget*>())
            if (w->isVisibleTo(view->widget()) && (qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w))) inside(w, right);
        // The run's name beside its duration, the file's name beside its buttons, and a step's title beside
        // its duration: on one line when wide, stacked when narrow.
        const auto labelled = [&](const QString& text) {
            for (auto* l : view->widget()->findChildren<QLabel*>())
                if (l->text().remove(QChar(0x200B)) == text) return static_cast<QWidget*>(l);
            return static_cast<QWidget*>(nullptr);
        };
        auto* open = view->findChild<QPushButton*>("automation-output-open");
        ASSERT_TRUE(open);
        const std::pair<QWidget*, QWidget*> pairs[] = {
            {labelled(QString::fromStdString(run.workflowName)), labelled("1 min 15 s")},
            {labelled(QString::fromStdString(written.filename().string())), open},
            {labelled(QString::fromStdString(wrote.title)), labelled("200 ms")},
        };
        for (const auto& [lead, end] : pairs) {
            ASSERT_TRUE(lead && end);
            const int leadTop = lead->mapTo(view->widget(), QPoint()).y(), endTop = end->mapTo(view->widget(), QPoint()).y();
            if (width == 280) {
                EXPECT_GE(endTop, leadTop + lead->height()) << end->objectName().toStdString();
            } else {
                EXPECT_LT(endTop, leadTop + lead->height()) << lead->accessibleName().toStdString();
                EXPECT_LE(end->parentWidget()->width() - end->geometry().right() - 1, 13) << "at the row's right end (margin and border)";
            }
        }
    }
}

// The card summary measures its text once per text and width; what it answers must be what a
// word-wrapped QLabel in the same font answers, before and after its text changes.
TEST(WrappedText, AnswersTheSizesOfAWordWrappedLabel) {
    app();
    QWidget host;
    auto* plain = WorkflowKit::label("", 11.5, DiduzUI::ZELK::Tokens::textSecondary, false, &host);
    plain->setWordWrap(true);
    plain->ensurePolished();
    WorkflowKit::WrappedText wrapped;
    const QString texts[] = {
        "",
        "A151 = typed 7",
        "Sheet1!B2:B40 by Amount, Region, a long list of columns that has to wrap onto a second line when the card is narrow",
        "Onewordthatcannotbreakanywhereatallwhateverthewidth",
        "Two lines\nof text",
        "Staff of a jiffy shelf, off-by-one/stuff, if",  // pieces that end in glyphs reaching past their advance
        "\u05D0\u05D1\u05D2 \u05D3\u05D4\u05D5 right to left, then more words to wrap \u05D6\u05D7",
        QString("word ").repeated(120),
    };
    for (const QString& text : texts) {
        plain->setText(text);
        wrapped.set(text, plain->font());
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(wrapped.sizeHint(), plain->sizeHint());
        EXPECT_EQ(wrapped.minimumSizeHint(), plain->minimumSizeHint());
        // A label that was never given a text answers no height of its own: its hint's height is used.
        const auto height = [&](int width) { return text.isEmpty() ? plain->sizeHint().height() : plain->heightForWidth(width); };
        // Asked again at each width, in both orders: a kept answer never outlives its text.
        for (const int width : {0, 40, 120, 200, 333, 520, 2000, 120, 0})
            EXPECT_EQ(wrapped.heightForWidth(width), height(width)) << "width " << width;
        const int natural = plain->sizeHint().width();
        for (int width = natural - 3; width <= natural + 24; ++width)
            EXPECT_EQ(wrapped.heightForWidth(width), height(width)) << "width " << width;
        // The narrowest width comes from whichever layout was made last.
        EXPECT_EQ(wrapped.minimumSizeHint(), plain->minimumSizeHint());
    }
    // A larger font is measured again.
    plain->setStyleSheet("QLabel { font-size: 20pt; }");
    plain->ensurePolished();
    EXPECT_TRUE(wrapped.set(plain->text(), plain->font()));
    EXPECT_FALSE(wrapped.set(plain->text(), plain->font()));
    EXPECT_EQ(wrapped.sizeHint(), plain->sizeHint());
    EXPECT_EQ(wrapped.minimumSizeHint(), plain->minimumSizeHint());
    EXPECT_EQ(wrapped.heightForWidth(150), plain->heightForWidth(150));
}

// The summary drawn from the layout that measured it is the picture drawText gives, at every width in
// turn and after its text changed, in a box that centres it or is too low for it, and in a painter that
// lays out right to left.
TEST(WrappedText, DrawsWhatDrawTextDraws) {
    app();
    QWidget host;
    auto* plain = WorkflowKit::label("", 11.5, DiduzUI::ZELK::Tokens::textSecondary, false, &host);
    plain->ensurePolished();
    const QFont font = plain->font();
    WorkflowKit::WrappedText wrapped;
    const QString texts[] = {
        "A151 = typed 7",
        "Sheet1!B2:B40 by Amount, Region, a long list of columns that has to wrap onto a second line when the card is narrow",
        "Onewordthatcannotbreakanywhereatallwhateverthewidth",
        "Two lines\nof text",
        "Staff of a jiffy shelf, off-by-one/stuff, if",
        "\u05D0\u05D1\u05D2 \u05D3\u05D4\u05D5 right to left, then more words to wrap \u05D6\u05D7",
        "tab\tstops",
    };
    const auto picture = [&](Qt::LayoutDirection direction, const QRect& box, bool own) {
        QImage image(box.right() + 12, box.bottom() + 12, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setLayoutDirection(direction);
        p.setFont(font);
        p.setPen(QColor(60, 60, 67));
        if (own) wrapped.draw(p, box);
        else p.drawText(box, WorkflowKit::WrappedText::drawFlags, wrapped.text());
        return image;
    };
    int compared = 0;
    for (const QString& text : texts) {
        EXPECT_TRUE(wrapped.set(text, font));
        for (const int width : {333, 40, 120, 200, 520, 120}) {
            SCOPED_TRACE(text.toStdString() + " at " + std::to_string(width));
            const int height = wrapped.heightForWidth(width);
            for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft})
                for (const QRect& box : {QRect(3, 2, width, height), QRect(5, 4, width, height + 9), QRect(3, 2, width, height / 2)}) {
                    EXPECT_TRUE(picture(direction, box, true) == picture(direction, box, false))
                        << (direction == Qt::LeftToRight ? "left to right, " : "right to left, ") << box.height() << " high";
                    ++compared;
                }
        }
    }
    EXPECT_EQ(compared, 7 * 6 * 2 * 3);
}

TEST(OutputFileList, OpensOnlyDocumentsWithoutAnExecuteBit) {
    TestSupport::TempDir dir{"zelk-outputs"};
    const auto make = [&](const std::string& name, int mode) {
        TestSupport::writeText(dir.path / name, "x");
        std::filesystem::permissions(dir.path / name, static_cast<std::filesystem::perms>(mode));
        return (dir.path / name).string();
    };
    EXPECT_TRUE(OutputFiles::canOpen(make("report.PDF", 0644)));
    EXPECT_FALSE(OutputFiles::canOpen(make("run.pdf", 0755)));
    EXPECT_FALSE(OutputFiles::canOpen(make("script.sh", 0644)));
    EXPECT_FALSE(OutputFiles::canOpen((dir.path / "gone.csv").string()));
    EXPECT_EQ(OutputFiles::icon("a.JSONL"), "doc.plaintext");
    EXPECT_EQ(OutputFiles::icon("a.xlsx"), "tablecells");
}

}  // namespace
