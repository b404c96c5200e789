// The three regression tools over the shared design: categorical regressors, clustered errors and variance
// inflation factors against statsmodels, the logit and the fixed-effects panel against the statistics
// library's fixtures, the design's refusals, and the columns each tool writes back.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "AnalysisKit/tests/AnalysisFixture.hpp"
#include "StatsModels/StatsModelTools.hpp"

using namespace AnalysisKit;
using namespace AnalysisTest;
using Kind = RunState::Kind;

namespace {

// The path is joined to the macro at compile time. If the file cannot be opened, parse throws on
// the empty input, so the calling test fails instead of running without cases.
nlohmann::json modelCases() {
    std::ifstream in(ZELK_STATISTICS_FIXTURES "/models.json");
    return nlohmann::json::parse(in)["cases"];
}

// Row 0 holds the headings and is skipped, so element 0 of the result is table row 1. In the
// coefficient tables below, column 1 is the estimate and column 2 its standard error.
std::vector<double> column(const ReportTable& t, std::size_t col) {
    std::vector<double> out;
    for (std::size_t r = 1; r < t.rows.size(); ++r) out.push_back(t.rows[r][col].asNumber());
    return out;
}

// Each note block replaces the lines of the one before, so the last one counts. Without a note
// block the list is empty, and callers that use front() or back() rely on there being one.
std::vector<std::string> notes(const ToolResult& r) {
    std::vector<std::string> out;
    for (const auto& b : r.blocks)
        if (auto* t = std::get_if<TextBlock>(&b.v); t && t->kind == TextBlock::Kind::note) out = t->lines;
    return out;
}

// y on x and a three-level region, with six firms as clusters (statsmodels OLS on the same indicators).
struct RegionData {
    // Both vectors hold 24 values, which with the heading row gives the range A1:D25 used by the
    // test.
    std::vector<double> y{11.66, 9.03, 6.33, 8.83, 7.36, 7.24, 10.11, 11.24, 7.34, 9.2, 10.74, 9.55,
                          11.72, 7.15, 8.84, 13.06, 5.39, 8.47, 5.71, 5.48, 6.43, 9.38, 6.32, 10.27};
    std::vector<double> x{10.0, 10.9, 9.18, 7.33, 8.64, 7.03, 10.18, 14.02, 8.52, 8.14, 11.47, 11.07,
                          10.32, 7.21, 9.91, 12.09, 5.97, 8.63, 4.3, 6.13, 4.47, 9.29, 6.2, 10.81};
    void fill(Book& b) const {
        const char* regions[] = {"North", "South", "East"};
        Rows rows{{t("y"), t("x"), t("region"), t("firm")}};
        // The region repeats every 3 rows and the firm every 6, so a firm stays within one region:
        // row i = 7 is South and F1, and so is i = 1. That makes 8 rows per region and 4 per firm.
        for (std::size_t i = 0; i < y.size(); ++i)
            rows.push_back({n(y[i]), n(x[i]), t(regions[i % 3]), Value::text("F" + std::to_string(i % 6))});
        b.fill(rows);
    }
};

}  // namespace

