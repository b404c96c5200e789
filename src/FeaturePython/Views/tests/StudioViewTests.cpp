// The studio's widgets on the offscreen platform over a model with a fake runner: the console following
// output without rebuilding its text, the run key in the editor, the guidance when no interpreter was
// found, the restricted-mode question, the interpreter panel, table insertion and the changes tab's undo,
// and a plot copied as PNG.

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzPython/PythonAudit.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "FeaturePython/Views/CodeEditorView.hpp"
#include "FeaturePython/Views/ConsoleView.hpp"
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

TEST_F(Studio, CtrlReturnInTheEditorRunsTheScriptAndAnErrorLineIsMarked) {
    runner->body = [](auto, auto&, auto, auto*, auto&) {
        PythonRunResult r;
        r.exitStatus = 1;
        r.error = DiduzPython::PythonErrorInfo{"NameError", "name 'x' is not defined", "", 1};
        return r;
    };
    auto* editor = view->editor();
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    runToEnd();
    EXPECT_EQ(runner->runs, 1);
    EXPECT_EQ(m->errorLine(), 1);
    EXPECT_EQ(view->codeView()->editor().errorLine(), 1);
    EXPECT_EQ(editor->toPlainText(), "print('hi')\n");  // the key inserted nothing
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

TEST_F(Studio, TheInterpreterMenuChoosesAmongTheFoundInterpreters) {
    auto other = fakeInterpreter("/opt/py/bin/python3");
    other.version = "3.12.4";
    other.packages["pandas"] = "2.2.3";
    m->setInterpreters({fakeInterpreter(), other});
    QApplication::processEvents();
    auto* menu = view->findChild<QComboBox*>("python-interpreter");
    ASSERT_TRUE(menu);
    ASSERT_GE(menu->count(), 3);
    EXPECT_TRUE(menu->itemText(1).startsWith("Python 3.12.4"));
    menu->setCurrentIndex(0);
    Q_EMIT menu->activated(0);
    EXPECT_EQ(m->interpreterPath(), "/usr/bin/python3");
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
    const QString row = history->item(0)->text();
    for (const char* part : {"Totals", "Unrestricted", "Python 3.11.2", "aaaaaaaaaa", "250 ms"})
        EXPECT_TRUE(row.contains(QString::fromUtf8(part))) << part << " in " << row.toStdString();
    EXPECT_FALSE(row.contains(QString::fromStdString(std::string(11, 'a'))));
    EXPECT_EQ(history->item(0)->toolTip().toStdString(), "SHA-256 of the code: " + hash);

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

}  // namespace
