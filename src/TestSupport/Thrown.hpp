#pragma once

// The error a call throws, for tests that check which error and what it says.

#include <gtest/gtest.h>

#include <utility>

namespace TestSupport {

// The exception of type E that `body` throws. When it throws none, the test fails and `none` stands in, so
// that the caller's comparisons still run; an exception of another type passes through.
template <class E, class F>
E thrown(F&& body, E none) {
    try {
        std::forward<F>(body)();
    } catch (const E& e) {
        return e;
    }
    ADD_FAILURE() << "the call threw nothing of the expected type";
    return none;
}

}  // namespace TestSupport
