#include "DiduzIO/Support/FileIO.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "DiduzIO/DiduzIOError.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"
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

namespace {

// Reads bytes [at, at + count) of the file into out; the number read, short at the end of the file,
// or -1 on a read error.
std::int64_t readAt(int fd, std::uint8_t* out, std::size_t count, std::size_t at) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

constexpr std::size_t kParallelReadBytes = std::size_t{8} << 20;
constexpr std::size_t kReadPieceBytes = std::size_t{4} << 20;

}  // namespace

FileBytes FileBytes::mapped(std::uint8_t* mapping, std::size_t length, std::size_t size) {
    FileBytes bytes;
    bytes.data_ = mapping;
    bytes.size_ = size;
    bytes.mappedLength_ = length;
    return bytes;
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : heap_(std::move(other.heap_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mappedLength_(std::exchange(other.mappedLength_, 0)),
      released_(std::exchange(other.released_, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this != &other) {
        if (mappedLength_ > 0) ::munmap(data_, mappedLength_);
        heap_ = std::move(other.heap_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mappedLength_ = std::exchange(other.mappedLength_, 0);
        released_ = std::exchange(other.released_, 0);
    }
    return *this;
}

FileBytes::~FileBytes() {
    if (mappedLength_ > 0) ::munmap(data_, mappedLength_);
}

void FileBytes::release(std::size_t end) noexcept {
    if (mappedLength_ == 0) return;
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t until = std::min(end, size_) / page * page;
    if (until <= released_) return;
    (void)::madvise(data_ + released_, until - released_, MADV_DONTNEED);
    released_ = until;
}

namespace {

// Storage for `capacity` bytes of a file being read: mapped for a large file (see FileBytes::release).
struct ReadBuffer {
    std::unique_ptr<std::uint8_t[]> heap;
    std::uint8_t* mapping = nullptr;
    std::size_t length = 0;

    explicit ReadBuffer(std::size_t capacity) {
        if (capacity >= kParallelReadBytes) {
            void* m = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (m != MAP_FAILED) {
                mapping = static_cast<std::uint8_t*>(m);
                length = capacity;
                return;
            }
        }
        heap = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    }
    ~ReadBuffer() {
        if (mapping) ::munmap(mapping, length);
    }
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;
    std::uint8_t* get() const { return mapping ? mapping : heap.get(); }
    FileBytes take(std::size_t size) {
        if (!mapping) return FileBytes(std::move(heap), size);
        return FileBytes::mapped(std::exchange(mapping, nullptr), length, size);
    }
};

}  // namespace

std::optional<FileBytes> readWhole(const std::filesystem::path& path) {
    Platform::UniqueFd fd(openForReading(path));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::nullopt;
    std::size_t capacity = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    // One byte of room more than the size, so that a file of that size ends with one short read.
    ReadBuffer bytes(capacity + 1);
    std::size_t size = 0;
    if (capacity >= kParallelReadBytes) {
        const std::size_t pieces = (capacity + kReadPieceBytes - 1) / kReadPieceBytes;
        std::vector<std::int64_t> got(pieces, 0);
        Platform::forEach(Platform::ThreadPool::shared(), pieces, std::min<std::size_t>(pieces - 1, 7),
                          [&](std::size_t i) {
                              const std::size_t at = i * kReadPieceBytes;
                              const std::size_t count = std::min(kReadPieceBytes, capacity - at);
                              got[i] = readAt(fd.get(), bytes.get() + at, count, at);
                          });
        for (std::size_t i = 0; i < pieces; ++i) {
            if (got[i] < 0) return std::nullopt;
            size += static_cast<std::size_t>(got[i]);
            if (static_cast<std::size_t>(got[i]) < std::min(kReadPieceBytes, capacity - i * kReadPieceBytes))
                return bytes.take(size);  // the file shrank
        }
    }
    // The rest (the whole of a small file), and whatever the file grew by since it was measured.
    std::unique_ptr<ReadBuffer> grown;
    while (true) {
        ReadBuffer& buffer = grown ? *grown : bytes;
        const std::int64_t n = readAt(fd.get(), buffer.get() + size, capacity + 1 - size, size);
        if (n < 0) return std::nullopt;
        size += static_cast<std::size_t>(n);
        if (size < capacity + 1) break;
        capacity = capacity * 2 + 65536;
        auto larger = std::make_unique<ReadBuffer>(capacity + 1);
        std::memcpy(larger->get(), buffer.get(), size);
        grown = std::move(larger);
    }
    return (grown ? *grown : bytes).take(size);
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

void writeAtomically(const std::filesystem::path& path, const std::vector<std::vector<std::uint8_t>>& runs) {
    const std::vector<std::span<const std::uint8_t>> spans(runs.begin(), runs.end());
    try {
        Platform::writeFileAtomically(path, std::span<const std::span<const std::uint8_t>>(spans));
    } catch (const Platform::FileSystemError& e) {
        throw DiduzIOError::writeFailed(e.reason());
    }
}

}  // namespace DiduzIO::FileIO
