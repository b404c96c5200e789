#include "App/Application.hpp"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <utility>

#include <QApplication>
#include <cstdio>
#include <unicode/locid.h>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "App/Appearance.hpp"
#include "App/Dialogs.hpp"
#include "FeatureCharts/Views/ChartsViews.hpp"
#include "App/DocumentWindow.hpp"
#include "FeatureData/Core/DataWorkspace.hpp"
#include "FeatureData/Views/DataFeature.hpp"
#include "AIModelsUI/Feature.hpp"
#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/Views/ModelManagerView.hpp"
#include "FeatureIntelligence/IntelligenceFeature.hpp"
#include "App/AISetup.hpp"
#include "App/ProviderSettingsSetup.hpp"
#include "App/IntelligenceSetup.hpp"
#include "App/LaunchRun.hpp"
#include "FeatureAI/ModelList.hpp"
#include "App/PDFExportActions.hpp"
#include "App/Printing.hpp"
#include "Automation/App/AppAutomation.hpp"
#include "App/AIHostInstall.hpp"
#include "Automation/AutomationHost.hpp"
#include "App/TemplateChooser.hpp"
#include "FeatureAnalysis/Views/DesktopAnalysis.hpp"
#include "FeatureAutomation/Views/AutomationDesktop.hpp"
#include "FeatureAutomation/Schedule/WorkflowSchedule.hpp"
#include "FeatureAutomation/Views/Workflows/WorkflowFeature.hpp"
#include "WhatIfTools/Views/DesktopWhatIf.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/WheelPolicy.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzFormat/FormatLocale.hpp"
#include "DiduzHost/CommandCenter.hpp"
#include "DiduzUI/Session/Providers.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Shell/KeyTable.hpp"
#include "DiduzUI/Shell/WindowNotifications.hpp"
#include "DiduzUI/Views/WindowActions.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "DiduzUI/Views/Announcer.hpp"
#include "DiduzUI/Views/GridWidget.hpp"
#include "DiduzUI/Views/QtPasteboard.hpp"
#include "DiduzUI/Views/WorkbookWindowView.hpp"
#include "FeatureAudit/Views/AuditFeature.hpp"
#include "FeaturePython/Views/PythonFeatureViews.hpp"
#include "Features.hpp"
#include "DiduzPython/PythonRunner.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"
#include "Scripting/InstanceBus.hpp"
#include "Scripting/ScriptingService.hpp"
#include "Shell/AppController.hpp"
#include "Platform/Lapack.hpp"
#include "Shell/AppSettings.hpp"
#include "Shell/KeyShortcuts.hpp"
#include "WindowBars.hpp"

namespace ZelkVedur {

namespace fs = std::filesystem;
using DiduzIO::FileFormat;

namespace {

Application* instance = nullptr;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Carries the model layer's main queue on Qt's event loop.
class QtMainQueueDriver final : public Platform::MainQueueDriver {
  public:
    explicit QtMainQueueDriver(QObject* context) : context_(context) {}
    // One call into the event loop at a time, whatever the number of posts: a busy API posts hundreds of
    // tasks a second, and one queued call each would stand between the user's events as many times. A
    // call runs tasks for at most a slice of a frame and leaves the rest to the next, so that the user's
    // keys and the painting wait for one slice, never for the whole queue.
    static constexpr std::chrono::milliseconds slice{4};
    void wake() override {
        if (scheduled_.exchange(true)) return;
        QMetaObject::invokeMethod(
            context_,
            [this] {
                scheduled_ = false;  // before running: a task posted meanwhile asks for the next call
                auto& queue = Platform::MainQueue::main();
                queue.processPending(slice);
                if (queue.hasPending()) wake();
            },
            Qt::QueuedConnection);
    }

