#pragma once

// Storage for the large arrays a build of the graph keeps for a while (the one-cell precedents its batches
// list until the graph takes them, the count of their cells): each block is a mapping of its own, unmapped
// when the storage is cleared, so that the tens of megabytes they hold go back to the system at once. From
// the allocator's heap they stayed with the process, where the recalculation's threads did not use them
// again (28 MB more at the peak of a run over 1,200,000 formulas).

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace DiduzCore::Detail {

template <class T>
class MappedBlocks {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

  public:
    MappedBlocks() = default;
    MappedBlocks(const MappedBlocks&) = delete;
    MappedBlocks& operator=(const MappedBlocks&) = delete;
    // The blocks move with the storage; the storage moved from holds none.
    MappedBlocks(MappedBlocks&& other) noexcept : blocks_(std::move(other.blocks_)) { other.blocks_.clear(); }
    MappedBlocks& operator=(MappedBlocks&&) = delete;
    ~MappedBlocks() { clear(); }

    // Room for `n` values, uninitialised, valid until clear().
    T* take(std::size_t n) {
        if (n == 0) return nullptr;
        const std::size_t bytes = n * sizeof(T);
        blocks_.reserve(blocks_.size() + 1);
        void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) throw std::bad_alloc();
        blocks_.push_back({at, bytes});
        return static_cast<T*>(at);
    }
    // Unmaps every block.
    void clear() noexcept {
        for (const Block& b : blocks_) ::munmap(b.at, b.bytes);
        blocks_.clear();
    }

  private:
    struct Block {
        void* at;
        std::size_t bytes;
    };
    std::vector<Block> blocks_;
};

}  // namespace DiduzCore::Detail
