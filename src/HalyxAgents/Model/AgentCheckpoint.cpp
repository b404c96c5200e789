/*
 * Turns a run's saved state into compact JSON text and back. Encoding builds a JSON tree, checks
 * it for numbers that JSON cannot hold and only then writes the text. Decoding parses the text
 * under a depth limit, reads the tree field by field and applies the version rule last. The two
 * tree functions also work alone for a checkpoint nested in a larger document; there neither the
 * finite check nor the version rule runs.
 */
#include "HalyxAgents/Model/AgentCheckpoint.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "HalyxAgents/Tools/JsonText.hpp"
#include "HalyxCore/Domain/JSONValue.hpp"
#include "HalyxCore/Errors/HalyxError.hpp"
#include "Platform/Json.hpp"

namespace HalyxAgents {

namespace J = Platform::Json;

namespace {

// nlohmann writes a non-finite number as null, which would not read back: refuse it instead.
void requireFinite(const nlohmann::json& j) {
    if (j.is_number_float() && !std::isfinite(j.get<double>()))
        J::fail("Unable to encode " + std::to_string(j.get<double>()) + " directly in JSON.");
    // Iterating an object visits its values, so the recursion also finds a bad number deep inside
    // a message.
    if (j.is_structured())
        for (const auto& e : j) requireFinite(e);
}

}  // namespace

nlohmann::json toJSON(const AgentCheckpoint& c) {
    nlohmann::json messages = nlohmann::json::array();
    for (const auto& m : c.messages) messages.push_back(HalyxCore::toJSON(m));
    nlohmann::json j = {
        {"version", c.version},
        {"runID", c.runID.string()},
        {"profileID", c.profileID},
        {"goal", c.goal},
        {"messages", std::move(messages)},
        {"step", c.step},
        {"toolCalls", c.toolCalls},
        {"usage", HalyxCore::toJSON(c.usage)},
        {"cost", toJSON(c.cost)},
        {"grants", toJSON(c.grants)},
        {"recentCalls", c.recentCalls},
        {"sawFlaggedContent", c.sawFlaggedContent},
        {"elapsed", c.elapsed},
        {"savedAt", agentDateToJSON(c.savedAt)},
        {"isComplete", c.isComplete},
    };
    // A run without a plan gets no "plan" key, which the decoder reads back as an empty optional.
    if (c.plan) j["plan"] = toJSON(*c.plan);
    return j;
}

AgentCheckpoint decodeAgentCheckpoint(const nlohmann::json& j) {
    AgentCheckpoint c;
    c.version = J::getInteger(J::member(j, "version"));
    c.runID = decodeUuid(J::member(j, "runID"));
    c.profileID = J::getString(J::member(j, "profileID"));
    c.goal = J::getString(J::member(j, "goal"));
    const auto& messages = J::member(j, "messages");
    if (!messages.is_array()) J::typeMismatch("Array<PromptMessage>", messages);
    // Converting the exception here lets callers handle a message that cannot be decoded like any
    // other malformed field.
    try {
        for (const auto& m : messages) c.messages.push_back(HalyxCore::decodePromptMessage(m));
    } catch (const std::invalid_argument& e) {  // arguments nested too deeply
        J::fail(e.what());
    }
    c.step = J::getInteger(J::member(j, "step"));
    c.toolCalls = J::getInteger(J::member(j, "toolCalls"));
    c.usage = HalyxCore::decodeTokenUsage(J::member(j, "usage"));
    c.cost = decodeCostLedger(J::member(j, "cost"));
    if (const auto* p = J::optionalMember(j, "plan")) c.plan = decodeAgentPlan(*p);
    c.grants = decodeApprovalGrants(J::member(j, "grants"));
    c.recentCalls = decodeStringList(J::member(j, "recentCalls"));
    c.sawFlaggedContent = J::getBool(J::member(j, "sawFlaggedContent"));
    c.elapsed = J::getDouble(J::member(j, "elapsed"));
    c.savedAt = decodeAgentDate(J::member(j, "savedAt"));
    c.isComplete = J::getBool(J::member(j, "isComplete"));
    return c;
}

std::string AgentCheckpoint::encoded() const {
    const nlohmann::json j = toJSON(*this);
    requireFinite(j);
    // The replace handler substitutes U+FFFD for bytes that are not valid UTF-8; with the default
    // handler, dump would throw and the checkpoint could not be written.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

AgentCheckpoint AgentCheckpoint::decode(std::string_view data) {
    // Tool arguments inside messages may nest as deep as the model layer allows.
    auto j = parseJSONText(data, HalyxCore::JSONValue::maxParseDepth + 8);
    if (!j) J::fail("The given data was not valid JSON.");
    AgentCheckpoint c = decodeAgentCheckpoint(*j);
    // Only a higher number is refused: with currentVersion at 1, a stored 1 passes and a stored 2
    // throws.
    if (c.version > currentVersion)
        throw HalyxCore::HalyxError::unsupported("This run was saved by a newer version of the app.");
    return c;
}

}  // namespace HalyxAgents