// One form runs twice on the same data, first with classical and then with clustered errors. The
// second run changes the covariance choice and the cluster column and leaves the regressors alone,
// so the expected standard errors differ only through the covariance.
TEST(LinearRegressionTool, CategoricalRegressorsAndClusteredErrorsMatchStatsmodels) {
    Book b;
    RegionData().fill(b);
    const auto& tool = StatsModels::LinearRegressionTool::descriptor();
    FormValues v(tool.fields);
    v.setRange("data", "A1:D25", true);
    v.setColumn("y", 0);
    v.setColumns("x", {0, 1});  // the dependent variable among the regressors is dropped silently
    v.setColumns("cat", {2});
    const auto classical = b.run(tool, v);
    ASSERT_TRUE(classical.is(Kind::done)) << classical.message;
    const auto* coef = classical.result->table("Coefficients");
    ASSERT_TRUE(coef);
    // rowCount includes the heading row: one heading, the intercept, x and two of the three region
    // indicators make 5.
    ASSERT_EQ(coef->rowCount(), 5);
    EXPECT_EQ(coef->rows[3][0], t("region[North]"));
    EXPECT_EQ(coef->rows[4][0], t("region[South]"));
    // In table order: intercept, x, North, South. The region terms are differences from East, so a
    // North row with x = 10 is fitted as 1.6715 + 7.3396 + 1.7138 = 10.7248.
    const std::vector<double> estimates{1.6714582144496029, 0.7339605613961966, 1.713757507545716, -0.30440546456056305};
    const std::vector<double> classicalSE{0.6877468613681312, 0.07146231281667027, 0.4156911872162493, 0.41537678716422544};
    const std::vector<double> clusteredSE{0.6408844712094418, 0.08523847316496642, 0.2809408897401543, 0.3033199005974052};
    for (std::size_t i = 0; i < estimates.size(); ++i) {
        EXPECT_NEAR(column(*coef, 1)[i], estimates[i], 1e-10);
        EXPECT_NEAR(column(*coef, 2)[i], classicalSE[i], 1e-10);
    }
    const auto* vif = classical.result->table("Variance inflation factors");
    ASSERT_TRUE(vif);
    // Factors for x, North and South; the intercept has none, which leaves three rows and the
    // heading.
    const std::vector<double> factors{1.0019121332308456, 1.335875421222804, 1.3338554579152568};
    ASSERT_EQ(vif->rowCount(), 4);
    for (std::size_t i = 0; i < factors.size(); ++i) EXPECT_NEAR(column(*vif, 1)[i], factors[i], 1e-9);
    const auto lines = notes(*classical.result);
    ASSERT_GE(lines.size(), 2u);
    // The row count comes before the reference level, so these two lines are compared by position.
    EXPECT_EQ(lines[0], "All 24 rows were used.");
    EXPECT_EQ(lines[1], "“region” enters as indicator variables; reference level: East.");

    v.setChoice("cov", "cluster");
    v.setColumn("cluster", 3);
    const auto clustered = b.run(tool, v);
    ASSERT_TRUE(clustered.is(Kind::done)) << clustered.message;
    // From here on coef refers to the clustered run, so the checks below no longer see the
    // classical table.
    coef = clustered.result->table("Coefficients");
    for (std::size_t i = 0; i < estimates.size(); ++i) EXPECT_NEAR(column(*coef, 2)[i], clusteredSE[i], 1e-10);
    // The heading of the statistic column shows which distribution the inference uses; with
    // clustered errors it must read z.
    EXPECT_EQ(coef->rows[0][3], t("z"));
    const auto* fit = clustered.result->table("Fit statistics");
    ASSERT_TRUE(fit);
    // Firms F0 to F5 give the six clusters.
    EXPECT_EQ(fit->rows[2][1], t("clustered by firm (6 clusters)"));
}

TEST(LinearRegressionTool, DiagnosticsListSevenTestsAndReportTheOnesThatCannotRun) {
    Book b;
    RegionData d;
    // The weights are all 1 except one 2, so the column is positive throughout and yet not
    // constant.
    std::vector<double> w(d.y.size(), 1.0);
    w[3] = 2;
    b.columns({"y", "x", "w"}, {d.y, d.x, w});
    const auto& tool = StatsModels::LinearRegressionTool::descriptor();
    FormValues v(tool.fields);
    v.setRange("data", "A1:C25", true);
    v.setColumn("y", 0);
    v.setColumns("x", {1, 2});  // the weights column is no regressor
    v.setColumn("weights", 2);
    const auto s = b.run(tool, v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    const auto* diag = s.result->table("Diagnostics");
    ASSERT_TRUE(diag);
    // Seven tests and the heading row. A test that cannot run keeps its row, so the fixed row
    // indexes below stay valid.
    ASSERT_EQ(diag->rowCount(), 8);
    EXPECT_EQ(diag->rows[0][4], t("Decision at α = 0.05"));
    EXPECT_EQ(diag->rows[4][0], t("Breusch–Godfrey (2 lags)"));
    EXPECT_EQ(diag->rows[5][0], t("Ljung–Box on residuals (2 lags)"));
    EXPECT_TRUE(diag->rows[3][3].isBlank()) << "Durbin–Watson has no p-value";
    // The RESET row shows a dash here, and its reason is looked for among the notes further down.
    EXPECT_EQ(diag->rows[7][1], t("—")) << "RESET serves least squares without weights only";
    // The weights column was also picked as a regressor; had it stayed in, the count would be 4
    // instead of 3.
    EXPECT_EQ(s.result->table("Coefficients")->rowCount(), 3) << "intercept and x";
    const auto lines = notes(*s.result);
    // The reason may stand anywhere among the notes and its ending is left open, so the search
    // goes by prefix over all lines.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("Ramsey RESET (powers 2–3) could not be computed: ");
    }));
    EXPECT_EQ(lines.back().rfind("Inference uses Student's t", 0), 0u) << "the inference line closes the notes";
}

