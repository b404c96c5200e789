#pragma once

// The step handlers of the workflow engine. Each takes its step (settings already substituted) and the
// run context and returns the outcome, or throws WorkflowError (or the reader's, data engine's or pivot
// engine's own error, whose message the engine reports unchanged).

#include <string>
#include <string_view>
#include <vector>

#include "DiduzAutomation/Engine/RunContext.hpp"
#include "DiduzAutomation/Engine/WorkflowEngine.hpp"
#include "DiduzAutomation/Model/Workflow.hpp"
#include "DiduzData/Engine/DataValue.hpp"

namespace DiduzAutomation::Steps {

// Typed reads of a step's settings members; a missing member reads as its empty value.
class Settings {
  public:
    explicit Settings(const WorkflowStep& step) : step_(step) {}
    std::string text(std::string_view name) const;
    // As text, without a copy: valid while the step lives.
    std::string_view view(std::string_view name) const;
    bool flag(std::string_view name) const;
    double number(std::string_view name) const;
    std::vector<std::string> list(std::string_view name) const;
    const JSONValue* member(std::string_view name) const { return step_.member(name); }
    // A text member of a nested object ("output.kind").
    std::string nested(std::string_view object, std::string_view name) const;

  private:
    const WorkflowStep& step_;
};

StepOutcome openWorkbook(const Settings& s, RunContext& ctx);
StepOutcome newWorkbook(const Settings& s, RunContext& ctx);
StepOutcome importFile(const Settings& s, RunContext& ctx);

StepOutcome setCell(const Settings& s, RunContext& ctx);
StepOutcome fillFormula(const Settings& s, RunContext& ctx);
StepOutcome sortRange(const Settings& s, RunContext& ctx);
StepOutcome formatRange(const Settings& s, RunContext& ctx);
StepOutcome renameSheet(const Settings& s, RunContext& ctx);
StepOutcome addSheet(const Settings& s, RunContext& ctx);
StepOutcome deleteSheet(const Settings& s, RunContext& ctx);
// Reports its progress as detail lines ("120 of 4000 formulas") through the run's callback.
StepOutcome recalculate(const Settings& s, RunContext& ctx, const std::vector<std::int64_t>& path, const LoopState& state);

StepOutcome cleanRange(const Settings& s, RunContext& ctx);

StepOutcome importDataset(const Settings& s, RunContext& ctx);
StepOutcome rangeToDataset(const Settings& s, RunContext& ctx);
StepOutcome runSQL(const Settings& s, RunContext& ctx);
StepOutcome runTransform(const Settings& s, RunContext& ctx);
StepOutcome createPivot(const Settings& s, RunContext& ctx);
StepOutcome createChart(const Settings& s, RunContext& ctx);

StepOutcome validate(const Settings& s, RunContext& ctx);

StepOutcome exportFile(const Settings& s, RunContext& ctx);
StepOutcome exportPDF(const Settings& s, RunContext& ctx);
StepOutcome exportChart(const Settings& s, RunContext& ctx);
StepOutcome saveWorkbook(const Settings& s, RunContext& ctx);

StepOutcome runPython(const Settings& s, RunContext& ctx);

// The SQL of a Run SQL query step with its references bound (the engine substitutes every other member).
StepOutcome deliver(const std::string& sql, const std::vector<DiduzData::DataValue>& parameters, const Settings& s,
                    RunContext& ctx);

// The formula counts and error cells of a workbook.
namespace WorkbookFacts {
struct Counts {
    std::int64_t formulas = 0, errors = 0;
};
Counts formulaCounts(const DiduzCore::Workbook& workbook);
std::vector<std::pair<std::string, std::string>> errorCells(const DiduzCore::Workbook& workbook,
                                                            std::optional<std::pair<std::int64_t, DiduzCore::RangeRef>> area,
                                                            std::size_t limit);
}  // namespace WorkbookFacts

}  // namespace DiduzAutomation::Steps
