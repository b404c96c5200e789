/*
 * Fetches one model file through a partial copy that gains its final name only after its checksum
 * matches. fetch() settles an existing final file, then loops over pass(), which makes at most one
 * request and either finishes, says this source lacks the file, or throws. pass() works out where
 * to resume from the partial file's size on disk, so no progress record has to survive between
 * attempts or runs. Transient marks failures worth another attempt, while DownloadError ends the
 * fetch. The transport and reporter are used without a null test and must be set.
 */
#include "LocalModelRuntime/ModelFileFetch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <curl/curl.h>

#include "LocalModelRuntime/FileHasher.hpp"
#include "LocalModelRuntime/Detail/Quoted.hpp"
#include "Platform/UniqueFd.hpp"

namespace LocalModelRuntime {

namespace fs = std::filesystem;

namespace {

using Detail::quoted;

DownloadError badPath(const std::string& path) { return DownloadError::invalidCard("Bad file path " + quoted(path) + "."); }

// Gives nothing for an address curl cannot parse or one without a host. curl hands out its own
// copy of the host, which has to be freed with curl_free; both clean-up calls accept null.
std::optional<std::string> hostOf(const std::string& url) {
    CURLU* u = curl_url();
    char* host = nullptr;
    std::optional<std::string> out;
    if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host)
        out = host;
    curl_free(host);
    curl_url_cleanup(u);
    return out;
}

void removeQuietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// Not derived from std::exception, so fetch() needs a handler of its own for it. fetch() also
// compares `detail` with the text "checksum mismatch", so that wording must stay the same in both
// functions.
struct Transient {
    std::string detail;
    std::optional<double> retryAfter;
};

}  // namespace

std::optional<std::string> ModelFileFetch::fileURL(const std::string& base, const std::string& path) {
    if (!ModelPath::isAllowedFile(path)) return std::nullopt;
    CURLU* u = curl_url();
    std::string url = base;
    for (std::size_t at = 0; at < path.size();) {
        const auto end = std::min(path.find('/', at), path.size());
        // Empty components are skipped: curl_easy_escape takes length 0 to mean the whole
        // remaining string. Slashes are added unescaped, so a base ending in "/m" and the path
        // "sub/c.gguf" end in "/m/sub/c.gguf".
        if (end > at) {
            char* escaped = curl_easy_escape(nullptr, path.data() + at, static_cast<int>(end - at));
            if (!url.ends_with("/")) url += "/";
            url += escaped ? escaped : "";
            curl_free(escaped);
        }
        at = end + 1;
    }
    char* scheme = nullptr;
    const bool https = u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                       curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && std::string_view(scheme) == "https";
    curl_free(scheme);
    curl_url_cleanup(u);
    return https ? std::optional(url) : std::nullopt;
}

bool ModelFileFetch::makeFolders(const fs::path& root, const std::string& path) {
    fs::path at = root;
    const fs::path parent = fs::path(path).parent_path();
    // Only the parent folders are made, one level at a time, so `root` must already exist if there
    // are any. lstat looks at the entry itself, which is how a symbolic link is told from a
    // folder.
    for (const auto& part : parent) {
        at /= part;
        struct stat st{};
        if (::lstat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return false;
            continue;
        }
        if (errno != ENOENT || (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)) return false;
    }
    return true;
}

