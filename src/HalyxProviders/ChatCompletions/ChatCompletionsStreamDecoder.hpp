#pragma once

// Turns Chat Completions chunks into stream events: answer and reasoning text, refusals, tool calls sent
// in fragments, finish reasons, usage, in-stream errors, and the reasoning the dialect keeps for the next
// turn. A plain value owned by one run; once finished it ignores every later input.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "HalyxProviders/ChatCompletions/ChatCompletionsDialect.hpp"

namespace HalyxProviders {

class ChatCompletionsStreamDecoder {
  public:
    ChatCompletionsStreamDecoder(std::string modelID, ChatCompletionsDialect::Replay replay);

    // One event payload: blank gives nothing, "[DONE]" finishes, anything else must be JSON. Throws
    // HalyxError.
    std::vector<HalyxCore::StreamEvent> consume(std::string_view payload);
    // One parsed chunk (or a whole non-streamed answer). Throws HalyxError.
    std::vector<HalyxCore::StreamEvent> consume(const JSONValue& chunk);
    // The closing events: a start if none came, the completed calls, the stop reason.
    std::vector<HalyxCore::StreamEvent> finish();

    bool finished() const noexcept { return finished_; }
    bool sawEvents() const noexcept { return sawEvents_; }
    bool hasFinishReason() const noexcept { return finishReason_.has_value(); }

    static std::optional<HalyxCore::TokenUsage> usage(const JSONValue* value);
    static HalyxError streamError(const JSONValue& error, const std::string& modelID);

    // Arguments of one call may not grow past this: a model that streams more is broken or hostile.
    static constexpr std::size_t maxArgumentBytes = 8'000'000;
    // Replay text stops being kept past this (state over it would be dropped anyway).
    static constexpr std::size_t maxReplayBytes = 262'144;

  private:
    struct Call {
        std::string id, name, arguments;
        bool started = false;
    };

    void choice(const JSONValue& c, std::vector<HalyxCore::StreamEvent>& out);
    void toolCall(const JSONValue& element, std::size_t position, std::size_t count,
                  std::vector<HalyxCore::StreamEvent>& out);
    void mergeDetails(const JSONValue& details);
    void keepReplayText(const std::string& text);
    std::optional<JSONValue> turnState() const;
    HalyxCore::StopReason stopReason() const;

    std::string modelID_;
    ChatCompletionsDialect::Replay replay_;
    bool started_ = false;
    bool finished_ = false;
    bool sawEvents_ = false;
    std::map<std::int64_t, Call> calls_;
    std::map<std::int64_t, std::int64_t> slots_;
    std::optional<std::int64_t> lastSlot_;
    std::optional<std::string> finishReason_;
    bool emittedCalls_ = false;
    std::optional<std::string> responseID_;
    std::string replayText_;
    bool replayOverflow_ = false;
    JSONValue::Array replayDetails_;
};

// Trims spaces, tabs and the other Unicode space separators (not line ends) from both ends.
std::string trimHorizontal(std::string_view text);

}  // namespace HalyxProviders
