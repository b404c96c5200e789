#pragma once

// The coefficient table that every regression result carries (estimate, standard error, test statistic,
// p-value and confidence bounds for each regressor, and the level of those bounds), written and read under
// the same keys in the same order whichever model produced it.

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"

namespace Statistics::Detail {

using JsonNumber::decodeNumber;
using JsonNumber::decodeNumbers;
using JsonNumber::encodeNumber;
using JsonNumber::encodeNumbers;

template <class Result>
void encodeCoefficientTable(nlohmann::ordered_json& j, const Result& r) {
    j["coefficients"] = encodeNumbers(r.coefficients);
    j["standardErrors"] = encodeNumbers(r.standardErrors);
    j["statistics"] = encodeNumbers(r.statistics);
    j["pValues"] = encodeNumbers(r.pValues);
    j["ciLower"] = encodeNumbers(r.ciLower);
    j["ciUpper"] = encodeNumbers(r.ciUpper);
    j["confidenceLevel"] = encodeNumber(r.confidenceLevel);
}

template <class Result>
void decodeCoefficientTable(const nlohmann::ordered_json& j, Result& r) {
    using Platform::Json::member;
    r.coefficients = decodeNumbers(member(j, "coefficients"));
    r.standardErrors = decodeNumbers(member(j, "standardErrors"));
    r.statistics = decodeNumbers(member(j, "statistics"));
    r.pValues = decodeNumbers(member(j, "pValues"));
    r.ciLower = decodeNumbers(member(j, "ciLower"));
    r.ciUpper = decodeNumbers(member(j, "ciUpper"));
    r.confidenceLevel = decodeNumber(member(j, "confidenceLevel"));
}

}  // namespace Statistics::Detail
