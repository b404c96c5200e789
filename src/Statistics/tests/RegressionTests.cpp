// Linear regression, its covariance estimators, diagnostics and report table. Reference values come from
// statsmodels (fixture models.json): OLS and WLS with every covariance type, variance_inflation_factor,
// OLSInfluence, numpy.linalg.cond, het_breuschpagan, het_white, acorr_breusch_godfrey, acorr_ljungbox,
// jarque_bera, durbin_watson and linear_reset.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <numeric>

#include "ErrorMessage.hpp"
#include "Platform/Json.hpp"
#include "Reference.hpp"
#include "Statistics/Random/Xoshiro256StarStar.hpp"
#include "Statistics/Regression/LinearRegression.hpp"
#include "Statistics/Regression/RegressionDiagnostics.hpp"
#include "Statistics/Regression/RegressionMath.hpp"

using namespace Statistics;
using StatisticsTests::messageOf;
using StatisticsTests::near;
using StatisticsTests::number;
using StatisticsTests::numbers;

namespace {

// Checks linear regression by fitting one shared sample from the fixture and comparing the numbers
// with stored reference values. cases() holds the parsed fixture, data() picks the sample out of
// it, fitData() turns that into a fit of y on a constant, x1 and x2, and expectAll() compares
// vectors entry by entry. The remaining checks use small hand-made inputs whose results follow
// from arithmetic or whose exact error text is pinned. Several expectations depend on the sample
// having 40 observations and three coefficients, so a new sample would change them too.
struct Data {
    std::vector<double> y, x1, x2, w;
    std::vector<std::int64_t> groups;
};

// The function-local static is parsed on the first call and then shared, so the returned reference
// stays valid for the later tests. The value is const because the tests iterate over the same
// object.
const nlohmann::json& cases() {
    static const nlohmann::json all = StatisticsTests::loadCases("models.json");
    return all;
}

// Scans for the first case named regressionData and decodes it anew on each call, so callers own
// their copy. If there is no such case, the test is marked as failed and empty vectors come back.
Data data() {
    for (const auto& c : cases())
        if (c["function"] == "regressionData") {
            const auto& d = c["data"];
            // The braces fill the members in declaration order: y, x1, x2, w, groups. The first
            // four share a type, so swapping two of them would still compile and would feed the
            // wrong series to the fit.
            return {numbers(d["y"]), numbers(d["x1"]), numbers(d["x2"]), numbers(d["weights"]),
                    d["groups"].get<std::vector<std::int64_t>>()};
        }
    // ADD_FAILURE rather than FAIL, because FAIL contains a bare return and cannot be used in a
    // function that returns a value.
    ADD_FAILURE() << "no regression data";
    return {};
}

// Coefficient 0 is the constant, 1 is x1 and 2 is x2; the tests index their results by that order.
// Weights are set just for weighted fits, since even weights of one change the reported method to
// WLS.
LinearModelResult fitData(const CovarianceType& type, bool weighted, std::optional<bool> useT = {}) {
    const Data d = data();
    LinearRegression::FitOptions o;
    o.names = std::vector<std::string>{"x1", "x2"};
    o.covariance = type;
    // An empty useT leaves the choice of distribution to the fit: the tests below see t for the
    // classical covariance and not for HC1.
    o.useT = useT;
    if (weighted) o.weights = d.w;
    return LinearRegression::fit(d.y, std::vector<std::vector<double>>{d.x1, d.x2}, o);
}

// Lengths are compared first because the loop indexes got by the size of want. A mismatch leaves
// this helper but not the calling test. The floor of 1e-12 keeps the bound usable near zero: with
// want = 1e-15 and rel = 1e-9 the allowed difference is 1e-21 instead of 1e-24.
void expectAll(const std::vector<double>& got, const nlohmann::json& want, double rel, const std::string& what) {
    const auto w = numbers(want);
    ASSERT_EQ(got.size(), w.size()) << what;
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_TRUE(near(got[i], w[i], rel, 1e-12)) << what << "[" << i << "]";
}

}  // namespace

