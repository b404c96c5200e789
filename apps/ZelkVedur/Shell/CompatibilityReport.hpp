#pragma once

// The content of a compatibility report: the issues a format drops or changes, most serious first
// (loss, warning, info; the given order kept within a severity), a count per severity, and the text the
// "Copy Report" button puts on the clipboard. The report is an acknowledgement (OK) or, with a
// confirming title, a question (Cancel or that title).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DiduzIO/CompatibilityIssue.hpp"

namespace ZelkVedur {

struct CompatibilityReport {
    std::string title, message;
    std::vector<DiduzIO::CompatibilityIssue> issues;  // as given
    std::optional<std::string> confirmTitle;          // present: a question

    struct Count {
        DiduzIO::CompatibilityIssue::Severity severity;
        std::int64_t count;
    };

    // The issues sorted by severity, stable.
    std::vector<DiduzIO::CompatibilityIssue> ordered() const;
    // One entry per severity present, loss first.
    std::vector<Count> counts() const;
    // "[loss] Feature (Location): Detail" lines in the sorted order, joined by line feeds, none at the end.
    std::string copyText() const;
};

// The label of a severity in the report: "Lost", "Changed", "Note".
std::string severityLabel(DiduzIO::CompatibilityIssue::Severity severity);

}  // namespace ZelkVedur
