#pragma once

// The message a refusal carries, so a test can check both that a call refuses and what it says.

#include <functional>
#include <string>

#include "Statistics/Core/StatError.hpp"

namespace StatisticsTests {

// The StatError's message, or "(no error)" when the call returns normally.
inline std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Statistics::StatError& e) {
        return e.message();
    }
    return "(no error)";
}

}  // namespace StatisticsTests
