/*
 * Checks a Responses API client in three stages: encoding a request into a JSON body, decoding the
 * server's stream events, and running a whole exchange over HTTP. The encoder and decoder tests
 * call them directly with literal data. The exchange tests start a local fake server and read the
 * events through an EventStream, so encoding, sending, resending and decoding run together. A
 * ResponsesModelPlan steers the encoding, and its format tag ties replayed reasoning to the kind
 * of service that produced it.
 */
#include <atomic>

#include <gtest/gtest.h>

#include "HalyxCore/Transport/CurlTransport.hpp"
#include "HalyxCore/tests/support/HalyxTesting.hpp"
#include "HalyxProviders/Responses/ResponsesAPI.hpp"

using namespace HalyxProviders;
using HalyxCore::GenerationRequest;
using HalyxCore::PromptMessage;
using HalyxCore::ReasoningEffort;
using HalyxCore::StopReason;
using namespace HalyxTest;
using E = HalyxCore::StreamEvent;

namespace {

// The fields are filled by position, so their order in ResponsesModelPlan matters here. No effort
// list and an empty one mean different things: with nullopt an effort is still sent, with an empty
// vector no reasoning member is made at all.
ResponsesModelPlan plan(std::optional<std::vector<std::string>> efforts = std::nullopt) {
    return {std::nullopt, std::move(efforts), false, false, "openai.reasoning"};
}

const JSONValue reasoningItem = JSONValue::object({{"type", "reasoning"}, {"summary", JSONValue(JSONValue::Array{})}, {"encrypted_content", "ENC"}});

}  // namespace

// The four prompt messages must become five input items: the user's question, the replayed
// reasoning, the function call, its output and the empty user message. The assistant turn has no
// text of its own and so adds no message item.
TEST(ResponsesEncoder, BuildsInputItemsWithReplayedReasoning) {
    GenerationRequest r;
    r.model = HalyxCore::ModelRef(HalyxCore::ProviderKind::openAI, "gpt-x");
    r.system = " be brief \n";
    r.tools = {{"t", "does", JSONValue::object({})}};
    // The call's stored state wraps its items with the tag of the format that made them. Only the
    // item of type "reasoning" may be replayed; the one of type "other" must vanish.
    const auto state = JSONValue::object({{"format", "openai.reasoning"}, {"payload", JSONValue::array({reasoningItem, JSONValue::object({{"type", "other"}})})}});
    // Edge cases are packed in here: call arguments that never parsed and are kept as text under
    // "_raw", a failed tool result without a call id, and a user message with empty text.
    r.messages = {PromptMessage::user("q"),
                  PromptMessage::assistant("", {{"c1", "t", JSONValue::object({{"_raw", "{bad"}}), state}}),
                  PromptMessage{PromptMessage::Role::tool, "boom", {}, {}, std::nullopt, "t", true},
                  PromptMessage::user("")};
    r.parameters.maxOutputTokens = 10;
    r.parameters.temperature = 0.2;
    r.parameters.seed = 5;
    auto body = ResponsesEncoder::body(r, plan());
    EXPECT_EQ(body.at("instructions"), JSONValue("be brief"));
    EXPECT_EQ(body.at("store"), JSONValue(false));
    EXPECT_EQ(body.at("max_output_tokens"), JSONValue(10));
    // The seed was set above, yet it must not reach the body.
    EXPECT_FALSE(body.contains("seed"));
    // This refers into body, which is assigned anew further down, so input must not be read after
    // that point.
    const auto& input = *body.at("input").arrayValue();
    ASSERT_EQ(input.size(), 5u);
    EXPECT_EQ(input[1], reasoningItem);
    // Arguments kept under "_raw" go back as the original text, not as a JSON object wrapped
    // around it.
    EXPECT_EQ(*input[2]["arguments"], JSONValue("{bad"));
    // The error flag shows only as the "Error: " prefix, and a missing call id is sent as an empty
    // string.
    EXPECT_EQ(input[3], JSONValue::object({{"type", "function_call_output"}, {"call_id", ""}, {"output", "Error: boom"}}));
    EXPECT_EQ(*input[4]["content"], JSONValue::array({JSONValue::object({{"type", "input_text"}, {"text", ""}})}));
    auto other = plan();
    // The stored state is tagged "openai.reasoning", so this plan no longer matches it.
    other.stateFormat = "xai.reasoning";
    other.acceptsSampling = false;
    other.systemAsDeveloperMessage = true;
    body = ResponsesEncoder::body(r, other);
    EXPECT_EQ(body.at("input").arrayValue()->size(), 5u);  // developer item in, reasoning item of another tag out
    EXPECT_EQ(*body.at("input").at(0), JSONValue::object({{"role", "developer"}, {"content", "be brief"}}));
    EXPECT_FALSE(body.contains("temperature"));
}

