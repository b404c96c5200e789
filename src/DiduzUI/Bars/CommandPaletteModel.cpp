/*
 * Collects the commands the palette offers and ranks them against the typed query. The static
 * items function builds a list from the workspace, the session and the host; load stores it, and
 * refilter turns it into results. Each change of the query filters the stored list again without
 * rebuilding it, so titles and availability date from the last load, while the callables read the
 * session when they run. Ranking combines fuzzy scores with a whole-word check that keeps
 * destructive commands from answering queries that do not name them. The selection is an index
 * into the results and returns to 0 after each filtering.
 */
#include "DiduzUI/Bars/CommandPaletteModel.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "DiduzCore/Engine/Edit/EditRules.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "Platform/Text/Unicode.hpp"

#include <unicode/uchar.h>

namespace DiduzUI {

namespace {
std::optional<std::string> shortcutOf(const PaletteHost& host, const std::string& command) {
    auto it = host.shortcuts.find(command);
    return it == host.shortcuts.end() ? std::nullopt : std::optional<std::string>(it->second);
}
// Command is appended without a test, since the modifiers checked here are the additional ones.
// Shift with the key "k" gives "⇧⌘K".
std::string actionShortcut(const WorkspaceAction::Shortcut& s) {
    std::string out;
    if (s.modifiers & KeyModifier::control) out += "\xE2\x8C\x83";  // ⌃
    if (s.modifiers & KeyModifier::option) out += "\xE2\x8C\xA5";   // ⌥
    if (s.modifiers & KeyModifier::shift) out += "\xE2\x87\xA7";    // ⇧
    out += "\xE2\x8C\x98";                                          // ⌘
    return out + Platform::toUpper(s.key);
}
void closeStudio(WorkbookSession& s) { s.studioPane.set(std::nullopt); }

// The words of a text, case folded: runs of letters and digits.
std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> out;
    std::string word;
    for (std::size_t i = 0; i < text.size();) {
        // Decoding moves i past the character it read, which is why the loop header has no
        // increment.
        const char32_t c = Platform::decodeUTF8(text, i);
        if (u_isalnum(static_cast<UChar32>(c))) {
            Platform::appendUTF8(word, c);
        } else if (!word.empty()) {
            // Any other character ends the word, so "Insert ▸ Rows" gives "insert" and "rows".
            // Folding here lets callers compare words directly.
            out.push_back(Platform::caseFold(word));
            word.clear();
        }
    }
    // A text that ends in a letter or digit has no separator after its last word, so that word is
    // added here.
    if (!word.empty()) out.push_back(Platform::caseFold(word));
    return out;
}

// Commands that throw work away: never the first answer to words they do not themselves contain, so that
// Return after "move sheet" cannot delete one.
bool isDestructive(const PaletteItem& item) {
    // Entries must be lower case, as they are compared with case-folded words. The comparison is
    // by whole word: "clear" matches, "cleared" does not.
    static const std::set<std::string, std::less<>> words = {"delete", "remove", "clear", "erase", "revert", "discard"};
    for (const auto* text : {&item.title, &item.category})
        for (const auto& w : wordsOf(*text))
            if (words.contains(w)) return true;
    return false;
}

// How the query's words meet an item's own words (its title, its menu path and its keywords): every
// query word a whole word of the item, every one at least the start of a word, or not all of them.
struct WordFit {
    int tier = 0;  // 2: all whole words; 1: all at least word starts; 0: otherwise
};

// For an item whose words are "move sheet tab left", the query "sheet move" gets tier 2, "mov sh"
// gets tier 1 and "move row" gets tier 0. Word order plays no part.
WordFit wordFit(const std::vector<std::string>& query, const PaletteItem& item) {
    // An empty query also yields tier 0, so callers must tell it apart from a query that failed to
    // fit.
    if (query.empty()) return {};
    std::vector<std::string> all = wordsOf(item.title);
    for (const auto* text : {&item.category, &item.keywords}) {
        auto more = wordsOf(*text);
        all.insert(all.end(), more.begin(), more.end());
    }
    WordFit fit{2};
    for (const auto& q : query) {
        bool whole = false, start = false;
        for (const auto& w : all) {
            whole = whole || w == q;
            start = start || w.starts_with(q);
        }
        // One query word that starts no word of the item settles the result, whatever the others
        // matched.
        if (!start) return {};
        if (!whole) fit.tier = 1;
    }
    return fit;
}
}  // namespace

CommandPaletteModel::CommandPaletteModel() {
    // Setting the query is enough to update the results; views need not call refilter themselves.
    queryWatch_ = query.observe([this](const std::string&) { refilter(); });
}

