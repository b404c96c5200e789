#include "DiduzIO/Support/FileIO.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "DiduzIO/DiduzIOError.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/FileSystemError.hpp"
#include "Platform/UniqueFd.hpp"

namespace DiduzIO::FileIO {

namespace {

// Opens a regular file for reading; -1 for anything else. The open never waits: a FIFO without a writer
// would block it, and a device is refused before a byte is read.
int openForReading(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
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

}  // namespace

std::optional<std::vector<std::uint8_t>> readPrefix(const std::filesystem::path& path, std::size_t count) {
    Platform::UniqueFd fd(openForReading(path));
    if (fd.get() < 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(count);
    readInto(fd.get(), out, count);  // a failed read keeps what was read
    return out;
}

std::optional<std::vector<std::uint8_t>> readAll(const std::filesystem::path& path) {
    Platform::UniqueFd fd(openForReading(path));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::nullopt;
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

std::optional<std::string> notARegularFile(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return std::nullopt;
    if (S_ISFIFO(st.st_mode)) return "a named pipe";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "not a regular file";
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
    try {
        Platform::writeFileAtomically(path, bytes);
    } catch (const Platform::FileSystemError& e) {
        throw DiduzIOError::writeFailed(e.reason());
    }
}

}  // namespace DiduzIO::FileIO
