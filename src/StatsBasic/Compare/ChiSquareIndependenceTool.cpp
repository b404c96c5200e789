/*
 * Builds one table of counts from either of two kinds of input and tests it for independence of
 * rows and columns. Raw observations are cross-tabulated, while a ready-made contingency table is
 * read by sorting its columns into counts and labels; both paths fill the same structure. From
 * there on the code no longer depends on the source: it checks the table's size, runs the test,
 * and lays out the observed, expected and residual grids and the chart from the result. Remarks
 * about dropped rows or an unused correction are collected on the way and shown last.
 */
#include <cmath>
#include <unordered_map>

#include "AnalysisKit/Model/Caps.hpp"
#include "AnalysisKit/Model/ChartKit.hpp"
#include "StatsBasic/StatsBasicTools.hpp"
#include "StatsBasic/Support.hpp"
#include "Statistics/Inference/ChiSquareTests.hpp"

namespace StatsBasic::ChiSquareIndependenceTool {

using namespace AnalysisKit;

namespace {

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "compare.chisq-independence";
    d.title = T("Chi-Square Independence");
    d.group = T("Compare");
    d.systemImage = "tablecells";
    d.summary = T("Tests whether two categorical variables are independent, from a table of counts or from raw observations.");
    // Both factor fields share this predicate, and run reads them only under the same choice of
    // source.
    auto columns = [](const FormValues& v) { return v.choice("source") == "columns"; };
    d.fields = {FormField::choice("source", T("Input"), {{"table", T("Contingency table of counts")}, {"columns", T("Two categorical columns")}}),
                FormField::range("data", T("Data range")),
                FormField::column("rowFactor", T("Row variable"), "data", false, false, std::nullopt, std::nullopt, columns),
                FormField::column("colFactor", T("Column variable"), "data", false, false, std::nullopt, std::nullopt, columns),
                FormField::toggle("yates", T("Yates continuity correction (2 × 2 tables only)"), false),
                FormField::alpha(T("Significance level α"))};
    d.info = {T("Contingency table: the header row gives the column labels; a first column of text gives the row labels; every numeric column is a column of counts."),
              T("Two categorical columns: the observations are cross-tabulated; rows with a blank value in either column are dropped."),
              T("Expected counts are row total × column total / grand total; df = (r − 1)(c − 1). Cramér's V is computed from the uncorrected χ²."),
              T("Fisher's exact test is not available; with small expected counts interpret the result with caution.")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) { v.setRange("data", "Groups!H1:K4", true); };
    return d;
}

// The common form of both inputs: counts[i][j] belongs to rows[i] and cols[j], so the three lists
// must grow in step. Only the cross-tabulation of raw observations raises dropped; the
// contingency-table path words its own note.
struct Crosstab {
    std::vector<std::string> rows, cols;
    std::vector<std::vector<double>> counts;
    std::int64_t dropped = 0;
};

// The distinct labels in order of appearance and the tally of each observed pair, kept sparse until the
// table's size has passed the caps.
Crosstab crossTab(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    Crosstab out;
    std::unordered_map<std::string, std::int64_t> rowAt, colAt;
    std::unordered_map<std::int64_t, double> tally;
    // Gives a label its index, adding it if it is new. The index is the list's size before the
    // label is appended, so map and list always agree: the labels x, y, x get 0, 1, 0.
    auto code = [](std::unordered_map<std::string, std::int64_t>& at, std::vector<std::string>& list, const std::string& s) {
        auto [it, inserted] = at.emplace(s, static_cast<std::int64_t>(list.size()));
        if (inserted) list.push_back(s);
        return it->second;
    };
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        // Checked before either label gets an index. Otherwise a label that occurs only beside
        // blanks would add a row or column made up entirely of zeros.
        if (a[i].empty() || b[i].empty()) {
            ++out.dropped;
            continue;
        }
        const std::int64_t r = code(rowAt, out.rows, a[i]), c = code(colAt, out.cols, b[i]);
        // Packs the pair into one key, with the row in the upper 32 bits and the column in the
        // lower. Row 2 and column 3 give 2 × 4294967296 + 3 = 8589934595, which the shift and the
        // mask below split back into 2 and 3. This holds while column indices stay under 2^32.
        tally[r * (std::int64_t{1} << 32) + c] += 1;
    }
    const auto r = static_cast<std::int64_t>(out.rows.size()), c = static_cast<std::int64_t>(out.cols.size());
    // Must come before the dense table is allocated, since thousands of distinct labels on both
    // sides would need millions of cells. The sides are tested first, so the product is only
    // formed from two numbers already within their limit.
    if (r > Caps::crosstabSide || c > Caps::crosstabSide || r * c > Caps::crosstabCells)
        throw ToolError(T("The cross table would have %d rows and %d columns; at most 1,000 of each and 1,000,000 cells are possible.", {}, {r, c}));
    // Starting from zero matters, because pairs that never occurred have no entry in the tally and
    // are not visited by the loop below.
    out.counts.assign(static_cast<std::size_t>(r), std::vector<double>(static_cast<std::size_t>(c), 0));
    for (const auto& [key, n] : tally)
        out.counts[static_cast<std::size_t>(key >> 32)][static_cast<std::size_t>(key & 0xFFFFFFFF)] = n;
    return out;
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
    std::string subtitle = Common::source(frame);
    std::vector<std::string> notes;
    Crosstab table;
    if (input.values.choice("source") == "columns") {
        const auto& rowColumn = input.column("rowFactor", "data");
        const auto& colColumn = input.column("colFactor", "data");
        // Compares positions and not names, so two different columns that share a name are still
        // accepted.
        if (rowColumn.index == colColumn.index) throw ToolError(T("Choose two different columns."));
        table = crossTab(rowColumn.labels(), colColumn.labels());
        if (table.dropped >= 1) notes.push_back(T("%d rows with a blank value were dropped.", {}, {table.dropped}));
        subtitle += " — " + rowColumn.name + " × " + colColumn.name;
    } else {
        std::vector<const DataColumn*> countColumns;
        const DataColumn* labelColumn = nullptr;
        for (const auto& c : frame.columns) {
            // A column counts as numeric when it has at least one number and no fewer numbers than
            // texts, so 3 of each still makes it a column of counts. The first column with more
            // text than numbers supplies the row labels; later ones are ignored, and a column with
            // neither is skipped.
            if (c.numericCount >= 1 && c.numericCount >= c.textCount) countColumns.push_back(&c);
            else if (!labelColumn && c.textCount > c.numericCount) labelColumn = &c;
        }
        if (countColumns.size() < 2) throw ToolError(T("The contingency table needs at least two numeric columns of counts."));
        // Uses the row count before filtering, so the limit is enforced before any column is
        // copied. A range that is too long is refused even if dropping incomplete rows would have
        // brought it under the limit.
        if (static_cast<std::int64_t>(countColumns.size()) > Caps::crosstabSide || frame.rowCount() > Caps::crosstabSide)
            throw ToolError(T("The cross table would have %d rows and %d columns; at most 1,000 of each and 1,000,000 cells are possible.", {},
                              {frame.rowCount(), static_cast<std::int64_t>(countColumns.size())}));
        std::vector<std::vector<double>> numbers;
        for (const auto* c : countColumns) {
            numbers.push_back(c->numbers);
            table.cols.push_back(c->name);
        }
        // A row missing a count in any one of the columns is left out whole, since the test needs
        // a full rectangle of counts.
        const auto kept = DataFrame::listwise(numbers);
        if (static_cast<std::int64_t>(kept.rows.size()) < frame.rowCount())
            notes.push_back(T("%d rows with a missing count were dropped.", {}, {frame.rowCount() - static_cast<std::int64_t>(kept.rows.size())}));
        const auto labels = labelColumn ? labelColumn->labels() : std::vector<std::string>{};
        for (std::size_t i = 0; i < kept.rows.size(); ++i) {
            // The position in the original range, not among the kept rows. It finds the right
            // label after rows were dropped, and an unlabelled fourth row is still called "Row 4".
            const auto r = static_cast<std::size_t>(kept.rows[i]);
            table.rows.push_back(r < labels.size() && !labels[r].empty() ? labels[r] : T("Row %d", {}, {static_cast<std::int64_t>(r + 1)}));
            std::vector<double> row;
            for (const auto& col : kept.columns) row.push_back(col[i]);
            table.counts.push_back(std::move(row));
        }
    }
    // Applies to both kinds of input. With a single row or column the degrees of freedom (r − 1)(c
    // − 1) would be 0 and there would be nothing to test.
    if (table.rows.size() < 2 || table.cols.size() < 2) throw ToolError(T("The table needs at least two rows and two columns."));
    const bool yates = input.values.boolean("yates");
    const auto result = Statistics::Inference::chiSquareIndependence(table.counts, yates);
    input.checkCancelled();
    const std::string_view locale = input.locale;
    const std::size_t r = table.rows.size(), c = table.cols.size();
    // The choice is passed to the test whatever the table's size, so the note tells the user why
    // it had no effect on a larger table.
    if (yates && (r != 2 || c != 2)) notes.push_back(T("The Yates correction applies to 2 × 2 tables only and was not used."));

