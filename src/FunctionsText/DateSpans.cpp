// DAYS360, DATEDIF and YEARFRAC.

#include <cmath>
#include <memory>

#include "DiduzCore/Model/DateSerial.hpp"
#include "FunctionsText/DateEnv.hpp"
#include "FunctionsText/TextFunctions.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FunctionsText::TextFunctions {

namespace DS = DiduzCore::DateSerial;

namespace {

using Args = std::span<const Value>;
using Env = std::shared_ptr<const DateEnv>;

// Converts the double that DS::serial gives to a whole day number, so callers subtract dates in
// exact integer arithmetic.
std::int64_t serialOf(std::int64_t y, std::int64_t m, std::int64_t d, bool date1904) {
    return static_cast<std::int64_t>(DS::serial(y, m, d, date1904));
}

// Reads the answer off the length of February instead of applying a year rule, so it follows
// whatever calendar DateEnv uses for the given date system.
bool hasLeapDay(std::int64_t year, bool date1904) {
    return DateEnv::daysInMonth(year, 2, date1904) == 29;
}

}  // namespace

// The dates are put in order first, so the result does not depend on which one is passed first.
// The range check on basis has to come before the switch, whose default branch would otherwise
// treat an unknown basis as 4.
Eval<double> yearFrac(std::int64_t a, std::int64_t b, std::int64_t basis, bool date1904) {
    if (basis < 0 || basis > 4) return std::unexpected(CellError::num);
    if (a == b) return 0.0;
    const std::int64_t s = std::min(a, b), e = std::max(a, b);
    const DS::CivilDate c1 = DS::components(static_cast<double>(s), date1904);
    const DS::CivilDate c2 = DS::components(static_cast<double>(e), date1904);
    std::int64_t y1 = c1.year, m1 = c1.month, d1 = c1.day;
    std::int64_t y2 = c2.year, m2 = c2.month, d2 = c2.day;
    const auto span = static_cast<double>(e - s);
    switch (basis) {
        case 0: {
            if (m1 == 2 && d1 == DateEnv::daysInMonth(y1, 2, date1904)) {
                // When both ends fall on the last day of February, both count as day 30, so 28
                // February 2023 to 29 February 2024 is exactly 360 / 360 = 1.
                if (m2 == 2 && d2 == DateEnv::daysInMonth(y2, 2, date1904)) d2 = 30;
                d1 = 30;
                if (d2 == 31) d2 = 30;
            } else {
                // An end day of 31 is cut to 30 only if the start day was 30 or 31. From 15
                // January to 31 March it stays 31, giving (60 + 16) / 360; from 31 January it
                // becomes 30, giving 60 / 360.
                const std::int64_t original = d1;
                if (d1 == 31) d1 = 30;
                if (d2 == 31 && (original == 30 || original == 31)) d2 = 30;
            }
            return static_cast<double>((y2 - y1) * 360 + (m2 - m1) * 30 + (d2 - d1)) / 360.0;
        }
        case 1: {
            if (y1 == y2) return span / (hasLeapDay(y1, date1904) ? 366.0 : 365.0);
            // Dates in consecutive years, at most one year apart: the divisor is 366 only when a
            // 29 February lies within the span, both ends included. 1 July 2023 to 1 March 2024
            // gives 244 / 366.
            if (y2 == y1 + 1 && (m2 < m1 || (m2 == m1 && d2 <= d1))) {
                auto containsLeapDay = [&](std::int64_t y) {
                    // Tested first so that serialOf is not asked for a 29 February the year does
                    // not have.
                    if (!hasLeapDay(y, date1904)) return false;
                    const std::int64_t f = serialOf(y, 2, 29, date1904);
                    return s <= f && f <= e;
                };
                const double denominator = (containsLeapDay(y1) || containsLeapDay(y2)) ? 366.0 : 365.0;
                return span / denominator;
            }
            // Longer spans are divided by the average length of the calendar years they touch,
            // first and last included. From 2020 to 2022 that is (366 + 365 + 365) / 3, about
            // 365.33.
            const double average =
                static_cast<double>(serialOf(y2 + 1, 1, 1, date1904) - serialOf(y1, 1, 1, date1904)) /
                static_cast<double>(y2 - y1 + 1);
            return span / average;
        }
        case 2:
            return span / 360.0;
        case 3:
            return span / 365.0;
        default:
            // Only basis 4 gets here. Each end is capped at day 30 on its own, and February has no
            // special rule.
            d1 = std::min<std::int64_t>(d1, 30);
            d2 = std::min<std::int64_t>(d2, 30);
            return static_cast<double>((y2 - y1) * 360 + (m2 - m1) * 30 + (d2 - d1)) / 360.0;
    }
}

