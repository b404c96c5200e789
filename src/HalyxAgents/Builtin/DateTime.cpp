/*
 * Reads zone names and a narrow ISO 8601 form into instants, does calendar arithmetic on them with
 * ICU, and prints them as labelled lines. An Instant carries no zone, so the engine functions are
 * handed one, and calendars are built afresh for each call. The tool resolves the zone first,
 * since a date without an offset is read in it, then the date, then branches on the operation.
 * Refusals travel as ToolError, worded for the model.
 */
#include "HalyxAgents/Builtin/DateTime.hpp"

#include <chrono>
#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <unicode/gregocal.h>
#include <unicode/regex.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "HalyxAgents/Builtin/Calculator.hpp"
#include "HalyxAgents/Builtin/ToolSchemas.hpp"
#include "HalyxAgents/Safety/BoundedRegex.hpp"
#include "HalyxAgents/Tools/TextCut.hpp"

namespace HalyxAgents {

namespace {

// A fixed locale, so month and weekday names stay English and week numbering does not follow the
// device's settings.
const icu::Locale& posix() {
    static const icu::Locale locale("en_US_POSIX");
    return locale;
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}


// The calendar adopts the zone pointer it is given and deletes it later, so it must receive a
// clone; the original stays owned by the shared TimeZoneRef. Callers use the calendar as scratch
// state and move it freely.
std::unique_ptr<icu::Calendar> calendarFor(const TimeZoneRef& zone) {
    UErrorCode status = U_ZERO_ERROR;
    auto cal = std::make_unique<icu::GregorianCalendar>(zone.zone->clone(), posix(), status);
    return cal;
}

UDate millis(Instant i) { return i.unixSeconds * 1000.0; }

[[noreturn]] void outOfRange() { throw ToolError("That date is out of range."); }

struct Fields {
    int year, month, day, hour, minute, second, dayOfWeek, dayOfYear, weekOfYear;
    bool beforeCommonEra;
};

// Flooring puts a fraction before 1970 into the second that contains it: -0.5 becomes -1, which is
// 23:59:59 UTC on 31 December 1969. ICU counts months from 0, hence the + 1.
Fields fieldsAt(Instant instant, const TimeZoneRef& zone) {
    auto cal = calendarFor(zone);
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(std::floor(instant.unixSeconds) * 1000.0, status);
    const auto get = [&](UCalendarDateFields f) { return cal->get(f, status); };
    return {get(UCAL_YEAR),        get(UCAL_MONTH) + 1,  get(UCAL_DATE),        get(UCAL_HOUR_OF_DAY),
            get(UCAL_MINUTE),      get(UCAL_SECOND),     get(UCAL_DAY_OF_WEEK), get(UCAL_DAY_OF_YEAR),
            get(UCAL_WEEK_OF_YEAR), get(UCAL_ERA) == 0};
}

// The false argument says the time is in UTC, not local wall time. For Toronto in summer, raw is
// -18000000 and dst 3600000, giving -14400 seconds. A failed lookup counts as no offset.
int offsetSeconds(Instant instant, const TimeZoneRef& zone) {
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone.zone->getOffset(millis(instant), false, raw, dst, status);
    return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

// parse relies on the group numbers: 1 to 3 are the date, 4 to 6 the time, 7 the fraction, 8 the
// zone. A fraction needs seconds before it, but a zone may follow a bare date.
const CompiledRegex& isoPattern() {
    // ASCII digits only: a field of other scripts' digits would not read and would silently count as 0.
    static const CompiledRegex p = compileRegex(
        R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]{1,9}))?)?)?\s*(Z|z|[+-][0-9]{2}(?::?[0-9]{2})?)?$)");
    return p;
}

// An empty string yields 0, which is how a date without a time becomes midnight. Callers must pass
// digits only, and few enough for an int.
int asciiNumber(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

std::string fixedZoneID(int seconds) {
    if (seconds == 0) return "GMT";
    const int m = std::abs(seconds) / 60;
    return fmt::format("GMT{}{:02}{:02}", seconds < 0 ? '-' : '+', m / 60, m % 60);
}

}  // namespace

std::string TimeZoneRef::identifier() const {
    icu::UnicodeString id;
    zone->getID(id);
    return utf8(id);
}