TEST(LinearRegression, MatchesStatsmodelsUnderEveryCovarianceType) {
    // Counts the cases that were really compared; without it, a renamed function key in the
    // fixture would skip everything and the test would pass.
    int seen = 0;
    for (const auto& c : cases()) {
        if (c["function"] != "linearFit") continue;
        ++seen;
        const auto& args = c["args"];
        // The fixture is plain json while CovarianceType is decoded from ordered_json, a different
        // type, so the value goes through text to get from one to the other.
        const auto type = nlohmann::ordered_json::parse(args["covariance"].dump()).get<CovarianceType>();
        // A null in the fixture means that the fit chooses between t and normal; true or false
        // forces the choice.
        const std::optional<bool> useT = args["useT"].is_null() ? std::nullopt : std::optional(args["useT"].get<bool>());
        const LinearModelResult r = fitData(type, args["weighted"].get<bool>(), useT);
        const std::string ref = c["reference"];
        expectAll(r.coefficients, c["coefficients"], 1e-10, ref + " coefficients");
        expectAll(r.standardErrors, c["standardErrors"], 1e-9, ref + " standard errors");
        expectAll(r.statistics, c["statistics"], 1e-9, ref + " statistics");
        // P-values get a wider tolerance because a tail probability magnifies errors in its
        // statistic. For a normal tail the relative error grows by about z²: at z = 10, an error
        // of 1e-9 in z becomes about 1e-7 in p.
        expectAll(r.pValues, c["pValues"], 1e-7, ref + " p-values");
        expectAll(r.ciLower, c["ciLower"], 1e-9, ref + " lower");
        expectAll(r.ciUpper, c["ciUpper"], 1e-9, ref + " upper");
        for (auto [got, key] : {std::pair{r.rSquared, "rSquared"}, {r.adjustedRSquared, "adjustedRSquared"},
                                {r.logLikelihood, "logLikelihood"}, {r.aic, "aic"}, {r.bic, "bic"}})
            EXPECT_TRUE(near(got, number(c[key]), 1e-10)) << ref << " " << key;
        // Fatal, unlike the comparisons around it, because the next line dereferences the
        // optional, which is empty for a model with a constant alone.
        ASSERT_TRUE(r.fStatistic) << ref;
        EXPECT_TRUE(near(*r.fStatistic, number(c["fStatistic"]), 1e-8)) << ref;
        EXPECT_TRUE(near(*r.fPValue, number(c["fPValue"]), 1e-6)) << ref;
    }
    // Adding or removing a linearFit case in the fixture means changing this number.
    EXPECT_EQ(seen, 10);
}

TEST(LinearRegression, InfluenceInflationAndConditionMatchStatsmodels) {
    const LinearModelResult r = fitData(CovarianceType{}, false);
    for (const auto& c : cases()) {
        if (c["function"] != "linearExtras") continue;
        // The fixture lists factors for the two regressors, while r.vif has a slot for every
        // coefficient with the constant's left empty. Hence r.vif[1] is compared with vif[0] and
        // r.vif[2] with vif[1].
        const auto vif = numbers(c["vif"]);
        EXPECT_FALSE(r.vif[0]);
        ASSERT_TRUE(r.vif[1] && r.vif[2]);
        EXPECT_TRUE(near(*r.vif[1], vif[0], 1e-10));
        EXPECT_TRUE(near(*r.vif[2], vif[1], 1e-10));
        EXPECT_TRUE(near(r.conditionNumber, number(c["conditionNumber"]), 1e-10));
        // expectAll insists on equal lengths and the fixture stores just the first five
        // observations, so the 40 values are cut to match.
        const std::vector<double> head(r.leverage.begin(), r.leverage.begin() + 5);
        expectAll(head, c["leverage"], 1e-10, "leverage");
        expectAll({r.studentizedResiduals.begin(), r.studentizedResiduals.begin() + 5}, c["studentized"], 1e-9,
                  "studentized");
        expectAll({r.cooksDistance.begin(), r.cooksDistance.begin() + 5}, c["cooks"], 1e-9, "cooks");
    }
    // Weighted: the factors and condition number describe the unweighted design, as for OLS.
    const LinearModelResult w = fitData(CovarianceType{}, true);
    EXPECT_TRUE(near(*w.vif[1], *r.vif[1], 1e-12));
    EXPECT_TRUE(near(w.conditionNumber, r.conditionNumber, 1e-10));
}

