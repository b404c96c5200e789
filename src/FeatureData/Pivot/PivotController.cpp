/*
 * Computes pivots on the data engine and writes the results to their sheets. An edit goes into a
 * draft, schedule sets a timer, recompute queues the job through compute, and writeComputed puts
 * the grid on the sheet and drops the draft it came from. Workbook access stays outside the queued
 * jobs, which get copied data and the engine. A ticket per pivot tells a current run from one that
 * was replaced, and runs report to ended, so that refreshAll knows when its batch is complete.
 */
#include "FeatureData/Pivot/PivotController.hpp"

// GCC 12 warns that the exception_ptr inside a std::expected holding a value "may be used uninitialized"
// when such a result is passed on through several lambdas; the member is only read when it is set.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <algorithm>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureData/Pivot/RangeSnapshot.hpp"
#include "FeatureData/Support/Fmt.hpp"

namespace FeatureData {

using DiduzData::DataError;
namespace P = DiduzData::Pivot;

namespace {

// Rethrowing is how the type behind an exception_ptr is found. The pointer must not be null, so
// callers ask only about a failed result.
bool interrupted(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const DataError& d) {
        return d.kind() == DataError::Kind::interrupted;
    } catch (...) {  // any other error is shown to the user
        return false;
    }
}

std::exception_ptr invalid(const std::string& text) { return std::make_exception_ptr(DataError::invalidArgument(text)); }

// What a job takes along when it is queued. The job reads this and the engine, not the workbook,
// which may change in the meantime.
struct Prepared {
    P::PivotSpec computed;                 // the definition with its source as the relation it reads
    std::optional<RangeSnapshot> snapshot;  // the range copy to load, when the source must be loaded
    std::string relation;
};

// On the main thread: what the job needs, the range copied when it must be (re)loaded.
Prepared prepare(const P::PivotSpec& spec, const DiduzCore::Workbook& wb, bool load, std::int64_t limit) {
    // The relation name is taken from the original definition, before the source is swapped below.
    Prepared p{spec, std::nullopt, spec.sourceRelationName()};
    if (const auto* r = std::get_if<P::RangeSource>(&spec.source)) {
        // Without a load the relation must already be in the engine, filled by an earlier run; the
        // caller decides that.
        if (load) p.snapshot = RangeSnapshot::take(wb, r->sheetID, r->range, r->hasHeader, r->dateColumns, limit, spec.name);
        // Only this copy reads from the relation by name. The caller's definition keeps its range
        // source, and that is the one stored with the pivot.
        p.computed.source = P::DatasetSource{p.relation};
    }
    return p;
}

// Runs inside the job. The load comes first because the schema is read from the relation it fills.
// The grid is rendered here as well, which leaves only the writing of cells for later.
PivotController::Computed run(const Prepared& p, DiduzData::DataEngine& e, std::vector<DiduzData::ColumnInfo>& columns) {
    if (p.snapshot) p.snapshot->load(e, p.relation);
    columns = e.schema(p.relation);
    if (p.computed.values.empty()) throw DataError::invalidArgument("Add at least one field to Values.");
    auto result = P::PivotEngine::compute(p.computed, nullptr, e);
    auto grid = P::PivotEngine::renderGrid(result, p.computed);
    return {std::move(result), std::move(grid)};
}

}  // namespace

std::shared_ptr<PivotController> PivotController::of(DiduzUI::WorkbookSession& session) {
    auto ws = DataWorkspace::of(session);
    std::weak_ptr<DataWorkspace> weak = ws;
    return ws->feature<PivotController>([weak] { return std::make_shared<PivotController>(weak); });
}

std::optional<PivotController::Spec> PivotController::spec(const DiduzCore::SheetObject& object) const {
    // A draft wins over the stored payload, so views show an edit before its result has reached
    // the sheet.
    if (auto it = drafts.find(object.id); it != drafts.end()) return it->second;
    if (auto p = PivotPayload::of(object)) return p->spec;
    return std::nullopt;
}

