/*
 * Keeps the provider settings in memory behind a mutex and in a JSON file, and converts between
 * the two forms. The constructor loads the file; after that each setter hands a small edit to
 * update, which applies it to a copy, validates the whole copy, writes it and only then makes it
 * current. Endpoint addresses are parsed with libcurl's URL API, and the result drives the
 * plain-HTTP rules that approval, revocation and validation share. Texts are checked for
 * credentials by comparing them with their redacted form.
 */
#include "DiduzAI/ProviderSettings.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <system_error>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "DiduzAI/Detail/Files.hpp"
#include "HalyxCore/Errors/HalyxError.hpp"
#include "HalyxCore/Errors/Redactor.hpp"
#include "HalyxCore/Transport/EndpointPolicy.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Json.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace DiduzAI {

namespace J = Platform::Json;
using HalyxCore::EndpointProfile;
using HalyxCore::ProviderKind;

namespace {

// Ties a router mode to the text stored in the file, its title and whether it rules out cloud
// models.
struct ModeRow {
    RouterMode mode;
    std::string_view raw, title;
    bool forbidsCloud;
};
// Rows must stand in the order of the RouterMode enumerators, because row() uses the enumerator's
// value as the index: fastestCompatible has the value 3 and so reads the fourth row. A new mode
// needs a row here and an entry in the list below.
constexpr std::array<ModeRow, 7> modeRows{{
    {RouterMode::manual, "manual", "Manual", false},
    {RouterMode::localOnly, "localOnly", "Local Only", true},
    {RouterMode::cloudPreferred, "cloudPreferred", "Cloud Preferred", false},
    {RouterMode::fastestCompatible, "fastestCompatible", "Fastest Compatible", false},
    {RouterMode::lowestEstimatedCost, "lowestEstimatedCost", "Lowest Estimated Cost", false},
    {RouterMode::bestAvailableCapability, "bestAvailableCapability", "Best Available Capability", false},
    {RouterMode::privacyFirst, "privacyFirst", "Privacy First", true},
}};
// allRouterModes hands this out as a span, which stays valid because the array has static storage.
constexpr std::array<RouterMode, 7> modes{RouterMode::manual,           RouterMode::localOnly,
                                          RouterMode::cloudPreferred,   RouterMode::fastestCompatible,
                                          RouterMode::lowestEstimatedCost, RouterMode::bestAvailableCapability,
                                          RouterMode::privacyFirst};

const ModeRow& row(RouterMode m) { return modeRows[static_cast<std::size_t>(m)]; }

}  // namespace

std::string_view rawValue(RouterMode mode) noexcept { return row(mode).raw; }
std::string_view title(RouterMode mode) noexcept { return row(mode).title; }
bool forbidsCloud(RouterMode mode) noexcept { return row(mode).forbidsCloud; }
std::span<const RouterMode> allRouterModes() noexcept { return modes; }
// The match is exact, case included: "localOnly" gives a mode, "localonly" gives nothing.
std::optional<RouterMode> routerModeFromRaw(std::string_view text) noexcept {
    for (const auto& r : modeRows)
        if (r.raw == text) return r.mode;
    return std::nullopt;
}

nlohmann::json toJSON(const ProviderPreferences& p) {
    nlohmann::json j = {{"enabled", p.enabled},
                        {"allowWorkbookData", p.allowWorkbookData},
                        {"denyDataCollection", p.denyDataCollection}};
    // Unset optionals are left out instead of being written as null, and the decoder leaves a
    // field at its default when its key is absent.
    if (p.defaultModelID) j["defaultModelID"] = *p.defaultModelID;
    if (p.defaultReasoning) j["defaultReasoning"] = std::string(HalyxCore::rawValue(*p.defaultReasoning));
    if (p.defaultMaxOutputTokens) j["defaultMaxOutputTokens"] = *p.defaultMaxOutputTokens;
    return j;
}

