/*
 * Checks and stores API keys by account name, and checks and serialises endpoint profiles. Both
 * stores pass a new key through the same trimming and character test before they touch their
 * storage, so a rejected key leaves the old one in place. The in-memory store guards its map with
 * a mutex, while the platform store forwards to the secret store and turns its errors into
 * CredentialError. Profiles are converted to and from JSON without being checked; validated() does
 * that separately.
 */
#include "HalyxCore/Credentials/Credentials.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "HalyxCore/Errors/HalyxError.hpp"
#include "HalyxCore/Errors/Redactor.hpp"
#include "HalyxCore/Transport/EndpointPolicy.hpp"
#include "Platform/Json.hpp"
#include "Platform/Secrets/SecretStore.hpp"
#include "Platform/Text/Unicode.hpp"

namespace HalyxCore {

namespace {

std::string trimmedSecret(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(" \t\r\n\v\f") - b + 1));
}

// The trimmed secret that may be stored; throws CredentialError otherwise.
std::string storable(std::string_view secret) {
    // Trimming comes first, so a key pasted with a line break at its end is accepted, while one
    // with a break inside is refused.
    std::string t = trimmedSecret(secret);
    if (t.empty()) throw CredentialError::empty();
    if (!isSendableSecret(t)) throw CredentialError::unsendable();
    return t;
}

}  // namespace

bool isSendableSecret(std::string_view secret) noexcept {
    // An empty text passes here, which is why storable() tests for it first. Bytes from 0x80 up
    // fail whether char is signed or not: they are either negative or above 0x7E.
    return std::all_of(secret.begin(), secret.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

CredentialError CredentialError::store(int status) {
    return CredentialError(Kind::store, status, "The key store refused the operation (status " + std::to_string(status) + ").");
}

// The prefixes keep the two kinds of account apart: an endpoint whose id equals a provider's raw
// value still gets its own entry.
std::string CredentialAccount::provider(ProviderKind kind) { return "provider." + std::string(rawValue(kind)); }
std::string CredentialAccount::endpoint(std::string_view id) { return "endpoint." + std::string(id); }

std::optional<std::string> InMemoryCredentialStore::secret(const std::string& account) {
    std::lock_guard lock(lock_);
    auto it = values_.find(account);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void InMemoryCredentialStore::setSecret(const std::string& secret, const std::string& account) {
    // Runs before the lock is taken, so a throw leaves the map untouched and the lock is held only
    // for the assignment.
    std::string t = storable(secret);
    std::lock_guard lock(lock_);
    values_[account] = std::move(t);
}

void InMemoryCredentialStore::removeSecret(const std::string& account) {
    std::lock_guard lock(lock_);
    values_.erase(account);
}

std::vector<std::string> InMemoryCredentialStore::accounts() {
    std::lock_guard lock(lock_);
    std::vector<std::string> out;
    // A std::map iterates in key order, which gives the ascending order the interface promises.
    for (const auto& [k, v] : values_) out.push_back(k);
    return out;
}

// The store must not be null, as the methods use it without a check.
PlatformCredentialStore::PlatformCredentialStore(std::shared_ptr<Platform::SecretStore> store, std::string service)
    : store_(std::move(store)), service_(std::move(service)) {}

// Only SecretStoreError is translated, keeping its status but not its message; other exceptions
// pass through unchanged.
std::optional<std::string> PlatformCredentialStore::secret(const std::string& account) {
    try {
        return store_->read(service_, account);
    } catch (const Platform::SecretStoreError& e) {
        throw CredentialError::store(e.status());
    }
}

void PlatformCredentialStore::setSecret(const std::string& secret, const std::string& account) {
    // Kept outside the try block, since its CredentialError already has the type callers expect.
    const std::string t = storable(secret);
    try {
        store_->store(service_, account, t, "Zelk Vedur " + account);
    } catch (const Platform::SecretStoreError& e) {
        throw CredentialError::store(e.status());
    }
}

void PlatformCredentialStore::removeSecret(const std::string& account) {
    try {
        store_->remove(service_, account);
    } catch (const Platform::SecretStoreError& e) {
        throw CredentialError::store(e.status());
    }
}

std::vector<std::string> PlatformCredentialStore::accounts() {
    try {
        auto list = store_->accounts(service_);
        // Sorted here so that the interface's order does not depend on the platform store.
        std::sort(list.begin(), list.end());
        return list;
    } catch (const Platform::SecretStoreError& e) {
        throw CredentialError::store(e.status());
    }
}

std::string EndpointProfile::validated() const {
    // The address is checked before the headers, so its error is the one reported when both are
    // wrong.
    std::string url = EndpointPolicy::validate(baseURL, allowInsecureHTTP);
    for (const auto& [name, value] : extraHeaders) {
        // The lower-case, trimmed copy serves only the checks, so "Host" is caught as "host"; the
        // profile keeps the name as entered.
        std::string key = Platform::toLower(name);
        const auto b = key.find_first_not_of(" \t");
        key = b == std::string::npos ? std::string() : key.substr(b, key.find_last_not_of(" \t") - b + 1);
        const bool validName = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        });
        if (!validName) throw HalyxError::invalidRequest("\u201C" + name + "\u201D is not a valid header name.");
        if (Redactor::sensitiveHeaders().contains(key) || key == "host" || key == "content-length")
            throw HalyxError::invalidRequest("Put credentials in the API key field, not in the \u201C" + name + "\u201D header.");
        // A line break in a value would end the header and begin another. The cast matters where
        // char is signed: without it, the bytes of UTF-8 text would be negative and count as
        // control characters.
        if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
            throw HalyxError::invalidRequest("Header values cannot contain line breaks or control characters.");
    }
    return url;
}

nlohmann::json toJSON(const EndpointProfile& p) {
    nlohmann::json j = {{"id", p.id},
                        {"name", p.name},
                        {"baseURL", p.baseURL},
                        {"allowInsecureHTTP", p.allowInsecureHTTP},
                        {"extraHeaders", p.extraHeaders},
                        {"createdAt", dateToJSON(p.createdAt)}};
    // Left out when unset rather than written as null; decodeEndpointProfile reads it as an
    // optional member.
    if (p.defaultModelID) j["defaultModelID"] = *p.defaultModelID;
    return j;
}

EndpointProfile decodeEndpointProfile(const nlohmann::json& j) {
    namespace J = Platform::Json;
    EndpointProfile p;
    p.id = J::getString(J::member(j, "id"));
    p.name = J::getString(J::member(j, "name"));
    p.baseURL = J::getString(J::member(j, "baseURL"));
    if (const auto* m = J::optionalMember(j, "defaultModelID")) p.defaultModelID = J::getString(*m);
    p.allowInsecureHTTP = J::getBool(J::member(j, "allowInsecureHTTP"));
    const auto& headers = J::member(j, "extraHeaders");
    // Checked before the loop because nlohmann iterators also walk arrays and single values, where
    // key() is not valid.
    J::requireObject(headers);
    for (auto it = headers.begin(); it != headers.end(); ++it) p.extraHeaders[it.key()] = J::getString(it.value());
    p.createdAt = decodeDate(J::member(j, "createdAt"));
    return p;
}

}  // namespace HalyxCore