    // Lays out one matrix with the labels around it. A 2 × 3 table becomes 3 rows by 4 columns, or
    // 4 by 5 with totals. The totals come from the test's result, which describes the observed
    // counts, so they are requested for that grid alone.
    auto grid = [&](std::string title, const Statistics::Matrix& m, bool totals, CellFormat format) {
        std::vector<std::vector<Value>> rows{{Value::text("")}};
        for (const auto& l : table.cols) rows[0].push_back(Value::text(l));
        if (totals) rows[0].push_back(Value::text(T("Total")));
        for (std::size_t i = 0; i < r; ++i) {
            std::vector<Value> row{Value::text(table.rows[i])};
            for (std::size_t j = 0; j < c; ++j) row.push_back(finiteValue(m(static_cast<std::int64_t>(i), static_cast<std::int64_t>(j))));
            if (totals) row.push_back(finiteValue(result.rowTotals[i]));
            rows.push_back(std::move(row));
        }
        if (totals) {
            std::vector<Value> row{Value::text(T("Total"))};
            for (double x : result.columnTotals) row.push_back(finiteValue(x));
            row.push_back(finiteValue(result.total));
            rows.push_back(std::move(row));
        }
        std::map<std::int64_t, CellFormat> formats;
        // Column 0 holds the row labels and gets no number format. The range runs to c + 1 to take
        // in the totals column; in a grid without totals that last key matches no column.
        for (std::size_t j = 1; j <= c + 1; ++j) formats[static_cast<std::int64_t>(j)] = format;
        return ReportTable(std::move(title), std::move(rows), 1, true, std::move(formats));
    };
    // The chart wants the table turned round: one series for each column, holding one value per
    // row, so that the rows become the groups of bars. The value order must follow table.rows,
    // which is passed as the categories.
    std::vector<std::pair<std::string, std::vector<double>>> series;
    for (std::size_t j = 0; j < c; ++j) {
        std::vector<double> values;
        for (std::size_t i = 0; i < r; ++i) values.push_back(result.observed(static_cast<std::int64_t>(i), static_cast<std::int64_t>(j)));
        series.emplace_back(table.cols[j], std::move(values));
    }
    auto blocks = Common::testBlocks(result.test, alpha, T("the row and column variables are independent"), locale);
    // Only a value strictly below 5 triggers the warning, whichever cell it comes from; the test
    // has already found the minimum.
    if (result.minimumExpected < 5)
        blocks.push_back(ResultBlock::warning(T("The smallest expected count is %@ (< 5): the χ² approximation may be unreliable.",
                                                {Fmt::number(result.minimumExpected, locale)})));
    blocks.push_back({grid(T("Observed counts"), result.observed, true, CellFormat::integerFormat())});
    blocks.push_back({grid(T("Expected counts under independence"), result.expected, false, CellFormat::fixed(2))});
    blocks.push_back({grid(T("Pearson residuals (O − E)/√E"), result.residuals, false, CellFormat::fixed(3))});
    blocks.push_back({ChartBlock{T("Observed counts"), ChartKit::columns(table.rows, series, "", T("Count"), std::nullopt, ""),
                                 T("Grouped bars of the observed counts: %d rows by %d columns, %@ observations.",
                                   {Fmt::number(result.total, locale)}, {static_cast<std::int64_t>(r), static_cast<std::int64_t>(c)}),
                                 220}});
    if (!notes.empty()) blocks.push_back(ResultBlock::note(notes));
    return ToolResult(T("Chi-Square Test of Independence"), subtitle, std::move(blocks), {}, std::string("Independence"));
}

}  // namespace StatsBasic::ChiSquareIndependenceTool