// Starts from the default preferences and overwrites just the members found, so an object holding
// only "enabled": false still allows workbook data and sets no token limit.
ProviderPreferences decodeProviderPreferences(const nlohmann::json& j) {
    J::requireObject(j);
    ProviderPreferences p;
    if (const auto* v = J::optionalMember(j, "enabled")) p.enabled = J::getBool(*v);
    if (const auto* v = J::optionalMember(j, "allowWorkbookData")) p.allowWorkbookData = J::getBool(*v);
    if (const auto* v = J::optionalMember(j, "denyDataCollection")) p.denyDataCollection = J::getBool(*v);
    if (const auto* v = J::optionalMember(j, "defaultModelID")) p.defaultModelID = J::getString(*v);
    if (const auto* v = J::optionalMember(j, "defaultReasoning"))
        p.defaultReasoning = J::getEnum<HalyxCore::ReasoningEffort>(*v, HalyxCore::reasoningEffortFromRaw, "ReasoningEffort");
    if (const auto* v = J::optionalMember(j, "defaultMaxOutputTokens")) p.defaultMaxOutputTokens = J::getInteger(*v);
    return p;
}

// An identity without an entry gets default preferences, which are enabled. The lookup inserts
// nothing in the map.
ProviderPreferences ProviderSettings::preferences(const ProviderIdentity& identity) const {
    const auto it = providers.find(identity.id());
    return it == providers.end() ? ProviderPreferences{} : it->second;
}

// The pointer refers into the endpoints vector, so it holds only until that vector changes or this
// object goes away. It is null when no id matches.
const EndpointProfile* ProviderSettings::endpoint(std::string_view id) const {
    for (const auto& e : endpoints)
        if (e.id == id) return &e;
    return nullptr;
}

std::string ProviderSettings::destinationName(const ProviderIdentity& identity) const {
    if (identity.kind == ProviderKind::custom && identity.endpointID)
        if (const auto* e = endpoint(*identity.endpointID); e && !e->name.empty()) return e->name;
    return std::string(HalyxCore::displayName(identity.kind));
}

namespace {

// Reuses the profile's general JSON form and replaces just the date with the text form this file
// uses; decodeEndpoint reverses that step.
nlohmann::json endpointJSON(const EndpointProfile& e) {
    nlohmann::json j = HalyxCore::toJSON(e);
    j["createdAt"] = Detail::iso8601(e.createdAt);
    return j;
}

// The ISO text is put back into the date form that decodeEndpointProfile reads, on a copy because
// the input is const.
EndpointProfile decodeEndpoint(const nlohmann::json& j) {
    nlohmann::json copy = j;
    const Detail::Date created = Detail::decodeISODate(J::member(j, "createdAt"));
    copy["createdAt"] = HalyxCore::dateToJSON(created);
    return HalyxCore::decodeEndpointProfile(copy);
}

}  // namespace

nlohmann::json toJSON(const ProviderSettings& s) {
    nlohmann::json providers = nlohmann::json::object();
    for (const auto& [id, p] : s.providers) providers[id] = toJSON(p);
    nlohmann::json endpoints = nlohmann::json::array();
    for (const auto& e : s.endpoints) endpoints.push_back(endpointJSON(e));
    nlohmann::json j = {{"version", s.version},
                        {"providers", providers},
                        {"endpoints", endpoints},
                        {"approvedInsecureHosts", s.approvedInsecureHosts},
                        {"routerMode", std::string(rawValue(s.routerMode))}};
    if (s.defaultModel) j["defaultModel"] = HalyxCore::toJSON(*s.defaultModel);
    return j;
}

ProviderSettings decodeProviderSettings(const nlohmann::json& j) {
    ProviderSettings s;
    s.version = J::getInteger(J::member(j, "version"));
    const auto& providers = J::member(j, "providers");
    J::requireObject(providers);
    for (const auto& [id, value] : providers.items()) {
        // A key is a provider kind, followed for a custom endpoint by a bar and the endpoint id,
        // as in "custom|abc". The part before the bar must name a known kind. Without a bar, find
        // returns npos and substr takes the whole key.
        if (!HalyxCore::providerKindFromRaw(std::string_view(id).substr(0, id.find('|'))))
            J::fail("Cannot initialize ProviderKind from invalid String value " + id);
        s.providers[id] = decodeProviderPreferences(value);
    }
    const auto& endpoints = J::member(j, "endpoints");
    // The type is checked first because a range loop over a JSON object would run through its
    // values, and they would be taken for list elements.
    if (!endpoints.is_array()) J::fail("Expected to decode Array but found " + J::typeName(endpoints) + " instead.");
    for (const auto& e : endpoints) s.endpoints.push_back(decodeEndpoint(e));
    const auto& hosts = J::member(j, "approvedInsecureHosts");
    if (!hosts.is_array()) J::fail("Expected to decode Array but found " + J::typeName(hosts) + " instead.");
    for (const auto& h : hosts) s.approvedInsecureHosts.push_back(J::getString(h));
    if (const auto* m = J::optionalMember(j, "defaultModel")) s.defaultModel = HalyxCore::decodeModelRef(*m);
    s.routerMode = J::getEnum<RouterMode>(J::member(j, "routerMode"), routerModeFromRaw, "RouterMode");
    return s;
}

