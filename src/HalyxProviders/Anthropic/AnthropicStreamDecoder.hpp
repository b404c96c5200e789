#pragma once

// Turns the server-sent events of one streaming Messages response into stream events. Tracks content
// blocks by index, assembles tool arguments from JSON fragments, and collects signed thinking blocks so
// that they ride along with the next completed tool call (format "anthropic.thinking").

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "HalyxCore/Transport/SSEParser.hpp"
#include "HalyxProviders/Support/ProviderSupport.hpp"

namespace HalyxProviders {

inline constexpr std::string_view anthropicThinkingFormat = "anthropic.thinking";

class AnthropicStreamDecoder {
  public:
    explicit AnthropicStreamDecoder(std::string modelID) : modelID_(std::move(modelID)) {}

    // Throws HalyxError: decoding for data that is not JSON, the mapped error of an error event, a
    // protocol violation for tool arguments over 8 MB.
    std::vector<HalyxCore::StreamEvent> consume(const HalyxCore::SSEEvent& event);
    bool finished() const noexcept { return finished_; }

    static std::optional<HalyxCore::TokenUsage> usage(const JSONValue* value);
    static HalyxCore::StopReason stopReason(std::string_view reason);
    static HalyxError streamError(const std::optional<std::string>& type, const std::optional<std::string>& message,
                                  const std::string& modelID);

    static constexpr std::size_t maxArgumentBytes = 8'000'000;
    // A thinking block's text and signature past this could never ride along (the state limit), so
    // nothing more of it is kept and it is dropped at its end.
    static constexpr std::size_t maxThinkingBytes = 262'144;

  private:
    struct Thinking {
        std::string text, signature;
        bool oversize = false;
    };
    struct Tool {
        std::string id, name, json;
    };
    struct Text {};
    struct Other {};
    using Block = std::variant<Thinking, Tool, Text, Other>;

    void blockStart(const JSONValue& e, std::int64_t index, std::vector<HalyxCore::StreamEvent>& out);
    void blockDelta(const JSONValue& e, std::int64_t index, std::vector<HalyxCore::StreamEvent>& out);
    void blockStop(std::int64_t index, std::vector<HalyxCore::StreamEvent>& out);
    void applyUsage(const JSONValue* value, std::vector<HalyxCore::StreamEvent>& out);
    HalyxCore::StreamEvent completedCall(const Tool& tool);

    std::string modelID_;
    bool started_ = false;
    bool finished_ = false;
    std::map<std::int64_t, Block> blocks_;
    std::optional<HalyxCore::StopReason> stopReason_;
    HalyxCore::TokenUsage usage_;
    int thinkingBlocks_ = 0;
    JSONValue::Array pendingThinking_;
};

}  // namespace HalyxProviders
