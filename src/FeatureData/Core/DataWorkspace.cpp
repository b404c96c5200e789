/*
 * Keeps one data workspace for each workbook session and stands between the interface and a data
 * engine that is opened on first use. The catalog is saved in the workbook and says how each
 * dataset is made; the dataset list comes from the engine and is filled again by restoreAll().
 * Jobs and reads hand their results to callbacks that hold the workspace weakly, and these update
 * the list, statuses and catalog and then call notify(). Files linked from outside wait for
 * approval first. Apart from runState_, the state here is changed without a lock.
 */
#include "FeatureData/Core/DataWorkspace.hpp"

#include <algorithm>
#include <utility>

#include "DiduzData/Engine/SheetExchange.hpp"
#include "DiduzData/Transform/TransformRunner.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureData/Core/NaturalOrder.hpp"
#include "FeatureData/Core/RangeInspector.hpp"
#include "FeatureData/Support/DatasetNaming.hpp"
#include "FeatureData/Support/Fmt.hpp"

namespace FeatureData {

using DiduzData::DataError;
using DiduzData::DatasetInfo;

namespace {

// The registry owns the workspace but holds the session weakly, so an entry does not keep a closed
// session alive. The key is only compared, not followed. A new session can get the address of one
// that is gone, so a lookup also has to check that the weak pointer has not expired.
struct Registered {
    std::weak_ptr<DiduzUI::WorkbookSession> session;
    const DiduzUI::WorkbookSession* key;
    std::shared_ptr<DataWorkspace> workspace;
};

// The list is created at first use and has no lock, so the functions that touch it must not run at
// the same time on different threads.
std::vector<Registered>& registry() {
    static std::vector<Registered> list;
    return list;
}

void purge() {
    auto& list = registry();
    // Workspaces are collected first and shut down after the loop. shutdown() calls notify(), and
    // if that led back to the registry while erase_if was still walking it, the list would change
    // underneath.
    std::vector<std::shared_ptr<DataWorkspace>> gone;
    std::erase_if(list, [&](Registered& r) {
        if (!r.session.expired()) return false;
        gone.push_back(r.workspace);
        return true;
    });
    for (auto& w : gone) w->shutdown();
}

std::string fileName(const std::filesystem::path& p) { return p.filename().string(); }

}  // namespace

DataWorkspace::DataWorkspace(const std::shared_ptr<DiduzUI::WorkbookSession>& session)
    : session_(session),
      main_(&session->mainQueue()),
      workQueue_(std::make_unique<Platform::SerialQueue>("zelk.data.work")),
      pageQueue_(std::make_unique<Platform::SerialQueue>("zelk.data.pages")) {
    // The order matters: whether linked data is trusted depends on both the catalog and the
    // pipelines' files, and the first statuses depend on that answer.
    catalog = DatasetCatalog::load(session->workbook());
    pipelineFiles = pipelineFileRecipes(DiduzData::Transform::TransformStore::all(session->workbook()));
    linkedDataApproved = LinkedDataTrust::isTrusted(catalog, pipelineFiles);
    // Ranges come from the workbook's own cells and need no approval. Without it, other datasets,
    // saved queries included, start as needsApproval and are not restored yet.
    for (const auto& d : catalog.datasets)
        statuses[d.name] = linkedDataApproved || d.isRange() ? DatasetStatus::loading() : DatasetStatus::needsApproval();
}

DataWorkspace::~DataWorkspace() {
    progressTimer_.stop();
    // Both kinds of engine work are interrupted, so that a long statement or read does not run on
    // for a workspace that is going away.
    if (engine_) {
        engine_->interrupt();
        engine_->interruptReads();
    }
}

// Gives the session's workspace and creates it on the first call. Dead entries are purged first,
// which also shuts down workspaces whose sessions ended without close().
std::shared_ptr<DataWorkspace> DataWorkspace::of(DiduzUI::WorkbookSession& session) {
    purge();
    for (auto& r : registry())
        if (r.key == &session && !r.session.expired()) return r.workspace;
    // This needs a session owned by a shared_ptr; otherwise it throws std::bad_weak_ptr.
    auto owner = session.shared_from_this();
    std::shared_ptr<DataWorkspace> w(new DataWorkspace(owner));
    registry().push_back({owner, &session, w});
    const bool restorable = std::any_of(w->catalog.datasets.begin(), w->catalog.datasets.end(), [&](const auto& d) {
        return w->linkedDataApproved || d.isRange();
    });
    // The restore is posted from here and not from the constructor, where weak_from_this() would
    // still be empty. The caller also gets its workspace before any loading starts.
    if (restorable) w->later([](DataWorkspace& self) { self.restoreAll(); });
    return w;
}

// Looks up without purging or creating, for callers that must not bring a workspace into being.
std::shared_ptr<DataWorkspace> DataWorkspace::existing(DiduzUI::WorkbookSession& session) {
    for (auto& r : registry())
        if (r.key == &session && !r.session.expired()) return r.workspace;
    return nullptr;
}

// Takes the entry out before shutting down, so a lookup made during shutdown no longer finds this
// workspace. The local list keeps it alive until then.
void DataWorkspace::close(DiduzUI::WorkbookSession& session) {
    auto& list = registry();
    std::vector<std::shared_ptr<DataWorkspace>> closing;
    std::erase_if(list, [&](Registered& r) {
        if (r.key != &session) return false;
        closing.push_back(r.workspace);
        return true;
    });
    for (auto& w : closing) w->shutdown();
}

// Others may still hold the workspace, so it is emptied here and does not wait for its destructor.
// Waiting idle tasks are dropped without being run; the catalog stays as it is.
void DataWorkspace::shutdown() {
    if (engine_) {
        engine_->interrupt();
        engine_->interruptReads();
    }
    // The interrupts above reach work that is already running, while the tokens stop jobs that are
    // still queued.
    for (auto& [id, token] : tokens_) token.cancel();
    idleWaiters_.clear();
    features_.clear();
    engine_.reset();
    datasets.clear();
    notify();
}

// Runs the task from the main queue, after the current call. The weak pointer means that a posted
// task does not prolong the workspace's life and is skipped if it has gone; while the task runs,
// self keeps it alive.
void DataWorkspace::later(std::function<void(DataWorkspace&)> task) {
    std::weak_ptr<DataWorkspace> weak = weak_from_this();
    main_->post([weak, task = std::move(task)] {
        if (auto self = weak.lock()) task(*self);
    });
}

// Opens the engine on first use. A failure is kept in engineError for display and also thrown, so
// each caller has to handle it. As engine_ stays empty, the next call tries again.
std::shared_ptr<DiduzData::DataEngine> DataWorkspace::engine() {
    if (engine_) return engine_;
    try {
        DiduzData::DataEngineOptions options;
        options.maxMaterializedCells = materializedCells;
        options.sqliteViewTimeout = 120;
        engine_ = DiduzData::DataEngine::open(std::nullopt, options);
    } catch (const std::exception& e) {
        engineError = Fmt::error(e);
        notify();
        throw;
    }
    // A successful retry clears the earlier message; listeners are told only if there was one.
    if (engineError) {
        engineError.reset();
        notify();
    }
    return engine_;
}

// Each id must be given back to end(). Otherwise the list does not empty, the timer goes on and
// tasks waiting for idle do not run.
Platform::Uuid DataWorkspace::begin(const std::string& title) {
    const Platform::Uuid id = Platform::Uuid::random();
    activities.push_back({id, title, std::nullopt});
    tokens_.emplace(id, Platform::CancellationToken());
    // The first activity starts the timer and later ones share it.
    if (activities.size() == 1) {
        std::weak_ptr<DataWorkspace> weak = weak_from_this();
        progressTimer_ = Platform::Timer::repeating(*main_, std::chrono::milliseconds(120), [weak] {
            if (auto self = weak.lock()) self->pollProgress();
        });
    }
    notify();
    return id;
}

void DataWorkspace::end(const Platform::Uuid& id) {
    std::erase_if(activities, [&](const Activity& a) { return a.id == id; });
    tokens_.erase(id);
    if (activities.empty()) {
        progressTimer_.stop();
        // The waiters are posted, not run here, so end() finishes first. All of them are posted
        // together: if the first starts new work, the others run all the same.
        for (auto& task : std::exchange(idleWaiters_, {})) later(std::move(task));
    }
    notify();
}

// Even when nothing is going on, the task is posted, so it does not run before this call returns.
void DataWorkspace::whenIdle(std::function<void(DataWorkspace&)> task) {
    if (activities.empty()) later(std::move(task));
    else idleWaiters_.push_back(std::move(task));
}

void DataWorkspace::pollProgress() {
    // Progress belongs to the engine as a whole, so it is shown on the newest activity. Listeners
    // hear of it only when it differs from the last tick.
    if (activities.empty() || !engine_) return;
    const auto p = engine_->progress();
    if (p != activities.back().progress) {
        activities.back().progress = p;
        notify();
    }
}

void DataWorkspace::cancel(const Platform::Uuid& item) {
    // end() erases the token, so a cancel that arrives after its job is over does nothing.
    const auto it = tokens_.find(item);
    if (it == tokens_.end()) return;
    cancelled_.insert(item);
    // Setting the token under the lock means the job either has not started (and will not) or is the
    // running item, in which case the interrupt reaches exactly its statement.
    std::lock_guard guard(runState_->lock);
    it->second.cancel();
    if (runState_->running == item && runState_->engine) runState_->engine->interrupt();
}

void DataWorkspace::setNotice(std::optional<std::string> text) {
    if (notice == text) return;
    notice = std::move(text);
    notify();
}

// Takes a complete list as the new truth and brings counts and statuses in line with it.
void DataWorkspace::applyDatasets(std::vector<DatasetInfo> list) {
    datasets = std::move(list);
    // info() searches the list assigned just above, so this drops the counts of views that no
    // longer exist.
    std::erase_if(viewRowCounts, [&](const auto& e) { return !info(e.first); });
    for (const auto& d : datasets) {
        auto it = statuses.find(d.name);
        // Being listed proves that a dataset is loaded, which settles a missing, loading or
        // needsApproval status. A failed status is kept: the old table can still be there after a
        // reload that went wrong.
        if (it == statuses.end() || it->second.kind == DatasetStatus::Kind::loading ||
            it->second.kind == DatasetStatus::Kind::needsApproval)
            statuses[d.name] = DatasetStatus::ready();
    }
    ++datasetsRevision;
    // Views come without a row count, so those not yet counted are counted in the background.
    for (const auto& d : datasets)
        if (d.kind == DiduzData::DatasetKind::view && !viewRowCounts.contains(d.name)) countView(d.name);
    notify();
}

// Puts one entry in its place without asking the engine for the list. lower_bound needs the list
// sorted by name: with "a" and "c" present, "b" goes between them. An entry of the same name is
// removed first, so a reload does not show twice.
void DataWorkspace::applyDataset(DatasetInfo entry) {
    auto list = datasets;
    std::erase_if(list, [&](const DatasetInfo& d) { return d.name == entry.name; });
    const auto at = std::lower_bound(list.begin(), list.end(), entry.name,
                                     [](const DatasetInfo& d, const std::string& name) { return d.name < name; });
    list.insert(at, std::move(entry));
    applyDatasets(std::move(list));
}

void DataWorkspace::refreshDatasets(std::function<void()> then) {
    try {
        read<std::vector<DatasetInfo>>([](DiduzData::DataEngine& e) { return e.datasets(false, false, std::nullopt); },
                                       [weak = weak_from_this(), then](Result<std::vector<DatasetInfo>> r) {
                                           // A failed read keeps the old list, and then() is
                                           // called in either case, even if the workspace has
                                           // gone.
                                           if (auto self = weak.lock(); self && r) self->applyDatasets(std::move(*r));
                                           if (then) then();
                                       });
    } catch (const std::exception&) {  // no engine: the list stays as it is
        if (then) then();
    }
}

void DataWorkspace::countView(const std::string& name) {
    // insert() reports false while a count of this view is still running, so repeated list updates
    // do not start a second one.
    if (!countingViews_.insert(name).second) return;
    try {
        read<std::int64_t>([name](DiduzData::DataEngine& e) { return e.rowCount(name, std::nullopt, 20.0); },
                           [weak = weak_from_this(), name](Result<std::int64_t> r) {
                               auto self = weak.lock();
                               if (!self) return;
                               // The mark is cleared after a failure too, so a later list update
                               // can try again.
                               self->countingViews_.erase(name);
                               // The view may have been dropped while it was being counted; its
                               // number is then thrown away.
                               if (r && self->info(name)) {
                                   self->viewRowCounts[name] = *r;
                                   self->notify();
                               }
                           });
    } catch (const std::exception&) {  // no engine: the view stays uncounted
        // No callback will come in this case, so the mark is removed here; otherwise the view
        // would be skipped from now on.
        countingViews_.erase(name);
    }
}

// Forgets the count but does not start a new one. That happens at the next applyDatasets(), which
// is why load() calls this first.
void DataWorkspace::contentChanged(const std::string& name) {
    viewRowCounts.erase(name);
    ++datasetsRevision;
    notify();
}

void DataWorkspace::setStatus(const std::string& name, std::optional<DatasetStatus> status) {
    if (status) statuses[name] = *status;
    else statuses.erase(name);
    notify();
}

// The edit stands in memory even when the session has gone; saving needs the session.
void DataWorkspace::updateCatalog(const std::function<void(DatasetCatalog&)>& edit) {
    edit(catalog);
    notify();
    auto s = session();
    if (!s) return;
    catalog.save(s->workbook());
    // Trust covers the catalog's contents, so an edit made after approval has to be trusted anew
    // or the next opening would ask again. Before approval nothing is granted here.
    if (linkedDataApproved) LinkedDataTrust::trustLater(catalog, pipelineFiles);
    s->noteUntrackedChange();
}

// The pointer leads into the datasets list and is valid only until that list changes.
const DatasetInfo* DataWorkspace::info(const std::string& name) const {
    for (const auto& d : datasets)
        if (d.name == name) return &d;
    return nullptr;
}

std::vector<std::string> DataWorkspace::datasetNames() const {
    std::vector<std::string> out;
    for (const auto& d : datasets) out.push_back(d.name);
    return out;
}

// Names in the catalog count as taken even when their datasets are not loaded, since a restore
// will want them back.
std::set<std::string> DataWorkspace::takenNames() const {
    std::set<std::string> out;
    for (const auto& d : datasets) out.insert(d.name);
    for (const auto& d : catalog.datasets) out.insert(d.name);
    return out;
}

std::string DataWorkspace::uniqueName(const std::string& proposal) const {
    // Sanitizing comes first because it can turn two different proposals into the same name.
    return DatasetNaming::unique(DatasetNaming::sanitize(proposal), takenNames());
}

std::vector<DatasetEntry> DataWorkspace::entries() const {
    std::vector<DatasetEntry> out;
    const auto statusOf = [&](const std::string& name, DatasetStatus fallback) {
        const auto it = statuses.find(name);
        return it == statuses.end() ? fallback : it->second;
    };
    // First come the datasets the engine has, with their catalog entry if there is one, then those
    // known only to the catalog. Without a status of their own, the first are shown as ready and
    // the second as loading.
    for (const auto& d : datasets) {
        const auto* desc = catalog[d.name];
        out.push_back({d.name, d, desc ? std::optional(*desc) : std::nullopt, statusOf(d.name, DatasetStatus::ready())});
    }
    for (const auto& d : catalog.datasets)
        if (!info(d.name)) out.push_back({d.name, std::nullopt, d, statusOf(d.name, DatasetStatus::loading())});
    std::stable_sort(out.begin(), out.end(),
                     [](const DatasetEntry& a, const DatasetEntry& b) { return naturalLess(a.name, b.name); });
    return out;
}

// An empty result means either an unknown name or a view that has not been counted yet.
std::optional<std::int64_t> DataWorkspace::rowCount(const std::string& name) const {
    const auto* d = info(name);
    if (!d) return std::nullopt;
    if (d->rowCount) return d->rowCount;
    const auto it = viewRowCounts.find(name);
    return it == viewRowCounts.end() ? std::nullopt : std::optional(it->second);
}

std::vector<LinkedDataRequest> DataWorkspace::pendingLinkedData() const {
    std::vector<LinkedDataRequest> out;
    if (linkedDataApproved) return out;
    for (const auto& d : LinkedDataTrust::recipes(catalog)) out.emplace_back(d);
    for (const auto& d : pipelineFiles) out.emplace_back(d);
    return out;
}

std::vector<DatasetDescriptor> DataWorkspace::pipelineFileRecipes(
    const std::vector<DiduzData::Transform::TransformPipeline>& pipelines) {
    std::vector<DatasetDescriptor> out;
    for (const auto& p : pipelines) {
        const auto* f = std::get_if<DiduzData::Transform::FileSource>(&p.source);
        if (!f) continue;
        // Only what decides the read: no date and no file identity, so the same pipelines give the same digest.
        const auto path = DiduzData::Transform::TransformRunner::localPath(f->url);
        DatasetDescriptor d;
        d.name = p.name;
        // An address that is not a local path is kept as written, and a missing format is read as
        // CSV.
        d.origin = DatasetDescriptor::File{path ? path->string() : f->url, std::nullopt,
                                           f->format.value_or(DiduzData::DataFileFormat::csv), f->options, true};
        d.addedAt = {};
        out.push_back(std::move(d));
    }
    return out;
}

void DataWorkspace::setPipelineFiles(std::vector<DatasetDescriptor> files) {
    // Equal lists stop here, so an unchanged set of pipelines neither stores trust again nor
    // notifies.
    if (files == pipelineFiles) return;
    pipelineFiles = std::move(files);
    if (linkedDataApproved) LinkedDataTrust::trustLater(catalog, pipelineFiles);
    notify();
}

void DataWorkspace::approveLinkedData(std::function<void()> then) {
    if (linkedDataApproved) {
        if (then) then();
        return;
    }
    // The flag is set before the restore, which is what lets linked files in.
    linkedDataApproved = true;
    LinkedDataTrust::trust(catalog, pipelineFiles);
    for (const auto& d : catalog.datasets)
        if (auto it = statuses.find(d.name); it != statuses.end() && it->second.kind == DatasetStatus::Kind::needsApproval)
            it->second = DatasetStatus::loading();
    notify();
    // The list is read again once the restore has ended. The caller's then() runs on both paths,
    // also when the workspace has gone by that time.
    restoreAll([weak = weak_from_this(), then] {
        if (auto self = weak.lock()) self->refreshDatasets(then);
        else if (then) then();
    });
}

// Runs the main queue while waiting, so posted tasks and callbacks can run inside this call. It
// waits for pending reads as well, which whenIdle() does not.
bool DataWorkspace::waitUntilIdle(std::chrono::milliseconds timeout) {
    return main_->runUntil([this] { return activities.empty() && pendingReads_ == 0; }, timeout);
}

// ---- import ----

std::optional<Platform::Uuid> DataWorkspace::importFile(const ImportRequest& request, Done<DatasetInfo> done) {
    // A lazy import is a wish: for a format without support for it, the file is imported in full.
    const bool lazy = request.lazy && ImportRequest::supportsLazy(request.format);
    const auto descriptor = DatasetDescriptor::file(request.name, request.url, request.format, request.options, lazy);
    // The descriptor enters the catalog only after success, so a failed first import leaves
    // nothing behind to restore.
    return load(descriptor, request.url, "Importing " + fileName(request.url) + "\u2026",
         [weak = weak_from_this(), descriptor, done](Result<DatasetInfo> r) {
             if (auto self = weak.lock(); self && r) self->updateCatalog([&](DatasetCatalog& c) { c.upsert(descriptor); });
             if (done) done(std::move(r));
         });
}

// Gives the activity's id for cancel(), or nothing if no job was started. In that case done may
// already have been called before this returns.
std::optional<Platform::Uuid> DataWorkspace::load(const DatasetDescriptor& descriptor, const std::filesystem::path& url,
                                                  const std::string& title, Done<DatasetInfo> done) {
    const auto* f = std::get_if<DatasetDescriptor::File>(&descriptor.origin);
    if (!f) {
        if (done) done(std::unexpected(std::make_exception_ptr(
                      DataError::invalidArgument("\u201C" + descriptor.name + "\u201D is not linked to a file."))));
        return std::nullopt;
    }
    const std::string name = descriptor.name;
    setStatus(name, DatasetStatus::loading());
    const auto finish = [weak = weak_from_this(), name, done](Result<DatasetInfo> r) {
        auto self = weak.lock();
        if (self) {
            if (r) {
                self->setStatus(name, DatasetStatus::ready());
                // The old count is forgotten before the entry is applied, so a reloaded view gets
                // counted again.
                self->contentChanged(name);
                // The caller hears of it once the list shows the dataset: the engine's entry of the new
                // relation is the one a listing would give.
                self->applyDataset(*r);
                if (done) done(std::move(r));
                return;
            }
            // A dataset in the catalog stays visible with its error. A first import has no catalog
            // entry yet, so its status is removed and it disappears.
            if (self->catalog[name]) self->setStatus(name, DatasetStatus::failed(Fmt::error(r.error())));
            else self->setStatus(name, std::nullopt);
            self->refreshDatasets([done, r] {
                if (done) done(r);
            });
            return;
        }
        if (done) done(std::move(r));
    };
    try {
        return run<DatasetInfo>(title,
                         [url, name, format = f->format, options = f->options, lazy = f->lazy](
                             DiduzData::DataEngine& e, const Platform::CancellationToken&) {
                             // A lazy dataset is registered as a view on the file; otherwise its
                             // rows are imported.
                             return lazy ? e.registerView(url, name, format, options) : e.importFile(url, name, format, options);
                         },
                         finish);
    } catch (...) {  // the engine would not open: reported like a failed load
        // Going through finish turns the loading status set above into an error or removes it, and
        // still reaches done.
        finish(std::unexpected(std::current_exception()));
    }
    return std::nullopt;
}

void DataWorkspace::tables(const std::filesystem::path& url, DiduzData::DataFileFormat format,
                           Done<std::vector<std::string>> done) {
    try {
        run<std::vector<std::string>>("Reading " + fileName(url) + "\u2026",
                                      [url, format](DiduzData::DataEngine& e, const Platform::CancellationToken&) {
                                          // A SQLite file has its own call for listing tables.
                                          return format == DiduzData::DataFileFormat::sqlite ? e.sqliteTables(url) : e.tables(url);
                                      },
                                      std::move(done));
    } catch (...) {  // the engine would not open
        if (done) done(std::unexpected(std::current_exception()));
    }
}

// Unlike importFile(), this does its work before it returns and reports failure by throwing. It
// uses the engine directly, so it refuses while an activity is running. sheetIndex must name an
// existing sheet.
DatasetInfo DataWorkspace::importRange(std::int64_t sheetIndex, const DiduzCore::RangeRef& range, bool hasHeader,
                                       const std::string& name) {
    auto s = session();
    if (!s) throw DataError::closed();
    if (isBusy()) throw DataError::invalidArgument(busyMessage);
    // The date columns are found once and used for both the import and the descriptor, so the
    // saved recipe describes what was imported.
    const auto dateColumns = RangeInspector::dateColumns(*s, sheetIndex, range, hasHeader);
    auto e = engine();
    const std::set<std::int64_t> dates(dateColumns.begin(), dateColumns.end());
    const DatasetInfo info = DiduzData::SheetExchange::importRange(*e, s->engine(), sheetIndex, range, name, hasHeader, dates, true);
    DatasetDescriptor d;
    d.name = name;
    // The sheet is remembered by its id and not by its index, which changes when sheets are moved.
    d.origin = DatasetDescriptor::Range{s->workbook().sheets[static_cast<std::size_t>(sheetIndex)]->id(), range, hasHeader, dateColumns};
    d.addedAt = DatasetDescriptor::now();
    updateCatalog([&](DatasetCatalog& c) { c.upsert(d); });
    setStatus(name, DatasetStatus::ready());
    try {
        applyDatasets(e->datasets(false, false, std::nullopt));
    } catch (const std::exception&) {  // the import stands; the list catches up at the next refresh
    }
    contentChanged(name);
    return info;
}

// Saves a query's result as a table. The SQL goes into the catalog only once the table exists, and
// done is called after the list has been refreshed.
void DataWorkspace::createDataset(const std::string& name, const std::string& sql, std::optional<std::string> title,
                                  Done<DatasetInfo> done) {
    const auto finish = [weak = weak_from_this(), name, sql, done](Result<DatasetInfo> r) {
        if (auto self = weak.lock(); self && r) {
            DatasetDescriptor d;
            d.name = name;
            d.origin = DatasetDescriptor::Query{sql};
            self->updateCatalog([&](DatasetCatalog& c) { c.upsert(d); });
            self->setStatus(name, DatasetStatus::ready());
            self->contentChanged(name);
            self->refreshDatasets([done, r] {
                if (done) done(r);
            });
            return;
        }
        if (done) done(std::move(r));
    };
    try {
        run<DatasetInfo>(title.value_or("Saving \u201C" + name + "\u201D\u2026"),
                         [name, sql](DiduzData::DataEngine& e, const Platform::CancellationToken&) {
                             // This check comes first, so SQL that it refuses creates no table.
                             e.requireSingleSelect(sql);
                             return e.createTable(name, sql, {}, true);
                         },
                         finish);
    } catch (...) {  // the engine would not open
        // No status was set before the job, so unlike load() there is nothing to take back here.
        if (done) done(std::unexpected(std::current_exception()));
    }
}

}  // namespace FeatureData
