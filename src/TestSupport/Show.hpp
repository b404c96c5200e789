#pragma once

// The text a failure message shows for a value.

#include <string>

#include "DiduzCore/Model/Value.hpp"

namespace TestSupport {

// "<blank>" for a blank, text in double quotes (so that "1" and 1 differ), a number in the shortest form that
// reads back as the same double (so that two numbers a tolerance rejects never look alike), an array as
// {a,b;c,d} with its items shown the same way, and anything else as its description.
std::string show(const DiduzCore::Value& v);

}  // namespace TestSupport
