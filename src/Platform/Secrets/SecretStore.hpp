#pragma once

// Where credentials live: one secret per (service, account) pair, like a keyring's generic passwords. Two
// backends implement it: the Secret Service on the session bus (SecretServiceStore) and an owner-only file
// that the user has to opt into (FileSecretStore); openSecretStore (SecretStoreChooser.hpp) picks one.
//
// No message of SecretStoreError ever holds a secret, and the stores log nothing. Service and account names
// are not secret and appear in messages.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

class SecretStoreError : public std::runtime_error {
  public:
    enum class Kind {
        unavailable,      // no store can be reached (no session bus, no Secret Service, not opted into a file)
        refused,          // the store answered but refused (a locked keyring, a file of another user, a link)
        corrupt,          // the file store's file cannot be decoded
        io,               // a file operation failed; status() is the errno
        invalidArgument,  // an empty service or account name
    };
    // status: the backend's own code (a GLib error code, an errno), 0 when there is none.
    SecretStoreError(Kind kind, const std::string& message, int status = 0);

    Kind kind() const noexcept { return kind_; }
    int status() const noexcept { return status_; }
    const char* message() const noexcept { return what(); }

  private:
    Kind kind_;
    int status_;
};

const char* toString(SecretStoreError::Kind kind) noexcept;

class SecretStore {
  public:
    virtual ~SecretStore() = default;

    // "Secret Service" or "file": which backend holds the secrets, for settings and diagnostics.
    virtual std::string_view backendName() const = 0;

    // The secret of the account, byte for byte as stored; nothing when the account has none.
    virtual std::optional<std::string> read(std::string_view service, std::string_view account) = 0;
    // Stores the secret (any bytes) under the account, replacing an existing one and its label. The label is
    // what a keyring manager shows for the item. A failed store leaves the previous secret in place.
    virtual void store(std::string_view service, std::string_view account, std::string_view secret,
                       std::string_view label) = 0;
    // Deletes the account's secret; an account without one is fine.
    virtual void remove(std::string_view service, std::string_view account) = 0;
    // The accounts of the service that hold a secret, sorted ascending by byte comparison.
    virtual std::vector<std::string> accounts(std::string_view service) = 0;
    // Whether the account holds a secret. The default reads it; backends that can avoid that do.
    virtual bool exists(std::string_view service, std::string_view account);

  protected:
    // Throw invalidArgument for an empty service or account name.
    static void checkNames(std::string_view service, std::string_view account);
    static void checkService(std::string_view service);
};

}  // namespace Platform
