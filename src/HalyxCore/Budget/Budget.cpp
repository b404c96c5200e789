/*
 * Estimates how many tokens a prompt takes, trims a conversation to the model's window, prices
 * usage and adapts request settings to a model. Token counts are estimated from text length alone,
 * without a tokenizer. The estimates feed the fitting step, which groups messages into units,
 * drops whole units and marks the survivors; the two plan overloads then copy or move those
 * messages. Pricing works either from usage counts after a request or from estimated counts before
 * it, and records which basis was used. The JSON functions at the end of each part store enums by
 * name, through tables indexed by the enum value.
 */
#include "HalyxCore/Budget/Budget.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxCore {

namespace {

// Covers kana, the main ideograph blocks with their compatibility forms, and Hangul syllables.
// Characters outside these ranges are counted by bytes instead.
bool isCJK(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF);
}

std::int64_t jsonEstimate(const JSONValue& v) { return TokenEstimator::estimate(v.serialized(false)); }

// Messages that must be kept or dropped together: a run of count messages starting at index first,
// with their summed cost.
struct Unit {
    std::size_t first, count;
    std::int64_t cost;
    bool startsWithUser;
    bool dropped = false;
};

// The tables below are indexed by the enum's numeric value, so their order must follow the
// declaration. The names are also the stored form: changing one makes saved data unreadable.
constexpr std::array<std::string_view, 3> strategyNames{"dropOldest", "keepFirstAndRecent", "strict"};
constexpr std::array<std::string_view, 3> strategyTitles{"Drop oldest turns", "Keep first exchange and recent turns",
                                                         "Never truncate"};
constexpr std::array<std::string_view, 5> basisNames{"reportedByProvider", "estimatedFromUsage", "estimatedFromText",
                                                     "onDevice", "unavailable"};

}  // namespace

// Counts about 3.6 bytes to a token, and 1.6 characters for CJK, where a byte count would mislead.
// The two parts are rounded up separately: "hello" is 5 / 3.6, so 2, and two kanji are 2 / 1.6, so
// 2 more. Text that is not empty therefore costs at least 1.
std::int64_t TokenEstimator::estimate(std::string_view text) {
    if (text.empty()) return 0;
    std::int64_t bytes = 0, cjk = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {  // a run of ASCII: one byte each, none of it CJK
            const std::size_t start = i;
            while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
            bytes += static_cast<std::int64_t>(i - start);
            continue;
        }
        // Moves i past the character it decodes; the loop has no other step for this branch.
        const char32_t c = Platform::decodeUTF8(text, i);
        if (isCJK(c)) {
            ++cjk;
        } else {
            // The number of bytes the character takes in UTF-8.
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        }
    }
    return static_cast<std::int64_t>(std::ceil(static_cast<double>(bytes) / 3.6)) +
           static_cast<std::int64_t>(std::ceil(static_cast<double>(cjk) / 1.6));
}

// Adds fixed allowances for what surrounds the text: 4 for the message, 8 for a tool call and a
// flat amount for an image whatever its size. A message holding just "hello" costs 2 + 4 = 6.
std::int64_t TokenEstimator::estimate(const PromptMessage& m) {
    std::int64_t total = estimate(m.text) + 4;
    total += imageAllowance * static_cast<std::int64_t>(m.images.size());
    for (const auto& c : m.toolCalls) {
        total += estimate(c.id) + estimate(c.name) + 8 + jsonEstimate(c.arguments);
        if (c.providerState) total += jsonEstimate(*c.providerState);
    }
    if (m.toolName) total += estimate(*m.toolName);
    return total;
}

std::string_view rawValue(TruncationStrategy s) noexcept { return strategyNames[static_cast<std::size_t>(s)]; }
std::string_view title(TruncationStrategy s) noexcept { return strategyTitles[static_cast<std::size_t>(s)]; }
std::optional<TruncationStrategy> truncationStrategyFromRaw(std::string_view text) noexcept {
    for (std::size_t i = 0; i < strategyNames.size(); ++i)
        if (strategyNames[i] == text) return static_cast<TruncationStrategy>(i);
    return std::nullopt;
}

// Raises a window below 256 and a negative reserve to usable values: make(100, -5, s) gives a
// window of 256 and a reserve of 0.
ContextBudget ContextBudget::make(std::int64_t window, std::int64_t reserved, TruncationStrategy strategy) {
    return {std::max<std::int64_t>(window, 256), std::max<std::int64_t>(reserved, 0), strategy};
}

// Never below 64, even when the reserve exceeds the window: 256 - 1000 still yields 64.
std::int64_t ContextBudget::inputBudget() const noexcept {
    return std::max<std::int64_t>(window - reservedForOutput, 64);
}