// The function name of each fixture case selects the diagnostic to run on one unweighted fit.
// Results placed in d share the checks at the end of the loop; the fixed labels, distributions and
// table sizes are checked once afterwards.
TEST(RegressionDiagnostics, MatchStatsmodels) {
    const LinearModelResult r = fitData(CovarianceType{}, false);
    for (const auto& c : cases()) {
        // Both strings are read before the dispatch, so every case in the fixture needs a
        // reference, including those that no branch handles.
        const std::string f = c["function"], ref = c["reference"];
        std::optional<RegressionDiagnostic> d;
        if (f == "breuschPagan") d = RegressionDiagnostics::breuschPagan(r, c["studentized"].get<bool>());
        if (f == "white") d = RegressionDiagnostics::white(r);
        if (f == "breuschGodfrey") d = RegressionDiagnostics::breuschGodfrey(r, c["lags"].get<std::int64_t>());
        if (f == "reset") d = RegressionDiagnostics::reset(r, c["power"].get<std::int64_t>());
        if (f == "jarqueBera") {
            d = RegressionDiagnostics::jarqueBera(r);
            const auto m = RegressionDiagnostics::residualMoments(r.residuals);
            EXPECT_TRUE(near(m.skewness, number(c["skewness"]), 1e-10));
            EXPECT_TRUE(near(m.kurtosis, number(c["kurtosis"]), 1e-10));
            EXPECT_TRUE(near(RegressionDiagnostics::durbinWatson(r).statistic, number(c["durbinWatson"]), 1e-12));
        }
        // One fixture case holds two statistics, selected by the last argument, so this branch
        // compares them itself and leaves d empty. With 5 lags and a modelDF of 1, the standard
        // test refers the statistic to chi-squared with 5 − 1 = 4 degrees of freedom.
        if (f == "ljungBox") {
            const auto lb = RegressionDiagnostics::ljungBox(r.residuals, 5, 1, false);
            const auto bp = RegressionDiagnostics::ljungBox(r.residuals, 5, 1, true);
            EXPECT_TRUE(near(lb.statistic, number(c["statistic"]), 1e-10));
            EXPECT_TRUE(near(*lb.pValue, number(c["pValue"]), 1e-8));
            EXPECT_TRUE(near(bp.statistic, number(c["bpStatistic"]), 1e-10));
            EXPECT_TRUE(near(*bp.pValue, number(c["bpPValue"]), 1e-8));
            EXPECT_EQ(lb.table().size(), 7u);
        }
        if (!d) continue;
        EXPECT_TRUE(near(d->statistic, number(c["statistic"]), 1e-9)) << ref;
        EXPECT_TRUE(near(*d->pValue, number(c["pValue"]), 1e-7)) << ref;
        // Just the cases with an F form of the test carry this key; the others have a chi-squared
        // statistic alone.
        if (c.contains("f")) {
            EXPECT_TRUE(near(*d->alternativeStatistic, number(c["f"]), 1e-9)) << ref;
            EXPECT_TRUE(near(*d->alternativePValue, number(c["fPValue"]), 1e-7)) << ref;
        }
        // The round trip stays in memory and never becomes text, so exact equality tests the field
        // mapping and not the printing of doubles.
        nlohmann::ordered_json j = *d;
        EXPECT_EQ(j.get<RegressionDiagnostic>(), *d);
    }
    const auto bp = RegressionDiagnostics::breuschPagan(r, true);
    // The auxiliary regression has the two regressors x1 and x2, hence 2 degrees of freedom; the F
    // form adds 40 − 3 = 37 for the residuals.
    EXPECT_EQ(bp.distribution, "chi2(2)");
    EXPECT_EQ(*bp.alternativeDistribution, "F(2, 37)");
    EXPECT_EQ(bp.table().size(), 10u);
    // White's auxiliary regression uses x1, x2, x1², x2² and x1·x2, which makes five terms.
    EXPECT_EQ(RegressionDiagnostics::white(r).distribution, "chi2(5)");
    EXPECT_EQ(RegressionDiagnostics::durbinWatson(r).table().size(), 4u);
    // The names contain en dashes and an ellipsis, so these comparisons also depend on the source
    // and the library using the same encoding.
    EXPECT_EQ(RegressionDiagnostics::breuschGodfrey(r, 1).name, "Breusch–Godfrey (1 lag)");
    EXPECT_EQ(RegressionDiagnostics::ljungBox(r.residuals, 1, 0, false).name, "Ljung–Box (1 lags)");
    EXPECT_EQ(RegressionDiagnostics::reset(r, 3).name, "Ramsey RESET (powers 2…3 of fitted values)");
}

TEST(RegressionDiagnostics, ResidualFormsAndRefusals) {
    // The statistic is the sum of squared successive differences over the sum of squares. One
    // residual has no difference to take and gives NaN; {1, -1} gives (-2)² / (1 + 1) = 2, and {1,
    // 1} gives 0 / 2 = 0.
    EXPECT_TRUE(std::isnan(RegressionDiagnostics::durbinWatson(std::vector<double>{1})));
    EXPECT_EQ(RegressionDiagnostics::durbinWatson(std::vector<double>{1, -1}), 2);
    EXPECT_EQ(RegressionDiagnostics::durbinWatson(std::vector<double>{1, 1}), 0);
    const auto jb = RegressionDiagnostics::jarqueBera(std::vector<double>{1, 2, 4, 8, 3});
    // The upper tail of chi-squared with 2 degrees of freedom is exactly exp(-x / 2), so the
    // p-value can be checked without a reference table.
    EXPECT_TRUE(near(*jb.pValue, std::exp(-jb.statistic / 2), 1e-12));
    EXPECT_TRUE(std::isnan(RegressionDiagnostics::residualMoments(std::vector<double>{}).kurtosis));

    const LinearModelResult r = fitData(CovarianceType{}, false);
    const LinearModelResult w = fitData(CovarianceType{}, true);
    LinearRegression::FitOptions noConstant;
    noConstant.intercept = false;
    const Data d = data();
    // A model without a constant, for the tests that refuse one.
    const LinearModelResult bare = LinearRegression::fit(d.y, std::vector<std::vector<double>>{d.x1}, noConstant);
    struct Case {
        std::function<void()> run;
        const char* message;
    };
    // The bounds sit right at the edge: with n = 40 and k = 3, Breusch–Godfrey accepts up to 36
    // lags and refuses 37, and Ljung–Box refuses 40. The RESET call on w has a valid power of 2,
    // so the weights alone cause that refusal. The lambdas capture the local fits by reference and
    // must run within this test.
    const Case refusals[] = {
        {[&] { RegressionDiagnostics::breuschPagan(bare, true); }, "Breusch–Pagan needs a constant and at least one regressor"},
        {[&] { RegressionDiagnostics::white(bare); }, "White's test needs a constant and at least one regressor"},
        {[&] { RegressionDiagnostics::breuschGodfrey(r, 37); }, "Breusch–Godfrey needs 1 ≤ lags < n − k"},
        {[&] { RegressionDiagnostics::breuschGodfrey(r, 0); }, "Breusch–Godfrey needs 1 ≤ lags < n − k"},
        {[&] { RegressionDiagnostics::ljungBox(r.residuals, 40, 0, false); }, "Ljung–Box needs 1 ≤ lags < n"},
        {[&] { RegressionDiagnostics::ljungBox(r.residuals, 3, 3, false); }, "lags must exceed modelDF"},
        {[&] { RegressionDiagnostics::ljungBox(r.residuals, 3, -1, false); }, "lags must exceed modelDF"},
        {[] { RegressionDiagnostics::jarqueBera(std::vector<double>{1, 2}); }, "Jarque–Bera needs at least 3 observations"},
        {[] { RegressionDiagnostics::jarqueBera(std::vector<double>{2, 2, 2}); }, "the series is constant"},
        {[&] { RegressionDiagnostics::reset(r, 1); }, "RESET needs power ≥ 2"},
        {[&] { RegressionDiagnostics::reset(w, 2); }, "RESET is implemented for OLS models"},
    };
    for (const Case& c : refusals) EXPECT_EQ(messageOf(c.run), c.message);
}

