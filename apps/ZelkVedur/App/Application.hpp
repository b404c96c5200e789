#pragma once

// The application delegate: runs the start-up steps, owns the documents and their windows, the
// auxiliary windows (settings, help, welcome) and the menu bar model, and carries out every menu
// action by its id on the current document. The Qt event loop is the main loop; the main queue of the
// model layer is driven from it.
//
// Main thread only.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "Shell/DocumentController.hpp"
#include "Shell/LaunchOptions.hpp"
#include "Shell/MainMenu.hpp"
#include "Shell/WorkbookDocument.hpp"

class QWidget;

namespace ZelkVedur {

class DocumentWindow;
class SettingsWindow;

class Application : public QObject {
    Q_OBJECT
  public:
    explicit Application(LaunchOptions options);
    ~Application() override;
    static Application* shared();

    // The start-up sequence, then what opens at launch and the launch options.
    void start();

    const LaunchOptions& options() const { return options_; }
    DocumentController& documents() { return *documents_; }
    const std::vector<MenuItem>& menuModel() const { return menu_; }
    std::shared_ptr<WorkbookDocument> currentDocument() const;
    DocumentWindow* windowOf(const WorkbookDocument& document) const;
    DocumentWindow* currentWindow() const;
    QWidget* welcomeWindow() const;
    QWidget* settingsWindowWidget() const;

    // Carries out a menu action; `id` is the item's argument. It acts on `document` when one is given
    // (the document of the window whose menu bar holds the item: each window's menus act on its own
    // workbook, whichever window is in front), else on the current document. An action that asks the
    // user in a modal dialog (MainMenu::asksInADialog) runs once control is back in the event loop, so
    // that whoever pressed the item (a click, or an assistive tool over the accessibility bus) has its
    // answer at once and the dialog opens after it.
    void perform(const std::string& action, const std::optional<std::string>& id = std::nullopt,
                 std::shared_ptr<WorkbookDocument> document = nullptr);
    // Whether an action can run now on `document` (none: the current document), and its check mark.
    MenuState state(const std::string& action, const WorkbookDocument* document = nullptr) const;
    MenuContext menuContext(const WorkbookDocument* document = nullptr) const;

    // ---- documents ----
    std::shared_ptr<WorkbookDocument> newDocument();
    // Opens a file in a window, or brings its window forward when it is open; shows the error and
    // answers nothing when it cannot be read.
    std::shared_ptr<WorkbookDocument> openFile(const std::filesystem::path& path, bool reportErrors = true);
    // A later launch of the application handed over: its files open in windows of their own (one already
    // open comes to the front), its template makes a workbook, no file and no template a new workbook,
    // and its view options apply to the window in front, as at launch.
    void openLaunch(LaunchOptions launch);
    void openWithDialog();
    // The save of the user: in place, or Save As when the document has no file. False when it did not
    // happen (cancelled or failed; the failure was shown).
    bool save(WorkbookDocument& document);
    bool saveAs(WorkbookDocument& document);
    // Asks about unsaved changes; true when the window may close.
    bool confirmClose(WorkbookDocument& document);
    void closed(WorkbookDocument& document);
    void exportAs(WorkbookDocument& document, DiduzIO::FileFormat format);
    void exportPDF(WorkbookDocument& document, bool allSheets);
    void print(WorkbookDocument& document);
    void showImportReport(WorkbookDocument& document);
    // The settings window, on the page of that object name when one is given (else on the page it shows).
    // The page is chosen before the window is shown, so that it opens at that page's size.
    void showSettings(const QString& page = {});
    // The settings window on its Automation & API page.
    void showAutomationSettings();
    void showHelp();
    // The welcome window when a provider is installed, else a new untitled workbook.
    void showWelcome();
    void showWelcomeWindow();
    // A workbook built elsewhere (a template) as a new untitled document under that title.
    void openBuilt(DiduzCore::WorkbookPtr workbook, const std::string& title);
    void pageSetup(WorkbookDocument& document);

    // Told when the menu states may have changed (document, revision, activation).
    void refreshMenus();

  private:
    std::shared_ptr<WorkbookDocument> show(std::shared_ptr<WorkbookDocument> document);
    void registerFeatures();
    void installCommandHooks();
    void installAutomation();
    void installDisplayProvider();
    void buildMenuBar();
    void applyAppearance();
    // Saves in place the edited workbooks that have a file and no newer copy on disk; `sessionEnds` also
    // saves one whose cell entry is open (the entry itself stays unstored).
    void autosave(bool sessionEnds = false);
    // SIGTERM (the desktop ending the session) and SIGHUP (the terminal closed) save what autosave saves
    // and end the run without asking, since nobody is left to answer.
    void installEndOfSession();
    void presentError(QWidget* parent, const QString& title, const std::exception& error);
    // Runs `write` once the user accepted the report of what `format` cannot hold; at once when it holds
    // everything, never when the report is cancelled.
    void afterPreflight(WorkbookDocument& document, DiduzIO::FileFormat format, std::function<void()> write);
    // Writes a copy of the document in `format`; shows the failure, or what the writer changed that the
    // report had not announced. False when nothing was written.
    bool writeExport(WorkbookDocument& document, DiduzIO::FileFormat format, const std::string& file);
    WorkbookDocument::Environment environment() const;
    void buildActionTable();
    // Runs the action at once on `document` (none: the current document).
    void run(const std::string& action, const std::optional<std::string>& id,
             const std::shared_ptr<WorkbookDocument>& document);

    LaunchOptions options_;
    std::unique_ptr<DocumentController> documents_;
    std::map<const WorkbookDocument*, QPointer<DocumentWindow>> windows_;
    std::vector<MenuItem> menu_;
    std::map<std::string, std::function<void(const std::optional<std::string>&)>> actions_;
    // The document a menu action is running on, while it runs: what currentDocument() answers then.
    std::weak_ptr<WorkbookDocument> actingOn_;
    QPointer<SettingsWindow> settings_;
    QPointer<QWidget> help_, welcome_;
    // The welcome window was shown because a client closed the last workbook; the next one opened closes it.
    bool welcomeForClient_ = false;
    QTimer autosaveTimer_;
    // Looks, once a second, whether a calculation found the linear algebra library missing, and says so
    // once in the front window: the cells only show #CALC!, which does not say what to install.
    QTimer missingLibraryTimer_;
    std::shared_ptr<void> mainQueueDriver_;
    DiduzUI::Subscription recentSubscription_, automationSubscription_, modelsSubscription_;
};

}  // namespace ZelkVedur
