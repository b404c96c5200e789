#pragma once

// What a workbook ignores of its audit findings, stored inside it as "audit/ignored.json" so that the
// choice travels with the file: the window's auditor and `zelk-sheet audit` both leave these findings out.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Audit/Auditor/AuditModel.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace Audit {

struct IgnoredFindings {
    static constexpr std::string_view attachmentKey = "audit/ignored.json";
    std::set<std::string> findings;  // finding ids
    std::set<std::string> rules;     // rule raw values ("errorValue")

    bool isEmpty() const { return findings.empty() && rules.empty(); }
    bool ignores(const AuditFinding& f) const;
    // The stored sets; empty sets for a missing or damaged attachment (which stays as it is).
    static IgnoredFindings load(const DiduzCore::Workbook& workbook);
    // Stores the sets (compact JSON, "findings" before "rules", each array ascending) or removes the
    // attachment when both are empty. Text that is not valid UTF-8 (a finding id made from a sheet name
    // read from a damaged file) is written with the invalid bytes replaced, so one bad name never drops the
    // user's other ignore decisions. Any other failure keeps the previous bytes. True when the stored
    // attachment changed.
    bool save(DiduzCore::Workbook& workbook) const;
    // The attachment's bytes for these sets (empty for empty sets); throws what the JSON writer throws.
    std::string encoded() const;
    // The report without the findings ignored here; the statistics stay those of the whole run.
    AuditReport without(const AuditReport& report) const;
    friend bool operator==(const IgnoredFindings&, const IgnoredFindings&) = default;
};

}  // namespace Audit
