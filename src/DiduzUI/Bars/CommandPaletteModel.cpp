#include "DiduzUI/Bars/CommandPaletteModel.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "DiduzCore/Engine/Edit/EditRules.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzUI {

namespace {
std::optional<std::string> shortcutOf(const PaletteHost& host, const std::string& command) {
    auto it = host.shortcuts.find(command);
    return it == host.shortcuts.end() ? std::nullopt : std::optional<std::string>(it->second);
}
std::string actionShortcut(const WorkspaceAction::Shortcut& s) {
    std::string out;
    if (s.modifiers & KeyModifier::control) out += "\xE2\x8C\x83";  // ⌃
    if (s.modifiers & KeyModifier::option) out += "\xE2\x8C\xA5";   // ⌥
    if (s.modifiers & KeyModifier::shift) out += "\xE2\x87\xA7";    // ⇧
    out += "\xE2\x8C\x98";                                          // ⌘
    return out + Platform::toUpper(s.key);
}
void closeStudio(WorkbookSession& s) { s.studioPane.set(std::nullopt); }
}  // namespace

CommandPaletteModel::CommandPaletteModel() {
    queryWatch_ = query.observe([this](const std::string&) { refilter(); });
}

std::vector<PaletteItem> CommandPaletteModel::items(WorkbookSession& session, PaletteHost& host) {
    std::vector<PaletteItem> out;
    Workspace& ws = session.workspace();
    for (auto group : {WorkspaceAction::Group::insert, WorkspaceAction::Group::data, WorkspaceAction::Group::analyze,
                       WorkspaceAction::Group::tools}) {
        for (const auto& a : ws.actions(group)) {
            PaletteItem item{"action." + a.id, L(a.title), localizedTitle(group), a.systemImage,
                             a.shortcut ? std::optional<std::string>(actionShortcut(*a.shortcut)) : std::nullopt, a.perform};
            out.push_back(std::move(item));
        }
    }
    PaletteHost* h = &host;
    auto inspector = [h](std::string id) {
        return [h, id](WorkbookSession& s) {
            h->lastInspectorPane = id;
            s.inspectorPane.set(id);
        };
    };
    out.push_back({"inspector.format", L("Format"), L("Inspector"), "paintbrush", std::nullopt, inspector("format")});
    out.push_back({"inspector.functions", L("Functions"), L("Inspector"), "function", std::nullopt, inspector("functions")});
    for (const auto& p : ws.panes(WorkspacePane::Placement::inspector))
        out.push_back({"inspector." + p.id, p.plainTitle, L("Inspector"), p.systemImage,
                       p.id == "ai" ? shortcutOf(host, "toggleAI") : std::nullopt, inspector(p.id)});
    for (const auto& p : ws.panes(WorkspacePane::Placement::studio))
        out.push_back({"studio." + p.id, p.plainTitle, L("Studio"), p.systemImage, std::nullopt,
                       [id = p.id](WorkbookSession& s) { s.studioPane.set(id); }});
    const auto bottoms = ws.panes(WorkspacePane::Placement::bottom);
    for (const auto& p : bottoms)
        out.push_back({"bottom." + p.id, p.plainTitle, L("Bottom pane"), p.systemImage, std::nullopt,
                       [id = p.id](WorkbookSession& s) {
                           closeStudio(s);
                           s.bottomPane.set(id);
                       }});
    for (const auto& p : ws.panes(WorkspacePane::Placement::sidebar))
        out.push_back({"sidebar." + p.id, p.plainTitle, L("Navigator"), p.systemImage, std::nullopt,
                       [h, id = p.id](WorkbookSession& s) {
                           h->sidebarSection = id;
                           s.showSidebar.set(true);
                       }});
    out.push_back({"view.sidebar", L(session.showSidebar.get() ? "Hide Navigator" : "Show Navigator"), L("View"),
                   "sidebar.left", shortcutOf(host, "toggleSidebar"),
                   [](WorkbookSession& s) { s.showSidebar.set(!s.showSidebar.get()); }});
    out.push_back({"view.inspector", L(session.inspectorPane.get() ? "Hide Inspector" : "Show Inspector"), L("View"),
                   "sidebar.right", shortcutOf(host, "toggleInspector"), [h](WorkbookSession& s) {
                       if (s.inspectorPane.get()) s.inspectorPane.set(std::nullopt);
                       else s.inspectorPane.set(h->lastInspectorPane);
                   }});
    if (!bottoms.empty())
        out.push_back({"view.bottom", L(session.bottomPane.get() ? "Hide Bottom Pane" : "Show Bottom Pane"), L("View"),
                       "rectangle.bottomthird.inset.filled", shortcutOf(host, "toggleBottomPane"),
                       [first = bottoms.front().id](WorkbookSession& s) {
                           if (s.bottomPane.get()) s.bottomPane.set(std::nullopt);
                           else s.bottomPane.set(first);
                       }});
    if (session.studioPane.get())
        out.push_back({"view.diduz", L("Back to Sheet"), L("View"), "tablecells", std::nullopt, closeStudio});
    auto zoomBy = [h](double delta, bool absolute) {
        return [h, delta, absolute](WorkbookSession& s) {
            if (h->setZoom) h->setZoom(absolute ? delta : s.zoom.get() + delta);
        };
    };
    out.push_back({"view.zoomIn", L("Zoom In"), L("View"), "plus.magnifyingglass", shortcutOf(host, "zoomIn"), zoomBy(0.1, false)});
    out.push_back({"view.zoomOut", L("Zoom Out"), L("View"), "minus.magnifyingglass", shortcutOf(host, "zoomOut"), zoomBy(-0.1, false)});
    out.push_back({"view.zoomActual", L("Actual Size"), L("View"), "1.magnifyingglass", shortcutOf(host, "zoomActual"), zoomBy(1, true)});
    out.push_back({"edit.find", L("Find and replace"), L("Edit"), "magnifyingglass", shortcutOf(host, "find"),
                   [h](WorkbookSession& s) {
                       closeStudio(s);
                       if (h->showFind) h->showFind();
                   }});
    if (session.canUndo())
        out.push_back({"edit.undo", L("Undo"), L("Edit"), "arrow.uturn.backward", shortcutOf(host, "undo"),
                       [](WorkbookSession& s) { s.undo(MutationOrigin::interface); }});
    if (session.canRedo())
        out.push_back({"edit.redo", L("Redo"), L("Edit"), "arrow.uturn.forward", shortcutOf(host, "redo"),
                       [](WorkbookSession& s) { s.redo(MutationOrigin::interface); }});
    out.push_back({"diduz.add", L("Add sheet"), L("Sheets"), "plus", std::nullopt, [](WorkbookSession& s) { s.addSheet(); }});
    const auto& sheets = session.workbook().sheets;
    const std::int64_t active = session.sheetIndex();
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (sheets[i]->meta().isHidden || static_cast<std::int64_t>(i) == active) continue;
        const std::int64_t id = sheets[i]->id();
        out.push_back({"diduz." + std::to_string(id), L("Go to sheet %@", {sheets[i]->name()}), L("Sheets"), "tablecells",
                       std::nullopt, [id](WorkbookSession& s) {
                           closeStudio(s);
                           if (auto index = s.workbook().sheetIndex(id)) s.activateSheet(*index);
                       }});
    }
    if (host.menuCommands) {
        // A menu item the palette lists already (Undo, Zoom In, the panes, the registered actions) is
        // not listed twice: the same title, trailing "…" and case aside, under the same top menu.
        auto plain = [](const std::string& text) {
            std::string t = text;
            if (t.ends_with("\xE2\x80\xA6")) t.resize(t.size() - 3);
            return Platform::toLower(t);
        };
        auto topOf = [](const std::string& category) { return category.substr(0, category.find(" \xE2\x96\xB8 ")); };
        std::set<std::pair<std::string, std::string>> listed;
        for (const auto& item : out) listed.insert({plain(item.title), topOf(item.category)});
        std::set<std::string> titles;
        for (const auto& item : out) titles.insert(plain(item.title));
        for (auto& item : host.menuCommands()) {
            const std::string title = plain(item.title);
            if (listed.contains({title, topOf(item.category)})) continue;
            // The registered actions are listed under their group, which is also their menu.
            if (item.id.starts_with("menu.workspace.perform:") && titles.contains(title)) continue;
            out.push_back(std::move(item));
        }
    }
    return out;
}

