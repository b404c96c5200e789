#pragma once

// Secrets in a file of their own, for machines without a Secret Service, and only where the user chose it:
// the secrets are protected by file permissions alone (the file is 0600 inside a 0700 folder), not
// encrypted. Callers construct it only after that explicit opt-in (openSecretStore does so).
//
// The file, `folder`/secrets.json, is a JSON document:
//   {"version": 1, "services": {"<service>": {"<account>": {"label": "...", "secret": "<base64>"}}}}
// Every change rewrites it atomically under an exclusive flock on the folder, so concurrent writers in
// several processes never lose each other's changes; readers take a shared lock.

#include <filesystem>

#include "Platform/Secrets/SecretStore.hpp"

namespace Platform {

class FileSecretStore final : public SecretStore {
  public:
    static constexpr const char* fileName = "secrets.json";

    // Nothing touches the disk until the first call; reads never create the folder or the file.
    explicit FileSecretStore(std::filesystem::path folder);

    const std::filesystem::path& folder() const noexcept { return folder_; }
    std::filesystem::path filePath() const { return folder_ / fileName; }

    std::string_view backendName() const override { return "file"; }
    std::optional<std::string> read(std::string_view service, std::string_view account) override;
    void store(std::string_view service, std::string_view account, std::string_view secret,
               std::string_view label) override;
    void remove(std::string_view service, std::string_view account) override;
    std::vector<std::string> accounts(std::string_view service) override;

  private:
    std::filesystem::path folder_;
};

}  // namespace Platform
