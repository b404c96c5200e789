#pragma once

// A list of 64-bit keys that keeps its first two entries inside the object and moves to the heap from the
// third on. It is the dependents list of one precedent cell in the graph's slot table: most cells of a
// loaded workbook have one or two dependents, and a std::vector there cost one allocation per precedent
// cell plus a reallocation for each second dependent, the bulk of registering a large workbook's
// formulas. The object is 24 bytes (the size of a std::vector), so a table slot stays at 32: the inline
// room shares its bytes with the heap pointer, and a 32-bit size and capacity tell which one is live.
// (Boost 1.74's small_vector keeps a full-width pointer, size and capacity before its inline room, which
// makes two inline entries 40 bytes.)
//
// The interface is the part of std::vector the graph uses, with the same meaning: iterators are pointers,
// invalidated by growth; clear keeps the storage; swapping with an empty list frees it. At most 2^32 - 1
// entries.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace DiduzCore {

class KeyList {
  public:
    using value_type = std::uint64_t;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = std::uint64_t&;
    using const_reference = const std::uint64_t&;
    using pointer = std::uint64_t*;
    using const_pointer = const std::uint64_t*;
    using iterator = std::uint64_t*;
    using const_iterator = const std::uint64_t*;

    static constexpr std::size_t inlineCapacity = 2;

    KeyList() noexcept = default;
    KeyList(std::initializer_list<std::uint64_t> keys) { append(keys.begin(), keys.end()); }
    template <class ForwardIt>
    KeyList(ForwardIt first, ForwardIt last) {
        append(first, last);
    }
    KeyList(const KeyList& other) { append(other.begin(), other.end()); }
    KeyList(KeyList&& other) noexcept : store_(other.store_), size_(other.size_), capacity_(other.capacity_) {
        other.forget();
    }
    KeyList& operator=(const KeyList& other) {
        if (this != &other) {
            size_ = 0;
            append(other.begin(), other.end());
        }
        return *this;
    }
    KeyList& operator=(KeyList&& other) noexcept {
        if (this != &other) {
            release();
            store_ = other.store_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.forget();
        }
        return *this;
    }
    ~KeyList() { release(); }

    bool empty() const noexcept { return size_ == 0; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    // Whether the entries live on the heap (for tests: the inline room is used up).
    bool onHeap() const noexcept { return capacity_ > inlineCapacity; }

    std::uint64_t* data() noexcept { return onHeap() ? store_.heap : store_.local; }
    const std::uint64_t* data() const noexcept { return onHeap() ? store_.heap : store_.local; }
    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size_; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size_; }
    std::uint64_t& operator[](std::size_t i) noexcept {
        assert(i < size_);
        return data()[i];
    }
    std::uint64_t operator[](std::size_t i) const noexcept {
        assert(i < size_);
        return data()[i];
    }
    std::uint64_t& front() noexcept { return (*this)[0]; }
    std::uint64_t& back() noexcept { return (*this)[size_ - 1]; }
    std::uint64_t back() const noexcept { return (*this)[size_ - 1]; }

    void push_back(std::uint64_t key) {
        if (size_ == capacity_) grow(std::size_t{size_} + 1);
        data()[size_++] = key;
    }
    void pop_back() noexcept {
        assert(size_ != 0);
        --size_;
    }
    // Inserts the keys of [first, last) before `at`. The keys must not come from this list.
    template <class ForwardIt>
    iterator insert(const_iterator at, ForwardIt first, ForwardIt last) {
        const auto offset = static_cast<std::size_t>(at - data());
        const auto count = static_cast<std::size_t>(std::distance(first, last));
        if (count == 0) return data() + offset;
        if (size_ + count > capacity_) grow(size_ + count);
        std::uint64_t* const base = data();
        std::memmove(base + offset + count, base + offset, (size_ - offset) * sizeof(std::uint64_t));
        std::copy(first, last, base + offset);
        size_ = static_cast<std::uint32_t>(size_ + count);
        return base + offset;
    }
    iterator erase(const_iterator first, const_iterator last) noexcept {
        std::uint64_t* const base = data();
        const auto from = static_cast<std::size_t>(first - base);
        const auto to = static_cast<std::size_t>(last - base);
        std::memmove(base + from, base + to, (size_ - to) * sizeof(std::uint64_t));
        size_ = static_cast<std::uint32_t>(size_ - (to - from));
        return base + from;
    }
    iterator erase(const_iterator at) noexcept { return erase(at, at + 1); }
    void reserve(std::size_t n) {
        if (n > capacity_) grow(n);
    }
    // Keeps the storage, as std::vector::clear does.
    void clear() noexcept { size_ = 0; }
    void swap(KeyList& other) noexcept {
        std::swap(store_, other.store_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    friend bool operator==(const KeyList& a, const KeyList& b) noexcept {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    template <class ForwardIt>
    void append(ForwardIt first, ForwardIt last) {
        insert(end(), first, last);
    }
    // Room for at least `need` entries, doubling like std::vector so appends stay amortised constant.
    void grow(std::size_t need) {
        constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
        if (need > limit) throw std::length_error("KeyList: too many entries");
        const std::size_t capacity = std::min(limit, std::max(need, std::size_t{capacity_} * 2));
        std::uint64_t* const fresh = std::allocator<std::uint64_t>().allocate(capacity);
        if (size_ != 0) std::memcpy(fresh, data(), size_ * sizeof(std::uint64_t));
        release();
        store_.heap = fresh;
        capacity_ = static_cast<std::uint32_t>(capacity);
    }
    void release() noexcept {
        if (onHeap()) std::allocator<std::uint64_t>().deallocate(store_.heap, capacity_);
    }
    // Back to the empty inline state without freeing (the storage has a new owner).
    void forget() noexcept {
        size_ = 0;
        capacity_ = inlineCapacity;
    }

    union Store {
        std::uint64_t local[inlineCapacity];
        std::uint64_t* heap;
    };
    Store store_{};
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = inlineCapacity;
};

inline void swap(KeyList& a, KeyList& b) noexcept { a.swap(b); }

static_assert(sizeof(KeyList) == 24);

}  // namespace DiduzCore
