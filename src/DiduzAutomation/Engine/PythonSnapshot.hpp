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
    // The refusal of a set of writes; the message ends "Nothing was written."
    class Problem : public std::runtime_error {
      public:
        using std::runtime_error::runtime_error;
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
