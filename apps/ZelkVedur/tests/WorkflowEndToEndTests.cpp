// The workflow editor as a new user meets it in the application, on a real display (run under Xvfb),
// every step taken with the mouse and the keyboard through Qt Test: a workbook is opened; Tools ▸
// Workflows shows the Automation pane; the monthly-report template is picked in the library list and
// copied into the workbook from the New menu; the add-step menu adds an Export PDF step, whose file is
// chosen in the file panel; Run asks for the data file and the month, and once continued the run view
// lists the files written; Open hands the new PDF to the desktop (a URL handler stands in for the
// viewer); the workbook is saved, closed and opened again, and holds the workflow exactly as built.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QAbstractItemView>
#include <QDialog>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "App/Application.hpp"
#include "App/DocumentWindow.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzAutomation/Store/WorkflowTemplates.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAutomation/Workflows/AutomationModel.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Shell/LaunchOptions.hpp"
#include "Shell/WorkbookDocument.hpp"
#include "TestSupport/TempDir.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"

namespace {

namespace fs = std::filesystem;
namespace DA = DiduzAutomation;
namespace FA = FeatureAutomation;
using Source = FA::AutomationModel::Source;

// Stands in for the desktop's handler of file addresses: notes each one it is asked to open.
class Opener : public QObject {
    Q_OBJECT
  public:
    std::vector<QUrl> opened;
  public Q_SLOTS:
    void open(const QUrl& url) { opened.push_back(url); }
};

bool spinUntil(const std::function<bool()>& done, int ms = 30'000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Lets the pane catch up with the model (it rebuilds its parts on a later turn of the event loop), so
// that a widget found next is the one on screen: until the window keeps its shape through two turns.
void settle() {
    EXPECT_TRUE(DiduzUITest::settled()) << "the window kept changing shape";
}

template <class T = QWidget>
T* find(QWidget* in, const std::string& name) {
    return in ? in->findChild<T*>(QString::fromStdString(name)) : nullptr;
}

// Runs `act` from inside the event loop of the popup or modal dialog that the next call opens, until
// it answers true. A machine that is busy only makes that take longer; if it has not happened after two
// minutes, the popup or dialog that is open is closed, so that the test fails on what did not happen
// instead of waiting inside it for ever.
void whenOpen(std::function<bool()> act) {
    auto* timer = new QTimer(qApp);
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, act] {
        const bool done = act();
        if (!done && clock->elapsed() > 120'000) {
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
        }
        if (done || clock->elapsed() > 120'000) {
            timer->stop();
            timer->deleteLater();
            delete clock;
        }
    });
    timer->start(50);
}

// Picks the item of the open popup menu that `matches`, with the keyboard.
void chooseInMenu(std::function<bool(QAction*)> matches) {
    whenOpen([matches] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return false;
        for (QAction* a : menu->actions())
            if (a->isEnabled() && matches(a)) {
                menu->setActiveAction(a);
                QTest::keyClick(menu, Qt::Key_Return);
                return true;
            }
        return false;
    });
}

// The workflow the saved package holds under `id`.
std::optional<DA::Workflow> savedWorkflow(const fs::path& package, const Platform::Uuid& id) {
    const auto loaded = DiduzIO::WorkbookReader::load(package, std::nullopt);
    for (auto& w : DA::WorkflowStore::load(*loaded.workbook))
        if (w.id == id) return w;
    return std::nullopt;
}

struct Desktop {
    TestSupport::TempDir scratch{"zelk-workflow-e2e"};
    Desktop() {
        // Home, settings and the workflow library of the run's own, and no session bus.
        for (const auto& [variable, folder] : {std::pair{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_STATE_HOME", "state"},
                                               {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}}) {
            fs::create_directories(scratch.path / folder);
            ::setenv(variable, (scratch.path / folder).c_str(), 1);
        }
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("ZELK_DIDUZ_SUPPORT_DIR");
    }
};

// Shows the Automation pane of the window from Tools ▸ Workflows; answers the pane.
QWidget* openPaneFromTheMenu(ZelkVedur::DocumentWindow* window) {
    QAction* item = window->action("workspace.perform", "automation.workflows");
    EXPECT_TRUE(item);
    if (!item) return nullptr;
    EXPECT_EQ(item->text().remove('&').toStdString(), "Workflows");
    QMenu* tools = window->topMenu("Tools");
    EXPECT_TRUE(tools && tools->actions().contains(item)) << "the Workflows item is in the Tools menu";
    if (!tools) return nullptr;
    QMenuBar* bar = window->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(tools->menuAction()).center());
    EXPECT_TRUE(spinUntil([&] { return tools->isVisible(); })) << "the Tools menu opens";
    QTest::mouseClick(tools, Qt::LeftButton, {}, tools->actionGeometry(item).center());
    QWidget* pane = nullptr;
    spinUntil([&] {
        pane = find(window, "automation-studio");
        return pane && pane->isVisible();
    });
    return pane && pane->isVisible() ? pane : nullptr;
}

