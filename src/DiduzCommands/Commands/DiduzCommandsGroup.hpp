#pragma once

// The sheet commands: list, create, rename, delete, duplicate and move the sheets of a workbook, with the
// sheet information object their outputs share. Each command is built once and shared.

#include <optional>
#include <string_view>
#include <vector>

#include "DiduzCommands/Core/CommandContext.hpp"
#include "DiduzCommands/Core/DiduzCommand.hpp"

namespace DiduzCommands::DiduzCommandsGroup {

// sheetId, sheet, index, usedRange (content only; null when none), isHidden, isProtected, isActive.
JSONValue sheetInfo(std::int64_t index, const WorkbookScope& scope);
const CommandSchema& sheetInfoSchema();
// invalid_input (path "$.name") for a name the workbook cannot take; conflict when a sheet other than
// `except` holds it, compared without regard to case.
void checkName(std::string_view name, const DiduzCore::Workbook& workbook, std::optional<std::int64_t> except);

const DiduzCommandPtr& list();
const DiduzCommandPtr& create();
const DiduzCommandPtr& rename();
const DiduzCommandPtr& remove();  // diduz.delete
const DiduzCommandPtr& duplicate();
const DiduzCommandPtr& move();

std::vector<DiduzCommandPtr> all();

}  // namespace DiduzCommands::DiduzCommandsGroup
