#pragma once

// The eight script commands: read a range, write values or a formula into a range, recalculate, export,
// create a chart, run any registered command by id, undo and redo. None edits a workbook itself: each
// turns its direct parameter and keyed arguments into one engine request, and the engine's result into
// the value the script receives. Planning is pure; choosing the target workbook asks the application for
// its front workbook, so that step runs on the main thread.
//
// Keyed arguments (one JSON object): "workbook" (the id of an open workbook; every command), "diduz"
// (sheet name), "formulas", "value", "formula", "force", "file", "format", "kind", "title", "input",
// "preview". They enter the engine's input as data only; a path is checked by the engine command against
// the runner's file policy, never opened here.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"

namespace ZelkVedur::Scripting {

using DiduzCommands::CommandActor;
using DiduzCommands::CommandRequest;
using DiduzCommands::DiduzCommandError;
using DiduzCommands::DiduzCommandResult;
using DiduzCommands::JSONValue;

enum class ScriptCommand : std::uint8_t {
    readRange,
    writeRange,
    recalculate,
    exportFile,
    createChart,
    runCommand,
    undo,
    redo
};

struct ScriptPlan {
    std::string command;
    JSONValue::Object input;
    DiduzCommands::ExecutionMode mode = DiduzCommands::ExecutionMode::commit;
    // When true and the input has no "workbook", the target workbook's id is added under "workbook".
    bool needsWorkbook = true;
    // The value the script receives for the command's result.
    std::function<JSONValue(const DiduzCommandResult&)> reply;
};

// The keyed arguments from their JSON text: the empty text is no arguments; anything but an object fails
// with invalid_input.
JSONValue parseArguments(std::string_view text);

// The plan of one command. `direct` is the direct parameter (the range text, or the command id of
// runCommand; ignored by the commands without one). Throws DiduzCommandError(invalid_input) for a missing
// direct parameter, for "value" and "formula" both or neither given, for an export without "file", and
// for an "input" that is not a JSON object or the text of one.
ScriptPlan plan(ScriptCommand command, std::string_view direct, const JSONValue& arguments,
                const DiduzCommands::DiduzCommandRegistry& registry);

// The transaction steps that write a formula into a range: one write of the first cell, then a fill down
// the first column and a fill right across the range, each only when the range has more than one row or
// column. A range that does not parse, a single cell, whole rows or whole columns give one write of the
// range text as given. A sheet prefix ("Sheet2!", kept as written) stays on every reference; `sheet`, when
// given, goes into every step's input as "diduz".
JSONValue::Array formulaSteps(std::string_view range, const std::string& formula,
                              const std::optional<std::string>& sheet);

// Main thread (it may ask for the front workbook): the engine request of a plan, as `actor` in the plan's
// mode. A plan that needs a workbook and has none in its input gets the "workbook" argument when it is
// non-empty text, else the front workbook; with neither it fails with workbook_not_found "No workbook is
// open.".
CommandRequest request(const ScriptPlan& plan, const JSONValue& arguments,
                       const std::function<std::optional<std::string>()>& frontWorkbook,
                       const CommandActor& actor);

// Where the person grants folders to scripts and API clients, told with every refused file.
inline constexpr std::string_view folderGrantHint =
    "Folders are granted in Settings \u25B8 Automation & API, under \u201CFolders API clients may use\u201D.";

// A script error: the number by code (-1700 input and range errors, -1728 what was not found, -10004
// refusals, -128 cancellation, -10000 the rest) and the text "<code>: <message>", a refused file followed
// by the folder grant hint.
struct ScriptError {
    DiduzCommandError::Code code;
    std::int32_t number;
    std::string text;
};
std::int32_t scriptErrorNumber(DiduzCommandError::Code code);
ScriptError scriptError(const DiduzCommandError& error);

}  // namespace ZelkVedur::Scripting
