#pragma once

// Secrets in the desktop's keyring through the Secret Service D-Bus interface (GNOME Keyring, KeePassXC,
// KWallet and others provide it), via libsecret. Items carry the schema "ai.tarnwick.zelk.sheet.Secret" and
// the attributes "service" and "account"; other programs' items are never touched.
//
// Only the session bus named by DBUS_SESSION_BUS_ADDRESS is used: without that variable the store reports
// itself unavailable at once rather than letting GLib guess or launch a bus. Calls go over GLib's shared
// session connection, which this store keeps from ending the process should the bus close. Every call is
// bounded in time: a bus or a provider that does not answer within the limit gives
// SecretStoreError(unavailable), never a hang. A keyring that asks the user to unlock it counts against the
// call limit, which is why that limit is long. Calls of one store are serialised; stores may be used from
// any thread.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Secrets/SecretStore.hpp"

namespace Platform {

struct SecretServiceOptions {
    std::chrono::milliseconds callTimeout{60'000};
    std::string collection = "default";  // the alias of the user's login keyring
};

class SecretServiceStore final : public SecretStore {
  public:
    using Options = SecretServiceOptions;

    explicit SecretServiceStore(Options options = Options{});
    ~SecretServiceStore() override;

    // Nothing when a Secret Service answers a ping on the session bus within `timeout` (starting it first
    // where the bus can activate one); otherwise why not, as a phrase such as "DBUS_SESSION_BUS_ADDRESS is
    // not set" or "no Secret Service answers on the session bus (...)". Uses a private bus connection.
    static std::optional<std::string> unavailabilityReason(std::chrono::milliseconds timeout);

    std::string_view backendName() const override { return "Secret Service"; }
    std::optional<std::string> read(std::string_view service, std::string_view account) override;
    void store(std::string_view service, std::string_view account, std::string_view secret,
               std::string_view label) override;
    void remove(std::string_view service, std::string_view account) override;
    std::vector<std::string> accounts(std::string_view service) override;
    bool exists(std::string_view service, std::string_view account) override;

  private:
    struct Impl;  // GLib types stay out of this header
    std::unique_ptr<Impl> impl_;
};

}  // namespace Platform
