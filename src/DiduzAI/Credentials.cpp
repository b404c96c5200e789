/*
 * Maps a provider identity to the account name its key is filed under, and reads, writes and lists
 * those keys through the platform's secret store. The store class passes its calls through
 * guarded(), which turns the platform's errors into CredentialError. The free functions hasSecret
 * and maskedSecret go the other way and swallow failures, so that callers can ask about a key
 * without handling errors.
 */
#include "DiduzAI/Credentials.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "HalyxCore/Errors/Redactor.hpp"
#include "Platform/Json.hpp"
#include "Platform/Secrets/SecretStore.hpp"

namespace DiduzAI {

namespace J = Platform::Json;
using HalyxCore::CredentialError;
using HalyxCore::ProviderKind;

// An endpoint id given with another kind is dropped, so two identities of the same built-in
// provider compare equal.
ProviderIdentity::ProviderIdentity(ProviderKind kind, std::optional<std::string> endpointID)
    : kind(kind), endpointID(kind == ProviderKind::custom ? std::move(endpointID) : std::nullopt) {}

ProviderIdentity::ProviderIdentity(const HalyxCore::ModelRef& ref) : ProviderIdentity(ref.provider, ref.endpointID) {}

// Assigns the fields directly, past the constructor's dropping of the id, so a decoded record
// compares equal to what was written.
ProviderIdentity ProviderIdentity::raw(ProviderKind kind, std::optional<std::string> endpointID) {
    ProviderIdentity p;
    p.kind = kind;
    p.endpointID = std::move(endpointID);
    return p;
}

std::string ProviderIdentity::id() const {
    std::string out(HalyxCore::rawValue(kind));
    if (endpointID) out += "|" + *endpointID;
    return out;
}

// Checks the kind as well as the id, because raw() can leave an id on a kind that is not custom. A
// custom identity without an id falls back to its kind's account.
std::string ProviderIdentity::credentialAccount() const {
    if (kind == ProviderKind::custom && endpointID) return HalyxCore::CredentialAccount::endpoint(*endpointID);
    return HalyxCore::CredentialAccount::provider(kind);
}

nlohmann::json toJSON(const ProviderIdentity& identity) {
    nlohmann::json j = {{"kind", std::string(HalyxCore::rawValue(identity.kind))}};
    if (identity.endpointID) j["endpointID"] = *identity.endpointID;
    return j;
}

// A missing endpointID member leaves the id empty; the kind is required.
ProviderIdentity decodeProviderIdentity(const nlohmann::json& j) {
    const auto kind = J::getEnum<ProviderKind>(J::member(j, "kind"), HalyxCore::providerKindFromRaw, "ProviderKind");
    std::optional<std::string> endpoint;
    if (const auto* e = J::optionalMember(j, "endpointID")) endpoint = J::getString(*e);
    return ProviderIdentity::raw(kind, std::move(endpoint));
}

bool hasSecret(HalyxCore::CredentialStore& store, const std::string& account) {
    try {
        // The keyring store can be asked about one account directly; for another store the account
        // is looked up in its list.
        if (auto* keychain = dynamic_cast<DiduzKeychainCredentialStore*>(&store)) return keychain->exists(account);
        const auto list = store.accounts();
        return std::find(list.begin(), list.end(), account) != list.end();
    } catch (...) {  // a store that cannot be read looks like one without a key
        return false;
    }
}

std::optional<std::string> maskedSecret(HalyxCore::CredentialStore& store, const std::string& account) {
    std::optional<std::string> secret;
    try {
        secret = store.secret(account);
    } catch (...) {
        return std::nullopt;
    }
    // An empty stored key counts as no key.
    if (!secret || secret->empty()) return std::nullopt;
    return HalyxCore::Redactor::mask(*secret);
}

namespace {

// For " ab\n" the first kept character is at 1 and the last at 2, so 2 - 1 + 1 = 2 characters
// remain. Text of white space alone gives an empty string.
std::string trimmed(std::string_view s) {
    constexpr std::string_view space = " \t\r\n\v\f";
    const auto b = s.find_first_not_of(space);
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(space) - b + 1));
}

// Runs a store call and returns its result; exceptions other than SecretStoreError pass through
// unchanged.
template <class F>
auto guarded(F&& f) {
    try {
        return f();
    } catch (const Platform::SecretStoreError& e) {
        // A keyring that is not there or did not answer says so in its own words; a refusal keeps the
        // store's status.
        if (e.kind() == Platform::SecretStoreError::Kind::unavailable) throw CredentialError::store(e.status(), e.message());
        throw CredentialError::store(e.status());
    }
}

}  // namespace

DiduzKeychainCredentialStore::DiduzKeychainCredentialStore(std::shared_ptr<Platform::SecretStore> store, std::string service)
    : store_(std::move(store)), service_(std::move(service)) {}

std::optional<std::string> DiduzKeychainCredentialStore::secret(const std::string& account) {
    return guarded([&] { return store_->read(service_, account); });
}

// The checks run on the trimmed key and before the store is touched, which is what keeps the old
// key after a refusal.
void DiduzKeychainCredentialStore::setSecret(const std::string& secret, const std::string& account) {
    const std::string key = trimmed(secret);
    if (key.empty()) throw CredentialError::empty();
    if (!HalyxCore::isSendableSecret(key)) throw CredentialError::unsendable();
    guarded([&] { store_->store(service_, account, key, "Zelk Vedur AI key (" + account + ")"); });
}

void DiduzKeychainCredentialStore::removeSecret(const std::string& account) {
    guarded([&] { store_->remove(service_, account); });
}

std::vector<std::string> DiduzKeychainCredentialStore::accounts() {
    return guarded([&] {
        auto list = store_->accounts(service_);
        // Sorted here, so the order does not depend on the store; removeAll() relies on it.
        std::sort(list.begin(), list.end());
        return list;
    });
}

bool DiduzKeychainCredentialStore::exists(const std::string& account) {
    return guarded([&] { return store_->exists(service_, account); });
}

void DiduzKeychainCredentialStore::removeAll() {
    // Walks a list taken beforehand, so the removals do not disturb the loop.
    for (const auto& account : accounts()) removeSecret(account);
}

}  // namespace DiduzAI
