/*
 * Decides whether a cell value passes a filter condition, and gives filter descriptions a hash and
 * a JSON form. In the JSON each alternative is an object with one member named after the case,
 * holding a payload object whose unlabelled parts are called "_0" and "_1". The writers nest from
 * column filter to criterion to condition to operand, and the readers retrace those steps, passing
 * a path down so that an error can name the place. Writer and reader share only the case and
 * member names, so a name changed on one side must change on the other. No state is kept between
 * calls.
 */
#include "Audit/Tables/TableFilter.hpp"

#include <array>
#include <cmath>
#include <stdexcept>

#include "Audit/Detail/Caseless.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"
#include "Platform/Hash.hpp"

namespace Audit {

namespace RJ = DiduzCore::RecordJSON;
using DiduzCore::DecodingError;
using DiduzCore::Value;
using Json = FilterJson;

namespace {

// The order must match both operatorNames and the enum's numeric values: toString indexes the
// names by enum value, while filterOperatorFromString pairs the two arrays by position.
constexpr std::array<FilterOperator, 10> operators{
    FilterOperator::equal,       FilterOperator::notEqual,        FilterOperator::greaterThan,
    FilterOperator::greaterThanOrEqual, FilterOperator::lessThan, FilterOperator::lessThanOrEqual,
    FilterOperator::beginsWith,  FilterOperator::endsWith,        FilterOperator::contains,
    FilterOperator::notContains,
};
// These spellings are also the "op" strings of the JSON, so changing one makes conditions already
// written with it unreadable.
constexpr std::array<std::string_view, 10> operatorNames{
    "equal",    "notEqual",        "greaterThan", "greaterThanOrEqual", "lessThan",
    "lessThanOrEqual", "beginsWith", "endsWith",   "contains",           "notContains",
};

Json payload(std::initializer_list<std::pair<const char*, Json>> members) {
    Json o = Json::object();
    for (const auto& [k, v] : members) o[k] = v;
    return o;
}

// Wraps a payload under its case name: "number" with a payload of 2.5 gives {"number": {"_0":
// 2.5}}.
Json oneCase(std::string_view name, Json value) {
    Json o = Json::object();
    o[std::string(name)] = std::move(value);
    return o;
}

// Both sides go through the same caseless key before the bytes are compared, so case does not
// affect the outcome.
bool searchText(const std::string& haystack, const std::string& needle, FilterOperator op) {
    // Must come first: the standard string functions find an empty needle in every string, which
    // would make "contains" true for all values.
    if (needle.empty()) return op == FilterOperator::notContains;  // an empty text is found nowhere
    const std::string h = Detail::caselessKey(haystack);
    const std::string n = Detail::caselessKey(needle);
    switch (op) {
        case FilterOperator::beginsWith: return h.starts_with(n);
        case FilterOperator::endsWith: return h.ends_with(n);
        case FilterOperator::contains: return h.find(n) != std::string::npos;
        // Stands for notContains. The caller checks isSearch first, as any other operator would be
        // treated as notContains here.
        default: return h.find(n) == std::string::npos;
    }
}

// These operators work on shown text even when the operand is a number; the remaining six compare
// a number operand numerically.
bool isSearch(FilterOperator op) {
    return op == FilterOperator::beginsWith || op == FilterOperator::endsWith || op == FilterOperator::contains ||
           op == FilterOperator::notContains;
}

}  // namespace

std::string_view toString(FilterOperator op) { return operatorNames[static_cast<std::size_t>(op)]; }

// The match is exact and case-sensitive: "Equal" gives nothing.
std::optional<FilterOperator> filterOperatorFromString(std::string_view text) {
    for (std::size_t i = 0; i < operatorNames.size(); ++i)
        if (operatorNames[i] == text) return operators[i];
    return std::nullopt;
}

std::span<const FilterOperator> allFilterOperators() { return operators; }

// Works in three stages whose order matters: errors are settled first, then comparisons as text,
// and what remains is a number operand compared with the value's number.
bool FilterCondition::matches(const Value& value) const {
    // An error passes just the two negative operators, whatever the operand, so its shown text is
    // never compared: equal to "#N/A" does not select a cell with that error.
    if (value.isError()) return op == FilterOperator::notEqual || op == FilterOperator::notContains;
    std::optional<std::string> text;
    if (const auto* s = std::get_if<std::string>(&operand)) text = *s;
    // A number operand becomes text for the search operators, so "contains 5" asks about the
    // characters shown and not about the size of the number.
    if (const auto* x = std::get_if<double>(&operand); x && isSearch(op)) text = Value::generalString(*x);
    if (text) {
        const std::string shown = value.scalar().description();
        if (isSearch(op)) return searchText(shown, *text, op);
        if (op == FilterOperator::equal || op == FilterOperator::notEqual) {
            // Equality with a text operand looks at the shown text of any kind of value, so a
            // number cell can equal a text operand that reads the same.
            const bool same = Detail::caselessCompare(shown, *text) == 0;
            return op == FilterOperator::equal ? same : !same;
        }
        // Ordering against text is for text values alone. A number or logical fails all four
        // ordering operators here, so greaterThan and lessThanOrEqual are not opposites for it.
        if (!value.isText()) return false;
        const int c = Detail::caselessCompare(shown, *text);
        switch (op) {
            case FilterOperator::greaterThan: return c > 0;
            case FilterOperator::greaterThanOrEqual: return c >= 0;
            case FilterOperator::lessThan: return c < 0;
            // Just lessThanOrEqual is left, since the search and equality operators have returned
            // above.
            default: return c <= 0;
        }
    }
    // A string operand has filled `text` and returned by now, so the operand holds a double and
    // std::get does not throw.
    const double operandNumber = std::get<double>(operand);
    // No conversion is tried: a text cell "5" is not equal to the number 5, so it passes notEqual
    // 5 and fails the other comparisons.
    if (!value.isNumber()) return op == FilterOperator::notEqual;
    const double v = value.asNumber();
    switch (op) {
        case FilterOperator::equal: return v == operandNumber;
        case FilterOperator::notEqual: return v != operandNumber;
        case FilterOperator::greaterThan: return v > operandNumber;
        case FilterOperator::greaterThanOrEqual: return v >= operandNumber;
        case FilterOperator::lessThan: return v < operandNumber;
        default: return v <= operandNumber;
    }
}

// ---- hashing ----

namespace {

// The leading 1 or 2 marks the kind of operand, so a number and a text are mixed from different
// starts.
std::size_t hashOperand(const FilterOperand& o) {
    if (const auto* x = std::get_if<double>(&o)) {
        // -0 and 0 compare equal but differ in their bits. Without this step two equal operands
        // could hash differently, which breaks lookups in hashed containers.
        const double v = *x == 0 ? 0.0 : *x;
        return Platform::hashMix(1, std::bit_cast<std::uint64_t>(v));
    }
    return Platform::hashMix(2, std::uint64_t{Platform::hashBytes(std::get<std::string>(o))});
}

}  // namespace

std::size_t hashValue(const FilterCondition& c) {
    return Platform::hashMix(Platform::hashBytes(toString(c.op)), std::uint64_t{hashOperand(c.operand)});
}

// The index of the alternative goes in first, then the parts from year down to day as far as the
// alternative has them.
std::size_t hashValue(const DatePeriod& p) {
    std::size_t h = Platform::hashMix(0, std::uint64_t{p.period.index()});
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            h = Platform::hashMix(h, x.year);
            if constexpr (!std::is_same_v<T, DatePeriod::Year>) h = Platform::hashMix(h, x.month);
            if constexpr (std::is_same_v<T, DatePeriod::Day>) h = Platform::hashMix(h, x.day);
        },
        p.period);
    return h;
}

