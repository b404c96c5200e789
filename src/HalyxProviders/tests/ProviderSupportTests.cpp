/*
 * Pins the helpers shared by the provider adapters. They fall into three groups: reading error
 * bodies into one common shape, handling keys and opaque provider state, and repairing a rejected
 * request. The repair helpers work on a failure that has already been parsed: one names the
 * parameter to blame, the other edits the request body in place and returns whether it did.
 * Everything runs on values built in the tests, with no server involved.
 */
#include <gtest/gtest.h>

#include "HalyxCore/tests/support/HalyxTesting.hpp"
#include "HalyxProviders/Support/ProviderSupport.hpp"

using namespace HalyxProviders;
using HalyxCore::ProviderKind;
using HalyxTest::json;

namespace {
// The mask that replaces a key: always three bullets, so its length says nothing about the key.
const std::string bullets = "\u2022\u2022\u2022";
}  // namespace

TEST(ProviderErrorBody, ReadsTheShapesProvidersSend) {
    struct Case {
        const char* body;
        ProviderErrorBody expected;
    };
    // Expected values are in the order code, message, param, retry delay. The code joins what the
    // body offers with spaces, so 429, RESOURCE_EXHAUSTED and RATE become one string, and a
    // non-empty reasons list adds the word moderation. Delays are held between 0 and 86400
    // seconds, one day: "-3s" gives 0 and "99999s" gives 86400. A body that is not an object
    // yields an empty result instead of an error.
    const Case cases[] = {
        {R"({"error":{"message":"bad","type":"invalid_request_error","code":"model_not_found","param":"model"}})",
         {"model_not_found invalid_request_error", "bad", "model", {}}},
        {R"({"error":"plain words","code":429})", {"429", "plain words", {}, {}}},
        {R"({"error":{"code":429,"status":"RESOURCE_EXHAUSTED","message":"slow",
             "details":[{"reason":"RATE"},{"retryDelay":"12s"}]}})",
         {"429 RESOURCE_EXHAUSTED RATE", "slow", {}, 12.0}},
        {R"({"error":{"details":[{"retryDelay":"-3s"}]}})", {{}, {}, {}, 0.0}},
        {R"({"error":{"details":[{"retryDelay":"99999s"}]}})", {{}, {}, {}, 86400.0}},
        {R"({"error":{"metadata":{"error_type":"upstream","provider_code":"x","reasons":["hate"]}}})",
         {"upstream x moderation", {}, {}, {}}},
        {R"({"detail":"not found"})", {{}, "not found", {}, {}}},
        {R"({"message":"top level"})", {{}, "top level", {}, {}}},
        {R"([1,2])", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ProviderErrorBody::parse(json(c.body)), c.expected) << c.body;
}

TEST(ProviderState, MakesAndReadsStateByFormat) {
    // Nothing is stored for an empty string, an empty array or null. A string of maxBytes
    // characters is refused too, so the largest payload that fits is shorter than that.
    EXPECT_FALSE(ProviderState::make("f", JSONValue("")));
    EXPECT_FALSE(ProviderState::make("f", JSONValue(JSONValue::Array{})));
    EXPECT_FALSE(ProviderState::make("f", JSONValue()));
    EXPECT_FALSE(ProviderState::make("f", JSONValue(std::string(ProviderState::maxBytes, 'x'))));
    const auto state = ProviderState::make("f", JSONValue("sig"));
    ASSERT_TRUE(state);
    HalyxCore::ToolCall plain{"a", "t", JSONValue::object({}), std::nullopt};
    HalyxCore::ToolCall marked{"b", "t", JSONValue::object({}), state};
    EXPECT_EQ(ProviderState::payload(marked, "f"), JSONValue("sig"));
    // State is handed back only to the format that made it; asking for "g" finds nothing.
    EXPECT_FALSE(ProviderState::payload(marked, "g"));
    // Given several calls, the search passes over the one without state and returns the first
    // usable payload.
    EXPECT_EQ(ProviderState::payload(std::vector{plain, marked}, "f"), JSONValue("sig"));
    // The result is an object in all three cases. Blank text becomes an empty one, and valid JSON
    // of another type is kept under "_raw" exactly as received, surrounding spaces included.
    EXPECT_EQ(ToolArguments::parse("  \n"), JSONValue(JSONValue::Object{}));
    EXPECT_EQ(ToolArguments::parse(R"({"a":1})"), JSONValue::object({{"a", 1}}));
    EXPECT_EQ(ToolArguments::parse(" [1] "), JSONValue::object({{"_raw", " [1] "}}));
}

