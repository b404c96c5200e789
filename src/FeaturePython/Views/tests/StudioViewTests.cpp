// The studio's widgets on the offscreen platform over a model with a fake runner: the console following
// output without rebuilding its text, the run key in the editor, the guidance when no interpreter was
// found, the restricted-mode question, the interpreter panel, table insertion and the changes tab's undo,
// and a plot copied as PNG.

#include <algorithm>
#include <cmath>
#include <map>

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitterHandle>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include "DiduzAutomation/Store/PythonScripts.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzPython/PythonAudit.hpp"
#include "DiduzUI/Grid/GridModel.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "FeaturePython/Views/CodeEditorView.hpp"
#include "FeaturePython/Views/ConsoleView.hpp"
#include "FeaturePython/Views/StudioLayout.hpp"
#include "FeaturePython/Views/StudioResults.hpp"
#include "FeaturePython/Views/StudioView.hpp"
#include "FeaturePython/tests/StudioFixture.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace FeaturePython;
using namespace FeaturePython::Testing;
using namespace FeaturePython::Views;
using DiduzPython::PythonRunResult;
using DiduzPython::PythonStream;

std::string pngOf(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The colour most of a symbol's opaque pixels are drawn in.
QColor dominantColour(const QImage& image) {
    std::map<QRgb, int> seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); c.alpha() == 255) ++seen[c.rgb()];
    if (seen.empty()) return {};
    return QColor(std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) {
                      return a.second < b.second;
                  })->first);
}

DiduzPython::PythonWrite block(std::string anchor, std::vector<std::vector<DiduzPython::PythonCell>> rows,
                               std::optional<std::string> sheet = std::nullopt) {
    DiduzPython::PythonWrite w;
    w.sheet = std::move(sheet);
    w.anchorA1 = std::move(anchor);
    w.rows = std::move(rows);
    return w;
}

struct Studio : ::testing::Test, StudioFixture {
    QApplication& application = DiduzUITest::app();
    std::shared_ptr<PythonStudioModel> m = model();
    std::unique_ptr<PythonStudioView> view;

    void SetUp() override {
        view = std::make_unique<PythonStudioView>(m);
        view->resize(1100, 760);
        view->show();
        QApplication::processEvents();
    }
    void pump(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < end) {
            main.processPending();
            QApplication::processEvents();
        }
    }
    void runToEnd() {
        pump([&] { return !m->isRunning(); });
        QApplication::processEvents();
    }
};

TEST_F(Studio, TheConsoleAppendsAtTheEndWithoutResettingItsDocument) {
    runner->body = [](auto, auto&, auto, auto*, const OutputHandler& out) {
        for (int i = 0; i < 300; ++i) out(PythonStream::stdout_, std::string(100, 'a' + i % 26) + "\n");
        out(PythonStream::stderr_, "warning\n");
        return PythonRunResult{};
    };
    auto* console = view->results()->console();
    QTextDocument* document = console->document();
    int resets = 0;
    QObject::connect(document, &QTextDocument::contentsChange, [&](int from, int removed, int) {
        if (removed > 0 && from == 0) ++resets;
    });
    m->run();
    runToEnd();
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(console->toPlainText().toStdString() == m->consoleText());  // compared quietly: 30 kB of text
    m->clearConsole();
    EXPECT_TRUE(console->toPlainText().isEmpty());
}

// Lines of a mebibyte, one arriving in many pieces and one at once, are drawn cut with an ellipsis and
// never laid out whole, while the model keeps every character for Copy; the lines after them are drawn
// whole, and the window still answers.
TEST_F(Studio, LongLinesAreDrawnCutAndKeptWholeForCopying) {
    const std::size_t mebibyte = std::size_t{1} << 20;
    runner->body = [mebibyte](auto, auto&, auto, auto*, const OutputHandler& out) {
        for (int i = 0; i < 16; ++i) out(PythonStream::stdout_, std::string(mebibyte / 16, 'x'));
        out(PythonStream::stdout_, "\nshort line\n");
        out(PythonStream::stderr_,
            std::string(mebibyte / 2, 'e') + std::string(mebibyte / 6, 'y') + "\u00e9\n");
        out(PythonStream::stdout_, "last\n");
        return PythonRunResult{};
    };
    auto* console = view->results()->console();
    m->run();
    runToEnd();
    ASSERT_FALSE(m->isRunning());
    const std::string whole = m->consoleText();
    EXPECT_NE(whole.find(std::string(mebibyte, 'x') + "\nshort line\n"), std::string::npos);
    EXPECT_NE(whole.find(std::string(mebibyte / 6, 'y') + "\u00e9\nlast\n"), std::string::npos);
    // What is drawn: no line longer than the limit and its ellipsis; the cut lines begin with their text.
    const QString cut = QString::fromUtf8(ConsoleView::cutMarker);
    QStringList cutLines;
    for (auto block = console->document()->begin(); block.isValid(); block = block.next()) {
        EXPECT_LE(block.length(), ConsoleView::maxDrawnLineUnits + cut.size() + 1);
        if (block.text().endsWith(cut)) cutLines << block.text();
    }
    ASSERT_EQ(cutLines.size(), 2);
    EXPECT_EQ(cutLines[0], QString(ConsoleView::maxDrawnLineUnits, 'x') + cut);
    EXPECT_EQ(cutLines[1], QString(ConsoleView::maxDrawnLineUnits, 'e') + cut);
    const QString drawn = console->toPlainText();
    EXPECT_TRUE(drawn.contains("\nshort line\n"));
    EXPECT_TRUE(drawn.endsWith("last\n") || drawn.contains("\nlast\n"));
    // Copy takes the whole text, not what is drawn.
    auto* copy = view->results()->findChild<QToolButton*>("python-copy-console");
    ASSERT_TRUE(copy);
    m->setTab(StudioTab::console);
    QApplication::processEvents();
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text().size(), QString::fromStdString(whole).size());
    // The window answers: a new run starts and writes below.
    runner->body = [](auto, auto&, auto, auto*, const OutputHandler& out) {
        out(PythonStream::stdout_, "again\n");
        return PythonRunResult{};
    };
    m->run();
    runToEnd();
    EXPECT_TRUE(console->toPlainText().contains("again\n"));
}

TEST_F(Studio, CtrlReturnInTheEditorRunsTheScriptAndAnErrorLineIsMarked) {
    runner->body = [](auto, auto&, auto, auto*, auto&) {
        PythonRunResult r;
        r.exitStatus = 1;
        r.error = DiduzPython::PythonErrorInfo{"NameError", "name 'x' is not defined", "", 1};
        return r;
    };
    auto* chip = view->findChild<QLabel*>("python-status");
    ASSERT_TRUE(chip);
    EXPECT_FALSE(chip->isVisibleTo(view.get())) << "nothing is shown before a run";
    auto* editor = view->editor();
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    runToEnd();
    EXPECT_EQ(runner->runs, 1);
    // The status chip shows the failure's message.
    EXPECT_TRUE(chip->isVisibleTo(view.get())) << "shown once a run ended";
    EXPECT_TRUE(chip->toolTip().contains("name 'x' is not defined")) << chip->toolTip().toStdString();
    EXPECT_EQ(m->errorLine(), 1);
    EXPECT_EQ(view->codeView()->editor().errorLine(), 1);
    EXPECT_EQ(editor->toPlainText(), "print('hi')\n");  // the key inserted nothing
}

// Run and Stop take turns in the toolbar's first place, Stop in red while the script runs, and the toolbar
// names the script being edited.
TEST_F(Studio, RunAndStopShareOnePlaceAndTheToolbarNamesTheScript) {
    auto* run = view->findChild<QPushButton*>("python-run");
    auto* stop = view->findChild<QPushButton*>("python-stop");
    auto* name = view->findChild<QLabel*>("python-script-name");
    ASSERT_TRUE(run && stop && name);
    ASSERT_TRUE(m->selected());
    EXPECT_EQ(name->text().toStdString(), m->selected()->name);
    EXPECT_TRUE(name->isVisible());
    m->rename(m->selected()->id, "Quarterly clean-up");
    QApplication::processEvents();
    EXPECT_EQ(name->text(), "Quarterly clean-up");

    auto gate = std::make_shared<Gate>();
    runner->body = [gate](auto, auto&, std::stop_token stop, auto*, auto&) {
        PythonRunResult r;
        r.cancelled = !gate->wait(stop);
        return r;
    };
    const struct {
        bool running;
    } phases[] = {{false}, {true}, {false}};
    for (const auto& phase : phases) {
        if (phase.running) {
            m->run();
            pump([&] { return m->isRunning(); });
            QApplication::processEvents();
        } else if (m->isRunning()) {
            stop->click();
            runToEnd();
        }
        EXPECT_EQ(run->isVisible(), !phase.running);
        EXPECT_EQ(stop->isVisible(), phase.running);
    }
    // Stop is filled with the danger colour.
    EXPECT_TRUE(stop->styleSheet().contains(color(DiduzUI::ZELK::Tokens::danger).mid(1), Qt::CaseInsensitive))
        << stop->styleSheet().toStdString();
    EXPECT_TRUE(run->isEnabled());
    m->setInterpreters({});
    QApplication::processEvents();
    EXPECT_FALSE(run->isEnabled());  // nothing to run it with
}

