#include "MLXRunnerProtocol/LineBuffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace MLXRunnerProtocol {

namespace {

constexpr std::size_t minimumCapacity = 64 << 10;
constexpr std::size_t keptResident = 2 << 20;    // bytes a long line leaves in use afterwards
constexpr std::size_t hugePageBytes = 2 << 20;  // from here transparent huge pages cut the page faults
constexpr std::size_t streamFrom = 4 << 20;     // a line this long no longer fits in the caches

std::size_t pageRounded(std::size_t n) {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (n + page - 1) / page * page;
}

// A copy whose stores bypass the caches: the destination is not read first, which saves a third of the
// memory traffic of copying a line that is larger than the caches anyway.
void streamCopy(char* to, const char* from, std::size_t n) {
#if defined(__SSE2__)
    const std::size_t head = std::min(n, (16 - reinterpret_cast<std::uintptr_t>(to) % 16) % 16);
    std::memcpy(to, from, head);
    std::size_t i = head;
    for (; i + 64 <= n; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
    }
    std::memcpy(to + i, from + i, n - i);
    _mm_sfence();
#else
    std::memcpy(to, from, n);
#endif
}

}  // namespace

LineBuffer::~LineBuffer() { release(); }

LineBuffer::LineBuffer(LineBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      longest_(std::exchange(other.longest_, 0)),
      maxLineBytes_(other.maxLineBytes_),
      overflowed_(other.overflowed_) {}

LineBuffer& LineBuffer::operator=(LineBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        longest_ = std::exchange(other.longest_, 0);
        maxLineBytes_ = other.maxLineBytes_;
        overflowed_ = other.overflowed_;
    }
    return *this;
}

void LineBuffer::release() noexcept {
    if (data_) ::munmap(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = longest_ = 0;
}

void LineBuffer::keep(const char* from, const char* to) {
    const auto n = static_cast<std::size_t>(to - from);
    if (n == 0) return;
    if (size_ + n > capacity_) {
        // Mapped memory grows by moving page tables, never by copying the bytes already kept.
        const std::size_t grown = pageRounded(std::max({size_ + n, capacity_ * 2, minimumCapacity}));
        void* at = data_ ? ::mremap(data_, capacity_, grown, MREMAP_MAYMOVE)
                         : ::mmap(nullptr, grown, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<char*>(at);
        capacity_ = grown;
        if (capacity_ >= hugePageBytes) ::madvise(data_, capacity_, MADV_HUGEPAGE);  // a hint; failure is harmless
    }
    if (size_ >= streamFrom)
        streamCopy(data_ + size_, from, n);
    else
        std::memcpy(data_ + size_, from, n);
    size_ += n;
}

void LineBuffer::keepTail(const char* from, const char* to) {
    keep(from, to);
    if (static_cast<std::int64_t>(size_) > maxLineBytes_) {
        overflowed_ = true;
        release();
    }
}

void LineBuffer::settle() noexcept {
    if (longest_ > keptResident && capacity_ > keptResident)
        ::madvise(data_ + keptResident, capacity_ - keptResident, MADV_FREE);  // a hint; failure is harmless
    longest_ = 0;
}

}  // namespace MLXRunnerProtocol
