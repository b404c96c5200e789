#pragma once

// Chooses one model for a task when the caller leaves the choice to the application: the vocabulary of
// the router (what a task needs, the candidates, the limits, the reasons with their sentences, the
// decision) and the routing itself, a pure function of its arguments. Every ranking keeps the caller's
// order as its last tie-break.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DiduzAI/ModelDescriptor.hpp"
#include "DiduzAI/ProviderSettings.hpp"
#include "DiduzAI/UsageLedger.hpp"
#include "HalyxCore/Budget/Budget.hpp"

namespace DiduzAI {

struct TaskRequirements {
    bool needsTools = false;
    bool needsStructuredOutput = false;
    bool needsVision = false;
    bool needsReasoning = false;
    std::int64_t estimatedInputTokens = 0;
    std::int64_t expectedOutputTokens = 0;
    bool carriesWorkbookData = false;

    TaskRequirements() = default;
    // Negative token counts are stored as 0.
    TaskRequirements(bool tools, bool structured, bool vision, bool reasoning, std::int64_t inputTokens,
                     std::int64_t outputTokens, bool workbookData);
    friend bool operator==(const TaskRequirements&, const TaskRequirements&) = default;
};

struct RouterCandidate {
    HalyxCore::ModelRef ref;
    std::string displayName;
    ModelCapabilities capabilities;
    std::optional<HalyxCore::Pricing> pricing;
    std::optional<LatencyObservation> latency;
    std::optional<std::uint64_t> memoryFootprintBytes;
    bool isReady = true;

    RouterCandidate() = default;
    // Without a display name the candidate is named by its model id.
    RouterCandidate(HalyxCore::ModelRef ref, std::optional<std::string> displayName, ModelCapabilities capabilities,
                    std::optional<HalyxCore::Pricing> pricing = std::nullopt,
                    std::optional<LatencyObservation> latency = std::nullopt,
                    std::optional<std::uint64_t> memoryFootprintBytes = std::nullopt, bool isReady = true);
    RouterCandidate(const ModelDescriptor& descriptor, std::optional<LatencyObservation> latency,
                    std::optional<std::uint64_t> memoryFootprintBytes, bool isReady);

    bool isLocal() const noexcept { return HalyxCore::isLocal(ref.provider); }
    std::string id() const { return ref.id(); }
    friend bool operator==(const RouterCandidate&, const RouterCandidate&) = default;
};

struct PrivacyRestrictions {
    bool cloudAllowed = true;
    bool workbookDataMayLeaveDevice = true;
    std::optional<std::set<HalyxCore::ProviderKind>> allowedCloudProviders;
    static PrivacyRestrictions unrestricted() { return {}; }
    friend bool operator==(const PrivacyRestrictions&, const PrivacyRestrictions&) = default;
};

struct RouterConstraints {
    std::optional<std::uint64_t> availableMemoryBytes;
    PrivacyRestrictions privacy;
    std::optional<double> maxEstimatedCostUSD;
    std::optional<HalyxCore::ModelRef> manualSelection;
    bool requireKnownCapabilities = false;
    bool allowUnknownCostUnderLimit = false;
    friend bool operator==(const RouterConstraints&, const RouterConstraints&) = default;
};

struct RouterReason {
    enum class Kind {
        notReady,
        cloudForbiddenByMode,
        cloudForbiddenByPrivacy,
        workbookDataMustStayOnDevice,
        providerNotAllowed,
        missingCapability,
        capabilityUnknown,
        contextTooSmall,
        notEnoughMemory,
        overCostLimit,
        costUnknownUnderLimit,
        notTheManualSelection,
        contextWindowUnknown,
        capabilityUnverified,
        memoryFootprintUnknown,
        priceUnknown,
        latencyNotMeasured,
        manualSelection,
        onlyEligibleModel,
        runsOnDevice,
        preferredCloud,
        noCloudModelEligible,
        fastestMeasured,
        noLatencyMeasurements,
        lowestEstimatedCost,
        freeOnDevice,
        mostCapabilities,
        systemManagedModel,
        smallestMemoryFootprint,
        firstInOrder,
        noCandidates,
        noManualSelection,
        manualSelectionNotAvailable,
    };

    Kind kind = Kind::noCandidates;
    // Payloads; only those of the kind are set.
    std::optional<RouterMode> mode;
    std::optional<HalyxCore::ProviderKind> provider;
    std::optional<HalyxCore::Capability> capability;
    std::int64_t first = 0, second = 0;         // needed/window, count
    std::uint64_t firstBytes = 0, secondBytes = 0;  // needed/available memory
    double amount = 0, limit = 0;               // estimate/limit, usd, tokens per second
    std::optional<std::int64_t> contextWindow;  // mostCapabilities
    std::optional<HalyxCore::ModelRef> ref;     // manualSelectionNotAvailable

    RouterReason() = default;
    RouterReason(Kind k) : kind(k) {}  // NOLINT: the cases without payload read as their kind
    static RouterReason cloudForbiddenByMode(RouterMode m);
    static RouterReason providerNotAllowed(HalyxCore::ProviderKind k);
    static RouterReason missingCapability(HalyxCore::Capability c);
    static RouterReason capabilityUnknown(HalyxCore::Capability c);
    static RouterReason capabilityUnverified(HalyxCore::Capability c);
    static RouterReason contextTooSmall(std::int64_t needed, std::int64_t window);
    static RouterReason notEnoughMemory(std::uint64_t needed, std::uint64_t available);
    static RouterReason overCostLimit(double estimatedUSD, double limitUSD);
    static RouterReason fastestMeasured(double tokensPerSecond);
    static RouterReason lowestEstimatedCost(double usd);
    static RouterReason mostCapabilities(std::int64_t count, std::optional<std::int64_t> contextWindow);
    static RouterReason manualSelectionNotAvailable(HalyxCore::ModelRef ref);

    // The English sentence of the reason.
    std::string text() const;
    friend bool operator==(const RouterReason&, const RouterReason&) = default;
};

struct RouterDecision {
    struct Rejection {
        HalyxCore::ModelRef ref;
        std::vector<RouterReason> reasons;
        friend bool operator==(const Rejection&, const Rejection&) = default;
    };
    RouterMode mode = RouterMode::manual;
    std::optional<RouterCandidate> choice;
    std::vector<RouterReason> reasons;
    std::vector<Rejection> rejected;
    HalyxCore::CostEstimate estimatedCost;

    // The reasons' sentences joined by single spaces.
    std::string explanation() const;
    friend bool operator==(const RouterDecision&, const RouterDecision&) = default;
};

namespace ModelRouter {
RouterDecision decide(RouterMode mode, const TaskRequirements& requirements, const std::vector<RouterCandidate>& candidates,
                      const RouterConstraints& constraints);
HalyxCore::CostEstimate estimate(const RouterCandidate& candidate, const TaskRequirements& requirements);
// The candidate's exclusion reasons (empty when eligible); its caveats are appended to `caveats`.
std::vector<RouterReason> exclusions(const RouterCandidate& candidate, RouterMode mode, const TaskRequirements& requirements,
                                     const RouterConstraints& constraints, const HalyxCore::CostEstimate& cost,
                                     std::vector<RouterReason>& caveats);
}  // namespace ModelRouter

}  // namespace DiduzAI