// The share of the input budget in use, capped at 1. A plan that overflows also shows 1, so fits
// must be consulted to tell it from an exactly full one.
double ContextBudget::Plan::fraction() const noexcept {
    if (inputBudget <= 0) return 1;
    return std::min(1.0, static_cast<double>(estimatedInputTokens) / static_cast<double>(inputBudget));
}

// The figures of a plan, its messages left for the caller to copy or move; kept marks the messages that stay.
ContextBudget::Plan ContextBudget::fit(const std::optional<std::string>& system, const std::vector<PromptMessage>& messages,
                                       std::int64_t toolsOverhead,
                                       const std::function<std::int64_t(const PromptMessage&)>& countFn,
                                       std::vector<bool>& kept) const {
    const auto count = countFn ? countFn : [](const PromptMessage& m) { return TokenEstimator::estimate(m); };
    // The system text and tools are charged in full and never dropped. The system text is measured
    // by the estimator even when the caller supplies its own count function.
    const std::int64_t systemTokens = toolsOverhead + (system ? TokenEstimator::estimate(*system) : 0);
    std::vector<Unit> units;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& m = messages[i];
        // Tool results join the assistant message that made the calls. Dropped separately, they
        // could leave a result without its call, or a call without its result.
        if (m.role == PromptMessage::Role::tool && !units.empty()) {
            const auto& head = messages[units.back().first];
            if (head.role == PromptMessage::Role::assistant && !head.toolCalls.empty()) {
                units.back().count++;
                units.back().cost += count(m);
                continue;
            }
        }
        units.push_back({i, 1, count(m), m.role == PromptMessage::Role::user});
    }
    std::int64_t total = systemTokens;
    for (const auto& u : units) total += u.cost;
    const std::int64_t budget = inputBudget();
    kept.assign(messages.size(), true);
    Plan p;
    p.inputBudget = budget;
    p.systemTokens = systemTokens;
    // A single unit is never dropped, and the strict strategy only reports that the prompt is too
    // large.
    if (total > budget && units.size() >= 2 && strategy != TruncationStrategy::strict) {
        // The anchor is the latest user unit, or the last unit if there is none. Nothing from the
        // anchor onwards is dropped, so the current question and the work done on it survive.
        std::size_t anchor = units.size() - 1;
        for (std::size_t i = units.size(); i-- > 0;)
            if (units[i].startsWithUser) {
                anchor = i;
                break;
            }
        // Where dropping begins. To keep the first exchange it moves to the second user unit: with
        // user, assistant, user, assistant, user, end becomes 2 and the anchor is 4, so units 2
        // and 3 go first. The minimum keeps it from passing the anchor.
        std::size_t first = 0;
        if (strategy == TruncationStrategy::keepFirstAndRecent) {
            std::size_t end = units[0].startsWithUser ? 1 : 0;
            while (end < units.size() && !units[end].startsWithUser) ++end;
            first = std::min({end, units.size() - 1, anchor});
        }
        const auto drop = [&](Unit& u) {
            u.dropped = true;
            total -= u.cost;
        };
        // Goes from oldest to newest and stops as soon as the total fits.
        for (std::size_t i = first; i < anchor && total > budget; ++i) drop(units[i]);
        // If dropping the middle was not enough, the first exchange is given up too.
        if (strategy == TruncationStrategy::keepFirstAndRecent)
            for (std::size_t i = 0; i < anchor && total > budget; ++i)
                if (!units[i].dropped) drop(units[i]);
        // The remaining history must open with a user unit, so leading units of other roles go
        // even if the total already fits. With five alternating units of 30, no system cost and a
        // budget of 125, dropping the first leaves 120, which fits; the assistant unit now in
        // front is dropped as well, leaving 90.
        for (std::size_t i = 0; i < anchor; ++i) {
            if (units[i].dropped) continue;
            if (units[i].startsWithUser) break;
            drop(units[i]);
        }
        for (const auto& u : units) {
            if (!u.dropped) continue;
            // Counts messages, not units, so an assistant message with two tool results adds 3.
            p.droppedCount += static_cast<std::int64_t>(u.count);
            for (std::size_t k = 0; k < u.count; ++k) kept[u.first + k] = false;
        }
    }
    p.estimatedInputTokens = total;
    // Can still be false after trimming, when the system text and the units from the anchor
    // onwards exceed the budget by themselves.
    p.fits = total <= budget;
    return p;
}

