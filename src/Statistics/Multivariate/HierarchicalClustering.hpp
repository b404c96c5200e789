#pragma once

// Agglomerative clustering of the rows of a matrix with single, complete, average or Ward linkage, the cut
// of the merge tree into a number of clusters, and the merge history as a table.
//
// Up to 2,000 rows every step scans all active pairs (O(n³)); ties go to the pair met first in that scan:
// the lowest slot, then the lowest partner. Above 2,000 rows the nearest-neighbour chain (O(n²) time)
// builds the same tree and the merges are then ordered by distance; where distances tie exactly, the
// chain may join tied pairs in another order than the scan would (the merge distances are the same). The
// distances are held as one triangle of n(n - 1)/2 doubles; more than 20,000 rows are refused.
// Long runs poll the context's token and report progress per merge.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Statistics/Core/Matrix.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics::HierarchicalClustering {

enum class Linkage : std::uint8_t { single, complete, average, ward };
inline constexpr Linkage allLinkages[] = {Linkage::single, Linkage::complete, Linkage::average, Linkage::ward};
std::string_view toString(Linkage l);
std::optional<Linkage> linkageFromString(std::string_view raw);

inline constexpr std::int64_t scanOrderLimit = 2000;
inline constexpr std::int64_t maxObservations = 20000;

}  // namespace Statistics::HierarchicalClustering

namespace Statistics {

struct HierarchicalResult : TableReport {
    struct Merge {
        std::int64_t first = 0;  // the smaller cluster number
        std::int64_t second = 0;
        double distance = 0;
        std::int64_t size = 0;
        bool operator==(const Merge&) const = default;
    };
    HierarchicalClustering::Linkage method = HierarchicalClustering::Linkage::single;
    std::int64_t n = 0;
    std::vector<Merge> merges;

    // One label per observation, numbered by first appearance in row order. Throws invalidInput "clusters
    // must be between 1 and n", and "the merge history is inconsistent" for merges that name clusters that
    // do not exist yet or were merged already.
    std::vector<std::int64_t> labels(std::int64_t clusters) const;
    Table table() const override;
    bool operator==(const HierarchicalResult&) const = default;
};

void to_json(nlohmann::ordered_json& j, const HierarchicalResult& r);
// Validates the history while decoding: n - 1 merges, each joining two existing, distinct clusters below
// n + step with the size of its parts; anything else fails with Platform::JsonDecodeError.
void from_json(const nlohmann::ordered_json& j, HierarchicalResult& r);

}  // namespace Statistics

namespace Statistics::HierarchicalClustering {

// Throws insufficientData "clustering needs at least 2 observations", invalidInput "data contain non-finite
// values" and "clustering is limited to 20000 observations"; Platform::Cancelled when cancelled.
HierarchicalResult linkage(const Matrix& data, Linkage method, const Platform::TaskContext& context = {});

}  // namespace Statistics::HierarchicalClustering
