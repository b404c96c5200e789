#pragma once

// What a running command gets: the actor, the mode, limits, cancellation, the file policy, the workbooks it
// can reach, the target and its expected revision, progress and the run's shared outcome. A command
// reaches a workbook only through read() and write(), which resolve the target through the directory and
// run a synchronous body on the handle's executor with a WorkbookScope. A write is one journaled engine
// transaction: the body's edits are recalculated and measured into a change set, then kept as one undo
// step (commit) or rolled back inside the same transaction (preview).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "DiduzCommands/Core/Actors.hpp"
#include "DiduzCommands/Core/ChangeSet.hpp"
#include "DiduzCommands/Core/ChangeSetBuilder.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzCommands/Core/JSONValue.hpp"
#include "DiduzCommands/Core/WorkbookHosting.hpp"
#include "DiduzCore/Engine/Edit/EditRules.hpp"
#include "DiduzCore/Engine/InputParser.hpp"

namespace DiduzCommands {

class DiduzCommandExecutor;

enum class ExecutionMode : std::uint8_t { commit, preview };
std::string_view toString(ExecutionMode mode);
std::optional<ExecutionMode> executionModeFromString(std::string_view text);

struct CommandLimits {
    std::int64_t maxReadCells = 10'000;
    std::int64_t maxWriteCells = 200'000;
    std::int64_t maxChangeCells = 500;
    std::int64_t maxResultRows = 5'000;
    std::int64_t maxMaterializedRows = 200'000;
    std::int64_t maxAnalysisCells = 2'000'000;
    std::int64_t maxTransactionSteps = 500;
    std::int64_t maxListItems = 1'000;
    friend bool operator==(const CommandLimits&, const CommandLimits&) = default;
};

struct CommandProgress {
    std::string message;
    std::optional<double> fraction;
    friend bool operator==(const CommandProgress&, const CommandProgress&) = default;
};
using ProgressSink = std::function<void(const CommandProgress&)>;

// A run's cancellation flag, shared by every copy of its context. Handlers run once, outside the lock, on
// the thread that cancels (or at once when registered on a cancelled token).
class CancellationToken {
  public:
    bool isCancelled() const;
    void cancel();
    // Throws the cancelled command error when the token is set.
    void check() const;
    void onCancel(std::function<void()> handler);

  private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::vector<std::function<void()>> handlers_;
};
using CancellationTokenPtr = std::shared_ptr<CancellationToken>;

// The outcome of one run, filled by its reads and writes; every field is read and written under the lock.
class ExecutionState {
  public:
    static constexpr std::size_t maxWarnings = 100;

    struct Snapshot {
        std::vector<std::string> warnings;
        std::optional<ChangeSet> changes;
        std::optional<std::int64_t> revisionBefore;
        std::optional<std::int64_t> revisionAfter;
        std::optional<WorkbookID> workbook;
    };

    // Adds a distinct warning, while fewer than 100 are held.
    void warn(std::string text);
    Snapshot snapshot() const;
    // Moves what was recorded out, leaving the state as new: for the run's owner once its command returned.
    Snapshot take();

    void recordRead(const WorkbookID& id, std::int64_t revision);
    // A change made outside a write (an undo or redo step): the revisions without a change set.
    void recordStep(const WorkbookID& id, std::int64_t before, std::int64_t after);
    void recordWrite(const WorkbookID& id, std::int64_t before, std::int64_t after, ChangeSet changes,
                     std::int64_t cellLimit);

  private:
    mutable std::mutex mutex_;
    Snapshot s_;
};
using ExecutionStatePtr = std::shared_ptr<ExecutionState>;

// The per-body view of one workbook. Made inside the handle's operation and used only on its thread.
class WorkbookScope {
  public:
    DiduzCore::Workbook& workbook;
    DiduzCore::CalcEngine& engine;
    WorkbookID id;
    std::int64_t revision = 0;  // before the body's edits
    ExecutionMode mode = ExecutionMode::commit;
    CommandActor actor;
    CommandLimits limits;
    FileAccessPolicy files;
    bool isMutable = false;
    DiduzCore::InputParser parser;
    const DiduzCore::InputParser* hostParser = nullptr;
    CancellationTokenPtr cancellation;
    RecalcTracker* tracker = nullptr;  // the write's tracker; none in a read scope
    ExecutionStatePtr state;
    ProgressSink progressSink;
    const DiduzIO::PreservedParts* preserved = nullptr;  // what the file held beyond the model; see WorkbookAccess
    std::function<void(const std::filesystem::path&)> checkExportTarget = {};  // see WorkbookAccess
    bool storedValues = false;                                                 // see WorkbookAccess

    // Brings pending formulas up to date (through the tracker in a write); cancelled when the token stops
    // the pass, a warning when the pass stopped at its budget. In a read of stored values it throws
    // SettledReadNeeded, so that the read is done again with the background pass halted.
    void settle();
    // As settle, but a read of stored values goes on with the values as they stand: for reads that report
    // cell values, which answer what is stored while a background pass runs rather than wait for it.
    void settleUnlessStored();
    // Evaluates an expression as if it stood in that cell, after settling; in a read of stored values,
    // from the values as they stand.
    DiduzCore::Value evaluate(const DiduzCore::Expr& expr, std::int64_t sheet, DiduzCore::CellRef at) const;

    void checkCancelled() const;
    bool isCancelled() const;
    void warn(std::string text) const;
    void report(std::string message, std::optional<double> fraction = std::nullopt) const;

