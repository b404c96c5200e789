// K-means against scipy.cluster.vq.kmeans2 from given centres and a silhouette from scipy's distances;
// principal components against numpy.linalg.eigh of the covariance matrix (fixture models.json); plus the
// seeding, empty-cluster and refusal rules.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ErrorMessage.hpp"
#include "Platform/Json.hpp"
#include "Reference.hpp"
#include "Statistics/Multivariate/KMeans.hpp"
#include "Statistics/Multivariate/PCA.hpp"

using namespace Statistics;
using StatisticsTests::messageOf;
using StatisticsTests::near;

namespace {
// The fixture is read once, on the first call, and shared by the tests for clusters and
// components. It holds cases of several kinds, so each test has to filter on "function".
const nlohmann::json& cases() {
    static const nlohmann::json all = StatisticsTests::loadCases("models.json");
    return all;
}
}  // namespace

TEST(KMeans, LloydFromGivenCentresMatchesScipy) {
    for (const auto& c : cases()) {
        if (c["function"] != "kmeans") continue;
        const Matrix x(c["points"].get<std::vector<std::vector<double>>>());
        const Matrix init(c["initial"].get<std::vector<std::vector<double>>>());
        // With given centres no seeding takes place, so 0 restarts are allowed and the result
        // reports one run. The same 0 without centres is refused further down.
        const auto r = KMeans::fit(x, 3, 0, 0, 100, init, true);
        EXPECT_TRUE(r.converged);
        EXPECT_EQ(r.runs, 1);
        // Labels can be compared one by one because the given centres fix the numbering of the
        // clusters.
        EXPECT_EQ(r.labels, c["labels"].get<std::vector<std::int64_t>>());
        const Matrix want(c["centroids"].get<std::vector<std::vector<double>>>());
        for (std::size_t k = 0; k < want.data().size(); ++k) EXPECT_TRUE(near(r.centroids.data()[k], want.data()[k], 1e-12));
        EXPECT_TRUE(near(*r.silhouette, StatisticsTests::number(c["silhouette"]), 1e-12));

        // Seeded restarts find the same partition here, reproducibly.
        const auto a = KMeans::fit(x, 3, 42, 5, 100, std::nullopt, false);
        const auto b = KMeans::fit(x, 3, 42, 5, 100, std::nullopt, false);
        EXPECT_EQ(a, b);
        // Drawn centres may number the same clusters differently, so the seeded fit is compared by
        // inertia, which does not depend on the labels.
        EXPECT_TRUE(near(a.inertia, r.inertia, 1e-12));
        // The silhouette is optional and stays empty unless the caller asks for it; the fit above
        // asked, and may therefore be dereferenced.
        EXPECT_FALSE(a.silhouette);
        nlohmann::ordered_json j = r;
        EXPECT_EQ(j.get<KMeansResult>(), r);
    }
}

