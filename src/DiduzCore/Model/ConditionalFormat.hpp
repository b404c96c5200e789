#pragma once

// Conditional format rules: a condition or visual effect over some rectangles of a sheet, with the
// style parts a matching cell takes. Plain records: the rules do not evaluate themselves.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace DiduzCore {

// Applies a comparison word ("greaterThan", "lessThan", "greaterThanOrEqual", "lessThanOrEqual",
// "equal", "notEqual", "between", "notBetween"; shared with data validations) to a value and its
// operands in the value order of compareValues. "between" is the inclusive band of the two operands
// whichever is smaller; "notBetween" its complement; the other words use the first operand alone.
// Nothing for a word outside the list or too few operands.
std::optional<bool> satisfiesComparison(std::string_view op, const Value& value,
                                        std::span<const Value> operands);

// A position on a colour scale, data bar or icon set.
struct ScalePoint {
    // "min", "max", "automin", "automax", "num", "formula", "percent" or "percentile" (readers
    // compare without regard to case); any text is stored.
    std::string kind;
    std::optional<std::string> value;  // the number (as text) or formula text the kind needs
    std::optional<RGBA> color;         // colour scales only

    ScalePoint() = default;
    explicit ScalePoint(std::string kind, std::optional<std::string> value = std::nullopt,
                        std::optional<RGBA> color = std::nullopt)
        : kind(std::move(kind)), value(std::move(value)), color(color) {}

    // Whether the kind is one that reads `value` ("num", "formula", "percent", "percentile").
    bool usesValue() const;

    friend bool operator==(const ScalePoint&, const ScalePoint&) = default;
    std::size_t hash() const;

    nlohmann::ordered_json toJSON() const;
    static ScalePoint fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

// Style overrides; an absent member leaves that part of the cell's own style unchanged.
struct DiffStyle {
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> strikethrough;
    std::optional<RGBA> textColor;
    std::optional<RGBA> fill;
    std::optional<std::string> numberFormat;

    DiffStyle() = default;
    DiffStyle(std::optional<bool> bold, std::optional<bool> italic, std::optional<RGBA> textColor,
              std::optional<RGBA> fill)
        : bold(bold), italic(italic), textColor(textColor), fill(fill) {}

    bool isEmpty() const { return *this == DiffStyle(); }

    friend bool operator==(const DiffStyle&, const DiffStyle&) = default;
    std::size_t hash() const;

    nlohmann::ordered_json toJSON() const;
    static DiffStyle fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

// The condition or effect of a rule: one of eleven cases, in this order.
struct ConditionalRuleKind {
    struct CellIs {
        std::string op;                     // a comparison word ("greaterThan", "between", ...)
        std::vector<std::string> formulas;  // operand formula texts, first operand first
        friend bool operator==(const CellIs&, const CellIs&) = default;
    };
    struct Formula {
        std::string formula;  // true (or a non-zero number) where the rule matches
        friend bool operator==(const Formula&, const Formula&) = default;
    };
    struct ColorScale {
        std::vector<ScalePoint> points;  // lowest first; fewer than two paint nothing
        friend bool operator==(const ColorScale&, const ColorScale&) = default;
    };
    struct DataBar {
        ScalePoint min;
        ScalePoint max;
        RGBA color;
        friend bool operator==(const DataBar&, const DataBar&) = default;
    };
    struct IconSet {
        std::string name;                    // first character: the number of icons ("3TrafficLights1")
        std::vector<ScalePoint> thresholds;  // boundaries between icons, lowest first
        bool reversed = false;
        friend bool operator==(const IconSet&, const IconSet&) = default;
    };
    struct Duplicates {
        bool unique = false;  // true: values that occur exactly once
        friend bool operator==(const Duplicates&, const Duplicates&) = default;
    };
    struct Top {
        std::int64_t rank = 10;
        bool percent = false;
        bool bottom = false;
        friend bool operator==(const Top&, const Top&) = default;
    };
    struct AboveAverage {
        bool above = true;
        bool equal = false;
        friend bool operator==(const AboveAverage&, const AboveAverage&) = default;
    };
    struct ContainsText {
        std::string text;
        friend bool operator==(const ContainsText&, const ContainsText&) = default;
    };
    struct Blanks {
        bool blanks = true;  // true: blank cells; false: cells that are not blank
        friend bool operator==(const Blanks&, const Blanks&) = default;
    };
    struct Errors {
        bool errors = true;  // true: cells holding an error value
        friend bool operator==(const Errors&, const Errors&) = default;
    };

    using Payload = std::variant<CellIs, Formula, ColorScale, DataBar, IconSet, Duplicates, Top, AboveAverage,
                                 ContainsText, Blanks, Errors>;
    Payload payload;

    ConditionalRuleKind() : payload(Blanks{}) {}
    template <class P>
    requires std::is_constructible_v<Payload, P&&> ConditionalRuleKind(P&& p) : payload(std::forward<P>(p)) {}

