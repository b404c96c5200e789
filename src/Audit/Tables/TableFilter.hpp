#pragma once

// Filter criteria of one column of an autofiltered range, with their stored JSON form (kept inside
// workbooks in the attachment "audit/filters.json", so the form is a file format). Plain values; the
// evaluation against a sheet's cells is TableOps::filteredRows.
//
// Payload enumerations are written as an object with exactly one member named after the case, whose value
// holds the payload ("_0", "_1" for unlabelled items, labels otherwise; an empty object for no payload).
// Reading fails with DiduzCore::DecodingError carrying the path: a missing member (keyNotFound), a wrong
// JSON type or not exactly one case member (typeMismatch, "Invalid number of keys found, expected one."),
// an unknown operator name or a number that does not fit an integer member (dataCorrupted).

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/Value.hpp"

namespace Audit {

enum class FilterOperator : std::uint8_t {
    equal,
    notEqual,
    greaterThan,
    greaterThanOrEqual,
    lessThan,
    lessThanOrEqual,
    beginsWith,
    endsWith,
    contains,
    notContains,
};
std::string_view toString(FilterOperator op);
// Exactly one of the ten stored names (case-sensitive); nothing otherwise.
std::optional<FilterOperator> filterOperatorFromString(std::string_view text);
std::span<const FilterOperator> allFilterOperators();

// A number or a text. Numbers compare numerically (0 equals -0, NaN equals nothing).
using FilterOperand = std::variant<double, std::string>;

struct FilterCondition {
    FilterOperator op = FilterOperator::equal;
    FilterOperand operand = 0.0;

    FilterCondition() = default;
    FilterCondition(FilterOperator op, FilterOperand operand) : op(op), operand(std::move(operand)) {}
    FilterCondition(FilterOperator op, double x) : op(op), operand(x) {}
    FilterCondition(FilterOperator op, std::string text) : op(op), operand(std::move(text)) {}
    FilterCondition(FilterOperator op, const char* text) : op(op), operand(std::string(text)) {}

    // Whether a cell value satisfies the condition: errors pass only notEqual and notContains; a number
    // operand of the text operators is its General text; text comparisons and searches ignore case.
    bool matches(const DiduzCore::Value& value) const;

    friend bool operator==(const FilterCondition&, const FilterCondition&) = default;
};

struct DatePeriod {
    struct Year {
        std::int64_t year = 0;
        friend bool operator==(const Year&, const Year&) = default;
    };
    struct Month {
        std::int64_t year = 0;
        std::int64_t month = 1;  // not range-checked: a month 13 matches nothing
        friend bool operator==(const Month&, const Month&) = default;
    };
    struct Day {
        std::int64_t year = 0;
        std::int64_t month = 1;
        std::int64_t day = 1;
        friend bool operator==(const Day&, const Day&) = default;
    };
    std::variant<Year, Month, Day> period;

    friend bool operator==(const DatePeriod&, const DatePeriod&) = default;
};

struct FilterCriterion {
    struct Values {
        std::set<std::string> texts;  // display texts; a set, so order plays no part
        bool includeBlanks = false;
        friend bool operator==(const Values&, const Values&) = default;
    };
    struct Condition {
        FilterCondition condition;
        friend bool operator==(const Condition&, const Condition&) = default;
    };
    struct Conditions {
        FilterCondition first;
        FilterCondition second;
        bool matchAll = true;
        friend bool operator==(const Conditions&, const Conditions&) = default;
    };
    struct Search {
        std::string text;
        friend bool operator==(const Search&, const Search&) = default;
    };
    struct Top {
        std::int64_t count = 10;
        bool percent = false;
        bool bottom = false;
        friend bool operator==(const Top&, const Top&) = default;
    };
    struct Dates {
        std::vector<DatePeriod> periods;  // in order: two lists of the same periods in another order differ
        friend bool operator==(const Dates&, const Dates&) = default;
    };
    struct Blanks {
        friend bool operator==(const Blanks&, const Blanks&) = default;
    };
    struct NonBlanks {
        friend bool operator==(const NonBlanks&, const NonBlanks&) = default;
    };
    using Payload = std::variant<Values, Condition, Conditions, Search, Top, Dates, Blanks, NonBlanks>;
    Payload payload;

    friend bool operator==(const FilterCriterion&, const FilterCriterion&) = default;
};

struct ColumnFilter {
    std::int64_t column = 0;  // offset from the filtered range's first column, not a sheet column
    FilterCriterion criterion;

    ColumnFilter() = default;
    ColumnFilter(std::int64_t column, FilterCriterion criterion) : column(column), criterion(std::move(criterion)) {}

    friend bool operator==(const ColumnFilter&, const ColumnFilter&) = default;
    std::size_t hash() const;
};

std::size_t hashValue(const FilterCondition& c);
std::size_t hashValue(const DatePeriod& p);
std::size_t hashValue(const FilterCriterion& c);

// JSON forms. Writing a non-finite number operand throws std::domain_error (JSON has no such number).
using FilterJson = nlohmann::ordered_json;
FilterJson toJSON(const FilterOperand& v);
FilterJson toJSON(const FilterCondition& v);
FilterJson toJSON(const DatePeriod& v);
FilterJson toJSON(const FilterCriterion& v);
FilterJson toJSON(const ColumnFilter& v);
FilterOperand filterOperandFromJSON(const FilterJson& j, std::string_view path = {});
FilterCondition filterConditionFromJSON(const FilterJson& j, std::string_view path = {});
DatePeriod datePeriodFromJSON(const FilterJson& j, std::string_view path = {});
FilterCriterion filterCriterionFromJSON(const FilterJson& j, std::string_view path = {});
ColumnFilter columnFilterFromJSON(const FilterJson& j, std::string_view path = {});

}  // namespace Audit

template <>
struct std::hash<Audit::FilterCondition> {
    std::size_t operator()(const Audit::FilterCondition& v) const { return Audit::hashValue(v); }
};
template <>
struct std::hash<Audit::DatePeriod> {
    std::size_t operator()(const Audit::DatePeriod& v) const { return Audit::hashValue(v); }
};
template <>
struct std::hash<Audit::FilterCriterion> {
    std::size_t operator()(const Audit::FilterCriterion& v) const { return Audit::hashValue(v); }
};
template <>
struct std::hash<Audit::ColumnFilter> {
    std::size_t operator()(const Audit::ColumnFilter& v) const { return v.hash(); }
};
