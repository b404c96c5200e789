// Input distributions: quantiles and moments against scipy.stats (fixture models.json), the edge cases of
// the table laws, validation, the JSON form and the one-word-per-draw sampling contract.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Reference.hpp"
#include "Statistics/Random/InputDistribution.hpp"

using Statistics::DistributionSampler;
using Statistics::InputDistribution;
using StatisticsTests::near;

namespace {
// Checks InputDistribution from three sides: numbers against reference values, exact results at
// the edges of each law, and its text forms. Laws come either from aggregate initialisers or from
// JSON text, which this helper parses before the library decodes it, so fixture laws and
// round-trip laws take the same decoding path. DistributionSampler is built from a distribution
// and has to agree with it, both in quantiles and in draws from equally seeded generators. The
// tests share no state.
InputDistribution parse(const std::string& s) {
    return Statistics::inputDistributionFromJson(nlohmann::ordered_json::parse(s));
}
}  // namespace

TEST(InputDistribution, QuantilesAndMomentsMatchScipy) {
    for (const auto& c : StatisticsTests::loadCases("models.json")) {
        // The fixture also holds cases for other functions, which lack the fields read below.
        if (c["function"] != "inputQuantile") continue;
        const InputDistribution d = parse(c["law"].dump());
        const auto ps = StatisticsTests::numbers(c["p"]);
        const auto want = StatisticsTests::numbers(c["values"]);
        for (std::size_t i = 0; i < ps.size(); ++i)
            EXPECT_TRUE(near(d.quantile(ps[i]), want[i], 1e-9)) << c["reference"] << " p=" << ps[i];
        EXPECT_TRUE(near(d.mean(), StatisticsTests::number(c["mean"]), 1e-12)) << c["reference"];
        EXPECT_TRUE(near(d.variance(), StatisticsTests::number(c["variance"]), 1e-10)) << c["reference"];
    }
}

TEST(InputDistribution, TableLawsAndBranchEdges) {
    // With no spread the underlying normal collapses to mu = 0 and sigma = 0, since exp(0) = 1,
    // and these results must come out exactly.
    const InputDistribution ln = InputDistribution::lognormalFromMoments(1, 0);
    EXPECT_EQ(ln, (InputDistribution::Lognormal{0, 0}));
    EXPECT_EQ(ln.mean(), 1);
    EXPECT_EQ(ln.variance(), 0);

    const InputDistribution u = InputDistribution::Uniform{2, 4};
    EXPECT_EQ(u.quantile(0.25), 2.5);
    // A probability above 1 is not clamped for the uniform law: the line simply continues, 2 + 1.5
    // · (4 − 2) = 5.
    EXPECT_EQ(u.quantile(1.5), 5);
    EXPECT_EQ(u.mean(), 3);
    // (4 − 2)² / 12 = 1/3 has no exact double, hence the comparison within a few units in the last
    // place.
    EXPECT_DOUBLE_EQ(u.variance(), 1.0 / 3);

    // The mode sits on the minimum, so the rising side has zero width; both ends of the
    // probability range must still return the end points exactly.
    const InputDistribution t = InputDistribution::Triangular{0, 0, 1};
    EXPECT_EQ(t.quantile(0), 0);
    EXPECT_EQ(t.quantile(1), 1);

    // The weights are relative: divided by their sum 4 they give 1 the probabilities up to and
    // including 0.5, and 2 the rest. The value 3 has weight zero, so neither a tiny p nor p = 1
    // may return it.
    const InputDistribution d = InputDistribution::Discrete{{3, 1, 2}, {0, 2, 2}};
    const DistributionSampler ds(d);
    for (auto [p, want] : {std::pair{0.5, 1.0}, {0.51, 2.0}, {1e-9, 1.0}, {1.0, 2.0}}) {
        EXPECT_EQ(d.quantile(p), want) << p;
        EXPECT_EQ(ds.quantile(p), want) << p;
    }
    // The observations are given unsorted; the quantiles follow their sorted order 1, 3, 5, with p
    // = 0.5 landing on the middle one.
    const InputDistribution e = InputDistribution::Empirical{{5, 1, 3}};
    const DistributionSampler es(e);
    for (auto [p, want] : {std::pair{0.0, 1.0}, {0.5, 3.0}, {1.0, 5.0}}) {
        EXPECT_EQ(e.quantile(p), want);
        EXPECT_EQ(es.quantile(p), want);
    }
    EXPECT_EQ(e.label(), "Empirical(n=3)");
    // Labels print numbers with six significant digits, so 1234567 in the next check becomes
    // 1.23457e+06.
    EXPECT_EQ((InputDistribution{InputDistribution::Normal{100, 15}}.label()), "Normal(μ=100, σ=15)");
    EXPECT_EQ((InputDistribution{InputDistribution::Pert{1234567, 2e6, 3e6, 0.1}}.label()),
              "PERT(1.23457e+06, 2e+06, 3e+06; λ=0.1)");
    EXPECT_EQ((InputDistribution{InputDistribution::Discrete{{1, 2}, {1, 1}}}.label()), "Discrete(2 values)");
    EXPECT_TRUE(std::isnan(InputDistribution{InputDistribution::Empirical{}}.mean()));
    // An infinite p gives NaN, while a huge finite one is held at the largest observation. The
    // limit has to apply before a position becomes an integer index, because converting an
    // out-of-range double is undefined.
    EXPECT_TRUE(std::isnan(InputDistribution::empiricalQuantile({1, 2}, std::numeric_limits<double>::infinity())));
    EXPECT_EQ(InputDistribution::empiricalQuantile({1, 2}, 1e300), 2);
}

