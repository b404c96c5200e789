/*
 * Fixes the limits and JSON rules of agent budgets and profiles. Decoding is lenient about
 * budgets, filling gaps with defaults and pulling numbers into range, but strict about wrong types
 * and about missing profile keys. The budget constructor applies most of the same limits, with the
 * optional caps as the exception tested here. A profile embeds its budgets, so the lenient rules
 * also hold inside the strict document.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "HalyxAgents/Model/AgentProfile.hpp"
#include "Platform/Json.hpp"

using namespace HalyxAgents;

TEST(AgentBudgets, DecodesEmptyDocumentToDefaultsAndWritesOnlyRequiredKeys) {
    const AgentBudgets b = decodeAgentBudgets(nlohmann::json::object());
    EXPECT_EQ(b, AgentBudgets());
    EXPECT_EQ(b.maxSteps, 12);
    EXPECT_EQ(b.maxToolCalls, 30);
    // Presence is tested here, not value: a cap set to 0 would fail this line too.
    EXPECT_FALSE(b.maxOutputTokensPerTurn || b.maxTotalTokens || b.maxTotalCostUSD || b.wallClockLimit);
    EXPECT_EQ(b.maxToolOutputCharacters, 12000);
    EXPECT_EQ(b.warningFraction, 0.8);
    // Ten fields less the four unset caps leave six keys; an unset cap is omitted, not written as
    // null.
    EXPECT_EQ(toJSON(b).size(), 6u);
    EXPECT_EQ(decodeAgentBudgets(toJSON(b)), b);
}

TEST(AgentBudgets, ClampsOutOfRangeNumbersWhenDecoding) {
    // Each number lies outside its range and is moved to the nearest bound, for example 0.2
    // seconds to 1.0 and 10 characters to 256.
    const auto b = decodeAgentBudgets(nlohmann::json::parse(R"({
        "maxSteps": -5, "maxToolCalls": -1, "maxOutputTokensPerTurn": 0, "maxTotalTokens": -3,
        "maxTotalCostUSD": -2.5, "wallClockLimit": 0.2, "maxToolOutputCharacters": 10,
        "repeatLimit": 1, "alternationLimit": 0, "warningFraction": 5})"));
    EXPECT_EQ(b.maxSteps, 1);
    EXPECT_EQ(b.maxToolCalls, 0);
    EXPECT_EQ(b.maxOutputTokensPerTurn, 1);
    EXPECT_EQ(b.maxTotalTokens, 1);
    EXPECT_EQ(b.maxTotalCostUSD, 0.0);
    EXPECT_EQ(b.wallClockLimit, 1.0);
    EXPECT_EQ(b.maxToolOutputCharacters, 256);
    EXPECT_EQ(b.repeatLimit, 2);
    EXPECT_EQ(b.alternationLimit, 2);
    EXPECT_EQ(b.warningFraction, 1.0);
    EXPECT_EQ(decodeAgentBudgets({{"warningFraction", 0}}).warningFraction, 0.1);
    // An explicit null counts as a missing key and yields the default.
    EXPECT_EQ(decodeAgentBudgets({{"maxSteps", nullptr}}).maxSteps, 12);
    // Infinity cannot act as a cost cap, so it decodes to no cap at all.
    EXPECT_EQ(decodeAgentBudgets({{"maxTotalCostUSD", std::numeric_limits<double>::infinity()}}).maxTotalCostUSD,
              std::nullopt);
    EXPECT_THROW(decodeAgentBudgets({{"maxSteps", "3"}}), Platform::JsonDecodeError);
}

TEST(AgentBudgets, ConstructorClampsAllButTheOptionalCaps) {
    const AgentBudgets b(0, -4, std::nullopt, std::nullopt, -1.0, std::nullopt, 100, 0, 1, 2.0);
    EXPECT_EQ(b.maxSteps, 1);
    EXPECT_EQ(b.maxToolCalls, 0);
    EXPECT_EQ(b.maxToolOutputCharacters, 256);
    EXPECT_EQ(b.repeatLimit, 2);
    EXPECT_EQ(b.alternationLimit, 2);
    EXPECT_EQ(b.warningFraction, 1.0);
    // The constructor keeps a negative cost cap as given, whereas decoding -2.5 above gave 0.0.
    EXPECT_EQ(b.maxTotalCostUSD, -1.0);
    // NaN compares false with every number, so a plain range check could let it through; it has to
    // end at the lower bound.
    EXPECT_EQ(AgentBudgets(1, 0, {}, {}, {}, {}, 256, 2, 2, std::nan("")).warningFraction, 0.1);
}

TEST(BudgetKind, HasLabelsAndRefusesUnknownWords) {
    EXPECT_EQ(label(BudgetKind::toolCalls), "tool call limit");
    EXPECT_EQ(label(BudgetKind::wallClock), "time limit");
    EXPECT_EQ(budgetKindFromRaw("cost"), BudgetKind::cost);
    // Raw words are case-sensitive. This lookup answers with an empty optional, while the decoder
    // throws on an unknown word.
    EXPECT_FALSE(budgetKindFromRaw("Cost"));
    EXPECT_THROW(decodeBudgetKind("money"), Platform::JsonDecodeError);
    EXPECT_EQ(allBudgetKinds().size(), 5u);
}

TEST(AgentProfile, RoundTripsAndRequiresEveryKeyButTheContextWindow) {
    AgentProfile p;
    p.id = "p1";
    p.name = "Analyst";
    p.model = HalyxCore::ModelRef(HalyxCore::ProviderKind::openAI, "gpt-x");
    p.allowedTools = {"calculator", "web_fetch"};
    p.preApprovedWebHosts = {"example.org"};
    p.planningEnabled = true;
    nlohmann::json j = toJSON(p);
    EXPECT_FALSE(j.contains("contextWindow"));
    EXPECT_EQ(decodeAgentProfile(j), p);
    p.contextWindow = 128000;
    EXPECT_EQ(decodeAgentProfile(toJSON(p)), p);

    j["budgets"] = nlohmann::json::object();
    // Decoding succeeds with the emptied budgets first, so the throw below can be put down to the
    // erased key alone.
    EXPECT_EQ(decodeAgentProfile(j).budgets, AgentBudgets());
    j.erase("planningEnabled");
    EXPECT_THROW(decodeAgentProfile(j), Platform::JsonDecodeError);
}
