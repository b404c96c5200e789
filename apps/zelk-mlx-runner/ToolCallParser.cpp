/*
 * Splits a streamed answer into text pieces and tool calls. Each chunk is appended to a buffer,
 * and the scanner for the chosen format takes out what is settled, leaving behind what may still
 * belong to a call. The buffer and two flags carry the state from chunk to chunk, so finish() has
 * to follow the last chunk to release the rest; it also resets the state for another answer. JSON
 * that does not read as a call comes out as text again, with its marker put back.
 */
#include "ToolCallParser.hpp"

#include "MLXRunnerProtocol/ReasoningParser.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace MLXRunner {

using MLXRunnerProtocol::LocalJSON;

namespace {

constexpr std::string_view tagOpen = "<tool_call>", tagClose = "</tool_call>";
constexpr std::string_view listMarker = "[TOOL_CALLS]";
constexpr std::string_view pythonTag = "<|python_tag|>";

}  // namespace

ToolCallParser::ToolCallParser(Format format) : format_(format) {}

// The order decides for a template that shows several markers: the tag pair wins over the list
// marker, and that over the python tag. The word "ipython" alone is enough for bare.
ToolCallParser::Format ToolCallParser::formatFor(std::string_view t) {
    if (t.find(tagOpen) != std::string_view::npos) return Format::tagged;
    if (t.find(listMarker) != std::string_view::npos) return Format::listed;
    if (t.find(pythonTag) != std::string_view::npos || t.find("ipython") != std::string_view::npos) return Format::bare;
    return Format::tagged;
}

// Only an object with a non-empty string as name counts as a call. An id that is not a string is
// dropped without rejecting the call.
std::optional<ParsedToolCall> ToolCallParser::callFrom(const LocalJSON& v) {
    if (!v.objectValue()) return std::nullopt;
    const LocalJSON* name = v["name"];
    if (!name || !name->stringValue() || name->stringValue()->empty()) return std::nullopt;
    ParsedToolCall call;
    call.name = std::string(*name->stringValue());
    if (const LocalJSON* id = v["id"]; id && id->stringValue()) call.id = std::string(*id->stringValue());
    const LocalJSON* args = v["arguments"];
    // Read only when the "arguments" key is absent: {"arguments": 3, "parameters": {"a": 1}} gives
    // empty arguments.
    if (!args) args = v["parameters"];
    call.arguments = LocalJSON(LocalJSON::Object{});
    // Arguments may also come as JSON text: the string "{\"a\": 1}" is parsed into an object,
    // while "[1]" or broken JSON leaves the empty object set above.
    if (args && args->objectValue()) call.arguments = *args;
    else if (args && args->stringValue())
        if (auto inner = LocalJSON::parse(*args->stringValue()); inner && inner->objectValue()) call.arguments = *inner;
    return call;
}

std::optional<ParsedToolCall> ToolCallParser::parseCall(std::string_view json) {
    auto v = LocalJSON::parse(json);
    return v ? callFrom(*v) : std::nullopt;
}

std::optional<std::vector<ParsedToolCall>> ToolCallParser::callsIn(std::string_view json) {
    auto v = LocalJSON::parse(Platform::trimWhitespace(json));
    if (!v) return std::nullopt;
    std::vector<ParsedToolCall> calls;
    if (const auto* items = v->arrayValue()) {
        for (const auto& item : *items) {
            auto c = callFrom(item);
            // One element that is no call rejects the whole list, so the caller can give the
            // answer back as text in one piece.
            if (!c) return std::nullopt;
            calls.push_back(std::move(*c));
        }
        // An empty array is no call either, so a bare answer of "[]" stays text.
        if (calls.empty()) return std::nullopt;
    } else if (auto c = callFrom(*v)) {
        calls.push_back(std::move(*c));
    } else {
        return std::nullopt;
    }
    return calls;
}

std::vector<ToolCallParser::Piece> ToolCallParser::consume(std::string_view text) {
    buffer_ += text;
    switch (format_) {
        case Format::tagged: return consumeTagged({});
        case Format::listed: return consumeListed({});
        case Format::bare: return consumeBare({});
    }
    return {};
}