// Besides the texts, this pins which check speaks first when an input breaks more than one rule,
// so reordering the checks in fit can fail a case here.
TEST(LinearRegression, ArgumentChecksInOrder) {
    const std::vector<double> y{1, 3, 2, 5, 4};
    const std::vector<double> x{1, 2, 3, 4, 5.5};
    // Returns a callable instead of fitting at once, so that the error arises when messageOf runs
    // it. It captures by value because the parameters are gone by then.
    auto fitWith = [&](std::vector<std::vector<double>> cols, LinearRegression::FitOptions o,
                       std::vector<double> yy) { return [=] { LinearRegression::fit(yy, cols, o); }; };
    LinearRegression::FitOptions base;
    // Applies the change to a copy of the defaults, which keeps one case's options from leaking
    // into the next.
    auto with = [&](auto change) {
        LinearRegression::FitOptions o = base;
        change(o);
        return o;
    };
    const double nan = std::nan("");
    struct Case {
        std::function<void()> run;
        const char* message;
    };
    // Three copies of x against four observations break both the length rule and the minimum
    // count, and the length message wins. With matching lengths, four rows and 3 + 1 coefficients
    // need at least 5 observations. NaN must fail the range checks although every ordering
    // comparison with it is false, so a test for values outside the range would let it through.
    // Without an intercept, an all-zero y counts as constant. HAC with n = 5 allows at most 4
    // lags.
    const Case cases[] = {
        {fitWith({{1, 2}}, base, y), "every regressor needs one value per observation"},
        {fitWith({x}, with([](auto& o) { o.confidenceLevel = 1; }), y), "confidence level must be in (0, 1)"},
        {fitWith({x}, with([&](auto& o) { o.confidenceLevel = nan; }), y), "confidence level must be in (0, 1)"},
        {fitWith({x}, with([](auto& o) { o.names = std::vector<std::string>{"a", "b"}; }), y), "2 names for 1 regressors"},
        {fitWith({x}, with([](auto& o) { o.weights = std::vector<double>{1, 1}; }), y),
         "one weight per observation is required"},
        {fitWith({x}, with([](auto& o) { o.weights = std::vector<double>{1, 1, 0, 1, 1}; }), y),
         "weights must be positive and finite"},
        {fitWith({x}, with([&](auto& o) { o.weights = std::vector<double>{1, 1, nan, 1, 1}; }), y),
         "weights must be positive and finite"},
        {fitWith({}, with([](auto& o) { o.intercept = false; }), y), "the model has no regressors"},
        {fitWith({x, x, x}, base, {1, 2, 3, 4}), "every regressor needs one value per observation"},
        {fitWith({{1, 2, 3, 4}, {1, 0, 0, 1}, {2, 1, 2, 1}}, base, {1, 2, 3, 4}),
         "4 observations for 4 coefficients: at least 5 are needed"},
        {fitWith({{0, 0, 0, 0, 0}}, base, y),
         "the design matrix is rank deficient: 'x1' is (numerically) a linear combination of the preceding columns"},
        {fitWith({x}, base, {2, 2, 2, 2, 2}), "the dependent variable is constant: there is nothing to explain"},
        {fitWith({x}, with([](auto& o) { o.intercept = false; }), {0, 0, 0, 0, 0}),
         "the dependent variable is constant: there is nothing to explain"},
        {fitWith({x}, base, {1, 2, nan, 4, 5}), "data contain non-finite values"},
        {fitWith({x}, with([](auto& o) { o.covariance = CovarianceType::hac(5, false); }), y),
         "HAC lags must be between 0 and n − 1"},
        {fitWith({x}, with([](auto& o) { o.covariance = CovarianceType::cluster({1, 1, 1, 1, 1}, false); }), y),
         "cluster-robust covariance needs at least 2 clusters"},
        {fitWith({x}, with([](auto& o) { o.covariance = CovarianceType::cluster({1, 2}, false); }), y),
         "one cluster label per observation is required"},
    };
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.run), c.message);
}

