#pragma once

// How well a local model fits this computer before it is downloaded or loaded: whether the helper's
// runtime can load its architecture, whether the memory usable next to the workbooks suffices (the
// memory governor's decision), and what the judgement rests on. Pure values and functions; any thread.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "LocalModelRuntime/LocalBenchmark.hpp"
#include "LocalModelRuntime/LocalHardware.hpp"
#include "LocalModelRuntime/LocalModelCard.hpp"
#include "LocalModelRuntime/MemoryGovernor.hpp"

namespace LocalModelRuntime {

// What the shipped helper can load. Architectures are the GGUF "general.architecture" names, compared
// exactly.
struct RuntimeSupport {
    std::string runtime;  // "<library> <version>"
    std::set<std::string> textArchitectures;
    std::set<std::string> visionOnlyArchitectures;
    bool operator==(const RuntimeSupport&) const = default;

    // The helper's llama.cpp release.
    static const RuntimeSupport& installed();
    // Nothing when a text model of this architecture loads, else the sentence that says why not.
    std::optional<std::string> reasonUnsupported(std::string_view architecture, bool needsVision) const;
};

struct CompatibilityReport {
    enum class Class { unsupported, experimental, memoryIntensive, compatible, excellentFit };
    enum class Basis { measuredOnThisMac, measuredElsewhere, estimated };

    std::string modelID;
    Class compatibility = Class::unsupported;
    Basis basis = Basis::estimated;
    std::optional<LoadDecision> load;  // the governor's decision, for every card (also one that cannot load)
    // The helper's peak footprint a benchmark measured on this computer (with basis measuredOnThisMac).
    std::optional<std::int64_t> measuredPeakBytes;
    bool canLoadNow = false;
    std::optional<std::int64_t> recommendedContext;
    std::string headline;
    std::vector<std::string> reasons;
    bool operator==(const CompatibilityReport&) const = default;

    static std::string_view idOf(Class c);
    static std::string_view titleOf(Class c);
    static std::string_view idOf(Basis b);
    static std::optional<Class> classNamed(std::string_view id);
    static std::optional<Basis> basisNamed(std::string_view id);
};

struct CompatibilityEngine {
    MemoryGovernor governor;
    RuntimeSupport runtimeSupport;

    // `measuredHere`: the latest benchmark of this model on this computer; it counts only when its
    // hardware is this model of computer and it has no failures.
    CompatibilityReport assess(const LocalModelCard& card, const LocalHardware& hardware, const MemorySituation& situation,
                               std::optional<std::int64_t> requestedContext,
                               const std::optional<LocalBenchmarkResult>& measuredHere) const;
    // The same with the computer's verdict already taken, for assessing many cards at once.
    CompatibilityReport assess(const LocalModelCard& card, const LocalHardware& hardware, const LocalSupport& support,
                               const MemorySituation& situation, std::optional<std::int64_t> requestedContext,
                               const LocalBenchmarkResult* measuredHere) const;
};

}  // namespace LocalModelRuntime
