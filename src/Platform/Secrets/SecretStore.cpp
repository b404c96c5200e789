/*
 * Holds what the secret stores share: the error they throw, an exists that falls back on read, and
 * the name checks, which a backend has to call itself because nothing here calls them for it.
 */
#include "Platform/Secrets/SecretStore.hpp"

namespace Platform {

SecretStoreError::SecretStoreError(Kind kind, const std::string& message, int status)
    : std::runtime_error(message), kind_(kind), status_(status) {}

const char* toString(SecretStoreError::Kind kind) noexcept {
    switch (kind) {
        case SecretStoreError::Kind::unavailable: return "unavailable";
        case SecretStoreError::Kind::refused: return "refused";
        case SecretStoreError::Kind::corrupt: return "corrupt";
        case SecretStoreError::Kind::io: return "io";
        case SecretStoreError::Kind::invalidArgument: return "invalidArgument";
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer.
    return "unknown";
}

bool SecretStore::exists(std::string_view service, std::string_view account) {
    return read(service, account).has_value();
}

void SecretStore::checkNames(std::string_view service, std::string_view account) {
    checkService(service);
    if (account.empty())
        throw SecretStoreError(SecretStoreError::Kind::invalidArgument, "A secret needs an account name.");
}

void SecretStore::checkService(std::string_view service) {
    if (service.empty())
        throw SecretStoreError(SecretStoreError::Kind::invalidArgument, "A secret needs a service name.");
}

}  // namespace Platform