TEST(LinearRegression, InterceptOnlyConstantColumnsAndPrediction) {
    const std::vector<double> y{1, 3, 2, 5, 4};
    LinearRegression::FitOptions o;
    // With no regressors the constant is the mean, 15 / 5 = 3, and nothing is explained beyond it.
    // The adjustment factor (n − 1) / (n − k) is 4 / 4, so both R-squared values agree exactly,
    // and with zero model degrees of freedom there is no F statistic.
    const auto only = LinearRegression::fit(y, std::vector<std::vector<double>>{}, o);
    EXPECT_EQ(only.names, (std::vector<std::string>{"const"}));
    EXPECT_EQ(only.dfModel, 0);
    EXPECT_FALSE(only.fStatistic);
    EXPECT_FALSE(only.vif[0]);
    EXPECT_NEAR(only.coefficients[0], 3, 1e-14);
    EXPECT_NEAR(only.rSquared, 0, 1e-14);
    EXPECT_EQ(only.rSquared, only.adjustedRSquared);

    LinearRegression::FitOptions noIntercept;
    noIntercept.intercept = false;
    noIntercept.covariance = CovarianceType::simple(CovarianceType::Kind::hc1);
    // The column of fives plays the part of the constant: hasConstant is true although no
    // intercept was added. It therefore gets no inflation factor and is not counted in dfModel,
    // which leaves 1.
    const auto fives = LinearRegression::fit(y, std::vector<std::vector<double>>{{5, 5, 5, 5, 5}, {1, 2, 3, 4, 6}},
                                             noIntercept);
    EXPECT_TRUE(fives.hasConstant);
    EXPECT_FALSE(fives.hasIntercept);
    EXPECT_EQ(fives.dfModel, 1);
    EXPECT_FALSE(fives.vif[0]);
    EXPECT_FALSE(fives.usesT);
    ASSERT_TRUE(fives.fStatistic);
    // With a single restriction, the F statistic is the square of that coefficient's own
    // statistic.
    EXPECT_NEAR(*fives.fStatistic, fives.statistics[1] * fives.statistics[1], 1e-9);
    // Without an added intercept the caller supplies every column, the constant one included.
    EXPECT_EQ(fives.predict(Matrix(1, 2, {5, 10})).size(), 1u);
    EXPECT_EQ(messageOf([&] { fives.predict(Matrix(1, 1, {5})); }), "expected 2 regressors, got 1");

    const auto plain = LinearRegression::fit(y, std::vector<std::vector<double>>{{1, 2, 3, 4, 6}, {0, 1, 0, 1, 1}}, o);
    EXPECT_EQ(plain.names, (std::vector<std::string>{"const", "x1", "x2"}));
    // predict takes the regressors without the constant, which it adds itself. The rows {1, 0} and
    // {6, 1} repeat observations 0 and 4 of the sample, so the predictions must equal the fitted
    // values there.
    const auto pred = plain.predict(Matrix(2, 2, {1, 0, 6, 1}));
    EXPECT_NEAR(pred[0], plain.fitted[0], 1e-12);
    EXPECT_NEAR(pred[1], plain.fitted[4], 1e-12);
    EXPECT_TRUE(plain.predict(Matrix(0, 2, 0.0)).empty());
    EXPECT_EQ(messageOf([&] { plain.predict(Matrix(1, 3, 0.0)); }), "expected 2 regressors, got 3");

    // A dummy that is 1 in one row only pins that row: leverage 1, no studentized residual or Cook's distance.
    const auto pinned = LinearRegression::fit(y, std::vector<std::vector<double>>{{1, 2, 3, 4, 6}, {0, 0, 1, 0, 0}}, o);
    EXPECT_NEAR(pinned.leverage[2], 1, 1e-12);
    // Residual and 1 − leverage both vanish in this row, so the usual formulas would be 0 / 0; the
    // result is defined as 0 instead of NaN.
    EXPECT_EQ(pinned.studentizedResiduals[2], 0);
    EXPECT_EQ(pinned.cooksDistance[2], 0);
}

