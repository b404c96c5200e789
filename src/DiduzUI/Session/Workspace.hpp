#pragma once

// The application-wide registry through which features plug into the interface: panes, actions,
// renderers of sheet objects, the display and effects providers, the input validator, formula assist,
// the number-format tools and the observers told of every new session. Main thread only; entries are
// only ever added or replaced.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCore/Model/SheetObject.hpp"
#include "DiduzUI/Session/Providers.hpp"

typedef struct _cairo cairo_t;

namespace DiduzUI {

class WorkbookSession;

// What a pane's content builder returns: the toolkit layer subclasses it to carry its widget.
class PaneView {
  public:
    virtual ~PaneView() = default;
};

struct WorkspacePane {
    enum class Placement : std::uint8_t { inspector, bottom, sidebar, studio };
    std::string id;
    std::string title;       // the interface-string key (or the localised text)
    std::string plainTitle;  // plain text for menus, the palette and accessibility
    std::string systemImage;
    Placement placement = Placement::inspector;
    int order = 0;
    std::function<std::unique_ptr<PaneView>(WorkbookSession&)> content;

    // From an interface-string key: the plain title is the key; an empty key takes the id capitalised.
    static WorkspacePane make(std::string id, std::string titleKey, std::string systemImage, Placement placement,
                              int order, std::function<std::unique_ptr<PaneView>(WorkbookSession&)> content);
    // From an already localised title: the plain title is that text.
    static WorkspacePane localized(std::string id, std::string title, std::string systemImage, Placement placement,
                                   int order, std::function<std::unique_ptr<PaneView>(WorkbookSession&)> content);
};

// Modifier bits of an action's shortcut.
namespace KeyModifier {
inline constexpr std::uint32_t shift = 1, control = 2, option = 4, command = 8;
}

struct WorkspaceAction {
    enum class Group : std::uint8_t { insert, data, analyze, tools };
    struct Shortcut {
        std::string key;          // one character
        std::uint32_t modifiers;  // KeyModifier bits
    };
    std::string id, title, systemImage;
    Group group = Group::tools;
    int order = 0;
    std::optional<Shortcut> shortcut;
    std::function<void(WorkbookSession&)> perform;
};
std::string_view toString(WorkspaceAction::Group group);  // "Insert", "Data", "Analyze", "Tools"
std::optional<WorkspaceAction::Group> actionGroupFromString(std::string_view raw);
std::string localizedTitle(WorkspaceAction::Group group);

struct ObjectRenderer {
    // Draws the object with its top-left corner at the origin into `rect` (0, 0, width, height).
    std::function<void(const DiduzCore::SheetObject&, WorkbookSession&, cairo_t*, double width, double height,
                       bool dark)>
        draw;
    std::function<void(const DiduzCore::SheetObject&, WorkbookSession&)> open;
};

// "audit" -> "Audit", "AI" -> "Ai".
std::string capitalizedWords(std::string_view text);

class Workspace {
  public:
    static Workspace& shared();
    // A registry of its own (tests).
    Workspace();

    void registerPane(WorkspacePane pane);
    void registerAction(WorkspaceAction action);
    void registerRenderer(const std::string& objectKind, ObjectRenderer renderer);

    std::vector<WorkspacePane> panes(WorkspacePane::Placement placement) const;
    std::vector<WorkspaceAction> actions(WorkspaceAction::Group group) const;
    const std::vector<WorkspacePane>& allPanes() const { return panes_; }
    const std::vector<WorkspaceAction>& allActions() const { return actions_; }
    const ObjectRenderer* renderer(const std::string& kind) const;

    std::shared_ptr<const CellDisplayProvider> displayProvider;
    std::shared_ptr<CellEffectsProvider> effectsProvider;
    std::shared_ptr<InputValidator> validator;
    // Run in the step that stores an entry typed into one cell, once it is written: what grows to take the
    // entry (a table beside the cell) grows in the same undo step.
    std::function<void(DiduzCore::CalcEngine& engine, std::int64_t sheet, DiduzCore::CellRef cell, const std::string& text)>
        entryGrowth;
    std::function<std::optional<FormulaAssist>(const std::string& text, int cursor, WorkbookSession&)> formulaAssist;
    NumberFormatTools formatTools;
    std::vector<std::function<void(const std::shared_ptr<WorkbookSession>&)>> sessionObservers;

  private:
    std::vector<WorkspacePane> panes_;
    std::vector<WorkspaceAction> actions_;
    std::map<std::string, ObjectRenderer> renderers_;
};

}  // namespace DiduzUI
