#pragma once

// The icon sets of icon-set rules: the names the rule editor offers, how many icons a set has, and each
// set's icons in order (the glyph the grid draws and its colour). Lists are built once per name and
// shared. Any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/RGBA.hpp"

namespace FeatureAudit::IconSets {

struct Icon {
    std::string symbol;  // a glyph name the cell painter knows ("arrow.up", "circle.fill", ...)
    DiduzCore::RGBA color;
    friend bool operator==(const Icon&, const Icon&) = default;
};

// The 19 set names in the editor's order ("3TrafficLights2" and "3TrafficLights" read as
// "3TrafficLights1" but are not offered).
const std::vector<std::string>& names();
// 2…9 from a leading ASCII digit, else 3 (no other character counts, so a crafted name cannot ask for
// a huge set).
std::int64_t count(std::string_view name);
// The set's icons, first (index 0) to last; a name outside the table gives `count` circles, red first,
// green last, amber between. Never empty.
const std::vector<Icon>& icons(std::string_view name);
// The icon at the index clamped into the set.
const Icon& icon(std::string_view set, std::int64_t index);

}  // namespace FeatureAudit::IconSets