TEST(LinearRegression, ReestimationWeightsOfOneAndRecordForm) {
    const auto hc3 = fitData(CovarianceType::simple(CovarianceType::Kind::hc3), false);
    const auto classical = fitData(CovarianceType{}, false);
    // Changes the covariance of an existing fit from HC3 back to classical. The empty third
    // argument also resets the distribution to the default for the new type, which is t. The
    // coefficients do not depend on the covariance, so they are compared exactly.
    const auto back = LinearRegression::reestimate(hc3, CovarianceType{}, std::nullopt);
    EXPECT_EQ(back.covarianceType, CovarianceType{});
    EXPECT_TRUE(back.usesT);
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_TRUE(near(back.standardErrors[j], classical.standardErrors[j], 1e-12));
        EXPECT_TRUE(near(back.pValues[j], classical.pValues[j], 1e-12));
    }
    EXPECT_TRUE(near(*back.fStatistic, *classical.fStatistic, 1e-12));
    EXPECT_EQ(back.coefficients, hc3.coefficients);
    // The opposite direction: the classical fit keeps enough to rebuild the HC3 matrix.
    const Matrix v = LinearRegression::covarianceMatrix(classical, CovarianceType::simple(CovarianceType::Kind::hc3));
    for (std::size_t k = 0; k < v.data().size(); ++k) EXPECT_TRUE(near(v.data()[k], hc3.covariance.data()[k], 1e-12));

    const Data d = data();
    LinearRegression::FitOptions ones;
    // Unit weights must change the method name and nothing else. The likelihood agrees too,
    // because the term that weights add, half the sum of their logarithms, is zero.
    ones.weights = std::vector<double>(d.y.size(), 1.0);
    const auto wls = LinearRegression::fit(d.y, std::vector<std::vector<double>>{d.x1, d.x2}, ones);
    EXPECT_EQ(wls.method, "WLS");
    for (std::size_t j = 0; j < 3; ++j) EXPECT_TRUE(near(wls.standardErrors[j], classical.standardErrors[j], 1e-12));
    EXPECT_TRUE(near(wls.logLikelihood, classical.logLikelihood, 1e-12));

    nlohmann::ordered_json j = hc3;
    // This round trip goes through text, so exact equality also requires doubles to be printed
    // with enough digits to be read back unchanged. Equal values must then hash equally, as
    // std::hash requires.
    const auto decoded = nlohmann::ordered_json::parse(j.dump()).get<LinearModelResult>();
    EXPECT_EQ(decoded, hc3);
    EXPECT_EQ(std::hash<LinearModelResult>{}(decoded), std::hash<LinearModelResult>{}(hc3));
    // Each damaged record starts from a fresh parse, so it has one defect: first a residual too
    // few, then a name too many. The decoder has to compare the lengths of the arrays, not just
    // their types.
    auto broken = nlohmann::ordered_json::parse(j.dump());
    broken["residuals"].erase(0);
    EXPECT_THROW(broken.get<LinearModelResult>(), Platform::JsonDecodeError);
    broken = nlohmann::ordered_json::parse(j.dump());
    broken["names"].push_back("extra");
    EXPECT_THROW(broken.get<LinearModelResult>(), Platform::JsonDecodeError);
}

TEST(CovarianceType, LabelsJsonAndEstimatorIdentities) {
    EXPECT_EQ(CovarianceType::simple(CovarianceType::Kind::hc2).label(), "HC2");
    EXPECT_EQ(CovarianceType::hac(3, false).label(), "HAC (Newey–West, Bartlett, 3 lags)");
    EXPECT_EQ(CovarianceType::hac(4, true).label(), "HAC (Newey–West, Bartlett, 4 lags, small-sample)");
    // The label counts distinct cluster ids, not observations: {1, 2, 2, 5} has 3. In {7, 7, 9, 3}
    // the ids are unsorted and the count is still 3.
    EXPECT_EQ(CovarianceType::cluster({1, 2, 2, 5}, true).label(), "cluster (3 groups, small-sample)");
    EXPECT_EQ(CovarianceType::cluster({7, 7, 9, 3}, false).label(), "cluster (3 groups)");
    for (const auto& t : {CovarianceType::simple(CovarianceType::Kind::hc3), CovarianceType::hac(4, false),
                          CovarianceType::cluster({1, 1, 2, 2, 3}, true)}) {
        nlohmann::ordered_json j = t;
        EXPECT_EQ(j.get<CovarianceType>(), t);
    }
    EXPECT_EQ(nlohmann::ordered_json(CovarianceType::hac(4, false)).dump(), R"({"hac":{"maxLags":4,"smallSample":false}})");
    // A covariance type is an object whose single key names the kind, so no key and two keys are
    // both refused. The try block is there to compare the message, which EXPECT_THROW cannot do;
    // ADD_FAILURE is reached when nothing was thrown.
    for (const char* bad : {"{}", R"({"hc0":{},"hc1":{}})"}) {
        try {
            nlohmann::ordered_json::parse(bad).get<CovarianceType>();
            ADD_FAILURE() << bad;
        } catch (const Platform::JsonDecodeError& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
        }
    }
    // A missing smallSample is an error and does not fall back to false.
    EXPECT_THROW(nlohmann::ordered_json::parse(R"({"hac":{"maxLags":2}})").get<CovarianceType>(), Platform::JsonDecodeError);

    const auto r = fitData(CovarianceType{}, false);
    auto cov = [&](const CovarianceType& t) { return LinearRegression::covarianceMatrix(r, t); };
    // Loops over the size of a and indexes b with it, so both matrices must have the same shape;
    // here they are 3 by 3 from one fit.
    auto same = [](const Matrix& a, const Matrix& b) {
        for (std::size_t k = 0; k < a.data().size(); ++k)
            if (!near(a.data()[k], b.data()[k], 1e-12)) return false;
        return true;
    };
    // With zero lags just the squared residual terms remain, which is HC0. The small-sample factor
    // n / (n − k) = 40 / 37 then turns it into HC1.
    EXPECT_TRUE(same(cov(CovarianceType::hac(0, false)), cov(CovarianceType::simple(CovarianceType::Kind::hc0))));
    EXPECT_TRUE(same(cov(CovarianceType::hac(0, true)), cov(CovarianceType::simple(CovarianceType::Kind::hc1))));
    // One cluster per observation, so each cluster sum is a single term and the estimator reduces
    // to HC0. The length must equal the sample's 40 observations.
    std::vector<std::int64_t> distinct(40);
    std::iota(distinct.begin(), distinct.end(), 0);
    EXPECT_TRUE(same(cov(CovarianceType::cluster(distinct, false)), cov(CovarianceType::simple(CovarianceType::Kind::hc0))));
    EXPECT_EQ(messageOf([&] { cov(CovarianceType::hac(40, false)); }), "HAC lags must be between 0 and n − 1");
    EXPECT_EQ(messageOf([&] { cov(CovarianceType::hac(-1, false)); }), "HAC lags must be between 0 and n − 1");
}

