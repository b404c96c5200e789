// Hierarchical clustering against scipy.cluster.hierarchy.linkage and fcluster (fixture models.json), the
// nearest-neighbour chain against the pair scan, cuts, refusals, decoding checks and cancellation.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

#include "ErrorMessage.hpp"
#include "Platform/Json.hpp"
#include "Reference.hpp"
#include "Statistics/Multivariate/Detail/LinkageAlgorithms.hpp"
#include "Statistics/Multivariate/HierarchicalClustering.hpp"
#include "Statistics/Random/Xoshiro256StarStar.hpp"

using namespace Statistics;
using StatisticsTests::messageOf;
using HierarchicalClustering::Linkage;
using StatisticsTests::near;

namespace {

// Whether two labelings describe the same partition.
bool samePartition(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
    // emplace keeps the first pairing of a label, so a later, different partner shows up as a
    // mismatch. Both directions are needed: for {0, 1} against {0, 0} the map from a to b finds no
    // conflict, and only the one from b to a does.
    std::map<std::int64_t, std::int64_t> ab, ba;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ab.emplace(a[i], b[i]).first->second != b[i] || ba.emplace(b[i], a[i]).first->second != a[i]) return false;
    }
    return a.size() == b.size();
}

// Points on a line, one row each, so that the distance between two of them is their plain
// difference.
Matrix line(const std::vector<double>& xs) { return Matrix(static_cast<std::int64_t>(xs.size()), 1, xs); }
}  // namespace

TEST(HierarchicalClustering, MatchesScipyForEveryLinkage) {
    int seen = 0;
    for (const auto& c : StatisticsTests::loadCases("models.json")) {
        if (c["function"] != "linkage") continue;
        ++seen;
        const Matrix x(c["points"].get<std::vector<std::vector<double>>>());
        const Linkage method = *HierarchicalClustering::linkageFromString(c["method"].get<std::string>());
        const HierarchicalResult r = HierarchicalClustering::linkage(x, method);
        ASSERT_EQ(r.merges.size(), c["merges"].size());
        for (std::size_t s = 0; s < r.merges.size(); ++s) {
            // A scipy row holds the two cluster ids, the distance and the size. Ids below n are
            // points, and the merge at step s creates the cluster n + s, so the ids agree only if
            // all the earlier merges came in the same order.
            const auto& m = c["merges"][s];
            EXPECT_EQ(r.merges[s].first, m[0].get<std::int64_t>()) << c["method"] << " step " << s;
            EXPECT_EQ(r.merges[s].second, m[1].get<std::int64_t>()) << c["method"] << " step " << s;
            EXPECT_TRUE(near(r.merges[s].distance, StatisticsTests::number(m[2]), 1e-12)) << c["method"] << " " << s;
            EXPECT_EQ(r.merges[s].size, m[3].get<std::int64_t>());
        }
        // Only the grouping is compared, since fcluster may number the same clusters differently.
        EXPECT_TRUE(samePartition(r.labels(3), c["labels3"].get<std::vector<std::int64_t>>())) << c["method"];
    }
    EXPECT_EQ(seen, 4);
}

TEST(HierarchicalClustering, NearestNeighbourChainBuildsTheSameTree) {
    Xoshiro256StarStar g(17);
    // Normal draws make tied distances practically impossible. With ties the two algorithms could
    // build different but equally valid trees.
    std::vector<double> v;
    for (int i = 0; i < 300 * 3; ++i) v.push_back(g.nextNormal());
    const Matrix x(300, 3, v);
    for (Linkage method : HierarchicalClustering::allLinkages) {
        using HierarchicalClustering::Detail::Algorithm;
        const auto scan = HierarchicalClustering::Detail::linkageWith(x, method, Algorithm::pairScan);
        // The chain can find its merges out of order of distance, so they have to be sorted and
        // renumbered before they can match the scan step by step. Distances are compared with a
        // tolerance because the two reach them through different sequences of updates.
        const auto chain = HierarchicalClustering::Detail::linkageWith(x, method, Algorithm::nearestNeighbourChain);
        ASSERT_EQ(scan.merges.size(), chain.merges.size());
        for (std::size_t s = 0; s < scan.merges.size(); ++s) {
            EXPECT_EQ(scan.merges[s].first, chain.merges[s].first) << s;
            EXPECT_EQ(scan.merges[s].second, chain.merges[s].second) << s;
            EXPECT_TRUE(near(scan.merges[s].distance, chain.merges[s].distance, 1e-10)) << s;
        }
        // The labels must be equal as numbers here, not just as partitions. The cuts include both
        // ends, one cluster and 300 singletons.
        for (std::int64_t k : {1, 2, 7, 300}) EXPECT_EQ(scan.labels(k), chain.labels(k));
    }
}

