/*
 * Covers the Gemini provider from stream decoding to whole requests. The decoder turns JSON chunks
 * into stream events and puts thought signatures into a ThoughtSignatureStore; the request builder
 * reads that same store to send each signature back with its tool call, so several tests pass one
 * store through both steps. Static functions for settings, model info and failure repair are
 * tested on plain JSON. The last two tests run the provider against a fake server to check
 * retries, paging, headers and a stream that ends too early.
 */
#include <atomic>

#include <gtest/gtest.h>

#include "HalyxCore/Budget/Budget.hpp"
#include "HalyxCore/Transport/CurlTransport.hpp"
#include "HalyxCore/tests/support/HalyxTesting.hpp"
#include "HalyxProviders/Gemini/GeminiProvider.hpp"

using namespace HalyxProviders;
using HalyxCore::GenerationRequest;
using HalyxCore::PromptMessage;
using HalyxCore::ReasoningEffort;
using HalyxCore::StopReason;
using namespace HalyxTest;
using E = HalyxCore::StreamEvent;

namespace {

// Feeds the chunks to a fresh decoder, so call numbering restarts on each use, while signatures
// outlive it in the caller's store. An exception from consume() passes through and the events
// gathered so far are lost.
std::vector<E> decode(const std::vector<std::string>& chunks, ThoughtSignatureStore& store) {
    GeminiStreamDecoder d("gemini-x", store);
    std::vector<E> out;
    for (const auto& c : chunks)
        for (auto& e : d.consume(c)) out.push_back(std::move(e));
    return out;
}

}  // namespace

TEST(GeminiStreamDecoder, DecodesCallsThoughtsUsageAndTheEnd) {
    ThoughtSignatureStore store;
    // The padded "[DONE]" and the empty chunk produce no events, since the first event is the
    // start message from the third chunk.
    auto events = decode({"  [DONE] ", "",
                          R"({"responseId":"R","modelVersion":"gemini-x-001","usageMetadata":{"promptTokenCount":5},
                              "candidates":[{"content":{"parts":[{"text":"hm","thought":true},{"text":"hi"},
                                {"functionCall":{"name":"a","args":{"q":1}},"thoughtSignature":"SIG"},
                                {"functionCall":{"name":"b"}}]}}]})",
                          R"({"usageMetadata":{"promptTokenCount":6,"candidatesTokenCount":3,"thoughtsTokenCount":2},
                              "candidates":[{"content":{"parts":[{"functionCall":{"id":"own","name":"c"}},{"functionCall":{"name":"d"}}]},
                              "finishReason":"STOP"}]})",
                          R"({"candidates":[{"content":{"parts":[{"text":"late"}]}}]})"},
                         store);
    EXPECT_EQ(events.front(), E::messageStarted({"R", "gemini-x-001", {}}));
    EXPECT_EQ(only<E::ReasoningSummaryDelta>(events).at(0).text, "hm");
    // The "late" text comes after the finish reason and is ignored, so "hi" is the single text
    // delta.
    EXPECT_EQ(only<E::TextDelta>(events).size(), 1u);
    const auto calls = only<E::ToolCallCompleted>(events);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].call.id, "gemini-call-R-0");
    EXPECT_EQ(calls[1].call.id, "gemini-call-R-1");
    EXPECT_EQ(calls[2].call.id, "own");
    // The index counts calls that bring their own id too: "own" uses up number 2, so the next
    // generated id ends in 3. Numbering also runs on across chunks.
    EXPECT_EQ(calls[3].call.id, "gemini-call-R-3");
    EXPECT_EQ(calls[0].call.providerState, JSONValue::object({{"format", "gemini.thoughtSignature"}, {"payload", "SIG"}}));
    EXPECT_EQ(store.signature("gemini-call-R-0"), "SIG");
    // The later usage replaces the earlier one, so the prompt is 6 and not 5 or 11. Output is 3
    // candidate tokens + 2 thought tokens = 5, with the 2 also reported on their own.
    EXPECT_EQ(only<E::Usage>(events).at(0).usage, HalyxCore::TokenUsage::make(6, 5, {}, {}, 2));
    EXPECT_EQ(events.end()[-2].as<E::Usage>() != nullptr, true);  // usage just before the end
    // The model said STOP, but because calls were made the turn ends as toolCalls.
    EXPECT_EQ(events.back(), E::messageCompleted(StopReason::toolCalls));

    events = decode({R"({"promptFeedback":{"blockReason":"SAFETY"}})"}, store);
    // A blocked prompt has no candidates and no finish reason, yet the stream must still end with
    // a completion.
    EXPECT_EQ(events.back(), E::messageCompleted(StopReason::contentFilter));
    events = decode({R"({"candidates":[{"content":{"parts":[{"functionCall":{"name":"x"}}]}}]})"}, store);
    // Without a responseId the generated id uses "r" in its place.
    EXPECT_EQ(only<E::ToolCallCompleted>(events).at(0).call.id, "gemini-call-r-0");
}

