#pragma once

// The run history shared by every workflow: "workflow-history.jsonl" in the support folder, one compact
// run record per line, oldest first, at most 300 lines, owner-only. A best-effort log: nothing here
// reports an error. A file that exists but cannot be read is moved aside before the next append, and
// appends hold an advisory lock, so another process's runs are not lost.

#include <cstdint>
#include <optional>
#include <vector>

#include "DiduzAutomation/Model/WorkflowRun.hpp"

namespace DiduzAutomation::WorkflowHistory {

inline constexpr std::size_t maxRuns = 300;
void append(const WorkflowRun& run) noexcept;
// Newest first, at most `limit`, only those of `workflowID` when given.
std::vector<WorkflowRun> recent(std::int64_t limit, std::optional<Platform::Uuid> workflowID = std::nullopt);
void clear() noexcept;

}  // namespace DiduzAutomation::WorkflowHistory
