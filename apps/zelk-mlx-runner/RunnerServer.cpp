/*
 * Serves requests against one loaded model and keeps that model and the busy slots under one
 * mutex. A line goes through handle(), which decodes it and insists on a matching hello first, and
 * then to dispatch(), which answers short requests itself and hands loads and generations to
 * worker threads. The slots loading_ and generating_ mark a busy worker: the serve loop fills a
 * slot before it starts the thread, and the worker empties it under the mutex after its final
 * reply. Waiting on idle_ is how an unload, a shutdown or the end of input lets a cancelled
 * generation finish first.
 */
#include "RunnerServer.hpp"

#include <sys/utsname.h>
#include <unistd.h>


#include "MLXRunnerProtocol/RunnerProtocol.hpp"
#include "MLXRunnerProtocol/WireCodec.hpp"
#include "ProcessMemory.hpp"

namespace MLXRunner {

using namespace MLXRunnerProtocol;
using Code = WireError::Code;
using Op = RunnerRequest::Op;
using Kind = RunnerReply::Kind;

namespace {

RunnerReply kind(std::uint64_t id, Kind k) {
    RunnerReply r;
    r.id = id;
    r.type = k;
    return r;
}

std::string machine() {
    utsname u{};
    return uname(&u) == 0 ? std::string(u.machine) : std::string("unknown");
}

}  // namespace

RunnerServer::RunnerServer(Output& output, bool networkDenied) : output_(output), networkDenied_(networkDenied) {}

RunnerServer::~RunnerServer() = default;

void RunnerServer::fail(std::uint64_t id, Code code, std::string message) {
    reply(RunnerReply::failure(id, code, std::move(message)));
}

void RunnerServer::handle(std::string_view line) {
    RunnerRequest r;
    try {
        r = WireCodec::decodeRequest(line);
    } catch (const std::exception& e) {
        // Id 0 is used when not even the id can be read from the line, so that the client still
        // gets an error.
        fail(WireCodec::idOnly(line).value_or(0), Code::invalidRequest, std::string("The request could not be decoded: ") + e.what());
        return;
    }
    if (r.op == Op::hello) {
        // A hello without its body counts as version -1 and is refused like any other mismatch.
        const std::int64_t v = r.hello ? r.hello->protocolVersion : -1;
        if (v != RunnerProtocol::version) {
            fail(r.id, Code::incompatibleProtocol, "This helper speaks protocol " + std::to_string(RunnerProtocol::version) +
                                                      "; the client asked for " + std::to_string(v) + ".");
            return;
        }
        greeted_ = true;
        RunnerReply out = kind(r.id, Kind::hello);
        std::string runtime(runtimeDescription);
        // The hello reply is where the client learns that the network filter is not in force.
        if (!networkDenied_) runtime += " " + std::string(RunnerProtocol::networkNotDeniedMarker);
        out.hello = WireHelloReply{RunnerProtocol::version, std::string(runnerVersion), runtime,
                                   static_cast<std::int32_t>(getpid()), machine()};
        reply(out);
        return;
    }
    if (!greeted_) {
        fail(r.id, Code::incompatibleProtocol, "The first request must be hello.");
        return;
    }
    dispatch(r);
}

void RunnerServer::dispatch(const RunnerRequest& r) {
    // Held through the short cases, so their checks and their effect are one step. Replies sent
    // under it take the output's own lock second; code holding that lock must not ask for this
    // one.
    std::unique_lock lock(mutex_);
    switch (r.op) {
        case Op::hello: break;
        case Op::load:
            if (!r.load) return fail(r.id, Code::invalidRequest, "load needs a model.");
            if (loading_ || generating_) return fail(r.id, Code::busy, "The helper is busy with another load or generation.");
            // startLoad() and startGeneration() lock the same mutex, which is not recursive, so it
            // has to be released first. No other request can slip in between, because only the
            // serve loop starts workers.
            lock.unlock();
            return startLoad(r);
        case Op::unload:
            if (loading_) return fail(r.id, Code::busy, "A model is loading.");
            // The wait matters: the final reply of the generation goes out before the unloaded
            // reply, and the model is not dropped from under a running answer.
            cancelGeneration(lock, true);
            runtime_.reset();
            return reply(kind(r.id, Kind::unloaded));
        case Op::generate:
            if (!r.generate) return fail(r.id, Code::invalidRequest, "generate needs a request.");
            if (loading_ || generating_) return fail(r.id, Code::busy, "The helper is busy with another load or generation.");
            if (!runtime_) return fail(r.id, Code::notLoaded, "No model is loaded.");
            lock.unlock();
            return startGeneration(r);
        case Op::cancel:
            // Without a target this stops whichever generation runs, but a load is cancelled only
            // when its id is named. The reply is ok even when nothing matched. It goes out before
            // the final reply of the cancelled worker, which needs the mutex held here.
            if (generating_ && (!r.target || *r.target == generating_->id)) cancelGeneration(lock, false);
            if (loading_ && r.target && *r.target == loading_->id) loading_->cancelled->store(true);
            return reply(kind(r.id, Kind::ok));
        case Op::health: {
            lock.unlock();
            RunnerReply out = kind(r.id, Kind::health);
            out.health = health();
            return reply(out);
        }
        case Op::countTokens: {
            // This also covers a load in progress, since startLoad() empties runtime_ before the
            // worker begins.
            if (!runtime_) return fail(r.id, Code::notLoaded, "No model is loaded.");
            if (generating_) return fail(r.id, Code::busy, "A generation is running.");
            RunnerReply out = kind(r.id, Kind::tokenCount);
            out.count = runtime_->countTokens(r.text.value_or(""));
            return reply(out);
        }
        case Op::resetSession:
            if (generating_) return fail(r.id, Code::busy, "A generation is running.");
            if (runtime_) runtime_->resetSession(r.sessionKey);
            return reply(kind(r.id, Kind::ok));
        case Op::trimMemory:
            // Trimming during a generation does nothing and still answers ok, as the sessions may
            // be in use.
            if (!generating_ && runtime_) runtime_->resetSession(std::nullopt);
            return reply(kind(r.id, Kind::ok));
        case Op::shutdown:
            // The load is only flagged, not awaited; _exit() ends its thread with the process. The
            // ok reply has to come before that call, as nothing runs after it.
            if (loading_) loading_->cancelled->store(true);
            cancelGeneration(lock, true);
            runtime_.reset();
            reply(kind(r.id, Kind::ok));
            _exit(0);
    }
}

// Marks the running generation cancelled; with `wait`, returns once its final reply is written.
void RunnerServer::cancelGeneration(std::unique_lock<std::mutex>& lock, bool wait) {
    if (!generating_) return;
    generating_->cancelled->store(true);
    if (runtime_) runtime_->cancel();
    // The caller must hold the lock. The wait releases it while sleeping, which lets the worker
    // take it to write its final reply and empty the slot.
    if (wait) idle_.wait(lock, [&] { return !generating_; });
}

void RunnerServer::startLoad(const RunnerRequest& r) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(mutex_);
        runtime_.reset();  // the old model's memory is returned before the new one is read
        loading_ = Slot{r.id, cancelled};
    }
    try {
        // The request is copied into the thread because the original is a local of handle() and is
        // gone soon after this returns.
        loadThread_ = Platform::Thread({"model load", 0}, [this, id = r.id, load = *r.load, cancelled] {
            std::shared_ptr<ModelRuntime> loaded;
            std::optional<WireError> error;
            try {
                // Progress replies are sent without holding mutex_, so cancel and health are still
                // answered while the model is read.
                loaded = ModelRuntime::load(load, [&](double f) {
                    RunnerReply p = kind(id, Kind::progress);
                    p.fraction = f;
                    reply(p);
                }, *cancelled);
            } catch (const WireError& e) {
                // A WireError keeps its own code, and other exceptions are reported as loadFailed.
                error = e;
            } catch (const std::exception& e) {
                error = WireError(Code::loadFailed, std::string("The model could not be loaded: ") + e.what());
            }
            // The outcome is settled under the mutex that cancel also takes. A cancel is therefore
            // either seen below, and a model that finished loading anyway is discarded, or it
            // arrives after the slot is empty and finds nothing to stop.
            std::lock_guard lock(mutex_);
            if (error) {
                RunnerReply out = kind(id, Kind::error);
                out.error = *error;
                reply(out);
            } else if (cancelled->load()) {
                loaded.reset();
                fail(id, Code::cancelled, "The load was cancelled.");
            } else {
                runtime_ = loaded;
                RunnerReply out = kind(id, Kind::loaded);
                out.model = runtime_->info();
                reply(out);
            }
            if (loading_ && loading_->id == id) loading_.reset();
            idle_.notify_all();
        });
    } catch (const std::system_error&) {
        // No worker was started that could empty the slot, so it is done here; otherwise each
        // later load or generation would be refused as busy.
        std::lock_guard lock(mutex_);
        if (loading_ && loading_->id == r.id) loading_.reset();
        fail(r.id, Code::loadFailed, "The helper could not start a thread for the load: this process is at its memory or thread limit.");
        idle_.notify_all();
    }
}

