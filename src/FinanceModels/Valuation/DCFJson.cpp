// The JSON forms of the DCF records: field and case names as members, enumerations as one-member objects
// holding "_0"; numbers through the shared codec, so a NaN or infinite result reads back as it was.

#include <nlohmann/json.hpp>

#include "FinanceModels/Valuation/DCF.hpp"
#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"

namespace FinanceModels {

namespace {

using J = nlohmann::ordered_json;
using namespace Platform::Json;
using Statistics::JsonNumber::decodeNumber;
using Statistics::JsonNumber::decodeNumbers;
using Statistics::JsonNumber::encodeNumber;
using Statistics::JsonNumber::encodeNumbers;

// Reads one required numeric member through the shared codec.
double number(const J& j, const char* key) { return decodeNumber(member(j, key)); }

// The one recognised case member of an enumeration object, others ignored.
std::pair<std::string, const J*> oneCase(const J& j, std::initializer_list<const char*> cases) {
    // Checked before the lookups so that a value of another kind is reported as such.
    requireObject(j);
    // The pointer refers into j and doubles as the marker for a match, so the result must not
    // outlive j.
    std::pair<std::string, const J*> found{"", nullptr};
    // Walks the recognised names instead of the object's members, which is why foreign members go
    // unnoticed: "fixed" beside "note" reads as fixed, while "fixed" beside "wacc" fails, as does
    // neither.
    for (const char* c : cases) {
        const auto it = j.find(c);
        if (it == j.end()) continue;
        if (found.second) fail("Invalid number of keys found, expected one.");
        found = {c, &*it};
    }
    if (!found.second) fail("Invalid number of keys found, expected one.");
    return found;
}

// Writes only the inputs. Cost of equity, weights and the WACC itself are computed from them again
// after reading.
J waccJson(const WACCInputs& w) {
    J j = J::object();
    for (auto [k, v] : {std::pair{"riskFreeRate", w.riskFreeRate}, {"beta", w.beta}, {"equityRiskPremium", w.equityRiskPremium},
                        {"additionalPremium", w.additionalPremium}, {"preTaxCostOfDebt", w.preTaxCostOfDebt},
                        {"taxRate", w.taxRate}, {"equityValue", w.equityValue}, {"debtValue", w.debtValue}})
        j[k] = encodeNumber(v);
    return j;
}

// The values fill the struct by position, so their order must match the field order of WACCInputs.
// All are doubles, and a swap would compile without complaint.
WACCInputs waccFrom(const J& j) {
    return {number(j, "riskFreeRate"), number(j, "beta"), number(j, "equityRiskPremium"), number(j, "additionalPremium"),
            number(j, "preTaxCostOfDebt"), number(j, "taxRate"), number(j, "equityValue"), number(j, "debtValue")};
}

// The doubled braces matter: a list of pairs that begin with a string becomes an object, whereas a
// single pair in braces would become an array. A fixed rate is thus an object "fixed" holding an
// object with "_0".
J rateJson(const DiscountRateSource& s) {
    if (const auto* f = std::get_if<FixedRate>(&s)) return {{"fixed", {{"_0", encodeNumber(f->rate)}}}};
    return {{"wacc", {{"_0", waccJson(std::get<WACCInputs>(s))}}}};
}

DiscountRateSource rateFrom(const J& j) {
    const auto [name, body] = oneCase(j, {"fixed", "wacc"});
    if (name == "fixed") return FixedRate{number(*body, "_0")};
    // oneCase has already refused anything but the two names, so what remains here is "wacc".
    return waccFrom(member(*body, "_0"));
}

J terminalJson(const TerminalValueMethod& t) {
    if (const auto* g = std::get_if<GordonGrowth>(&t)) return {{"gordonGrowth", {{"_0", encodeNumber(g->growth)}}}};
    return {{"exitMultiple", {{"_0", encodeNumber(std::get<ExitMultiple>(t).multiple)}}}};
}

// Mirrors terminalJson; the case names in both must stay equal for a saved method to read back.
TerminalValueMethod terminalFrom(const J& j) {
    const auto [name, body] = oneCase(j, {"gordonGrowth", "exitMultiple"});
    if (name == "gordonGrowth") return GordonGrowth{number(*body, "_0")};
    return ExitMultiple{number(*body, "_0")};
}

}  // namespace

// The members come out in the order assigned here, as the ordered JSON type keeps insertion order.
void to_json(J& j, const DCFAssumptions& a) {
    j = J::object();
    j["baseRevenue"] = encodeNumber(a.baseRevenue);
    j["revenueGrowth"] = encodeNumbers(a.revenueGrowth);
    j["ebitMargin"] = encodeNumbers(a.ebitMargin);
    j["depreciationPercentOfRevenue"] = encodeNumbers(a.depreciationPercentOfRevenue);
    j["capexPercentOfRevenue"] = encodeNumbers(a.capexPercentOfRevenue);
    j["nwcPercentOfRevenue"] = encodeNumber(a.nwcPercentOfRevenue);
    j["taxRate"] = encodeNumber(a.taxRate);
    j["discountRate"] = rateJson(a.discountRate);
    j["terminal"] = terminalJson(a.terminal);
    // Stored as a plain boolean and read back with getBool, outside the number codec.
    j["midYearConvention"] = a.midYearConvention;
    for (auto [k, v] : {std::pair{"debt", a.debt}, {"cash", a.cash}, {"minorityInterest", a.minorityInterest},
                        {"preferredEquity", a.preferredEquity}, {"nonOperatingAssets", a.nonOperatingAssets},
                        {"dilutedShares", a.dilutedShares}})
        j[k] = encodeNumber(v);
}

void from_json(const J& j, DCFAssumptions& a) {
    // Filled separately and moved into a at the end, so a missing or malformed member leaves the
    // caller's object unchanged. List lengths are not compared here; validate does that before a
    // valuation.
    DCFAssumptions out;
    out.baseRevenue = number(j, "baseRevenue");
    out.revenueGrowth = decodeNumbers(member(j, "revenueGrowth"));
    out.ebitMargin = decodeNumbers(member(j, "ebitMargin"));
    out.depreciationPercentOfRevenue = decodeNumbers(member(j, "depreciationPercentOfRevenue"));
    out.capexPercentOfRevenue = decodeNumbers(member(j, "capexPercentOfRevenue"));
    out.nwcPercentOfRevenue = number(j, "nwcPercentOfRevenue");
    out.taxRate = number(j, "taxRate");
    out.discountRate = rateFrom(member(j, "discountRate"));
    out.terminal = terminalFrom(member(j, "terminal"));
    out.midYearConvention = getBool(member(j, "midYearConvention"));
    out.debt = number(j, "debt");
    out.cash = number(j, "cash");
    out.minorityInterest = number(j, "minorityInterest");
    out.preferredEquity = number(j, "preferredEquity");
    out.nonOperatingAssets = number(j, "nonOperatingAssets");
    out.dilutedShares = number(j, "dilutedShares");
    a = std::move(out);
}

namespace {

// The result's members in field order, as pointers so that writing and reading walk one list.
struct Lists {
    // Serves as the JSON member name for both directions, so changing it makes earlier output
    // unreadable.
    const char* key;
    std::vector<double> DCFResult::*field;
};
// A new yearly list in DCFResult needs an entry here to be written and read. The order decides the
// order of the output.
constexpr Lists resultLists[] = {
    {"revenue", &DCFResult::revenue},         {"ebit", &DCFResult::ebit},
    {"taxes", &DCFResult::taxes},             {"nopat", &DCFResult::nopat},
    {"depreciation", &DCFResult::depreciation}, {"capex", &DCFResult::capex},
    {"changeInNWC", &DCFResult::changeInNWC}, {"ebitda", &DCFResult::ebitda},
    {"freeCashFlow", &DCFResult::freeCashFlow}, {"discountPeriods", &DCFResult::discountPeriods},
    {"discountFactors", &DCFResult::discountFactors}, {"presentValues", &DCFResult::presentValues},
};
struct Scalars {
    const char* key;
    double DCFResult::*field;
};
// Holds the plain doubles that follow costOfEquity. That field is optional and cannot be named by
// this pointer type, and discountRate precedes it, so both are handled by hand in the two
// functions below.
constexpr Scalars resultScalars[] = {
    {"terminalValue", &DCFResult::terminalValue},
    {"presentValueOfTerminal", &DCFResult::presentValueOfTerminal},
    {"sumOfPresentValues", &DCFResult::sumOfPresentValues},
    {"enterpriseValue", &DCFResult::enterpriseValue},
    {"equityValue", &DCFResult::equityValue},
    {"valuePerShare", &DCFResult::valuePerShare},
    {"terminalShareOfValue", &DCFResult::terminalShareOfValue},
    {"impliedExitMultiple", &DCFResult::impliedExitMultiple},
    {"impliedPerpetualGrowth", &DCFResult::impliedPerpetualGrowth},
};

}  // namespace

// Writes the yearly lists, then the two hand-written members, then the remaining scalars, which
// reproduces the field order of the struct.
void to_json(J& j, const DCFResult& r) {
    j = J::object();
    for (const auto& l : resultLists) j[l.key] = encodeNumbers(r.*l.field);
    j["discountRate"] = encodeNumber(r.discountRate);
    // Left out entirely when there is none, so a fixed-rate result has no such member, not a null
    // or a zero.
    if (r.costOfEquity) j["costOfEquity"] = encodeNumber(*r.costOfEquity);
    for (const auto& s : resultScalars) j[s.key] = encodeNumber(r.*s.field);
}

// Takes the stored figures as they are and recomputes nothing, so the totals are not compared with
// the yearly lists. As with the assumptions, r changes only once everything has been read.
void from_json(const J& j, DCFResult& r) {
    DCFResult out;
    for (const auto& l : resultLists) out.*l.field = decodeNumbers(member(j, l.key));
    out.discountRate = number(j, "discountRate");
    // Absence is accepted for this member alone; out then keeps its empty optional, matching what
    // to_json leaves out.
    if (const J* c = optionalMember(j, "costOfEquity")) out.costOfEquity = decodeNumber(*c);
    for (const auto& s : resultScalars) out.*s.field = number(j, s.key);
    r = std::move(out);
}

}  // namespace FinanceModels
