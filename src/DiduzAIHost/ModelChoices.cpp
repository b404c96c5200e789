// The models every picker offers (installed local models, the on-device model, the usable cloud
// providers' models) and the rule that says whether each can drive the workbook agent.

#include "DiduzAIHost/AIServices.hpp"

namespace DiduzAIHost {

using DiduzAI::CapabilityState;
using DiduzAI::ProviderIdentity;
using HalyxCore::ProviderKind;

namespace {

std::string grouped(std::int64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-') out += ',';
        out += digits[i];
    }
    return out;
}

std::string halyxMessage(std::exception_ptr e) { return HalyxCore::HalyxError::wrap(e).message(); }

}  // namespace

std::vector<ModelChoice> ModelChoices::all() const {
    std::vector<ModelChoice> out = local;
    out.insert(out.end(), cloud.begin(), cloud.end());
    return out;
}

std::optional<ModelChoice> ModelChoices::choice(const std::optional<HalyxCore::ModelRef>& ref) const {
    if (!ref) return std::nullopt;
    for (const auto& c : all())
        if (c.descriptor.info.ref == *ref) return c;
    return std::nullopt;
}

AgentSupport AIServices::agentSupport(const DiduzAI::ModelDescriptor& descriptor) {
    const auto caps = descriptor.capabilities();
    if (caps.tools == CapabilityState::supported) return {AgentSupport::Kind::native, {}};
    if (descriptor.info.ref.provider != ProviderKind::appleFoundation) return {AgentSupport::Kind::jsonActions, {}};
    if (caps.contextWindow && *caps.contextWindow >= minimumAgentContextWithoutNativeTools) return {AgentSupport::Kind::jsonActions, {}};
    const std::string size = caps.contextWindow ? grouped(*caps.contextWindow) + " tokens" : "an unknown size";
    return {AgentSupport::Kind::chatOnly,
            "The on-device model has no tool calling in Zelk Vedur and its context window (" + size +
                ") cannot hold the agent\u2019s tool instructions and the workbook summary. It answers questions and "
                "explains; it does not change the workbook."};
}

AgentSupport AIServices::agentSupport(const HalyxCore::ModelRef& ref) const { return agentSupport(directory->descriptor(ref)); }

ModelChoices AIServices::modelChoices(bool refreshCloud, bool fetchNeverListed) const {
    ModelChoices out;
    std::optional<std::string> loadedID;
    if (auto loaded = local->client().loadedModel()) loadedID = loaded->modelID;

    try {
        const auto listing = directory->models(ProviderIdentity(ProviderKind::mlx), 86'400, true);
        if (listing.refreshFailure) {
            out.mlxUnavailableReason = local->unavailableReason().value_or(listing.refreshFailure->message);
        } else {
            // Only what the governor would load is offered: a model too large for this computer (or for
            // the memory left now) would only fail when it is used, with a reason further from the cause.
            const auto registry = local->registry();
            for (const auto& d : listing.models) {
                const bool loaded = loadedID && d.info.ref.modelID == *loadedID;
                const auto* entry = registry.entry(d.info.ref.modelID);
                if (!loaded && entry && !entry->compatibility.canLoadNow) {
                    out.withheld.push_back({d.info.ref.modelID, d.info.displayName, entry->compatibility.headline});
                    continue;
                }
                out.local.push_back({d, "Local", loaded, agentSupport(d), local->loadFailure(d.info.ref.modelID)});
            }
        }
    } catch (...) {
        out.mlxUnavailableReason = local->unavailableReason().value_or(halyxMessage(std::current_exception()));
    }

    try {
        const auto listing = directory->models(ProviderIdentity(ProviderKind::appleFoundation), 86'400, true);
        if (listing.refreshFailure) {
            out.appleUnavailableReason = listing.refreshFailure->message;
        } else {
            for (const auto& d : listing.models) out.local.push_back({d, "On-device", true, agentSupport(d), std::nullopt});
        }
    } catch (...) {
        out.appleUnavailableReason = halyxMessage(std::current_exception());
    }

    const auto current = settings->current();
    // Local Only (the router's or the privacy mode's) asks no cloud provider unbidden.
    const bool mayAskUnbidden = fetchNeverListed && !DiduzAI::forbidsCloud(current.routerMode) && !generation->privacy()->localOnly();
    for (const auto& status : settings->statuses(*credentials)) {
        if (!status.isUsable()) continue;
        std::optional<DiduzAI::ModelListing> listing;
        if (refreshCloud) {
            try {
                listing = directory->models(status.identity, 86'400, true);
            } catch (...) {
                // A provider that cannot list its models adds nothing; the next one is still asked.
            }
        } else {
            listing = directory->cachedListing(status.identity);
            if (!listing && mayAskUnbidden) {
                bool first = false;
                {
                    std::lock_guard guard(neverListed_->lock);
                    if (neverListed_->settings != current) {
                        neverListed_->settings = current;
                        neverListed_->asked.clear();
                    }
                    first = neverListed_->asked.insert(status.identity.id()).second;
                }
                if (first) try {
                        listing = directory->models(status.identity, 86'400, false);
                    } catch (...) {
                        // As for a refresh: a provider that cannot list its models adds nothing.
                    }
            }
        }
        if (!listing) continue;
        for (const auto& d : listing->models) out.cloud.push_back({d, status.displayName, false, agentSupport(d), std::nullopt});
    }
    return out;
}

}  // namespace DiduzAIHost
