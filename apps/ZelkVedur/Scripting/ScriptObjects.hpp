#pragma once

// What scripts see of the application: the open workbooks of the command centre's directory with their
// sheets, and the ids of the registered commands. Each read builds fresh JSON from the live workbooks;
// nothing is cached. Main thread (the sessions belong to it).
//
// A workbook: {"id", "name", "path" (empty without a file), "revision" (as commands see it), "sheets"}.
// A sheet: {"name", "index" (its position counted from 1), "usedRange" (the A1 text of the cells with a
// value or formula; empty when none), "isHidden", "isProtected"}.

#include <string>
#include <vector>

#include "DiduzHost/CommandCenter.hpp"

namespace ZelkVedur::Scripting::ScriptObjects {

DiduzCommands::JSONValue workbook(const DiduzHost::SessionWorkbookHandle& handle);
// In registration order.
DiduzCommands::JSONValue workbooks(const DiduzHost::AppWorkbookDirectory& directory);
DiduzCommands::JSONValue sheets(const DiduzHost::SessionWorkbookHandle& handle);
// Sorted in ascending text order: the ids the run-command script command accepts.
std::vector<std::string> commandNames(const DiduzCommands::DiduzCommandRegistry& registry);

}  // namespace ZelkVedur::Scripting::ScriptObjects
