/*
 * Gives hand-built candidates to ModelRouter::decide and compares the choice, the reasons in their
 * exact order and the rejected candidates with their exclusions. Candidates are first screened
 * against the task and the constraints, and the mode then picks among those left. The helpers
 * build capable candidates by default, so a test changes only the property it is about. The last
 * test covers the wording of reasons and the comparison of decisions without routing anything.
 */
#include <gtest/gtest.h>

#include "DiduzAI/ModelRouter.hpp"

using namespace DiduzAI;
using HalyxCore::Capability;
using HalyxCore::ModelRef;
using HalyxCore::ProviderKind;
using K = RouterReason::Kind;
using S = CapabilityState;

namespace {

// Structured output and reasoning are fixed as supported; only tools, vision and the context
// window can be varied.
ModelCapabilities caps(S tools = S::supported, S vision = S::supported, std::optional<std::int64_t> window = 100'000) {
    ModelCapabilities c;
    c.tools = tools;
    c.structuredOutput = S::supported;
    c.vision = vision;
    c.reasoning = S::supported;
    c.contextWindow = window;
    return c;
}

// The two amounts are dollars per million input and output tokens.
HalyxCore::Pricing price(double in, double out) { return {in, out, std::nullopt, std::nullopt, "2026-01-01", std::nullopt}; }

// Passing nullopt as the price makes a candidate whose cost is unknown, which the router treats
// differently from a price of zero.
RouterCandidate cloud(const char* id, ModelCapabilities c = caps(), std::optional<HalyxCore::Pricing> p = price(1, 2)) {
    return RouterCandidate(ModelRef(ProviderKind::openAI, id), std::nullopt, c, p);
}

// No price is set, because an on-device model counts as free. An absent footprint means that its
// size is unknown.
RouterCandidate local(const char* id, ProviderKind kind = ProviderKind::mlx, ModelCapabilities c = caps(),
                      std::optional<std::uint64_t> footprint = std::nullopt) {
    return RouterCandidate(ModelRef(kind, id), std::nullopt, c, std::nullopt, std::nullopt, footprint);
}

// The candidate is taken by value, so the caller's copy stays unmeasured.
RouterCandidate measured(RouterCandidate c, double speed, std::optional<double> first) {
    c.latency = LatencyObservation{speed, first, 5};
    return c;
}

// Keeps only the kinds, in order, so that comparisons do not depend on numbers or wording.
std::vector<K> kinds(const std::vector<RouterReason>& reasons) {
    std::vector<K> out;
    for (const auto& r : reasons) out.push_back(r.kind);
    return out;
}

// Needs no capability and only 100 tokens each way, so the default window of 100,000 leaves it
// ample room.
TaskRequirements small() { return TaskRequirements(false, false, false, false, 100, 100, false); }

}  // namespace