TEST_F(Studio, NoInterpreterShowsTheGuidanceAndRescanBringsTheStudioBack) {
    m->setInterpreters({});
    QApplication::processEvents();
    EXPECT_TRUE(view->showsGuidance());
    auto* rescan = view->findChild<QPushButton*>("python-rescan");
    ASSERT_TRUE(rescan);
    rescan->click();
    EXPECT_FALSE(rescan->isEnabled());
    pump([&] { return !m->isDiscovering(); });
    QApplication::processEvents();
    EXPECT_FALSE(view->showsGuidance());
}

TEST_F(Studio, ChoosingAnInterpreterSaysWhatToPick) {
    m->setInterpreters({});
    QApplication::processEvents();
    QPushButton* choose = nullptr;
    for (auto* b : view->findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8("Choose\u2026")) choose = b;
    ASSERT_TRUE(choose);
    QString title, accept, message;
    QTimer::singleShot(0, [&] {
        for (auto* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) {
                title = dialog->windowTitle();
                accept = dialog->labelText(QFileDialog::Accept);
                if (auto* label = dialog->findChild<QLabel*>("python-interpreter-chooser-message")) message = label->text();
                dialog->reject();
            }
    });
    choose->click();
    EXPECT_EQ(title, "Choose a Python Interpreter");
    EXPECT_EQ(accept, "Choose");
    EXPECT_EQ(message, "Select a python3 executable (for example inside a virtual environment's bin folder).");
}

TEST_F(Studio, TurningRestrictedModeOffAsksFirstAndCancelKeepsItOn) {
    PythonStudioModel::unrestrictedConfirmedThisSession() = false;
    auto* control = view->findChild<QToolButton*>("python-restricted");
    ASSERT_TRUE(control);
    EXPECT_EQ(control->text(), "Restricted");
    control->click();
    QApplication::processEvents();
    auto* question = view->findChild<QMessageBox*>("python-unrestricted");
    ASSERT_TRUE(question);
    question->reject();
    QApplication::processEvents();
    EXPECT_TRUE(m->restricted());
    EXPECT_FALSE(m->showUnrestrictedConfirmation());
    control->click();
    QApplication::processEvents();
    question = view->findChild<QMessageBox*>("python-unrestricted");
    ASSERT_TRUE(question);
    for (auto* b : question->buttons())
        if (b->text() == "Run Without Restrictions") b->click();
    QApplication::processEvents();
    EXPECT_FALSE(m->restricted());
    EXPECT_EQ(control->text(), "Unrestricted");
    PythonStudioModel::unrestrictedConfirmedThisSession() = false;
}

// What the user types in the time-limit field is taken once Return is pressed; a limit under one second
// or over a day becomes the nearer bound, in the field and in the model.
TEST_F(Studio, TheTimeLimitTakesWhatIsTypedWithinASecondAndADay) {
    auto* field = view->findChild<QDoubleSpinBox*>("python-timeout");
    ASSERT_TRUE(field);
    struct Case {
        const char* typed;
        double kept;
        const char* shown;
    } cases[] = {{"0", 1, "1"},         {"100000", 86400, "86400"}, {"-5", 1, "1"}, {"120", 120, "120"},
                 {"86400", 86400, "86400"}, {"1", 1, "1"},           {"1.6", 1.6, "2"}, {"2.4", 2.4, "2"},
                 {"0.4", 1, "1"}};
    for (const auto& c : cases) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_DOUBLE_EQ(m->timeout(), c.kept) << c.typed;
        EXPECT_DOUBLE_EQ(field->value(), c.kept) << c.typed;
        EXPECT_EQ(field->text(), c.shown) << c.typed;
    }
}

TEST_F(Studio, TheInterpreterMenuChoosesAmongTheFoundInterpreters) {
    auto other = fakeInterpreter("/opt/py/bin/python3");
    other.version = "3.12.4";
    other.packages["pandas"] = "2.2.3";
    m->setInterpreters({fakeInterpreter(), other});
    QApplication::processEvents();
    auto* menu = view->findChild<QToolButton*>("python-interpreter");
    ASSERT_TRUE(menu && menu->menu());
    const auto items = [&] {
        QList<QAction*> entries;
        for (QAction* a : menu->menu()->actions())
            if (!a->isSeparator()) entries.push_back(a);
        return entries;
    };
    ASSERT_GE(items().size(), 3);
    EXPECT_TRUE(items()[1]->text().startsWith("Python 3.12.4"));
    items()[1]->trigger();
    QApplication::processEvents();
    EXPECT_EQ(m->interpreterPath(), "/opt/py/bin/python3");
    items()[0]->trigger();
    QApplication::processEvents();
    EXPECT_EQ(m->interpreterPath(), "/usr/bin/python3");
    // A screen reader hears the menu by what it chooses and the symbol-only rescan button by what it does.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(menu)->text(QAccessible::Name), "Python interpreter");
    auto* rescan = view->findChild<QWidget*>("python-interpreter-rescan");
    ASSERT_TRUE(rescan);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(rescan)->text(QAccessible::Name), "Rescan for Python interpreters");
}

TEST_F(Studio, ATableCardInsertsAndTheChangesTabUndoesOnlyWhileItIsTheNextStep) {
    runner->body = [](auto, auto&, auto, auto*, auto&) {
        PythonRunResult r;
        DiduzPython::PythonTablePreview t;
        t.name = "Totals";
        t.columns = {{"Region", "object"}, {"Units", "int64"}};
        t.rows = {{"East", "12"}, {"West", "7"}};
        t.rowCount = 2;
        t.columnCount = 2;
        r.tables = {t};
        r.figureBytes = {pngOf(40, 30)};
        r.figureTitles = {"Units"};
        return r;
    };
    m->run();
    runToEnd();
    EXPECT_EQ(m->tab(), StudioTab::plots);
    pump([&] { return !view->results()->shownFigure().isNull(); });
    EXPECT_EQ(view->results()->shownFigure().width(), 40);
    // Its pixel size, and the switch between fitting it to the pane and its actual size.
    EXPECT_EQ(view->findChild<QLabel*>("python-figure-size")->text(), "40 × 30 px");
    // The picture is heard by the figure's title.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view->findChild<QLabel*>("python-figure"))->text(QAccessible::Name), "Units");
    // Its lists are named by what they hold.
    for (const auto& [id, name] : {std::pair{"python-scripts", "Scripts"}, {"python-changes", "Changes"}, {"python-history", "History"}})
        EXPECT_EQ(QAccessible::queryAccessibleInterface(view->findChild<QWidget*>(id))->text(QAccessible::Name), name) << id;
    // The sidebar's header is the window's section header: shown in capitals, a heading read as written.
    auto* scriptsHeader = view->findChild<QLabel*>("python-scripts-header");
    ASSERT_TRUE(scriptsHeader);
    EXPECT_EQ(scriptsHeader->text(), "SCRIPTS");
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(scriptsHeader);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), "Scripts");
    auto* actual = view->findChild<QToolButton*>("python-figure-actual-size");
    ASSERT_TRUE(actual);
    EXPECT_EQ(actual->toolTip(), "Actual size");
    actual->click();
    EXPECT_TRUE(view->results()->actualSize());
    EXPECT_EQ(actual->toolTip(), "Zoom to fit");
    EXPECT_EQ(view->findChild<QLabel*>("python-figure")->pixmap().size(), QSize(40, 30));
    actual->click();
    EXPECT_FALSE(view->results()->actualSize());
    view->results()->copyFigure();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->data("image/png").startsWith("\x89PNG"));
    // Saved under its title, the bytes unchanged; a place that refuses the file is said so, and the
    // studio stays as it was.
    EXPECT_EQ(view->results()->suggestedFigureName(), "Units.png");
    TestSupport::TempDir folder("zelk-python-plots");
    EXPECT_EQ(view->results()->saveFigure(QString::fromStdString((folder / "units.png").string())), std::nullopt);
    EXPECT_EQ(TestSupport::readText(folder / "units.png"), pngOf(40, 30));
    const auto refused = view->results()->saveFigure(QString::fromStdString((folder / "missing" / "units.png").string()));
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("could not be saved to \u201Cunits.png\u201D"), std::string::npos) << *refused;
    m->showAlert(*refused);
    EXPECT_EQ(m->alert(), refused);
    m->dismissAlert();

    // A history row says how a run went and with what: mode, Python and the code's fingerprint.
    const std::string hash(64, 'a');
    DiduzPython::PythonAuditLog(environment().support).record(DiduzPython::PythonAuditEntry::make(
        "Book", "Totals", hash, "/usr/bin/python3", "3.11.2", false, 0.25, 0, DiduzPython::PythonAuditEntry::Outcome::ok, "", 0, false));
    m->run();
    runToEnd();
    m->setTab(StudioTab::history);
    QApplication::processEvents();
    auto* history = view->findChild<QListWidget*>("python-history");
    ASSERT_TRUE(history);
    ASSERT_GE(history->count(), 1);
    const QString row =
        history->item(0)->data(Qt::AccessibleTextRole).toString();  // what a screen reader hears
    for (const char* part : {"Totals", "Succeeded", "Unrestricted", "Python 3.11.2", "aaaaaaaaaa", "250 ms"})
        EXPECT_TRUE(row.contains(QString::fromUtf8(part))) << part << " in " << row.toStdString();
    EXPECT_FALSE(row.contains(QString::fromStdString(std::string(11, 'a'))));
    auto* fingerprint =
        history->itemWidget(history->item(0))->findChild<QLabel*>("python-history-fingerprint");
    ASSERT_TRUE(fingerprint);
    EXPECT_EQ(fingerprint->toolTip().toStdString(), "SHA-256 of the code: " + hash);

    auto* insert = view->findChild<QPushButton*>("python-insert-table");
    ASSERT_TRUE(insert);
    insert->click();
    QApplication::processEvents();
    EXPECT_EQ(session->workbook().sheets[0]->value(0, 0).textView(), "Region");
    auto* undo = view->results()->undoButton();
    m->setTab(StudioTab::changes);
    QApplication::processEvents();
    EXPECT_TRUE(undo->isVisible());
    session->perform("Other", DiduzUI::MutationOrigin::interface, [](DiduzCore::CalcEngine& e) {
        e.set(0, 5, 5, DiduzCore::CellInput::value(DiduzCore::Value::num(1)));
    });
    m->setTab(StudioTab::console);
    m->setTab(StudioTab::changes);
    QApplication::processEvents();
    EXPECT_FALSE(undo->isVisible());
    session->undo();
    m->setTab(StudioTab::console);
    m->setTab(StudioTab::changes);
    QApplication::processEvents();
    EXPECT_FALSE(undo->isVisible());  // the history moved: the studio does not guess
}

