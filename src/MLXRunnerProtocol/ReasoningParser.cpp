#include "MLXRunnerProtocol/ReasoningParser.hpp"

#include <algorithm>

#include "Platform/Text/Unicode.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace MLXRunnerProtocol {

using Platform::trimLeadingWhitespace;
using Platform::trimTrailingWhitespace;

std::size_t partialMarkerSuffix(std::string_view text, std::string_view marker) noexcept {
    if (marker.empty()) return 0;
    for (std::size_t n = std::min(text.size(), marker.size() - 1); n > 0; --n)
        if (text.substr(text.size() - n) == marker.substr(0, n)) return n;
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

std::vector<ReasoningParser::Segment> ReasoningParser::consume(std::string_view chunk) {
    if (chunk.empty()) return {};
    buffer_.append(chunk);
    std::vector<Segment> out;
    for (;;) {
        switch (phase_) {
            case Phase::undecided:
                if (!stepUndecided()) return merged(std::move(out));
                break;
            case Phase::reasoning:
                if (!stepReasoning(out)) return merged(std::move(out));
                break;
            case Phase::answer: stepAnswer(out); return merged(std::move(out));
        }
    }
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
            buffer_ = std::string(t.substr(m.open.size()));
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

bool ReasoningParser::stepReasoning(std::vector<Segment>& out) {
    if (!active_) {
        phase_ = Phase::answer;
        return true;
    }
    const ReasoningMarker& m = *active_;
    while (mayRepeatOpen_) {
        const std::string_view t = trimLeadingWhitespace(buffer_);
        if (t.starts_with(m.open)) {
            buffer_ = std::string(t.substr(m.open.size()));
            mayRepeatOpen_ = false;
            continue;
        }
        if (t.empty() || std::string_view(m.open).starts_with(t)) return false;
        mayRepeatOpen_ = false;
    }
    const std::size_t at = buffer_.find(m.close);
    if (at != std::string::npos) {
        emitReasoning(std::string_view(buffer_).substr(0, at), true, out);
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
    std::string held = buffer_.substr(e.size());
    emitReasoning(e, false, out);
    buffer_ = std::move(held);
    return false;
}

void ReasoningParser::stepAnswer(std::vector<Segment>& out) {
    std::string_view text = buffer_;
    if (trimLeading_) {
        text = trimLeadingWhitespace(text);
        if (!text.empty()) trimLeading_ = false;
    }
    if (!text.empty()) {
        producedAnswer_ = true;
        out.push_back(Segment::answer(std::string(text)));
    }
    buffer_.clear();
}

void ReasoningParser::emitReasoning(std::string_view text, bool final, std::vector<Segment>& out) {
    if (trimLeading_) {
        text = trimLeadingWhitespace(text);
        if (!text.empty()) trimLeading_ = false;
    }
    if (final) text = trimTrailingWhitespace(text);
    if (text.empty()) return;
    producedReasoning_ = true;
    countReasoning(text);
    out.push_back(Segment::reasoning(std::string(text)));
}

void ReasoningParser::countReasoning(std::string_view text) {
    if (Platform::isASCII(text) && Platform::isASCII(lastReasoningCharacter_)) {
        // In ASCII only a carriage return and a line feed form one character.
        std::int64_t n = static_cast<std::int64_t>(Platform::graphemeCount(text));
        if (lastReasoningCharacter_ == "\r" && text.front() == '\n') --n;
        reasoningCharacters_ += n;
        lastReasoningCharacter_ = text.ends_with("\r\n") ? "\r\n" : std::string(1, text.back());
        return;
    }
    std::string joined = lastReasoningCharacter_;
    joined.append(text);
    const std::vector<std::size_t> starts = Platform::graphemeBoundaries(joined);  // ends with joined.size()
    std::int64_t n = static_cast<std::int64_t>(starts.size()) - 1;
    if (!lastReasoningCharacter_.empty()) --n;
    reasoningCharacters_ += n;
    lastReasoningCharacter_ = joined.substr(starts[starts.size() - 2]);
}

std::vector<ReasoningParser::Segment> ReasoningParser::runtimeReasoning(std::string_view text) {
    runtimeReported_ = true;
    if (text.empty()) return {};
    producedReasoning_ = true;
    countReasoning(text);
    return {Segment::reasoning(std::string(text))};
}

std::pair<std::vector<ReasoningParser::Segment>, bool> ReasoningParser::finish() {
    std::vector<Segment> out;
    bool unterminated = false;
    switch (phase_) {
        case Phase::undecided:
            if (!Platform::trimWhitespace(buffer_).empty()) {
                producedAnswer_ = true;
                out.push_back(Segment::answer(buffer_));
            }
            phase_ = Phase::answer;
            break;
        case Phase::reasoning:
            emitReasoning(buffer_, true, out);
            unterminated = true;
            break;
        case Phase::answer:
            if (!buffer_.empty()) {
                producedAnswer_ = true;
                out.push_back(Segment::answer(buffer_));
            }
            break;
    }
    buffer_.clear();
    return {merged(std::move(out)), unterminated};
}

std::vector<ReasoningParser::Segment> ReasoningParser::merged(std::vector<Segment> segments) {
    std::vector<Segment> out;
    for (auto& s : segments) {
        if (!out.empty() && out.back().kind == s.kind)
            out.back().text += s.text;
        else
            out.push_back(std::move(s));
    }
    return out;
}

}  // namespace MLXRunnerProtocol