TEST(KMeans, SeedingEmptyClustersAndCaps) {
    const Matrix distinct(4, 1, {0, 1, 5, 9});
    // With as many clusters as distinct points the inertia is 0 only if each point is a centre, so
    // the seeding may not draw the same point twice. The second iteration is the one that finds
    // nothing left to change.
    const auto each = KMeans::fit(distinct, 4, 1, 1, 300, std::nullopt, false);
    EXPECT_EQ(each.inertia, 0);
    EXPECT_TRUE(each.converged);
    EXPECT_EQ(each.iterations, 2);

    // One cluster has its centre at the mean, 15 / 4 = 3.75. A silhouette compares a point with
    // its nearest other cluster, so here it stays empty although it was asked for.
    const auto one = KMeans::fit(distinct, 1, 1, 1, 300, std::nullopt, true);
    EXPECT_EQ(one.centroids(0, 0), 3.75);
    EXPECT_FALSE(one.silhouette);

    const Matrix same(5, 2, 1.0);
    // All points coincide and both centres are equally near, so each tie goes to the first centre
    // and the second cluster stays empty. That must neither fail nor prevent convergence. The
    // silhouette is present but NaN, unlike the empty one for a single cluster.
    const auto twins = KMeans::fit(same, 2, 3, 1, 300, std::nullopt, true);
    EXPECT_EQ(twins.labels, (std::vector<std::int64_t>(5, 0)));
    EXPECT_EQ(twins.clusterSizes, (std::vector<std::int64_t>{5, 0}));
    EXPECT_TRUE(twins.converged);
    EXPECT_TRUE(std::isnan(*twins.silhouette));

    // A limit of 0 still performs one iteration, so that labels and centres exist, but the result
    // is not marked as converged.
    const auto capped = KMeans::fit(distinct, 2, 1, 1, 0, std::nullopt, false);
    EXPECT_EQ(capped.iterations, 1);
    EXPECT_FALSE(capped.converged);

    // The first run draws the same centres whatever the number of restarts.
    const auto r1 = KMeans::fit(distinct, 2, 9, 1, 1, std::nullopt, false);
    // Seed 9 gives both fits the same first run, and the best run is kept, so two more can only
    // lower the inertia or leave it. The limit of one iteration keeps the runs from being carried
    // on to convergence.
    const auto r3 = KMeans::fit(distinct, 2, 9, 3, 1, std::nullopt, false);
    EXPECT_LE(r3.inertia, r1.inertia);

    struct Case {
        std::function<void()> run;
        const char* message;
    };
    // The cases cover no rows, more clusters than points, a NaN, three starting centres for k = 2,
    // and restarts below and above the range that applies when centres are drawn.
    const Case refusals[] = {
        {[] { KMeans::fit(Matrix(0, 2, 0.0), 1, 0, 1, 10, std::nullopt, false); }, "k-means needs data"},
        {[&] { KMeans::fit(distinct, 5, 0, 1, 10, std::nullopt, false); }, "k must be between 1 and the number of observations"},
        {[] { KMeans::fit(Matrix(2, 1, {1, std::nan("")}), 1, 0, 1, 10, std::nullopt, false); }, "data contain non-finite values"},
        {[&] { KMeans::fit(distinct, 2, 0, 0, 10, Matrix(3, 1, 0.0), false); }, "initial centroids must be k × p"},
        {[&] { KMeans::fit(distinct, 2, 0, 0, 10, std::nullopt, false); }, "restarts must be ≥ 1"},
        {[&] { KMeans::fit(distinct, 2, 0, 10001, 10, std::nullopt, false); }, "restarts must be at most 10000"},
    };
    for (const Case& c : refusals) EXPECT_EQ(messageOf(c.run), c.message);
    // With a single label in use there is no other cluster to compare with, and the answer is an
    // empty list rather than an error.
    EXPECT_TRUE(KMeans::silhouette(distinct, {0, 0, 0, 0}).samples.empty());
    // Label 3 points to a centre that does not exist, since the record holds one. Decoding has to
    // refuse it, or later code would index past the centres.
    EXPECT_THROW(nlohmann::ordered_json::parse(R"({"centroids":{"rows":1,"cols":1,"data":[0]},"labels":[0,3],
        "inertia":0,"iterations":1,"converged":true,"clusterSizes":[2],"runs":1})").get<KMeansResult>(),
                 Platform::JsonDecodeError);

    Platform::TaskContext cancelled;
    cancelled.token.cancel();
    // A cancelled fit throws and returns no partial result, unlike the simulation, which hands
    // back the trials it finished.
    EXPECT_THROW(KMeans::fit(distinct, 2, 0, 1, 10, std::nullopt, false, cancelled), Platform::Cancelled);
}

TEST(PCA, MatchesTheEigenvectorsOfTheCovarianceMatrix) {
    // The loop skips other kinds of case, so without this count the test would pass even if no
    // case matched.
    int seen = 0;
    for (const auto& c : cases()) {
        if (c["function"] != "pca") continue;
        ++seen;
        const Matrix x(c["data"].get<std::vector<std::vector<double>>>());
        const bool standardize = c["standardize"].get<bool>();
        const auto r = PCA::fit(x, standardize, 2, std::nullopt);
        const auto variances = StatisticsTests::numbers(c["variances"]);
        double total = 0;
        for (double v : variances) total += v;
        // The fit keeps two components, but the total covers the variance of all of them, so
        // shares of it do not change with the number kept.
        EXPECT_TRUE(near(r.totalVariance, total, 1e-12));
        if (standardize) {
            // Standardising gives each of the four variables a variance of 1, hence a total of 4.
            EXPECT_NEAR(r.totalVariance, 4, 1e-12);
        }
        const auto comps = c["components"].get<std::vector<std::vector<double>>>();
        const auto scores = c["scores"].get<std::vector<std::vector<double>>>();
        for (std::int64_t i = 0; i < 2; ++i) {
            EXPECT_TRUE(near(r.explainedVariance[i], variances[i], 1e-12));
            // An eigenvector is defined only up to its sign. Comparing the entries directly
            // therefore also fixes the sign rule, and the scores below would flip with it.
            for (std::int64_t j = 0; j < 4; ++j) EXPECT_NEAR(r.components(i, j), comps[i][j], 1e-10);
            for (std::int64_t o = 0; o < 12; ++o) EXPECT_NEAR(r.scores(o, i), scores[o][i], 1e-10);
        }
        // Transforming the training data must return the stored scores, which requires the fitted
        // means, and the fitted scales if standardised, to be applied again.
        const Matrix again = r.transform(x);
        for (std::size_t k = 0; k < again.data().size(); ++k) EXPECT_NEAR(again.data()[k], r.scores.data()[k], 1e-12);
        nlohmann::ordered_json j = r;
        EXPECT_EQ(j.get<PCAResult>(), r);
        // Loadings have one row per variable, while the components matrix has one row per
        // component.
        EXPECT_EQ(r.loadings().rows(), 4);
    }
    EXPECT_EQ(seen, 2);
}