// The message serves both as text() and as what(), so it is copied before the original is moved
// into the error.
ProviderSettingsError ProviderSettingsError::endpointPolicy(std::string message) {
    std::string m = message;
    return {Kind::endpointPolicy, std::move(message), m};
}
// text() gives the bare host and what() the full sentence. The sentence must be built before the
// host is moved from; the same order matters in the factories for labels and ids.
ProviderSettingsError ProviderSettingsError::insecureHostNotApproved(std::string host) {
    const std::string m = "Plain HTTP to \u201C" + host + "\u201D must be approved first. Only loopback is allowed without approval.";
    return {Kind::insecureHostNotApproved, std::move(host), m};
}
ProviderSettingsError ProviderSettingsError::secretInSettings(std::string label) {
    const std::string m = "\u201C" + label + "\u201D looks like a credential. Put keys in the API key field; they are stored in the keyring.";
    return {Kind::secretInSettings, std::move(label), m};
}
ProviderSettingsError ProviderSettingsError::unknownEndpoint(std::string id) {
    const std::string m = "No custom endpoint with id " + id + ".";
    return {Kind::unknownEndpoint, std::move(id), m};
}
ProviderSettingsError ProviderSettingsError::storage(std::string message) {
    std::string m = message;
    return {Kind::storage, std::move(message), m};
}

namespace {

// Unicode white space at both ends (a pasted no-break space too), line breaks included.
std::string trimmedText(std::string_view s) {
    return std::string(Platform::trimWhitespace(s));
}

// A text counts as a credential when the redactor would change it, so these checks follow the
// redactor's rules and keep no list of their own.
bool looksLikeCredential(const std::string& text) { return HalyxCore::Redactor::redact(text) != text; }

// Must give the same key as ProviderIdentity::id() for a custom endpoint, because revoking and
// removing look for entries that the setters stored under id().
std::string identityKey(const std::string& endpointID) { return "custom|" + endpointID; }

}  // namespace

ProviderSettingsStore::ProviderSettingsStore(std::filesystem::path directory,
                                             std::function<void(const std::filesystem::path&)> beforeRename)
    : fileURL_(std::move(directory) / fileName), beforeRename_(std::move(beforeRename)) {
    const auto bytes = Detail::readFile(fileURL_);
    // With nothing read the defaults stay in place, and no file appears until the first save.
    if (!bytes) return;
    try {
        const auto j = Detail::parseJSON(*bytes);
        if (!j) throw Platform::JsonDecodeError("The file is not JSON.");
        settings_ = decodeProviderSettings(*j);
    } catch (const std::exception&) {  // not JSON, too deep, or not the document
        // The file is renamed so that the next save does not replace it, and an earlier .corrupt
        // file makes way for it. Errors go into ec instead of being thrown, so construction
        // carries on with the defaults.
        std::error_code ec;
        std::filesystem::path corrupt = fileURL_;
        corrupt += ".corrupt";
        std::filesystem::remove(corrupt, ec);
        std::filesystem::rename(fileURL_, corrupt, ec);
        settings_ = ProviderSettings{};
    }
}

// Returns a copy made under the lock, so a caller can go on reading it while other threads change
// the settings, but won't see those changes.
ProviderSettings ProviderSettingsStore::current() const {
    std::lock_guard lock(lock_);
    return settings_;
}

