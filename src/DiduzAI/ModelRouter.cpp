/*
 * Picks one model for a task from a list of candidates and explains the pick in sentences. Each
 * candidate is priced and checked against the requirements and constraints, which either rejects
 * it with reasons or keeps it with caveats, the things that could not be confirmed. The routing
 * mode then ranks the survivors, and one closing step builds the decision, combining the reasons
 * for the pick with its caveats. Reasons travel as a kind plus values and become text only when
 * asked for. Nothing is stored between calls, so the same input gives the same decision, and
 * candidate order matters because it settles ties.
 */
#include "DiduzAI/ModelRouter.hpp"

#include <algorithm>
#include <limits>

#include "DiduzAI/Detail/Files.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzAI {

using HalyxCore::Capability;
using HalyxCore::CostEstimate;
using Kind = RouterReason::Kind;

// Negative token counts become 0, so an estimate of -5 cannot lower the sum that is compared with
// the context window.
TaskRequirements::TaskRequirements(bool tools, bool structured, bool vision, bool reasoning, std::int64_t inputTokens,
                                   std::int64_t outputTokens, bool workbookData)
    : needsTools(tools), needsStructuredOutput(structured), needsVision(vision), needsReasoning(reasoning),
      estimatedInputTokens(std::max<std::int64_t>(0, inputTokens)),
      expectedOutputTokens(std::max<std::int64_t>(0, outputTokens)), carriesWorkbookData(workbookData) {}

// The fallback name reads the member ref, not the parameter r, which has been moved from by then.
// Members are initialised in declaration order, so ref must stay declared before displayName.
RouterCandidate::RouterCandidate(HalyxCore::ModelRef r, std::optional<std::string> name, ModelCapabilities caps,
                                 std::optional<HalyxCore::Pricing> price, std::optional<LatencyObservation> lat,
                                 std::optional<std::uint64_t> footprint, bool ready)
    : ref(std::move(r)), displayName(name ? std::move(*name) : ref.modelID), capabilities(caps), pricing(std::move(price)),
      latency(lat), memoryFootprintBytes(footprint), isReady(ready) {}

RouterCandidate::RouterCandidate(const ModelDescriptor& d, std::optional<LatencyObservation> lat,
                                 std::optional<std::uint64_t> footprint, bool ready)
    : RouterCandidate(d.ref(), d.info.displayName, d.capabilities(), d.pricing(), lat, footprint, ready) {}

// The factories from here on fill only the fields that their kind's sentence reads in text().
// Kinds that need no values are built from the Kind alone. A new kind with values needs both a
// factory and a matching case there.
RouterReason RouterReason::cloudForbiddenByMode(RouterMode m) {
    RouterReason r(Kind::cloudForbiddenByMode);
    r.mode = m;
    return r;
}
RouterReason RouterReason::providerNotAllowed(HalyxCore::ProviderKind k) {
    RouterReason r(Kind::providerNotAllowed);
    r.provider = k;
    return r;
}
RouterReason RouterReason::missingCapability(Capability c) {
    RouterReason r(Kind::missingCapability);
    r.capability = c;
    return r;
}
RouterReason RouterReason::capabilityUnknown(Capability c) {
    RouterReason r(Kind::capabilityUnknown);
    r.capability = c;
    return r;
}
RouterReason RouterReason::capabilityUnverified(Capability c) {
    RouterReason r(Kind::capabilityUnverified);
    r.capability = c;
    return r;
}
// The same two integer fields serve other kinds too: first is a token count here but a capability
// count in mostCapabilities, so they mean nothing without the kind.
RouterReason RouterReason::contextTooSmall(std::int64_t needed, std::int64_t window) {
    RouterReason r(Kind::contextTooSmall);
    r.first = needed;
    r.second = window;
    return r;
}
RouterReason RouterReason::notEnoughMemory(std::uint64_t needed, std::uint64_t available) {
    RouterReason r(Kind::notEnoughMemory);
    r.firstBytes = needed;
    r.secondBytes = available;
    return r;
}
RouterReason RouterReason::overCostLimit(double estimatedUSD, double limitUSD) {
    RouterReason r(Kind::overCostLimit);
    r.amount = estimatedUSD;
    r.limit = limitUSD;
    return r;
}
RouterReason RouterReason::fastestMeasured(double tokensPerSecond) {
    RouterReason r(Kind::fastestMeasured);
    r.amount = tokensPerSecond;
    return r;
}
RouterReason RouterReason::lowestEstimatedCost(double usd) {
    RouterReason r(Kind::lowestEstimatedCost);
    r.amount = usd;
    return r;
}
RouterReason RouterReason::mostCapabilities(std::int64_t count, std::optional<std::int64_t> contextWindow) {
    RouterReason r(Kind::mostCapabilities);
    r.first = count;
    r.contextWindow = contextWindow;
    return r;
}
RouterReason RouterReason::manualSelectionNotAvailable(HalyxCore::ModelRef ref) {
    RouterReason r(Kind::manualSelectionNotAvailable);
    r.ref = std::move(ref);
    return r;
}

