// Resolution of a chart's data references into plain numbers and texts.

#include <cmath>

#include "DiduzCharts/Data/ChartData.hpp"
#include "DiduzCharts/Data/ChartDataSource.hpp"
#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCharts/Scales/AxisFormatter.hpp"
#include "DiduzCharts/Stats/ChartStats.hpp"

namespace DiduzCharts {

using DiduzCore::Value;
using Numbers = std::vector<std::optional<double>>;

namespace {

// Holds what one resolution shares between its steps. date1904 and dateCategories must be set
// before labels is called, since numberLabel reads them, and skipped grows with each call of
// numbers.
struct Resolver {
    const ChartSpec& spec;
    const ChartDataSource& source;
    const LabelFormatter& formatter;
    bool date1904 = false;
    bool dateCategories = false;
    std::int64_t skipped = 0;

    // Gives exactly one entry per value, with gaps kept in place, so that index i still means the
    // same position in parallel lists.
    Numbers numbers(const std::optional<DataRef>& ref) {
        Numbers out;
        if (!ref) return out;
        const std::vector<Value> values = source.values(*ref);
        out.reserve(values.size());
        for (const Value& v : values) {
            if (v.isBlank()) {
                out.emplace_back();
            } else if (v.isNumber() && std::isfinite(v.asNumber())) {
                out.emplace_back(v.asNumber());
            } else {
                // Text, non-finite numbers and other non-numbers leave a gap like a blank does,
                // but are counted.
                out.emplace_back();
                ++skipped;
            }
        }
        return out;
    }

    // With a format code, the caller's formatter is asked first, then the built-in formats, then
    // the general form, so an unsupported code still yields text. Without a code the choice
    // depends on date categories and then on magnitude.
    std::string numberLabel(double x) const {
        const std::string& code = spec.xAxis.numberFormat;
        if (!code.empty()) {
            if (formatter)
                if (auto t = formatter(x, code)) return *t;
            if (auto t = AxisFormatter::apply(code, x, date1904)) return *t;
            return Value::generalString(x);
        }
        // A whole number is a day without a time, so 45000 shows the date alone while 45000.5 also
        // shows hours and minutes.
        if (dateCategories) return AxisFormatter::date(x, x == std::floor(x) ? "yyyy-mm-dd" : "yyyy-mm-dd hh:mm", date1904);
        // Zero is below 1e-4 too and would otherwise be written in scientific form.
        if (x == 0) return "0";
        const double a = std::fabs(x);
        // So 0.00005 and 2e9 go to scientific form, while 0.0001 and 999999999 stay in fixed form,
        // with at most 10 decimals.
        if (a >= 1e9 || a < 1e-4) return AxisFormatter::scientific(x);
        return AxisFormatter::fixed(x, std::min(AxisFormatter::significantDecimals(x, 4), 10), false);
    }

    // Appends to both lists in step, so texts[i] and values[i] come from the same cell. Text is
    // normal in a label, so nothing is counted as skipped here.
    void labels(const std::optional<DataRef>& ref, std::vector<std::string>& texts, Numbers& values) const {
        if (!ref) return;
        for (const Value& v : source.values(*ref)) {
            if (v.isBlank()) {
                texts.emplace_back();
            } else if (v.isText()) {
                texts.emplace_back(v.textView());
            } else if (v.isNumber()) {
                const double x = v.asNumber();
                // Infinity and NaN bypass numberLabel, whose formats and magnitude tests are meant
                // for finite numbers.
                texts.push_back(std::isfinite(x) ? numberLabel(x) : Value::generalString(x));
            } else {
                texts.push_back(v.description());
            }
            values.push_back(v.isNumber() && std::isfinite(v.asNumber()) ? std::optional(v.asNumber()) : std::nullopt);
        }
    }

    // The first cell of the name reference wins if it is not blank, then the name in the spec. If
    // the result is empty, the 1-based position is used: i = 0 gives "Series 1". A numeric name
    // takes the general form, so the axis number format has no effect on it.
    std::string name(const SeriesSpec& s, std::size_t i) const {
        std::string out = s.name;
        if (s.nameRef) {
            const std::vector<Value> v = source.values(*s.nameRef);
            if (!v.empty() && !v.front().isBlank()) {
                const Value& first = v.front();
                out = first.isText()     ? std::string(first.textView())
                      : first.isNumber() ? Value::generalString(first.asNumber())
                                         : first.description();
            }
        }
        return out.empty() ? "Series " + std::to_string(i + 1) : out;
    }