// The order of the blocks below matters: it is the order of results with equal scores. Entries
// whose precondition fails, such as Undo with nothing to undo, are left out rather than shown
// disabled.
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
    // The callables below capture this pointer, so the host must outlive the items built here. The
    // session, by contrast, is passed in when a command runs.
    PaletteHost* h = &host;
    auto inspector = [h](std::string id) {
        return [h, id](WorkbookSession& s) {
            // The pane is recorded as the last one used, so that toggling the inspector later can
            // bring it back.
            h->lastInspectorPane = id;
            if (h->rememberInspector) h->rememberInspector(id);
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
                           // The studio pane is closed before the bottom pane is set, so the two
                           // do not stay open together after this command.
                           closeStudio(s);
                           s.bottomPane.set(id);
                       }});
    for (const auto& p : ws.panes(WorkspacePane::Placement::sidebar))
        out.push_back({"sidebar." + p.id, p.plainTitle, L("Navigator"), p.systemImage, std::nullopt,
                       [h, id = p.id](WorkbookSession& s) {
                           h->sidebarSection = id;
                           if (h->selectSidebarSection) h->selectSidebarSection(id);
                           s.showSidebar.set(true);
                       }});
    // The title reflects the state at build time, but the action flips whatever the state is when
    // it runs.
    out.push_back({"view.sidebar", L(session.showSidebar.get() ? "Hide Navigator" : "Show Navigator"), L("View"),
                   "sidebar.left", shortcutOf(host, "toggleSidebar"),
                   [](WorkbookSession& s) { s.showSidebar.set(!s.showSidebar.get()); }});
    out.push_back({"view.inspector", L(session.inspectorPane.get() ? "Hide Inspector" : "Show Inspector"), L("View"),
                   "sidebar.right", shortcutOf(host, "toggleInspector"), [h](WorkbookSession& s) {
                       // A toggle supplied by the host replaces the steps below entirely,
                       // including the recording of the last pane.
                       if (h->toggleInspector) return h->toggleInspector(s);
                       if (const auto open = s.inspectorPane.get()) {
                           h->lastInspectorPane = *open;
                           s.inspectorPane.set(std::nullopt);
                       } else {
                           // The host's lastInspector function takes precedence; the pane id
                           // recorded in the host is the fallback.
                           s.inspectorPane.set(h->lastInspector ? h->lastInspector() : h->lastInspectorPane);
                       }
                   }});
    // Without this check bottoms.front() would be undefined for a workspace that has no bottom
    // panes.
    if (!bottoms.empty())
        out.push_back({"view.bottom", L(session.bottomPane.get() ? "Hide Bottom Pane" : "Show Bottom Pane"), L("View"),
                       "rectangle.bottomthird.inset.filled", shortcutOf(host, "toggleBottomPane"),
                       [h, first = bottoms.front().id](WorkbookSession& s) {
                           if (h->toggleBottomPane) return h->toggleBottomPane(s);
                           if (s.bottomPane.get()) s.bottomPane.set(std::nullopt);
                           else s.bottomPane.set(first);
                       }});
    if (session.studioPane.get())
        out.push_back({"view.diduz", L("Back to Sheet"), L("View"), "tablecells", std::nullopt, closeStudio});
    // With absolute set, delta is the zoom itself rather than a step. At zoom 1.5, Zoom In asks
    // for 1.6 and Actual Size asks for 1.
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
    // The tab menu's moves of the active sheet, where it can go that way.
    const auto sheetCount = static_cast<std::int64_t>(sheets.size());
    // The limits are checked again at run time, because sheets may have been added, removed or
    // moved since the list was built.
    auto moveBy = [](std::int64_t step) {
        return [step](WorkbookSession& s) {
            const std::int64_t from = s.sheetIndex(), to = from + step;
            if (to >= 0 && to < static_cast<std::int64_t>(s.workbook().sheets.size())) s.moveSheet(from, to);
        };
    };
    // With three sheets and the first active, Move Left is left out and Move Right is offered.
    if (active > 0)
        out.push_back({"diduz.moveLeft", L("Move Left"), L("Sheets"), "chevron.left", std::nullopt, moveBy(-1),
                       "move sheet tab left"});
    if (active < sheetCount - 1)
        out.push_back({"diduz.moveRight", L("Move Right"), L("Sheets"), "chevron.right", std::nullopt, moveBy(1),
                       "move sheet tab right"});
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // Hidden sheets and the one already active are no destinations.
        if (sheets[i]->meta().isHidden || static_cast<std::int64_t>(i) == active) continue;
        // The id is captured instead of the index, so the command still finds its sheet after a
        // reorder and activates nothing if the sheet is gone.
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
            // The ellipsis takes three bytes in UTF-8, hence the 3: "Find…" and "find" compare
            // equal.
            if (t.ends_with("\xE2\x80\xA6")) t.resize(t.size() - 3);
            return Platform::toLower(t);
        };
        // "Insert ▸ Rows" gives "Insert". A category without the separator is returned whole,
        // because find then yields npos.
        auto topOf = [](const std::string& category) { return category.substr(0, category.find(" \xE2\x96\xB8 ")); };
        std::set<std::pair<std::string, std::string>> listed;
        // Filled before any menu command is added and not extended afterwards, so menu commands
        // are compared with the palette's own entries and not with each other.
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
    // The items must be stored before refilter, which reads items_. The query is kept, so a reload
    // filters by the text already typed.
    items_ = items(session, host);
    refilter();
}