TEST(RegressionMath, SolveChecksAndKernels) {
    struct Case {
        Matrix x;
        std::vector<double> y;
        std::optional<std::vector<std::string>> names;
        const char* message;
    };
    // Matrices are given row by row, so the first has a second column twice the first. Without
    // names the message counts columns from 1. The case with one name for two columns works
    // because column 0 is the one that fails. In the 2 by 3 case the count is reported ahead of
    // the NaN.
    const Case cases[] = {
        {Matrix(3, 2, {1, 2, 1, 2, 1, 2}), {1, 2, 3}, std::vector<std::string>{"const", "x1"},
         "the design matrix is rank deficient: 'x1' is (numerically) a linear combination of the preceding columns"},
        {Matrix(3, 2, {1, 2, 1, 2, 1, 2}), {1, 2, 3}, std::nullopt,
         "the design matrix is rank deficient: 'column 2' is (numerically) a linear combination of the preceding columns"},
        {Matrix(3, 2, {0, 1, 0, 2, 0, 3}), {1, 2, 3}, std::vector<std::string>{"zero"},
         "the design matrix is rank deficient: 'zero' is (numerically) a linear combination of the preceding columns"},
        {Matrix(4, 1, {1, 2, 3, 4}), {1, 2, 3, 4, 5}, std::nullopt, "y has 5 observations but X has 4 rows"},
        {Matrix(2, 3, {1, 2, std::nan(""), 4, 5, 6}), {1, 2}, std::nullopt, "2 observations cannot identify 3 coefficients"},
        {Matrix(2, 0, 0.0), {1, 2}, std::nullopt, "the model has no regressors"},
    };
    for (const Case& c : cases) EXPECT_EQ(messageOf([&] { RegressionMath::solve(c.x, c.y, c.names); }), c.message);

    // Two points and two coefficients: the line passes through both, so each leverage is 1 and the
    // residuals vanish.
    const auto exact = RegressionMath::solve(Matrix(2, 2, {1, 2, 1, 5}), std::vector<double>{3, 4});
    for (double h : exact.leverage) {
        // Must hold without tolerance: rounding may not push a leverage above 1, since estimators
        // such as HC3 divide by a power of 1 − h.
        EXPECT_LE(h, 1.0);
        EXPECT_NEAR(h, 1, 1e-12);
    }
    for (double e : exact.residuals) EXPECT_NEAR(e, 0, 1e-12);

    EXPECT_EQ(RegressionMath::centeredSS(std::vector<double>{}), 0);
    // The mean is 3, so the sum is 1 + 1 = 2.
    EXPECT_EQ(RegressionMath::centeredSS(std::vector<double>{2, 4}), 2);
    // Columns are taken from left to right and kept if they add something new: the second is twice
    // the first and the last is zero, which leaves indices 0 and 2.
    EXPECT_EQ(RegressionMath::independentColumns({{1, 1, 1}, {2, 2, 2}, {1, 2, 3}, {0, 0, 0}}, 1e-9),
              (std::vector<std::int64_t>{0, 2}));
    const Matrix g = RegressionMath::weightedGram(Matrix(3, 2, {0.1, 0.7, 0.3, 1e-3, 0.9, 3.3}), std::vector<double>{1.1, 0.2, 7});
    // Compared exactly: rounding a product of three factors depends on their order, so computing
    // the two halves separately could break the symmetry.
    EXPECT_EQ(g(0, 1), g(1, 0));
    EXPECT_EQ(messageOf([] { RegressionMath::wald(std::vector<double>{1}, Matrix(1, 1, {2.0}), std::vector<std::int64_t>{}); }),
              "solve: shape mismatch");
    // Selects coefficient 0 and its variance: 3² / 4. The second coefficient and the covariance of
    // 1 must not enter.
    EXPECT_DOUBLE_EQ(RegressionMath::wald(std::vector<double>{3, 1}, Matrix(2, 2, {4, 1, 1, 9}), std::vector<std::int64_t>{0}),
                     9.0 / 4);
}