TEST(ResponsesEncoder, ChoosesAndRepairsReasoning) {
    // An effort the model does not offer falls back to one it does: high is not in the list, so
    // medium, the strongest listed, is sent.
    EXPECT_EQ(ResponsesEncoder::reasoning(ReasoningEffort::high, plan(std::vector<std::string>{"low", "medium"})),
              JSONValue::object({{"effort", "medium"}, {"summary", "auto"}}));
    // With a list that has no "none", off becomes the weakest listed effort, and a summary is
    // still requested because the model will reason.
    EXPECT_EQ(ResponsesEncoder::reasoning(ReasoningEffort::off, plan(std::vector<std::string>{"minimal", "low", "medium"})),
              JSONValue::object({{"effort", "minimal"}, {"summary", "auto"}}));
    EXPECT_EQ(ResponsesEncoder::reasoning(ReasoningEffort::off, plan()), JSONValue::object({{"effort", "none"}}));
    EXPECT_FALSE(ResponsesEncoder::reasoning(ReasoningEffort::high, plan(std::vector<std::string>{})));
    auto byDefault = plan();
    byDefault.reasonsByDefault = true;
    // No effort was requested, so none is named, but a model that reasons by default is still
    // asked for a summary.
    EXPECT_EQ(ResponsesEncoder::reasoning(std::nullopt, byDefault), JSONValue::object({{"summary", "auto"}}));

    ProviderHTTP::Failure f;
    f.status = 400;
    f.body.message = "Encrypted content for item rs_1 could not be verified.";
    // Each adjust call below edits this one body in place, so the steps build on each other and
    // their order matters.
    JSONValue::Object body{{"input", JSONValue::array({reasoningItem, JSONValue::object({{"role", "user"}})})},
                           {"reasoning", JSONValue::object({{"effort", "none"}})},
                           {"instructions", "sys"}};
    EXPECT_TRUE(ResponsesEncoder::adjust(f, body));
    // Only the reasoning item is dropped, which leaves the user item: two items become one.
    EXPECT_EQ(body.at("input").arrayValue()->size(), 1u);
    f.body.message = "Unsupported value: 'none' is not supported with the 'reasoning.effort' parameter.";
    EXPECT_TRUE(ResponsesEncoder::adjust(f, body));
    // The refused "none" is replaced by "low", and the summary comes along as for any active
    // effort.
    EXPECT_EQ(body.at("reasoning"), JSONValue::object({{"effort", "low"}, {"summary", "auto"}}));
    f.body.message = "Unsupported parameter: 'instructions'.";
    EXPECT_TRUE(ResponsesEncoder::adjust(f, body));
    // The system text is not lost with the refused member: it moves to the front of the input as a
    // system item.
    EXPECT_EQ(*body.at("input").at(0), JSONValue::object({{"role", "system"}, {"content", "sys"}}));
    f.body.message = "Unsupported parameter: 'temperature'.";
    // This body holds no temperature, so there is nothing to take out, and false tells the caller
    // that a resend would change nothing.
    EXPECT_FALSE(ResponsesEncoder::adjust(f, body));
}

