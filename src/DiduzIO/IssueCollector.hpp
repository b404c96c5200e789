#pragma once

// Gathers compatibility issues while a file is read or a report is built, folding repeats of one
// finding (same severity, feature and detail) into a single issue with a count and up to five
// example locations.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "DiduzIO/CompatibilityIssue.hpp"

namespace DiduzIO {

class IssueCollector {
  public:
    static constexpr std::size_t maxLocations = 5;

    void add(CompatibilityIssue::Severity severity, std::string feature, std::string detail,
             std::optional<std::string> at = std::nullopt);
    void add(const CompatibilityIssue& issue);
    void add(const std::vector<CompatibilityIssue>& contentsOf);
    /// Folds in what `later` gathered, as if each of its adds had followed the adds made here.
    void absorb(const IssueCollector& later);

    // The folded list in order of first occurrence: repeated issues get " (×n)" appended to their
    // detail and their stored locations joined by ", " (followed by ", …" when fewer than n).
    std::vector<CompatibilityIssue> result() const;

    bool empty() const { return issues_.empty(); }
    // The distinct issues as added (unfolded) and how often each was added.
    const std::vector<CompatibilityIssue>& issues() const { return issues_; }
    const std::vector<std::int64_t>& counts() const { return counts_; }

  private:
    std::vector<CompatibilityIssue> issues_;
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::int64_t> counts_;
    std::unordered_map<std::size_t, std::vector<std::string>> firstLocations_;
};

}  // namespace DiduzIO
