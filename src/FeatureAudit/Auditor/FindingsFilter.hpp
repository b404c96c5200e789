#pragma once

// The auditor pane's filter and grouping of findings. Plain values.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Audit/Auditor/AuditModel.hpp"
#include "Audit/Auditor/IgnoredFindings.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace FeatureAudit {

using IgnoredFindings = Audit::IgnoredFindings;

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
