#pragma once

// The studio's texts for durations and for how long ago something happened (the response header, the
// request and change logs, the token lists, the console's entries).

#include <chrono>
#include <optional>
#include <string>

namespace FeatureAutomation::StudioFormat {

// "< 1 ms" below one millisecond (negative values too), "N ms" below a second (rounded, halves away from
// zero, so 999.5 shows as 1000 ms), else seconds with two decimals and a full stop ("1.23 s").
std::string milliseconds(double ms);

// "Never" without a date, "Just now" within 5 seconds either way, else a short relative text ("3 min ago",
// "in 2 h") in the user's locale.
std::string relative(const std::optional<std::chrono::system_clock::time_point>& date,
                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// A moment as the medium date of the user's locale and the 24-hour time of day: "Jan 1, 2027, 21:28".
std::string date(std::chrono::system_clock::time_point t);

// The local time of day, 24-hour: "14:03:07", and with milliseconds "14:03:07.412".
std::string time(std::chrono::system_clock::time_point t);
std::string timeMillis(std::chrono::system_clock::time_point t);

}  // namespace FeatureAutomation::StudioFormat