TEST(Secrets, ScrubsKeysWholeAndCut) {
    const std::vector<std::string> keys{"abcd1234efgh5678"};
    EXPECT_EQ(Secrets::scrub("key abcd1234efgh5678 used", keys), "key " + bullets + " used");
    // Text that was truncated can end in the middle of a key. The last eight characters are the
    // start of the key, so they are masked as well.
    EXPECT_EQ(Secrets::scrub("cut at abcd1234", keys), "cut at " + bullets);
    EXPECT_EQ(Secrets::scrub("ends abcd1", keys), "ends abcd1");  // fewer than six characters: kept
    EXPECT_EQ(Secrets::scrub("abc abc", {"abc"}), "abc abc");     // too short to be a secret
    const auto e = Secrets::scrub(HalyxError::unauthorized("Key abcd1234efgh5678 rejected"), keys);
    EXPECT_EQ(e.message(), "Key " + bullets + " rejected");
    // An error without a key in it comes back equal to the original.
    EXPECT_EQ(Secrets::scrub(HalyxError::timeout(), keys), HalyxError::timeout());
}

TEST(ResolveKey, TrimsRefusesBlankAndExplainsStoreFailures) {
    // The last argument says whether a key is required. Surrounding white space, line breaks
    // included, is removed first, so a blank key is the same as none: an empty result when
    // optional, missingCredential when required.
    EXPECT_EQ(resolveKey([] { return std::optional<std::string>(" k \n"); }, ProviderKind::openAI, true), "k");
    EXPECT_FALSE(resolveKey([] { return std::optional<std::string>("  "); }, ProviderKind::openAI, false));
    try {
        resolveKey([] { return std::optional<std::string>(); }, ProviderKind::deepSeek, true);
        ADD_FAILURE();
    } catch (const HalyxError& e) {
        EXPECT_EQ(e, HalyxError::missingCredential(ProviderKind::deepSeek));
    }
    try {
        // The return type is spelled out because a lambda that only throws would otherwise deduce
        // void. The text of a general exception is placed in a message that names the provider.
        resolveKey([]() -> std::optional<std::string> { throw std::runtime_error("locked"); }, ProviderKind::cerebras, true);
        ADD_FAILURE();
    } catch (const HalyxError& e) {
        EXPECT_EQ(e.message(), "The saved Cerebras key could not be read: locked. Unlock the device and try again.");
    }
    try {
        // A HalyxError from the store already has a meaning of its own and passes through
        // unchanged.
        resolveKey([]() -> std::optional<std::string> { throw HalyxError::forbidden(); }, ProviderKind::cerebras, true);
        ADD_FAILURE();
    } catch (const HalyxError& e) {
        EXPECT_EQ(e, HalyxError::forbidden());
    }
}

