// The model manager's operations on local models: load and unload in the helper, the default model,
// verify, repair, uninstall, and the downloads. Each one records a busy marker where it has one, works on
// a worker thread and writes its outcome into the model's fields on the main queue.

#include <algorithm>
#include <atomic>

#include "AIModelsUI/Detail/ModelWork.hpp"
#include "AIModelsUI/Format.hpp"
#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/ModelManagerModel.hpp"
#include "LocalModelRuntime/FileHasher.hpp"

namespace AIModelsUI {

using namespace LocalModelRuntime;
using Detail::ModelWork;
using Detail::Outcome;
using Detail::RuntimeReading;
using Tone = ModelNotice::Tone;

namespace {

// Wraps a model id in typographic quotes, so the id abc reads as “abc” inside an error sentence.
std::string quoted(const std::string& id) { return "“" + id + "”"; }

// Puts the separator before every name but the first: a.bin and b.bin give "a.bin, b.bin", and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Lets load progress through at most once per interval, whatever the service's rate; any thread.
class ProgressThrottle {
  public:
    ProgressThrottle(ModelManagerModel::Clock clock, std::chrono::milliseconds interval)
        : clock_(std::move(clock)), interval_(interval) {}
    // Measures the gap from the last admitted call, not from the last attempt. With an interval of
    // 50 ms, calls at 0, 20, 50 and 60 ms are answered yes, no, yes, no; the refused call at 20 ms
    // does not push the next slot back.
    bool admit() {
        const auto now = (clock_ ? clock_() : std::chrono::steady_clock::now()).time_since_epoch().count();
        auto last = last_.load();
        const auto gap = std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval_).count();
        // The test for unset has to come first: it lets the first call through, and subtracting
        // INT64_MIN from a clock reading could overflow.
        if (last != unset && now - last < gap) return false;
        // Threads that passed the gap check with the same last value compete here. With a positive
        // interval one exchange succeeds, and the others find the value changed and return false,
        // so one slot never admits two reports.
        return last_.compare_exchange_strong(last, now);
    }

  private:
    static constexpr std::int64_t unset = INT64_MIN;
    ModelManagerModel::Clock clock_;
    std::chrono::milliseconds interval_;
    std::atomic<std::int64_t> last_{unset};
};

struct LoadResult {
    RuntimeReading runtime;
};

}  // namespace

// Falls back to the general sentence for a null pointer, for an exception whose what() is empty
// and for one not derived from std::exception. It touches no member state, which lets the resume
// worker call it off the main thread.
std::string ModelManagerModel::message(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        if (*e.what()) return e.what();
    } catch (...) {
    }
    return T("The operation failed.");
}

// ---- load and unload ----

std::function<void(double)> ModelManagerModel::loadProgress(const std::string& id) {
    // One throttle per load, shared by every copy of the returned callback, so copying the
    // std::function does not multiply the rate. A new load starts with a fresh one and its first
    // report always passes.
    auto throttle = std::make_shared<ProgressThrottle>(options_.clock, options_.progressInterval);
    // The callback may run on any thread and may outlive the model, so it holds a weak reference
    // and the outbox, both taken here on the main thread, and touches the model's fields only in
    // the posted function.
    return [throttle, id, weak = weak_from_this(), outbox = work_->outbox()](double fraction) {
        // Throttling happens before the post, so refused reports never reach the main queue.
        if (!throttle->admit()) return;
        const double f = AIFormat::clampFraction(fraction);
        ModelWork::post(outbox, weak, [id, f](ModelManagerModel& m) {
            // The marker is looked up again on arrival because the load may have ended, or another
            // operation may have marked the model, since the report was posted. Writing without
            // this check would bring back a loading marker that nothing would then remove.
            const auto it = m.activity.get().find(id);
            if (it == m.activity.get().end() || it->second.kind != ModelActivity::Kind::loading) return;  // a late report
            ++m.progressDeliveries_;
            m.setActivity(id, ModelActivity::loading(f));
        });
    };
}