// Searches the live workbook on each call. Sheet positions and payloads can change while a job
// runs, so callbacks call this again instead of using an earlier result.
std::optional<PivotController::Located> PivotController::locate(const Platform::Uuid& id) const {
    auto ws = workspace();
    auto s = ws ? ws->session() : nullptr;
    if (!s) return std::nullopt;
    const auto& sheets = s->workbook().sheets;
    for (std::size_t i = 0; i < sheets.size(); ++i)
        for (const auto& o : sheets[i]->meta().objects)
            if (o.id == id) {
                if (auto p = PivotPayload::of(o)) return Located{static_cast<std::int64_t>(i), o, std::move(*p)};
                // Ends the search of this sheet only: the object with this id carries no pivot
                // payload.
                break;
            }
    return std::nullopt;
}

void PivotController::edit(const Platform::Uuid& id, const std::function<void(Spec&)>& change) {
    const auto loc = locate(id);
    if (!loc) return;
    // Starting from the draft lets quick edits add up; starting from the stored definition would
    // lose the edits not yet written.
    Spec current = drafts.contains(id) ? drafts[id] : loc->payload.spec;
    Spec copy = current;
    change(copy);
    // An edit that changes nothing creates no draft and starts no run.
    if (copy == current) return;
    drafts[id] = std::move(copy);
    notify();
    // The source is not reloaded for an edit. As schedule replaces the timer, several edits within
    // the delay end in one run.
    schedule(id, false, debounce);
}

void PivotController::discardDraft(const Platform::Uuid& id) {
    drafts.erase(id);
    errors.erase(id);
    notify();
}

void PivotController::schedule(const Platform::Uuid& id, bool reloadSource, std::chrono::milliseconds delay) {
    auto ws = workspace();
    if (!ws) return;
    auto& p = pending_[id];
    // Taken now and not when the timer fires, so a run that is still going becomes outdated at
    // once. If ticket 7 is computing and an edit takes 8, the callback of 7 finds 8 and writes
    // nothing.
    p.ticket = ++nextTicket_;
    // A newer request replaces this pivot's own work only; other pivots' items are left alone.
    if (p.item) ws->cancel(*p.item);
    p.item.reset();
    std::weak_ptr<PivotController> weak = weak_from_this();
    const std::uint64_t ticket = p.ticket;
    // Storing the new timer replaces the one waiting under this id.
    timers_[id] = Platform::Timer::oneShot(ws->mainQueue(), delay, [weak, id, reloadSource, ticket] {
        auto self = weak.lock();
        if (!self) return;
        // Taken out of the map first, because recompute may lead to a new timer under the same id,
        // which would otherwise replace the one whose callback is still running.
        auto timer = std::move(self->timers_[id]);  // stopped when this callback returns
        self->timers_.erase(id);
        self->recompute(id, reloadSource, ticket);
    });
}

void PivotController::refreshAll(std::function<void(std::vector<std::string>)> finished) {
    auto ws = workspace();
    auto s = ws ? ws->session() : nullptr;
    if (!s) return;
    // The batch keeps two lists: waiting shrinks as pivots end, while order stays whole to give
    // the failures a steady order.
    auto batch = std::make_shared<Batch>();
    batch->finished = std::move(finished);
    for (const auto& sheet : s->workbook().sheets)
        for (const auto& f : PivotWriter::pivots(*sheet)) batch->order.push_back(f.object.id);
    batch->waiting = batch->order;
    // With no pivots no run would ever report, so the callback is called here, before this method
    // returns.
    if (batch->waiting.empty()) {
        if (batch->finished) batch->finished({});
        return;
    }
    // Registered before any run is scheduled, so that no ending can be missed.
    batches_.push_back(batch);
    for (const auto& id : batch->order) schedule(id, true, std::chrono::milliseconds(0));
}

void refreshAllPivots(DiduzUI::WorkbookSession& session, std::optional<std::string> meanwhile) {
    std::weak_ptr<DiduzUI::WorkbookSession> weak = session.weak_from_this();
    // Shared with the callback, which may run either inside the call to refreshAll or long after
    // this function has returned.
    auto failed = std::make_shared<bool>(false);
    PivotController::of(session)->refreshAll([weak, meanwhile, failed](std::vector<std::string> failures) {
        auto s = weak.lock();
        if (!s) return;
        if (!failures.empty()) {
            *failed = true;
            std::string text;
            for (const auto& f : failures) text += (text.empty() ? "" : " ") + f;
            s->statusMessage.set(text);
        } else if (meanwhile && s->statusMessage.get() == meanwhile) {
            // Cleared only while the waiting text is still the one shown; a message set since then
            // stays.
            s->statusMessage.set(std::nullopt);
        }
    });
    // The pivots are computed later on; a workbook without any is done at once, and the text then expires.
    if (meanwhile && !*failed) session.statusMessage.set(*meanwhile);
}

