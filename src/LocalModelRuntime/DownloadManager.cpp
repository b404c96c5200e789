/*
 * Keeps the table of download jobs and starts, stops and waits for the thread behind each. A
 * public call looks the job up under lock_, records its intent and raises the run's cancel flag;
 * the run reads both by itself and reports back through setState. A caller that waits does so on
 * the run's shared future with lock_ released, because a run needs that lock to end. Run objects
 * stay in jobs_ or retired_ until their threads are joined.
 */
#include "LocalModelRuntime/DownloadManager.hpp"

#include <cmath>

#include "LocalModelRuntime/FileHasher.hpp"
#include "LocalModelRuntime/ModelCatalog.hpp"
#include "LocalModelRuntime/Detail/Quoted.hpp"

namespace LocalModelRuntime {

namespace fs = std::filesystem;
using Kind = DownloadStatus::State::Kind;

namespace {

using Detail::quoted;

// Waits in short slices so that a pause or cancel is noticed within 50 ms.
void realSleep(double seconds, const std::function<bool()>& cancelled) {
    using namespace std::chrono;
    // Written as a negated comparison so that NaN, for which every comparison is false, also
    // becomes 0.
    if (!(seconds > 0)) seconds = 0;
    // The cap of 1e6 seconds is 1e15 ns, far inside the range of 64-bit nanoseconds, so a huge or
    // infinite wait cannot overflow the conversion.
    const auto until = steady_clock::now() + duration_cast<nanoseconds>(duration<double>(std::min(seconds, 1e6)));
    for (;;) {
        // Tested before the clock, so even a wait of zero throws when the run is already
        // cancelled.
        if (cancelled && cancelled()) throw DownloadError::cancelled();
        const auto now = steady_clock::now();
        if (now >= until) return;
        std::this_thread::sleep_for(std::min<nanoseconds>(until - now, milliseconds(50)));
    }
}

}  // namespace

DownloadManager::DownloadManager(ModelStore store, std::shared_ptr<HTTPTransport> transport, Options options)
    : store_(std::move(store)), transport_(std::move(transport)), options_(std::move(options)), board_(options_.clock) {
    if (!options_.sleep) options_.sleep = realSleep;
    if (!options_.now)
        options_.now = [] { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); };
}

// Intent pause makes each run keep its staging folder as it ends. The runs are collected under the
// lock but joined after it is released: a run that is ending takes lock_ in intentOf and setState,
// so joining inside the block would deadlock.
DownloadManager::~DownloadManager() {
    std::vector<std::shared_ptr<Run>> runs;
    {
        std::lock_guard g(lock_);
        for (auto& [id, job] : jobs_)
            if (job.run) {
                job.intent = Intent::pause;
                job.run->cancelled = true;
                runs.push_back(job.run);
            }
        runs.insert(runs.end(), retired_.begin(), retired_.end());
    }
    for (const auto& run : runs)
        if (run->thread.joinable()) run->thread.join();
}

// The two margins meet at 5 GiB, where 5 % is exactly 256 MiB. For 1 GiB remaining the answer is
// 1.25 GiB; for 10 GiB it is 10.5 GiB. A sum beyond the 64-bit range becomes INT64_MAX.
std::int64_t DownloadManager::spaceNeeded(std::int64_t remaining) {
    const std::int64_t margin = std::max<std::int64_t>(std::int64_t{256} << 20, remaining / 20);
    return remaining > INT64_MAX - margin ? INT64_MAX : remaining + margin;
}

// ---- operations ----

