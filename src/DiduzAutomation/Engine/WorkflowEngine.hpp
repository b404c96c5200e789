#pragma once

// Runs one workflow against one workbook, step by step, and returns the run record with the workbook the
// run produced.
//
//     DiduzAutomation::WorkflowEngine engine(host);
//     auto [run, book] = engine.run(workflow, {{"source", "/data/sales.csv"}}, nullptr, std::nullopt, progress);
//
// The run validates first (errors refuse it), substitutes each step's {{references}} just before the step,
// hands the step to its handler, applies the item's error policy, and at the end commits the staged output
// files (or discards them after a failure or a cancel). The workbook the caller passes is changed in
// place: a caller that wants its own left alone passes a copy.
//
// Threads: run() executes on the calling thread, one run per engine at a time (a second concurrent call is
// refused); steps render PDF on that thread too, so nothing waits for another thread's event loop.
// cancel() and validate() may be called from any thread at any moment. The cancellation flag is never
// reset: a cancel that arrives before run() starts still cancels that run.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DiduzAutomation/Engine/Host.hpp"
#include "DiduzAutomation/Model/Workflow.hpp"
#include "DiduzAutomation/Model/WorkflowRun.hpp"
#include "DiduzAutomation/Model/WorkflowVariables.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzAutomation {

class RunContext;

// What a step handler gives back when it succeeds.
struct StepOutcome {
    std::string message;
    std::vector<StepOutput> outputs;
    std::vector<std::string> issues;
};

using ProgressCallback = std::function<void(const WorkflowProgress&)>;

// The state the top-level item loop shares with nested loops of the same run.
// The ids of a run's step results: random (version 4) UUIDs from two SplitMix64 sequences that the
// secure source seeds once per run, since a draw from that source costs more than a trivial step does.
class StepIDs {
  public:
    StepIDs();
    Platform::Uuid next() noexcept;

  private:
    std::uint64_t a_, b_;
};

struct LoopState {
    const Workflow* workflow = nullptr;
    ProgressCallback progress;
    std::int64_t total = 1;
    std::int64_t completedTopLevel = 0;
    std::int64_t failures = 0;
    // When the last step ended: where the next starts, unless something ran between them.
    std::chrono::steady_clock::time_point lastEnd;
    StepIDs ids;
    double fraction() const { return static_cast<double>(completedTopLevel) / static_cast<double>(total); }
};

class WorkflowEngine {
  public:
    // `cancellation` is the caller's token (a command's request, the tool's signal watcher); by default
    // the engine makes its own, which cancel() sets.
    explicit WorkflowEngine(WorkflowHostPtr host, CancelFlagPtr cancellation = nullptr);

    void cancel();
    const CancelFlagPtr& cancellation() const { return flag_; }
    const WorkflowHost& host() const { return *host_; }

    std::vector<WorkflowDiagnostic> validate(const Workflow& workflow, const WorkflowVariables::Values& parameters,
                                             bool hasWorkbook) const;

    struct Result {
        WorkflowRun run;
        DiduzCore::WorkbookPtr workbook;  // absent unless the run completed with a workbook
    };
    // Throws WorkflowError (step) when this engine is running already, WorkflowError (invalid) on
    // validation errors; every later failure is reported in the run record.
    Result run(const Workflow& workflow, const WorkflowVariables::Values& parameters, DiduzCore::WorkbookPtr workbook,
               std::optional<std::filesystem::path> workbookURL, ProgressCallback progress);

  private:
    enum class FlowKind { done, stopped, cancelled };
    struct Flow {
        FlowKind kind = FlowKind::done;
        std::string failure;
    };
    Flow execute(const std::vector<WorkflowItem>& items, const std::vector<std::int64_t>& prefix, RunContext& ctx,
                 LoopState& state);
    StepOutcome runStep(const WorkflowItem& item, const std::vector<std::int64_t>& path, RunContext& ctx,
                        LoopState& state);
    StepOutcome dispatch(const WorkflowItem& item, const std::vector<std::int64_t>& path, RunContext& ctx,
                         LoopState& state);
    StepOutcome forEachFile(const WorkflowStep& settings, const WorkflowItem& item, const std::vector<std::int64_t>& path,
                            RunContext& ctx, LoopState& state);

    WorkflowHostPtr host_;
    CancelFlagPtr flag_;
    std::atomic<bool> running_{false};
};

// "Step 2.3 “Sort range” (b.csv) failed: …"
std::string failureText(const std::vector<std::int64_t>& path, StepKind kind, const std::optional<std::string>& iteration,
                        const std::string& message);
// "1.2" for the zero-based path [0, 1].
std::string dottedPath(const std::vector<std::int64_t>& path);

}  // namespace DiduzAutomation