// Takes a pivot off every batch that waits for it. When two refreshes overlap, one run counts for
// both: with batches waiting for A and B and for B alone, the end of B completes the second and
// leaves the first waiting for A. A pivot in no batch, such as one just edited, changes nothing
// here.
void PivotController::ended(const Platform::Uuid& id, std::optional<std::string> failure) {
    std::vector<std::shared_ptr<Batch>> done;
    for (auto it = batches_.begin(); it != batches_.end();) {
        auto& b = **it;
        const auto w = std::find(b.waiting.begin(), b.waiting.end(), id);
        if (w == b.waiting.end()) {
            ++it;
            continue;
        }
        b.waiting.erase(w);
        if (failure) b.failures[id] = *failure;
        if (b.waiting.empty()) {
            // Finished batches leave the list before their callbacks run, since a callback that
            // refreshes again adds to the same list.
            done.push_back(*it);
            it = batches_.erase(it);
        } else {
            ++it;
        }
    }
    // Called once the maps are up to date, as the callback may read them or refresh again.
    for (const auto& b : done) {
        if (!b->finished) continue;
        std::vector<std::string> texts;
        // Goes by the order of the sheets and their pivots, not by which run ended first.
        for (const auto& o : b->order)
            if (auto f = b->failures.find(o); f != b->failures.end()) texts.push_back(f->second);
        b->finished(std::move(texts));
    }
}

void PivotController::recompute(const Platform::Uuid& id, bool reloadSource, std::uint64_t ticket) {
    const auto loc = locate(id);
    // Checked before the missing pivot is reported, so that an outdated run cannot end a batch
    // whose newer run is still to come.
    if (pending_[id].ticket != ticket) return;  // the newer run ends in its place
    // A pivot deleted while the timer ran counts as done without a failure.
    if (!loc) return ended(id, std::nullopt);
    // The callback keeps this copy, so the definition written is the one computed, even if the
    // draft has moved on.
    const Spec spec = drafts.contains(id) ? drafts[id] : loc->payload.spec;
    computing.insert(id);
    notify();
    std::weak_ptr<PivotController> weak = weak_from_this();
    const auto item = compute(spec, id, reloadSource, [weak, id, spec, reloadSource, ticket](Result<Computed> r) {
        auto self = weak.lock();
        if (!self) return;
        auto& p = self->pending_[id];
        // Copied before the reset below, because the cancel check further down still needs the
        // item's id.
        const auto item = p.item;
        // With an outdated ticket the stored item belongs to a newer run and must stay, or that
        // run could no longer be cancelled.
        if (p.ticket == ticket) p.item.reset();
        self->computing.erase(id);
        self->notify();
        if (p.ticket != ticket) return;  // a newer edit replaced this run
        if (!r) {
            auto ws = self->workspace();
            if (interrupted(r.error())) {
                // Stopped by something other than this pivot's own cancel: run it again, a few times at most.
                const bool own = ws && item && ws->wasCancelled(*item);
                // The counter is compared before it goes up: values 0, 1 and 2 start another run,
                // and at 3 the interruption is shown as an error. A cancel of its own ends without
                // a failure text.
                if (!own && ws && ws->session() && p.retries++ < 3) self->schedule(id, reloadSource, std::chrono::milliseconds(0));
                else self->ended(id, own ? std::nullopt : std::optional(Fmt::error(r.error())));
                return;
            }
            self->errors[id] = Fmt::error(r.error());
            self->notify();
            self->ended(id, self->errors[id]);
            return;
        }
        // A success gives later interruptions the full number of retries again.
        p.retries = 0;
        self->writeComputed(id, spec, reloadSource, *r);
    });
    // When compute refuses before queuing, the callback has already run and there is no item to
    // keep.
    if (item) pending_[id].item = item;
}

