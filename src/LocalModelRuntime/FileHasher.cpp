/*
 * Computes digests of files by streaming them through one read loop, and sorts a model folder's
 * files into missing, corrupted and unexpected. The three public hashing functions open their own
 * descriptor and hand it to that loop, throwing on a system error. The folder check tests type and
 * size first, so that a file is hashed only when both are right, and turns a hashing error into a
 * corrupted entry.
 */
#include "LocalModelRuntime/FileHasher.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "LocalModelRuntime/ModelStore.hpp"
#include "Platform/Crypto.hpp"

namespace LocalModelRuntime {

namespace fs = std::filesystem;

namespace {

// Owns the descriptor, so that it is closed on return and also when reading or hashing throws.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

int openNoFollow(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), file.string());
    return fd;
}

// Reads from the descriptor's current offset to its end, so callers pass a freshly opened one. A
// short read is normal: just the n bytes received are hashed.
void feedFd(int fd, Platform::Digest& digest, const fs::path& file) {
    std::vector<std::uint8_t> buffer(FileHasher::chunkBytes);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A signal interrupted the read before any byte came; trying again loses nothing.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), file.string());
        if (n == 0) return;
        digest.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
    }
}

}  // namespace

std::string FileHasher::sha256(const fs::path& file) {
    Fd f{openNoFollow(file)};
    Platform::Digest digest(Platform::Digest::Algorithm::sha256);
    feedFd(f.fd, digest, file);
    return digest.finishHex();
}

// Leaves the digest unfinished, so the caller can go on updating it.
void FileHasher::feed(const fs::path& file, Platform::Digest& digest) {
    Fd f{openNoFollow(file)};
    feedFd(f.fd, digest, file);
}

std::string FileHasher::gitBlobSHA1(const fs::path& file) {
    Fd f{openNoFollow(file)};
    struct stat st {};
    // The size comes from the open descriptor, not the path, so it belongs to the same file whose
    // bytes are read next.
    if (::fstat(f.fd, &st) != 0) throw std::system_error(errno, std::generic_category(), file.string());
    Platform::Digest digest(Platform::Digest::Algorithm::sha1);
    const std::string header = "blob " + std::to_string(st.st_size);
    // One byte more than the string's size takes in its terminating NUL, which is part of the
    // header: a 12-byte file starts with "blob 12" and a zero byte.
    digest.update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(header.c_str()), header.size() + 1));
    feedFd(f.fd, digest, file);
    return digest.finishHex();
}

// Unexpected files are left out, as there is nothing to fetch for them.
std::vector<std::string> ModelVerification::needsDownload() const {
    std::vector<std::string> out = missing;
    out.insert(out.end(), corrupted.begin(), corrupted.end());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> relativeFiles(const fs::path& folder) {
    std::vector<std::string> out;
    // Normalised first, so that the relative paths compare equal to the card's plain ones.
    const fs::path base = folder.lexically_normal();
    std::error_code ec;
    // The iterator does not descend into symbolic links to folders unless asked to.
    for (fs::recursive_directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sc;
        if (!fs::is_regular_file(it->symlink_status(sc)) || sc) continue;
        out.push_back(it->path().lexically_relative(base).generic_string());
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

ModelVerification verifyModel(const LocalModelCard& card, const std::map<std::string, std::string>& hashes,
                              const fs::path& folder) {
    ModelVerification v;
    v.modelID = card.id;
    // Starts with the manifest, which the card's file list need not name, so that it is not
    // reported as unexpected.
    std::vector<std::string> expected{ModelStore::manifestName};
    for (const auto& f : card.files) {
        expected.push_back(f.path);
        const fs::path file = folder / f.path;
        std::error_code ec;
        const auto status = fs::symlink_status(file, ec);
        if (ec || !fs::is_regular_file(status)) {
            v.missing.push_back(f.path);
            continue;
        }
        const auto size = fs::file_size(file, ec);
        if (ec) {
            v.missing.push_back(f.path);
            continue;
        }
        if (static_cast<std::int64_t>(size) != f.size) {
            v.corrupted.push_back(f.path);
            continue;
        }
        try {
            // Stays false when there is no digest to compare with, which makes the file corrupted.
            // The first source present decides alone: a mismatch with the manifest is not retried
            // against the card. A card SHA-256 that is not 64 hex digits is passed over for the
            // blob id.
            bool good = false;
            if (const auto it = hashes.find(f.path); it != hashes.end())
                good = FileHasher::sha256(file) == it->second;
            else if (f.sha256 && ModelPath::isHex(*f.sha256, 64))
                good = FileHasher::sha256(file) == *f.sha256;
            else if (f.gitBlobSHA1)
                good = FileHasher::gitBlobSHA1(file) == *f.gitBlobSHA1;
            if (!good) v.corrupted.push_back(f.path);
        } catch (const std::system_error&) {
            v.corrupted.push_back(f.path);
        }
    }
    for (const auto& path : relativeFiles(folder))
        if (std::find(expected.begin(), expected.end(), path) == expected.end()) v.unexpected.push_back(path);
    return v;
}

}  // namespace LocalModelRuntime