std::optional<std::int64_t> ModelFileFetch::size(const fs::path& file) {
    struct stat st{};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

std::optional<std::string> ModelFileFetch::verified(const LocalModelFile& file, const fs::path& at) {
    try {
        // Computed first in both cases because it is the return value; a file known only by its
        // git blob id is therefore read twice.
        const std::string digest = FileHasher::sha256(at);
        if (file.hasSHA256()) return digest == *file.sha256 ? std::optional(digest) : std::nullopt;
        if (file.gitBlobSHA1 && ModelPath::isHex(*file.gitBlobSHA1, 40))
            return FileHasher::gitBlobSHA1(at) == *file.gitBlobSHA1 ? std::optional(digest) : std::nullopt;
    } catch (const std::exception&) {
        // An unreadable file proves nothing.
    }
    return std::nullopt;
}

ModelFileFetch::Pass ModelFileFetch::pass(const LocalModelFile& file, const std::string& base, const fs::path& partial,
                                          std::string& digest) {
    const std::string& path = file.path;
    FetchReporter& report = *d_.reporter;
    std::int64_t offset = size(partial).value_or(0);
    if (offset > file.size) {
        removeQuietly(partial);
        offset = 0;
    }
    report.progress(path, offset);
    std::optional<Platform::Digest> streamed;  // of every byte of the partial file, while this pass writes it
    // A partial file already at full size skips the request and goes straight to the checksum. An
    // empty file is requested only while no partial file exists, since writeBody() is what creates
    // one.
    if (offset < file.size || (file.size == 0 && !size(partial))) {
        const auto url = fileURL(base, path);
        if (!url) throw badPath(path);
        const auto host = hostOf(*url);
        report.source(host);
        auto response = d_.transport->get(*url, offset > 0 ? std::optional(offset) : std::nullopt, d_.cancelled);
        // Kept in a member because fetch() names the status after notHere, when the response is
        // gone.
        const int status = lastStatus_ = response.head.status;
        const std::string answered = host.value_or("the server") + " answered " + std::to_string(status);
        // Leaves `offset` alone: where a Transient follows, the next pass measures the size
        // afresh, and the 200 case below resets it by hand.
        auto restart = [&] {
            removeQuietly(partial);
            report.progress(path, 0);
        };
        if (status == 401 || status == 403 || status == 404 || status == 410) return Pass::notHere;
        if (status == 408 || status == 429 || (status >= 500 && status <= 599)) throw Transient{answered, response.head.retryAfter()};
        if (status == 416) {
            restart();
            throw Transient{"the server could not continue the partial file; starting it again", {}};
        }
        // Appending bytes from another position would corrupt the file. With 400 bytes present the
        // answer has to start at 400.
        if (status == 206 && response.head.rangeStart() != offset) {
            restart();
            throw Transient{"the server answered with another byte range than the one asked for", {}};
        }
        if (status != 200 && status != 206) throw DownloadError::unavailable(path, answered);
        if (status == 200 && offset > 0) {  // the range was ignored: the whole file comes
            restart();
            offset = 0;
        }
        if (file.hasSHA256()) {
            streamed.emplace(Platform::Digest::Algorithm::sha256);
            // The digest must take bytes in file order: with 400 of 1000 present, those 400 are
            // hashed here and writeBody() adds the other 600.
            if (offset > 0) FileHasher::feed(partial, *streamed);
        }
        writeBody(*response.body, file, partial, offset, streamed ? &*streamed : nullptr);
    }
    if (size(partial) == file.size) {
        report.publish(true);  // observers see the whole byte count before the checksum runs
        // Without a streamed digest, because the partial file was already complete or the card has
        // no SHA-256, verified() reads the file from disk.
        std::optional<std::string> d = streamed ? std::optional(streamed->finishHex()) : verified(file, partial);
        if (streamed && d != file.sha256) d.reset();
        if (d) {
            digest = *d;
            return Pass::done;
        }
        // Resuming cannot mend wrong bytes, so the next pass starts from zero.
        removeQuietly(partial);
        report.progress(path, 0);
        throw Transient{"checksum mismatch", {}};
    }
    // A short body keeps its partial file, and the next pass continues from there.
    throw Transient{"the connection closed after " + std::to_string(size(partial).value_or(0)) + " of " +
                        std::to_string(file.size) + " bytes",
                    {}};
}

void ModelFileFetch::writeBody(HTTPBody& body, const LocalModelFile& file, const fs::path& partial, std::int64_t offset,
                               Platform::Digest* digest) {
    // No link is followed and nobody else may read the bytes of a model being fetched.
    Platform::UniqueFd fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) throw DownloadError::io(partial.filename().string() + ": " + std::strerror(errno));
    ::fchmod(fd.get(), 0600);  // a partial file left by an older run keeps no wider mode
    // Counts from the start of the file, not of this body, so it can be held against file.size.
    std::int64_t written = offset;
    while (auto chunk = body.next()) {
        const std::int64_t total = written + static_cast<std::int64_t>(chunk->size());
        // Tested before the write: size 1000, 900 present and a chunk of 200 give 1100, and
        // nothing of that chunk reaches the disk.
        if (total > file.size) {
            fd.reset();
            removeQuietly(partial);
            d_.reporter->progress(file.path, 0);
            throw Transient{"the server sent more bytes than the file has", {}};
        }
        // write() may take only part of a chunk, so the rest is offered again. A result of 0 is
        // reported as a full disk.
        for (std::size_t at = 0; at < chunk->size();) {
            const auto n = ::write(fd.get(), chunk->data() + at, chunk->size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw DownloadError::io(partial.filename().string() + ": " + std::strerror(n < 0 ? errno : ENOSPC));
            at += static_cast<std::size_t>(n);
        }
        if (digest) digest->update(*chunk);
        d_.reporter->progress(file.path, total);
        written = total;
    }
    ::fsync(fd.get());
}

std::string ModelFileFetch::fetch(const LocalModelFile& file, const LocalModelCard& card, const fs::path& staging) {
    const std::string& path = file.path;
    if (!ModelPath::isAllowedFile(path) || !makeFolders(staging, path)) throw badPath(path);
    const fs::path final = staging / path;
    const fs::path partial = staging / (path + ".part");
    FetchReporter& report = *d_.reporter;
    report.currentFile(path);
    // size() gives nothing for a symbolic link, hence the second test. Removing a link leaves its
    // target alone.
    if (size(final) || fs::is_symlink(final)) {
        if (size(final) == file.size)
            if (auto digest = verified(file, final)) {
                report.progress(path, file.size);
                return *digest;
            }
        removeQuietly(final);
        report.progress(path, 0);
    }
    const auto sources = card.sourceURLs(d_.hubBase);
    if (sources.empty()) throw DownloadError::invalidCard(quoted(card.id) + " has no download source.");
    std::size_t source = 0;
    const int attempts = std::max(1, d_.retry.maxAttemptsPerFile);
    // `attempt` grows only at the end of the loop body: moving on to the next source does not use
    // one up, and running out of sources ends the fetch.
    for (int attempt = 1;;) {
        if (isCancelled()) throw DownloadError::cancelled();
        std::string reason;
        std::optional<double> retryAfter;
        try {
            std::string digest;
            if (pass(file, sources[source], partial, digest) == Pass::done) {
                std::error_code ec;
                // Both names lie in the same folder, so the rename happens in one step and no
                // reader sees a half-written file under the final name.
                fs::rename(partial, final, ec);
                if (ec) throw DownloadError::io(ec.message());
                return digest;
            }
            // The source does not have the file: the next one, at once and at the same attempt.
            if (++source == sources.size())
                throw DownloadError::unavailable(path, hostOf(sources.back()).value_or("the server") + " answered " +
                                                           std::to_string(lastStatus_));
            continue;
        } catch (const DownloadError&) {
            // Final by definition: passed on unchanged instead of being counted as an attempt to
            // repeat.
            throw;
        } catch (const Transient& t) {
            reason = t.detail;
            retryAfter = t.retryAfter;
            // With two sources, a mismatch at source 1 goes back to 0. Other transient failures
            // stay with the same source.
            if (reason == "checksum mismatch" && sources.size() >= 2 && attempt < attempts) source = (source + 1) % sources.size();
        } catch (const HTTPError& e) {
            if (e.kind() == HTTPError::Kind::cancelled) throw DownloadError::cancelled();
            reason = e.what();
        } catch (const std::exception& e) {
            reason = e.what();
        }
        // Asked again so that a cancel during the pass is not reported as a failed source, and no
        // wait begins after it.
        if (isCancelled()) throw DownloadError::cancelled();
        if (attempt >= attempts) {
            if (reason == "checksum mismatch") throw DownloadError::hashMismatch(path);
            throw DownloadError::unavailable(path, reason + " (after " + std::to_string(attempt) + " attempts)");
        }
        report.retried();
        report.publish(true);
        // Outside the try block, so what `sleep` throws leaves fetch(). With 3 attempts there are
        // waits after the first and second failure; the third throws above.
        if (d_.sleep) d_.sleep(d_.retry.delay(attempt, retryAfter));
        ++attempt;
    }
}

}  // namespace LocalModelRuntime