void PivotController::writeComputed(const Platform::Uuid& id, const Spec& spec, bool reloadSource, const Computed& c) {
    // Looked up again, as the pivot may have moved to another position or been deleted while the
    // job ran.
    const auto loc = locate(id);
    auto ws = workspace();
    auto s = ws ? ws->session() : nullptr;
    if (!loc || !s) return ended(id, std::nullopt);
    // Anchor and size come from the sheet as it is now and only the definition from the run, so
    // rows inserted meanwhile are respected.
    PivotPayload payload = loc->payload;
    payload.spec = spec;
    // A reload that also carries an unwritten edit is labelled as an edit.
    const std::string label = reloadSource && !drafts.contains(id) ? "Refresh Pivot Table" : "Edit Pivot Table";
    // Points into lastWrites_, which remember changes, so it must not be used after that call. It
    // is looked up with the payload from before this write.
    const PivotWriter::LastWrite* previous = lastWrite(id, loc->payload);
    try {
        const auto object = PivotWriter::write(c.grid, payload, id, *s, loc->sheetIndex, std::nullopt, label, previous);
        // The caches change only after the write went through; if it throws, they still describe
        // the earlier result.
        computed[id] = c;
        computedFrom_[id] = spec;
        remember(id, object, payload.anchor, c.grid);
        // Dropped only if it equals what was written. A draft edited during the run stays, and the
        // run scheduled by that edit takes it up.
        if (auto d = drafts.find(id); d != drafts.end() && d->second == spec) drafts.erase(d);
        errors.erase(id);
    } catch (const std::exception& e) {
        // The draft is kept, so the user's edit is not lost with the failed write.
        errors[id] = Fmt::error(e);
    }
    notify();
    const auto failed = errors.find(id);
    ended(id, failed == errors.end() ? std::nullopt : std::optional(failed->second));
}

void PivotController::remember(const Platform::Uuid& id, const DiduzCore::SheetObject& written, DiduzCore::CellRef anchor,
                               const P::PivotGrid& grid) {
    // The time as the payload stores it, so that it compares equal with the payload read back after an undo.
    const auto stored = PivotPayload::of(written);
    // Oldest first. More than one write is kept because an undo can bring back the payload of an
    // earlier one.
    auto& kept = lastWrites_[id];
    kept.push_back({stored ? stored->refreshedAt : std::nullopt, {anchor, grid.cells}});
    if (kept.size() > writesKept) kept.erase(kept.begin());
}

// Finds the remembered cells that belong to the payload now on the sheet, newest first. Time and
// anchor must both agree: after an inserted row has moved the anchor, the old entry no longer
// matches and null is returned.
const PivotWriter::LastWrite* PivotController::lastWrite(const Platform::Uuid& id, const PivotPayload& onSheet) const {
    const auto kept = lastWrites_.find(id);
    // A payload without a time is refused here, since it would compare equal to an entry
    // remembered without one.
    if (kept == lastWrites_.end() || !onSheet.refreshedAt) return nullptr;
    for (auto w = kept->second.rbegin(); w != kept->second.rend(); ++w)
        if (w->refreshedAt == onSheet.refreshedAt && w->cells.anchor == onSheet.anchor) return &w->cells;
    return nullptr;
}

// Returns the id of the queued item. A refusal returns nothing, and done has then already been
// called with the error, so callers must have their state ready before calling.
std::optional<Platform::Uuid> PivotController::compute(const Spec& spec, std::optional<Platform::Uuid> objectID,
                                                       bool reloadSource, Done<Computed> done) {
    auto ws = workspace();
    auto s = ws ? ws->session() : nullptr;
    if (!s) {
        done(std::unexpected(std::make_exception_ptr(DataError::closed())));
        return std::nullopt;
    }
    try {
        auto engine = ws->engine();
        const std::string relation = spec.sourceRelationName();
        // A range is copied if a reload is asked for, if there is no object to record it under, if
        // it was not loaded for this pivot before, or if the relation is gone from the engine. A
        // dataset source is already a relation and needs no copy.
        bool load = std::holds_alternative<P::RangeSource>(spec.source) &&
                    (reloadSource || !objectID || !loadedSources_.contains(*objectID) || !engine->exists(relation));
        auto prepared = std::make_shared<Prepared>(prepare(spec, s->workbook(), load, engine->options().maxImportedCells));
        std::weak_ptr<PivotController> weak = weak_from_this();
        using Out = std::pair<Computed, std::vector<DiduzData::ColumnInfo>>;
        return ws->run<Out>(
            "Computing \u201C" + spec.name + "\u201D\u2026",
            [prepared](DiduzData::DataEngine& e, const Platform::CancellationToken&) {
                std::vector<DiduzData::ColumnInfo> columns;
                Computed c = run(*prepared, e, columns);
                return Out{std::move(c), std::move(columns)};
            },
            [weak, objectID, load, done](Result<Out> r) {
                auto self = weak.lock();
                if (self && r && objectID) {
                    // Recorded after success only, so a failed load is tried again by the next
                    // run.
                    if (load) self->loadedSources_.insert(*objectID);
                    self->fields[*objectID] = r->second;
                    self->notify();
                }
                // The result is passed on even when the controller is gone; the receiver checks
                // for itself.
                if (r) done(std::move(r->first));
                else done(std::unexpected(r.error()));
            });
    } catch (...) {  // refused before queuing: no engine, or a range that cannot be copied
        done(std::unexpected(std::current_exception()));
        return std::nullopt;
    }
}

