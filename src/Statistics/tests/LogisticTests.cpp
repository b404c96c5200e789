// Logistic regression against statsmodels Logit (Newton) (fixture models.json), separation detection, the
// input checks in order, prediction, classification and the record forms; a column far from zero beside the
// intercept fits as its centred copy does.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ErrorMessage.hpp"
#include "Platform/Json.hpp"
#include "Reference.hpp"
#include "Statistics/Random/Xoshiro256StarStar.hpp"
#include "Statistics/Regression/LogisticRegression.hpp"

using namespace Statistics;
using StatisticsTests::messageOf;
using StatisticsTests::near;

namespace {
// Fits LogisticRegression to fixture data, to small hand-made samples and to generated data, and
// compares estimates, error messages and derived output. Regressor matrices are passed without a
// constant column; under the default options the fit adds one, so coefficient 0 is the intercept
// and regressor j is coefficient j + 1. Refusals are compared by their full message text, which
// also fixes the order in which the input checks run. The last test compares two fits of the same
// model with each other instead of with stored numbers.
Matrix column(const std::vector<double>& v) { return Matrix(static_cast<std::int64_t>(v.size()), 1, v); }
}  // namespace

TEST(LogisticRegression, MatchesStatsmodelsLogit) {
    for (const auto& c : StatisticsTests::loadCases("models.json")) {
        if (c["function"] != "logistic") continue;
        const auto y = StatisticsTests::numbers(c["y"]);
        const Matrix x = Matrix::fromColumns({StatisticsTests::numbers(c["x1"]), StatisticsTests::numbers(c["x2"])});
        const auto r = LogisticRegression::fit(y, x, {});
        // The final branch of the selection below takes whatever key is left, so a key added here
        // needs its own branch or it would be compared with ciUpper.
        for (const char* key : {"coefficients", "standardErrors", "pValues", "ciLower", "ciUpper"}) {
            const auto want = StatisticsTests::numbers(c[key]);
            const auto& got = std::string(key) == "coefficients"     ? r.coefficients
                              : std::string(key) == "standardErrors" ? r.standardErrors
                              : std::string(key) == "pValues"        ? r.pValues
                              : std::string(key) == "ciLower"        ? r.ciLower
                                                                     : r.ciUpper;
            for (std::size_t j = 0; j < 3; ++j) EXPECT_TRUE(near(got[j], want[j], 1e-8)) << key << j;
        }
        EXPECT_TRUE(near(r.logLikelihood, StatisticsTests::number(c["logLikelihood"]), 1e-12));
        // statsmodels fits the null model iteratively as well, so its value carries that tolerance.
    EXPECT_TRUE(near(r.nullLogLikelihood, StatisticsTests::number(c["nullLogLikelihood"]), 1e-9));
        // The pseudo R² and the likelihood-ratio p-value both use the null likelihood and inherit
        // its looser tolerance; aic and bic use only the fitted likelihood and stay at 1e-12.
        EXPECT_TRUE(near(r.pseudoRSquared, StatisticsTests::number(c["pseudoRSquared"]), 1e-9));
        EXPECT_TRUE(near(*r.lrPValue, StatisticsTests::number(c["lrPValue"]), 1e-8));
        EXPECT_TRUE(near(r.aic, StatisticsTests::number(c["aic"]), 1e-12));
        EXPECT_TRUE(near(r.bic, StatisticsTests::number(c["bic"]), 1e-12));
        // Each of the 60 observations has to land in exactly one cell of the actual-by-predicted
        // table.
        std::int64_t total = 0;
        for (const auto& row : r.classificationTable) total += row[0] + row[1];
        EXPECT_EQ(total, 60);
        // Predicting on the training matrix must reproduce the stored probabilities, which also
        // shows that predict adds the constant itself.
        const auto again = r.predict(x);
        for (std::size_t i = 0; i < again.size(); ++i) EXPECT_NEAR(again[i], r.fittedProbabilities[i], 1e-14);
        const Table t = r.table();
        for (const Row& row : t) EXPECT_EQ(row.size(), 8u);
        // These cells are addressed by position, so a row added higher up in the table moves them.
        EXPECT_EQ(t[14][5], DiduzCore::Value::text("Lower 95%"));
        EXPECT_EQ(t[19][0], DiduzCore::Value::text("Classification (threshold 0.5)"));
        nlohmann::ordered_json j = r;
        EXPECT_EQ(nlohmann::ordered_json::parse(j.dump()).get<LogisticResult>(), r);
    }
}