TEST(WorkflowEndToEnd, TheMonthlyReportTemplateWithAnAddedPDFRunsAndItsOutputOpens) {
    Desktop desk;
    const fs::path& scratch = desk.scratch.path;
    static int argc = 1;
    static char name[] = "ZelkVedur_WorkflowEndToEndTests";
    static char* argv[] = {name, nullptr};
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication qt(argc, argv);
    DiduzIO::registerFileFormats();
    DiduzEngine::bootstrap();
    Opener opener;
    QDesktopServices::setUrlHandler("file", &opener, "open");

    // A month of transactions beside the workbook, and the workbook itself.
    const fs::path data = scratch / "books" / "transactions.csv";
    fs::create_directories(data.parent_path());
    std::ofstream(data) << "date,category,amount\n2026-11-03,Rent,1200\n2026-11-09,Food,84.5\n2026-11-21,Food,40\n"
                           "2026-11-25,Travel,310\n2026-10-30,Rent,1100\n";
    const fs::path package = scratch / "books" / "Budget.zelksheet";
    {
        auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Budget"});
        DiduzIO::WorkbookWriter::save(*book, package, DiduzIO::FileFormat::zelksheet);
    }
    const fs::path addedPDF = scratch / "books" / "summary.pdf";

    auto parsed = ZelkVedur::LaunchOptions::parse({"-ZELKTesting", "YES", package.string()});
    ASSERT_TRUE(std::holds_alternative<ZelkVedur::LaunchOptions>(parsed)) << std::get<std::string>(parsed);
    ZelkVedur::Application app(std::get<ZelkVedur::LaunchOptions>(parsed));
    app.start();
    ASSERT_TRUE(spinUntil([&] { return app.currentWindow() != nullptr; })) << "the workbook opens in a window";
    ZelkVedur::DocumentWindow* window = app.currentWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    QWidget* pane = openPaneFromTheMenu(window);
    ASSERT_TRUE(pane) << "Tools ▸ Workflows shows the Automation pane";
    const auto session = app.currentDocument()->session();
    const auto model = FA::AutomationStore::shared().model(session);

    // The monthly-report template, picked in the library list.
    const DA::Workflow& monthly = DA::WorkflowTemplates::monthlyReport();
    auto* templateRow = find<QPushButton>(pane, "automation-workflow-" + monthly.id.string());
    ASSERT_TRUE(templateRow) << "the library lists the template";
    QTest::mouseClick(templateRow, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return model->selectedSource == Source::template_ && model->selectedID == monthly.id; }));

    // The template row's Copy into this workbook: the copy is the workbook's, selected and editable.
    settle();
    templateRow = find<QPushButton>(pane, "automation-workflow-" + monthly.id.string());
    ASSERT_TRUE(templateRow);
    chooseInMenu([](QAction* a) { return a->text() == "Copy into this workbook"; });
    Q_EMIT templateRow->customContextMenuRequested(templateRow->rect().center());
    ASSERT_TRUE(spinUntil([&] { return model->selectedSource == Source::workbook && model->isEditable(); }))
        << model->notice.value_or("");
    const Platform::Uuid copyID = *model->selectedID;
    const std::size_t templateSteps = monthly.steps.size();
    ASSERT_EQ(model->workflow()->steps.size(), templateSteps);

    // The add-step menu: Export PDF, placed last and selected for the inspector.
    settle();
    QToolButton* addStep = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (addStep = find<QToolButton>(pane, "automation-add-step")) && addStep->isEnabled(); }));
    chooseInMenu([](QAction* a) { return a->objectName() == "automation-add-exportPDF"; });
    QTest::mouseClick(addStep, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return model->workflow()->steps.size() == templateSteps + 1; }));
    const FA::IndexPath added{static_cast<std::int64_t>(templateSteps)};
    EXPECT_EQ(model->workflow()->steps.back().step.kind(), DA::StepKind::exportPDF);
    ASSERT_TRUE(spinUntil([&] { return model->selectedPath == added; }));

    // Its file, chosen in the file panel.
    settle();
    QPushButton* choose = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (choose = find<QPushButton>(pane, "automation-field-path-choose")) && choose->isVisible(); }));
    bool typed = false;
    whenOpen([&] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!panel) return typed;  // done once the panel has closed on the typed name
        // The file's whole path typed into the name field, then Return. The field's completion list,
        // once the folder's listing has come, takes a Return for itself: it is closed first, and
        // Return is pressed again until the panel closes.
        auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
        if (!name || !name->isVisible()) return false;
        const QString path = QString::fromStdString(addedPDF.string());
        if (name->text() != path) {
            name->setFocus();
            name->selectAll();
            QTest::keyClicks(name, path);
            typed = true;
        }
        if (QCompleter* completer = name->completer(); completer && completer->popup()->isVisible())
            completer->popup()->hide();
        QTest::keyClick(name, Qt::Key_Return);
        return false;
    });
    QTest::mouseClick(choose, Qt::LeftButton);
    const auto addedPath = [&] {
        const auto* member = model->workflow()->steps.back().step.member("path");
        return member && member->stringValue() ? *member->stringValue() : std::string();
    };
    ASSERT_TRUE(spinUntil([&] { return addedPath() == addedPDF.string(); })) << addedPath();
    const DA::Workflow built = *model->workflow();

    // Run: the sheet asks for the data file and the month; a template's copy is approved, so Continue
    // starts the run.
    settle();
    auto* run = find<QPushButton>(pane, "automation-run");
    ASSERT_TRUE(run);
    QTest::mouseClick(run, Qt::LeftButton);
    QWidget* sheet = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (sheet = find(pane, "automation-run-prompt")) && sheet->isVisible(); }))
        << model->notice.value_or("");
    const auto type = [&](const std::string& parameter, const std::string& text) {
        QWidget* row = find(sheet, "automation-parameter-" + parameter);
        auto* line = row ? row->findChild<QLineEdit*>() : nullptr;
        ASSERT_TRUE(line) << parameter;
        line->setFocus();
        line->selectAll();
        QTest::keyClicks(line, QString::fromStdString(text));
    };
    type("data", data.string());
    type("period", "2026-11");
    auto* proceed = find<QPushButton>(sheet, "automation-parameters-continue");
    ASSERT_TRUE(proceed);
    QTest::mouseClick(proceed, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return model->phase == FA::AutomationModel::Phase::finished; }, 120'000))
        << (model->prompt ? "a prompt is still open: " + model->prompt->id() : model->notice.value_or(""));
    ASSERT_TRUE(model->lastRun);
    EXPECT_EQ(model->lastRun->status, DA::RunStatus::succeeded) << model->lastRun->message;

    // The run view lists the files written; Open hands the added PDF to the desktop.
    settle();
    QWidget* runView = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (runView = find(pane, "automation-run-view")) && runView->isVisible(); }));
    QPushButton* open = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (auto* b : runView->findChildren<QPushButton*>("automation-output-open"))
            if (b->accessibleName() == "Open summary.pdf" && b->isVisible()) open = b;
        return open != nullptr;
    })) << "the added PDF is listed with Open";
    {
        std::ifstream in(addedPDF, std::ios::binary);
        std::string head(5, '\0');
        in.read(head.data(), 5);
        EXPECT_EQ(head, "%PDF-") << "the added step wrote a PDF";
    }
    EXPECT_TRUE(fs::exists(scratch / "books" / "report-2026-11.pdf")) << "the template's own report is written too";
    settle();
    open = nullptr;
    for (auto* b : runView->findChildren<QPushButton*>("automation-output-open"))
        if (b->accessibleName() == "Open summary.pdf") open = b;
    ASSERT_TRUE(open);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !opener.opened.empty(); }));
    EXPECT_EQ(opener.opened.front(), QUrl::fromLocalFile(QString::fromStdString(addedPDF.string())));

    // Saved, closed and opened again: the workbook holds the workflow as it was built.
    ASSERT_TRUE(app.save(*app.currentDocument()));
    const auto saved = savedWorkflow(package, copyID);
    ASSERT_TRUE(saved) << "the saved workbook holds the workflow";
    EXPECT_EQ(*saved, built);
    window->close();
    ASSERT_TRUE(spinUntil([&] { return app.currentWindow() == nullptr || app.currentWindow() != window; }));
    ASSERT_TRUE(app.openFile(package));
    ASSERT_TRUE(spinUntil([&] { return app.currentWindow() != nullptr; }));
    window = app.currentWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    pane = openPaneFromTheMenu(window);
    ASSERT_TRUE(pane);
    const auto reopened = FA::AutomationStore::shared().model(app.currentDocument()->session());
    ASSERT_EQ(reopened->workbookFlows.size(), 1u);
    EXPECT_EQ(reopened->workbookFlows.front(), built);
    ASSERT_TRUE(find<QPushButton>(pane, "automation-workflow-" + copyID.string())) << "the library list shows it in the workbook";
    QDesktopServices::unsetUrlHandler("file");
}

}  // namespace

#include "WorkflowEndToEndTests.moc"
