/*
 * Represents one event of a streamed answer as a variant of small structs, one for each kind of
 * event. Producers build events through the static factories, and consumers test or read them with
 * is and as, or visit value directly. isTerminal tells a reading loop when the answer has ended,
 * either by completion or by an error.
 */
#pragma once

// One event of a streamed answer.

#include <string>
#include <variant>

#include "HalyxCore/Domain/Messages.hpp"
#include "HalyxCore/Domain/TokenUsage.hpp"
#include "HalyxCore/Errors/HalyxError.hpp"

namespace HalyxCore {

struct StreamEvent {
    struct MessageStarted {
        MessageStart start;
        friend bool operator==(const MessageStarted&, const MessageStarted&) = default;
    };
    struct TextDelta {
        std::string text;
        friend bool operator==(const TextDelta&, const TextDelta&) = default;
    };
    // Has the same shape as TextDelta but is a separate type, which is what lets the variant keep
    // reasoning text apart from answer text.
    struct ReasoningSummaryDelta {
        std::string text;
        friend bool operator==(const ReasoningSummaryDelta&, const ReasoningSummaryDelta&) = default;
    };
    struct ToolCallStarted {
        std::string id, name;
        friend bool operator==(const ToolCallStarted&, const ToolCallStarted&) = default;
    };
    // Carries a piece of the arguments and no tool name, so a consumer needing the name has to
    // match the id with that of a ToolCallStarted.
    struct ToolCallDelta {
        std::string id, argumentsFragment;
        friend bool operator==(const ToolCallDelta&, const ToolCallDelta&) = default;
    };
    struct ToolCallCompleted {
        ToolCall call;
        friend bool operator==(const ToolCallCompleted&, const ToolCallCompleted&) = default;
    };
    struct Usage {
        TokenUsage usage;
        friend bool operator==(const Usage&, const Usage&) = default;
    };
    struct MessageCompleted {
        StopReason reason;
        friend bool operator==(const MessageCompleted&, const MessageCompleted&) = default;
    };
    struct Error {
        HalyxError error;
        friend bool operator==(const Error&, const Error&) = default;
    };
    using Value = std::variant<MessageStarted, TextDelta, ReasoningSummaryDelta, ToolCallStarted, ToolCallDelta,
                               ToolCallCompleted, Usage, MessageCompleted, Error>;
    // A value-initialized event holds MessageStarted, the first alternative, so reordering the
    // variant would change that default.
    Value value;

    static StreamEvent messageStarted(MessageStart s = {}) { return {MessageStarted{std::move(s)}}; }
    static StreamEvent textDelta(std::string t) { return {TextDelta{std::move(t)}}; }
    static StreamEvent reasoningSummaryDelta(std::string t) { return {ReasoningSummaryDelta{std::move(t)}}; }
    static StreamEvent toolCallStarted(std::string id, std::string name) {
        return {ToolCallStarted{std::move(id), std::move(name)}};
    }
    static StreamEvent toolCallDelta(std::string id, std::string fragment) {
        return {ToolCallDelta{std::move(id), std::move(fragment)}};
    }
    static StreamEvent toolCallCompleted(ToolCall c) { return {ToolCallCompleted{std::move(c)}}; }
    static StreamEvent usage(TokenUsage u) { return {Usage{std::move(u)}}; }
    static StreamEvent messageCompleted(StopReason r) { return {MessageCompleted{r}}; }
    static StreamEvent error(HalyxError e) { return {Error{std::move(e)}}; }

    // Gives null when another kind is held. The pointer refers into this event, so it must not be
    // used after the event is destroyed or value is given another kind.
    template <class T>
    const T* as() const noexcept {
        return std::get_if<T>(&value);
    }
    template <class T>
    bool is() const noexcept {
        return std::holds_alternative<T>(value);
    }
    // Usage and ToolCallCompleted do not count as an end, so a loop must keep reading after them.
    bool isTerminal() const noexcept { return is<MessageCompleted>() || is<Error>(); }
    friend bool operator==(const StreamEvent&, const StreamEvent&) = default;
};

}  // namespace HalyxCore