// Each refusal is recognised by its exact message. The small sheet is arranged so that different
// column choices leave different rows complete, and the same data can trigger several refusals.
TEST(RegressionDesign, RefusesWhatCannotBeFitted) {
    Book b;
    // The fourth data row has no weight and the fifth no x. With both columns in use, the first
    // three rows remain, and they all belong to group a; the zero weight sits in the second.
    b.fill({{t("y"), t("x"), t("group"), t("w")},
            {n(1), n(1), t("a"), n(1)},
            {n(2), n(3), t("a"), n(0)},
            {n(4), n(2), t("a"), n(1)},
            {n(3), n(5), t("b"), Value()},
            {n(5), Value(), t("b"), n(1)}});
    const auto& tool = StatsModels::LinearRegressionTool::descriptor();
    // x, cat and weights hold column indexes counted from 0 within A1:D6. An empty weights value
    // leaves that field of the form unset.
    struct Case {
        std::vector<std::int64_t> x, cat;
        std::optional<std::int64_t> weights;
        const char* cov;
        const char* message;
    } cases[] = {
        {{0}, {}, {}, "classical", "Choose at least one regressor other than the dependent variable."},
        {{1}, {2}, 3, "classical", "The categorical regressor “group” has a single level in the rows used."},
        {{1}, {}, 3, "classical", "Weights must be strictly positive."},
        {{1}, {}, {}, "cluster", "Choose the column that identifies the clusters."},
    };
    for (const auto& c : cases) {
        // A fresh form for each case keeps the choices of one case out of the next.
        FormValues v(tool.fields);
        v.setRange("data", "A1:D6", true);
        v.setColumn("y", 0);
        v.setColumns("x", c.x);
        v.setColumns("cat", c.cat);
        if (c.weights) v.setColumn("weights", *c.weights);
        v.setChoice("cov", c.cov);
        EXPECT_EQ(b.run(tool, v).message, c.message);
    }
    FormValues v(tool.fields);
    // A1:C3 is the heading and two data rows, both complete, so the count itself is what is
    // refused.
    v.setRange("data", "A1:C3", true);
    v.setColumn("y", 0);
    v.setColumns("x", {1});
    EXPECT_EQ(b.run(tool, v).message, "Only 2 complete rows: not enough observations.");
    // One more row gets past the observation count. The form keeps y and x from above, and the
    // three rows all carry group a, hence a single cluster.
    v.setRange("data", "A1:C4", true);
    v.setChoice("cov", "cluster");
    v.setColumn("cluster", 2);
    EXPECT_EQ(b.run(tool, v).message, "At least two clusters are needed.") << "the used rows hold one group only";
}