// The console tab: its empty state, Clear and Copy (shown only on that tab, also when it is empty), and
// the other tabs' counts and empty states.
TEST_F(Studio, TabsCountTheirItemsAndTheConsoleClearsAndCopies) {
    auto* results = view->results();
    auto visible = [&](const char* name) {
        auto* w = results->findChild<QWidget*>(name);
        return w && w->isVisibleTo(results);
    };
    m->clearConsole();
    m->setTab(StudioTab::console);
    QApplication::processEvents();
    EXPECT_TRUE(visible("python-console-empty"));
    auto* clear = results->findChild<QToolButton*>("python-clear-console");
    auto* copy = results->findChild<QToolButton*>("python-copy-console");
    ASSERT_TRUE(clear && copy);
    EXPECT_TRUE(clear->isVisibleTo(results) && copy->isVisibleTo(results));
    EXPECT_EQ(clear->toolTip(), "Clear console");
    EXPECT_EQ(copy->toolTip(), "Copy console output");
    // What screen readers hear: the console by its name, and the studio's symbol-only buttons by their tips.
    EXPECT_EQ(results->findChild<QWidget*>("python-console")->accessibleName(), "Console output");
    for (const auto& [name, said] : {std::pair{"python-new-script", "New script"}, std::pair{"python-restricted-info", "What restricted mode enforces"}})
        EXPECT_EQ(view->findChild<QWidget*>(name)->accessibleName().toStdString(), said) << name;
    const auto revision = m->console().revision();
    clear->click();
    EXPECT_GT(m->console().revision(), revision) << "clearing an empty console still counts";
    QApplication::clipboard()->setText("earlier");
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "") << "an empty console copies as empty text";

    runner->body = [](auto, auto&, auto, auto*, const OutputHandler& out) {
        out(PythonStream::stdout_, "total 42\n");
        PythonRunResult r;
        DiduzPython::PythonTablePreview t;
        t.name = "T";
        r.tables = {t};
        r.figureBytes = {pngOf(20, 10), pngOf(30, 10)};
        r.figureTitles = {"A", "B"};
        r.writes = {block("B2", {{DiduzPython::PythonCell{1.0}, DiduzPython::PythonCell{2.0}}, {DiduzPython::PythonCell{3.0}, DiduzPython::PythonCell{4.0}}}, "Sheet2")};
        return r;
    };
    m->run();
    runToEnd();
    m->setTab(StudioTab::console);
    QApplication::processEvents();
    EXPECT_FALSE(visible("python-console-empty"));
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), m->consoleText());
    EXPECT_TRUE(QApplication::clipboard()->text().contains("total 42"));
    clear->click();
    QApplication::processEvents();
    EXPECT_TRUE(visible("python-console-empty")) << "cleared: the empty state at once";

    struct Count {
        StudioTab tab;
        const char* badge;
        int count;
    } counts[] = {{StudioTab::console, "python-tab-count-console", 0}, {StudioTab::tables, "python-tab-count-tables", 1},
                  {StudioTab::plots, "python-tab-count-plots", 2},     {StudioTab::changes, "python-tab-count-changes", 1},
                  {StudioTab::history, "python-tab-count-history", 0}};
    for (const auto& c : counts) {
        EXPECT_EQ(results->count(c.tab), c.count) << c.badge;
        auto* badge = results->findChild<QLabel*>(c.badge);
        ASSERT_TRUE(badge) << c.badge;
        EXPECT_EQ(badge->isVisibleTo(results), c.count > 0) << c.badge;
        if (c.count > 0) {
            EXPECT_EQ(badge->text(), QString::number(c.count));
        }
    }
    m->setTab(StudioTab::tables);
    QApplication::processEvents();
    EXPECT_FALSE(clear->isVisibleTo(results)) << "Clear and Copy belong to the console tab";
    // Narrow, only the selected tab keeps its title; the others keep their symbol, count and tooltip.
    auto* bar = results->findChild<QTabBar*>();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(results->compactTabs());
    view->resize(520, 760);
    QApplication::processEvents();
    EXPECT_TRUE(results->compactTabs());
    for (int i = 0; i < bar->count(); ++i) {
        EXPECT_EQ(bar->tabText(i).isEmpty(), i != bar->currentIndex()) << i;
        EXPECT_FALSE(bar->tabIcon(i).isNull()) << i;
        EXPECT_FALSE(bar->tabToolTip(i).isEmpty()) << i;
    }
    view->resize(1100, 760);
    QApplication::processEvents();
    EXPECT_FALSE(results->compactTabs());
    EXPECT_EQ(bar->tabText(0), "Console");
}

// With two or more figures a numbered chooser picks the one shown; the choice holds until a new run
// brings its own figures, whose first is shown. One figure is named by its title; none shows the empty
// state.
TEST_F(Studio, APickerChoosesAmongSeveralFigures) {
    auto titles =
        std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a/b/c", "second", "third"});
    runner->body = [titles](auto, auto&, auto, auto*, auto&) {
        PythonRunResult r;
        for (std::size_t i = 0; i < titles->size(); ++i)
            r.figureBytes.push_back(pngOf(20 + 10 * static_cast<int>(i), 10));
        r.figureTitles = *titles;
        return r;
    };
    auto* results = view->results();
    auto* picker = results->findChild<QComboBox*>("python-figure-picker");
    auto* title = results->findChild<QLabel*>("python-figure-title");
    ASSERT_TRUE(picker && title);
    m->run();
    runToEnd();
    m->setTab(StudioTab::plots);
    QApplication::processEvents();
    EXPECT_TRUE(picker->isVisibleTo(results));
    EXPECT_FALSE(title->isVisibleTo(results));
    ASSERT_EQ(picker->count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(picker->itemText(i).toStdString(),
                  std::to_string(i + 1) + ". " + (*titles)[static_cast<std::size_t>(i)]);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(picker)->text(QAccessible::Name), "Plots");
    picker->setCurrentIndex(1);
    pump([&] { return results->shownFigure().width() == 30; });
    EXPECT_EQ(results->shownFigure().width(), 30);
    EXPECT_EQ(results->suggestedFigureName(), "second.png");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(results->findChild<QLabel*>("python-figure"))
                  ->text(QAccessible::Name),
              "second");

    struct Next {
        std::vector<std::string> titles;
        bool picker;
        const char* shown;
    } runs[] = {{{"x", "y"}, true, "x"}, {{"only"}, false, "only"}, {{}, false, ""}};
    for (const auto& next : runs) {
        *titles = next.titles;
        m->run();
        runToEnd();
        m->setTab(StudioTab::plots);
        QApplication::processEvents();
        EXPECT_EQ(picker->isVisibleTo(results), next.picker) << next.shown;
        EXPECT_EQ(title->isVisibleTo(results), !next.picker && !next.titles.empty()) << next.shown;
        EXPECT_EQ(results->findChild<QWidget*>("python-plots-empty")->isVisibleTo(results),
                  next.titles.empty());
        if (next.picker) {
            EXPECT_EQ(picker->currentIndex(), 0);
        } else if (!next.titles.empty()) {
            EXPECT_EQ(title->text(), next.shown);
        }
    }
}

