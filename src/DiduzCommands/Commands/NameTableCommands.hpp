#pragma once

// The defined-name and table commands (name.list, name.define, name.delete, table.list, table.create) and
// the JSON forms of a defined name and of a table, which workbook.inspect shares.

#include <string_view>
#include <vector>

#include "DiduzCommands/Core/CommandContext.hpp"
#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "DiduzCore/Model/Table.hpp"

namespace DiduzCommands::NameTableCommands {

// Every defined name, hidden ones included, sorted by lower-cased name (Unicode order of the canonical
// forms), then by scope sheet id with the workbook-level name first.
JSONValue namesJSON(const WorkbookScope& scope);
const CommandSchema& nameSchema();
// Starts with a letter, "_" or "\"; letters, marks, numbers, "_", "." and "\" only; not a cell or range
// address; not TRUE, FALSE, R or C.
bool isValidName(std::string_view text);

JSONValue tableJSON(const DiduzCore::TableDef& table, std::int64_t sheet, const WorkbookScope& scope);
const CommandSchema& tableSchema();

const DiduzCommandPtr& nameList();
const DiduzCommandPtr& nameDefine();
const DiduzCommandPtr& nameDelete();
const DiduzCommandPtr& tableList();
const DiduzCommandPtr& tableCreate();

std::vector<DiduzCommandPtr> all();

}  // namespace DiduzCommands::NameTableCommands
