#pragma once

// Turns catalogue cards into installed local models: one download job per model id, each run on a
// thread of its own, with pause, resume, cancel and repair, and every job's status published to any
// number of observers (see DownloadPublication.hpp for the throttling and buffering).
//
// One run: the card's staging folder is prepared (and seeded with the intact files of an installed
// copy when repairing), the bytes already there are counted, the free space is checked (what is
// missing plus 256 MiB, or 5 % when more), the missing files are fetched smallest first (ModelFileFetch:
// resume, sources, retries, size and SHA-256), files the card does not list are dropped, every size is
// tested again, and the store installs the folder. Pausing keeps the staging folder with its partial
// files, so a later resume continues where it stopped; cancelling removes it. Nothing reaches the
// installed model until the store's install, which replaces it in one step.
//
// States (DownloadStatus): queued → downloading → verifying → installing → completed, or paused,
// cancelled or failed. Only a new run (start, install, resume, repair) or cancel changes a job that has
// ended. Jobs are never forgotten while the manager lives.
//
// Thread-safe: every operation may be called from any thread. pause never waits; cancel waits for the
// run to stop; install, resume and repair wait for their run. The destructor pauses every run and waits,
// so a download interrupted by quitting continues from its partial files next time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LocalModelRuntime/DownloadPublication.hpp"
#include "LocalModelRuntime/DownloadStatus.hpp"
#include "LocalModelRuntime/HTTPTransport.hpp"
#include "LocalModelRuntime/LocalModelCard.hpp"
#include "LocalModelRuntime/ModelStore.hpp"

namespace LocalModelRuntime {

// Waits the seconds (a negative or NaN wait is none); throws DownloadError cancelled as soon as
// `cancelled` turns true.
using DownloadSleep = std::function<void(double seconds, const std::function<bool()>& cancelled)>;

struct DownloadManagerOptions {
    RetryPolicy retry;  // 5 attempts per file, 1 s base, 30 s cap
    DownloadSleep sleep;  // the real clock when absent
    // The store's figure, read at each run, when absent.
    std::function<std::optional<std::int64_t>()> freeDiskBytes;
    // Root of the model hub's file addresses (a setting), ending in "/".
    std::string hubBase = LocalModelCard::defaultHubBase;
    // The install time of a model; the system clock when absent.
    std::function<std::chrono::sys_seconds()> now;
    DownloadStatusBoard::Clock clock;  // throttling of statuses; the steady clock when absent
};

class DownloadManager {
  public:
    using Options = DownloadManagerOptions;
    struct Repair {
        InstalledModel model;
        std::vector<std::string> repaired;  // files fetched again, ascending; empty when all were intact
    };

    DownloadManager(ModelStore store, std::shared_ptr<HTTPTransport> transport, Options options = {});
    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    const ModelStore& store() const { return store_; }

    // Starts a run and returns at once. Throws DownloadError alreadyRunning ("“id” is already being
    // downloaded.") while the model's job is active, or invalidCard for a card that fails validation
    // or has no download source; a refused start leaves any earlier job as it was.
    void start(const LocalModelCard& card);
    // start, then waits for the run: its model, or its DownloadError (paused, cancelled, or the error
    // that made the job fail).
    InstalledModel install(const LocalModelCard& card);
    // Asks a running job to pause and returns at once; the job becomes paused when its run notices.
    // Nothing for an unknown id or a job that is not active.
    void pause(const std::string& id);
    // Waits for a running job, or starts a new run of the job's card. Throws DownloadError invalidCard
    // "There is no download of “id” to resume." for an unknown id, else as install.
    InstalledModel resume(const std::string& id);
    // Stops a running job and waits for it to remove its staging folder; an ended job's staging folder
    // is removed (an installed model is left alone). The job becomes cancelled. Never throws.
    void cancel(const std::string& id);
    // Checks an installed model against its manifest and fetches again what is missing or damaged,
    // copying the intact files from the installed folder first. An intact model is returned as it is,
    // with no job. Throws ModelStoreError notInstalled, else as install.
    Repair repair(const std::string& id);

    std::optional<DownloadStatus> status(const std::string& id) const { return board_.status(id); }
    std::vector<DownloadStatus> statuses() const { return board_.statuses(); }
    // Every status published from now on (none at registration).
    std::shared_ptr<DownloadStatusStream> updates() { return board_.updates(); }

    // Copies the files of `from` that `card` lists, except `skip`, into `staging`: a hard link, else a
    // copy. Files already in `staging` and files reached through a symbolic link are left alone.
    // Throws std::system_error.
    static void seed(const std::filesystem::path& staging, const std::filesystem::path& from, const LocalModelCard& card,
                     const std::set<std::string>& skip);
    // Free space a run of `remaining` bytes needs: the bytes plus 256 MiB, or 5 % when that is more.
    static std::int64_t spaceNeeded(std::int64_t remaining);

  private:
    enum class Intent { run, pause, cancel };
    struct Run {
        std::thread thread;
        std::atomic<bool> cancelled{false};
        std::atomic<bool> finished{false};
        std::shared_future<InstalledModel> result;
    };
    struct Job {
        LocalModelCard card;
        Intent intent = Intent::run;
        std::shared_ptr<Run> run;  // present while the job is active
    };
    struct Seed {
        std::filesystem::path directory;
        std::set<std::string> skip;
    };
    class Reporter;

    std::shared_ptr<Run> begin(const LocalModelCard& card, std::optional<Seed> seedFrom);
    static InstalledModel wait(const std::shared_ptr<Run>& run);
    // The pipeline of one run, on its thread; every failure is a DownloadError.
    InstalledModel runPipeline(const LocalModelCard& card, const std::optional<Seed>& seedFrom, Run& run);
    DownloadError ended(const LocalModelCard& card, const std::exception_ptr& error, Run& run);
    void setState(const std::string& id, const DownloadStatus::State& state);
    Intent intentOf(const std::string& id) const;

    ModelStore store_;
    std::shared_ptr<HTTPTransport> transport_;
    Options options_;
    DownloadStatusBoard board_;

    mutable std::mutex lock_;  // jobs_ and retired_; never held while a run works or is waited for
    std::map<std::string, Job> jobs_;
    std::vector<std::shared_ptr<Run>> retired_;  // runs whose threads are joined at destruction
};

}  // namespace LocalModelRuntime
