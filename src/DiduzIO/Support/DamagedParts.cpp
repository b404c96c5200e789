/*
 * Gathers the names of damaged parts during a load and turns them into a save-in-place hazard at
 * the end. Calls to add come first, since apply sees only what has been recorded by then.
 */
#include "DiduzIO/Support/DamagedParts.hpp"

#include <algorithm>

namespace DiduzIO {

void DamagedParts::add(IssueCollector& issues, const std::string& part, const DiduzIOError& error,
                       std::string_view lost) {
    // Thrown before anything is recorded, so a cancelled load leaves no issue and no part name
    // behind.
    if (error.kind() == DiduzIOError::Kind::cancelled || error.kind() == DiduzIOError::Kind::limitExceeded) throw error;
    const std::string& reason = error.text().empty() ? std::string(error.what()) : error.text();
    issues.add(CompatibilityIssue::Severity::loss, "Damaged file",
               "The part \u201C" + part + "\u201D is damaged (" + reason + "); " + std::string(lost) +
                   " could not be read.",
               part);
    // A part damaged in two ways reports two issues but is named once.
    if (std::find(parts_.begin(), parts_.end(), part) == parts_.end()) parts_.push_back(part);
}

void DamagedParts::apply(LoadResult& result) const {
    // A hazard already set on the result is kept.
    if (parts_.empty() || result.saveInPlaceHazard) return;
    std::vector<std::string> sorted = parts_;
    std::sort(sorted.begin(), sorted.end());
    result.saveInPlaceHazard = SaveInPlaceHazard::damaged(std::move(sorted));
}

}  // namespace DiduzIO