void PivotController::loadFields(const Platform::Uuid& id) {
    // Fields already known are not read again here; a successful compute for the pivot replaces
    // them.
    if (fields.contains(id)) return;
    const auto loc = locate(id);
    auto ws = workspace();
    auto s = ws ? ws->session() : nullptr;
    if (!loc || !s) return;
    const Spec spec = drafts.contains(id) ? drafts[id] : loc->payload.spec;
    std::weak_ptr<PivotController> weak = weak_from_this();
    // An error already held stays, as it tells more than this general text.
    const auto failed = [weak, id] {
        if (auto self = weak.lock(); self && !self->errors.contains(id)) {
            self->errors[id] = "The source of this pivot table cannot be read.";
            self->notify();
        }
    };
    try {
        auto engine = ws->engine();
        // The same test as in compute, without a forced reload, so showing the fields does not
        // copy a range that is already loaded.
        const bool load = std::holds_alternative<P::RangeSource>(spec.source) &&
                          (!loadedSources_.contains(id) || !engine->exists(spec.sourceRelationName()));
        auto prepared = std::make_shared<Prepared>(prepare(spec, s->workbook(), load, engine->options().maxImportedCells));
        ws->run<std::vector<DiduzData::ColumnInfo>>(
            "Reading fields\u2026",
            [prepared](DiduzData::DataEngine& e, const Platform::CancellationToken&) {
                if (prepared->snapshot) prepared->snapshot->load(e, prepared->relation);
                return e.schema(prepared->relation);
            },
            [weak, id, failed](Result<std::vector<DiduzData::ColumnInfo>> r) {
                auto self = weak.lock();
                if (!self) return;
                if (!r) return failed();
                self->fields[id] = std::move(*r);
                // Also reached without a load: a range was then recorded before, and for a dataset
                // the entry is not consulted.
                self->loadedSources_.insert(id);
                self->notify();
            });
    } catch (const std::exception&) {  // the source cannot be copied or the engine would not open
        failed();
    }
}

void PivotController::remove(const Platform::Uuid& id, bool clearOutput) {
    const auto loc = locate(id);
    auto ws = workspace();
    auto s = ws ? ws->session() : nullptr;
    if (!loc || !s) return;
    if (auto p = pending_.find(id); p != pending_.end()) {
        // Cancelling alone is not enough, since the callback still arrives; the changed ticket
        // makes it return before it writes.
        ++p->second.ticket;  // whatever is still running for it writes nothing
        if (p->second.item) ws->cancel(*p->second.item);
    }
    timers_.erase(id);
    // Comes before the entries are erased, so if it throws, the draft and the caches of the pivot
    // are still there.
    PivotWriter::remove(id, *s, loc->sheetIndex, clearOutput);
    drafts.erase(id);
    errors.erase(id);
    computed.erase(id);
    computedFrom_.erase(id);
    lastWrites_.erase(id);
    // An engine is not opened just to release a relation, and one that is busy is left alone.
    if (auto e = ws->engineIfOpen(); e && !ws->isBusy()) P::PivotEngine::releaseSource(loc->payload.spec, *e);
    // Forgetting the load makes the pivot copy its range afresh should it come back.
    loadedSources_.erase(id);
    notify();
    // A refresh that waits for this pivot would otherwise not complete.
    ended(id, std::nullopt);
}