TEST(GeminiStreamDecoder, ErrorsAndTheSignatureStoreBounds) {
    ThoughtSignatureStore store;
    try {
        decode({R"({"error":{"code":429,"message":"billing issue","details":[{"retryDelay":"3s"}]}})"}, store);
        ADD_FAILURE();
    } catch (const HalyxError& e) {
        // The code 429 decides the kind, not the word "billing" in the message. The delay "3s" is
        // read as 3.0 seconds.
        EXPECT_EQ(e.kind(), HalyxError::Case::rateLimited);
        EXPECT_EQ(e.retryAfter(), 3.0);
    }
    try {
        decode({R"({"error":{"message":"odd"}})"}, store);
        ADD_FAILURE();
    } catch (const HalyxError& e) {
        // An error object without a code is treated as status 500.
        EXPECT_EQ(e.status(), 500);
    }
    try {
        decode({R"({"candidates":[{"finishReason":"MALFORMED_FUNCTION_CALL"}]})"}, store);
        ADD_FAILURE();
    } catch (const HalyxError& e) {
        EXPECT_EQ(*e.text(), "the model produced a tool call the provider could not use (malformed_function_call)");
    }
    EXPECT_THROW(decode({"{nope"}, store), HalyxError);

    // store() takes the signature first and the id second. The 513th distinct id pushes out the
    // oldest, id0.
    for (int i = 0; i < 513; ++i) store.store("s" + std::to_string(i), "id" + std::to_string(i));
    EXPECT_FALSE(store.signature("id0"));
    store.store("again", "id1");
    store.store("new", "idNew");
    EXPECT_FALSE(store.signature("id1"));  // a replaced signature kept its place in the order
}

// A signature is kept whatever its length, even one too large for the call's provider state, and a later
// signature for the same id replaces the earlier one: the next request replays the signature the model
// gave last, never a stale or made-up one.
TEST(GeminiStreamDecoder, KeepsEverySignatureAndReplaysTheLatestForItsCall) {
    // The signature is pasted into the JSON without escaping, so the fill characters must be ones
    // that need none.
    const auto answer = [](const std::string& signature) {
        return R"({"responseId":"R","candidates":[{"content":{"parts":[{"functionCall":{"id":"g_big","name":"f"},
                   "thoughtSignature":")" +
               signature + R"("}]},"finishReason":"STOP"}]})";
    };
    // Lengths go up and down so that a short signature also replaces a long one and the reverse.
    // Each turn has its own fill, so a leftover from an earlier turn cannot compare equal.
    const struct {
        std::size_t length;
        char fill;
    } turns[] = {{300'000, 'X'}, {262'000, 'A'}, {262'200, 'B'}, {262'144, 'C'}, {16, 'D'}, {1'000'000, 'E'}};
    // Declared outside the loop on purpose: replacing an earlier signature can be seen only if the
    // turns share one store.
    ThoughtSignatureStore store;
    for (const auto& turn : turns) {
        const std::string signature(turn.length, turn.fill);
        const auto calls = only<E::ToolCallCompleted>(decode({answer(signature)}, store));
        ASSERT_EQ(calls.size(), 1u);
        const auto& call = calls[0].call;
        const std::string what = std::to_string(turn.length) + " x " + turn.fill;
        // Compared whole, reported by length: a failure must not print a quarter of a megabyte.
        const auto stored = store.signature("g_big");
        EXPECT_EQ(stored ? stored->size() : 0, turn.length) << what << ": kept";
        EXPECT_TRUE(stored == signature) << what << ": the latest replaces the earlier one";
        // The state carries the signature only where it fits; the store holds it either way.
        const auto state = ProviderState::make(geminiSignatureFormat, JSONValue(signature));
        // The expected state is built by the same factory, so the test follows its size limit
        // without repeating it. Presence is compared first, then the content.
        EXPECT_EQ(call.providerState.has_value(), state.has_value()) << what;
        EXPECT_TRUE(call.providerState == state) << what;
        const auto replayed =
            GeminiProvider::contents({PromptMessage::user("hi"), PromptMessage::assistant("", {call}),
                                      PromptMessage::tool("done", "g_big", "f", false)},
                                     store);
        // Index 1 is the assistant turn, after the user message. Where the call carries no state,
        // the signature sent here has to come from the store.
        const auto* sent = (*replayed.at(1)["parts"]->at(0))["thoughtSignature"];
        ASSERT_TRUE(sent && sent->stringValue()) << what;
        EXPECT_EQ(sent->stringValue()->size(), turn.length) << what << ": replayed";
        EXPECT_TRUE(*sent->stringValue() == signature) << what << ": replayed as the model gave it";
    }
}

