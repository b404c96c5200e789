// The JSON forms of the what-if results: field names as keys, numbers through the shared codec so that a
// NaN residual or an infinite swing reads back as it was written.

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "WhatIf/BreakEven.hpp"
#include "WhatIf/GoalSeek.hpp"
#include "WhatIf/Sensitivity.hpp"

namespace WhatIf {

namespace {

using J = nlohmann::ordered_json;
using namespace Platform::Json;
using Statistics::JsonNumber::decodeNumber;
using Statistics::JsonNumber::encodeNumber;

double number(const J& j, const char* key) { return decodeNumber(member(j, key)); }

// Elements are converted through the from_json overloads for T, in array order; one element that
// fails to decode ends the whole list.
template <class T>
std::vector<T> listOf(const J& j) {
    // Without this check nlohmann would walk an object's values as if they were a list, take a
    // lone scalar as one element and read null as an empty list.
    if (!j.is_array()) typeMismatch("Array<Any>", j);
    std::vector<T> out;
    out.reserve(j.size());
    for (const J& e : j) out.push_back(e.get<T>());
    return out;
}

}  // namespace

void to_json(J& j, const GoalSeekResult& r) {
    j = J::object();
    j["converged"] = r.converged;
    // The key is left out when there is no solution, which keeps "none found" distinct from a
    // solution whose number is NaN.
    if (r.solution) j["solution"] = encodeNumber(*r.solution);
    j["achievedValue"] = encodeNumber(r.achievedValue);
    j["targetValue"] = encodeNumber(r.targetValue);
    j["residual"] = encodeNumber(r.residual);
    j["startValue"] = encodeNumber(r.startValue);
    j["iterations"] = r.iterations;
    j["evaluations"] = r.evaluations;
    j["method"] = r.method;
    // Each bound is written on its own, so a result with just one of them keeps that one.
    if (r.bracketLower) j["bracketLower"] = encodeNumber(*r.bracketLower);
    if (r.bracketUpper) j["bracketUpper"] = encodeNumber(*r.bracketUpper);
    j["message"] = r.message;
    j["committed"] = r.committed;
}

void from_json(const J& j, GoalSeekResult& r) {
    // Decoding fills a fresh result and assigns it at the end. A member that fails to decode
    // leaves the caller's result as it was, and an absent optional key yields an empty field
    // instead of whatever the caller's object held before.
    GoalSeekResult out;
    out.converged = getBool(member(j, "converged"));
    if (const J* s = optionalMember(j, "solution")) out.solution = decodeNumber(*s);
    out.achievedValue = number(j, "achievedValue");
    out.targetValue = number(j, "targetValue");
    out.residual = number(j, "residual");
    out.startValue = number(j, "startValue");
    out.iterations = getInteger(member(j, "iterations"));
    out.evaluations = getInteger(member(j, "evaluations"));
    out.method = getString(member(j, "method"));
    if (const J* l = optionalMember(j, "bracketLower")) out.bracketLower = decodeNumber(*l);
    if (const J* u = optionalMember(j, "bracketUpper")) out.bracketUpper = decodeNumber(*u);
    out.message = getString(member(j, "message"));
    out.committed = getBool(member(j, "committed"));
    r = std::move(out);
}

void to_json(J& j, const BreakEvenPoint& p) {
    // Each inner pair starts with a string, so nlohmann builds an object from the list, and the
    // ordered type keeps the keys in the order written here.
    j = J{{"input", encodeNumber(p.input)}, {"output", encodeNumber(p.output)}, {"residual", encodeNumber(p.residual)}};
}

// The values are positional and must follow the member order of the point. All three are decoded
// before the assignment, so a failure leaves the target unchanged.
void from_json(const J& j, BreakEvenPoint& p) { p = {number(j, "input"), number(j, "output"), number(j, "residual")}; }

void to_json(J& j, const BreakEvenResult& r) {
    J points = J::array();
    // Appending a point converts it through the overload above, so the list elements have the same
    // form as a point written alone.
    for (const auto& p : r.points) points.push_back(p);
    j = J{{"points", std::move(points)}, {"evaluations", r.evaluations}, {"message", r.message}};
}

void from_json(const J& j, BreakEvenResult& r) {
    BreakEvenResult out;
    out.points = listOf<BreakEvenPoint>(member(j, "points"));
    out.evaluations = getInteger(member(j, "evaluations"));
    out.message = getString(member(j, "message"));
    r = std::move(out);
}

namespace {

// Pairs a JSON key with a pointer to the member it stands for, so that one table drives both
// writing and reading. A numeric field that is missing from the table would be dropped on writing
// and come back with its default.
struct BarField {
    const char* key;
    double TornadoBar::*field;
};
// The row order is the order of the keys in the output, after "input"; reading goes by key, so
// reordering rows changes the text but not what can be read.
constexpr BarField barFields[] = {
    {"baseInput", &TornadoBar::baseInput},     {"lowInput", &TornadoBar::lowInput},
    {"highInput", &TornadoBar::highInput},     {"outputAtLow", &TornadoBar::outputAtLow},
    {"outputAtHigh", &TornadoBar::outputAtHigh}, {"deltaLow", &TornadoBar::deltaLow},
    {"deltaHigh", &TornadoBar::deltaHigh},     {"swing", &TornadoBar::swing},
    {"elasticity", &TornadoBar::elasticity},
};

}  // namespace

void to_json(J& j, const TornadoBar& b) {
    j = J::object();
    j["input"] = b.input;
    for (const auto& f : barFields) j[f.key] = encodeNumber(b.*f.field);
}

void from_json(const J& j, TornadoBar& b) {
    TornadoBar out;
    out.input = getString(member(j, "input"));
    // Every key in the table is looked up as a required member, so a new row here also makes older
    // stored bars without that key fail to decode.
    for (const auto& f : barFields) out.*f.field = number(j, f.key);
    b = std::move(out);
}

void to_json(J& j, const TornadoResult& r) {
    J bars = J::array();
    for (const auto& b : r.bars) bars.push_back(b);
    j = J{{"output", r.output}, {"baseOutput", encodeNumber(r.baseOutput)}, {"percent", encodeNumber(r.percent)},
          {"bars", std::move(bars)}};
}

// As with the other results, the bars and numbers are gathered in a local first, so a bad bar late
// in the list cannot leave a half-filled result.
void from_json(const J& j, TornadoResult& r) {
    TornadoResult out;
    out.output = getString(member(j, "output"));
    out.baseOutput = number(j, "baseOutput");
    out.percent = number(j, "percent");
    out.bars = listOf<TornadoBar>(member(j, "bars"));
    r = std::move(out);
}

}  // namespace WhatIf
