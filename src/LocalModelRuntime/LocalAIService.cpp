/*
 * Decides whether a local model may load and with how much context, drives the runner client, and
 * remembers models that failed to load. load and stream choose a new model through decideLoad,
 * which weighs the installed card, benchmark measurements and current memory; a streamed request
 * also passes admitWith before it reaches the client. mutex_ guards the decision, pressure, notes,
 * cards and failure records, and is never held across a call into the client. benchmarkGate_ keeps
 * answers and benchmarks apart. Memory pressure reported to handle is stored and weighs on later
 * decisions.
 */
#include "LocalModelRuntime/LocalAIService.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "LocalModelRuntime/Detail/Quoted.hpp"
#include "LocalModelRuntime/SystemMemoryProbe.hpp"
#include "Platform/AtomicFile.hpp"

namespace LocalModelRuntime {

namespace fs = std::filesystem;
namespace P = MLXRunnerProtocol;
using K = LocalAIError::Kind;

namespace {

using Detail::quoted;

// Compares the enumerators' numbers, so the enumeration must list its levels from mildest to most
// severe.
MemoryPressure higher(MemoryPressure a, MemoryPressure b) {
    return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

// Counts a generation from its call to its end, however it ends.
struct Running {
    std::atomic<int>& count;
    explicit Running(std::atomic<int>& c) : count(c) { ++count; }
    ~Running() { --count; }
};

}  // namespace

// The default benchmark folder is derived from store_.root(), and members are initialized in
// declaration order, so store_ has to be declared before benchmarks_.
LocalAIService::LocalAIService(fs::path modelsDirectory, std::shared_ptr<MLXRunnerClient> client,
                               Options options)
    : store_(modelsDirectory),
      client_(std::move(client)),
      benchmarks_(options.benchmarksDirectory.value_or(store_.root() / ".benchmarks")),
      governor_(options.governor),
      appFootprint_(std::move(options.appFootprint)),
      readSituation_(std::move(options.readSituation)),
      monitorOptions_(std::move(options.monitor)),
      hubEndpoint_(options.hubEndpoint.value_or(HubDiscovery::defaultEndpoint)),
      transport_(options.transport ? std::move(options.transport) : std::make_shared<CurlHTTPTransport>()),
      catalog_(options.catalog ? std::move(*options.catalog) : ModelCatalog{}) {
    // Moving the catalogue out of the optional leaves the optional engaged, so this test still
    // tells whether the caller supplied one.
    if (!options.catalog) {
        try {
            catalog_ = ModelCatalog::bundled();
        } catch (const std::exception&) {
            // A build without its catalogue still runs the models that are installed.
        }
    }
    if (!appFootprint_)
        appFootprint_ = [] {
            // An unreadable footprint counts as zero bytes instead of failing the memory check.
            const auto own = SystemMemoryProbe::footprint(static_cast<int>(::getpid()));
            return own ? own->current : std::int64_t{0};
        };
    if (!readSituation_) readSituation_ = SystemMemoryProbe::read;
    // Overwrites any base the caller put in the download options, so searches and downloads use
    // the same hub. It must be set before the options move into the manager below.
    options.downloads.hubBase = hubEndpoint_ + "/";
    downloads_ = std::make_unique<DownloadManager>(store_, transport_, std::move(options.downloads));
}

LocalAIService::~LocalAIService() {
    downloads_.reset();  // pauses running downloads so they continue next time
    // The monitor's callback captures this service, so the monitor is destroyed here, before the
    // members its callback uses.
    std::lock_guard lock(monitorMutex_);
    monitor_.reset();
}

// ---- reading ----

LocalAIService::Snapshot LocalAIService::snapshot() const {
    Snapshot s;
    // The client is asked before mutex_ is taken, so its two values may be slightly older than the
    // rest. The fields copied under the lock agree with one another.
    s.runner = client_->state();
    s.loadedModel = client_->loadedModel();
    std::lock_guard lock(mutex_);
    s.loadDecision = loadDecision_;
    s.pressure = pressure_;
    s.lastContextNote = lastContextNote_;
    s.lastAutomaticAction = lastAutomaticAction_;
    return s;
}

// Returns a copy made under the lock, as the getters below do, so the caller can read it while
// another thread merges a new catalogue.
ModelCatalog LocalAIService::catalog() const {
    std::lock_guard lock(mutex_);
    return catalog_;
}
std::vector<LocalModelCard> LocalAIService::extraCards() const {
    std::lock_guard lock(mutex_);
    return extraCards_;
}
std::optional<LoadDecision> LocalAIService::loadDecision() const {
    std::lock_guard lock(mutex_);
    return loadDecision_;
}
MemoryPressure LocalAIService::pressure() const {
    std::lock_guard lock(mutex_);
    return pressure_;
}
std::optional<std::string> LocalAIService::lastContextNote() const {
    std::lock_guard lock(mutex_);
    return lastContextNote_;
}
std::optional<std::string> LocalAIService::lastAutomaticAction() const {
    std::lock_guard lock(mutex_);
    return lastAutomaticAction_;
}

// Takes mutex_ itself, so callers such as registry and decideLoad call it without holding that
// lock.
MemorySituation LocalAIService::situation() const {
    const std::int64_t app = appFootprint_();
    const auto helper = client_->helperFootprint();
    MemorySituation s = readSituation_(app, helper ? helper->current : 0);
    std::lock_guard lock(mutex_);
    // The level last reported by the monitor can only raise the fresh reading: a stored warning
    // with a normal reading stays a warning.
    s.pressure = higher(s.pressure, pressure_);
    return s;
}

ModelRegistry LocalAIService::registry() const {
    const MemorySituation s = situation();
    const CompatibilityEngine engine{governor_, RuntimeSupport::installed()};
    const auto measurements = benchmarks_.latestOnThisMac(hardware());
    const auto installed = store_.installed();
    // Memory, measurements and installed models are gathered first; the lock is needed only for
    // the catalogue and the extra cards.
    std::lock_guard lock(mutex_);
    return ModelRegistry(catalog_.models, installed, hardware(), s, engine, measurements, extraCards_);
}

void LocalAIService::refreshCatalog(std::string_view data) {
    // Decoded before anything changes, so data that makes decode throw leaves the current
    // catalogue as it was.
    const ModelCatalog refreshed = ModelCatalog::decode(data);
    std::lock_guard lock(mutex_);
    catalog_ = catalog_.merging(refreshed);
}

void LocalAIService::addExperimental(const LocalModelCard& card) {
    std::lock_guard lock(mutex_);
    // The first card with an id stays; adding another with the same id does nothing.
    if (std::none_of(extraCards_.begin(), extraCards_.end(), [&](const auto& c) { return c.id == card.id; }))
        extraCards_.push_back(card);
}

void LocalAIService::uninstall(const std::string& id) {
    // A loaded model's runner is shut down before its files are removed, so it is not left working
    // from a deleted folder.
    if (const auto loaded = client_->loadedModel(); loaded && loaded->modelID == id) {
        client_->shutdown();
        std::lock_guard lock(mutex_);
        loadDecision_.reset();
    }
    store_.uninstall(id);
    std::lock_guard lock(mutex_);
    // The file has to be in memory before the erase. Otherwise the record could return when the
    // file is read later, and the write would lose the other models' entries.
    readLoadFailures();
    if (loadFailures_.erase(id) > 0) writeLoadFailures();
}

// Predicts the context an answer would get, by asking for the model's whole context without force
// as stream does, but loads nothing. A refusal for any reason, memory included, gives no value, as
// does a model that is missing or lists no positive context.
std::optional<std::int64_t> LocalAIService::answerContext(const std::string& id) const {
    const auto installed = store_.installedModel(id);
    if (!installed || installed->card.contextLength <= 0) return std::nullopt;
    try {
        return decideLoad(id, installed->card.contextLength, false).decision.contextTokens;
    } catch (const LocalAIError&) {
        return std::nullopt;
    }
}

namespace {

constexpr const char* loadFailuresName = ".load-failures.json";
// Far larger than the file of any number of models.
constexpr std::uintmax_t maxLoadFailuresBytes = 1u << 20;

// The model folder's files as they are now: their total size and newest modification.
std::pair<std::int64_t, std::int64_t> filesNow(const fs::path& directory) {
    std::int64_t bytes = 0, newest = 0;
    std::error_code ec;
    // The error-code forms keep a folder that disappears during the walk from throwing: the walk
    // ends and the sums so far are returned. A single unreadable file is merely skipped.
    for (fs::recursive_directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileError;
        if (!it->is_regular_file(fileError)) continue;
        const auto size = it->file_size(fileError);
        if (!fileError) bytes += static_cast<std::int64_t>(size);
        const auto time = it->last_write_time(fileError);
        if (!fileError)
            newest = std::max<std::int64_t>(
                newest,
                std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count());
    }
    return {bytes, newest};
}

// A crash counts only when it carries the client's sentence for stopping while loading, because
// the kind alone does not tell when the runner ended. Rewording that sentence is harmless as long
// as both sides use the constant.
bool failedToLoad(const LocalAIError& e) {
    return e.kind() == K::loadFailed ||
           (e.kind() == K::runnerCrashed && e.message() == MLXRunnerClient::stoppedWhileLoading);
}

}  // namespace

// Fills the map at first need; the caller must hold mutex_. The flag is set before reading, so a
// missing or damaged file is not tried again on each call.
void LocalAIService::readLoadFailures() const {
    if (loadFailuresRead_) return;
    loadFailuresRead_ = true;
    const fs::path file = store_.root() / loadFailuresName;
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // A missing file is the ordinary case of no recorded failures. One above 1,048,576 bytes is
    // ignored without being read into memory.
    if (ec || size > maxLoadFailuresBytes) return;
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions switched off, malformed text gives a discarded value, which is not an object
    // and so ends at the next check.
    const auto j = nlohmann::json::parse(text.str(), nullptr, false);
    if (!j.is_object()) return;  // unreadable: as if no load had failed, and replaced at the next failure
    for (const auto& [id, entry] : j.items()) {
        if (!entry.is_object()) continue;
        const auto installed = entry.find("installedAt"), message = entry.find("message"),
                   bytes = entry.find("fileBytes"), newest = entry.find("newestFileNs");
        // One incomplete entry is skipped while the others are kept. Types are checked here
        // because get would throw on a mismatch.
        if (installed == entry.end() || !installed->is_number_integer() || message == entry.end() ||
            !message->is_string() || bytes == entry.end() || !bytes->is_number_integer() ||
            newest == entry.end() || !newest->is_number_integer())
            continue;
        // The stored number is taken as whole seconds since the epoch, matching what
        // writeLoadFailures writes. Both must keep that unit, or loadFailure would find every
        // install time changed.
        loadFailures_[id] = {std::chrono::sys_seconds(std::chrono::seconds(installed->get<std::int64_t>())),
                             message->get<std::string>(), bytes->get<std::int64_t>(),
                             newest->get<std::int64_t>()};
    }
}

// Replaces the file with the whole map, so the caller must hold mutex_ and have called
// readLoadFailures first; otherwise entries still on disk would be lost.
void LocalAIService::writeLoadFailures() const {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [id, f] : loadFailures_)
        j[id] = {{"installedAt", f.installedAt.time_since_epoch().count()},
                 {"message", f.message},
                 {"fileBytes", f.fileBytes},
                 {"newestFileNs", f.newestFileNs}};
    // Covers serialization as well as the disk: dump throws when a stored message is not valid
    // UTF-8.
    try {
        const fs::path file = store_.root() / loadFailuresName;
        std::error_code ec;
        // No failures means no file, rather than a file holding an empty object.
        if (loadFailures_.empty()) {
            fs::remove(file, ec);
            return;
        }
        // A models folder that does not exist is not created just to hold this record.
        if (!fs::is_directory(store_.root(), ec)) return;
        Platform::writeFileAtomically(file, j.dump(2), {Platform::FilePermissions::ownerOnly, {}});
    } catch (const std::exception&) {  // an unwritable folder: the failure is still known for this run
    }
}

std::optional<std::string> LocalAIService::loadFailure(const std::string& id) const {
    const auto installed = store_.installedModel(id);
    if (!installed) return std::nullopt;
    std::lock_guard lock(mutex_);
    readLoadFailures();
    const auto it = loadFailures_.find(id);
    if (it == loadFailures_.end()) return std::nullopt;
    const auto [bytes, newest] = filesNow(installed->directory);
    // A record speaks only for the installation it was made from. If 4,000 bytes were recorded and
    // the folder now holds 4,100, the record is erased and no failure is reported.
    if (it->second.installedAt != installed->installedAt || it->second.fileBytes != bytes ||
        it->second.newestFileNs != newest) {
        // Repaired, installed again or its files replaced: the next load tells.
        loadFailures_.erase(it);
        writeLoadFailures();
        return std::nullopt;
    }
    return it->second.message;
}

// Records how a load ended; a null failure means success. It takes mutex_ itself, so callers must
// not hold it.
void LocalAIService::noteLoad(const InstalledModel& model, const std::exception_ptr& failure) {
    std::lock_guard lock(mutex_);
    readLoadFailures();
    if (!failure) {
        // Writes only if a record was removed, so an ordinary successful load does not touch the
        // disk.
        if (loadFailures_.erase(model.id) > 0) writeLoadFailures();
        return;
    }
    // Only the model's own fault counts: its refusal by the helper, or the helper ending while it read
    // the model. A refusal for memory, or a crash or stop at another time, says nothing of the files.
    try {
        // Rethrown locally because an exception_ptr can be inspected only by catching it; nothing
        // leaves this function from here.
        std::rethrow_exception(failure);
    } catch (const LocalAIError& e) {
        if (failedToLoad(e)) {
            const auto [bytes, newest] = filesNow(model.directory);
            loadFailures_[model.id] = {model.installedAt, e.message(), bytes, newest};
            writeLoadFailures();
        }
        // A failed or stopped load leaves the helper without a model: no decision stands for one.
        if (failedToLoad(e) || e.kind() == K::cancelled) loadDecision_.reset();
    } catch (...) {  // the caller rethrows the failure itself; here it only says nothing of the files
    }
}

// ---- loading ----

LocalAIService::Resolved LocalAIService::decideLoad(const std::string& id,
                                                    std::optional<std::int64_t> requestedContext,
                                                    bool force) const {
    // Asked first, so a computer that cannot run the helper gets that answer even for an id that
    // is not installed.
    if (const auto reason = client_->unavailableReason()) throw LocalAIError(K::unavailable, *reason);
    auto installed = store_.installedModel(id);
    if (!installed) throw LocalAIError(K::notLoaded, quoted(id) + " is not installed.");
    const auto& card = installed->card;
    // Checked before force is looked at, so forcing cannot load a model marked unsupported.
    if (card.sheet.verification == VerificationLevel::unsupported)
        throw LocalAIError(K::unsupported,
                           card.sheet.note.value_or("This model is not supported in Zelk Vedur."));
    ModelMemoryProfile profile = card.memoryProfile();
    // A peak measured by a benchmark on this computer joins the card's own figures, so the
    // governor can judge by what the model really used.
    if (const auto measured = benchmarks_.latestOnThisMac(hardware(), id))
        profile.measuredPeakBytes = measured->peakHelperFootprintBytes;
    const MemorySituation s = situation();
    LoadDecision decision = governor_.decideLoad(profile, requestedContext, s);
    // Force overrides a refusal only when pressure is not critical and the model is not too large.
    // A forced load refused during a warning goes ahead; the same load at critical pressure
    // throws.
    if (!decision.mayLoad() && (!force || s.pressure == MemoryPressure::critical ||
                                decision.state == LoadDecision::State::tooLarge)) {
        std::string text = decision.explanation();
        for (const auto& r : decision.reasons) text += " " + r;
        throw LocalAIError(K::memory, text);
    }
    return {std::move(*installed), std::move(decision)};
}

P::WireLoadedModel LocalAIService::load(const std::string& id, std::optional<std::int64_t> requestedContext,
                                        bool force, std::function<void(double)> progress,
                                        MLXRunnerClient::LoadOrigin origin) {
    // Throws before the client is contacted, so a refusal leaves the model now loaded, and its
    // decision, untouched.
    auto resolved = decideLoad(id, requestedContext, force);
    P::WireLoad payload;
    payload.modelID = id;
    payload.directory = resolved.model.directory.string();
    payload.revision = resolved.model.revision;
    // The helper holds room for the context the governor granted, and no more.
    payload.contextLength = resolved.decision.contextTokens;
    P::WireLoadedModel loaded;
    try {
        loaded = client_->load(payload, progress, origin);
    } catch (const LocalAIError& e) {
        // Uninstalled while the helper was loading it: the files were never the fault.
        if (e.kind() == K::loadFailed && !store_.installedModel(id)) {
            {
                std::lock_guard lock(mutex_);
                loadDecision_.reset();
            }
            throw LocalAIError(K::notLoaded, quoted(id) + " is not installed.");
        }
        noteLoad(resolved.model, std::current_exception());
        throw;
    } catch (...) {
        noteLoad(resolved.model, std::current_exception());
        throw;
    }
    // Called before the lock below because noteLoad takes mutex_ itself; it clears an earlier
    // failure of this model.
    noteLoad(resolved.model, nullptr);
    std::lock_guard lock(mutex_);
    // Copied before the decision is moved from on the next line.
    lastContextNote_ = resolved.decision.contextNote;
    loadDecision_ = std::move(resolved.decision);
    return loaded;
}

void LocalAIService::unload() {
    client_->shutdown();
    std::lock_guard lock(mutex_);
    // Without a decision, admit has no loaded context to pass on until another load succeeds.
    loadDecision_.reset();
}

// ---- generations ----

LocalGenerationRequest LocalAIService::admit(const LocalGenerationRequest& request) {
    std::optional<std::int64_t> loaded;
    {
        // The lock covers just this read, since admitWith takes mutex_ again.
        std::lock_guard lock(mutex_);
        if (loadDecision_) loaded = loadDecision_->contextTokens;
    }
    return admitWith(request, loaded);
}

LocalGenerationRequest LocalAIService::admitWith(const LocalGenerationRequest& request,
                                                 std::optional<std::int64_t> loadedContext) {
    // An absent limit is fine and left to the governor; zero or a negative one is refused before
    // memory is examined.
    if (const auto limit = request.options.maxTokens; limit && *limit <= 0)
        throw LocalAIError(K::invalidRequest,
                           "maxTokens must be at least 1; " + std::to_string(*limit) + " was asked for.");
    const MemorySituation s = situation();
    const auto requested = request.options.contextLength;
    const GenerationDecision g =
        governor_.decideGeneration(s, requested, loadedContext, request.options.maxTokens);
    if (!g.allowed)
        throw LocalAIError(K::memory, g.reason.value_or("Not enough memory to run the local model now."));
    {
        std::lock_guard lock(mutex_);
        // The governor's reason takes precedence. Without one, a request for 32768 tokens granted
        // 8192 gets the note below; if neither applies, the earlier note stays.
        if (g.reason)
            lastContextNote_ = g.reason;
        else if (requested && g.contextTokens && *g.contextTokens < *requested)
            lastContextNote_ = "Context reduced from " + MemoryGovernor::grouped(*requested) + " to " +
                               MemoryGovernor::grouped(*g.contextTokens) +
                               " tokens: that is what this model was loaded with on this computer.";
    }
    // The granted limits go into a copy, and the caller's request keeps what was asked for.
    LocalGenerationRequest out = request;
    out.options.contextLength = g.contextTokens;
    out.options.maxTokens = g.maxTokens;
    return out;
}

void LocalAIService::stream(const LocalGenerationRequest& request, const LocalEventSink& sink,
                            const CancelPoll& cancelled) {
    // Counted before waiting at the gate, so runBenchmark also sees a request that is still queued
    // there. The gate is shared, so several answers do not block one another here.
    Running running(running_);
    std::shared_lock benchmark(benchmarkGate_);  // waits while a benchmark runs
    std::optional<MLXRunnerClient::GenerationTarget> target;
    std::optional<LoadDecision> switched;  // the decision for a model this request makes the client load
    std::optional<InstalledModel> switchedModel;
    std::optional<std::int64_t> loadedContext;
    // A request without a model id gets no target, leaving the choice of model to the client.
    if (!request.modelID.empty()) {
        // The model the client holds (loaded, or remembered for a reload) needs no new decision.
        const auto loaded = client_->loadedModel();
        const auto remembered = client_->rememberedLoad();
        if (loaded && loaded->modelID == request.modelID) {
            // The empty last value means no context is requested for a load, as the model is
            // already there.
            target = MLXRunnerClient::GenerationTarget{request.modelID, loaded->directory, loaded->revision,
                                                       std::nullopt};
        } else if (!loaded && remembered && remembered->modelID == request.modelID) {
            target = MLXRunnerClient::GenerationTarget{request.modelID, remembered->directory,
                                                       remembered->revision, remembered->contextLength};
        } else {
            // An answer asks for the model's whole context; the governor steps it down to what fits.
            const auto installed = store_.installedModel(request.modelID);
            std::optional<std::int64_t> wanted;
            if (installed && installed->card.contextLength > 0) wanted = installed->card.contextLength;
            // Never forced, so a refusal for memory ends the request here, before the client is
            // asked to switch models.
            auto resolved = decideLoad(request.modelID, wanted, false);
            target =
                MLXRunnerClient::GenerationTarget{request.modelID, resolved.model.directory,
                                                  resolved.model.revision, resolved.decision.contextTokens};
            // Copied before the decision is moved into switched.
            loadedContext = resolved.decision.contextTokens;
            switched = std::move(resolved.decision);
            switchedModel = std::move(resolved.model);
        }
    }
    // Without a switch, the request is measured against the decision for the model already held,
    // if there is one.
    if (!switched) {
        std::lock_guard lock(mutex_);
        if (loadDecision_) loadedContext = loadDecision_->contextTokens;
    }
    const LocalGenerationRequest admitted = admitWith(request, loadedContext);
    bool started = false;
    try {
        client_->generate(
            target, admitted,
            [&](const LocalStreamEvent& e) {
                // The client sends messageStarted once the model is loaded and the request written.
                if (e.kind == LocalStreamEvent::Kind::messageStarted) started = true;
                // Only now does the new model's decision replace the old one; until then
                // loadDecision_ still describes the earlier load. noteLoad comes before the lock
                // because it takes the same mutex.
                if (switched && e.kind == LocalStreamEvent::Kind::messageStarted) {
                    if (switchedModel) noteLoad(*switchedModel, nullptr);
                    std::lock_guard lock(mutex_);
                    loadDecision_ = std::move(switched);
                    // A moved-from optional still counts as set, so without this reset a second
                    // messageStarted would store an emptied decision.
                    switched.reset();
                }
                // Runs with mutex_ released, so the receiver may ask the service for its state.
                sink(e);
            },
            cancelled);
    } catch (const LocalAIError& e) {
        // A load this request made failed before anything was said: the model is remembered as broken,
        // unless it was uninstalled meanwhile (the folder went between the choice and the helper's load).
        if (!started && failedToLoad(e) && !request.modelID.empty()) {
            const auto model = store_.installedModel(request.modelID);
            if (!model) {
                {
                    std::lock_guard lock(mutex_);
                    loadDecision_.reset();
                }
                throw LocalAIError(K::notLoaded, quoted(request.modelID) + " is not installed.");
            }
            // Prefers the installation chosen at the start, whose files this load used. For a
            // model already held or remembered there is none, so the store's present entry is
            // used.
            noteLoad(switchedModel ? *switchedModel : *model, std::current_exception());
        }
        throw;
    }
}

void LocalAIService::cancelGeneration() {
    client_->cancelGeneration();
}

LocalBenchmarkResult LocalAIService::runBenchmark(const std::string& id,
                                                  std::optional<std::int64_t> contextLength,
                                                  const CancelPoll& cancelled, bool save) {
    // Does not wait: a benchmark that cannot have the gate at once reports busy. Holding it alone
    // then keeps new answers waiting until the measurement ends.
    std::unique_lock gate(benchmarkGate_, std::try_to_lock);
    if (!gate.owns_lock() || running_.load() > 0)
        throw LocalAIError(K::busy,
                           "A benchmark cannot run while a local model is answering. Try again when the "
                           "answer is finished.");
    const auto installed = store_.installedModel(id);
    if (!installed) throw LocalAIError(K::notLoaded, quoted(id) + " is not installed.");
    // Uses the client directly, without decideLoad or admitWith, so the context asked for is
    // passed on as given.
    auto result = LocalBenchmark::standard().run(*client_, id, installed->directory, installed->revision,
                                                 contextLength, cancelled);
    {
        // The benchmark left its model loaded; no decision of the service stands for it.
        std::lock_guard lock(mutex_);
        loadDecision_.reset();
    }
    // A run cancelled by this point still returns its result but is not saved, so it cannot become
    // a measurement that later load decisions rely on. The poll may be empty, hence the first
    // test.
    if (save && !(cancelled && cancelled())) benchmarks_.save(result);
    return result;
}

// ---- memory pressure ----

void LocalAIService::startMonitoringMemoryPressure() {
    std::lock_guard lock(monitorMutex_);
    // Starting twice keeps the first monitor.
    if (monitor_) return;
    monitor_ = std::make_unique<MemoryPressureMonitor>([this](MemoryPressure level) { handle(level); },
                                                       monitorOptions_);
}

void LocalAIService::stopMonitoringMemoryPressure() {
    // Where both locks are needed, monitorMutex_ is taken before mutex_. Keep that order; handle
    // takes only mutex_, so it can finish while this function holds the monitor's lock.
    std::lock_guard lock(monitorMutex_);
    if (!monitor_) return;
    monitor_.reset();
    // Nobody watches any more: a level kept from the last episode would refuse every later load.
    std::lock_guard state(mutex_);
    pressure_ = MemoryPressure::normal;
}

bool LocalAIService::isMonitoring() const {
    std::lock_guard lock(monitorMutex_);
    return monitor_ != nullptr;
}

void LocalAIService::handle(MemoryPressure level) {
    {
        std::lock_guard lock(mutex_);
        // Stored before any action, so a load or answer decided meanwhile already sees the new
        // level. A return to normal does nothing beyond this.
        pressure_ = level;
    }
    if (level == MemoryPressure::warning) {
        client_->trimMemory();
        std::lock_guard lock(mutex_);
        lastAutomaticAction_ =
            "Memory pressure: the local model's caches were cleared and new answers use a smaller context.";
    } else if (level == MemoryPressure::critical && client_->state().kind == RunnerState::Kind::ready) {
        // The answer is cancelled before the model is suspended. At critical pressure with no
        // runner ready, neither happens and only the level is kept. Unlike unload, this leaves
        // loadDecision_ in place.
        client_->cancelGeneration();
        client_->suspend();
        std::lock_guard lock(mutex_);
        lastAutomaticAction_ =
            "Critical memory pressure: the local model was stopped and unloaded to protect the open "
            "workbooks.";
    }
}

}  // namespace LocalModelRuntime
