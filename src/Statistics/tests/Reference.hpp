#pragma once

// The reference fixtures that scripts/reference/statistics.py writes from independent implementations
// (scipy, numpy, statsmodels, mpmath); each case names its reference function.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Statistics/Core/JsonNumber.hpp"

namespace StatisticsTests {

inline nlohmann::json loadCases(const std::string& file) {
    std::ifstream in(std::string(ZELK_TEST_FIXTURES) + "/" + file);
    EXPECT_TRUE(in) << "missing fixture " << file;
    return nlohmann::json::parse(in)["cases"];
}

inline double number(const nlohmann::json& j) {
    return Statistics::JsonNumber::decodeNumber(j);
}

inline std::vector<double> numbers(const nlohmann::json& j) {
    return Statistics::JsonNumber::decodeNumbers(j);
}

// Relative closeness, with an absolute floor near zero; NaN matches only NaN.
inline ::testing::AssertionResult near(double got, double want, double rel, double floor = 1e-300) {
    if (std::isnan(want) ? std::isnan(got) : (got == want || std::fabs(got - want) <= rel * std::max(std::fabs(want), floor)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", want " << want << " (difference " << got - want << ")";
}

}  // namespace StatisticsTests
