#pragma once

// The workbook commands: list and inspect open workbooks, create, open and close them, save and export
// them, and recalculate them; with the JSON forms they share (the workbook information object, the
// opened-workbook object and compatibility issues). All but the audit are asynchronous commands working
// through the context's directory and handles.

#include <string>
#include <vector>

#include "DiduzCommands/Core/CommandContext.hpp"
#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "DiduzIO/CompatibilityIssue.hpp"

namespace DiduzCommands::WorkbookCommands {

const std::vector<CommandSchema::Property>& infoProperties();
// The nine members workbook ... redoLabel; callers add changedOnDisk when the information has it.
JSONValue baseInfoJSON(const WorkbookInfo& info);
// The information object of the handle, its sheets (sheetId, sheet) and the members of `extra`.
JSONValue opened(WorkbookHandle& handle, const JSONValue& extra);
// The writable formats in format order: zelksheet, xlsx, xlsm, csv, tsv, ods, json, jsonl.
const std::vector<std::string>& formatNames();
const CommandSchema& issuesSchema();
// The first 200 issues as {severity, feature, detail, location (or null)}.
JSONValue issuesJSON(const std::vector<DiduzIO::CompatibilityIssue>& issues);

const DiduzCommandPtr& list();
const DiduzCommandPtr& inspect();
const DiduzCommandPtr& create();
const DiduzCommandPtr& open();
const DiduzCommandPtr& close();
const DiduzCommandPtr& save();
const DiduzCommandPtr& recalculate();
const DiduzCommandPtr& audit();
const DiduzCommandPtr& exportCopy();  // workbook.export

std::vector<DiduzCommandPtr> all();

}  // namespace DiduzCommands::WorkbookCommands