void CommandPaletteModel::refilter() {
    struct Found {
        std::size_t index;
        WordFit fit;
        bool demoted;  // a destructive command the query's words do not name
        Result result;
    };
    const std::vector<std::string> queryWords = wordsOf(query.get());
    std::vector<Found> found;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const PaletteItem& item = items_[i];
        const WordFit fit = wordFit(queryWords, item);
        // The query "sheet" is a whole word of "Delete Sheet" and does not demote it, whereas
        // scattered letters such as "dlt" do. An empty query demotes nothing.
        const bool demoted = !queryWords.empty() && fit.tier == 0 && isDestructive(item);
        // The title first, then the category alone; failing both, the menu's words with the title
        // ("insert row" finds Insert ▸ Rows) and the words users search for.
        std::optional<FuzzyMatcher::Match> m;
        // The first attempt that matches decides, even if a later one would score higher. The
        // title match alone keeps its positions, since they index the title's characters; the
        // others carry none and the title is shown plain.
        if (auto t = FuzzyMatcher::match(query.get(), item.title)) {
            m = *t;
        } else if (auto c = FuzzyMatcher::match(query.get(), item.category)) {
            // The deductions rank indirect matches below title matches of similar quality: a raw
            // score of 50 counts as 10 through the category, 30 through category and title, and 20
            // through the keywords.
            m = FuzzyMatcher::Match{c->score - 40, {}};
        } else if (auto w = FuzzyMatcher::match(query.get(), item.category + " " + item.title)) {
            m = FuzzyMatcher::Match{w->score - 20, {}};
        } else if (auto k = item.keywords.empty() ? std::nullopt : FuzzyMatcher::match(query.get(), item.keywords)) {
            m = FuzzyMatcher::Match{k->score - 30, {}};
        } else if (fit.tier > 0) {
            // Every word is there, in another order than the fuzzy scan reads ("sheet move").
            m = FuzzyMatcher::Match{0, {}};
        }
        if (m) found.push_back({i, fit, demoted, Result{item, *m}});
    }
    // Highest score first, equal scores in build order; a destructive command that the query's words do
    // not name comes after every other match, and is not offered when nothing else is.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        // When exactly one of the two is demoted, the other comes first regardless of score.
        if (a.demoted != b.demoted) return b.demoted;
        if (a.result.match.score != b.result.match.score) return a.result.match.score > b.result.match.score;
        return a.index < b.index;
    });
    // Demoted entries sort last, so one at the front means that there is nothing else in the list.
    if (!found.empty() && found.front().demoted) found.clear();
    results_.clear();
    // The sort is done with found, so its results can be moved out.
    for (auto& f : found) results_.push_back(std::move(f.result));
    resultsChanged_.emit();
    // Set after the results are replaced, so observers of the selection see the new list. With no
    // results 0 is out of range, which is why runSelection checks the bounds.
    selection.set(0);
}

void CommandPaletteModel::move(std::int64_t step) {
    const auto count = static_cast<std::int64_t>(results_.size());
    if (count == 0) return;
    // Wraps at both ends. The remainder of a negative number is negative in C++, so count is added
    // before the second one: from row 0 of 5, step -1 gives (-1 + 5) % 5 = 4.
    selection.set(((selection.get() + step) % count + count) % count);
}

bool CommandPaletteModel::runSelection(WorkbookSession& session) {
    const std::int64_t s = selection.get();
    if (s < 0 || s >= static_cast<std::int64_t>(results_.size())) return false;
    // An entry without a callable does nothing, yet still counts as handled and returns true.
    if (results_[static_cast<std::size_t>(s)].item.run) results_[static_cast<std::size_t>(s)].item.run(session);
    return true;
}

}  // namespace DiduzUI
