#pragma once

// A file read into memory a piece at a time as a parse moves through it: the whole file has its place
// in one anonymous mapping (so that pointers into it stay valid and the text reads as one view), but
// only the pieces between the parse and the bytes read ahead of it are resident; those behind are
// handed back. Internal to the CSV reader.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace DiduzIO::detail {

class FileWindow {
  public:
    // Opens a regular file for reading (never waiting on a FIFO) and makes room for its size. Throws
    // DiduzIOError.fileNotFound when the file cannot be opened, internalError when no room can be made.
    FileWindow(const std::filesystem::path& path, std::size_t pieceBytes);
    ~FileWindow();
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;

    // The whole file as it will read; only [released(), loaded()) may be read.
    std::string_view bytes() const { return {data_, size_}; }
    std::size_t size() const { return size_; }
    std::size_t loaded() const { return loaded_; }
    bool complete() const { return loaded_ == size_; }
    std::size_t pieceBytes() const { return piece_; }

    // Reads on until at least `end` bytes (rounded up to whole pieces, at most the size) are loaded.
    // Throws DiduzIOError.corrupted when a read fails or the file turns out shorter than its size.
    void loadTo(std::size_t end);
    // Hands back the whole pages before byte `end`, which are never read again.
    void release(std::size_t end) noexcept;

  private:
    int fd_ = -1;
    char* data_ = nullptr;
    std::size_t mapped_ = 0;  // the mapping's length
    std::size_t size_ = 0;
    std::size_t loaded_ = 0;
    std::size_t released_ = 0;
    std::size_t piece_;
};

}  // namespace DiduzIO::detail
