#pragma once

// Finds tool calls in streamed answer text. Models write a call in their family's format; the one read
// here, used by the "<tool_call>" families (Qwen, Hermes and the chat templates modelled on them), is a
// JSON object {"name": …, "arguments": {…}} between "<tool_call>" and "</tool_call>". Text outside calls
// passes through; what could still start a call is held back. A call whose JSON does not read is passed
// on as text, so nothing the model wrote is lost.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MLXRunnerProtocol/LocalJSON.hpp"

namespace MLXRunner {

struct ParsedToolCall {
    std::optional<std::string> id;
    std::string name;
    MLXRunnerProtocol::LocalJSON arguments;  // an object; empty when the model gave none or no object
};

class ToolCallParser {
  public:
    struct Piece {
        std::string text;                    // answer text, when not a call
        std::optional<ParsedToolCall> call;  // a complete call
    };

    // The markers of the format; the default is the "<tool_call>" format.
    explicit ToolCallParser(std::string open = "<tool_call>", std::string close = "</tool_call>");

    std::vector<Piece> consume(std::string_view text);
    // After the last text: what is held, an unfinished call included, as text.
    std::string finish();

    // One call's JSON: {"name": …, "arguments": object or JSON text}; "parameters" is read like
    // "arguments". Nothing when it is not such an object.
    static std::optional<ParsedToolCall> parseCall(std::string_view json);

  private:
    std::string open_, close_;
    std::string buffer_;
    bool inside_ = false;
};

}  // namespace MLXRunner