TEST(LogisticRegression, SeparationAndRefusals) {
    // Any cut between 2 and 3 splits the classes, so a steeper slope keeps raising the likelihood
    // and no maximum is reached.
    EXPECT_EQ(messageOf([] { LogisticRegression::fit({0, 0, 1, 1}, column({1, 2, 3, 4}), {}); }),
              "perfect separation: the regressors predict the outcome exactly, so the maximum-likelihood estimate does not exist");
    LogisticRegression::Options names;
    names.names = std::vector<std::string>{"a", "b"};
    LogisticRegression::Options zero;
    zero.maxIterations = 0;
    struct Case {
        std::function<void()> run;
        const char* message;
    };
    // The classes overlap: ordered by x the outcomes are 0, 0, 1, 1, 0, 1, so no cut separates
    // them and a finite estimate exists. The rows below can therefore each spoil one thing, and
    // the plain fit after them succeeds.
    const std::vector<double> y{0, 1, 0, 1, 1, 0};
    const Matrix x = column({1, 2, 2.5, 1.5, 3, 0.5});
    const Case cases[] = {
        {[&] {
             LogisticRegression::fit({0, 1}, x, {});
         },
         "y has 2 observations but X has 6 rows"},
        {[&] {
             LogisticRegression::fit({0, 1, 2, 1, 1, 0}, x, {});
         },
         "the dependent variable must be coded 0/1"},
        {[&] {
             LogisticRegression::fit({0, 1, 0.5, 1, 1, 0}, x, {});
         },
         "the dependent variable must be coded 0/1"},
        {[&] {
             // Names are counted against the regressors alone, without the intercept: two names
             // for three columns.
             LogisticRegression::fit(
                 y, Matrix::fromColumns({{1, 2, 3, 4, 5, 6}, {1, 0, 1, 0, 1, 1}, {2, 2, 3, 3, 4, 9}}), names);
         },
         "2 names for 3 regressors"},
        {[&] { LogisticRegression::fit(std::vector<double>(6, 0.0), x, {}); },
         "the dependent variable has a single class"},
        {[] { LogisticRegression::fit({}, Matrix(0, 1, 0.0), {}); },
         "the dependent variable has a single class"},
        {[&] {
             // Two regressors plus the intercept make three coefficients, and as many observations
             // as coefficients is already too few.
             LogisticRegression::fit({0, 1, 1}, Matrix::fromColumns({{1, 2, 3}, {3, 1, 2}}), {});
         },
         "3 observations for 3 coefficients"},
        {[&] {
             LogisticRegression::fit(y, column({1, 2, NAN, 1, 3, 0}), {});
         },
         "data contain non-finite values"},
        {[&] { LogisticRegression::fit(y, x, zero); },
         "logistic regression did not converge in 0 iterations (possible quasi-complete separation)"},
        // A dependent column is named, whether or not any step runs, and before non-finite values are seen.
        {[&] {
             LogisticRegression::fit(y, Matrix::fromColumns({{1, 2, 3, 4, 5, 6}, {2, 4, 6, 8, 10, 12}}),
                                     names);
         },
         "the design matrix is rank deficient: 'b' is (numerically) a linear combination of the preceding "
         "columns"},
        {[&] {
             // With no iterations allowed the dependent column must still be reported instead of
             // the failure to converge; without given names it is called by its default, x2.
             LogisticRegression::fit(y, Matrix::fromColumns({{1, 2, 3, 4, 5, 6}, {2, 4, 6, 8, 10, 12}}),
                                     zero);
         },
         "the design matrix is rank deficient: 'x2' is (numerically) a linear combination of the preceding "
         "columns"},
        {[&] {
             LogisticRegression::fit(y, column({1, 2, INFINITY, 1, 3, 0}), zero);
         },
         "data contain non-finite values"},
    };
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.run), c.message);

    const auto r = LogisticRegression::fit(y, x, {});
    EXPECT_EQ(r.names, (std::vector<std::string>{"const", "x1"}));
    // The expected width leaves out the constant, so a model with names const and x1 takes one
    // column.
    EXPECT_EQ(messageOf([&] { r.predict(Matrix(1, 2, 0.0)); }), "expected 1 regressors, got 2");
    EXPECT_TRUE(r.predict(Matrix(0, 1, 0.0)).empty());
    LogisticRegression::Options onlyConstant;
    // With no regressors the model equals the null model, leaving zero degrees of freedom and
    // hence no likelihood-ratio p-value.
    const auto intercept = LogisticRegression::fit(y, Matrix(6, 0, 0.0), onlyConstant);
    EXPECT_EQ(intercept.dfModel, 0);
    EXPECT_FALSE(intercept.lrPValue);
    LogisticRegression::Options bare;
    bare.intercept = false;
    // The column of fives acts as the constant although the intercept option is off, so only one
    // of the two columns counts towards dfModel.
    const auto fives = LogisticRegression::fit(y, Matrix::fromColumns({{5, 5, 5, 5, 5, 5}, {1, 2, 2.5, 1.5, 3, 0.5}}), bare);
    EXPECT_EQ(fives.dfModel, 1);
}