// Takes the lowest free number, not the one after the highest: with PivotTable1 and PivotTable3
// present the result is PivotTable2. Names are compared exactly, with upper and lower case kept
// apart.
std::string PivotController::uniquePivotName() const {
    auto ws = workspace();
    auto s = ws ? ws->session() : nullptr;
    if (!s) return "PivotTable1";
    std::set<std::string> names;
    for (const auto& sheet : s->workbook().sheets)
        for (const auto& o : sheet->meta().objects)
            if (o.kind == P::PivotSpec::objectKind) names.insert(o.name);
    for (int n = 1;; ++n)
        if (!names.contains("PivotTable" + std::to_string(n))) return "PivotTable" + std::to_string(n);
}

// Picks one row field and one value by type and name. For OrderID (numeric), Region (string) and
// Amount (numeric) it groups by Region and sums Amount, because OrderID ends in "id". Either list
// can come back empty, and the caller must check the values.
std::pair<std::vector<P::PivotField>, std::vector<P::PivotValue>> PivotController::suggestedLayout(
    const std::vector<DiduzData::ColumnInfo>& columns) {
    using T = DiduzData::DataType;
    std::vector<P::PivotField> rows;
    std::vector<P::PivotValue> values;
    if (columns.empty()) return {rows, values};
    // The first text column is preferred; failing that, the first that is neither numeric nor a
    // blob, such as a date.
    auto row = std::find_if(columns.begin(), columns.end(), [](const auto& c) { return c.type == T::string; });
    if (row == columns.end())
        row = std::find_if(columns.begin(), columns.end(),
                           [](const auto& c) { return !DiduzData::isNumeric(c.type) && c.type != T::blob; });
    if (row != columns.end()) {
        P::PivotField f;
        f.name = row->name;
        // Dates are grouped by year, as single dates could give about one row per record.
        if (row->type == T::date || row->type == T::timestamp) f.grouping = P::PivotGrouping(P::DatePart::year);
        f.sort = P::LabelSort{true};
        rows.push_back(std::move(f));
    }
    const auto lowerEndsID = [](std::string n) {
        for (char& c : n)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // The length test also keeps size() - 2 from wrapping round on a shorter name. Any ending
        // counts, so "Paid" is passed over at first too.
        return n.size() >= 2 && n.compare(n.size() - 2, 2, "id") == 0;
    };
    const auto other = [&](const DiduzData::ColumnInfo& c) { return row == columns.end() || c.name != row->name; };
    auto value = std::find_if(columns.begin(), columns.end(),
                              [&](const auto& c) { return DiduzData::isNumeric(c.type) && other(c) && !lowerEndsID(c.name); });
    // A second pass accepts the names ending in "id" when there is no other numeric column.
    if (value == columns.end())
        value = std::find_if(columns.begin(), columns.end(), [&](const auto& c) { return DiduzData::isNumeric(c.type) && other(c); });
    P::PivotValue v;
    if (value != columns.end()) {
        v.field = value->name;
        v.aggregation = P::PivotAggregation::sum;
        v.numberFormat = "#,##0.00";
    } else if (std::none_of(columns.begin(), columns.end(), [](const auto& c) { return DiduzData::isNumeric(c.type); })) {
        // Without a numeric column there is nothing to sum, so the records are counted through the
        // first column.
        v.field = columns.front().name;
        v.aggregation = P::PivotAggregation::count;
        v.numberFormat = "#,##0";
    } else {
        // Reached when the only numeric columns share their name with the row field; no value is
        // suggested then.
        return {rows, values};
    }
    values.push_back(std::move(v));
    return {rows, values};
}

