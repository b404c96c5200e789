/*
 * Turns the state of a workbook window into the plain values the AI features and the agent work
 * with. A provider resolves its target to a handle, the fixed workbook or the front one, and reads
 * the snapshot from it on the main thread. Callers on other threads come in through
 * snapshotFromAnyThread or workspace, which hop to the main thread first. A missing or closed
 * workbook gives no snapshot instead of an error.
 */
#include "DiduzAIHost/AppWorkspace.hpp"

#include <algorithm>

#include "DiduzCore/Model/Sheet.hpp"

namespace DiduzAIHost {

DiduzAgent::AgentWorkspace AppWorkspaceSnapshot::agentWorkspace() const { return {workbook, activeSheet, selection}; }

std::shared_ptr<DiduzHost::SessionWorkbookHandle> AppAgentWorkspaceProvider::frontmostHandle(
    const DiduzHost::AppWorkbookDirectory& directory, const AppWindows& windows) {
    const auto open = directory.openHandles();
    if (open.empty()) return nullptr;
    // A front workbook that is not among the open handles falls through to the last handle, as
    // does a missing lookup.
    if (windows.frontWorkbook)
        if (auto front = windows.frontWorkbook())
            for (const auto& h : open)
                if (h->id() == *front) return h;
    return open.back();
}

AppWorkspaceSnapshot AppAgentWorkspaceProvider::snapshot(const DiduzHost::SessionWorkbookHandle& handle, const AppWindows& windows) {
    AppWorkspaceSnapshot s;
    s.workbook = handle.id();
    s.workbookName = handle.hooks.displayName ? handle.hooks.displayName() : std::string();
    s.revision = handle.revision();
    // Stays at A1 of the first sheet when the lookup is missing or returns nothing.
    WindowView view;
    if (windows.view)
        if (auto v = windows.view(handle)) view = *v;
    auto& session = *handle.session();
    auto& engine = session.engine();
    // Under the value lock: a background pass publishes values under it, and the window's own changes
    // happen on this (main) thread, so nothing read here changes meanwhile.
    engine.read([&] {
        const auto& book = session.workbook();
        const auto count = static_cast<std::int64_t>(book.sheets.size());
        // An index past the end picks the last sheet: 5 in a book of 3 sheets becomes 2. The zero
        // count is handled apart because clamp requires its upper bound, here -1, not to be below
        // the lower one.
        const std::int64_t index = count == 0 ? 0 : std::clamp<std::int64_t>(view.sheetIndex, 0, count - 1);
        if (count > 0) s.activeSheet = book.sheets[static_cast<std::size_t>(index)]->name();
        s.activeCellInput = count > 0 ? engine.inputText(index, view.active.row, view.active.col) : std::string();
        if (count > 0) {
            const auto cell = engine.cell(index, view.active.row, view.active.col);
            s.activeCellIsFormula = cell && cell->formula;
        }
        for (const auto& [key, name] : book.names) s.definedNames.push_back(name.name);
        for (const auto& sheet : book.sheets)
            for (const auto& t : sheet->meta().tables) s.tables.push_back(t.name);
    });
    // Sorted on the snapshot's own copies, after the value lock is released, so a background pass
    // is not held up by it.
    std::sort(s.definedNames.begin(), s.definedNames.end());
    std::sort(s.tables.begin(), s.tables.end());
    s.selection = view.primary.a1();
    s.activeCell = view.active.a1();
    const auto rows = view.primary.r1 - view.primary.r0 + 1, cols = view.primary.c1 - view.primary.c0 + 1;
    // Both ends of the range count: B2:D9 is 8 rows by 3 columns, 24 cells.
    s.selectionCellCount = std::max<std::int64_t>(rows * cols, 1);
    return s;
}

std::shared_ptr<DiduzHost::SessionWorkbookHandle> AppAgentWorkspaceProvider::handle() const {
    // A fixed target never falls back to another workbook, so an agent bound to one does not move
    // when the user switches windows.
    if (const auto* id = std::get_if<DiduzCommands::WorkbookID>(&target_)) return directory_->handle(*id);
    return frontmostHandle(*directory_, windows_);
}

std::optional<AppWorkspaceSnapshot> AppAgentWorkspaceProvider::snapshot() const {
    const auto h = handle();
    if (!h || h->isClosed()) return std::nullopt;
    return snapshot(*h, windows_);
}

std::optional<AppWorkspaceSnapshot> AppAgentWorkspaceProvider::snapshotFromAnyThread() const {
    // The lookup of the handle runs inside the hop too, as the window callbacks belong to the main
    // thread.
    return onMain(main_, [this] { return snapshot(); });
}

std::optional<DiduzAgent::AgentWorkspace> AppAgentWorkspaceProvider::workspace() {
    const auto s = snapshotFromAnyThread();
    if (!s) return std::nullopt;
    return s->agentWorkspace();
}

}  // namespace DiduzAIHost
