#pragma once
// Time in the HTTP layer. Time limits are spans of the monotonic clock; wall-clock time appears only in
// records, as 64-bit milliseconds since 1970, which reach far past year 9999 without overflow (a clock in
// nanoseconds would overflow in 2262, and client input may name any year up to 9999).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace AutomationHTTP {

using Duration = std::chrono::nanoseconds;
using MonoClock = std::chrono::steady_clock;
using MonoTime = MonoClock::time_point;
using Timestamp = std::chrono::sys_time<std::chrono::milliseconds>;

// The system clock, truncated to milliseconds.
Timestamp wallNow();

// Seconds as a double, for the rate limiter and the damper.
double monotonicSeconds();

double toMilliseconds(Duration d);
double toSeconds(Duration d);
Duration durationFromSeconds(double s);

namespace ISO8601 {
// "2025-03-04T05:06:07.890Z": UTC, four-digit year, milliseconds. Years outside 0..9999 are written with
// as many digits as they need (never reached by times this system makes).
std::string string(Timestamp t);
// Whole seconds: "2025-03-04T05:06:07Z".
std::string stringWholeSeconds(Timestamp t);
// Reads "YYYY-MM-DDTHH:MM:SS[.fff...]Z" or with a "+HH:MM"/"-HH:MM" offset; years 0000 to 9999 only.
// Nothing for any other text, or for fields out of range.
std::optional<Timestamp> parse(std::string_view text);
}  // namespace ISO8601

namespace HTTPDate {
// The IMF-fixdate of the current time: "Thu, 01 Jan 1970 00:00:00 GMT".
std::string now();
std::string format(Timestamp t);
}  // namespace HTTPDate

}  // namespace AutomationHTTP