// Marks the model as loading, loads it on a worker and sorts the result on the main queue into a
// success notice, a failure notice or, when memory is the reason, a refusal the user may be able
// to override with force.
void ModelManagerModel::load(const std::string& id, bool force) {
    if (isBusy(id) || closed_) return;
    // Set before the work is handed over, so a second call for the same id is turned away by
    // isBusy from this point on.
    setActivity(id, ModelActivity::loading());
    setNotice(id, std::nullopt);
    loadRefusal.set(std::nullopt);
    auto progress = loadProgress(id);
    auto local = services->local;
    work_->run(
        *this,
        [local, id, force, progress] {
            // The load's exception is caught here and carried in the result, because the runtime
            // has to be read after a failure too. Letting it escape would deliver an error without
            // a reading.
            std::exception_ptr failure;
            std::optional<MLXRunnerProtocol::WireLoadedModel> loaded;
            try {
                loaded = local->load(id, std::nullopt, force, progress);
                local->startMonitoringMemoryPressure();
            } catch (...) {
                failure = std::current_exception();
            }
            // The runtime as it is now, for the notice, the refusal and the runtime card.
            return std::make_tuple(failure, RuntimeReading::read(*local, false), std::move(loaded));
        },
        [id, force](ModelManagerModel& m,
                    Outcome<std::tuple<std::exception_ptr, RuntimeReading,
                                       std::optional<MLXRunnerProtocol::WireLoadedModel>>>
                        got) {
            // Cleared before any early return below, so no outcome leaves the model marked busy.
            m.setActivity(id, std::nullopt);
            // A failed load arrives as a value with its exception inside, so a missing value means
            // that something outside the inner try threw, such as the runtime reading. There is
            // nothing to show then and the fields stay as they are.
            if (!got.ok()) return;
            auto [failure, runtime, loaded] = std::move(*got.value);
            // An exception_ptr reveals its type only by being rethrown, hence the throw and catch
            // just to answer yes or no.
            const bool localError = [&] {
                try {
                    if (failure) std::rethrow_exception(failure);
                } catch (const LocalAIError&) {
                    return true;
                } catch (...) {
                }
                return false;
            }();
            // The reading is applied after a success or a LocalAIError. After any other exception
            // the pane keeps its previous runtime figures.
            if (!failure || localError) {
                m.snapshot.set(runtime.snapshot);
                // Has to be stored before the refusal is built further down, since canForce judges
                // the memory pressure from m.situation.
                m.situation.set(runtime.situation);
                // Any action other than set or clear leaves the health shown so far untouched.
                if (runtime.healthAction == RuntimeReading::Health::set)
                    m.health.set(runtime.health);
                else if (runtime.healthAction == RuntimeReading::Health::clear)
                    m.health.set(std::nullopt);
            }
            if (!failure) {
                // Refers into the local reading, which is still whole because the snapshot was
                // handed to the property above without std::move.
                const auto& decision = runtime.snapshot.loadDecision;
                // The notices are tried in order of weight: a missing chat template outranks the
                // load decision, and the plain "Loaded." appears only when there is no decision. A
                // tight decision gives a warning tone, any other a good one.
                if (loaded && !loaded->hasChatTemplate) {
                    // Loaded, but no conversation can be held with it: said now rather than at the first
                    // request.
                    std::vector<std::string> why;
                    if (loaded->chatTemplateProblem) why.push_back(*loaded->chatTemplateProblem);
                    m.setNotice(
                        id,
                        ModelNotice{Tone::bad,
                                    T("This model has no chat template, so it cannot hold a conversation."),
                                    std::move(why)});
                } else if (decision)
                    m.setNotice(id, ModelNotice{decision->state == LoadDecision::State::tight ? Tone::warn : Tone::good,
                                                decision->explanation(), decision->reasons});
                else
                    m.setNotice(id, ModelNotice{Tone::good, T("Loaded."), {}});
                postModelsDidChange();
                return;
            }
            std::string text = message(failure);
            if (localError) {
                try {
                    std::rethrow_exception(failure);
                } catch (const LocalAIError& e) {
                    // An empty what() made message() return its general sentence; for a
                    // LocalAIError the more specific one replaces it.
                    if (!*e.what()) text = T("The model could not be loaded.");
                    // Only a refusal for memory opens the confirmation; other kinds end as a
                    // notice alone.
                    if (e.kind() == LocalAIError::Kind::memory) {
                        const auto* entry = m.entry(id);
                        // Forcing is offered only if this attempt was not forced already, the
                        // pressure is not critical, and the entry is known, not unsupported and
                        // not too large. An unknown situation or load decision does not rule it
                        // out. A forced load refused again therefore gets canForce false.
                        const bool canForce = !force &&
                                              (!m.situation.get() || m.situation.get()->pressure != MemoryPressure::critical) &&
                                              entry && entry->compatibility.compatibility != CompatibilityReport::Class::unsupported &&
                                              (!entry->compatibility.load || entry->compatibility.load->state != LoadDecision::State::tooLarge);
                        m.loadRefusal.set(LoadRefusal{id, text, canForce});
                    }
                } catch (...) {
                }
            }
            // Written for a memory refusal as well, so the reason does not depend on loadRefusal
            // staying set.
            m.setNotice(id, ModelNotice{Tone::bad, text, {}});
        });
}

