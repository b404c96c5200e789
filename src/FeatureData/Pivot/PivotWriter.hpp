#pragma once

// Puts a computed pivot grid into a worksheet and keeps the pivot's sheet object in step with it: one
// undoable step that refuses to overwrite the user's cells and refuses grids that do not fit.
//
// Which cells a refresh may overwrite: those of the pivot's previous output that still hold what the
// last write put there. The payload's anchor and size follow rows and columns inserted or deleted around
// the pivot (PivotAnchors keeps them), and when the controller knows the grid it last wrote, a cell of
// the old rectangle whose content differs from that grid counts as the user's and blocks the write.
//
// Main thread only.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/SheetObject.hpp"
#include "DiduzData/Pivot/PivotEngine.hpp"
#include "FeatureData/Pivot/PivotPayload.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzCore {
class Sheet;
}
namespace DiduzUI {
class WorkbookSession;
}

namespace FeatureData {

class PivotWriteError : public std::runtime_error {
  public:
    enum class Kind { wouldOverwrite, exceedsSheet, empty, objectMissing };
    static PivotWriteError wouldOverwrite(DiduzCore::CellRef first, std::int64_t count, DiduzCore::RangeRef target);
    static PivotWriteError exceedsSheet(std::int64_t rows, std::int64_t columns, DiduzCore::CellRef anchor);
    static PivotWriteError empty();
    static PivotWriteError objectMissing();
    Kind kind() const { return kind_; }

  private:
    PivotWriteError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

namespace PivotWriter {

inline constexpr double handleSize = 16;

struct Found {
    DiduzCore::SheetObject object;
    PivotPayload payload;
};

// The grid a pivot's last write put at its anchor, to tell the pivot's own cells from the user's.
struct LastWrite {
    DiduzCore::CellRef anchor;
    std::vector<std::vector<DiduzCore::Value>> cells;
};

// The blocking cells of `target`: stored cells with a formula or a value, except those of `previous`
// that still hold what `last` wrote there (all of `previous` when `last` is not known).
std::optional<std::pair<DiduzCore::CellRef, std::int64_t>> conflicts(const DiduzCore::Sheet& sheet,
                                                                     const DiduzCore::RangeRef& target,
                                                                     const std::optional<DiduzCore::RangeRef>& previous,
                                                                     const LastWrite* last = nullptr);
std::pair<double, double> handleFrame(DiduzCore::CellRef anchor, const DiduzCore::Sheet& sheet);
std::vector<Found> pivots(const DiduzCore::Sheet& sheet);
std::optional<Found> pivot(DiduzCore::CellRef cell, const DiduzCore::Sheet& sheet);

// Writes the grid at the payload's anchor (on a new sheet after `sheetIndex` when `newSheetName` is
// given) as one step named `label`, and answers the pivot's object as stored. The same step widens the
// grid's columns whose shown values would not fit (never narrowing one). Throws PivotWriteError before
// anything changes.
DiduzCore::SheetObject write(const DiduzData::Pivot::PivotGrid& grid, PivotPayload payload,
                             std::optional<Platform::Uuid> objectID, DiduzUI::WorkbookSession& session,
                             std::int64_t sheetIndex, std::optional<std::string> newSheetName, const std::string& label,
                             const LastWrite* last = nullptr);
// Removes a pivot as one step "Delete Pivot Table", clearing its output first when asked. Never fails.
void remove(const Platform::Uuid& objectID, DiduzUI::WorkbookSession& session, std::int64_t sheetIndex, bool clearOutput);

}  // namespace PivotWriter

}  // namespace FeatureData