std::size_t hashValue(const FilterCriterion& c) {
    // Blanks and nonBlanks add nothing below, so the index alone tells them apart.
    std::size_t h = Platform::hashMix(0, std::uint64_t{c.payload.index()});
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            auto mix = [&](std::uint64_t v) { h = Platform::hashMix(h, v); };
            if constexpr (std::is_same_v<T, FilterCriterion::Values>) {
                for (const std::string& s : x.texts) mix(Platform::hashBytes(s));  // sorted: order-free
                mix(x.includeBlanks);
            } else if constexpr (std::is_same_v<T, FilterCriterion::Condition>) {
                mix(hashValue(x.condition));
            } else if constexpr (std::is_same_v<T, FilterCriterion::Conditions>) {
                // The conditions are mixed in order, so the same pair swapped generally gives
                // another hash.
                mix(hashValue(x.first));
                mix(hashValue(x.second));
                mix(x.matchAll);
            } else if constexpr (std::is_same_v<T, FilterCriterion::Search>) {
                mix(Platform::hashBytes(x.text));
            } else if constexpr (std::is_same_v<T, FilterCriterion::Top>) {
                mix(static_cast<std::uint64_t>(x.count));
                mix(x.percent);
                mix(x.bottom);
            } else if constexpr (std::is_same_v<T, FilterCriterion::Dates>) {
                // The periods follow in list order, so the same periods listed differently
                // generally hash differently.
                mix(x.periods.size());
                for (const DatePeriod& p : x.periods) mix(hashValue(p));
            }
        },
        c.payload);
    return h;
}