TEST(InputDistribution, ValidationMessages) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Case {
        InputDistribution d;
        const char* message;  // nullptr: valid
    };
    // Several rows fix which message wins. Two empty lists have equal lengths yet get the length
    // message; a NaN weight fails the ≥ 0 test and is reported with the negatives, while an
    // infinite weight passes it and gets its own message. A uniform law may have zero width, a
    // triangular one may not.
    const Case cases[] = {
        {InputDistribution::Constant{3}, nullptr},
        {InputDistribution::Constant{inf}, "constant must be finite"},
        {InputDistribution::Normal{inf, 1}, "normal needs sd ≥ 0"},
        {InputDistribution::Normal{0, -1}, "normal needs sd ≥ 0"},
        {InputDistribution::Lognormal{0, nan}, "lognormal needs sigma ≥ 0"},
        {InputDistribution::Uniform{2, 1}, "uniform needs min ≤ max"},
        {InputDistribution::Uniform{1, 1}, nullptr},
        {InputDistribution::Triangular{1, 1, 1}, "needs min ≤ mode ≤ max and min < max"},
        {InputDistribution::Pert{0, 5, 1, 4}, "needs min ≤ mode ≤ max and min < max"},
        {InputDistribution::Pert{0, 0.5, 1, 0}, "PERT needs lambda > 0"},
        {InputDistribution::Pert{0, 0.5, 1, nan}, "PERT needs lambda > 0"},
        {InputDistribution::Pert{0, 0.5, 1, inf}, "PERT needs lambda > 0"},
        {InputDistribution::Discrete{{}, {}}, "discrete needs as many probabilities as values"},
        {InputDistribution::Discrete{{1, 2}, {1}}, "discrete needs as many probabilities as values"},
        {InputDistribution::Discrete{{1, 2}, {0, 0}}, "discrete probabilities must be ≥ 0 and not all zero"},
        {InputDistribution::Discrete{{1, 2}, {1, nan}}, "discrete probabilities must be ≥ 0 and not all zero"},
        {InputDistribution::Discrete{{1, 2}, {1, inf}}, "discrete probabilities must be finite"},
        {InputDistribution::Discrete{{1, nan}, {1, 1}}, "discrete values must be finite"},
        {InputDistribution::Empirical{{}}, "empirical needs at least one observation"},
        {InputDistribution::Empirical{{1, inf}}, "empirical observations must be finite"},
    };
    for (const Case& c : cases) {
        const auto got = c.d.validationError();
        // The fallback text turns an unexpectedly valid law into a readable mismatch. In the other
        // branch the message is dereferenced only when the assertion fails, so it is present then.
        if (c.message)
            EXPECT_EQ(got.value_or("(valid)"), c.message) << c.d.label();
        else
            EXPECT_FALSE(got) << *got;
    }
}