namespace {

// The dates are not swapped as in yearFrac, so an end before the start can give a negative count.
Eval<Value> days360(const DateEnv& env, EvalContext& ctx, Args args) {
    auto s = env.day(args[0], ctx);
    if (!s) return std::unexpected(s.error());
    auto e = env.day(args[1], ctx);
    if (!e) return std::unexpected(e.error());
    bool european = false;
    if (args.size() > 2) {
        auto t = args[2].truth();
        if (!t) return std::unexpected(t.error());
        european = *t;
    }
    const bool d1904 = ctx.date1904();
    const DS::CivilDate c1 = DS::components(static_cast<double>(*s), d1904);
    const DS::CivilDate c2 = DS::components(static_cast<double>(*e), d1904);
    std::int64_t y1 = c1.year, m1 = c1.month, d1 = c1.day;
    std::int64_t y2 = c2.year, m2 = c2.month, d2 = c2.day;
    if (european) {
        d1 = std::min<std::int64_t>(d1, 30);
        d2 = std::min<std::int64_t>(d2, 30);
    } else if (d1 == DateEnv::daysInMonth(y1, m1, d1904)) {
        // The last day of any month counts as day 30 here, be it 30 April or 28 February, but the
        // end day changes only if it is 31. 28 February 2023 to 29 February 2024 is therefore 360
        // + 29 - 30 = 359, one less than basis 0 of yearFrac counts.
        d1 = 30;
        if (d2 == 31) d2 = 30;
    } else if (d2 == 31) {
        // With a start before day 30, an end on day 31 moves to day 1 of the next month: 15
        // January to 31 March gives 90 + 1 - 15 = 76. December turns m2 into 13, which works
        // because m2 is only used in the sum below.
        if (d1 < 30) {
            m2 += 1;
            d2 = 1;
        } else {
            d2 = 30;
        }
    }
    return Value::num(static_cast<double>((y2 - y1) * 360 + (m2 - m1) * 30 + (d2 - d1)));
}

Eval<Value> datedif(const DateEnv& env, EvalContext& ctx, Args args) {
    auto s = env.day(args[0], ctx);
    if (!s) return std::unexpected(s.error());
    auto e = env.day(args[1], ctx);
    if (!e) return std::unexpected(e.error());
    if (*e < *s) return std::unexpected(CellError::num);
    const bool d1904 = ctx.date1904();
    const DS::CivilDate c1 = DS::components(static_cast<double>(*s), d1904);
    const DS::CivilDate c2 = DS::components(static_cast<double>(*e), d1904);
    // Counts completed months: the calendar difference, less one while the start's day of the
    // month is not reached. 31 January to 28 February gives 1 - 1 = 0. Because reversed dates were
    // refused above, the count cannot be negative and its remainder by 12 stays within 0 to 11.
    std::int64_t months = (c2.year - c1.year) * 12 + (c2.month - c1.month);
    if (c2.day < c1.day) --months;
    auto unitText = args[2].str();
    if (!unitText) return std::unexpected(unitText.error());
    const std::string unit = Platform::toUpper(*unitText);
    std::int64_t r = 0;
    if (unit == "Y") {
        r = months / 12;
    } else if (unit == "M") {
        r = months;
    } else if (unit == "D") {
        r = *e - *s;
    } else if (unit == "YM") {
        r = months % 12;
    } else if (unit == "MD") {
        r = c2.day >= c1.day ? c2.day - c1.day
                             : *e - (serialOf(c2.year, c2.month - 1, 1, d1904) + c1.day - 1);
    } else if (unit == "YD") {
        // Finds the year of the last anniversary of the start that is not after the end. For 10
        // November 2023 to 5 February 2025 that is 2024, and the result is 87 days.
        const std::int64_t y =
            (c1.month > c2.month || (c1.month == c2.month && c2.day < c1.day)) ? c2.year - 1 : c2.year;
        r = *e - (serialOf(y, c1.month, 1, d1904) + c1.day - 1);
    } else {
        return std::unexpected(CellError::num);
    }
    return Value::num(static_cast<double>(r));
}

Eval<Value> yearfracFunction(const DateEnv& env, EvalContext& ctx, Args args) {
    auto s = env.day(args[0], ctx);
    if (!s) return std::unexpected(s.error());
    auto e = env.day(args[1], ctx);
    if (!e) return std::unexpected(e.error());
    std::int64_t basis = 0;
    if (args.size() > 2) {
        auto n = args[2].num();
        if (!n) return std::unexpected(n.error());
        // Fractions are dropped before the range check, so 4.9 counts as 4. The negated test also
        // refuses NaN, which must not reach the integer cast.
        const double t = std::trunc(*n);
        if (!(t >= 0 && t <= 4)) return std::unexpected(CellError::num);
        basis = static_cast<std::int64_t>(t);
    }
    auto r = yearFrac(*s, *e, basis, ctx.date1904());
    if (!r) return std::unexpected(r.error());
    return Value::num(*r);
}

}  // namespace

void registerDateSpans(FunctionRegistry& registry, const FormatLocale& locale) {
    // The three handlers below each capture this shared pointer, so one DateEnv serves them all
    // and lives as long as any of them.
    const Env env = std::make_shared<const DateEnv>(locale);
    registry.scalar("DAYS360", Arity(2, 3), FunctionCategory::dateTime,
                    "DAYS360(start_date, end_date, [method])",
                    "Days between two dates on a 360-day year (US method, or European when method is TRUE).",
                    false, [env](EvalContext& ctx, Args args) { return days360(*env, ctx, args); });
    registry.scalar("DATEDIF", Arity(3), FunctionCategory::dateTime, "DATEDIF(start_date, end_date, unit)",
                    "Difference between two dates in \"Y\", \"M\", \"D\", \"MD\", \"YM\" or \"YD\" units.",
                    false, [env](EvalContext& ctx, Args args) { return datedif(*env, ctx, args); });
    registry.scalar("YEARFRAC", Arity(2, 3), FunctionCategory::dateTime,
                    "YEARFRAC(start_date, end_date, [basis])",
                    "Fraction of a year between two dates (basis 0 to 4).", false,
                    [env](EvalContext& ctx, Args args) { return yearfracFunction(*env, ctx, args); });
}

}  // namespace FunctionsText::TextFunctions
