#pragma once

// Splits a byte stream into lines at 0x0A, with a cap on the unfinished line. One reader owns a buffer
// and feeds it every chunk it receives; there is no locking.
//
// Lines are handed out as views. A line that lies within one chunk is a view of the chunk itself; only an
// unfinished tail is copied, into one buffer the reader keeps for its whole life, so a stream of short
// lines allocates nothing and a long line is copied once. The buffer is mapped memory that grows without
// copying; after a line of more than two megabytes its pages beyond the first two are given back lazily
// (the kernel reclaims them only when it needs memory, and a next long line reuses them until then).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace MLXRunnerProtocol {

class LineBuffer {
  public:
    explicit LineBuffer(std::int64_t maxLineBytes) : maxLineBytes_(maxLineBytes) {}
    ~LineBuffer();
    LineBuffer(LineBuffer&& other) noexcept;
    LineBuffer& operator=(LineBuffer&& other) noexcept;
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    // Appends the bytes and calls onLine(std::string_view) for each line they complete, in stream order,
    // without its line feed; empty lines are skipped. A view is valid only during its call. When the
    // unfinished tail left afterwards is longer than the cap it is discarded and overflowed() turns true;
    // the lines before it are still handed out. The rest of an over-long line, up to its line feed, comes
    // out of a later append as a line of its own: the owner stops reading when it sees the flag.
    template <class OnLine>
    void append(std::string_view bytes, OnLine&& onLine);

    bool overflowed() const noexcept { return overflowed_; }
    std::string_view pending() const noexcept { return {data_, size_}; }
    std::int64_t maxLineBytes() const noexcept { return maxLineBytes_; }

  private:
    void keep(const char* from, const char* to);  // appends to the unfinished line
    void keepTail(const char* from, const char* to);  // the same, then applies the cap
    void settle() noexcept;  // after the views of an append are gone: gives back the pages of a long line
    void release() noexcept;

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t longest_ = 0;  // the longest line assembled in the buffer since the last settle()
    std::int64_t maxLineBytes_;
    bool overflowed_ = false;
};

template <class OnLine>
void LineBuffer::append(std::string_view bytes, OnLine&& onLine) {
    // The buffer never holds a line feed between calls, so only the new bytes are searched, and the
    // complete lines of a chunk are handed out of the chunk itself.
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    const void* hit = p == end ? nullptr : std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (!hit) {
        keepTail(p, end);
        return;
    }
    const char* nl = static_cast<const char*>(hit);
    if (size_ != 0) {
        keep(p, nl);
        const std::string_view line(data_, size_);
        if (size_ > longest_) longest_ = size_;
        size_ = 0;  // the bytes stay in place until the next keep()
        onLine(line);
    } else if (nl != p) {
        onLine(std::string_view(p, static_cast<std::size_t>(nl - p)));
    }
    p = nl + 1;
    while (p < end && (hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) {
        nl = static_cast<const char*>(hit);
        if (nl != p) onLine(std::string_view(p, static_cast<std::size_t>(nl - p)));
        p = nl + 1;
    }
    settle();
    keepTail(p, end);
}

}  // namespace MLXRunnerProtocol
