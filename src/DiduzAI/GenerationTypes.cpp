/*
 * Builds the text and JSON forms of generation data: tool names for structured output, refusals
 * with ready user messages, and one JSON object per stream event. A refusal factory pairs a kind
 * with a model-layer error, so callers can branch on the kind and show the error's message. Stream
 * events enter through json(), which picks the matching Coder overload for the variant held. The
 * estimate functions at the end go through position memos kept inside the object, so repeated
 * calls on one object can reuse earlier results.
 */
#include "DiduzAI/GenerationTypes.hpp"

#include <functional>

#include "Platform/Text/Unicode.hpp"

namespace DiduzAI {

using HalyxCore::CostEstimate;
using HalyxCore::HalyxError;
using HalyxCore::JSONValue;

// Works on user-perceived characters, not bytes, so an accented letter of two or more bytes
// becomes one underscore. For example "Déjà 2" gives "emit_d_j__2". The limit of 48 excludes the
// five-character prefix, so a result has at most 53 characters. Names that differ only in replaced
// characters give the same tool name.
std::string StructuredOutputSpec::toolName() const {
    const std::string lower = Platform::toLower(name);
    const auto bounds = Platform::graphemeBoundaries(lower);
    std::string out = "emit_";
    // Each character spans two neighbouring boundaries, hence i + 1; written this way, the test
    // also holds for an empty boundary list, where size() - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < bounds.size() && i < 48; ++i) {
        const std::string_view g(lower.data() + bounds[i], bounds[i + 1] - bounds[i]);
        // The size test comes first so that a plain letter followed by a combining mark is
        // replaced as a whole and not cut down to its first byte.
        const bool keep = g.size() == 1 && ((g[0] >= 'a' && g[0] <= 'z') || (g[0] >= '0' && g[0] <= '9'));
        out += keep ? g[0] : '_';
    }
    return out;
}

std::string_view rawValue(StructuredOutputSpec::Strategy s) noexcept {
    return s == StructuredOutputSpec::Strategy::toolCall ? "toolCall" : "jsonText";
}

// Inverse of rawValue. The match is exact and case-sensitive, so "toolcall" gives nullopt and the
// caller has to decide what that means.
std::optional<StructuredOutputSpec::Strategy> strategyFromRaw(std::string_view text) noexcept {
    if (text == "toolCall") return StructuredOutputSpec::Strategy::toolCall;
    if (text == "jsonText") return StructuredOutputSpec::Strategy::jsonText;
    return std::nullopt;
}

namespace {
// Shared by budgetExceeded and costUnknown: both become an invalidRequest error, and this common
// opening marks them as budget refusals within the message text.
constexpr std::string_view budgetPrefix = "Cost budget:";
std::string quoted(const std::string& modelID) { return "\u201C" + modelID + "\u201D"; }
}  // namespace

GenerationRefusal GenerationRefusal::providerDisabled(ProviderIdentity identity) {
    return {Kind::providerDisabled, HalyxError::forbidden(std::string(HalyxCore::displayName(identity.kind)) +
                                                          " is turned off in the AI settings.")};
}
GenerationRefusal GenerationRefusal::missingCredential(HalyxCore::ProviderKind kind) {
    return {Kind::missingCredential, HalyxError::missingCredential(kind)};
}
GenerationRefusal GenerationRefusal::endpointNotConfigured(std::optional<std::string>) {
    return {Kind::endpointNotConfigured,
            HalyxError::invalidRequest("This custom endpoint is no longer configured. Add it again in the AI settings.")};
}
// The message is taken before the refusal is moved into privacy_, since a moved-from object could
// no longer supply it. No other factory fills privacy_, so privacyRefusal() has a value just for
// this kind.
GenerationRefusal GenerationRefusal::privacy(PrivacyRefusal refusal) {
    GenerationRefusal r(Kind::privacy, HalyxError::forbidden(refusal.message()));
    r.privacy_ = std::move(refusal);
    return r;
}
GenerationRefusal GenerationRefusal::toolsUnsupported(HalyxCore::ModelRef model) {
    return {Kind::toolsUnsupported,
            HalyxError::unsupported(quoted(model.modelID) + " does not support tools, which this request needs.")};
}
GenerationRefusal GenerationRefusal::contextTooLong(std::int64_t estimatedTokens, std::int64_t budget) {
    return {Kind::contextTooLong, HalyxError::contextTooLong("The request needs about " + std::to_string(estimatedTokens) +
                                                             " tokens; " + std::to_string(budget) +
                                                             " fit in this model's context window.")};
}
GenerationRefusal GenerationRefusal::budgetExceeded(double estimatedUSD, double budget) {
    return {Kind::budgetExceeded,
            HalyxError::invalidRequest(std::string(budgetPrefix) + " The estimated cost (" + CostEstimate::format(estimatedUSD) +
                                       ") is above the budget of " + CostEstimate::format(budget) + " for this request.")};
}
// Differs from budgetExceeded in that there is no estimate to compare: the message names the model
// instead of two amounts.
GenerationRefusal GenerationRefusal::costUnknown(HalyxCore::ModelRef model) {
    return {Kind::costUnknown,
            HalyxError::invalidRequest(std::string(budgetPrefix) + " " + quoted(model.modelID) +
                                       " has no published price, so the budget for this request cannot be enforced.")};
}
GenerationRefusal GenerationRefusal::noModelSelected() {
    return {Kind::noModelSelected, HalyxError::invalidRequest("No model is selected. Choose one in the AI settings.")};
}

