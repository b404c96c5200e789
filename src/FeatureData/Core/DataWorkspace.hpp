#pragma once

// The data side of one workbook window: its data engine (opened on first use), the datasets the engine
// holds, the workbook's dataset catalogue with a status per dataset, the engine work in progress, and
// two serial queues on which that work runs off the main thread.
//
// One workspace per WorkbookSession, handed out by a process-wide registry that holds the session weakly
// (`of`), and shut down when its window closes (`close`) or its session is gone.
//
// Work items. Every `run` is an item with an id and a cancellation token, shown as an activity while it
// is queued or running. `cancel(id)` cancels that item only: a queued item is dropped when its turn
// comes, and a running one is interrupted only while the engine's current operation is that very item.
// Views never interrupt the engine themselves.
//
// Threads. All state belongs to the main thread (the session's main queue). A job receives the engine
// and its token and must not touch the workspace; its result comes back through the main queue, where
// the continuation takes the workspace from a weak reference, so that no worker ever runs a model's
// destructor. No job waits on the main thread: range sources are read by the data engine under the
// calculation engine's read lock, never through the main queue.

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "DiduzData/Engine/DataEngine.hpp"
#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Transform/TransformPipeline.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "FeatureData/Core/DatasetCatalog.hpp"
#include "FeatureData/Core/SheetWriter.hpp"
#include "FeatureData/Core/LinkedDataTrust.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Dispatch/Timer.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzUI {
class WorkbookSession;
}

namespace FeatureData {

template <class T>
using Result = std::expected<T, std::exception_ptr>;
template <class T>
using Done = std::function<void(Result<T>)>;

struct DatasetStatus {
    enum class Kind { ready, loading, missingSource, failed, needsApproval };
    Kind kind = Kind::ready;
    std::string detail;  // the path (missingSource) or the message (failed)
    static DatasetStatus ready() { return {Kind::ready, {}}; }
    static DatasetStatus loading() { return {Kind::loading, {}}; }
    static DatasetStatus missing(std::string path) { return {Kind::missingSource, std::move(path)}; }
    static DatasetStatus failed(std::string message) { return {Kind::failed, std::move(message)}; }
    static DatasetStatus needsApproval() { return {Kind::needsApproval, {}}; }
    friend bool operator==(const DatasetStatus&, const DatasetStatus&) = default;
};

struct DatasetEntry {
    std::string name;
    std::optional<DiduzData::DatasetInfo> info;
    std::optional<DatasetDescriptor> descriptor;
    DatasetStatus status;
};

struct ImportRequest {
    std::filesystem::path url;
    std::string name;
    DiduzData::DataFileFormat format = DiduzData::DataFileFormat::csv;
    DiduzData::ImportOptions options;
    bool lazy = false;
    static bool supportsLazy(DiduzData::DataFileFormat f) { return DiduzData::allowsLazyView(f); }
};

class DataWorkspace : public std::enable_shared_from_this<DataWorkspace> {
  public:
    struct Activity {
        Platform::Uuid id;
        std::string title;
        std::optional<double> progress;
        friend bool operator==(const Activity&, const Activity&) = default;
    };
    // The engine options every window's engine opens with.
    static constexpr std::int64_t materializedCells = 2'000'000;
    static inline const std::string busyMessage =
        "The data engine is busy. Wait for the current operation to finish, or cancel it.";

    // ---- registry (main thread) ----
    static std::shared_ptr<DataWorkspace> of(DiduzUI::WorkbookSession& session);
    static std::shared_ptr<DataWorkspace> existing(DiduzUI::WorkbookSession& session);
    // Shuts the workspace down (interrupting its engine) and forgets it.
    static void close(DiduzUI::WorkbookSession& session);

    ~DataWorkspace();
    DataWorkspace(const DataWorkspace&) = delete;
    DataWorkspace& operator=(const DataWorkspace&) = delete;

    std::shared_ptr<DiduzUI::WorkbookSession> session() const { return session_.lock(); }
    Platform::MainQueue& mainQueue() const { return *main_; }

    // ---- engine ----
    // Opens the engine on first use; throws its DataError (and records the message in engineError).
    std::shared_ptr<DiduzData::DataEngine> engine();
    std::shared_ptr<DiduzData::DataEngine> engineIfOpen() const { return engine_; }

    template <class T>
    using Work = std::function<T(DiduzData::DataEngine&, const Platform::CancellationToken&)>;
    // Queues the work on the work queue as a new item shown under `title`; `done` runs on the main queue
    // with the result (the activity is gone by then). Throws before queuing when the engine cannot open.
    template <class T>
    Platform::Uuid run(std::string title, Work<T> work, Done<T> done);
    // As run, on the page queue, with no activity and no item.
    template <class T>
    void read(std::function<T(DiduzData::DataEngine&)> work, Done<T> done);
    // Cancels one item: a queued one ends with DataError::interrupted without running; a running one is
    // interrupted only while it is the engine's current operation.
    void cancel(const Platform::Uuid& item);
    // Whether `item` was cancelled by its own cancel (as opposed to ending for another reason).
    bool wasCancelled(const Platform::Uuid& item) const { return cancelled_.contains(item); }
    bool isBusy() const { return !activities.empty(); }
    const Activity* activity() const { return activities.empty() ? nullptr : &activities.back(); }