// Loops because one chunk can hold several calls with text between them. It returns once the
// buffer has no complete opening tag, or an opened call has no closing tag yet.
std::vector<ToolCallParser::Piece> ToolCallParser::consumeTagged(std::vector<Piece> out) {
    for (;;) {
        if (!inside_) {
            const auto at = buffer_.find(tagOpen);
            if (at == std::string::npos) {
                // The end of the buffer may be the start of a tag cut by the chunk border: of "Hi
                // <tool", "Hi " passes and the last 5 characters wait for the next chunk.
                const auto hold = MLXRunnerProtocol::partialMarkerSuffix(buffer_, tagOpen);
                if (buffer_.size() > hold) out.push_back({buffer_.substr(0, buffer_.size() - hold), std::nullopt});
                buffer_.erase(0, buffer_.size() - hold);
                return out;
            }
            if (at > 0) out.push_back({buffer_.substr(0, at), std::nullopt});
            // The tag leaves the buffer here, so inside_ is the only record of it; finish() relies
            // on that to put it back.
            buffer_.erase(0, at + tagOpen.size());
            inside_ = true;
        }
        // The search covers all of the held body again, so a closing tag split over two chunks is
        // found once its end arrives.
        const auto end = buffer_.find(tagClose);
        if (end == std::string::npos) return out;
        const std::string body = buffer_.substr(0, end);
        if (auto call = parseCall(body)) out.push_back({{}, std::move(call)});
        else out.push_back({std::string(tagOpen) + body + std::string(tagClose), std::nullopt});
        buffer_.erase(0, end + tagClose.size());
        inside_ = false;
    }
}

// Before the marker, text passes; after it, everything is held for finish().
std::vector<ToolCallParser::Piece> ToolCallParser::consumeListed(std::vector<Piece> out) {
    if (inside_) return out;
    const auto at = buffer_.find(listMarker);
    if (at == std::string::npos) {
        const auto hold = MLXRunnerProtocol::partialMarkerSuffix(buffer_, listMarker);
        if (buffer_.size() > hold) out.push_back({buffer_.substr(0, buffer_.size() - hold), std::nullopt});
        buffer_.erase(0, buffer_.size() - hold);
        return out;
    }
    if (at > 0) out.push_back({buffer_.substr(0, at), std::nullopt});
    buffer_.erase(0, at + listMarker.size());
    inside_ = true;
    return out;
}

// An answer that starts (after white space) with "{", "[" or the python tag is held whole.
std::vector<ToolCallParser::Piece> ToolCallParser::consumeBare(std::vector<Piece> out) {
    if (!decided_) {
        const std::string_view t = Platform::trimWhitespace(buffer_);
        // White space alone settles nothing and stays in the buffer.
        if (t.empty()) return out;
        // Three outcomes: hold the answer, wait, or let it pass. "<|py" may still become the
        // python tag, so it waits; "<|x" cannot, so the answer is settled as text.
        if (t.front() == '{' || t.front() == '[') decided_ = inside_ = true;
        else if (t.size() < pythonTag.size() && pythonTag.substr(0, t.size()) == t) return out;
        else if (t.substr(0, pythonTag.size()) == pythonTag) decided_ = inside_ = true;
        else decided_ = true;
    }
    // Cleared after the move because a moved-from string has no specified content.
    if (!inside_) out.push_back({std::move(buffer_), std::nullopt}), buffer_.clear();
    return out;
}

std::vector<ToolCallParser::Piece> ToolCallParser::finish() {
    std::vector<Piece> out;
    std::string rest = std::move(buffer_);
    buffer_.clear();
    if (format_ == Format::tagged) {
        // The answer ended inside a call: its text goes out with the opening tag restored.
        if (inside_) rest = std::string(tagOpen) + rest;
    } else if (inside_) {
        std::string_view body = rest;
        if (format_ == Format::bare) {
            // Only the view is trimmed; rest keeps the white space and the tag, so a bare answer
            // that does not parse is returned exactly as held.
            body = Platform::trimWhitespace(body);
            if (body.substr(0, pythonTag.size()) == pythonTag) body.remove_prefix(pythonTag.size());
        }
        if (auto calls = callsIn(body)) {
            for (auto& c : *calls) out.push_back({{}, std::move(c)});
            rest.clear();
        } else if (format_ == Format::listed) {
            rest = std::string(listMarker) + rest;
        }
    }
    // Back to the starting state, so that the next consume() begins a new answer.
    inside_ = decided_ = false;
    if (!rest.empty()) out.push_back({std::move(rest), std::nullopt});
    return out;
}

}  // namespace MLXRunner