TEST(HierarchicalClustering, SmallCasesCutsAndTable) {
    for (Linkage method : HierarchicalClustering::allLinkages) {
        // The points (0, 0) and (3, 4) are 5 apart, and between two single points every linkage
        // reduces to that distance.
        const auto two = HierarchicalClustering::linkage(Matrix(2, 2, {0, 0, 3, 4}), method);
        EXPECT_EQ(two.merges, (std::vector<HierarchicalResult::Merge>{{0, 1, 5, 2}}));
    }
    // Points 0 and 1 join at distance 1 and form cluster 3, the first id after the points 0 to 2.
    // Point 2 then joins it at 3 − 1 = 2, the distance to its nearest member.
    const auto single = HierarchicalClustering::linkage(line({0, 1, 3}), Linkage::single);
    EXPECT_EQ(single.merges, (std::vector<HierarchicalResult::Merge>{{0, 1, 1, 2}, {2, 3, 2, 3}}));
    // Both neighbouring pairs are 1 apart, and the tie goes to the pair with the lower ids.
    const auto tie = HierarchicalClustering::linkage(line({0, 1, 2}), Linkage::average);
    EXPECT_EQ(tie.merges[0].first, 0);
    EXPECT_EQ(tie.merges[0].second, 1);
    // A cut into k clusters applies the first n − k merges: none for 3, both for 1, and for 2 only
    // the one that joins points 0 and 1.
    EXPECT_EQ(single.labels(3), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(single.labels(1), (std::vector<std::int64_t>{0, 0, 0}));
    EXPECT_EQ(single.labels(2), (std::vector<std::int64_t>{0, 0, 1}));
    EXPECT_EQ(messageOf([&] { single.labels(0); }), "clusters must be between 1 and 3");
    EXPECT_EQ(messageOf([&] { single.labels(4); }), "clusters must be between 1 and 3");
    // Identical points must merge at exactly 0, with no rounding residue left by the Ward updates.
    const auto ward = HierarchicalClustering::linkage(line({1, 1, 1, 1}), Linkage::ward);
    for (const auto& m : ward.merges) EXPECT_EQ(m.distance, 0);
    const Table t = single.table();
    EXPECT_EQ(t[0][3], DiduzCore::Value::text("Distance (single)"));
    // The header row and one row for each of the two merges.
    EXPECT_EQ(t.size(), 3u);

    EXPECT_EQ(messageOf([] { HierarchicalClustering::linkage(Matrix(1, 2, 0.0), Linkage::ward); }),
              "clustering needs at least 2 observations");
    // Rows without columns are refused with the same message as too few rows.
    EXPECT_EQ(messageOf([] { HierarchicalClustering::linkage(Matrix(3, 0, 0.0), Linkage::ward); }),
              "clustering needs at least 2 observations");
    EXPECT_EQ(messageOf([] { HierarchicalClustering::linkage(line({1, std::nan(""), 2}), Linkage::ward); }),
              "data contain non-finite values");
    EXPECT_EQ(messageOf([] { HierarchicalClustering::linkage(Matrix(20001, 1, 0.0), Linkage::single); }),
              "clustering is limited to 20000 observations");
}

TEST(HierarchicalClustering, DecodingRefusesBrokenHistoriesAndCancellationStops) {
    const auto r = HierarchicalClustering::linkage(line({0, 1, 3, 7}), Linkage::complete);
    nlohmann::ordered_json j = r;
    EXPECT_EQ(j.get<HierarchicalResult>(), r);
    // In turn: one merge where three points need two, point 1 used again after it was merged, an
    // id that does not exist yet, a size of 5 for two joined points, and an unknown method.
    const char* broken[] = {
        R"({"method":"ward","n":3,"merges":[{"first":0,"second":1,"distance":1,"size":2}]})",
        R"({"method":"ward","n":3,"merges":[{"first":0,"second":1,"distance":1,"size":2},{"first":1,"second":3,"distance":2,"size":3}]})",
        R"({"method":"ward","n":3,"merges":[{"first":0,"second":9,"distance":1,"size":2},{"first":2,"second":3,"distance":2,"size":3}]})",
        R"({"method":"ward","n":3,"merges":[{"first":0,"second":1,"distance":1,"size":5},{"first":2,"second":3,"distance":2,"size":3}]})",
        R"({"method":"median","n":2,"merges":[{"first":0,"second":1,"distance":1,"size":2}]})",
    };
    for (const char* b : broken) EXPECT_THROW(nlohmann::ordered_json::parse(b).get<HierarchicalResult>(), Platform::JsonDecodeError) << b;

    // A result can also be changed in memory, where decoding does not see it, so labels() checks
    // the history itself. Four points have ids 0 to 6, and a cut to one cluster applies all three
    // merges, so it must reach the 99.
    HierarchicalResult forged = r;
    forged.merges[1].second = 99;
    EXPECT_EQ(messageOf([&] { forged.labels(1); }), "the merge history is inconsistent");

    Platform::TaskContext context;
    std::vector<double> fractions;
    // The progress callback cancels the token of its own context at the second report. Exactly two
    // recorded fractions show that the clustering stops before it reports again.
    context.progress = [&](double f, std::string_view) {
        fractions.push_back(f);
        if (fractions.size() == 2) context.token.cancel();
    };
    std::vector<double> v(200);
    // The squares modulo 97 repeat, so the 200 points contain duplicates, but they are the same on
    // each run.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i * i % 97);
    EXPECT_THROW(HierarchicalClustering::linkage(line(v), Linkage::average, context), Platform::Cancelled);
    EXPECT_EQ(fractions.size(), 2u);
}
