#pragma once

// Design matrices of regressions: dummy (0/1 indicator) coding of categorical variables and a builder that
// collects numeric, dummy and interaction columns in call order and assembles them into a Matrix. The
// builder adds no intercept. Texts (levels, values, column names) are compared and ordered by their
// canonical (NFC) forms, so canonically equivalent spellings are one level. Every failure is
// StatError::invalidInput and leaves the builder as it was.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/Matrix.hpp"

namespace Statistics {

struct DummyEncoding {
    std::vector<std::string> names;
    std::vector<std::vector<double>> columns;
    std::vector<std::string> levels;  // every level, the baseline included
    std::optional<std::string> baseline;
    bool operator==(const DummyEncoding&) const = default;
};

void to_json(nlohmann::ordered_json& j, const DummyEncoding& e);
void from_json(const nlohmann::ordered_json& j, DummyEncoding& e);

namespace Categorical {

// One column prefix[level] per level (the declared levels in their order, else the distinct values in
// ascending order), the first left out as baseline when dropFirst. Throws "duplicate category levels" and
// "value '...' is not among the declared levels".
DummyEncoding dummies(const std::vector<std::string>& values, const std::string& prefix, bool dropFirst,
                      const std::optional<std::vector<std::string>>& levels);

}  // namespace Categorical

class DesignBuilder {
  public:
    const std::vector<std::string>& names() const noexcept { return names_; }
    const std::vector<std::vector<double>>& columns() const noexcept { return columns_; }
    const std::map<std::string, std::string>& baselines() const noexcept { return baselines_; }

    void addNumeric(const std::string& name, std::vector<double> values);
    void addCategorical(const std::string& name, const std::vector<std::string>& values, bool dropFirst,
                        const std::optional<std::vector<std::string>>& levels);
    // The column a:b, entrywise products up to the shorter length. Throws "unknown column in interaction a:b".
    void addInteraction(const std::string& a, const std::string& b);
    // Throws "columns are empty or of unequal length".
    Matrix matrix() const;

  private:
    std::vector<std::string> names_;
    std::vector<std::vector<double>> columns_;
    std::map<std::string, std::string> baselines_;
};

}  // namespace Statistics

template <>
struct std::hash<Statistics::DummyEncoding> {
    std::size_t operator()(const Statistics::DummyEncoding& e) const noexcept;
};
