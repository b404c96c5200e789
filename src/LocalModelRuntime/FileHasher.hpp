#pragma once

// Digests of model files, read in 4 MiB pieces so that a file of many gigabytes costs 4 MiB of memory,
// and the check of a whole model folder against its card and manifest.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "LocalModelRuntime/LocalModelCard.hpp"
#include "Platform/Crypto.hpp"

namespace LocalModelRuntime {

namespace FileHasher {
inline constexpr std::size_t chunkBytes = std::size_t{4} << 20;
// Lower-case hex. Both open the file without following a symbolic link (ELOOP) and throw
// std::system_error for a file that cannot be opened or read.
std::string sha256(const std::filesystem::path& file);
// Git's object id of the content as a blob: SHA-1 over "blob <size>\0" and the bytes.
std::string gitBlobSHA1(const std::filesystem::path& file);
// Feeds the file's bytes to `digest` (a resumed download hashes what it already has, then goes on
// with the bytes it receives). Throws as sha256.
void feed(const std::filesystem::path& file, Platform::Digest& digest);
}  // namespace FileHasher

struct ModelVerification {
    std::string modelID;
    std::vector<std::string> missing;     // card files absent (or not regular files), in card order
    std::vector<std::string> corrupted;   // wrong size or digest, or nothing to compare with, in card order
    std::vector<std::string> unexpected;  // other regular files, ascending; the manifest is expected
    bool operator==(const ModelVerification&) const = default;

    bool isIntact() const { return missing.empty() && corrupted.empty() && unexpected.empty(); }
    // What a repair downloads again, ascending.
    std::vector<std::string> needsDownload() const;
};

// The regular files below `folder`, relative and ascending; symbolic links are neither listed nor
// followed. Empty when the folder cannot be read.
std::vector<std::string> relativeFiles(const std::filesystem::path& folder);

// Checks each card file: its size, then the manifest's SHA-256, else the card's SHA-256, else the
// card's git blob id. A file reached through a symbolic link counts as missing.
ModelVerification verifyModel(const LocalModelCard& card, const std::map<std::string, std::string>& hashes,
                              const std::filesystem::path& folder);

}  // namespace LocalModelRuntime
