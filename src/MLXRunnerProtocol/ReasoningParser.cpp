#include "MLXRunnerProtocol/ReasoningParser.hpp"

#include <algorithm>

#include "Platform/Text/StandaloneClusters.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace MLXRunnerProtocol {

using Platform::trimLeadingWhitespace;
using Platform::trimTrailingWhitespace;

std::size_t partialMarkerSuffix(std::string_view text, std::string_view marker) noexcept {
    if (marker.empty()) return 0;
    // The longest candidate starts first; only a position holding the marker's first byte can start one.
    const std::size_t from = text.size() - std::min(text.size(), marker.size() - 1);
    for (std::size_t i = from; i < text.size(); ++i)
        if (text[i] == marker.front() && text.substr(i) == marker.substr(0, text.size() - i)) return text.size() - i;
    return 0;
}

ReasoningParser::ReasoningParser(std::vector<ReasoningMarker> markers, bool startsInsideReasoning) {
    for (auto& m : markers)
        if (!m.open.empty() && !m.close.empty()) markers_.push_back(std::move(m));
    if (markers_.empty()) {
        phase_ = Phase::answer;
    } else if (startsInsideReasoning) {
        phase_ = Phase::reasoning;
        active_ = markers_.front();
    }
    trimLeading_ = mayRepeatOpen_ = phase_ == Phase::reasoning;
}

const ReasoningParser::Segments& ReasoningParser::consume(std::string_view chunk) {
    segments_.clear();
    if (chunk.empty()) return segments_;
    if (buffer_.empty() && passesWhole(chunk)) {
        // Nothing is held and the chunk cannot hold a marker's start or end: it is final as it stands.
        if (phase_ == Phase::answer)
            stepAnswerText(chunk, true);
        else
            emitReasoning(chunk, false, true);
        return segments_;
    }
    buffer_.append(chunk);
    startCall(buffer_.size());
    for (;;) {
        switch (phase_) {
            case Phase::undecided:
                if (!stepUndecided()) return segments_;
                break;
            case Phase::reasoning:
                if (!stepReasoning()) return segments_;
                break;
            case Phase::answer: stepAnswer(); return segments_;
        }
    }
}

// Whether the chunk, with nothing held before it, is final text of the current phase: any chunk of an
// answer; in reasoning, one without the first byte of the close marker and without whitespace at its
// end (which would be trimmed if a close marker followed).
bool ReasoningParser::passesWhole(std::string_view chunk) const noexcept {
    if (phase_ == Phase::answer) return true;
    if (phase_ != Phase::reasoning || !active_ || mayRepeatOpen_) return false;
    const auto last = static_cast<unsigned char>(chunk.back());
    if (last >= 0x80 || last == ' ' || (last >= 0x09 && last <= 0x0D)) return false;
    const char first = active_->close.front();
    return std::none_of(chunk.begin(), chunk.end(), [first](char c) { return c == first; });  // chunks are a few bytes
}

// False to wait for more text; true when the phase changed.
bool ReasoningParser::stepUndecided() {
    if (runtimeReported_) {
        phase_ = Phase::answer;
        return true;
    }
    const std::string_view t = trimLeadingWhitespace(buffer_);
    if (t.empty()) return false;
    for (const auto& m : markers_) {
        if (t.starts_with(m.open)) {
            buffer_.erase(0, buffer_.size() - t.size() + m.open.size());
            active_ = m;
            phase_ = Phase::reasoning;
            trimLeading_ = true;
            separatedByParser_ = true;
            return true;
        }
    }
    for (const auto& m : markers_)
        if (std::string_view(m.open).starts_with(t)) return false;
    phase_ = Phase::answer;  // the whitespace before t goes out with the answer
    return true;
}

bool ReasoningParser::stepReasoning() {
    if (!active_) {
        phase_ = Phase::answer;
        return true;
    }
    const ReasoningMarker& m = *active_;
    while (mayRepeatOpen_) {
        const std::string_view t = trimLeadingWhitespace(buffer_);
        if (t.starts_with(m.open)) {
            buffer_.erase(0, buffer_.size() - t.size() + m.open.size());
            mayRepeatOpen_ = false;
            continue;
        }
        if (t.empty() || std::string_view(m.open).starts_with(t)) return false;
        mayRepeatOpen_ = false;
    }
    const std::size_t at = buffer_.find(m.close);
    if (at != std::string::npos) {
        emitReasoning(std::string_view(buffer_).substr(0, at), true, false);
        buffer_.erase(0, at + m.close.size());
        phase_ = Phase::answer;
        active_.reset();
        closedReasoning_ = true;
        trimLeading_ = true;
        return true;
    }
    // Hold back a possible beginning of the close marker and the whitespace before it: whitespace just
    // before a close marker is trimmed, so it cannot be sent before the marker is ruled out.
    const std::size_t n = partialMarkerSuffix(buffer_, m.close);
    const std::string_view e = trimTrailingWhitespace(std::string_view(buffer_).substr(0, buffer_.size() - n));
    emitReasoning(e, false, false);
    buffer_.erase(0, e.size());
    return false;
}