std::shared_ptr<DownloadManager::Run> DownloadManager::begin(const LocalModelCard& card, std::optional<Seed> seedFrom) {
    std::lock_guard g(lock_);
    // The test and the registration below happen under one hold of lock_, so two simultaneous
    // starts of the same id cannot both pass. The checks that refuse a card come before jobs_ is
    // touched.
    if (const auto status = board_.status(card.id); status && status->state.isActive())
        throw DownloadError::alreadyRunning(card.id);
    try {
        ModelCatalog::validate(card, false);
    } catch (const std::exception& e) {
        throw DownloadError::invalidCard(e.what());
    }
    if (card.sourceURLs(options_.hubBase).empty()) throw DownloadError::invalidCard(quoted(card.id) + " has no download source.");

    auto run = std::make_shared<Run>();
    auto promise = std::make_shared<std::promise<InstalledModel>>();
    run->result = promise->get_future().share();
    Job& job = jobs_[card.id];
    if (job.run) retired_.push_back(job.run);
    // Reaps threads of earlier runs. Only those that have set finished are joined, and that is the
    // last thing a thread does, so the join under lock_ is brief.
    std::erase_if(retired_, [](const std::shared_ptr<Run>& r) {
        if (!r->finished) return false;
        if (r->thread.joinable()) r->thread.join();
        return true;
    });
    job = Job{card, Intent::run, run};
    DownloadStatus status;
    status.id = card.id;
    status.bytesTotal = card.totalBytes;
    // The board needs the entry before the thread starts, because it ignores reports for an id it
    // does not know.
    board_.begin(status);
    // The thread gets a plain pointer to its Run, which jobs_ or retired_ keeps alive until the
    // join. Sharing ownership could let the thread destroy its own Run, and destroying a
    // std::thread that is still joinable terminates the program.
    run->thread = std::thread([this, card, seedFrom = std::move(seedFrom), run = run.get(), promise] {
        try {
            promise->set_value(runPipeline(card, seedFrom, *run));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
        run->finished = true;
    });
    return run;
}

// A shared future can be read by several waiters; each gets a copy of the model or the run's
// exception rethrown.
InstalledModel DownloadManager::wait(const std::shared_ptr<Run>& run) { return run->result.get(); }

void DownloadManager::start(const LocalModelCard& card) { begin(card, std::nullopt); }

InstalledModel DownloadManager::install(const LocalModelCard& card) { return wait(begin(card, std::nullopt)); }

void DownloadManager::pause(const std::string& id) {
    std::lock_guard g(lock_);
    const auto it = jobs_.find(id);
    const auto status = board_.status(id);
    if (it == jobs_.end() || !status || !status->state.isActive()) return;
    // The intent is set along with the flag, since ended reads it to choose between keeping and
    // removing the staging folder.
    it->second.intent = Intent::pause;
    if (it->second.run) it->second.run->cancelled = true;
}

InstalledModel DownloadManager::resume(const std::string& id) {
    std::shared_ptr<Run> running;
    LocalModelCard card;
    {
        std::lock_guard g(lock_);
        const auto it = jobs_.find(id);
        if (it == jobs_.end()) throw DownloadError::invalidCard("There is no download of " + quoted(id) + " to resume.");
        const auto status = board_.status(id);
        if (it->second.run && status && status->state.isActive()) running = it->second.run;
        card = it->second.card;
    }
    // A running job is waited for, never started twice.
    if (running) return wait(running);
    // begin takes lock_ itself, and the mutex is not recursive, so the block above must have
    // ended. If another caller starts the job in between, begin throws alreadyRunning.
    return wait(begin(card, std::nullopt));
}

void DownloadManager::cancel(const std::string& id) {
    std::shared_ptr<Run> running;
    LocalModelCard card;
    {
        std::lock_guard g(lock_);
        const auto it = jobs_.find(id);
        if (it == jobs_.end()) return;
        it->second.intent = Intent::cancel;
        card = it->second.card;
        const auto status = board_.status(id);
        if (it->second.run && status && status->state.isActive()) {
            running = it->second.run;
            running->cancelled = true;
        }
    }
    // The run removes its own staging folder in ended; removing it from here while the run still
    // writes would race with it.
    if (running) {
        running->result.wait();  // its result or error does not matter here
        return;
    }
    std::error_code ec;
    fs::remove_all(store_.stagingDirectory(card), ec);
    board_.clearProgress(id);
    setState(id, DownloadStatus::State{Kind::cancelled, {}});
}

DownloadManager::Repair DownloadManager::repair(const std::string& id) {
    const auto installed = store_.installedModel(id);
    if (!installed) throw ModelStoreError(ModelStoreError::Kind::notInstalled, quoted(id) + " is not installed.");
    const ModelVerification check = verifyModel(installed->card, installed->fileHashes, installed->directory);
    if (check.isIntact()) return {*installed, {}};
    auto repaired = check.needsDownload();
    // The damaged or missing files form the skip set, so they are not copied from the installed
    // folder and have to be fetched.
    Seed seedFrom{installed->directory, std::set<std::string>(repaired.begin(), repaired.end())};
    return {wait(begin(installed->card, std::move(seedFrom))), std::move(repaired)};
}

// ---- job bookkeeping ----

void DownloadManager::setState(const std::string& id, const DownloadStatus::State& state) {
    board_.setState(id, state);
    if (state.isActive()) return;
    std::lock_guard g(lock_);
    if (const auto it = jobs_.find(id); it != jobs_.end() && it->second.run) {
        // The run is moved to retired_ rather than joined, because this is normally called on that
        // run's own thread, which cannot join itself.
        retired_.push_back(it->second.run);
        it->second.run.reset();
    }
}

DownloadManager::Intent DownloadManager::intentOf(const std::string& id) const {
    std::lock_guard g(lock_);
    const auto it = jobs_.find(id);
    return it == jobs_.end() ? Intent::run : it->second.intent;
}

}  // namespace LocalModelRuntime