// With the numbered list open, an entry a screen reader selects (its toggle action) is chosen as a click
// chooses it: its figure is shown and the list closes. Moving through the list with the keys chooses
// nothing until Return.
TEST_F(Studio, AnEntryAScreenReaderSelectsInThePlotsListIsChosen) {
    runner->body = [](auto, auto&, auto, auto*, auto&) {
        PythonRunResult r;
        r.figureBytes = {pngOf(20, 10), pngOf(30, 10)};
        r.figureTitles = {"a/b/c", "second"};
        return r;
    };
    auto* results = view->results();
    auto* picker = results->findChild<QComboBox*>("python-figure-picker");
    ASSERT_NE(picker, nullptr);
    m->run();
    runToEnd();
    m->setTab(StudioTab::plots);
    QApplication::processEvents();
    ASSERT_EQ(picker->count(), 2);
    ASSERT_EQ(picker->currentIndex(), 0);

    picker->showPopup();
    QApplication::processEvents();
    ASSERT_TRUE(picker->view()->isVisible());
    QTest::keyClick(picker->view(), Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(picker->currentIndex(), 0) << "moving through the list chooses nothing";
    EXPECT_TRUE(picker->view()->isVisible());
    QTest::keyClick(picker->view(), Qt::Key_Up);
    QApplication::processEvents();

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(picker->view());
    ASSERT_NE(list, nullptr);
    QAccessibleInterface* entry = nullptr;
    for (int i = 0; i < list->childCount(); ++i)
        if (auto* c = list->child(i); c && c->text(QAccessible::Name) == "2. second") entry = c;
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->actionInterface(), nullptr);
    entry->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    pump([&] { return picker->currentIndex() == 1 && !picker->view()->isVisible(); });
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_FALSE(picker->view()->isVisible());
    pump([&] { return results->shownFigure().width() == 30; });
    EXPECT_EQ(results->shownFigure().width(), 30);
}

// A history row in columns: the time with seconds, the outcome's badge, the script (an em dash when it has
// no name) over its detail, the duration, the mode's symbol, the Python and the fingerprint.
TEST_F(Studio, AHistoryRowLaysOutWhenHowAndWithWhatARunWent) {
    using O = DiduzPython::PythonAuditEntry::Outcome;
    struct Case {
        O outcome;
        const char* script;
        const char* detail;
        double seconds;
        bool restricted;
        const char* label;
        const char* duration;
        const char* mode;
    } cases[] = {
        {O::ok, "Totals", "", 0.25, true, "Succeeded", "250 ms", "Restricted mode"},
        {O::error, "", "NameError: x", 0.9996, false, "Failed", "1000 ms", "Unrestricted"},
        {O::timeout, "Long", "", 12.5, true, "Timed out", "12.50 s", "Restricted mode"},
        {O::cancelled, "S", "", 1, true, "Stopped", "1.00 s", "Restricted mode"},
        {O::killed, "K", "", 1, true, "Killed", "1.00 s", "Restricted mode"},
        {O::refused, "R", "", 0, true, "Refused", "0 ms", "Restricted mode"},
    };
    DiduzPython::PythonAuditLog log(environment().support);
    const std::string hash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    // Recorded oldest first: the history lists the newest first.
    for (auto c = std::rbegin(cases); c != std::rend(cases); ++c)
        log.record(DiduzPython::PythonAuditEntry::make("Book", c->script, hash, "/usr/bin/python3", "3.11.2",
                                                       c->restricted, c->seconds, 0, c->outcome, c->detail, 0,
                                                       false));
    m->setTab(StudioTab::history);
    m->refreshHistory();
    QApplication::processEvents();
    auto* history = view->findChild<QListWidget*>("python-history");
    ASSERT_TRUE(history);
    ASSERT_EQ(history->count(), static_cast<int>(std::size(cases)));
    const auto text = [](QWidget* row, const char* name) {
        auto* label = row->findChild<QLabel*>(name);
        return label ? label->text().toStdString() : std::string("(none)");
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        auto* row = history->itemWidget(history->item(static_cast<int>(i)));
        ASSERT_TRUE(row);
        const QString time = row->findChild<QLabel*>("python-history-time")->text();
        EXPECT_TRUE(QRegularExpression("\\d:\\d\\d:\\d\\d").match(time).hasMatch())
            << time.toStdString() << " has its seconds";
        EXPECT_EQ(text(row, "python-history-outcome"), c.label);
        EXPECT_EQ(text(row, "python-history-script"), *c.script ? c.script : "\u2014");
        EXPECT_EQ(text(row, "python-history-detail"), *c.detail ? c.detail : "(none)")
            << "one line without detail";
        EXPECT_EQ(text(row, "python-history-duration"), c.duration);
        EXPECT_EQ(row->findChild<QLabel*>("python-history-mode")->toolTip().toStdString(), c.mode);
        EXPECT_FALSE(row->findChild<QLabel*>("python-history-mode")->pixmap().isNull());
        EXPECT_EQ(text(row, "python-history-python"), "Python 3.11.2");
        EXPECT_EQ(text(row, "python-history-fingerprint"), "0123456789");
        const struct {
            const char* name;
            int width;
        } widths[] = {{"python-history-time", 128},
                      {"python-history-duration", 56},
                      {"python-history-mode", 20},
                      {"python-history-python", 82},
                      {"python-history-fingerprint", 80}};
        for (const auto& w : widths) EXPECT_EQ(row->findChild<QLabel*>(w.name)->width(), w.width) << w.name;
        // One element on the bus, its parts read together.
        auto* onBus = QAccessible::queryAccessibleInterface(history)->child(static_cast<int>(i));
        ASSERT_TRUE(onBus);
        EXPECT_EQ(onBus->childCount(), 0);
        EXPECT_TRUE(onBus->text(QAccessible::Name).contains(QString::fromUtf8(c.label)))
            << onBus->text(QAccessible::Name).toStdString();
    }
    // The time: the locale's short date, then hours, minutes and seconds.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime at(QDate(2026, 3, 14), QTime(15, 9, 26));
    // (Locale data of some Qt versions put a narrow space before PM.)
    EXPECT_EQ(historyTime(at.toSecsSinceEpoch(), english).replace(QChar(0x202F), u' '), "3/14/26 3:09:26 PM");
}

