#pragma once

// The state around the grid of one workbook window: panel sizes (kept in the user defaults and brought
// inside their bounds when read back), the navigator section, the panes shown last, the command palette
// flag, a status revision for the document and activity views, and the window's selection summary.
// One chrome per session, made on first use and released with it. Also the eleven window commands with
// the key texts shown in tooltips, the process-wide chrome hooks, and the panel operations of a session.
// Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "DiduzUI/Design/Property.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Shell/SelectionSummaryModel.hpp"

namespace Platform {
class UserDefaults;
}

namespace DiduzUI {

enum class ChromeCommand : std::uint8_t {
    toggleSidebar, toggleInspector, toggleBottomPane, toggleAI, commandPalette, undo, redo, find, zoomIn,
    zoomOut, zoomActual,
};
inline constexpr int chromeCommandCount = 11;
std::string_view toString(ChromeCommand command);
std::optional<ChromeCommand> chromeCommandFromString(std::string_view raw);

struct WorkbookDocumentStatus {
    enum class SaveState : std::uint8_t { saved, edited, saving };
    std::string title;
    SaveState state = SaveState::saved;
    std::optional<std::string> detail;
    // A workbook that has never been saved to a file: unchanged, it reads "Not saved yet", not "Saved".
    bool neverSaved = false;
    friend bool operator==(const WorkbookDocumentStatus&, const WorkbookDocumentStatus&) = default;
};
std::string_view toString(WorkbookDocumentStatus::SaveState state);
std::optional<WorkbookDocumentStatus::SaveState> saveStateFromString(std::string_view raw);

// One background activity of the application, shown by the workspace bar's indicator.
struct WorkspaceActivityStatus {
    ZELK::ActivityState state = ZELK::ActivityState::off;
    std::string title;
    std::string detail;
    bool isBusy = false;
    friend bool operator==(const WorkspaceActivityStatus&, const WorkspaceActivityStatus&) = default;
};

// What the application tells every window about its document and background work, and the key texts
// of the window commands (all eleven from the key table; the application may change them at start-up).
struct ChromeHooks {
    std::map<ChromeCommand, std::string> shortcuts;
    std::function<std::optional<WorkbookDocumentStatus>(WorkbookSession&)> documentStatusProvider;
    std::function<void(WorkbookSession&)> activityStatusAction;
    std::function<std::optional<WorkspaceActivityStatus>(WorkbookSession&)> activityStatusProvider;
    static ChromeHooks& shared();
    static std::map<ChromeCommand, std::string> builtInShortcuts();
    // `title`, then " (key text)" when the command has one.
    std::string title(const std::string& title, ChromeCommand command) const;
};

inline constexpr std::string_view workspaceAIPaneID = "ai";

class WorkspaceChrome {
  public:
    // The session's chrome, made on first use; it lives as long as the session.
    static WorkspaceChrome& of(WorkbookSession& session);
    // The store of the panel sizes for chromes made from now on (the standard store when none is set).
    static void useDefaults(Platform::UserDefaults* store);

    static constexpr std::string_view sidebarKey = "ZELKWorkspace.sidebarWidth";
    static constexpr std::string_view inspectorKey = "ZELKWorkspace.inspectorWidth";
    static constexpr std::string_view bottomKey = "ZELKWorkspace.bottomHeight";

    Property<bool> isCommandPaletteVisible{false};
    Property<std::string> sidebarSection{std::string("workbook")};
    Property<std::string> lastInspectorPane{std::string("format")};
    Property<std::optional<std::string>> lastBottomPane;
    Property<std::int64_t> statusRevision{0};
    const std::shared_ptr<SelectionSummaryModel> summary = SelectionSummaryModel::create();

    // The sizes as last set (not clamped: the layout fits them into the window). Every set writes the
    // user default, even of an equal value; observers hear of changes only. A value that is not finite
    // is refused and the size keeps its value.
    double sidebarWidth() const { return sidebar_.get(); }
    double inspectorWidth() const { return inspector_.get(); }
    double bottomHeight() const { return bottom_.get(); }
    void setSidebarWidth(double v) { store(sidebar_, sidebarKey, v); }
    void setInspectorWidth(double v) { store(inspector_, inspectorKey, v); }
    void setBottomHeight(double v) { store(bottom_, bottomKey, v); }
    Subscription observeSizes(std::function<void()> f);

    // How the window gives the keyboard back to its grid (set by the window content).
    std::function<void()> focusGrid;

    WorkspaceChrome();

  private:
    void store(Property<double>& size, std::string_view key, double value);
    Property<double> sidebar_, inspector_, bottom_;
    Platform::UserDefaults* defaults_;
};

// The panel and palette operations of a window's session.
namespace ChromeOperations {
void refreshChromeStatus(WorkbookSession& session);
void toggleSidebar(WorkbookSession& session);
void showInspector(WorkbookSession& session, const std::string& pane);
void toggleInspector(WorkbookSession& session);
bool hasBottomPanes(WorkbookSession& session);
void toggleBottomPane(WorkbookSession& session);
bool hasAIPane(WorkbookSession& session);
void toggleAIPane(WorkbookSession& session);
void showCommandPalette(WorkbookSession& session);
void hideCommandPalette(WorkbookSession& session);
void toggleCommandPalette(WorkbookSession& session);
void focusGrid(WorkbookSession& session);
}  // namespace ChromeOperations

}  // namespace DiduzUI
