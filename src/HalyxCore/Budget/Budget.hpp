#pragma once

// The small pure facilities around a model request: rough token counts, fitting a conversation to a
// window, costs with their basis, and fitting parameters to what a model declares.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HalyxCore/Domain/Messages.hpp"
#include "HalyxCore/Domain/ModelInfo.hpp"
#include "HalyxCore/Domain/TokenUsage.hpp"

namespace HalyxCore {

namespace TokenEstimator {
inline constexpr std::int64_t imageAllowance = 1200;
// ceil(bytes / 3.6) + ceil(CJK scalars / 1.6).
std::int64_t estimate(std::string_view text);
std::int64_t estimate(const PromptMessage& message);
}  // namespace TokenEstimator

enum class TruncationStrategy { dropOldest, keepFirstAndRecent, strict };
std::string_view rawValue(TruncationStrategy s) noexcept;
std::string_view title(TruncationStrategy s) noexcept;
std::optional<TruncationStrategy> truncationStrategyFromRaw(std::string_view text) noexcept;

struct ContextBudget {
    std::int64_t window = 256;
    std::int64_t reservedForOutput = 0;
    TruncationStrategy strategy = TruncationStrategy::dropOldest;

    // Clamps the window to at least 256 and the reserve to at least 0.
    static ContextBudget make(std::int64_t window, std::int64_t reservedForOutput, TruncationStrategy strategy);

    struct Plan {
        std::vector<PromptMessage> messages;
        std::int64_t droppedCount = 0;
        std::int64_t estimatedInputTokens = 0;
        std::int64_t inputBudget = 0;
        std::int64_t systemTokens = 0;
        bool fits = false;
        double fraction() const noexcept;
        friend bool operator==(const Plan&, const Plan&) = default;
    };

    std::int64_t inputBudget() const noexcept;
    // Drops whole turns (an assistant turn with its tool results is one) by the strategy; the last turn
    // that starts with a user message and everything after it are always kept.
    Plan plan(const std::optional<std::string>& system, const std::vector<PromptMessage>& messages,
              std::int64_t toolsOverhead,
              const std::function<std::int64_t(const PromptMessage&)>& count = nullptr) const;
    // The same, moving the kept messages into the plan instead of copying them.
    Plan plan(const std::optional<std::string>& system, std::vector<PromptMessage>&& messages, std::int64_t toolsOverhead,
              const std::function<std::int64_t(const PromptMessage&)>& count = nullptr) const;
    friend bool operator==(const ContextBudget&, const ContextBudget&) = default;

  private:
    // The plan's figures without its messages; kept: whether each message stays.
    Plan fit(const std::optional<std::string>& system, const std::vector<PromptMessage>& messages, std::int64_t toolsOverhead,
             const std::function<std::int64_t(const PromptMessage&)>& count, std::vector<bool>& kept) const;
};

struct CostEstimate {
    enum class Basis { reportedByProvider, estimatedFromUsage, estimatedFromText, onDevice, unavailable };
    std::optional<double> amountUSD;
    Basis basis = Basis::unavailable;
    std::optional<std::string> pricingAsOf;

    static CostEstimate unavailable() { return {}; }
    static CostEstimate onDevice() { return {0.0, Basis::onDevice, std::nullopt}; }
    // "$0", "< $0.0001", "$%.4f", "$%.3f" or "$%.2f" by size.
    static std::string format(double amount);
    std::string label() const;
    friend bool operator==(const CostEstimate&, const CostEstimate&) = default;
};

std::string_view rawValue(CostEstimate::Basis b) noexcept;
nlohmann::json toJSON(const CostEstimate& c);
CostEstimate decodeCostEstimate(const nlohmann::json& j);
nlohmann::json toJSON(const ContextBudget& b);
ContextBudget decodeContextBudget(const nlohmann::json& j);

namespace UsageAccounting {
CostEstimate cost(const std::optional<TokenUsage>& usage, const std::optional<Pricing>& pricing, ProviderKind provider);
CostEstimate preflight(std::int64_t inputTokens, std::int64_t maxOutputTokens, const std::optional<Pricing>& pricing,
                       ProviderKind provider);
}  // namespace UsageAccounting

namespace ParameterNegotiator {
struct Result {
    GenerationParameters parameters;
    std::vector<ToolDefinition> tools;
    std::vector<std::string> notes;
    friend bool operator==(const Result&, const Result&) = default;
};
Result negotiate(const GenerationParameters& requested, const std::vector<ToolDefinition>& tools, bool images,
                 const ModelInfo& model);
}  // namespace ParameterNegotiator

}  // namespace HalyxCore
