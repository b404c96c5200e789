#pragma once

// The state one workflow run carries from step to step: the workbook and its calculation engine, the
// variables, the results so far, the staged outputs and the data engine made on first use. Every step
// resolves sheets, ranges, columns and paths through it, so that all steps share one set of rules and
// messages. Used by one run at a time on the run's thread; the cancel flag is the only shared part.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DiduzAutomation/Engine/Host.hpp"
#include "DiduzAutomation/Engine/OutputStage.hpp"
#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "DiduzAutomation/Model/WorkflowRun.hpp"
#include "DiduzAutomation/Model/WorkflowVariables.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzIO/PreservedParts.hpp"

namespace DiduzData {
class DataEngine;
}

namespace DiduzAutomation {

// A range text such as Data!A1:C20, 'My sheet'!A:C, Data!* or A1:B2 (the active sheet).
struct SheetRangeText {
    std::optional<std::string> sheet;
    std::optional<DiduzCore::RangeRef> range;  // absent: the sheet's used area
    static std::optional<SheetRangeText> parse(std::string_view text);
    // Nothing when acceptable (a text holding "{{" always is), else the message.
    static std::optional<std::string> problem(std::string_view text);
    friend bool operator==(const SheetRangeText&, const SheetRangeText&) = default;
};

// The most cells a step rectangle may cover (Fill formula, Format range, Clean data, Sort range).
inline constexpr std::int64_t maxStepCells = 2'000'000;

class RunContext {
  public:
    RunContext(WorkflowHostPtr host, CancelFlagPtr cancel, WorkflowVariables::Values variables);
    ~RunContext();
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    const WorkflowHost& host() const { return *host_; }
    CancelFlag& cancel() const { return *cancel_; }
    OutputStage& stage() { return stage_; }
    const DiduzCore::InputParser& parser() const { return parser_; }

    DiduzCore::WorkbookPtr workbook;
    std::shared_ptr<DiduzCore::CalcEngine> calc;
    std::optional<DiduzIO::PreservedParts> preserved;
    std::optional<std::filesystem::path> workbookURL;
    WorkflowVariables::Values variables;
    std::vector<StepResult> results;
    std::optional<std::string> iteration;

    // Replaces the workbook (one sheet "Sheet1" for a workbook without sheets) and makes its engine;
    // writes the "workbook" variable.
    void adopt(DiduzCore::WorkbookPtr book, std::optional<std::filesystem::path> url,
               std::optional<DiduzIO::PreservedParts> parts, bool trustCachedValues);
    // Throws the no-workbook failure when the run has none.
    void requireWorkbook() const;
    std::int64_t sheetIndex(const std::string& name, bool create);
    std::pair<std::int64_t, DiduzCore::RangeRef> range(const std::string& text);
    // As range, refusing a rectangle of more than maxStepCells cells.
    std::pair<std::int64_t, DiduzCore::RangeRef> boundedRange(const std::string& text);
    std::string describe(std::int64_t sheet, const DiduzCore::RangeRef& range) const;
    StepOutput publish(const DiduzCore::RangeRef& range, std::int64_t sheet);
    // Recalculates pending work under the cancel flag; throws the cancelled failure.
    void settle();
    std::int64_t column(const std::string& text, const DiduzCore::RangeRef& range, std::int64_t sheet, bool hasHeader);
    std::filesystem::path readURL(const std::string& text, const std::string& label, bool wantsFolder);
    // (staged, final)
    std::pair<std::filesystem::path, std::filesystem::path> writeURL(const std::string& text, const std::string& label);
    // The run's data engine, created on first use; its interrupt is hooked to the cancel flag.
    DiduzData::DataEngine& data();
    // The name under which the run's data engine holds the dataset `name`, letter case aside, as the check
    // before the run compares dataset names; `name` itself when no dataset has it in any case, so that the
    // lookup fails with the data engine's own message.
    std::string datasetName(const std::string& name);
    // Unhooks and drops the data engine (waits for a running interrupt of it).
    void releaseData();
    // Throws the cancelled failure when the flag is set.
    void checkCancelled() const;

  private:
    WorkflowHostPtr host_;
    CancelFlagPtr cancel_;
    OutputStage stage_;
    const DiduzCore::InputParser& parser_;
    std::shared_ptr<DiduzData::DataEngine> dataEngine_;
    std::optional<CancelFlag::HookID> dataHook_;
    // The sheet name describe() last quoted, and its quoted form: steps mostly name the same sheet.
    mutable std::string describedName_, describedQuoted_;
};

// "No workbook is open at this point. …"
WorkflowError noWorkbook();
// "s" unless n is 1.
inline const char* plural(std::int64_t n) { return n == 1 ? "" : "s"; }
// Spaces and tabs trimmed at both ends.
std::string trimBlanks(std::string_view text);
// The cell of a text with blanks trimmed and "$" removed, when the whole text is one cell reference.
std::optional<DiduzCore::CellRef> parseWholeCell(std::string_view text);

}  // namespace DiduzAutomation
