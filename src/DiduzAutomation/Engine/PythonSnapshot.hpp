#pragma once

// A Python script's view of a workbook and the way its writes come back. SnapshotPythonHost answers the
// script's reads from a private copy of the workbook taken before the run, so the live workbook may change
// while the script runs. PythonWritePlan checks every buffered block against the workbook that will be
// written and converts its values, refusing the whole set when any block is wrong; only then are the plans
// applied one by one, so either every write of a run lands or none does.

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzPython/PythonHost.hpp"

namespace DiduzAutomation {

class SnapshotPythonHost final : public DiduzPython::PythonHost {
  public:
    static constexpr std::int64_t maxCellsPerRead = 8'000'000;

    // Over a copy the caller made and no longer touches; `activeSheet` is cut into the sheet indexes.
    SnapshotPythonHost(std::shared_ptr<const DiduzCore::Workbook> workbook, std::int64_t activeSheet, std::string selection);

    DiduzPython::PythonRangeData readRange(const std::optional<std::string>& sheet, const std::string& a1) override;
    std::string activeSheetName() override;
    std::vector<std::string> sheetNames() override;
    std::string selectionA1() override;
    std::string usedRange(const std::optional<std::string>& sheet) override;

  private:
    std::int64_t resolve(const std::optional<std::string>& sheet) const;
    std::shared_ptr<const DiduzCore::Workbook> workbook_;
    std::int64_t active_;
    std::string selection_;
    std::mutex lock_;
};

struct PythonWritePlan {
    // The refusal of a set of writes; the message ends "Nothing was written." What was refused is kept
    // beside it, so that a caller with its own wording (Python Studio) can say it in those words.
    class Problem : public std::runtime_error {
      public:
        enum class Kind { missingSheet, invalidAnchor, doesNotFit, invalidFormula };
        Problem(Kind kind, const std::string& message, std::string subject, std::int64_t rows = 0, std::int64_t columns = 0,
                std::string cell = {})
            : std::runtime_error(message), kind(kind), subject(std::move(subject)), rows(rows), columns(columns), cell(std::move(cell)) {}
        Kind kind;
        // The sheet name, the anchor or the formula text (its first 80 characters), as the script gave it.
        std::string subject;
        std::int64_t rows, columns;
        // The A1 address of the cell an invalid formula was written to.
        std::string cell;
    };

    std::int64_t sheet = 0;
    std::string sheetName;
    DiduzCore::RangeRef range;
    bool formulas = false;
    std::vector<DiduzPython::PythonFormatHint> formats;
    std::vector<std::vector<DiduzCore::CellInput>> cells;

    std::int64_t cellCount() const { return range.count(); }

    // Plans every block in order against `workbook`; blocks without a sheet go to `activeSheet`. Throws
    // Problem; never creates a sheet.
    static std::vector<PythonWritePlan> plan(const std::vector<DiduzPython::PythonWrite>& writes,
                                             const DiduzCore::Workbook& workbook, std::int64_t activeSheet);
    // Writes this plan through the engine (inside the caller's transaction): values, then format hints,
    // leaving date formats in place.
    void apply(DiduzCore::CalcEngine& engine) const;
};

}  // namespace DiduzAutomation