// A table card: the name, the whole result's size, the kind, the insert button; a header row of names and
// dtypes over at most 60 rows, 27 points plus 25 a row high up to 260; and a footnote when the preview
// holds only part of the result.
TEST_F(Studio, ATableCardShowsItsPreviewAndSaysWhenItIsPartial) {
    struct Case {
        const char* name;
        std::string kind;
        int rows;
        std::int64_t rowCount;
        bool truncated;
        int shown, height;
        const char* footnote;  // empty: none
    } cases[] = {
        {"none", "", 0, 0, false, 0, 27, ""},
        {"nine", "DataFrame", 9, 9, false, 9, 252, ""},
        {"ten", "DataFrame", 10, 10, false, 10, 260, ""},
        {"sixty", "DataFrame", 60, 60, false, 60, 260, ""},
        {"sixty-one", "DataFrame", 61, 61, false, 60, 260, "Preview of the first 60 of 61 rows."},
        {"cut", "Series", 5, 500, true, 5, 152, "Preview of the first 5 of 500 rows."},
    };
    runner->body = [&cases](auto, auto&, auto, auto*, auto&) {
        PythonRunResult r;
        for (const auto& c : cases) {
            DiduzPython::PythonTablePreview t;
            t.name = c.name;
            t.kind = c.kind;
            t.columns = {{"idx", "index"}, {"Region", "object"}, {"n", ""}};
            for (int i = 0; i < c.rows; ++i) t.rows.push_back({std::to_string(i), "East", "1.50"});
            t.rowCount = c.rowCount;
            t.columnCount = 3;
            t.truncated = c.truncated;
            r.tables.push_back(t);
        }
        return r;
    };
    m->run();
    runToEnd();
    m->setTab(StudioTab::tables);
    QApplication::processEvents();
    const auto cards = view->results()->findChildren<QFrame*>("python-table-card");
    ASSERT_EQ(cards.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        auto* card = cards[static_cast<qsizetype>(i)];
        EXPECT_EQ(card->findChild<QLabel*>("python-table-name")->text(), c.name);
        EXPECT_EQ(card->findChild<QLabel*>("python-table-size")->text(),
                  QString::fromUtf8("%1 × 3").arg(c.rowCount))
            << c.name;
        auto* kind = card->findChild<QLabel*>("python-table-kind");
        EXPECT_EQ(kind ? kind->text().toStdString() : std::string(), c.kind) << c.name;
        auto* insert = card->findChild<QPushButton*>("python-insert-table");
        ASSERT_TRUE(insert);
        EXPECT_EQ(insert->text(), "Insert at selection");
        EXPECT_EQ(insert->toolTip(),
                  "Writes the previewed rows at the active cell. To write all the data, call .write() in the "
                  "script.");
        auto* table = card->findChild<QTableWidget*>("python-table-preview");
        ASSERT_TRUE(table);
        EXPECT_EQ(table->rowCount(), c.shown) << c.name;
        EXPECT_EQ(table->height(), c.height) << c.name;
        const QStringList headers{table->horizontalHeaderItem(0)->text(),
                                  table->horizontalHeaderItem(1)->text(),
                                  table->horizontalHeaderItem(2)->text()};
        EXPECT_EQ(headers, (QStringList{"idx", QString::fromUtf8("Region  ·  object"), "n"})) << c.name;
        if (c.shown > 0) {
            EXPECT_EQ(table->item(0, 2)->text(), "1.50") << "shown as sent";
        }
        auto* footnote = card->findChild<QLabel*>("python-table-footnote");
        EXPECT_EQ(footnote != nullptr, *c.footnote != 0) << c.name;
        if (footnote) {
            EXPECT_EQ(footnote->text().toStdString(),
                      std::string(c.footnote) +
                          " To put the whole result in the sheet, call .write() in the script.");
        }
    }
}

// While a run goes on the chip shows a spinner and the seconds since the start, with one decimal and
// never in minutes, and counts on as the run goes.
TEST_F(Studio, TheRunningChipCountsTheSeconds) {
    struct Case {
        std::optional<double> started;
        double now;
        const char* text;
    } cases[] = {{100.0, 100.04, "Running 0.0 s"},
                 {100.0, 101.26, "Running 1.3 s"},
                 {100.0, 175.0, "Running 75.0 s"},
                 {std::nullopt, 175.0, "Running 0.0 s"},
                 {100.0, 99.0, "Running 0.0 s"}};
    for (const auto& c : cases) EXPECT_EQ(runningText(c.started, c.now), c.text) << c.now;

    auto gate = std::make_shared<Gate>();
    runner->body = [gate](auto, auto&, std::stop_token stop, auto*, auto&) {
        PythonRunResult r;
        r.cancelled = !gate->wait(stop);
        return r;
    };
    auto* chip = view->findChild<QLabel*>("python-status");
    auto* spinner = view->findChild<QWidget*>("python-status-spinner");
    ASSERT_TRUE(chip && spinner);
    m->run();
    pump([&] { return m->isRunning(); });
    QApplication::processEvents();
    const QRegularExpression seconds(QString::fromUtf8("^Running \\d+\\.\\d s$"));
    EXPECT_TRUE(seconds.match(chip->text()).hasMatch()) << chip->text().toStdString();
    EXPECT_TRUE(spinner->isVisibleTo(view.get()));
    const QString first = chip->text();
    pump([&] { return chip->text() != first; });  // redrawn as time goes on
    EXPECT_NE(chip->text(), first);
    EXPECT_TRUE(seconds.match(chip->text()).hasMatch()) << chip->text().toStdString();
    view->findChild<QPushButton*>("python-stop")->click();
    runToEnd();
    EXPECT_FALSE(spinner->isVisibleTo(view.get()));
    EXPECT_FALSE(chip->text().startsWith("Running"));
}

// However narrow the results area, every tab stays within reach: the area keeps to the width it is given,
// the bar is not covered by the status chip or the console's buttons (which move below the tabs where the
// two do not fit side by side), each tab, once chosen, lies whole within the bar, and the bar's arrows
// bring every other tab into view.
TEST_F(Studio, EveryTabStaysReachableInANarrowResultsArea) {
    runner->body = [](auto, auto&, auto, auto*, auto&) {
        PythonRunResult r;
        r.exitStatus = 1;
        r.error = DiduzPython::PythonErrorInfo{"ValueError",
                                               "a message long enough to take the chip's widest room", "", 1};
        return r;
    };
    m->run();
    runToEnd();
    StudioResultsView results(m);
    results.show();
    auto* bar = results.findChild<QTabBar*>();
    auto* chip = results.findChild<QLabel*>("python-status");
    auto* clear = results.findChild<QToolButton*>("python-clear-console");
    auto* copy = results.findChild<QToolButton*>("python-copy-console");
    ASSERT_TRUE(bar && chip && clear && copy);
    // 140 points is what the results get in a studio pane 286 points wide.
    for (const int width : {700, 420, 280, 200, 140}) {
        results.resize(width, 300);
        for (int i = 0; i < bar->count(); ++i) {
            m->setTab(allStudioTabs[i]);
            QApplication::processEvents();
            EXPECT_EQ(results.width(), width);
            EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << width << " points, tab " << i;
            EXPECT_LE(bar->geometry().right(), results.width()) << width << " points, tab " << i;
            EXPECT_FALSE(bar->geometry().intersects(chip->geometry())) << width << " points, tab " << i;
            EXPECT_LE(chip->geometry().right(), results.width()) << width << " points, tab " << i;
            EXPECT_GE(chip->width(), 40) << width << " points, tab " << i;
            EXPECT_TRUE(chip->isVisibleTo(&results));
            for (auto* tool : {clear, copy}) {
                if (!tool->isVisibleTo(&results)) continue;
                EXPECT_FALSE(tool->geometry().intersects(chip->geometry())) << width << " points, tab " << i;
                EXPECT_FALSE(tool->geometry().intersects(bar->geometry())) << width << " points, tab " << i;
                EXPECT_LE(tool->geometry().right(), results.width()) << width << " points, tab " << i;
            }
        }
    }
    // The other tabs are reached with the bar's arrows, one click a tab.
    results.resize(140, 300);
    m->setTab(StudioTab::console);
    QApplication::processEvents();
    const auto arrows = bar->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    auto* right = arrows[1];
    ASSERT_TRUE(right->isVisible());
    const QRect shown(0, 0, std::min(arrows[0]->x(), arrows[1]->x()), bar->height());
    for (int i = 1; i < bar->count(); ++i) {
        right->click();
        QApplication::processEvents();
        EXPECT_TRUE(shown.contains(bar->tabRect(i).center())) << "tab " << i;
    }
}

