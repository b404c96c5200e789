#include "Platform/Secrets/SecretServiceStore.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include "Platform/Secrets/Detail/Redaction.hpp"

namespace Platform {

namespace {

using Kind = SecretStoreError::Kind;

constexpr const char* kServiceName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";

const SecretSchema* schema() {
    static const SecretSchema s = [] {
        SecretSchema x{};
        x.name = "ai.tarnwick.zelk.diduz.Secret";
        x.flags = SECRET_SCHEMA_NONE;  // match the schema name too, so no other program's item is touched
        x.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        x.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return x;
    }();
    return &s;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

std::optional<std::string> currentBusAddress() {
    const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (a == nullptr || *a == '\0') return std::nullopt;
    return std::string(a);
}

std::string describe(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    if (ms < 1000 || ms % 1000 != 0) return std::to_string(ms) + " ms";
    return ms == 1000 ? std::string("1 second") : std::to_string(ms / 1000) + " seconds";
}

std::string sentence(std::string text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) text.pop_back();
    return text + ".";
}

// Cancels a GCancellable once the limit has passed; the GLib call holding it then returns
// G_IO_ERROR_CANCELLED. A keyring that answered with a prompt is not waited on through the cancellable:
// libsecret then asks the prompt to dismiss itself and waits for it to say it has, which a keyring whose
// prompt nobody shows never does. So at the limit the connection the call runs over is closed as well,
// which ends every call and every wait on it. One short-lived thread per call: secrets are read a few
// times per session.
class CallDeadline {
  public:
    explicit CallDeadline(std::chrono::milliseconds limit)
        : start_(std::chrono::steady_clock::now()), cancellable_(g_cancellable_new()), thread_([this, limit] { watch(limit); }) {}
    ~CallDeadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
        if (connection_ != nullptr) g_object_unref(connection_);
        g_object_unref(cancellable_);
    }

    // The connection to close should the limit pass (closed at once when it has passed already).
    void guard(GDBusConnection* connection) {
        std::lock_guard lock(mutex_);
        if (connection_ != nullptr || connection == nullptr) return;
        connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
        if (expired_) g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
    }
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    GCancellable* get() const { return cancellable_; }
    bool expired() const {
        std::lock_guard lock(mutex_);
        return expired_;
    }
    // How long the call has waited so far, in whole seconds when a second or more.
    std::chrono::milliseconds waited() const {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
        return ms < std::chrono::seconds(1) ? ms : std::chrono::duration_cast<std::chrono::seconds>(ms + std::chrono::milliseconds(500));
    }

  private:
    void watch(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (cv_.wait_for(lock, limit, [&] { return done_; })) return;
        expired_ = true;
        // Both are safe from any thread; the close is asynchronous and the connection held until it is done.
        if (connection_ != nullptr) g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
        lock.unlock();
        g_cancellable_cancel(cancellable_);
    }

    std::chrono::steady_clock::time_point start_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    bool expired_ = false;
    GDBusConnection* connection_ = nullptr;
    GCancellable* cancellable_;
    std::thread thread_;  // last: starts once the members above exist
};

// A reply that did not come within the D-Bus call's own time-out: the keyring did not answer, it refused
// nothing.
bool timedOut(const GError& e) {
    if (g_error_matches(&e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return true;
    return e.domain == G_DBUS_ERROR &&
           (e.code == G_DBUS_ERROR_TIMEOUT || e.code == G_DBUS_ERROR_TIMED_OUT || e.code == G_DBUS_ERROR_NO_REPLY);
}

bool unreachable(const GError& e) {
    if (g_error_matches(&e, G_IO_ERROR, G_IO_ERROR_CLOSED) || g_error_matches(&e, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
        g_error_matches(&e, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED))
        return true;
    if (e.domain != G_DBUS_ERROR) return false;
    switch (e.code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_UNKNOWN_METHOD:
        case G_DBUS_ERROR_UNKNOWN_OBJECT:
        case G_DBUS_ERROR_UNKNOWN_INTERFACE:
            return true;
        default:
            return false;
    }
}

// The error's own text, without GDBus's "GDBus.Error:<name>: " prefix and with the secret masked.
std::string errorText(GError& e, std::string_view secretInFlight) {
    g_dbus_error_strip_remote_error(&e);
    return Detail::withoutSecret(e.message != nullptr ? e.message : "unknown error", secretInFlight);
}

// The probe's own connection: GLib's shared one would stay bound to the first address it saw, and ends the
// whole process when the bus closes unless told otherwise.
GDBusConnection* connectToBus(const std::string& address, GCancellable* cancellable, GError** error) {
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, cancellable, error);
    if (c != nullptr) g_dbus_connection_set_exit_on_close(c, FALSE);
    return c;
}

struct TableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, TableUnref>;

// The item attributes; the table borrows the strings, which outlive it.
Attributes attributes(const std::string& service, const std::string* account) {
    Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    if (account != nullptr)
        g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account->c_str()));
    return table;
}

}  // namespace

