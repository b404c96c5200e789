#pragma once

// Splits streamed model output into reasoning and answer text. Reasoning sits between an open and a
// close marker ("<think>" … "</think>") before the answer. The parser never emits a marker, holds back
// only what could still become one, drops whitespace at the seams, and can start inside a reasoning
// block when the rendered prompt already opened it. One parser per generation; it never fails.
//
// Text is handled in bytes of UTF-8 and cut only where a marker's bytes start or end, so a character is
// never split; counts reported to callers (reasoningCharacters) are user-perceived characters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace MLXRunnerProtocol {

struct ReasoningMarker {
    std::string open;
    std::string close;
    static ReasoningMarker think() { return {"<think>", "</think>"}; }
    bool operator==(const ReasoningMarker&) const = default;
};

class ReasoningParser {
  public:
    struct Segment {
        enum class Kind { reasoning, answer };
        Kind kind;
        std::string_view text;
        bool operator==(const Segment&) const = default;
        static Segment reasoning(std::string_view t) { return {Kind::reasoning, t}; }
        static Segment answer(std::string_view t) { return {Kind::answer, t}; }
    };
    // Segments of one call, adjacent ones of one kind merged. Their texts are views of the call's text
    // or of the parser's own memory: valid until the next call, and while the call's text is.
    using Segments = std::vector<Segment>;
    enum class Phase { undecided, reasoning, answer };

    // Markers with an empty open or close text are dropped. Starting inside reasoning awaits the close
    // of the first usable marker; without any usable marker every text is answer.
    ReasoningParser(std::vector<ReasoningMarker> markers, bool startsInsideReasoning);

    // The segments the chunk makes final.
    const Segments& consume(std::string_view chunk);
    // Reasoning the model runtime separated itself: one segment (none for empty text); from then on a
    // parser that has not decided takes every chunk as answer.
    const Segments& runtimeReasoning(std::string_view text);
    // Once, after the last chunk: what is left, and whether reasoning was still open.
    std::pair<const Segments&, bool> finish();

    Phase phase() const noexcept { return phase_; }
    bool isInsideReasoning() const noexcept { return phase_ == Phase::reasoning; }
    bool producedReasoning() const noexcept { return producedReasoning_; }
    bool producedAnswer() const noexcept { return producedAnswer_; }
    bool separatedByParser() const noexcept { return separatedByParser_; }
    bool closedReasoning() const noexcept { return closedReasoning_; }
    std::int64_t reasoningCharacters() const noexcept { return reasoningCharacters_; }

  private:
    bool passesWhole(std::string_view chunk) const noexcept;
    bool stepUndecided();
    bool stepReasoning();
    void stepAnswer();
    void stepAnswerText(std::string_view text, bool stable);
    void emitReasoning(std::string_view text, bool final, bool stable);
    void emit(Segment::Kind kind, std::string_view text, bool stable);
    void startCall(std::size_t heldBytes);
    void countReasoning(std::string_view text);

    Phase phase_ = Phase::undecided;
    bool producedReasoning_ = false;
    bool producedAnswer_ = false;
    bool separatedByParser_ = false;
    bool closedReasoning_ = false;
    std::int64_t reasoningCharacters_ = 0;
    std::vector<ReasoningMarker> markers_;
    std::optional<ReasoningMarker> active_;
    std::string buffer_;  // text received but not yet decided
    bool trimLeading_ = false;
    bool mayRepeatOpen_ = false;
    bool runtimeReported_ = false;
    // The last character of the reasoning emitted so far: a combining mark at the start of the next
    // segment extends it rather than counting as a character of its own.
    std::string lastReasoningCharacter_;
    // Reused by every call, so that a stream of chunks allocates nothing once they have grown.
    std::string out_;     // the bytes of segments taken from buffer_, which changes under them
    Segments segments_;   // what the last call returned
    std::string joined_;  // the last character and new reasoning, while counting
};

// The length of the longest end of `text` that is a proper beginning of `marker` (never all of it).
std::size_t partialMarkerSuffix(std::string_view text, std::string_view marker) noexcept;

}  // namespace MLXRunnerProtocol