// Takes no id: it acts on the model that loadedModelID reports, and does nothing when none is
// loaded.
void ModelManagerModel::unload() {
    const auto id = loadedModelID();
    if (!id || closed_) return;
    // A benchmark's model stays loaded until the run ends (and its marker stays until then).
    if (const auto it = activity.get().find(*id); it != activity.get().end() && it->second.kind == ModelActivity::Kind::benchmarking) return;
    setActivity(*id, ModelActivity::of(ModelActivity::Kind::unloading));
    auto local = services->local;
    work_->run(
        *this,
        [local] {
            local->unload();
            // Stops only after the unload has returned; if the unload throws, monitoring goes on.
            local->stopMonitoringMemoryPressure();
            return RuntimeReading::read(*local, false);
        },
        [id = *id](ModelManagerModel& m, Outcome<RuntimeReading> got) {
            m.setActivity(id, std::nullopt);
            m.setNotice(id, std::nullopt);
            m.health.set(std::nullopt);
            // Without a reading the previous snapshot and situation stay in place.
            if (got.ok()) {
                m.snapshot.set(got.value->snapshot);
                m.situation.set(got.value->situation);
            }
            postModelsDidChange();
        });
}

// Runs entirely on the main thread, with no worker and no busy marker.
void ModelManagerModel::useInAssistant(const std::string& id) {
    try {
        services->settings->setDefaultModel(localRef(id));
        // Reads the setting back instead of assuming the reference just passed, so the field shows
        // what the settings hold. If the write throws, this is skipped and the old default stays
        // shown.
        defaultModel.set(services->settings->current().defaultModel);
        postModelsDidChange();
    } catch (...) {
        setNotice(id, ModelNotice{Tone::bad, message(std::current_exception()), {}});
    }
}

// ---- verify, repair, uninstall ----

