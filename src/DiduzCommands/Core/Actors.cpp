/*
 * Supplies the values that say who runs a command and what that caller may do. Actors are
 * converted to and from text and JSON through one table of kind names. The permission policies
 * wrap scope sets in functions that granted() calls, and the file policies wrap a yes or no
 * decision on a path. Folder policies bring both the granted folders and the requested path into
 * the same resolved form before comparing them as text.
 */
#include "DiduzCommands/Core/Actors.hpp"

#include <algorithm>
#include <array>
#include <memory>

namespace DiduzCommands {

namespace {

// Indexed by the numeric value of Kind, in both directions, so the order must match the enum: a
// kind inserted in one place alone would shift the names after it.
constexpr std::array<std::string_view, 7> kindTexts = {"ui", "cli", "api", "agent", "applescript", "shortcuts",
                                                       "workflow"};

// The standardised path with symbolic links resolved in its existing part and the missing components
// appended again (lexical "." and ".." removal first).
std::string judged(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path normal = path.lexically_normal();
    std::filesystem::path resolved = std::filesystem::weakly_canonical(normal, ec);
    // When resolving fails, the path is judged by its lexical form instead of raising an error.
    if (ec) resolved = normal;
    std::string text = resolved.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Compares with a slash at the end of the root, so that "/data" covers "/data/a" but not
// "/database". The root "/" already ends in one and is used as it is, since "//" would match no
// normal path.
bool within(const std::string& candidate, const std::string& root) {
    if (candidate == root) return true;
    const std::string prefix = !root.empty() && root.back() == '/' ? root : root + "/";
    return candidate.starts_with(prefix);
}

}  // namespace

std::string_view CommandActor::toString(Kind kind) { return kindTexts[static_cast<std::size_t>(kind)]; }

// The match is exact, including case; other text gives nullopt.
std::optional<CommandActor::Kind> CommandActor::kindFromString(std::string_view text) {
    auto it = std::find(kindTexts.begin(), kindTexts.end(), text);
    if (it == kindTexts.end()) return std::nullopt;
    return static_cast<Kind>(it - kindTexts.begin());
}

CommandActor CommandActor::make(Kind kind, std::string id, std::optional<std::string> displayName) {
    if (displayName) return {kind, std::move(id), std::move(*displayName)};
    // Built in place, in one allocation at most: an API request makes one for its token every time.
    const std::string_view text = toString(kind);
    std::string name;
    // For kind api and id "x7" this reserves 3 + 1 + 2 characters for "api:x7". The name has to be
    // finished before id is moved away below.
    name.reserve(text.size() + (id.empty() ? 0 : 1 + id.size()));
    name.append(text);
    if (!id.empty()) {
        name.push_back(':');
        name.append(id);
    }
    return {kind, std::move(id), std::move(name)};
}

JSONValue CommandActor::json() const {
    return JSONValue::object({{"kind", JSONValue(toString(kind))}, {"id", id}, {"displayName", displayName}});
}

CommandActor CommandActor::fromJSON(const JSONValue& json) {
    using K = JSONDecodingError::Kind;
    if (!json.isObject()) throw JSONDecodingError(K::typeMismatch, {}, "Expected an object.");
    // Tells a missing key apart from one of the wrong type, and lets the code below dereference
    // the three string pointers without further checks.
    for (const char* key : {"kind", "id", "displayName"}) {
        if (!json.contains(key)) throw JSONDecodingError(K::keyNotFound, {}, std::string("No value for key ") + key + ".", key);
        if (!json[key].isString()) throw JSONDecodingError(K::typeMismatch, {std::string(key)}, "Expected a string.");
    }
    auto kind = kindFromString(*json["kind"].stringValue());
    if (!kind) throw JSONDecodingError(K::dataCorrupted, {std::string("kind")}, "Unknown actor kind.");
    return {*kind, *json["id"].stringValue(), *json["displayName"].stringValue()};
}

// contextGrants takes precedence when set. With neither function set the result is an empty set,
// so nothing is granted.
ScopeSet DiduzPermissionPolicy::granted(const CommandActor& actor, PermissionContext context) const {
    if (contextGrants) return contextGrants(actor, std::move(context));
    return grants ? grants(actor) : ScopeSet{};
}

DiduzPermissionPolicy DiduzPermissionPolicy::allowAll() {
    return scopes(ScopeSet(allCommandScopes.begin(), allCommandScopes.end()));
}

DiduzPermissionPolicy DiduzPermissionPolicy::scopes(ScopeSet granted) {
    DiduzPermissionPolicy p;
    p.grants = [granted = std::move(granted)](const CommandActor&) { return granted; };
    return p;
}

DiduzPermissionPolicy DiduzPermissionPolicy::byKind(std::map<CommandActor::Kind, ScopeSet> granted) {
    DiduzPermissionPolicy p;
    p.grants = [granted = std::move(granted)](const CommandActor& actor) {
        auto it = granted.find(actor.kind);
        // A kind missing from the map gets no scopes.
        return it == granted.end() ? ScopeSet{} : it->second;
    };
    return p;
}

const ScopeSet& DiduzPermissionPolicy::readOnlyScopes() {
    static const ScopeSet set{CommandScope::workbookRead, CommandScope::formulaExecute, CommandScope::dataQuery,
                              CommandScope::analysisRun};
    return set;
}

FileAccessPolicy FileAccessPolicy::denyAll() {
    return {[](const std::filesystem::path&, Access, const CommandActor&) { return false; }};
}

FileAccessPolicy FileAccessPolicy::unrestricted() {
    return {[](const std::filesystem::path&, Access, const CommandActor&) { return true; }};
}

FileAccessPolicy FileAccessPolicy::folders(const std::vector<std::filesystem::path>& read,
                                           const std::vector<std::filesystem::path>& write) {
    // The folders are resolved once, here, and shared by copies of the policy; the requested path
    // is resolved again on every check.
    auto readRoots = std::make_shared<std::vector<std::string>>();
    auto writeRoots = std::make_shared<std::vector<std::string>>();
    for (const auto& f : read) readRoots->push_back(judged(f));
    for (const auto& f : write) {
        // A write folder goes into both lists, which makes it readable without being named twice.
        readRoots->push_back(judged(f));
        writeRoots->push_back(judged(f));
    }
    return {[readRoots, writeRoots](const std::filesystem::path& path, Access access, const CommandActor&) {
        const std::string candidate = judged(path);
        const auto& roots = access == Access::write ? *writeRoots : *readRoots;
        return std::any_of(roots.begin(), roots.end(), [&](const std::string& r) { return within(candidate, r); });
    }};
}

}  // namespace DiduzCommands
