#pragma once

// What a workbook ignores of its audit findings (stored inside it as "audit/ignored.json"), and the
// auditor pane's filter and grouping of findings. Plain values.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Audit/Auditor/AuditModel.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace FeatureAudit {

struct IgnoredFindings {
    static constexpr std::string_view attachmentKey = "audit/ignored.json";
    std::set<std::string> findings;  // finding ids
    std::set<std::string> rules;     // rule raw values ("errorValue")

    bool isEmpty() const { return findings.empty() && rules.empty(); }
    bool ignores(const Audit::AuditFinding& f) const;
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
    friend bool operator==(const IgnoredFindings&, const IgnoredFindings&) = default;
};

struct FindingsFilter {
    enum class Grouping : std::uint8_t { severity, rule, sheet };
    struct Group {
        std::string id, title;
        std::optional<Audit::AuditSeverity> severity;
        std::vector<Audit::AuditFinding> findings;
        friend bool operator==(const Group&, const Group&) = default;
    };
    Grouping grouping = Grouping::severity;
    std::set<Audit::AuditSeverity> severities{Audit::AuditSeverity::info, Audit::AuditSeverity::warning,
                                              Audit::AuditSeverity::error};
    std::string search;
    bool showIgnored = false;

    // Severity shown; not ignored unless shown; the trimmed search found (ignoring case and accents) in the
    // rule's title, the location, the evidence, the explanation or the recommended action.
    bool matches(const Audit::AuditFinding& f, const IgnoredFindings& ignored) const;
    std::vector<Audit::AuditFinding> apply(const std::vector<Audit::AuditFinding>& findings,
                                           const IgnoredFindings& ignored) const;
    // Groups in order of first appearance; rule groups sorted by highest severity, size, then title.
    std::vector<Group> groups(const std::vector<Audit::AuditFinding>& findings, const IgnoredFindings& ignored) const;
    friend bool operator==(const FindingsFilter&, const FindingsFilter&) = default;
};
std::string_view toString(FindingsFilter::Grouping g);
std::optional<FindingsFilter::Grouping> groupingFromString(std::string_view raw);

// Text folded for matching that ignores case and accents (é matches e), independent of any locale.
std::string foldForSearch(std::string_view text);

}  // namespace FeatureAudit
