// One run of a download job, on its own thread: staging, seeding, the count of what is on disk, the
// free-space check, the fetches, the checks after them and the install; and how a run ends when
// anything goes wrong, pause and cancel included.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "LocalModelRuntime/DownloadManager.hpp"
#include "LocalModelRuntime/FileHasher.hpp"
#include "LocalModelRuntime/ModelFileFetch.hpp"
#include "Platform/UniqueFd.hpp"

namespace LocalModelRuntime {

namespace fs = std::filesystem;
using Kind = DownloadStatus::State::Kind;

namespace {

// Reads errno, so it must be called directly after the call that failed.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// A copy through the kernel (copy_file_range), falling back to plain reads and writes where the file
// systems do not support it. The copy is made 0600 and never through a link.
void copyFile(const fs::path& from, const fs::path& to) {
    Platform::UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in) fail("open");
    // O_EXCL makes the creation fail when the name already exists, so an existing file is not
    // overwritten.
    Platform::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) fail("create");
    for (bool kernel = true;;) {
        ssize_t n = 0;
        if (kernel) {
            // Null offsets make the kernel advance both file positions. If a later call has to
            // fall back, the plain loop therefore carries on where the kernel copy stopped.
            n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, std::size_t{1} << 30, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernel = false;
                continue;
            }
        } else {
            char buffer[1 << 16];
            n = ::read(in.get(), buffer, sizeof buffer);
            // A write may accept only part of the buffer, so the rest is offered again from `at`.
            // An interrupted write is retried here, without reading anew, or the unwritten bytes
            // would be lost.
            for (ssize_t at = 0; n > 0 && at < n;) {
                const auto w = ::write(out.get(), buffer + at, static_cast<std::size_t>(n - at));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) fail("write");
                at += w;
            }
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("copy");
        // Zero means end of file in both modes; an empty source gives an empty target.
        if (n == 0) return;
    }
}

// Stops at INT64_MAX instead of overflowing, which keeps the sum of missing bytes valid even for a
// card with enormous sizes.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) { return b > 0 && a > INT64_MAX - b ? INT64_MAX : a + b; }

}  // namespace

// What a file fetch reports, addressed to its job on the board.
class DownloadManager::Reporter : public FetchReporter {
  public:
    Reporter(DownloadStatusBoard& board, std::string id) : board_(board), id_(std::move(id)) {}
    void currentFile(const std::string& path) override { board_.setCurrentFile(id_, path); }
    void source(const std::optional<std::string>& host) override { board_.setSource(id_, host); }
    void progress(const std::string& path, std::int64_t bytes) override { board_.setProgress(id_, path, bytes); }
    void publish(bool force) override { board_.publish(id_, force); }
    void retried() override { board_.addRetry(id_); }

  private:
    DownloadStatusBoard& board_;
    std::string id_;
};

// Works through the card's list rather than the folder's contents, so unlisted files in the
// installed copy are not carried over.
void DownloadManager::seed(const fs::path& staging, const fs::path& from, const LocalModelCard& card,
                           const std::set<std::string>& skip) {
    for (const auto& file : card.files) {
        if (skip.contains(file.path) || !ModelPath::isSafeRelative(file.path)) continue;
        const fs::path source = from / file.path, target = staging / file.path;
        struct stat st{};
        // lstat looks at the entry itself, so a symbolic link, a folder or a missing file is
        // passed over and left to the fetch.
        if (::lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::lstat(target.c_str(), &st) == 0) continue;
        if (!ModelFileFetch::makeFolders(staging, file.path))
            throw std::system_error(ELOOP, std::generic_category(), file.path + " would leave the staging folder");
        // A hard link takes no extra space for the data, but both names then share it: writing
        // into the staged file in place would also change the installed one. The copy covers cases
        // such as two file systems, where linking is impossible.
        if (::link(source.c_str(), target.c_str()) != 0) copyFile(source, target);
    }
}

