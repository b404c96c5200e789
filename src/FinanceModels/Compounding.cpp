/*
 * Converts payment timing to and from text, and compounding to and from a JSON object whose single
 * key names the case.
 */
#include "FinanceModels/Compounding.hpp"

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"

namespace FinanceModels {

using J = nlohmann::ordered_json;

std::string_view toString(PaymentTiming t) { return t == PaymentTiming::end ? "end" : "begin"; }

std::optional<PaymentTiming> paymentTimingFromString(std::string_view raw) {
    if (raw == "end") return PaymentTiming::end;
    if (raw == "begin") return PaymentTiming::begin;
    return std::nullopt;
}

void to_json(J& j, const Compounding& c) {
    if (c.kind == Compounding::Kind::continuous)
        j = J{{"continuous", J::object()}};
    else
        j = J{{"perYear", {{"_0", c.perYear}}}};
}

void from_json(const J& j, Compounding& c) {
    using namespace Platform::Json;
    requireObject(j);
    const bool p = j.contains("perYear"), q = j.contains("continuous");
    // Equal flags mean both case keys or neither; other keys are not counted.
    if (p == q) fail("Invalid number of keys found, expected one.");
    if (q) {
        requireObject(j.at("continuous"));
        // The zero matches Compounding::continuously(), so a decoded value compares equal to one
        // built in code.
        c = {Compounding::Kind::continuous, 0};
    } else {
        c = {Compounding::Kind::perYear, getDouble(member(j.at("perYear"), "_0"))};
    }
}

}  // namespace FinanceModels
