/*
 * Turns a caller's request into a prepared provider request, with its limits, notes and cost
 * estimate settled or a refusal thrown. The overloads that take a request wrap it in a Draft for
 * one function, which checks provider, key and privacy, negotiates parameters, fits the messages
 * to the context window and then applies the cost budget. The order matters: the result tool must
 * exist before the tools are counted, and the budget needs the input size that is left after
 * fitting. The last tool list's estimate is kept between calls under a lock. Routing is a separate
 * path that gathers candidates for ModelRouter.
 */
#include "DiduzAI/GenerationService.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "DiduzAI/Detail/Files.hpp"
#include "HalyxProviders/ProviderRegistry.hpp"

namespace DiduzAI {

using HalyxCore::CostEstimate;
using HalyxCore::ProviderKind;

// An empty clock is replaced by the system clock, so now_ can be called without a check; sleep is
// stored as given.
GenerationService::GenerationService(ProviderFactory factory, std::shared_ptr<ModelDirectory> directory,
                                     std::shared_ptr<PrivacyGate> privacy, std::shared_ptr<UsageLedger> ledger,
                                     std::int64_t maxRetries, Clock now, HalyxCore::InferenceOrchestrator::Sleep sleep)
    : factory_(std::move(factory)), directory_(std::move(directory)), privacy_(std::move(privacy)), ledger_(std::move(ledger)),
      maxRetries_(maxRetries), now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })),
      sleep_(std::move(sleep)) {}

std::shared_ptr<GenerationService> GenerationService::make(ProviderFactory factory, std::shared_ptr<ModelDirectory> directory,
                                                           std::shared_ptr<PrivacyGate> privacy,
                                                           std::shared_ptr<UsageLedger> ledger, std::int64_t maxRetries,
                                                           Clock now, HalyxCore::InferenceOrchestrator::Sleep sleep) {
    return std::shared_ptr<GenerationService>(new GenerationService(std::move(factory), std::move(directory), std::move(privacy),
                                                                    std::move(ledger), maxRetries, std::move(now),
                                                                    std::move(sleep)));
}

// Tokens of the window kept for the answer: the requested output, but no more than a quarter of
// the window (or 256 if that is larger), and at least 64 tokens stay free for the input. Window
// 8192 and request 4096 give 2048; window 200 and request 1024 give 256, cut to 136; a window of
// 64 or less gives 0.
std::int64_t GenerationService::answerReserve(std::int64_t window, std::int64_t requestedOutput) {
    const std::int64_t share = std::max<std::int64_t>(window / 4, 256);
    return std::clamp<std::int64_t>(std::min(requestedOutput, share), 0, std::max<std::int64_t>(window - 64, 0));
}

// Limits the configured number to 0 to 100, which also makes the narrowing to int lossless.
int GenerationService::retries() const noexcept {
    return static_cast<int>(std::clamp<std::int64_t>(maxRetries_, 0, 100));
}

// Recognised by error case and message prefix together, so whoever raises a budget stop has to
// begin its message with budgetMessagePrefix.
bool GenerationService::isBudgetStop(const HalyxCore::HalyxError& error) {
    return error.is(HalyxCore::HalyxError::Case::invalidRequest) && error.message().starts_with(budgetMessagePrefix);
}

// Copies the request, which the caller keeps; the overload below moves its contents instead and
// spares the copy of a long conversation.
PreparedGeneration GenerationService::prepare(const DiduzGenerationRequest& r) const {
    return prepare(Draft{r.model, r.system, r.messages, r.options, r.workbookData, r.workbookCharacters, r.sessionKey, std::nullopt});
}

PreparedGeneration GenerationService::prepare(DiduzGenerationRequest&& r) const {
    return prepare(Draft{std::move(r.model), std::move(r.system), std::move(r.messages), std::move(r.options), std::move(r.workbookData),
                         r.workbookCharacters, std::move(r.sessionKey), std::nullopt});
}

