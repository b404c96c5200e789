#pragma once

// The shared pieces of the agent records' JSON forms: ordered objects (members in declaration order),
// UUIDs, ISO 8601 dates, string lists, embedded command JSON values and the one-member objects of
// enumerations with payloads. Decoding failures throw Platform::JsonDecodeError.

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCommands/Core/JSONValue.hpp"
#include "Platform/Json.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzAgent {

using Json = nlohmann::ordered_json;
using Date = std::chrono::system_clock::time_point;

namespace JsonForm {

inline Json uuid(const Platform::Uuid& id) { return id.string(); }
// The 36-character text in lower case (file names, the technical form of events, the API's run ids).
std::string lowerUuid(const Platform::Uuid& id);
Platform::Uuid decodeUuid(const Json& j);
// "2025-01-31T09:15:02Z" (UTC, whole seconds).
std::string isoDate(Date d);
Json date(Date d);
Date decodeDate(const Json& j);

Json strings(const std::vector<std::string>& list);
std::vector<std::string> decodeStrings(const Json& j);

Json command(const DiduzCommands::JSONValue& value);
DiduzCommands::JSONValue decodeCommand(const Json& j);

std::int64_t integer(const Json& obj, std::string_view key);
std::optional<std::int64_t> optionalInteger(const Json& obj, std::string_view key);
double real(const Json& obj, std::string_view key);
std::string text(const Json& obj, std::string_view key);
bool flag(const Json& obj, std::string_view key);

// The one member of `obj` that names one of `cases`; the others are ignored. Fails with "Invalid number
// of keys found, expected one." unless exactly one names a case; the member's value must be an object.
std::pair<std::string, const Json*> oneCase(const Json& obj, std::initializer_list<std::string_view> cases);

// Converts a tree of the other JSON flavour (sorted-key objects) into an ordered one and back.
Json ordered(const nlohmann::json& j);
nlohmann::json plain(const Json& j);

}  // namespace JsonForm
}  // namespace DiduzAgent
