/*
 * Judges whether a local model can run on this computer and how comfortably, and words the result
 * for the user. An assessment first settles what it rests on and asks the memory governor for a
 * decision, then goes through the reasons to refuse, and only then grades the model by the share
 * of the memory budget it needs. Refused reports carry the same basis and decision as graded ones.
 * The tables at the top turn the report's enums into text and back.
 */
#include "LocalModelRuntime/Compatibility.hpp"

#include <cmath>
#include <limits>

namespace LocalModelRuntime {

namespace {

using Class = CompatibilityReport::Class;
using Basis = CompatibilityReport::Basis;

// These tables are indexed by the enumerator's value, so their order must stay that of the enum in
// the header. A new enumerator needs an entry at the same position in each table of its enum.
constexpr std::string_view classIDs[] = {"unsupported", "experimental", "memoryIntensive", "compatible", "excellentFit"};
constexpr std::string_view classTitles[] = {"Unsupported", "Experimental", "Memory Intensive", "Compatible", "Excellent Fit"};
constexpr std::string_view basisIDs[] = {"measuredOnThisMac", "measuredElsewhere", "estimated"};

// Finds the text by exact comparison and casts its index to the enumerator: "compatible" is at
// index 3 and gives Class::compatible. Unknown text gives nothing.
template <class E, std::size_t N>
std::optional<E> named(const std::string_view (&ids)[N], std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (ids[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

// Returns a view into the argument, so it lives no longer than the text passed in. For "  llama\n"
// the first kept character is at 2 and the last at 6, so the length is 6 - 2 + 1 = 5.
std::string_view trimmed(std::string_view s) {
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = s.find_first_not_of(space);
    // Text that is empty or all blanks must stop here, since there is no last character to measure
    // to.
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// Relies on the report's defaults for the rest: class unsupported, not loadable now and no
// recommended context.
CompatibilityReport refused(const std::string& modelID, const std::string& sentence) {
    CompatibilityReport r;
    r.modelID = modelID;
    r.headline = sentence;
    r.reasons = {sentence};
    return r;
}

}  // namespace

std::string_view CompatibilityReport::idOf(Class c) { return classIDs[static_cast<std::size_t>(c)]; }
std::string_view CompatibilityReport::titleOf(Class c) { return classTitles[static_cast<std::size_t>(c)]; }
std::string_view CompatibilityReport::idOf(Basis b) { return basisIDs[static_cast<std::size_t>(b)]; }
std::optional<Class> CompatibilityReport::classNamed(std::string_view id) { return named<Class>(classIDs, id); }
std::optional<Basis> CompatibilityReport::basisNamed(std::string_view id) { return named<Basis>(basisIDs, id); }

// The table is built on the first call and shared by reference from then on; initialising a local
// static is thread-safe.
const RuntimeSupport& RuntimeSupport::installed() {
    // The decoder architectures of the helper's llama.cpp release that generate text. Its encoders,
    // embedding, speech and draft-head architectures are left out: the helper cannot chat with them.
    static const RuntimeSupport support{
        "llama.cpp 0.5.0",
        {"afmoe",         "apertus",      "arcee",          "arctic",      "arwkv7",        "baichuan",
         "bailingmoe",    "bailingmoe2",  "bailingmoe3",    "bitnet",      "bloom",         "chatglm",
         "codeshell",     "cohere2",      "cohere2moe",     "command-r",   "dbrx",          "deci",
         "deepseek",      "deepseek2",    "deepseek32",     "deepseek4",   "dots1",         "dots3note",
         "dream",         "ernie4_5",     "ernie4_5-moe",   "exaone",      "exaone-moe",    "exaone4",
         "falcon",        "falcon-h1",    "gemma",          "gemma2",      "gemma3",        "gemma3n",
         "gemma4",        "glm-dsa",      "glm4",           "glm4moe",     "gpt-oss",       "gpt2",
         "gptj",          "gptneox",      "granite",        "granite_swa", "granitehybrid", "granitemoe",
         "graniteswitch", "grok",         "grovemoe",       "hrm_text",    "hunyuan-dense", "hunyuan-moe",
         "hy_v3",         "hy_v4",        "internlm2",      "jais",        "jais2",         "jamba",
         "kimi-k3",       "kimi-linear",  "laguna",         "lfm2",        "lfm2moe",       "llada",
         "llada-moe",     "llama",        "llama4",         "maincoder",   "mamba",         "mamba2",
         "maple",         "mellum",       "mimo2",          "minicpm",     "minicpm3",      "minimax-01",
         "minimax-m2",    "minimax-m3",   "mistral3",       "mistral4",    "mpt",           "nanbeige",
         "nemotron",      "nemotron_h",   "nemotron_h_moe", "olmo",        "olmo2",         "olmoe",
         "openelm",       "orion",        "pangu-embedded", "phi2",        "phi3",          "phimoe",
         "plamo",         "plamo2",       "plamo3",         "plm",         "qwen",          "qwen2",
         "qwen2moe",      "qwen3",        "qwen35",         "qwen35moe",   "qwen3moe",      "qwen3next",
         "qwen4exp",      "refact",       "rnd1",           "rwkv6",       "rwkv6qwen2",    "rwkv7",
         "seed_oss",      "smallthinker", "smollm3",        "spark2_5",    "stablelm",      "starcoder",
         "starcoder2",    "step35",       "talkie",         "xverse"},
        // Vision models, by llama.cpp's architecture name and by the model_type a repository's config.json
        // gives.
        {"chameleon",    "cogvlm",          "deepseek2-ocr", "gemma4-assistant", "hunyuan_vl",
         "muse-glimmer", "paddleocr",       "qwen2vl",       "qwen3vl",          "qwen3vlmoe",
         "paligemma",    "qwen2_vl",        "qwen2_5_vl",    "qwen3_vl",         "qwen3_vl_moe",
         "idefics3",     "diffusion_gemma", "smolvlm",       "fastvlm",          "llava_qwen2",
         "pixtral",      "lfm2_vl",         "lfm2-vl",       "glm_ocr",          "muse_glimmer"}};
    return support;
}

// The checks run from the most basic to the most specific, and the first that applies supplies the
// sentence. The vision flag is tested before the text list, so a model that takes images is
// refused even when its architecture name is one that loads as text.
std::optional<std::string> RuntimeSupport::reasonUnsupported(std::string_view architecture, bool needsVision) const {
    // The sets hold std::string and are searched with one, so the trimmed view is copied. Case is
    // kept: "Llama" does not match "llama".
    const std::string name(trimmed(architecture));
    if (name.empty()) return "The model does not declare its architecture (no general.architecture in its GGUF file).";
    if (needsVision) return "Zelk Vedur's local runtime is text-only: models that take images are not supported yet.";
    if (textArchitectures.contains(name)) return std::nullopt;
    // Being in this set only changes the wording; a name in neither set is refused as well.
    if (visionOnlyArchitectures.contains(name))
        return "Zelk Vedur's local runtime is text-only: \u201c" + name + "\u201d is a vision architecture.";
    return "The architecture \u201c" + name + "\u201d is not one that " + runtime + " can load.";
}

CompatibilityReport CompatibilityEngine::assess(const LocalModelCard& card, const LocalHardware& hardware,
                                                const MemorySituation& situation,
                                                std::optional<std::int64_t> requestedContext,
                                                const std::optional<LocalBenchmarkResult>& measuredHere) const {
    // The pointer refers to the caller's optional and is used only during this call.
    return assess(card, hardware, hardware.support(), situation, requestedContext, measuredHere ? &*measuredHere : nullptr);
}

// The order matters here: the basis decides which peak the governor sees, the governor's decision
// is needed even by the refusals, and the grading assumes that no refusal applied.
CompatibilityReport CompatibilityEngine::assess(const LocalModelCard& card, const LocalHardware& hardware,
                                                const LocalSupport& support, const MemorySituation& situation,
                                                std::optional<std::int64_t> requestedContext,
                                                const LocalBenchmarkResult* measuredHere) const {
    Basis basis = Basis::estimated;
    std::optional<std::int64_t> measuredPeak;
    // A benchmark from another model of computer or with failures is ignored, and the card may
    // then still count as measured elsewhere.
    if (measuredHere && measuredHere->hardware.modelIdentifier == hardware.modelIdentifier && measuredHere->failures.empty()) {
        basis = Basis::measuredOnThisMac;
        measuredPeak = measuredHere->peakHelperFootprintBytes;
    } else if (card.verified || card.sheet.sheetMeasurement) {
        basis = Basis::measuredElsewhere;
    }
    ModelMemoryProfile profile = card.memoryProfile();
    // Set in either case, so without a valid local benchmark the governor works without a measured
    // peak.
    profile.measuredPeakBytes = measuredPeak;
    const LoadDecision decision = governor.decideLoad(profile, requestedContext, situation);
    // A card that cannot load still shows what it would need: the estimate is the governor's for every card.
    const auto refusedWithNeed = [&](const std::string& sentence) {
        // The decision is copied into the report. It is moved from only at the very end, after the
        // last possible refusal.
        CompatibilityReport r = refused(card.id, sentence);
        r.basis = basis;
        r.load = decision;
        r.measuredPeakBytes = measuredPeak;
        return r;
    };
    // The first refusal that applies becomes the headline: the computer itself, then the card's
    // own verdict, then the architecture, and memory last.
    if (!support.isSupported) return refusedWithNeed(support.reason);
    if (card.sheet.verification == VerificationLevel::unsupported)
        return refusedWithNeed(card.sheet.note.value_or("This model is not supported in Zelk Vedur."));
    if (auto reason = runtimeSupport.reasonUnsupported(card.architecture, card.isVisionModel())) return refusedWithNeed(*reason);
    // Only tooLarge is a refusal. A model that merely cannot load at the moment goes on and is
    // graded as memory intensive.
    if (decision.state == LoadDecision::State::tooLarge)
        return refusedWithNeed(decision.reasons.empty() ? decision.explanation() : decision.reasons.front());

    CompatibilityReport r;
    r.modelID = card.id;
    r.basis = basis;
    r.measuredPeakBytes = measuredPeak;
    const std::string need = MemoryGovernor::format(decision.estimatedNeedBytes);
    const std::string budget = MemoryGovernor::format(decision.budgetBytes);
    // Decided before the share is looked at, so an experimental model keeps this class however
    // much memory it needs; canLoadNow still tells whether it fits at present.
    if (card.sheet.verification == VerificationLevel::experimental) {
        r.compatibility = Class::experimental;
        r.headline = "Experimental: not run by the publisher. About " + need + " needed (estimate).";
    } else {
        // Without a budget the share is infinite, which avoids a division by zero and lands in the
        // memory-intensive branch.
        const double share = decision.budgetBytes < 1 ? std::numeric_limits<double>::infinity()
                                                      : static_cast<double>(decision.estimatedNeedBytes) /
                                                            static_cast<double>(decision.budgetBytes);
        // A need of 8 GB in a budget of 10 GB is a share of 0.8 and counts as memory intensive;
        // exactly 0.75 does not.
        if (!decision.mayLoad() || share > 0.75) {
            r.compatibility = Class::memoryIntensive;
            r.headline = decision.mayLoad()
                             ? "Should run, but it takes most of the memory usable next to your workbook (" + need + " of " +
                                   budget + ", estimate)."
                             : "Not enough memory right now: about " + need + " needed, " + budget + " usable (estimate).";
        } else {
            // The card's gigabytes are binary, so a minimum of 16 stands for 17,179,869,184 bytes.
            const bool roomy = static_cast<double>(hardware.physicalMemoryBytes) >= card.minimumDeviceMemoryGB * 1073741824.0;
            // The best class needs all three: at most 0.45 of the budget, no note about the
            // context from the governor, and a computer that meets the card's minimum. A need of 4
            // GB in 10 GB can reach it, 5 GB in 10 GB is only compatible.
            r.compatibility = share <= 0.45 && !decision.contextNote && roomy ? Class::excellentFit : Class::compatible;
            // A local measurement changes the headline but not the class, which still follows from
            // the share.
            r.headline = basis == Basis::measuredOnThisMac
                             ? "Ran on this computer: " + need + " at " + MemoryGovernor::grouped(decision.contextTokens) +
                                   " tokens of context."
                             : std::string("Likely to run ") + (r.compatibility == Class::excellentFit ? "comfortably" : "well") +
                                   " on this computer: about " + need + " of " + budget + " usable (estimate).";
        }
    }
    // The governor's reasons come first; the basis, the computer's warning if it has one, and the
    // verification label follow in that order.
    r.reasons = decision.reasons;
    switch (basis) {
        case Basis::measuredOnThisMac: r.reasons.push_back("Measured on this computer through Zelk Vedur."); break;
        case Basis::measuredElsewhere: {
            // This basis is chosen only when the sheet has a measurement or the card is verified,
            // so one of the two is present; the sheet's is preferred.
            const std::string machine = card.sheet.sheetMeasurement ? card.sheet.sheetMeasurement->machine : card.verified->machine;
            r.reasons.push_back("Measured on another machine (" + machine + "); the figures for this computer are estimates.");
            break;
        }
        case Basis::estimated:
            r.reasons.push_back("Nobody has measured this model yet; the memory figures come from file sizes and a formula.");
            break;
    }
    if (support.warning) r.reasons.push_back(*support.warning);
    r.reasons.push_back(card.verificationLabel() + ".");
    r.canLoadNow = decision.mayLoad();
    // Left empty when the model cannot load now, so a recommended context always goes with
    // canLoadNow.
    if (decision.mayLoad()) r.recommendedContext = decision.contextTokens;
    // Moved last, because the lines above still read the decision.
    r.load = std::move(decision);
    return r;
}

}  // namespace LocalModelRuntime
