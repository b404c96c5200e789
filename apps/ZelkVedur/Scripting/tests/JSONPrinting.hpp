#pragma once

// Failed expectations show JSON values as their text.

#include <ostream>

#include "DiduzCommands/Core/JSONValue.hpp"

namespace DiduzCommands {
inline void PrintTo(const JSONValue& value, std::ostream* os) {
    *os << value.text();
}
}  // namespace DiduzCommands
