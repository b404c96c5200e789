/*
 * Summarises one or several numeric columns as a table with statistics down the side and variables
 * across, followed by histograms and explanatory notes. The list returned by rows() drives the
 * table: each entry pairs a label with a getter and a cell format, and run() applies them to the
 * summary computed for each variable. A second pass over the finished table then gives the
 * automatically formatted figures of a variable one common number form. Table row r + 1 is entry r
 * and table column i + 1 is variable i; both passes rely on this offset.
 */
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "AnalysisKit/Model/ChartKit.hpp"
#include "StatsBasic/StatsBasicTools.hpp"
#include "StatsBasic/Support.hpp"
#include "Statistics/Descriptive/Summary.hpp"

namespace StatsBasic::DescriptiveSummaryTool {

using namespace AnalysisKit;
using Statistics::DescriptiveSummary;

namespace {

// The variance as a cell shows it: blank where it underflowed to zero or below the normal doubles though the
// data vary (their standard deviation, computed near 1, is positive), as for values near 1e-308.
bool varianceUnderflows(const DescriptiveSummary& s) {
    // min() is the smallest normal double, about 2.2e-308, so a standard deviation under about
    // 1.5e-154 triggers this: 1e-160 squares to 1e-320. Constant data have a standard deviation of
    // 0 and keep their true variance of 0. A NaN variance compares false.
    return s.count > 1 && s.standardDeviation > 0 && std::fabs(s.variance) < std::numeric_limits<double>::min();
}
// An infinite variance passes through here and is blanked later by finiteValue. The note in run()
// asks the same predicate, so blank cell and explanation can't drift apart.
std::optional<double> shownVariance(const DescriptiveSummary& s) {
    if (varianceUnderflows(s)) return std::nullopt;
    return s.variance;
}

// One line of the report. The label is both the text handed to T() and the key that run() compares
// for the scale; get is a plain function pointer, so its lambdas can't capture; a default format
// means automatic and opts the row into the common number form.
struct Row {
    const char* label;
    std::optional<double> (*get)(const DescriptiveSummary&);
    CellFormat format;
};

// The statistics in report order.
const std::vector<Row>& rows() {
    // The half-width entry has to stay last: run() fills the %@ of the last label with the
    // confidence level, and an entry added after it would take that argument instead. Entries may
    // otherwise move, as row numbers follow from the position.
    static const std::vector<Row> table = {
        {"Observations", [](const DescriptiveSummary& s) -> std::optional<double> { return double(s.count); }, CellFormat::integerFormat()},
        {"Missing", [](const DescriptiveSummary& s) -> std::optional<double> { return double(s.missing); }, CellFormat::integerFormat()},
        {"Mean", [](const DescriptiveSummary& s) -> std::optional<double> { return s.mean; }, {}},
        {"Standard error of the mean", [](const DescriptiveSummary& s) -> std::optional<double> { return s.standardError; }, {}},
        {"Median", [](const DescriptiveSummary& s) -> std::optional<double> { return s.median; }, {}},
        {"Mode", [](const DescriptiveSummary& s) -> std::optional<double> { return s.mode; }, {}},
        {"Standard deviation (n − 1)",
         [](const DescriptiveSummary& s) -> std::optional<double> { return Common::deviationOf(s.variance, s.standardDeviation); },
         {}},
        {"Variance (n − 1)", [](const DescriptiveSummary& s) -> std::optional<double> { return shownVariance(s); }, {}},
        {"Coefficient of variation", [](const DescriptiveSummary& s) -> std::optional<double> { return s.coefficientOfVariation; }, CellFormat::percent(2)},
        {"Skewness", [](const DescriptiveSummary& s) -> std::optional<double> { return s.skewness; }, CellFormat::fixed(4)},
        {"Excess kurtosis", [](const DescriptiveSummary& s) -> std::optional<double> { return s.kurtosis; }, CellFormat::fixed(4)},
        {"Minimum", [](const DescriptiveSummary& s) -> std::optional<double> { return s.minimum; }, {}},
        {"First quartile", [](const DescriptiveSummary& s) -> std::optional<double> { return s.q1; }, {}},
        {"Third quartile", [](const DescriptiveSummary& s) -> std::optional<double> { return s.q3; }, {}},
        {"Maximum", [](const DescriptiveSummary& s) -> std::optional<double> { return s.maximum; }, {}},
        {"Range", [](const DescriptiveSummary& s) -> std::optional<double> { return s.range; }, {}},
        {"Interquartile range", [](const DescriptiveSummary& s) -> std::optional<double> { return s.iqr; }, {}},
        {"Sum", [](const DescriptiveSummary& s) -> std::optional<double> { return s.sum; }, {}},
        {"Confidence half-width (%@)", [](const DescriptiveSummary& s) -> std::optional<double> { return s.confidenceHalfWidth; }, {}},
    };
    return table;
}

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "describe.summary";
    d.title = T("Descriptive Summary");
    d.group = T("Describe");
    d.systemImage = "sum";
    d.summary = T("Location, spread and shape statistics for one or several numeric columns.");
    d.fields = {FormField::range("data", T("Data range")),
                FormField::columns("vars", T("Variables"), "data", true, true),
                FormField::choice("missing", T("Missing values"),
                                  {{"pairwise", T("Use every available value (pairwise)")},
                                   {"listwise", T("Drop incomplete rows (listwise)")}},
                                  std::nullopt, T("Blank cells, text and errors are missing values.")),
                FormField::percent("level", T("Confidence level"), 0.95, 0.5, 0.9999)};
    d.info = {T("Skewness and kurtosis are the sample statistics G1 and G2 (Excel SKEW and KURT)."),
              T("Quartiles use linear interpolation (Hyndman–Fan type 7, Excel PERCENTILE.INC)."),
              T("The confidence half-width is t(1−α/2; n−1) · s/√n.")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setRange("data", "Regression!A1:G121", true);
        v.setColumns("vars", {0, 1, 2, 3});
    };
    return d;
}

}  // namespace

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const auto& frame = input.frame("data");
    const auto cols = input.columns("vars", "data", 1);
    const bool listwise = input.values.choice("missing") == "listwise";
    const double level = input.values.number("level");
    std::vector<std::vector<double>> numbers;
    std::vector<std::string> names;
    for (const auto* c : cols) {
        // The whole column goes in, not present(), because the summary counts missing values
        // itself and listwise deletion has to match rows across columns.
        numbers.push_back(c->numbers);
        names.push_back(c->name);
    }
    // Handing the cancel check in as a callback lets a long summary be stopped midway, and not
    // just between the steps here.
    const auto summary = Statistics::Descriptive::summary(
        numbers, names, listwise ? Statistics::MissingPolicy::listwise : Statistics::MissingPolicy::pairwise, level,
        Statistics::QuantileMethod::linear, [&input] { input.checkCancelled(); });
    input.checkCancelled();

    std::vector<std::vector<Value>> grid;
    grid.push_back({Value::text(T("Statistic"))});
    for (const auto& n : names) grid.front().push_back(Value::text(n));
    std::map<std::int64_t, CellFormat> rowFormats;
    for (std::size_t r = 0; r < rows().size(); ++r) {
        const Row& row = rows()[r];
        std::string label = r + 1 == rows().size() ? T(row.label, {Fmt::percent(level, 1, input.locale)}) : T(row.label);
        std::vector<Value> cells{Value::text(label)};
        // An absent or non-finite statistic becomes a blank cell, which the formatting pass below
        // skips as not a number.
        for (const auto& s : summary.columns) cells.push_back(finiteValue(row.get(s)));
        grid.push_back(std::move(cells));
        rowFormats[static_cast<std::int64_t>(r + 1)] = row.format;
    }
    ReportTable table(T("Summary statistics"), std::move(grid), 1, true, {}, std::move(rowFormats));
    // Each variable's automatic statistics share one number form, so its column reads as one list of
    // figures: the automatic rule alone would give 1,000.00 beside 1.0000 (two decimals from 1,000, four
    // below) and a sum n times the mean yet another form. The data's own scale picks the decimals (two
    // from 1,000, four below); a column holding a figure from 1e9 or a nonzero one below 1e-4 is written
    // in scientific form throughout, so neither a huge sum nor a tiny variance is rounded away. A column
    // whose automatic statistics are all whole stays as it is (its figures read as whole numbers).
    for (std::size_t i = 0; i < summary.columns.size(); ++i) {
        const auto col = static_cast<std::int64_t>(i + 1);
        // smallest starts at infinity so that the first nonzero figure replaces it; a column of
        // zeros or blanks is left alone because allWhole stays true.
        double scale = 0, largest = 0, smallest = HUGE_VAL;
        bool allWhole = true;
        std::vector<std::int64_t> automatic;
        for (std::size_t r = 0; r < rows().size(); ++r) {
            if (!rows()[r].format.isAuto()) continue;
            const auto row = static_cast<std::int64_t>(r + 1);
            automatic.push_back(row);
            const Value& v = table.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
            if (!v.isNumber()) continue;
            const double a = std::fabs(v.asNumber());
            allWhole = allWhole && a == std::trunc(a);
            largest = std::max(largest, a);
            // Zero is left out, since a minimum of exactly 0 would otherwise push the whole column
            // into scientific form.
            if (a > 0) smallest = std::min(smallest, a);
            const std::string_view label = rows()[r].label;
            // The sum and the spread figures don't count towards the scale: with values from 2.5
            // to 12.5 and a sum of 1,500, scale is 12.5 and four decimals are kept.
            if (label == "Minimum" || label == "Maximum" || label == "Mean") scale = std::max(scale, a);
        }
        if (allWhole) continue;
        // Scientific form wins over the decimals. A maximum of 2,000.5 gives two decimals, but a
        // sum of 3e9 or a variance of 4e-5 in the same column turns its automatic cells
        // scientific.
        const CellFormat form = largest >= 1e9 || smallest < 1e-4 ? CellFormat::scientific()
                                                                   : CellFormat::fixed(scale >= 1000 ? 2 : 4);
        // Set cell by cell because a row format spans all variables, while this choice differs
        // from one to the next.
        for (const auto row : automatic) table.cellFormats[{row, col}] = form;
    }

    std::vector<ChartBlock> charts;
    // The limit of four counts variables, not charts: one skipped for having fewer than two values
    // isn't replaced by a fifth.
    for (std::size_t i = 0; i < cols.size() && i < 4; ++i) {
        input.checkCancelled();
        const auto& s = summary.columns[i];
        if (s.count < 2) continue;
        charts.push_back({T("Distribution of %@", {cols[i]->name}),
                          ChartKit::histogram(cols[i]->present(), cols[i]->name, T("Frequency"),
                                              DiduzCharts::BinRule::auto_, 10),
                          T("Histogram of %@: %d values from %@ to %@, mean %@.",
                            {cols[i]->name, Fmt::number(s.minimum, input.locale), Fmt::number(s.maximum, input.locale),
                             Fmt::number(s.mean, input.locale)},
                            {s.count}),
                          200});
    }
    std::vector<std::string> notes;
    if (listwise)
        notes.push_back(T("Listwise deletion: %d of %d rows are complete and were used for every variable.", {},
                          {summary.completeRows.value_or(0), frame.rowCount()}));
    else
        notes.push_back(T("Pairwise policy: each variable uses all of its own non-missing values."));
    notes.push_back(T("Blank cells, text and error values are treated as missing."));
    // Finite values whose sum or span leaves the range of doubles: the cell stays blank and says why.
    for (const auto& s : summary.columns) {
        // Finite ends tell overflow apart from infinite data: 1e308 + 1e308 is infinite though
        // both values fit.
        if (s.count > 0 && std::isinf(s.sum) && std::isfinite(s.minimum) && std::isfinite(s.maximum))
            notes.push_back(T("The sum of %@ is beyond the largest number a cell holds (about 1.8E+308) and is left blank.", {s.name}));
        // From −1e308 to 1e308 the span is 2e308. These checks are independent, so one variable
        // can collect several notes.
        if (s.count > 0 && std::isinf(s.range) && std::isfinite(s.minimum) && std::isfinite(s.maximum))
            notes.push_back(T("The range of %@ is beyond the largest number a cell holds (about 1.8E+308) and is left blank.", {s.name}));
        if (s.count > 1 && std::isinf(s.variance) && std::isfinite(s.minimum) && std::isfinite(s.maximum))
            notes.push_back(T("The variance of %@ is beyond the largest number a cell holds (about 1.8E+308) and is left blank.", {s.name}));
        if (varianceUnderflows(s))
            notes.push_back(T("The variance of %@ is below the smallest number a cell holds to its digits (about 2.2E-308) and is left blank.", {s.name}));
    }

    std::vector<ResultBlock> blocks{{std::move(table)}};
    if (!charts.empty()) blocks.push_back({std::move(charts)});
    // Needs no empty check: the policy note and the note on blank cells are added on every run.
    blocks.push_back(ResultBlock::note(notes));
    return ToolResult(T("Descriptive Summary"),
                      T("%@ — %d variables", {Common::source(frame)}, {static_cast<std::int64_t>(cols.size())}),
                      std::move(blocks), {}, std::string("Summary"));
}

}  // namespace StatsBasic::DescriptiveSummaryTool
