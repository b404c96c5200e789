// Compatibility verdicts over a table of cards and situations, and the registry joining catalogue, hub
// cards and installed models: order, categories, search and the default.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "LocalModelRuntime/ModelRegistry.hpp"

namespace {

using namespace LocalModelRuntime;
using Class = CompatibilityReport::Class;
using Basis = CompatibilityReport::Basis;
constexpr std::int64_t GB = 1ll << 30;

// A computer able to run local models. Tests copy it and change one field, so a different verdict
// can be put down to that field.
LocalHardware box(std::int64_t memory = 16 * GB) {
    LocalHardware h;
    h.chip = "Chip";
    h.architecture = "x86_64";
    h.hasSSE42 = true;
    h.modelIdentifier = "Box 1";
    h.physicalMemoryBytes = memory;
    h.osVersion = "Debian GNU/Linux 12";
    return h;
}

const MemorySituation roomy{16 * GB, std::nullopt, MemoryPressure::normal, 0, 0};

// The id doubles as the display name, and the weights are just a declared size: no file exists
// behind the card. Revision "r1" is what the registry test compares installed revisions with.
LocalModelCard card(const std::string& id, std::int64_t weights, VerificationLevel v = VerificationLevel::verifiedInHalyx) {
    LocalModelCard c;
    c.id = id;
    c.displayName = id;
    c.revision = "r1";
    c.architecture = "llama";
    c.contextLength = 4096;
    c.parameterCount = 1'000'000'000;
    c.files = {{"model.gguf", weights, std::nullopt, std::nullopt}};
    c.sheet.verification = v;
    return c;
}

TEST(RuntimeSupport, ArchitectureSentences) {
    const auto& rt = RuntimeSupport::installed();
    // Surrounding white space, line breaks included, is trimmed before the lookup.
    EXPECT_EQ(rt.reasonUnsupported(" llama\n", false), std::nullopt);
    // The lookup is case-sensitive, and the sentence quotes the name as the model declared it.
    EXPECT_EQ(rt.reasonUnsupported("Llama", false), "The architecture \u201cLlama\u201d is not one that llama.cpp 0.5.0 can load.");
    // A blank name counts as undeclared, and this is reported ahead of the refusal of images,
    // although the second argument is true.
    EXPECT_EQ(rt.reasonUnsupported("  ", true), "The model does not declare its architecture (no general.architecture in its GGUF file).");
    // A loadable architecture does not help a model that takes images.
    EXPECT_EQ(rt.reasonUnsupported("llama", true), "Zelk Vedur's local runtime is text-only: models that take images are not supported yet.");
    // The name is enough to refuse a vision architecture, even when the caller passes false for
    // images.
    EXPECT_EQ(rt.reasonUnsupported("qwen2vl", false), "Zelk Vedur's local runtime is text-only: \u201cqwen2vl\u201d is a vision architecture.");
    // Vision models are named by llama.cpp's architecture or by the model_type of their config.json.
    for (const char* name : {"paligemma", "qwen2_vl", "qwen2_5_vl", "qwen3_vl", "qwen3_vl_moe", "idefics3",
                             "diffusion_gemma", "smolvlm", "fastvlm", "llava_qwen2", "pixtral", "lfm2_vl",
                             "lfm2-vl", "glm_ocr", "muse_glimmer", "qwen3vl"})
        EXPECT_EQ(rt.reasonUnsupported(name, false),
                  std::string("Zelk Vedur's local runtime is text-only: \u201c") + name +
                      "\u201d is a vision architecture.");
}

// Runs a table of cards through one engine. The engine stays the same from row to row, so a
// verdict depends on the row's card, hardware, memory situation and benchmark.
TEST(CompatibilityEngine, Classes) {
    const CompatibilityEngine engine{MemoryGovernor{}, RuntimeSupport::installed()};
    LocalModelCard unsupportedCard = card("u", GB, VerificationLevel::unsupported);
    // The note of an unsupported card becomes the headline of its report.
    unsupportedCard.sheet.note = "Breaks on load.";
    LocalModelCard vision = card("v", GB);
    // The architecture stays "llama", so the refusal has to come from the declared capability.
    vision.capabilities.push_back(LocalCapability::vision);
    LocalModelCard needsMore = card("m", GB);
    // The box has 16 GB. The same 1 GB of weights that would be an excellent fit drops to
    // compatible when the card asks for more memory than the computer has.
    needsMore.minimumDeviceMemoryGB = 32;
    LocalBenchmarkResult measured;
    measured.hardware = box();
    measured.peakHelperFootprintBytes = 2 * GB;
    // Copied after the footprint is set, so the two benchmarks differ in the machine's identifier
    // alone. That is enough for the engine to fall back to an estimate.
    LocalBenchmarkResult otherBox = measured;
    otherBox.hardware.modelIdentifier = "Box 2";
    LocalHardware sparc = box();
    // hasSSE42 stays true, which leaves the architecture as the sole reason for refusal.
    sparc.architecture = "sparc64";
    const MemorySituation pressed{16 * GB, 12 * GB, MemoryPressure::critical, 0, 0};
    // Less room than in roomy, but without pressure: the 2 GB card still loads, rated compatible.
    const MemorySituation squeezed{16 * GB, 6 * GB, MemoryPressure::normal, 0, 0};
    // One row per verdict. headlineStart is a prefix because several headlines continue with
    // computed figures, and an empty measured means that no benchmark is given.
    const struct {
        const char* what;
        LocalModelCard card;
        LocalHardware hardware;
        MemorySituation situation;
        std::optional<LocalBenchmarkResult> measured;
        Class expected;
        Basis basis;
        std::string headlineStart;
    } cases[] = {
        {"this computer cannot run models", card("a", GB), sparc, roomy, {}, Class::unsupported, Basis::estimated, "Local models need"},
        {"the catalogue says unsupported", unsupportedCard, box(), roomy, {}, Class::unsupported, Basis::estimated, "Breaks on load."},
        {"vision card", vision, box(), roomy, {}, Class::unsupported, Basis::estimated, "Zelk Vedur's local runtime is text-only"},
        {"too large", card("a", 40 * GB), box(), roomy, {}, Class::unsupported, Basis::estimated, "The model needs about"},
        {"small verified", card("a", GB), box(), roomy, {}, Class::excellentFit, Basis::estimated, "Likely to run comfortably"},
        {"device memory below the card's", needsMore, box(), roomy, {}, Class::compatible, Basis::estimated, "Likely to run well"},
        {"takes most of the budget", card("a", 8 * GB), box(), roomy, {}, Class::memoryIntensive, Basis::estimated,
         "Should run, but it takes most of the memory usable next to your workbook ("},
        {"refused now", card("a", GB), box(), pressed, {}, Class::memoryIntensive, Basis::estimated, "Not enough memory right now"},
        {"experimental refused now", card("a", GB, VerificationLevel::experimental), box(), pressed, {}, Class::experimental,
         Basis::estimated, "Experimental: not run by the publisher. About "},
        {"measured here", card("a", GB), box(), roomy, measured, Class::excellentFit, Basis::measuredOnThisMac, "Ran on this computer: "},
        {"measured on another box", card("a", GB), box(), roomy, otherBox, Class::excellentFit, Basis::estimated, "Likely"},
        {"context reduced", card("a", 2 * GB), box(), squeezed, {}, Class::compatible, Basis::estimated, "Likely to run well"},
    };
    for (const auto& c : cases) {
        const auto r = engine.assess(c.card, c.hardware, c.situation, std::nullopt, c.measured);
        // Streams the row's name and headline, since a failure inside the loop would not otherwise
        // say which row it belongs to.
        EXPECT_EQ(r.compatibility, c.expected) << c.what << ": " << r.headline;
        EXPECT_EQ(r.basis, c.basis) << c.what;
        EXPECT_TRUE(r.headline.starts_with(c.headlineStart)) << c.what << ": " << r.headline;
        // An unsupported card keeps its load estimate but offers no context, and its headline is
        // its single reason.
        if (c.expected == Class::unsupported) {
            // The card still shows what the model would need.
            ASSERT_TRUE(r.load) << c.what;
            // The estimated need exceeds the size of the weights, because running a model takes
            // memory beyond them.
            EXPECT_GT(r.load->estimatedNeedBytes, c.card.weightsBytes()) << c.what;
            EXPECT_FALSE(r.canLoadNow || r.recommendedContext) << c.what;
            EXPECT_EQ(r.reasons, std::vector{r.headline}) << c.what;
        } else {
            // For the other classes the list of reasons closes with the verification label.
            EXPECT_EQ(r.reasons.back(), c.card.verificationLabel() + ".") << c.what;
            // A context is recommended exactly when the model can load now, so the rows refused
            // under pressure must have none.
            EXPECT_EQ(r.recommendedContext.has_value(), r.canLoadNow) << c.what;
        }
    }
    // A card measured elsewhere names the machine.
    LocalModelCard elsewhere = card("a", GB);
    // A record from another machine changes the basis of the report but stands in for no local
    // benchmark, hence the sentence that calls the figures estimates.
    elsewhere.verified = VerifiedRecord{"2026-01-01", "Big Box", "Linux", "12", 20, 0.5, std::nullopt, std::nullopt};
    const auto r = engine.assess(elsewhere, box(), roomy, std::nullopt, std::nullopt);
    EXPECT_EQ(r.basis, Basis::measuredElsewhere);
    // Searched for rather than read from a fixed place, because the verification label comes last
    // in the list.
    EXPECT_NE(std::find(r.reasons.begin(), r.reasons.end(),
                        "Measured on another machine (Big Box); the figures for this computer are estimates."),
              r.reasons.end());
}

// Builds one registry from two catalogue cards, two installed models and two hub cards that partly
// overlap, then checks the merged entries, their categories, the search and the default.
TEST(ModelRegistry, JoinsCataloguesHubCardsAndInstalledModels) {
    const CompatibilityEngine engine{MemoryGovernor{}, RuntimeSupport::installed()};
    auto recommended = card("b-recommended", GB);
    recommended.sheet.categories = {ModelCategory::installed, ModelCategory::recommended, ModelCategory::coding};
    recommended.capabilities = {LocalCapability::text, LocalCapability::tools};
    recommended.tags = {"sql"};
    // 8 GB of weights is the size rated memory-intensive on this box in the table above, which is
    // what costs the card its recommended category.
    auto heavy = card("c-heavy", 8 * GB);
    heavy.sheet.categories = {ModelCategory::recommended};
    heavy.capabilities = recommended.capabilities;
    // Has the same id as a catalogue card; the different display name shows which of the two was
    // kept.
    auto hubTwin = card("b-recommended", GB, VerificationLevel::experimental);
    hubTwin.displayName = "from the hub";
    auto hub = card("d-hub", GB, VerificationLevel::experimental);
    hub.publisher = "Someone";
    // Installed at r0 while the catalogue card is at r1. The difference between these revisions is
    // what makes an update available.
    InstalledModel old{"b-recommended", "r0", recommended, {}, {}, 0, "/models/b-recommended"};
    auto orphanCard = card("e-orphan", GB);
    // Neither the catalogue nor the hub has this id, so the entry rests on the installed copy,
    // whose revision matches its own card and so offers no update.
    orphanCard.revision = "r9";
    InstalledModel orphan{"e-orphan", "r9", orphanCard, {}, {}, 0, "/models/e-orphan"};

    const ModelRegistry registry({recommended, heavy}, {old, orphan}, box(), roomy, engine, {}, {hubTwin, hub});
    std::vector<std::string> ids;
    for (const auto& e : registry.entries()) ids.push_back(e.card.id);
    // Six inputs become four entries: the hub twin and the installed b-recommended both fold into
    // the catalogue entry.
    EXPECT_EQ(ids, (std::vector<std::string>{"b-recommended", "c-heavy", "d-hub", "e-orphan"}));

    const auto* b = registry.entry("b-recommended");
    EXPECT_EQ(b->card.displayName, "b-recommended");  // the hub twin never replaces the catalogue card
    EXPECT_TRUE(b->isInstalled() && b->updateAvailable());
    EXPECT_EQ(b->categories, (std::vector{ModelCategory::installed, ModelCategory::recommended, ModelCategory::coding}));
    EXPECT_EQ(registry.entry("c-heavy")->compatibility.compatibility, Class::memoryIntensive);
    EXPECT_TRUE(registry.entry("c-heavy")->categories.empty());  // recommended dropped where it barely fits
    // The card's sheet lists no category; this one follows from its experimental verification
    // level.
    EXPECT_EQ(registry.entry("d-hub")->categories, std::vector{ModelCategory::experimental});
    EXPECT_FALSE(registry.entry("c-heavy")->isInstalled());
    EXPECT_TRUE(registry.entry("e-orphan")->isInstalled());
    EXPECT_FALSE(registry.entry("e-orphan")->updateAvailable());
    EXPECT_EQ(registry.entry("d-hub")->estimatedMemoryBytes(), registry.entry("d-hub")->compatibility.load->estimatedNeedBytes);
    EXPECT_EQ(registry.installed().size(), 2u);
    // Gathered over the entries: b-recommended brings the first three and d-hub the last.
    EXPECT_EQ(registry.categories(), (std::vector{ModelCategory::installed, ModelCategory::recommended, ModelCategory::coding,
                                                  ModelCategory::experimental}));

    auto found = [&](const std::string& q) {
        std::vector<std::string> out;
        for (const auto& e : registry.search(q)) out.push_back(e.card.id);
        return out;
    };
    // A query of white space alone filters nothing.
    EXPECT_EQ(found("  \t").size(), 4u);
    // Tags match without regard to case.
    EXPECT_EQ(found("SQL"), std::vector<std::string>{"b-recommended"});
    EXPECT_TRUE(found("sq").empty());  // a tag matches only whole
    // The publisher is searched as well, again ignoring case.
    EXPECT_EQ(found("someone"), std::vector<std::string>{"d-hub"});
    // Unlike a tag, a name matches in part: "HEAV" is found inside "c-heavy".
    EXPECT_EQ(found("HEAV"), std::vector<std::string>{"c-heavy"});
    // c-heavy also has tools, but it is no longer recommended once it is rated memory-intensive.
    EXPECT_EQ(registry.suggestedDefault()->card.id, "b-recommended");
}

// Each rival is built to win on the later criteria, so the test fails if an earlier one is
// skipped.
TEST(ModelRegistry, SuggestedDefaultPrefersExcellentFitThenSizeThenID) {
    const CompatibilityEngine engine{MemoryGovernor{}, RuntimeSupport::installed()};
    auto tool = [](const std::string& id, std::int64_t weights, std::int64_t params) {
        auto c = card(id, weights);
        c.parameterCount = params;
        c.capabilities = {LocalCapability::tools};
        c.sheet.categories = {ModelCategory::recommended};
        return c;
    };
    // Has the most parameters and the first id, so it would win if the tools capability were not
    // required.
    auto noTools = tool("a-plain", GB, 9'000'000'000);
    noTools.capabilities = {LocalCapability::text};
    const auto bigCompatible = tool("a-big", 4 * GB, 8'000'000'000);  // a share above 0.45
    // z-small comes before m-small, so the input order cannot be what decides. Fit and size are
    // equal, which leaves the id.
    const ModelRegistry registry({noTools, bigCompatible, tool("z-small", GB, 1'000'000'000), tool("m-small", GB, 1'000'000'000)},
                                 {}, box(), roomy, engine, {}, {});
    // Confirms the premise: a-big has 8 billion parameters against 1 billion, yet loses because
    // its fit is only compatible.
    EXPECT_EQ(registry.entry("a-big")->compatibility.compatibility, Class::compatible);
    EXPECT_EQ(registry.suggestedDefault()->card.id, "m-small");
    // Without a suitable model the result is null, so callers have to test the pointer before
    // using it.
    EXPECT_EQ(ModelRegistry({noTools}, {}, box(), roomy, engine, {}, {}).suggestedDefault(), nullptr);
}

}  // namespace

namespace {

// Mutates one JSON object step by step, so each check depends on the keys erased or set before it.
TEST(LocalModelCard, VerdictFieldsRoundTripAndStatusFallback) {
    auto c = card("a", 5);
    c.capabilities = {LocalCapability::text, LocalCapability::tools};
    c.verified = VerifiedRecord{"2026-01-01", "Big Box", "Linux", "12", 20, 0.5, 3 * GB, "llama.cpp 0.5.0"};
    c.sheet = {VerificationLevel::divodiziDiDezav, {ModelCategory::coding}, "A note.", c.verified};
    // Compares whole cards, so a field lost in either direction of the conversion shows up here.
    EXPECT_EQ(cardFromJSON(toJSON(c)), c);
    // The label takes its machine and date from the verified record.
    EXPECT_EQ(c.verificationLabel(), "Verified in Zelk Vedur on Big Box, 2026-01-01");

    auto json = toJSON(c);
    // Without the sheet, the verification level has to be worked out from the status and the
    // verified record.
    json.erase("diduz");
    // "telepathy" is unknown and gets dropped while its neighbours keep their order, so one
    // unfamiliar word does not make the card unreadable.
    json["capabilities"] = {"text", "telepathy", "vision"};
    EXPECT_EQ(cardFromJSON(json).sheet.verification, VerificationLevel::verifiedInHalyx);  // "verified" by default
    EXPECT_EQ(cardFromJSON(json).capabilities, (std::vector{LocalCapability::text, LocalCapability::vision}));
    // An explicit "unsupported" outweighs the verified record that is still present.
    json["status"] = "unsupported";
    EXPECT_EQ(cardFromJSON(json).sheet.verification, VerificationLevel::unsupported);
    // With the record gone, the word "verified" has nothing behind it and the level falls to
    // experimental.
    json.erase("verified");
    json["status"] = "verified";
    EXPECT_EQ(cardFromJSON(json).sheet.verification, VerificationLevel::experimental);
    // A status of the wrong JSON type is an error, not a reason to fall back.
    json["status"] = 3;
    EXPECT_ANY_THROW(cardFromJSON(json));
    // The number would keep throwing, so it is removed before the default for missing capabilities
    // is checked.
    json.erase("status");
    json.erase("capabilities");
    EXPECT_EQ(cardFromJSON(json).capabilities, std::vector{LocalCapability::text});
    // An unknown verification word reads as experimental and an unknown category is left out. The
    // note and the record stay empty because the JSON has neither.
    json["diduz"] = {{"verification", "someday"}, {"categories", {"coding", "gardening"}}};
    EXPECT_EQ(cardFromJSON(json).sheet, (DividOdavIvur{VerificationLevel::experimental, {ModelCategory::coding}, {}, {}}));
}

}  // namespace
