#pragma once

// K-means clustering of the rows of a matrix: k-means++ seeding from the seeded generator, Lloyd
// iterations, restarts keeping the lowest inertia (ties keep the earliest run), and the mean silhouette.
// Equal data, k, seed, restarts and iteration cap always give equal results. Runs poll the context's token
// once per Lloyd iteration and report progress per run.

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Statistics/Core/Matrix.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics {

struct KMeansResult : TableReport {
    Matrix centroids;  // k x p
    std::vector<std::int64_t> labels;
    double inertia = 0;
    std::int64_t iterations = 0;
    bool converged = false;
    std::vector<std::int64_t> clusterSizes;
    std::optional<double> silhouette;
    std::int64_t runs = 0;

    Table table() const override;
    bool operator==(const KMeansResult&) const = default;
};

void to_json(nlohmann::ordered_json& j, const KMeansResult& r);
// Checks while decoding that every label lies in 0 ..< k and that the sizes count the labels.
void from_json(const nlohmann::ordered_json& j, KMeansResult& r);

}  // namespace Statistics

namespace Statistics::KMeans {

inline constexpr std::int64_t maxRestarts = 10000;

struct Silhouette {
    double mean;
    std::vector<double> samples;
};

// Throws insufficientData "k-means needs data"; invalidInput "k must be between 1 and the number of
// observations", "data contain non-finite values", "initial centroids must be k × p", "restarts must be ≥
// 1", "restarts must be at most 10000"; Platform::Cancelled when cancelled.
KMeansResult fit(const Matrix& data, std::int64_t k, std::uint64_t seed, std::int64_t restarts,
                 std::int64_t maxIterations, const std::optional<Matrix>& initialCentroids, bool computeSilhouette,
                 const Platform::TaskContext& context = {});
// NaN mean and no samples for unusable labels (wrong count, none, negative, or a single cluster).
Silhouette silhouette(const Matrix& data, const std::vector<std::int64_t>& labels);

}  // namespace Statistics::KMeans
