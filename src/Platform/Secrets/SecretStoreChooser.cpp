/*
 * Probes the desktop keyring first and opens it when it answers; otherwise opens the file store if
 * the settings allow that, or throws with the probe's reason.
 */
#include "Platform/Secrets/SecretStoreChooser.hpp"

#include "Platform/Secrets/FileSecretStore.hpp"
#include "Platform/Secrets/SecretServiceStore.hpp"

namespace Platform {

std::unique_ptr<SecretStore> openSecretStore(const SecretStoreSettings& settings) {
    using Kind = SecretStoreError::Kind;
    // Checked before the probe, so the missing folder is reported even where a keyring would have
    // answered.
    if (settings.fileStoreAllowed && settings.fileStoreFolder.empty())
        throw SecretStoreError(Kind::invalidArgument, "The file secret store was allowed without a folder for it.");
    auto reason = SecretServiceStore::unavailabilityReason(settings.probeTimeout);
    if (!reason) {
        SecretServiceStore::Options options;
        options.callTimeout = settings.callTimeout;
        return std::make_unique<SecretServiceStore>(options);
    }
    if (settings.fileStoreAllowed) return std::make_unique<FileSecretStore>(settings.fileStoreFolder);
    // The reason holds a value here, since an empty one has already returned.
    throw SecretStoreError(Kind::unavailable,
                           "No secret store is available: " + *reason +
                               ". Start a Secret Service provider such as GNOME Keyring or KeePassXC, or allow "
                               "keeping secrets in an owner-only file.");
}

}  // namespace Platform
