#pragma once

// What callers hand to the generation service and what comes back: structured-output specifications,
// request options, requests, refusals with their messages, prepared generations, results, the turn policy
// of agent turns, and the JSON form of stream events for the automation API.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzAI/Credentials.hpp"
#include "DiduzAI/ModelDescriptor.hpp"
#include "DiduzAI/PositionMemo.hpp"
#include "DiduzAI/Privacy.hpp"
#include "HalyxCore/Budget/Budget.hpp"
#include "HalyxCore/Domain/JSONValue.hpp"
#include "HalyxCore/Domain/Messages.hpp"
#include "HalyxCore/Domain/StreamEvent.hpp"
#include "HalyxCore/Errors/HalyxError.hpp"
#include "HalyxCore/Provider/GenerationOutcome.hpp"

namespace DiduzAI {

struct StructuredOutputSpec {
    enum class Strategy { toolCall, jsonText };

    std::string name;
    HalyxCore::JSONValue schema;
    std::optional<std::string> summary;

    // "emit_" and the name lower-cased, every character but an ASCII letter or digit as "_", at most 48.
    std::string toolName() const;
    friend bool operator==(const StructuredOutputSpec&, const StructuredOutputSpec&) = default;
};

std::string_view rawValue(StructuredOutputSpec::Strategy s) noexcept;
std::optional<StructuredOutputSpec::Strategy> strategyFromRaw(std::string_view text) noexcept;

// A tool list shared by those that offer it and never changed: who sees the very same list again knows it
// by its address, without comparing it. It takes no part in equality.
struct SharedToolList {
    std::shared_ptr<const std::vector<HalyxCore::ToolDefinition>> list;
    friend bool operator==(const SharedToolList&, const SharedToolList&) noexcept { return true; }
};

// The token estimates of a conversation's messages by position, for a caller that prepares the same
// growing conversation turn after turn: a message is estimated once while it stays as it was (written
// alike). Safe to share between threads.
class MessageEstimates {
  public:
    std::int64_t estimate(std::size_t position, const HalyxCore::PromptMessage& message);
    // The estimate of a system text: the kept one while the text is the last one estimated, byte for byte.
    std::int64_t system(const std::string& text);

  private:
    PositionMemo<HalyxCore::PromptMessage, std::int64_t> memo_;
    PositionMemo<std::string, std::int64_t> system_;
};

// A caller's estimates, kept across its requests. It takes no part in equality.
struct MessageEstimatesMemo {
    std::shared_ptr<MessageEstimates> memo;
    friend bool operator==(const MessageEstimatesMemo&, const MessageEstimatesMemo&) noexcept { return true; }
};

struct RequestOptions {
    std::optional<double> temperature;
    std::optional<double> topP;
    std::optional<std::int64_t> maxOutputTokens;
    std::optional<HalyxCore::ReasoningEffort> reasoning;
    std::optional<std::int64_t> seed;
    std::vector<std::string> stop;
    std::vector<HalyxCore::ToolDefinition> tools;
    // When set, a list written exactly as `tools`.
    SharedToolList sharedTools;
    std::optional<StructuredOutputSpec> structuredOutput;
    std::optional<double> costBudgetUSD;
    bool allowUnpricedUnderBudget = false;
    HalyxCore::TruncationStrategy truncation = HalyxCore::TruncationStrategy::dropOldest;
    std::optional<std::string> purpose;  // "api-chat", "shortcut", "agent"
    // When set, the messages are estimated through it to fit the context window.
    MessageEstimatesMemo messageEstimates;
    friend bool operator==(const RequestOptions&, const RequestOptions&) = default;
};

struct DiduzGenerationRequest {
    std::optional<HalyxCore::ModelRef> model;
    std::optional<std::string> system;
    std::vector<HalyxCore::PromptMessage> messages;
    RequestOptions options;
    WorkbookDataFlag workbookData;
    std::optional<std::int64_t> workbookCharacters;
    std::optional<std::string> sessionKey;
    friend bool operator==(const DiduzGenerationRequest&, const DiduzGenerationRequest&) = default;
};

// Why the service will not send a request; nothing has been sent when it is thrown.
class GenerationRefusal : public std::exception {
  public:
    enum class Kind {
        providerDisabled,
        missingCredential,
        endpointNotConfigured,
        privacy,
        toolsUnsupported,
        contextTooLong,
        budgetExceeded,
        costUnknown,
        noModelSelected,
    };
    static GenerationRefusal providerDisabled(ProviderIdentity identity);
    static GenerationRefusal missingCredential(HalyxCore::ProviderKind kind);
    static GenerationRefusal endpointNotConfigured(std::optional<std::string> endpointID);
    static GenerationRefusal privacy(PrivacyRefusal refusal);
    static GenerationRefusal toolsUnsupported(HalyxCore::ModelRef model);
    static GenerationRefusal contextTooLong(std::int64_t estimatedTokens, std::int64_t budget);
    static GenerationRefusal budgetExceeded(double estimatedUSD, double budget);
    static GenerationRefusal costUnknown(HalyxCore::ModelRef model);
    static GenerationRefusal noModelSelected();

    Kind kind() const noexcept { return kind_; }
    // The refusal as the model layer's error; its message is the user message.
    const HalyxCore::HalyxError& halyxError() const noexcept { return error_; }
    const std::string& errorDescription() const noexcept { return error_.message(); }
    const char* what() const noexcept override { return error_.what(); }
    const std::optional<PrivacyRefusal>& privacyRefusal() const noexcept { return privacy_; }
    friend bool operator==(const GenerationRefusal& a, const GenerationRefusal& b) {
        return a.kind_ == b.kind_ && a.error_ == b.error_;
    }

  private:
    GenerationRefusal(Kind kind, HalyxCore::HalyxError error) : kind_(kind), error_(std::move(error)) {}
    Kind kind_;
    HalyxCore::HalyxError error_;
    std::optional<PrivacyRefusal> privacy_;
};

struct PreparedGeneration {
    HalyxCore::GenerationRequest request;
    ProviderIdentity identity;
    ModelDescriptor descriptor;
    std::vector<std::string> notes;
    std::int64_t estimatedInputTokens = 0;
    std::int64_t droppedMessages = 0;
    HalyxCore::CostEstimate preflightCost;
    std::optional<double> costBudgetUSD;
    std::optional<StructuredOutputSpec> structuredOutput;
    std::optional<StructuredOutputSpec::Strategy> structuredStrategy;
    bool carriesWorkbookData = false;
    std::optional<Platform::Uuid> disclosureID;
    std::optional<std::string> purpose;
    // The options' shared tool list when the request's tools are that list unchanged, else none.
    SharedToolList sharedTools;
    friend bool operator==(const PreparedGeneration&, const PreparedGeneration&) = default;
};

struct GenerationResult {
    PreparedGeneration prepared;
    HalyxCore::GenerationOutcome outcome;
    HalyxCore::CostEstimate cost;
    std::optional<HalyxCore::JSONValue> structured;
    std::vector<std::string> structuredIssues;
};

struct TurnPolicy {
    WorkbookDataFlag workbookData;
    std::optional<double> costBudgetUSDPerTurn;
    bool allowUnpricedUnderBudget = false;
    HalyxCore::TruncationStrategy truncation = HalyxCore::TruncationStrategy::dropOldest;
    std::optional<std::string> purpose;
};

namespace StreamEventCoding {
// One object per event with snake-case members; absent values as null.
HalyxCore::JSONValue json(const HalyxCore::StreamEvent& event);
}  // namespace StreamEventCoding

}  // namespace DiduzAI
