/*
 * Tests two factors from either of two layouts: a plain table with one value per cell, or a list
 * of values with two factor columns. run() brings each layout into a nested array indexed by row
 * level and then column level, and fills rowLevels and colLevels in that same order. The two
 * analyses return the same result type, so the tables, the F sentences and the chart below are
 * shared. Sizes are checked against the cell cap before the full array is built, and a design with
 * missing or unequal cells is refused.
 */
#include <map>
#include <set>
#include <unordered_map>

#include "AnalysisKit/Model/Caps.hpp"
#include "AnalysisKit/Model/ChartKit.hpp"
#include "AnalysisKit/Model/Interpretation.hpp"
#include "StatsBasic/Compare/AnovaSupport.hpp"
#include "StatsBasic/StatsBasicTools.hpp"
#include "StatsBasic/Support.hpp"

namespace StatsBasic::TwoWayAnovaTool {

using namespace AnalysisKit;

namespace {

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "compare.anova-twoway";
    d.title = T("Two-Way ANOVA");
    d.group = T("Compare");
    d.systemImage = "square.grid.2x2";
    d.summary = T("Tests the effects of two factors, without replication (one value per cell) or with balanced replication.");
    // Shared by the three column fields, so they appear together. run() makes the same comparison
    // with "replicated", and any other value means the plain table.
    const auto replicated = [](const FormValues& v) { return v.text("design") == "replicated"; };
    d.fields = {FormField::choice("design", T("Design"),
                                  {{"table", T("Without replication (table of values)")},
                                   {"replicated", T("With replication (value and two factor columns)")}}),
                FormField::range("data", T("Data range")),
                FormField::column("value", T("Value column"), "data", true, false, std::nullopt, std::nullopt, replicated),
                FormField::column("factorA", T("Factor A (rows)"), "data", false, false, std::nullopt, std::nullopt, replicated),
                FormField::column("factorB", T("Factor B (columns)"), "data", false, false, std::nullopt, std::nullopt, replicated),
                FormField::alpha(T("Significance level α"))};
    d.info = {T("Without replication: every numeric column is a level of the column factor and every row a level of the row factor; the interaction cannot be separated from the error."),
              T("With replication: fixed-effects F tests against the within-cell mean square; the design must be balanced (the same number, at least 2, of observations in every cell)."),
              T("Unbalanced designs are not supported (they need Type II/III sums of squares): use the regression tool with categorical dummies instead.")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setChoice("design", "table");
        v.setRange("data", "Groups!H1:K4", true);
    };
    return d;
}

}  // namespace

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const double alpha = input.values.number("alpha");
    Common::checkAlpha(alpha);
    const auto& frame = input.frame("data");
    // Fallback names. The table design replaces rowName when it finds a label column and keeps
    // "Columns"; the replicated design replaces both.
    std::string rowName = T("Rows"), colName = T("Columns");
    std::string subtitle = Common::source(frame);
    std::vector<std::string> rowLevels, colLevels;
    Statistics::AnovaResult result;
    const bool replicated = input.values.text("design") == "replicated";
    if (!replicated) {
        std::vector<const DataColumn*> numeric;
        // Points into frame.columns, as the entries of numeric do, so no column data is copied for
        // the selection.
        const DataColumn* labels = nullptr;
        // Numeric columns become the levels of the column factor. The first other column holding
        // more texts than numbers supplies the row names; further columns of that kind take no
        // part in the analysis.
        for (const auto& c : frame.columns) {
            if (c.isNumeric()) numeric.push_back(&c);
            else if (!labels && c.textCount > c.numericCount) labels = &c;
        }
        if (numeric.size() < 2) throw ToolError(T("The table needs at least two numeric columns."));
        for (const auto* c : numeric)
            if (c->missingCount() > 0)
                throw ToolError(T("The table contains missing values; two-way ANOVA without replication needs one value in every cell."));
        // Counted in 64 bits and before the matrix is filled: 200 rows by 5 numeric columns are
        // 1000 cells.
        if (frame.rowCount() * static_cast<std::int64_t>(numeric.size()) > Caps::twoWayCells)
            throw ToolError(T("A two-way table is limited to %d cells.", {}, {Caps::twoWayCells}));
        for (const auto* c : numeric) colLevels.push_back(c->name);
        const auto texts = labels ? labels->labels() : std::vector<std::string>{};
        std::vector<std::vector<double>> matrix;
        for (std::int64_t i = 0; i < frame.rowCount(); ++i) {
            const auto r = static_cast<std::size_t>(i);
            // A row without a usable label is named by its position counted from 1, so the first
            // becomes "Row 1". With no label column texts is empty, and the size test sends every
            // row to this fallback.
            rowLevels.push_back(r < texts.size() && !texts[r].empty() ? texts[r] : T("Row %d", {}, {i + 1}));
            std::vector<double> row;
            for (const auto* c : numeric) row.push_back(c->numbers[r]);
            matrix.push_back(std::move(row));
        }
        result = Statistics::Inference::twoWayANOVA(matrix);
        if (labels) rowName = labels->name;
    } else {
        const auto& value = input.column("value", "data");
        const auto& a = input.column("factorA", "data");
        const auto& b = input.column("factorB", "data");
        // Using one column twice would make a factor repeat the other or depend on the values
        // themselves.
        if (value.index == a.index || value.index == b.index || a.index == b.index) throw ToolError(T("Choose three different columns."));
        const auto la = a.labels(), lb = b.labels();
        // The pairs seen and their observations, kept sparse: the dense A × B list is made only once the
        // sizes have passed the cap and the design has proved balanced.
        std::unordered_map<std::string, std::size_t> aAt, bAt;
        std::map<std::pair<std::size_t, std::size_t>, std::vector<double>> cells;
        std::int64_t skipped = 0;
        for (std::size_t i = 0; i < value.numbers.size(); ++i) {
            const double x = value.numbers[i];
            // A row counts only with a number and both labels. The length tests come before la[i]
            // and lb[i] are read, since the label lists are indexed by a position taken from the
            // value column.
            if (std::isnan(x) || i >= la.size() || i >= lb.size() || la[i].empty() || lb[i].empty()) {
                ++skipped;
                continue;
            }
            // The current size is the index a new level would get. emplace keeps an existing
            // entry, so the labels low, high, low give 0, 1, 0, and the name is appended just when
            // the entry is new. This keeps each index equal to the level's place in the list, in
            // order of first appearance.
            auto ai = aAt.emplace(la[i], rowLevels.size());
            if (ai.second) rowLevels.push_back(la[i]);
            auto bi = bAt.emplace(lb[i], colLevels.size());
            if (bi.second) colLevels.push_back(lb[i]);
            cells[{ai.first->second, bi.first->second}].push_back(x);
        }
        if (rowLevels.size() < 2 || colLevels.size() < 2) throw ToolError(T("Each factor needs at least two levels."));
        const auto combinations = static_cast<std::int64_t>(rowLevels.size()) * static_cast<std::int64_t>(colLevels.size());
        if (combinations > Caps::twoWayCells) throw ToolError(T("A two-way table is limited to %d cells.", {}, {Caps::twoWayCells}));
        // The distinct cell sizes decide on balance. Cells of 3, 3 and 2 observations give {2, 3},
        // which is refused, and the ordered set supplies the smallest and largest count for the
        // message. One entry of at least 2 is what passes.
        std::set<std::size_t> sizes;
        for (const auto& [key, obs] : cells) sizes.insert(obs.size());
        if (static_cast<std::int64_t>(cells.size()) < combinations) sizes.insert(0);  // a combination never seen
        // Checked before the balance test because a single observation everywhere is balanced, yet
        // leaves no variation within cells to measure the error by.
        if (sizes.size() == 1 && *sizes.begin() < 2)
            throw ToolError(T("Every cell holds a single observation: use the design without replication."));
        if (sizes.size() != 1)
            throw ToolError(T("The design is unbalanced (cells hold between %d and %d observations). Unbalanced two-way ANOVA is not "
                              "supported; use the regression tool with categorical dummies.",
                              {}, {static_cast<std::int64_t>(*sizes.begin()), static_cast<std::int64_t>(*sizes.rbegin())}));
        // By now each combination is known to occur, so no cell of the array stays empty. The
        // observations are moved out, and cells is not used afterwards.
        std::vector<std::vector<std::vector<double>>> layout(rowLevels.size(), std::vector<std::vector<double>>(colLevels.size()));
        for (auto& [key, obs] : cells) layout[key.first][key.second] = std::move(obs);
        result = Statistics::Inference::twoWayANOVAReplicated(layout);
        rowName = a.name;
        colName = b.name;
        subtitle += " — " + value.name + " ~ " + a.name + " × " + b.name;
        if (skipped > 0) subtitle += " · " + T("%d rows skipped", {}, {skipped});
    }
    const std::string_view locale = input.locale;
    // The error row is called "Within" with replication and "Error" without. Its degrees of
    // freedom are the second number in every F(…, …) below.
    double errorDf = NAN;
    if (auto w = result.row("Within")) errorDf = w->df;
    else if (auto e = result.row("Error")) errorDf = e->df;
    std::vector<ResultBlock> blocks{{AnovaSupport::table(result, rowName, colName)}};
    // The source strings are the row names of the analysis and serve for lookup; label and null
    // are the wording shown.
    const struct {
        const char* source;
        std::string label, null;
    } effects[] = {{"Rows", rowName, T("the means of all levels of %@ are equal", {rowName})},
                   {"Columns", colName, T("the means of all levels of %@ are equal", {colName})},
                   {"Interaction", T("Interaction"), T("there is no interaction between the two factors")}};
    // An effect without a row, an F or a p-value gets no sentence. This lets one list serve both
    // designs, as an interaction cannot be tested with one value per cell.
    for (const auto& e : effects) {
        const auto row = result.row(e.source);
        if (!row || !row->f || !row->pValue) continue;
        blocks.push_back(ResultBlock::interpretation(
            T("%@: F(%@, %@) = %@. ", {e.label, Fmt::df(row->df, locale), Fmt::df(errorDf, locale), Fmt::fixed(*row->f, 4, true, locale)}) +
            Interpret::decision(*row->pValue, alpha, e.null, locale)));
    }
    auto summaries = result.groups;
    // The group summaries are taken to list the row levels first and then the column levels, and
    // are renamed by position. With 3 row levels, summary 4 takes colLevels[1]. A position past
    // both lists keeps the label it came with.
    for (std::size_t j = 0; j < summaries.size(); ++j)
        summaries[j].label = j < rowLevels.size() ? rowLevels[j]
                                                  : (j - rowLevels.size() < colLevels.size() ? colLevels[j - rowLevels.size()] : summaries[j].label);
    // Limited to the number of summaries so that the iterators formed from it cannot pass the end.
    // The first part goes to the row factor's table, the rest to the column factor's.
    const std::size_t split = std::min(rowLevels.size(), summaries.size());
    blocks.push_back({AnovaSupport::groupTable({summaries.begin(), summaries.begin() + static_cast<std::ptrdiff_t>(split)},
                                               T("Levels of %@", {rowName}))});
    blocks.push_back({AnovaSupport::groupTable({summaries.begin() + static_cast<std::ptrdiff_t>(split), summaries.end()},
                                               T("Levels of %@", {colName}))});
    // Both factors share one chart, in the order of the summaries: row levels first, then column
    // levels.
    std::vector<std::string> categories;
    std::vector<double> means;
    for (const auto& g : summaries) {
        categories.push_back(g.label);
        means.push_back(g.mean);
    }
    blocks.push_back({ChartBlock{T("Level means"), ChartKit::columns(categories, {{T("Mean"), means}}, "", T("Mean"), std::nullopt, ""),
                                 T("Bars of the mean of each level: %d levels of %@ and %d levels of %@.", {rowName, colName},
                                   {static_cast<std::int64_t>(rowLevels.size()), static_cast<std::int64_t>(colLevels.size())}),
                                 220}});
    blocks.push_back(ResultBlock::assumptions(result.assumptions, T("Assumptions")));
    return ToolResult(replicated ? T("Two-Way ANOVA with Replication") : T("Two-Way ANOVA without Replication"), subtitle,
                      std::move(blocks), {}, std::string("Two-way ANOVA"));
}

}  // namespace StatsBasic::TwoWayAnovaTool
