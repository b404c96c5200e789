#pragma once

// The command palette's model: every command of a window as a palette item (registered actions and
// panes, the view and edit commands of the chrome, the sheets, every item of the menu bar), the query, the fuzzy-filtered results
// ranked by score (build order on ties), the keyboard selection and running the selected item. One
// model per opening of the palette; main thread only.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DiduzUI/Bars/FuzzyMatcher.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUI {

struct PaletteItem {
    std::string id, title, category, systemImage;
    std::optional<std::string> shortcut;
    std::function<void(WorkbookSession&)> run;
    // Other words users search for it by ("remove rows" for Format ▸ Rows ▸ Delete), matched after the
    // title and the category.
    std::string keywords = {};
};

// What the palette needs of the window chrome around the session.
struct PaletteHost {
    std::string lastInspectorPane = "format";
    std::string sidebarSection = "workbook";
    // The window's own chrome, where the items keep what they change: the last inspector pane (read and
    // written), the navigator's section, and the inspector's and bottom pane's toggles. Where one is
    // unset, the field above (or a plain toggle) stands in.
    std::function<std::string()> lastInspector;
    std::function<void(const std::string&)> rememberInspector;
    std::function<void(const std::string&)> selectSidebarSection;
    std::function<void(WorkbookSession&)> toggleInspector, toggleBottomPane;
    // Key-equivalent texts of the chrome commands by name ("toggleSidebar", "zoomIn", "find", ...).
    std::map<std::string, std::string> shortcuts;
    std::function<void(double)> setZoom;  // the grid's zoom (clamped there)
    std::function<void()> showFind;
    // The enabled items of the window's menu bar, each under its menu's title ("Format ▸ Rows"); those
    // whose title the palette already has under the same menu title stay out.
    std::function<std::vector<PaletteItem>()> menuCommands;
};

class CommandPaletteModel {
  public:
    struct Result {
        PaletteItem item;
        FuzzyMatcher::Match match;
    };

    Property<std::string> query;
    Property<std::int64_t> selection{0};
    const std::vector<Result>& results() const { return results_; }
    Subscription observeResults(std::function<void()> f) { return resultsChanged_.subscribe(std::move(f)); }
    const std::vector<PaletteItem>& items() const { return items_; }

    CommandPaletteModel();
    // `host` must outlive the items built from it.
    static std::vector<PaletteItem> items(WorkbookSession& session, PaletteHost& host);
    void load(WorkbookSession& session, PaletteHost& host);
    void move(std::int64_t step);
    bool runSelection(WorkbookSession& session);

  private:
    void refilter();
    std::vector<PaletteItem> items_;
    std::vector<Result> results_;
    Signal<> resultsChanged_;
    Subscription queryWatch_;
};

}  // namespace DiduzUI
