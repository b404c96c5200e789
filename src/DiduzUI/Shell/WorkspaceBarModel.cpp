/*
 * Works out what the workspace bar shows at a given density and carries out its clicks. fit picks
 * the density from measured widths, row lists the elements in order, and the other methods supply
 * the look of each element. Content is read from the session and the shared chrome hooks on every
 * call, so a look is a snapshot that has to be fetched again after a change. Optional elements
 * return none when they have nothing to show, and row asks those same methods, so the list and the
 * looks follow one rule.
 */
#include "DiduzUI/Shell/WorkspaceBarModel.hpp"

#include <cctype>
#include <cmath>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Design/ShortcutLabel.hpp"

namespace DiduzUI {

namespace {

using Density = WorkspaceBarModel::Density;
using Placement = WorkspacePane::Placement;

const ChromeHooks& hooks() { return ChromeHooks::shared(); }

std::string withKey(const std::string& localizedTitle, ChromeCommand command) {
    return hooks().title(localizedTitle, command);
}

// The separator depends on the text so far being non-empty, so empty leading parts leave no stray
// separator: "" and "Saved" give "Saved". An empty part further on still gets one.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

struct SaveStateRow {
    const char* word;
    const char* symbol;
    ZELK::Tone tone;
};
// Indexed by the numeric value of the document's SaveState, so the rows must keep the order of
// that enum. The words are localisation keys, translated where they are used.
constexpr SaveStateRow saveStates[] = {
    {"Saved", "checkmark.circle.fill", ZELK::Tone::success},
    {"Edited", "pencil.circle.fill", ZELK::Tone::warning},
    {"Saving…", "arrow.triangle.2.circlepath", ZELK::Tone::accent},
};

// Widest title per density at scale 1, indexed by the Density value like the names in toString; a
// new density needs an entry in both.
constexpr double titleWidths[] = {260, 170, 110};

}  // namespace

std::string_view toString(WorkspaceBarModel::Density density) {
    static constexpr std::string_view names[] = {"regular", "compact", "minimal"};
    return names[static_cast<std::size_t>(density)];
}

WorkspaceBarModel::Density WorkspaceBarModel::fit(double available, const std::function<double(Density)>& naturalWidth) {
    // The first density that fits wins, so the order of `densities` is the order of preference. If
    // the first two measure 900 and 700 and 750 is available, the second is returned. A width that
    // is not finite counts as not fitting, and minimal is the answer even when it is too wide
    // itself.
    for (const Density d : densities) {
        const double w = naturalWidth(d);
        if (std::isfinite(w) && w <= available) return d;
    }
    return Density::minimal;
}

std::vector<WorkspaceBarModel::Element> WorkspaceBarModel::row(Density density) const {
    using E = Element;
    std::vector<E> out{E::navigatorToggle};
    // Only the presence of a document status matters here, so any scale would do.
    if (document(density, 1)) out.push_back(E::documentStatus);
    out.push_back(E::divider);
    out.push_back(E::undoRedo);
    if (!session_.workspace().allActions().empty()) {
        out.push_back(E::actionDivider);
        // Registered actions always have a group, so the menus are never empty here.
        out.push_back(E::actionMenus);
    }
    out.push_back(E::spacer);
    out.push_back(E::paletteButton);
    if (activity(density)) out.push_back(E::activity);
    if (aiButton(density)) out.push_back(E::aiButton);
    if (bottomToggle()) out.push_back(E::bottomToggle);
    out.push_back(E::inspectorToggle);
    return out;
}

// ---- toggles ----

WorkspaceBarModel::Toggle WorkspaceBarModel::navigatorToggle() const {
    const bool on = session_.showSidebar.get();
    // The click handler holds the session rather than this model, so it stays usable after the
    // model is gone, but not after the session is.
    WorkbookSession* s = &session_;
    return {ToolButton::localized("sidebar.left", withKey(L(on ? "Hide Navigator" : "Show Navigator"), ChromeCommand::toggleSidebar),
                                  on, [s] { ChromeOperations::toggleSidebar(*s); }),
            "toggle-sidebar"};
}

std::optional<WorkspaceBarModel::Toggle> WorkspaceBarModel::bottomToggle() const {
    // Without a registered bottom pane there is nothing to toggle, and row leaves the button out.
    if (session_.workspace().panes(Placement::bottom).empty()) return std::nullopt;
    const bool on = session_.bottomPane.get().has_value();
    WorkbookSession* s = &session_;
    return Toggle{ToolButton::localized("rectangle.bottomthird.inset.filled",
                                        withKey(L(on ? "Hide Bottom Pane" : "Show Bottom Pane"), ChromeCommand::toggleBottomPane),
                                        on, [s] { ChromeOperations::toggleBottomPane(*s); }),
                  "toggle-bottom"};
}

WorkspaceBarModel::Toggle WorkspaceBarModel::inspectorToggle() const {
    // The property holds the id of the open pane, so having any value means the inspector is
    // showing, whichever pane it is.
    const bool on = session_.inspectorPane.get().has_value();
    WorkbookSession* s = &session_;
    return {ToolButton::localized("sidebar.right", withKey(L(on ? "Hide Inspector" : "Show Inspector"), ChromeCommand::toggleInspector),
                                  on, [s] { ChromeOperations::toggleInspector(*s); }),
            "toggle-inspector"};
}

// ---- document status ----

std::optional<WorkspaceBarModel::DocumentLook> WorkspaceBarModel::document(Density density, double scale) const {
    // There are two ways to have no status: no provider is installed, or the provider has none for
    // this session.
    const auto& provider = hooks().documentStatusProvider;
    if (!provider) return std::nullopt;
    const auto status = provider(session_);
    if (!status) return std::nullopt;
    const SaveStateRow& row = saveStates[static_cast<std::size_t>(status->state)];
    DocumentLook look;
    look.title = status->title;
    // A new document without changes reports the saved state although it has never been written,
    // so the success look would mislead. Once it is edited or being saved, the normal row applies.
    const bool unsavedNew = status->neverSaved && status->state == WorkbookDocumentStatus::SaveState::saved;
    look.word = unsavedNew ? L("Not saved yet") : L(row.word);
    look.symbol = unsavedNew ? "circle" : row.symbol;
    look.tone = unsavedNew ? ZELK::Tone::neutral : row.tone;
    look.maxTitleWidth = titleWidths[static_cast<std::size_t>(density)] * scale;
    look.showsWord = density != Density::minimal;
    std::vector<std::string> parts{status->title, look.word};
    // The detail is compared with the localised word, so a detail that merely repeats it is not
    // shown twice. With title "Budget", word "Edited" and detail "2 changes", the tooltip reads
    // "Budget — Edited — 2 changes".
    if (status->detail && *status->detail != look.word) parts.push_back(*status->detail);
    look.tooltip = joined(parts, " — ");
    look.accessibilityValue = joined(parts, ", ");
    return look;
}

// ---- history ----

WorkspaceBarModel::HistoryButtons WorkspaceBarModel::history() const {
    const bool editing = session_.isEditing.get();
    HistoryButtons h;
    // Unlike the toggles, these handlers capture this model, so the buttons must not be clicked
    // after it is destroyed.
    h.undo = ToolButton::localized("arrow.uturn.backward", withKey(L("Undo"), ChromeCommand::undo), std::nullopt,
                                   [this] { undo(); });
    h.redo = ToolButton::localized("arrow.uturn.forward", withKey(L("Redo"), ChromeCommand::redo), std::nullopt,
                                   [this] { redo(); });
    // Undo stays enabled during an edit even with an empty history, because it then cancels the
    // edit. Redo has no such meaning and is switched off.
    h.undoEnabled = session_.canUndo() || editing;
    h.redoEnabled = session_.canRedo() && !editing;
    return h;
}

void WorkspaceBarModel::undo() const {
    // An open edit is only cancelled; the history is left alone, so going back a step takes a
    // second click.
    if (session_.isEditing.get()) session_.cancelEdit();
    else (void)session_.undo(MutationOrigin::interface);
}

void WorkspaceBarModel::redo() const {
    if (session_.isEditing.get()) return;  // the button is disabled then; a stale click must not redo
    (void)session_.redo(MutationOrigin::interface);
}

// ---- actions ----

std::vector<WorkspaceBarModel::ActionMenu> WorkspaceBarModel::actionMenus() const {
    using G = WorkspaceAction::Group;
    std::vector<ActionMenu> out;
    // This list fixes the order of the menus; a group missing from it would get no menu, though
    // its actions still count towards the action elements in row.
    for (const G g : {G::insert, G::data, G::analyze, G::tools}) {
        auto actions = session_.workspace().actions(g);
        if (actions.empty()) continue;
        std::string word(toString(g));
        // The identifier comes from the unlocalised group name, so it is the same in every
        // language. The cast to unsigned char is needed because tolower is undefined for negative
        // values other than EOF.
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.push_back(ActionMenu{g, localizedTitle(g), "menu-" + word, std::move(actions)});
    }
    return out;
}

void WorkspaceBarModel::perform(const WorkspaceAction& action) const {
    // An action may come without a handler; performing it then does nothing.
    if (action.perform) action.perform(session_);
}

// ---- palette ----

WorkspaceBarModel::PaletteLook WorkspaceBarModel::palette(Density density) const {
    PaletteLook look;
    look.expanded = density == Density::regular;
    look.help = withKey(L("Command Palette"), ChromeCommand::commandPalette);
    look.label = L("Search commands");
    const auto& keys = hooks().shortcuts;
    // The key cap is filled in only when the palette has a shortcut; otherwise it keeps its
    // default.
    if (const auto it = keys.find(ChromeCommand::commandPalette); it != keys.end()) look.keyCap = shortcutLabel(it->second);
    return look;
}

void WorkspaceBarModel::openPalette() const { ChromeOperations::showCommandPalette(session_); }

// ---- activity ----

std::optional<WorkspaceBarModel::ActivityLook> WorkspaceBarModel::activity(Density density) const {
    const auto& provider = hooks().activityStatusProvider;
    if (!provider) return std::nullopt;
    const auto status = provider(session_);
    if (!status) return std::nullopt;
    ActivityLook look;
    look.state = status->state;
    look.title = status->title;
    look.word = ZELK::label(status->state);
    look.symbol = std::string(ZELK::systemImage(status->state));
    look.tone = ZELK::tone(status->state);
    look.busy = status->isBusy;
    look.showsTitle = density == Density::regular;
    // The item reacts to clicks only while an action is installed, the same condition that
    // clickActivity tests again at the time of the click.
    look.clickable = static_cast<bool>(hooks().activityStatusAction);
    look.horizontalPadding = look.showsTitle ? 7 : 0;
    look.tooltip = status->title + ": " + look.word + " — " + status->detail;
    look.accessibilityValue = look.word + ", " + status->detail;
    return look;
}

void WorkspaceBarModel::clickActivity() const {
    if (const auto& action = hooks().activityStatusAction) action(session_);
}

// ---- AI ----

std::optional<WorkspacePane> WorkspaceBarModel::aiPane() const {
    // Only inspector panes are searched, so a pane with this id placed elsewhere brings up no AI
    // button.
    for (auto& p : session_.workspace().panes(Placement::inspector))
        if (p.id == workspaceAIPaneID) return p;
    return std::nullopt;
}

std::optional<WorkspaceBarModel::AILook> WorkspaceBarModel::aiButton(Density density) const {
    const auto pane = aiPane();
    if (!pane) return std::nullopt;
    AILook look;
    look.symbol = pane->systemImage;
    look.title = pane->plainTitle;
    // A closed inspector holds no id and compares unequal, as does another open pane, so in both
    // cases the button offers to show the AI pane.
    look.open = session_.inspectorPane.get() == std::optional<std::string>(std::string(workspaceAIPaneID));
    // The title survives the compact density here, whereas the activity item already drops its
    // title there.
    look.showsTitle = density != Density::minimal;
    look.horizontalPadding = look.showsTitle ? 9 : 0;
    look.tooltip = withKey(L(look.open ? "Hide %@" : "Show %@", {pane->plainTitle}), ChromeCommand::toggleAI);
    look.accessibilityValue = L(look.open ? "On" : "Off");
    return look;
}

}  // namespace DiduzUI