TEST(RegressionMath, SolveWithoutQGivesTheSameFit) {
    // Designs taller than one block of Q's rows (n > 32768 / p), a well-conditioned one and a cubic
    // polynomial on [0, 1] (condition number near 1e3), against the solve that keeps Q.
    struct Case {
        const char* name;
        // For p = 3 a block has 10922 rows and for p = 4 it has 8192, so 12001 and 9000 rows need
        // a second block while 40 rows fit in one.
        std::int64_t n, p;
    } const cases[] = {{"well conditioned", 12'001, 3}, {"cubic", 9'000, 4}, {"one block", 40, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with ones, so column 0 is already the constant and the loop below starts at
        // column 1.
        Matrix x(c.n, c.p, 1.0);
        std::vector<double> y(static_cast<std::size_t>(c.n));
        // Created for each case with a fixed seed, so a case draws the same numbers on every run
        // and does not depend on the cases before it.
        Statistics::Xoshiro256StarStar g(11);
        for (std::int64_t i = 0; i < c.n; ++i) {
            const double t = static_cast<double>(i) / static_cast<double>(c.n);
            for (std::int64_t j = 1; j < c.p; ++j)
                x(i, j) = std::string_view(c.name) == "cubic" ? std::pow(t, static_cast<double>(j))
                                                              : g.nextNormal();
            y[static_cast<std::size_t>(i)] = x(i, c.p - 1) + 0.1 * g.nextNormal();
        }
        const auto kept = RegressionMath::solve(x, y);
        const auto dropped = RegressionMath::solve(x, y, std::nullopt, RegressionMath::KeepQ::no);
        EXPECT_EQ(kept.q.rows(), c.n);
        EXPECT_EQ(dropped.q.rows(), 0);
        // The inverses are compared exactly, so both modes must reduce the matrix by the same
        // arithmetic. The coefficients and residuals may differ by rounding.
        EXPECT_EQ(dropped.rInverse, kept.rInverse);
        EXPECT_EQ(dropped.xtxInverse, kept.xtxInverse);
        for (std::size_t j = 0; j < kept.beta.size(); ++j) EXPECT_NEAR(dropped.beta[j], kept.beta[j], 1e-12);
        for (std::size_t i = 0; i < y.size(); ++i) {
            // ASSERT stops at the first bad row; EXPECT could print thousands of failures.
            ASSERT_NEAR(dropped.leverage[i], kept.leverage[i], 1e-15) << i;
            ASSERT_NEAR(dropped.residuals[i], kept.residuals[i], 1e-12) << i;
        }
        EXPECT_NEAR(dropped.ssr, kept.ssr, 1e-10 * kept.ssr);
        double trace = 0;
        for (double h : dropped.leverage) trace += h;
        EXPECT_NEAR(trace, static_cast<double>(c.p), 1e-9);  // the hat matrix's trace is its rank
    }
}

TEST(LinearModelResult, ReportTableLayout) {
    const auto r = fitData(CovarianceType{}, false);
    const Table t = r.table();
    // The sum follows the blocks: 15 opening rows, the header at row 15, three coefficients at 16
    // to 18, three rows ending with Durbin–Watson at 21, four more, the condition number at 26,
    // then two rows and one for each of the two regressors, 31 in total. A row added to a block
    // shifts the indices checked below.
    ASSERT_EQ(t.size(), 15u + 1 + 3 + 3 + 4 + 1 + 2 + 2);
    for (const Row& row : t) EXPECT_EQ(row.size(), 7u);
    EXPECT_EQ(t[0][0], DiduzCore::Value::text("OLS regression"));
    EXPECT_EQ(t[15][5], DiduzCore::Value::text("Lower 95%"));
    EXPECT_EQ(t[15][4], DiduzCore::Value::text("P>|t|"));
    EXPECT_EQ(t[16][0], DiduzCore::Value::text("const"));
    EXPECT_EQ(t[21][0], DiduzCore::Value::text("Durbin–Watson"));
    EXPECT_EQ(t[26][0], DiduzCore::Value::text("Condition number"));
    EXPECT_EQ(t.back()[0], DiduzCore::Value::text("x2"));

    LinearRegression::FitOptions o;
    o.intercept = false;
    // A level that is not a whole percentage, to see that the header keeps the decimal: 97.5%.
    o.confidenceLevel = 0.975;
    const auto tiny = LinearRegression::fit({1, 2.5}, std::vector<std::vector<double>>{{1, 2}}, o);
    const Table s = tiny.table();
    EXPECT_EQ(s[6][0], DiduzCore::Value::text("R-squared (uncentered)"));
    EXPECT_EQ(s[15][6], DiduzCore::Value::text("Upper 97.5%"));
    EXPECT_EQ(s[18][0], DiduzCore::Value::text("Diagnostics"));
    EXPECT_EQ(s[20][0], DiduzCore::Value::text("Condition number"));
    // Ten rows fewer than above: two coefficients, the four rows after Durbin–Watson, and the four
    // rows after the condition number.
    EXPECT_EQ(s.size(), 21u);
}
