#pragma once

// Expression nodes and formula records carved out of large blocks, for a thread that builds
// millions of them at once (a loader): the system allocator is then asked for memory a block at a
// time instead of a node at a time (each small request of a fresh thread can grow its heap by a
// page, and those growths serialise all threads of the process).
//
// A block is aligned to its size, so the block of any node follows from the node's address; it
// counts the nodes it holds plus one while a NodeBlocks still carves from it, and goes back to the
// system allocator when the count reaches zero. Nodes are freed on any thread. A block stays as
// long as one of its nodes does.
//
// A NodeBlocks also remembers the leaves (numbers, booleans, references) its thread built lately, so that
// the same leaf in the next formulas is shared instead of built again: a column of formulas repeats its
// constants and absolute ranges in every row, and the formulas of one row read the same cells.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>

namespace DiduzCore {

class NodeBlocks {
  public:
    static constexpr std::size_t blockSize = std::size_t{1} << 18;

    NodeBlocks() = default;
    NodeBlocks(const NodeBlocks&) = delete;
    NodeBlocks& operator=(const NodeBlocks&) = delete;
    ~NodeBlocks() {
        dropLeaves(leaves_);
        release(block_);
    }

    // The leaves built lately (defined with the expression nodes, in AST.cpp); made on first use.
    struct RecentLeaves;
    RecentLeaves& recentLeaves();

    // Room for `size` bytes aligned to `align` (at most the alignment of max_align_t).
    void* allocate(std::size_t size, std::size_t align) {
        if (size > blockSize / 4) return newLarge(size);
        std::size_t at = (used_ + align - 1) & ~(align - 1);
        if (!block_ || at + size > blockSize) {
            release(block_);
            block_ = newBlock();
            at = (sizeof(Header) + align - 1) & ~(align - 1);
        }
        used_ = at + size;
        block_->refs.fetch_add(1, std::memory_order_relaxed);
        return reinterpret_cast<std::byte*>(block_) + at;
    }

    // Gives back room that allocate() gave.
    static void deallocate(void* p, std::size_t size) noexcept {
        if (size > blockSize / 4) {
            std::free(p);
            return;
        }
        auto* h = reinterpret_cast<Header*>(reinterpret_cast<std::uintptr_t>(p) & ~(blockSize - 1));
        release(h);
    }

    // While a Scope lives, the expression nodes built on its thread come from `blocks`.
    class Scope {
      public:
        explicit Scope(NodeBlocks& blocks) noexcept : previous_(current_) { current_ = &blocks; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope() { current_ = previous_; }

      private:
        NodeBlocks* previous_;
    };
    // The blocks of the innermost Scope of this thread, or null.
    static NodeBlocks* current() noexcept { return current_; }

    // The allocator of std::allocate_shared over the blocks of the innermost Scope (it holds no
    // state, so a shared record carries nothing for it); allocating needs a Scope.
    template <class T>
    struct Allocator {
        using value_type = T;

        Allocator() noexcept = default;
        template <class U>
        Allocator(const Allocator<U>&) noexcept {}
        T* allocate(std::size_t n) {
            static_assert(alignof(T) <= alignof(std::max_align_t));
            NodeBlocks* blocks = current();
            if (!blocks) throw std::logic_error("NodeBlocks::Allocator used outside a scope");
            return static_cast<T*>(blocks->allocate(n * sizeof(T), alignof(T)));
        }
        void deallocate(T* p, std::size_t n) noexcept { NodeBlocks::deallocate(p, n * sizeof(T)); }
        template <class U>
        bool operator==(const Allocator<U>&) const noexcept {
            return true;  // any block frees any node
        }
    };

  private:
    struct Header {
        std::atomic<std::size_t> refs{1};
    };

    static Header* newBlock() {
        void* p = std::aligned_alloc(blockSize, blockSize);
        if (!p) throw std::bad_alloc();
        return new (p) Header();
    }
    static void* newLarge(std::size_t size) {
        void* p = std::malloc(size);
        if (!p) throw std::bad_alloc();
        return p;
    }
    static void release(Header* h) noexcept {
        if (h && h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            h->~Header();
            std::free(h);
        }
    }

    static void dropLeaves(RecentLeaves* leaves) noexcept;

    static inline constinit thread_local NodeBlocks* current_ = nullptr;

    Header* block_ = nullptr;
    std::size_t used_ = 0;
    RecentLeaves* leaves_ = nullptr;
};

}  // namespace DiduzCore
