#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "HalyxCore/Budget/Budget.hpp"

using namespace HalyxCore;

TEST(TokenEstimator, CountsBytesAndCJKSeparately) {
    struct Case {
        std::string text;
        std::int64_t tokens;
    };
    const Case cases[] = {{"", 0},
                          {"hello", 2},
                          {std::string(36, 'a'), 10},
                          {std::string(37, 'a'), 11},
                          {"\u00e9", 1},
                          {"\U0001F600", 2},
                          {"\u6f22\u5b57\u5b57", 2},
                          {"abc\u6f22\u5b57", 3},
                          {"\ud55c\uad6d\uc5b4", 2},
                          {"\uff71", 1},
                          // ASCII runs around other characters and ill-formed bytes (each one replacement character)
                          {std::string(40, 'a') + "\u00e9" + std::string(40, 'b'), 23},
                          {"ab\xff" "cd", 2},
                          {"x\xe6\xbcy\u6f22" + std::string(18, 'z'), 8},
                          {"\xe6\xbc" + std::string(7, 'q'), 3}};
    for (const auto& c : cases) EXPECT_EQ(TokenEstimator::estimate(c.text), c.tokens) << c.text;
    EXPECT_EQ(TokenEstimator::estimate(PromptMessage::user("hello")), 6);
    EXPECT_EQ(TokenEstimator::estimate(PromptMessage::user("hello", {{"a", "image/png"}, {"b", "image/png"}})), 2406);
    EXPECT_EQ(TokenEstimator::estimate(PromptMessage::assistant("hello", {{"c1", "f", JSONValue::object({}), std::nullopt}})), 6 + 11);
}

namespace {

// Five units of known cost: user 300, assistant 300, user 300, assistant 300, user 100.
std::vector<PromptMessage> conversation() {
    using R = PromptMessage::Role;
    std::vector<PromptMessage> out;
    const std::pair<R, std::int64_t> plan[] = {{R::user, 300}, {R::assistant, 300}, {R::user, 300}, {R::assistant, 300}, {R::user, 100}};
    for (auto [role, cost] : plan) {
        out.push_back(PromptMessage{role, std::to_string(cost), {}, {}, {}, {}, false});
    }
    return out;
}

std::int64_t costOf(const PromptMessage& m) { return std::stoll(m.text); }

// The plan of the messages, which moving them into the plan gives too.
ContextBudget::Plan planOf(const ContextBudget& budget, const std::vector<PromptMessage>& messages) {
    auto copied = budget.plan(std::nullopt, messages, 0, costOf);
    auto moved = budget.plan(std::nullopt, std::vector<PromptMessage>(messages), 0, costOf);
    EXPECT_EQ(copied, moved);
    return copied;
}

}  // namespace

TEST(ContextBudget, DropsWholeTurnsByStrategy) {
    EXPECT_EQ(ContextBudget::make(100, -5, TruncationStrategy::strict), (ContextBudget{256, 0, TruncationStrategy::strict}));
    EXPECT_EQ(ContextBudget::make(300, 280, TruncationStrategy::strict).inputBudget(), 64);
    const auto msgs = conversation();
    auto p = planOf(ContextBudget::make(1000, 200, TruncationStrategy::dropOldest), msgs);
    EXPECT_EQ(p.droppedCount, 2);
    EXPECT_EQ(p.estimatedInputTokens, 700);
    EXPECT_TRUE(p.fits);
    EXPECT_EQ(p.messages.front().text, "300");
    p = planOf(ContextBudget::make(1000, 200, TruncationStrategy::keepFirstAndRecent), msgs);
    EXPECT_EQ(p.droppedCount, 2);
    ASSERT_EQ(p.messages.size(), 3u);
    EXPECT_EQ(p.messages[1].role, PromptMessage::Role::assistant);
    EXPECT_EQ(p.messages[2].text, "100");
    p = planOf(ContextBudget::make(1000, 200, TruncationStrategy::strict), msgs);
    EXPECT_EQ(p.estimatedInputTokens, 1300);
    EXPECT_FALSE(p.fits);
    for (auto s : {TruncationStrategy::dropOldest, TruncationStrategy::keepFirstAndRecent}) {
        p = planOf(ContextBudget::make(700, 200, s), msgs);
        EXPECT_EQ(p.droppedCount, 4);
        EXPECT_EQ(p.estimatedInputTokens, 100);
    }
    p = planOf(ContextBudget::make(256, 0, TruncationStrategy::dropOldest), {msgs[0]});
    EXPECT_FALSE(p.fits);
    EXPECT_EQ(p.droppedCount, 0);
    EXPECT_EQ((ContextBudget::Plan{{}, 0, 900, 800, 0, false}.fraction()), 1.0);

    // An assistant turn with tool calls and its results form one unit, dropped together.
    using R = PromptMessage::Role;
    std::vector<PromptMessage> tools{PromptMessage::user("100"),
                                     PromptMessage{R::assistant, "100", {}, {{"c", "f", JSONValue::object({}), {}}}, {}, {}, false},
                                     PromptMessage{R::tool, "100", {}, {}, "c", "f", false}, PromptMessage::user("100")};
    p = planOf(ContextBudget::make(256, 0, TruncationStrategy::dropOldest), tools);
    EXPECT_EQ(p.droppedCount, 3);
}

