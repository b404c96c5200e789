/*
 * Builds prompt messages, compares prompt data byte for byte, and turns it into JSON records and
 * back. Each toJSON has a decode counterpart that reads the same keys, so a key or its form must
 * change in both. A message nests the forms of its images and tool calls, and free-form values
 * such as tool arguments pass through JSONValue. Enums travel as names from the tables below,
 * which serve both directions.
 */
#include "HalyxCore/Domain/Messages.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "Platform/Base64.hpp"
#include "Platform/Json.hpp"

namespace HalyxCore {

namespace J = Platform::Json;

namespace {

// Indexed by the enumerator's value, so the order must follow the enum in the header: assistant is
// 1 and finds "assistant". The effort tables below obey the same rule, and a new enumerator needs
// an entry in each.
constexpr std::array<std::string_view, 3> roleNames{"user", "assistant", "tool"};
constexpr std::array<std::string_view, 4> effortNames{"off", "low", "medium", "high"};
constexpr std::array<std::string_view, 4> effortTitles{"Off", "Low", "Medium", "High"};
constexpr std::array<ReasoningEffort, 4> allEfforts{ReasoningEffort::off, ReasoningEffort::low,
                                                    ReasoningEffort::medium, ReasoningEffort::high};

std::optional<std::string> optString(const nlohmann::json& j, std::string_view key) {
    if (const auto* m = J::optionalMember(j, key)) return J::getString(*m);
    return std::nullopt;
}

std::optional<std::int64_t> optInt(const nlohmann::json& j, std::string_view key) {
    if (const auto* m = J::optionalMember(j, key)) return J::getInteger(*m);
    return std::nullopt;
}

std::vector<std::string> stringList(const nlohmann::json& j) {
    // The library would also iterate over an object's values or a lone scalar, so without this
    // test {"a": "x"} would read as a list of one string. The list template below tests for the
    // same reason.
    if (!j.is_array()) J::typeMismatch("Array", j);
    std::vector<std::string> out;
    for (const auto& e : j) out.push_back(J::getString(e));
    return out;
}

template <class T, class F>
std::vector<T> list(const nlohmann::json& j, F decode) {
    if (!j.is_array()) J::typeMismatch("Array", j);
    std::vector<T> out;
    for (const auto& e : j) out.push_back(decode(e));
    return out;
}

}  // namespace

// The three factories fill the struct by position, in the order role, text, images, toolCalls,
// toolCallID, toolName, toolIsError. Reordering the members can still compile, for instance with
// call ID and name exchanged.
PromptMessage PromptMessage::user(std::string text, std::vector<ImageInput> images) {
    return {Role::user, std::move(text), std::move(images), {}, std::nullopt, std::nullopt, false};
}

PromptMessage PromptMessage::assistant(std::string text, std::vector<ToolCall> toolCalls) {
    return {Role::assistant, std::move(text), {}, std::move(toolCalls), std::nullopt, std::nullopt, false};
}

PromptMessage PromptMessage::tool(std::string text, std::string callID, std::string name, bool isError) {
    return {Role::tool, std::move(text), {}, {}, std::move(callID), std::move(name), isError};
}

bool sameText(const ToolDefinition& a, const ToolDefinition& b) noexcept {
    return a.name == b.name && a.summary == b.summary && sameText(a.parameters, b.parameters);
}

bool sameText(const std::vector<ToolDefinition>& a, const std::vector<ToolDefinition>& b) noexcept {
    // With both end iterators given, lists of different length compare unequal instead of being
    // read past the end. Order counts: the same tools in another order are not the same text.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ToolDefinition& x, const ToolDefinition& y) { return sameText(x, y); });
}

bool sameText(const PromptMessage& a, const PromptMessage& b) noexcept {
    // The has_value test makes both states present or both absent, which is what allows the second
    // dereference after only x has been checked.
    const auto sameCall = [](const ToolCall& x, const ToolCall& y) {
        return x.id == y.id && x.name == y.name && sameText(x.arguments, y.arguments) &&
               x.providerState.has_value() == y.providerState.has_value() &&
               (!x.providerState || sameText(*x.providerState, *y.providerState));
    };
    return a.role == b.role && a.text == b.text && a.images == b.images && a.toolCallID == b.toolCallID &&
           a.toolName == b.toolName && a.toolIsError == b.toolIsError &&
           std::equal(a.toolCalls.begin(), a.toolCalls.end(), b.toolCalls.begin(), b.toolCalls.end(), sameCall);
}

std::string_view rawValue(PromptMessage::Role r) noexcept { return roleNames[static_cast<std::size_t>(r)]; }

// The match is exact and case-sensitive: "tool" is found at index 2 and becomes Role::tool, while
// "Tool" gives nothing.
std::optional<PromptMessage::Role> roleFromRaw(std::string_view text) noexcept {
    for (std::size_t i = 0; i < roleNames.size(); ++i)
        if (roleNames[i] == text) return static_cast<PromptMessage::Role>(i);
    return std::nullopt;
}

std::string_view rawValue(ReasoningEffort e) noexcept { return effortNames[static_cast<std::size_t>(e)]; }
std::string_view title(ReasoningEffort e) noexcept { return effortTitles[static_cast<std::size_t>(e)]; }
// The span refers to a constant with static storage, so callers may keep it.
std::span<const ReasoningEffort> allReasoningEfforts() noexcept { return allEfforts; }

std::optional<ReasoningEffort> reasoningEffortFromRaw(std::string_view text) noexcept {
    for (std::size_t i = 0; i < effortNames.size(); ++i)
        if (effortNames[i] == text) return static_cast<ReasoningEffort>(i);
    return std::nullopt;
}

// Built once on first use, which the language makes thread-safe, and the reference stays valid
// until the program ends.
const GenerationParameters& GenerationParameters::defaults() {
    static const GenerationParameters value{};
    return value;
}

// Image data is raw bytes, which are rarely valid UTF-8 as a JSON string must be, so it is stored
// as Base64: three bytes become four characters.
nlohmann::json toJSON(const ImageInput& v) {
    return {{"data", Platform::base64Encode(v.data)}, {"mimeType", v.mimeType}};
}

ImageInput decodeImageInput(const nlohmann::json& j) {
    auto data = Platform::base64Decode(J::getString(J::member(j, "data")));
    if (!data) J::fail("The data couldn\u2019t be read because it isn\u2019t in the correct format.");
    return {std::move(*data), J::getString(J::member(j, "mimeType"))};
}

nlohmann::json toJSON(const ToolCall& v) {
    nlohmann::json j = {{"id", v.id}, {"name", v.name}, {"arguments", v.arguments.toJSON()}};
    // The key is left out when there is no state, rather than written as null.
    if (v.providerState) j["providerState"] = v.providerState->toJSON();
    return j;
}

ToolCall decodeToolCall(const nlohmann::json& j) {
    ToolCall c;
    c.id = J::getString(J::member(j, "id"));
    c.name = J::getString(J::member(j, "name"));
    J::requireObject(j);
    // Looked up directly so that a missing key and an explicit null stay apart: the first is
    // refused, the second becomes a null JSONValue. The parameters of a tool definition are read
    // the same way.
    auto it = j.find("arguments");
    if (it == j.end()) J::fail("No value associated with key \"arguments\".");
    c.arguments = JSONValue::fromJSON(*it);
    if (const auto* s = J::optionalMember(j, "providerState")) c.providerState = JSONValue::fromJSON(*s);
    return c;
}

nlohmann::json toJSON(const ToolDefinition& v) {
    return {{"name", v.name}, {"summary", v.summary}, {"parameters", v.parameters.toJSON()}};
}

// Parameters are looked for before the braces read name and summary, so a record lacking both
// parameters and name is reported for the parameters.
ToolDefinition decodeToolDefinition(const nlohmann::json& j) {
    J::requireObject(j);
    auto it = j.find("parameters");
    if (it == j.end()) J::fail("No value associated with key \"parameters\".");
    return {J::getString(J::member(j, "name")), J::getString(J::member(j, "summary")), JSONValue::fromJSON(*it)};
}

nlohmann::json toJSON(const PromptMessage& v) {
    // Both start as arrays, so a message without images or calls writes [] and not null; the
    // decoder's list accepts only arrays.
    nlohmann::json images = nlohmann::json::array(), calls = nlohmann::json::array();
    for (const auto& i : v.images) images.push_back(toJSON(i));
    for (const auto& c : v.toolCalls) calls.push_back(toJSON(c));
    nlohmann::json j = {{"role", rawValue(v.role)},
                        {"text", v.text},
                        {"images", images},
                        {"toolCalls", calls},
                        {"toolIsError", v.toolIsError}};
    if (v.toolCallID) j["toolCallID"] = *v.toolCallID;
    if (v.toolName) j["toolName"] = *v.toolName;
    return j;
}

PromptMessage decodePromptMessage(const nlohmann::json& j) {
    PromptMessage m;
    // The role goes through roleFromRaw, the inverse of the rawValue call in toJSON, so a record
    // holds the name and does not depend on the enum's numbers.
    m.role = J::getEnum<PromptMessage::Role>(J::member(j, "role"), roleFromRaw, "Role");
    m.text = J::getString(J::member(j, "text"));
    m.images = list<ImageInput>(J::member(j, "images"), decodeImageInput);
    m.toolCalls = list<ToolCall>(J::member(j, "toolCalls"), decodeToolCall);
    m.toolCallID = optString(j, "toolCallID");
    m.toolName = optString(j, "toolName");
    m.toolIsError = J::getBool(J::member(j, "toolIsError"));
    return m;
}

nlohmann::json toJSON(const GenerationParameters& v) {
    // The double braces make an object with one member; a single pair of braces would make the
    // array ["stop", [...]]. Unset options add no key, so unset stays distinct from zero, as with
    // a temperature of 0.
    nlohmann::json j = {{"stop", v.stop}};
    if (v.temperature) j["temperature"] = *v.temperature;
    if (v.topP) j["topP"] = *v.topP;
    if (v.maxOutputTokens) j["maxOutputTokens"] = *v.maxOutputTokens;
    if (v.reasoning) j["reasoning"] = rawValue(*v.reasoning);
    if (v.seed) j["seed"] = *v.seed;
    if (v.contextLength) j["contextLength"] = *v.contextLength;
    return j;
}

GenerationParameters decodeGenerationParameters(const nlohmann::json& j) {
    GenerationParameters p;
    p.stop = stringList(J::member(j, "stop"));
    if (const auto* m = J::optionalMember(j, "temperature")) p.temperature = J::getDouble(*m);
    if (const auto* m = J::optionalMember(j, "topP")) p.topP = J::getDouble(*m);
    p.maxOutputTokens = optInt(j, "maxOutputTokens");
    if (const auto* m = J::optionalMember(j, "reasoning"))
        p.reasoning = J::getEnum<ReasoningEffort>(*m, reasoningEffortFromRaw, "ReasoningEffort");
    p.seed = optInt(j, "seed");
    p.contextLength = optInt(j, "contextLength");
    return p;
}

nlohmann::json toJSON(const RoutingPreferences& v) {
    return {{"providerOrder", v.providerOrder},
            {"allowFallbacks", v.allowFallbacks},
            {"denyDataCollection", v.denyDataCollection},
            {"fallbackModels", v.fallbackModels}};
}

// Filled by position in the struct's member order. The two booleans sit side by side, so
// exchanging them would compile and silently swap fallbacks with the data collection wish.
RoutingPreferences decodeRoutingPreferences(const nlohmann::json& j) {
    return {stringList(J::member(j, "providerOrder")), J::getBool(J::member(j, "allowFallbacks")),
            J::getBool(J::member(j, "denyDataCollection")), stringList(J::member(j, "fallbackModels"))};
}

}  // namespace HalyxCore
