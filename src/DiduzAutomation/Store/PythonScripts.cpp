/*
 * Keeps Python scripts as JSON attachments of a workbook, with the workbook's attachment map as
 * the only state. Reading runs through decode, which turns bytes into a script or nothing; load
 * resolves duplicate ids and sorts, and find searches what load returns. Both save and remove ask
 * otherHolders for copies under foreign names and erase them, so afterwards an id has no
 * attachment besides its own key. The identity functions use a separate entry under the same
 * prefix.
 */
#include "DiduzAutomation/Store/PythonScripts.hpp"

#include <algorithm>
#include <ctime>
#include <map>

#include <nlohmann/json.hpp>

#include "DiduzPython/PythonModel.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzAutomation::PythonScripts {

namespace {

constexpr const char* identityKey = "python/workbook-id";

// Slashes are escaped in the stored texts, as files written elsewhere do.
std::string escapedSlashes(const std::string& json) {
    // Works on finished JSON, where a slash can only occur inside a string and "\/" is a valid
    // escape for it: "a/b" is stored as "a\/b" and parses back to "a/b".
    std::string out;
    out.reserve(json.size());
    for (char c : json) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

std::optional<PythonScript> decode(const std::vector<std::uint8_t>& bytes) {
    // The last argument turns off exceptions: malformed input gives a discarded value, which fails
    // the object test like an array or a number would.
    auto j = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!j.is_object()) return std::nullopt;
    for (const char* k : {"code", "id", "modified", "name"})
        if (!j.contains(k) || !j[k].is_string()) return std::nullopt;
    auto uuid = Platform::Uuid::fromString(j["id"].get<std::string>());
    auto modified = DiduzPython::parseIsoSeconds(j["modified"].get<std::string>());
    if (!uuid || !modified) return std::nullopt;
    // The id is taken from the parsed UUID, not from the JSON text, so that differently written
    // forms of one id compare equal in load and otherHolders.
    return PythonScript{uuid->string(), j["name"].get<std::string>(), j["code"].get<std::string>(),
                        *modified};
}

// The workbook identity shares the prefix but lacks the ".json" ending, so it is never taken for a
// script.
bool isScriptAttachment(const std::string& name) {
    return name.starts_with(prefix) && name.ends_with(".json");
}

// The names of the attachments other than the script's own key that hold a script with this id (copies
// saved under another name, for example by hand).
std::vector<std::string> otherHolders(const DiduzCore::Workbook& workbook, const std::string& id) {
    std::vector<std::string> names;
    for (auto& [name, bytes] : workbook.attachments)
        if (isScriptAttachment(name) && name != key(id))
            if (auto s = decode(bytes); s && s->id == id) names.push_back(name);
    return names;
}

}  // namespace

std::string key(const std::string& id) { return std::string(prefix) + id + ".json"; }

std::vector<PythonScript> load(const DiduzCore::Workbook& workbook) {
    // A script is found under any such name; when several attachments hold the same id, the one under the
    // script's own key wins, else the first by attachment name.
    std::map<std::string, std::pair<PythonScript, bool>> byID;
    for (auto& [name, bytes] : workbook.attachments) {
        if (!isScriptAttachment(name)) continue;
        auto s = decode(bytes);
        if (!s) continue;
        const bool ownKey = name == key(s->id);
        // Copied because s is moved into the map below while the id still has to serve as its key.
        const std::string id = s->id;
        auto it = byID.find(id);
        if (it == byID.end())
            byID.emplace(id, std::pair{std::move(*s), ownKey});
        else if (ownKey && !it->second.second)
            it->second = {std::move(*s), true};
    }
    std::vector<PythonScript> scripts;
    for (auto& [id, entry] : byID) scripts.push_back(std::move(entry.first));
    // Names differing only in case or in composed versus decomposed accents tie, and the id then
    // decides. Ids are unique here, so the order is fully determined.
    std::sort(scripts.begin(), scripts.end(), [](const PythonScript& a, const PythonScript& b) {
        auto la = Platform::toNFC(Platform::toLower(a.name)), lb = Platform::toNFC(Platform::toLower(b.name));
        return la != lb ? la < lb : a.id < b.id;
    });
    return scripts;
}

std::optional<PythonScript> find(const DiduzCore::Workbook& workbook, const std::string& nameOrID) {
    auto scripts = load(workbook);
    auto folded = Platform::caseFold(nameOrID);
    // The whole list is searched by name before any id is tried, so a script named like another
    // script's id is the one found.
    for (auto& s : scripts)
        if (Platform::caseFold(s.name) == folded) return s;
    for (auto& s : scripts)
        if (Platform::caseFold(s.id) == folded) return s;
    return std::nullopt;
}

void save(const PythonScript& script, DiduzCore::Workbook& workbook) {
    nlohmann::ordered_json j;
    j["code"] = script.code;
    j["id"] = script.id;
    j["modified"] = DiduzPython::isoSeconds(script.modified);
    j["name"] = script.name;
    std::string text;
    try {
        // Encoding comes before any change to the workbook: dump throws on text that is not valid
        // UTF-8, and the attachments then stay as they were.
        text = escapedSlashes(j.dump());
    } catch (const std::exception&) {
        return;
    }
    for (auto& name : otherHolders(workbook, script.id)) workbook.attachments.erase(name);
    workbook.attachments[key(script.id)] = std::vector<std::uint8_t>(text.begin(), text.end());
}

void remove(const std::string& id, DiduzCore::Workbook& workbook) {
    for (auto& name : otherHolders(workbook, id)) workbook.attachments.erase(name);
    workbook.attachments.erase(key(id));
}

std::string workbookID(DiduzCore::Workbook& workbook, bool create) {
    if (auto it = workbook.attachments.find(identityKey); it != workbook.attachments.end()) {
        std::string text(it->second.begin(), it->second.end());
        // Text of another length is treated as absent even if an id is in it, for example 37
        // characters with a trailing newline.
        if (text.size() == 36 && Platform::Uuid::fromString(text)) return text;
    }
    auto fresh = Platform::Uuid::random().string();
    // Without create nothing is kept, so the next call on the same workbook returns a different
    // id.
    if (create) workbook.attachments[identityKey] = std::vector<std::uint8_t>(fresh.begin(), fresh.end());
    return fresh;
}

}  // namespace DiduzAutomation::PythonScripts
