/*
 * Turns a date serial into text by walking the tokens of a date section. The serial is first split
 * into a whole day and a time rounded to the precision the section shows, and a time that rounds
 * up to midnight moves to the next day. Calendar, clock and elapsed values are all derived from
 * that one rounded pair, so the fields of a result agree with each other. Every check that can
 * fail comes before the token loop, which is why a false return leaves the buffer untouched.
 */
#include "DiduzFormat/DateRender.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzFormat/Detail/TextUtil.hpp"

namespace DiduzFormat::DateRenderer {

namespace {

// Entry i of a name list; lists built by FormatLocale always have it, a list changed afterwards may not.
const std::string& name(const std::vector<std::string>& list, std::size_t i,
                        const std::vector<std::string>& fallback) {
    // The fallback is indexed without a check, so i must be valid for the en-US list; the callers
    // pass clamped indexes or 0 and 1.
    return i < list.size() ? list[i] : fallback[i];
}

}  // namespace

bool render(const FormatSection& section, double x, const FormatLocale& locale, bool date1904,
            RenderBuffer& buffer) {
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // too.
    if (!(x >= 0)) return false;
    const double dayValue = std::floor(x);
    // Compared as a double before the cast, because converting an infinite or huge value to long
    // long is undefined.
    if (!(dayValue <= static_cast<double>(maxSerialDay))) return false;
    long long day = static_cast<long long>(dayValue);

    const int subDigits = std::clamp(section.subsecondDigits, 0, 3);
    static constexpr long long scales[4] = {1, 10, 100, 1000};
    const long long scale = scales[subDigits];
    const long long ticksPerDay = 86'400LL * scale;
    // Rounds half up to whole ticks, one tick being 1/scale of a second. For x = 1.999999 with no
    // subsecond digits, 86399.9136 becomes 86400, a full day, so the carry below gives day 2 at
    // 0:00:00. With three digits it becomes 86399914 ticks, which is 23:59:59 and fraction 914 on
    // day 1.
    long long ticks =
        static_cast<long long>(std::floor((x - dayValue) * 86'400.0 * static_cast<double>(scale) + 0.5));
    if (ticks >= ticksPerDay) {
        ++day;
        ticks = 0;
        // The limit is tested again because the carry can step past the last day: 2958465.999999
        // shown in whole seconds is refused.
        if (day > maxSerialDay) return false;
    }
    if (ticks < 0) ticks = 0;
    const long long secondOfDay = ticks / scale;
    const long long fraction = ticks % scale;

    const auto civil = DiduzCore::DateSerial::components(static_cast<double>(day), date1904);
    const int weekday = static_cast<int>(DiduzCore::DateSerial::weekday(static_cast<double>(day), date1904));
    const long long year = civil.year;
    const long long month = civil.month;
    const long long dayOfMonth = civil.day;

    const long long hour = secondOfDay / 3600;
    const long long minute = (secondOfDay / 60) % 60;
    const long long second = secondOfDay % 60;
    const bool afternoon = secondOfDay >= 43'200;
    // Midnight and noon both leave remainder 0 and are shown as 12; hour 13 becomes 1.
    long long hour12 = hour % 12;
    if (hour12 == 0) hour12 = 12;
    // Elapsed time counts from serial 0, whatever the date system: serial 1.5 gives 129600
    // seconds, 2160 minutes or 36 hours.
    const long long elapsedSeconds = day * 86'400 + secondOfDay;
    const long long elapsedMinutes = elapsedSeconds / 60;
    const long long elapsedHours = elapsedSeconds / 3600;

    // Month 1 to 12 and weekday 1 to 7 become zero-based list positions; the clamp keeps the index
    // in range for name().
    auto monthIndex = static_cast<std::size_t>(std::clamp<long long>(month, 1, 12) - 1);
    auto weekdayIndex = static_cast<std::size_t>(std::clamp(weekday, 1, 7) - 1);
    // A negative value cast straight to unsigned would become a huge number, so it is written as
    // 0.
    auto u = [](long long v) { return static_cast<std::uint64_t>(v < 0 ? 0 : v); };

    using K = DateToken::Kind;
    for (const Token& t : section.tokens) {
        switch (t.kind) {
            case Token::Kind::literal:
                buffer.append(t.bytes);
                break;
            case Token::Kind::fill:
                buffer.recordFill(t.bytes);
                break;
            case Token::Kind::date: {
                const DateToken& d = t.date;
                switch (d.kind) {
                    case K::year2:
                        buffer.appendPadded(u(((year % 100) + 100) % 100), 2);
                        break;
                    case K::year4:
                        buffer.appendPadded(u(year), 4);
                        break;
                    case K::month1:
                        buffer.appendPadded(u(month), 1);
                        break;
                    case K::month2:
                        buffer.appendPadded(u(month), 2);
                        break;
                    case K::monthShort:
                        buffer.append(
                            name(locale.shortMonthNames, monthIndex, FormatLocale::enUS().shortMonthNames));
                        break;
                    case K::monthLong:
                        buffer.append(name(locale.monthNames, monthIndex, FormatLocale::enUS().monthNames));
                        break;
                    case K::monthLetter:
                        buffer.append(detail::firstCharacter(
                            name(locale.monthNames, monthIndex, FormatLocale::enUS().monthNames)));
                        break;
                    case K::day1:
                        buffer.appendPadded(u(dayOfMonth), 1);
                        break;
                    case K::day2:
                        buffer.appendPadded(u(dayOfMonth), 2);
                        break;
                    case K::weekdayShort:
                        buffer.append(name(locale.shortWeekdayNames, weekdayIndex,
                                           FormatLocale::enUS().shortWeekdayNames));
                        break;
                    case K::weekdayLong:
                        buffer.append(
                            name(locale.weekdayNames, weekdayIndex, FormatLocale::enUS().weekdayNames));
                        break;
                    case K::hour1:
                        // The section's flag decides this, not the tokens met so far, so an hour
                        // written before its AM/PM marker is already on the 12-hour clock.
                        buffer.appendPadded(u(section.twelveHour ? hour12 : hour), 1);
                        break;
                    case K::hour2:
                        buffer.appendPadded(u(section.twelveHour ? hour12 : hour), 2);
                        break;
                    case K::minute1:
                        buffer.appendPadded(u(minute), 1);
                        break;
                    case K::minute2:
                        buffer.appendPadded(u(minute), 2);
                        break;
                    case K::second1:
                        buffer.appendPadded(u(second), 1);
                        break;
                    case K::second2:
                        buffer.appendPadded(u(second), 2);
                        break;
                    case K::subsecond: {
                        int n = std::clamp(d.width, 1, 3);
                        long long shown = fraction;
                        // A token narrower than the section's precision drops digits without
                        // rounding: fraction 914 at width 2 shows 91. Rounding up here could need
                        // a carry into seconds that are already written.
                        for (int k = n; k < subDigits; ++k) shown /= 10;
                        buffer.append(locale.decimalSeparator);
                        buffer.appendPadded(u(shown), n);
                        break;
                    }
                    case K::amPM:
                        buffer.append(name(locale.amPM, afternoon ? 1 : 0, FormatLocale::enUS().amPM));
                        break;
                    case K::aP:
                        buffer.append(afternoon ? (d.upper ? 'P' : 'p') : (d.upper ? 'A' : 'a'));
                        break;
                    case K::elapsedHours:
                        buffer.appendPadded(u(elapsedHours), d.width);
                        break;
                    case K::elapsedMinutes:
                        buffer.appendPadded(u(elapsedMinutes), d.width);
                        break;
                    case K::elapsedSeconds:
                        buffer.appendPadded(u(elapsedSeconds), d.width);
                        break;
                }
                break;
            }
            // Any other token kind adds nothing to the output of a date section.
            default:
                break;
        }
    }
    return true;
}

}  // namespace DiduzFormat::DateRenderer