void PivotController::create(const P::PivotSource& source, const PivotDestination& destination, std::optional<Spec> given,
                             Done<DiduzCore::SheetObject> done) {
    auto ws = workspace();
    auto s = ws ? ws->session() : nullptr;
    if (!s) {
        done(std::unexpected(std::make_exception_ptr(DataError::closed())));
        return;
    }
    Spec spec;
    // A given definition brings its own source, and the source argument is then not read.
    if (given) {
        spec = *given;
    } else {
        spec.id = Platform::Uuid::random();
        spec.name = uniquePivotName();
        spec.source = source;
        spec.layout = P::PivotLayout::tabular;
    }
    // Where the pivot goes is decided now: a sheet switched to while the pivot computes is not written.
    const std::int64_t targetID = s->sheet().id();
    const bool suggest = !given;
    try {
        auto engine = ws->engine();
        // A new pivot has loaded nothing yet, so a range is copied without asking.
        auto prepared = std::make_shared<Prepared>(prepare(spec, s->workbook(), true, engine->options().maxImportedCells));
        std::weak_ptr<PivotController> weak = weak_from_this();
        using Out = std::pair<Computed, Spec>;
        ws->run<Out>(
            "Computing \u201C" + spec.name + "\u201D\u2026",
            [prepared, spec, suggest](DiduzData::DataEngine& e, const Platform::CancellationToken&) mutable {
                if (prepared->snapshot) prepared->snapshot->load(e, prepared->relation);
                // The suggestion is made inside the job because the columns are known only once
                // the source is loaded.
                if (suggest) {
                    auto [rows, values] = suggestedLayout(e.schema(prepared->relation));
                    if (values.empty()) throw DataError::invalidArgument("The source has no columns to summarize.");
                    spec.rows = rows;
                    spec.values = values;
                    // Set on both copies: spec is stored with the pivot and keeps the real source,
                    // while computed is the one the engine reads.
                    prepared->computed.rows = rows;
                    prepared->computed.values = values;
                }
                // run loads a snapshot if it finds one, so the copy passed to it has none; the
                // range would be loaded twice otherwise.
                Prepared again = *prepared;
                again.snapshot.reset();  // loaded above
                std::vector<DiduzData::ColumnInfo> columns;
                Computed c = run(again, e, columns);
                return Out{std::move(c), spec};
            },
            [weak, destination, targetID, done](Result<Out> r) {
                auto self = weak.lock();
                auto ws = self ? self->workspace() : nullptr;
                auto s = ws ? ws->session() : nullptr;
                if (!r || !s) {
                    done(std::unexpected(r ? std::make_exception_ptr(DataError::closed()) : r.error()));
                    return;
                }
                // Looked up by id, since sheets added or deleted during the job shift the
                // positions.
                const auto index = s->workbook().sheetIndex(targetID);
                if (!index) {
                    done(std::unexpected(invalid("The worksheet the pivot table was meant for no longer exists.")));
                    return;
                }
                PivotPayload payload;
                payload.spec = r->second;
                // Without a chosen cell the pivot starts at A1 of its new sheet.
                payload.anchor = destination.cell.value_or(DiduzCore::CellRef{0, 0});
                try {
                    auto object = PivotWriter::write(r->first.grid, payload, std::nullopt, *s, *index,
                                                     destination.cell ? std::nullopt : std::optional<std::string>("Pivot"),
                                                     "Insert Pivot Table");
                    // The object's id is known only after the write, so the caches are filled from
                    // here on.
                    self->computed[object.id] = r->first;
                    self->computedFrom_[object.id] = r->second;
                    self->remember(object.id, object, payload.anchor, r->first.grid);
                    // Must come before loadFields, which then finds the source loaded and reads
                    // just the column list.
                    self->loadedSources_.insert(object.id);
                    self->loadFields(object.id);
                    // The sheet that holds the new pivot is selected; a studio covering the grid (the
                    // Data Studio a dataset's pivot is made from) makes way so that it shows.
                    if (s->studioPane.get()) s->studioPane.set(std::nullopt);
                    self->notify();
                    done(std::move(object));
                } catch (...) {  // refused before anything changed
                    done(std::unexpected(std::current_exception()));
                }
            });
    } catch (...) {  // refused before queuing
        done(std::unexpected(std::current_exception()));
    }
}

