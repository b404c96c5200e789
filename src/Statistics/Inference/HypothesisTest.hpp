#pragma once

// The self-describing records that every test and interval returns, and the sample check every test runs
// first.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/StatError.hpp"

namespace Statistics {

struct NamedValue {
    std::string name;
    double value = 0;
    NamedValue() = default;
    NamedValue(std::string name, double value) : name(std::move(name)), value(value) {}
    bool operator==(const NamedValue&) const = default;
};

struct ConfidenceInterval final : TableReport {
    double estimate = 0;
    double lower = 0;
    double upper = 0;
    double level = 0;
    std::string method;
    ConfidenceInterval() = default;
    ConfidenceInterval(double estimate, double lower, double upper, double level, std::string method)
        : estimate(estimate), lower(lower), upper(upper), level(level), method(std::move(method)) {}
    // Estimate, Lower bound, Upper bound, Confidence level, Method.
    Table table() const override;
    bool operator==(const ConfidenceInterval& o) const {
        return estimate == o.estimate && lower == o.lower && upper == o.upper && level == o.level &&
               method == o.method;
    }
};

struct HypothesisTest final : TableReport {
    std::string name;
    std::string statisticName;
    double statistic = 0;
    std::optional<double> df;
    std::optional<double> df2;
    double pValue = 0;
    Alternative alternative = Alternative::twoSided;
    std::string pValueDescription;
    std::optional<NamedValue> estimate;
    std::optional<ConfidenceInterval> confidenceInterval;
    std::optional<NamedValue> effectSize;
    std::vector<NamedValue> details;
    std::vector<std::string> assumptions;
    std::vector<std::string> notes;

    // pValueDescription: absent stores label(alternative).
    HypothesisTest(std::string name, std::string statisticName, double statistic, std::optional<double> df,
                   std::optional<double> df2, double pValue, Alternative alternative,
                   std::optional<std::string> pValueDescription, std::optional<NamedValue> estimate,
                   std::optional<ConfidenceInterval> confidenceInterval, std::optional<NamedValue> effectSize,
                   std::vector<NamedValue> details, std::vector<std::string> assumptions,
                   std::vector<std::string> notes);
    HypothesisTest() = default;

    // pValue < alpha; false when equal or either is NaN.
    bool rejects(double alpha) const { return pValue < alpha; }
    Table table() const override;
    bool operator==(const HypothesisTest& o) const;
};

void to_json(nlohmann::ordered_json& j, const NamedValue& v);
void from_json(const nlohmann::ordered_json& j, NamedValue& v);
void to_json(nlohmann::ordered_json& j, const ConfidenceInterval& c);
void from_json(const nlohmann::ordered_json& j, ConfidenceInterval& c);
void to_json(nlohmann::ordered_json& j, const HypothesisTest& t);
void from_json(const nlohmann::ordered_json& j, HypothesisTest& t);

}  // namespace Statistics

namespace Statistics::Inference {

// Returns the sample unchanged, or throws: invalidInput label + " contains missing values (NaN)" at the
// first NaN; invalidInput label + " contains infinite values" at the first infinity (an infinite observation
// turns every moment into NaN, and a test must not report a NaN statistic as a p-value of 1);
// insufficientData label + " needs at least " + min + " observations" when there are fewer than min.
std::span<const double> clean(std::span<const double> sample, std::int64_t min, const std::string& label);

}  // namespace Statistics::Inference

// Field by field, consistent with ==.
template <>
struct std::hash<Statistics::NamedValue> {
    std::size_t operator()(const Statistics::NamedValue& v) const noexcept;
};
template <>
struct std::hash<Statistics::ConfidenceInterval> {
    std::size_t operator()(const Statistics::ConfidenceInterval& c) const noexcept;
};
template <>
struct std::hash<Statistics::HypothesisTest> {
    std::size_t operator()(const Statistics::HypothesisTest& t) const noexcept;
};