TimeZoneRef TimeZoneRef::utc() {
    static const std::shared_ptr<const icu::TimeZone> z(icu::TimeZone::createTimeZone("UTC"));
    return {z};
}

TimeZoneRef TimeZoneRef::current() {
    std::shared_ptr<const icu::TimeZone> z(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    // ICU reports a system zone it cannot identify under this ID instead of failing, so the ID is
    // the thing to test.
    if (z->getID(id) == icu::UnicodeString("Etc/Unknown")) return utc();
    return {z};
}

Instant systemNow() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return {std::chrono::duration<double>(now).count()};
}

namespace DateTimeEngine {

TimeZoneRef timeZone(std::string_view name) {
    const std::string_view t = trimSpacesAndTabs(name);
    std::string upper(t);
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "Z" || upper == "UTC") return TimeZoneRef::utc();
    const auto cut = cutCharacters(t, 64);
    if (!cut.cut && !t.empty()) {
        const icu::UnicodeString id = icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), int32_t(t.size())));
        icu::UnicodeString canonical;
        UBool isSystem = false;
        UErrorCode status = U_ZERO_ERROR;
        icu::TimeZone::getCanonicalID(id, canonical, isSystem, status);
        if (U_SUCCESS(status) && isSystem) {
            std::shared_ptr<const icu::TimeZone> z(icu::TimeZone::createTimeZone(id));
            icu::UnicodeString got;
            // createTimeZone answers an unknown name with a zone that behaves as GMT, not with
            // null. Comparing the ID that came back keeps such a zone from passing as the one
            // asked for.
            if (z->getID(got) == id) return {z};
        }
    }
    throw ToolError("Unknown time zone \u201C" + cut.prefix +
                    "\u201D. Use an IANA identifier such as America/Toronto, Europe/Paris or UTC.");
}

// Resolves the fields to an instant, then resolves the same day again at noon to check that it
// exists. An offset written in the text wins over defaultZone.
Instant parse(std::string_view text, const TimeZoneRef& defaultZone) {
    const std::string_view t = trimSpacesAndTabs(text);
    const auto cut = cutCharacters(t, 40);
    const ToolError refusal("\u201C" + cut.prefix +
                            "\u201D is not a date this tool reads. Use ISO 8601, for example 2026-03-08, "
                            "2026-03-08T14:30:00 or 2026-03-08T14:30:00-04:00.");
    if (cut.cut) throw refusal;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), int32_t(t.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(isoPattern()->matcher(u, status));
    if (U_FAILURE(status) || !m->matches(status) || U_FAILURE(status)) throw refusal;
    std::string group[9];
    for (int g = 1; g <= 8; ++g) {
        if (m->start(g, status) >= 0) group[g] = utf8(m->group(g, status));
    }
    const int year = asciiNumber(group[1]), month = asciiNumber(group[2]), day = asciiNumber(group[3]),
              hour = asciiNumber(group[4]), minute = asciiNumber(group[5]), second = asciiNumber(group[6]);
    // The calendar is lenient and would roll month 13 or hour 25 over, so ranges are checked
    // beforehand. Hour 24 and second 60 are refused too. Day 31 is a coarse limit; the length of
    // the month is checked further down.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59)
        throw refusal;
    TimeZoneRef zone = defaultZone;
    const std::string& designator = group[8];
    if (designator == "Z" || designator == "z") {
        zone = TimeZoneRef::utc();
    } else if (!designator.empty()) {
        std::string digits;
        for (char c : designator.substr(1))
            if (c != ':') digits += c;
        // With colons dropped, -0430 and -04:30 read alike: h = 4, mm = 30, and the offset is
        // -(14400 + 1800) = -16200 seconds. A bare -04 has no minutes.
        const int h = asciiNumber(digits.substr(0, 2));
        const int mm = digits.size() >= 4 ? asciiNumber(digits.substr(digits.size() - 2)) : 0;
        if (h > 14 || mm > 59) throw refusal;
        const int offset = (designator[0] == '-' ? -1 : 1) * (h * 3600 + mm * 60);
        zone = {std::make_shared<icu::SimpleTimeZone>(offset * 1000,
                                                      icu::UnicodeString::fromUTF8(fixedZoneID(offset)))};
    }
    auto cal = calendarFor(zone);
    // A new calendar holds the current time, and set leaves milliseconds alone, so without clear
    // the present milliseconds would leak into the result.
    cal->clear();
    cal->set(year, month - 1, day, hour, minute, second);
    const UDate at = cal->getTime(status);
    if (U_FAILURE(status)) throw refusal;
    double fraction = 0;
    if (!group[7].empty()) fraction = std::trunc(std::stod("0." + group[7]) * 1e9) / 1e9;
    // Noon keeps clear of clock changes around midnight, which could push a valid date onto a
    // neighbouring day. The lenient calendar turns 2026-02-30 into 2 March, so UCAL_MONTH reads 2
    // where month - 1 is 1, and the date is refused.
    cal->clear();
    cal->set(year, month - 1, day, 12, 0, 0);
    status = U_ZERO_ERROR;
    cal->getTime(status);
    if (U_FAILURE(status) || cal->get(UCAL_MONTH, status) != month - 1 || cal->get(UCAL_DATE, status) != day)
        throw ToolError(firstCharacters(t, 10) + " is not a real calendar date.");
    return {at / 1000.0 + fraction};
}