TEST(InputDistribution, JsonFormEqualityAndHash) {
    // The checks after the loop use the first two entries by index, so new laws belong at the end.
    const InputDistribution laws[] = {
        InputDistribution::Constant{2.5},          InputDistribution::Normal{100, 15},
        InputDistribution::Lognormal{0.1, 0.2},    InputDistribution::Uniform{-1, 1},
        InputDistribution::Triangular{0, 1, 3},    InputDistribution::Pert{0, 1, 3, 4},
        InputDistribution::Discrete{{1, 2}, {3, 4}}, InputDistribution::Empirical{{5, -0.0, 7}},
    };
    for (const auto& d : laws) {
        nlohmann::ordered_json j = d;
        const InputDistribution back = parse(j.dump());
        EXPECT_EQ(back, d) << j.dump();
        EXPECT_EQ(std::hash<InputDistribution>{}(back), std::hash<InputDistribution>{}(d));
    }
    // The exact text depends on ordered_json keeping insertion order and on whole doubles being
    // written with a decimal part.
    EXPECT_EQ(nlohmann::ordered_json(laws[1]).dump(), R"({"normal":{"mean":100.0,"sd":15.0}})");
    EXPECT_EQ(nlohmann::ordered_json(laws[0]).dump(), R"({"constant":{"_0":2.5}})");
    // Unknown keys are ignored both beside the law and inside it, and integers are accepted where
    // doubles are stored.
    EXPECT_EQ(parse(R"({"normal":{"mean":1,"sd":2,"x":0},"other":1})"), (InputDistribution::Normal{1, 2}));
    // 0.0 and -0.0 compare equal, so their hashes must match too, or hashed containers would treat
    // equal laws as different.
    EXPECT_EQ(std::hash<InputDistribution>{}(InputDistribution::Constant{0.0}),
              std::hash<InputDistribution>{}(InputDistribution::Constant{-0.0}));
    EXPECT_NE(InputDistribution(InputDistribution::Constant{std::nan("")}),
              InputDistribution(InputDistribution::Constant{std::nan("")}));

    // Only known law names count as keys: the first text has two, the second none, and both get
    // the same message.
    for (const char* bad : {R"({"normal":{"mean":1,"sd":2},"uniform":{"min":0,"max":1}})", R"({"gamma":{}})"}) {
        try {
            parse(bad);
            ADD_FAILURE() << bad;
        } catch (const Platform::JsonDecodeError& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
        }
    }
    EXPECT_THROW(parse(R"({"normal":{"mean":1}})"), Platform::JsonDecodeError);
    EXPECT_THROW(parse(R"({"empirical":{"_0":[1,"x"]}})"), Platform::JsonDecodeError);
}

TEST(InputDistribution, EachDrawConsumesOneWordAndSamplersAgree) {
    // The constant law needs no randomness but must still advance the generator, so that replacing
    // one law by another leaves later draws of the stream where they were.
    const InputDistribution laws[] = {
        InputDistribution::Constant{1},           InputDistribution::Normal{0, 1},
        InputDistribution::Pert{0, 0.2, 1, 4},    InputDistribution::Discrete{{4, 5, 6}, {1, 2, 3}},
        InputDistribution::Empirical{{9, 2, 4, 4}},
    };
    for (const auto& d : laws) {
        Statistics::Xoshiro256StarStar a(11), b(11), words(11);
        const DistributionSampler s(d);
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(d.sample(a), s.sample(b)) << d.label();
            words.next();
        }
        // Comparing the generators after 200 draws catches a law that takes no word, or more than
        // one, even when the sampled values agree.
        EXPECT_EQ(a, words) << d.label();
        EXPECT_EQ(b, words) << d.label();
    }
}
