#pragma once
// Where token records persist: the token file (a small JSON document of digests, never token texts), the
// file store that replaces it atomically with owner-only permissions, and the private-folder helper the
// audit log uses too.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "AutomationHTTP/Tokens.hpp"

namespace AutomationHTTP {

namespace TokenFile {
// {"tokens":[…oldest first…],"version":1}, pretty-printed with sorted keys; dates to whole seconds.
std::string encode(const std::vector<TokenRecord>& records);
// Throws TokenStoreError(corrupt, "Token store is unreadable") for any decoding failure; unknown scope
// texts are dropped.
std::vector<TokenRecord> decode(std::string_view bytes);
}  // namespace TokenFile

namespace SecureFile {
// Creates the folder and missing parents, new ones 0700; an existing folder is left as it is. Throws the
// file system's error.
void ensureDirectory(const std::filesystem::path& folder);
// Replaces the file with `bytes`, 0600. The platform's atomic write flushes the file and its folder, so a
// crash never brings back an older file (a revoked token would otherwise return). Throws TokenStoreError(io).
void writeAtomically(std::string_view bytes, const std::filesystem::path& file);
}  // namespace SecureFile

class FileTokenStore final : public TokenStore {
  public:
    FileTokenStore(const std::filesystem::path& directory, const std::string& fileName)
        : fileURL_(directory / fileName) {}
    const std::filesystem::path& fileURL() const noexcept { return fileURL_; }
    std::vector<TokenRecord> load() override;
    void save(const std::vector<TokenRecord>& records) override;

  private:
    std::filesystem::path fileURL_;
};

}  // namespace AutomationHTTP
