#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "DiduzCharts/Stats/Decimation.hpp"

using namespace DiduzCharts;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(DecimationTest, MinMaxKeepsTheExtremesOfEveryBucket) {
    std::vector<Point> pts;
    for (int i = 0; i < 2000; ++i) pts.push_back({i * 0.075, std::sin(i * 0.1)});
    EXPECT_EQ(Decimation::minMaxIndices(pts, 0.5, 2000).size(), 2000u);
    pts.push_back({2000 * 0.075, 0});
    auto kept = Decimation::minMaxIndices(pts, 0.5, 2000);
    EXPECT_LE(kept.size(), 1200u);
    EXPECT_EQ(kept.front(), 0u);
    EXPECT_EQ(kept.back(), 2000u);
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    EXPECT_EQ(Decimation::minMaxIndices(pts, 0, 10).size(), pts.size());
    EXPECT_EQ(Decimation::minMaxIndices(pts, kNaN, 10).size(), pts.size());

    struct Case {
        std::vector<Point> points;
        std::vector<std::size_t> kept;
    };
    const Case cases[] = {
        {{{0.1, 5}}, {0}},                                             // a run of one
        {{{0.1, 5}, {0.2, 7}}, {0, 1}},                                // a run of two
        {{{0.0, 0}, {0.1, 9}, {0.2, -9}, {0.3, 1}}, {0, 1, 2, 3}},     // highest before lowest: index order
        {{{0.0, 0}, {0.1, 1}, {0.2, 1}, {0.3, 1}, {0.4, 0.5}}, {0, 1, 4}},  // the first of equal highs wins
        {{{0.0, 0}, {0.6, 1}, {1.2, 2}}, {0, 1, 2}},                   // one point per bucket
    };
    for (const Case& c : cases) EXPECT_EQ(Decimation::minMaxIndices(c.points, 0.5, 0), c.kept);
}

TEST(DecimationTest, FarOffPlotPointsNeitherTrapNorHideVisibleOnes) {
    // Keys are doubles: points at 1e20 and beyond the doubles' integers are bucketed like others.
    std::vector<Point> far{{1e20, 1}, {1e20, 5}, {1e20, 3}, {2e300, 0}};
    EXPECT_EQ(Decimation::minMaxIndices(far, 0.5, 0), (std::vector<std::size_t>{0, 1, 2, 3}));

    // With the plot given, a stretch of points left of it forms one run of its own: the segment
    // entering the plot keeps its outside end, and no visible point is merged with them.
    const Rect plot{0, 0, 100, 100};
    std::vector<Point> line{{-50, 10}, {-40, 90}, {-30, 20}, {-20, 50}, {0.1, 60}, {0.2, 10}, {0.3, 40}};
    EXPECT_EQ(Decimation::minMaxIndices(line, 0.5, 0, plot), (std::vector<std::size_t>{0, 1, 3, 4, 5, 6}));
    std::vector<Point> longLeft;
    for (int i = 0; i < 100; ++i) longLeft.push_back({-1000.0 + i, static_cast<double>(i % 7)});
    longLeft.push_back({50, 50});
    auto kept = Decimation::minMaxIndices(longLeft, 0.5, 0, plot);
    EXPECT_LE(kept.size(), 5u);
    EXPECT_EQ(kept[kept.size() - 2], 99u);  // the last point before entering
    EXPECT_EQ(kept.back(), 100u);
}

TEST(DecimationTest, OccupancyKeepsTheFirstPointOfEveryCell) {
    std::vector<Point> same(30000, Point{3, 4});
    EXPECT_EQ(Decimation::occupancyIndices(same, 0.5, 20000), (std::vector<std::size_t>{0}));
    std::vector<Point> withNaN{{kNaN, 1}, {1, 1}, {1.1, 1.1}, {2, 2}};
    EXPECT_EQ(Decimation::occupancyIndices(withNaN, 0.5, 10).size(), 4u);  // not decimating: all kept
    EXPECT_EQ(Decimation::occupancyIndices(withNaN, 0.5, 0), (std::vector<std::size_t>{1, 3}));

    // Two points whose rows agree in their low 32 bits are different cells: the visible one stays.
    const double row = 4294967296.0 * 0.5;  // 2^32 cells of 0.5 points further down
    std::vector<Point> aliased{{10, 10 + row}, {10, 10}};
    EXPECT_EQ(Decimation::occupancyIndices(aliased, 0.5, 0), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(Decimation::occupancyIndices(aliased, 0.5, 0, Rect{0, 0, 100, 100}), (std::vector<std::size_t>{1}));
    std::vector<Point> signedZero{{-0.0, 0}, {0.0, -0.0}};
    EXPECT_EQ(Decimation::occupancyIndices(signedZero, 0.5, 0).size(), 1u);
}

TEST(InterpolationTest, MonotoneCurves) {
    ChartPath peak;
    Interpolation::addMonotoneCurve({{0, 0}, {1, 1}, {2, 0}}, peak, true);
    ASSERT_EQ(peak.elements().size(), 3u);
    auto first = std::get<ChartPath::Curve>(peak.elements()[1]);
    EXPECT_EQ(first.to, (Point{1, 1}));
    EXPECT_DOUBLE_EQ(first.control2.y, 1);  // flat tangent at the peak: no overshoot

    ChartPath repeated;
    Interpolation::addMonotoneCurve({{0, 0}, {1, 1}, {1, 2}, {2, 0}}, repeated, false);
    EXPECT_TRUE(std::holds_alternative<ChartPath::Line>(repeated.elements()[0]));
    for (const auto& e : repeated.elements()) EXPECT_FALSE(std::holds_alternative<ChartPath::Curve>(e));

    ChartPath decreasing;
    Interpolation::addMonotoneCurve({{2, 0}, {1, 1}, {0, 3}}, decreasing, true);
    EXPECT_TRUE(std::holds_alternative<ChartPath::Curve>(decreasing.elements()[1]));

    ChartPath straight;
    Interpolation::addMonotoneCurve({{0, 0}, {1, 2}, {2, 4}, {3, 6}}, straight, true);
    for (std::size_t i = 1; i < straight.elements().size(); ++i) {
        auto c = std::get<ChartPath::Curve>(straight.elements()[i]);
        EXPECT_DOUBLE_EQ(c.control1.y, 2 * c.control1.x);
        EXPECT_DOUBLE_EQ(c.control2.y, 2 * c.control2.x);
    }
    ChartPath two;
    Interpolation::addMonotoneCurve({{0, 0}, {1, 1}}, two, true);
    EXPECT_EQ(two.elements().size(), 2u);
    ChartPath none;
    Interpolation::addMonotoneCurve({}, none, true);
    EXPECT_TRUE(none.isEmpty());
}
