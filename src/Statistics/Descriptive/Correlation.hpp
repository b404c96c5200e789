#pragma once

// Pairwise association of series (Pearson, Spearman, Kendall's tau-b), the missing-value policy of
// several-column statistics, and square matrices of covariances or correlations with the number of
// observations behind each cell. A missing value is NaN; infinities are data.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/Matrix.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics {

enum class CorrelationMethod : std::uint8_t { pearson, spearman, kendall };
inline constexpr std::array<CorrelationMethod, 3> allCorrelationMethods = {
    CorrelationMethod::pearson, CorrelationMethod::spearman, CorrelationMethod::kendall};
std::string_view toString(CorrelationMethod m);
std::optional<CorrelationMethod> correlationMethodFromString(std::string_view raw);
void to_json(nlohmann::ordered_json& j, CorrelationMethod m);
void from_json(const nlohmann::ordered_json& j, CorrelationMethod& m);

// listwise: only rows in which no column is missing; pairwise: per pair, rows where neither is missing.
enum class MissingPolicy : std::uint8_t { listwise, pairwise };
inline constexpr std::array<MissingPolicy, 2> allMissingPolicies = {MissingPolicy::listwise,
                                                                    MissingPolicy::pairwise};
std::string_view toString(MissingPolicy p);
std::optional<MissingPolicy> missingPolicyFromString(std::string_view raw);
void to_json(nlohmann::ordered_json& j, MissingPolicy p);
void from_json(const nlohmann::ordered_json& j, MissingPolicy& p);

struct AssociationMatrix final : TableReport {
    std::vector<std::string> names;
    Matrix values;                                 // m x m, symmetric
    std::vector<std::vector<std::int64_t>> counts;  // m x m observations behind each cell
    std::string kind;                              // "Pearson r", "Covariance (sample)", ...

    AssociationMatrix() = default;
    AssociationMatrix(std::vector<std::string> names, Matrix values, std::vector<std::vector<std::int64_t>> counts,
                      std::string kind)
        : names(std::move(names)), values(std::move(values)), counts(std::move(counts)), kind(std::move(kind)) {}

    // Header (kind, names...), then one row per name with the values. A record whose names and matrix
    // disagree in size (possible only by editing the fields) shows the cells both hold and blank cells
    // for the rest, never reading outside the matrix.
    Table table() const override;
    friend bool operator==(const AssociationMatrix& a, const AssociationMatrix& b) {
        return a.names == b.names && a.values == b.values && a.counts == b.counts && a.kind == b.kind;
    }
};
void to_json(nlohmann::ordered_json& j, const AssociationMatrix& m);
// Fails when the names, the matrix and the counts do not all describe one m x m square.
void from_json(const nlohmann::ordered_json& j, AssociationMatrix& m);

struct KendallCounts {
    double tau;
    std::int64_t concordant;
    std::int64_t discordant;
    std::int64_t tiesX;  // pairs tied in x (including those tied in both)
    std::int64_t tiesY;  // pairs tied in y (including those tied in both)
};

}  // namespace Statistics

namespace Statistics::Descriptive {

double correlation(std::span<const double> x, std::span<const double> y, CorrelationMethod method);
// Pearson of the average ranks; NaN when n < 2 or the lengths differ.
double spearman(std::span<const double> x, std::span<const double> y);
double kendallTauB(std::span<const double> x, std::span<const double> y);
// Pair counts over all i < j. Finite data are counted in O(n log n) by Knight's sort-and-merge method, with
// the same counts as the direct pair-by-pair comparison, which data holding NaN or infinities use (a
// difference of two equal infinities is NaN there, not a tie). tau-b is formed in double, where
// (P - tiesX)(P - tiesY) cannot overflow.
KendallCounts kendallCounts(std::span<const double> x, std::span<const double> y);
// Ascending indices, over the first column's length, at which no column holds NaN.
std::vector<std::int64_t> completeRows(const std::vector<std::vector<double>>& columns);

// Both throw invalidInput "columns must be non-empty and of equal length" when there are no columns or a
// column's length differs from the first, and "names must hold one name per column" when names are given
// in another number. Names default to X1, X2, ...
AssociationMatrix covarianceMatrix(const std::vector<std::vector<double>>& columns,
                                   const std::optional<std::vector<std::string>>& names, bool sample,
                                   MissingPolicy missing);
AssociationMatrix correlationMatrix(const std::vector<std::vector<double>>& columns,
                                    const std::optional<std::vector<std::string>>& names, CorrelationMethod method,
                                    MissingPolicy missing);

}  // namespace Statistics::Descriptive
