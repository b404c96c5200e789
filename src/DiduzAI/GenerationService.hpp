#pragma once

// The one gateway through which the application's AI features reach a model. prepare checks a request
// before anything leaves the computer (a model is chosen; its provider is available, on and keyed;
// workbook data goes only where the privacy gate allows; tools, structured output, parameters, images,
// context and cost budget fit the model) and either refuses it or fits it; route asks the router for a
// model; stream and generate send a prepared request through the retry wrapper and a metered provider per
// attempt, which stops a call at its budget and leaves one usage record per attempt before the stream
// ends.
//
// The service holds no changing state and takes no lock; it is shared through a shared_ptr.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzAI/GenerationTypes.hpp"
#include "DiduzAI/ModelDirectory.hpp"
#include "DiduzAI/ModelRouter.hpp"
#include "DiduzAI/Privacy.hpp"
#include "DiduzAI/ProviderFactory.hpp"
#include "DiduzAI/UsageLedger.hpp"
#include "HalyxCore/Provider/InferenceOrchestrator.hpp"

namespace DiduzAI {

class GenerationService : public std::enable_shared_from_this<GenerationService> {
  public:
    using Clock = std::function<HalyxCore::Date()>;
    static constexpr std::string_view budgetMessagePrefix = "Cost budget:";
    static constexpr std::int64_t minimumUsefulOutputTokens = 16;

    // The tokens of a context window of `window` kept free for an answer of at most `requestedOutput`
    // tokens: the request, but never more than the window less 64, nor more than a quarter of the window
    // (at least 256), so that a small window keeps most of its room for the question: a 2,048-token
    // model keeps 512 for the answer and 1,536 for what it is asked.
    static std::int64_t answerReserve(std::int64_t window, std::int64_t requestedOutput);

    // The request as prepare works on it.
    struct Draft {
        std::optional<HalyxCore::ModelRef> model;
        std::optional<std::string> system;
        std::vector<HalyxCore::PromptMessage> messages;
        RequestOptions options;
        WorkbookDataFlag workbookData;
        std::optional<std::int64_t> workbookCharacters;
        std::optional<std::string> sessionKey;
        std::optional<HalyxCore::RoutingPreferences> routing;
    };

    // sleep: the pause between attempts (the model layer's default when empty).
    static std::shared_ptr<GenerationService> make(ProviderFactory factory, std::shared_ptr<ModelDirectory> directory,
                                                   std::shared_ptr<PrivacyGate> privacy,
                                                   std::shared_ptr<UsageLedger> ledger, std::int64_t maxRetries,
                                                   Clock now = {}, HalyxCore::InferenceOrchestrator::Sleep sleep = {});

    // Throws GenerationRefusal, and nothing else.
    PreparedGeneration prepare(const DiduzGenerationRequest& request) const;
    // The same, taking the request's messages and tools instead of copying them.
    PreparedGeneration prepare(DiduzGenerationRequest&& request) const;
    PreparedGeneration prepare(Draft draft) const;
    // Never fails: an empty ledger or directory gives no latencies or no candidates.
    RouterDecision route(const TaskRequirements& requirements, std::optional<RouterMode> mode,
                         RouterConstraints constraints) const;

    // Never fail: failures arrive as error events; a refusal of a request as messageStarted then error.
    HalyxCore::EventStream stream(const PreparedGeneration& prepared,
                                  std::optional<Platform::CancellationToken> parent = std::nullopt) const;
    // The same for a prepared request the caller shares instead of having it copied (it must not change
    // while the stream lives).
    HalyxCore::EventStream stream(std::shared_ptr<const PreparedGeneration> prepared,
                                  std::optional<Platform::CancellationToken> parent = std::nullopt) const;
    HalyxCore::EventStream stream(const DiduzGenerationRequest& request,
                                  std::optional<Platform::CancellationToken> parent = std::nullopt) const;
    // Throws GenerationRefusal, or the HalyxError the call ended with.
    GenerationResult generate(const DiduzGenerationRequest& request) const;
    // An orchestrator whose every turn is prepared under the policy, metered and recorded.
    HalyxCore::InferenceOrchestrator orchestrator(const TurnPolicy& policy) const;
    // Writes the usage record of one call; never fails.
    void record(const PreparedGeneration& prepared, const HalyxCore::GenerationOutcome& outcome, bool budgetStop) const;

