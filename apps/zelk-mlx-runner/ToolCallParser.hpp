#pragma once

// Finds tool calls in streamed answer text, in the format of the model's family, told by its chat
// template:
// - tagged: a JSON object {"name": …, "arguments": {…}} between "<tool_call>" and "</tool_call>" (Qwen,
//   Hermes and the templates modelled on them), any number of calls among ordinary text;
// - listed: "[TOOL_CALLS]" and then a JSON array of such objects up to the end of the answer (Mistral);
// - bare: an answer that is nothing but one such object, or a list of them, possibly after
//   "<|python_tag|>" (Llama 3), with "parameters" for "arguments".
// Text outside calls passes through; what could still start a call is held back. A call that does not
// read is passed on as text, so nothing the model wrote is lost.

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
    enum class Format { tagged, listed, bare };
    struct Piece {
        std::string text;                    // answer text, when not a call
        std::optional<ParsedToolCall> call;  // a complete call
    };

    explicit ToolCallParser(Format format = Format::tagged);
    // The format a chat template teaches its model; tagged when the template shows none of the others.
    static Format formatFor(std::string_view chatTemplate);

    std::vector<Piece> consume(std::string_view text);
    // After the last text: the calls of a listed or bare answer, and whatever else is held, as text.
    std::vector<Piece> finish();

    // One call's JSON: {"name": …, "arguments": object or JSON text}; "parameters" is read like
    // "arguments". Nothing when it is not such an object.
    static std::optional<ParsedToolCall> parseCall(std::string_view json);
    static std::optional<ParsedToolCall> callFrom(const MLXRunnerProtocol::LocalJSON& v);

  private:
    std::vector<Piece> consumeTagged(std::vector<Piece> out);
    std::vector<Piece> consumeListed(std::vector<Piece> out);
    std::vector<Piece> consumeBare(std::vector<Piece> out);
    // The calls of a JSON object or array of objects; nothing unless every element is a call.
    static std::optional<std::vector<ParsedToolCall>> callsIn(std::string_view json);

    Format format_;
    std::string buffer_;
    bool inside_ = false;   // after an opening marker, or holding a bare answer
    bool decided_ = false;  // bare: whether the answer's start was seen
};

}  // namespace MLXRunner
