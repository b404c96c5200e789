// The seeded generator against a transcription of the published xoshiro256** and SplitMix64 reference code
// (SplitMix64 from state 0 gives the reference's well-known first outputs).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <numeric>
#include <vector>

#include "Platform/Json.hpp"
#include "Statistics/Core/StatError.hpp"
#include "Statistics/Random/Xoshiro256StarStar.hpp"

using Statistics::Xoshiro256StarStar;

namespace {

// A generator whose next output is exactly `word`: xoshiro256** outputs rotl(s1 * 5, 7) * 9, and 5 and 9 are
// invertible modulo 2^64.
Xoshiro256StarStar producing(std::uint64_t word) {
    // These are the inverses modulo 2^64: 9 × inv9 and 5 × inv5 both wrap round to 1.
    constexpr std::uint64_t inv9 = 0x8E38E38E38E38E39ULL, inv5 = 0xCCCCCCCCCCCCCCCDULL;
    const std::uint64_t r = word * inv9;
    // The output steps are undone in reverse order: first the factor 9, then the left rotation by
    // 7 through a right rotation, then the factor 5.
    const std::uint64_t s1 = ((r >> 7) | (r << 57)) * inv5;
    // The first output depends on the second state word alone. The others just have to be non-zero
    // somewhere, because s1 is 0 for the word 0 and a state of four zeros is refused. Only the
    // first draw is controlled.
    return Xoshiro256StarStar::fromState({1, s1, 3, 4});
}

}  // namespace

TEST(Xoshiro, SeedZeroMatchesTheReferenceGenerators) {
    Xoshiro256StarStar g(0);
    // Seeding fills the four state words with successive SplitMix64 outputs, so even seed 0 gives
    // a usable state.
    EXPECT_EQ(g.state(), (std::array<std::uint64_t, 4>{0xE220A8397B1DCDAFULL, 0x6E789E6AA1B965F4ULL,
                                                       0x06C45D188009454FULL, 0xF88BB8A8724C81ECULL}));
    const std::uint64_t want[] = {0x99EC5F36CB75F2B4ULL, 0xBF6E1F784956452AULL, 0x1A5F849D4933E6E0ULL,
                                  0x6AA594F1262D2D2CULL};
    for (std::uint64_t w : want) EXPECT_EQ(g.next(), w);
}

TEST(Xoshiro, BoundedDrawsShuffleAndJumpMatchTheReference) {
    Xoshiro256StarStar g(7);
    std::vector<std::uint64_t> ints;
    for (int i = 0; i < 8; ++i) ints.push_back(g.nextInt(10));
    // The exact draws fix how words are mapped to a range; another mapping, even an equally
    // uniform one, would change the results of existing seeds.
    EXPECT_EQ(ints, (std::vector<std::uint64_t>{7, 2, 8, 9, 9, 8, 0, 1}));

    // A fresh generator is needed, since the eight draws above have already moved the first one
    // on.
    Xoshiro256StarStar s(7);
    std::vector<int> v(10);
    std::iota(v.begin(), v.end(), 0);
    s.shuffle(std::span<int>(v));
    EXPECT_EQ(v, (std::vector<int>{1, 8, 3, 0, 4, 5, 9, 6, 2, 7}));

    Xoshiro256StarStar j(42);
    // A jump advances the state as far as 2^128 calls of next() would, which gives separate
    // streams that do not overlap in practice.
    j.jump();
    EXPECT_EQ(j.state(), (std::array<std::uint64_t, 4>{0x81746704FDE896B5ULL, 0x645E944932DAE0AEULL,
                                                       0xF4776829231C282CULL, 0x2393F9798732DBA1ULL}));
}

TEST(Xoshiro, WordsConsumedByEachOperation) {
    Xoshiro256StarStar a(3), b(3);
    // A range of one has only the answer 0, yet the draw still uses up a word, so the position in
    // the stream does not depend on the bound.
    EXPECT_EQ(a.nextInt(1), 0u);
    b.next();
    EXPECT_EQ(a, b);

    std::vector<double> none, one{1.0};
    // Shuffling nothing or a single element uses no words, and two elements use exactly one
    // bounded draw.
    a.shuffle(std::span<double>(none));
    a.shuffle(std::span<double>(one));
    EXPECT_EQ(a, b);

    std::vector<double> two{1.0, 2.0};
    a.shuffle(std::span<double>(two));
    b.nextInt(2);
    EXPECT_EQ(a, b);

    Xoshiro256StarStar copy = a;
    EXPECT_EQ(copy.next(), a.next());
    EXPECT_EQ(copy.nextNormal(), a.nextNormal());
}

TEST(Xoshiro, UniformMappingsAtTheEndsOfTheWordRange) {
    struct Case {
        std::uint64_t word;
        double uniform, open;
    };
    // The uniform value is the top 53 bits k times 2^-53, and the open one is (k + 0.5) × 2^-53.
    // From k = 2^52 upwards the half cannot be stored and rounds to even: 2^52 + 0.5 goes down,
    // 2^52 + 1.5 goes up to 2^52 + 2, and the largest word reaches 1.0.
    const Case cases[] = {
        {0, 0.0, 0x1p-54},
        {~0ULL, 1.0 - 0x1p-53, 1.0},
        {(1ULL << 52) << 11, 0.5, 0.5},
        {((1ULL << 52) + 1) << 11, 0.5 + 0x1p-53, 0.5 + 0x1p-52},
    };
    for (const Case& c : cases) {
        // Two generators are built because each mapping must receive the chosen word as its first
        // draw.
        auto u = producing(c.word), o = producing(c.word);
        EXPECT_EQ(u.nextUniform(), c.uniform) << c.word;
        EXPECT_EQ(o.nextOpenUniform(), c.open) << c.word;
    }
    auto top = producing(~0ULL);
    // The open uniform value is 1.0 for this word, and the normal quantile of 1 is infinity; the
    // middle word gives 0.5 and so 0.
    EXPECT_EQ(top.nextNormal(), std::numeric_limits<double>::infinity());
    auto mid = producing((1ULL << 52) << 11);
    EXPECT_EQ(mid.nextNormal(), 0.0);
}

TEST(Xoshiro, JsonRoundTripAndRefusedStates) {
    Xoshiro256StarStar g(99);
    // One step is taken first, so the record has to carry the current state and not just the seed.
    g.next();
    nlohmann::ordered_json j = g;
    Xoshiro256StarStar back = Statistics::generatorFromJson(nlohmann::ordered_json::parse(j.dump()));
    EXPECT_EQ(back, g);
    EXPECT_EQ(back.next(), g.next());
    EXPECT_EQ(std::hash<Xoshiro256StarStar>{}(Xoshiro256StarStar(5)), std::hash<Xoshiro256StarStar>{}(Xoshiro256StarStar(5)));

    // The state must be four unsigned words that are not all zero. From four zeros the generator
    // would return 0 for ever.
    for (const char* bad : {R"({"state":[1,2,3]})", R"({"state":[1,2,3,4,5]})", R"({"state":[0,0,0,0]})",
                            R"({"state":[1,2,-3,4]})", R"({"state":"x"})", R"({})"}) {
        EXPECT_THROW(Statistics::generatorFromJson(nlohmann::ordered_json::parse(bad)), Platform::JsonDecodeError)
            << bad;
    }
    // The same zero state passed directly raises a StatError, while in a JSON record it is
    // reported as a decoding error.
    EXPECT_THROW(Xoshiro256StarStar::fromState({0, 0, 0, 0}), Statistics::StatError);
}
