/*
 * Pins how a run's plan, costs, token counts, status and header behave as plain values. Plans are
 * built from loose JSON arguments, so the bad shapes are tested next to the largest accepted ones.
 * The ledger test adds turns one after another to a single object, and its later totals depend on
 * the earlier ones. Plan, ledger, status and run info are also sent through toJSON and their
 * decoder, and have to come back equal.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "HalyxAgents/Model/AgentPlan.hpp"
#include "HalyxAgents/Model/RunStatus.hpp"
#include "HalyxAgents/Tools/ToolRuntime.hpp"
#include "Platform/Json.hpp"

using namespace HalyxAgents;
using HalyxCore::CostEstimate;
using HalyxCore::JSONValue;

namespace {

JSONValue stepsOf(std::vector<JSONValue> steps) { return JSONValue::object({{"steps", JSONValue(steps)}}); }
JSONValue step(std::string title, std::string status = "pending") {
    return JSONValue::object({{"title", title}, {"status", status}});
}

}  // namespace

TEST(PlanTool, NumbersStepsInArrayOrder) {
    const AgentPlan plan =
        PlanTool::plan(stepsOf({step("Read", "done"), step("Sum", "in_progress"), step("Report")}));
    ASSERT_EQ(plan.steps.size(), 3u);
    // Ids come from the position in the array, counted from 1, so index 1 holds id 2 although the
    // input carried no id.
    EXPECT_EQ(plan.steps[1], (AgentPlan::Step{2, "Sum", AgentPlan::Status::inProgress}));
    // Just "done" counts as finished: the step in progress is left out, giving 1 of 3.
    EXPECT_EQ(PlanTool::recordedText(plan), "Plan recorded: 1 of 3 steps finished.");
    EXPECT_EQ(decodeAgentPlan(toJSON(plan)), plan);
    EXPECT_EQ(toJSON(plan)["steps"][1]["status"], "in_progress");
    EXPECT_EQ(PlanTool::definition().summary.size(), 189u);
}

TEST(PlanTool, RefusesArgumentsOutsideItsSchema) {
    auto withID = JSONValue::object({{"id", 7}, {"title", "x"}, {"status", "done"}});
    // One rule is broken per entry: not an object, no steps, 31 steps, an empty title, 201
    // characters, an unknown status, and an id the caller may not supply.
    const std::vector<JSONValue> refused{
        JSONValue::array({}),
        stepsOf({}),
        stepsOf(std::vector<JSONValue>(31, step("x"))),
        stepsOf({step("")}),
        stepsOf({step(std::string(201, 'a'))}),
        stepsOf({step("x", "later")}),
        stepsOf({withID}),
    };
    for (const auto& args : refused) EXPECT_THROW(PlanTool::plan(args), ToolError) << args.serialized();
    // Both upper limits are inclusive: 30 steps with titles of 200 characters pass.
    EXPECT_NO_THROW(PlanTool::plan(stepsOf(std::vector<JSONValue>(30, step(std::string(200, 'a'))))));
}

TEST(CostLedger, BooksTurnsByBasis) {
    CostLedger ledger;
    EXPECT_EQ(ledger.total(), CostEstimate::unavailable());
    EXPECT_TRUE(ledger.isComplete());
    // The 0.5 given for an on-device turn is not booked as money; knownUSD further down is 0.03,
    // not 0.53.
    ledger.add({0.5, CostEstimate::Basis::onDevice, std::nullopt});
    EXPECT_EQ(ledger.onDeviceTurns, 1);
    EXPECT_EQ(ledger.total(), CostEstimate::onDevice());

    ledger.add({0.01, CostEstimate::Basis::reportedByProvider, std::nullopt});
    // An estimate from text also turns the total's basis into estimatedFromUsage and passes on its
    // price date.
    ledger.add({0.02, CostEstimate::Basis::estimatedFromText, "2026-01-01"});
    EXPECT_EQ(ledger.knownUSD, 0.01 + 0.02);
    EXPECT_EQ(ledger.estimatedTurns, 1);
    EXPECT_EQ(ledger.total(), (CostEstimate{0.01 + 0.02, CostEstimate::Basis::estimatedFromUsage, "2026-01-01"}));

    // One turn without an amount withdraws the whole total, so the 0.03 already known is not shown
    // as if it were complete.
    ledger.add({std::nullopt, CostEstimate::Basis::reportedByProvider, std::nullopt});
    EXPECT_FALSE(ledger.isComplete());
    EXPECT_EQ(ledger.total(), CostEstimate::unavailable());
    EXPECT_EQ(decodeCostLedger(toJSON(ledger)), ledger);
}

TEST(TokenUsageSum, AddsPresentFieldsOnly) {
    const auto sum = adding(HalyxCore::TokenUsage::make(10, std::nullopt), HalyxCore::TokenUsage::make(5, 7));
    EXPECT_EQ(sum.inputTokens, 15);
    EXPECT_EQ(sum.outputTokens, 7);
    // A field missing on both sides stays absent instead of becoming 0.
    EXPECT_FALSE(sum.cachedInputTokens);
}

TEST(AgentRunStatus, LabelsAndOneKeyJSONForm) {
    using S = AgentRunStatus;
    const std::vector<std::pair<S, std::string>> cases{
        {S{S::Completed{}}, "Completed"},
        {S{S::Stopped{}}, "Stopped"},
        {S{S::BudgetExceeded{BudgetKind::wallClock}}, "Stopped at the time limit"},
        {S{S::BudgetExceeded{BudgetKind::toolCalls}}, "Stopped at the tool call limit"},
        {S{S::Failed{"no network"}}, "Failed: no network"},
        {S{S::CycleDetected{"same call"}}, "Stopped: same call"},
    };
    for (const auto& [status, text] : cases) {
        EXPECT_EQ(status.label(), text);
        EXPECT_EQ(decodeAgentRunStatus(toJSON(status)), status);
    }
    EXPECT_EQ(toJSON(S{S::Stopped{}}).dump(), R"({"stopped":{}})");
    // Just known status keys are counted: these documents hold none, two and none, hence the
    // shared message. The extra "note" further down is ignored for the same reason.
    for (const char* bad : {R"({})", R"({"completed":{},"stopped":{}})", R"({"other":{}})"}) {
        try {
            decodeAgentRunStatus(nlohmann::json::parse(bad));
            ADD_FAILURE() << bad;
        } catch (const Platform::JsonDecodeError& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
        }
    }
    EXPECT_EQ(decodeAgentRunStatus(nlohmann::json::parse(R"({"stopped":{},"note":1})")), S{S::Stopped{}});
}

TEST(AgentRunInfo, RoundTripsWithUpperCaseUUID) {
    AgentRunInfo info{Platform::Uuid::random(), "p", "Profile", "goal",
                      HalyxCore::ModelRef(HalyxCore::ProviderKind::openAI, "m"), {"calculator"}, 3,
                      Date(std::chrono::seconds(978307200 + 10))};
    const auto j = toJSON(info);
    // The JSON date counts from 978307200 seconds after the epoch of Date, which leaves 10.
    EXPECT_EQ(j["startedAt"], 10.0);
    EXPECT_EQ(j["runID"].get<std::string>(), info.runID.string());
    EXPECT_EQ(decodeAgentRunInfo(j), info);
}
