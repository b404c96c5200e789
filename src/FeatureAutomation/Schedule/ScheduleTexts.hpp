#pragma once

// How the Schedule tab and the consent sheet word a timetable: weekday labels (the locale's short
// standalone names, 0 Sunday) and one line per timetable ("Every day at 07:00", "Mon, Wed, Sun at
// 18:30", "Day 15 of each month at 06:00"), looked up through the automation texts. Any thread.

#include <cstdint>
#include <string>

#include "FeatureAutomation/Schedule/ScheduleSpec.hpp"

namespace FeatureAutomation::WorkflowSchedule {

// The label of weekday n; the decimal text of n outside 0...6.
std::string weekdayLabel(std::int64_t n);
std::string describe(const ScheduleSpec& spec);

}  // namespace FeatureAutomation::WorkflowSchedule
