#pragma once

// How the agent checks its own work: after each change, the cells it newly left in error; when it
// finishes, the workbook's error count read back, the formulas it wrote evaluated again and compared with
// what the cells hold, and an audit when something looks wrong. Failures become notes, never errors.

#include <optional>

#include "DiduzAgent/Events/RunRecords.hpp"
#include "DiduzAgent/Run/RunState.hpp"

namespace DiduzAgent::Verifier {

VerificationResult afterChange(const DiduzCommands::ChangeSet& changes, const std::string& callID);
VerificationResult final(const RunShared& shared, std::optional<std::int64_t> errorsAtStart, std::int64_t maxFormulas,
                         const DiduzCommands::CancellationTokenPtr& cancellation);
// Numbers within 1e-9 relative; everything else structurally equal.
bool same(const DiduzCommands::JSONValue& a, const DiduzCommands::JSONValue& b);

}  // namespace DiduzAgent::Verifier