    static bool isBudgetStop(const HalyxCore::HalyxError& error);
    static std::pair<std::optional<HalyxCore::JSONValue>, std::vector<std::string>> structuredAnswer(
        const HalyxCore::GenerationOutcome& outcome, const StructuredOutputSpec& spec, StructuredOutputSpec::Strategy strategy);
    // The JSON value of an answer: the whole text, a fenced block, or the widest {...} or [...] span; nothing
    // when none parses or the value nests deeper than 256 levels.
    static std::optional<HalyxCore::JSONValue> parseJSONAnswer(std::string_view text);

    const ProviderFactory& factory() const noexcept { return factory_; }
    const std::shared_ptr<ModelDirectory>& directory() const noexcept { return directory_; }
    const std::shared_ptr<PrivacyGate>& privacy() const noexcept { return privacy_; }
    const std::shared_ptr<UsageLedger>& ledger() const noexcept { return ledger_; }
    std::int64_t maxRetries() const noexcept { return maxRetries_; }
    HalyxCore::Date now() const { return now_(); }

  private:
    GenerationService(ProviderFactory factory, std::shared_ptr<ModelDirectory> directory, std::shared_ptr<PrivacyGate> privacy,
                      std::shared_ptr<UsageLedger> ledger, std::int64_t maxRetries, Clock now,
                      HalyxCore::InferenceOrchestrator::Sleep sleep);
    int retries() const noexcept;
    // The token overhead of a tool list, kept for the last list (a run offers the same tools turn by turn).
    // Of the last list estimated, known again by its address when it comes shared, else by its text.
    std::int64_t toolsOverhead(const std::vector<HalyxCore::ToolDefinition>& tools, const SharedToolList& shared) const;

    ProviderFactory factory_;
    std::shared_ptr<ModelDirectory> directory_;
    std::shared_ptr<PrivacyGate> privacy_;
    std::shared_ptr<UsageLedger> ledger_;
    std::int64_t maxRetries_;
    Clock now_;
    HalyxCore::InferenceOrchestrator::Sleep sleep_;
    mutable std::mutex toolsLock_;
    mutable std::optional<std::pair<std::shared_ptr<const std::vector<HalyxCore::ToolDefinition>>, std::int64_t>> lastToolsOverhead_;
};

// The provider of one attempt of a prepared request: streams from the real provider, folds the events,
// stops the call when its cost passes the budget and records the call before its stream ends. The call is
// read on the reader's thread (no thread of its own between the real provider's stream and the reader);
// a stream dropped before its end is recorded as cancelled. Events out of order, and a completion whose
// stop reason is unknown (an answer that never ended), end the stream with the protocol error, recorded as
// such.
class MeteredProvider : public HalyxCore::ChatProvider {
  public:
    MeteredProvider(std::shared_ptr<const GenerationService> service, PreparedGeneration prepared);
    MeteredProvider(std::shared_ptr<const GenerationService> service, std::shared_ptr<const PreparedGeneration> prepared);
    HalyxCore::ProviderKind kind() const override { return prepared_->identity.kind; }
    std::vector<HalyxCore::ModelInfo> listModels() override;
    HalyxCore::ConnectionStatus verify() override;
    HalyxCore::EventStream stream(const HalyxCore::GenerationRequest& request,
                                  std::optional<Platform::CancellationToken> parent = std::nullopt) override;

  private:
    std::shared_ptr<const GenerationService> service_;
    std::shared_ptr<const PreparedGeneration> prepared_;
};

// Runs an agent loop's turns through the service: every turn is prepared under the policy (the privacy
// gate sees the turn's message characters), metered and recorded.
class GatedTurnProvider : public HalyxCore::ChatProvider {
  public:
    GatedTurnProvider(std::shared_ptr<const GenerationService> service, HalyxCore::ProviderKind kind, TurnPolicy policy);
    HalyxCore::ProviderKind kind() const override { return kind_; }
    std::vector<HalyxCore::ModelInfo> listModels() override;
    HalyxCore::ConnectionStatus verify() override;
    HalyxCore::EventStream stream(const HalyxCore::GenerationRequest& request,
                                  std::optional<Platform::CancellationToken> parent = std::nullopt) override;

    // The characters of a turn's messages that may hold workbook data (every message text and tool call
    // argument), as the gate compares them with the approved disclosure.
    static std::int64_t workbookCharacters(const HalyxCore::GenerationRequest& request);

  private:
    std::shared_ptr<const GenerationService> service_;
    HalyxCore::ProviderKind kind_;
    TurnPolicy policy_;
};

}  // namespace DiduzAI