// Runs the steps in sequence on the job's thread and sends whatever is thrown through ended, which
// sets the final state. That state is therefore set before the caller's future becomes ready.
InstalledModel DownloadManager::runPipeline(const LocalModelCard& card, const std::optional<Seed>& seedFrom, Run& run) {
    const std::string& id = card.id;
    const fs::path staging = store_.stagingDirectory(card);
    auto cancelled = [&run] { return run.cancelled.load(); };
    try {
        // File errors are turned into io errors here, because ended would report a plain
        // std::exception as a network failure.
        try {
            store_.prepare();
            fs::create_directories(staging);
            fs::permissions(staging.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
            fs::permissions(staging, fs::perms::owner_all, fs::perm_options::replace);
            if (seedFrom) seed(staging, seedFrom->directory, card, seedFrom->skip);
        } catch (const std::exception& e) {
            throw DownloadError::io(e.what());
        }

        std::int64_t remaining = 0;
        for (const auto& file : card.files) {
            // A finished file counts first, then its partial download, else nothing.
            const auto have = ModelFileFetch::size(staging / file.path)
                                  .or_else([&] { return ModelFileFetch::size(staging / (file.path + ".part")); })
                                  .value_or(0);
            // Capped at the listed size, so an oversized file cannot make the remainder negative:
            // with 120 bytes on disk for a listed 100, present is 100 and nothing is added.
            const std::int64_t present = std::min(file.size, have);
            board_.recordProgress(id, file.path, present);
            remaining = saturatingAdd(remaining, file.size - present);
        }
        // With nothing left to fetch the check is skipped, and an unknown free space (no value)
        // lets the run go on. A run missing 1 GiB fails when less than 1.25 GiB is free.
        if (remaining > 0) {
            const auto free = options_.freeDiskBytes ? options_.freeDiskBytes() : store_.freeDiskBytes();
            if (const std::int64_t needed = spaceNeeded(remaining); free && *free < needed)
                throw DownloadError::insufficientDiskSpace(needed, *free);
        }
        setState(id, {Kind::downloading, {}});

        std::vector<const LocalModelFile*> order;
        for (const auto& file : card.files) order.push_back(&file);
        // Ties in size are broken by path, so the order does not depend on how the card lists its
        // files.
        std::ranges::stable_sort(order, [](const LocalModelFile* a, const LocalModelFile* b) {
            return a->size != b->size ? a->size < b->size : a->path < b->path;
        });
        Reporter reporter(board_, id);
        // The fetch shares this run's cancel test, both directly and inside its waits, so a pause
        // also interrupts the delay before a retry. It refers to locals of this function and must
        // not outlive the call.
        ModelFileFetch fetch({transport_.get(), options_.retry,
                              [&](double seconds) { options_.sleep(seconds, cancelled); }, cancelled, &reporter,
                              options_.hubBase});
        std::map<std::string, std::string> hashes;
        for (const LocalModelFile* file : order) {
            if (cancelled()) throw DownloadError::cancelled();
            hashes[file->path] = fetch.fetch(*file, card, staging);
        }

        setState(id, {Kind::verifying, {}});
        std::set<std::string> listed;
        for (const auto& file : card.files) listed.insert(file.path);
        // Partial files left under unlisted names go too. A failed removal is ignored.
        for (const auto& path : relativeFiles(staging))
            if (!listed.contains(path)) {
                std::error_code ec;
                fs::remove(staging / path, ec);
            }
        for (const auto& file : card.files)
            if (ModelFileFetch::size(staging / file.path) != file.size) throw DownloadError::sizeMismatch(file.path);

        // The install time is taken before the last check, so that a cancel arriving up to here
        // still leaves the installed model as it was.
        const auto now = options_.now();
        // The last look at the flag before the store is asked to replace the installed model.
        if (cancelled()) throw DownloadError::cancelled();
        setState(id, {Kind::installing, {}});
        InstalledModel model;
        try {
            model = store_.install(card, staging, hashes, now);
        } catch (const std::exception& e) {
            throw DownloadError::io(e.what());
        }
        // Must precede the completed state: setState publishes at once, and for a completed job
        // the board keeps this figure instead of summing the progress.
        board_.setBytesDone(id, card.totalBytes);
        setState(id, {Kind::completed, {}});
        return model;
    } catch (...) {
        throw ended(card, std::current_exception(), run);
    }
}

// Turns whatever stopped the run into one DownloadError and sets the matching final state. Each
// catch fills `failure`, so it has a value when the job is reported as failed.
DownloadError DownloadManager::ended(const LocalModelCard& card, const std::exception_ptr& error, Run& run) {
    const std::string& id = card.id;
    std::optional<DownloadError> failure;
    // A raised flag outweighs the error itself: if a pause makes a transfer break with a network
    // error, the job still becomes paused, not failed.
    bool cancellation = run.cancelled;
    try {
        std::rethrow_exception(error);
    } catch (const DownloadError& e) {
        failure = e;
        cancellation = cancellation || e.kind() == DownloadError::Kind::cancelled || e.kind() == DownloadError::Kind::paused;
    } catch (const HTTPError& e) {
        failure = e.kind() == HTTPError::Kind::cancelled ? DownloadError::cancelled() : DownloadError::network(e.what());
        cancellation = cancellation || e.kind() == HTTPError::Kind::cancelled;
    } catch (const std::exception& e) {
        failure = DownloadError::network(e.what());
    } catch (...) {
        failure = DownloadError::network("an unknown error");
    }
    if (cancellation) {
        // Only intent pause keeps the staging folder. A cancellation under another intent removes
        // it.
        if (intentOf(id) == Intent::pause) {
            setState(id, {Kind::paused, {}});
            return DownloadError::paused();
        }
        std::error_code ec;
        fs::remove_all(store_.stagingDirectory(card), ec);
        // Cleared before the state is set, so the published cancelled status shows 0 bytes.
        board_.clearProgress(id);
        setState(id, {Kind::cancelled, {}});
        return DownloadError::cancelled();
    }
    // The staging folder is left in place after a failure, so a later run can count and use what
    // was fetched.
    setState(id, DownloadStatus::State::failed(failure->errorDescription()));
    return *failure;
}

}  // namespace LocalModelRuntime
