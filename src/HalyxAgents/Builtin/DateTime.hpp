#pragma once

// Calendar work a model must not guess, in the Gregorian calendar of the "en_US_POSIX" locale: zone
// names, a strict subset of ISO 8601, fixed output forms, calendar and clock offsets, differences. The
// "datetime" tool reads its arguments and writes labelled lines from these.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "HalyxAgents/Tools/ToolRuntime.hpp"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace HalyxAgents {

// A point in time: seconds since 1970-01-01T00:00:00Z, with a fraction.
struct Instant {
    double unixSeconds = 0;
    friend bool operator==(const Instant&, const Instant&) = default;
};

// An IANA zone or a fixed offset; shared and never changed after it is made.
struct TimeZoneRef {
    std::shared_ptr<const icu::TimeZone> zone;
    std::string identifier() const;
    static TimeZoneRef utc();
    // The zone of the system, or UTC when it has none that ICU knows.
    static TimeZoneRef current();
};

namespace DateTimeEngine {

struct Offset {
    std::int64_t years = 0, months = 0, weeks = 0, days = 0, hours = 0, minutes = 0, seconds = 0;
    bool isZero() const { return *this == Offset{}; }
    friend bool operator==(const Offset&, const Offset&) = default;
};

struct Difference {
    std::int64_t seconds = 0, years = 0, months = 0, days = 0, hours = 0, minutes = 0, remainingSeconds = 0,
                 calendarDays = 0;
    friend bool operator==(const Difference&, const Difference&) = default;
};

// Each field of an offset stays within this magnitude; beyond it the date is out of range.
inline constexpr std::int64_t maxOffsetField = 1000000;

// All throw ToolError with the sentence for the model.
TimeZoneRef timeZone(std::string_view name);
Instant parse(std::string_view text, const TimeZoneRef& defaultZone);
std::string iso(Instant instant, const TimeZoneRef& zone);
std::string weekday(Instant instant, const TimeZoneRef& zone);
std::string offsetLabel(Instant instant, const TimeZoneRef& zone);
std::string describe(Instant instant, const TimeZoneRef& zone);
Instant add(const Offset& offset, Instant instant, const TimeZoneRef& zone);
Difference difference(Instant from, Instant to, const TimeZoneRef& zone);

}  // namespace DateTimeEngine

class DateTimeTool final : public AgentTool {
  public:
    using Clock = std::function<Instant()>;
    DateTimeTool(Clock now, TimeZoneRef defaultTimeZone);
    HalyxCore::ToolDefinition definition() const override;
    ToolRisk risk() const override { return ToolRisk::safe; }
    ToolOutput run(const HalyxCore::JSONValue& arguments, const ToolContext& context) const override;

  private:
    Clock now_;
    TimeZoneRef defaultTimeZone_;
};

// The system clock as an Instant.
Instant systemNow();

}  // namespace HalyxAgents