TEST(CostEstimate, PricesFormatsAndLabels) {
    const Pricing prices{3, 15, 0.3, 3.75, "2026-01-01", {}};
    auto c = UsageAccounting::cost(TokenUsage::make(1000, 500, 200, 100), prices, ProviderKind::anthropic);
    EXPECT_NEAR(*c.amountUSD, 0.010035, 1e-12);
    EXPECT_EQ(c.basis, CostEstimate::Basis::estimatedFromUsage);
    c = UsageAccounting::cost(TokenUsage::make({}, {}, {}, {}, 5), prices, ProviderKind::anthropic);
    EXPECT_EQ(c, CostEstimate::unavailable());
    c = UsageAccounting::cost(TokenUsage::make({}, {}, {}, {}, {}, 0.0), prices, ProviderKind::anthropic);
    EXPECT_EQ(c, (CostEstimate{0.0, CostEstimate::Basis::reportedByProvider, {}}));
    EXPECT_EQ(UsageAccounting::cost(TokenUsage::make(1, 1), prices, ProviderKind::mlx), CostEstimate::onDevice());
    EXPECT_EQ(UsageAccounting::preflight(1'000'000, 0, prices, ProviderKind::openAI).amountUSD, 3.0);
    struct Case {
        double amount;
        const char* text;
    };
    const Case cases[] = {{0, "$0"}, {0.00005, "< $0.0001"}, {0.0012345, "$0.0012"}, {0.01, "$0.010"}, {0.5, "$0.500"}, {12.5, "$12.50"}};
    for (const auto& k : cases) EXPECT_EQ(CostEstimate::format(k.amount), k.text);
    EXPECT_EQ((CostEstimate{0.5, CostEstimate::Basis::estimatedFromUsage, {}}.label()), "\u2248 $0.500");
    EXPECT_EQ(CostEstimate::unavailable().label(), "Cost unavailable");
    EXPECT_EQ(decodeCostEstimate(toJSON(c)), c);
}

TEST(ParameterNegotiator, FitsParametersToTheModel) {
    ModelInfo model;
    model.supportedParameters = std::set<std::string>{"max_tokens"};
    model.maxOutputTokens = 4096;
    GenerationParameters p;
    p.temperature = 0.7;
    p.maxOutputTokens = 8000;
    p.reasoning = ReasoningEffort::off;
    auto r = ParameterNegotiator::negotiate(p, {{"t", "", {}}}, true, model);
    EXPECT_FALSE(r.parameters.temperature);
    EXPECT_EQ(r.parameters.maxOutputTokens, 4096);
    EXPECT_TRUE(r.tools.empty());
    EXPECT_EQ(r.notes, (std::vector<std::string>{"Temperature is not accepted by this model.", "This model does not support tools.",
                                                 "This model cannot read images; they were left out.",
                                                 "Output limit lowered to the model's maximum (4096)."}));
    model.supportedParameters.reset();
    p.maxOutputTokens = 2000;
    r = ParameterNegotiator::negotiate(p, {}, false, model);
    EXPECT_EQ(r.parameters.temperature, 0.7);
    EXPECT_TRUE(r.notes.empty());
}