void ReasoningParser::stepAnswer() {
    stepAnswerText(buffer_, false);
    buffer_.clear();
}

void ReasoningParser::stepAnswerText(std::string_view text, bool stable) {
    if (trimLeading_) {
        text = trimLeadingWhitespace(text);
        if (!text.empty()) trimLeading_ = false;
    }
    if (!text.empty()) {
        producedAnswer_ = true;
        emit(Segment::Kind::answer, text, stable);
    }
}

void ReasoningParser::emitReasoning(std::string_view text, bool final, bool stable) {
    if (trimLeading_) {
        text = trimLeadingWhitespace(text);
        if (!text.empty()) trimLeading_ = false;
    }
    if (final) text = trimTrailingWhitespace(text);
    if (text.empty()) return;
    producedReasoning_ = true;
    countReasoning(text);
    emit(Segment::Kind::reasoning, text, stable);
}

// `stable` text stays where it is until the call returns (the caller's chunk); other text is copied to
// out_, which the call reserved for twice the text it holds (every byte is copied at most twice: once
// here, once more when a piece joins the one before), so earlier views into it stay valid.
void ReasoningParser::emit(Segment::Kind kind, std::string_view text, bool stable) {
    if (!segments_.empty() && segments_.back().kind == kind) {
        Segment& last = segments_.back();
        const std::size_t at = out_.size();
        out_.append(last.text);
        out_.append(text);
        last.text = std::string_view(out_).substr(at);
        return;
    }
    if (!stable) {
        const std::size_t at = out_.size();
        out_.append(text);
        text = std::string_view(out_).substr(at);
    }
    segments_.push_back({kind, text});
}

void ReasoningParser::startCall(std::size_t heldBytes) {
    segments_.clear();
    out_.clear();
    out_.reserve(2 * heldBytes);
}

void ReasoningParser::countReasoning(std::string_view text) {
    if (lastReasoningCharacter_.size() == 1 && lastReasoningCharacter_.front() != '\r' &&
        static_cast<unsigned char>(lastReasoningCharacter_.front()) < 0x80 && Platform::isASCII(text) &&
        text.find('\r') == std::string_view::npos) {
        // ASCII after an ASCII character, without carriage returns: every byte is a character.
        reasoningCharacters_ += static_cast<std::int64_t>(text.size());
        lastReasoningCharacter_.front() = text.back();
        return;
    }
    joined_.assign(lastReasoningCharacter_);
    joined_.append(text);
    std::int64_t n = 0;
    std::size_t lastStart = 0;
    if (const auto clusters = Platform::standaloneGraphemeClusters(joined_)) {
        n = static_cast<std::int64_t>(clusters->count);
        lastStart = clusters->lastStart;
    } else {
        const std::vector<std::size_t> starts = Platform::graphemeBoundaries(joined_);  // ends with joined_.size()
        n = static_cast<std::int64_t>(starts.size()) - 1;
        lastStart = starts[starts.size() - 2];
    }
    if (!lastReasoningCharacter_.empty()) --n;
    reasoningCharacters_ += n;
    lastReasoningCharacter_.assign(joined_, lastStart);
}

const ReasoningParser::Segments& ReasoningParser::runtimeReasoning(std::string_view text) {
    segments_.clear();
    runtimeReported_ = true;
    if (!text.empty()) {
        producedReasoning_ = true;
        countReasoning(text);
        emit(Segment::Kind::reasoning, text, true);
    }
    return segments_;
}

std::pair<const ReasoningParser::Segments&, bool> ReasoningParser::finish() {
    startCall(buffer_.size());
    bool unterminated = false;
    switch (phase_) {
        case Phase::undecided:
            if (!Platform::trimWhitespace(buffer_).empty()) {
                producedAnswer_ = true;
                emit(Segment::Kind::answer, buffer_, false);
            }
            phase_ = Phase::answer;
            break;
        case Phase::reasoning:
            emitReasoning(buffer_, true, false);
            unterminated = true;
            break;
        case Phase::answer:
            if (!buffer_.empty()) {
                producedAnswer_ = true;
                emit(Segment::Kind::answer, buffer_, false);
            }
            break;
    }
    buffer_.clear();
    return {segments_, unterminated};
}

}  // namespace MLXRunnerProtocol
