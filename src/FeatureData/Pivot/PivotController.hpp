#pragma once

// The per-workbook controller of pivot tables: the edits not yet written (drafts), the source columns
// of each pivot, the last computed result, the last error text and the running or scheduled
// recomputation. It turns a definition into sheet output (load the source when needed, compute, render,
// write as one undoable step), creates and deletes pivots and drills into the rows behind a value cell.
//
// Each recomputation is an item of the data workspace. A newer edit of the same pivot cancels that
// pivot's item only (a queued one is dropped, a running one interrupted); a pivot interrupted for any
// other reason is scheduled again. Range sources are copied on the main thread into a snapshot that the
// job loads (RangeSnapshot), so no job waits for the main thread.
//
// Maps are keyed by the id of the pivot's sheet object. Main thread only.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DiduzData/Pivot/PivotEngine.hpp"
#include "FeatureData/Core/DataWorkspace.hpp"
#include "FeatureData/Core/SheetWriter.hpp"
#include "FeatureData/Pivot/PivotPayload.hpp"
#include "FeatureData/Pivot/PivotWriter.hpp"

namespace FeatureData {

struct PivotDestination {
    std::optional<DiduzCore::CellRef> cell;  // none: a new sheet
    static PivotDestination newSheet() { return {}; }
    static PivotDestination at(DiduzCore::CellRef c) { return {c}; }
};

class PivotController : public std::enable_shared_from_this<PivotController> {
  public:
    using Spec = DiduzData::Pivot::PivotSpec;
    struct Computed {
        DiduzData::Pivot::PivotResult result;
        DiduzData::Pivot::PivotGrid grid;
    };
    struct Located {
        std::int64_t sheetIndex;
        DiduzCore::SheetObject object;
        PivotPayload payload;
    };
    // Drill-down rows beyond this are refused.
    static constexpr std::int64_t detailCellBudget = 2'000'000;

    static std::shared_ptr<PivotController> of(DiduzUI::WorkbookSession& session);
    explicit PivotController(std::weak_ptr<DataWorkspace> workspace) : workspace_(std::move(workspace)) {}

    DiduzUI::Signal<> changed;
    std::map<Platform::Uuid, Spec> drafts;
    std::map<Platform::Uuid, std::string> errors;
    std::set<Platform::Uuid> computing;
    std::map<Platform::Uuid, std::vector<DiduzData::ColumnInfo>> fields;
    std::map<Platform::Uuid, Computed> computed;
    std::chrono::milliseconds debounce{220};

    std::optional<Spec> spec(const DiduzCore::SheetObject& object) const;
    std::optional<Located> locate(const Platform::Uuid& id) const;
    // Applies the change to the current definition as a draft and schedules its recomputation.
    void edit(const Platform::Uuid& id, const std::function<void(Spec&)>& change);
    void discardDraft(const Platform::Uuid& id);
    void loadFields(const Platform::Uuid& id);
    void refresh(const Platform::Uuid& id) { schedule(id, true, std::chrono::milliseconds(0)); }
    // Once every pivot it scheduled has ended (written, failed, or deleted meanwhile), `finished` receives
    // the error texts of those that failed, in workbook order; a newer edit of a pivot takes over its place.
    void refreshAll(std::function<void(std::vector<std::string> failures)> finished = {});
    void remove(const Platform::Uuid& id, bool clearOutput);
    std::string uniquePivotName() const;
    static std::pair<std::vector<DiduzData::Pivot::PivotField>, std::vector<DiduzData::Pivot::PivotValue>> suggestedLayout(
        const std::vector<DiduzData::ColumnInfo>& columns);

    // Computes on the work queue; answers the workspace item (nothing when it failed before queuing).
    std::optional<Platform::Uuid> compute(const Spec& spec, std::optional<Platform::Uuid> objectID, bool reloadSource,
                                          Done<Computed> done);
    // Creates and writes a new pivot; the target sheet is the active one at the call.
    void create(const DiduzData::Pivot::PivotSource& source, const PivotDestination& destination, std::optional<Spec> spec,
                Done<DiduzCore::SheetObject> done);
    // Writes the source rows behind the active cell's value to a new sheet "Details".
    void showDetails(Done<SheetWriter::Written> done);

    bool isIdle() const { return computing.empty() && timers_.empty(); }

  private:
    struct Pending {
        std::optional<Platform::Uuid> item;  // the workspace item computing it
        std::uint64_t ticket = 0;
        int retries = 0;  // reschedules after an interruption that was not this pivot's own
    };
    void schedule(const Platform::Uuid& id, bool reloadSource, std::chrono::milliseconds delay);
    void recompute(const Platform::Uuid& id, bool reloadSource, std::uint64_t ticket);
    void notify() { changed.emit(); }
    std::shared_ptr<DataWorkspace> workspace() const { return workspace_.lock(); }
    void writeComputed(const Platform::Uuid& id, const Spec& spec, bool reloadSource, const Computed& c);
    // The last run of a pivot ended: with an error text when it failed.
    void ended(const Platform::Uuid& id, std::optional<std::string> failure);
    struct Batch {
        std::vector<Platform::Uuid> waiting;  // in workbook order
        std::map<Platform::Uuid, std::string> failures;
        std::vector<Platform::Uuid> order;
        std::function<void(std::vector<std::string>)> finished;
    };
    std::vector<std::shared_ptr<Batch>> batches_;

    std::weak_ptr<DataWorkspace> workspace_;
    std::map<Platform::Uuid, Pending> pending_;
    std::map<Platform::Uuid, Platform::Timer> timers_;
    std::set<Platform::Uuid> loadedSources_;
    // What each recent write of a pivot put on its sheet, with the refresh time it stored in the payload:
    // undo and redo bring back the output and payload of an earlier write, whose cells are still the pivot's.
    struct Written {
        std::optional<std::chrono::system_clock::time_point> refreshedAt;
        PivotWriter::LastWrite cells;
    };
    static constexpr std::size_t writesKept = 32;
    void remember(const Platform::Uuid& id, const DiduzCore::SheetObject& written, DiduzCore::CellRef anchor,
                  const DiduzData::Pivot::PivotGrid& grid);
    const PivotWriter::LastWrite* lastWrite(const Platform::Uuid& id, const PivotPayload& onSheet) const;
    std::map<Platform::Uuid, std::vector<Written>> lastWrites_;
    // The definition each entry of `computed` was made from: an undo puts an older definition back on the
    // sheet, whose output may have the same size as the newer result kept here.
    std::map<Platform::Uuid, Spec> computedFrom_;
    std::uint64_t nextTicket_ = 0;
};

// Refreshes every pivot of the session's workbook, showing `meanwhile` in the status line (when given) until
// they have all ended; then the status line reads the failures' texts, or `meanwhile` is taken away.
void refreshAllPivots(DiduzUI::WorkbookSession& session, std::optional<std::string> meanwhile);

}  // namespace FeatureData