void RunnerServer::startGeneration(const RunnerRequest& r) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ModelRuntime> runtime;
    {
        std::lock_guard lock(mutex_);
        runtime = runtime_;
        // Clears a cancel left from an earlier answer. It must happen before the worker starts, or
        // it could wipe out a cancel meant for this one.
        runtime->clearCancel();
        generating_ = Slot{r.id, cancelled};
    }
    try {
        generationThread_ = Platform::Thread({"generation", 0}, [this, id = r.id, request = *r.generate, runtime] {
            // Starts out as an error reply, so the catch branches need only fill in the reason.
            RunnerReply out = kind(id, Kind::error);
            // The thread's boundary: a failed allocation (an address-space limit) ends this answer with an
            // error, never the process.
            try {
                auto result = runtime->generate(request, [&](const RuntimeEvent& e) {
                    RunnerReply event;
                    event.id = id;
                    switch (e.kind) {
                        case RuntimeEvent::Kind::text: event.type = Kind::delta, event.text = e.text; break;
                        case RuntimeEvent::Kind::reasoning: event.type = Kind::reasoning, event.text = e.text; break;
                        case RuntimeEvent::Kind::toolCall: event.type = Kind::toolCall, event.toolCall = e.toolCall; break;
                    }
                    reply(event);
                });
                out = kind(id, result.error ? Kind::error : Kind::finished);
                out.summary = result.summary;
                out.error = result.error;
            } catch (const std::bad_alloc&) {
                out.error = WireError(Code::generationFailed, "The helper ran out of memory while answering.");
            } catch (const std::exception& e) {
                out.error = WireError(Code::generationFailed, std::string("Generation failed: ") + e.what());
            }
            // Reply first, then empty the slot, both under the mutex. Whoever waits on idle_ then
            // knows the final reply is written, and a client that sends its next request on seeing
            // that reply is not told the helper is busy.
            std::lock_guard lock(mutex_);
            reply(out);
            if (generating_ && generating_->id == id) generating_.reset();
            idle_.notify_all();
        });
    } catch (const std::system_error&) {
        std::lock_guard lock(mutex_);
        if (generating_ && generating_->id == r.id) generating_.reset();
        fail(r.id, Code::generationFailed,
             "The helper could not start a thread for the answer: this process is at its memory or thread limit.");
        idle_.notify_all();
    }
}

