/*
 * Chooses tick positions for linear, logarithmic and date axes. Linear ticks come from a step of
 * 1, 2 or 5 times a power of ten, kept as mantissa and exponent so that each tick can be rebuilt
 * from a whole index. Logarithmic ticks are whole powers of the base, thinned by a stride, with
 * 1-2-5 values for short base 10 ranges. For dates, date() tries a table of calendar steps from
 * fine to coarse and takes the first whose ticks, generated by dateTicks, fit the allowed number.
 * Ranges that cannot be handled mostly give an empty list, and the loops are bounded.
 */
#include "DiduzCharts/Scales/Ticks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzCore/Model/RecordHash.hpp"

namespace DiduzCharts {

namespace {

// Slack for bounds that rounding left just off a tick, measured in steps on numeric axes, in
// powers on logarithmic ones and in days for calendar steps. For example 0.3 / 0.1 gives
// 2.9999999999999996, which still counts as index 3.
constexpr double eps = 1e-9;
// Upper limit on the ticks each date generator returns, whatever step the caller asks for.
constexpr std::size_t maxDateTicks = 5000;

// value × 10^exponent, dividing for negative exponents (see NiceStep).
double scaledByPowerOfTen(double value, int exponent) {
    if (exponent >= 0) return value * std::pow(10.0, exponent);
    // 10 is exact as a double and 0.1 is not: 3 / 10 gives 0.3, while 3 × 0.1 gives
    // 0.30000000000000004.
    return value / std::pow(10.0, -exponent);
}

}  // namespace

double NiceStep::value() const { return scaledByPowerOfTen(mantissa, exponent); }

std::size_t DateTicks::hash() const {
    return DiduzCore::RecordHasher().add(values).add(static_cast<std::uint64_t>(unit)).add(step).value();
}

namespace Ticks {

NiceStep niceStep(double range, int maxIntervals) {
    // An empty, negative or non-finite range gets step 1, so the result is usable as a step.
    if (!std::isfinite(range) || !(range > 0)) return {1, 0};
    const double x = range / (maxIntervals < 2 ? 1 : maxIntervals);
    // x is finite and positive, so its decimal exponent lies within about ±324.
    const int e = static_cast<int>(std::floor(std::log10(x)));
    // Range 97 with 5 intervals gives x = 19.4, e = 1 and r = 1.94, so the step is 2 × 10. The
    // small excess in each limit stops rounding noise from pushing an exact 1, 2 or 5 to the next
    // larger step.
    const double r = x / std::pow(10.0, e);
    if (r <= 1.0000000001) return {1, e};
    if (r <= 2.0000000002) return {2, e};
    if (r <= 5.0000000005) return {5, e};
    return {1, e + 1};
}

// Refines the step until at least two of its multiples lie in the range, in at most four moves
// down the 10, 5, 2, 1 ladder. From 1 to 9 with one interval it starts at 10 (no multiple), tries
// 5 (one) and returns 2 (four), so the result can exceed maxIntervals.
NiceStep niceStep(double min, double max, int maxIntervals) {
    NiceStep p = niceStep(max - min, maxIntervals);
    for (int i = 0; i < 4; ++i) {
        const double s = p.value();
        if (!std::isfinite(s) || !(s > 0)) return p;
        const double count = std::floor(max / s + eps) - std::ceil(min / s - eps) + 1;
        if (count >= 2) return p;
        if (p.mantissa == 2)
            p.mantissa = 1;
        else if (p.mantissa == 5)
            p.mantissa = 2;
        else
            p = {5, p.exponent - 1};
    }
    return p;
}

std::vector<double> linear(double min, double max, NiceStep step, bool extend) {
    const double s = step.value();
    if (!std::isfinite(s) || !(s > 0)) return {};
    // extend rounds outwards to cover both ends, otherwise ticks stay inside: for 3 to 47 with
    // step 10 that is 0 to 50 against 10 to 40.
    double first = extend ? std::floor(min / s + eps) : std::ceil(min / s - eps);
    double last = extend ? std::ceil(max / s - eps) : std::floor(max / s + eps);
    // Checked in doubles before any conversion; NaN indexes (from NaN bounds) take this path too.
    if (!(std::fabs(first) < 9e15) || !(std::fabs(last) < 9e15) || std::fabs(last - first) > 2000)
        return {min, max};
    // When no multiple lies in the range the indexes cross; swapping them yields the multiples on
    // either side, so 11 to 19 with step 10 gives 10 and 20.
    if (last < first) std::swap(first, last);
    const auto lo = static_cast<std::int64_t>(first), hi = static_cast<std::int64_t>(last);
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(hi - lo + 1));
    // Each tick is computed from its own index, so rounding errors do not add up along the axis.
    for (std::int64_t i = lo; i <= hi; ++i)
        out.push_back(scaledByPowerOfTen(static_cast<double>(i * step.mantissa), step.exponent));
    return out;
}

std::vector<double> linear(double min, double max, int maxIntervals, bool extend) {
    if (!std::isfinite(min) || !std::isfinite(max)) return {};
    // A single value gets one tick, as no step can be derived from a zero range.
    if (min == max) return {min};
    const double lo = std::min(min, max), hi = std::max(min, max);
    return linear(lo, hi, niceStep(lo, hi, maxIntervals), extend);
}

// Takes the caller's step as it is and keeps ticks within the bounds. Unlike the NiceStep overload
// it answers unusable or too dense input with no ticks, not with the two ends.
std::vector<double> linear(double min, double max, double step) {
    if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(step) || !(step > 0) || min > max) return {};
    if ((max - min) / step > 2000) return {};
    const double first = std::ceil(min / step - eps), last = std::floor(max / step + eps);
    if (last < first) return {};
    // At most 2001 indexes, but their magnitude may still be large (a tiny step far from zero).
    if (!(std::fabs(first) < 9e15) || !(std::fabs(last) < 9e15)) return {};
    std::vector<double> out;
    for (auto i = static_cast<std::int64_t>(first); i <= static_cast<std::int64_t>(last); ++i)
        out.push_back(static_cast<double>(i) * step);
    return out;
}

