#pragma once

// Where the application's AI keeps its files and through which outside services it works: the AI folder
// and the folder of local models (side by side), the store of provider keys, the HTTP transports, the
// settings of the model helper process, the command centre through which agents reach workbooks, the main
// thread's queue and lookups, the footprint measurement, and optional replacement providers of the local
// kinds. The services root is built from exactly one such value.
//
// Test mode (launch argument -ZELKTesting followed by YES, 1 or true): both folders lie in a fresh
// owner-only folder made with mkdtemp under the user's runtime folder (else the temporary folder), and
// provider keys are held in memory, so automated runs leave the user's files and keys untouched.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LocalModelRuntime/HubDiscovery.hpp"
#include "LocalModelRuntime/MLXRunnerClient.hpp"
#include "DiduzAIHost/AppWorkspace.hpp"
#include "DiduzHost/CommandCenter.hpp"
#include "HalyxCore/Credentials/Credentials.hpp"
#include "HalyxCore/Provider/ChatProvider.hpp"
#include "HalyxCore/Transport/HTTPTransport.hpp"

namespace Platform {
class MainQueue;
}

namespace DiduzAIHost {

struct AIEnvironment {
    std::filesystem::path supportDirectory;  // the AI folder
    std::filesystem::path modelsDirectory;   // the local models folder, beside the AI folder
    std::shared_ptr<HalyxCore::CredentialStore> credentials;
    std::shared_ptr<HalyxCore::HTTPTransport> transport;
    // The transport of model downloads and hub queries; libcurl with the system's certificates when none.
    std::shared_ptr<LocalModelRuntime::HTTPTransport> downloadTransport;
    LocalModelRuntime::RunnerConfiguration runner;
    std::shared_ptr<DiduzHost::CommandCenter> center;
    // The queue of the thread that owns windows and sessions (the process's main queue).
    Platform::MainQueue* mainQueue = nullptr;
    // What the application knows of its windows (front window, selection); empty: no window is front and
    // every window shows A1 of its first sheet.
    AppWindows windows;
    // This process's memory footprint in bytes; callable from any thread.
    std::function<std::int64_t()> appFootprint = [] { return processFootprintBytes(); };
    // Providers that replace the built-in providers of the local kinds (tests); empty in the application.
    std::vector<std::shared_ptr<HalyxCore::ChatProvider>> localProviderOverrides;
    bool testMode = false;
    // The model hub's root address: "-ZELKModelHub" when it names one (https, a host, no path), else the
    // public hub's.
    std::string modelHub = LocalModelRuntime::HubDiscovery::defaultEndpoint;

    // The application's environment from its launch arguments (the program path first). Makes the test
    // folder in test mode (see makeTestFolder); otherwise touches no file.
    static AIEnvironment app(const std::vector<std::string>& arguments);
    // The value given to "-" + name: the element after its first occurrence, when there is one and it is not
    // empty. "-name=value" is not recognised.
    static std::optional<std::string> argument(const std::string& name, const std::vector<std::string>& arguments);
    static bool isTestMode(const std::vector<std::string>& arguments);
    // The application's data folder, "<data home>/zelk-vedur" (beside the automation folder);
    // ZELK_DIDUZ_SUPPORT_DIR does not move it. The application moves in what earlier builds kept in
    // "<data home>/Zelk Vedur" before it builds its environment (Platform::Folders).
    static std::filesystem::path applicationSupport();
    // A new folder "zelk-sheet-ai-tests-<pid>-XXXXXX" made by mkdtemp (0700) under $XDG_RUNTIME_DIR, else
    // $TMPDIR, else /tmp; its owner and kind are checked with lstat. A fixed name under a shared folder
    // could be made first, or linked elsewhere, by another local user. Throws FileSystemError.
    static std::filesystem::path makeTestFolder();
    // The physical footprint of this process in bytes; 0 when it cannot be read.
    static std::int64_t processFootprintBytes();
};

}  // namespace DiduzAIHost
