/*
 * Turns durations and moments into display text. milliseconds() and clock() build their texts by
 * hand with a fixed layout, while date() and relative() leave order and wording to ICU in the
 * default locale. ICU reports failure through a status code, which those two check before they use
 * a result; date() then gives an empty text and relative() gives "Just now".
 */
#include "FeatureAutomation/Studio/StudioFormat.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>

namespace FeatureAutomation::StudioFormat {

std::string milliseconds(double ms) {
    if (!(ms >= 1)) return "< 1 ms";  // NaN too
    if (ms < 1000) return std::to_string(static_cast<long long>(std::round(ms))) + " ms";
    char buffer[64];
    // to_chars ignores the locale, so 1234 ms gives 1.23 with a full stop everywhere. It writes no
    // terminating zero, so the string is built up to r.ptr.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, ms / 1000, std::chars_format::fixed, 2);
    return std::string(buffer, r.ptr) + " s";
}

namespace {
std::string clock(std::chrono::system_clock::time_point t, bool millis) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    // The reentrant form fills this local struct instead of a shared static one.
    localtime_r(&seconds, &local);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    std::string out = buffer;
    if (millis) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
        if (ms < 0) ms += 1000;
        std::snprintf(buffer, sizeof buffer, ".%03lld", static_cast<long long>(ms));
        out += buffer;
    }
    return out;
}
}  // namespace

std::string time(std::chrono::system_clock::time_point t) { return clock(t, false); }
std::string timeMillis(std::chrono::system_clock::time_point t) { return clock(t, true); }

std::string date(std::chrono::system_clock::time_point t) {
    // The locale's medium date with the time of day on the 24-hour clock.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale& locale = icu::Locale::getDefault();
    std::unique_ptr<icu::DateTimePatternGenerator> patterns(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !patterns) return {};
    // The skeleton only names the wanted fields; the locale decides their order and punctuation.
    // HH asks for the 24-hour clock even where the locale prefers 12 hours.
    const icu::UnicodeString pattern = patterns->getBestPattern(icu::UnicodeString("yMMMdHHmm"), status);
    icu::SimpleDateFormat format(pattern, locale, status);
    // One check covers the pattern and the formatter, since ICU calls that are handed a failed
    // status do nothing and leave it failed.
    if (U_FAILURE(status)) return {};
    icu::UnicodeString out;
    // A UDate is a count of milliseconds since 1970, held as a double.
    format.format(static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count()),
                  out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::string relative(const std::optional<std::chrono::system_clock::time_point>& date, std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    if (!date) return "Never";
    // Negative for the past and positive for the future. The sign is kept up to formatNumeric,
    // which chooses between "ago" and "in" by it; only the comparisons use the absolute value.
    const double seconds = duration<double>(*date - now).count();
    if (std::fabs(seconds) < 5) return "Just now";
    struct Step {
        double size;
        URelativeDateTimeUnit unit;
    };
    // Sizes in seconds, which must stay in ascending order because the loop below keeps the last
    // one that fits. A year is 365.25 days and a month a twelfth of that: 31557600 / 12 = 2629800.
    static constexpr Step steps[] = {{1, UDAT_REL_UNIT_SECOND},   {60, UDAT_REL_UNIT_MINUTE},    {3600, UDAT_REL_UNIT_HOUR},
                                     {86400, UDAT_REL_UNIT_DAY},  {604800, UDAT_REL_UNIT_WEEK}, {2629800, UDAT_REL_UNIT_MONTH},
                                     {31557600, UDAT_REL_UNIT_YEAR}};
    // Ten days are 864000 seconds: the week is the last step not larger than that, and 864000 /
    // 604800 = 1.43 is shown as one week.
    const Step* step = &steps[0];
    for (const auto& s : steps)
        if (std::fabs(seconds) >= s.size) step = &s;
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    icu::UnicodeString out;
    // Whole units toward zero, as "3 min ago" for three and a half minutes.
    formatter.formatNumeric(std::trunc(seconds / step->size), step->unit, out, status);
    if (U_FAILURE(status)) return "Just now";
    std::string text;
    out.toUTF8String(text);
    return text;
}

}  // namespace FeatureAutomation::StudioFormat
