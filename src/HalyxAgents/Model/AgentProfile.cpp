/*
 * Defines the limits of a run and the profile that carries them, with their JSON forms. Limits are
 * brought into range on two paths, the full constructor and the decoder, and the two treat the
 * optional caps and odd fractions differently. Profile decoding is strict about its own keys but
 * hands the budgets to the lenient decoder. Budget kinds get their stored names and display labels
 * from one table.
 */
#include "HalyxAgents/Model/AgentProfile.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"

namespace HalyxAgents {

namespace J = Platform::Json;

namespace {

struct KindRow {
    BudgetKind kind;
    std::string_view raw;
    std::string_view label;
};
// Rows must stay in the order of the BudgetKind enum, because rawValue and label use the enum
// value as an index. The raw column is the stored form, so changing a word there makes saved data
// with the old word unreadable; the label column is only for display.
constexpr std::array<KindRow, 5> kindRows{{
    {BudgetKind::steps, "steps", "step limit"},
    {BudgetKind::toolCalls, "toolCalls", "tool call limit"},
    {BudgetKind::tokens, "tokens", "token limit"},
    {BudgetKind::cost, "cost", "cost limit"},
    {BudgetKind::wallClock, "wallClock", "time limit"},
}};
constexpr std::array<BudgetKind, 5> allKinds{BudgetKind::steps, BudgetKind::toolCalls, BudgetKind::tokens,
                                             BudgetKind::cost, BudgetKind::wallClock};

double clampFraction(double f) {
    // NaN needs its own branch: comparisons with it are false, so max and min would both hand it
    // back. Infinities need none, since they clamp to 1.0 or 0.1.
    if (std::isnan(f)) return 0.1;
    return std::min(std::max(f, 0.1), 1.0);
}

}  // namespace

std::string_view rawValue(BudgetKind k) noexcept { return kindRows[static_cast<std::size_t>(k)].raw; }
std::string_view label(BudgetKind k) noexcept { return kindRows[static_cast<std::size_t>(k)].label; }
std::span<const BudgetKind> allBudgetKinds() noexcept { return allKinds; }

std::optional<BudgetKind> budgetKindFromRaw(std::string_view text) noexcept {
    for (const auto& row : kindRows)
        if (row.raw == text) return row.kind;
    return std::nullopt;
}

// Out-of-range values are corrected silently, not rejected: 0 steps becomes 1, 100 output
// characters become 256 and a fraction of 1.7 becomes 1.0. The optional caps pass through
// untouched here, whereas the decoder also puts a lower bound on them.
AgentBudgets::AgentBudgets(std::int64_t steps, std::int64_t toolCalls, std::optional<std::int64_t> perTurn,
                           std::optional<std::int64_t> totalTokens, std::optional<double> cost,
                           std::optional<double> wallClock, std::int64_t outputCharacters, std::int64_t repeat,
                           std::int64_t alternation, double fraction)
    : maxSteps(std::max<std::int64_t>(steps, 1)),
      maxToolCalls(std::max<std::int64_t>(toolCalls, 0)),
      maxOutputTokensPerTurn(perTurn),
      maxTotalTokens(totalTokens),
      maxTotalCostUSD(cost),
      wallClockLimit(wallClock),
      maxToolOutputCharacters(std::max<std::int64_t>(outputCharacters, 256)),
      repeatLimit(std::max<std::int64_t>(repeat, 2)),
      alternationLimit(std::max<std::int64_t>(alternation, 2)),
      warningFraction(clampFraction(fraction)) {}

nlohmann::json toJSON(BudgetKind k) { return std::string(rawValue(k)); }

BudgetKind decodeBudgetKind(const nlohmann::json& j) {
    return J::getEnum<BudgetKind>(j, budgetKindFromRaw, "BudgetKind");
}

nlohmann::json toJSON(const AgentBudgets& b) {
    nlohmann::json j = {
        {"maxSteps", b.maxSteps},
        {"maxToolCalls", b.maxToolCalls},
        {"maxToolOutputCharacters", b.maxToolOutputCharacters},
        {"repeatLimit", b.repeatLimit},
        {"alternationLimit", b.alternationLimit},
        {"warningFraction", b.warningFraction},
    };
    // Unset caps are left out, so that decoding leaves them unset, meaning no value rather than
    // zero.
    if (b.maxOutputTokensPerTurn) j["maxOutputTokensPerTurn"] = *b.maxOutputTokensPerTurn;
    if (b.maxTotalTokens) j["maxTotalTokens"] = *b.maxTotalTokens;
    if (b.maxTotalCostUSD) j["maxTotalCostUSD"] = *b.maxTotalCostUSD;
    if (b.wallClockLimit) j["wallClockLimit"] = *b.wallClockLimit;
    return j;
}

// Starts from the default budgets and overwrites only the keys that are present, so an empty
// object gives 12 steps, 30 tool calls and no optional caps. A value of the wrong type still
// throws.
AgentBudgets decodeAgentBudgets(const nlohmann::json& j) {
    J::requireObject(j);
    const auto integer = [&](std::string_view key) -> std::optional<std::int64_t> {
        if (const auto* m = J::optionalMember(j, key)) return J::getInteger(*m);
        return std::nullopt;
    };
    // A non-finite number cannot come out of JSON text, but a tree built in memory may hold one.
    const auto finite = [&](std::string_view key) -> std::optional<double> {
        // A non-finite number is treated like a missing key, which leaves the cap unset.
        if (const auto* m = J::optionalMember(j, key)) {
            double d = J::getDouble(*m);
            if (std::isfinite(d)) return d;
        }
        return std::nullopt;
    };
    AgentBudgets b;
    if (auto v = integer("maxSteps")) b.maxSteps = std::max<std::int64_t>(*v, 1);
    if (auto v = integer("maxToolCalls")) b.maxToolCalls = std::max<std::int64_t>(*v, 0);
    // From here the optional caps get their floors: at least 1 token, a cost of at least 0 and a
    // time of at least 1 second. A stored wallClockLimit of 0.2 therefore becomes 1.0.
    if (auto v = integer("maxOutputTokensPerTurn")) b.maxOutputTokensPerTurn = std::max<std::int64_t>(*v, 1);
    if (auto v = integer("maxTotalTokens")) b.maxTotalTokens = std::max<std::int64_t>(*v, 1);
    if (auto v = finite("maxTotalCostUSD")) b.maxTotalCostUSD = std::max(*v, 0.0);
    if (auto v = finite("wallClockLimit")) b.wallClockLimit = std::max(*v, 1.0);
    if (auto v = integer("maxToolOutputCharacters")) b.maxToolOutputCharacters = std::max<std::int64_t>(*v, 256);
    if (auto v = integer("repeatLimit")) b.repeatLimit = std::max<std::int64_t>(*v, 2);
    if (auto v = integer("alternationLimit")) b.alternationLimit = std::max<std::int64_t>(*v, 2);
    if (const auto* m = J::optionalMember(j, "warningFraction")) {
        double d = J::getDouble(*m);
        // A non-finite fraction falls back to the default 0.8 before clamping, unlike in the
        // constructor, where NaN gives 0.1.
        b.warningFraction = std::isfinite(d) ? clampFraction(d) : 0.8;
    }
    return b;
}

nlohmann::json toJSON(const AgentProfile& p) {
    nlohmann::json j = {
        {"id", p.id},
        {"name", p.name},
        {"instructions", p.instructions},
        {"model", HalyxCore::toJSON(p.model)},
        {"allowedTools", p.allowedTools},
        {"budgets", toJSON(p.budgets)},
        {"preApprovedWebHosts", p.preApprovedWebHosts},
        {"parameters", HalyxCore::toJSON(p.parameters)},
        {"planningEnabled", p.planningEnabled},
    };
    if (p.contextWindow) j["contextWindow"] = *p.contextWindow;
    return j;
}

// Keeps order and duplicates. One element that is not a string fails the whole list, so callers do
// not get a partial result. Checkpoints and run infos use it too.
std::vector<std::string> decodeStringList(const nlohmann::json& j) {
    if (!j.is_array()) J::typeMismatch("Array<String>", j);
    std::vector<std::string> out;
    out.reserve(j.size());
    for (const auto& e : j) out.push_back(J::getString(e));
    return out;
}

AgentProfile decodeAgentProfile(const nlohmann::json& j) {
    AgentProfile p;
    p.id = J::getString(J::member(j, "id"));
    p.name = J::getString(J::member(j, "name"));
    p.instructions = J::getString(J::member(j, "instructions"));
    p.model = HalyxCore::decodeModelRef(J::member(j, "model"));
    p.allowedTools = decodeStringList(J::member(j, "allowedTools"));
    // The key itself is required, but its object may be empty, which gives the default budgets.
    p.budgets = decodeAgentBudgets(J::member(j, "budgets"));
    p.preApprovedWebHosts = decodeStringList(J::member(j, "preApprovedWebHosts"));
    p.parameters = HalyxCore::decodeGenerationParameters(J::member(j, "parameters"));
    p.planningEnabled = J::getBool(J::member(j, "planningEnabled"));
    // Taken as stored, with no lower bound, unlike the token caps in the budgets.
    if (const auto* m = J::optionalMember(j, "contextWindow")) p.contextWindow = J::getInteger(*m);
    return p;
}

}  // namespace HalyxAgents