// Works from one snapshot, so the rows agree on the state of the settings. The credential lookups
// run after the lock has been released and don't hold up other callers of the store.
std::vector<ProviderStatus> ProviderSettingsStore::statuses(HalyxCore::CredentialStore& credentials) const {
    const ProviderSettings s = current();
    std::vector<ProviderStatus> rows;
    for (const ProviderKind kind : HalyxCore::cloudKeyedProviderKinds()) {
        const ProviderIdentity identity(kind);
        const auto prefs = s.preferences(identity);
        rows.push_back({identity, std::string(HalyxCore::displayName(kind)), prefs.enabled,
                        hasSecret(credentials, identity.credentialAccount()), true, prefs});
    }
    // Endpoint rows have requiresCredential false, so an enabled endpoint is usable without a
    // stored key, whereas a keyed cloud provider needs one.
    for (const auto& e : s.endpoints) {
        const ProviderIdentity identity(ProviderKind::custom, e.id);
        const auto prefs = s.preferences(identity);
        rows.push_back({identity, e.name, prefs.enabled, hasSecret(credentials, identity.credentialAccount()), false, prefs});
    }
    return rows;
}

// The one path by which settings change after loading. The mutex is held from the copy to the
// final assignment, so concurrent edits run one after another and none overwrites another. It is
// not recursive: change must not call current() or a setter. An exception from change, validation
// or writing leaves settings_ untouched.
void ProviderSettingsStore::update(const std::function<void(ProviderSettings&)>& change) {
    std::lock_guard lock(lock_);
    ProviderSettings copy = settings_;
    change(copy);
    // A saved document carries the version of the format this code writes, whatever version was
    // loaded.
    copy.version = ProviderSettings::currentVersion;
    validate(copy);
    write(copy);
    settings_ = std::move(copy);
}

void ProviderSettingsStore::write(const ProviderSettings& settings) const {
    // Folder creation, serialisation and the write itself share one try block, so their failures
    // reach the caller as the same error kind, storage, with the cause in the message.
    try {
        std::error_code ec;
        const auto folder = fileURL_.parent_path();
        // A folder made here is restricted to its owner; one that already exists keeps its
        // permissions.
        if (!std::filesystem::exists(folder)) {
            std::filesystem::create_directories(folder, ec);
            if (ec) throw std::system_error(ec);
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
        }
        Platform::AtomicWriteOptions options;
        options.permissions = Platform::FilePermissions::ownerOnly;
        options.beforeRename = beforeRename_;
        Platform::writeFileAtomically(fileURL_, Detail::dump(toJSON(settings), 2) + "\n", options);
    } catch (const std::exception& e) {
        throw ProviderSettingsError::storage(std::string("The AI settings could not be saved: ") + e.what());
    }
}

// Starts from the effective preferences, so the first toggle of an identity without an entry
// stores a full set of defaults with just this flag changed.
void ProviderSettingsStore::setEnabled(bool enabled, const ProviderIdentity& identity) {
    update([&](ProviderSettings& s) {
        auto p = s.preferences(identity);
        p.enabled = enabled;
        s.providers[identity.id()] = p;
    });
}

void ProviderSettingsStore::setPreferences(const ProviderPreferences& preferences, const ProviderIdentity& identity) {
    update([&](ProviderSettings& s) { s.providers[identity.id()] = preferences; });
}

// Passing no value clears the default. A model's id goes through the credential check in validate
// before it is saved.
void ProviderSettingsStore::setDefaultModel(const std::optional<HalyxCore::ModelRef>& model) {
    update([&](ProviderSettings& s) { s.defaultModel = model; });
}

void ProviderSettingsStore::setRouterMode(RouterMode mode) {
    update([&](ProviderSettings& s) { s.routerMode = mode; });
}

// The host is lower-cased and stripped of spaces and tabs because approvals are compared by exact
// match with what host() returns, which is lower-case too.
void ProviderSettingsStore::approveInsecureHost(const std::string& hostText) {
    std::string h = Platform::toLower(hostText);
    const auto b = h.find_first_not_of(" \t");
    // For " nas " b is 1 and the last kept character is at 3, so the length is 3 - 1 + 1 = 3.
    // Blank input becomes an empty string, since npos can't be used as a start.
    h = b == std::string::npos ? std::string() : h.substr(b, h.find_last_not_of(" \t") - b + 1);
    // A host that the endpoint policy does not regard as local is refused before the settings are
    // touched, so no approval can exist for it through this method.
    if (!HalyxCore::EndpointPolicy::isLocalHost(h))
        throw ProviderSettingsError::endpointPolicy("Plain HTTP is only allowed for servers on your local network. Use "
                                                    "https for \u201C" + hostText + "\u201D.");
    update([&](ProviderSettings& s) {
        // Approving a host again leaves its single entry alone, though the document is still
        // saved.
        if (std::find(s.approvedInsecureHosts.begin(), s.approvedInsecureHosts.end(), h) == s.approvedInsecureHosts.end())
            s.approvedInsecureHosts.push_back(h);
    });
}

