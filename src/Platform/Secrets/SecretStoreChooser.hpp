#pragma once

// Picks the secret store of this session: the desktop keyring when one answers, else the owner-only file
// when the user opted into it, else none at all. A secret is never written in clear text unasked.

#include <chrono>
#include <filesystem>
#include <memory>

#include "Platform/Secrets/SecretStore.hpp"

namespace Platform {

struct SecretStoreSettings {
    // The user's explicit choice to keep secrets in an owner-only file when no Secret Service is available
    // (read from the settings by the caller). Off by default.
    bool fileStoreAllowed = false;
    std::filesystem::path fileStoreFolder;  // where FileSecretStore keeps its file; needed when allowed
    std::chrono::milliseconds probeTimeout{2000};
    std::chrono::milliseconds callTimeout{60'000};  // for each later call of the Secret Service store
};

// A SecretServiceStore when a Secret Service answers within probeTimeout; otherwise a FileSecretStore when
// fileStoreAllowed; otherwise throws SecretStoreError(unavailable) saying why, having written nothing.
// Throws invalidArgument when the file store is allowed without a folder.
std::unique_ptr<SecretStore> openSecretStore(const SecretStoreSettings& settings);

}  // namespace Platform