TEST(LogisticRegressionTool, MatchesStatsmodelsLogitAndWritesProbabilities) {
    const auto cases = modelCases();
    const nlohmann::json* ref = nullptr;
    // ref points into cases, which therefore has to stay alive and unchanged for the rest of the
    // test. If several cases are logistic, the last one is used.
    for (const auto& c : cases)
        if (c["function"] == "logistic") ref = &c;
    ASSERT_TRUE(ref);
    auto y = (*ref)["y"].get<std::vector<double>>();
    auto x1 = (*ref)["x1"].get<std::vector<double>>();
    const auto x2 = (*ref)["x2"].get<std::vector<double>>();
    // x1 and y grow by one value while x2 keeps its length, so the extra row is incomplete and the
    // expected fit stays that of the 60 reference rows.
    x1.push_back(NAN);  // a row that listwise deletion drops
    y.push_back(1);
    Book b;
    b.columns({"y", "x1", "x2"}, {y, x1, x2});
    const auto& tool = StatsModels::LogisticRegressionTool::descriptor();
    FormValues v(tool.fields);
    // The heading adds one row: 61 outcomes end at row 62, and the same number closes the range
    // expected from the write action.
    const auto last = std::to_string(y.size() + 1);
    v.setRange("data", "A1:C" + last, true);
    v.setColumn("y", 0);
    v.setColumns("x", {1, 2});
    const auto s = b.run(tool, v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    const auto* coef = s.result->table("Coefficients (log-odds)");
    ASSERT_TRUE(coef);
    const auto expected = (*ref)["coefficients"].get<std::vector<double>>();
    const auto se = (*ref)["standardErrors"].get<std::vector<double>>();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(column(*coef, 1)[i], expected[i], 1e-8);
        EXPECT_NEAR(column(*coef, 2)[i], se[i], 1e-8);
    }
    const auto* fit = s.result->table("Fit statistics");
    // The likelihood-ratio statistic is read by position, so a row inserted above it in the fit
    // table would break this check.
    EXPECT_NEAR(fit->rows[5][1].asNumber(), (*ref)["lrStatistic"].get<double>(), 1e-8);
    // The heading, x1 and x2 make 3.
    EXPECT_EQ(s.result->table("Odds ratios")->rowCount(), 3) << "no row for the intercept";
    EXPECT_TRUE(s.result->table("Classification table (threshold 0.50)"));
    EXPECT_EQ(notes(*s.result).front(), "Listwise deletion: 60 of 61 rows are complete and were used.");

    ASSERT_EQ(s.result->actions.size(), 1u);
    // Performing the action changes the sheet of b, and the checks after it read the cells back.
    // Column D is the first one to the right of the data in A to C.
    EXPECT_EQ(s.result->actions[0].perform(*b.session), std::optional<std::string>("Columns written to Data!D1:D" + last));
    EXPECT_EQ(b.at(0, 3), t("P(y = 1)"));
    EXPECT_TRUE(b.at(1, 3).isNumber());
    // Sheet rows count from 0 with the heading at 0, so index y.size() is the last data row, the
    // one added above.
    EXPECT_TRUE(b.at(static_cast<std::int64_t>(y.size()), 3).isBlank()) << "the dropped row stays blank";
}

// The two parts cover different failures: a value other than 0 and 1, and an outcome left with one
// value once incomplete rows are gone.
TEST(LogisticRegressionTool, RefusesAnOutcomeThatIsNotZeroOrOne) {
    Book b;
    b.columns({"won", "x"}, {{0, 1, 2, 1, 0}, {1, 2, 3, 4, 5}}, 0);
    const auto& tool = StatsModels::LogisticRegressionTool::descriptor();
    FormValues v(tool.fields);
    v.setRange("data", "A1:B6", true);
    v.setColumn("y", 0);
    v.setColumns("x", {1});
    EXPECT_EQ(b.run(tool, v).message, "The dependent variable “won” must contain only 0 and 1.");
    // The form is reused on a second book, because it holds ranges and column indexes that fit
    // both sheets.
    Book ones;
    // The NAN in x removes the fifth row and with it the 0, so the four rows left all have the
    // outcome 1.
    ones.columns({"won", "x"}, {{1, 1, 1, 1, 0}, {1, 2, 3, 4, NAN}}, 0);
    EXPECT_EQ(ones.run(tool, v).message, "The dependent variable “won” takes a single value in the rows used.")
        << "the only 0 is on a dropped row";
}

