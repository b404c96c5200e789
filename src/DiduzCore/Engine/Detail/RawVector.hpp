#pragma once

// A vector whose new elements are default-initialised: for values of plain types, left as the allocator
// gives them, to be written by whoever fills them. The large arrays of a pass's plan are filled on
// several threads; made with std::vector they were first cleared on one thread, which for the tens of
// megabytes of 1,200,000 formulas also took every page fault there (20-28 ms of a 200 ms pass).

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace DiduzCore::Detail {

template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T>
using RawVector = std::vector<T, DefaultInitAllocator<T>>;

}  // namespace DiduzCore::Detail
