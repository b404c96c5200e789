#include "DiduzIO/Support/FileIO.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "DiduzIO/DiduzIOError.hpp"

namespace DiduzIO::FileIO {

namespace {

int openForReading(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads up to `count` bytes into `out` (appending); false on a read error.
bool readInto(int fd, std::vector<std::uint8_t>& out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        std::size_t old = out.size();
        std::size_t want = std::min<std::size_t>(count - done, std::size_t{1} << 24);
        out.resize(old + want);
        ssize_t n = ::read(fd, out.data() + old, want);
        if (n < 0 && errno == EINTR) {
            out.resize(old);
            continue;
        }
        if (n <= 0) {
            out.resize(old);
            return n == 0;
        }
        out.resize(old + static_cast<std::size_t>(n));
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string systemError(int err) {
    return std::strerror(err);
}

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

int writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t want = std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 30);
        ssize_t n = ::write(fd, bytes.data() + done, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

std::optional<std::vector<std::uint8_t>> readPrefix(const std::filesystem::path& path, std::size_t count) {
    FileDescriptor fd(openForReading(path));
    if (fd.get() < 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(count);
    readInto(fd.get(), out, count);  // a failed read keeps what was read
    return out;
}

std::optional<std::vector<std::uint8_t>> readAll(const std::filesystem::path& path) {
    FileDescriptor fd(openForReading(path));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    std::vector<std::uint8_t> out;
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    // Read until end of file, whatever the size said (files may grow or be special). Each read asks for what
    // the size still promises plus one byte, so a file of the size stat gave ends with one short read and the
    // buffer is never grown (and zero-filled) far beyond the file.
    const std::size_t expected = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    constexpr std::size_t maxChunk = std::size_t{1} << 24;
    constexpr std::size_t minChunk = std::size_t{1} << 16;
    while (true) {
        const std::size_t before = out.size();
        const std::size_t promised = expected > before ? expected - before + 1 : minChunk;
        const std::size_t want = std::clamp(promised, std::size_t{1}, maxChunk);
        if (!readInto(fd.get(), out, want)) return std::nullopt;
        if (out.size() - before < want) break;
    }
    return out;
}

std::int64_t fileSize(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_size > 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

void writeAtomically(const std::filesystem::path& path, std::string_view bytes) {
    writeAtomically(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                        bytes.size()));
}

void writeAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    static std::atomic<std::uint64_t> counter{0};
    std::random_device rd;
    std::string tempName = "." + path.filename().string() + ".zelk-" + std::to_string(::getpid()) + "-" +
                           std::to_string(counter.fetch_add(1)) + "-" + std::to_string(rd()) + ".tmp";
    std::filesystem::path temp = folder / tempName;

    // Keep the permissions of a file being replaced.
    mode_t mode = 0666;
    struct stat old {};
    bool replacing = ::stat(path.c_str(), &old) == 0;
    if (replacing) {
        if (S_ISDIR(old.st_mode)) throw DiduzIOError::writeFailed(systemError(EISDIR));
        mode = old.st_mode & 07777;
    }

    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0) throw DiduzIOError::writeFailed(systemError(errno));
    auto fail = [&](int err) {
        ::close(fd.release());
        ::unlink(temp.c_str());
        throw DiduzIOError::writeFailed(systemError(err));
    };
    if (replacing) (void)::fchmod(fd.get(), mode);  // the umask must not narrow the old mode
    if (int err = writeAll(fd.get(), bytes); err != 0) fail(err);
    if (::fsync(fd.get()) != 0) fail(errno);
    if (::close(fd.release()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        throw DiduzIOError::writeFailed(systemError(err));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        throw DiduzIOError::writeFailed(systemError(err));
    }
    // Make the rename itself durable.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) (void)::fsync(dir.get());
}

}  // namespace DiduzIO::FileIO
