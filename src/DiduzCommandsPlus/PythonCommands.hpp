#pragma once

// python.environment: the interpreter Python commands run, every usable interpreter found, whether restricted
// mode can be enforced here, whether the caller may ask for unrestricted mode, and the host's Python limits.
// Starts no user code.

#include <mutex>
#include <vector>

#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "DiduzCommandsPlus/Host.hpp"
#include "DiduzPython/PythonModel.hpp"

namespace DiduzCommandsPlus::PythonCommands {

DiduzCommands::DiduzCommandPtr environment(PlusStatePtr state);

// path, version, source, isVirtualEnv and packages of an interpreter.
JSONValue interpreterJSON(const DiduzPython::PythonInterpreter& interpreter);

}  // namespace DiduzCommandsPlus::PythonCommands