TEST(PCA, EdgeCasesAndRefusals) {
    const auto one = PCA::fit(Matrix(2, 1, {1, 4}), false, std::nullopt, std::nullopt);
    EXPECT_EQ(one.components, Matrix(1, 1, {1.0}));
    // The values 1 and 4 lie 1.5 from their mean, and 2 × 2.25 divided by n − 1 = 1 gives 4.5.
    EXPECT_DOUBLE_EQ(one.explainedVariance[0], 4.5);
    EXPECT_EQ(one.explainedVarianceRatio, (std::vector<double>{1}));

    const auto wide = PCA::fit(Matrix(3, 5, {1, 2, 3, 4, 5, 2, 1, 0, 3, 3, 9, 1, 2, 2, 0}), false, std::nullopt, std::nullopt);
    // Centring three observations leaves a rank of at most 2, so five variables still give only
    // two components.
    EXPECT_EQ(wide.components.rows(), 2);
    // Without variance the ratio is 0 / 0. It is kept as NaN in the result and shown as the #N/A
    // error in the table.
    const auto flat = PCA::fit(Matrix(3, 2, 7.0), false, std::nullopt, std::nullopt);
    EXPECT_EQ(flat.totalVariance, 0);
    EXPECT_TRUE(std::isnan(flat.explainedVarianceRatio[0]));
    EXPECT_EQ(flat.table()[3][1], DiduzCore::Value::error(DiduzCore::CellError::na));
    // The second column is −3 times the first, so the direction is (1, −3) / √10 up to its sign.
    // The expected one makes the larger loading positive: about (−0.316, 0.949).
    const auto sign = PCA::fit(Matrix(3, 2, {0, 0, 1, -3, 2, -6}), false, 1, std::nullopt);
    EXPECT_GT(sign.components(0, 1), 0);
    EXPECT_EQ(PCA::fit(Matrix(3, 2, {0, 0, 1, -3, 2, -6}), true, 1, std::vector<std::string>{"a", "b"}).table()[0][0],
              DiduzCore::Value::text("Principal component analysis (correlation matrix)"));

    struct Case {
        std::function<void()> run;
        const char* message;
    };
    // The second column is constant, which matters only when standardising, where it would mean
    // division by zero. The covariance form accepts it, so the transform case below can fit first
    // and then fail on the column count.
    const Matrix x(3, 2, {1, 5, 2, 5, 3, 5});
    const Case refusals[] = {
        {[] { PCA::fit(Matrix(1, 2, 0.0), false, std::nullopt, std::nullopt); }, "PCA needs at least 2 observations and 1 variable"},
        {[] { PCA::fit(Matrix(2, 1, {1, std::nan("")}), false, std::nullopt, std::nullopt); }, "data contain non-finite values"},
        {[&] { PCA::fit(x, false, std::nullopt, std::vector<std::string>{"a"}); }, "one name per variable is required"},
        {[&] { PCA::fit(x, false, 0, std::nullopt); }, "components must be between 1 and 2"},
        {[&] { PCA::fit(x, true, std::nullopt, std::nullopt); }, "variable 2 is constant: it cannot be standardised"},
        {[&] { PCA::fit(x, false, std::nullopt, std::nullopt).transform(Matrix(1, 3, 0.0)); }, "data must have 2 columns"},
    };
    for (const Case& c : refusals) EXPECT_EQ(messageOf(c.run), c.message);
}