    // ---- observed state (main thread); `changed` fires after every change ----
    DiduzUI::Signal<> changed;
    std::optional<std::string> engineError;
    std::vector<DiduzData::DatasetInfo> datasets;
    DatasetCatalog catalog;
    bool linkedDataApproved = true;
    std::map<std::string, DatasetStatus> statuses;
    std::map<std::string, std::int64_t> viewRowCounts;
    std::int64_t datasetsRevision = 0;
    std::vector<Activity> activities;
    std::optional<std::string> notice;

    void setNotice(std::optional<std::string> text);
    void applyDatasets(std::vector<DiduzData::DatasetInfo> list);
    // Puts one relation's entry, as the engine described it when it made the relation, into the list in
    // name order (replacing an entry of that name): what a new listing would show, without counting the
    // rows of every other table again.
    void applyDataset(DiduzData::DatasetInfo entry);
    void refreshDatasets(std::function<void()> then = {});
    void contentChanged(const std::string& name);
    void setStatus(const std::string& name, std::optional<DatasetStatus> status);
    void updateCatalog(const std::function<void(DatasetCatalog&)>& edit);
    const DiduzData::DatasetInfo* info(const std::string& name) const;
    std::vector<std::string> datasetNames() const;
    std::set<std::string> takenNames() const;
    std::string uniqueName(const std::string& proposal) const;
    std::vector<DatasetEntry> entries() const;
    std::optional<std::int64_t> rowCount(const std::string& name) const;

    // ---- linked data ----
    // The files the workbook's transform pipelines read, as file recipes named after their pipeline:
    // part of the linked data the user approves.
    std::vector<DatasetDescriptor> pipelineFiles;
    // Replaces that list after a pipeline changed; an approved workbook stays approved with it.
    void setPipelineFiles(std::vector<DatasetDescriptor> files);
    static std::vector<DatasetDescriptor> pipelineFileRecipes(const std::vector<DiduzData::Transform::TransformPipeline>& pipelines);
    std::vector<LinkedDataRequest> pendingLinkedData() const;
    void approveLinkedData(std::function<void()> then = {});

    // ---- import ----
    // The id of the import's work item (for its own Cancel); none when it could not be queued.
    std::optional<Platform::Uuid> importFile(const ImportRequest& request, Done<DiduzData::DatasetInfo> done);
    void tables(const std::filesystem::path& url, DiduzData::DataFileFormat format, Done<std::vector<std::string>> done);
    // Synchronous on the main thread; throws (busy, closed, the engine's errors). The range is cut back
    // to the sheet's content, and a range of more cells than the engine's budget is refused.
    DiduzData::DatasetInfo importRange(std::int64_t sheetIndex, const DiduzCore::RangeRef& range, bool hasHeader,
                                       const std::string& name);
    void createDataset(const std::string& name, const std::string& sql, std::optional<std::string> title,
                       Done<DiduzData::DatasetInfo> done);

    // ---- restore and maintenance ----
    void restoreAll(std::function<void()> then = {});
    void restore(const DatasetDescriptor& descriptor, Done<void> done);
    void refresh(const std::string& name, Done<void> done);
    void reconnect(const std::string& name, const std::filesystem::path& url, Done<void> done);
    void rename(const std::string& from, const std::string& to, Done<void> done);
    void remove(const std::string& name, Done<void> done);
    void exportQuery(const std::string& sql, const std::filesystem::path& url, DiduzData::ExportFormat format,
                     Done<std::int64_t> done);

    // ---- inserting results into sheets ----
    // The row and column counts of a query's whole result.
    void measure(const std::string& sql, Done<std::pair<std::int64_t, std::int64_t>> done);
    // Runs the query, fetching at most one row more than can be written (the worksheet room below the
    // anchor and the engine's cell budget), and writes its rows at the destination as one edit. Refuses,
    // before writing anything, a result that does not fit; with a row limit writes at most that many.
    void materialize(const std::string& sql, const MaterializeDestination& destination, bool includeHeader,
                     const std::string& label, std::optional<std::int64_t> rowLimit, Done<SheetWriter::Written> done);

    // ---- per-window feature models, kept until shutdown ----
    template <class T>
    std::shared_ptr<T> feature(const std::function<std::shared_ptr<T>()>& make);

    // Runs the main queue until no item and no read is outstanding (tests and scripts).
    bool waitUntilIdle(std::chrono::milliseconds timeout);
    int pendingReads() const { return pendingReads_; }

