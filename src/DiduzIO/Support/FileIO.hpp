#pragma once

// File services of the file layer: bounded and whole-file reads with plain read(2) and pread(2), file
// sizes and atomic replacement of a file's content.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace DiduzIO::FileIO {

// At most `count` first bytes of a regular file; none when it cannot be opened. A failed read gives
// the bytes read so far (possibly none). The file is closed on every path.
std::optional<std::vector<std::uint8_t>> readPrefix(const std::filesystem::path& path, std::size_t count);

// The whole content of a regular file; none when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> readAll(const std::filesystem::path& path);

// The bytes of a whole file, held in storage that is not cleared before the file is read into it. Large
// files are held in memory mapped for them alone, whose pages a reader that is done with a stretch of the
// bytes can hand back to the system (release), so that a file parsed front to back does not stay in
// memory beside what it was parsed into.
class FileBytes {
  public:
    FileBytes() = default;
    FileBytes(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size)
        : heap_(std::move(bytes)), data_(heap_.get()), size_(size) {}
    // Takes over `length` bytes mapped with mmap (anonymous and private), of which the first `size` hold
    // the file.
    static FileBytes mapped(std::uint8_t* mapping, std::size_t length, std::size_t size);
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    operator std::span<const std::uint8_t>() const { return {data_, size_}; }

    // Hands back to the system the whole pages of mapped storage before byte `end`: reading them again
    // gives zeros, so the caller never reads before `end` afterwards. Nothing for storage on the heap.
    void release(std::size_t end) noexcept;

  private:
    std::unique_ptr<std::uint8_t[]> heap_;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mappedLength_ = 0;  // of a mapping; 0 on the heap
    std::size_t released_ = 0;      // the pages before this offset were handed back
};

// readAll() for the large files that are read whole and parsed (text files): a file of 8 MiB and more
// is read in pieces of 4 MiB on the threads of the pool, so that the system fills (and first clears)
// its memory on several threads. Reads on past the size the file had when opened, as readAll() does;
// a file that shrinks meanwhile gives the bytes up to the first piece that came short. None when the
// file cannot be opened or a read fails.
std::optional<FileBytes> readWhole(const std::filesystem::path& path);

// What the path names when it is neither a regular file nor a folder (after following links): "a named
// pipe", "a device", "a socket"; none for a file, a folder or a path that does not exist.
std::optional<std::string> notARegularFile(const std::filesystem::path& path);

// The size attribute of the file at the path; 0 when it cannot be read.
std::int64_t fileSize(const std::filesystem::path& path);

// Replaces the file at `path` by `bytes` atomically (Platform::writeFileAtomically): the data goes to
// a temporary file beside the target, is flushed to disk (fsync), renamed over the target and the
// folder is flushed, so the target is either the old file or the complete new one. Throws
// DiduzIOError.writeFailed with the system's description; the temporary file is removed on failure.
void writeAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void writeAtomically(const std::filesystem::path& path, std::string_view bytes);
/// The bytes of `runs` joined in order, written run by run.
void writeAtomically(const std::filesystem::path& path, const std::vector<std::vector<std::uint8_t>>& runs);

}  // namespace DiduzIO::FileIO