// A change row says where and how much was written; Show selects that range on its sheet, scrolls the grid
// to it and brings the grid back; a block that was not applied offers no Show.
TEST_F(Studio, AChangeRowShowsItsRangeInTheGrid) {
    m->setTab(StudioTab::changes);
    QApplication::processEvents();
    auto* results = view->results();
    EXPECT_TRUE(results->findChild<QWidget*>("python-changes-empty")->isVisibleTo(results));
    runner->body = [](auto, auto&, auto, auto*, auto&) {
        PythonRunResult r;
        r.writes = {block("B2", {{DiduzPython::PythonCell{1.0}, DiduzPython::PythonCell{2.0}}, {DiduzPython::PythonCell{3.0}, DiduzPython::PythonCell{4.0}}}, "Sheet2")};
        return r;
    };
    m->run();
    runToEnd();
    m->setTab(StudioTab::changes);
    QApplication::processEvents();
    EXPECT_FALSE(results->findChild<QWidget*>("python-changes-empty")->isVisibleTo(results));
    auto* location = results->findChild<QLabel*>("python-change-location");
    ASSERT_TRUE(location);
    EXPECT_EQ(location->text(), "Sheet2!B2:C3");
    bool sized = false;
    for (auto* label : results->findChild<QWidget*>("python-change-row")->findChildren<QLabel*>()) sized |= label->text() == "2 × 2 cells";
    EXPECT_TRUE(sized);
    // A screen reader reads the list's row, drawn by a widget, in words.
    auto* list = results->findChild<QListWidget*>("python-changes");
    ASSERT_TRUE(list);
    auto* row = QAccessible::queryAccessibleInterface(list)->child(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(QAccessible::Name), QString::fromUtf8("Sheet2!B2:C3, 2 × 2 cells, Applied"));
    // The applied run's note carries the applied symbol, in the success colour.
    auto* banner = results->findChild<QWidget*>("python-changes-banner");
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isVisibleTo(results));
    auto* noteIcon = results->findChild<QLabel*>("python-changes-note-icon");
    ASSERT_TRUE(noteIcon);
    EXPECT_EQ(dominantColour(noteIcon->pixmap().toImage()), QColor(color(DiduzUI::ZELK::Tokens::success)));
    // The row's Show button is on the bus, within the row.
    auto* rowOnBus = QAccessible::queryAccessibleInterface(list)->child(0);
    QAccessibleInterface* showOnBus = nullptr;
    for (int i = 0; i < rowOnBus->childCount(); ++i)
        if (rowOnBus->child(i)->role() == QAccessible::Button &&
            rowOnBus->child(i)->text(QAccessible::Name) == "Show")
            showOnBus = rowOnBus->child(i);
    ASSERT_TRUE(showOnBus) << "Show is reachable from the row";
    ASSERT_TRUE(showOnBus->actionInterface());

    // Pressed from the bus, Show selects the range on its sheet, returns the window to the grid, and the
    // grid (its own size, standing in for the window's) scrolls the range into view.
    DiduzUI::GridModel grid(session);
    grid.setSize(600, 300);
    session->studioPane.set(std::string("python"));
    showOnBus->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    pump([&] { return !session->studioPane.get(); });  // the press lands as an animated click
    EXPECT_EQ(session->sheetIndex(), 1);
    EXPECT_EQ(session->selection().primary(), DiduzCore::RangeRef(1, 1, 2, 2));
    EXPECT_EQ(session->studioPane.get(), std::nullopt);
    EXPECT_EQ(session->scrollTarget, std::nullopt) << "the grid took the request";

    // A range far from the top-left corner is scrolled to.
    runner->body = [](auto, auto&, auto, auto*, auto&) {
        PythonRunResult r;
        r.writes = {block("AB200", {{DiduzPython::PythonCell{5.0}}}, "Sheet1")};
        return r;
    };
    m->run();
    runToEnd();
    m->setTab(StudioTab::changes);
    QApplication::processEvents();
    session->studioPane.set(std::string("python"));
    auto* show = results->findChild<QPushButton*>("python-change-show");
    ASSERT_TRUE(show);
    show->click();
    EXPECT_EQ(session->sheetIndex(), 0);
    EXPECT_EQ(session->selection().active, (DiduzCore::CellRef{199, 27}));
    EXPECT_GT(grid.scrollX(), 0);
    EXPECT_GT(grid.scrollY(), 0);
    const double left = grid.cols().offset(27) - grid.frozenW(),
                 top = grid.rows().offset(199) - grid.frozenH();
    EXPECT_GE(left, grid.scrollX());
    EXPECT_GE(top, grid.scrollY());
    EXPECT_LE(left + grid.cols().size(27), grid.scrollX() + grid.viewportW());
    EXPECT_LE(top + grid.rows().size(199), grid.scrollY() + grid.viewportH());

    // A failed run applies nothing: its blocks are listed as not applied, without Show.
    runner->body = [](auto, auto&, auto, auto*, auto&) {
        PythonRunResult r;
        r.exitStatus = 1;
        r.error = DiduzPython::PythonErrorInfo{"ValueError", "bad", "", 1};
        r.writes = {block("A1", {{DiduzPython::PythonCell{1.0}}})};
        return r;
    };
    m->run();
    runToEnd();
    m->setTab(StudioTab::changes);
    QApplication::processEvents();
    if (!m->changes().empty()) {
        EXPECT_FALSE(m->changes().front().applied);
        EXPECT_EQ(results->findChild<QPushButton*>("python-change-show"), nullptr);
        // Its note carries the warning symbol, in the warning colour.
        EXPECT_TRUE(banner->isVisibleTo(results));
        EXPECT_EQ(dominantColour(noteIcon->pixmap().toImage()),
                  QColor(color(DiduzUI::ZELK::Tokens::warning)));
    }
}

}  // namespace


// The split between the editor and the results: the results keep the height asked for while the space
// allows, never less than 110 points, and leave the editor at least 130 when there is room for both.
TEST(ResizableStack, KeepsTheAskedHeightWithinItsLimits) {
    DiduzUITest::app();
    struct Case {
        int space, asked, shown;
    } cases[] = {{500, 290, 290}, {300, 290, 170}, {200, 290, 110}, {500, 50, 110}};
    for (const auto& c : cases) {
        auto* top = new QWidget;
        auto* bottom = new QWidget;
        ResizableStack stack(top, bottom, c.asked);
        stack.resize(400, c.space);
        stack.show();
        QApplication::processEvents();
        EXPECT_EQ(bottom->height(), c.shown) << c.space << " points, " << c.asked << " asked";
        EXPECT_EQ(top->height(), c.space - stack.handleWidth() - bottom->height())
            << c.space << " points, " << c.asked << " asked";
        EXPECT_EQ(stack.bottomHeight(), c.asked) << "the asked height is kept for a larger window";
    }
}

// The divider is a line one point high (a 500-point split shows 290 below it and 209 above), hidden from
// accessibility; the band that takes the pointer is 9 points high, shows the up-down cursor and drags the
// divider from its edge: 40 points up from 290 in 600 points asks 330, 400 down asks 110 and 400 up 470.
TEST(ResizableStack, TheDividerIsAHairlineWithANinePointBand) {
    DiduzUITest::app();
    auto* top = new QWidget;
    auto* bottom = new QWidget;
    ResizableStack stack(top, bottom, 290);
    stack.resize(400, 500);
    stack.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
    EXPECT_EQ(bottom->height(), 290);
    EXPECT_EQ(top->height(), 209);
    QSplitterHandle* divider = stack.handle(1);
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(divider->contentsRect().height(), 1);
    EXPECT_EQ(divider->height(), 9);
    EXPECT_EQ(divider->geometry().center().y(), top->geometry().bottom() + 1)
        << "the band lies over the line";
    EXPECT_EQ(divider->cursor().shape(), Qt::SplitVCursor);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(divider)->state().invisible);

    stack.resize(400, 600);
    QApplication::processEvents();
    struct Drag {
        int dy, asked;
    } drags[] = {{-40, 330}, {400, 110}, {-400, 470}};
    for (const auto& d : drags) {
        stack.resize(400, 600);
        QApplication::processEvents();
        const QPoint edge(200, 1);  // 3 points above the line, still on the band
        QTest::mousePress(divider, Qt::LeftButton, {}, edge);
        QMouseEvent move(QEvent::MouseMove, QPointF(edge.x(), edge.y() + d.dy),
                         divider->mapToGlobal(QPointF(edge.x(), edge.y() + d.dy)), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(divider, &move);
        QTest::mouseRelease(divider, Qt::LeftButton, {}, QPoint(edge.x(), edge.y() + d.dy));
        QApplication::processEvents();
        EXPECT_EQ(stack.bottomHeight(), d.asked) << d.dy;
    }
}

// The filled look of Run, Stop and the consent sheet's buttons: a one-letter button is still 68 by 26
// points; its colour is whole, at 75 % while pressed and at 35 % while disabled, pressed or not.
TEST(FilledStyle, KeepsItsSizeAndShowsPressedAndDisabled) {
    DiduzUITest::app();
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette white;
    white.setColor(QPalette::Window, Qt::white);
    host.setPalette(white);
    auto* button = new QPushButton("R", &host);
    const QColor fill(0x25, 0x63, 0xEB);
    setFilledStyle(*button, fill);
    button->adjustSize();
    button->move(10, 10);
    host.resize(200, 80);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_GE(button->width(), 68);
    EXPECT_GE(button->height(), 26);
    struct Case {
        bool enabled, down;
        double opacity;
    } cases[] = {{true, false, 1.0}, {true, true, 0.75}, {false, false, 0.35}, {false, true, 0.35}};
    for (const auto& c : cases) {
        button->setEnabled(c.enabled);
        button->setDown(c.down);
        QApplication::processEvents();
        const QImage picture = host.grab(button->geometry()).toImage();
        const QColor seen = picture.pixelColor(4, picture.height() / 2);
        const auto mix = [&](int channel) {
            return static_cast<int>(std::lround(255 + (channel - 255) * c.opacity));
        };
        EXPECT_NEAR(seen.red(), mix(fill.red()), 3) << c.enabled << c.down;
        EXPECT_NEAR(seen.green(), mix(fill.green()), 3) << c.enabled << c.down;
        EXPECT_NEAR(seen.blue(), mix(fill.blue()), 3) << c.enabled << c.down;
    }
}