// A zero offset prints as Z whatever the zone, so London in winter looks like UTC. Otherwise
// -16200 seconds becomes 270 minutes and then -04:30.
std::string iso(Instant instant, const TimeZoneRef& zone) {
    const Fields f = fieldsAt(instant, zone);
    const int offset = offsetSeconds(instant, zone);
    std::string suffix = "Z";
    if (offset != 0) {
        const int m = std::abs(offset) / 60;
        suffix = fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', m / 60, m % 60);
    }
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}", f.year, f.month, f.day, f.hour, f.minute, f.second,
                       suffix);
}

std::string weekday(Instant instant, const TimeZoneRef& zone) {
    static constexpr std::string_view names[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};
    const int d = fieldsAt(instant, zone).dayOfWeek;
    return std::string(names[(d >= 1 && d <= 7) ? d - 1 : 0]);
}

std::string offsetLabel(Instant instant, const TimeZoneRef& zone) {
    int s = offsetSeconds(instant, zone);
    const char* sign = s >= 0 ? "+" : "-";
    s = std::abs(s);
    return fmt::format("UTC{}{:02}:{:02}", sign, s / 3600, (s % 3600) / 60);
}

std::string describe(Instant instant, const TimeZoneRef& zone) {
    const Fields f = fieldsAt(instant, zone);
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString("EEEE, d MMMM yyyy, HH:mm:ss"), posix(), status);
    // adoptCalendar takes ownership, so the unique_ptr has to let go. The calendar also gives the
    // formatter its zone.
    format.adoptCalendar(calendarFor(zone).release());
    icu::UnicodeString local;
    format.format(std::floor(instant.unixSeconds) * 1000.0, local);
    const bool dst = zone.zone->inDaylightTime(millis(instant), status) && U_SUCCESS(status);
    return fmt::format("iso: {}\nutc: {}\nlocal: {}\ntimezone: {} ({}, {})\nweekday: {}\nday_of_year: {}\n"
                       "week_of_year: {}\nunix: {}",
                       iso(instant, zone), iso(instant, TimeZoneRef::utc()), utf8(local), zone.identifier(),
                       offsetLabel(instant, zone), dst ? "daylight saving time" : "standard time",
                       weekday(instant, zone), f.dayOfYear, f.weekOfYear,
                       std::int64_t(std::floor(instant.unixSeconds)));
}

