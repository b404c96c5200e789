/*
 * Reserves address space for the whole file at once and fills it from the front with pread as
 * loadTo() is called, while release() gives pages back behind the parse. The state is two offsets
 * that only grow, released_ and loaded_, with released_ never past loaded_. Both change without a
 * lock, so calls on one window must not overlap; the threads loadTo() uses itself are done before
 * it moves loaded_.
 */
#include "DiduzIO/CSV/Detail/FileWindow.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <vector>

#include "DiduzIO/DiduzIOError.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace DiduzIO::detail {

// A piece is at least one byte because loadTo() divides by it. The destructor does not run when a
// constructor throws, so each failure path closes the descriptor itself.
FileWindow::FileWindow(const std::filesystem::path& path, std::size_t pieceBytes)
    : piece_(std::max<std::size_t>(pieceBytes, 1)) {
    do {
        // O_NONBLOCK makes opening a FIFO return at once; the S_ISREG test below then turns it
        // away.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd_ < 0 && errno == EINTR);
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) throw DiduzIOError::fileNotFound(path.string());
    size_ = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    // One byte of room past the end, as the readers of whole files leave (never read).
    mapped_ = size_ + 1;
    // The extra byte also keeps the length above zero for an empty file, since mmap refuses a
    // length of zero.
    void* m =
        ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) {
        ::close(fd_);
        throw DiduzIOError::internalError("no memory could be set aside to read \u201C" +
                                          path.filename().string() + "\u201D");
    }
    data_ = static_cast<char*>(m);
}

FileWindow::~FileWindow() {
    if (data_) ::munmap(data_, mapped_);
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// Reads [from, until) of the file into out + from: nothing, or why it could not.
std::optional<std::string> readRange(int fd, char* out, std::size_t from, std::size_t until) {
    while (from < until) {
        // pread takes its own offset and leaves the descriptor's position alone, so several parts
        // can be read through one descriptor at once. It may return fewer bytes than asked, hence
        // the loop.
        const ssize_t n = ::pread(fd, out + from, until - from, static_cast<off_t>(from));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::string("the file could not be read: ") + std::strerror(errno);
        if (n == 0) return std::string("the file became shorter while it was read");
        from += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

// Loads of this much and more are read in parts of 1 MiB on the threads of the pool, so that the system
// fills (and first clears) the memory on several threads.
constexpr std::size_t kParallelBytes = std::size_t{2} << 20;
constexpr std::size_t kPartBytes = std::size_t{1} << 20;

}  // namespace

void FileWindow::loadTo(std::size_t end) {
    if (end <= loaded_) return;
    // With pieces of 4 bytes, end 10 rounds up to 12, or to 11 in a file of 11 bytes.
    const std::size_t until = std::min(size_, (end + piece_ - 1) / piece_ * piece_);
    if (until <= loaded_) return;
    std::optional<std::string> failed;
    if (until - loaded_ < kParallelBytes) {
        failed = readRange(fd_, data_, loaded_, until);
    } else {
        const std::size_t from = loaded_, parts = (until - from + kPartBytes - 1) / kPartBytes;
        // Each part writes only its own slot, so the threads need no lock. The first failure in
        // file order is the one reported.
        std::vector<std::optional<std::string>> failures(parts);
        Platform::forEach(Platform::ThreadPool::shared(), parts, std::min<std::size_t>(parts - 1, 7), [&](std::size_t i) {
            const std::size_t at = from + i * kPartBytes;
            failures[i] = readRange(fd_, data_, at, std::min(until, at + kPartBytes));
        });
        for (auto& f : failures)
            if (f && !failed) failed = std::move(f);
    }
    if (failed) throw DiduzIOError::corrupted("text", *failed);
    // Moved only once every byte is in place; after a failure loaded_ still marks the last good
    // end.
    loaded_ = until;
}

void FileWindow::release(std::size_t end) noexcept {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounded down, so a page that also holds bytes from `end` on stays. With pages of 4096 bytes,
    // end 10000 releases up to 8192. This also keeps released_ on a page boundary, as madvise
    // requires of its start.
    const std::size_t until = std::min(end, loaded_) / page * page;
    if (until <= released_) return;
    (void)::madvise(data_ + released_, until - released_, MADV_DONTNEED);
    released_ = until;
}

}  // namespace DiduzIO::detail