namespace {

// Stands in for a context window that is not known. It is about a quarter of the largest 64-bit
// value, which leaves room for adding to it.
constexpr std::int64_t unboundedWindow = (std::int64_t{1} << 61) - 1;
// Upper bound for the affordable tokens. A tiny output price can make the quotient huge or
// infinite, and converting such a double to an integer would be undefined.
constexpr double maxAffordable = 2'147'483'647.0;

// Throws the refusal that fits the first failed condition. Settings and the key are looked at
// here, the network is not.
void checkAvailability(const ProviderFactory& factory, const ProviderSettings& settings, const HalyxCore::ModelRef& model,
                       const ProviderIdentity& destination, const ProviderPreferences& prefs) {
    // A local provider just has to be registered with the factory; neither the enabled preference
    // nor a key is asked for.
    if (destination.isLocal()) {
        if (!factory.localProviders().contains(destination.kind)) throw GenerationRefusal::providerDisabled(destination);
        return;
    }
    const auto supported = ProviderFactory::supportedCloudKinds();
    if (std::find(supported.begin(), supported.end(), destination.kind) == supported.end() || !prefs.enabled)
        throw GenerationRefusal::providerDisabled(destination);
    if (destination.kind == ProviderKind::custom) {
        // A custom endpoint has to be present in the settings, but a missing key is no reason to
        // refuse it here: the function returns before the key check.
        if (!model.endpointID || !settings.endpoint(*model.endpointID))
            throw GenerationRefusal::endpointNotConfigured(model.endpointID);
        return;
    }
    // hasSecret answers false for a store that cannot be read, so an unreachable keyring is also
    // reported as a missing credential.
    if (!hasSecret(*factory.credentials(), destination.credentialAccount()))
        throw GenerationRefusal::missingCredential(destination.kind);
}

// Adds the result tool or the instruction of a structured answer; returns the strategy.
std::optional<StructuredOutputSpec::Strategy> structure(const std::optional<StructuredOutputSpec>& spec, CapabilityState tools,
                                                        std::vector<HalyxCore::ToolDefinition>& toolList,
                                                        std::optional<std::string>& system, std::vector<std::string>& notes) {
    if (!spec) return std::nullopt;
    std::string instruction;
    std::optional<StructuredOutputSpec::Strategy> strategy;
    // Verified support is required: an unknown state takes the text path, since a model that
    // ignores tools would give no result by a tool call.
    if (tools == CapabilityState::supported) {
        strategy = StructuredOutputSpec::Strategy::toolCall;
        const std::string name = spec->toolName();
        toolList.push_back({name, spec->summary.value_or("Returns the final result. Call it exactly once, with the complete result."),
                            spec->schema});
        instruction = "Give your final result only by calling the `" + name + "` function, exactly once. Do not write the result as text.";
    } else {
        strategy = StructuredOutputSpec::Strategy::jsonText;
        instruction = "Answer with one JSON value only, no prose and no code fence. It must conform to this JSON Schema:\n" +
                      spec->schema.serialized(false);
        notes.push_back("Structured output is requested by instruction and validated locally (no verified tool support on this model).");
    }
    // Appended after the caller's system text with a blank line between, or used alone when there
    // is none.
    system = system ? *system + "\n\n" + instruction : instruction;
    return strategy;
}

std::int64_t estimateToolsOverhead(const std::vector<HalyxCore::ToolDefinition>& tools) {
    std::int64_t total = 0;
    for (const auto& t : tools) {
        // Each tool costs a fixed 12 on top of the estimates of its name, summary and schema. Two
        // tools whose parts are estimated at 3, 10 and 40 come to 65 each, 130 together.
        std::int64_t one = 12;
        one = Detail::saturatingAdd(one, HalyxCore::TokenEstimator::estimate(t.name));
        one = Detail::saturatingAdd(one, HalyxCore::TokenEstimator::estimate(t.summary));
        one = Detail::saturatingAdd(one, HalyxCore::TokenEstimator::estimate(t.parameters.serialized(false)));
        total = Detail::saturatingAdd(total, one);
    }
    return total;
}

// The cost preflight and the budget: may refuse, may add a note and lower the output limit.
CostEstimate budget(const HalyxCore::ModelRef& model, const ModelDescriptor& descriptor, const ModelCapabilities& caps,
                    std::int64_t inputTokens, const RequestOptions& options, HalyxCore::GenerationParameters& parameters,
                    std::vector<std::string>& notes) {
    const auto kind = model.provider;
    const auto& pricing = descriptor.info.pricing;
    // On-device calls return before the budget is looked at, so a budget never refuses or limits
    // them.
    if (HalyxCore::isLocal(kind)) return CostEstimate::onDevice();
    std::optional<double> b = options.costBudgetUSD;
    if (b && !std::isfinite(*b)) {  // no finite limit to hold the call to
        notes.push_back("The cost budget is not a finite amount, so no budget applies.");
        b.reset();
    }
    if (!b) {
        // Without a budget the output limit serves just for the estimate: the request's own, else
        // the model's. With neither there is no upper bound to price.
        const auto bound = parameters.maxOutputTokens ? parameters.maxOutputTokens : caps.maxOutputTokens;
        if (!bound) return CostEstimate::unavailable();
        return HalyxCore::UsageAccounting::preflight(inputTokens, *bound, pricing, kind);
    }
    if (!pricing) {
        // A budget cannot be held against an unknown price, so the call is refused unless the
        // caller has explicitly allowed it.
        if (!options.allowUnpricedUnderBudget) throw GenerationRefusal::costUnknown(model);
        notes.push_back("No published price for this model: the budget applies only if the provider reports a cost.");
        return CostEstimate::unavailable();
    }
    const double e = static_cast<double>(inputTokens);
    // The smallest cost worth starting: the whole input plus minimumUsefulOutputTokens of output.
    // Prices are per million tokens, hence the division.
    const double least = (e * pricing->inputPerMTok + static_cast<double>(GenerationService::minimumUsefulOutputTokens) *
                                                          pricing->outputPerMTok) / 1'000'000;
    // Written as a negated comparison so that a NaN in the cost refuses as well; `*b < least`
    // would let it pass.
    if (!(*b >= least)) throw GenerationRefusal::budgetExceeded(least, *b);
    // Free output would mean a division by zero below, and no output limit could save anything.
    if (pricing->outputPerMTok <= 0)
        return HalyxCore::UsageAccounting::preflight(inputTokens, parameters.maxOutputTokens.value_or(0), pricing, kind);
    // What the input leaves of the budget, turned into output tokens. With a budget of 0.10,
    // 10,000 input tokens at 3 per million and output at 15 per million, 0.03 goes to the input
    // and the other 0.07 buys 4666.67 tokens, floored to 4666.
    const double raw = (*b - e * pricing->inputPerMTok / 1'000'000) / pricing->outputPerMTok * 1'000'000;
    const auto affordable = static_cast<std::int64_t>(std::floor(std::clamp(std::isnan(raw) ? 0.0 : raw, 0.0, maxAffordable)));
    const auto limitNote = [&](std::int64_t limit) {
        notes.push_back("Output limited to " + std::to_string(limit) + " tokens to stay within the budget of " +
                        CostEstimate::format(*b) + ".");
    };
    // With no limit in the request one has to be set, or the answer could run past the budget. The
    // model's own maximum still applies when it is lower.
    if (!parameters.maxOutputTokens) {
        const std::int64_t limit = caps.maxOutputTokens ? std::min(affordable, *caps.maxOutputTokens) : affordable;
        parameters.maxOutputTokens = limit;
        limitNote(limit);
    } else if (*parameters.maxOutputTokens > affordable) {
        parameters.maxOutputTokens = affordable;
        limitNote(affordable);
    }
    // Priced after the limit was settled, so the estimate matches the request that is built.
    return HalyxCore::UsageAccounting::preflight(inputTokens, *parameters.maxOutputTokens, pricing, kind);
}

}  // namespace