struct SecretServiceStore::Impl {
    Options options;
    std::mutex mutex;                      // one call at a time; guards the members below
    GDBusConnection* connection = nullptr;  // our reference to the process's shared session connection
    SecretService* service = nullptr;       // libsecret's proxy of the service, over that connection

    ~Impl() { drop(); }

    // Only references are dropped: the shared connection may serve others.
    void drop() {
        if (service != nullptr) g_object_unref(service);
        service = nullptr;
        if (connection != nullptr) g_object_unref(connection);
        connection = nullptr;
    }

    [[noreturn]] void fail(const char* what, GError* error, const CallDeadline& deadline) const {
        if (deadline.expired() || (error != nullptr && timedOut(*error)))
            throw SecretStoreError(Kind::unavailable, std::string("The Secret Service is not available: ") + what +
                                                          " did not answer within " +
                                                          describe(deadline.expired() ? options.callTimeout : deadline.waited()) + ".");
        throw SecretStoreError(Kind::unavailable,
                               "The Secret Service is not available: " + sentence(errorText(*error, {})),
                               error->code);
    }

    // libsecret's proxies live on GLib's shared session connection, which by default ends the whole process
    // when the bus closes. That is switched off here, so a keyring daemon or a bus going away cannot take the
    // application with it; the next call then finds the connection closed and starts afresh.
    SecretService* ensureService(const CallDeadline& deadline) {
        if (service != nullptr && !g_dbus_connection_is_closed(connection)) return service;
        drop();
        GError* raw = nullptr;
        connection = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.get(), &raw);
        ErrorPtr error(raw);
        if (connection == nullptr) fail("the session bus", error.get(), deadline);
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        if (g_dbus_connection_is_closed(connection)) {
            // Someone else still holds the shared connection that closed, so GLib hands it out again.
            drop();
            throw SecretStoreError(Kind::unavailable,
                                   "The Secret Service is not available: the session bus connection has closed.");
        }
        // A proxy of our own rather than libsecret's cached default, so that dropping it lets go of the
        // connection. The session that encrypts secrets in transit opens with the first call that needs it.
        raw = nullptr;
        service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, deadline.get(), &raw);
        error.reset(raw);
        if (service == nullptr) {
            drop();
            fail("the Secret Service", error.get(), deadline);
        }
        // The calls over the proxy wait as long as the deadline, not D-Bus's default 25 seconds.
        g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(service),
                                         static_cast<gint>(std::min<std::chrono::milliseconds::rep>(options.callTimeout.count(), G_MAXINT)));
        return service;
    }

    SecretStoreError translate(GError& e, const CallDeadline& deadline, std::string_view secret) const {
        if (deadline.expired())
            return {Kind::unavailable, "The Secret Service did not answer within " + describe(options.callTimeout) + ".",
                    e.code};
        if (timedOut(e))
            return {Kind::unavailable, "The Secret Service did not answer within " + describe(deadline.waited()) + ".", e.code};
        if (unreachable(e))
            return {Kind::unavailable, "The Secret Service is not available: " + sentence(errorText(e, secret)), e.code};
        return {Kind::refused, "The Secret Service refused the operation: " + sentence(errorText(e, secret)), e.code};
    }

    // Runs one libsecret call (given the service, the cancellable and the error slot) under the lock and the
    // deadline.
    template <class Call>
    auto run(std::string_view secretInFlight, Call&& call) {
        if (!currentBusAddress())
            throw SecretStoreError(Kind::unavailable,
                                   "The Secret Service is not available: DBUS_SESSION_BUS_ADDRESS is not set.");
        std::lock_guard lock(mutex);
        CallDeadline deadline(options.callTimeout);
        // A connection that closed since the last call is noticed only by this one; every operation here is
        // idempotent, so it is tried once more over a fresh connection.
        for (int attempt = 0;; ++attempt) {
            SecretService* s = ensureService(deadline);
            deadline.guard(connection);
            GError* raw = nullptr;
            auto result = call(s, deadline.get(), &raw);
            if (raw == nullptr) return result;
            ErrorPtr error(raw);
            bool closed = g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CLOSED);
            if (closed) drop();
            if (!closed || attempt == 1 || deadline.expired()) throw translate(*error, deadline, secretInFlight);
        }
    }
};

