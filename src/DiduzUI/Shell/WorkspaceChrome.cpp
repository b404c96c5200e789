/*
 * Holds the panel and palette state of a workbook window beside its session, and carries out the
 * commands that change it. The state object is attached to the session on first use, reads its
 * three panel sizes from the chosen defaults store at that moment and writes each accepted new
 * size back. The operations look this object up through the session, so callers with the same
 * session work on the same properties. Toggling the inspector or the bottom panel shut first
 * records the pane's id, which the next toggle uses to reopen it.
 */
#include "DiduzUI/Shell/WorkspaceChrome.hpp"

#include <array>
#include <cmath>

#include "DiduzUI/Design/ShortcutLabel.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Shell/KeyTable.hpp"
#include "Platform/UserDefaults.hpp"

namespace DiduzUI {

namespace {

// Kept in the order of the ChromeCommand enumerators, because the enum value is the index in both
// directions. A missing name would still compile and leave an empty view at the end.
constexpr std::array<std::string_view, chromeCommandCount> commandNames{
    "toggleSidebar", "toggleInspector", "toggleBottomPane", "toggleAI", "commandPalette", "undo", "redo",
    "find", "zoomIn", "zoomOut", "zoomActual"};

Platform::UserDefaults* chosenDefaults = nullptr;

// Asked once per chrome, in its constructor, so a later change of store does not reach chromes
// that already exist.
Platform::UserDefaults& defaultsStore() {
    return chosenDefaults ? *chosenDefaults : Platform::UserDefaults::shared();
}

// A stored size inside its bounds, or the default for nothing usable.
double storedSize(Platform::UserDefaults& store, std::string_view key, ZELK::ClosedRange bounds, double ideal) {
    // A missing key becomes 0 and so takes the default, as do negative, infinite and NaN values. A
    // finite positive value outside the bounds is clamped instead.
    const double v = store.getDouble(key).value_or(0);
    return std::isfinite(v) && v > 0 ? bounds.clamp(v) : ideal;
}

}  // namespace

std::string_view toString(ChromeCommand command) { return commandNames[static_cast<std::size_t>(command)]; }

std::optional<ChromeCommand> chromeCommandFromString(std::string_view raw) {
    for (std::size_t i = 0; i < commandNames.size(); ++i)
        if (commandNames[i] == raw) return static_cast<ChromeCommand>(i);
    return std::nullopt;
}

std::string_view toString(WorkbookDocumentStatus::SaveState state) {
    static constexpr std::array<std::string_view, 3> names{"saved", "edited", "saving"};
    return names[static_cast<std::size_t>(state)];
}

std::optional<WorkbookDocumentStatus::SaveState> saveStateFromString(std::string_view raw) {
    using S = WorkbookDocumentStatus::SaveState;
    for (S s : {S::saved, S::edited, S::saving})
        if (toString(s) == raw) return s;
    return std::nullopt;
}

std::map<ChromeCommand, std::string> ChromeHooks::builtInShortcuts() {
    // The window commands' rows of the key table.
    static constexpr std::array<std::string_view, chromeCommandCount> actions{
        "view.toggleSidebar", "view.toggleInspector", "view.toggleBottomPane", "view.toggleAI",
        "view.commandPalette", "edit.undo", "edit.redo", "edit.find", "view.zoomIn", "view.zoomOut",
        "view.zoomActual"};
    std::map<ChromeCommand, std::string> out;
    // The index is both the place in the list above and the enum value, so the two orders must
    // agree. An action without a key gets no entry, and its title then stays without a key text.
    for (std::size_t i = 0; i < actions.size(); ++i)
        if (auto key = shortcutFor(actions[i])) out[static_cast<ChromeCommand>(i)] = *key;
    return out;
}

ChromeHooks& ChromeHooks::shared() {
    // The three callbacks start empty and calling an empty std::function throws, so callers test
    // them first.
    static ChromeHooks hooks{builtInShortcuts(), {}, {}, {}};
    return hooks;
}

std::string ChromeHooks::title(const std::string& title, ChromeCommand command) const {
    const auto it = shortcuts.find(command);
    return it == shortcuts.end() ? title : title + " (" + shortcutLabel(it->second) + ")";
}

// The pointer is not owned: the store must outlive the chromes made with it. Null goes back to the
// shared store.
void WorkspaceChrome::useDefaults(Platform::UserDefaults* store) { chosenDefaults = store; }

WorkspaceChrome::WorkspaceChrome() : defaults_(&defaultsStore()) {
    namespace L = ZELK::Layout;
    // Sets the properties directly, not through store(), so that loading a size does not write it
    // back to the defaults.
    sidebar_.set(storedSize(*defaults_, sidebarKey, L::sidebarWidth, L::sidebarIdealWidth));
    inspector_.set(storedSize(*defaults_, inspectorKey, L::inspectorWidth, L::inspectorIdealWidth));
    bottom_.set(storedSize(*defaults_, bottomKey, L::bottomHeight, L::bottomIdealHeight));
}

WorkspaceChrome& WorkspaceChrome::of(WorkbookSession& session) {
    auto& slot = session.attachment("WorkspaceChrome");
    // The slot does not know its type and the cast below is unchecked, so nothing else may be
    // attached under this name.
    if (!slot) slot = std::make_shared<WorkspaceChrome>();
    return *static_cast<WorkspaceChrome*>(slot.get());
}

void WorkspaceChrome::store(Property<double>& size, std::string_view key, double value) {
    // Refused before either write, so the property and the stored default keep their last finite
    // value.
    if (!std::isfinite(value)) return;
    size.set(value);
    defaults_->setDouble(key, value);
}

Subscription WorkspaceChrome::observeSizes(std::function<void()> f) {
    // One callable serves all three observers, so changing two sizes calls it twice.
    auto shared = std::make_shared<std::function<void()>>(std::move(f));
    struct Three {
        Subscription a, b, c;
    };
    auto three = std::make_shared<Three>(Three{sidebar_.observe([shared](const double&) { (*shared)(); }),
                                               inspector_.observe([shared](const double&) { (*shared)(); }),
                                               bottom_.observe([shared](const double&) { (*shared)(); })});
    return Subscription([three]() mutable { three.reset(); });
}

namespace ChromeOperations {

void refreshChromeStatus(WorkbookSession& session) {
    auto& rev = WorkspaceChrome::of(session).statusRevision;
    // The number means nothing by itself; a value different from the last is what makes observers
    // run.
    rev.set(rev.get() + 1);
}

void toggleSidebar(WorkbookSession& session) { session.showSidebar.set(!session.showSidebar.get()); }

void showInspector(WorkbookSession& session, const std::string& pane) {
    WorkspaceChrome::of(session).lastInspectorPane.set(pane);
    session.inspectorPane.set(pane);
}

void toggleInspector(WorkbookSession& session) {
    auto& chrome = WorkspaceChrome::of(session);
    // Takes a copy of the id, which therefore stays valid after the property is cleared.
    if (const auto open = session.inspectorPane.get()) {
        chrome.lastInspectorPane.set(*open);
        session.inspectorPane.set(std::nullopt);
    } else {
        session.inspectorPane.set(chrome.lastInspectorPane.get());
    }
}

bool hasBottomPanes(WorkbookSession& session) {
    return !session.workspace().panes(WorkspacePane::Placement::bottom).empty();
}

void toggleBottomPane(WorkbookSession& session) {
    auto& chrome = WorkspaceChrome::of(session);
    if (const auto open = session.bottomPane.get()) {
        chrome.lastBottomPane.set(*open);
        session.bottomPane.set(std::nullopt);
        return;
    }
    const auto panes = session.workspace().panes(WorkspacePane::Placement::bottom);
    if (panes.empty()) return;
    // The first registered pane is the fallback; the remembered one wins only while it is still
    // registered. With panes a and b, a remembered b opens b, and a remembered c opens a.
    std::string chosen = panes.front().id;
    if (const auto& last = chrome.lastBottomPane.get())
        for (const auto& p : panes)
            if (p.id == *last) chosen = p.id;
    // Closed before the bottom pane opens, so this change passes through no step with both set.
    if (session.studioPane.get()) session.studioPane.set(std::nullopt);
    session.bottomPane.set(chosen);
}

bool hasAIPane(WorkbookSession& session) {
    for (const auto& p : session.workspace().panes(WorkspacePane::Placement::inspector))
        if (p.id == workspaceAIPaneID) return true;
    return false;
}

void toggleAIPane(WorkbookSession& session) {
    // Without this the inspector could be set to an id that no registered pane has.
    if (!hasAIPane(session)) return;
    const bool open = session.inspectorPane.get() == std::optional<std::string>(std::string(workspaceAIPaneID));
    // The remembered inspector pane is left alone: with "format" remembered, switching the AI pane
    // on and off and then toggling the inspector opens "format".
    session.inspectorPane.set(open ? std::nullopt : std::optional<std::string>(std::string(workspaceAIPaneID)));
}

void showCommandPalette(WorkbookSession& session) { WorkspaceChrome::of(session).isCommandPaletteVisible.set(true); }
void hideCommandPalette(WorkbookSession& session) { WorkspaceChrome::of(session).isCommandPaletteVisible.set(false); }
void toggleCommandPalette(WorkbookSession& session) {
    auto& flag = WorkspaceChrome::of(session).isCommandPaletteVisible;
    flag.set(!flag.get());
}

void focusGrid(WorkbookSession& session) {
    if (auto& f = WorkspaceChrome::of(session).focusGrid) f();
}

}  // namespace ChromeOperations

}  // namespace DiduzUI
