#pragma once

// What the tests of the model layer and of the provider adapters share besides the fake server: the
// events of one kind out of a stream, a JSON value from a text, and the message of the error a call
// throws.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "HalyxCore/Domain/JSONValue.hpp"
#include "HalyxCore/Domain/StreamEvent.hpp"
#include "HalyxCore/Errors/HalyxError.hpp"
#include "HalyxCore/tests/support/FakeHTTPServer.hpp"

namespace HalyxTest {

// The events of type T, in stream order.
template <class T>
std::vector<T> only(const std::vector<HalyxCore::StreamEvent>& events) {
    std::vector<T> out;
    for (const auto& e : events)
        if (const auto* x = e.as<T>()) out.push_back(*x);
    return out;
}

// The value of a text the test knows to be valid JSON.
inline HalyxCore::JSONValue json(std::string_view text) { return *HalyxCore::JSONValue::parse(text); }

// The message of the HalyxError that f throws; empty when it throws none.
inline std::string thrownMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const HalyxCore::HalyxError& e) {
        return e.message();
    }
    return "";
}

}  // namespace HalyxTest