// A column of values near an offset with a spread of 1 fits as that column minus the offset does (the same
// model, only the intercept moves by offset · slope): the same likelihood, probabilities, slopes and
// standard errors. Far from zero the column's normal equations lose about log10(offset²) digits, so the
// last steps of such a fit are solved by QR.
TEST(LogisticRegression, OffsetColumnFitsAsItsCentredCopy) {
    // At the largest offset the loss is about 10 of the roughly 16 digits of a double; offset 0 is
    // the control, where both matrices are identical.
    for (double offset : {0.0, 50.0, 2000.0, 1e4, 1e5}) {
        const std::int64_t n = 3000;
        // Seeding inside the loop gives each offset the same draws, so the offset is the only
        // thing that changes between passes.
        Xoshiro256StarStar g(21);
        Matrix shifted(n, 2, 0.0), centred(n, 2, 0.0);
        std::vector<double> y(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i) {
            const double a = g.nextNormal(), u = g.nextNormal();
            shifted(i, 0) = centred(i, 0) = a;
            shifted(i, 1) = offset + u;
            // Subtracting from the stored, rounded value instead of reusing u keeps both matrices
            // exactly the same data up to the shift; otherwise the rounding of offset + u would
            // enter the comparison.
            centred(i, 1) = shifted(i, 1) - offset;  // exact: both lie within a factor 2 of each other
            // The outcome is drawn from u, not from the shifted column, so it does not depend on
            // the offset.
            y[static_cast<std::size_t>(i)] = g.nextUniform() < 1 / (1 + std::exp(-(0.3 + 0.8 * a + 0.5 * u))) ? 1 : 0;
        }
        const auto want = LogisticRegression::fit(y, centred, {});
        const auto got = LogisticRegression::fit(y, shifted, {});
        SCOPED_TRACE(offset);
        EXPECT_TRUE(near(got.logLikelihood, want.logLikelihood, 1e-12));
        // Starts at 1 because the intercept and its standard error legitimately differ between the
        // two fits.
        for (std::size_t j = 1; j < 3; ++j) {
            EXPECT_TRUE(near(got.coefficients[j], want.coefficients[j], 1e-8)) << j;
            EXPECT_TRUE(near(got.standardErrors[j], want.standardErrors[j], 1e-6)) << j;
        }
        // Since b0 + b2 · (offset + u) = (b0 + offset · b2) + b2 · u, the bracket is the centred
        // intercept. With the generating values 0.3 and 0.5 and offset 2000, the shifted intercept
        // would be −999.7; large terms cancel here, hence the wider tolerance.
        EXPECT_TRUE(near(got.coefficients[0] + offset * got.coefficients[2], want.coefficients[0], 1e-6));
        for (std::size_t i = 0; i < y.size(); ++i)
            ASSERT_TRUE(near(got.fittedProbabilities[i], want.fittedProbabilities[i], 1e-9)) << i;
    }
}