TEST(Repairs, BlameUnsupportedParametersAndLowerEfforts) {
    using UnsupportedParameter::Candidate;
    // Each candidate is the name to report, followed by other spellings that point to it.
    const std::vector<Candidate> candidates{{"stream_options", {"include_usage"}}, {"seed", {}}, {"temperature", {}}};
    // Leaves param unset unless a name is given, which separates matches on the message from
    // matches on the field.
    const auto failure = [](int status, const char* message, const char* param = nullptr) {
        ProviderHTTP::Failure f;
        f.status = status;
        f.body.message = message;
        if (param) f.body.param = param;
        return f;
    };
    // The message mentions only the alias include_usage, yet the result is stream_options, the
    // member to drop from the body.
    EXPECT_EQ(UnsupportedParameter::detect(failure(400, "Unknown parameter: include_usage"), candidates), "stream_options");
    EXPECT_EQ(UnsupportedParameter::detect(failure(422, "Unsupported parameter", "seed"), candidates), "seed");
    // The wording alone is not enough: a 500 is ignored. In the next check the status fits, but
    // the message complains about a value, not about support for the parameter.
    EXPECT_FALSE(UnsupportedParameter::detect(failure(500, "Unknown parameter: seed"), candidates));
    EXPECT_FALSE(UnsupportedParameter::detect(failure(400, "temperature too high"), candidates));

    JSONValue::Object body{{"reasoning_effort", JSONValue("minimal")}};
    // The rejected value is quoted in the message as well, but only the list after "Supported
    // values are" counts, and low is the nearest entry to minimal.
    EXPECT_TRUE(EffortFallback::adjust(
        failure(400, "Unsupported value: 'reasoning_effort' does not support 'minimal'. Supported values are: 'low', 'medium', and 'high'."),
        body));
    EXPECT_EQ(body["reasoning_effort"], JSONValue("low"));
    JSONValue::Object none{{"reasoning_effort", JSONValue("high")}};
    // The effort is blamed but no alternatives are given, so the member is removed and the model's
    // own default applies.
    EXPECT_TRUE(EffortFallback::adjust(failure(400, "reasoning effort is not valid for this model"), none));
    EXPECT_FALSE(none.contains("reasoning_effort"));
    JSONValue::Object untouched{{"reasoning_effort", JSONValue("high")}};
    // A message that does not mention the effort leaves the body as it was and returns false.
    EXPECT_FALSE(EffortFallback::adjust(failure(400, "something else"), untouched));
    EXPECT_EQ(untouched.size(), 1u);
}

TEST(ProviderSupport, SmallHelpers) {
    EXPECT_EQ(modelOwner("meta-llama/Llama-3"), "meta-llama");
    EXPECT_FALSE(modelOwner("gpt-4o"));
    // Empty segments are skipped, so leading and doubled slashes do not produce an empty owner.
    EXPECT_EQ(modelOwner("//a//b"), "a");
    EXPECT_EQ(isoDay(std::chrono::system_clock::from_time_t(0)), "1970-01-01");
    // The first header is present but empty, so the id is taken from the next one that has a
    // value.
    HalyxCore::HTTPResponse r{200, {{"x-request-id", ""}, {"X-Generation-Id", "g1"}}, ""};
    EXPECT_EQ(ProviderHTTP::requestID(r), "g1");
}

TEST(ProviderErrorBody, ReadsValidationListsAndLaterRetryDelays) {
    // The field name comes from the location path without its "body" part, and is also put in
    // front of the message.
    auto b = ProviderErrorBody::parse(json(R"({"detail":[{"loc":["body","max_tokens"],"msg":"Extra inputs are not permitted"}]})"));
    EXPECT_EQ(b.message, "max_tokens: Extra inputs are not permitted");
    EXPECT_EQ(b.param, "max_tokens");
    // A plain top-level message takes precedence, and the validation list then contributes neither
    // text nor param.
    b = ProviderErrorBody::parse(json(R"({"message":"plain","detail":[{"loc":["x"],"msg":"m"}]})"));
    EXPECT_EQ(b.message, "plain");
    EXPECT_FALSE(b.param);
    // The delay is found in the first detail and the reason in the second, so the whole list is
    // read. The last delay is not a number and does not overwrite the 37 seconds.
    b = ProviderErrorBody::parse(json(R"({"error":{"code":429,"status":"RESOURCE_EXHAUSTED","message":"m",
        "details":[{"retryDelay":"37s"},{"reason":"RATE_LIMIT_EXCEEDED"},{"retryDelay":"soon s"}]}})"));
    EXPECT_EQ(b.code, "429 RESOURCE_EXHAUSTED RATE_LIMIT_EXCEEDED");
    EXPECT_EQ(b.retryDelay, 37.0);
}