// Years to days move the calendar and keep the wall-clock time; hours to seconds are elapsed time.
// From noon on 2026-03-07 in Toronto, one day leads to noon on the 8th, 23 hours later, while 24
// hours lead to 13:00.
Instant add(const Offset& o, Instant instant, const TimeZoneRef& zone) {
    // ICU adds 32-bit amounts; the bound keeps every product and sum below exact and far inside that.
    for (std::int64_t v : {o.years, o.months, o.weeks, o.days, o.hours, o.minutes, o.seconds})
        if (v > maxOffsetField || v < -maxOffsetField) outOfRange();
    auto cal = calendarFor(zone);
    UErrorCode status = U_ZERO_ERROR;
    const UDate start = millis(instant);
    cal->setTime(start, status);
    // The order shows in the result, because ICU pins the day to the length of the month. One
    // month and one day from 2026-01-30 goes to 28 February, then 1 March; days first would give
    // 31 January, then 28 February.
    cal->add(UCAL_YEAR, int32_t(o.years), status);
    cal->add(UCAL_MONTH, int32_t(o.months), status);
    cal->add(UCAL_DATE, int32_t(o.weeks * 7 + o.days), status);
    const UDate moved = cal->getTime(status);
    if (U_FAILURE(status) || !std::isfinite(moved)) outOfRange();
    const Instant result{instant.unixSeconds + (moved - start) / 1000.0 + double(o.seconds) +
                         double(o.minutes) * 60 + double(o.hours) * 3600};
    // The limit applies to the local year in the zone and matches the years parse accepts. The era
    // needs its own test because the year before 1 CE reads as year 1 again.
    cal->setTime(millis(result), status);
    const int year = cal->get(UCAL_YEAR, status);
    if (U_FAILURE(status) || cal->get(UCAL_ERA, status) == 0 || year < 1 || year > 9999) outOfRange();
    return result;
}

// fieldDifference moves the calendar towards the target by the amount it returns, so each step
// measures what the larger units left over, and the steps must run from years down to seconds. In
// UTC, 2026-01-15T00:00 to 2026-03-20T06:00 gives 2 months, 5 days, 6 hours. Amounts are negative
// when the target is earlier.
Difference difference(Instant from, Instant to, const TimeZoneRef& zone) {
    Difference d;
    auto cal = calendarFor(zone);
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(millis(from), status);
    const UDate target = millis(to);
    const auto step = [&](UCalendarDateFields f) {
        const int32_t v = cal->fieldDifference(target, f, status);
        return U_SUCCESS(status) ? std::int64_t(v) : 0;
    };
    d.years = step(UCAL_YEAR);
    d.months = step(UCAL_MONTH);
    d.days = step(UCAL_DATE);
    d.hours = step(UCAL_HOUR_OF_DAY);
    d.minutes = step(UCAL_MINUTE);
    d.remainingSeconds = step(UCAL_SECOND);
    // Leaves the shared calendar at the start of the local day. status is cleared first because
    // ICU calls do nothing once it holds a failure.
    const auto midnight = [&](Instant i) {
        status = U_ZERO_ERROR;
        cal->setTime(millis(i), status);
        cal->set(UCAL_HOUR_OF_DAY, 0);
        cal->set(UCAL_MINUTE, 0);
        cal->set(UCAL_SECOND, 0);
        cal->set(UCAL_MILLISECOND, 0);
        return cal->getTime(status);
    };
    // Counts dates, not hours: 23:00 to 01:00 the next day is 1 calendar day but 7200 seconds. The
    // midnight of from must come last, since fieldDifference measures from where the calendar
    // stands.
    const UDate toMidnight = midnight(to);
    midnight(from);
    status = U_ZERO_ERROR;
    const int32_t days = cal->fieldDifference(toMidnight, UCAL_DATE, status);
    d.calendarDays = U_SUCCESS(status) ? days : 0;
    d.seconds = std::int64_t(std::round(to.unixSeconds - from.unixSeconds));
    return d;
}

}  // namespace DateTimeEngine

