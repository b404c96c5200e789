#pragma once

// The Python commands. python.environment: the interpreter Python commands run, every usable interpreter found, whether restricted
// mode can be enforced here, whether the caller may ask for unrestricted mode, and the host's Python limits.
// Starts no user code.

#include <mutex>
#include <string>
#include <vector>

#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "DiduzCommandsPlus/Host.hpp"
#include "DiduzPython/PythonModel.hpp"

namespace DiduzCommandsPlus::PythonCommands {

DiduzCommands::DiduzCommandPtr environment(PlusStatePtr state);
// python.execute: runs a script on a snapshot of the workbook and applies what it wrote as one undo step.
DiduzCommands::DiduzCommandPtr execute(PlusStatePtr state);
// python.validate: parses and inspects a script statically, in the sandbox, without running it.
DiduzCommands::DiduzCommandPtr validate(PlusStatePtr state);

// The static inspection of a script (imports, signs of files, network, processes, workbook use); throws
// the command errors unsupported (no interpreter, no sandbox), cancelled or internal.
JSONValue analyse(const PlusState& state, const std::string& code, const DiduzCommands::DiduzCommandContext& context);

// path, version, source, isVirtualEnv and packages of an interpreter.
JSONValue interpreterJSON(const DiduzPython::PythonInterpreter& interpreter);

}  // namespace DiduzCommandsPlus::PythonCommands
