#pragma once

// The ten command scripts that ship with the application. A script is offered only when every command it
// names is registered (the PDF export comes with the extra commands; the analysis and chart commands with
// theirs). Fixed ids and time stamp, so they are the same in every installation.

#include <string>
#include <vector>

#include "AutomationConsole/CommandScript.hpp"
#include "DiduzCommands/Core/DiduzCommand.hpp"

namespace AutomationConsole::BuiltInScripts {

// 2026-11-18 11:06:40 UTC.
WallTime epoch();
// "0A11C0DE-0000-4000-8000-" and n in twelve digits, n = 1…10.
Platform::Uuid idOf(int n);

const std::vector<CommandScript>& all();
std::vector<CommandScript> available(const DiduzCommands::DiduzCommandRegistry& registry);
bool supportsPDFExport(const DiduzCommands::DiduzCommandRegistry& registry);
bool isBuiltIn(const Platform::Uuid& id);

// The Model sheet's rows of the financial model script, as compact JSON.
std::string modelMatrix(int years);

}  // namespace AutomationConsole::BuiltInScripts
