/*
 * Computes a matrix of pairwise correlations and lays it out as a report. The descriptor, built
 * once, carries the form and points to run, which reads columns and settings, applies the
 * missing-value policy and fills three symmetric k by k grids: coefficients, p-values and pair
 * counts. A pair the test refuses leaves NaN in the first two grids and a line in a warning, so
 * the other pairs still get their figures. The grids then become tables, preceded by a full test
 * report and a scatter plot when there are exactly two columns.
 */
#include <cmath>
#include <limits>

#include "AnalysisKit/Model/Caps.hpp"
#include "AnalysisKit/Model/ChartKit.hpp"
#include "StatsBasic/StatsBasicTools.hpp"
#include "StatsBasic/Support.hpp"
#include "Statistics/Descriptive/Correlation.hpp"
#include "Statistics/Inference/CorrelationTest.hpp"

namespace StatsBasic::CorrelationTool {

using namespace AnalysisKit;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The texts are looked up here, and descriptor() keeps the result, so this runs once.
ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "relate.correlation";
    d.title = T("Correlation Matrix");
    d.group = T("Relationships");
    d.systemImage = "square.grid.3x3";
    d.summary = T("Pairwise correlations between numeric columns with the p-value of each coefficient.");
    // The ids given here are the keys run reads back, so renaming one means changing both places.
    // Choice ids are compared as strings, and one that run does not know falls through to Pearson
    // or to listwise deletion.
    d.fields = {FormField::range("data", T("Data range")),
                FormField::columns("vars", T("Variables"), "data", true, true),
                FormField::choice("method", T("Coefficient"),
                                  {{"pearson", T("Pearson")}, {"spearman", T("Spearman (ranks)")}, {"kendall", T("Kendall τ-b")}}),
                FormField::choice("missing", T("Missing values"),
                                  {{"listwise", T("Drop incomplete rows (listwise)")},
                                   {"pairwise", T("Use every available pair (pairwise)")}}),
                Common::levelField(),
                FormField::alpha(T("Significance level α"))};
    d.info = {T("Pearson: t test with n − 2 degrees of freedom; confidence interval by Fisher's z transformation."),
              T("Spearman: the same t approximation applied to the rank correlation (no confidence interval)."),
              T("Kendall τ-b: normal approximation with the tie-corrected variance (no confidence interval)."),
              T("p-values are two-sided and are not adjusted for multiple comparisons.")};
    d.run = run;
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        // Columns are picked by position from zero: 0 to 3 are the first four of the seven in A to
        // G.
        v.setRange("data", "Regression!A1:G121", true);
        v.setColumns("vars", {0, 1, 2, 3});
    };
    return d;
}

}  // namespace