// Token estimate for the tool definitions, remembered for the last list seen, so that repeated
// calls with the same tools need not serialise their schemas again. When `shared` holds a list, it
// must have the same contents as `tools`, because it is recognised by address without a
// comparison.
std::int64_t GenerationService::toolsOverhead(const std::vector<HalyxCore::ToolDefinition>& tools,
                                             const SharedToolList& shared) const {
    if (tools.empty()) return 0;
    {
        std::lock_guard guard(toolsLock_);
        if (lastToolsOverhead_) {
            auto& [kept, overhead] = *lastToolsOverhead_;
            // Equal pointers mean the same list: the kept shared pointer holds it alive, so its
            // address cannot have been reused.
            if (shared.list && kept == shared.list) return overhead;
            // Compared under the lock: the kept list is replaced under it.
            if (HalyxCore::sameText(*kept, tools)) {
                if (shared.list) kept = shared.list;  // known by its address from now on
                return overhead;
            }
        }
    }
    // Computed without the lock, so other callers are not held up. Two threads may both do the
    // work; the later one's entry stays.
    const std::int64_t overhead = estimateToolsOverhead(tools);
    // Without a shared list a copy is kept, since the caller's vector may be gone by the next
    // call.
    auto kept = shared.list ? shared.list : std::make_shared<const std::vector<HalyxCore::ToolDefinition>>(tools);
    std::lock_guard guard(toolsLock_);
    lastToolsOverhead_.emplace(std::move(kept), overhead);
    return overhead;
}

