/*
 * Sanitises, adds up and merges token counts, and converts usage, stop reasons and message starts
 * to and from JSON. Values pass through sane and saneCost when they enter by make, sum or merged,
 * but decodeTokenUsage stores numbers as read. Code working on a TokenUsage, such as totalTokens,
 * must therefore cope with negative or very large counts.
 */
#include "HalyxCore/Domain/TokenUsage.hpp"

#include <array>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"

namespace HalyxCore {

namespace J = Platform::Json;

namespace {

struct StopRow {
    std::string_view raw, label;
};

// The rows hold no enum value, so position alone ties them to StopReason. Their order must match
// its declaration, as lookups index with the enum and stopReasonFromRaw casts the index back:
// "toolCalls" is found at 2 and becomes StopReason::toolCalls.
constexpr std::array<StopRow, 8> stopTable{{
    {"endOfTurn", "Complete"},
    {"maxTokens", "Reached the output limit"},
    {"toolCalls", "Called tools"},
    {"stopSequence", "Stop sequence"},
    {"contentFilter", "Stopped by the provider's filter"},
    {"cancelled", "Stopped"},
    {"error", "Failed"},
    {"unknown", "Ended"},
}};

}  // namespace

std::string_view rawValue(StopReason r) noexcept { return stopTable[static_cast<std::size_t>(r)].raw; }
std::string_view label(StopReason r) noexcept { return stopTable[static_cast<std::size_t>(r)].label; }

std::optional<StopReason> stopReasonFromRaw(std::string_view text) noexcept {
    for (std::size_t i = 0; i < stopTable.size(); ++i)
        if (stopTable[i].raw == text) return static_cast<StopReason>(i);
    return std::nullopt;
}

// Zero is kept as a real report, -1 becomes absent, and 2,000,000,000,000 becomes
// 1,000,000,000,000.
std::optional<std::int64_t> TokenUsage::sane(std::optional<std::int64_t> count) noexcept {
    if (!count || *count < 0) return std::nullopt;
    return std::min(*count, maxCount);
}

std::optional<double> TokenUsage::saneCost(std::optional<double> cost) noexcept {
    // The finiteness test catches NaN, which the comparison with zero would let through. Unlike
    // counts, costs have no upper clamp.
    if (!cost || !std::isfinite(*cost) || *cost < 0) return std::nullopt;
    return cost;
}

TokenUsage TokenUsage::make(std::optional<std::int64_t> input, std::optional<std::int64_t> output,
                            std::optional<std::int64_t> cachedInput, std::optional<std::int64_t> cacheWrite,
                            std::optional<std::int64_t> reasoning, std::optional<double> cost) {
    // The list is positional and must follow the member order of TokenUsage. The five counts share
    // one type, so a swapped pair would compile unnoticed.
    return {sane(input), sane(output), sane(cachedInput), sane(cacheWrite), sane(reasoning), saneCost(cost)};
}

std::optional<std::int64_t> TokenUsage::sum(std::initializer_list<std::optional<std::int64_t>> counts) noexcept {
    // Starts absent so that "nothing reported" differs from a sum of zero. For 5, absent, -3 and 7
    // the result is 12, and for absent and -3 it stays absent.
    std::optional<std::int64_t> total;
    for (const auto& c : counts) {
        auto s = sane(c);
        if (!s) continue;
        // Each term is at most 10^12, so the running total cannot overflow before it is clamped.
        total = std::min(total.value_or(0) + *s, maxCount);
    }
    return total;
}

// Adds input and output only, since reasoning tokens are already part of the output. A negative
// count adds nothing: input 100 with output -5 gives 100.
std::optional<std::int64_t> TokenUsage::totalTokens() const noexcept {
    if (!inputTokens && !outputTokens) return std::nullopt;
    std::int64_t total = inputTokens && *inputTokens > 0 ? *inputTokens : 0;
    if (outputTokens && *outputTokens >= 0) {
        // The total is never negative here, so the subtraction cannot overflow. Testing before
        // adding lets the result stop at the largest 64-bit value instead of overflowing.
        if (*outputTokens > std::numeric_limits<std::int64_t>::max() - total)
            return std::numeric_limits<std::int64_t>::max();
        total += *outputTokens;
    }
    return total;
}

// Newer values replace older ones and are not added: output 10 followed by 25 gives 25. A newer
// zero also wins, because only absence falls back to the older value.
TokenUsage TokenUsage::merged(const TokenUsage& newer) const {
    const auto pick = [](const std::optional<std::int64_t>& n, const std::optional<std::int64_t>& o) {
        return sane(n ? n : o);
    };
    return {pick(newer.inputTokens, inputTokens),
            pick(newer.outputTokens, outputTokens),
            pick(newer.cachedInputTokens, cachedInputTokens),
            pick(newer.cacheWriteTokens, cacheWriteTokens),
            pick(newer.reasoningTokens, reasoningTokens),
            saneCost(newer.reportedCostUSD ? newer.reportedCostUSD : reportedCostUSD)};
}

nlohmann::json toJSON(StopReason r) { return std::string(rawValue(r)); }

StopReason decodeStopReason(const nlohmann::json& j) {
    return J::getEnum<StopReason>(j, stopReasonFromRaw, "StopReason");
}

nlohmann::json toJSON(const TokenUsage& u) {
    // Starting from an explicit object makes a usage with nothing reported come out as {} instead
    // of null.
    nlohmann::json j = nlohmann::json::object();
    if (u.inputTokens) j["inputTokens"] = *u.inputTokens;
    if (u.outputTokens) j["outputTokens"] = *u.outputTokens;
    if (u.cachedInputTokens) j["cachedInputTokens"] = *u.cachedInputTokens;
    if (u.cacheWriteTokens) j["cacheWriteTokens"] = *u.cacheWriteTokens;
    if (u.reasoningTokens) j["reasoningTokens"] = *u.reasoningTokens;
    if (u.reportedCostUSD) j["reportedCostUSD"] = *u.reportedCostUSD;
    return j;
}

TokenUsage decodeTokenUsage(const nlohmann::json& j) {
    const auto count = [&](std::string_view key) -> std::optional<std::int64_t> {
        if (const auto* m = J::optionalMember(j, key)) return J::getInteger(*m);
        return std::nullopt;
    };
    TokenUsage u;
    u.inputTokens = count("inputTokens");
    u.outputTokens = count("outputTokens");
    u.cachedInputTokens = count("cachedInputTokens");
    u.cacheWriteTokens = count("cacheWriteTokens");
    u.reasoningTokens = count("reasoningTokens");
    if (const auto* m = J::optionalMember(j, "reportedCostUSD")) u.reportedCostUSD = J::getDouble(*m);
    return u;
}

nlohmann::json toJSON(const MessageStart& s) {
    nlohmann::json j = nlohmann::json::object();
    if (s.responseID) j["responseID"] = *s.responseID;
    if (s.reportedModel) j["reportedModel"] = *s.reportedModel;
    if (s.servedBy) j["servedBy"] = *s.servedBy;
    return j;
}

MessageStart decodeMessageStart(const nlohmann::json& j) {
    const auto text = [&](std::string_view key) -> std::optional<std::string> {
        if (const auto* m = J::optionalMember(j, key)) return J::getString(*m);
        return std::nullopt;
    };
    // The order must match the members of MessageStart, since three optional strings could be
    // swapped without a compile error.
    return {text("responseID"), text("reportedModel"), text("servedBy")};
}

}  // namespace HalyxCore
