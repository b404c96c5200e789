/*
 * Turns a tool's form input into checked numeric data, and finished figures into notes, decisions
 * and write-back actions. A single-series tool first extracts its series; the row positions kept
 * there then select the matching x positions, so values and axis have the same length. Tools
 * working on several columns get their complete rows as a matrix instead. Too little or constant
 * data ends in a ToolError with a localized message, while milder conditions such as skipped rows
 * come back as notes.
 */
#include "StatsModels/Support.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "AnalysisKit/Model/Caps.hpp"
#include "AnalysisKit/Model/ReportWriter.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Descriptive/Moments.hpp"

namespace StatsModels {

using namespace AnalysisKit;

const Bundle& bundle() {
    static const Bundle b("StatsModels");
    return b;
}

// Placeholders draw on two lists, %@ on the texts and %d on the numbers, so each list must follow
// the order of its own placeholders in the key.
std::string T(std::string_view key, std::vector<std::string> texts, std::vector<std::int64_t> numbers) {
    return AnalysisLocalization::format(key, bundle(), texts, numbers);
}

namespace Sup {

// Keeps the values that are not NaN and, in step with them, their row positions: 5, NaN, 7 gives
// values 5, 7 and rows 0, 2. Callers can rely on at least `minimum` values, since fewer throws.
Series series(const ToolInput& input, std::string_view field, std::int64_t minimum) {
    const auto& frame = input.frame("data");
    const auto& column = input.column(field, "data");
    Series s{column.name, {}, {}, frame};
    for (std::size_t i = 0; i < column.numbers.size(); ++i)
        if (!std::isnan(column.numbers[i])) {
            s.values.push_back(column.numbers[i]);
            s.rows.push_back(static_cast<std::int64_t>(i));
        }
    if (static_cast<std::int64_t>(s.values.size()) < minimum)
        throw ToolError(T("“%@” has %d numeric observations; at least %d are needed.", {column.name},
                          {static_cast<std::int64_t>(s.values.size()), minimum}));
    return s;
}

std::optional<std::string> blankSquareNote(const std::string& what, double shown,
                                           const std::vector<double>& residuals) {
    if (std::isfinite(shown)) return std::nullopt;
    std::vector<double> finite;
    for (double e : residuals)
        if (std::isfinite(e)) finite.push_back(e);
    // The squares are summed on rescaled residuals, because a residual of 1e200 would square to
    // 1e400, past the range of a double.
    const Statistics::Scaling::NearOne near(finite);
    double squares = 0;
    for (double e : near.data) squares += e * e;
    // Residuals that are all zero or absent leave no figure to explain, so there is no note.
    if (!(squares > 0) || !std::isfinite(squares)) return std::nullopt;
    // Scaling values by a power of two scales their squares by twice that power, so this is the
    // binary exponent of the unscaled sum. Its sign tells at which end of the range the figure was
    // lost.
    if (std::ilogb(squares) + 2 * near.shift > 0)
        return T("The %@ is beyond the largest number a cell holds (about 1.8E+308) and is left blank.",
                 {what});
    return T(
        "The %@ is below the smallest number a cell holds to its digits (about 2.2E-308) and is left blank.",
        {what});
}

std::optional<std::string> droppedNote(const Series& s) {
    const std::int64_t dropped = s.frame.rowCount() - static_cast<std::int64_t>(s.rows.size());
    if (dropped < 1) return std::nullopt;
    return T("%d rows without a number were skipped; the remaining %d observations are treated as equally spaced.", {},
             {dropped, static_cast<std::int64_t>(s.values.size())});
}

// Uses the chosen column only if it has a number for each kept row and these rise strictly;
// otherwise the axis becomes observation numbers. For example 10, 20, 20 fails at the third value,
// and the whole column is given up for 1, 2, 3.
Axis axis(const ToolInput& input, std::string_view field, const std::vector<std::int64_t>& rows) {
    if (const auto* c = input.optionalColumn(field, "data")) {
        Axis a{{}, c->name, true};
        bool ok = true;
        for (std::int64_t r : rows) {
            const double x = r < c->count() ? c->numbers[static_cast<std::size_t>(r)] : NAN;
            if (std::isnan(x) || (!a.values.empty() && !(x > a.values.back()))) {
                ok = false;
                break;
            }
            a.values.push_back(x);
            // A single value that is fractional or outside 20000 to 80000 makes the whole axis
            // plain numbers instead of dates.
            if (!(std::round(x) == x && x >= 20000 && x <= 80000)) a.isDate = false;
        }
        if (ok) return a;
    }
    Axis a{{}, T("Observation"), false};
    for (std::size_t i = 0; i < rows.size(); ++i) a.values.push_back(static_cast<double>(i + 1));
    return a;
}

std::vector<double> Axis::extended(std::int64_t count) const {
    std::vector<double> out;
    const std::size_t n = values.size();
    if (n == 0 || count <= 0) return out;
    const double last = values.back();
    if (isDate && n > 2) {
        std::vector<DiduzCore::DateSerial::CivilDate> dates;
        for (double v : values) dates.push_back(DiduzCore::DateSerial::components(v, false));
        auto months = [](const DiduzCore::DateSerial::CivilDate& d) { return d.year * 12 + (d.month - 1); };
        // The first two dates set the gap in months, and the rest must repeat both it and the day
        // of the month. 15 January, 15 April and 15 July give g = 3 and continue on 15 October; 31
        // January, 28 February, 31 March fails on the day and takes the fixed step below.
        const std::int64_t g = months(dates[1]) - months(dates[0]);
        bool monthly = g > 0;
        for (std::size_t i = 1; i < n && monthly; ++i)
            monthly = months(dates[i]) - months(dates[i - 1]) == g && dates[i].day == dates[0].day;
        if (monthly) {
            const std::int64_t base = months(dates.back());
            for (std::int64_t k = 1; k <= count; ++k) {
                // Counting in months lets the year roll over by itself: December 2023 is 2023 * 12
                // + 11 = 24287, and 24288 splits into year 2024 and month 1.
                const std::int64_t index = base + k * g;
                out.push_back(DiduzCore::DateSerial::serial(index / 12, index % 12 + 1, dates[0].day, false));
            }
            return out;
        }
    }
    // The last gap is repeated, not an average: 1, 2, 4 continues with 6 and 8. A single value has
    // no gap and steps by 1.
    const double step = n == 1 ? 1 : last - values[n - 2];
    for (std::int64_t k = 1; k <= count; ++k) out.push_back(last + static_cast<double>(k) * step);
    return out;
}

MatrixData matrix(const ToolInput& input, std::string_view field, std::int64_t atLeast, bool standardize) {
    MatrixData out;
    out.frame = input.frame("data");
    const auto cols = input.columns(field, "data", atLeast);
    if (static_cast<std::int64_t>(cols.size()) > Caps::multivariateVariables)
        throw ToolError(T("Choose at most %d variables.", {}, {Caps::multivariateVariables}));
    std::vector<std::vector<double>> numbers;
    for (const auto* c : cols) {
        numbers.push_back(c->numbers);
        out.names.push_back(c->name);
    }
    // A row that lacks a value in one column is dropped from all of them, which keeps the columns
    // aligned with each other.
    auto kept = DataFrame::listwise(numbers);
    if (kept.rows.size() < 2) throw ToolError(T("At least two complete rows are needed."));
    if (standardize)
        for (std::size_t i = 0; i < kept.columns.size(); ++i) {
            // z-scores do not depend on the unit: a power of two (exact) brings the values near 1 first, so
            // that the spread of values near the largest double does not overflow.
            auto& column = kept.columns[i];
            double largest = 0;
            for (double x : column) largest = std::max(largest, std::fabs(x));
            // An all-zero column has no exponent to scale by, so it stays as it is and is rejected
            // as constant below. A largest value of 1e300 has exponent 996 and comes down to about
            // 1.5.
            if (largest > 0 && std::isfinite(largest))
                for (double& x : column) x = std::ldexp(x, -std::ilogb(largest));
            const double s = Statistics::Descriptive::standardDeviation(kept.columns[i], true);
            // Checked before the z-scores are formed, as they divide by this deviation; !(s > 0)
            // also catches NaN.
            if (!(s > 0) || !std::isfinite(s)) throw ToolError(T("“%@” is constant and cannot be standardized.", {out.names[i]}));
            kept.columns[i] = Statistics::Descriptive::standardized(kept.columns[i], true);
        }
    out.columns = std::move(kept.columns);
    out.rows = std::move(kept.rows);
    return out;
}

std::string listwiseNote(std::int64_t used, std::int64_t of) {
    return used == of ? T("All %d rows were used.", {}, {used})
                      : T("Listwise deletion: %d of %d rows are complete and were used.", {}, {used, of});
}

Codes codes(const std::vector<std::string>& labels) {
    Codes out;
    std::unordered_map<std::string, std::int64_t> seen;
    out.codes.reserve(labels.size());
    for (const auto& l : labels) {
        // The next free code is the current number of levels, so a new label's code equals its
        // index in `levels`, and a repeated label keeps its first code. Labels b, a, b give codes
        // 0, 1, 0 and levels b, a.
        auto [it, fresh] = seen.try_emplace(l, static_cast<std::int64_t>(out.levels.size()));
        if (fresh) out.levels.push_back(l);
        out.codes.push_back(it->second);
    }
    return out;
}

double level(const FormValues& v, std::string_view id) {
    const double x = v.number(id);
    // Finiteness is tested first because clamp would let NaN through. The level is a fraction, so
    // 95 would become 0.9999, not 95 %.
    return std::isfinite(x) ? std::clamp(x, 0.5, 0.9999) : 0.95;
}

double alpha(const FormValues& v) {
    const double x = v.number("alpha");
    return std::isfinite(x) ? std::clamp(x, 0.0001, 0.5) : 0.05;
}

FormField alternativeField() {
    return FormField::choice("alternative", T("Alternative hypothesis"),
                             {{"twoSided", T("Two-sided")}, {"less", T("Less (lower tail)")}, {"greater", T("Greater (upper tail)")}},
                             "twoSided");
}

Statistics::Alternative alternative(const FormValues& v) {
    const std::string a = v.choice("alternative");
    if (a == "less") return Statistics::Alternative::less;
    if (a == "greater") return Statistics::Alternative::greater;
    return Statistics::Alternative::twoSided;
}

Value decision(std::optional<double> p, double alpha) {
    // A missing p-value gives a blank cell instead of a verdict. The comparison below is strict,
    // so p = 0.05 at α = 0.05 does not reject.
    if (!p || !std::isfinite(*p)) return Value::blank();
    return Value::text(*p < alpha ? T("Reject H₀") : T("Fail to reject H₀"));
}

ResultAction writeColumns(std::string id, std::string title, DataFrame frame, std::vector<std::string> names,
                          std::vector<std::vector<Value>> columns) {
    // The label needs its own copy before `title` is moved from in the call below.
    std::string label = title;
    return writeColumns(std::move(id), std::move(title), std::move(label), std::move(frame), std::move(names), std::move(columns));
}

ResultAction writeColumns(std::string id, std::string title, std::string label, DataFrame frame, std::vector<std::string> names,
                          std::vector<std::vector<Value>> columns) {
    ResultAction a;
    a.id = std::move(id);
    a.title = std::move(title);
    a.systemImage = "tablecells.badge.ellipsis";
    a.help = T("Adds the columns to the right of the data range. One step to undo.");
    // Creating the action writes nothing. The lambda owns the label, frame, names and columns, so
    // they outlive the tool run and are still there when the action is performed.
    a.perform = [label = std::move(label), frame = std::move(frame), names = std::move(names),
                 columns = std::move(columns)](DiduzUI::WorkbookSession& session) -> std::optional<std::string> {
        auto range = ReportWriter::appendColumns(session, label, frame, names, columns);
        if (!range) throw ToolError(T("The columns could not be written."));
        return T("Columns written to %@",
                 {DiduzCore::FormulaPrinter::qualified(frame.sheetName, range->a1())});
    };
    return a;
}

}  // namespace Sup

}  // namespace StatsModels
