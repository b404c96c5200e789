#pragma once

// The chat provider the agent loop talks to. Every request of the loop becomes one metered agent turn
// through the generation service: a run that has finished or stopped answers with a synthesized text;
// calls the loop rejected are reported to the timeline; the request keeps only the agent's loaded tools
// (rewritten into JSON actions for models without native tool calling), passes the privacy gate, asks the
// user before workbook data goes to a cloud model and sends exactly what was approved; usage and cost are
// metered into the run; JSON-action replies are parsed and repaired at most twice.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "DiduzAI/GenerationService.hpp"
#include "DiduzAI/ModelDescriptor.hpp"
#include "DiduzAgent/Disclosure/RequestFingerprint.hpp"
#include "DiduzAgent/Run/RunState.hpp"
#include "HalyxCore/Provider/ChatProvider.hpp"

namespace DiduzAgent {

enum class ToolCallingMode { native, jsonActions };
std::string_view rawValue(ToolCallingMode mode);

struct ToolCallingPolicy {
    enum class Fallback { jsonActions, refuse };
    enum class Unverified { jsonActions, native, refuse };
    std::optional<ToolCallingMode> forced;
    Fallback whenUnsupported = Fallback::jsonActions;
    Unverified whenUnverified = Unverified::jsonActions;

    struct Decision {
        std::optional<ToolCallingMode> use;  // none: refused
        std::optional<std::string> note;     // the note of a use, the text of a refusal
        friend bool operator==(const Decision&, const Decision&) = default;
    };
    Decision decide(DiduzAI::CapabilityState tools, const std::string& model) const;
    friend bool operator==(const ToolCallingPolicy&, const ToolCallingPolicy&) = default;
};

// The tool list of the last turn, shared and never changed, and the list its generation sent, taken back
// once nothing else holds it: the next turn that offers the same tools (written alike) sends that list
// again instead of a copy of the request's, and names its tools by the shared list.
class KeptTools {
  public:
    struct Taken {
        std::vector<HalyxCore::ToolDefinition> list;        // to send
        DiduzAI::SharedToolList shared;                     // written exactly as `list`
    };
    // When the offered tools are written as the shared list: the list given back (else a copy) and the
    // shared list. Otherwise a copy of the offered tools and a new shared list of them, kept from now on.
    // A list given back is given up either way.
    Taken take(const std::vector<HalyxCore::ToolDefinition>& offered);
    // Gives back a list sent as `shared`; kept only when `shared` is the kept shared list.
    void keep(std::vector<HalyxCore::ToolDefinition> list, const DiduzAI::SharedToolList& shared);

  private:
    std::mutex lock_;
    std::optional<std::vector<HalyxCore::ToolDefinition>> list_;
    std::shared_ptr<const std::vector<HalyxCore::ToolDefinition>> shared_;
};

class AgentTurnProvider final : public HalyxCore::ChatProvider {
  public:
    using Tamper = std::function<void(DiduzAI::PreparedGeneration&)>;

    AgentTurnProvider(std::shared_ptr<const DiduzAI::GenerationService> service, RunSharedPtr shared, AgentScopePtr scope,
                      ToolCallingMode mode, AgentPrivacyMode privacy, bool allowUnpricedUnderBudget,
                      HalyxCore::ProviderKind kind, Tamper tamper = {});

    HalyxCore::ProviderKind kind() const override { return kind_; }
    std::vector<HalyxCore::ModelInfo> listModels() override { return {}; }
    HalyxCore::ConnectionStatus verify() override;
    HalyxCore::EventStream stream(const HalyxCore::GenerationRequest& request,
                                  std::optional<Platform::CancellationToken> parent = std::nullopt) override;
    HalyxCore::EventStream streamTaking(HalyxCore::GenerationRequest request,
                                        std::optional<Platform::CancellationToken> parent = std::nullopt) override;

    // The body of a tool result between the envelope's preamble and its closing marker.
    static std::string resultBody(const std::string& text);

  private:
    using Out = HalyxCore::EventStream::Continuation;
    struct Opened {
        std::optional<HalyxCore::EventStream> events;
        std::shared_ptr<DiduzAI::PreparedGeneration> prepared;  // shared with the generation's stream
        std::shared_ptr<KeptTools> kept;
        Opened(HalyxCore::EventStream e, std::shared_ptr<DiduzAI::PreparedGeneration> p, std::shared_ptr<KeptTools> k)
            : events(std::move(e)), prepared(std::move(p)), kept(std::move(k)) {}
        Opened(Opened&&) = default;
        Opened& operator=(Opened&&) = default;
        // Ends the generation's stream; the tool list goes back to the kept one when nothing else holds it.
        ~Opened();
    };
    struct NativeTurn;
    // `sharedTools`, when set, is written exactly as the request's tools.
    HalyxCore::EventStream streamShared(HalyxCore::GenerationRequest request, std::optional<Platform::CancellationToken> parent,
                                        DiduzAI::SharedToolList sharedTools);
    void reportRejectedCalls(const std::vector<HalyxCore::PromptMessage>& messages) const;
    // The events of a turn answered without the model (the run has finished or stopped), or none.
    std::optional<std::vector<HalyxCore::StreamEvent>> answeredWithoutModel(const HalyxCore::GenerationRequest& request) const;
    // Counts the turn, records its start and keeps only the scope's loaded tools (the shared list is let
    // go when that leaves any out); the turn's number.
    std::int64_t beginTurn(HalyxCore::GenerationRequest& request, std::set<std::string>& names,
                           DiduzAI::SharedToolList* sharedTools = nullptr) const;
    void turn(HalyxCore::GenerationRequest request, const Out& out) const;
    // Sends the turn's request, whose messages and tools it takes.
    Opened open(HalyxCore::GenerationRequest request, std::int64_t turn, const Platform::CancellationToken& token,
                DiduzAI::SharedToolList sharedTools = {}) const;
    void account(const HalyxCore::GenerationOutcome& outcome, const DiduzAI::PreparedGeneration& prepared) const;
    void finishNative(const HalyxCore::GenerationOutcome& outcome, const DiduzAI::PreparedGeneration& prepared) const;
    static std::vector<HalyxCore::StreamEvent> synthesized(const std::string& text);
    void emit(AgentTimelineEvent::Kind kind) const { shared_->hub->emit(std::move(kind), scope_->name); }

    std::shared_ptr<const DiduzAI::GenerationService> service_;
    RunSharedPtr shared_;
    AgentScopePtr scope_;
    ToolCallingMode mode_;
    AgentPrivacyMode privacy_;
    bool allowUnpriced_;
    HalyxCore::ProviderKind kind_;
    Tamper tamper_;
    // Shared by the copies each turn makes, so that each message of the conversation is written and its
    // text's characters counted once.
    std::shared_ptr<RequestFingerprint::CanonicalParts> texts_ = std::make_shared<RequestFingerprint::CanonicalParts>();
    // Shared by the copies too: the token estimates of the conversation's messages, each made once.
    std::shared_ptr<DiduzAI::MessageEstimates> estimates_ = std::make_shared<DiduzAI::MessageEstimates>();
    // Shared by the copies too: the last turn's tool list, sent again by a turn that offers the same tools.
    std::shared_ptr<KeptTools> keptTools_ = std::make_shared<KeptTools>();
};

}  // namespace DiduzAgent