namespace StreamEventCoding {

namespace {

// Keeps the key in the object when a value is absent, and keeps zero apart from absent: an engaged
// 0 stays 0, an empty optional becomes null.
template <class T>
JSONValue orNull(const std::optional<T>& v) {
    return v ? JSONValue(*v) : JSONValue(nullptr);
}

// Visitor with one overload per event type. std::visit must be able to call it for every
// alternative of the variant, so a new event type without a usable overload stops the build
// instead of being dropped at run time.
struct Coder {
    JSONValue operator()(const HalyxCore::StreamEvent::MessageStarted& e) const {
        return JSONValue::object({{"type", "message_started"},
                                  {"response_id", orNull(e.start.responseID)},
                                  {"model", orNull(e.start.reportedModel)},
                                  {"served_by", orNull(e.start.servedBy)}});
    }
    JSONValue operator()(const HalyxCore::StreamEvent::TextDelta& e) const {
        return JSONValue::object({{"type", "text_delta"}, {"text", e.text}});
    }
    JSONValue operator()(const HalyxCore::StreamEvent::ReasoningSummaryDelta& e) const {
        return JSONValue::object({{"type", "reasoning_summary_delta"}, {"text", e.text}});
    }
    JSONValue operator()(const HalyxCore::StreamEvent::ToolCallStarted& e) const {
        return JSONValue::object({{"type", "tool_call_started"}, {"id", e.id}, {"name", e.name}});
    }
    // The fragment is passed on without parsing, as a piece need not be valid JSON by itself. The
    // id is also present in the started and completed objects, which lets a reader group the
    // pieces.
    JSONValue operator()(const HalyxCore::StreamEvent::ToolCallDelta& e) const {
        return JSONValue::object({{"type", "tool_call_delta"}, {"id", e.id}, {"arguments_fragment", e.argumentsFragment}});
    }
    JSONValue operator()(const HalyxCore::StreamEvent::ToolCallCompleted& e) const {
        return JSONValue::object({{"type", "tool_call_completed"},
                                  {"id", e.call.id},
                                  {"name", e.call.name},
                                  {"arguments", e.call.arguments},
                                  {"provider_state", orNull(e.call.providerState)}});
    }
    // Counts the provider did not report come out as null, so a reader must not add them up as if
    // they were zero.
    JSONValue operator()(const HalyxCore::StreamEvent::Usage& e) const {
        const auto& u = e.usage;
        return JSONValue::object({{"type", "usage"},
                                  {"input_tokens", orNull(u.inputTokens)},
                                  {"output_tokens", orNull(u.outputTokens)},
                                  {"cached_input_tokens", orNull(u.cachedInputTokens)},
                                  {"cache_write_tokens", orNull(u.cacheWriteTokens)},
                                  {"reasoning_tokens", orNull(u.reasoningTokens)},
                                  {"reported_cost_usd", orNull(u.reportedCostUSD)}});
    }
    JSONValue operator()(const HalyxCore::StreamEvent::MessageCompleted& e) const {
        return JSONValue::object({{"type", "message_completed"}, {"stop_reason", HalyxCore::rawValue(e.reason)}});
    }
    // Reduces the error to display texts and a retry hint; its kind is not part of the object.
    JSONValue operator()(const HalyxCore::StreamEvent::Error& e) const {
        return JSONValue::object({{"type", "error"},
                                  {"title", e.error.title()},
                                  {"message", e.error.message()},
                                  {"transient", e.error.isTransient()}});
    }
};

}  // namespace

JSONValue json(const HalyxCore::StreamEvent& event) { return std::visit(Coder{}, event.value); }

}  // namespace StreamEventCoding

// The first lambda decides whether the kept message still matches, the second computes a new
// estimate. Matching uses sameText, so a message edited at the same position is not served the old
// number.
std::int64_t MessageEstimates::estimate(std::size_t position, const HalyxCore::PromptMessage& message) {
    return memo_.get(
        position, message, [](const auto& kept, const auto& m) { return HalyxCore::sameText(kept, m); },
        [](const auto& m) { return HalyxCore::TokenEstimator::estimate(m); });
}

// Position 0 is used for every text, so this memo works as a single slot, separate from the
// messages and unaffected by their positions.
std::int64_t MessageEstimates::system(const std::string& text) {
    return system_.get(0, text, std::equal_to<>(), [](const std::string& t) { return HalyxCore::TokenEstimator::estimate(t); });
}

}  // namespace DiduzAI