TEST(ResponsesStreamDecoder, DecodesCallsReasoningUsageAndEnds) {
    // The second argument is the number of cost ticks in one dollar.
    ResponsesStreamDecoder d("m", 10'000'000'000.0, "xai.reasoning");
    std::vector<E> events;
    // The order is deliberate: text comes before response.created, a reasoning item precedes the
    // first call, the second call arrives complete without an "added" event, and the third has
    // neither name nor call_id and must yield no call.
    for (const char* data : {
             R"({"type":"response.output_text.delta","delta":"Hi"})",
             R"({"type":"response.created","response":{"id":"resp_1","model":"m"}})",
             R"({"type":"response.output_item.done","item":{"type":"reasoning","id":"rs_1","encrypted_content":"ENC"}})",
             R"({"type":"response.output_item.added","item":{"type":"function_call","id":"fc_1","call_id":"call_1","name":"f"}})",
             R"({"type":"response.function_call_arguments.delta","item_id":"fc_1","delta":"{\"a\""})",
             R"({"type":"response.output_item.done","item":{"type":"function_call","id":"fc_1","call_id":"call_1","name":"f","arguments":"{\"a\":1}"}})",
             R"({"type":"response.output_item.done","item":{"type":"function_call","call_id":"call_2","name":"g","arguments":"{}"}})",
             R"({"type":"response.output_item.done","item":{"type":"function_call","id":"x","arguments":"{}"}})",
             R"({"type":"response.completed","response":{"usage":{"input_tokens":3,"output_tokens":4,"cost_in_usd_ticks":25000000}}})",
             "[DONE]"})
        for (auto& e : d.consume({std::nullopt, data})) events.push_back(std::move(e));
    // The early text delta already starts the message, so the later response.created must not
    // start it a second time.
    EXPECT_EQ(events[0], E::messageStarted());
    EXPECT_EQ(only<E::MessageStarted>(events).size(), 1u);
    const auto calls = only<E::ToolCallCompleted>(events);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].call.id, "call_1");
    EXPECT_EQ(calls[0].call.arguments, JSONValue::object({{"a", 1}}));
    EXPECT_EQ(only<E::ToolCallDelta>(events).at(1).argumentsFragment, ":1}");  // the tail the final text added
    // The reasoning item seen before the first call travels with that call under the decoder's own
    // tag. It is used up there, so the second call carries no state.
    EXPECT_EQ(*(*calls[0].call.providerState)["format"], JSONValue("xai.reasoning"));
    EXPECT_FALSE(calls[1].call.providerState);
    // 25,000,000 ticks divided by 10,000,000,000 per dollar gives 0.0025.
    EXPECT_EQ(only<E::Usage>(events).at(0).usage.reportedCostUSD, 0.0025);
    // The completed event names no stop reason; it follows from the calls decoded earlier.
    EXPECT_EQ(events.back(), E::messageCompleted(StopReason::toolCalls));
    EXPECT_TRUE(d.finished());

    ResponsesStreamDecoder cut("m", std::nullopt, "f");
    auto end = cut.consume({std::nullopt, R"({"type":"response.incomplete","response":{"incomplete_details":{"reason":"max_output_tokens"}}})"});
    EXPECT_EQ(end.back(), E::messageCompleted(StopReason::maxTokens));
    // The refusal delta must be remembered, since the completed event that follows looks like that
    // of an ordinary answer.
    ResponsesStreamDecoder refusal("m", std::nullopt, "f");
    refusal.consume({std::nullopt, R"({"type":"response.refusal.delta","delta":"no"})"});
    EXPECT_EQ(refusal.consume({std::nullopt, R"({"type":"response.completed"})"}).back(), E::messageCompleted(StopReason::contentFilter));

    ResponsesStreamDecoder errors("m", std::nullopt, "f");
    try {
        errors.consume({std::nullopt, R"({"type":"error","error":"plain words"})"});
        // Reached only if consume returned without throwing.
        ADD_FAILURE();
    } catch (const HalyxError& e) {
        // The error is a bare string without a status, so it is reported as a server error with
        // 500.
        EXPECT_EQ(e, HalyxError::server(500, std::string("plain words")));
    }
    try {
        // The data has no "type" here, so the event's kind must come from the SSE event name. The
        // same decoder is used again after its first throw.
        errors.consume({std::string("response.failed"), R"({"response":{"error":{"code":"insufficient_quota","message":"pay"}}})"});
        ADD_FAILURE();
    } catch (const HalyxError& e) {
        EXPECT_EQ(e.kind(), HalyxError::Case::quotaExceeded);
    }
}