    static ConditionalRuleKind cellIs(std::string op, std::vector<std::string> formulas) {
        return CellIs{std::move(op), std::move(formulas)};
    }
    static ConditionalRuleKind formula(std::string f) { return Formula{std::move(f)}; }
    static ConditionalRuleKind colorScale(std::vector<ScalePoint> points) {
        return ColorScale{std::move(points)};
    }
    static ConditionalRuleKind dataBar(ScalePoint min, ScalePoint max, RGBA color) {
        return DataBar{std::move(min), std::move(max), color};
    }
    static ConditionalRuleKind iconSet(std::string name, std::vector<ScalePoint> thresholds, bool reversed) {
        return IconSet{std::move(name), std::move(thresholds), reversed};
    }
    static ConditionalRuleKind duplicates(bool unique) { return Duplicates{unique}; }
    static ConditionalRuleKind top(std::int64_t rank, bool percent, bool bottom) {
        return Top{rank, percent, bottom};
    }
    static ConditionalRuleKind aboveAverage(bool above, bool equal) { return AboveAverage{above, equal}; }
    static ConditionalRuleKind containsText(std::string text) { return ContainsText{std::move(text)}; }
    static ConditionalRuleKind blanks(bool b) { return Blanks{b}; }
    static ConditionalRuleKind errors(bool e) { return Errors{e}; }

    // 0 (cellIs) ... 10 (errors).
    std::size_t discriminator() const { return payload.index(); }
    // The case name as written in JSON ("cellIs", "formula", ...).
    std::string_view caseName() const;
    static std::span<const std::string_view> caseNames();

    template <class P>
    const P* get() const {
        return std::get_if<P>(&payload);
    }
    template <class P>
    bool is() const {
        return std::holds_alternative<P>(payload);
    }

    // The colour-scale, data-bar and icon-set kinds paint their own effect instead of a style.
    bool paintsOwnEffect() const { return is<ColorScale>() || is<DataBar>() || is<IconSet>(); }

    friend bool operator==(const ConditionalRuleKind&, const ConditionalRuleKind&) = default;
    std::size_t hash() const;

    // An object with exactly one member naming the case; its value holds the payload under its
    // labels ("_0" for an unlabelled payload). Throws DecodingError.
    nlohmann::ordered_json toJSON() const;
    static ConditionalRuleKind fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

struct ConditionalFormat {
    std::vector<RangeRef> ranges;
    ConditionalRuleKind kind;
    DiffStyle style;
    std::int64_t priority = 0;  // ascending; equal priorities keep list order
    bool stopIfTrue = false;

    ConditionalFormat() = default;
    ConditionalFormat(std::vector<RangeRef> ranges, ConditionalRuleKind kind, DiffStyle style,
                      std::int64_t priority)
        : ranges(std::move(ranges)), kind(std::move(kind)), style(std::move(style)), priority(priority) {}

    // Whether any of the ranges contains the cell.
    bool covers(std::int64_t row, std::int64_t col) const;

    // The indexes of the rules of `list` that cover the cell, in the order they are applied:
    // ascending priority, equal priorities in list order.
    static std::vector<std::size_t> precedence(const std::vector<ConditionalFormat>& list, std::int64_t row,
                                               std::int64_t col);
    // The rules applied to the cell given which of them match it (`matches(rule)`): the matching
    // rules in precedence order up to and including the first matching rule with stopIfTrue.
    template <class Matches>
    static std::vector<std::size_t> applied(const std::vector<ConditionalFormat>& list, std::int64_t row,
                                            std::int64_t col, Matches&& matches) {
        std::vector<std::size_t> out;
        for (std::size_t i : precedence(list, row, col)) {
            if (!matches(list[i])) continue;
            out.push_back(i);
            if (list[i].stopIfTrue) break;
        }
        return out;
    }

    friend bool operator==(const ConditionalFormat&, const ConditionalFormat&) = default;
    std::size_t hash() const;

    // All five members required on reading. Throws DecodingError.
    nlohmann::ordered_json toJSON() const;
    static ConditionalFormat fromJSON(const nlohmann::ordered_json& j, std::string_view path = {});
};

void to_json(nlohmann::ordered_json& j, const ScalePoint& v);
void from_json(const nlohmann::ordered_json& j, ScalePoint& v);
void to_json(nlohmann::ordered_json& j, const DiffStyle& v);
void from_json(const nlohmann::ordered_json& j, DiffStyle& v);
void to_json(nlohmann::ordered_json& j, const ConditionalRuleKind& v);
void from_json(const nlohmann::ordered_json& j, ConditionalRuleKind& v);
void to_json(nlohmann::ordered_json& j, const ConditionalFormat& v);
void from_json(const nlohmann::ordered_json& j, ConditionalFormat& v);

}  // namespace DiduzCore

template <>
struct std::hash<DiduzCore::ScalePoint> {
    std::size_t operator()(const DiduzCore::ScalePoint& v) const { return v.hash(); }
};
template <>
struct std::hash<DiduzCore::DiffStyle> {
    std::size_t operator()(const DiduzCore::DiffStyle& v) const { return v.hash(); }
};
template <>
struct std::hash<DiduzCore::ConditionalRuleKind> {
    std::size_t operator()(const DiduzCore::ConditionalRuleKind& v) const { return v.hash(); }
};
template <>
struct std::hash<DiduzCore::ConditionalFormat> {
    std::size_t operator()(const DiduzCore::ConditionalFormat& v) const { return v.hash(); }
};
