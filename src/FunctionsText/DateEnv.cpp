/*
 * Turns the arguments of the date functions into numbers. day sends text through numberFromText,
 * which tries parseLocalNumber first and falls back to DateText::parse; other values use their own
 * numeric coercion, and both are then range-checked and floored. parseLocalNumber rewrites the
 * locale's separators into point and comma form for Value::parseNumber. currentYear, which date
 * parsing needs, remembers its last answer per thread.
 */
#include "FunctionsText/DateEnv.hpp"

#include <cmath>
#include <mutex>

#include <unicode/uchar.h>

#include "DiduzCore/Model/DateSerial.hpp"
#include "FunctionsText/DateText.hpp"
#include "Platform/Calendar.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FunctionsText {

namespace DS = DiduzCore::DateSerial;

std::int64_t DateEnv::currentYear(EvalContext& ctx) {
    // Splitting an instant needs a calendar; the same evaluation asks for the same instant over and over.
    struct Last {
        double seconds = std::nan("");
        std::string zone;
        std::int64_t year = 1970;
    };
    // One copy per thread, so no lock is needed. The initial NaN equals nothing, which makes the
    // first call miss.
    thread_local Last last;
    const double seconds = ctx.now.time_since_epoch().count();
    if (seconds == last.seconds && ctx.timeZone == last.zone) return last.year;
    auto fields = Platform::civilFields(ctx.now, ctx.timeZone);
    const std::int64_t year = fields ? fields->year : 1970;
    last.seconds = seconds;
    last.zone = ctx.timeZone;
    last.year = year;
    return year;
}

std::int64_t DateEnv::daysInMonth(std::int64_t year, std::int64_t month, bool date1904) {
    return static_cast<std::int64_t>(DS::serial(year, month + 1, 1, date1904) -
                                     DS::serial(year, month, 1, date1904));
}

std::optional<double> DateEnv::parseLocalNumber(std::string_view text) const {
    if (locale.decimalSeparator == ".") return Value::parseNumber(text);
    const std::string& grouping = locale.groupingSeparator;
    const bool spaceLike = grouping == " " || grouping == "\u00A0" || grouping == "\u202F";
    // Trim white space.
    std::size_t b = 0, e = text.size();
    {
        std::size_t i = 0;
        std::size_t lastEnd = 0;
        bool started = false;
        while (i < text.size()) {
            const std::size_t at = i;
            const char32_t c = Platform::decodeUTF8(text, i);
            if (u_isUWhiteSpace(static_cast<UChar32>(c))) continue;
            if (!started) b = at;
            started = true;
            lastEnd = i;
        }
        if (!started) return Value::parseNumber(text);
        e = lastEnd;
    }
    const std::string_view body = text.substr(b, e - b);
    std::string rebuilt;
    for (std::size_t i = 0; i < body.size();) {
        const std::size_t at = i;
        const char32_t c = Platform::decodeUTF8(body, i);
        const std::string_view ch = body.substr(at, i - at);
        // The decimal separator is tested first and grouping marks become commas: with "," and "."
        // as separators, "1.234,5" is rebuilt as "1,234.5".
        if (ch == locale.decimalSeparator) {
            rebuilt.push_back('.');
        } else if (ch == grouping || c == 0x00A0 || c == 0x202F || (spaceLike && c == ' ')) {
            rebuilt.push_back(',');
        } else if (c == '.' || c == ',') {
            // A point or comma without a role in this locale ends the rewriting, and the untouched
            // text is parsed instead.
            return Value::parseNumber(text);
        } else {
            rebuilt += ch;
        }
    }
    return Value::parseNumber(rebuilt);
}

std::optional<double> DateEnv::numberFromText(std::string_view text, EvalContext& ctx) const {
    // Numbers take precedence: a text readable as both a number and a date is taken as a number.
    if (auto n = parseLocalNumber(text)) return n;
    auto r = DateText::parse(text, locale, ctx.date1904(), currentYear(ctx));
    if (!r) return std::nullopt;
    return r->date.value_or(0) + r->time.value_or(0);
}

Eval<std::int64_t> DateEnv::day(const Value& value, EvalContext& ctx) const {
    double x = 0;
    if (value.isText()) {
        auto n = numberFromText(value.textView(), ctx);
        if (!n) return std::unexpected(CellError::value);
        x = *n;
    } else {
        auto n = value.num();
        if (!n) return std::unexpected(n.error());
        x = *n;
    }
    // Comparing the floor lets the last supported day carry a time, so 2958465.75 passes. The
    // negated test also refuses NaN.
    if (!(x >= 0) || std::floor(x) > static_cast<double>(TextFunctions::maxDaySerial))
        return std::unexpected(CellError::num);
    return static_cast<std::int64_t>(std::floor(x));
}

}  // namespace FunctionsText