    // Stops the engine's work and drops it and the feature models (the registry's close and purge).
    void shutdown();

  private:
    struct RunState {
        std::mutex lock;
        std::optional<Platform::Uuid> running;
        std::shared_ptr<DiduzData::DataEngine> engine;
    };
    explicit DataWorkspace(const std::shared_ptr<DiduzUI::WorkbookSession>& session);
    void notify() { changed.emit(); }
    Platform::Uuid begin(const std::string& title);
    void end(const Platform::Uuid& id);
    void pollProgress();
    void countView(const std::string& name);
    std::optional<Platform::Uuid> load(const DatasetDescriptor& descriptor, const std::filesystem::path& url,
                                       const std::string& title, Done<DiduzData::DatasetInfo> done);
    void restoreRange(const DatasetDescriptor& descriptor);
    void restoreNext(std::shared_ptr<std::vector<DatasetDescriptor>> list, std::size_t index, std::function<void()> then);
    // Posts `task` to the main queue holding only a weak reference; it runs only while the workspace lives.
    void later(std::function<void(DataWorkspace&)> task);
    // Runs `task` on the main queue once no item of the engine's queue is left (at once when none is).
    void whenIdle(std::function<void(DataWorkspace&)> task);

    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    Platform::MainQueue* main_;
    std::shared_ptr<DiduzData::DataEngine> engine_;
    std::shared_ptr<RunState> runState_ = std::make_shared<RunState>();
    std::map<Platform::Uuid, Platform::CancellationToken> tokens_;
    std::set<Platform::Uuid> cancelled_;
    std::set<std::string> countingViews_;
    std::map<std::type_index, std::shared_ptr<void>> features_;
    int pendingReads_ = 0;
    std::vector<std::function<void(DataWorkspace&)>> idleWaiters_;
    Platform::Timer progressTimer_;
    // Declared last: destroyed first, so that their drained jobs find everything above still in place.
    std::unique_ptr<Platform::SerialQueue> workQueue_;
    std::unique_ptr<Platform::SerialQueue> pageQueue_;
};

// ---- templates ----

template <class T>
Platform::Uuid DataWorkspace::run(std::string title, Work<T> work, Done<T> done) {
    auto engine = this->engine();
    const Platform::Uuid id = begin(title);
    const Platform::CancellationToken token = tokens_[id];
    auto state = runState_;
    std::weak_ptr<DataWorkspace> weak = weak_from_this();
    Platform::MainQueue* main = main_;
    workQueue_->async([engine, id, token, state, weak, main, work = std::move(work), done = std::move(done)]() mutable {
        Result<T> result = std::unexpected(std::exception_ptr());
        bool started = false;
        {
            std::lock_guard guard(state->lock);
            if (!token.isCancelled()) {
                state->running = id;
                state->engine = engine;
                started = true;
            }
        }
        if (!started) {
            result = std::unexpected(std::make_exception_ptr(DiduzData::DataError::interrupted()));
        } else {
            try {
                if constexpr (std::is_void_v<T>) {
                    work(*engine, token);
                    result = Result<T>();
                } else {
                    result = work(*engine, token);
                }
            } catch (...) {  // the job's error goes back to its caller on the main thread
                result = std::unexpected(std::current_exception());
            }
            std::lock_guard guard(state->lock);
            state->running.reset();
            state->engine.reset();
        }
        main->post([weak, id, result = std::move(result), done = std::move(done)]() mutable {
            if (auto self = weak.lock()) self->end(id);
            if (done) done(std::move(result));
        });
    });
    return id;
}

template <class T>
void DataWorkspace::read(std::function<T(DiduzData::DataEngine&)> work, Done<T> done) {
    auto engine = this->engine();
    ++pendingReads_;
    std::weak_ptr<DataWorkspace> weak = weak_from_this();
    Platform::MainQueue* main = main_;
    pageQueue_->async([engine, weak, main, work = std::move(work), done = std::move(done)]() mutable {
        Result<T> result = std::unexpected(std::exception_ptr());
        try {
            if constexpr (std::is_void_v<T>) {
                work(*engine);
                result = Result<T>();
            } else {
                result = work(*engine);
            }
        } catch (...) {  // delivered to the caller on the main thread
            result = std::unexpected(std::current_exception());
        }
        main->post([weak, result = std::move(result), done = std::move(done)]() mutable {
            if (auto self = weak.lock()) --self->pendingReads_;
            if (done) done(std::move(result));
        });
    });
}

template <class T>
std::shared_ptr<T> DataWorkspace::feature(const std::function<std::shared_ptr<T>()>& make) {
    auto& slot = features_[std::type_index(typeid(T))];
    if (!slot) slot = make();
    return std::static_pointer_cast<T>(slot);
}

}  // namespace FeatureData