TEST(PanelRegressionTool, MatchesDummyVariableRegressionWithNumericAndTextPeriods) {
    const auto cases = modelCases();
    // Each reference case runs once with numeric years and once with text such as FY2018. The
    // expected numbers are the same, since a period acts as a label and not as a quantity.
    for (const bool textPeriods : {false, true})
        for (const auto& c : cases) {
            // Cases of other functions and those marked lsdv are left out; the rest supply
            // coefficients and standard errors for the comparison.
            if (c["function"] != "panel" || c["covariance"] == "lsdv") continue;
            const auto entity = c["entity"].get<std::vector<std::string>>();
            const auto time = c["time"].get<std::vector<double>>();
            const auto y = c["y"].get<std::vector<double>>(), x1 = c["x1"].get<std::vector<double>>(),
                       x2 = c["x2"].get<std::vector<double>>();
            Book b;
            Rows rows{{t("firm"), t("year"), t("y"), t("x1"), t("x2")}};
            // The cast to int removes the decimals that to_string would print for a double, so
            // 2018.0 becomes FY2018.
            for (std::size_t i = 0; i < y.size(); ++i)
                rows.push_back({Value::text(entity[i]),
                                textPeriods ? Value::text("FY" + std::to_string(int(time[i]))) : n(time[i]), n(y[i]),
                                n(x1[i]), n(x2[i])});
            b.fill(rows);
            const auto& tool = StatsModels::PanelRegressionTool::descriptor();
            FormValues v(tool.fields);
            v.setRange("data", "A1:E" + std::to_string(y.size() + 1), true);
            v.setColumn("y", 2);
            v.setColumns("x", {0, 1, 2, 3, 4});  // identifiers and y among the regressors are dropped
            v.setColumn("entity", 0);
            v.setColumn("time", 1);
            v.setBool("timeEffects", c["timeEffects"].get<bool>());
            // Whatever is not robust in the reference runs as unadjusted.
            v.setChoice("cov", c["covariance"] == "robust" ? "robust" : "unadjusted");
            const auto s = b.run(tool, v);
            ASSERT_TRUE(s.is(Kind::done)) << s.message;
            const auto* coef = s.result->table("Coefficients");
            ASSERT_TRUE(coef);
            // Five columns were offered as regressors, but only x1 and x2 may remain: two rows and
            // the heading.
            ASSERT_EQ(coef->rowCount(), 3);
            const auto expected = c["coefficients"].get<std::vector<double>>();
            const auto se = c["standardErrors"].get<std::vector<double>>();
            for (std::size_t i = 0; i < 2; ++i) {
                EXPECT_NEAR(column(*coef, 1)[i], expected[i], 1e-9) << c["reference"];
                EXPECT_NEAR(column(*coef, 2)[i], se[i], 1e-9) << c["reference"];
            }
            const auto* periods = s.result->table("Estimated time effects");
            // Checks both directions: the table must be there with time effects and absent without
            // them.
            EXPECT_EQ(periods != nullptr, c["timeEffects"].get<bool>());
            if (periods) {
                // The label is compared as text even when the sheet holds the year as a number, so
                // 2018 must appear without decimals.
                EXPECT_EQ(periods->rows[1][0], textPeriods ? t("FY2018") : t("2018")) << "first period first";
            }
        }
}