void ModelManagerModel::verify(const std::string& id) {
    if (isBusy(id) || closed_) return;
    // While the worker checks the files, this marker makes load, repair and uninstall of the same
    // model return at once.
    setActivity(id, ModelActivity::of(ModelActivity::Kind::verifying));
    auto local = services->local;
    work_->run(
        *this,
        [local, id] {
            // Looked up on the worker when the check runs, so a model gone by then ends as the
            // "not installed" notice through got.error.
            const auto installed = local->store().installedModel(id);
            if (!installed) throw ModelStoreError(ModelStoreError::Kind::notInstalled, quoted(id) + " is not installed.");
            return verifyModel(installed->card, installed->fileHashes, installed->directory);
        },
        [id](ModelManagerModel& m, Outcome<ModelVerification> got) {
            // An error means the check could not be completed, which is kept apart from a
            // completed check that found differences.
            if (!got.ok()) {
                m.setNotice(id, ModelNotice{Tone::bad, message(got.error), {}});
            } else if (got.value->isIntact()) {
                m.setNotice(id, ModelNotice{Tone::good, T("Every file matches its published SHA-256."), {}});
            } else {
                // Each non-empty list adds one line: two missing files and one unexpected file
                // give two lines, with no "Damaged" line.
                std::vector<std::string> details;
                if (!got.value->missing.empty()) details.push_back(T("Missing: %@", {joined(got.value->missing)}));
                if (!got.value->corrupted.empty()) details.push_back(T("Damaged: %@", {joined(got.value->corrupted)}));
                if (!got.value->unexpected.empty()) details.push_back(T("Unexpected: %@", {joined(got.value->unexpected)}));
                m.setNotice(id, ModelNotice{Tone::bad,
                                            T("The installed files do not match the catalogue. Use Repair to download the affected "
                                              "files again."),
                                            std::move(details)});
            }
            // The card shows what is on disk now: a file found missing no longer counts.
            m.refreshRegistry();
            m.setActivity(id, std::nullopt);
        });
}

void ModelManagerModel::repair(const std::string& id) {
    if (isBusy(id) || closed_) return;
    setActivity(id, ModelActivity::of(ModelActivity::Kind::repairing));
    auto local = services->local;
    // The download manager fetches into a staging folder beside the model and installs it by one rename,
    // so a file the helper has open is never written in place.
    work_->run(
        *this, [local, id] { return local->downloads().repair(id).repaired; },
        [id](ModelManagerModel& m, Outcome<std::vector<std::string>> got) {
            if (!got.ok()) {
                m.setNotice(id, ModelNotice{Tone::bad, message(got.error), {}});
            } else {
                const auto& files = *got.value;
                // An empty list is a success too. With two repaired files the notice counts 2 and
                // lists both names as its details.
                const std::string text = files.empty() ? T("Nothing to repair: every file is intact.")
                                                       : T("Repaired %d file(s).", {static_cast<long long>(files.size())});
                m.setNotice(id, ModelNotice{Tone::good, text, files});
                m.refreshRegistry();
            }
            m.setActivity(id, std::nullopt);
        });
}

void ModelManagerModel::uninstall(const std::string& id) {
    if (isBusy(id) || closed_) return;
    setActivity(id, ModelActivity::of(ModelActivity::Kind::uninstalling));
    // Read here because the snapshot belongs to the main thread, and because the answer is needed
    // as it was before the model was removed.
    const bool wasLoaded = loadedModelID() == id;
    auto local = services->local;
    work_->run(
        *this,
        [local, id, wasLoaded] {
            local->uninstall(id);
            // Reached only if the uninstall did not throw, and skipped when another model, or
            // none, was the loaded one.
            if (wasLoaded) local->stopMonitoringMemoryPressure();
            return true;
        },
        [id](ModelManagerModel& m, Outcome<bool> got) {
            if (got.ok()) {
                // A default naming the removed model would point at nothing, so it is cleared in
                // the settings and in the field.
                if (m.isDefault(id)) {
                    try {
                        m.services->settings->setDefaultModel(std::nullopt);
                    } catch (...) {  // the default stays in the file; the model is gone all the same
                    }
                    m.defaultModel.set(std::nullopt);
                }
                // The on-device model is one of the installed local models: its listing goes with theirs,
                // or a failed refresh would go on serving a model that is no longer there.
                m.services->directory->forget(DiduzAI::ProviderIdentity(HalyxCore::ProviderKind::mlx));
                m.services->directory->forget(DiduzAI::ProviderIdentity(HalyxCore::ProviderKind::appleFoundation));
                m.setNotice(id, std::nullopt);
            } else {
                m.setNotice(id, ModelNotice{Tone::bad, message(got.error), {}});
            }
            // From here on the steps run after a failure as well, so the registry and runtime
            // shown are read again rather than guessed from the outcome.
            m.setActivity(id, std::nullopt);
            m.refreshRegistry();
            m.refreshRuntime();
            postModelsDidChange();
        });
}

