#pragma once

// The error a DiduzIO call throws, on the shared thrown().

#include <utility>

#include "DiduzIO/DiduzIOError.hpp"
#include "TestSupport/Thrown.hpp"

namespace DiduzIO::Testing {

// The DiduzIOError that `body` throws; when it throws none, the test fails and an internal error stands in.
template <class F>
DiduzIOError caught(F&& body) {
    return TestSupport::thrown(std::forward<F>(body), DiduzIOError::internalError("none"));
}

}  // namespace DiduzIO::Testing
