#pragma once

// Turns the edit journal of one command's engine transaction into a ChangeSet, with the RecalcTracker
// that watched which formulas the recalculation touched. Used on the thread that runs the transaction,
// while the command holds the workbook; neither type locks anything.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DiduzCommands/Core/ChangeSet.hpp"
#include "DiduzCommands/Core/JSONValue.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/EditJournal.hpp"
#include "DiduzCore/Model/SheetObject.hpp"

namespace DiduzCommands {

class RecalcTracker {
  public:
    struct Entry {
        DiduzCore::FormulaPtr formula;
        std::int64_t sheetID = 0;
        std::int64_t row = 0;
        std::int64_t col = 0;
        DiduzCore::Value before;
    };

    // Records the current result of every formula cell not yet recorded.
    void captureAll(DiduzCore::CalcEngine& engine);
    // Records the pending formulas not yet recorded, then runs one pass (all-zero statistics and nothing
    // recorded when nothing is pending).
    DiduzCore::RecalcStats recalculate(DiduzCore::CalcEngine& engine, std::function<bool()> isCancelled);
    // Formula cells whose current result is an error value, over every sheet.
    static std::int64_t errorCount(const DiduzCore::Workbook& workbook);

    // Keyed by the formula record's identity: a replaced formula is a new key.
    std::unordered_map<const DiduzCore::Formula*, Entry> entries;
    std::int64_t evaluated = 0;
    std::int64_t errorsBefore = 0;
    // When set, the builder derives the error count after the change from errorsBefore and the cells the
    // change touched (written or recalculated), instead of walking the workbook. The context sets it when
    // every recalculated formula passes through the tracker (no volatile formulas).
    bool countErrorsIncrementally = false;
};

class ChangeSetBuilder {
  public:
    ChangeSetBuilder() = delete;

    static ChangeSet build(const DiduzCore::EditJournal& journal, const DiduzCore::Workbook& workbook,
                           const RecalcTracker& tracker, std::int64_t cellLimit);
    // The JSON form of a cell value: numbers (null when not finite), texts, booleans, {"error": code},
    // an array as its first item, a lambda as {"error": "#CALC!"}, blank as null.
    static JSONValue json(const DiduzCore::Value& value);

    // The comparisons of journal snapshots, appending to the change set.
    // With `shift`, the rows or columns that the change inserted or deleted, which its reshaped sheet
    // names in its detail ("rowsDeleted": 2) and its summary says ("2 rows deleted").
    static void diffStructure(const DiduzCore::EditJournal::Structure& before,
                              const DiduzCore::EditJournal::Structure& after, ChangeSet& into,
                              const std::optional<DiduzCore::GridShift>& shift = std::nullopt);
    static void diffMeta(const DiduzCore::SheetMeta& before, const DiduzCore::SheetMeta& after,
                         const std::string& sheet, std::int64_t sheetID, ChangeSet& into);
    static void diffObjects(const std::vector<DiduzCore::SheetObject>& before,
                            const std::vector<DiduzCore::SheetObject>& after, const std::string& sheet,
                            std::int64_t sheetID, ChangeSet& into);
    struct Shape {
        std::int64_t count = 0;
        std::optional<DiduzCore::RangeRef> used;
    };
    // Stored cells other than spill cells; the used rectangle of those with content or a formula.
    static Shape shape(const DiduzCore::SheetData& data);

  private:
    static std::int64_t errorsAfter(const DiduzCore::EditJournal& journal, const DiduzCore::Workbook& workbook,
                                    const RecalcTracker& tracker);
};

}  // namespace DiduzCommands