void CommandPaletteModel::load(WorkbookSession& session, PaletteHost& host) {
    items_ = items(session, host);
    refilter();
}

void CommandPaletteModel::refilter() {
    std::vector<std::pair<std::size_t, Result>> found;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const PaletteItem& item = items_[i];
        // The title first; then the menu's words with it ("insert row" finds Insert ▸ Rows), the
        // words users search for, and the category alone.
        if (auto m = FuzzyMatcher::match(query.get(), item.title)) {
            found.push_back({i, Result{item, *m}});
        } else if (auto w = FuzzyMatcher::match(query.get(), item.category + " " + item.title)) {
            found.push_back({i, Result{item, FuzzyMatcher::Match{w->score - 20, {}}}});
        } else if (auto k = item.keywords.empty() ? std::nullopt : FuzzyMatcher::match(query.get(), item.keywords)) {
            found.push_back({i, Result{item, FuzzyMatcher::Match{k->score - 30, {}}}});
        } else if (auto c = FuzzyMatcher::match(query.get(), item.category)) {
            found.push_back({i, Result{item, FuzzyMatcher::Match{c->score - 40, {}}}});
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.second.match.score != b.second.match.score) return a.second.match.score > b.second.match.score;
        return a.first < b.first;
    });
    results_.clear();
    for (auto& f : found) results_.push_back(std::move(f.second));
    resultsChanged_.emit();
    selection.set(0);
}

void CommandPaletteModel::move(std::int64_t step) {
    const auto count = static_cast<std::int64_t>(results_.size());
    if (count == 0) return;
    selection.set(((selection.get() + step) % count + count) % count);
}

bool CommandPaletteModel::runSelection(WorkbookSession& session) {
    const std::int64_t s = selection.get();
    if (s < 0 || s >= static_cast<std::int64_t>(results_.size())) return false;
    if (results_[static_cast<std::size_t>(s)].item.run) results_[static_cast<std::size_t>(s)].item.run(session);
    return true;
}

}  // namespace DiduzUI
