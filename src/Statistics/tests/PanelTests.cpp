// Fixed-effects panel regression against the equivalent least-squares regression on entity (and time)
// dummies in statsmodels (nonrobust, HC1 and clustered covariance; fixture models.json), and the panel's
// own checks, effects and table.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ErrorMessage.hpp"
#include "Platform/Json.hpp"
#include "Reference.hpp"
#include "Statistics/Regression/PanelRegression.hpp"

using namespace Statistics;
using StatisticsTests::messageOf;
using StatisticsTests::near;

TEST(PanelRegression, MatchesDummyVariableRegression) {
    // Other kinds of case in the fixture are skipped, so the count shows at the end that all six
    // panel cases were compared.
    int seen = 0;
    for (const auto& c : StatisticsTests::loadCases("models.json")) {
        if (c["function"] != "panel") continue;
        ++seen;
        PanelRegression::Options o;
        o.timeEffects = c["timeEffects"].get<bool>();
        // The time index is given in each case, but time effects are removed only when the flag
        // above is set.
        o.time = StatisticsTests::numbers(c["time"]);
        const std::string kind = c["covariance"];
        // A kind other than "unadjusted" or "robust" is taken as clustering by entity. That branch
        // also selects the lsdv correction, so that its standard errors can be compared with those
        // of the regression on dummies.
        o.covariance = kind == "unadjusted" ? PanelCovariance{}
                       : kind == "robust"   ? PanelCovariance{PanelCovariance::Kind::robust}
                                            : PanelCovariance{PanelCovariance::Kind::clusteredByEntity, PanelClusterCorrection::lsdv};
        const Matrix x = Matrix::fromColumns({StatisticsTests::numbers(c["x1"]), StatisticsTests::numbers(c["x2"])});
        const auto r = PanelRegression::fixedEffects(StatisticsTests::numbers(c["y"]), x,
                                                     c["entity"].get<std::vector<std::string>>(), o);
        // Only the two slopes are compared, since the dummies of the reference regression have no
        // counterpart among these coefficients. The standard errors get a tolerance ten times
        // wider.
        const auto b = StatisticsTests::numbers(c["coefficients"]), se = StatisticsTests::numbers(c["standardErrors"]);
        for (int j = 0; j < 2; ++j) {
            EXPECT_TRUE(near(r.coefficients[j], b[j], 1e-10)) << c["reference"];
            EXPECT_TRUE(near(r.standardErrors[j], se[j], 1e-9)) << c["reference"];
        }
        // The robust F statistic exists only when the covariance is not the unadjusted one, so
        // callers must test for it before reading it.
        EXPECT_EQ(r.robustFStatistic.has_value(), kind != "unadjusted");
        EXPECT_EQ(r.entityCount, 5);
        if (o.timeEffects) {
            // The first period is the baseline: its effect is exactly 0 and the others are
            // measured from it. The numeric time index comes back as a text label.
            EXPECT_EQ(r.timeLabels.front(), "2018");
            EXPECT_EQ(r.timeEffectValues.front(), 0);
        }
        // Each row is filled up to seven cells, whichever section of the table it belongs to.
        for (const Row& row : r.table()) EXPECT_EQ(row.size(), 7u);
        nlohmann::ordered_json j = r.covarianceType;
        EXPECT_EQ(j.get<PanelCovariance>(), r.covarianceType);
    }
    EXPECT_EQ(seen, 6);
}

TEST(PanelRegression, Refusals) {
    // The base data are valid, two entities with three observations each, so each case below fails
    // only through the argument it changes.
    const std::vector<double> y{1, 2, 3, 4, 5, 7};
    const Matrix x(6, 1, {1, 3, 2, 5, 4, 9});
    const std::vector<std::string> e{"a", "a", "a", "b", "b", "b"};
    PanelRegression::Options o;
    struct Case {
        std::function<void()> run;
        const char* message;
    };
    // Time effects are switched on while the time index stays empty.
    PanelRegression::Options timeless;
    timeless.timeEffects = true;
    // The regressor 1, 1, 1, 2, 2, 2 is constant within each entity, so subtracting the entity
    // means leaves only zeros and no slope can be estimated. In the last case one slope and two
    // entity effects use up all three observations, which leaves no degrees of freedom for the
    // residual variance.
    const Case cases[] = {
        {[&] { PanelRegression::fixedEffects({1, 2}, x, e, o); }, "y, X and the entity index must have the same length"},
        {[&] { PanelRegression::fixedEffects(y, Matrix(6, 0, 0.0), e, o); }, "the model has no regressors"},
        {[&] { PanelRegression::fixedEffects(y, x, e, timeless); }, "time effects need a time index"},
        {[&] { PanelRegression::fixedEffects(y, x, std::vector<std::string>(6, "a"), o); }, "a panel needs at least 2 entities"},
        {[&] { PanelRegression::fixedEffects(y, Matrix(6, 1, {1, 1, 1, 2, 2, 2}), e, o); },
         "the design matrix is rank deficient: 'x1' is (numerically) a linear combination of the preceding columns after "
         "removing the entity means (time-invariant regressors are absorbed by the fixed effects)"},
        {[&] { PanelRegression::fixedEffects({1, 2, 3}, Matrix(3, 1, {1, 2, 4}), {"a", "a", "b"}, o); },
         "not enough observations for 1 coefficients and 2 entity effects"},
    };
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.run), c.message);
    // The kind is stored as the key of the object, so an object with two keys is ambiguous and
    // must be refused instead of taking one of them.
    EXPECT_THROW(nlohmann::ordered_json::parse(R"({"robust":{},"unadjusted":{}})").get<PanelCovariance>(), Platform::JsonDecodeError);
}
