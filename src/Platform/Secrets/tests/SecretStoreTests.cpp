/*
 * Runs the file store, the Secret Service store and the chooser through their public calls, on
 * real files and sockets. The Secret Service code is steered through DBUS_SESSION_BUS_ADDRESS:
 * unset, naming a path nobody listens on, a socket that stays silent, or a dbus-daemon of the
 * test's own, with or without a fake keyring on it. Helper objects undo their work in reverse
 * order of declaration, so a test declares its folder first, then the bus, the variable and the
 * keyring. The variable and the umask are process-wide, so these tests must not run beside others
 * in one process.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "TestSupport/TempDir.hpp"
#include "Platform/Base64.hpp"
#include "Platform/Process/Subprocess.hpp"
#include "Platform/Secrets/FileSecretStore.hpp"
#include "Platform/Secrets/SecretServiceStore.hpp"
#include "Platform/Secrets/SecretStoreChooser.hpp"

using namespace Platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Kind = SecretStoreError::Kind;

namespace {

// Distinctive enough that a search for it in an error message does not match by chance.
const std::string kSecret = "sk-test-5ecr3t-VALUE-0042";
const std::string kService = "ai.tarnwick.zelk.diduz.ai";

// The listing visits a folder before what is in it but promises no order among siblings. Comparing
// it with an exact list therefore suits an empty tree or a single chain, such as secrets followed
// by secrets/secrets.json.
struct TempFolder : TestSupport::TempDir {
    TempFolder() : TestSupport::TempDir("zelk-secrets") {}
    std::vector<fs::path> contents() const {
        std::vector<fs::path> all;
        for (const auto& e : fs::recursive_directory_iterator(path)) all.push_back(e.path());
        return all;
    }
};

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask drops
// the file type and keeps the permission, set-id and sticky bits, so a regular file with st_mode
// 0100600 gives 0600.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

void writeFile(const fs::path& p, const std::string& text, mode_t mode = 0600) {
    // The stream is a temporary that closes at the end of this statement, so the text is written
    // out before the mode changes. The umask limits the mode of a newly created file, which is why
    // the mode is set separately afterwards.
    std::ofstream(p, std::ios::binary) << text;
    ::chmod(p.c_str(), mode);
}

// Sets or clears DBUS_SESSION_BUS_ADDRESS for one test and restores what was there.
class BusAddress {
  public:
    explicit BusAddress(const std::optional<std::string>& value) {
        // Copied into a string before the variable changes, because setenv and unsetenv may
        // invalidate the pointer that getenv returned.
        if (const char* old = ::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = old;
        if (value)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", value->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ~BusAddress() {
        if (saved_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

  private:
    // Empty when the variable was not set at all, so that the destructor removes it again and does
    // not leave an empty value behind.
    std::optional<std::string> saved_;
};

// A message bus of this test's own, with no Secret Service on it (none is installed). Its address is the
// line dbus-daemon prints once it listens.
class PrivateBus {
  public:
    // Blocks until the daemon has printed its address or ten seconds have passed. With nothing
    // printed by then the address is empty, which is why the tests assert on it before they use
    // the bus.
    explicit PrivateBus(const fs::path& folder) {
        auto config = folder / "bus.conf";
        // The configuration names no service folder, so a ping cannot make this bus start a
        // keyring installed on the machine. The rule that allows owning any name is what lets
        // SilentKeyring claim the Secret Service's name.
        writeFile(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                          "<busconfig><type>session</type><listen>unix:path=" +
                              (folder / "bus").string() +
                              "</listen><auth>EXTERNAL</auth>"
                              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        ProcessOptions o;
        o.executable = "/usr/bin/dbus-daemon";
        o.arguments = {"--config-file=" + config.string(), "--nofork", "--print-address=1"};
        Subprocess::Handlers h;
        // A chunk need not be a whole line, so chunks are collected and the waiting constructor
        // looks for the newline in the text gathered so far.
        h.onStdout = [this](std::string_view chunk) {
            std::lock_guard lock(mutex_);
            printed_.append(chunk);
            cv_.notify_all();
        };
        daemon_ = std::make_unique<Subprocess>(o, h);
        std::unique_lock lock(mutex_);
        // The condition is tested under the lock before the first wait, so a line that arrived
        // before this point is not missed.
        cv_.wait_for(lock, 10s, [&] { return printed_.find('\n') != std::string::npos; });
        // Cuts at the first newline, which would otherwise become part of the address handed to
        // GLib.
        address_ = printed_.substr(0, printed_.find('\n'));
    }
    const std::string& address() const { return address_; }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::string printed_;
    std::string address_;
    // Declared last so that it is destroyed first, while the mutex, the condition variable and the
    // text that its output handler uses still exist.
    std::unique_ptr<Subprocess> daemon_;  // its destructor ends the daemon
};

// Checks the same fixed path that PrivateBus starts, so tests can skip where the daemon is missing
// and not fail on an empty address.
bool haveDbusDaemon() { return ::access("/usr/bin/dbus-daemon", X_OK) == 0; }

}  // namespace

// Follows one folder through its whole life: absent, filled, overwritten, reopened and partly
// emptied. Later checks depend on what the earlier steps stored.
TEST(FileSecretStore, RoundTripsSecretsPerServiceAndAccount) {
    TempFolder temp;
    FileSecretStore store(temp.path / "secrets");
    EXPECT_EQ(store.read(kService, "provider.openAI"), std::nullopt);  // no folder yet: nothing, nothing created
    EXPECT_TRUE(store.accounts(kService).empty());
    EXPECT_TRUE(temp.contents().empty());

    // Seven bytes: NUL, 0xff, newline, quote, two braces and a backslash. The length is passed
    // because the leading NUL would otherwise end the literal at once and give an empty string.
    // The bytes are not valid UTF-8, and several have a meaning in JSON, so they must survive the
    // file format unchanged.
    const std::string binary("\0\xff\n\"{}\\", 7);
    store.store(kService, "provider.openAI", kSecret, "Zelk Vedur AI key (provider.openAI)");
    store.store(kService, "endpoint.A1", binary, "");
    // The same account name under a second service: it must neither overwrite the first one nor
    // disappear when that is removed further down.
    store.store("other.service", "provider.openAI", "another", "x");
    EXPECT_EQ(store.read(kService, "provider.openAI"), kSecret);
    EXPECT_EQ(store.read(kService, "endpoint.A1"), binary);
    EXPECT_EQ(store.read("other.service", "provider.openAI"), "another");
    // Stored in the opposite order, so this also checks the sorting: 'e' comes before 'p'.
    EXPECT_EQ(store.accounts(kService), (std::vector<std::string>{"endpoint.A1", "provider.openAI"}));
    EXPECT_TRUE(store.exists(kService, "endpoint.A1"));
    EXPECT_FALSE(store.exists(kService, "provider.google"));

    store.store(kService, "provider.openAI", "replaced", "label");
    EXPECT_EQ(store.read(kService, "provider.openAI"), "replaced");
    // A second store over the same folder sees the same items.
    EXPECT_EQ(FileSecretStore(temp.path / "secrets").read(kService, "endpoint.A1"), binary);

    store.remove(kService, "provider.openAI");
    store.remove(kService, "provider.openAI");  // already gone: fine
    // Neither the service nor the account was ever stored, which must be as harmless as removing
    // an account twice.
    store.remove("never.used", "nobody");
    EXPECT_EQ(store.read(kService, "provider.openAI"), std::nullopt);
    EXPECT_EQ(store.accounts(kService), (std::vector<std::string>{"endpoint.A1"}));
    EXPECT_EQ(store.read("other.service", "provider.openAI"), "another");
    // Every write replaced the file whole: no temporary file is left beside it.
    EXPECT_EQ(temp.contents(), (std::vector<fs::path>{temp.path / "secrets", temp.path / "secrets" / "secrets.json"}));
}

TEST(FileSecretStore, KeepsItsFileOwnerOnly) {
    TempFolder temp;
    // With a mask of zero no permission bit is taken away at creation, so 0700 and 0600 below can
    // come only from the store itself.
    mode_t oldMask = ::umask(0);  // the modes must not depend on the caller's umask
    FileSecretStore nested(temp.path / "a" / "b");
    nested.store(kService, "acct", kSecret, "");
    ::umask(oldMask);
    // Both levels were missing, so the parent that the store had to create along the way is
    // checked as well as the secrets folder.
    EXPECT_EQ(modeOf(temp.path / "a"), 0700u);
    EXPECT_EQ(modeOf(temp.path / "a" / "b"), 0700u);
    EXPECT_EQ(modeOf(temp.path / "a" / "b" / "secrets.json"), 0600u);

    // Looser permissions found on the folder or the file are tightened before a secret goes through them.
    auto loose = temp.path / "loose";
    // Created by the test and opened up to 0755, so the store meets an existing folder and cannot
    // rely on the mode it gives to new ones.
    fs::create_directory(loose);
    ::chmod(loose.c_str(), 0755);
    FileSecretStore store(loose);
    store.store(kService, "acct", kSecret, "");
    EXPECT_EQ(modeOf(loose), 0700u);
    ::chmod((loose / "secrets.json").c_str(), 0644);
    // A read is enough to tighten the file: it goes from 0644 to 0600 without anything being
    // stored.
    EXPECT_EQ(store.read(kService, "acct"), kSecret);
    EXPECT_EQ(modeOf(loose / "secrets.json"), 0600u);
}

// Each case lays out one bad situation, runs the operation that must fail in it, and then checks
// the kind of the error and that its text holds the secret neither plain nor in base64.
TEST(SecretStoreErrors, NeverCarryTheSecret) {
    TempFolder temp;
    const fs::path root = temp.path;
    auto folderOf = [&](const std::string& name) { return root / name; };
    // The file keeps secrets in base64, so a message that quoted the file's contents would show
    // this form and not the plain one.
    const std::string encoded = base64Encode(kSecret);

    struct Case {
        const char* name;
        std::function<void()> prepare;  // lays out the folder
        std::function<void()> call;     // the failing operation
        Kind kind;
    };
    // Returns the operation without running it. The name is captured by copy because the parameter
    // is gone by the time the loop makes the call. The label contains the secret too, so a message
    // that quoted the label would also be caught.
    auto storeIn = [&](const std::string& name) {
        return [&, name] { FileSecretStore(folderOf(name)).store(kService, "acct", kSecret, "label " + kSecret); };
    };
    auto readIn = [&](const std::string& name) {
        return [&, name] { FileSecretStore(folderOf(name)).read(kService, "acct"); };
    };
    // Name and text are copied into the returned function for the same reason as in storeIn.
    // Nothing is created until the loop prepares the case.
    auto folderWithFile = [&](const std::string& name, const std::string& text) {
        return [&, name, text] {
            fs::create_directory(folderOf(name));
            ::chmod(folderOf(name).c_str(), 0700);
            writeFile(folderOf(name) / "secrets.json", text);
        };
    };
    // A well-formed item, so that in the version case the version number is the only thing wrong
    // with the file.
    const std::string goodItem = "{\"label\":\"\",\"secret\":\"" + encoded + "\"}";
    // The expected kinds follow one pattern for the file store: a link or the wrong type of file
    // is refused, contents that cannot be decoded are corrupt, and a path that runs through a
    // plain file is an io error. The broken file has the secret unquoted where JSON needs a value;
    // the base64 one ends in '!', which is outside that alphabet.
    Case cases[] = {
        {"folder is a symbolic link",
         [&] {
             // The link points at a real, empty folder, so storing through it would succeed if
             // links were followed. The check after the loop looks into this folder.
             fs::create_directory(root / "real");
             fs::create_directory_symlink(root / "real", folderOf("link"));
         },
         storeIn("link"), Kind::refused},
        {"folder is a file", [&] { writeFile(folderOf("plain"), ""); }, storeIn("plain"), Kind::refused},
        {"a parent is a file", [&] { writeFile(root / "parent", ""); },
         [&] { FileSecretStore(root / "parent" / "child").store(kService, "acct", kSecret, ""); }, Kind::io},
        {"file is a symbolic link",
         [&] {
             fs::create_directory(folderOf("filelink"));
             // Valid JSON outside the store's folder, so the refusal has to come from the link and
             // not from unreadable contents.
             writeFile(root / "elsewhere.json", "{}");
             fs::create_symlink(root / "elsewhere.json", folderOf("filelink") / "secrets.json");
         },
         storeIn("filelink"), Kind::refused},
        {"file is a folder",
         [&] { fs::create_directories(folderOf("filedir") / "secrets.json"); }, readIn("filedir"), Kind::refused},
        {"file is a FIFO",
         [&] {
             // Nobody ever opens the other end of this FIFO. A plain blocking open for reading
             // would wait for a writer, so a store that did not guard against that would hang the
             // test here.
             fs::create_directory(folderOf("fifo"));
             ::mkfifo((folderOf("fifo") / "secrets.json").c_str(), 0600);
         },
         readIn("fifo"), Kind::refused},
        {"file is not JSON but holds the secret",
         folderWithFile("broken", "{\"version\":1,\"services\":{\"s\":{\"acct\":" + kSecret + "}}"), storeIn("broken"),
         Kind::corrupt},
        {"file has another version",
         folderWithFile("version", "{\"version\":2,\"services\":{\"" + kService + "\":{\"acct\":" + goodItem + "}}}"),
         readIn("version"), Kind::corrupt},
        {"secret is not base64",
         folderWithFile("base64", "{\"version\":1,\"services\":{\"" + kService + "\":{\"acct\":{\"secret\":\"" +
                                      kSecret + "!\"}}}}"),
         readIn("base64"), Kind::corrupt},
        {"empty account", [] {},
         [&] { FileSecretStore(folderOf("unused")).store(kService, "", kSecret, ""); }, Kind::invalidArgument},
        {"no session bus",
         [] {},
         [&] {
             // Lives until the call has thrown, and its destructor then restores the variable
             // during unwinding, before the next case runs.
             BusAddress none(std::nullopt);
             SecretServiceStore().store(kService, "acct", kSecret, "label");
         },
         Kind::unavailable},
        {"bus address that nothing listens on",
         [] {},
         [&] {
             // The folder exists but has no socket of this name, so connecting fails at once and
             // not at the time limit. The secret is passed as the label as well.
             BusAddress dead("unix:path=" + (root / "no-bus-here").string());
             SecretServiceStore().store(kService, "acct", kSecret, kSecret);
         },
         Kind::unavailable},
        {"no secret store and no opt-in",
         [] {},
         [&] {
             BusAddress none(std::nullopt);
             SecretStoreSettings settings;
             // A folder alone is no consent: fileStoreAllowed keeps its default of false, so
             // openSecretStore throws and the chained store call is never reached.
             settings.fileStoreFolder = folderOf("unused");
             openSecretStore(settings)->store(kService, "acct", kSecret, "");
         },
         Kind::unavailable},
    };
    for (const auto& c : cases) {
        // Prepared right before its own call; all cases share one root, so their file and folder
        // names must not collide.
        c.prepare();
        try {
            c.call();
            // Records the failure without leaving the loop, so the remaining cases still run. An
            // exception of another type is not caught here and ends the test.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const SecretStoreError& e) {
            std::string message = e.message();
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << message;
            EXPECT_EQ(message.find(kSecret), std::string::npos) << c.name << ": " << message;
            EXPECT_EQ(message.find(encoded), std::string::npos) << c.name << ": " << message;
            EXPECT_FALSE(message.empty()) << c.name;
        }
    }
    // The target of the folder link was never written to.
    EXPECT_TRUE(fs::is_empty(root / "real"));
    EXPECT_EQ(std::ifstream(root / "elsewhere.json").get(), '{');
}

TEST(SecretStoreChooser, FallsBackToTheFileOnlyWhenAllowed) {
    TempFolder temp;
    // Without the variable the probe returns before it tries any connection, so the outcome does
    // not depend on a keyring running on the machine.
    BusAddress none(std::nullopt);
    EXPECT_EQ(SecretServiceStore::unavailabilityReason(2s), "DBUS_SESSION_BUS_ADDRESS is not set");

    SecretStoreSettings settings;
    // Set while the permission is still off, to show that the folder by itself does not switch the
    // file store on.
    settings.fileStoreFolder = temp.path / "secrets";
    try {
        openSecretStore(settings);
        ADD_FAILURE() << "a store was opened without a Secret Service or the user's consent";
    } catch (const SecretStoreError& e) {
        EXPECT_EQ(e.kind(), Kind::unavailable);
        // The probe's reason has to be carried into the final message, since it tells the user
        // what is missing.
        EXPECT_NE(std::string(e.message()).find("DBUS_SESSION_BUS_ADDRESS is not set"), std::string::npos)
            << e.message();
    }
    EXPECT_TRUE(temp.contents().empty());  // refused without writing anything

    settings.fileStoreAllowed = true;
    auto store = openSecretStore(settings);
    EXPECT_EQ(store->backendName(), "file");
    store->store(kService, "provider.anthropic", kSecret, "");
    // Read through a second store object, so the secret must have reached the disk and not just
    // the first object's memory.
    EXPECT_EQ(FileSecretStore(settings.fileStoreFolder).read(kService, "provider.anthropic"), kSecret);

    // Permission without a folder is rejected before the probe, as an invalid argument.
    settings.fileStoreFolder.clear();
    EXPECT_THROW(openSecretStore(settings), SecretStoreError);
}

// The bus works but nobody owns the Secret Service's name on it, so the errors come from the bus
// itself and not from a failed connection or a time-out.
TEST(SecretServiceStore, ABusWithoutASecretServiceIsUnavailable) {
    if (!haveDbusDaemon()) GTEST_SKIP() << "dbus-daemon is not installed";
    TempFolder temp;
    PrivateBus bus(temp.path);
    ASSERT_FALSE(bus.address().empty());
    // Declared after the bus, so the old address is back in place before the daemon ends.
    BusAddress address(bus.address());

    auto reason = SecretServiceStore::unavailabilityReason(5s);
    ASSERT_TRUE(reason.has_value());
    // This wording belongs to an error that arrived before the limit. Had the five seconds run
    // out, the phrase would be "no Secret Service answered" with the limit after it.
    EXPECT_NE(reason->find("no Secret Service answers"), std::string::npos) << *reason;

    // One object takes the five calls in turn, so the later ones also show how it behaves after an
    // earlier call has failed.
    SecretServiceStore service;
    std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"read", [&] { service.read(kService, "acct"); }},
        {"store", [&] { service.store(kService, "acct", kSecret, kSecret); }},
        {"remove", [&] { service.remove(kService, "acct"); }},
        {"accounts", [&] { service.accounts(kService); }},
        {"exists", [&] { service.exists(kService, "acct"); }},
    };
    for (const auto& [name, call] : calls) {
        try {
            call();
            ADD_FAILURE() << name << " succeeded without a Secret Service";
        } catch (const SecretStoreError& e) {
            EXPECT_EQ(e.kind(), Kind::unavailable) << name << ": " << e.message();
            EXPECT_EQ(std::string(e.message()).find(kSecret), std::string::npos) << name << ": " << e.message();
        }
    }

    SecretStoreSettings settings;
    settings.fileStoreFolder = temp.path / "secrets";
    EXPECT_THROW(openSecretStore(settings), SecretStoreError);
    // Being refused must not leave even an empty folder behind.
    EXPECT_FALSE(fs::exists(settings.fileStoreFolder));
    // The same bus and folder again: the permission alone turns the refusal into a file store.
    settings.fileStoreAllowed = true;
    EXPECT_EQ(openSecretStore(settings)->backendName(), "file");
}

TEST(SecretServiceStore, ABusThatNeverAnswersCannotHangTheCaller) {
    // A socket that takes connections into its backlog and never says a word: the D-Bus handshake waits
    // for an answer that does not come.
    TempFolder temp;
    auto path = temp.path / "silent";
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminator always fits because snprintf cuts a longer path. The socket and the bus
    // address below name the same place only while the whole path fits into sun_path, so the
    // folder's path must stay short.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // There is no accept call anywhere: the kernel completes connections into the backlog by
    // itself. Its length of 8 leaves room for both the probe's connection and the store's, neither
    // of which is taken out of it.
    ASSERT_EQ(::listen(fd, 8), 0);
    BusAddress address("unix:path=" + path.string());

    auto reason = SecretServiceStore::unavailabilityReason(300ms);
    ASSERT_TRUE(reason.has_value());
    // The limit is below 1000 ms, so describe gives it in milliseconds. The phrase shows that the
    // deadline cancelled the connection attempt, since other connection errors read "cannot be
    // reached".
    EXPECT_NE(reason->find("did not answer within 300 ms"), std::string::npos) << *reason;

    SecretServiceStore::Options options;
    // Replaces the default of a minute. The limit also covers opening the session connection,
    // which is where this store call gets stuck.
    options.callTimeout = 300ms;
    SecretServiceStore service(options);
    try {
        service.store(kService, "acct", kSecret, "");
        ADD_FAILURE() << "stored into a silent bus";
    } catch (const SecretStoreError& e) {
        EXPECT_EQ(e.kind(), Kind::unavailable) << e.message();
        EXPECT_NE(std::string(e.message()).find("300 ms"), std::string::npos) << e.message();
    }
    ::close(fd);
}

namespace {

// A Secret Service that owns its name on the bus and answers pings, but whose every Secret Service call
// ends in D-Bus's own "no reply" time-out, as a keyring that hangs does once the call's time is up.
class SilentKeyring {
  public:
    // Connects as a peer of its own and not over GLib's shared connection, which the store under
    // test uses. Failures are recorded with ADD_FAILURE because a fatal assertion cannot be used
    // in a constructor.
    explicit SilentKeyring(const std::string& address) {
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (connection_ == nullptr) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        g_dbus_connection_set_exit_on_close(connection_, FALSE);
        // Added before the name is requested, so no call addressed to the Secret Service can
        // arrive while the filter is missing.
        filter_ = g_dbus_connection_add_filter(connection_, &SilentKeyring::filter, nullptr, nullptr);
        GVariant* owned = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.secrets", 4u), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (owned == nullptr) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        } else {
            g_variant_unref(owned);
        }
    }
    ~SilentKeyring() {
        // Null when connecting failed in the constructor, in which case there is no filter or
        // connection to undo.
        if (connection_ == nullptr) return;
        g_dbus_connection_remove_filter(connection_, filter_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    SilentKeyring(const SilentKeyring&) = delete;
    SilentKeyring& operator=(const SilentKeyring&) = delete;

  private:
    // The filter owns the message it is given: returning it passes it on, and returning null
    // swallows it, in which case the reference has to be released here.
    static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer) {
        // Null when the message carries no interface, so it is tested before the prefix
        // comparison.
        const char* interface = g_dbus_message_get_interface(message);
        // Takes only incoming method calls on the Secret Service's interfaces, such as
        // org.freedesktop.Secret.Service. A ping on org.freedesktop.DBus.Peer does not match the
        // prefix and goes on to GDBus, which answers it, so the probe finds this keyring
        // available.
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL || interface == nullptr ||
            !g_str_has_prefix(interface, "org.freedesktop.Secret."))
            return message;
        // Arrives at the caller as G_DBUS_ERROR_NO_REPLY, the same code as a real time-out but
        // without the wait. The store's timedOut and unreachable both know this code; translate
        // asks timedOut first, which decides the wording checked below.
        GDBusMessage* reply = g_dbus_message_new_method_error(message, "org.freedesktop.DBus.Error.NoReply", "%s",
                                                              "Did not receive a reply.");
        g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        // Sending does not take over the caller's reference, so it is dropped here.
        g_object_unref(reply);
        g_object_unref(message);
        return nullptr;
    }

    GDBusConnection* connection_ = nullptr;
    guint filter_ = 0;
};

}  // namespace

// A keyring that does not answer in time is told as such, whichever of the call's time-outs ran out first:
// it refused nothing, and the sentence never is a bare status number.
TEST(SecretServiceStore, AKeyringThatDoesNotAnswerInTimeIsNotARefusal) {
    if (!haveDbusDaemon()) GTEST_SKIP() << "dbus-daemon is not installed";
    TempFolder temp;
    PrivateBus bus(temp.path);
    ASSERT_FALSE(bus.address().empty());
    BusAddress address(bus.address());
    // Declared after the bus, so it closes its connection while the daemon is still running.
    SilentKeyring keyring(bus.address());
    // An empty reason means available. Without this check the calls below could fail merely
    // because the keyring never got onto the bus.
    ASSERT_FALSE(SecretServiceStore::unavailabilityReason(5s)) << "the keyring answers pings";

    SecretServiceStore::Options options;
    // Far longer than the error reply needs, so the store's own deadline does not expire and the
    // D-Bus error has to be recognised by its code.
    options.callTimeout = 10s;
    SecretServiceStore service(options);
    std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"store", [&] { service.store(kService, "acct", kSecret, ""); }},
        {"read", [&] { service.read(kService, "acct"); }},
    };
    for (const auto& [name, call] : calls) {
        try {
            call();
            ADD_FAILURE() << name << " succeeded against a keyring that never answers";
        } catch (const SecretStoreError& e) {
            EXPECT_EQ(e.kind(), Kind::unavailable) << name << ": " << e.message();
            const std::string message = e.message();
            // The time given is what the call really waited, not the limit: a reply after 12 ms
            // reads "within 12 ms.", whereas an expired deadline would read "within 10 seconds."
            // The opening words also rule out the "refused the operation" and "is not available"
            // sentences.
            EXPECT_TRUE(message.starts_with("The Secret Service did not answer within ") && message.ends_with(" ms."))
                << name << ": " << message;
            EXPECT_EQ(message.find(kSecret), std::string::npos) << name << ": " << message;
        }
    }
}
