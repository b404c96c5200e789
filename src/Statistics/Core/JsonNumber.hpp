#pragma once

// Doubles in stored records: a finite number is a JSON number; NaN and the infinities, which JSON cannot
// hold, are the strings "nan", "inf" and "-inf" (the codec the chart payloads use), so a record holding a
// NaN statistic reads back as it was written. Records encode as nlohmann::ordered_json, with their keys in
// the order of their fields. The finance models and the what-if engine store their records with the same
// codec.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"

namespace Statistics::JsonNumber {

inline nlohmann::ordered_json encodeNumber(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    return x;
}

template <class J>
double decodeNumber(const J& j) {
    if (j.is_string()) {
        const std::string& s = j.template get_ref<const std::string&>();
        if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
        if (s == "inf") return std::numeric_limits<double>::infinity();
        if (s == "-inf") return -std::numeric_limits<double>::infinity();
        Platform::Json::fail("Expected a number, \"nan\", \"inf\" or \"-inf\" but found \"" + s + "\".");
    }
    return Platform::Json::getDouble(j);
}

inline nlohmann::ordered_json encodeNumbers(const std::vector<double>& xs) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (double x : xs) a.push_back(encodeNumber(x));
    return a;
}

template <class J>
std::vector<double> decodeNumbers(const J& j) {
    if (!j.is_array()) Platform::Json::typeMismatch("Array", j);
    std::vector<double> out;
    out.reserve(j.size());
    for (const auto& e : j) out.push_back(decodeNumber(e));
    return out;
}

}  // namespace Statistics::JsonNumber
