#pragma once

// Approvals of workflows by their content: the SHA-256 of the compact document, kept in
// "workflow-trust.json" in the support folder. Any change to a document withdraws its approval. A
// document that cannot be encoded has no hash: it is never trusted and approving it records nothing.
//
// Every read-modify-write holds the process's lock and an advisory lock on a companion file, so the
// application and the command-line tool changing the store at once lose nothing. A store that exists but
// cannot be read is moved aside before a write replaces it, so its approvals are never silently lost.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DiduzAutomation/Model/Workflow.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzAutomation {

struct WorkflowTrustRecord {
    std::string hash;
    std::string name;
    std::int64_t date = 0;  // seconds since 1970 (UTC), stored as an ISO 8601 moment without fractions
    // The digests of what the workflow names by reference in the workbook it was approved on ("transform:<id>",
    // "python:<script>"), stored as the optional member "references"; empty for an approval without one.
    std::map<std::string, std::string> references;
    friend bool operator==(const WorkflowTrustRecord&, const WorkflowTrustRecord&) = default;
};

namespace WorkflowTrust {
std::optional<std::string> hash(const Workflow& workflow);
// With a workbook, an approval that recorded references holds only while those references are unchanged
// in that workbook: a workbook carrying an approved workflow cannot swap the transform or script it runs.
bool isTrusted(const Workflow& workflow, const DiduzCore::Workbook* workbook = nullptr);
void approve(const Workflow& workflow, const DiduzCore::Workbook* workbook = nullptr) noexcept;
// The SHA-256 of each stored transform and script the workflow's steps name, or "missing".
std::map<std::string, std::string> referenceDigests(const Workflow& workflow, const DiduzCore::Workbook& workbook);
void revoke(const Workflow& workflow) noexcept;
// The same three from a digest already made (WorkflowTextCache::digest of that workflow), so that an
// editor digests each version once; they act exactly as the ones above for that digest.
bool isTrusted(const Workflow& workflow, const DiduzCore::Workbook* workbook, const std::optional<std::string>& digest);
void approve(const Workflow& workflow, const DiduzCore::Workbook* workbook, const std::optional<std::string>& digest) noexcept;
void revoke(const std::optional<std::string>& digest) noexcept;
void revokeAll() noexcept;
std::vector<WorkflowTrustRecord> records();
}  // namespace WorkflowTrust

namespace WorkflowPin {
std::string sha256(std::span<const std::uint8_t> bytes);
// The pin in lower case when the text is exactly 64 hexadecimal digits; nothing otherwise.
std::optional<std::string> normalized(std::string_view text);
}  // namespace WorkflowPin

}  // namespace DiduzAutomation
