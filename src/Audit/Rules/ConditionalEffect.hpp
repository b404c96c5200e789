#pragma once

// What the matching conditional-format rules do to one cell: a merged partial style, a colour-scale
// fill, a data bar, an icon, and which rules matched. Plain values, produced by ConditionalFormatter and
// painted by the grid.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCore/Model/ConditionalFormat.hpp"
#include "DiduzCore/Model/RGBA.hpp"

namespace Audit {

// One data bar. Positions run from 0 to 1 along the cell's bar length.
struct DataBarEffect {
    double start = 0;  // where the bar begins
    double end = 0;    // where it ends; never below `start`
    double axis = 0;   // where the value zero lies
    DiduzCore::RGBA color;
    bool isNegative = false;

    double fraction() const { return end - start; }

    friend bool operator==(const DataBarEffect&, const DataBarEffect&) = default;
    // Positions hash with negative zero treated as zero, so equal bars hash equally.
    std::size_t hash() const;
};

// One icon of an icon set: which picture stands for which index is the presenting side's choice.
struct IconEffect {
    std::string set;          // the set's name as stored in the rule
    std::int64_t index = 0;   // 0 for the first icon
    std::int64_t count = 0;   // icons in the set

    // "<set>#<index>"; the count is not part of it.
    std::string id() const;

    friend bool operator==(const IconEffect&, const IconEffect&) = default;
    std::size_t hash() const;
};

struct ConditionalEffect {
    std::optional<DiduzCore::DiffStyle> style;  // merged style of the matching style rules
    std::optional<DiduzCore::RGBA> scaleFill;   // the first matching colour scale's fill
    std::optional<DataBarEffect> dataBar;       // the first matching data bar
    std::optional<IconEffect> icon;             // the first matching icon set
    std::vector<std::int64_t> matchedRules;     // rule positions in evaluation order

    // The fill to paint: a style fill wins over a colour-scale fill, whatever the order of the rules.
    std::optional<DiduzCore::RGBA> effectiveFill() const;

    friend bool operator==(const ConditionalEffect&, const ConditionalEffect&) = default;
    std::size_t hash() const;
};

}  // namespace Audit

template <>
struct std::hash<Audit::DataBarEffect> {
    std::size_t operator()(const Audit::DataBarEffect& v) const { return v.hash(); }
};
template <>
struct std::hash<Audit::IconEffect> {
    std::size_t operator()(const Audit::IconEffect& v) const { return v.hash(); }
};
template <>
struct std::hash<Audit::ConditionalEffect> {
    std::size_t operator()(const Audit::ConditionalEffect& v) const { return v.hash(); }
};