// The static is built on the first call and lives until the program ends, so the reference stays
// valid. run also comes here for the method labels.
const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const auto& v = input.values;
    const auto& frame = input.frame("data");
    const auto cols = input.columns("vars", "data", 2);
    // The work grows with the square of the column count: 10 columns need 45 tests, 20 need 190,
    // each over all the rows.
    if (static_cast<std::int64_t>(cols.size()) > Caps::correlationColumns)
        throw ToolError(T("Choose at most %d columns for a correlation matrix.", {}, {Caps::correlationColumns}));
    const std::string methodID = v.choice("method");
    const auto method = methodID == "spearman"  ? Statistics::CorrelationMethod::spearman
                        : methodID == "kendall" ? Statistics::CorrelationMethod::kendall
                                                : Statistics::CorrelationMethod::pearson;
    // The two settings are independent: alpha only decides which p-values count as significant,
    // while level is handed to the test. Both are checked before any pair is computed.
    const double alpha = v.number("alpha");
    Common::checkAlpha(alpha);
    const double level = v.number("level");
    Common::checkLevel(level);
    const std::size_t k = cols.size();
    std::vector<std::vector<double>> data;
    // Copied, because listwise deletion below replaces the vectors. A position must mean the same
    // row in every column for the deletion to work.
    for (const auto* c : cols) data.push_back(c->numbers);
    std::string policy;
    if (v.choice("missing") == "pairwise") {
        policy = T("Pairwise deletion: each pair uses the rows where both values are present.");
    } else {
        // With rows (1, 2, blank), (3, 4, 5) and (6, 7, 8), this keeps two rows for every pair,
        // while the pairwise policy would use three for the first two columns. After it, the
        // deletion inside the loop finds nothing more to drop.
        auto kept = DataFrame::listwise(data);
        policy = T("Listwise deletion: %d of %d rows are complete and were used for every pair.", {},
                   {static_cast<std::int64_t>(kept.rows.size()), frame.rowCount()});
        data = std::move(kept.columns);
    }
    // Everything starts as NaN, so a cell that is not written later shows as blank.
    std::vector<std::vector<double>> r(k, std::vector<double>(k, nan)), p = r, n = r;
    std::optional<Statistics::HypothesisTest> first;
    std::int64_t significant = 0;
    std::vector<std::string> untested, undefinedSelf;
    // Each unordered pair counts once and the diagonal does not: k = 4 gives 4 · 3 / 2 = 6.
    const std::int64_t allPairs = static_cast<std::int64_t>(k * (k - 1) / 2);
    for (std::size_t i = 0; i < k; ++i)
        for (std::size_t j = i; j < k; ++j) {
            // Only the upper triangle and the diagonal are visited; each result is written to both
            // [i][j] and [j][i]. This filter is what carries out the pairwise policy.
            const auto both = DataFrame::listwise({data[i], data[j]});
            n[i][j] = n[j][i] = static_cast<double>(both.rows.size());
            if (i == j) {
                // 1, or undefined for a constant column or one of fewer than two values.
                r[i][i] = Statistics::Descriptive::correlation(both.columns[0], both.columns[0], method);
                if (std::isnan(r[i][i])) undefinedSelf.push_back(T("“%@”", {cols[i]->name}));
                continue;
            }
            try {
                auto t = Statistics::Inference::correlationTest(both.columns[0], both.columns[1], method,
                                                                Statistics::Alternative::twoSided, level);
                // A test may come back without an estimate; the coefficient is then blank, but the
                // p-value is kept and the pair still counts as tested.
                r[i][j] = r[j][i] = t.estimate ? t.estimate->value : nan;
                p[i][j] = p[j][i] = t.pValue;
                // Strict: a p-value equal to alpha is not counted, nor is NaN, for which the
                // comparison is false.
                if (t.pValue < alpha) ++significant;
                if (i == 0 && j == 1) first = t;
            } catch (const Statistics::StatError& e) {
                // A pair that cannot be tested keeps blank cells, says why, and is not counted; the others go
                // on.
                untested.push_back(T("“%@” and “%@”: %@", {cols[i]->name, cols[j]->name, e.message()}));
            }
            // Outside the try, so nothing thrown here can be mistaken for a pair that cannot be
            // tested. Progress goes by matrix row: with k = 4, all pairs of the first row report
            // 0.25.
            input.checkCancelled();
            input.progress(double(i + 1) / double(k));
        }
    std::string methodLabel;
    for (const auto& o : descriptor().field("method")->as<FieldKind::Choice>()->options)
        if (o.id == methodID) methodLabel = o.label;
    // The titles name the method alone: "Correlation matrix (Spearman)", not "(Spearman (ranks))".
    if (const auto open = methodLabel.find(" ("); open != std::string::npos) methodLabel.resize(open);
    // Two decimals would turn 0.001 into 0.00, so levels under 0.01 get four.
    const std::string alphaText = Fmt::fixed(alpha, alpha < 0.01 ? 4 : 2, true, input.locale);
    // Puts the column names along the top and down the side, with an empty corner. It captures k
    // and cols by reference, so it is usable only within this call.
    auto matrix = [&](std::string title, const std::vector<std::vector<double>>& m, CellFormat format, bool blankDiagonal) {
        std::vector<std::vector<Value>> rows{{Value::text("")}};
        for (const auto* c : cols) rows[0].push_back(Value::text(c->name));
        std::map<std::int64_t, CellFormat> formats;
        for (std::size_t i = 0; i < k; ++i) {
            std::vector<Value> row{Value::text(cols[i]->name)};
            for (std::size_t j = 0; j < k; ++j)
                row.push_back(blankDiagonal && i == j ? Value() : finiteValue(m[i][j]));
            rows.push_back(std::move(row));
            // Position 0 belongs to the names, so the formats for the k figures sit at 1 to k.
            formats[static_cast<std::int64_t>(i + 1)] = format;
        }
        return ReportTable(std::move(title), std::move(rows), 1, true, std::move(formats));
    };
    std::vector<ResultBlock> blocks;
    // first is empty when the only pair could not be tested; the report then has just the warning
    // and the tables.
    if (k == 2 && first) {
        blocks = Common::testBlocks(*first, alpha, T("the two variables are not associated (correlation = 0)"), input.locale);
        const auto both = DataFrame::listwise({data[0], data[1]});
        auto spec = ChartKit::scatter({{cols[1]->name, both.columns[0], both.columns[1]}}, cols[0]->name, cols[1]->name,
                                      {}, {}, method == Statistics::CorrelationMethod::pearson);
        blocks.push_back({ChartBlock{T("%@ against %@", {cols[1]->name, cols[0]->name}), std::move(spec),
                                     T("Scatter plot of %d points; %@ correlation %@.",
                                       {methodLabel, Fmt::fixed(r[0][1], 4, true, input.locale)},
                                       {static_cast<std::int64_t>(both.rows.size())}),
                                     250}});
    }
    // Tested pairs only, the base for the counts below: 6 pairs with 1 refused leave 5.
    const std::int64_t pairs = allPairs - static_cast<std::int64_t>(untested.size());
    if (!untested.empty()) {
        std::vector<std::string> lines{T("No correlation for %d of %d pairs; their cells are blank:", {},
                                         {static_cast<std::int64_t>(untested.size()), allPairs})};
        // Moving the strings out does not change the size of untested, which the empty() checks
        // further down depend on.
        for (auto& line : untested) lines.push_back(std::move(line));
        blocks.push_back({TextBlock{TextBlock::Kind::warning, {}, std::move(lines)}});
    }
    auto rTable = matrix(T("Correlation matrix (%@)", {methodLabel}), r, CellFormat::fixed(4), false);
    if (!undefinedSelf.empty()) {
        std::string list;
        for (const auto& name : undefinedSelf) list += (list.empty() ? "" : ", ") + name;
        rTable.note = T("The diagonal is blank for %@: a constant column, or one with fewer than two values, has no "
                        "correlation with itself.",
                        {list});
    }
    blocks.push_back({std::move(rTable)});
    auto pTable = matrix(T("p-values (two-sided)"), p, CellFormat::pValue(), true);
    // With no tested pair the note would read "0 of 0", so it is left out.
    if (pairs > 0)
        pTable.note =
            untested.empty()
                ? T("%d of %d pairs have p < α = %@ (no adjustment for multiple comparisons).", {alphaText},
                    {significant, pairs})
                : T("%d of the %d tested pairs have p < α = %@ (no adjustment for multiple comparisons).",
                    {alphaText}, {significant, pairs});
    blocks.push_back({std::move(pTable)});
    blocks.push_back({matrix(T("Observations per pair"), n, CellFormat::integerFormat(), false)});
    // Two columns already have their own test report above. The next two conditions exclude each
    // other and differ in wording: the second speaks of tested pairs because some were refused.
    if (k >= 3 && pairs > 0 && untested.empty())
        blocks.push_back(ResultBlock::interpretation(
            T("At α = %@, the hypothesis of no association is rejected for %d of %d pairs and not rejected for the "
              "others; each test is considered on its own.",
              {alphaText}, {significant, pairs})));
    if (k >= 3 && pairs > 0 && !untested.empty())
        blocks.push_back(
            ResultBlock::interpretation(T("At α = %@, the hypothesis of no association is rejected for %d of "
                                          "the %d tested pairs and not rejected "
                                          "for the other tested pairs; each test is considered on its own.",
                                          {alphaText}, {significant, pairs})));
    blocks.push_back(ResultBlock::note({policy, T("Blank cells, text and error values are treated as missing.")}));
    return ToolResult(T("Correlation Matrix"),
                      T("%@ — %d variables", {Common::source(frame)}, {static_cast<std::int64_t>(k)}), std::move(blocks),
                      {}, std::string("Correlation"));
}

}  // namespace StatsBasic::CorrelationTool