std::size_t ColumnFilter::hash() const {
    return Platform::hashMix(Platform::hashMix(0, column), std::uint64_t{hashValue(criterion)});
}

// ---- writing ----

Json toJSON(const FilterOperand& v) {
    if (const auto* x = std::get_if<double>(&v)) {
        // JSON has no form for infinity or NaN. The exception also passes out of the condition,
        // criterion and column filter writers that contain this operand.
        if (!std::isfinite(*x)) throw std::domain_error("A filter number that is not finite cannot be written as JSON");
        return oneCase("number", payload({{"_0", *x}}));
    }
    return oneCase("text", payload({{"_0", std::get<std::string>(v)}}));
}

// A condition is a plain object, and only its operand is wrapped in a case: {"op": "greaterThan",
// "operand": {"number": {"_0": 2.5}}}.
Json toJSON(const FilterCondition& v) {
    return payload({{"op", std::string(toString(v.op))}, {"operand", toJSON(v.operand)}});
}

// A year is a lone unlabelled "_0", whereas month and day label their parts: March 2024 gives
// {"month": {"year": 2024, "month": 3}}.
Json toJSON(const DatePeriod& v) {
    if (const auto* y = std::get_if<DatePeriod::Year>(&v.period)) return oneCase("year", payload({{"_0", y->year}}));
    if (const auto* m = std::get_if<DatePeriod::Month>(&v.period))
        return oneCase("month", payload({{"year", m->year}, {"month", m->month}}));
    const auto& d = std::get<DatePeriod::Day>(v.period);
    return oneCase("day", payload({{"year", d.year}, {"month", d.month}, {"day", d.day}}));
}

// The case names must stay in step with the list in filterCriterionFromJSON. A new alternative
// needs a branch of its own, because the final else writes whatever reaches it as nonBlanks.
Json toJSON(const FilterCriterion& v) {
    return std::visit(
        [](const auto& x) -> Json {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, FilterCriterion::Values>) {
                // Starting from an explicit array keeps an empty set an array in the output.
                Json texts = Json::array();
                for (const std::string& s : x.texts) texts.push_back(s);
                return oneCase("values", payload({{"_0", texts}, {"includeBlanks", x.includeBlanks}}));
            } else if constexpr (std::is_same_v<T, FilterCriterion::Condition>) {
                return oneCase("condition", payload({{"_0", toJSON(x.condition)}}));
            } else if constexpr (std::is_same_v<T, FilterCriterion::Conditions>) {
                return oneCase("conditions",
                               payload({{"_0", toJSON(x.first)}, {"_1", toJSON(x.second)}, {"matchAll", x.matchAll}}));
            } else if constexpr (std::is_same_v<T, FilterCriterion::Search>) {
                return oneCase("search", payload({{"_0", x.text}}));
            } else if constexpr (std::is_same_v<T, FilterCriterion::Top>) {
                return oneCase("top", payload({{"count", x.count}, {"percent", x.percent}, {"bottom", x.bottom}}));
            } else if constexpr (std::is_same_v<T, FilterCriterion::Dates>) {
                Json periods = Json::array();
                for (const DatePeriod& p : x.periods) periods.push_back(toJSON(p));
                return oneCase("dates", payload({{"_0", periods}}));
            } else if constexpr (std::is_same_v<T, FilterCriterion::Blanks>) {
                // The empty object is needed because caseValue requires an object payload even for
                // a case without members.
                return oneCase("blanks", Json::object());
            } else {
                return oneCase("nonBlanks", Json::object());
            }
        },
        v.payload);
}

Json toJSON(const ColumnFilter& v) { return payload({{"column", v.column}, {"criterion", toJSON(v.criterion)}}); }

// ---- reading ----