PreparedGeneration GenerationService::prepare(Draft draft) const {
    // One copy of the settings serves the whole preparation, so a change made meanwhile cannot mix
    // old and new values.
    const ProviderSettings settings = factory_.settings()->current();
    const auto modelRef = draft.model ? draft.model : settings.defaultModel;
    if (!modelRef) throw GenerationRefusal::noModelSelected();
    const HalyxCore::ModelRef model = *modelRef;
    const ProviderIdentity destination(model);
    const ProviderPreferences prefs = settings.preferences(destination);
    checkAvailability(factory_, settings, model, destination, prefs);
    try {
        // Runs before the model lookup and before any prompt is assembled. The refusal is rethrown
        // as a GenerationRefusal, the type the other checks here throw.
        privacy_->check(draft.workbookData, destination, prefs.allowWorkbookData, draft.workbookCharacters);
    } catch (const PrivacyRefusal& refusal) {
        throw GenerationRefusal::privacy(refusal);
    }
    const ModelDescriptor descriptor = directory_->descriptor(model);
    const ModelCapabilities caps = descriptor.capabilities();
    std::vector<std::string> notes;

    HalyxCore::GenerationParameters parameters;
    parameters.temperature = draft.options.temperature;
    parameters.topP = draft.options.topP;
    parameters.seed = draft.options.seed;
    parameters.stop = draft.options.stop;
    // A value in the request wins over the provider's preference; if both are empty, no limit is
    // set at this point.
    parameters.maxOutputTokens = draft.options.maxOutputTokens ? draft.options.maxOutputTokens : prefs.defaultMaxOutputTokens;
    parameters.reasoning = draft.options.reasoning ? draft.options.reasoning : prefs.defaultReasoning;

    std::vector<HalyxCore::ToolDefinition> tools = std::move(draft.options.tools);
    SharedToolList sharedTools = std::move(draft.options.sharedTools);
    if (!tools.empty()) {
        // Unknown support lets the tools through with a note; a model known to lack it is refused,
        // because the caller's tools cannot simply be left out.
        if (caps.tools == CapabilityState::unknown) notes.push_back("Tool support is not verified for this model.");
        if (caps.tools == CapabilityState::unsupported) throw GenerationRefusal::toolsUnsupported(model);
    }
    std::optional<std::string> system = draft.system;
    // Changes `tools`, `system` and `notes`. It has to run before the tools are counted and the
    // messages fitted, so that the added tool and instruction are part of the estimate.
    const auto strategy = structure(draft.options.structuredOutput, caps.tools, tools, system, notes);
    // A structured answer may add its tool: the list sent is then another one.
    if (draft.options.structuredOutput || (sharedTools.list && sharedTools.list->size() != tools.size())) sharedTools.list.reset();

    HalyxCore::ModelInfo negotiationInfo = descriptor.info;
    // Made on a copy, so the descriptor that is returned stays as it was. Unknown reasoning
    // support is presented as present, so the negotiator does not take it for missing; the note
    // below tells the user it is unverified.
    if (caps.reasoning != CapabilityState::unsupported) negotiationInfo.capabilities.insert(HalyxCore::Capability::reasoning);
    auto negotiated = HalyxCore::ParameterNegotiator::negotiate(parameters, {}, false, negotiationInfo);
    parameters = negotiated.parameters;
    notes.insert(notes.end(), negotiated.notes.begin(), negotiated.notes.end());
    if (parameters.reasoning && *parameters.reasoning != HalyxCore::ReasoningEffort::off && caps.reasoning == CapabilityState::unknown)
        notes.push_back("Reasoning control is not verified for this model.");

    std::vector<HalyxCore::PromptMessage> messages = std::move(draft.messages);
    if (caps.vision == CapabilityState::unsupported &&
        std::any_of(messages.begin(), messages.end(), [](const auto& m) { return !m.images.empty(); })) {
        // Images go just when the model is known not to read them, and before the estimates, so
        // they do not use up the window.
        for (auto& m : messages) m.images.clear();
        notes.push_back("This model cannot read images; they were left out.");
    }
    const std::int64_t overhead = toolsOverhead(tools, sharedTools);
    HalyxCore::ContextBudget plan;
    if (!caps.contextWindow) {
        // With no known window the plan gets a practically endless one and no reserve, and the
        // refusal for a prompt that does not fit is skipped further down.
        plan = HalyxCore::ContextBudget::make(unboundedWindow, 0, HalyxCore::TruncationStrategy::strict);
    } else {
        const std::int64_t w = *caps.contextWindow;
        // 1024 tokens are assumed when no output limit is set. That shapes the reserve alone; the
        // request itself stays without a limit.
        const std::int64_t requested = parameters.maxOutputTokens.value_or(1024);
        const std::int64_t reserve = answerReserve(w, requested);
        // A tiny window is planned as 256 tokens. With window 8192 and an output limit of 4096,
        // the reserve of 2048 also becomes the limit; a reserve of 0 leaves the limit alone.
        plan = HalyxCore::ContextBudget::make(std::max<std::int64_t>(w, 256), reserve, draft.options.truncation);
        // The answer is held to the room kept for it, so that question and answer fit the window together.
        if (parameters.maxOutputTokens && reserve < *parameters.maxOutputTokens && reserve > 0) {
            parameters.maxOutputTokens = reserve;
            notes.push_back("Output limited to " + std::to_string(reserve) + " tokens to fit this model's context window of " +
                            std::to_string(w) + " tokens.");
        }
    }
    // Through the caller's estimates, a message is known by its position in the conversation.
    std::function<std::int64_t(const HalyxCore::PromptMessage&)> count;
    if (auto memo = draft.options.messageEstimates.memo)
        count = [memo, first = messages.data(), end = messages.data() + messages.size()](const HalyxCore::PromptMessage& m) {
            // std::less orders pointers even when they belong to different arrays, where the
            // built-in `<` gives no guarantee.
            const std::less<const HalyxCore::PromptMessage*> before;
            if (!before(&m, first) && before(&m, end)) return memo->estimate(static_cast<std::size_t>(&m - first), m);
            // A message that lies outside the original array, such as a copy, has no position and
            // is estimated afresh.
            return HalyxCore::TokenEstimator::estimate(m);
        };
    // The system text's estimate counts with the tools' overhead, so a kept estimate of it stands in for it.
    auto fitted = draft.options.messageEstimates.memo && system
                      ? plan.plan(std::nullopt, std::move(messages), overhead + draft.options.messageEstimates.memo->system(*system), count)
                      : plan.plan(system, std::move(messages), overhead, count);
    if (caps.contextWindow) {
        // Thrown if the messages still do not fit after the plan has applied its truncation
        // strategy.
        if (!fitted.fits) throw GenerationRefusal::contextTooLong(fitted.estimatedInputTokens, fitted.inputBudget);
        if (fitted.droppedCount > 0)
            notes.push_back(std::to_string(fitted.droppedCount) + " earlier messages were left out to fit the context window.");
    }
    // Comes after the fitting, so that dropped messages are not paid for, and may still lower the
    // output limit in `parameters`.
    const CostEstimate preflight = budget(model, descriptor, caps, fitted.estimatedInputTokens, draft.options, parameters, notes);

    std::optional<HalyxCore::RoutingPreferences> routing = draft.routing;
    if (model.provider == ProviderKind::openRouter && prefs.denyDataCollection) {
        // Other routing choices of the draft are kept. The preference can switch the denial on but
        // does not switch it off.
        if (!routing) routing = HalyxCore::RoutingPreferences{};
        routing->denyDataCollection = true;
    }

    PreparedGeneration p;
    // `system` already contains the structured-output instruction. Moving the messages out leaves
    // the counts in `fitted`, which are read below, untouched.
    p.request = {model, system, std::move(fitted.messages), parameters, std::move(tools), std::move(routing), draft.sessionKey};
    p.identity = destination;
    p.descriptor = descriptor;
    p.notes = std::move(notes);
    p.estimatedInputTokens = fitted.estimatedInputTokens;
    p.droppedMessages = fitted.droppedCount;
    p.preflightCost = preflight;
    // Passed on under the same conditions as in budget(): a local call or an amount that is not
    // finite carries no budget.
    if (!destination.isLocal() && draft.options.costBudgetUSD && std::isfinite(*draft.options.costBudgetUSD))
        p.costBudgetUSD = draft.options.costBudgetUSD;
    p.structuredOutput = draft.options.structuredOutput;
    p.structuredStrategy = strategy;
    p.carriesWorkbookData = draft.workbookData.carriesWorkbookData();
    if (const auto* approval = draft.workbookData.approval()) p.disclosureID = approval->disclosure().id;
    p.purpose = draft.options.purpose;
    // Empty if the list being sent is no longer the one the caller shared.
    p.sharedTools = std::move(sharedTools);
    return p;
}