namespace {

// 1-2-5 ticks of base 10 when fewer than two whole powers lie in the range.
LogTicks oneTwoFive(double min, double max, double lo, double hi) {
    std::vector<double> values;
    const int d0 = static_cast<int>(std::floor(std::log10(min)));
    const int d1 = static_cast<int>(std::floor(std::log10(max)));
    for (int d = d0; d <= d1; ++d)
        for (double m : {1.0, 2.0, 5.0}) {
            // From 3 to 40 the decades 0 and 1 offer 1, 2, 5, 10, 20 and 50, of which 5, 10 and 20
            // remain. Fewer than two survivors give no ticks at all.
            const double v = scaledByPowerOfTen(m, d);
            if (v >= lo && v <= hi) values.push_back(v);
        }
    if (values.size() > 1) return {values, {}};
    return {};
}

// The % operator takes the sign of the dividend; this result lies in 0 to b - 1 for positive b, so
// -1 modulo 5 is 4.
std::int64_t floorMod(std::int64_t a, std::int64_t b) {
    const std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

}  // namespace

LogTicks log(double min, double max, double base, int maxTicks) {
    if (!std::isfinite(min) || !(min > 0) || !(min < max) || !std::isfinite(max) || !(base > 1) ||
        !std::isfinite(base))
        return {};
    const double lnBase = std::log(base);
    // First and last whole exponents inside the range. The slack matters because log(1000) /
    // log(10) can come out just below 3.
    const double p0d = std::ceil(std::log(min) / lnBase - eps);
    const double p1d = std::floor(std::log(max) / lnBase + eps);
    // Slightly widened bounds, so a computed 1-2-5 or minor tick that should equal an end is not
    // lost to rounding.
    const double lo = min * 0.999999999999, hi = max * 1.000000000001;
    // A base barely above 1 can make the power counts astronomically large; such a range gets no
    // ticks rather than a conversion out of range.
    if (!(std::fabs(p0d) < 1e15) || !(std::fabs(p1d) < 1e15)) return {};
    const auto p0 = static_cast<std::int64_t>(p0d), p1 = static_cast<std::int64_t>(p1d);
    const std::int64_t k = p1 - p0 + 1;
    if (k < 2) return base == 10 ? oneTwoFive(min, max, lo, hi) : LogTicks{};

    const std::int64_t wanted = std::max(maxTicks, 2);
    // The stride keeps the majors near maxTicks, and also below 2001 whatever the caller asks.
    std::int64_t t = std::max<std::int64_t>({1, (k + wanted - 1) / wanted, (k + 1999) / 2000});
    LogTicks out;
    // Starts at the first exponent divisible by the stride, so majors keep their places when the
    // range shifts. With p0 = -4 and t = 3 the start is -3.
    for (std::int64_t p = p0 + floorMod(-p0, t); p <= p1; p += t) out.major.push_back(std::pow(base, p));
    // A stride can leave a single major: 10 to 1000 with maxTicks 2 has stride 2 and hits only
    // 100, so the outermost powers 10 and 1000 are used.
    if (out.major.size() < 2) out.major = {std::pow(base, p0), std::pow(base, p1)};
    // Minors are added only while every power is a major. The loop begins one decade early to fill
    // the part below the first major: from 50 to 2000 that adds 50 to 90.
    if (base == 10 && t == 1)
        for (std::int64_t d = p0 - 1; d <= p1; ++d)
            for (int m = 2; m <= 9; ++m) {
                const double v = scaledByPowerOfTen(m, static_cast<int>(d));
                if (v >= lo && v <= hi) out.minor.push_back(v);
            }
    return out;
}

namespace {

// days is the average length of one step and serves as a quick density estimate; the ticks
// themselves are placed by unit and step.
struct Candidate {
    DateTickUnit unit;
    std::int64_t step;
    double days;
};

// The rows tried by date(), finest first.
std::span<const Candidate> candidates() {
    // Built once, on the first call; static storage keeps the returned span valid.
    static const std::vector<Candidate> rows = [] {
        std::vector<Candidate> r;
        for (std::int64_t s : {1, 2, 5, 10, 15, 30}) r.push_back({DateTickUnit::second, s, s / 86400.0});
        for (std::int64_t s : {1, 2, 5, 10, 15, 30}) r.push_back({DateTickUnit::minute, s, s / 1440.0});
        for (std::int64_t s : {1, 2, 3, 6, 12}) r.push_back({DateTickUnit::hour, s, s / 24.0});
        r.push_back({DateTickUnit::day, 1, 1});
        r.push_back({DateTickUnit::day, 2, 2});
        r.push_back({DateTickUnit::week, 1, 7});
        r.push_back({DateTickUnit::week, 2, 14});
        r.push_back({DateTickUnit::month, 1, 30.4375});
        r.push_back({DateTickUnit::month, 2, 60.875});
        r.push_back({DateTickUnit::month, 3, 91.3125});
        r.push_back({DateTickUnit::month, 6, 182.625});
        for (std::int64_t s : {1, 2, 5, 10, 20, 25, 50, 100, 200, 500, 1000})
            r.push_back({DateTickUnit::year, s, static_cast<double>(s) * 365.25});
        return r;
    }();
    return rows;
}

// Rounds towards negative infinity, which the calendar indexes need below zero: month index -1
// must belong to year -1 as its month 12, whereas plain division would give year 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Ticks are multiples of the period counted from serial 0. Six-hour ticks from 10.1 to 10.9 have k
// = 41 to 43, giving 10.25, 10.5 and 10.75.
std::vector<double> subDayTicks(double min, double max, double periodSeconds) {
    const double a = std::ceil(min * 86400 / periodSeconds - 1e-6);
    const double b = std::floor(max * 86400 / periodSeconds + 1e-6);
    std::vector<double> out;
    for (double k = a; k <= b && out.size() < maxDateTicks; k += 1) out.push_back(k * periodSeconds / 86400);
    return out;
}

// Repeated addition is exact here because both callers pass whole days for start and stride.
std::vector<double> stepped(double start, double stride, double max) {
    std::vector<double> out;
    for (double v = start; v <= max + eps && out.size() < maxDateTicks; v += stride) out.push_back(v);
    return out;
}

// Month indexes (year × 12 + month - 1) from `first`, every `step`, as serials of day 1.
std::vector<double> monthTicks(double min, double max, std::int64_t first, std::int64_t step, bool date1904) {
    std::vector<double> out;
    for (std::int64_t k = first; out.size() < maxDateTicks; k += step) {
        const std::int64_t y = floorDiv(k, 12);
        const double s = DiduzCore::DateSerial::serial(y, k - 12 * y + 1, 1, date1904);
        if (s > max + eps) break;
        // The aligned first month may begin before min, so early months are skipped without ending
        // the loop.
        if (s >= min - eps) out.push_back(s);
    }
    return out;
}

}  // namespace

std::vector<double> dateTicks(double min, double max, DateTickUnit unit, std::int64_t step, bool date1904) {
    using namespace DiduzCore;
    // Callers reach here with bounds inside the date range (see date()); others get nothing.
    if (!std::isfinite(min) || !std::isfinite(max) || !(min > -700000) || !(max < 2958466)) return {};
    // A step of at least 1 keeps the divisions below defined and lets every loop advance.
    step = std::clamp<std::int64_t>(step, 1, 1'000'000);
    switch (unit) {
        case DateTickUnit::second:
            return subDayTicks(min, max, static_cast<double>(step));
        case DateTickUnit::minute:
            return subDayTicks(min, max, static_cast<double>(step) * 60);
        case DateTickUnit::hour:
            return subDayTicks(min, max, static_cast<double>(step) * 3600);
        case DateTickUnit::day: {
            double start = std::ceil(min - eps);
            // Aligns to multiples of the step, not to min, so ticks stay on the same days when the
            // range moves: from 5 with step 2 the first is 6.
            if (step >= 2) start = std::ceil(start / static_cast<double>(step)) * static_cast<double>(step);
            return stepped(start, static_cast<double>(step), max);
        }
        case DateTickUnit::week: {
            double start = std::ceil(min - eps);
            // Moves to the first day whose weekday number is 2, so weekly ticks share one weekday.
            for (int i = 0; i < 7 && DateSerial::weekday(start, date1904) != 2; ++i) start += 1;
            // Keeps two-week ticks on the same alternate weeks wherever the range starts: 9 falls
            // in odd week 1 and moves to 16, in week 2.
            if (step == 2 && std::fmod(std::trunc(start / 7), 2) != 0) start += 7;
            return stepped(start, 7 * static_cast<double>(step), max);
        }
        case DateTickUnit::month: {
            const auto c = DateSerial::components(min, date1904);
            const std::int64_t index = c.year * 12 + (c.month - 1);
            // Rounding the index down puts quarterly ticks on January, April, July and October;
            // for a range starting in May the count begins at April, which monthTicks then drops.
            return monthTicks(min, max, floorDiv(index, step) * step, step, date1904);
        }
        case DateTickUnit::year: {
            const auto c = DateSerial::components(min, date1904);
            std::vector<double> out;
            // Starts at a multiple of the step at or before the first year: 2023 with step 5
            // begins at 2020, which is left out as too early, and then reaches 2025.
            for (std::int64_t y = floorDiv(c.year, step) * step; out.size() < maxDateTicks; y += step) {
                const double s = DateSerial::serial(y, 1, 1, date1904);
                if (s > max + eps) break;
                if (s >= min - eps) out.push_back(s);
            }
            return out;
        }
    }
    return {};
}

DateTicks date(double min, double max, int maxTicks, bool date1904) {
    if (!std::isfinite(min) || !(min > -700000) || !std::isfinite(max) || !(max > min) || !(max < 2958466))
        return {{}, DateTickUnit::day, 1};
    const double m = std::max(maxTicks, 2);
    const double span = max - min;
    for (const Candidate& c : candidates()) {
        // Skips rows that are clearly too dense before any ticks are generated for them.
        if (span / c.days > m) continue;
        std::vector<double> values = dateTicks(min, max, c.unit, c.step, date1904);
        // The real count decides, since both ends may carry a tick: serials 2 to 12 with a limit
        // of 5 pass the estimate for two-day steps but yield six ticks, so weeks are tried next.
        // An accepted row may hold one tick or none.
        if (static_cast<double>(values.size()) <= m) return {std::move(values), c.unit, c.step};
    }
    // Reached when even steps of 1000 years give more ticks than allowed.
    return {{}, DateTickUnit::year, 1000};
}

}  // namespace Ticks

}  // namespace DiduzCharts