namespace {

std::string word(std::optional<Capability> c) { return c ? Platform::toLower(HalyxCore::label(*c)) : std::string(); }
// Divides by 2^30, so 6,442,450,944 bytes read as 6.0 GB.
std::string gigabytes(std::uint64_t bytes) {
    return Platform::formatDouble(static_cast<double>(bytes) / 1073741824.0, 'f', 1) + " GB";
}

}  // namespace

// Reads only the fields set by the factory for this kind. The value_or fallbacks keep a reason
// built without its value printable instead of dereferencing an empty optional. There is no
// default case, which lets a compiler warn about a kind that has no sentence.
std::string RouterReason::text() const {
    switch (kind) {
        case Kind::notReady: return "Not ready (provider off, no key, or model not installed).";
        case Kind::cloudForbiddenByMode: return std::string(title(mode.value_or(RouterMode::manual))) + " never uses a cloud model.";
        case Kind::cloudForbiddenByPrivacy: return "Cloud models are not allowed by the privacy settings.";
        case Kind::workbookDataMustStayOnDevice: return "This task carries workbook data, which must stay on this computer.";
        case Kind::providerNotAllowed:
            return std::string(HalyxCore::displayName(provider.value_or(HalyxCore::ProviderKind::custom))) +
                   " is not among the allowed cloud providers.";
        case Kind::missingCapability: return "Does not support " + word(capability) + ".";
        case Kind::capabilityUnknown: return "Support for " + word(capability) + " is unknown.";
        case Kind::contextTooSmall:
            return "The task needs about " + std::to_string(first) + " tokens; the context window is " +
                   std::to_string(second) + ".";
        case Kind::notEnoughMemory: return "Needs " + gigabytes(firstBytes) + " of memory; " + gigabytes(secondBytes) + " is available.";
        case Kind::overCostLimit:
            return "Estimated cost " + CostEstimate::format(amount) + " is above the limit of " + CostEstimate::format(limit) + ".";
        case Kind::costUnknownUnderLimit: return "No published price, so the cost limit cannot be checked.";
        case Kind::notTheManualSelection: return "Not the model selected in Manual mode.";
        case Kind::contextWindowUnknown: return "Context window unknown: the fit could not be checked.";
        case Kind::capabilityUnverified: return "Support for " + word(capability) + " is not verified.";
        case Kind::memoryFootprintUnknown: return "Memory need unknown: not checked against available memory.";
        case Kind::priceUnknown: return "No published price: cost not estimated.";
        case Kind::latencyNotMeasured: return "Speed not measured yet.";
        case Kind::manualSelection: return "Selected manually.";
        case Kind::onlyEligibleModel: return "The only model that meets the requirements.";
        case Kind::runsOnDevice: return "Runs on this computer.";
        case Kind::preferredCloud: return "Cloud models are preferred and this one meets the requirements.";
        case Kind::noCloudModelEligible: return "No cloud model meets the requirements; using a local model.";
        case Kind::fastestMeasured: return "Fastest measured: " + Platform::formatDouble(amount, 'f', 0) + " tokens per second.";
        case Kind::noLatencyMeasurements: return "No speed has been measured yet; kept the listed order.";
        case Kind::lowestEstimatedCost:
            return "Lowest estimated cost: " + CostEstimate::format(amount) + " (estimate from published prices).";
        case Kind::freeOnDevice: return "Runs on this computer at no provider cost.";
        case Kind::mostCapabilities:
            return "Most verified capabilities (" + std::to_string(first) + ")" +
                   (contextWindow ? ", context window " + std::to_string(*contextWindow) + " tokens." : std::string("."));
        case Kind::systemManagedModel: return "System model: no third-party weights, nothing leaves this computer.";
        case Kind::smallestMemoryFootprint: return "Smallest memory footprint among local models.";
        case Kind::firstInOrder: return "First eligible model in the listed order.";
        case Kind::noCandidates: return "No model meets the requirements.";
        case Kind::noManualSelection: return "No model is selected.";
        case Kind::manualSelectionNotAvailable:
            return "The selected model (" + (ref ? ref->modelID : std::string()) + ") is not available.";
    }
    return {};
}