TEST(PanelRegressionTool, EntityIsRequiredAndWritesResidualsAndEffects) {
    Book b;
    // The fifth data row has y and x but no firm, so the entity alone decides that it is left out.
    b.fill({{t("firm"), t("y"), t("x")},
            {t("a"), n(1), n(1)},
            {t("a"), n(2), n(3)},
            {t("a"), n(4), n(2)},
            {t("b"), n(3), n(5)},
            {Value(), n(9), n(9)},
            {t("b"), n(5), n(4)},
            {t("b"), n(7), n(8)}});
    const auto& tool = StatsModels::PanelRegressionTool::descriptor();
    FormValues v(tool.fields);
    v.setRange("data", "A1:C8", true);
    v.setColumn("y", 1);
    v.setColumns("x", {2});
    v.setColumn("entity", 0);
    const auto s = b.run(tool, v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    EXPECT_EQ(s.result->table("Fit statistics")->rows[1][1], t("entity"));
    EXPECT_FALSE(s.result->table("Estimated time effects"));
    EXPECT_EQ(notes(*s.result).back().rfind("Inference uses Student's t", 0), 0u);
    ASSERT_EQ(s.result->actions.size(), 1u);
    // Two columns are written next to A to C's data, over the heading and all seven data rows,
    // including the one left out of the fit.
    EXPECT_EQ(s.result->actions[0].perform(*b.session), std::optional<std::string>("Columns written to Data!D1:E8"));
    EXPECT_EQ(b.at(0, 3), t("Residual y"));
    EXPECT_EQ(b.at(0, 4), t("Fixed effect"));
    // Index 5 is the row without a firm; index 6 is the next one, whose number shows that the
    // values after the gap are still written.
    EXPECT_TRUE(b.at(5, 3).isBlank()) << "the row without an entity took no part";
    EXPECT_TRUE(b.at(6, 4).isNumber());
}

// Six firms over five years, y on x1 and x2. With time effects the fit is R's
// lm(y ~ x1 + x2 + factor(entity) + factor(time)); without them, the entity-only within fit.
TEST(PanelRegressionTool, TimeEffectsOnlyWithATimeColumnAndTheFormStartsOnTheTextIdentifier) {
    // The 30 values run firm by firm, five years each, in the same order in all three vectors.
    const std::vector<double> x1{12.742, 8.871,  10.726, 11.266, 10.809, 9.788,  13.023, 9.811, 14.037, 9.875,
                                 12.61,  14.573, 7.222,  9.442,  9.733,  11.272, 9.431,  4.687, 5.119,  12.64,
                                 9.387,  6.437,  9.656,  12.429, 13.79,  9.139,  9.485,  6.474, 10.92,  8.72};
    const std::vector<double> x2{3.378, 4.914, 3.798, 2.832, 4.248, 0.947, 1.356, 4.141, 3.466, 1.203,
                                 0.215, 0.702, 1.082, 2.397, 0.987, 3.597, 0.039, 1.877, 2.572, 0.008,
                                 2.908, 0.79,  1.795, 3.228, 3.879, 2.818, 1.169, 0.45,  0.428, 1.526};
    const std::vector<double> y{8.073,  1.889,  6.967, 6.683, 5.705, 8.516, 9.507, 5.955, 9.213, 8.046,
                                11.607, 12.995, 6.069, 3.184, 8.387, 5.834, 9.183, 3.579, 3.909, 10.875,
                                6.823,  6.037,  8.109, 8.49,  8.598, 4.386, 7.595, 6.763, 8.769, 6.102};
    Rows rows{{t("x1"), t("x2"), t("y"), t("entity"), t("time")}};
    // The quotient picks the firm and the remainder the year: i = 7 gives firm B and time 3.
    for (std::size_t i = 0; i < y.size(); ++i)
        rows.push_back({n(x1[i]), n(x2[i]), n(y[i]), Value::text(std::string(1, char('A' + i / 5))),
                        n(double(i % 5 + 1))});
    Book b;
    b.fill(rows);
    const auto& tool = StatsModels::PanelRegressionTool::descriptor();
    const auto toggle = std::find_if(tool.fields.begin(), tool.fields.end(),
                                     [](const auto& f) { return f.id == "timeEffects"; });
    // The iterator is dereferenced in the following lines, so the test has to stop here if the
    // field was not found.
    ASSERT_NE(toggle, tool.fields.end());
    ASSERT_TRUE(toggle->as<FieldKind::Toggle>());
    EXPECT_EQ(toggle->label, "Include time fixed effects");
    FormValues v(tool.fields);
    v.setRange("data", "A1:E31", true);
    // The defaults depend on the columns of the range, so the range is set first.
    ToolInputResolver::applyColumnDefaults(tool, v, *b.session, false);
    EXPECT_EQ(v.columnIndex("entity"), 3) << "the only text column identifies the entities";
    EXPECT_EQ(v.columnIndex("time"), std::nullopt);
    EXPECT_FALSE(toggle->visible(v)) << "no time column, no time effects";
    v.setColumn("time", 4);
    EXPECT_TRUE(toggle->visible(v));
    EXPECT_FALSE(v.boolean("timeEffects")) << "off until asked for";

    v.setColumn("y", 2);
    v.setColumns("x", {0, 1});
    // Set once and left on for both cases below, so the second case shows that the toggle has no
    // effect without a time column.
    v.setBool("timeEffects", true);
    struct Case {
        bool time;
        std::vector<double> coefficients, standardErrors;
        const char* effects;
        double dfResidual;
    };
    // The residual degrees of freedom follow from 30 observations: 30 - 2 slopes - 6 entities - 4
    // further periods = 18, and without the periods 30 - 2 - 6 = 22.
    const Case cases[] = {
        {true,
         {0.825150932874588, -1.211065722198546},
         {0.0853717635285241, 0.1703035106704623},
         "entity and time",
         18},
        // The toggle left on once the time column is cleared fits entity effects alone.
        {false,
         {0.75052559283488, -1.19515872323767},
         {0.0771305185676929, 0.1642760779444268},
         "entity",
         22},
    };
    for (const Case& c : cases) {
        // Clearing the column is not undone, so the case without time has to come after the one
        // with it.
        if (!c.time) v.setColumn("time", std::nullopt);
        const auto s = b.run(tool, v);
        ASSERT_TRUE(s.is(Kind::done)) << s.message;
        const auto* coef = s.result->table("Coefficients");
        ASSERT_TRUE(coef);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_NEAR(column(*coef, 1)[i], c.coefficients[i], 1e-9) << c.effects;
            EXPECT_NEAR(column(*coef, 2)[i], c.standardErrors[i], 1e-9) << c.effects;
        }
        const auto* fit = s.result->table("Fit statistics");
        ASSERT_TRUE(fit);
        EXPECT_EQ(fit->rows[1][1], Value::text(c.effects));
        // Looking rows up by label keeps the checks independent of their position, which shifts
        // when the Periods row is present.
        std::map<std::string, Value> byLabel;
        for (const auto& r : fit->rows) byLabel[std::string(r[0].textView())] = r[1];
        EXPECT_EQ(byLabel["Degrees of freedom (residual)"], n(c.dfResidual));
        // count must come before any byLabel["Periods"], because operator[] on a map inserts an
        // absent key and would make the count 1.
        EXPECT_EQ(byLabel.count("Periods"), c.time ? 1u : 0u);
        const auto* periods = s.result->table("Estimated time effects");
        EXPECT_EQ(periods != nullptr, c.time);
        if (c.time) {
            EXPECT_EQ(byLabel["Periods"], n(5));
            EXPECT_NEAR(byLabel["Within R²"].asNumber(), 0.886446690730048, 1e-9);
            EXPECT_NEAR(byLabel["Residual variance"].asNumber(), 0.874629917726895, 1e-9);
            // Effects are measured against the first period, whose own value is 0; five periods
            // and the heading give the six rows.
            const std::vector<double> effects{0, -0.2309873283357546, 0.8053587072851740, -0.3806474958768145,
                                              -0.0802806949735995};
            ASSERT_EQ(periods->rows.size(), 6u);
            for (std::size_t i = 0; i < effects.size(); ++i)
                EXPECT_NEAR(column(*periods, 1)[i], effects[i], 1e-9);
        }
    }
}

