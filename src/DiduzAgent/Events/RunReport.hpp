#pragma once

// What one agent run did, assembled when it ends however it ends: status, revisions, every change and
// model request, the workbook history of the run's actor, the final verification, the budget use, the
// approvals, and whether the whole run can still be taken back; with the plain-language change statement.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DiduzAgent/Events/RunRecords.hpp"
#include "DiduzCommands/Core/ChangeHistory.hpp"
#include "DiduzCommands/Core/WorkbookHosting.hpp"

namespace DiduzAgent {

struct AgentRunReport {
    Platform::Uuid runID;
    DiduzAgentRunStatus status;
    std::string goal;
    DiduzCommands::WorkbookID workbook;
    std::int64_t revisionAtStart = 0;
    std::int64_t revisionAtEnd = 0;
    std::string modelSummary;
    std::vector<RunChange> changes;
    std::vector<DiduzCommands::ChangeRecord> history;
    std::int64_t totalCellsChanged = 0;
    std::vector<std::string> sheetsTouched;
    std::optional<VerificationResult> verification;
    BudgetSnapshot budgets;
    std::vector<ModelRequestRecord> requests;
    std::int64_t approvalsRequested = 0;
    std::int64_t approvalsRejected = 0;
    std::int64_t injectionFlags = 0;
    bool canUndo = false;
    std::int64_t undoSteps = 0;
    std::vector<std::string> notes;

    // One line when nothing changed; otherwise a header, one bullet per change and, with a verification,
    // its verdict.
    std::string changeStatement() const;
    friend bool operator==(const AgentRunReport&, const AgentRunReport&) = default;

    // The derived members of a report over these changes: the cell total, the sheets in code-point order,
    // whether the run can be undone as a whole (consecutive revisions ending at revisionAtEnd) and the
    // undo steps, and the two closing notes.
    static std::int64_t totalCells(const std::vector<RunChange>& changes);
    static std::vector<std::string> sheets(const std::vector<RunChange>& changes);
    static bool undoable(const std::vector<RunChange>& changes, std::int64_t revisionAtEnd);
    static std::int64_t steps(const std::vector<RunChange>& changes);
    static std::vector<std::string> closingNotes(const std::vector<RunChange>& changes);
};

Json toJSON(const AgentRunReport& r);
AgentRunReport decodeRunReport(const Json& j);

// "s" when the count is not 1.
inline std::string plural(std::int64_t n) { return n == 1 ? "" : "s"; }

}  // namespace DiduzAgent
