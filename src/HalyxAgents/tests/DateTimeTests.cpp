/*
 * Tests the date engine through its own functions, then the tool that wraps it through JSON calls.
 * Toronto serves as the local zone because its clocks move forward on 8 March 2026, so dates
 * around that day carry different offsets. The tool is given a fixed clock, which makes even the
 * "now" answer exact. Helpers return the message of a ToolError as text, so refusals can be
 * compared like results.
 */
#include <gtest/gtest.h>

#include <string>

#include "HalyxAgents/Builtin/DateTime.hpp"
#include "HalyxAgents/tests/support/ToolCall.hpp"

using namespace HalyxAgents;
using namespace HalyxAgents::DateTimeEngine;

namespace {

// Set up before the tests start, so an exception thrown here, for instance because the zone cannot
// be resolved, would end the program before a test runs.
const TimeZoneRef toronto = timeZone("America/Toronto");

std::string refusal(std::string_view text) {
    try {
        parse(text, toronto);
        return "(read)";
    } catch (const ToolError& e) {
        return e.message();
    }
}

// Callers pass the text as the message should echo it, already shortened if it is long.
std::string notADate(std::string_view shown) {
    return "\u201C" + std::string(shown) +
           "\u201D is not a date this tool reads. Use ISO 8601, for example 2026-03-08, 2026-03-08T14:30:00 or "
           "2026-03-08T14:30:00-04:00.";
}

DateTimeTool tool() {
    // The clock text carries its own offset, so the UTC zone passed along does not change the
    // instant, 18:30 UTC.
    return DateTimeTool([] { return parse("2026-03-08T14:30:00-04:00", TimeZoneRef::utc()); }, toronto);
}

}  // namespace