// Joins the sentences in stored order, so the order in which decide adds reasons is the order the
// reader sees.
std::string RouterDecision::explanation() const {
    std::string out;
    for (const auto& r : reasons) {
        if (!out.empty()) out += ' ';
        out += r.text();
    }
    return out;
}

namespace ModelRouter {

// The cost limit and the cheapest-model ranking both use this one figure, so a candidate cannot
// pass the limit at one price and be ranked at another.
CostEstimate estimate(const RouterCandidate& c, const TaskRequirements& t) {
    return HalyxCore::UsageAccounting::preflight(t.estimatedInputTokens, t.expectedOutputTokens, c.pricing, c.ref.provider);
}

// Returns the reasons to reject the candidate; an empty result means it is eligible. Checks do not
// stop at the first failure, so a rejected model lists everything that stands in its way. Doubts
// that do not reject go into caveats, which is appended to and may hold entries even when the
// candidate is rejected.
std::vector<RouterReason> exclusions(const RouterCandidate& c, RouterMode mode, const TaskRequirements& t,
                                     const RouterConstraints& k, const CostEstimate& cost, std::vector<RouterReason>& caveats) {
    // In Manual mode any other model gets this single reason, since further ones would say nothing
    // useful. The selected model itself runs through all the checks below, so selecting it by hand
    // does not bypass privacy, capability or cost rules.
    if (mode == RouterMode::manual && k.manualSelection && !(c.ref == *k.manualSelection))
        return {Kind::notTheManualSelection};
    std::vector<RouterReason> out;
    const bool cloud = !c.isLocal();
    if (!c.isReady) out.emplace_back(Kind::notReady);
    if (cloud && forbidsCloud(mode)) out.push_back(RouterReason::cloudForbiddenByMode(mode));
    if (cloud && !k.privacy.cloudAllowed) out.emplace_back(Kind::cloudForbiddenByPrivacy);
    if (cloud && t.carriesWorkbookData && !k.privacy.workbookDataMayLeaveDevice) out.emplace_back(Kind::workbookDataMustStayOnDevice);
    // An absent provider list allows every cloud provider, while a present but empty one allows
    // none.
    if (cloud && k.privacy.allowedCloudProviders && !k.privacy.allowedCloudProviders->contains(c.ref.provider))
        out.push_back(RouterReason::providerNotAllowed(c.ref.provider));
    const std::pair<bool, Capability> needs[] = {{t.needsTools, Capability::tools},
                                                 {t.needsStructuredOutput, Capability::structuredOutput},
                                                 {t.needsVision, Capability::vision},
                                                 {t.needsReasoning, Capability::reasoning}};
    for (const auto& [needed, capability] : needs) {
        if (!needed) continue;
        switch (c.capabilities.state(capability)) {
            case CapabilityState::supported: break;
            case CapabilityState::unsupported: out.push_back(RouterReason::missingCapability(capability)); break;
            // An unknown capability rejects only under requireKnownCapabilities. Otherwise the
            // model stays eligible and the doubt is shown with the decision.
            case CapabilityState::unknown:
                if (k.requireKnownCapabilities)
                    out.push_back(RouterReason::capabilityUnknown(capability));
                else
                    caveats.push_back(RouterReason::capabilityUnverified(capability));
                break;
        }
    }
    // Callers (the API, agents) supply the counts: the sum saturates instead of overflowing.
    const std::int64_t needed = Detail::saturatingAdd(t.estimatedInputTokens, t.expectedOutputTokens);
    // An unknown window is a caveat, not a rejection, and is not worth mentioning for a task that
    // needs no tokens. For a known window, 6,000 input and 3,000 output tokens need 9,000: a
    // window of 8,192 is rejected, one of exactly 9,000 passes.
    if (!c.capabilities.contextWindow) {
        if (needed > 0) caveats.emplace_back(Kind::contextWindowUnknown);
    } else if (*c.capabilities.contextWindow < needed) {
        out.push_back(RouterReason::contextTooSmall(needed, *c.capabilities.contextWindow));
    }
    // Memory matters only for models that run here and only when the caller supplied the available
    // amount. A footprint equal to that amount still fits.
    if (!cloud && k.availableMemoryBytes) {
        if (!c.memoryFootprintBytes)
            caveats.emplace_back(Kind::memoryFootprintUnknown);
        else if (*k.availableMemoryBytes < *c.memoryFootprintBytes)
            out.push_back(RouterReason::notEnoughMemory(*c.memoryFootprintBytes, *k.availableMemoryBytes));
    }
    if (cloud) {
        // With no price, a cost limit cannot be checked, so the model is rejected unless there is
        // no limit or the caller allows unknown costs; then it is only a caveat. With a price, a
        // cost equal to the limit passes.
        if (!cost.amountUSD) {
            if (!k.maxEstimatedCostUSD || k.allowUnknownCostUnderLimit)
                caveats.emplace_back(Kind::priceUnknown);
            else
                out.emplace_back(Kind::costUnknownUnderLimit);
        } else if (k.maxEstimatedCostUSD && *cost.amountUSD > *k.maxEstimatedCostUSD) {
            out.push_back(RouterReason::overCostLimit(*cost.amountUSD, *k.maxEstimatedCostUSD));
        }
    }
    if (mode == RouterMode::fastestCompatible && (!c.latency || !c.latency->medianTokensPerSecond))
        caveats.emplace_back(Kind::latencyNotMeasured);
    return out;
}

namespace {

// An eligible candidate with its caveats and cost. The pointer refers into the caller's candidate
// vector, so an Entry must not outlive the decide call.
struct Entry {
    const RouterCandidate* candidate;
    std::vector<RouterReason> caveats;
    CostEstimate cost;
};

// Counts 0 to 4. Unknown counts the same as unsupported, and prompt caching is left out because no
// task requirement asks for it.
std::int64_t verified(const RouterCandidate& c) {
    std::int64_t n = 0;
    for (const auto s : {c.capabilities.tools, c.capabilities.structuredOutput, c.capabilities.vision, c.capabilities.reasoning})
        n += s == CapabilityState::supported;
    return n;
}

// A later entry replaces the best only when strictly better, so ties keep the listed order.
template <class Better>
const Entry* best(const std::vector<const Entry*>& pool, Better better) {
    // Stays null for an empty pool, so callers that dereference the result must know that their
    // pool has an entry.
    const Entry* pick = nullptr;
    for (const Entry* e : pool)
        if (!pick || better(*e, *pick)) pick = e;
    return pick;
}

// Tuples compare from left to right, so a larger window never outweighs a capability: 3 verified
// with 8,000 tokens beats 2 with 200,000. An unknown window or output limit counts as -1 and so
// ranks below any real size.
bool moreCapable(const Entry& a, const Entry& b) {
    const auto key = [](const RouterCandidate& c) {
        return std::tuple(verified(c), c.capabilities.contextWindow.value_or(-1), c.capabilities.maxOutputTokens.value_or(-1));
    };
    return key(*a.candidate) > key(*b.candidate);
}

// Throughput decides, and the time to the first token only breaks exact ties. An unmeasured
// first-token time counts as infinity and loses such a tie.
bool faster(const Entry& a, const Entry& b) {
    const auto speed = [](const Entry& e) { return e.candidate->latency ? e.candidate->latency->medianTokensPerSecond.value_or(0) : 0.0; };
    const auto first = [](const Entry& e) {
        return e.candidate->latency ? e.candidate->latency->medianTimeToFirstToken.value_or(std::numeric_limits<double>::infinity())
                                    : std::numeric_limits<double>::infinity();
    };
    if (speed(a) != speed(b)) return speed(a) > speed(b);
    return first(a) < first(b);
}

// Both costs must be known, so the pool has to be filtered to priced entries first.
bool cheaper(const Entry& a, const Entry& b) { return *a.cost.amountUSD < *b.cost.amountUSD; }

// An unknown footprint counts as the largest possible number, so it wins only when no other local
// model has a known one.
bool smaller(const Entry& a, const Entry& b) {
    constexpr auto none = std::numeric_limits<std::uint64_t>::max();
    return a.candidate->memoryFootprintBytes.value_or(none) < b.candidate->memoryFootprintBytes.value_or(none);
}

RouterReason capabilityReason(const Entry& e) {
    return RouterReason::mostCapabilities(verified(*e.candidate), e.candidate->capabilities.contextWindow);
}

}  // namespace

// Runs in three steps: sort the candidates into eligible and rejected, choose among the eligible
// by mode, and let assemble finish the result. The rejected list is returned with every outcome,
// so a caller can show why a model was passed over even when another was chosen.
RouterDecision decide(RouterMode mode, const TaskRequirements& t, const std::vector<RouterCandidate>& candidates,
                      const RouterConstraints& k) {
    RouterDecision d;
    d.mode = mode;
    std::vector<Entry> eligible;
    for (const auto& c : candidates) {
        Entry e{&c, {}, estimate(c, t)};
        // Fills e.caveats as a side effect. For a rejected candidate they are dropped together
        // with e, and only the reasons are kept.
        auto reasons = exclusions(c, mode, t, k, e.cost, e.caveats);
        if (reasons.empty())
            eligible.push_back(std::move(e));
        else
            d.rejected.push_back({c.ref, std::move(reasons)});
    }
    // Each exit goes through here so that choice, cost and reasons agree. Without a pick, the
    // choice stays empty and the cost is unavailable. With one, the order is the only-eligible
    // note, the reasons of the mode, then the caveats.
    const auto assemble = [&](const Entry* pick, std::vector<RouterReason> reasons) {
        d.estimatedCost = CostEstimate::unavailable();
        if (!pick) {
            d.reasons = std::move(reasons);
            return d;
        }
        // Repeats two of the cloud rules on the final pick, so a later mistake in a mode's ranking
        // cannot return a cloud model where the mode or the privacy settings forbid it.
        if (!pick->candidate->isLocal() && (forbidsCloud(mode) || !k.privacy.cloudAllowed)) {
            d.reasons = {Kind::noCandidates};
            return d;
        }
        d.choice = *pick->candidate;
        if (mode != RouterMode::manual && eligible.size() == 1) d.reasons.emplace_back(Kind::onlyEligibleModel);
        d.reasons.insert(d.reasons.end(), reasons.begin(), reasons.end());
        d.reasons.insert(d.reasons.end(), pick->caveats.begin(), pick->caveats.end());
        d.estimatedCost = pick->cost;
        return d;
    };

    if (mode == RouterMode::manual) {
        if (!k.manualSelection) return assemble(nullptr, {Kind::noManualSelection});
        const auto& sel = *k.manualSelection;
        // Separates a selection missing from the candidates from one that was listed but rejected,
        // since the two need different explanations.
        if (std::none_of(candidates.begin(), candidates.end(), [&](const auto& c) { return c.ref == sel; }))
            return assemble(nullptr, {RouterReason::manualSelectionNotAvailable(sel)});
        // If the same reference is listed twice, an eligible copy wins over a rejected one,
        // because this list is searched first.
        for (const auto& e : eligible)
            if (e.candidate->ref == sel) return assemble(&e, {Kind::manualSelection});
        // Answers with the selection's own rejection reasons instead of quietly choosing another
        // model.
        for (const auto& r : d.rejected)
            if (r.ref == sel) return assemble(nullptr, r.reasons);
        return assemble(nullptr, {Kind::noCandidates});
    }
    if (eligible.empty()) return assemble(nullptr, {Kind::noCandidates});

    // These pointers are taken only after eligible is fully built, as growing it would move its
    // entries. All three lists keep the candidates' order, on which the tie rules depend.
    std::vector<const Entry*> all, local, cloud;
    for (const auto& e : eligible) {
        all.push_back(&e);
        (e.candidate->isLocal() ? local : cloud).push_back(&e);
    }
    switch (mode) {
        case RouterMode::manual: break;
        // The pick is dereferenced unchecked, which relies on forbidsCloud(mode) having kept cloud
        // models out, so that a non-empty eligible list means a non-empty local one.
        case RouterMode::localOnly: {
            const Entry* pick = best(local, moreCapable);
            return assemble(pick, {Kind::runsOnDevice, capabilityReason(*pick)});
        }
        case RouterMode::cloudPreferred: {
            // Local models are considered only when no cloud model is eligible, however capable
            // they are. One of the two lists has an entry here, so the pick is not null.
            const bool anyCloud = !cloud.empty();
            const Entry* pick = best(anyCloud ? cloud : local, moreCapable);
            return assemble(pick, {anyCloud ? Kind::preferredCloud : Kind::noCloudModelEligible, capabilityReason(*pick)});
        }
        case RouterMode::fastestCompatible: {
            // Ranks only models with a measured throughput; the rest stay eligible but cannot win
            // while a measured one exists. With no measurements at all, the first in the list is
            // taken.
            std::vector<const Entry*> measured;
            for (const Entry* e : all)
                if (e->candidate->latency && e->candidate->latency->medianTokensPerSecond) measured.push_back(e);
            if (measured.empty()) return assemble(all.front(), {Kind::noLatencyMeasurements, Kind::firstInOrder});
            const Entry* pick = best(measured, faster);
            return assemble(pick, {RouterReason::fastestMeasured(*pick->candidate->latency->medianTokensPerSecond)});
        }
        case RouterMode::lowestEstimatedCost: {
            // Any eligible local model beats every cloud price, and among several the most capable
            // wins, since cost does not separate them.
            if (!local.empty()) return assemble(best(local, moreCapable), {Kind::freeOnDevice});
            std::vector<const Entry*> priced;
            for (const Entry* e : cloud)
                if (e->cost.amountUSD) priced.push_back(e);
            if (!priced.empty()) {
                const Entry* pick = best(priced, cheaper);
                return assemble(pick, {RouterReason::lowestEstimatedCost(*pick->cost.amountUSD)});
            }
            // Reached only without local models and without prices. The eligible list is not
            // empty, so cloud has a first entry.
            return assemble(cloud.front(), {Kind::firstInOrder});
        }
        case RouterMode::bestAvailableCapability: {
            const Entry* pick = best(all, moreCapable);
            return assemble(pick, {capabilityReason(*pick)});
        }
        case RouterMode::privacyFirst: {
            // A local model of this provider is taken before footprints are compared, the first
            // listed if there are several.
            for (const Entry* e : local)
                if (e->candidate->ref.provider == HalyxCore::ProviderKind::appleFoundation)
                    return assemble(e, {Kind::runsOnDevice, Kind::systemManagedModel});
            const Entry* pick = best(local, smaller);
            std::vector<RouterReason> reasons{Kind::runsOnDevice};
            // The footprint is given as a reason only when it is known and there was another local
            // model to compare with.
            if (pick && pick->candidate->memoryFootprintBytes && local.size() >= 2) reasons.emplace_back(Kind::smallestMemoryFootprint);
            return assemble(pick, std::move(reasons));
        }
    }
    return assemble(nullptr, {Kind::noCandidates});
}

}  // namespace ModelRouter

}  // namespace DiduzAI
