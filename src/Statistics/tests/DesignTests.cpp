// Dummy coding and the design builder: level order, baselines, names, interactions and the failures that
// leave a builder untouched.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Statistics/Core/StatError.hpp"
#include "Statistics/Regression/Design.hpp"

using namespace Statistics;
using Strings = std::vector<std::string>;
using Columns = std::vector<std::vector<double>>;

namespace {
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const StatError& e) {
        EXPECT_EQ(e.kind(), StatError::Kind::invalidInput);
        return e.message();
    }
    return "(no error)";
}
}  // namespace

TEST(Categorical, LevelOrderBaselinesAndColumns) {
    struct Case {
        Strings values;
        bool dropFirst;
        std::optional<Strings> levels;
        DummyEncoding want;
    };
    const Case cases[] = {
        {{"b", "a", "b"}, true, std::nullopt, {{"g[b]"}, {{1, 0, 1}}, {"a", "b"}, "a"}},
        {{"b", "a", "b"}, false, std::nullopt, {{"g[a]", "g[b]"}, {{0, 1, 0}, {1, 0, 1}}, {"a", "b"}, std::nullopt}},
        {{"b", "a", "b"}, true, Strings{"b", "a"}, {{"g[a]"}, {{0, 1, 0}}, {"b", "a"}, "b"}},
        {{"a"}, false, Strings{"a", "z"}, {{"g[a]", "g[z]"}, {{1}, {0}}, {"a", "z"}, std::nullopt}},
        {{}, true, std::nullopt, {{}, {}, {}, std::nullopt}},
        {{"x", "x"}, true, std::nullopt, {{}, {}, {"x"}, "x"}},
        {{"a", "B"}, false, std::nullopt, {{"g[B]", "g[a]"}, {{0, 1}, {1, 0}}, {"B", "a"}, std::nullopt}},
        // "é" precomposed and decomposed are one level.
        {{"\u00e9", "e\u0301"}, false, std::nullopt, {{"g[\u00e9]"}, {{1, 1}}, {"\u00e9"}, std::nullopt}},
    };
    for (const Case& c : cases) EXPECT_EQ(Categorical::dummies(c.values, "g", c.dropFirst, c.levels), c.want);

    EXPECT_EQ(messageOf([] { Categorical::dummies({"a"}, "g", true, Strings{"a", "b", "a"}); }),
              "duplicate category levels");
    EXPECT_EQ(messageOf([] { Categorical::dummies({"a", "q", "r"}, "g", true, Strings{"a"}); }),
              "value 'q' is not among the declared levels");

    const DummyEncoding e = Categorical::dummies({"b", "a"}, "g", true, std::nullopt);
    nlohmann::ordered_json j = e;
    EXPECT_EQ(j.dump(), R"({"names":["g[b]"],"columns":[[1.0,0.0]],"levels":["a","b"],"baseline":"a"})");
    EXPECT_EQ(j.get<DummyEncoding>(), e);
    EXPECT_EQ(std::hash<DummyEncoding>{}(j.get<DummyEncoding>()), std::hash<DummyEncoding>{}(e));
}

TEST(DesignBuilder, AssemblesColumnsInCallOrder) {
    DesignBuilder b;
    EXPECT_EQ(messageOf([&] { b.matrix(); }), "columns are empty or of unequal length");
    b.addNumeric("x", {1, 2, 3});
    b.addCategorical("region", {"North", "South", "North"}, true, std::nullopt);
    b.addInteraction("x", "region[South]");
    b.addInteraction("x", "x");
    EXPECT_EQ(b.names(), (Strings{"x", "region[South]", "x:region[South]", "x:x"}));
    EXPECT_EQ(b.baselines().at("region"), "North");
    const Matrix m = b.matrix();
    EXPECT_EQ(m, Matrix(3, 4, {1, 0, 0, 1, 2, 1, 2, 4, 3, 0, 0, 9}));
    EXPECT_EQ(m.column(3), (std::vector<double>{1, 4, 9}));

    const auto names = b.names();
    const auto columns = b.columns();
    const auto baselines = b.baselines();
    EXPECT_EQ(messageOf([&] { b.addInteraction("x", "nope"); }), "unknown column in interaction x:nope");
    EXPECT_EQ(messageOf([&] { b.addCategorical("c", {"p"}, true, Strings{"q"}); }),
              "value 'p' is not among the declared levels");
    EXPECT_EQ(b.names(), names);
    EXPECT_EQ(b.columns(), columns);
    EXPECT_EQ(b.baselines(), baselines);

    b.addNumeric("short", {1, 2});
    EXPECT_EQ(messageOf([&] { b.matrix(); }), "columns are empty or of unequal length");
}
