/*
 * Checks that a saved agent run survives the trip through JSON text and that unusable documents
 * are refused with the right kind of error. The sample helper fills a checkpoint; the tests encode
 * it, change the parsed JSON where needed and decode it again. Separate tests cover the depth and
 * range limits of the JSON text reader, and the equality of events.
 */
#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "HalyxAgents/Model/AgentCheckpoint.hpp"
#include "HalyxAgents/Model/AgentEvent.hpp"
#include "HalyxAgents/Tools/JsonText.hpp"
#include "HalyxCore/Errors/HalyxError.hpp"
#include "Platform/Json.hpp"

using namespace HalyxAgents;
using HalyxCore::JSONValue;
using HalyxCore::PromptMessage;

namespace {

// Each call draws a new random run ID, so two samples are never expected to be equal; a test must
// keep one copy to compare with. The plan is left unset on purpose, as the first test relies on
// its absence.
AgentCheckpoint sample() {
    AgentCheckpoint c;
    c.runID = Platform::Uuid::random();
    c.profileID = "analyst";
    c.goal = "Sum the sales";
    // The explicit length of 5 keeps the final zero byte, so the round trip has to carry binary
    // data.
    c.messages = {PromptMessage::user("Sum the sales", {{std::string("\x89PNG\0", 5), "image/png"}}),
                  PromptMessage::assistant("", {{"c1", "calculator", JSONValue::object({{"expression", "1+2"}}),
                                                 std::nullopt}}),
                  PromptMessage::tool("3", "c1", "calculator", false)};
    c.step = 3;
    c.toolCalls = 1;
    c.usage = HalyxCore::TokenUsage::make(100, 20);
    c.cost.add({0.01, HalyxCore::CostEstimate::Basis::reportedByProvider, std::nullopt});
    c.grants.grant("web_fetch", "example.org");
    c.recentCalls = {"calculator|{\"expression\":\"1+2\"}"};
    c.elapsed = 2.5;
    c.savedAt = Date(std::chrono::seconds(1'800'000'000));
    return c;
}

}  // namespace

TEST(AgentCheckpoint, RoundTripsWithSortedKeysAndNoPlanKeyWhenAbsent) {
    const AgentCheckpoint c = sample();
    const std::string text = c.encoded();
    EXPECT_EQ(AgentCheckpoint::decode(text), c);
    const auto j = nlohmann::json::parse(text);
    EXPECT_EQ(j.size(), 15u);
    EXPECT_FALSE(j.contains("plan"));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Dates are stored with 978307200 taken off the Unix seconds, here 821692800.
    EXPECT_EQ(j["savedAt"], 1'800'000'000.0 - 978307200.0);

    AgentCheckpoint planned = c;
    planned.plan = AgentPlan{{{1, "Read", AgentPlan::Status::done}}};
    const std::string withPlan = planned.encoded();
    std::vector<std::string> keys;
    const auto parsed = nlohmann::json::parse(withPlan);
    for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"cost", "elapsed", "goal", "grants", "isComplete", "messages", "plan",
                                              "profileID", "recentCalls", "runID", "savedAt", "sawFlaggedContent",
                                              "step", "toolCalls", "usage", "version"}));
    // nlohmann::json sorts object keys itself while parsing, so the list above proves only which
    // keys exist. The order in the written text has to be checked on the raw string.
    EXPECT_LT(withPlan.find("\"cost\""), withPlan.find("\"elapsed\""));
    EXPECT_EQ(AgentCheckpoint::decode(withPlan), planned);
}

TEST(AgentCheckpoint, AppliesTheVersionRuleAndRefusesBadDocuments) {
    auto j = nlohmann::json::parse(sample().encoded());
    j["version"] = 2;
    try {
        AgentCheckpoint::decode(j.dump());
        ADD_FAILURE();
    } catch (const HalyxCore::HalyxError& e) {
        EXPECT_TRUE(e.is(HalyxCore::HalyxError::Case::unsupported));
        EXPECT_NE(e.message().find("This run was saved by a newer version of the app."), std::string::npos);
    }
    EXPECT_EQ(decodeAgentCheckpoint(j).version, 2);  // nested documents do not compare versions
    // An older version number is accepted and kept as read, not raised to the current one.
    j["version"] = 0;
    EXPECT_EQ(AgentCheckpoint::decode(j.dump()).version, 0);
    // The version is still 0 here, so the refusal comes from the missing key alone.
    j.erase("sawFlaggedContent");
    EXPECT_THROW(AgentCheckpoint::decode(j.dump()), Platform::JsonDecodeError);

    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // "1e999" overflows a double, and "[]" is valid JSON but not an object.
    for (const std::string& bad : {std::string("{"), std::string("1e999"), deep, std::string("[]")})
        EXPECT_THROW(AgentCheckpoint::decode(bad), Platform::JsonDecodeError);

    AgentCheckpoint nan = sample();
    // JSON has no NaN, and nlohmann::json would write null in its place; encoding must throw
    // instead.
    nan.elapsed = std::nan("");
    EXPECT_THROW((void)nan.encoded(), Platform::JsonDecodeError);
}

TEST(JsonText, RefusesDeepNestingAndOutOfRangeNumbers) {
    EXPECT_FALSE(parseJSONText(std::string(500000, '[') + std::string(500000, ']')));
    EXPECT_FALSE(parseJSONText("1e999"));
    EXPECT_FALSE(parseJSONText("[1,"));
    // Brackets inside strings do not count, so this document is two levels deep and just meets the
    // limit of 2.
    EXPECT_TRUE(parseJSONText(R"({"a":"[[[[","b":[1]})", 2));
    EXPECT_EQ(jsonNestingDepth(R"(["\"[", [[]]])"), 3);
}

TEST(AgentEvent, ComparesPayloadsInOrder) {
    const InjectionFinding a{InjectionFinding::Category::requestsSecrets, "x"};
    const InjectionFinding b{InjectionFinding::Category::exfiltration, "y"};
    const AgentEvent first{AgentEvent::ToolFinished{"c", "t", "out", false, {a, b}}};
    const AgentEvent second{AgentEvent::ToolFinished{"c", "t", "out", false, {b, a}}};
    // The same findings in another order make a different event.
    EXPECT_NE(first, second);
    EXPECT_EQ(first, first);
    EXPECT_TRUE(first.as<AgentEvent::ToolFinished>());
}
