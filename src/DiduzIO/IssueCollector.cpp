/*
 * Folds repeated findings into one issue each, using a map from a joined text key to a position.
 * The issue list, the count list and the location map all share that position, so an issue and its
 * count must be appended together. Adding and absorbing both look the key up first and then raise
 * a count or append. The folded texts are built on copies, so the stored issues stay as added and
 * gathering can go on after a result was taken.
 */
#include "DiduzIO/IssueCollector.hpp"

#include <utility>

namespace DiduzIO {

void IssueCollector::add(CompatibilityIssue::Severity severity, std::string feature, std::string detail,
                         std::optional<std::string> at) {
    // The \x01 between the parts keeps "ab" + "c" and "a" + "bc" from giving the same key.
    // absorb() has to build its key in the same way.
    std::string key;
    key.reserve(feature.size() + detail.size() + 10);
    key += toString(severity);
    key += '\x01';
    key += feature;
    key += '\x01';
    key += detail;
    if (auto it = index_.find(key); it != index_.end()) {
        std::size_t i = it->second;
        counts_[i] += 1;
        if (at) {
            auto& list = firstLocations_[i];
            if (list.size() < maxLocations) list.push_back(std::move(*at));
        }
        return;
    }
    std::size_t position = issues_.size();
    index_.emplace(std::move(key), position);
    // Copied, not moved, because the issue built next still takes `at` as its own location.
    if (at) firstLocations_[position] = {*at};
    issues_.push_back(CompatibilityIssue{severity, std::move(feature), std::move(detail), std::move(at)});
    counts_.push_back(1);
}

void IssueCollector::add(const CompatibilityIssue& issue) {
    add(issue.severity, issue.feature, issue.detail, issue.location);
}

void IssueCollector::add(const std::vector<CompatibilityIssue>& contentsOf) {
    for (const auto& issue : contentsOf) add(issue);
}

void IssueCollector::absorb(const IssueCollector& later) {
    for (std::size_t j = 0; j < later.issues_.size(); ++j) {
        const CompatibilityIssue& issue = later.issues_[j];
        std::string key;
        key += toString(issue.severity);
        key += '\x01';
        key += issue.feature;
        key += '\x01';
        key += issue.detail;
        const auto it = index_.find(key);
        const std::size_t i = it != index_.end() ? it->second : issues_.size();
        if (it == index_.end()) {
            index_.emplace(std::move(key), i);
            issues_.push_back(issue);
            // Starts at zero because the other collector's whole count is added just below.
            counts_.push_back(0);
        }
        counts_[i] += later.counts_[j];
        const auto from = later.firstLocations_.find(j);
        if (from == later.firstLocations_.end()) continue;
        auto& list = firstLocations_[i];
        for (const std::string& at : from->second)
            if (list.size() < maxLocations) list.push_back(at);
    }
}

std::vector<CompatibilityIssue> IssueCollector::result() const {
    std::vector<CompatibilityIssue> out;
    out.reserve(issues_.size());
    for (std::size_t i = 0; i < issues_.size(); ++i) {
        CompatibilityIssue issue = issues_[i];
        std::int64_t n = counts_[i];
        if (n > 1) {
            issue.detail += " (\u00D7" + std::to_string(n) + ")";
            if (auto it = firstLocations_.find(i); it != firstLocations_.end()) {
                std::string joined;
                for (std::size_t k = 0; k < it->second.size(); ++k) {
                    if (k) joined += ", ";
                    joined += it->second[k];
                }
                // Adds without a location count too: three adds, one of them at B2, give "B2, …".
                if (static_cast<std::int64_t>(it->second.size()) < n) joined += ", \u2026";
                issue.location = std::move(joined);
            }
        }
        out.push_back(std::move(issue));
    }
    return out;
}

}  // namespace DiduzIO