ContextBudget::Plan ContextBudget::plan(const std::optional<std::string>& system, const std::vector<PromptMessage>& messages,
                                        std::int64_t toolsOverhead,
                                        const std::function<std::int64_t(const PromptMessage&)>& count) const {
    std::vector<bool> kept;
    Plan p = fit(system, messages, toolsOverhead, count, kept);
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (kept[i]) p.messages.push_back(messages[i]);
    return p;
}

// Takes over the caller's messages to avoid copying them. fit only reads them, so they are intact
// when the move happens; the caller must not rely on their contents afterwards.
ContextBudget::Plan ContextBudget::plan(const std::optional<std::string>& system, std::vector<PromptMessage>&& messages,
                                        std::int64_t toolsOverhead,
                                        const std::function<std::int64_t(const PromptMessage&)>& count) const {
    std::vector<bool> kept;
    Plan p = fit(system, messages, toolsOverhead, count, kept);
    // With nothing dropped the whole vector is handed over, without touching single messages.
    if (p.droppedCount == 0) {
        p.messages = std::move(messages);
        return p;
    }
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (kept[i]) p.messages.push_back(std::move(messages[i]));
    return p;
}

// Smaller amounts get more decimals, so they do not round to zero: 0.00123 becomes "$0.0012",
// 0.1234 becomes "$0.123" and 12.5 becomes "$12.50". The band is chosen before rounding, so
// 0.00996 shows as "$0.0100".
std::string CostEstimate::format(double amount) {
    if (amount == 0) return "$0";
    if (amount < 0.0001) return "< $0.0001";
    // fmt ignores the process locale, so the decimal point is always a full stop.
    if (amount < 0.01) return fmt::format("${:.4f}", amount);
    if (amount < 1) return fmt::format("${:.3f}", amount);
    return fmt::format("${:.2f}", amount);
}

// A figure from the provider is shown plain; the estimated ones carry an approximation sign. A
// missing amount reads as unavailable whatever the basis, except on device.
std::string CostEstimate::label() const {
    if (basis == Basis::onDevice) return "On device";
    if (basis == Basis::unavailable || !amountUSD) return "Cost unavailable";
    if (basis == Basis::reportedByProvider) return format(*amountUSD);
    return "\u2248 " + format(*amountUSD);
}

std::string_view rawValue(CostEstimate::Basis b) noexcept { return basisNames[static_cast<std::size_t>(b)]; }

// Absent values are left out rather than written as null, and the decoder below treats these two
// keys as optional.
nlohmann::json toJSON(const CostEstimate& c) {
    nlohmann::json j = {{"basis", rawValue(c.basis)}};
    if (c.amountUSD) j["amountUSD"] = *c.amountUSD;
    if (c.pricingAsOf) j["pricingAsOf"] = *c.pricingAsOf;
    return j;
}

CostEstimate decodeCostEstimate(const nlohmann::json& j) {
    namespace J = Platform::Json;
    CostEstimate c;
    c.basis = J::getEnum<CostEstimate::Basis>(
        J::member(j, "basis"),
        [](std::string_view t) -> std::optional<CostEstimate::Basis> {
            for (std::size_t i = 0; i < basisNames.size(); ++i)
                if (basisNames[i] == t) return static_cast<CostEstimate::Basis>(i);
            return std::nullopt;
        },
        "Basis");
    if (const auto* m = J::optionalMember(j, "amountUSD")) c.amountUSD = J::getDouble(*m);
    if (const auto* m = J::optionalMember(j, "pricingAsOf")) c.pricingAsOf = J::getString(*m);
    return c;
}

nlohmann::json toJSON(const ContextBudget& b) {
    return {{"window", b.window}, {"reservedForOutput", b.reservedForOutput}, {"strategy", rawValue(b.strategy)}};
}

// Takes the numbers as stored, without the limits applied by make; inputBudget still keeps its own
// minimum.
ContextBudget decodeContextBudget(const nlohmann::json& j) {
    namespace J = Platform::Json;
    return {J::getInteger(J::member(j, "window")), J::getInteger(J::member(j, "reservedForOutput")),
            J::getEnum<TruncationStrategy>(J::member(j, "strategy"), truncationStrategyFromRaw, "TruncationStrategy")};
}