namespace {

// The smallest usable request: a model and one user message. Tests add to it, so a user message
// pushed next follows another user message.
GenerationRequest request(const char* model) {
    GenerationRequest r;
    r.model = HalyxCore::ModelRef(HalyxCore::ProviderKind::google, model);
    r.messages = {PromptMessage::user("hi")};
    return r;
}

}  // namespace

TEST(GeminiProvider, BuildsContentsAndSettings) {
    ThoughtSignatureStore store;
    store.store("STORED", "c2");
    auto r = request("gemini-2.5-pro");
    // Only whitespace, so no system instruction may be sent.
    r.system = "  \n";
    r.parameters.stop = {"1", "2", "3", "4", "5", "6", "7"};
    // This model's thinking is not switched off entirely: "off" becomes a budget of 128, while the
    // flash model further down gets 0.
    r.parameters.reasoning = ReasoningEffort::off;
    r.messages.push_back(PromptMessage::user("again"));
    // Neither call has a provider state. The first also has no stored signature and gets the
    // placeholder; the second finds "STORED" under c2, and its argument 3, not being an object, is
    // sent as an empty one.
    r.messages.push_back(PromptMessage::assistant("", {{"gemini-call-R-0", "f", JSONValue::object({}), std::nullopt},
                                                       {"c2", "g", JSONValue(3), std::nullopt}}));
    r.messages.push_back(PromptMessage::tool("done", "gemini-call-R-0", "f", false));
    auto body = GeminiProvider::body(r, store);
    EXPECT_FALSE(body.contains("systemInstruction"));
    const auto& config = body.at("generationConfig");
    // Seven stop sequences were asked for; the list is cut to five.
    EXPECT_EQ(config["stopSequences"]->arrayValue()->size(), 5u);
    EXPECT_EQ(*config["thinkingConfig"], JSONValue::object({{"thinkingBudget", 128}}));
    const auto& turns = *body.at("contents").arrayValue();
    ASSERT_EQ(turns.size(), 3u);
    EXPECT_EQ(turns[0]["parts"]->arrayValue()->size(), 2u);  // two user messages, one turn
    const auto& calls = *turns[1]["parts"]->arrayValue();
    // An id made up by the decoder is not sent back, neither in the call nor in the matching
    // function response.
    EXPECT_FALSE((*calls[0]["functionCall"])["id"]);
    EXPECT_EQ(*calls[0]["thoughtSignature"], JSONValue(std::string(GeminiProvider::placeholderSignature)));
    EXPECT_EQ(*calls[1]["thoughtSignature"], JSONValue("STORED"));
    EXPECT_EQ(*(*calls[1]["functionCall"])["args"], JSONValue(JSONValue::Object{}));
    EXPECT_FALSE((*(*turns[2]["parts"]->at(0))["functionResponse"])["id"]);

    EXPECT_EQ(GeminiProvider::thinkingConfig(ReasoningEffort::off, "gemini-2.5-flash"), JSONValue::object({{"thinkingBudget", 0}}));
    // The Gemini 3 id is set by level instead of budget, and its lowest choice is "minimal". A
    // model outside these families gets no thinking settings at all, even for high.
    EXPECT_EQ(GeminiProvider::thinkingConfig(ReasoningEffort::off, "gemini-3-flash-preview"),
              JSONValue::object({{"thinkingLevel", "minimal"}}));
    EXPECT_FALSE(GeminiProvider::thinkingConfig(ReasoningEffort::high, "learnlm-2"));
    EXPECT_FALSE(GeminiProvider::isTextModel("gemini-2.5-flash-preview-tts"));
}

