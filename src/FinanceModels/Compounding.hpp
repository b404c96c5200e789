#pragma once

// The two small enumerations the financial models share: how a nominal annual rate compounds (m times a
// year, or continuously) and when level payments fall in their period.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace FinanceModels {

struct Compounding {
    enum class Kind : std::uint8_t { perYear, continuous };
    Kind kind = Kind::perYear;
    double perYear = 12;
    static Compounding times(double m) { return {Kind::perYear, m}; }
    static Compounding continuously() { return {Kind::continuous, 0}; }
    bool operator==(const Compounding&) const = default;
};

// {"perYear": {"_0": m}} or {"continuous": {}}; exactly one case key, else "Invalid number of keys found,
// expected one.".
void to_json(nlohmann::ordered_json& j, const Compounding& c);
void from_json(const nlohmann::ordered_json& j, Compounding& c);

enum class PaymentTiming : std::uint8_t { end, begin };
std::string_view toString(PaymentTiming t);
std::optional<PaymentTiming> paymentTimingFromString(std::string_view raw);

}  // namespace FinanceModels
