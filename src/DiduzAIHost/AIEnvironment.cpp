#include "DiduzAIHost/AIEnvironment.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "DiduzAI/Credentials.hpp"
#include "HalyxCore/Transport/CurlTransport.hpp"
#include "LocalModelRuntime/SystemMemoryProbe.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/FileSystemError.hpp"
#include "Platform/Folders.hpp"
#include "Platform/LaunchArguments.hpp"
#include "Platform/Secrets/SecretStoreChooser.hpp"

namespace DiduzAIHost {

namespace fs = std::filesystem;

namespace {

// The platform key store, opened on first use: finding the desktop keyring may take a while (a probe of
// the session bus), which must not slow the start of the application or the building of the root.
class PlatformCredentialStore final : public HalyxCore::CredentialStore {
  public:
    std::optional<std::string> secret(const std::string& account) override {
        auto* s = store();
        return s ? s->secret(account) : std::nullopt;
    }
    void setSecret(const std::string& secret, const std::string& account) override { required().setSecret(secret, account); }
    void removeSecret(const std::string& account) override {
        if (auto* s = store()) s->removeSecret(account);
    }
    std::vector<std::string> accounts() override {
        auto* s = store();
        return s ? s->accounts() : std::vector<std::string>{};
    }

  private:
    DiduzAI::DiduzKeychainCredentialStore* store() {
        std::call_once(once_, [this] {
            try {
                Platform::SecretStoreSettings settings;
                store_ = std::make_unique<DiduzAI::DiduzKeychainCredentialStore>(Platform::openSecretStore(settings));
            } catch (const std::exception& e) {
                problem_ = e.what();  // no keyring here: keys can be neither read nor saved
            }
        });
        return store_.get();
    }
    DiduzAI::DiduzKeychainCredentialStore& required() {
        if (auto* s = store()) return *s;
        throw Platform::SecretStoreError(Platform::SecretStoreError::Kind::unavailable, problem_);
    }

    std::once_flag once_;
    std::unique_ptr<DiduzAI::DiduzKeychainCredentialStore> store_;
    std::string problem_;
};

fs::path testBase() {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* v = std::getenv(name);
        if (v && *v == '/') return v;
    }
    return "/tmp";
}

}  // namespace

std::optional<std::string> AIEnvironment::argument(const std::string& name, const std::vector<std::string>& arguments) {
    return Platform::LaunchArguments::value(name, arguments);
}

bool AIEnvironment::isTestMode(const std::vector<std::string>& arguments) {
    return Platform::LaunchArguments::testModeRequested(arguments);
}

fs::path AIEnvironment::applicationSupport() { return Platform::Folders::applicationSupportFolder(); }

fs::path AIEnvironment::makeTestFolder() {
    const fs::path base = testBase();
    std::string pattern = (base / ("zelk-sheet-ai-tests-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw Platform::FileSystemError(pattern, errno);
    struct stat st {};
    // mkdtemp made the folder itself with 0700; the check guards against a base folder that resolved to
    // somewhere another user controls.
    if (::lstat(pattern.c_str(), &st) != 0) throw Platform::FileSystemError(pattern, errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        throw Platform::FileSystemError(pattern, EPERM);
    // Made for this run only: it goes when the process ends.
    Platform::Folders::removeAtExit(pattern);
    return pattern;
}

std::int64_t AIEnvironment::processFootprintBytes() {
    const auto f = LocalModelRuntime::SystemMemoryProbe::footprint(static_cast<int>(::getpid()));
    return f ? f->current : 0;
}

AIEnvironment AIEnvironment::app(const std::vector<std::string>& arguments) {
    AIEnvironment env;
    env.testMode = isTestMode(arguments);
    fs::path base;
    if (env.testMode) {
        try {
            base = makeTestFolder();
        } catch (const std::exception&) {
            // No private folder can be made. A fixed name instead could be taken first by another user, so the
            // folders point where nothing can be created: nothing is written, and each store says so when it
            // tries.
            base = "/dev/null/zelk-sheet-ai-tests";
        }
        env.credentials = std::make_shared<HalyxCore::InMemoryCredentialStore>();
    } else {
        try {
            base = applicationSupport();
        } catch (const std::exception&) {
            base = fs::temp_directory_path() / "zelk-vedur";
        }
        env.credentials = std::make_shared<PlatformCredentialStore>();
    }
    env.supportDirectory = base / "AI";
    env.modelsDirectory = base / "Models";
    env.transport = std::make_shared<HalyxCore::CurlTransport>();
    env.runner = LocalModelRuntime::RunnerConfiguration{};
    env.center = DiduzHost::CommandCenter::shared();
    env.mainQueue = &Platform::MainQueue::main();
    if (const auto hub = argument("ZELKModelHub", arguments); hub && LocalModelRuntime::HubDiscovery::isEndpoint(*hub)) env.modelHub = *hub;
    return env;
}

}  // namespace DiduzAIHost