TEST(ModelRouter, EachModeChoosesWithItsReasons) {
    // Tools are unknown rather than unsupported: the model stays eligible but has one verified
    // capability fewer.
    ModelCapabilities weaker = caps(S::unknown);
    struct Case {
        const char* name;
        RouterMode mode;
        std::vector<RouterCandidate> candidates;
        RouterConstraints constraints;
        std::optional<std::string> choice;
        std::vector<K> reasons;
    };
    RouterConstraints manualB;
    manualB.manualSelection = ModelRef(ProviderKind::openAI, "b");
    // The order of the reasons is part of what is expected. When one candidate survives screening,
    // that fact comes first. In "fastest" both speeds are 40, so 0.5 beats 0.8 and the unmeasured
    // model loses. In "cheapest is local" the cloud model also costs nothing and is listed first,
    // yet the local one wins. Where nothing separates the candidates, the earlier one is taken,
    // and with no prices or measurements the reasons say so.
    const Case cases[] = {
        {"local only", RouterMode::localOnly, {cloud("c"), local("l")}, {}, "l", {K::onlyEligibleModel, K::runsOnDevice, K::mostCapabilities}},
        {"cloud preferred", RouterMode::cloudPreferred, {local("l"), cloud("a", weaker), cloud("b")}, {}, "b", {K::preferredCloud, K::mostCapabilities}},
        {"cloud preferred, no cloud", RouterMode::cloudPreferred, {local("l")}, {}, "l",
         {K::onlyEligibleModel, K::noCloudModelEligible, K::mostCapabilities}},
        {"fastest", RouterMode::fastestCompatible,
         {measured(cloud("a"), 40, 0.8), measured(cloud("b"), 40, 0.5), cloud("c")}, {}, "b", {K::fastestMeasured}},
        {"fastest, nothing measured", RouterMode::fastestCompatible, {cloud("a"), cloud("b")}, {}, "a",
         {K::noLatencyMeasurements, K::firstInOrder, K::latencyNotMeasured}},
        {"cheapest is local", RouterMode::lowestEstimatedCost, {cloud("a", caps(), price(0, 0)), local("l")}, {}, "l", {K::freeOnDevice}},
        {"cheapest cloud", RouterMode::lowestEstimatedCost, {cloud("a", caps(), price(5, 5)), cloud("b", caps(), price(1, 1))}, {}, "b",
         {K::lowestEstimatedCost}},
        {"unpriced cloud", RouterMode::lowestEstimatedCost, {cloud("a", caps(), std::nullopt), cloud("b", caps(), std::nullopt)}, {}, "a",
         {K::firstInOrder, K::priceUnknown}},
        {"capability, ties keep order", RouterMode::bestAvailableCapability, {cloud("a"), cloud("b"), cloud("w", weaker)}, {}, "a",
         {K::mostCapabilities}},
        {"privacy first, system model", RouterMode::privacyFirst,
         {local("m"), local("s", ProviderKind::appleFoundation), cloud("c")}, {}, "s", {K::runsOnDevice, K::systemManagedModel}},
        {"privacy first, smallest", RouterMode::privacyFirst, {local("x"), local("y", ProviderKind::mlx, caps(), 4ull << 30)}, {}, "y",
         {K::runsOnDevice, K::smallestMemoryFootprint}},
        {"privacy first, unknown sizes", RouterMode::privacyFirst, {local("x"), local("y")}, {}, "x", {K::runsOnDevice}},
        {"manual", RouterMode::manual, {cloud("a"), cloud("b", weaker)}, manualB, "b", {K::manualSelection, K::capabilityUnverified}},
        {"manual, none", RouterMode::manual, {cloud("a")}, {}, std::nullopt, {K::noManualSelection}},
        {"manual, unknown", RouterMode::manual, {cloud("a")}, manualB, std::nullopt, {K::manualSelectionNotAvailable}},
        {"empty", RouterMode::bestAvailableCapability, {}, {}, std::nullopt, {K::noCandidates}},
    };
    for (const auto& c : cases) {
        auto requirements = small();
        // Only this row asks for tools, which is what brings out the unverified capability of its
        // model. The row is found by name, so renaming it would lose that.
        if (std::string(c.name) == "manual") requirements.needsTools = true;
        const auto d = ModelRouter::decide(c.mode, requirements, c.candidates, c.constraints);
        EXPECT_EQ(d.choice ? std::optional(d.choice->ref.modelID) : std::nullopt, c.choice) << c.name;
        EXPECT_EQ(kinds(d.reasons), c.reasons) << c.name << ": " << d.explanation();
        // Without a choice the cost must be unavailable, not zero, which would read as free.
        if (!d.choice) {
            EXPECT_EQ(d.estimatedCost, HalyxCore::CostEstimate::unavailable()) << c.name;
        }
    }
}

TEST(ModelRouter, ScreeningCollectsEveryExclusionInOrder) {
    // This candidate fails in three independent ways: it is not ready, it is a cloud model where
    // cloud is forbidden, and it lacks vision. Screening must go on after the first failure to
    // report the three.
    auto notReady = cloud("v", caps(S::supported, S::unsupported));
    notReady.isReady = false;
    RouterConstraints k;
    k.privacy.cloudAllowed = false;
    auto needsVision = small();
    needsVision.needsVision = true;
    auto d = ModelRouter::decide(RouterMode::cloudPreferred, needsVision, {notReady}, k);
    ASSERT_EQ(d.rejected.size(), 1u);
    EXPECT_EQ(kinds(d.rejected[0].reasons), (std::vector{K::notReady, K::cloudForbiddenByPrivacy, K::missingCapability}));

    // Limits that are met exactly pass; one over is refused.
    const auto window = [](std::int64_t w) { return cloud("w", caps(S::supported, S::supported, w)); };
    // The task needs 8192 input and 0 output tokens, exactly the window.
    TaskRequirements t(false, false, false, false, 8192, 0, false);
    EXPECT_TRUE(ModelRouter::decide(RouterMode::bestAvailableCapability, t, {window(8192)}, {}).choice);
    t.estimatedInputTokens = 8193;
    d = ModelRouter::decide(RouterMode::bestAvailableCapability, t, {window(8192)}, {});
    EXPECT_EQ(d.rejected[0].reasons[0].text(), "The task needs about 8193 tokens; the context window is 8192.");
    // Caller-supplied counts near the 64-bit limit saturate instead of wrapping into a fit.
    TaskRequirements huge(false, false, false, false, INT64_MAX, INT64_MAX, false);
    d = ModelRouter::decide(RouterMode::bestAvailableCapability, huge, {window(8192)}, {});
    EXPECT_FALSE(d.choice);
    // The reason carries the needed token count in this field, here held at the largest 64-bit
    // value.
    EXPECT_EQ(d.rejected[0].reasons[0].first, INT64_MAX);

    RouterConstraints memory;
    // One byte short of 4 GiB is enough for a refusal. The comparison uses exact bytes while the
    // text rounds, so the sentence shows 4.0 GB on both sides.
    memory.availableMemoryBytes = (4ull << 30) - 1;
    d = ModelRouter::decide(RouterMode::localOnly, small(), {local("l", ProviderKind::mlx, caps(), 4ull << 30)}, memory);
    EXPECT_EQ(d.rejected[0].reasons[0].text(), "Needs 4.0 GB of memory; 4.0 GB is available.");

    RouterConstraints cost;
    cost.maxEstimatedCostUSD = 0.0004;  // 100 × 2 + 100 × 2 per million
    EXPECT_TRUE(ModelRouter::decide(RouterMode::bestAvailableCapability, small(), {cloud("a", caps(), price(2, 2))}, cost).choice);
    // With a cost limit set, an unknown price is an exclusion of its own, since nothing shows that
    // the limit is kept.
    d = ModelRouter::decide(RouterMode::bestAvailableCapability, small(), {cloud("u", caps(), std::nullopt)}, cost);
    EXPECT_EQ(kinds(d.rejected[0].reasons), std::vector{K::costUnknownUnderLimit});
    cost.allowUnknownCostUnderLimit = true;
    d = ModelRouter::decide(RouterMode::bestAvailableCapability, small(), {cloud("u", caps(), std::nullopt)}, cost);
    // Once allowed, the unpriced model is chosen, and the unknown price is still stated as the
    // last reason.
    EXPECT_EQ(kinds(d.reasons).back(), K::priceUnknown);

    RouterConstraints strict;
    // Turns an unknown capability from a remark on the chosen model into an exclusion.
    strict.requireKnownCapabilities = true;
    auto tools = small();
    tools.needsTools = true;
    d = ModelRouter::decide(RouterMode::bestAvailableCapability, tools, {cloud("t", caps(S::unknown))}, strict);
    EXPECT_EQ(kinds(d.rejected[0].reasons), std::vector{K::capabilityUnknown});

    RouterConstraints manual;
    manual.manualSelection = notReady.ref;
    // In manual mode the reason why the selected model failed becomes the reason of the decision
    // itself. The other candidate would have been eligible but is not used as a substitute; it is
    // rejected only for not being the selection.
    d = ModelRouter::decide(RouterMode::manual, small(), {cloud("other"), notReady}, manual);
    EXPECT_EQ(kinds(d.reasons), std::vector{K::notReady});
    EXPECT_EQ(kinds(d.rejected[0].reasons), std::vector{K::notTheManualSelection});
}