TEST(GeminiProvider, ListedModelsKeepTheSamplingSettingsAsked) {
    // The listing's generation methods say nothing about which request parameters a model takes, so a listed
    // model must not make the negotiation drop temperature, top-p, seed or stop sequences.
    const auto listed = JSONValue::parse(R"({"name":"models/gemini-2.5-pro","thinking":true,
        "supportedGenerationMethods":["generateContent","countTokens","createCachedContent"]})").value();
    const auto info = GeminiProvider::modelInfo(listed, HalyxCore::Date{});
    ASSERT_TRUE(info);
    // Unset means unknown, not empty: the negotiator then leaves the settings alone and adds no
    // notes.
    EXPECT_FALSE(info->supportedParameters);
    HalyxCore::GenerationParameters asked;
    asked.temperature = 0.3;
    asked.topP = 0.8;
    asked.seed = 7;
    asked.stop = {"END"};
    const auto fitted = HalyxCore::ParameterNegotiator::negotiate(asked, {}, false, *info);
    EXPECT_EQ(fitted.parameters, asked);
    EXPECT_TRUE(fitted.notes.empty()) << fitted.notes.front();

    auto r = request("gemini-2.5-pro");
    r.parameters = fitted.parameters;
    ThoughtSignatureStore store;
    const auto config = GeminiProvider::body(r, store).at("generationConfig");
    EXPECT_EQ(*config["temperature"], JSONValue(0.3));
    EXPECT_EQ(*config["topP"], JSONValue(0.8));
    EXPECT_EQ(*config["seed"], JSONValue(7));
    EXPECT_EQ(*config["stopSequences"], JSONValue::array({"END"}));

    // Without generateContent among its methods a model is not listed.
    EXPECT_FALSE(GeminiProvider::modelInfo(JSONValue::parse(R"({"name":"models/embed","supportedGenerationMethods":["embedContent"]})").value(),
                                           HalyxCore::Date{}));
}

TEST(GeminiProvider, NormalisesAndRepairsFailures) {
    ProviderHTTP::Failure f;
    f.status = 400;
    f.body.message = "API key not valid. Please pass a valid API key.";
    // A rejected key arrives as status 400; normalize() has to change the status before the
    // mapping, which is given nothing else to go by.
    EXPECT_EQ(HalyxCore::mapHTTPError(GeminiProvider::normalize(f).status, {}, {}, {}, {}).kind(), HalyxError::Case::unauthorized);
    // adjust() repairs this body in place, and its result says whether anything was changed. The
    // checks below build on each other, so their order matters.
    JSONValue::Object body{{"generationConfig", JSONValue::object({{"thinkingConfig", JSONValue::object({{"thinkingLevel", "minimal"}})},
                                                                   {"seed", 1}})}};
    f.body.message = "Thinking level minimal is not supported for this model";
    EXPECT_TRUE(GeminiProvider::adjust(f, body));
    // A rejected "minimal" is raised to "low" instead of being dropped.
    EXPECT_EQ(*body.at("generationConfig")["thinkingConfig"], JSONValue::object({{"thinkingLevel", "low"}}));
    f.body.message = "Invalid JSON payload received. Unknown name \"seed\"";
    EXPECT_TRUE(GeminiProvider::adjust(f, body));
    // The field to remove is read from the quoted name in the message.
    EXPECT_FALSE(body.at("generationConfig")["seed"]);
    f.body.message = "something else";
    // An unrecognised message returns false, which tells the caller that another attempt with this
    // body is pointless.
    EXPECT_FALSE(GeminiProvider::adjust(f, body));

    // Thinking settings without a level (what a request without a reasoning choice sends) go as a whole; with
    // nothing else asked the settings go too.
    JSONValue::Object plain{{"generationConfig", JSONValue::object({{"thinkingConfig", JSONValue::object({{"includeThoughts", true}})}})}};
    f.body.message = "Thinking is not supported by this model.";
    EXPECT_TRUE(GeminiProvider::adjust(f, plain));
    EXPECT_FALSE(plain.contains("generationConfig"));
}

namespace {
const std::string key = "AIzaSy" + std::string(33, 'K');
}

