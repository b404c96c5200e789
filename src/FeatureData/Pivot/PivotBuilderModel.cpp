/*
 * Fills and submits the form that creates a pivot, and reports on drill-downs. beginCreate guesses
 * a source from the selection, create checks it and hands it to PivotController, and showDetails
 * passes the request on for the active cell. The callbacks hold weak pointers, so a pending job
 * does not keep the model alive, and the working flag turns away a second create until the first
 * has ended.
 */
#include "FeatureData/Pivot/PivotBuilderModel.hpp"

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureData/Core/RangeInspector.hpp"
#include "FeatureData/Pivot/PivotController.hpp"
#include "FeatureData/Support/Fmt.hpp"

namespace FeatureData {

std::shared_ptr<PivotBuilderModel> PivotBuilderModel::of(DiduzUI::WorkbookSession& session) {
    auto ws = DataWorkspace::of(session);
    std::weak_ptr<DataWorkspace> weak = ws;
    return ws->feature<PivotBuilderModel>([weak] { return std::make_shared<PivotBuilderModel>(weak); });
}

bool PivotBuilderModel::usable(DiduzUI::WorkbookSession& s) const {
    // Rows are inclusive, so this asks for two rows at least, whether or not the first one is a
    // header.
    return RangeInspector::hasContent(s, range) && range.r1 - range.r0 + 1 >= 2;
}

void PivotBuilderModel::beginCreate() {
    auto ws = workspace_.lock();
    auto s = ws ? ws->session() : nullptr;
    if (!s) return;
    const auto selection = s->selection();
    DiduzCore::RangeRef region = selection.primary();
    // A single selected cell stands for the block of data around it.
    if (region.r0 == region.r1 && region.c0 == region.c1) region = s->currentRegion(selection.active);
    range = region;
    // Selecting whole columns would otherwise hand over every row: with data in rows 0 to 20, a
    // selection of rows 0 to 1048575 becomes 0 to 20. A selection that misses the used cells stays
    // as it is.
    if (const auto used = s->sheet().cells().usedRange(true)) {
        const std::int64_t r0 = std::max(region.r0, used->r0), c0 = std::max(region.c0, used->c0);
        const std::int64_t r1 = std::min(region.r1, used->r1), c1 = std::min(region.c1, used->c1);
        if (r0 <= r1 && c0 <= c1) range = DiduzCore::RangeRef(r0, c0, r1, c1);
    }
    hasHeader = true;
    const auto names = ws->datasetNames();
    dataset = names.empty() ? std::string() : names.front();
    // With neither a usable range nor a dataset the form stays on range, and create then explains
    // what is needed.
    sourceKind = usable(*s) ? SourceKind::range : (!dataset.empty() ? SourceKind::dataset : SourceKind::range);
    target = Target::newSheet;
    createError.reset();
    creating = true;
    changed.emit();
}

void PivotBuilderModel::create(std::function<void()> then) {
    auto ws = workspace_.lock();
    auto s = ws ? ws->session() : nullptr;
    if (!s || working) return;
    DiduzData::Pivot::PivotSource source;
    if (sourceKind == SourceKind::range) {
        if (!usable(*s)) {
            createError = "Select a range with a header row and at least one row of data, or choose a dataset.";
            changed.emit();
            return;
        }
        source = DiduzData::Pivot::RangeSource{s->sheet().id(), range, hasHeader,
                                               RangeInspector::dateColumns(*s, s->sheetIndex(), range, hasHeader)};
    } else {
        if (dataset.empty()) {
            createError = "Choose a dataset.";
            changed.emit();
            return;
        }
        source = DiduzData::Pivot::DatasetSource{dataset};
    }
    const PivotDestination destination =
        target == Target::cell ? PivotDestination::at(s->selection().active) : PivotDestination::newSheet();
    // Set before the call, as the controller may refuse at once and run the callback before create
    // returns; setting it later would leave the form locked.
    working = true;
    createError.reset();
    changed.emit();
    std::weak_ptr<PivotBuilderModel> weak = weak_from_this();
    PivotController::of(*s)->create(source, destination, std::nullopt, [weak, then](Result<DiduzCore::SheetObject> r) {
        if (auto self = weak.lock()) {
            // The form closes on success alone; after a failure it stays open with its entries and
            // the error.
            if (r) self->creating = false;
            else self->createError = Fmt::error(r.error());
            self->working = false;
            self->changed.emit();
        }
        if (then) then();
    });
}

void PivotBuilderModel::showDetails(std::function<void()> then) {
    auto ws = workspace_.lock();
    auto s = ws ? ws->session() : nullptr;
    if (!s) return;
    std::weak_ptr<PivotBuilderModel> weak = weak_from_this();
    std::weak_ptr<DiduzUI::WorkbookSession> session = s;
    PivotController::of(*s)->showDetails([weak, session, then](Result<SheetWriter::Written> r) {
        auto self = weak.lock();
        auto s = session.lock();
        if (self && s) {
            if (r) {
                // The difference without + 1 leaves out the header row: rows 0 to 12 hold 12
                // records.
                s->statusMessage.set(Fmt::count(r->range.r1 - r->range.r0) + " underlying records inserted.");
            } else {
                self->notice = Fmt::error(r.error());
                s->statusMessage.set(self->notice);
                s->beep();
                self->changed.emit();
            }
        }
        if (then) then();
    });
}

}  // namespace FeatureData