void PivotController::showDetails(Done<SheetWriter::Written> done) {
    auto ws = workspace();
    auto s = ws ? ws->session() : nullptr;
    if (!s) {
        done(std::unexpected(std::make_exception_ptr(DataError::closed())));
        return;
    }
    const std::string notValue = "Select a value cell inside a pivot table first.";
    // Cell, payload and sheet id are taken now, so a selection moved during the job does not
    // change what is fetched.
    const auto cell = s->selection().active;
    const auto found = PivotWriter::pivot(cell, s->sheet());
    if (!found) {
        done(std::unexpected(invalid(notValue)));
        return;
    }
    const std::int64_t sheetID = s->sheet().id();
    const auto id = found->object.id;
    const auto payload = found->payload;
    std::weak_ptr<PivotController> weak = weak_from_this();
    // Shared by both ways below: the cached result is passed in at once, a computed one when its
    // job ends.
    auto drill = [weak, cell, payload, sheetID, notValue, done](const Computed& c) {
        auto self = weak.lock();
        auto ws = self ? self->workspace() : nullptr;
        if (!ws) return done(std::unexpected(std::make_exception_ptr(DataError::closed())));
        // The grid counts from the pivot's own corner: with the anchor at B4, cell D6 is row 2,
        // column 2. No coordinates means the cell holds no value to drill into.
        const auto at = c.grid.dataCoordinates(cell.row - payload.anchor.row, cell.col - payload.anchor.col);
        if (!at) return done(std::unexpected(invalid(notValue)));
        P::PivotDrillQuery q;
        try {
            q = c.result.drillDown(at->row, at->col);
        } catch (...) {  // a cell the result cannot drill into
            return done(std::unexpected(std::current_exception()));
        }
        // The limit depends on the number of columns, which is found inside the job, so it travels
        // back with the table.
        struct Fetched {
            DiduzData::DataTable table;
            std::int64_t maxRows;
        };
        try {
            ws->run<Fetched>(
                "Fetching the underlying records\u2026",
                [q](DiduzData::DataEngine& e, const Platform::CancellationToken&) {
                    // The width first, from the prepared statement: the rows fetched stop one past the budget.
                    const auto k = std::max<std::int64_t>(1, static_cast<std::int64_t>(e.describe(q.sql, q.parameters).size()));
                    // One row is set aside for the header in both limits. With a budget of 1000000
                    // cells and 10 columns, for example, 100000 - 1 = 99999 records would fit.
                    const std::int64_t maxRows = std::min<std::int64_t>(worksheetRows - 1, detailCellBudget / k - 1);
                    // One record beyond the limit is enough to show that there are too many
                    // without fetching them all. A table so wide that the limit falls below zero
                    // still asks for one row.
                    auto t = e.query(q.sql, q.parameters, static_cast<std::size_t>(std::max<std::int64_t>(maxRows, 0) + 1));
                    return Fetched{std::move(t), maxRows};
                },
                [weak, sheetID, done](Result<Fetched> r) {
                    auto self = weak.lock();
                    auto ws = self ? self->workspace() : nullptr;
                    auto s = ws ? ws->session() : nullptr;
                    if (!r || !s) return done(std::unexpected(r ? std::make_exception_ptr(DataError::closed()) : r.error()));
                    const auto n = static_cast<std::int64_t>(r->table.rowCount);
                    const auto k = static_cast<std::int64_t>(r->table.columns.size());
                    if (n > r->maxRows) {
                        // Tells the two limits apart, counting the header: if the rows would fit
                        // on a sheet, the cell budget was the one exceeded.
                        const bool rowsFit = n + 1 <= worksheetRows;
                        return done(std::unexpected(std::make_exception_ptr(
                            rowsFit ? DataError::exceedsCellBudget(n + 1, k, detailCellBudget)
                                    : DataError::exceedsSheetLimits(n + 1, k, 0, 0))));
                    }
                    try {
                        done(SheetWriter::insert(r->table, *s, MaterializeDestination::newSheet("Details", sheetID), true,
                                                 "Show Details", detailCellBudget));
                    } catch (...) {  // refused before anything changed
                        done(std::unexpected(std::current_exception()));
                    }
                });
        } catch (...) {  // the engine would not open
            done(std::unexpected(std::current_exception()));
        }
    };
    const auto cached = computed.find(id);
    const auto from = computedFrom_.find(id);
    // The cached result serves only if it came from the definition stored on the sheet and has the
    // size recorded there. An undo, or an inserted row that shifts the source range, makes the
    // definitions differ and leads to a new run.
    if (cached != computed.end() && from != computedFrom_.end() && from->second == payload.spec &&
        cached->second.grid.rowCount() == payload.rows && cached->second.grid.columnCount() == payload.columns) {
        drill(cached->second);
        return;
    }
    compute(payload.spec, id, false, [weak, id, spec = payload.spec, drill, done](Result<Computed> r) {
        if (r.has_value()) {
            if (auto self = weak.lock()) {
                // Kept for the next drill-down; nothing is written to the pivot's own cells on
                // this path.
                self->computed[id] = r.value();
                self->computedFrom_[id] = spec;
            }
            drill(r.value());
            return;
        }
        const std::exception_ptr e = r.error();
        done(std::unexpected(e));
    });
}

}  // namespace FeatureData
