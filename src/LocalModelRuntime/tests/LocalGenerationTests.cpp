// Requests checked against the loaded model, the options' JSON form, the summary's usage and answers
// folded from their events.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "LocalModelRuntime/LocalAIError.hpp"
#include "LocalModelRuntime/LocalGeneration.hpp"

namespace {

using namespace LocalModelRuntime;
namespace P = MLXRunnerProtocol;
using S = P::CapabilitySupport;
using F = P::WireResponseFormat;
using T = P::FamilyThinkingBehavior;

// The support levels come in the order tool calling, instructed JSON, constrained JSON. The tables
// below rely on that order, and as all three share one type, the compiler would not notice a swap.
P::WireLoadedModel model(S tools, S instructed, S constrained, T thinking = T::none) {
    P::WireLoadedModel m;
    m.modelID = "tiny";
    m.toolCalling = tools;
    m.jsonInstructed = instructed;
    m.jsonConstrained = constrained;
    m.thinking = thinking;
    return m;
}

// The tool has an empty object as its parameters, enough to make the request one with tools. A
// temperature left out stays unset rather than becoming zero, a difference that the temperature
// test depends on.
LocalGenerationRequest request(bool tools, F format, std::optional<double> temperature = std::nullopt, bool thinking = false) {
    LocalGenerationRequest r;
    if (tools) r.tools.push_back({"lookup", "Looks a value up.", P::LocalJSON::object({})});
    r.options.responseFormat = format;
    r.options.temperature = temperature;
    r.options.thinking = thinking;
    return r;
}

TEST(LocalGenerationRequest, SanitizedRefusesWhatTheModelCannotDoInOrder) {
    const std::string tools = "\u201ctiny\u201d has no tool-calling format in its chat template.";
    const std::string json = "\u201ctiny\u201d cannot be asked for JSON output.";
    const std::string thinks = "\u201ctiny\u201d always thinks before answering, so its output cannot be constrained to a JSON Schema.";
    const std::string both = "Schema-constrained output cannot be combined with tool definitions in one request.";
    // The last three rows fix the order of the checks, because each request breaks, or could
    // break, more than one rule. Missing tool support is reported first, then a model that cannot
    // constrain its output, and the clash between tools and a schema last. The rows also show that
    // bestEffort is too little for tools and for constrained output, but enough for instructed
    // JSON.
    const struct {
        LocalGenerationRequest request;
        P::WireLoadedModel model;
        std::string error;  // empty: passes
    } cases[] = {
        {request(true, F::text), model(S::bestEffort, S::supported, S::supported), tools},
        {request(true, F::text), model(S::supported, S::unsupported, S::unsupported), ""},
        {request(false, F::jsonInstructed), model(S::unsupported, S::bestEffort, S::unsupported), ""},
        {request(false, F::jsonInstructed), model(S::unsupported, S::unsupported, S::unsupported), json},
        {request(true, F::jsonConstrained), model(S::supported, S::supported, S::supported), both},
        {request(true, F::jsonConstrained), model(S::supported, S::supported, S::bestEffort), thinks},
        {request(true, F::jsonConstrained), model(S::unsupported, S::supported, S::supported), tools},
    };
    for (const auto& c : cases) {
        if (c.error.empty()) {
            // A request that passes must come back equal in every field. The rows that pass leave
            // the temperature unset and the model not thinking, so no adjustment is due.
            EXPECT_EQ(c.request.sanitized(c.model), c.request);
            continue;
        }
        try {
            (void)c.request.sanitized(c.model);
            // Reached only when nothing was thrown. ADD_FAILURE records the failure and lets the
            // loop go on to the remaining rows.
            ADD_FAILURE() << "passed, expected: " << c.error;
        } catch (const LocalAIError& e) {
            EXPECT_EQ(e.kind(), LocalAIError::Kind::unsupported);
            EXPECT_EQ(e.message(), c.error);
        }
    }
}

TEST(LocalGenerationRequest, TemperatureFloorForReasoningModels) {
    // With every capability supported no row can be refused, so the temperature is the one thing
    // under test.
    const auto plain = model(S::supported, S::supported, S::supported);
    // A temperature below 0.6 is raised to 0.6 when the model will think: it does so always, or it
    // can be switched and the request asks for it. So 0.2 becomes 0.6 in the first two rows and
    // stays 0.2 with thinking off. Constrained output on a switchable model keeps its 0.2 too, an
    // unset temperature is not filled in, and a model without thinking ignores the flag.
    const struct {
        T thinking;
        LocalGenerationRequest request;
        std::optional<double> temperature;
    } cases[] = {
        {T::alwaysOn, request(false, F::text, 0.2), 0.6},
        {T::toggleable, request(false, F::text, 0.2, true), 0.6},
        {T::toggleable, request(false, F::text, 0.2, false), 0.2},
        {T::toggleable, request(false, F::jsonConstrained, 0.2, true), 0.2},
        {T::alwaysOn, request(false, F::text), std::nullopt},
        {T::alwaysOn, request(false, F::text, 0.6), 0.6},
        {T::none, request(false, F::text, 0.1, true), 0.1},
    };
    for (const auto& c : cases) {
        auto m = plain;
        m.thinking = c.thinking;
        EXPECT_EQ(c.request.sanitized(m).options.temperature, c.temperature);
    }
}

TEST(LocalGenerationRequest, WirePayloadCarriesEveryField) {
    // Every field gets a value unlike its default, and the numbers differ from each other, so a
    // field that was dropped or copied from its neighbour shows up in the comparisons.
    LocalGenerationRequest r = request(true, F::jsonInstructed, 0.3, true);
    r.system = "Be brief.";
    r.messages.push_back({P::WireMessage::Role::user, "hi", {}, std::nullopt, std::nullopt});
    r.options.topP = 0.9, r.options.maxTokens = 12, r.options.stop = {"END"}, r.options.seed = 7;
    r.options.contextLength = 2048, r.sessionKey = "book-1";
    const auto w = r.wire();
    EXPECT_EQ(w.system, r.system);
    EXPECT_EQ(w.messages, r.messages);
    EXPECT_EQ(w.tools, r.tools);
    EXPECT_EQ(w.temperature, 0.3);
    EXPECT_EQ(w.topP, 0.9);
    EXPECT_EQ(w.maxTokens, 12);
    EXPECT_EQ(w.stop, r.options.stop);
    EXPECT_EQ(w.seed, 7u);
    EXPECT_EQ(w.contextLength, 2048);
    EXPECT_TRUE(w.thinking);
    EXPECT_EQ(w.responseFormat, F::jsonInstructed);
    EXPECT_EQ(w.sessionKey, "book-1");
}

TEST(LocalGenerationOptions, JSONWritesOnlyWhatIsSetAndRequiresTheFixedKeys) {
    // The dump lists the keys alphabetically, as nlohmann::json stores them by default. Optional
    // fields that are unset leave no key at all, not even a null, while these three are written
    // whatever their value.
    EXPECT_EQ(toJSON(LocalGenerationOptions{}).dump(), R"({"responseFormat":"text","stop":[],"thinking":false})");
    LocalGenerationOptions o;
    // The seed is the largest unsigned 64-bit number. It would not survive a detour through a
    // double or a signed integer, so the round trip proves that it keeps its full width.
    o.temperature = 0.5, o.maxTokens = 64, o.seed = 18446744073709551615ull, o.responseFormat = F::jsonConstrained;
    o.jsonSchema = P::LocalJSON::object({{"type", P::LocalJSON("object")}});
    EXPECT_EQ(optionsFromJSON(toJSON(o)), o);
    // Each text has a single flaw: no "thinking", no "responseFormat", and a format name that does
    // not exist. An unknown name must throw instead of falling back to plain text.
    for (const char* text : {R"({"stop":[],"responseFormat":"text"})", R"({"stop":[],"thinking":false})",
                             R"({"stop":[],"thinking":false,"responseFormat":"yaml"})"})
        EXPECT_ANY_THROW(optionsFromJSON(nlohmann::json::parse(text))) << text;
}

TEST(LocalTokenUsage, FromSummaryKeepsCachedTokensOnlyFromOne) {
    P::WireGenerationSummary s;
    s.promptTokens = 10, s.completionTokens = 4, s.reasoningTokens = 2, s.cachedPromptTokens = 0;
    // A cached count of zero is turned into an absent value, so the third field is empty here;
    // with 3 cached tokens, below, the number is kept. The braces give input, output, cached and
    // reasoning tokens in that order.
    EXPECT_EQ(LocalTokenUsage::from(s), (LocalTokenUsage{10, 4, std::nullopt, 2}));
    s.cachedPromptTokens = 3;
    EXPECT_EQ(LocalTokenUsage::from(s).cachedInputTokens, 3);
}

// Replays fixed events, then fails when told to.
struct Replay : LocalChatStreaming {
    std::vector<LocalStreamEvent> events;
    bool fail = false;
    void stream(const LocalGenerationRequest&, const LocalEventSink& sink, const CancelPoll&) override {
        for (const auto& e : events) sink(e);
        // Thrown after the events have gone out, so that collect meets a failure when it already
        // holds a partial answer.
        if (fail) throw LocalAIError(LocalAIError::Kind::runnerCrashed, "gone");
    }
};

TEST(LocalGenerationOutcome, CollectFoldsEventsAndPassesFailuresOn) {
    using E = LocalStreamEvent;
    Replay replay;
    // Without any event the outcome keeps its defaults, and the missing completion is not treated
    // as an error.
    EXPECT_EQ(replay.collect({}), LocalGenerationOutcome{});
    E usage;
    usage.kind = E::Kind::usage;
    usage.usage.outputTokens = 2;
    E call;
    call.kind = E::Kind::toolCallCompleted;
    call.toolCall = {"c1", "lookup", P::LocalJSON::object({})};
    // The text arrives in two pieces with reasoning and a tool call between them, so "ab" shows
    // that pieces are joined across other events. The "{}" of the tool-call delta must end up in
    // neither the text nor the reasoning; the call itself is taken from the completed event.
    replay.events = {E::started({"tiny", "llama.cpp"}), E::delta(E::Kind::textDelta, "a"),
                     E::delta(E::Kind::reasoningSummaryDelta, "hm"), E::delta(E::Kind::toolCallDelta, "{}"),
                     call, E::delta(E::Kind::textDelta, "b"), usage, E::completed(LocalStopReason::maxTokens)};
    const auto outcome = replay.collect({});
    EXPECT_EQ(outcome.text, "ab");
    EXPECT_EQ(outcome.reasoning, "hm");
    EXPECT_EQ(outcome.toolCalls, std::vector{call.toolCall});
    EXPECT_EQ(outcome.usage, usage.usage);
    EXPECT_EQ(outcome.stopReason, LocalStopReason::maxTokens);
    EXPECT_TRUE(replay.events.back().isTerminal());
    replay.fail = true;
    // All events, the completion included, are delivered before the error this time. collect must
    // still throw rather than return the outcome it has gathered.
    EXPECT_THROW(replay.collect({}), LocalAIError);
}

}  // namespace
