/*
 * Holds the model manager's state as observable properties and fills them from the AI services.
 * Slow readings go through work_: one function gathers plain values without touching the model,
 * and a completion stores them in the properties, each of which also fires the common changed
 * signal. Download statuses arrive separately through a watcher that start() opens and stop()
 * closes; a running count of them keeps a slower full reading from overwriting newer news. Lists
 * such as installed() and catalogueEntries() are computed from the properties on each call.
 * close() ends the watcher, the requests and a running benchmark.
 */
#include "AIModelsUI/ModelManagerModel.hpp"

#include <algorithm>
#include <atomic>

#include <unicode/locid.h>

#include "AIModelsUI/Detail/ModelWork.hpp"
#include "AIModelsUI/Localization.hpp"
#include "Platform/Calendar.hpp"
#include "Platform/Text/Collator.hpp"

namespace AIModelsUI {

using namespace LocalModelRuntime;
using Detail::ModelWork;
using Detail::Outcome;
using Detail::RuntimeReading;

namespace {

struct TabInfo {
    ModelManagerTab tab;
    std::string_view raw;
};
// The rows must stand in the order of the ModelManagerTab values, because rawValue() uses the enum
// value as the index. modelManagerTabFromRaw() searches by text and does not depend on the order.
constexpr TabInfo tabs[] = {{ModelManagerTab::installed, "installed"},   {ModelManagerTab::catalogue, "catalogue"},
                            {ModelManagerTab::huggingFace, "huggingFace"}, {ModelManagerTab::downloads, "downloads"},
                            {ModelManagerTab::benchmarks, "benchmarks"}, {ModelManagerTab::usage, "usage"}};

// Indexed by the activity's kind in labelKey(), so the order must match that enum. The texts are
// localisation keys.
constexpr std::string_view activityLabels[] = {"Loading…",  "Unloading…",     "Checking every file…",
                                               "Repairing…", "Uninstalling…", "Benchmarking…"};

std::string lower(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // bytes of non-ASCII UTF-8 text can be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Spaces and tabs at both ends, not line breaks.
std::string_view trimSpaces(std::string_view text) {
    const auto b = text.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    return text.substr(b, text.find_last_not_of(" \t") - b + 1);
}

}  // namespace

std::string_view rawValue(ModelManagerTab tab) { return tabs[static_cast<int>(tab)].raw; }

std::optional<ModelManagerTab> modelManagerTabFromRaw(std::string_view text) {
    for (const auto& t : tabs)
        if (t.raw == text) return t.tab;
    return std::nullopt;
}

bool needsMLX(ModelManagerTab tab) { return tab != ModelManagerTab::usage; }

std::string_view ModelActivity::labelKey() const { return activityLabels[static_cast<int>(kind)]; }

// Gathers snapshot, situation and health in one go, away from the model. Health has three
// outcomes: set when a ready runner is idle, clear when no model is loaded, and otherwise the
// action is left alone, so that the last report stays while the runner is generating or
// benchmarking.
RuntimeReading RuntimeReading::read(LocalAIService& local, bool benchmarking) {
    RuntimeReading r;
    r.snapshot = local.snapshot();
    r.situation = local.situation();
    if (r.snapshot.loadedModel && r.snapshot.runner.kind == RunnerState::Kind::ready && !benchmarking &&
        !local.client().isGenerating()) {
        // Chosen before the request, so a health call that throws still yields set, with an empty
        // report that replaces the old one.
        r.healthAction = Health::set;
        try {
            r.health = local.client().health();
        } catch (...) {
            r.health.reset();
        }
    } else if (!r.snapshot.loadedModel) {
        r.healthAction = Health::clear;
    }
    return r;
}

// ---- construction ----

std::shared_ptr<ModelManagerModel> ModelManagerModel::make(std::shared_ptr<DiduzAIHost::AIServices> services,
                                                           std::optional<ModelManagerTab> initialTab, Options options) {
    // The model has to be owned by a shared_ptr, because start() takes weak_from_this() for the
    // watcher's wakeup.
    return std::make_shared<ModelManagerModel>(Token{}, std::move(services), initialTab, std::move(options));
}

// Members are initialised in the order of their declaration, whatever the order here: services
// must come before hardware_, queue_ before work_, and the members that read options before
// options_, which moves it away.
ModelManagerModel::ModelManagerModel(Token, std::shared_ptr<DiduzAIHost::AIServices> s, std::optional<ModelManagerTab> initialTab,
                                     Options options)
    : services(std::move(s)),
      hardware_(services->local->hardware()),
      queue_(options.queue ? options.queue : &Platform::MainQueue::main()),
      timeZoneID_(options.timeZoneID.value_or(Platform::defaultTimeZoneID())),
      options_(std::move(options)),
      work_(std::make_shared<ModelWork>(*queue_)) {
    // These first values are set before any observer is attached, so building the model does not
    // fire changed.
    mlxUnavailableReason.set(services->local->unavailableReason());
    // Without a tab from the caller the model opens on the installed models, or on usage when MLX
    // is unavailable, since usage is the one tab that needsMLX() exempts.
    tab.set(initialTab.value_or(services->local->unavailableReason() ? ModelManagerTab::usage : ModelManagerTab::installed));
    // Every property that views should redraw for needs a line below; one left out would change
    // without firing changed. The callbacks hold a bare this, so their subscriptions are kept in
    // the model's own watches_.
    const auto tell = [this](const auto&) { changed.emit(); };
    watches_.push_back(tab.observe(tell)), watches_.push_back(entries.observe(tell));
    watches_.push_back(mlxUnavailableReason.observe(tell)), watches_.push_back(defaultModel.observe(tell));
    watches_.push_back(category.observe(tell)), watches_.push_back(catalogueSearch.observe(tell));
    watches_.push_back(snapshot.observe(tell)), watches_.push_back(situation.observe(tell));
    watches_.push_back(health.observe(tell)), watches_.push_back(activity.observe(tell));
    watches_.push_back(notices.observe(tell)), watches_.push_back(loadRefusal.observe(tell));
    watches_.push_back(downloads.observe(tell)), watches_.push_back(freeDiskBytes.observe(tell));
    watches_.push_back(installedBytes.observe(tell)), watches_.push_back(downloadErrors.observe(tell));
    watches_.push_back(hubText.observe(tell)), watches_.push_back(hubAuthor.observe(tell));
    watches_.push_back(hubSort.observe(tell)), watches_.push_back(hubLimit.observe(tell));
    watches_.push_back(hubResults.observe(tell)), watches_.push_back(hubSearching.observe(tell));
    watches_.push_back(hubSearched.observe(tell)), watches_.push_back(hubError.observe(tell));
    watches_.push_back(hubInspections.observe(tell)), watches_.push_back(hubCompatibility.observe(tell));
    watches_.push_back(hubInspecting.observe(tell)), watches_.push_back(hubInspectErrors.observe(tell));
    watches_.push_back(hubAdded.observe(tell)), watches_.push_back(benchmarkRunning.observe(tell));
    watches_.push_back(benchmarkStartedAt.observe(tell)), watches_.push_back(benchmarkResults.observe(tell));
    watches_.push_back(benchmarkNote.observe(tell)), watches_.push_back(period.observe(tell));
    watches_.push_back(usage.observe(tell));
}

ModelManagerModel::~ModelManagerModel() { close(); }

void ModelManagerModel::close() {
    // Makes a second call harmless; the destructor calls close() again after an explicit one.
    if (closed_) return;
    // Set first, so that start(), searchHub() and the other methods that test it begin nothing new
    // while the rest shuts down.
    closed_ = true;
    stop();
    token_.cancel();
    if (benchmarkRunning.get()) {
        // The run unloads its model and records nothing; the answer in progress ends now.
        benchmarkToken_.cancel();
        // The cancel is handed over as work, not called here, and has to be handed over before
        // work_ itself is closed below.
        work_->run(
            *this,
            [local = services->local] {
                local->cancelGeneration();
                return true;
            },
            [](ModelManagerModel&, Outcome<bool>) {});
    }
    work_->close();
}

bool ModelManagerModel::isIdle() const { return work_->inFlight() == 0; }

// ---- derived ----

std::vector<ModelRegistryEntry> ModelManagerModel::installed() const {
    std::vector<ModelRegistryEntry> out;
    for (const auto& e : entries.get())
        if (e.isInstalled()) out.push_back(e);
    // Built once, on the first call, with the default locale of that moment; a later change of
    // locale does not alter the order.
    static const Platform::Collator collator(icu::Locale::getDefault().getName(), "", Platform::Collator::Strength::tertiary);
    // Names that compare equal keep their order from the registry, because the sort is stable.
    std::stable_sort(out.begin(), out.end(), [](const ModelRegistryEntry& a, const ModelRegistryEntry& b) {
        return collator.compareCaseFolded(a.card.displayName, b.card.displayName) < 0;
    });
    return out;
}

std::optional<std::string> ModelManagerModel::loadedModelID() const {
    const auto& s = snapshot.get();
    if (!s || !s->loadedModel) return std::nullopt;
    return s->loadedModel->modelID;
}

// The pointer leads into the list held by entries and is valid only until that property is set
// again. Copy the entry before anything that may refresh it. Null when no card has the id.
const ModelRegistryEntry* ModelManagerModel::entry(std::string_view id) const {
    for (const auto& e : entries.get())
        if (e.card.id == id) return &e;
    return nullptr;
}

// Besides giving the chips, this list decides in listedUnder() whether a model has a category of
// its own, so adding or removing one moves models between chips.
const std::vector<ModelCategory>& ModelManagerModel::browsableCategories() {
    static const std::vector<ModelCategory> list = {ModelCategory::recommended, ModelCategory::lightweight, ModelCategory::reasoning,
                                                    ModelCategory::coding,      ModelCategory::mathematics, ModelCategory::dataAnalysis,
                                                    ModelCategory::vision,      ModelCategory::experimental};
    return list;
}

bool ModelManagerModel::listedUnder(const ModelRegistryEntry& e, ModelCategory c) {
    const auto carries = [&](ModelCategory k) {
        return std::ranges::find(e.categories, k) != e.categories.end();
    };
    // A model with at least one browsable category is listed under exactly those it carries. One
    // whose categories all lie outside the list counts as having none and goes on to the rules
    // below.
    if (std::ranges::any_of(browsableCategories(), carries)) return carries(c);
    // A model the catalogue puts under no category of its own still needs one chip that lists it: a
    // vision model under Vision, a vouched model that fits now under Recommended, any other under
    // Experimental.
    const auto level = e.card.sheet.verification;
    const bool vouched =
        level == VerificationLevel::divodiziDiDezav || level == VerificationLevel::verifiedInHalyx;
    const auto fit = e.compatibility.compatibility;
    const bool fits =
        fit == CompatibilityReport::Class::compatible || fit == CompatibilityReport::Class::excellentFit;
    // The tests run in order and each model ends under a single chip: a vouched vision model that
    // fits goes to Vision and not also to Recommended, and a vouched model that does not fit goes
    // to Experimental.
    if (e.card.isVisionModel()) return c == ModelCategory::vision;
    if (vouched && fits) return c == ModelCategory::recommended;
    return c == ModelCategory::experimental;
}

std::vector<ModelRegistryEntry> ModelManagerModel::catalogueEntries() const {
    const std::string query = lower(trimSpaces(catalogueSearch.get()));
    std::vector<ModelRegistryEntry> out;
    for (const auto& e : entries.get()) {
        // The search stays within the selected category; a match under another chip is not shown.
        if (!listedUnder(e, category.get())) continue;
        const auto& c = e.card;
        // An empty query matches everything. Otherwise one field containing the query as a
        // substring is enough, with both sides in lower case. The list holds pointers, so the
        // strings are not copied for each entry.
        const bool matches = query.empty() || std::ranges::any_of(std::initializer_list<const std::string*>{&c.id, &c.displayName, &c.publisher,
                                                                                                           &c.family, &c.repo, &c.architecture},
                                                                   [&](const std::string* field) { return lower(*field).find(query) != std::string::npos; });
        if (matches) out.push_back(e);
    }
    return out;
}

// Uses the same rule as catalogueEntries() but ignores the search text, so a chip's number stays
// put while the user types. A model with two browsable categories is counted under both.
int ModelManagerModel::count(ModelCategory c) const {
    return static_cast<int>(
        std::ranges::count_if(entries.get(), [c](const ModelRegistryEntry& e) { return listedUnder(e, c); }));
}

std::optional<DownloadStatus> ModelManagerModel::downloadStatus(std::string_view id) const {
    for (const auto& d : downloads.get())
        if (d.id == id) return d;
    return std::nullopt;
}

HalyxCore::ModelRef ModelManagerModel::localRef(const std::string& id) { return HalyxCore::ModelRef(HalyxCore::ProviderKind::mlx, id); }

bool ModelManagerModel::isDefault(std::string_view id) const { return defaultModel.get() == localRef(std::string(id)); }

// ---- small writers ----

void ModelManagerModel::setActivity(const std::string& id, std::optional<ModelActivity> value) {
    auto map = activity.get();
    if (value) map[id] = *value;
    else map.erase(id);
    activity.set(std::move(map));
}

void ModelManagerModel::setNotice(const std::string& id, std::optional<ModelNotice> value) {
    auto map = notices.get();
    if (value) map[id] = std::move(*value);
    else map.erase(id);
    notices.set(std::move(map));
}

// Completions that read the registry store the list through here, because a changed set of models
// also changes the disk figures.
void ModelManagerModel::applyEntries(std::vector<ModelRegistryEntry> list) {
    entries.set(std::move(list));
    refreshDisk();
}

// ---- refresh ----

void ModelManagerModel::refresh() {
    // These two are read at once, on the calling thread; the rest follows when the work has
    // finished.
    mlxUnavailableReason.set(services->local->unavailableReason());
    defaultModel.set(services->settings->current().defaultModel);
    auto local = services->local;
    struct Read {
        std::vector<ModelRegistryEntry> entries;
        std::vector<DownloadStatus> downloads;
    };
    work_->run(
        *this, [local] { return Read{local->registry().entries(), local->downloads().statuses()}; },
        [since = downloadNews_](ModelManagerModel& m, Outcome<Read> got) {
            // A failed reading leaves the lists as they were and also skips the runtime, benchmark
            // and usage refreshes below.
            if (!got.ok()) return;
            m.applyEntries(std::move(got.value->entries));
            m.refreshRuntime();
            m.applyDownloadReading(std::move(got.value->downloads), since);
            m.refreshBenchmarks();
            m.refreshUsage();
        });
}

void ModelManagerModel::refreshRegistry() {
    auto local = services->local;
    work_->run(
        *this, [local] { return local->registry().entries(); },
        [](ModelManagerModel& m, Outcome<std::vector<ModelRegistryEntry>> got) {
            // On failure the earlier list stays, rather than turning empty.
            if (got.ok()) m.applyEntries(std::move(*got.value));
        });
}

void ModelManagerModel::refreshDisk() {
    const auto& store = services->local->store();
    freeDiskBytes.set(store.freeDiskBytes());
    installedBytes.set(store.installedBytes());
}

void ModelManagerModel::refreshRuntime() {
    auto local = services->local;
    // Taken here because the work must not read the model's properties from its side.
    const bool benchmarking = benchmarkRunning.get().has_value();
    work_->run(
        *this, [local, benchmarking] { return RuntimeReading::read(*local, benchmarking); },
        [](ModelManagerModel& m, Outcome<RuntimeReading> got) {
            if (!got.ok()) return;
            auto& r = *got.value;
            m.snapshot.set(std::move(r.snapshot));
            m.situation.set(r.situation);
            if (r.healthAction == RuntimeReading::Health::clear) m.health.set(std::nullopt);
            // A benchmark that started while the reading ran keeps the last report too.
            else if (r.healthAction == RuntimeReading::Health::set && !m.benchmarkRunning.get()) m.health.set(std::move(r.health));
        });
}

void ModelManagerModel::refreshUsage() {
    auto ledger = services->ledger;
    // The start of the period and the report use the same time zone, so both draw the line between
    // days at the same place. The records are asked for without an upper end.
    const auto from = periodStart(period.get(), std::chrono::system_clock::now(), timeZoneID_);
    work_->run(
        *this,
        [ledger, from, zone = timeZoneID_] {
            return UsageReport::make(ledger->records(from, std::nullopt), zone);
        },
        [](ModelManagerModel& m, Outcome<UsageReport> got) {
            if (got.ok()) m.usage.set(std::move(*got.value));
        });
}

// ---- the download watcher ----

void ModelManagerModel::start() {
    // A second start keeps the running watcher, and a closed model never gets one.
    if (watcher_ || closed_) return;
    watcher_ = services->local->downloads().updates();
    // One drain is queued at a time however many statuses arrive; it takes all of them in order.
    auto queued = std::make_shared<std::atomic<bool>>(false);
    // The callback holds the model and the stream only weakly. A strong stream would keep itself
    // alive through its own callback, and a strong model would never be destroyed while it
    // watches.
    watcher_->setWakeup([weak = weak_from_this(), outbox = work_->outbox(), queued, stream = std::weak_ptr(watcher_)] {
        // The first status to arrive finds false, sets true and posts a drain; those that follow
        // find true and return, as that drain will take them too.
        if (queued->exchange(true)) return;
        ModelWork::post(outbox, weak, [queued, stream](ModelManagerModel& m) {
            // Lowered before draining: a status that arrives during the drain then posts another
            // one. Lowered afterwards, a status arriving between the take and the store would wait
            // unseen until the next.
            queued->store(false);
            // A drain posted before stop(), or for a stream that a later start() replaced, finds
            // another watcher or none and does nothing.
            if (m.watcher_ && m.watcher_ == stream.lock()) m.drainDownloads();
        });
    });
}

void ModelManagerModel::stop() {
    if (!watcher_) return;
    // The wakeup is removed before the stream is let go, so the stream posts nothing more for this
    // model even if something else still holds it.
    watcher_->setWakeup({});
    watcher_.reset();
}

bool ModelManagerModel::isWatching() const { return watcher_ != nullptr; }

void ModelManagerModel::drainDownloads() {
    for (const auto& status : watcher_->takeAll()) applyDownload(status);
}

// Merges a full reading with statuses that arrived while it ran. With since = 5, a model whose
// last news is number 7 keeps its present status and its row of the reading is dropped; one with
// news 3, or none, takes the row of the reading. A model with no fresh news that is missing from
// the reading leaves the list.
void ModelManagerModel::applyDownloadReading(std::vector<DownloadStatus> reading, std::uint64_t since) {
    auto newer = [&](const std::string& id) {
        const auto it = downloadNewsOf_.find(id);
        return it != downloadNewsOf_.end() && it->second > since;
    };
    std::vector<DownloadStatus> list;
    for (auto& status : reading)
        if (!newer(status.id)) list.push_back(std::move(status));
    for (const auto& status : downloads.get())
        if (newer(status.id)) list.push_back(status);
    // Both sources were appended one after the other, so the order by id that applyDownload() also
    // keeps has to be restored.
    std::sort(list.begin(), list.end(), [](const DownloadStatus& a, const DownloadStatus& b) { return a.id < b.id; });
    downloads.set(std::move(list));
}

void ModelManagerModel::applyDownload(const DownloadStatus& status) {
    // Numbers every status across all models and notes the latest for this one;
    // applyDownloadReading() compares against it.
    downloadNewsOf_[status.id] = ++downloadNews_;
    auto list = downloads.get();
    const auto it = std::find_if(list.begin(), list.end(), [&](const DownloadStatus& d) { return d.id == status.id; });
    if (it != list.end()) {
        *it = status;
    } else {
        list.push_back(status);
        std::sort(list.begin(), list.end(), [](const DownloadStatus& a, const DownloadStatus& b) { return a.id < b.id; });
    }
    downloads.set(std::move(list));
    using Kind = DownloadStatus::State::Kind;
    // States without a case of their own, such as progress, need no more than the updated list
    // above.
    switch (status.state.kind) {
        case Kind::completed: {
            auto errors = downloadErrors.get();
            errors.erase(status.id);
            downloadErrors.set(std::move(errors));
            // A repair paused half-way ends with "The download is paused."; once its download has been resumed and
            // installed, that failure (or an earlier "files do not match") would stand on a card that is whole again.
            if (const auto n = notices.get().find(status.id); n != notices.get().end() && n->second.tone == ModelNotice::Tone::bad)
                setNotice(status.id, std::nullopt);
            // A completed download changes what is installed, so the registry is read again. The
            // notice goes out from the completion, after the new entries are stored, so observers
            // that look at this model find them; it is sent even if the reading failed, because
            // the download did finish.
            auto local = services->local;
            work_->run(
                *this, [local] { return local->registry().entries(); },
                [](ModelManagerModel& m, Outcome<std::vector<ModelRegistryEntry>> got) {
                    if (got.ok()) m.applyEntries(std::move(*got.value));
                    postModelsDidChange();
                });
            break;
        }
        case Kind::cancelled: {
            // Also a cancel made elsewhere: the failure of the download given up goes with it.
            auto errors = downloadErrors.get();
            errors.erase(status.id);
            downloadErrors.set(std::move(errors));
            // Only the disk figures are read again: a cancelled download installs nothing, so the
            // registry list can stay.
            refreshDisk();
            break;
        }
        case Kind::failed: {
            auto errors = downloadErrors.get();
            // Replaces an earlier failure of the same model; a later completed or cancelled status
            // removes it above.
            errors[status.id] = status.state.message;
            downloadErrors.set(std::move(errors));
            break;
        }
        default: break;
    }
}

}  // namespace AIModelsUI
