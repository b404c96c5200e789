#pragma once

// The Responses API path of the OpenAI and xAI adapters: the request encoder (with replay of encrypted
// reasoning items and the repair of rejected bodies), the stream decoder and the exchange that runs one
// streamed generation.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "HalyxCore/Transport/SSEParser.hpp"
#include "HalyxProviders/Support/ProviderExchange.hpp"

namespace HalyxProviders {

// Per-model rules of a Responses request, built by the provider for the model being called.
struct ResponsesModelPlan {
    std::optional<bool> acceptsSampling;                   // false: temperature and top_p are never sent
    std::optional<std::vector<std::string>> reasoningEfforts;  // absent: any; empty: no reasoning block
    bool systemAsDeveloperMessage = false;
    bool reasonsByDefault = false;
    std::string stateFormat;                               // "openai.reasoning", "xai.reasoning"
};

namespace ResponsesEncoder {
JSONValue::Object body(const HalyxCore::GenerationRequest& request, const ResponsesModelPlan& plan);
JSONValue::Array items(const HalyxCore::PromptMessage& message, const std::string& stateFormat);
std::optional<JSONValue> reasoning(std::optional<HalyxCore::ReasoningEffort> effort, const ResponsesModelPlan& plan);
// Drops rejected reasoning items or a blamed parameter; true when the body changed.
bool adjust(const ProviderHTTP::Failure& failure, JSONValue::Object& body);
}  // namespace ResponsesEncoder

class ResponsesStreamDecoder {
  public:
    ResponsesStreamDecoder(std::string modelID, std::optional<double> costTicksPerUSD, std::string stateFormat)
        : modelID_(std::move(modelID)), costTicksPerUSD_(costTicksPerUSD), stateFormat_(std::move(stateFormat)) {}

    // Throws HalyxError (decoding, the mapped error of an error or failed-response event, a protocol
    // violation for arguments over 8 MB).
    std::vector<HalyxCore::StreamEvent> consume(const HalyxCore::SSEEvent& event);
    bool finished() const noexcept { return finished_; }

    std::optional<HalyxCore::TokenUsage> usage(const JSONValue* value) const;
    static HalyxError streamError(const std::optional<std::string>& code, const std::optional<std::string>& message,
                                  const std::string& modelID);

    static constexpr std::size_t maxArgumentBytes = 8'000'000;

  private:
    struct Call {
        std::string id, name, arguments;
        bool completed = false;
    };
    void start(const JSONValue* response, std::vector<HalyxCore::StreamEvent>& out) const;
    void bareStart(std::vector<HalyxCore::StreamEvent>& out);
    void open(const JSONValue& item, std::vector<HalyxCore::StreamEvent>& out);
    void complete(const std::string& key, const std::string* finalArguments, std::vector<HalyxCore::StreamEvent>& out);
    void terminal(const JSONValue& e, bool completed, std::vector<HalyxCore::StreamEvent>& out);

    std::string modelID_;
    std::optional<double> costTicksPerUSD_;
    std::string stateFormat_;
    bool started_ = false;
    bool finished_ = false;
    std::map<std::string, Call, std::less<>> calls_;
    std::vector<std::string> callOrder_;
    bool sawRefusal_ = false;
    bool emittedCalls_ = false;
    JSONValue::Array pendingReasoning_;
    std::size_t pendingBytes_ = 0;
};


// One streamed generation: at most four sends (three adjusted resends), then decoding into out.
void runResponsesStream(const ProviderHTTP& http, const HalyxCore::GenerationRequest& request,
                        const ResponsesModelPlan& plan, const std::vector<std::string>& secrets,
                        std::optional<double> costTicksPerUSD, const FailureNormalize& normalize,
                        const MakeRequest& makeRequest, const HalyxCore::EventStream::Continuation& out);

// The stream of one generation through baseURL's "responses" endpoint with a bearer key: the key is
// read, and the request sent, on the stream's own thread; every error is scrubbed of the key.
HalyxCore::EventStream streamResponses(const ProviderHTTP& http, const KeyFunction& apiKey, const std::string& baseURL,
                                       const HalyxCore::GenerationRequest& request, ResponsesModelPlan plan,
                                       std::optional<double> costTicksPerUSD, FailureNormalize normalize,
                                       std::optional<Platform::CancellationToken> parent);

}  // namespace HalyxProviders
