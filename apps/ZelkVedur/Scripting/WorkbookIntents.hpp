#pragma once

// The five workbook actions ("Read Range", "Write Range", "Evaluate Formula", "Run Analysis", "Create
// Chart") and the open-workbook entity through which a caller names one of the open workbooks. Each action
// builds the input of one engine command from plain parameter values, runs it as the shortcuts actor in
// commit mode and hands back exactly one text. Building is pure; choosing the front workbook and the
// entity queries read the command centre's directory, so they run on the main thread; running a request
// blocks, so it runs on a worker thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzHost/CommandCenter.hpp"

namespace ZelkVedur::Scripting {

using DiduzCommands::CommandActor;
using DiduzCommands::CommandRequest;
using DiduzCommands::DiduzCommandError;
using DiduzCommands::DiduzCommandResult;
using DiduzCommands::JSONValue;

// The one error of the actions: the message is what the caller shows. The code is kept for the bus
// error's name (the command error's code, or what the action's own check stands for).
class IntentError : public std::runtime_error {
  public:
    IntentError(DiduzCommandError::Code code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    DiduzCommandError::Code code() const noexcept { return code_; }
    std::string message() const { return what(); }

  private:
    DiduzCommandError::Code code_;
};

enum class AnalysisKind : std::uint8_t { describe, regression };
// "describe" or "regression".
std::optional<AnalysisKind> analysisKindFromString(std::string_view text);

struct OpenWorkbookEntity {
    std::string id;    // the id under which the command centre's directory knows the workbook
    std::string name;  // the document's display name when the entity was made
    friend bool operator==(const OpenWorkbookEntity&, const OpenWorkbookEntity&) = default;
};

struct IntentPlan {
    std::string command;
    JSONValue::Object input;
    // The action's text from the command's result.
    std::function<std::string(const DiduzCommandResult&)> result;
};

namespace WorkbookIntents {

inline constexpr const char* noWorkbookMessage = "No workbook is open in Zelk Vedur.";

// The optional texts below count as absent when blank (IntentText::optional).
IntentPlan readRange(const std::string& range, const std::optional<std::string>& sheet);
// The value is a block when it holds a tab or a line feed: lines split at line feeds, cells at tabs,
// short rows padded with nulls; a block larger than one cell goes to the range's top-left cell.
IntentPlan writeRange(const std::string& range, const std::string& value,
                      const std::optional<std::string>& sheet);
IntentPlan evaluateFormula(const std::string& formula, const std::optional<std::string>& sheet);
// Throws IntentError(invalid_input) "A regression needs the regressors range." for a regression without
// regressors, before any workbook is chosen.
IntentPlan runAnalysis(AnalysisKind kind, const std::string& range,
                       const std::optional<std::string>& regressors, bool hasHeader,
                       const std::optional<std::string>& output);
IntentPlan createChart(const std::string& range, const std::optional<std::string>& kind,
                       const std::optional<std::string>& chartTitle, const std::optional<std::string>& sheet);

// Main thread: the entity's id when one is given (whether it is still open is the command's to find),
// else the front workbook; with neither, IntentError(workbook_not_found) noWorkbookMessage.
std::string targetWorkbook(const std::optional<std::string>& entity,
                           const std::function<std::optional<std::string>()>& frontWorkbook);
// The request of a plan for the workbook, in commit mode.
CommandRequest request(const IntentPlan& plan, const std::string& workbook, const CommandActor& actor);
// Worker thread: runs the request and answers the action's text; a command error becomes an IntentError
// with the command error's code and message.
std::string run(const IntentPlan& plan, CommandRequest request, const DiduzHost::CommandRunner& runner);

// Main thread: the entities of the open workbooks in registration order; with ids, only those whose id is
// among them (each once, unknown ids dropped); without, all of them.
std::vector<OpenWorkbookEntity> entities(const DiduzHost::AppWorkbookDirectory& directory,
                                         const std::optional<std::vector<std::string>>& ids);

}  // namespace WorkbookIntents

}  // namespace ZelkVedur::Scripting
