/*
 * Turns the building blocks of the records into JSON and back; text that is no UUID or date is
 * rejected with a failure, not replaced by a default. Member readers such as integer and text find
 * the member by key first and then convert it through Platform::Json. Command values cross between
 * the sorted and the ordered JSON type through ordered and plain, which serialise the tree and
 * parse it again.
 */
#include "DiduzAgent/Events/JsonForms.hpp"

#include <algorithm>

#include "DiduzCommands/Core/ChangeHistory.hpp"

namespace DiduzAgent::JsonForm {

using Platform::Json::fail;

Platform::Uuid decodeUuid(const Json& j) {
    auto text = Platform::Json::getString(j);
    auto id = Platform::Uuid::fromString(text);
    if (!id) fail("Attempted to decode UUID from invalid UUID string.");
    return *id;
}

std::string lowerUuid(const Platform::Uuid& id) {
    std::string s = id.string();
    // The cast to unsigned char is needed because std::tolower is undefined for most negative
    // values.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string isoDate(Date d) { return DiduzCommands::isoDateText(d); }
Json date(Date d) { return isoDate(d); }

Date decodeDate(const Json& j) {
    auto text = Platform::Json::getString(j);
    auto d = DiduzCommands::isoDateFromText(text);
    if (!d) fail("Expected date string to be ISO8601-formatted.");
    return *d;
}

Json strings(const std::vector<std::string>& list) {
    // Starting from an array makes an empty list come out as [] and not as null.
    Json out = Json::array();
    for (const auto& s : list) out.push_back(s);
    return out;
}

std::vector<std::string> decodeStrings(const Json& j) {
    if (!j.is_array()) Platform::Json::typeMismatch("Array<String>", j);
    std::vector<std::string> out;
    for (const auto& e : j) out.push_back(Platform::Json::getString(e));
    return out;
}

Json command(const DiduzCommands::JSONValue& value) { return ordered(value.toNlohmann()); }
DiduzCommands::JSONValue decodeCommand(const Json& j) { return DiduzCommands::JSONValue::fromNlohmann(plain(j)); }

std::int64_t integer(const Json& obj, std::string_view key) {
    return Platform::Json::getInteger(Platform::Json::member(obj, key));
}
std::optional<std::int64_t> optionalInteger(const Json& obj, std::string_view key) {
    const Json* v = Platform::Json::optionalMember(obj, key);
    if (!v) return std::nullopt;
    return Platform::Json::getInteger(*v);
}
double real(const Json& obj, std::string_view key) { return Platform::Json::getDouble(Platform::Json::member(obj, key)); }
std::string text(const Json& obj, std::string_view key) {
    return Platform::Json::getString(Platform::Json::member(obj, key));
}
bool flag(const Json& obj, std::string_view key) { return Platform::Json::getBool(Platform::Json::member(obj, key)); }

// Counts the members that name a case and keeps a pointer to the value, so obj must outlive the
// result. With the cases running and failed, {"failed": {}, "x": 1} gives failed, while {} and an
// object with both names are refused.
std::pair<std::string, const Json*> oneCase(const Json& obj, std::initializer_list<std::string_view> cases) {
    Platform::Json::requireObject(obj);
    std::pair<std::string, const Json*> found{{}, nullptr};
    int count = 0;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (std::find(cases.begin(), cases.end(), std::string_view(it.key())) == cases.end()) continue;
        ++count;
        found = {it.key(), &it.value()};
    }
    if (count != 1) fail("Invalid number of keys found, expected one.");
    Platform::Json::requireObject(*found.second);
    return found;
}

// The result takes the key order of the source, so a sorted tree stays sorted. NaN and infinity
// come back as null, because nlohmann writes them that way.
Json ordered(const nlohmann::json& j) { return Json::parse(j.dump()); }
nlohmann::json plain(const Json& j) { return nlohmann::json::parse(j.dump()); }

}  // namespace DiduzAgent::JsonForm
