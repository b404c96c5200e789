#pragma once

// A name or path as the module's messages show it: between curly double quotes.

#include <string>

namespace LocalModelRuntime::Detail {

// Takes the string itself, so that it is preferred over std::quoted, which argument lookup also finds.
inline std::string quoted(const std::string& s) { return "\u201c" + s + "\u201d"; }

}  // namespace LocalModelRuntime::Detail
