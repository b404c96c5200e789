/*
 * Holds the tools an agent can call, picks the one a model names, and supplies the helpers around
 * a call: risk names, the output cap, the integer check and JSON forms. The registry keeps a map
 * for lookup by name and a separate list for the order of registration; add updates both.
 * Definitions offered to a model and the resolving of its calls both go by the caller's allowed
 * list, so a registered tool stays out of reach until that list names it.
 */
#include "HalyxAgents/Tools/ToolRuntime.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "HalyxAgents/Tools/TextCut.hpp"
#include "Platform/Json.hpp"

namespace HalyxAgents {

namespace J = Platform::Json;

namespace {

struct RiskRow {
    ToolRisk risk;
    std::string_view raw;
    std::string_view label;
};
// The rows must stand in the order of the enumeration, because rawValue and label use the enum
// value as an index. A new risk needs a row here and an entry in allRisks.
constexpr std::array<RiskRow, 5> riskRows{{
    {ToolRisk::safe, "safe", "No access to your data"},
    {ToolRisk::readsUserData, "readsUserData", "Reads your data"},
    {ToolRisk::writesUserData, "writesUserData", "Writes a file"},
    {ToolRisk::sendsDataExternally, "sendsDataExternally", "Sends data to a website"},
    {ToolRisk::destructive, "destructive", "Changes or deletes data"},
}};
constexpr std::array<ToolRisk, 5> allRisks{ToolRisk::safe, ToolRisk::readsUserData, ToolRisk::writesUserData,
                                           ToolRisk::sendsDataExternally, ToolRisk::destructive};

}  // namespace

std::string_view rawValue(ToolRisk r) noexcept { return riskRows[static_cast<std::size_t>(r)].raw; }
std::string_view label(ToolRisk r) noexcept { return riskRows[static_cast<std::size_t>(r)].label; }
std::span<const ToolRisk> allToolRisks() noexcept { return allRisks; }

std::optional<ToolRisk> toolRiskFromRaw(std::string_view text) noexcept {
    for (const auto& row : riskRows)
        if (row.raw == text) return row.risk;
    return std::nullopt;
}

const std::string_view CodeExecutionPolicy::explanation =
    "Zelk Halyx does not run arbitrary code. iOS apps may not download and execute code, spawn processes or "
    "open a shell, and an agent that could would be able to act outside what you approved. Two limited "
    "evaluators are provided instead: \u201Ccalculator\u201D evaluates arithmetic expressions with a fixed "
    "grammar and a fixed function list, and \u201Cdata_transform\u201D applies a fixed set of table operations "
    "(select, filter, sort, group, aggregate) to CSV or JSON text. Neither can read files, reach the network "
    "or define new behaviour.";

std::pair<std::string, bool> OutputLimiter::cap(std::string_view text, std::int64_t maxCharacters) {
    // Limits below 64 are raised, so a request for 10 still shows up to 64 characters and a
    // negative value cannot wrap around in the cast to size_t.
    const std::int64_t limit = std::max<std::int64_t>(maxCharacters, 64);
    const auto cut = cutCharacters(text, static_cast<std::size_t>(limit));
    if (!cut.cut) return {std::string(text), false};
    // The note comes on top of the limit, so a cut result is longer than limit characters. A text
    // of 100 characters capped at 64 ends with "64 of 100 characters shown]".
    return {fmt::format("{}\n{} {} of {} characters shown]", cut.prefix, markerPrefix, limit, cut.count), true};
}

ToolOutput OutputLimiter::cap(const ToolOutput& output, std::int64_t maxCharacters) {
    auto [text, cut] = cap(output.text, maxCharacters);
    // truncated stays set if the tool had already cut its text. The redacted copy is not carried
    // over, even when nothing is cut here.
    return {std::move(text), output.isError, output.truncated || cut};
}

std::optional<std::int64_t> exactInt(const HalyxCore::JSONValue& value) noexcept {
    auto d = value.numberValue();
    // From 2^53 on, doubles no longer hold every integer, so a value there may already be rounded.
    // The range is checked before the cast, which is undefined for a double that does not fit the
    // integer type.
    if (!d || !std::isfinite(*d) || std::fabs(*d) >= 9007199254740992.0) return std::nullopt;
    // 3.0 passes and becomes 3, while 3.5 gives nothing.
    if (std::round(*d) != *d) return std::nullopt;
    return static_cast<std::int64_t>(*d);
}

ToolRegistry::ToolRegistry(std::vector<ToolHandle> tools) {
    for (auto& t : tools) add(std::move(t));
}

void ToolRegistry::add(ToolHandle tool) {
    // The name is copied before the handle is moved into the map. The handle must not be null,
    // since it is dereferenced here.
    std::string name = tool->name();
    // Only a new name is appended, so replacing a tool neither moves it nor lists it twice.
    if (!tools_.contains(name)) names_.push_back(name);
    tools_.insert_or_assign(std::move(name), std::move(tool));
}

ToolHandle ToolRegistry::tool(std::string_view name) const {
    auto it = tools_.find(name);
    return it == tools_.end() ? nullptr : it->second;
}

std::vector<HalyxCore::ToolDefinition> ToolRegistry::definitions(std::span<const std::string> allowed) const {
    std::vector<HalyxCore::ToolDefinition> out;
    for (const auto& d : sharedDefinitions(allowed)) out.push_back(*d);
    return out;
}

std::vector<SharedToolDefinition> ToolRegistry::sharedDefinitions(std::span<const std::string> allowed) const {
    std::vector<SharedToolDefinition> out;
    // The views point into the strings of allowed, which outlive this set.
    std::set<std::string_view> seen;
    for (const auto& name : allowed) {
        if (!seen.insert(name).second) continue;
        if (auto t = tool(name)) out.push_back(t->sharedDefinition());
    }
    return out;
}

// Never returns null: a name that is not allowed and one that is not registered end in the same
// ToolError, so the model gets a list of names it can use instead.
ToolHandle ToolRegistry::resolve(std::string_view name, std::span<const std::string> allowed) const {
    if (std::ranges::find(allowed, name) != allowed.end())
        if (auto t = tool(name)) return t;
    // The name comes from the model and may have any length, so the message quotes at most 80
    // characters of it.
    std::string message = "The tool \u201C" + cutCharacters(name, 80).prefix + "\u201D is not available to this agent. ";
    const auto offered = definitions(allowed);
    if (offered.empty()) {
        message += "No tool is available.";
    } else {
        message += "Available tools: ";
        for (std::size_t i = 0; i < offered.size(); ++i) message += (i ? ", " : "") + offered[i].name;
        message += ".";
    }
    throw ToolError(std::move(message));
}

nlohmann::json toJSON(ToolRisk r) { return std::string(rawValue(r)); }
ToolRisk decodeToolRisk(const nlohmann::json& j) { return J::getEnum<ToolRisk>(j, toolRiskFromRaw, "ToolRisk"); }

// The redacted text is not written, so an output that is saved and decoded again has none.
nlohmann::json toJSON(const ToolOutput& o) {
    return {{"text", o.text}, {"isError", o.isError}, {"truncated", o.truncated}};
}

ToolOutput decodeToolOutput(const nlohmann::json& j) {
    return {J::getString(J::member(j, "text")), J::getBool(J::member(j, "isError")),
            J::getBool(J::member(j, "truncated"))};
}

}  // namespace HalyxAgents
