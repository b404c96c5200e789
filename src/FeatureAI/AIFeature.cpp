/*
 * Connects the AI conversation to workbook windows: it registers two panes, keeps one model per
 * window and runs the menu's commands. Registration stores the backend, and until then commands
 * find no window and panes get no content. Both panes and the commands reach the conversation
 * through model(), which makes it on first use and stores it in the session's attachment slot, so
 * sidebar and studio show the same one. Menu items go through validate() and perform() to the
 * command functions, which set the session's pane values or call the model. The backend, view
 * factory and hooks are process-wide statics shared by all windows.
 */
#include "FeatureAI/AIFeature.hpp"

#include <algorithm>

#include "AIModelsUI/Feature.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAI/Localization.hpp"

namespace FeatureAI::AIFeature {

using DiduzUI::WorkbookSession;

namespace {

// The slot under this key is a shared_ptr<void> that model(), existingModel() and close() cast
// back unchecked, so nothing but an AISidebarModel may be stored there.
constexpr const char* attachmentKey = "ai.sidebar";

ViewFactory& viewFactory() {
    static ViewFactory f;
    return f;
}

// Null until registerFeature() runs; resolve(), content(), close() and validate() read that as
// "not registered".
std::shared_ptr<AIBackend>& backendSlot() {
    static std::shared_ptr<AIBackend> b;
    return b;
}

// The window a command acts on; none before the feature is registered.
WorkbookSession* resolve(WorkbookSession* in) {
    if (!backendSlot()) return nullptr;
    // The first frontmost() gets the hook and tests that it is set, the second pair of parentheses
    // calls it: calling an empty std::function would throw.
    return in ? in : (frontmost() ? frontmost()() : nullptr);
}

// The studio already shows the conversation; otherwise the inspector opens on the sidebar.
void showConversation(WorkbookSession& session) {
    if (session.studioPane.get() == std::optional<std::string>(studioPaneID)) return;
    session.inspectorPane.set(std::string(paneID));
}

// Tests the factory and the backend before calling model(), so a pane asked for too early gets
// null and no model is made without a backend.
std::unique_ptr<DiduzUI::PaneView> content(WorkbookSession& session, bool expanded) {
    const auto& f = viewFactory();
    if (!f || !backendSlot()) return nullptr;
    return f(model(session), session, expanded);
}

bool holdsFormula(WorkbookSession& session) {
    const auto m = model(session);
    const auto snap = m->workspace();
    return snap && snap->activeCellIsFormula;
}

}  // namespace

void setViewFactory(ViewFactory factory) { viewFactory() = std::move(factory); }

// A later call replaces the backend only for models made afterwards; a window whose slot is
// already filled keeps its model.
void registerFeature(DiduzUI::Workspace& workspace, std::shared_ptr<AIBackend> backend) {
    backendSlot() = std::move(backend);
    // The sidebar's title is the product's name and is not translated.
    workspace.registerPane(DiduzUI::WorkspacePane::localized(paneID, "Zelk AI", "wand.and.stars", DiduzUI::WorkspacePane::Placement::inspector,
                                                             890, [](WorkbookSession& s) { return content(s, false); }));
    workspace.registerPane(DiduzUI::WorkspacePane::localized(studioPaneID, T("AI Studio"), "wand.and.stars",
                                                             DiduzUI::WorkspacePane::Placement::studio, 940,
                                                             [](WorkbookSession& s) { return content(s, true); }));
    // The model manager opens in the frontmost window, which this feature knows.
    AIModelsUI::AIModelsFeature::openModelManager() = [] { showModelManager(nullptr); };
}

const std::shared_ptr<AIBackend>& backend() { return backendSlot(); }

std::shared_ptr<AISidebarModel> model(WorkbookSession& session) {
    // Kept with the window's session and released with it; the model holds the session only weakly.
    std::shared_ptr<void>& slot = session.attachment(attachmentKey);
    // `slot` is a reference into the session, so this assignment is what stores the model for
    // later calls.
    if (!slot) slot = AISidebarModel::make(session, backendSlot());
    return std::static_pointer_cast<AISidebarModel>(slot);
}

// Never makes a model: an empty slot casts to a null pointer, which the caller must check for.
std::shared_ptr<AISidebarModel> existingModel(WorkbookSession& session) {
    return std::static_pointer_cast<AISidebarModel>(session.attachment(attachmentKey));
}

void close(WorkbookSession& session) {
    std::shared_ptr<void>& slot = session.attachment(attachmentKey);
    if (!slot) {
        // A window whose sidebar never opened has not taken up the runs a client started on its
        // workbook; the workbook goes with the window, so nobody could share its data or approve their
        // changes any more: they end as the sidebar's own close ends the runs it shows. (Cancelling only
        // signals the run; it does not wait.)
        const auto& backend = backendSlot();
        if (!backend) return;
        // Runs are matched by workbook id, so those on other windows' workbooks go on. A window
        // without a link has no id to match, and nothing is cancelled.
        if (const auto link = backend->link(session))
            for (const auto& info : backend->runningRuns())
                if (info.workbook == link->id) backend->cancel(info.id);
        return;
    }
    // Closed explicitly before the slot is emptied, because others may still hold the shared
    // pointer and reset() alone would then not end the model.
    std::static_pointer_cast<AISidebarModel>(slot)->close();
    slot.reset();
}

std::function<void()>& openProviderSettings() {
    static std::function<void()> hook;
    return hook;
}

std::function<WorkbookSession*()>& frontmost() {
    static std::function<WorkbookSession*()> hook;
    return hook;
}

// ---- commands ----

void ask(WorkbookSession* in, const std::optional<std::string>& prompt) {
    auto* s = resolve(in);
    if (!s) return;
    showConversation(*s);
    const auto m = model(*s);
    // A counter rather than a flag: each request changes the value, say from 4 to 5, even if the
    // composer was asked before.
    if (prompt) m->submit(*prompt);
    else m->focusToken.set(m->focusToken.get() + 1);
}

void auditWithAI(WorkbookSession* in) {
    ask(in, T("Run the workbook audit and explain the most important findings and how to fix them. Do not change the workbook."));
}

void explainFormula(WorkbookSession* in) {
    auto* s = resolve(in);
    if (!s) return;
    const auto m = model(*s);
    const auto snap = m->workspace();
    // Checked again here because callers can come without validate(), and before
    // showConversation(), so that without a formula no pane opens.
    if (!snap || !snap->activeCellIsFormula) return;
    // The prompt is taken from the suggestion list by id, so this command submits the same text as
    // the suggestion; if the list lacks it, nothing happens.
    const auto made = Suggestions::make(Suggestions::gather(*snap, *s), std::nullopt);
    const auto it = std::find_if(made.begin(), made.end(), [](const Suggestion& x) { return x.id == "explain-formula"; });
    if (it == made.end()) return;
    showConversation(*s);
    m->submit(it->prompt);
}

void toggleSidebar(WorkbookSession* in) {
    auto* s = resolve(in);
    if (!s) return;
    // Only "ai" counts as shown: with the inspector hidden or on another pane the result is "ai",
    // and a second call hides it.
    const bool shown = s->inspectorPane.get() == std::optional<std::string>(paneID);
    s->inspectorPane.set(shown ? std::nullopt : std::optional<std::string>(paneID));
    if (!shown) {
        const auto m = model(*s);
        m->focusToken.set(m->focusToken.get() + 1);
    }
}

void showStudio(WorkbookSession* in) {
    if (auto* s = resolve(in)) s->studioPane.set(std::string(studioPaneID));
}

void showModelManager(WorkbookSession* in) {
    if (auto* s = resolve(in)) s->studioPane.set(std::string(modelManagerPaneID));
}

void stop(WorkbookSession* in) {
    if (auto* s = resolve(in)) model(*s)->stop();
}

// ---- the AI menu ----

const std::vector<MenuEntry>& menu() {
    // Titles are kept as English keys because the table is built once; validate() translates them
    // at each call.
    static const std::vector<MenuEntry> entries = {
        {"ai.ask", "Ask Zelk AI…", "Ctrl+L", "wand.and.stars", false},
        {"ai.explainFormula", "Explain Formula", std::nullopt, "text.magnifyingglass", false},
        {"ai.audit", "Audit with AI", std::nullopt, "checklist", false},
        {"ai.stop", "Stop", "Ctrl+Shift+.", "stop.circle", false},
        {"ai.toggleSidebar", "Show AI Sidebar", "Ctrl+Shift+A", "sidebar.right", true},
        {"ai.studio", "Open AI Studio", std::nullopt, "rectangle.split.2x1", false},
        {"ai.modelManager", "Open Model Manager", std::nullopt, "shippingbox", true},
        {"ai.providers", "AI Providers…", std::nullopt, "key", false},
    };
    return entries;
}

std::string menuTitle() { return T("AI"); }

// An unknown id gives a disabled state with an empty title; a known one gets its title even when
// disabled.
MenuItemState validate(std::string_view id, WorkbookSession* front) {
    const auto entry = std::find_if(menu().begin(), menu().end(), [&](const MenuEntry& e) { return e.id == id; });
    if (entry == menu().end()) return {};
    MenuItemState state{false, T(entry->titleKey)};
    // Decided before the window test, since the settings need only their hook and no workbook.
    if (id == "ai.providers") {
        state.enabled = static_cast<bool>(openProviderSettings());
        return state;
    }
    if (!front || !backendSlot()) return state;
    if (id == "ai.explainFormula") state.enabled = holdsFormula(*front);
    else if (id == "ai.stop") state.enabled = model(*front)->isBusy();
    else if (id == "ai.modelManager") {
        // The model manager's pane is not registered here, so the item is enabled only if the
        // window's workspace has a pane of that id.
        const auto& panes = front->workspace().allPanes();
        state.enabled = std::any_of(panes.begin(), panes.end(), [](const auto& p) { return p.id == modelManagerPaneID; });
    } else {
        state.enabled = true;
    }
    if (id == "ai.toggleSidebar" && front->inspectorPane.get() == std::optional<std::string>(paneID)) state.title = T("Hide AI Sidebar");
    return state;
}

void perform(std::string_view id, WorkbookSession* front) {
    // Validating again keeps a stale menu or shortcut from running a disabled item. It also
    // ensures that the providers hook is set before the last branch calls it.
    if (!validate(id, front).enabled) return;
    if (id == "ai.ask") ask(front);
    else if (id == "ai.explainFormula") explainFormula(front);
    else if (id == "ai.audit") auditWithAI(front);
    else if (id == "ai.stop") stop(front);
    else if (id == "ai.toggleSidebar") toggleSidebar(front);
    else if (id == "ai.studio") showStudio(front);
    else if (id == "ai.modelManager") showModelManager(front);
    else if (id == "ai.providers") openProviderSettings()();
}

}  // namespace FeatureAI::AIFeature