// Gathers the cached models with what is known of their speed and memory use and lets ModelRouter
// decide. No model list is requested here, so a model absent from the directory's cache is not a
// candidate.
RouterDecision GenerationService::route(const TaskRequirements& requirements, std::optional<RouterMode> mode,
                                        RouterConstraints constraints) const {
    const ProviderSettings settings = factory_.settings()->current();
    // The default model of the settings counts as the manual selection if the caller names none.
    if (!constraints.manualSelection) constraints.manualSelection = settings.defaultModel;
    std::unordered_map<HalyxCore::ModelRef, LatencyObservation> latencies;
    // The ledger may be null; the candidates then carry no latency.
    if (ledger_) latencies = ledger_->latencyObservations(20);
    std::vector<RouterCandidate> candidates;
    for (const auto& d : directory_->cachedModels()) {
        std::optional<LatencyObservation> latency;
        if (const auto it = latencies.find(d.ref()); it != latencies.end()) latency = it->second;
        std::optional<std::uint64_t> footprint;
        if (d.isLocal()) {
            const auto it = factory_.localProviders().find(d.ref().provider);
            // The footprint stays empty if the provider is not registered or does not implement
            // LocalModelProviding.
            if (it != factory_.localProviders().end())
                if (auto* local = dynamic_cast<LocalModelProviding*>(it->second.get()))
                    footprint = local->memoryFootprintBytes(d.ref().modelID);
        }
        candidates.emplace_back(d, latency, footprint, true);
    }
    // A mode given by the caller overrides the one in the settings.
    return ModelRouter::decide(mode.value_or(settings.routerMode), requirements, candidates, constraints);
}

}  // namespace DiduzAI