    // Needs s.values to be filled already, since the amounts are sized by them and, except for
    // custom ones, derived from them.
    void errorBars(const ErrorBarSpec& e, SeriesData& s) {
        const std::size_t n = s.values.size();
        Numbers plus(n), minus(n);
        // Applies one rule to both sides. A gap in the values stays a gap in the amounts.
        auto fill = [&](auto amount) {
            for (std::size_t i = 0; i < n; ++i)
                if (s.values[i]) plus[i] = amount(*s.values[i]);
            minus = plus;
        };
        const double value = std::isfinite(e.value) ? e.value : 0;
        switch (e.kind) {
            case ErrorBarKind::fixed:
                fill([&](double) { return std::fabs(value); });
                break;
            case ErrorBarKind::percent:
                // The amount is taken from the size of the value: v = -50 at 10 percent gives 500
                // / 100 = 5.
                fill([&](double v) { return std::fabs(v * value) / 100; });
                break;
            case ErrorBarKind::stddev:
            case ErrorBarKind::stderr_: {
                const std::vector<double> finite = s.finiteValues();
                double spread = ChartStats::standardDeviation(finite, 1);
                // The standard error divides by the root of the count: a deviation of 6 over 9
                // values gives 2. The minimum of 1 avoids dividing by zero when there are no
                // values.
                if (e.kind == ErrorBarKind::stderr_)
                    spread /= std::sqrt(static_cast<double>(std::max<std::size_t>(finite.size(), 1)));
                // If no finite spread exists, both sides stay absent. The configured value acts as
                // a multiplier, so 2 draws two deviations.
                if (std::isfinite(spread)) fill([&](double) { return std::fabs(value) * spread; });
                break;
            }
            case ErrorBarKind::custom: {
                const Numbers p = numbers(e.plus);
                // Without a reference for the minus side, the plus amounts serve both sides. They
                // are reused rather than read again, so their skipped cells count once.
                const Numbers m = e.minus ? numbers(e.minus) : p;
                for (std::size_t i = 0; i < n; ++i) {
                    // Lists shorter than the values leave the remaining amounts absent, and longer
                    // ones are cut off.
                    if (i < p.size() && p[i]) plus[i] = std::fabs(*p[i]);
                    if (i < m.size() && m[i]) minus[i] = std::fabs(*m[i]);
                }
                break;
            }
        }
        // Done last, so it holds for all kinds: a one-sided direction blanks the other side but
        // keeps its length.
        if (e.direction == ErrorBarDirection::plus) minus.assign(n, std::nullopt);
        if (e.direction == ErrorBarDirection::minus) plus.assign(n, std::nullopt);
        s.errorPlus = std::move(plus);
        s.errorMinus = std::move(minus);
    }

    // One series with a value reference is taken as a two-dimensional block. Otherwise each series
    // gives one row.
    void matrix(ChartData& d) {
        if (spec.series.size() == 1 && spec.series[0].values) {
            const auto [rows, cols] = source.shape(*spec.series[0].values);
            const Numbers flat = numbers(spec.series[0].values);
            // Comparing by division first shows that rows * cols cannot exceed the value count, so
            // the product after it cannot overflow. A shape that does not match the count leaves
            // the matrix empty.
            if (rows >= 1 && cols >= 1 && static_cast<std::size_t>(rows) <= flat.size() / static_cast<std::size_t>(cols) &&
                static_cast<std::size_t>(rows * cols) == flat.size())
                for (std::int64_t r = 0; r < rows; ++r)
                    d.matrix.emplace_back(flat.begin() + r * cols, flat.begin() + (r + 1) * cols);
        } else {
            std::size_t longest = 0;
            for (const SeriesSpec& s : spec.series) {
                d.matrix.push_back(numbers(s.values));
                longest = std::max(longest, d.matrix.back().size());
            }
            // Pads shorter rows with gaps at the end so the matrix is rectangular: rows of 3 and 5
            // both become 5 long.
            for (auto& row : d.matrix) row.resize(longest);
            const bool named = std::any_of(spec.series.begin(), spec.series.end(),
                                           [](const SeriesSpec& s) { return !s.name.empty() || s.nameRef; });
            // Series names stand in only when no row labels were read and at least one series is
            // named. An unnamed one among them appears by its number.
            if (d.rowLabels.empty() && named)
                for (const SeriesData& s : d.series) d.rowLabels.push_back(s.name);
        }
        // Series without data still add empty rows above, so a matrix without columns is reduced
        // to no matrix at all.
        if (d.matrix.empty() || d.matrix[0].empty()) d.matrix.clear();
    }
};

}  // namespace

ChartData ChartData::resolve(const ChartSpec& spec, const ChartDataSource& source, const LabelFormatter& formatter) {
    ChartData d;
    Resolver r{spec, source, formatter};
    // Both flags are set before the first labels call, which formats numeric categories with them.
    d.date1904 = r.date1904 = source.date1904();
    r.dateCategories = spec.xAxis.scale == AxisScale::date || spec.kind == ChartKind::timeSeries;
    r.labels(spec.categories, d.categories, d.categoryValues);
    r.labels(spec.rowLabels, d.rowLabels, d.rowValues);
    const bool matrixKind = isMatrix(spec.kind);
    for (std::size_t i = 0; i < spec.series.size(); ++i) {
        const SeriesSpec& s = spec.series[i];
        SeriesData sd;
        sd.name = r.name(s, i);
        // For matrix kinds the same references are read by matrix below. Reading them here as well
        // would count their skipped cells twice.
        if (!matrixKind) sd.values = r.numbers(s.values);
        sd.x = r.numbers(s.x);
        sd.size = r.numbers(s.size);
        sd.open = r.numbers(s.open);
        sd.high = r.numbers(s.high);
        sd.low = r.numbers(s.low);
        sd.close = r.numbers(s.close);
        sd.lower = r.numbers(s.lower);
        sd.upper = r.numbers(s.upper);
        if (s.categories) r.labels(s.categories, sd.categories, sd.categoryValues);
        if (s.errorBars) r.errorBars(*s.errorBars, sd);
        d.series.push_back(std::move(sd));
    }
    // Runs after the loop because it may take row labels from the finished d.series.
    if (matrixKind) r.matrix(d);
    // Copied last, since matrix can still add to the count.
    d.skippedCells = r.skipped;
    return d;
}

std::vector<std::string> ChartData::seriesNames(const ChartSpec& spec, const ChartDataSource& source) {
    // Resolver keeps a reference to the formatter, so the empty one needs a named object that
    // lives as long as r. Names never use it.
    const LabelFormatter none;
    const Resolver r{spec, source, none};
    std::vector<std::string> out;
    out.reserve(spec.series.size());
    for (std::size_t i = 0; i < spec.series.size(); ++i) out.push_back(r.name(spec.series[i], i));
    return out;
}

}  // namespace DiduzCharts
