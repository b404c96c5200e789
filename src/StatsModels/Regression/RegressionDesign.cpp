/*
 * Turns the column choices of a form into the outcome vector, design matrix and extra columns that
 * the regression tools pass to their solvers. build() first settles the role of each column, then
 * finds the rows complete in all of them, checks size limits, and only then copies data. The
 * vectors it returns are cut to the same list of rows, which is kept so that results can be put
 * back in place. notes() later reports the dropped rows and the reference levels from that stored
 * state.
 */
#include "StatsModels/Regression/RegressionDesign.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "AnalysisKit/Model/Caps.hpp"
#include "Statistics/Regression/Design.hpp"
#include "StatsModels/Support.hpp"

namespace StatsModels {

using AnalysisKit::DataColumn;

namespace {

// The field's chosen columns inside the frame, in sheet order, without `except`.
std::vector<const DataColumn*> chosen(const AnalysisKit::ToolInput& input, std::string_view id, std::int64_t except) {
    auto out = input.columns(id, "data", 0);
    std::erase_if(out, [&](const DataColumn* c) { return c->index == except; });
    return out;
}

// Picks the entries at the given rows, in that order: {5, 6, 7, 8} at {0, 2} gives {5, 7}. Nothing
// is bounds-checked here; callers pass rows that build() has already tested against the same
// column.
template <class T>
std::vector<T> at(const std::vector<T>& values, const std::vector<std::int64_t>& rows) {
    std::vector<T> out;
    out.reserve(rows.size());
    for (std::int64_t r : rows) out.push_back(values[static_cast<std::size_t>(r)]);
    return out;
}

}  // namespace

// Throws ToolError when a choice or the data can't give a usable design, so a returned object has
// a y, at least one regressor column and at least three rows.
RegressionDesign RegressionDesign::build(const AnalysisKit::ToolInput& input, const Fields& fields) {
    RegressionDesign d;
    d.frame = input.frame("data");
    const DataColumn* y = input.optionalColumn(fields.y, "data");
    if (!y) throw ToolError(T("Choose a column for every required field."));

    std::vector<const DataColumn*> categorical;
    if (!fields.categorical.empty()) categorical = chosen(input, fields.categorical, y->index);
    std::vector<std::pair<std::string, const DataColumn*>> numericExtras, labelExtras;
    // Extras that aren't chosen are skipped, not reported. Callers that need one must look up its
    // id in the result.
    for (auto id : fields.numericExtras)
        if (const auto* c = input.optionalColumn(id, "data")) numericExtras.emplace_back(std::string(id), c);
    for (auto id : fields.labelExtras)
        if (const auto* c = input.optionalColumn(id, "data")) labelExtras.emplace_back(std::string(id), c);

    // A column has one role only, and the other roles win over that of numeric regressor. With y
    // at 6, a categorical at 2 and x = {1, 2, 6}, only column 1 stays numeric.
    std::set<std::int64_t> excluded{y->index};
    for (const auto* c : categorical) excluded.insert(c->index);
    for (const auto& [id, c] : numericExtras) excluded.insert(c->index);
    for (const auto& [id, c] : labelExtras) excluded.insert(c->index);
    std::vector<const DataColumn*> numeric;
    for (const auto* c : chosen(input, fields.x, -1))
        if (!excluded.contains(c->index)) numeric.push_back(c);
    if (numeric.empty() && categorical.empty())
        throw ToolError(T("Choose at least one regressor other than the dependent variable."));

    // Labels are read once per column; a used row needs a label in every categorical and label extra.
    // Reading a large design takes a while: Cancel is looked at every few thousand rows.
    const auto poll = [&input] { input.checkCancelled(); };
    // catLabels[i] belongs to categorical[i] and extraLabels[i] to labelExtras[i]; the loops below
    // depend on this shared order.
    std::vector<std::vector<std::string>> catLabels, extraLabels;
    for (const auto* c : categorical) catLabels.push_back(c->labels(poll));
    for (const auto& [id, c] : labelExtras) extraLabels.push_back(c->labels(poll));
    const std::int64_t n = d.frame.rowCount();
    // A column can be shorter than the frame, so a row beyond its end counts as missing, just like
    // NaN or infinity.
    auto number = [](const DataColumn& c, std::int64_t r) {
        return r < c.count() && std::isfinite(c.numbers[static_cast<std::size_t>(r)]);
    };
    auto label = [](const std::vector<std::string>& l, std::int64_t r) {
        return r < static_cast<std::int64_t>(l.size()) && !l[static_cast<std::size_t>(r)].empty();
    };
    // A row is kept only if every chosen column has a value in it. Once one test fails, the used
    // condition skips the remaining ones. Rows are appended in ascending order.
    for (std::int64_t r = 0; r < n; ++r) {
        if (r % 8192 == 8191) poll();
        bool used = number(*y, r);
        for (std::size_t i = 0; used && i < numeric.size(); ++i) used = number(*numeric[i], r);
        for (std::size_t i = 0; used && i < catLabels.size(); ++i) used = label(catLabels[i], r);
        for (std::size_t i = 0; used && i < numericExtras.size(); ++i) used = number(*numericExtras[i].second, r);
        for (std::size_t i = 0; used && i < extraLabels.size(); ++i) used = label(extraLabels[i], r);
        if (used) d.rows.push_back(r);
    }
    const auto used = static_cast<std::int64_t>(d.rows.size());
    if (used < 3) throw ToolError(T("Only %d complete rows: not enough observations.", {}, {used}));

    // Size caps before any matrix is allocated: levels per categorical column, then n·p.
    std::vector<std::vector<std::string>> usedLabels;
    std::int64_t p = static_cast<std::int64_t>(numeric.size());
    for (std::size_t i = 0; i < categorical.size(); ++i) {
        usedLabels.push_back(at(catLabels[i], d.rows));
        // Levels are counted in the used rows only; one that occurs solely in dropped rows would
        // otherwise give a column of zeros.
        const auto levels = static_cast<std::int64_t>(std::set<std::string>(usedLabels.back().begin(), usedLabels.back().end()).size());
        if (levels < 2)
            throw ToolError(T("The categorical regressor “%@” has a single level in the rows used.", {categorical[i]->name}));
        if (levels > AnalysisKit::Caps::levelsPerRegressor)
            throw ToolError(T("The categorical regressor “%@” has %d levels; at most %d are allowed.", {categorical[i]->name},
                              {levels, AnalysisKit::Caps::levelsPerRegressor}));
        // The reference level gets no column of its own, so three levels add two columns.
        p += levels - 1;
    }
    // For example, 120 rows with two numeric regressors and one four-level categorical make 120 *
    // (2 + 3) = 600 cells.
    if (used * p > AnalysisKit::Caps::designCells)
        throw ToolError(T("The design has more than 50,000,000 cells; choose fewer rows or regressors."));

    poll();
    // Numeric columns go in before categorical ones, and this order fixes both the matrix columns
    // and their names.
    Statistics::DesignBuilder builder;
    for (const auto* c : numeric) builder.addNumeric(c->name, at(c->numbers, d.rows));
    for (std::size_t i = 0; i < categorical.size(); ++i) {
        // No reference level is named here, so the one in use is read back from the builder for
        // notes().
        builder.addCategorical(categorical[i]->name, usedLabels[i], true, std::nullopt);
        const auto& b = builder.baselines();
        const auto it = b.find(categorical[i]->name);
        d.baselines.emplace_back(categorical[i]->name, it == b.end() ? std::string() : it->second);
    }
    d.yName = y->name;
    // y, x and the extras are all cut with d.rows, so entry k of each describes frame row
    // d.rows[k].
    d.y = at(y->numbers, d.rows);
    d.x = builder.matrix();
    d.names = builder.names();
    for (const auto& [id, c] : numericExtras) d.numericExtras[id] = at(c->numbers, d.rows);
    for (std::size_t i = 0; i < labelExtras.size(); ++i) {
        d.labelExtras[labelExtras[i].first] = at(extraLabels[i], d.rows);
        d.labelExtraNames[labelExtras[i].first] = labelExtras[i].second->name;
    }
    return d;
}

// Starts with the count of used against total rows, then adds a sentence per categorical
// regressor, in the order they entered the design.
std::vector<std::string> RegressionDesign::notes() const {
    std::vector<std::string> out{Sup::listwiseNote(static_cast<std::int64_t>(rows.size()), frame.rowCount())};
    for (const auto& [name, level] : baselines)
        out.push_back(T("“%@” enters as indicator variables; reference level: %@.", {name, level}));
    return out;
}

}  // namespace StatsModels