namespace {

// Empty lines are dropped. A last line without a newline is kept, because a failed search is
// clamped to the end of the text.
std::string indented(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) out += (out.empty() ? "  " : "\n  ") + std::string(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

DateTimeTool::DateTimeTool(Clock now, TimeZoneRef defaultTimeZone)
    : now_(std::move(now)), defaultTimeZone_(std::move(defaultTimeZone)) {}

HalyxCore::ToolDefinition DateTimeTool::definition() const {
    // The limits of 64, 40 and 1000000 repeat those in timeZone, parse and maxOffsetField; change
    // them together.
    static const HalyxCore::JSONValue parameters = schemaFromText(R"J({"type":"object","required":["operation"],
      "additionalProperties":false,"properties":{
        "operation":{"type":"string","enum":["now","add","difference","weekday","format","convert"]},
        "timezone":{"type":"string","maxLength":64,"description":"IANA time zone such as America/Toronto. Default: the device time zone."},
        "to_timezone":{"type":"string","maxLength":64,"description":"Target zone for convert."},
        "date":{"type":"string","maxLength":40,"description":"ISO 8601 date or date-time. Default: now."},
        "other_date":{"type":"string","maxLength":40,"description":"Second date for difference."},
        "years":{"type":"integer","minimum":-1000000,"maximum":1000000},
        "months":{"type":"integer","minimum":-1000000,"maximum":1000000},
        "weeks":{"type":"integer","minimum":-1000000,"maximum":1000000},
        "days":{"type":"integer","minimum":-1000000,"maximum":1000000},
        "hours":{"type":"integer","minimum":-1000000,"maximum":1000000},
        "minutes":{"type":"integer","minimum":-1000000,"maximum":1000000},
        "seconds":{"type":"integer","minimum":-1000000,"maximum":1000000}}})J");
    return {"datetime",
            "Dates and times, computed rather than guessed. Operations: now (current time), add (add or subtract "
            "years, months, weeks, days, hours, minutes, seconds), difference (between date and other_date), weekday, "
            "format (describe a date in a zone), convert (same instant in to_timezone). Dates are ISO 8601; a date "
            "without an offset is local time in \u201Ctimezone\u201D.",
            parameters};
}

ToolOutput DateTimeTool::run(const HalyxCore::JSONValue& a, const ToolContext&) const {
    using namespace DateTimeEngine;
    const auto* zoneName = stringMemberIfText(a, "timezone");
    const TimeZoneRef zone = zoneName ? timeZone(*zoneName) : defaultTimeZone_;
    const Instant now = now_();
    const auto* dateText = stringMemberIfText(a, "date");
    // Parsed before the operation is looked at, so an unreadable date is refused even for now.
    const Instant date = dateText ? parse(*dateText, zone) : now;
    const std::string op = stringMember(a, "operation");
    if (op == "now") return {describe(now, zone)};
    if (op == "format") return {describe(date, zone)};
    if (op == "weekday") return {"weekday: " + weekday(date, zone) + "\n" + describe(date, zone)};
    if (op == "convert") {
        const auto* target = stringMemberIfText(a, "to_timezone");
        if (!target) throw ToolError("convert needs \u201Cto_timezone\u201D.");
        const TimeZoneRef to = timeZone(*target);
        return {"from:\n" + indented(describe(date, zone)) + "\nto:\n" + indented(describe(date, to))};
    }
    if (op == "add") {
        const auto amount = [&](std::string_view name) { return intMember(a, name).value_or(0); };
        const Offset o{amount("years"), amount("months"), amount("weeks"), amount("days"),
                       amount("hours"), amount("minutes"), amount("seconds")};
        // Absent amounts count as 0, so a call whose amounts are missing or all 0 is refused
        // instead of returning the start unchanged.
        if (o.isZero()) throw ToolError("add needs at least one of years, months, weeks, days, hours, minutes, seconds.");
        return {"start: " + iso(date, zone) + "\n" + describe(add(o, date, zone), zone)};
    }
    if (op == "difference") {
        const auto* other = stringMemberIfText(a, "other_date");
        if (!other)
            throw ToolError("difference needs \u201Cother_date\u201D (and \u201Cdate\u201D, which defaults to now).");
        const Instant to = parse(*other, zone);
        const Difference d = difference(date, to, zone);
        // Judged on rounded seconds, so instants 0.4 seconds apart count as equal.
        const char* direction = d.seconds > 0   ? "other_date is later than date"
                                : d.seconds == 0 ? "the two instants are equal"
                                                 : "other_date is earlier than date";
        // elapsed_days divides by 86400 seconds, while calendar_days counts midnights: noon to
        // noon across the start of daylight saving in Toronto is 82800 seconds, or 23 hours, yet 1
        // calendar day.
        return {fmt::format("from: {}\nto: {}\ndirection: {}\nelapsed_seconds: {}\nelapsed_hours: {}\n"
                            "elapsed_days: {}\ncalendar_days: {}\nbreakdown: {} years, {} months, {} days, {} hours, "
                            "{} minutes, {} seconds",
                            iso(date, zone), iso(to, zone), direction, d.seconds,
                            Calculator::format(double(d.seconds) / 3600), Calculator::format(double(d.seconds) / 86400),
                            d.calendarDays, d.years, d.months, d.days, d.hours, d.minutes, d.remainingSeconds)};
    }
    throw ToolError("Unknown operation.");
}
}  // namespace HalyxAgents
