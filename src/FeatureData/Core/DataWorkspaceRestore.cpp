// Rebuilding a workbook's datasets from their recipes, and the maintenance operations of the datasets
// list: refresh, reconnect, rename, remove and export.

#include <algorithm>

#include "DiduzData/Engine/SheetExchange.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureData/Core/DataWorkspace.hpp"
#include "FeatureData/Support/DatasetNaming.hpp"
#include "FeatureData/Support/Fmt.hpp"

namespace FeatureData {

using DiduzData::DataError;

namespace {

std::exception_ptr failure(const std::string& text) { return std::make_exception_ptr(DataError::invalidArgument(text)); }

std::string quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

}  // namespace

// Works on a copy of the catalogue's list, because restoring can upsert descriptors while the
// chain is running. The shared pointer keeps that copy alive across the asynchronous steps, and an
// index into it stays valid.
void DataWorkspace::restoreAll(std::function<void()> then) {
    auto list = std::make_shared<std::vector<DatasetDescriptor>>(catalog.datasets);
    restoreNext(list, 0, std::move(then));
}

void DataWorkspace::restoreNext(std::shared_ptr<std::vector<DatasetDescriptor>> list, std::size_t index,
                                std::function<void()> then) {
    while (index < list->size() && !(linkedDataApproved || (*list)[index].isRange())) ++index;
    // Without approval of linked data the loop above stops only at ranges; files and queries are
    // passed over. The dataset list is refreshed once, after the last rebuild, and that refresh
    // carries the caller's continuation.
    if (index >= list->size()) {
        refreshDatasets(std::move(then));
        return;
    }
    // A range is read into the engine between its jobs: while one runs (an import, a profile, a count just
    // asked for), the rebuild waits for the queue to empty rather than failing as busy.
    if ((*list)[index].isRange() && isBusy()) {
        // The same index is passed on, so the waiting dataset is tried again rather than skipped.
        whenIdle([list, index, then](DataWorkspace& self) { self.restoreNext(list, index, then); });
        return;
    }
    // One rebuild at a time, in catalogue order; a failure shows in its status and the next one follows.
    restore((*list)[index], [weak = weak_from_this(), list, index, then](Result<void>) {
        // The result is ignored here because restore has already recorded it as a status. If the
        // workspace has gone, the chain ends early but the continuation still runs.
        if (auto self = weak.lock()) self->restoreNext(list, index + 1, then);
        else if (then) then();
    });
}

// Rebuilds one dataset according to its origin: a query is run again as an engine job, a range is
// read from the sheet before this call returns, and a file is located and loaded. Each path sets
// or leads to a status for the dataset and reports through done.
void DataWorkspace::restore(const DatasetDescriptor& descriptor, Done<void> done) {
    const std::string name = descriptor.name;
    // Ranges are exempt from approval because their data lies in this workbook. Queries need it as
    // well as files, since their SQL is stored text that the engine will execute.
    if (!linkedDataApproved && !descriptor.isRange()) {
        setStatus(name, DatasetStatus::needsApproval());
        done(std::unexpected(failure(quoted(name) +
                                     " is rebuilt from data outside this workbook. Approve the workbook's linked data first.")));
        return;
    }
    if (const auto* q = std::get_if<DatasetDescriptor::Query>(&descriptor.origin)) {
        setStatus(name, DatasetStatus::loading());
        // Shared by the job's completion and by the catch below, so the loading status is replaced
        // whether the job fails or never starts. When the workspace is gone the status is dropped,
        // but done is still called.
        const auto finish = [weak = weak_from_this(), name, done](Result<DiduzData::DatasetInfo> r) {
            if (auto self = weak.lock()) {
                if (r) {
                    self->setStatus(name, DatasetStatus::ready());
                    self->contentChanged(name);
                } else {
                    self->setStatus(name, DatasetStatus::failed(Fmt::error(r.error())));
                }
            }
            done(r ? Result<void>() : std::unexpected(r.error()));
        };
        try {
            run<DiduzData::DatasetInfo>("Loading " + quoted(name) + "\u2026",
                                        [name, sql = q->sql](DiduzData::DataEngine& e, const Platform::CancellationToken&) {
                                            // The SQL comes from the stored recipe, so it must
                                            // prove to be one SELECT before it is used to create a
                                            // table.
                                            e.requireSingleSelect(sql);
                                            return e.createTable(name, sql, {}, true);
                                        },
                                        finish);
        } catch (...) {  // the engine would not open
            finish(std::unexpected(std::current_exception()));
        }
        return;
    }
    if (descriptor.isRange()) {
        // restoreRange works synchronously and throws on failure, so done is called before restore
        // returns. It sets the ready status itself; only failures are recorded here.
        try {
            restoreRange(descriptor);
            done(Result<void>());
        } catch (...) {  // the status holds the message; the caller gets the error
            setStatus(name, DatasetStatus::failed(Fmt::error(std::current_exception())));
            done(std::unexpected(std::current_exception()));
        }
        return;
    }
    const auto where = descriptor.resolveSource();
    if (const auto* found = std::get_if<DatasetDescriptor::Found>(&where)) {
        // The file was found by its recorded identity at another path. The catalogue entry is
        // rewritten with that path and a new bookmark, so the next lookup finds it directly.
        if (found->moved) {
            DatasetDescriptor moved = descriptor;
            moved.reconnect(found->path);
            updateCatalog([&](DatasetCatalog& c) { c.upsert(moved); });
        }
        load(descriptor, found->path, "Loading " + found->path.filename().string() + "\u2026",
             [done](Result<DiduzData::DatasetInfo> r) { done(r ? Result<void>() : std::unexpected(r.error())); });
        return;
    }
    const std::string path = descriptor.sourcePath().value_or("");
    // The missing status keeps the stored path, so the entry stays in the catalogue and can later
    // be given another file through reconnect.
    setStatus(name, DatasetStatus::missing(path));
    done(std::unexpected(std::make_exception_ptr(DataError::fileNotFound(path))));
}

// A stored range is checked before it drives an import: the workbook may come from anywhere, and a range
// up to the whole sheet would otherwise make the engine visit billions of empty cells.
void DataWorkspace::restoreRange(const DatasetDescriptor& descriptor) {
    const auto& origin = std::get<DatasetDescriptor::Range>(descriptor.origin);
    const std::string name = descriptor.name;
    auto s = session();
    const auto index = s ? s->workbook().sheetIndex(origin.sheetID) : std::nullopt;
    if (!index) throw DataError::invalidArgument("The source worksheet of " + quoted(name) + " no longer exists.");
    // importRange is called directly rather than through a queued job, so it must not start while
    // another job has the engine. restoreNext avoids this error by waiting; a direct refresh
    // reports it.
    if (isBusy()) throw DataError::invalidArgument(busyMessage);
    DiduzCore::RangeRef r = origin.range;
    // Both corners are inclusive and zero-based, so the last row index is 1,048,575 and the last
    // column index 16,383. Checking this first also keeps the size arithmetic below within small
    // numbers.
    if (r.r0 < 0 || r.c0 < 0 || r.r1 < r.r0 || r.c1 < r.c0 || r.r1 >= 1'048'576 || r.c1 >= 16'384)
        throw DataError::invalidArgument("The stored range of " + quoted(name) + " is not a range of the worksheet.");
    // Date columns are offsets from the range's first column, not sheet columns. For c0 = 2 and c1
    // = 5 the width is 4 and offsets 0 to 3 are valid. They are checked against the stored width,
    // before clipping.
    const std::int64_t width = r.c1 - r.c0 + 1;
    for (std::int64_t c : origin.dateColumns)
        if (c < 0 || c >= width)
            throw DataError::invalidArgument("The date columns of " + quoted(name) + " lie outside its range.");
    const auto used = s->workbook().sheets[static_cast<std::size_t>(*index)]->cells().usedRange(true);
    // Trims the far edges to the used cells but keeps at least the first row and column. Rows 0 to
    // 1,048,575 with data down to row 99 become 0 to 99; if the range starts at row 10 and the
    // data ends at row 5, only row 10 remains.
    if (used) {
        r.r1 = std::min(r.r1, std::max(used->r1, r.r0));
        r.c1 = std::min(r.c1, std::max(used->c1, r.c0));
    } else {
        // An empty sheet leaves just the top-left cell of the range, so the import still gets a
        // valid range.
        r.r1 = r.r0;
        r.c1 = r.c0;
    }
    // Counted after clipping, so a recipe covering whole columns is refused only when the data
    // really in use exceeds the import limit.
    const std::int64_t cells = (r.r1 - r.r0 + 1) * (r.c1 - r.c0 + 1);
    auto e = engine();
    if (cells > e->options().maxImportedCells)
        throw DataError::exceedsImportLimit(r.r1 - r.r0 + 1, r.c1 - r.c0 + 1, e->options().maxImportedCells);
    // Clipping can cut off columns marked as dates. If a width of 4 shrinks to 2, offset 1 is kept
    // and offset 3 is dropped, so no offset points past the imported columns.
    std::set<std::int64_t> dates;
    for (std::int64_t c : origin.dateColumns)
        if (c < r.c1 - r.c0 + 1) dates.insert(c);
    // Status and change notice follow the import, so a throw here leaves them to the caller, which
    // records the failure.
    DiduzData::SheetExchange::importRange(*e, s->engine(), *index, r, name, origin.hasHeader, dates, true);
    setStatus(name, DatasetStatus::ready());
    contentChanged(name);
}

// Runs the recorded recipe again, then refreshes the dataset list whether or not that worked. The
// caller receives the restore result, and only after the list refresh has called back.
void DataWorkspace::refresh(const std::string& name, Done<void> done) {
    const auto* d = catalog[name];
    if (!d) {
        done(std::unexpected(failure(quoted(name) + " has no recorded source: it was created inside the data engine.")));
        return;
    }
    restore(*d, [weak = weak_from_this(), done](Result<void> r) {
        if (auto self = weak.lock()) return self->refreshDatasets([done, r] { done(r); });
        done(std::move(r));
    });
}

// Points a file dataset at another file. The catalogue takes the new path only after the load
// succeeds, so a failed attempt leaves the old recipe in place.
void DataWorkspace::reconnect(const std::string& name, const std::filesystem::path& url, Done<void> done) {
    const auto* d = catalog[name];
    if (!d || !std::holds_alternative<DatasetDescriptor::File>(d->origin)) {
        done(std::unexpected(failure(quoted(name) + " is not linked to a file.")));
        return;
    }
    // A copy is changed because d points into the catalogue's own vector, and the completion below
    // needs a descriptor that outlives this call.
    DatasetDescriptor updated = *d;
    updated.reconnect(url);
    load(updated, url, "Loading " + url.filename().string() + "\u2026",
         [weak = weak_from_this(), updated, done](Result<DiduzData::DatasetInfo> r) {
             if (auto self = weak.lock(); self && r) self->updateCatalog([&](DatasetCatalog& c) { c.upsert(updated); });
             done(r ? Result<void>() : std::unexpected(r.error()));
         });
}

// Renames in the engine first and in the catalogue only on success, so the two do not drift apart
// when the engine refuses. The status moves along with the name.
void DataWorkspace::rename(const std::string& from, const std::string& to, Done<void> done) {
    std::string name = to;
    const auto a = name.find_first_not_of(" \t");
    // Trims spaces and tabs at both ends. For a name with one leading space, "sales" and one
    // trailing tab, a is 1 and the last kept index is 5, giving length 5. A blank name becomes
    // empty and goes on to the naming check.
    name = a == std::string::npos ? "" : name.substr(a, name.find_last_not_of(" \t") - a + 1);
    if (name == from) {
        done(Result<void>());
        return;
    }
    auto taken = takenNames();
    // The dataset's present name must not count as a clash with its own new name.
    taken.erase(from);
    if (auto problem = DatasetNaming::problem(name, taken)) {
        done(std::unexpected(failure(*problem)));
        return;
    }
    const auto finish = [weak = weak_from_this(), from, name, done](Result<void> r) {
        if (auto self = weak.lock(); self && r) {
            self->updateCatalog([&](DatasetCatalog& c) { c.rename(from, name); });
            // The status is copied out before setStatus clears the old entry, because the iterator
            // refers to that entry.
            const auto it = self->statuses.find(from);
            std::optional<DatasetStatus> moved;
            if (it != self->statuses.end()) moved = it->second;
            self->setStatus(from, std::nullopt);
            self->setStatus(name, moved);
            self->refreshDatasets([done, r] { done(r); });
            return;
        }
        done(std::move(r));
    };
    // A dataset the workspace has no engine information for, such as one not yet rebuilt, needs no
    // engine job; only its recipe and status are renamed.
    if (!info(from)) {
        finish(Result<void>());
        return;
    }
    try {
        run<void>("Renaming " + quoted(from) + "\u2026",
                  [from, name](DiduzData::DataEngine& e, const Platform::CancellationToken&) { e.renameDataset(from, name); },
                  finish);
    } catch (...) {  // the engine would not open
        done(std::unexpected(std::current_exception()));
    }
}

// Drops the dataset from the engine first, then its recipe and status. If the drop fails, both
// stay and the caller gets the error. A dataset without engine information skips the job and only
// loses its record.
void DataWorkspace::remove(const std::string& name, Done<void> done) {
    const auto finish = [weak = weak_from_this(), name, done](Result<void> r) {
        if (auto self = weak.lock(); self && r) {
            self->updateCatalog([&](DatasetCatalog& c) { c.remove(name); });
            self->setStatus(name, std::nullopt);
            self->refreshDatasets([done, r] { done(r); });
            return;
        }
        done(std::move(r));
    };
    if (!info(name)) {
        finish(Result<void>());
        return;
    }
    try {
        run<void>("Removing " + quoted(name) + "\u2026",
                  [name](DiduzData::DataEngine& e, const Platform::CancellationToken&) { e.dropDataset(name); }, finish);
    } catch (...) {  // the engine would not open
        done(std::unexpected(std::current_exception()));
    }
}

// Runs the export as an engine job and passes on the count the engine returns. One fixed set of
// options covers the formats, so the caller chooses only the format itself.
void DataWorkspace::exportQuery(const std::string& sql, const std::filesystem::path& url, DiduzData::ExportFormat format,
                                Done<std::int64_t> done) {
    try {
        run<std::int64_t>("Exporting " + url.filename().string() + "\u2026",
                          [sql, url, format](DiduzData::DataEngine& e, const Platform::CancellationToken&) {
                              DiduzData::ExportOptions options;
                              options.delimiter = ",";
                              options.header = true;
                              options.parquetCompression = "zstd";
                              options.jsonArray = true;
                              return e.exportQuery(sql, url, format, options);
                          },
                          std::move(done));
    } catch (...) {  // the engine would not open
        done(std::unexpected(std::current_exception()));
    }
}

}  // namespace FeatureData
