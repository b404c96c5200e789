#pragma once

// Brings one file of a model card into the model's staging folder, complete and verified: a finished
// copy that verifies is kept, an interrupted one (its ".part" file) is continued with a byte range,
// the card's sources are tried in order, failed attempts wait and retry (honouring the server's
// Retry-After), and the size and published checksum are tested before the file gets its name. The
// body goes to disk chunk by chunk; nothing of it is held in memory. The SHA-256 is computed as the
// bytes are written (a resumed file first hashes the part it has), so testing it costs no second
// read of the file; only a file with a git blob id and no SHA-256 is read again.
//
// Files the card names stay inside the staging folder: a path that is not an allowed model file, or
// one that would pass through a symbolic link inside the folder, is refused before a byte is written,
// and the partial file is opened without following a link and made 0600.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "LocalModelRuntime/DownloadStatus.hpp"
#include "LocalModelRuntime/HTTPTransport.hpp"
#include "LocalModelRuntime/LocalModelCard.hpp"

namespace Platform {
class Digest;
}

namespace LocalModelRuntime {

// What a fetch reports to its download job.
struct FetchReporter {
    virtual ~FetchReporter() = default;
    virtual void currentFile(const std::string& path) = 0;
    virtual void source(const std::optional<std::string>& host) = 0;
    // Bytes of `path` present now; publishes without force.
    virtual void progress(const std::string& path, std::int64_t bytes) = 0;
    virtual void publish(bool force) = 0;
    virtual void retried() = 0;
};

class ModelFileFetch {
  public:
    struct Dependencies {
        HTTPTransport* transport = nullptr;
        RetryPolicy retry;
        // Waits the seconds; throws to stop (a cancelled download).
        std::function<void(double)> sleep;
        std::function<bool()> cancelled;
        FetchReporter* reporter = nullptr;
        std::string hubBase = LocalModelCard::defaultHubBase;
    };
    explicit ModelFileFetch(Dependencies d) : d_(std::move(d)) {}

    // The file's SHA-256. Throws DownloadError (invalidCard, unavailable, io, hashMismatch, cancelled)
    // or what `sleep` throws.
    std::string fetch(const LocalModelFile& file, const LocalModelCard& card, const std::filesystem::path& staging);

    // A source's base with the path appended component by component; nothing for a path that is not an
    // allowed model file or an address that is not https.
    static std::optional<std::string> fileURL(const std::string& base, const std::string& path);
    // Makes the folders of `path` below `root` (0700); false when a component exists as anything but a
    // real folder (a symbolic link included), so nothing lands outside `root` through a link.
    static bool makeFolders(const std::filesystem::path& root, const std::string& path);
    // Bytes of a regular file reached without a symbolic link; nothing otherwise.
    static std::optional<std::int64_t> size(const std::filesystem::path& file);
    // The file's SHA-256 when it matches the card's published SHA-256, else its git blob id.
    static std::optional<std::string> verified(const LocalModelFile& file, const std::filesystem::path& at);

  private:
    enum class Pass { done, notHere };
    // One request from `base` and its body into the partial file, then the size and checksum test.
    Pass pass(const LocalModelFile& file, const std::string& base, const std::filesystem::path& partial, std::string& digest);
    // Appends the body to the partial file, feeding each chunk to `digest` when given.
    void writeBody(HTTPBody& body, const LocalModelFile& file, const std::filesystem::path& partial, std::int64_t offset,
                   Platform::Digest* digest);
    bool isCancelled() const { return d_.cancelled && d_.cancelled(); }

    Dependencies d_;
    int lastStatus_ = 0;
};

}  // namespace LocalModelRuntime
