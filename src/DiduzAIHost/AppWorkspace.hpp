#pragma once

// What the AI features know of a workbook window (AppWorkspaceSnapshot: workbook, active sheet, selection,
// active cell and its input, defined names, tables, revision) and the agent's workspace provider over the
// open windows (AppAgentWorkspaceProvider: one given workbook, or the front one).
//
// Window state belongs to the main thread, and the application knows it: AppWindows are the main-thread
// lookups it hands over (which workbook is in the front window, what a window shows). The snapshot is read
// on the main thread under the engine's value lock, which a background recalculation holds while it
// publishes values, so the reads never race it; it reads a handful of cells and the name and table lists,
// never a range of cells (a range goes through the command layer).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DiduzAgent/Run/WorkspaceContext.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzHost/AppWorkbookDirectory.hpp"

namespace Platform {
class MainQueue;
}

namespace DiduzAIHost {

// What a window shows: its active sheet (an index, clamped to the sheet count), the active cell and the
// primary range of the selection (the last selected range, merged cells expanded).
struct WindowView {
    std::int64_t sheetIndex = 0;
    DiduzCore::CellRef active{0, 0};
    DiduzCore::RangeRef primary{0, 0, 0, 0};
    friend bool operator==(const WindowView&, const WindowView&) = default;
};

// The application's main-thread lookups. Either may be empty.
struct AppWindows {
    // The workbook of the application's active window, when that is a workbook window.
    std::function<std::optional<DiduzCommands::WorkbookID>()> frontWorkbook;
    // What the window of the handle shows; nothing: A1 of the first sheet.
    std::function<std::optional<WindowView>(const DiduzHost::SessionWorkbookHandle&)> view;
};

struct AppWorkspaceSnapshot {
    DiduzCommands::WorkbookID workbook;
    std::string workbookName;
    std::string activeSheet;
    std::string selection;             // A1 text without sheet ("B3", "B2:D9", "A:C", "2:5")
    std::string activeCell;            // "C7"
    std::string activeCellInput;       // the editable text in the canonical syntax; empty for no cell
    bool activeCellIsFormula = false;
    std::int64_t selectionCellCount = 1;  // rows x columns of the primary range, at least 1
    std::vector<std::string> definedNames;  // every defined name, sorted ascending (byte order)
    std::vector<std::string> tables;        // every table of every sheet, sorted ascending
    std::int64_t revision = 0;

    DiduzAgent::AgentWorkspace agentWorkspace() const;
    friend bool operator==(const AppWorkspaceSnapshot&, const AppWorkspaceSnapshot&) = default;
};

class AppAgentWorkspaceProvider final : public DiduzAgent::AgentWorkspaceProvider {
  public:
    struct Frontmost {
        friend bool operator==(Frontmost, Frontmost) = default;
    };
    using Target = std::variant<DiduzCommands::WorkbookID, Frontmost>;

    AppAgentWorkspaceProvider(Target target, std::shared_ptr<DiduzHost::AppWorkbookDirectory> directory, AppWindows windows,
                              Platform::MainQueue& mainQueue)
        : target_(std::move(target)), directory_(std::move(directory)), windows_(std::move(windows)), main_(mainQueue) {}

    // ---- main thread ----
    // The handle of the front window's workbook; else the most recently registered open workbook; none
    // when no workbook is open.
    static std::shared_ptr<DiduzHost::SessionWorkbookHandle> frontmostHandle(const DiduzHost::AppWorkbookDirectory& directory,
                                                                             const AppWindows& windows);
    static AppWorkspaceSnapshot snapshot(const DiduzHost::SessionWorkbookHandle& handle, const AppWindows& windows);
    std::shared_ptr<DiduzHost::SessionWorkbookHandle> handle() const;
    std::optional<AppWorkspaceSnapshot> snapshot() const;

    // ---- any thread ----
    // Runs `work` on the main thread and returns its result (at once when called there).
    template <class F>
    static auto onMain(Platform::MainQueue& queue, F work) -> decltype(work());
    // The snapshot, taken on the main thread.
    std::optional<AppWorkspaceSnapshot> snapshotFromAnyThread() const;
    std::optional<DiduzAgent::AgentWorkspace> workspace() override;

    const Target& target() const { return target_; }

  private:
    Target target_;
    std::shared_ptr<DiduzHost::AppWorkbookDirectory> directory_;
    AppWindows windows_;
    Platform::MainQueue& main_;
};

}  // namespace DiduzAIHost

#include "DiduzAIHost/Detail/OnMain.hpp"