  private:
    QObject* context_;
    std::atomic<bool> scheduled_{false};
};

// Places a new auxiliary window in the middle of the screen its application works on (the front workbook
// window's, else the primary screen), as the window system would centre a dialog: without a window manager
// nothing else would, and the window would sit in the corner.
void centreOnScreen(QWidget& window, QWidget* front) {
    QScreen* screen = front ? front->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize size = window.size();
    window.move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

}  // namespace

Application* Application::shared() { return instance; }

Application::Application(LaunchOptions options) : options_(std::move(options)) {
    instance = this;
    if (auto* qt = qobject_cast<QApplication*>(QCoreApplication::instance())) DiduzUI::installWheelPolicy(*qt);
    DiduzUI::installAccessibleRoles();
    documents_ = std::make_unique<DocumentController>(DocumentController::defaultRecentFile());
    auto driver = std::make_shared<QtMainQueueDriver>(this);
    Platform::MainQueue::main().setDriver(driver.get());
    mainQueueDriver_ = driver;
    connect(&autosaveTimer_, &QTimer::timeout, this, [this] { autosave(); });
    connect(&missingLibraryTimer_, &QTimer::timeout, this, [this] {
        if (!Platform::lapackWasMissing()) return;
        const auto doc = currentDocument();
        if (!doc) return;
        std::string text = Platform::lapackMissing();
        if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        doc->session()->statusMessage.set(text + ".");
        missingLibraryTimer_.stop();  // told once a run
    });
    recentSubscription_ = documents_->recentChanged.subscribe([this] {
        for (auto& [doc, window] : windows_)
            if (window) window->fillRecentMenu();
    });
}

Application::~Application() {
    Platform::MainQueue::main().setDriver(nullptr);
    instance = nullptr;
}

WorkbookDocument::Environment Application::environment() const {
    WorkbookDocument::Environment env;
    env.settings = &AppSettings::shared();
    env.appVersion = ZELK_APPLICATION_VERSION;
    env.services.beep = [] { QApplication::beep(); };
    // One desktop clipboard for every window: a copy in one pastes as text in another, and as cells
    // within the window that made it.
    static const auto pasteboard = std::make_shared<DiduzUI::QtPasteboard>();
    env.services.pasteboard = pasteboard;
    return env;
}

void Application::start() {
    // The template asked for is built while the features register and the menus are made.
    if (options_.templateID) prepareLaunchTemplate(*options_.templateID);
    AppController controller({[this] { registerFeatures(); }, [this] { installCommandHooks(); },
                              [this] { installAutomation(); }, [this] { installDisplayProvider(); },
                              [this] { buildMenuBar(); }, [this] { applyAppearance(); }});
    controller.start();
    // Announcements for screen readers reach the window in front through its accessibility tree.
    DiduzUI::QtAnnouncementHost::install();
    buildActionTable();
    autosaveTimer_.start(30'000);
    installEndOfSession();
    missingLibraryTimer_.start(1'000);

    for (const auto& path : options_.open) openFile(path, !options_.shot);
    if (options_.templateID && Welcome::provider() && Welcome::provider()->templateWorkbook) {
        if (auto made = Welcome::provider()->templateWorkbook(*options_.templateID)) {
            show(WorkbookDocument::built(environment(), std::move(made->engine), made->title));
        } else {
            // An unknown id makes nothing: no template's workbook and no untitled one in its place.
            std::fprintf(stderr, "ZelkVedur: no template has the id \"%s\"\n", options_.templateID->c_str());
        }
    }
    const auto decision = AppController::untitledDecision(options_, AppSettings::shared().showWelcomeAtLaunch(),
                                                          Welcome::provider().has_value());
    if (decision == AppController::AtLaunch::welcome) showWelcome();
    if (decision == AppController::AtLaunch::untitled) newDocument();
    // A desktop application without a window cannot be reached: when none of the files asked for
    // could be opened (each said why), the run ends.
    if (documents_->documents().empty() && !welcome_ && !options_.testing && !options_.dumpMenus && !options_.shot) {
        QTimer::singleShot(0, this, [] { QApplication::exit(2); });
        return;
    }
    LaunchRun::apply(*this);
}

void Application::registerFeatures() {
    DiduzEngine::bootstrap();
    auto& workspace = DiduzUI::Workspace::shared();
    registerWindowProviders(workspace);
    registerInspectorPanes();
    FeatureAudit::AuditFeature::registerFeature(workspace);
    FeatureData::DataFeature::registerFeature(workspace);
    WorkbookDocument::closeHandlers().push_back([](DiduzUI::WorkbookSession& s) { FeatureData::DataWorkspace::close(s); });
    FeatureCharts::registerChartViews(workspace);
    WhatIfTools::registerDesktop(workspace);
    FeatureAnalysis::registerDesktop(workspace);
    registerIntelligence(workspace);
    AISetup::registerFeature(workspace, *this);
    AIModelsUI::installViews();
    AIModelsUI::AIModelsFeature::registerFeature(
        workspace, [] { return DiduzAIHost::AIServices::shared().shared_from_this(); });
    // The assistant pane follows the local models: one installed, removed or repaired is offered at once.
    modelsSubscription_ = AIModelsUI::modelsDidChange().subscribe(
        [] { FeatureIntelligence::IntelligenceFeature::modelsChanged(); });
    FeatureAutomation::registerDesktop(workspace);
    FeatureAutomation::WorkflowFeature::registerFeature(workspace);
    FeaturePython::Views::registerFeature(workspace);
    // Run folders and process groups that an earlier run of the application left behind when it ended
    // without cleaning up go; every script still running when the application quits ends with it.
    (void)Platform::ThreadPool::shared().submit([] {
        DiduzPython::sweepStaleRunFolders();
        DiduzPython::sweepStaleProcessGroups();
    });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, this, [] { DiduzPython::stopAllRuns(std::chrono::seconds(2)); });
    registerPDFExportActions(*this, workspace);
    auto& hooks = DiduzUI::ChromeHooks::shared();
    hooks.documentStatusProvider = [this](DiduzUI::WorkbookSession& session) -> std::optional<DiduzUI::WorkbookDocumentStatus> {
        for (const auto& d : documents_->documents()) {
            if (d->session().get() != &session) continue;
            DiduzUI::WorkbookDocumentStatus status;
            // A name given with an extension (a workbook created as "Budget.xlsx") is shown without it.
            const std::string name = d->displayName();
            const auto dot = name.rfind('.');
            status.title = dot == std::string::npos || dot == 0 || name.find('/', dot) != std::string::npos ? name : name.substr(0, dot);
            status.state = d->isEdited() ? DiduzUI::WorkbookDocumentStatus::SaveState::edited
                                         : DiduzUI::WorkbookDocumentStatus::SaveState::saved;
            status.detail = d->file() ? d->file()->string() : std::string("Not saved yet");
            status.neverSaved = !d->file();
            return status;
        }
        return std::nullopt;
    };
    installTemplateWelcome();
}

void Application::installCommandHooks() {
    DiduzHost::DocumentControllerHooks hooks;
    hooks.create = [this](const DiduzCommands::NewWorkbookRequest& request) {
        std::vector<std::string> names = request.sheetNames;
        if (names.empty()) names.push_back("Sheet1");
        auto workbook = std::make_shared<DiduzCore::Workbook>(names);
        workbook->properties.created = std::chrono::system_clock::now();
        auto doc = WorkbookDocument::untitled(environment(), request.name.value_or(documents_->untitledName()));
        doc->adopt(workbook, false);
        show(doc);
        return doc->commandHandle();
    };
    hooks.open = [this](const fs::path& path) {
        auto doc = documents_->documentFor(path);
        if (!doc) {
            doc = WorkbookDocument::read(environment(), path);  // the reader's error reaches the command
            show(doc);
            documents_->noteRecent(path);
        }
        DiduzCommands::OpenedWorkbook opened;
        opened.handle = doc->commandHandle();
        opened.format = DiduzIO::FileFormats::detect(path).value_or(FileFormat::zelksheet);
        opened.issues = doc->importIssues();
        opened.hasMacros = doc->hasMacros();
        opened.hasExternalLinks = doc->hasExternalLinks();
        return opened;
    };
    DiduzHost::CommandCenter::shared()->directory()->controller = hooks;
}

void Application::installAutomation() {
    // The AI root first: the loopback API offers its AI and agent routes over the root's services.
    AIHostInstall::install(*this);
    // The loopback API, and the code approver that the D-Bus service's commands share with it.
    Automation::installHost(*this);
    // Logs of schedules kept under an earlier build's folder move to the product's state folder, and their
    // services append there (off the main thread: it may ask the user manager to reload).
    if (!options_.testing)
        (void)Platform::ThreadPool::shared().submit([] { FeatureAutomation::WorkflowSchedule::adoptEarlierLogs(); });
    // The D-Bus service answers only while the user's switch is on; it follows the switch at once. Ask
    // goes to the AI root's one-shot questions.
    auto& service = Scripting::ScriptingService::shared();
    service.configure({[this]() -> std::optional<std::string> {
        auto doc = currentDocument();
        if (!doc) return std::nullopt;
        return doc->commandHandle()->id().rawValue;
    }, AIHostInstall::assistant()});
    auto& settings = AppSettings::shared();
    service.setEnabled(settings.systemAutomation());
    automationSubscription_ = settings.changed.subscribe([&settings, &service] {
        if (service.isEnabled() != settings.systemAutomation()) service.setEnabled(settings.systemAutomation());
    });
}

void Application::installDisplayProvider() {
    // The user's locale; the POSIX locale of a bare environment shows numbers as en_US does.
    std::string locale = AppSettings::shared().sessionLocale();
    if (locale.empty()) locale = icu::Locale::getDefault().getName();
    if (locale.empty() || locale == "en_US_POSIX" || locale == "c") locale = "en_US";
    DiduzUI::Workspace::shared().displayProvider =
        std::make_shared<DiduzUI::FormatDisplayProvider>(DiduzFormat::FormatLocale::forIdentifier(locale));
}

void Application::buildMenuBar() {
    menu_ = MainMenu::build(DiduzUI::Workspace::shared(), keyShortcut, AISetup::menu(), boundKeys());
    // The window's own QAction of a key-table row runs the application's action, so that one action
    // owns each key; the menus show that same action.
    for (const auto* item : MainMenu::actionItems(menu_)) {
        if (!DiduzUI::keyBinding(item->action) || item->id || DiduzUI::WindowActions::handler(item->action)) continue;
        DiduzUI::WindowActions::setHandler(item->action,
                                           [this, id = item->action](DiduzUI::WorkbookWindowView& view) {
                                               std::shared_ptr<WorkbookDocument> owner;
                                               for (const auto& [doc, window] : windows_)
                                                   if (window && window->view() == &view)
                                                       owner = window->document();
                                               perform(id, std::nullopt, owner);
                                           });
    }
}

void Application::applyAppearance() {
    auto& settings = AppSettings::shared();
    settings.applyAppearance = [](AppSettings::Appearance a) { Appearance::apply(a); };
    Appearance::apply(settings.appearance());
    // The launch option sets the appearance of this run over the setting, which it leaves as it is; it is
    // applied before the first window opens, so that window is made in it.
    if (options_.appearance)
        Appearance::apply(*options_.appearance == "dark" ? AppSettings::Appearance::dark : AppSettings::Appearance::light);
}

std::shared_ptr<WorkbookDocument> Application::currentDocument() const {
    if (auto acting = actingOn_.lock(); acting && !acting->isClosed()) return acting;
    return documents_->current();
}

DocumentWindow* Application::windowOf(const WorkbookDocument& document) const {
    const auto it = windows_.find(&document);
    return it == windows_.end() ? nullptr : it->second.data();
}

DocumentWindow* Application::currentWindow() const {
    const auto doc = currentDocument();
    return doc ? windowOf(*doc) : nullptr;
}

QWidget* Application::welcomeWindow() const { return welcome_.data(); }
QWidget* Application::settingsWindowWidget() const { return settings_.data(); }

std::shared_ptr<WorkbookDocument> Application::show(std::shared_ptr<WorkbookDocument> document) {
    documents_->add(document);
    document->commandHandle();
    auto* window = new DocumentWindow(*this, document);
    windows_[document.get()] = window;
    std::weak_ptr<WorkbookDocument> closing = document;
    document->setWindowCloser([this, closing] {
        auto d = closing.lock();
        if (!d) return;
        // A client's close of the last workbook leaves the application running, and its API with it: the
        // welcome window takes the last window's place, as at a launch without a document, until a workbook
        // opens again.
        if (documents_->documents().size() == 1 && windowOf(*d)) {
            showWelcomeWindow();
            welcomeForClient_ = true;
        }
        if (auto* w = windowOf(*d)) {
            w->closeForClient();
        } else {
            d->close();
        }
    });
    window->show();
    window->activateWindow();
    if (std::exchange(welcomeForClient_, false) && welcome_) welcome_->close();
    if (document->hasImportReport()) {
        std::weak_ptr<WorkbookDocument> weak = document;
        QTimer::singleShot(400, this, [this, weak] {
            if (auto d = weak.lock(); d && !d->isClosed()) showImportReport(*d);
        });
    }
    refreshMenus();
    return document;
}

std::shared_ptr<WorkbookDocument> Application::newDocument() {
    return show(WorkbookDocument::untitled(environment(), documents_->untitledName()));
}

std::shared_ptr<WorkbookDocument> Application::openFile(const fs::path& given, bool reportErrors) {
    // The document keeps the absolute path, so that the folder the program was started in stops mattering
    // once the file is open (saving, the recent list and its conversation all name the same file).
    std::error_code ec;
    const fs::path absolute = fs::absolute(given, ec);
    const fs::path path = ec ? given : absolute.lexically_normal();
    if (auto open = documents_->documentFor(path)) {
        if (auto* w = windowOf(*open)) {
            w->raise();
            w->activateWindow();
        }
        documents_->activate(*open);
        return open;
    }
    try {
        auto doc = show(WorkbookDocument::read(environment(), path));
        documents_->noteRecent(path);
        return doc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ZelkVedur: ZELKOpen failed: %s\n", e.what());
        if (reportErrors) presentError(currentWindow(), "The file could not be opened.", e);
        return nullptr;
    }
}

void Application::openLaunch(LaunchOptions launch) {
    // What the process was started with stays: its test mode, automation folder and model hub.
    launch.testing = options_.testing;
    launch.automationDirectory = options_.automationDirectory;
    launch.modelHub = options_.modelHub;
    options_ = std::move(launch);
    for (const auto& path : options_.open) openFile(path);
    bool made = false;
    if (options_.templateID && Welcome::provider() && Welcome::provider()->templateWorkbook) {
        prepareLaunchTemplate(*options_.templateID);
        if (auto built = Welcome::provider()->templateWorkbook(*options_.templateID)) {
            show(WorkbookDocument::built(environment(), std::move(built->engine), built->title));
            made = true;
        } else {
            std::fprintf(stderr, "ZelkVedur: no template has the id \"%s\"\n", options_.templateID->c_str());
        }
    }
    if (options_.open.empty() && !made) newDocument();
    if (auto* window = currentWindow()) {
        window->raise();
        window->activateWindow();
    }
    LaunchRun::apply(*this);
}

void Application::openWithDialog() {
    QFileDialog dialog(currentWindow(), "Open", {},
                       "Workbooks (*.zelksheet *.xlsx *.xlsm *.ods *.csv *.tsv *.json *.jsonl);;All files (*)");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The detail view's Size column takes the width of its longest entry ("317.5 KiB" in full, never
    // "317…tes"), the name column the room that is left.
    if (auto* details = dialog.findChild<QTreeView*>("treeView")) {
        details->header()->setSectionResizeMode(QHeaderView::Interactive);
        details->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        details->header()->setStretchLastSection(false);
        details->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    openFile(dialog.selectedFiles().front().toStdString());
}

void Application::presentError(QWidget* parent, const QString& title, const std::exception& error) {
    QMessageBox box(QMessageBox::Warning, "Zelk Vedur", title, QMessageBox::Ok, parent);
    box.setInformativeText(QString::fromUtf8(error.what()));
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

bool Application::save(WorkbookDocument& document) {
    if (!document.file()) return saveAs(document);
    if (!document.commitPendingEdit()) return false;
    try {
        document.save();
    } catch (const DocumentConflict& conflict) {
        QMessageBox box(QMessageBox::Warning, "Zelk Vedur", QString::fromUtf8(conflict.what()),
                        QMessageBox::Cancel, windowOf(document));
        QPushButton* overwrite = box.addButton("Save Anyway", QMessageBox::DestructiveRole);
        QPushButton* elsewhere = box.addButton("Save As…", QMessageBox::AcceptRole);
        box.setWindowModality(Qt::WindowModal);
        box.exec();
        if (box.clickedButton() == static_cast<QAbstractButton*>(elsewhere)) return saveAs(document);
        if (box.clickedButton() != static_cast<QAbstractButton*>(overwrite)) return false;
        try {
            document.save(std::nullopt, true);
        } catch (const std::exception& e) {
            presentError(windowOf(document), "The workbook could not be saved.", e);
            return false;
        }
    } catch (const std::exception& e) {
        presentError(windowOf(document), "The workbook could not be saved.", e);
        return false;
    }
    documents_->noteRecent(*document.file());
    return true;
}

namespace {
// Where an export dialog starts: the proposed name beside the document's file, or beside the file it
// was imported from, or in the home folder for a new workbook (never the folder the program was
// started from).
std::string exportProposal(const WorkbookDocument& document, std::string_view extension) {
    const auto& beside = document.file() ? document.file() : document.importedFrom();
    const fs::path folder = beside ? beside->parent_path() : fs::path(QDir::homePath().toStdString());
    const fs::path proposal = folder / document.proposedExportName(extension);
    // A workbook kept as a folder: the dialog would open inside a proposal that names it, so it is shown
    // from the folder it is in.
    std::error_code ec;
    if (fs::is_directory(proposal, ec)) return folder.string() + "/";
    return proposal.string();
}

// The workbook package kept as a folder that `file` lies inside, if any: a file saved there would be lost
// when that package is next saved, as a save replaces the package whole.
std::optional<fs::path> packageAround(const fs::path& file) {
    std::error_code ec;
    for (fs::path p = file.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
        std::string ext = p.extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext == ".zelksheet" && fs::is_directory(p, ec)) return p;
    }
    return std::nullopt;
}
}  // namespace

namespace {
// The formats File ▸ Export To writes, offered by Save As too: a name typed with one of their extensions
// is written in that format.
constexpr FileFormat saveAsExports[] = {FileFormat::xlsx, FileFormat::xlsm, FileFormat::ods,
                                        FileFormat::csv,  FileFormat::tsv,  FileFormat::json};

QString filterOf(FileFormat format) {
    const std::string ext(DiduzIO::FileFormats::fileExtension(format));
    return q(std::string(DiduzIO::FileFormats::displayName(format)) + " (*." + ext + ")");
}

// The export format a chosen name asks for: its extension's, or else the chosen filter's when the name has
// no extension of a known format; none for the native package.
std::optional<FileFormat> exportFormatOf(const QString& file, const QString& filter) {
    std::string ext = fs::path(file.toStdString()).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    const auto named = ext.empty() ? std::nullopt : DiduzIO::FileFormats::fromExtension(ext);
    for (const FileFormat f : saveAsExports)
        if (named ? *named == f : filter == filterOf(f)) return f;
    return std::nullopt;
}
}  // namespace

bool Application::saveAs(WorkbookDocument& document) {
    if (!document.commitPendingEdit()) return false;
    QString filters = "Zelk Vedur workbook (*.zelksheet)";
    for (const FileFormat f : saveAsExports) filters += ";;" + filterOf(f);
    QString chosenFilter;
    QString file = QFileDialog::getSaveFileName(windowOf(document), "Save As", q(exportProposal(document, "zelksheet")),
                                                filters, &chosenFilter);
    if (file.isEmpty()) return false;
    if (const auto package = packageAround(fs::path(file.toStdString()))) {
        presentError(windowOf(document), "The workbook could not be saved.",
                     std::runtime_error("\u201C" + fs::path(file.toStdString()).filename().string() +
                                        "\u201D would be inside the workbook \u201C" + package->filename().string() +
                                        "\u201D, which is kept as a folder. Choose a folder outside it."));
        return false;
    }
    if (const auto format = exportFormatOf(file, chosenFilter)) {
        // Another format is written as an export, after its report of what the format cannot hold; the
        // document keeps its own file and title, so the window never names a file that is not on disk.
        const std::string ext(DiduzIO::FileFormats::fileExtension(*format));
        if (!file.endsWith(q("." + ext), Qt::CaseInsensitive)) file += q("." + ext);
        afterPreflight(document, *format, [this, format = *format, file = file.toStdString(), doc = document.shared_from_this()] {
            if (writeExport(*doc, format, file))
                doc->session()->statusMessage.set("Saved a copy as \u201C" + fs::path(file).filename().string() + "\u201D (" +
                                                  std::string(DiduzIO::FileFormats::displayName(format)) +
                                                  "); the workbook itself is not saved.");
        });
        return false;
    }
    if (!file.endsWith(".zelksheet", Qt::CaseInsensitive)) file += ".zelksheet";
    try {
        // The user confirmed replacing an existing package in the dialog.
        document.save(fs::path(file.toStdString()), true);
    } catch (const std::exception& e) {
        presentError(windowOf(document), "The workbook could not be saved.", e);
        return false;
    }
    documents_->noteRecent(*document.file());
    return true;
}

void Application::autosave(bool sessionEnds) {
    // Autosave in place: only documents with a file of their own, never over another program's change.
    for (const auto& d : documents_->documents()) {
        if (!d->file() || !d->isEdited() || d->isChangedOnDisk() || (d->session()->isEditing.get() && !sessionEnds))
            continue;
        try {
            d->save();
        } catch (const std::exception& e) {
            d->session()->statusMessage.set(std::string("Autosave failed: ") + e.what());
        }
    }
}

namespace {

int endOfSessionPipe[2] = {-1, -1};

// How long the run may take to reach the autosave after the signal (it waits for the work in hand on the main
// thread: a file being read, a save, a calculation) and how long it may take to end after the autosave (the
// event loop's end, the helpers stopping, the windows and every module going). Past either, the process
// ends at once: the desktop waits for it, and a later launch would hand its files to a process that no
// longer has a window.
constexpr unsigned untilTheAutosaveSeconds = 30;
constexpr unsigned afterTheAutosaveSeconds = 5;

void endOfSessionSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(endOfSessionPipe[1], &byte, 1);
    // The first signal sets the time limit; a later one (the desktop insisting) does not move it.
    static volatile sig_atomic_t timed = 0;
    if (!timed) {
        timed = 1;
        ::alarm(untilTheAutosaveSeconds);
    }
}

// The time limit passed: nothing can be finished any more, and _exit is what a signal handler may call.
void endNow(int) { ::_exit(0); }

}  // namespace

void Application::installEndOfSession() {
    // A signal handler may only write a byte and set an alarm; the event loop reads the byte and does the
    // work.
    if (::pipe2(endOfSessionPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(endOfSessionPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
        notifier->setEnabled(false);
        // A launch from now on starts a window of its own rather than handing its files to this process.
        Scripting::InstanceBus::release();
        ::alarm(0);  // the autosave takes the time it needs
        autosave(true);
        // Whatever still runs (a dialog's loop, a studio, a model, an API client, a Python run) gets a few
        // seconds to end with the event loop, then the process ends without it.
        ::alarm(afterTheAutosaveSeconds);
        QCoreApplication::exit(0);
    });
    struct sigaction ending {};
    ending.sa_handler = endNow;
    sigemptyset(&ending.sa_mask);
    ::sigaction(SIGALRM, &ending, nullptr);
    struct sigaction action {};
    action.sa_handler = endOfSessionSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    // However the run ends (the last window closed, Quit), a launch from then on starts its own process. (The
    // last window closing is not yet the end: a window shown before the toolkit's quit comes keeps the run.)
    connect(qApp, &QCoreApplication::aboutToQuit, this, [] { Scripting::InstanceBus::release(); });
}

bool Application::confirmClose(WorkbookDocument& document) {
    if (!document.isEdited() || options_.testing || options_.shot) return true;
    QMessageBox box(QMessageBox::Question, "Zelk Vedur",
                    q("Do you want to save the changes you made to “" + document.displayName() + "”?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, windowOf(document));
    box.setInformativeText("Your changes will be lost if you don't save them.");
    box.setWindowModality(Qt::WindowModal);
    const int answer = box.exec();
    if (answer == QMessageBox::Cancel) return false;
    if (answer == QMessageBox::Save) return save(document);
    return true;
}

void Application::closed(WorkbookDocument& document) {
    document.close();
    windows_.erase(&document);
    documents_->remove(document);
    refreshMenus();
}

void Application::afterPreflight(WorkbookDocument& document, FileFormat format, std::function<void()> write) {
    const auto issues = document.preflight(format);
    if (issues.empty()) return write();
    const bool onlyReading = issues.size() == document.readLosses().size();
    presentCompatibilityReport(
        windowOf(document),
        {"Exporting to " + std::string(DiduzIO::FileFormats::displayName(format)),
         onlyReading ? "Reading the file lost content, which the export cannot carry either. Review what will change "
                       "before exporting; your Zelk Vedur workbook is not modified."
                     : "This format cannot hold everything in the workbook. Review what will change before exporting; "
                       "your Zelk Vedur workbook is not modified.",
         issues, std::string("Export Anyway")},
        [write = std::move(write)](bool go) {
            if (go) write();
        });
}

bool Application::writeExport(WorkbookDocument& document, FileFormat format, const std::string& file) {
    auto* window = windowOf(document);
    try {
        const auto unannounced = document.exportTo(format, file);
        if (!unannounced.empty())
            presentCompatibilityReport(window, {"Exported with changes", "The export changed more than the report announced.",
                                                unannounced, std::nullopt},
                                       [](bool) {});
        return true;
    } catch (const std::exception& e) {
        presentError(window, "The workbook could not be exported.", e);
        return false;
    }
}

void Application::exportAs(WorkbookDocument& document, FileFormat format) {
    if (!document.commitPendingEdit()) return;
    afterPreflight(document, format, [this, window = windowOf(document), format, doc = document.shared_from_this()] {
        const std::string ext(DiduzIO::FileFormats::fileExtension(format));
        QString file = QFileDialog::getSaveFileName(window, "Export", q(exportProposal(*doc, ext)), filterOf(format));
        if (!file.isEmpty()) writeExport(*doc, format, file.toStdString());
    });
}

void Application::exportPDF(WorkbookDocument& document, bool allSheets) {
    auto* window = windowOf(document);
    const QString file = QFileDialog::getSaveFileName(window, "Export PDF", q(exportProposal(document, "pdf")), "PDF (*.pdf)");
    if (file.isEmpty()) return;
    try {
        document.exportPDFInBackground(file.toStdString(), allSheets, [this, window = QPointer<QWidget>(window)](std::exception_ptr error) {
            if (!error) return;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                presentError(window, "The PDF could not be written.", e);
            }
        });
    } catch (const std::exception& e) {
        presentError(window, "The PDF could not be written.", e);
    }
}

void Application::print(WorkbookDocument& document) {
    try {
        Printing::run(windowOf(document), document);
    } catch (const std::exception& e) {
        presentError(windowOf(document), "The workbook could not be printed.", e);
    }
}

void Application::showImportReport(WorkbookDocument& document) {
    presentCompatibilityReport(windowOf(document), document.importReport(), [](bool) {});
}

void Application::showSettings(const QString& page) {
    const bool made = !settings_;
    if (made) {
        settings_ = new SettingsWindow(AppSettings::shared());
        settings_->setAttribute(Qt::WA_DeleteOnClose, false);
        settings_->tabs()->addTab(Automation::makeSettingsPage(*this), "Automation && API");
        ProviderSettingsSetup::addPage(*settings_);
    }
    if (!page.isEmpty()) settings_->showPage(page);
    if (made) centreOnScreen(*settings_, currentWindow());  // at the size of the page it opens on
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

void Application::showAutomationSettings() { showSettings("automation-settings"); }

void Application::showHelp() {
    if (!help_) {
        help_ = makeHelpWindow();
        centreOnScreen(*help_, currentWindow());
    }
    help_->show();
    help_->raise();
    help_->activateWindow();
}

void Application::showWelcome() {
    if (!Welcome::provider()) {
        newDocument();
        return;
    }
    showWelcomeWindow();
}

void Application::openBuilt(DiduzCore::WorkbookPtr workbook, const std::string& title) {
    show(WorkbookDocument::built(environment(), std::move(workbook), title));
}

void Application::showWelcomeWindow() {
    const bool made = !welcome_;
    if (!welcome_ && Welcome::provider() && Welcome::provider()->makeChooser) {
        auto* chooser = static_cast<QWidget*>(Welcome::provider()->makeChooser(
            [this](DiduzCore::WorkbookPtr workbook, std::optional<std::string> title) {
                if (welcome_) welcome_->close();
                if (workbook) openBuilt(std::move(workbook), title.value_or(documents_->untitledName()));
                else newDocument();
            },
            [this] {
                if (welcome_) welcome_->close();
                openWithDialog();
            }));
        chooser->setObjectName("welcome-window");
        chooser->setWindowTitle("New Workbook");
        welcome_ = chooser;
    }
    if (!welcome_)
        welcome_ = makeWelcomeWindow(
            [this] {
                welcome_->close();
                newDocument();
            },
            [this] {
                welcome_->close();
                openWithDialog();
            });
    if (made) centreOnScreen(*welcome_, currentWindow());
    welcome_->show();
    welcome_->raise();
    welcome_->activateWindow();
}

void Application::pageSetup(WorkbookDocument& document) { presentPageSetup(windowOf(document), *document.session()); }

MenuContext Application::menuContext(const WorkbookDocument* document) const {
    MenuContext c = ZelkVedur::menuContext(document ? document : currentDocument().get());
    c.apiActive = Automation::AutomationHost::shared().isActive();
    return c;
}

MenuState Application::state(const std::string& action, const WorkbookDocument* document) const {
    return MainMenu::validate(action, menuContext(document));
}

void Application::refreshMenus() {
    for (auto& [doc, window] : windows_)
        if (window) window->refreshMenuStates();
}

void Application::perform(const std::string& action, const std::optional<std::string>& id,
                          std::shared_ptr<WorkbookDocument> document) {
    std::string title;
    if (action == "workspace.perform" && id)
        for (const auto& a : DiduzUI::Workspace::shared().allActions())
            if (a.id == *id) title = a.title;
    if (!MainMenu::asksInADialog(action, title)) return run(action, id, document);
    // The press is answered first: a dialog's own event loop would hold the caller until it closes.
    std::weak_ptr<WorkbookDocument> target = document;
    const bool onCurrent = !document;
    QTimer::singleShot(0, this, [this, action, id, target, onCurrent] {
        auto d = target.lock();
        if (!onCurrent && (!d || d->isClosed())) return;  // its window closed meanwhile
        run(action, id, d);
    });
}

void Application::run(const std::string& action, const std::optional<std::string>& id,
                      const std::shared_ptr<WorkbookDocument>& document) {
    const auto before = std::exchange(actingOn_, document);
    struct Restore {
        std::weak_ptr<WorkbookDocument>& slot;
        std::weak_ptr<WorkbookDocument> value;
        ~Restore() { slot = std::move(value); }
    } restore{actingOn_, before};
    if (!state(action).enabled) return;
    const auto it = actions_.find(action);
    if (it != actions_.end()) it->second(id);
    refreshMenus();
}

}  // namespace ZelkVedur