namespace {

// The payload object of the one case member; `name` receives the case.
const Json& caseValue(const Json& j, std::string_view path, const std::vector<std::string_view>& names,
                      std::string& name, std::string& valuePath) {
    auto [found, value] = RJ::singleCase(j, path, names);
    name = found;
    // The path grows by the case name, so errors in the payload's members are reported beneath it.
    valuePath = RJ::child(path, found);
    RJ::requireObject(*value, valuePath);
    return *value;
}

}  // namespace

// The last return takes the remaining case without testing its name, as the other case readers do,
// so each name listed for caseValue needs its handling here.
FilterOperand filterOperandFromJSON(const Json& j, std::string_view path) {
    std::string name, p;
    const Json& v = caseValue(j, path, {"number", "text"}, name, p);
    if (name == "number") return RJ::doubleMember(v, "_0", p);
    return RJ::stringMember(v, "_0", p);
}

FilterCondition filterConditionFromJSON(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    const std::string opName = RJ::stringMember(j, "op", path);
    auto op = filterOperatorFromString(opName);
    // Reported at the path of "op" and not of the whole condition. The next line dereferences
    // `op`, so it relies on fail not returning.
    if (!op) RJ::fail(DecodingError::Kind::dataCorrupted, RJ::child(path, "op"), "\"" + opName + "\" is not a filter operator");
    return FilterCondition(*op, filterOperandFromJSON(RJ::member(j, "operand", path), RJ::child(path, "operand")));
}

DatePeriod datePeriodFromJSON(const Json& j, std::string_view path) {
    std::string name, p;
    const Json& v = caseValue(j, path, {"year", "month", "day"}, name, p);
    if (name == "year") return DatePeriod{DatePeriod::Year{RJ::intMember(v, "_0", p)}};
    if (name == "month") return DatePeriod{DatePeriod::Month{RJ::intMember(v, "year", p), RJ::intMember(v, "month", p)}};
    return DatePeriod{
        DatePeriod::Day{RJ::intMember(v, "year", p), RJ::intMember(v, "month", p), RJ::intMember(v, "day", p)}};
}

FilterCriterion filterCriterionFromJSON(const Json& j, std::string_view path) {
    std::string name, p;
    const Json& v = caseValue(j, path, {"values", "condition", "conditions", "search", "top", "dates", "blanks", "nonBlanks"},
                              name, p);
    if (name == "values") {
        // Read as a list and then put in a set, which merges duplicates and sorts: ["b", "a", "b"]
        // becomes a, b.
        auto texts = RJ::arrayMember<std::string>(v, "_0", p, [](const Json& e, std::string_view ep) {
            return RJ::readString(e, ep);
        });
        return {FilterCriterion::Values{std::set<std::string>(texts.begin(), texts.end()),
                                        RJ::boolMember(v, "includeBlanks", p)}};
    }
    if (name == "condition")
        return {FilterCriterion::Condition{filterConditionFromJSON(RJ::member(v, "_0", p), RJ::child(p, "_0"))}};
    if (name == "conditions") {
        // Braces evaluate their parts from left to right, so when both conditions are bad the
        // error concerns the first.
        return {FilterCriterion::Conditions{filterConditionFromJSON(RJ::member(v, "_0", p), RJ::child(p, "_0")),
                                            filterConditionFromJSON(RJ::member(v, "_1", p), RJ::child(p, "_1")),
                                            RJ::boolMember(v, "matchAll", p)}};
    }
    if (name == "search") return {FilterCriterion::Search{RJ::stringMember(v, "_0", p)}};
    if (name == "top") {
        return {FilterCriterion::Top{RJ::intMember(v, "count", p), RJ::boolMember(v, "percent", p),
                                     RJ::boolMember(v, "bottom", p)}};
    }
    if (name == "dates") {
        return {FilterCriterion::Dates{RJ::arrayMember<DatePeriod>(
            v, "_0", p, [](const Json& e, std::string_view ep) { return datePeriodFromJSON(e, ep); })}};
    }
    // Members inside the payload of blanks or nonBlanks are ignored.
    if (name == "blanks") return {FilterCriterion::Blanks{}};
    return {FilterCriterion::NonBlanks{}};
}

ColumnFilter columnFilterFromJSON(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    // Arguments in parentheses have no fixed order of evaluation, so when column and criterion are
    // both bad, either may be the one reported.
    return ColumnFilter(RJ::intMember(j, "column", path),
                        filterCriterionFromJSON(RJ::member(j, "criterion", path), RJ::child(path, "criterion")));
}

}  // namespace Audit