TEST(GeminiProvider, StreamsAndListsAgainstAFakeServer) {
    // Atomic, so the handler may count on a different thread from the one that reads the value in
    // the test.
    std::atomic<int> calls{0};
    FakeHTTPServer server([&](const RecordedRequest& r, Reply& reply) {
        if (r.target.starts_with("/v1beta/models?")) {
            // This answer has a next page token every time, so paging can end only through the
            // provider's own limit. Of its three models one remains: speech output and embedding
            // are filtered out.
            return (void)reply.respond(200, R"({"models":[{"name":"models/gemini-2.5-flash","supportedGenerationMethods":["generateContent"],"inputTokenLimit":1048576},
                                                         {"name":"models/gemini-2.5-flash-preview-tts","supportedGenerationMethods":["generateContent"]},
                                                         {"name":"models/embed","supportedGenerationMethods":["embedContent"]}],"nextPageToken":"more"})");
        }
        if (r.target != "/v1beta/models/gemini-3-flash-preview:streamGenerateContent?alt=sse") return (void)reply.respond(404, "{}");
        // Four rejections come before a success, so a provider that kept retrying would reach the
        // good answer and fail the test.
        if (++calls < 5) return (void)reply.respond(400, R"({"error":{"code":400,"message":"Thinking level is not supported"}})");
        reply.head(200);
        reply.write(HalyxTest::sseBody({R"({"candidates":[{"content":{"parts":[{"text":"ok"}]},"finishReason":"STOP"}]})"}));
    });
    GeminiProvider provider(std::make_shared<HalyxCore::CurlTransport>(), [] { return std::optional(key); }, nullptr,
                            server.baseURL() + "/v1beta");
    auto r = request("gemini-3-flash-preview");
    r.parameters.reasoning = ReasoningEffort::high;
    // Keeps a setting beside the thinking ones. The server's message never names it, so it must
    // not be removed as a further repair.
    r.parameters.seed = 4;
    auto s = provider.stream(r);
    try {
        while (s.next()) {
        }
        ADD_FAILURE() << "four rejections should end the stream";
    } catch (const HalyxError& e) {
        EXPECT_EQ(e.kind(), HalyxError::Case::invalidRequest);
    }
    EXPECT_EQ(calls, 2);  // the thinking settings went after one repair; the second rejection had nothing left to fix
    // The key travels in the header and must not show up in the URL.
    EXPECT_EQ(server.requests().back().header("x-goog-api-key"), key);
    EXPECT_EQ(server.requests().back().target.find("key="), std::string::npos);

    const auto models = provider.listModels();
    // Two streaming attempts came first, then twenty listing requests. Each page yields one model,
    // and repeats across pages are kept, which gives 20.
    EXPECT_EQ(server.requestCount(), 2u + 20u);  // at most twenty pages
    ASSERT_EQ(models.size(), 20u);
    EXPECT_EQ(models[0].ref.modelID, "gemini-2.5-flash");
    EXPECT_TRUE(models[0].pricing);

    // An id with path parts must end as modelNotFound. Creating the stream is inside the try as
    // well, so it does not matter which call throws.
    auto bad = request("models/../x");
    try {
        auto failing = provider.stream(bad);
        while (failing.next()) {
        }
        ADD_FAILURE();
    } catch (const HalyxError& e) {
        EXPECT_EQ(e.kind(), HalyxError::Case::modelNotFound);
    }
}

TEST(GeminiProvider, CompletesAStreamAndSpotsATruncatedOne) {
    FakeHTTPServer server([](const RecordedRequest& r, Reply& reply) {
        reply.head(200);
        // The model id is part of the target, so "gemini-cut" selects this branch. The reply is a
        // normal 200 with text but no finish reason.
        if (r.target.find("cut") != std::string::npos) {
            reply.write(HalyxTest::sseBody({R"({"candidates":[{"content":{"parts":[{"text":"par"}]}}]})"}));
            return;
        }
        reply.write(HalyxTest::sseBody({R"({"candidates":[{"content":{"parts":[{"text":"ok"}]},"finishReason":"STOP"}]})"}));
    });
    GeminiProvider provider(std::make_shared<HalyxCore::CurlTransport>(), [] { return std::optional(key); }, nullptr,
                            server.baseURL() + "/v1beta");
    auto s = provider.stream(request("gemini-ok"));
    std::vector<E> events;
    while (auto e = s.next()) events.push_back(*e);
    // STOP without tool calls is an ordinary end of turn, and the completion is the last event.
    EXPECT_EQ(events.back(), E::messageCompleted(StopReason::endOfTurn));
    auto cut = provider.stream(request("gemini-cut"));
    try {
        while (cut.next()) {
        }
        ADD_FAILURE();
    } catch (const HalyxError& e) {
        // A missing finish reason must surface as an error even though the HTTP reply itself
        // succeeded; otherwise a partial answer would look complete.
        EXPECT_EQ(e.message(), "The connection closed before the answer was complete.");
    }
}