TEST(RouterReason, Sentences) {
    struct Case {
        RouterReason reason;
        const char* text;
    };
    // Small amounts keep two significant digits, so 0.0123 becomes $0.012. An amount below 0.0001
    // is shown as less than that, while an exact zero stays $0. Memory is divided by 2^30:
    // 8589934592 bytes make 8.0 GB. An unknown context window drops its part of the sentence, and
    // the last row shows that a bare kind converts to a reason.
    const Case cases[] = {
        {RouterReason::overCostLimit(0.00004, 0), "Estimated cost < $0.0001 is above the limit of $0."},
        {RouterReason::lowestEstimatedCost(0.0042), "Lowest estimated cost: $0.0042 (estimate from published prices)."},
        {RouterReason::lowestEstimatedCost(0.0123), "Lowest estimated cost: $0.012 (estimate from published prices)."},
        {RouterReason::fastestMeasured(41.6), "Fastest measured: 42 tokens per second."},
        {RouterReason::mostCapabilities(0, std::nullopt), "Most verified capabilities (0)."},
        {RouterReason::mostCapabilities(3, 128000), "Most verified capabilities (3), context window 128000 tokens."},
        {RouterReason::cloudForbiddenByMode(RouterMode::privacyFirst), "Privacy First never uses a cloud model."},
        {RouterReason::notEnoughMemory(8589934592ull, 4294967296ull), "Needs 8.0 GB of memory; 4.0 GB is available."},
        {RouterReason::missingCapability(Capability::structuredOutput), "Does not support structured."},
        {RouterReason::providerNotAllowed(ProviderKind::moonshot), "Kimi (Moonshot AI) is not among the allowed cloud providers."},
        {RouterReason::manualSelectionNotAvailable(ModelRef(ProviderKind::openAI, "m")), "The selected model (m) is not available."},
        {K::workbookDataMustStayOnDevice, "This task carries workbook data, which must stay on this computer."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.reason.text(), c.text);
    RouterDecision d;
    // The explanation joins the sentences with a space, in the order of the reasons.
    d.reasons = {K::onlyEligibleModel, K::runsOnDevice};
    EXPECT_EQ(d.explanation(), "The only model that meets the requirements. Runs on this computer.");
    RouterDecision other = d;
    other.rejected = {{ModelRef(ProviderKind::openAI, "x"), {K::notReady}}};
    RouterDecision third = other;
    // The two decisions now differ only in the reason inside one rejected entry, so comparison has
    // to reach that deep rather than stop at the choice or the number of rejections.
    third.rejected[0].reasons = {K::cloudForbiddenByPrivacy};
    EXPECT_NE(other, third);
}
