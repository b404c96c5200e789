/*
 * Plays a whole agent run against a scripted model, with the real standard tools behind it. The
 * provider hands out one prepared answer per request; the runner executes the tool call in it and
 * sends the result back with the next request. The test drains the events first, then compares the
 * tool results in call order, the final event and the requests the provider recorded.
 */
#include <gtest/gtest.h>

#include "HalyxAgents/Builtin/StandardTools.hpp"
#include "HalyxAgents/tests/support/ScriptedProvider.hpp"

using namespace HalyxAgents;
using namespace AgentTest;
using HalyxCore::JSONValue;
using E = AgentEvent;

namespace {

HalyxCore::ToolCall toolCall(std::string id, std::string name, JSONValue arguments) {
    HalyxCore::ToolCall c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.arguments = std::move(arguments);
    return c;
}

}  // namespace

TEST(StandardToolsInARun, PlanCalculatorAndDataTransformAnswerTheModel) {
    const auto plan = JSONValue::object(
        {{"steps", JSONValue::array({JSONValue::object({{"title", "Compute"}, {"status", "in_progress"}})})}});
    // Grouping by region sums east as 3 + 5 = 8 and west as 4. The result names its column
    // sum_amount and separates rows with CRLF, without one at the end.
    const auto transform = JSONValue::object(
        {{"input", "region,amount\neast,3\nwest,4\neast,5"},
         {"operations", JSONValue::array({JSONValue::object(
                            {{"op", "group_by"},
                             {"by", JSONValue::array({"region"})},
                             {"aggregates", JSONValue::array({JSONValue::object({{"function", "sum"}, {"column", "amount"}})})}})})}});
    // Five turns with a tool call and one closing text make the six requests counted below. The
    // third turn adds a "code" argument that the calculator's schema does not know.
    auto provider = std::make_shared<ScriptedProvider>(std::vector<std::vector<StreamEvent>>{
        answer("", {toolCall("p1", "update_plan", plan)}),
        answer("", {toolCall("c1", "calculator", JSONValue::object({{"expression", "(3 + 4) * 2 ^ 3"}}))}),
        answer("", {toolCall("c2", "calculator", JSONValue::object({{"expression", "1"}, {"code", "rm -rf /"}}))}),
        answer("", {toolCall("c3", "data_transform", transform)}),
        answer("", {toolCall("c4", "web_fetch", JSONValue::object({{"url", "https://example.com/"}}))}),
        answer("Done: 56, east 8, west 4.")});
    const AgentRunner runner(orchestrator(provider), ToolRegistry::standard({}), nullptr);
    AgentProfile profile;
    profile.model = HalyxCore::ModelRef(HalyxCore::ProviderKind::openAI, "m");
    profile.allowedTools = {"calculator", "data_transform", "web_fetch"};
    // The plan tool is not among the allowed tools; this switch is what makes its call succeed.
    profile.planningEnabled = true;
    auto run = runner.start(profile, "Compute the figures");
    const auto events = drain(run);

    const auto finished = only<E::ToolFinished>(events);
    ASSERT_EQ(finished.size(), 5u);
    EXPECT_EQ(finished[0].output, "Plan recorded: 0 of 1 steps finished.");
    // The power binds tighter than the product: 7 * 8 = 56, not 14 cubed.
    EXPECT_EQ(finished[1].output, "56");
    EXPECT_FALSE(finished[1].isError);
    EXPECT_TRUE(finished[2].isError);
    EXPECT_TRUE(finished[2].output.starts_with("Invalid arguments for calculator")) << finished[2].output;
    EXPECT_EQ(finished[3].output, "region,sum_amount\r\neast,8\r\nwest,4");
    // No host supplied a fetcher, so the standard registry holds no web_fetch tool to resolve.
    EXPECT_TRUE(finished[4].isError);
    // The refusal names tools that can be used, so web_fetch is missing from the list although the
    // profile allows it.
    EXPECT_NE(finished[4].output.find("calculator, data_transform"), std::string::npos) << finished[4].output;
    // Two failed calls do not end the run: the model gets the errors as results and the status is
    // still Completed.
    EXPECT_EQ(*events.back().as<E::RunFinished>(), (E::RunFinished{AgentRunStatus{AgentRunStatus::Completed{}}, "Done: 56, east 8, west 4."}));
    // The model saw each result inside the run's untrusted-data envelope.
    const auto requests = provider->requests();
    ASSERT_EQ(requests.size(), 6u);
    // Request 2 follows the second answer, so its last message carries the calculator's result, on
    // a line of its own.
    EXPECT_NE(requests[2].messages.back().text.find("\n56\n"), std::string::npos);
}
