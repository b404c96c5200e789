// Every test and interval against the same computation by scipy or statsmodels (inference.json). The
// reference function of each case is named in the fixture ("reference") and in the comment of its branch.

#include <cmath>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "Statistics/Inference/Anova.hpp"
#include "Statistics/Inference/ChiSquareTests.hpp"
#include "Statistics/Inference/CorrelationTest.hpp"
#include "Statistics/Inference/Intervals.hpp"
#include "Statistics/Inference/MeanTests.hpp"
#include "Statistics/Inference/NormalityTests.hpp"
#include "Statistics/Inference/RankTests.hpp"
#include "Statistics/Inference/Tukey.hpp"
#include "Statistics/Inference/VarianceTests.hpp"
#include "Reference.hpp"

using namespace Statistics;
namespace I = Statistics::Inference;
using StatisticsTests::loadCases;
using StatisticsTests::near;
using StatisticsTests::number;
using StatisticsTests::numbers;
using J = nlohmann::json;
using V = std::vector<double>;

namespace {

Alternative alternative(const J& args) { return *alternativeFromString(args["alternative"].get<std::string>()); }

std::vector<V> groups(const J& g) {
    std::vector<V> out;
    for (const auto& e : g) out.push_back(numbers(e));
    return out;
}

void expectTest(const HypothesisTest& t, const J& c, double rel) {
    const double statistic = number(c["statistic"]);
    if (!std::isnan(statistic)) {
        EXPECT_TRUE(near(t.statistic, statistic, rel));
    }
    EXPECT_TRUE(near(t.pValue, number(c["pValue"]), rel, 1e-300));
}

// One runner per function; each names the reference it is compared with.
const std::map<std::string, std::function<void(const J&)>> runners = {
    // scipy.stats.ttest_1samp
    {"tTest", [](const J& c) {
         const J& a = c["args"];
         expectTest(I::tTest(numbers(a["x"]), a["mu"], alternative(a), 0.95), c, 1e-11);
     }},
    // scipy.stats.ttest_ind (equal_var True and False)
    {"tTest2", [](const J& c) {
         const J& a = c["args"];
         expectTest(I::tTest(numbers(a["x"]), numbers(a["y"]), a["equalVariances"], 0, alternative(a), 0.95), c, 1e-11);
     }},
    // scipy.stats.ttest_rel
    {"pairedTTest", [](const J& c) {
         const J& a = c["args"];
         expectTest(I::pairedTTest(numbers(a["x"]), numbers(a["y"]), 0, alternative(a), 0.95), c, 1e-11);
     }},
    // scipy.stats.mannwhitneyu(method='asymptotic')
    {"mannWhitneyU", [](const J& c) {
         const J& a = c["args"];
         expectTest(I::mannWhitneyU(numbers(a["x"]), numbers(a["y"]), alternative(a), a["continuity"]), c, 1e-11);
     }},
    // scipy.stats.wilcoxon(method='approx')
    {"wilcoxon", [](const J& c) {
         const J& a = c["args"];
         const V y = numbers(a["y"]);
         expectTest(I::wilcoxonSignedRank(numbers(a["x"]), std::span<const double>(y), alternative(a), a["continuity"]),
                    c, 1e-11);
     }},
    // scipy.stats.pearsonr, spearmanr, kendalltau(method='asymptotic')
    {"correlationTest", [](const J& c) {
         const J& a = c["args"];
         const auto t = I::correlationTest(numbers(a["x"]), numbers(a["y"]),
                                           *correlationMethodFromString(a["method"].get<std::string>()), alternative(a),
                                           0.95);
         EXPECT_TRUE(near(t.estimate->value, number(c["estimate"]), 1e-12));
         EXPECT_TRUE(near(t.pValue, number(c["pValue"]), 1e-10));
     }},
    // scipy.stats.pearsonr(...).confidence_interval
    {"pearsonInterval", [](const J& c) {
         const J& a = c["args"];
         const auto t = I::correlationTest(numbers(a["x"]), numbers(a["y"]), CorrelationMethod::pearson,
                                           Alternative::twoSided, a["level"]);
         EXPECT_TRUE(near(t.confidenceInterval->lower, number(c["lower"]), 1e-12));
         EXPECT_TRUE(near(t.confidenceInterval->upper, number(c["upper"]), 1e-12));
     }},
    // scipy.stats.f.cdf of the variance ratio
    {"varianceFTest", [](const J& c) {
         const J& a = c["args"];
         expectTest(I::varianceFTest(numbers(a["x"]), numbers(a["y"]), alternative(a), 0.95), c, 1e-11);
     }},
    // statsmodels.stats.weightstats.ztest
    {"zTest", [](const J& c) {
         const J& a = c["args"];
         expectTest(I::zTest(numbers(a["x"]), a["mu"], std::nullopt, alternative(a), 0.95), c, 1e-11);
     }},
    // statsmodels proportions_ztest(prop_var=p0)
    {"proportionZTest", [](const J& c) {
         const J& a = c["args"];
         expectTest(I::proportionZTest(a["successes"], a["trials"], a["p0"], alternative(a), 0.95), c, 1e-11);
     }},
    // statsmodels proportions_ztest of two samples (pooled)
    {"proportionZTest2", [](const J& c) {
         const J& a = c["args"];
         expectTest(I::proportionZTest(a["s1"], a["n1"], a["s2"], a["n2"], alternative(a), 0.95), c, 1e-11);
     }},
    // scipy.stats.kruskal
    {"kruskalWallis", [](const J& c) { expectTest(I::kruskalWallis(groups(c["args"]["groups"])), c, 1e-11); }},
    // scipy.stats.jarque_bera
    {"jarqueBera", [](const J& c) { expectTest(I::jarqueBera(numbers(c["args"]["x"])), c, 1e-11); }},
    // scipy.stats.shapiro (swilk, AS R94); its W and p are single precision there
    {"shapiroWilk", [](const J& c) {
         const auto t = I::shapiroWilk(numbers(c["args"]["x"]));
         EXPECT_TRUE(near(t.statistic, number(c["statistic"]), 1e-5));
         EXPECT_TRUE(near(t.pValue, number(c["pValue"]), 1e-3, 1e-6));
     }},
    // scipy.stats.chisquare
    {"goodnessOfFit", [](const J& c) {
         const J& a = c["args"];
         std::optional<V> expected;
         if (a.contains("expected")) expected = numbers(a["expected"]);
         expectTest(I::chiSquareGoodnessOfFit(numbers(a["observed"]), expected, a.value("estimatedParameters", 0)), c,
                    1e-11);
     }},
    // scipy.stats.chi2_contingency and scipy.stats.contingency.association(method='cramer')
    {"independence", [](const J& c) {
         const J& a = c["args"];
         const auto r = I::chiSquareIndependence(groups(a["table"]), a["yates"]);
         expectTest(r.test, c, 1e-11);
         const auto expected = groups(c["expected"]);
         for (std::size_t i = 0; i < expected.size(); ++i)
             for (std::size_t j = 0; j < expected[i].size(); ++j)
                 EXPECT_TRUE(near(r.expected(static_cast<std::int64_t>(i), static_cast<std::int64_t>(j)), expected[i][j], 1e-13));
         EXPECT_TRUE(near(r.cramersV, number(c["cramersV"]), 1e-12));
     }},
    // scipy.stats.f_oneway
    {"oneWayANOVA", [](const J& c) {
         const auto r = I::oneWayANOVA(groups(c["args"]["groups"]), std::nullopt);
         EXPECT_TRUE(near(*r.rows[0].f, number(c["statistic"]), 1e-11));
         EXPECT_TRUE(near(*r.rows[0].pValue, number(c["pValue"]), 1e-11));
     }},
    // scipy.stats.tukey_hsd with its confidence_interval(0.95)
    {"tukeyHSD", [](const J& c) {
         const auto r = I::tukeyHSD(groups(c["args"]["groups"]), std::nullopt, 0.95);
         const auto p = groups(c["pValues"]), lo = groups(c["lower"]), hi = groups(c["upper"]);
         std::size_t at = 0;
         for (std::size_t i = 0; i < p.size(); ++i)
             for (std::size_t j = i + 1; j < p.size(); ++j, ++at) {
                 const auto& cmp = r.comparisons[at];
                 EXPECT_TRUE(near(cmp.pValue, p[i][j], 1e-6, 1e-8));
                 EXPECT_TRUE(near(cmp.lower, lo[i][j], 1e-7));
                 EXPECT_TRUE(near(cmp.upper, hi[i][j], 1e-7));
             }
     }},
    // scipy.stats.levene(center='mean' and 'median')
    {"levene", [](const J& c) {
         const J& a = c["args"];
         expectTest(I::leveneTest(groups(a["groups"]), *leveneCenterFromString(a["center"].get<std::string>())), c, 1e-11);
     }},
    // scipy.stats.bartlett
    {"bartlett", [](const J& c) { expectTest(I::bartlettTest(groups(c["args"]["groups"])), c, 1e-11); }},
    // statsmodels anova_lm of ols('y ~ C(r) * C(c)'), type II (equal to the classical sums when balanced)
    {"twoWayReplicated", [](const J& c) {
         std::vector<std::vector<V>> layout;
         for (const auto& level : c["args"]["layout"]) layout.push_back(groups(level));
         const auto r = I::twoWayANOVAReplicated(layout);
         const V f = numbers(c["F"]), p = numbers(c["pValues"]), ss = numbers(c["sumOfSquares"]);
         for (std::size_t i = 0; i < 3; ++i) {
             EXPECT_TRUE(near(*r.rows[i].f, f[i], 1e-10));
             EXPECT_TRUE(near(*r.rows[i].pValue, p[i], 1e-10));
         }
         for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(near(r.rows[i].sumOfSquares, ss[i], 1e-10));
     }},
    // statsmodels anova_lm of ols('y ~ C(r) + C(c)'), type II
    {"twoWay", [](const J& c) {
         const auto r = I::twoWayANOVA(groups(c["args"]["table"]));
         const V f = numbers(c["F"]), p = numbers(c["pValues"]);
         for (std::size_t i = 0; i < 2; ++i) {
             EXPECT_TRUE(near(*r.rows[i].f, f[i], 1e-10));
             EXPECT_TRUE(near(*r.rows[i].pValue, p[i], 1e-10));
         }
     }},
    // statsmodels proportion_confint (wilson, normal, beta)
    {"proportionInterval", [](const J& c) {
         const J& a = c["args"];
         const auto ci = I::proportionInterval(a["successes"], a["trials"], 0.95,
                                               *proportionIntervalMethodFromString(a["method"].get<std::string>()));
         EXPECT_TRUE(near(ci.lower, number(c["lower"]), 1e-10, 1e-15));
         EXPECT_TRUE(near(ci.upper, number(c["upper"]), 1e-10, 1e-15));
     }},
    // scipy.stats.t.interval
    {"meanInterval", [](const J& c) {
         const auto ci = I::meanInterval(numbers(c["args"]["x"]), c["args"]["level"].get<double>());
         EXPECT_TRUE(near(ci.lower, number(c["lower"]), 1e-12));
         EXPECT_TRUE(near(ci.upper, number(c["upper"]), 1e-12));
     }},
    // scipy.stats.chi2.ppf / isf
    {"varianceInterval", [](const J& c) {
         const auto ci = I::varianceInterval(numbers(c["args"]["x"]), c["args"]["level"].get<double>());
         EXPECT_TRUE(near(ci.lower, number(c["lower"]), 1e-11));
         EXPECT_TRUE(near(ci.upper, number(c["upper"]), 1e-11));
     }},
};

}  // namespace

TEST(InferenceReference, EveryCaseMatchesItsReference) {
    std::size_t run = 0;
    for (const auto& c : loadCases("inference.json")) {
        SCOPED_TRACE(c["reference"].get<std::string>() + " " + c.value("args", J::object()).dump().substr(0, 120));
        runners.at(c["function"].get<std::string>())(c);
        ++run;
    }
    EXPECT_GT(run, 50u);
}
