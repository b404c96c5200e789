#pragma once

// The workspace bar at the top of a workbook window, without a toolkit: which elements one row holds
// at each of the three densities (regular, compact, minimal), what every element shows, says and
// reports to assistive technologies, what clicking it does, and the fit-first choice of the density
// (the first row whose natural width fits, minimal when none does). Missing pieces are never errors:
// no status hook, no registered action or pane, no key text each remove their element.
//
// The model keeps no state: every call reads the session, its window chrome and the registry again,
// and every action is an operation of those. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DiduzUI/Chrome/ChromeButtons.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"

namespace DiduzUI {

class WorkspaceBarModel {
  public:
    enum class Density : std::uint8_t { regular, compact, minimal };
    static constexpr std::array<Density, 3> densities{Density::regular, Density::compact, Density::minimal};

    enum class Element : std::uint8_t {
        navigatorToggle, documentStatus, divider, undoRedo, actionDivider, actionMenus, spacer, paletteButton,
        activity, aiButton, bottomToggle, inspectorToggle,
    };

    explicit WorkspaceBarModel(WorkbookSession& session) : session_(session) {}

    // The elements of the row, left to right, without those that have nothing to show.
    std::vector<Element> row(Density density) const;
    // The first density whose natural width fits `available` points; minimal when none does.
    static Density fit(double available, const std::function<double(Density)>& naturalWidth);
    static constexpr double spacing = 4, sidePadding = 8, spacerMinimum = 8;
    static double height(double scale) { return 36 * scale; }

    // ---- the three panel toggles ----
    struct Toggle {
        ToolButton button;
        std::string identifier;
    };
    Toggle navigatorToggle() const;
    std::optional<Toggle> bottomToggle() const;  // only with bottom panes registered
    Toggle inspectorToggle() const;

    // ---- document status ----
    struct DocumentLook {
        std::string title, word, symbol;
        ZELK::Tone tone = ZELK::Tone::success;
        double maxTitleWidth = 0;  // scaled
        bool showsWord = true;
        std::string tooltip, accessibilityValue;
        static constexpr const char* accessibilityLabel = "Document";
        static constexpr const char* identifier = "document-status";
    };
    std::optional<DocumentLook> document(Density density, double scale) const;

    // ---- undo and redo ----
    struct HistoryButtons {
        ToolButton undo, redo;
        bool undoEnabled = false, redoEnabled = false;
    };
    HistoryButtons history() const;
    // During a cell edit Undo abandons the edit; Redo does nothing then.
    void undo() const;
    void redo() const;

    // ---- feature action menus ----
    struct ActionMenu {
        WorkspaceAction::Group group = WorkspaceAction::Group::insert;
        std::string title, identifier;  // "Insert", "menu-insert"
        std::vector<WorkspaceAction> actions;
    };
    // The groups that have actions, in the order insert, data, analyze, tools.
    std::vector<ActionMenu> actionMenus() const;
    static constexpr const char* commandsHelp = "Commands";
    static constexpr const char* commandsSymbol = "square.grid.2x2";
    static constexpr const char* commandsIdentifier = "menu-commands";
    void perform(const WorkspaceAction& action) const;

    // ---- command palette button ----
    struct PaletteLook {
        bool expanded = false;
        std::string help, label;            // label: "Search commands" (expanded form)
        std::optional<std::string> keyCap;  // the palette's key text, shown by the expanded form
        static constexpr const char* symbol = "magnifyingglass";
        static constexpr const char* accessibilityLabel = "Command Palette";
        static constexpr const char* identifier = "command-palette-button";
    };
    PaletteLook palette(Density density) const;
    // Shows the palette; nothing is told when it is already visible.
    void openPalette() const;

    // ---- activity indicator ----
    struct ActivityLook {
        std::string title, word, symbol;
        ZELK::ActivityState state = ZELK::ActivityState::off;
        ZELK::Tone tone = ZELK::Tone::neutral;
        bool busy = false, showsTitle = false, clickable = false;
        double horizontalPadding = 0;
        std::string tooltip, accessibilityValue;
        static constexpr const char* identifier = "activity-status";
    };
    std::optional<ActivityLook> activity(Density density) const;
    void clickActivity() const;

    // ---- AI button ----
    struct AILook {
        std::string symbol, title;
        bool open = false, showsTitle = false;
        double horizontalPadding = 0;
        std::string tooltip, accessibilityValue;
        static constexpr const char* identifier = "ai-button";
    };
    std::optional<AILook> aiButton(Density density) const;
    void toggleAI() const { ChromeOperations::toggleAIPane(session_); }

  private:
    std::optional<WorkspacePane> aiPane() const;
    WorkbookSession& session_;
};

std::string_view toString(WorkspaceBarModel::Density density);

}  // namespace DiduzUI