SecretServiceStore::SecretServiceStore(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

SecretServiceStore::~SecretServiceStore() = default;

std::optional<std::string> SecretServiceStore::unavailabilityReason(std::chrono::milliseconds timeout) {
    auto address = currentBusAddress();
    if (!address) return "DBUS_SESSION_BUS_ADDRESS is not set";
    CallDeadline deadline(timeout);
    GError* raw = nullptr;
    GDBusConnection* c = connectToBus(*address, deadline.get(), &raw);
    ErrorPtr error(raw);
    if (c == nullptr) {
        if (deadline.expired()) return "the session bus did not answer within " + describe(timeout);
        return "the session bus cannot be reached (" + errorText(*error, {}) + ")";
    }
    // A ping reaches the provider itself (and makes the bus start one it can activate); every D-Bus library
    // answers it on any object path.
    raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(c, kServiceName, kServicePath, "org.freedesktop.DBus.Peer", "Ping",
                                                  nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  static_cast<int>(std::min<long long>(timeout.count(), G_MAXINT)),
                                                  deadline.get(), &raw);
    error.reset(raw);
    g_dbus_connection_close(c, nullptr, nullptr, nullptr);
    g_object_unref(c);
    if (reply == nullptr) {
        if (deadline.expired()) return "no Secret Service answered on the session bus within " + describe(timeout);
        return "no Secret Service answers on the session bus (" + errorText(*error, {}) + ")";
    }
    g_variant_unref(reply);
    return std::nullopt;
}

std::optional<std::string> SecretServiceStore::read(std::string_view service, std::string_view account) {
    checkNames(service, account);
    std::string s(service), a(account);
    auto query = attributes(s, &a);
    SecretValue* value = impl_->run({}, [&](SecretService* svc, GCancellable* c, GError** e) {
        return secret_service_lookup_sync(svc, schema(), query.get(), c, e);
    });
    if (value == nullptr) return std::nullopt;
    gsize size = 0;
    const gchar* data = secret_value_get(value, &size);
    std::string secret(data, size);
    secret_value_unref(value);
    return secret;
}

void SecretServiceStore::store(std::string_view service, std::string_view account, std::string_view secret,
                               std::string_view label) {
    checkNames(service, account);
    std::string s(service), a(account), l(label.empty() ? account : label);
    auto item = attributes(s, &a);
    // Text secrets are marked as text so that other keyring tools show them; anything else as bytes.
    const char* type = g_utf8_validate_len(secret.data(), secret.size(), nullptr) ? "text/plain"
                                                                                  : "application/octet-stream";
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), type);
    struct Unref {
        SecretValue* v;
        ~Unref() { secret_value_unref(v); }
    } unref{value};
    // Storing over an item with the same attributes replaces it (its secret and its label).
    impl_->run(secret, [&](SecretService* svc, GCancellable* c, GError** e) {
        return secret_service_store_sync(svc, schema(), item.get(), impl_->options.collection.c_str(), l.c_str(), value,
                                         c, e);
    });
}

void SecretServiceStore::remove(std::string_view service, std::string_view account) {
    checkNames(service, account);
    std::string s(service), a(account);
    auto query = attributes(s, &a);
    // False without an error means there was nothing to delete, which is fine.
    impl_->run({}, [&](SecretService* svc, GCancellable* c, GError** e) {
        return secret_service_clear_sync(svc, schema(), query.get(), c, e);
    });
}

std::vector<std::string> SecretServiceStore::accounts(std::string_view service) {
    checkService(service);
    std::string s(service);
    auto query = attributes(s, nullptr);
    // Attributes are readable without unlocking, so listing never prompts.
    GList* items = impl_->run({}, [&](SecretService* svc, GCancellable* c, GError** e) {
        return secret_service_search_sync(svc, schema(), query.get(), SECRET_SEARCH_ALL, c, e);
    });
    std::vector<std::string> names;
    for (GList* l = items; l != nullptr; l = l->next) {
        GHashTable* found = secret_item_get_attributes(SECRET_ITEM(l->data));
        if (auto* name = static_cast<const char*>(g_hash_table_lookup(found, "account"))) names.emplace_back(name);
        g_hash_table_unref(found);
    }
    g_list_free_full(items, g_object_unref);
    std::sort(names.begin(), names.end());
    return names;
}

bool SecretServiceStore::exists(std::string_view service, std::string_view account) {
    checkNames(service, account);
    std::string s(service), a(account);
    auto query = attributes(s, &a);
    GList* items = impl_->run({}, [&](SecretService* svc, GCancellable* c, GError** e) {
        return secret_service_search_sync(svc, schema(), query.get(), SECRET_SEARCH_NONE, c, e);
    });
    bool found = items != nullptr;
    g_list_free_full(items, g_object_unref);
    return found;
}

}  // namespace Platform