// Withdraws the approval and shuts down the endpoints that relied on it in one save, so the file
// never holds one change without the other.
void ProviderSettingsStore::revokeInsecureHost(const std::string& hostText) {
    const std::string h = Platform::toLower(hostText);
    update([&](ProviderSettings& s) {
        std::erase(s.approvedInsecureHosts, h);
        // Loopback needs no approval, so endpoints on it keep working.
        if (isLoopback(h)) return;
        for (auto& e : s.endpoints) {
            // Only plain-HTTP endpoints on exactly this host are affected; an https endpoint on
            // the same host stays enabled.
            if (!isPlainHTTP(e.baseURL) || host(e.baseURL) != h) continue;
            // validate takes the cleared flag as the mark of a revoked endpoint and then leaves
            // out the policy check. The other preferences are kept for when the user enables it
            // again.
            e.allowInsecureHTTP = false;
            auto p = s.preferences(ProviderIdentity(ProviderKind::custom, e.id));
            p.enabled = false;
            s.providers[identityKey(e.id)] = p;
        }
    });
}

// Normalising happens inside the change, so the endpoint is checked against the approvals of the
// very document being saved. The returned profile is the stored one, which can differ from the
// argument in trimmed text, the HTTP flag and the creation time.
EndpointProfile ProviderSettingsStore::upsertEndpoint(const EndpointProfile& endpoint) {
    EndpointProfile stored;
    update([&](ProviderSettings& s) {
        stored = normalised(endpoint, s.approvedInsecureHosts);
        // A profile with a known id replaces the old one in its place, which keeps the order of
        // the list; a new id goes to the end.
        auto it = std::find_if(s.endpoints.begin(), s.endpoints.end(), [&](const auto& e) { return e.id == stored.id; });
        if (it != s.endpoints.end())
            *it = stored;
        else
            s.endpoints.push_back(stored);
    });
    return stored;
}

// Removes the endpoint together with what refers to it in the document: its preferences entry and
// a default model that points at it.
void ProviderSettingsStore::removeEndpoint(const std::string& id) {
    update([&](ProviderSettings& s) {
        // Throwing inside the change makes update drop its copy, so an unknown id causes no save.
        if (!s.endpoint(id)) throw ProviderSettingsError::unknownEndpoint(id);
        std::erase_if(s.endpoints, [&](const auto& e) { return e.id == id; });
        s.providers.erase(identityKey(id));
        if (s.defaultModel && s.defaultModel->provider == ProviderKind::custom && s.defaultModel->endpointID == id)
            s.defaultModel.reset();
    });
}

namespace {

// Owns a libcurl URL handle and frees it on destruction. curl_url returns null when it can't
// allocate, and parse then reports failure, so get may be called only after a successful parse.
struct CurlUrl {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u{curl_url(), &curl_url_cleanup};
    // The flag lets through schemes that libcurl can't transfer, so a successful parse says
    // nothing about the scheme; isPlainHTTP looks at it separately.
    bool parse(const std::string& text) {
        // A text without a scheme is not a full address (the parser would otherwise guess one).
        return u && text.find("://") != std::string::npos &&
               curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    }
    // libcurl allocates the returned text, so it is copied and then released with curl_free. A
    // part that the address lacks gives nothing.
    std::optional<std::string> get(CURLUPart part) const {
        char* out = nullptr;
        if (curl_url_get(u.get(), part, &out, 0) != CURLUE_OK || !out) return std::nullopt;
        std::string s(out);
        curl_free(out);
        return s;
    }
};

}  // namespace

std::optional<std::string> ProviderSettingsStore::host(std::string_view baseURL) {
    CurlUrl url;
    if (!url.parse(trimmedText(baseURL))) return std::nullopt;
    auto h = url.get(CURLUPART_HOST);
    if (!h || h->empty()) return std::nullopt;
    return Platform::toLower(*h);
}

bool ProviderSettingsStore::isPlainHTTP(std::string_view baseURL) {
    CurlUrl url;
    if (!url.parse(trimmedText(baseURL))) return false;
    const auto scheme = url.get(CURLUPART_SCHEME);
    return scheme && Platform::toLower(*scheme) == "http";
}