TEST(DateTimeEngine, ReadsTheISOSubset) {
    // Text without an offset is read in the given zone: midnight on 8 March is still -05:00, while
    // 14:30 that day is already -04:00. Text with an offset is converted, so 14:30+05:30 is 09:00
    // UTC and shows as 05:00 in Toronto.
    const std::pair<const char*, const char*> cases[] = {
        {"2026-03-08", "2026-03-08T00:00:00-05:00"},
        {"2026-03-08 14:30", "2026-03-08T14:30:00-04:00"},
        {"  2026-03-08  ", "2026-03-08T00:00:00-05:00"},
        {"2026-03-08T14:30:00+0530", "2026-03-08T05:00:00-04:00"},
        {"2026-03-08T14:30:00+05:30", "2026-03-08T05:00:00-04:00"},
        {"2026-03-08T14:30:00+05", "2026-03-08T05:30:00-04:00"},
        {"2024-02-29T12:00:00Z", "2024-02-29T07:00:00-05:00"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(iso(parse(text, toronto), toronto), expected) << text;
    EXPECT_DOUBLE_EQ(parse("2026-03-08T14:30:00.5Z", toronto).unixSeconds,
                     parse("2026-03-08T14:30:00Z", toronto).unixSeconds + 0.5);
}

TEST(DateTimeEngine, RefusesWhatItDoesNotRead) {
    // An offset of 15 hours, a lower-case t, month 13 and hour 24 all count as unreadable. A day
    // that its month lacks gets a separate message below.
    for (const char* text : {"2026-03-08T14:30:00+15:00", "2026-03-08t14:30", "2026-13-01", "2026-03-08T24:00"})
        EXPECT_EQ(refusal(text), notADate(text)) << text;
    EXPECT_EQ(refusal("2026-02-29"), "2026-02-29 is not a real calendar date.");
    EXPECT_EQ(refusal("2026-04-31"), "2026-04-31 is not a real calendar date.");
    // The text is 41 characters long, one more than the message echoes.
    const std::string long41 = "2026-03-08" + std::string(31, 'x');
    EXPECT_EQ(refusal(long41), notADate(long41.substr(0, 40)));
    // Digits of other scripts do not read as ASCII fields: refused, never silently read as 0.
    EXPECT_EQ(refusal("2026-03-08T\u0661\u0664:30"), notADate("2026-03-08T\u0661\u0664:30"));
}

TEST(DateTimeEngine, ResolvesZones) {
    EXPECT_EQ(timeZone("utc").identifier(), "UTC");
    EXPECT_EQ(timeZone(" z ").identifier(), "UTC");
    EXPECT_EQ(timeZone("Europe/Paris").identifier(), "Europe/Paris");
    const auto unknown = [](std::string_view name) {
        try {
            timeZone(name);
            return std::string("(resolved)");
        } catch (const ToolError& e) {
            return e.message();
        }
    };
    const std::string hint = "\u201D. Use an IANA identifier such as America/Toronto, Europe/Paris or UTC.";
    EXPECT_EQ(unknown("Mars/Base"), "Unknown time zone \u201CMars/Base" + hint);
    // The echoed zone name is cut at 64 characters.
    EXPECT_EQ(unknown(std::string(65, 'a')), "Unknown time zone \u201C" + std::string(64, 'a') + hint);
    EXPECT_EQ(offsetLabel(parse("2026-03-08", TimeZoneRef::utc()), timeZone("Asia/Kolkata")), "UTC+05:30");
}

TEST(DateTimeEngine, AddsCalendarAndClockOffsets) {
    const auto utc = TimeZoneRef::utc();
    // The day is held to the last one of the target month: 31 January plus a month is 28 February,
    // and 29 February plus a year is 28 February.
    EXPECT_EQ(iso(add({.months = 1}, parse("2026-01-31", utc), utc), utc), "2026-02-28T00:00:00Z");
    EXPECT_EQ(iso(add({.years = 1}, parse("2024-02-29", utc), utc), utc), "2025-02-28T00:00:00Z");
    // Across the spring change, 24 hours and 1 day differ by the hour that is skipped.
    EXPECT_EQ(iso(add({.days = 1}, parse("2026-03-07T12:00", toronto), toronto), toronto), "2026-03-08T12:00:00-04:00");
    EXPECT_EQ(iso(add({.hours = 24}, parse("2026-03-07T12:00", toronto), toronto), toronto), "2026-03-08T13:00:00-04:00");
    const auto outOfRange = [&](const Offset& o) {
        try {
            add(o, parse("2026-03-08", utc), utc);
            return std::string("(added)");
        } catch (const ToolError& e) {
            return e.message();
        }
    };
    // Every one of these leaves the supported range, going back as well as forward. The huge
    // counts, up to 2^52 hours, must end in the same refusal rather than in an overflow.
    for (const Offset& o : {Offset{.years = 10000}, Offset{.days = -800000}, Offset{.years = 1000001},
                            Offset{.hours = std::int64_t(1) << 52}, Offset{.months = -(std::int64_t(1) << 40)}})
        EXPECT_EQ(outOfRange(o), "That date is out of range.");
}

TEST(DateTimeEngine, MeasuresDifferences) {
    const auto utc = TimeZoneRef::utc();
    const auto a = parse("2026-03-08T10:00:00Z", utc), b = parse("2026-03-10T09:30:00Z", utc);
    // The elapsed time is 47.5 hours, or 171000 seconds, which breaks down into 1 day, 23 hours
    // and 30 minutes. The last field counts calendar dates instead, from the 8th to the 10th, and
    // so is 2. Swapping the arguments flips every sign.
    EXPECT_EQ(difference(a, b, utc), (Difference{171000, 0, 0, 1, 23, 30, 0, 2}));
    EXPECT_EQ(difference(b, a, utc), (Difference{-171000, 0, 0, -1, -23, -30, 0, -2}));
}

TEST(DateTimeTool, AnswersEachOperation) {
    const auto t = tool();
    // Day 67 is 31 + 28 + 8. Week 11 follows from weeks that start on Sunday, with the one holding
    // 1 January as the first; ISO numbering would give 10.
    EXPECT_EQ(HalyxTest::call(t, R"({"operation":"now"})"),
              "iso: 2026-03-08T14:30:00-04:00\nutc: 2026-03-08T18:30:00Z\nlocal: Sunday, 8 March 2026, 14:30:00\n"
              "timezone: America/Toronto (UTC-04:00, daylight saving time)\nweekday: Sunday\nday_of_year: 67\n"
              "week_of_year: 11\nunix: 1772994600");
    EXPECT_TRUE(HalyxTest::call(t, R"({"operation":"weekday","date":"2026-03-08"})").starts_with("weekday: Sunday\n"));
    // Paris is still on winter time that day, so it is five hours ahead of Toronto, not the usual
    // six.
    const std::string converted = HalyxTest::call(
        t, R"({"operation":"convert","date":"2026-03-08T14:30:00","timezone":"America/Toronto","to_timezone":"Europe/Paris"})");
    EXPECT_NE(converted.find("from:\n  iso: 2026-03-08T14:30:00-04:00\n"), std::string::npos) << converted;
    EXPECT_NE(converted.find("\nto:\n  iso: 2026-03-08T19:30:00+01:00\n"), std::string::npos) << converted;
    EXPECT_TRUE(HalyxTest::call(t, R"({"operation":"add","date":"2026-01-31","months":1})")
                    .starts_with("start: 2026-01-31T00:00:00-05:00\niso: 2026-02-28T00:00:00-05:00"));
    EXPECT_EQ(HalyxTest::call(t, R"({"operation":"difference","date":"2026-03-08T10:00:00Z","other_date":"2026-03-10T09:30:00Z","timezone":"UTC"})"),
              "from: 2026-03-08T10:00:00Z\nto: 2026-03-10T09:30:00Z\ndirection: other_date is later than date\n"
              "elapsed_seconds: 171000\nelapsed_hours: 47.5\nelapsed_days: 1.97916666666667\ncalendar_days: 2\n"
              "breakdown: 0 years, 0 months, 1 days, 23 hours, 30 minutes, 0 seconds");
}

TEST(DateTimeTool, RefusesBadCallsInOrder) {
    const auto t = tool();
    // Operation names are case-sensitive. A fractional "days" counts as not given, so add finds no
    // amount at all. Where both the zone and the date are bad, the zone is reported, which fixes
    // the order of the checks.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"operation":"Now"})", "Unknown operation."},
        {R"({})", "Unknown operation."},
        {R"({"operation":"convert"})", "convert needs \u201Cto_timezone\u201D."},
        {R"({"operation":"add","days":1.5})", "add needs at least one of years, months, weeks, days, hours, minutes, seconds."},
        {R"({"operation":"difference"})", "difference needs \u201Cother_date\u201D (and \u201Cdate\u201D, which defaults to now)."},
        {R"({"operation":"format","timezone":"Mars/Base","date":"nonsense"})",
         "Unknown time zone \u201CMars/Base\u201D. Use an IANA identifier such as America/Toronto, Europe/Paris or UTC."},
        {R"({"operation":"add","days":4000000000})", "That date is out of range."},
    };
    for (const auto& [args, expected] : cases) EXPECT_EQ(HalyxTest::call(t, args), std::string("error: ") + expected) << args;
}