// ---- downloads ----

void ModelManagerModel::download(const LocalModelCard& card) {
    if (closed_) return;
    // The watcher is started before the download, so that updates sent while it runs have a
    // receiver.
    start();
    auto errors = downloadErrors.get();
    errors.erase(card.id);
    downloadErrors.set(std::move(errors));
    auto local = services->local;
    // The news count is captured on the main thread as the work is handed over. If it is 7 here
    // and the watcher then brings the 8th status, for this model, that status wins over the
    // worker's reading, which may be older.
    work_->run(
        *this,
        [local, card] {
            local->downloads().start(card);
            return local->downloads().statuses();
        },
        [id = card.id, since = downloadNews_](ModelManagerModel& m, Outcome<std::vector<DownloadStatus>> got) {
            if (got.ok()) {
                m.applyDownloadReading(std::move(*got.value), since);
                return;
            }
            auto map = m.downloadErrors.get();
            map[id] = message(got.error);
            m.downloadErrors.set(std::move(map));
        });
}

// The statuses are read in the same worker job, right after the action, so the reading reflects
// what the action did.
void ModelManagerModel::afterDownloads(std::function<void(DownloadManager&)> action, bool thenDisk) {
    auto local = services->local;
    work_->run(
        *this,
        [local, action = std::move(action)] {
            action(local->downloads());
            return local->downloads().statuses();
        },
        [thenDisk, since = downloadNews_](ModelManagerModel& m, Outcome<std::vector<DownloadStatus>> got) {
            if (got.ok()) m.applyDownloadReading(std::move(*got.value), since);
            // Runs whether or not the action succeeded, as the disk figures are read separately
            // from the statuses.
            if (thenDisk) m.refreshDisk();
        });
}

void ModelManagerModel::pauseDownload(const std::string& id) {
    afterDownloads([id](DownloadManager& d) { d.pause(id); }, false);
}

void ModelManagerModel::resumeDownload(const std::string& id) {
    if (closed_) return;
    start();
    auto errors = downloadErrors.get();
    errors.erase(id);
    downloadErrors.set(std::move(errors));
    auto local = services->local;
    // Carries the error and the statuses together, because a failed resume still has to update the
    // download list.
    struct Resumed {
        std::optional<std::string> error;
        std::vector<DownloadStatus> statuses;
    };
    work_->run(
        *this,
        [local, id] {
            Resumed r;
            try {
                local->downloads().resume(id);
            } catch (const DownloadError& e) {
                // Paused and cancelled say that the download was stopped, not that it failed, so
                // they leave no error on the card.
                if (e.kind() != DownloadError::Kind::paused && e.kind() != DownloadError::Kind::cancelled) r.error = e.what();
            } catch (...) {
                r.error = message(std::current_exception());
            }
            // Placed after the catch blocks so that it runs for a resume that failed as well as
            // for one that succeeded.
            r.statuses = local->downloads().statuses();
            return r;
        },
        [id, since = downloadNews_](ModelManagerModel& m, Outcome<Resumed> got) {
            // Failures of resume itself travel in Resumed, so this covers a failure elsewhere in
            // the job, such as reading the statuses.
            if (!got.ok()) return;
            if (got.value->error) {
                auto map = m.downloadErrors.get();
                map[id] = *got.value->error;
                m.downloadErrors.set(std::move(map));
            }
            m.applyDownloadReading(std::move(got.value->statuses), since);
        });
}

void ModelManagerModel::cancelDownload(const std::string& id) {
    // Cancelling gives the download up: a failure recorded for it no longer describes anything, and would
    // stand under "Cancelled" on its cards.
    auto errors = downloadErrors.get();
    errors.erase(id);
    downloadErrors.set(std::move(errors));
    // Asks for the disk figures too, since giving up a download can change the free space.
    afterDownloads([id](DownloadManager& d) { d.cancel(id); }, true);
}

}  // namespace AIModelsUI
