// DATE, TIME, DATEVALUE, TIMEVALUE, the calendar parts of a serial, week numbers, month arithmetic and DAYS.

#include <cmath>
#include <memory>

#include "DiduzCore/Model/DateSerial.hpp"
#include "FunctionsText/DateEnv.hpp"
#include "FunctionsText/DateText.hpp"
#include "FunctionsText/TextFunctions.hpp"

namespace FunctionsText::TextFunctions {

namespace DS = DiduzCore::DateSerial;

// Takes the fraction of x as a time of day, rounded to the nearest second; negative, infinite and
// NaN input is #NUM!. For example 0.5 gives 43200.
Eval<std::int64_t> secondOfDay(double x) {
    if (!(x >= 0) || !std::isfinite(x)) return std::unexpected(CellError::num);
    auto s = static_cast<std::int64_t>(std::round((x - std::floor(x)) * 86400.0));
    // Rounding can reach a full day: 0.999999 * 86400 is about 86399.91 and rounds to 86400. That
    // wraps to midnight, keeping the result within 0 to 86399.
    if (s >= 86400) s = 0;
    return s;
}

// Gives the weekday on which the week begins, counted from 1 for Sunday to 7 for Saturday as
// DS::weekday does. Types 3 and 21 are not listed because weekday and weeknum handle them before
// calling this.
std::optional<int> weekStart(std::int64_t returnType) {
    switch (returnType) {
        case 1:
        case 17:
            return 1;
        case 2:
        case 11:
            return 2;
        case 12:
            return 3;
        case 13:
            return 4;
        case 14:
            return 5;
        case 15:
            return 6;
        case 16:
            return 7;
        default:
            return std::nullopt;
    }
}

// An ISO week belongs to the year that contains its Thursday. m is the number of days since Monday
// and t that Thursday; the week number counts sevens from 1 January of its year. In the 1900
// system 45291, Sunday 31 December 2023, has m = 6 and t = 45288; with jan1 = 44927 this gives 361
// / 7 + 1 = 52. The next day, 45292, is week 1 of 2024.
std::int64_t isoWeek(std::int64_t d, bool date1904) {
    const std::int64_t m = (DS::weekday(static_cast<double>(d), date1904) + 5) % 7;
    const std::int64_t t = d - m + 3;
    // t can be negative for the first serials, so it is raised to 0 for the year lookup only.
    // Serial 0 of the 1900 system has t = -2; jan1 then moves from 1 to -363, giving week 52.
    const std::int64_t y = DS::components(static_cast<double>(std::max<std::int64_t>(t, 0)), date1904).year;
    auto jan1 = static_cast<std::int64_t>(DS::serial(y, 1, 1, date1904));
    // Only the first serials have their Thursday before the first year of the date system: serials 0 and
    // 1 of the 1900 system (a Saturday and a Sunday in its count) fall in the last ISO week of 1899, and
    // serials 0 to 2 of the 1904 system (Friday to Sunday) in that of 1903. Their week is counted from
    // 1 January of that year, on the same weekdays as the serials: 1899 began on a Sunday, 364 days
    // before serial 1, and 1903 on a Thursday, 365 days before serial 0.
    if (t < jan1) jan1 = date1904 ? jan1 - 365 : jan1 - 364;
    return (t - jan1) / 7 + 1;
}

namespace {

using Args = std::span<const Value>;
using Env = std::shared_ptr<const DateEnv>;

Eval<std::int64_t> wholeNumber(const Value& v) {
    auto n = v.num();
    if (!n) return std::unexpected(n.error());
    return floorInt(*n);
}

// A time argument: text read as a number or date/time, anything else by Value::num; no range check.
Eval<double> timeArgument(const DateEnv& env, const Value& v, EvalContext& ctx) {
    if (v.isText()) {
        auto n = env.numberFromText(v.textView(), ctx);
        if (!n) return std::unexpected(CellError::value);
        return *n;
    }
    return v.num();
}

// Common exit of date and monthShift, whose arithmetic may run past either end of the supported
// days.
Eval<Value> daySerial(std::int64_t result) {
    if (result < 0 || result > maxDaySerial) return std::unexpected(CellError::num);
    return Value::num(static_cast<double>(result));
}

Eval<Value> date(EvalContext& ctx, Args args) {
    auto y = wholeNumber(args[0]);
    if (!y) return std::unexpected(y.error());
    auto m = wholeNumber(args[1]);
    if (!m) return std::unexpected(m.error());
    auto d = wholeNumber(args[2]);
    if (!d) return std::unexpected(d.error());
    std::int64_t year = *y;
    // Month and day may lie far outside a calendar month, since they roll over into other months
    // and years; the bounds only keep the arithmetic small. This follows the coercion of all three
    // arguments, so their errors come first.
    if (year < 0 || year > 9999 || std::llabs(*m) > 199999 || std::llabs(*d) > 3999999)
        return std::unexpected(CellError::num);
    // Years 0 to 1899 are offsets from 1900: 124 means 2024, and 1899 means 3799.
    if (year < 1900) year += 1900;
    const auto first = static_cast<std::int64_t>(DS::serial(year, *m, 1, ctx.date1904()));
    // The day is added to the first of the month, so it may be zero, negative or too large. In the
    // 1900 system DATE(2024, 14, 0) starts from 1 February 2025, 45689, and gives 45688, 31
    // January.
    return daySerial(first + *d - 1);
}

// Each part is truncated toward zero and may be negative as long as the sum is not: TIME(1, -30,
// 0) is 1800 seconds. Whole days are dropped, so TIME(25, 0, 0) is 90000 % 86400 = 3600 seconds,
// or 1/24.
Eval<Value> time(EvalContext&, Args args) {
    double parts[3];
    for (int i = 0; i < 3; ++i) {
        auto n = args[static_cast<std::size_t>(i)].num();
        if (!n) return std::unexpected(n.error());
        const double t = std::trunc(*n);
        if (!(std::fabs(t) <= 32767)) return std::unexpected(CellError::num);
        parts[i] = t;
    }
    const auto total = static_cast<std::int64_t>(parts[0] * 3600 + parts[1] * 60 + parts[2]);
    if (total < 0) return std::unexpected(CellError::num);
    return Value::num(static_cast<double>(total % 86400) / 86400.0);
}

// A value that is not text gives no result, which DATEVALUE and TIMEVALUE turn into #VALUE! even
// for a number.
std::optional<DateText::Result> parseDateText(const DateEnv& env, const Value& v, EvalContext& ctx) {
    if (!v.isText()) return std::nullopt;
    return DateText::parse(v.textView(), env.locale, ctx.date1904(), DateEnv::currentYear(ctx));
}

Eval<Value> weekday(const DateEnv& env, EvalContext& ctx, Args args) {
    auto d = env.day(args[0], ctx);
    if (!d) return std::unexpected(d.error());
    std::int64_t type = 1;
    if (args.size() > 1) {
        auto t = args[1].integer();
        if (!t) return std::unexpected(t.error());
        type = *t;
    }
    const int w = DS::weekday(static_cast<double>(*d), ctx.date1904());
    // Type 3 alone counts from 0, Monday, to 6, Sunday, so it cannot share the formula below.
    if (type == 3) return Value::num((w + 5) % 7);
    auto s = weekStart(type);
    if (!s) return std::unexpected(CellError::num);
    // Adding 7 keeps the remainder from going negative. For a Monday, w = 2: type 1 gives 1 + 1 =
    // 2 and type 2 gives 0 + 1 = 1.
    return Value::num(((w - *s + 7) % 7) + 1);
}

Eval<Value> weeknum(const DateEnv& env, EvalContext& ctx, Args args) {
    auto d = env.day(args[0], ctx);
    if (!d) return std::unexpected(d.error());
    std::int64_t type = 1;
    if (args.size() > 1) {
        auto t = args[1].integer();
        if (!t) return std::unexpected(t.error());
        type = *t;
    }
    const bool d1904 = ctx.date1904();
    if (type == 21) return Value::num(static_cast<double>(isoWeek(*d, d1904)));
    auto s = weekStart(type);
    if (!s) return std::unexpected(CellError::num);
    const std::int64_t year = DS::components(static_cast<double>(*d), d1904).year;
    const auto jan1 = static_cast<std::int64_t>(DS::serial(year, 1, 1, d1904));
    // Days from the start of the week to 1 January, so the week containing that date is week 1
    // even when partial. 2024 began on a Monday: with type 1 the offset is 1, so Saturday 6
    // January has diff = 6, week 1, and Sunday 7 January has diff = 7, week 2.
    const std::int64_t offset = (DS::weekday(static_cast<double>(jan1), d1904) - *s + 7) % 7;
    const std::int64_t diff = *d - jan1 + offset;
    // Division rounding down, since / truncates toward zero. Serial 0 of the 1900 system lies one
    // day before its jan1; with type 1, diff = -1 gives q = -1 and week 0.
    const std::int64_t q = diff >= 0 ? diff / 7 : -((-diff + 6) / 7);
    return Value::num(static_cast<double>(q + 1));
}

Eval<Value> monthShift(const DateEnv& env, EvalContext& ctx, Args args, bool endOfMonth) {
    auto d = env.day(args[0], ctx);
    if (!d) return std::unexpected(d.error());
    auto n = args[1].num();
    if (!n) return std::unexpected(n.error());
    const double k = std::trunc(*n);
    // Checked before the conversion to an integer, and negated so that NaN fails too.
    if (!(std::fabs(k) < 200000)) return std::unexpected(CellError::num);
    const bool d1904 = ctx.date1904();
    const DS::CivilDate c = DS::components(static_cast<double>(*d), d1904);
    const auto months = static_cast<std::int64_t>(k);
    const auto f = static_cast<std::int64_t>(DS::serial(c.year, c.month + months, 1, d1904));
    const auto len = static_cast<std::int64_t>(DS::serial(c.year, c.month + months + 1, 1, d1904)) - f;
    // The day is limited to the length of the target month: 31 January 2024 plus one month has len
    // = 29 and gives 29 February. A day number below 1 is raised to 1, so the result cannot slip
    // into the month before.
    const std::int64_t day = endOfMonth ? len : (c.day > 1 ? std::min(c.day, len) : 1);
    return daySerial(f + day - 1);
}

}  // namespace

void registerDateBasics(FunctionRegistry& registry, const FormatLocale& locale) {
    // The lambdas that read dates each hold a copy of this shared pointer, so the one DateEnv
    // lives as long as any registered function that uses it.
    const Env env = std::make_shared<const DateEnv>(locale);
    auto add = [&registry](std::string_view name, Arity arity, std::string signature, std::string summary,
                           DiduzCore::ScalarImpl impl) {
        registry.scalar(name, arity, FunctionCategory::dateTime, std::move(signature), std::move(summary),
                        false, std::move(impl));
    };
    add("DATE", Arity(3), "DATE(year, month, day)", "Serial number of a date.", date);
    add("TIME", Arity(3), "TIME(hour, minute, second)", "Serial number of a time of day.", time);
    add("DATEVALUE", Arity(1), "DATEVALUE(date_text)", "Converts a date stored as text to a serial number.",
        [env](EvalContext& ctx, Args args) -> Eval<Value> {
            auto r = parseDateText(*env, args[0], ctx);
            if (!r) return std::unexpected(CellError::value);
            // A text holding only a time has no date part and gives 0; likewise TIMEVALUE gives 0
            // for a text holding only a date.
            return Value::num(r->date.value_or(0));
        });
    add("TIMEVALUE", Arity(1), "TIMEVALUE(time_text)",
        "Converts a time stored as text to a fraction of a day.",
        [env](EvalContext& ctx, Args args) -> Eval<Value> {
            auto r = parseDateText(*env, args[0], ctx);
            if (!r) return std::unexpected(CellError::value);
            const double t = r->time.value_or(0);
            return Value::num(t - std::floor(t));
        });
    auto part = [env](int which) {
        return [env, which](EvalContext& ctx, Args args) -> Eval<Value> {
            auto d = env->day(args[0], ctx);
            if (!d) return std::unexpected(d.error());
            const DS::CivilDate c = DS::components(static_cast<double>(*d), ctx.date1904());
            return Value::num(static_cast<double>(which == 0 ? c.year : which == 1 ? c.month : c.day));
        };
    };
    add("YEAR", Arity(1), "YEAR(serial_number)", "Year of a date.", part(0));
    add("MONTH", Arity(1), "MONTH(serial_number)", "Month of a date (1 to 12).", part(1));
    add("DAY", Arity(1), "DAY(serial_number)", "Day of the month of a date (1 to 31).", part(2));
    auto clock = [env](int which) {
        return [env, which](EvalContext& ctx, Args args) -> Eval<Value> {
            // Unlike the calendar parts, a time has no upper limit on its serial: timeArgument
            // leaves the range unchecked and secondOfDay refuses only negative or non-finite
            // values.
            auto x = timeArgument(*env, args[0], ctx);
            if (!x) return std::unexpected(x.error());
            auto s = secondOfDay(*x);
            if (!s) return std::unexpected(s.error());
            // All three parts come from the same rounded second, so they agree when rounding
            // carries over. 3725 seconds give hour 1, minute 2 and second 5.
            const std::int64_t v = which == 0 ? *s / 3600 : which == 1 ? (*s / 60) % 60 : *s % 60;
            return Value::num(static_cast<double>(v));
        };
    };
    add("HOUR", Arity(1), "HOUR(serial_number)", "Hour of a time (0 to 23).", clock(0));
    add("MINUTE", Arity(1), "MINUTE(serial_number)", "Minute of a time (0 to 59).", clock(1));
    add("SECOND", Arity(1), "SECOND(serial_number)", "Second of a time (0 to 59).", clock(2));
    add("WEEKDAY", Arity(1, 2), "WEEKDAY(serial_number, [return_type])",
        "Day of the week of a date as a number.",
        [env](EvalContext& ctx, Args args) { return weekday(*env, ctx, args); });
    add("WEEKNUM", Arity(1, 2), "WEEKNUM(serial_number, [return_type])",
        "Week number of a date within its year.",
        [env](EvalContext& ctx, Args args) { return weeknum(*env, ctx, args); });
    add("ISOWEEKNUM", Arity(1), "ISOWEEKNUM(date)", "ISO 8601 week number of a date.",
        [env](EvalContext& ctx, Args args) -> Eval<Value> {
            auto d = env->day(args[0], ctx);
            if (!d) return std::unexpected(d.error());
            return Value::num(static_cast<double>(isoWeek(*d, ctx.date1904())));
        });
    add("EDATE", Arity(2), "EDATE(start_date, months)",
        "Date a number of months before or after a start date.",
        [env](EvalContext& ctx, Args args) { return monthShift(*env, ctx, args, false); });
    add("EOMONTH", Arity(2), "EOMONTH(start_date, months)",
        "Last day of the month a number of months before or after a start date.",
        [env](EvalContext& ctx, Args args) { return monthShift(*env, ctx, args, true); });
    add("DAYS", Arity(2), "DAYS(end_date, start_date)", "Number of days between two dates.",
        [env](EvalContext& ctx, Args args) -> Eval<Value> {
            auto e = timeArgument(*env, args[0], ctx);
            if (!e) return std::unexpected(e.error());
            auto s = timeArgument(*env, args[1], ctx);
            if (!s) return std::unexpected(s.error());
            // Each side is floored before subtracting, so times of day do not count: 10.2 and 3.9
            // give 10 - 3 = 7, where flooring the difference would give 6. The result may be
            // negative.
            return Value::num(std::floor(*e) - std::floor(*s));
        });
}

}  // namespace FunctionsText::TextFunctions