// The sources are tried in order: a local provider has no price, a cost reported by the provider
// beats any calculation, and only then are token counts multiplied by prices. With neither input
// nor output count the cost is unavailable, not zero.
CostEstimate UsageAccounting::cost(const std::optional<TokenUsage>& usage, const std::optional<Pricing>& pricing,
                                   ProviderKind provider) {
    if (isLocal(provider)) return CostEstimate::onDevice();
    if (!usage) return CostEstimate::unavailable();
    if (usage->reportedCostUSD) return {*usage->reportedCostUSD, CostEstimate::Basis::reportedByProvider, std::nullopt};
    if (!pricing || (!usage->inputTokens && !usage->outputTokens)) return CostEstimate::unavailable();
    const double input = static_cast<double>(usage->inputTokens.value_or(0));
    const double cached = static_cast<double>(usage->cachedInputTokens.value_or(0));
    const double write = static_cast<double>(usage->cacheWriteTokens.value_or(0));
    const double output = static_cast<double>(usage->outputTokens.value_or(0));
    // The input count is taken to include cached and cache-write tokens, so these are subtracted
    // before the full price applies: 1000 input with 600 cached and 100 written leaves 300. The
    // floor at 0 guards against counts that do not add up.
    const double uncached = std::max(input - cached - write, 0.0);
    // Without a special cache price, those tokens are charged at the normal input price.
    const double cachedPrice = pricing->cachedInputPerMTok.value_or(pricing->inputPerMTok);
    const double writePrice = pricing->cacheWritePerMTok.value_or(pricing->inputPerMTok);
    // Prices are per million tokens. With 300, 600, 100 and 200 output tokens at 3, 0.3, 3.75 and
    // 15, the sum is 900 + 180 + 375 + 3000 = 4455, or $0.004455.
    const double amount =
        (pricing->inputPerMTok * uncached + cachedPrice * cached + writePrice * write + pricing->outputPerMTok * output) /
        1'000'000;
    return {amount, CostEstimate::Basis::estimatedFromUsage, pricing->asOf};
}

// Prices a request before it is sent, as if the whole output allowance were used and nothing came
// from a cache.
CostEstimate UsageAccounting::preflight(std::int64_t inputTokens, std::int64_t maxOutputTokens,
                                        const std::optional<Pricing>& pricing, ProviderKind provider) {
    if (isLocal(provider)) return CostEstimate::onDevice();
    if (!pricing) return CostEstimate::unavailable();
    const double amount = (static_cast<double>(inputTokens) * pricing->inputPerMTok +
                           static_cast<double>(maxOutputTokens) * pricing->outputPerMTok) /
                          1'000'000;
    return {amount, CostEstimate::Basis::estimatedFromText, pricing->asOf};
}

// Works on copies of the settings and tools, removes what the model does not accept and adds a
// note for each change, so the user can be told. The requested values stay untouched.
ParameterNegotiator::Result ParameterNegotiator::negotiate(const GenerationParameters& requested,
                                                           const std::vector<ToolDefinition>& tools, bool images,
                                                           const ModelInfo& model) {
    Result r{requested, tools, {}};
    auto& p = r.parameters;
    // A model without a list of parameters is not filtered here; an empty list, by contrast,
    // removes all four.
    if (const auto& supported = model.supportedParameters) {
        if (p.temperature && !supported->contains("temperature")) {
            p.temperature.reset();
            r.notes.push_back("Temperature is not accepted by this model.");
        }
        if (p.topP && !supported->contains("top_p")) {
            p.topP.reset();
            r.notes.push_back("Top-p is not accepted by this model.");
        }
        if (p.seed && !supported->contains("seed")) {
            p.seed.reset();
            r.notes.push_back("Seed is not accepted by this model.");
        }
        if (!p.stop.empty() && !supported->contains("stop")) {
            p.stop.clear();
            r.notes.push_back("Stop sequences are not accepted by this model.");
        }
    }
    // An explicit "off" is left in place, since it asks nothing of the model.
    if (p.reasoning && *p.reasoning != ReasoningEffort::off && !model.capabilities.contains(Capability::reasoning)) {
        p.reasoning.reset();
        r.notes.push_back("This model has no reasoning control.");
    }
    if (!r.tools.empty() && !model.capabilities.contains(Capability::tools)) {
        r.tools.clear();
        r.notes.push_back("This model does not support tools.");
    }
    // Just a flag arrives here, so this adds the note but removes no images itself.
    if (images && !model.capabilities.contains(Capability::vision))
        r.notes.push_back("This model cannot read images; they were left out.");
    // The limit is only ever lowered. If the request sets none, none is filled in, and an equal
    // value causes no note.
    if (model.maxOutputTokens && p.maxOutputTokens && *model.maxOutputTokens < *p.maxOutputTokens) {
        p.maxOutputTokens = model.maxOutputTokens;
        r.notes.push_back("Output limit lowered to the model's maximum (" + std::to_string(*model.maxOutputTokens) + ").");
    }
    return r;
}

}  // namespace HalyxCore