TEST(ResponsesExchange, RetriesAdjustedBodiesAgainstAFakeServer) {
    std::atomic<int> calls{0};
    FakeHTTPServer server([&](const RecordedRequest& r, Reply& reply) {
        // The counter goes up on every request because it is tested first; only a first request
        // that carries a temperature is refused.
        if (++calls == 1 && r.body.find("temperature") != std::string::npos)
            return (void)reply.respond(400, R"({"error":{"message":"Unsupported parameter: 'temperature' is not supported with this model.","param":"temperature"}})");
        reply.head(200);
        reply.write("data: {\"type\":\"response.output_text.delta\",\"delta\":\"ok\"}\n\n"
                    "data: {\"type\":\"response.completed\",\"response\":{}}\n\ndata: never read\n\n");
    });
    // Counts the records only, to show that the refused attempt is reported as well as the
    // successful one.
    struct Sink : HalyxCore::DiagnosticsSink {
        std::atomic<int> seen{0};
        void record(HalyxCore::ProviderKind, const std::string&, int, const std::optional<std::string>&, double, int) override { ++seen; }
    };
    auto sink = std::make_shared<Sink>();
    ProviderHTTP http{HalyxCore::ProviderKind::openAI, std::make_shared<HalyxCore::CurlTransport>(), sink};
    GenerationRequest r;
    r.model = HalyxCore::ModelRef(HalyxCore::ProviderKind::openAI, "gpt-x");
    r.messages = {PromptMessage::user("hi")};
    r.parameters.temperature = 0.5;
    // The lambda captures by reference. The stream is declared after everything it uses, so it is
    // destroyed before them.
    auto stream = HalyxCore::EventStream::start([&](const HalyxCore::EventStream::Continuation& out) {
        runResponsesStream(http, r, plan(), {"sk-secret"}, std::nullopt, nullptr,
                           [&](const JSONValue::Object& body) {
                               // The body is passed in for each attempt, so the adjusted one is
                               // serialised on the resend.
                               HalyxCore::HTTPRequest q{"POST", server.baseURL() + "/v1/responses", {}, JSONValue(body).data(), {}};
                               return q;
                           },
                           out);
    });
    std::vector<E> events;
    while (auto e = stream.next()) events.push_back(*e);
    EXPECT_EQ(events.back(), E::messageCompleted(StopReason::endOfTurn));
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(sink->seen, 2);
    EXPECT_EQ(server.requests()[1].body.find("temperature"), std::string::npos);
}

TEST(ResponsesExchange, ATruncatedStreamAndARefusedKeyEndWithTheirErrors) {
    FakeHTTPServer server([](const RecordedRequest& r, Reply& reply) {
        if (r.target == "/v1/denied")
            return (void)reply.respond(401, R"({"error":{"message":"Incorrect API key provided: sk-secret-0123456789abcdef"}})");
        reply.head(200);
        // The reply ends without a completed event, which must surface as an error and not as a
        // short answer.
        reply.write("data: {\"type\":\"response.output_text.delta\",\"delta\":\"par\"}\n\n");
    });
    ProviderHTTP http{HalyxCore::ProviderKind::openAI, std::make_shared<HalyxCore::CurlTransport>(), nullptr};
    GenerationRequest r;
    r.model = HalyxCore::ModelRef(HalyxCore::ProviderKind::openAI, "gpt-x");
    // Runs one exchange against the given path and returns the error that ended the stream, or
    // nothing when it ended normally.
    const auto run = [&](const std::string& path) -> std::optional<HalyxError> {
        auto stream = HalyxCore::EventStream::start([&](const HalyxCore::EventStream::Continuation& out) {
            runResponsesStream(http, r, plan(), {"sk-secret-0123456789abcdef"}, std::nullopt, nullptr,
                               [&](const JSONValue::Object& body) {
                                   return HalyxCore::HTTPRequest{"POST", server.baseURL() + path, {}, JSONValue(body).data(), {}};
                               },
                               out);
        });
        try {
            // The events are discarded; draining the stream is what brings its error to this
            // thread.
            while (stream.next()) {
            }
        } catch (const HalyxError& e) {
            return e;
        }
        return std::nullopt;
    };
    EXPECT_EQ(run("/v1/responses")->message(), "The connection closed before the answer was complete.");
    const auto denied = run("/v1/denied");
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->kind(), HalyxError::Case::unauthorized);
    // The server echoes the key in its message, and the text shown to the user must not contain
    // it.
    EXPECT_EQ(denied->message().find("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(server.requestCount(), 2u);  // a refused key is not resent
}
