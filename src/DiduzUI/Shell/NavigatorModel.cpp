/*
 * Builds the navigator's tabs and the workbook outline as plain values, computed from the session
 * on each call with nothing cached. The chosen tab lives in the workspace chrome: strip reads it
 * through section, and its select callback writes it back there. Outline rows carry actions that
 * hold a session pointer and, for sheets, tables and objects, a sheet index. They must therefore
 * not outlive the session, and the outline has to be built again once sheets are added, removed or
 * moved.
 */
#include "DiduzUI/Shell/NavigatorModel.hpp"

#include "DiduzUI/Session/UserNames.hpp"

#include <algorithm>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"

namespace DiduzUI {

using namespace DiduzCore;
using Placement = WorkspacePane::Placement;

std::vector<WorkspacePane> NavigatorModel::panes() const { return session_.workspace().panes(Placement::sidebar); }

// A stored id counts only while its pane is registered. The fallback to the outline leaves the
// stored id alone, so the choice returns if the pane is registered again.
std::string NavigatorModel::section() const {
    const std::string& stored = WorkspaceChrome::of(session_).sidebarSection.get();
    for (const auto& p : panes())
        if (p.id == stored) return stored;
    return outlineID;
}

std::vector<PaneTab> NavigatorModel::tabs() const {
    const auto registered = panes();
    // With no registered pane the outline is the only section and there is nothing to switch
    // between, so no tabs are given; one pane gives two tabs.
    if (registered.empty()) return {};
    std::vector<PaneTab> out{PaneTab{outlineID, L("Workbook"), "square.stack.3d.up"}};
    for (const auto& p : registered) out.push_back(PaneTab{p.id, p.plainTitle, p.systemImage});
    return out;
}

PaneTabStrip NavigatorModel::strip() const {
    PaneTabStrip s;
    s.tabs = tabs();
    s.selection = section();
    s.style = PaneTabStrip::Style::iconsWithSelectedTitle;
    s.identifierPrefix = "navigator";
    // The callback captures the session rather than this, so a strip may outlive the model but not
    // the session.
    WorkbookSession* session = &session_;
    s.select = [session](const std::string& id) { WorkspaceChrome::of(*session).sidebarSection.set(id); };
    return s;
}

void NavigatorModel::selectSection(const std::string& id) const { WorkspaceChrome::of(session_).sidebarSection.set(id); }

namespace {

const char* objectIcon(const std::string& kind) {
    if (kind == "chart") return "chart.xyaxis.line";
    if (kind == "pivot") return "square.grid.3x3.square";
    return "square.on.square";
}

}  // namespace

std::vector<OutlineSection> NavigatorModel::outline() const {
    const Workbook& wb = session_.workbook();
    WorkbookSession* s = &session_;
    const auto count = static_cast<std::int64_t>(wb.sheets.size());
    // A stored index outside the workbook still marks a row: 5 with three sheets marks sheet 2. An
    // empty workbook gives -1, which matches no row.
    const std::int64_t active = count == 0 ? -1 : std::clamp<std::int64_t>(wb.activeSheet, 0, count - 1);
    // Counts every sheet inside one session read; the result has the order of wb.sheets, so the
    // loop below can index both alike.
    const std::vector<std::int64_t> cells = session_.read([&] {
        std::vector<std::int64_t> n;
        for (const auto& sheet : wb.sheets) n.push_back(static_cast<std::int64_t>(sheet->cells().count()));
        return n;
    });

    std::vector<OutlineSection> out;
    OutlineSection sheets{L("Sheets"), count, {}};
    OutlineSection tables{L("Tables"), 0, {}}, names{L("Named Ranges"), 0, {}}, objects{L("Objects"), 0, {}};
    const auto selectedObject = session_.selectedObjectID.get();
    for (std::int64_t i = 0; i < count; ++i) {
        const Sheet& sheet = *wb.sheets[static_cast<std::size_t>(i)];
        const bool hidden = sheet.meta().isHidden;
        const auto n = static_cast<long long>(cells[static_cast<std::size_t>(i)]);
        OutlineRow row;
        row.kind = OutlineRow::Kind::sheet;
        // Keyed by id, so a rename does not change the key. The prefix keeps a sheet and a table
        // with the same id number apart.
        row.key = "sheet-" + std::to_string(sheet.id());
        row.icon = hidden ? "eye.slash" : "tablecells";
        row.title = sheet.name();
        // An empty sheet shows no number, but its label still reads "0 cells".
        row.detail = n == 0 ? std::string() : std::to_string(n);
        if (n == 1)
            row.detailLabel = L(hidden ? "hidden sheet, 1 cell" : "1 cell");
        else
            row.detailLabel = L(hidden ? "hidden sheet, %d cells" : "%d cells", {n});
        row.selected = i == active;
        row.dimmed = hidden;
        row.action = [s, i] { s->activateSheet(i); };
        sheets.rows.push_back(std::move(row));
        for (const auto& t : sheet.meta().tables) {
            OutlineRow r;
            r.kind = OutlineRow::Kind::table;
            r.key = "table-" + std::to_string(t.id);
            r.icon = "rectangle.split.3x3";
            r.title = t.name;
            r.detail = r.detailLabel = t.range.a1();
            // The range is copied into the action because t is only a reference into the sheet's
            // tables, which may change before the row is used.
            r.action = [s, i, range = t.range] {
                s->select(range, std::nullopt, i);
                s->scrollTarget = CellRef{range.r0, range.c0};
                s->invalidate(false);
            };
            tables.rows.push_back(std::move(r));
        }
        for (const auto& o : sheet.meta().objects) {
            OutlineRow r;
            r.kind = OutlineRow::Kind::object;
            r.key = "object-" + o.id.string();
            r.icon = objectIcon(o.kind);
            r.title = o.name;
            r.detail = r.detailLabel = sheet.name();
            // With no object selected the optional is empty and equals no id, so no row is marked.
            r.selected = selectedObject == std::optional<Platform::Uuid>(o.id);
            r.action = [s, i, id = o.id] {
                s->activateSheet(i);
                s->selectedObjectID.set(id);
                // A chart far down the sheet is of no use selected out of sight.
                s->revealObject = id;
                s->invalidate(false);
            };
            objects.rows.push_back(std::move(r));
        }
    }
    // Holds pointers into wb.names, which stay good because the workbook is not changed before the
    // rows have copied what they need.
    std::vector<std::pair<std::string, const DefinedName*>> visibleNames;
    for (const auto& [key, name] : wb.names)
        if (isListedName(name)) visibleNames.emplace_back(key, &name);
    // Plain string order, so capitals come before small letters ("Zeta" before "alpha"); equal
    // names keep the order in which wb.names gave them.
    std::stable_sort(visibleNames.begin(), visibleNames.end(),
                     [](const auto& a, const auto& b) { return a.second->name < b.second->name; });
    for (const auto& [key, name] : visibleNames) {
        OutlineRow r;
        r.kind = OutlineRow::Kind::name;
        r.key = "name-" + key;
        r.icon = "tag";
        r.title = name->name;
        r.detail = r.detailLabel = name->formula;
        r.action = [s, text = name->name] { (void)s->goTo(text); };
        names.rows.push_back(std::move(r));
    }
    // The sheets section is listed even when empty, while the other three appear only if they have
    // rows. Their counts are taken before the move, which gives the rows away.
    out.push_back(std::move(sheets));
    for (auto* section : {&tables, &names, &objects}) {
        section->count = static_cast<std::int64_t>(section->rows.size());
        if (section->count > 0) out.push_back(std::move(*section));
    }
    return out;
}

}  // namespace DiduzUI