// A script row's context menu, while it shows, is one of the application's windows for a screen reader,
// its entries named menu items that read as shown.
TEST_F(Studio, AScriptRowsMenuIsOnTheBusWithItsEntriesWhileItShows) {
    m->newScript(std::string("x = 1\n"), std::string("First"));
    auto* list = view->findChild<QListWidget*>("python-scripts");
    ASSERT_NE(list, nullptr);
    pump([&] { return list->count() > 0; });
    ASSERT_GT(list->count(), 0);
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(root, nullptr);
    const int windowsBefore = root->childCount();
    std::vector<std::pair<QString, QAccessible::Role>> heard;
    bool shownAsWindow = false;
    bool allShown = true;
    // The menu runs a loop of its own: read the bus from within it, then close it.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i) && root->child(i)->object() == menu) shownAsWindow = true;
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(menu);
        for (int i = 0; ax && i < ax->childCount(); ++i) {
            QAccessibleInterface* entry = ax->child(i);
            if (!entry || entry->role() == QAccessible::Separator) continue;
            heard.emplace_back(entry->text(QAccessible::Name), entry->role());
            allShown = allShown && !entry->state().invisible && !entry->state().offscreen;
        }
        menu->close();
    });
    Q_EMIT list->customContextMenuRequested(list->visualItemRect(list->item(0)).center());
    EXPECT_TRUE(shownAsWindow);
    EXPECT_TRUE(allShown);
    const std::vector<std::pair<QString, QAccessible::Role>> expected{
        {"Rename", QAccessible::MenuItem},
        {"Duplicate", QAccessible::MenuItem},
        {"Delete", QAccessible::MenuItem}};
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(root->childCount(), windowsBefore) << "a closed menu is no window";
}

// An entry a screen reader presses acts as a click does: the entry's action is done and the menu closes.
TEST_F(Studio, APressOnAScriptRowsMenuEntryActsAndClosesTheMenu) {
    m->newScript(std::string("x = 1\n"), std::string("First"));
    auto* list = view->findChild<QListWidget*>("python-scripts");
    ASSERT_NE(list, nullptr);
    pump([&] { return list->count() > 0; });
    ASSERT_GT(list->count(), 0);
    const auto before = m->scripts().size();
    bool pressed = false;
    bool openAfterPress = true;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(menu);
        for (int i = 0; ax && i < ax->childCount(); ++i) {
            QAccessibleInterface* entry = ax->child(i);
            if (!entry || entry->text(QAccessible::Name) != "Duplicate" || !entry->actionInterface())
                continue;
            entry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            pressed = true;
        }
        openAfterPress = menu->isVisible();
        menu->close();  // so that a menu left open does not hold the test
    });
    Q_EMIT list->customContextMenuRequested(list->visualItemRect(list->item(0)).center());
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(openAfterPress);
    EXPECT_EQ(m->scripts().size(), before + 1);
}

namespace {

QWidget* scriptRow(QListWidget& list, int row) { return list.itemWidget(list.item(row)); }

// The review mark of a row, shown or not.
QLabel* reviewMark(QWidget& row) {
    for (auto* label : row.findChildren<QLabel*>())
        if (label->accessibleName() == "Not reviewed") return label;
    return nullptr;
}

}  // namespace

// A row is the page symbol and the name, 28 points high, named on the bus by its script; a script that came
// with the workbook and was never reviewed carries the shield mark in the warning colour, one made in this
// window does not. The rows of a workbook opened again look the same as those made here.
TEST_F(Studio, AScriptRowShowsItsSymbolNameAndReviewMarkAndIsNamedForItsScript) {
    DiduzAutomation::PythonScripts::save({Platform::Uuid::random().string(), "Report", "x = 1\n", 0}, session->workbook());
    auto opened = PythonStudioModel::create(session, environment());
    opened->setInterpreters({fakeInterpreter()});
    opened->newScript(std::string("y = 2\n"), std::string("made here"));
    PythonStudioView studio(opened);
    studio.resize(1100, 760);
    studio.show();
    QApplication::processEvents();
    auto* list = studio.findChild<QListWidget*>("python-scripts");
    ASSERT_TRUE(list);
    QAccessibleInterface* listAx = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(listAx);
    struct Case {
        const char* name;
        bool marked;
    } cases[] = {{"Report", true}, {"made here", false}};
    for (const auto& c : cases) {
        int i = 0;
        while (i < list->count() && opened->scripts()[static_cast<std::size_t>(i)].name != c.name) ++i;
        ASSERT_LT(i, list->count()) << c.name;
        QWidget* row = scriptRow(*list, i);
        ASSERT_TRUE(row) << c.name;
        EXPECT_EQ(row->objectName(), QString("python-script-") + c.name);
        EXPECT_EQ(row->height(), 28) << c.name;
        QLabel* mark = reviewMark(*row);
        ASSERT_TRUE(mark) << c.name;
        EXPECT_EQ(mark->isVisible(), c.marked) << c.name;
        if (c.marked) {
            EXPECT_EQ(dominantColour(mark->pixmap().toImage()).name(), color(DiduzUI::ZELK::Tokens::warning)) << c.name;
            EXPECT_FALSE(mark->toolTip().isEmpty());
        }
        // The page symbol is drawn (the first label of the row), not left blank.
        auto* symbol = row->findChildren<QLabel*>().value(0);
        ASSERT_TRUE(symbol);
        EXPECT_FALSE(symbol->pixmap().isNull()) << c.name;
        EXPECT_GT(dominantColour(symbol->pixmap().toImage()).alpha(), 0) << c.name;
        QAccessibleInterface* ax = listAx->child(i);
        ASSERT_TRUE(ax) << c.name;
        EXPECT_EQ(ax->object(), row);
        EXPECT_EQ(ax->text(QAccessible::Name), c.name);
        EXPECT_EQ(ax->text(QAccessible::Description), c.marked ? "Not reviewed" : "") << c.name;
        EXPECT_EQ(ax->childCount(), 0) << c.name << ": one element, its parts not offered";
    }
}

// A double click on a row that is not selected selects it and opens its name for editing at once, with the
// keyboard in the field; Return and leaving the field rename, Escape keeps the old name.
TEST_F(Studio, ADoubleClickRenamesARowInPlaceEvenWhenItWasNotSelected) {
    auto* list = view->findChild<QListWidget*>("python-scripts");
    ASSERT_TRUE(list);
    struct Case {
        const char* typed;
        int end;  // 0: Return, 1: Escape, 2: the field loses the keyboard
        const char* after;
    } cases[] = {{"Renamed", 0, "Renamed"}, {"Ignored", 1, "Renamed"}, {"Left", 2, "Left"}};
    for (const auto& c : cases) {
        m->newScript(std::string("z = 3\n"), std::string("other"));  // selected, so the first row is not
        QApplication::processEvents();
        ASSERT_NE(m->selectedID(), m->scripts()[0].id);
        QWidget* row = scriptRow(*list, 0);
        ASSERT_TRUE(row);
        const QPoint at = row->rect().center();
        QTest::mouseClick(row, Qt::LeftButton, {}, at);
        QTest::mouseDClick(row, Qt::LeftButton, {}, at);
        auto* field = scriptRow(*list, 0)->findChild<QLineEdit*>();
        ASSERT_TRUE(field);
        pump([&] { return field->hasFocus(); });
        EXPECT_EQ(m->selectedID(), m->scripts()[0].id) << c.typed;
        EXPECT_TRUE(field->isVisible()) << c.typed;
        EXPECT_TRUE(field->hasFocus()) << c.typed;
        EXPECT_EQ(field->text().toStdString(), m->scripts()[0].name) << c.typed;
        QAccessibleInterface* rowAx = QAccessible::queryAccessibleInterface(scriptRow(*list, 0));
        ASSERT_TRUE(rowAx);
        ASSERT_EQ(rowAx->childCount(), 1) << "the open field is offered";
        EXPECT_EQ(rowAx->child(0)->object(), field);
        field->selectAll();
        QTest::keyClicks(field, c.typed);
        if (c.end == 0) QTest::keyClick(field, Qt::Key_Return);
        if (c.end == 1) QTest::keyClick(field, Qt::Key_Escape);
        if (c.end == 2) view->editor()->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(m->scripts()[0].name, c.after) << c.typed;
        EXPECT_FALSE(field->isVisible()) << c.typed;
        EXPECT_EQ(scriptRow(*list, 0)->objectName(), QString("python-script-") + c.after);
        m->remove(m->scripts().back().id);
        QApplication::processEvents();
    }
}

