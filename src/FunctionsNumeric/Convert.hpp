#pragma once

// The unit table of CONVERT: 133 case-sensitive unit names in thirteen groups, the metric and binary
// prefixes, and the conversion between two units of one group. The tables are built once, on first use.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "DiduzCore/Model/Value.hpp"

namespace FunctionsNumeric::UnitTable {

enum class Group : std::uint8_t {
    mass,
    distance,
    time,
    pressure,
    force,
    energy,
    power,
    magnetism,
    temperature,
    volume,
    area,
    information,
    speed,
};

struct Unit {
    Group group = Group::mass;
    // The unit's size in the group's base unit; for temperatures the scale code (1 Celsius, 2 Fahrenheit,
    // 3 Kelvin, 4 Rankine, 5 Reaumur).
    double factor = 1;
    bool prefix = false;  // takes metric prefixes
    int power = 1;        // power to which a metric prefix is raised
};

// The unit a name denotes and the scale of its prefix; none when the name denotes no unit.
std::optional<std::pair<Unit, double>> resolve(std::string_view name);

// x converted from one unit to another of the same group; #N/A for unknown names or different groups.
std::expected<double, DiduzCore::CellError> convert(double x, std::string_view from, std::string_view to);

// The number of unit names in the table.
std::size_t unitCount();

}  // namespace FunctionsNumeric::UnitTable