// The model forms as a user meets them: changing the dependent variable swaps it with the regressor it
// takes, and each form starts on the columns that fit it.
TEST(ModelForms, ChangingTheDependentSwapsItWithTheRegressorAndDefaultsFit) {
    Book b;
    std::vector<double> x1, x2, x3, y;
    // Fixed formulas give the same data on each run. The last sine term keeps y from being an
    // exact linear combination of the regressors.
    for (int i = 0; i < 30; ++i) {
        x1.push_back(std::sin(i * 1.3) * 4);
        x2.push_back(i % 7);
        x3.push_back(std::cos(i * 0.7) * 3);
        // back() reads the values just pushed for this i, so y has to come last. For i = 0 they
        // are 0, 0 and 3, which gives 1 + 1.5 = 2.5.
        y.push_back(1 + 2 * x1.back() - x2.back() + 0.5 * x3.back() + std::sin(i * 5.1));
    }
    b.columns({"x1", "x2", "x3", "y"}, {x1, x2, x3, y});
    const auto& linear = StatsModels::LinearRegressionTool::descriptor();
    FormValues v(linear.fields);
    v.setRange("data", "A1:D31", true);
    ToolInputResolver::applyColumnDefaults(linear, v, *b.session, false);
    // The defaults give the first column to y and the other three to the regressors; this is the
    // starting point for the swaps that follow.
    ASSERT_EQ(v.columnIndex("y"), 0);
    ASSERT_EQ(v.columnIndices("x"), (std::vector<std::int64_t>{1, 2, 3}));
    v.setColumn("y", 3);
    // The form already holds the new choice, so the previous index is passed separately. With y
    // going from 0 to 3, column 3 leaves {1, 2, 3} and column 0 enters.
    ToolInputResolver::columnChanged(linear, v, "y", 0);
    EXPECT_EQ(v.columnIndices("x"), (std::vector<std::int64_t>{0, 1, 2})) << "y leaves the regressors, x1 returns";
    const auto s = b.run(linear, v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    ASSERT_EQ(s.result->table("Coefficients")->rowCount(), 5) << "the intercept and x1, x2, x3";
    // In a list the user cut down, the column the dependent took and the one it gave up change places.
    v.setColumns("x", {0, 2});
    v.setColumn("y", 2);
    // y goes from 3 to 2, so 2 gives way to 3 in {0, 2}. Column 1, which was taken out of the
    // list, must not come back.
    ToolInputResolver::columnChanged(linear, v, "y", 3);
    EXPECT_EQ(v.columnIndices("x"), (std::vector<std::int64_t>{0, 3}));

    // A 0/1 outcome, a series beside its dates: each form starts on the column that fits.
    Book c;
    c.columns({"when", "score", "won", "sales"}, {{45000, 45031, 45062, 45090, 45121, 45151},
                                                  {3.5, 2, 7, 1, 4, 6},
                                                  {0, 1, 1, 0, 1, 0},
                                                  {10, 12, 9, 14, 15, 13}});
    // The first column holds plain numbers, and the date format is what marks them as dates. The
    // range covers rows 1 to 6 of column 0, leaving out the heading.
    c.engine().setStyle(0, DiduzCore::RangeRef(1, 0, 6, 0), [](DiduzCore::CellStyle& st) { st.numberFormat = "yyyy-mm-dd"; });
    // Columns count from 0: won is the 0/1 column at 2, score the first number column after the
    // dates at 1, and when the date column at 0.
    const struct {
        const ToolDescriptor& tool;
        const char* field;
        std::optional<std::int64_t> expected;
    } cases[] = {{StatsModels::LogisticRegressionTool::descriptor(), "y", 2},
                 {StatsModels::ARIMATool::descriptor(), "series", 1},
                 {StatsModels::ARIMATool::descriptor(), "time", 0},
                 {StatsModels::ExponentialSmoothingTool::descriptor(), "series", 1},
                 {StatsModels::ExponentialSmoothingTool::descriptor(), "time", 0}};
    for (const auto& k : cases) {
        // Each lookup starts from an untouched form, so the defaults come from the sheet and the
        // tool and not from an earlier case.
        FormValues w(k.tool.fields);
        w.setRange("data", "A1:D7", true);
        ToolInputResolver::applyColumnDefaults(k.tool, w, *c.session, false);
        EXPECT_EQ(w.columnIndex(k.field), k.expected) << k.tool.id << " " << k.field;
    }
}