WireMemory RunnerServer::memorySnapshot() {
    std::shared_ptr<ModelRuntime> rt;
    {
        std::lock_guard lock(mutex_);
        rt = runtime_;
    }
    return ModelRuntime::memorySnapshot(rt.get());
}

WireHealth RunnerServer::health() {
    const auto now = std::chrono::steady_clock::now();
    // The clock starts with the first health request, which therefore reports 0 seconds.
    if (!uptimeOrigin_) uptimeOrigin_ = now;
    WireHealth h;
    std::shared_ptr<ModelRuntime> rt;
    {
        // The shared pointer keeps the model alive after the lock is released. The scope must
        // close before memorySnapshot(), which takes the same mutex.
        std::lock_guard lock(mutex_);
        rt = runtime_;
        h.generating = generating_.has_value();
    }
    if (rt) h.loadedModelID = rt->info().modelID, h.liveSessions = rt->liveSessions();
    h.memory = memorySnapshot();
    h.uptimeSeconds = std::chrono::duration<double>(now - *uptimeOrigin_).count();
    return h;
}

void RunnerServer::finish() {
    std::unique_lock lock(mutex_);
    // A load that is still running sees the flag under the mutex and drops its model, so it cannot
    // put one back into runtime_ after the reset below.
    if (loading_) loading_->cancelled->store(true);
    cancelGeneration(lock, true);
    runtime_.reset();
}

}  // namespace MLXRunner
