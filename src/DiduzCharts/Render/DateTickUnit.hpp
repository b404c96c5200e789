/*
 * Lists the tick units from finest to coarsest, with a name table in the same order, so an
 * enumerator's value is also the index of its name.
 */
#pragma once

// The calendar unit of date ticks.

#include <array>
#include <string_view>

#include "DiduzCharts/Model/EnumNames.hpp"

namespace DiduzCharts {

enum class DateTickUnit { second, minute, hour, day, week, month, year };

template <>
struct EnumNames<DateTickUnit> {
    static constexpr std::array<std::string_view, 7> names{"second", "minute", "hour", "day",
                                                           "week",   "month",  "year"};
    static constexpr std::string_view typeName = "DateTickUnit";
};

}  // namespace DiduzCharts