// The IPv6 address is accepted with and without brackets because libcurl returns an IPv6 host
// inside them. The prefix "127." alone isn't enough, since a name such as "127.example.com" has it
// too, so the endpoint policy must also regard the host as local.
bool ProviderSettingsStore::isLoopback(std::string_view hostText) {
    const std::string h = Platform::toLower(hostText);
    return h == "localhost" || h == "::1" || h == "[::1]" ||
           (h.starts_with("127.") && HalyxCore::EndpointPolicy::isLocalHost(h));
}

// The caller's allowInsecureHTTP is ignored: it is cleared and then set only for plain HTTP to
// loopback or to an approved local host. A local host without approval throws. Plain HTTP to any
// other host keeps the flag false and is left to the policy check at the end.
EndpointProfile ProviderSettingsStore::normalised(const EndpointProfile& endpoint, const std::vector<std::string>& approved) {
    EndpointProfile e = endpoint;
    e.name = trimmedText(e.name);
    e.baseURL = trimmedText(e.baseURL);
    e.allowInsecureHTTP = false;
    const auto h = host(e.baseURL);
    if (isPlainHTTP(e.baseURL) && h) {
        if (isLoopback(*h)) {
            e.allowInsecureHTTP = true;
        } else if (HalyxCore::EndpointPolicy::isLocalHost(*h)) {
            if (std::find(approved.begin(), approved.end(), *h) == approved.end())
                throw ProviderSettingsError::insecureHostNotApproved(*h);
            e.allowInsecureHTTP = true;
        }
    }
    e.createdAt = Detail::wholeSecond(e.createdAt);
    validate(e, true);
    return e;
}

// Policy failures are rethrown as ProviderSettingsError, so the setters' callers deal with one
// error type. The credential checks run whatever policy says, so a revoked endpoint is still held
// to them.
void ProviderSettingsStore::validate(const EndpointProfile& e, bool policy) {
    if (policy) {
        try {
            e.validated();
        } catch (const HalyxCore::HalyxError& error) {
            throw ProviderSettingsError::endpointPolicy(error.message());
        }
    }
    if (looksLikeCredential(e.baseURL)) throw ProviderSettingsError::secretInSettings("Base URL");
    if (looksLikeCredential(e.name)) throw ProviderSettingsError::secretInSettings("Name");
    if (e.defaultModelID && looksLikeCredential(*e.defaultModelID))
        throw ProviderSettingsError::secretInSettings("Default model id");
    // A header is tested as "name: value" and by its value alone, because a secret may be
    // recognisable only through the header's name or only by its own shape. The error names the
    // header and leaves out the value.
    for (const auto& [name, value] : e.extraHeaders)
        if (looksLikeCredential(name + ": " + value) || looksLikeCredential(value))
            throw ProviderSettingsError::secretInSettings("Header " + name);
}

// Runs over the whole document on each save, so an edit is refused when any endpoint or default
// model in the result breaks a rule, not just the part being edited.
void ProviderSettingsStore::validate(const ProviderSettings& s) {
    for (const auto& e : s.endpoints) {
        const bool plain = isPlainHTTP(e.baseURL);
        const auto h = host(e.baseURL);
        if (plain && h && !isLoopback(*h) && e.allowInsecureHTTP &&
            std::find(s.approvedInsecureHosts.begin(), s.approvedInsecureHosts.end(), *h) == s.approvedInsecureHosts.end())
            throw ProviderSettingsError::insecureHostNotApproved(*h);
        // This is the state that revokeInsecureHost leaves behind: plain HTTP to a local host with
        // the permission withdrawn. Holding it to the policy could refuse the save, and with it
        // later edits to unrelated settings.
        const bool revokedState = plain && !e.allowInsecureHTTP && h && HalyxCore::EndpointPolicy::isLocalHost(*h);
        validate(e, !revokedState);
    }
    for (const auto& [id, p] : s.providers)
        if (p.defaultModelID && looksLikeCredential(*p.defaultModelID))
            throw ProviderSettingsError::secretInSettings("Default model");
    if (s.defaultModel && looksLikeCredential(s.defaultModel->modelID))
        throw ProviderSettingsError::secretInSettings("Default model");
}

}  // namespace DiduzAI
