#pragma once

// The text path of one free generation, from token bytes to forwarded events: UTF-8 assembly (pieces
// may end inside a character), reasoning split off, tool calls cut out, the answer cut at the first
// stop string, each piece emitted as soon as it is final.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ModelRuntime.hpp"
#include "MLXRunnerProtocol/ReasoningParser.hpp"
#include "MLXRunnerProtocol/StopFilter.hpp"
#include "MLXRunnerProtocol/UTF8Assembler.hpp"
#include "ToolCallParser.hpp"

namespace MLXRunner {

class AnswerStream {
  public:
    // `tools`: the tool-call format when the request offers tools; without, calls are not looked for.
    AnswerStream(std::vector<std::string> stops, std::vector<MLXRunnerProtocol::ReasoningMarker> markers,
                 bool startsInsideReasoning, std::optional<ToolCallParser::Format> tools, const ModelRuntime::Emit& emit);

    // The bytes of one generated token.
    void push(std::string_view piece);
    // After the last token, unless a stop string was hit: whatever the stages still hold.
    void finish();

    bool stopped() const noexcept { return stopped_; }
    const std::string& answer() const noexcept { return answer_; }  // as the stop filter let it through
    const std::string& reasoning() const noexcept { return reasoningText_; }
    // The tokens pushed while a reasoning block was open, the markers that open and close it included.
    std::int64_t reasoningTokens() const noexcept { return reasoningTokens_; }
    std::int64_t toolCalls() const noexcept { return toolCalls_; }
    bool producedAnswer() const noexcept { return parser_.producedAnswer(); }
    std::optional<std::chrono::steady_clock::time_point> firstAnswer() const noexcept { return firstAnswer_; }
    // Absent when there was no reasoning; else whether it was still open at the end.
    std::optional<bool> reasoningUnterminated();

  private:
    void segments(const MLXRunnerProtocol::ReasoningParser::Segments& segs);
    void answerText(std::string_view text);
    void toolPieces(std::vector<ToolCallParser::Piece> pieces);

    const ModelRuntime::Emit& emit_;
    MLXRunnerProtocol::UTF8Assembler utf8_;
    MLXRunnerProtocol::ReasoningParser parser_;
    MLXRunnerProtocol::StopFilter stop_;
    std::optional<ToolCallParser> tools_;
    std::string answer_, reasoningText_;
    std::int64_t toolCalls_ = 0, reasoningTokens_ = 0;
    bool stopped_ = false;
    std::optional<bool> unterminated_;
    std::optional<std::chrono::steady_clock::time_point> firstAnswer_;
};

}  // namespace MLXRunner