TEST(UnsupportedParameter, MatchesWholeWordsLongestNameFirst) {
    using UnsupportedParameter::Candidate;
    ProviderHTTP::Failure f;
    f.status = 400;
    f.body.message = "Unsupported parameter: 'reasoning.effort' is not supported with this model.";
    // Both candidates fit 'reasoning.effort', since a dot ends a word. The longer spelling wins
    // although it is listed second; otherwise the whole reasoning member would be blamed.
    const std::vector<Candidate> both{{"reasoning", {}}, {"reasoning_effort", {"reasoning.effort"}}};
    EXPECT_EQ(UnsupportedParameter::detect(f, both), "reasoning_effort");
    f.body.message = "Unknown parameter: 'reasoning_effort'.";
    EXPECT_EQ(UnsupportedParameter::detect(f, {{"reasoning_effort", {}}}), "reasoning_effort");
    // With a dotted path in param, the parent name matches when it is the only candidate.
    f.body.param = "reasoning.effort";
    EXPECT_EQ(UnsupportedParameter::detect(f, {{"reasoning", {}}}), "reasoning");
    // Without a separator "reasoning" is just the start of a longer word and does not match. The
    // message is replaced so that it cannot supply the name instead.
    f.body.param = "reasoningeffort";
    f.body.message = "Unknown parameter.";
    EXPECT_FALSE(UnsupportedParameter::detect(f, {{"reasoning", {}}}));
    // The message would match, as it did above with status 400, so the 404 alone decides the
    // result.
    f.status = 404;
    f.body.message = "Unknown parameter: 'reasoning_effort'.";
    EXPECT_FALSE(UnsupportedParameter::detect(f, {{"reasoning_effort", {}}}));
}

TEST(EffortFallback, PicksTheNearestListedEffort) {
    // Efforts are picked out of the text after the introducing phrase. The underscore ends a word
    // here, so max_tokens yields max.
    EXPECT_EQ(EffortFallback::allowed("Expected one of: xhigh, max_tokens"), (std::vector<std::string>{"xhigh", "max"}));
    struct Case {
        const char* sent;
        const char* message;
        std::optional<std::string> result;  // nothing: the member is removed
    };
    // The nearest effort on the scale is chosen. For low, both minimal and medium are one step
    // away and the higher one wins. "auto" has no place on the scale, so it is removed even though
    // low is offered. In the sixth case the quoted 'high' stands before the list and is not taken
    // as an allowed value.
    const Case cases[] = {
        {"high", "Invalid value for reasoning_effort: must be one of low, medium", "medium"},
        {"minimal", "Reasoning effort not supported. Supported values: 'low', 'medium', 'high'", "low"},
        {"low", "reasoning_effort: valid values: minimal, medium", "medium"},
        {"high", "reasoning_effort is wrong", std::nullopt},
        {"auto", "reasoning_effort: must be one of low", std::nullopt},
        {"high", "reasoning_effort 'high' is not valid; valid values: low, medium", "medium"},
        {"low", "reasoning_effort: expected one of xhigh, max_tokens", "xhigh"},
    };
    for (const auto& c : cases) {
        ProviderHTTP::Failure f;
        f.status = 400;
        f.body.message = c.message;
        JSONValue::Object body{{"reasoning_effort", JSONValue(c.sent)}};
        // Removing the member counts as a change too, so true is expected in each case.
        EXPECT_TRUE(EffortFallback::adjust(f, body)) << c.message;
        if (c.result) {
            EXPECT_EQ(body["reasoning_effort"], JSONValue(*c.result)) << c.message;
        } else {
            EXPECT_FALSE(body.contains("reasoning_effort")) << c.message;
        }
    }
}