// A long name stays on one line within the sidebar: the row keeps the list's width and the list does not
// scroll sideways.
TEST_F(Studio, ALongScriptNameIsShortenedWithinTheList) {
    auto* list = view->findChild<QListWidget*>("python-scripts");
    ASSERT_TRUE(list);
    m->rename(m->scripts()[0].id, std::string(100, 'c'));
    QApplication::processEvents();
    QWidget* row = scriptRow(*list, 0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->height(), 28);
    EXPECT_LE(row->geometry().right(), list->viewport()->width());
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(list->width(), 214);
}

// The mode button shows the state's symbol and word in its colour and reads "Restricted mode" with the value
// "On" or "Off"; the information button shows as pressed, drawn and on the bus, while the explanation is
// open, and no longer once it is dismissed.
TEST_F(Studio, TheRestrictedControlShowsItsStateAndTheInfoButtonIsPressedWhileOpen) {
    PythonStudioModel::unrestrictedConfirmedThisSession() = true;
    auto* mode = view->findChild<QToolButton*>("python-restricted");
    ASSERT_TRUE(mode);
    struct Case {
        bool restricted;
        const char* word;
        const char* value;
        const DiduzUI::ZELK::Token& tint;
    } cases[] = {{true, "Restricted", "On", DiduzUI::ZELK::Tokens::success},
                 {false, "Unrestricted", "Off", DiduzUI::ZELK::Tokens::warning},
                 {true, "Restricted", "On", DiduzUI::ZELK::Tokens::success}};
    for (const auto& c : cases) {
        m->requestRestricted(c.restricted);
        QApplication::processEvents();
        ASSERT_EQ(m->restricted(), c.restricted);
        EXPECT_EQ(mode->text(), c.word);
        EXPECT_EQ(mode->height(), 26);
        ASSERT_FALSE(mode->icon().isNull()) << c.word;
        EXPECT_EQ(dominantColour(mode->icon().pixmap(12, 12).toImage()).name(), color(c.tint)) << c.word;
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(mode);
        ASSERT_TRUE(ax);
        EXPECT_EQ(ax->text(QAccessible::Name), "Restricted mode");
        EXPECT_EQ(ax->text(QAccessible::Value), c.value);
        EXPECT_EQ(ax->text(QAccessible::Description), c.value);
    }
    PythonStudioModel::unrestrictedConfirmedThisSession() = false;

    auto* info = view->findChild<QToolButton*>("python-restricted-info");
    ASSERT_TRUE(info);
    const QImage closedLook = info->grab().toImage();
    QAccessibleInterface* infoAx = QAccessible::queryAccessibleInterface(info);
    ASSERT_TRUE(infoAx);
    EXPECT_TRUE(infoAx->state().checkable);
    EXPECT_FALSE(infoAx->state().checked);
    info->click();
    QApplication::processEvents();
    auto* popup = view->findChild<QFrame*>("python-restricted-info-popup");
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(info->isChecked());
    EXPECT_TRUE(infoAx->state().checked);
    EXPECT_NE(info->grab().toImage(), closedLook) << "drawn as pressed";
    QTest::keyClick(popup, Qt::Key_Escape);  // dismissed
    pump([&] { return !view->findChild<QFrame*>("python-restricted-info-popup"); });
    EXPECT_FALSE(info->isChecked());
    EXPECT_FALSE(infoAx->state().checked);
    EXPECT_EQ(info->grab().toImage(), closedLook);
}

// The interpreter menu is labelled and valued "Python " and the chosen version; its items name each
// interpreter by version and source, the chosen one with two spaces and a check mark after it. A package
// chip is named, for the pointer and the screen reader alike, by the package and its version, or says
// the package is missing.
TEST_F(Studio, TheInterpreterMenuNamesTheChosenVersionAndTheChipsTheirPackages) {
    auto other = fakeInterpreter("/opt/py/bin/python3");
    other.version = "3.12.4";
    other.source = DiduzPython::PythonInterpreter::Source::venv;
    other.packages["pandas"] = "2.2.3";
    auto first = fakeInterpreter();
    first.source = DiduzPython::PythonInterpreter::Source::system;
    m->setInterpreters({first, other});
    auto* menu = view->findChild<QToolButton*>("python-interpreter");
    ASSERT_TRUE(menu && menu->menu());
    struct Case {
        std::string chosen;
        QString label;
        QStringList items;
    } cases[] = {
        {"/usr/bin/python3", "Python 3.11.2",
         {"Python 3.11.2 \u2014 Debian system  \u2713", "Python 3.12.4 \u2014 Virtual environment", "Choose\u2026"}},
        {"/opt/py/bin/python3", "Python 3.12.4",
         {"Python 3.11.2 \u2014 Debian system", "Python 3.12.4 \u2014 Virtual environment  \u2713", "Choose\u2026"}},
    };
    for (const auto& c : cases) {
        m->setInterpreterPath(c.chosen);
        QApplication::processEvents();
        EXPECT_EQ(menu->text(), c.label);
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(menu);
        ASSERT_TRUE(ax);
        EXPECT_EQ(ax->text(QAccessible::Name), "Python interpreter");
        EXPECT_EQ(ax->text(QAccessible::Value), c.label);
        EXPECT_EQ(ax->text(QAccessible::Description), c.label);
        QStringList shown;
        for (QAction* a : menu->menu()->actions())
            if (!a->isSeparator()) shown << a->text();
        EXPECT_EQ(shown, c.items) << c.chosen;
        EXPECT_EQ(menu->menu()->actions().value(2) ? menu->menu()->actions()[2]->isSeparator() : false, true);
    }
    const auto chip = [&](const QString& name) -> QLabel* {
        for (auto* label : view->interpreterPanel()->findChildren<QLabel*>())
            if (label->text() == name) return label;
        return nullptr;
    };
    struct Chip {
        const char* name;
        QString said;
    } chips[] = {{"pandas", "pandas 2.2.3"}, {"polars", "polars is not installed for this interpreter"}};
    for (const auto& c : chips) {
        QLabel* label = chip(c.name);
        ASSERT_TRUE(label) << c.name;
        EXPECT_EQ(label->toolTip(), c.said);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), c.said);
    }
}

// A screen reader walking the studio meets the editor and the results but not the divider between them.
TEST_F(Studio, TheSplitsDividerIsNotOnTheBus) {
    QStringList met;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* ax, int depth) {
        if (!ax || depth > 40) return;
        if (QObject* o = ax->object()) met << o->objectName();
        for (int i = 0; i < ax->childCount(); ++i) walk(ax->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(view.get()), 0);
    EXPECT_TRUE(met.contains("python-editor"));
    EXPECT_FALSE(met.filter("qt_splithandle_").size()) << met.filter("qt_splithandle_").join(", ").toStdString();
    auto* stack = view->findChild<ResizableStack*>();
    ASSERT_TRUE(stack);
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(stack);
    ASSERT_TRUE(ax);
    ASSERT_EQ(ax->childCount(), 2);
    EXPECT_EQ(ax->child(1)->object(), stack->widget(1));
    EXPECT_EQ(ax->indexOfChild(ax->child(1)), 1);
}

// Return in the question before leaving restricted mode answers Cancel, the safe button, which holds the
// keyboard; restricted mode stays on.
TEST_F(Studio, ReturnInTheQuestionBeforeLeavingRestrictedModeKeepsItOn) {
    PythonStudioModel::unrestrictedConfirmedThisSession() = false;
    auto* control = view->findChild<QToolButton*>("python-restricted");
    ASSERT_TRUE(control);
    control->click();
    QApplication::processEvents();
    QPointer<QMessageBox> question = view->findChild<QMessageBox*>("python-unrestricted");
    ASSERT_TRUE(question);
    pump([&] { return question->focusWidget() != nullptr; });
    ASSERT_TRUE(question->defaultButton());
    EXPECT_EQ(question->defaultButton()->text(), "Cancel");
    ASSERT_TRUE(question->focusWidget());
    EXPECT_EQ(question->focusWidget(), question->defaultButton());
    QTest::keyClick(question->focusWidget(), Qt::Key_Return);
    pump([&] { return question.isNull(); });
    EXPECT_TRUE(question.isNull());
    EXPECT_TRUE(m->restricted());
    EXPECT_FALSE(m->showUnrestrictedConfirmation());
}