    // ---- resolving inputs (Support/ScopeResolution.cpp) ----
    std::pair<std::int64_t, DiduzCore::RangeRef> resolveRange(std::string_view text, const JSONValue& sheet,
                                                              std::string_view path) const;
    std::pair<std::int64_t, DiduzCore::CellRef> resolveCell(std::string_view text, const JSONValue& sheet,
                                                            std::string_view path) const;
    std::pair<std::int64_t, DiduzCore::RangeRef> range(const JSONValue& input, std::string_view key) const;
    std::int64_t sheetIndex(const JSONValue& designation) const;
    // May add a sheet (inside the running write).
    std::optional<std::pair<std::int64_t, DiduzCore::CellRef>> outputTarget(const JSONValue& output);
    std::optional<DiduzCore::RangeRef> clipped(const DiduzCore::RangeRef& range, std::int64_t sheet,
                                               bool contentOnly) const;
    // The range an analysis reads: clipped as above, and nothing when it does not meet the used cells.
    std::optional<DiduzCore::RangeRef> analysedArea(const DiduzCore::RangeRef& range,
                                                    std::int64_t sheet) const;
    std::string describe(std::int64_t sheet, const DiduzCore::RangeRef& range) const;
    JSONValue sheetJSON(std::int64_t sheet) const;
    static JSONValue json(const DiduzCore::Value& value) { return ChangeSetBuilder::json(value); }
    static DiduzCore::Value value(const JSONValue& json, std::string_view path);

    // ---- grid writing and edit rules (Support/GridWriting.cpp) ----
    using Grid = std::vector<std::vector<DiduzCore::Value>>;
    DiduzCore::RangeRef writeGrid(const Grid& grid, std::int64_t sheet, DiduzCore::CellRef at);
    struct NumericColumns {
        std::vector<std::string> names;
        std::vector<std::vector<double>> columns;
        DiduzCore::RangeRef dataRange;
    };
    NumericColumns numericColumns(std::int64_t sheet, const DiduzCore::RangeRef& range, bool hasHeader);
    void requireEditable(std::int64_t sheet, const std::optional<DiduzCore::RangeRef>& range,
                         DiduzCore::EditKind kind) const;
    template <class F>
    auto rule(F&& body) const -> std::invoke_result_t<F&> {
        try {
            return body();
        } catch (const DiduzCore::EditRuleViolation& v) {
            throw commandError(v);
        }
    }
    DiduzCommandError commandError(const DiduzCore::EditRuleViolation& violation) const;

  private:
    std::optional<std::int64_t> sheetNamed(std::string_view name) const;
    std::vector<std::string> sheetNames() const;
};

// Told, on the command's thread, that a committing write is about to change a workbook at this revision.
// A caller that stops waiting (a deadline) tells its client which revision to check.
using WriteObserver = std::function<void(const WorkbookID& workbook, std::int64_t revision)>;

struct DiduzCommandContext {
    CommandActor actor;
    ExecutionMode mode = ExecutionMode::commit;
    CommandLimits limits;
    CancellationTokenPtr cancellation = std::make_shared<CancellationToken>();
    FileAccessPolicy files = FileAccessPolicy::denyAll();
    WorkbookDirectoryPtr directory;
    const DiduzCommandExecutor* executor = nullptr;
    std::optional<WorkbookID> workbookID;
    std::optional<std::int64_t> expectedRevision;
    ProgressSink progressSink;
    WriteObserver onWrite;
    ExecutionStatePtr state = std::make_shared<ExecutionState>();
    // What the run's caller is granted (its permission context as the policy judged it), for commands
    // that check the scopes of the steps they run.
    ScopeSet granted;
    // Whether the executor's approver was asked about this very request and said yes before the command
    // ran (never in preview mode): a command that needs an approval for some inputs only reads it here
    // rather than guessing from the policy.
    bool approved = false;

    using ScopeBody = std::function<void(WorkbookScope&)>;

    // Runs the body on a read-only view of the target; the revision is checked first.
    void runRead(const ScopeBody& body) const;
    // Runs the body inside one journaled transaction (commit or dry run, by the mode) and records the
    // revisions and the change set in the state.
    void runWrite(const std::string& label, const ScopeBody& body) const;

    template <class F>
    auto read(F&& body) const {
        return typed(std::forward<F>(body), [this](const ScopeBody& b) { runRead(b); });
    }
    template <class F>
    auto write(const std::string& label, F&& body) const {
        return typed(std::forward<F>(body), [&](const ScopeBody& b) { runWrite(label, b); });
    }

    // The engine transaction under write(): the body, then recalculation through the tracker, then the
    // change set, all inside one journaled transaction that the engine reverts when the body fails or
    // when `commit` is false.
    static ChangeSet journaled(const WorkbookAccess& access, const std::string& label, bool commit,
                               const CommandLimits& limits, const CancellationTokenPtr& cancellation,
                               const std::function<void(RecalcTracker&)>& body);

    WorkbookHandlePtr handle() const;
    // The standardised absolute path the actor may access; invalid_input, file_access_denied or (reading)
    // file_not_found otherwise.
    std::filesystem::path authorize(const std::string& path, FileAccessPolicy::Access access) const;
    void warn(std::string text) const { state->warn(std::move(text)); }
    void report(std::string message, std::optional<double> fraction = std::nullopt) const;
    void checkCancelled() const { cancellation->check(); }

  private:
    WorkbookScope makeScope(const WorkbookAccess& access, const WorkbookID& id, bool isMutable,
                            RecalcTracker* tracker) const;
    void checkRevision(std::int64_t actual) const;

    template <class F, class Run>
    static auto typed(F&& body, Run&& run) {
        using T = std::invoke_result_t<F&, WorkbookScope&>;
        if constexpr (std::is_void_v<T>) {
            run([&](WorkbookScope& s) { body(s); });
        } else {
            std::optional<T> result;
            run([&](WorkbookScope& s) { result.emplace(body(s)); });
            return std::move(*result);
        }
    }
};

}  // namespace DiduzCommands
