#include "DiduzCore/Engine/Concurrency.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Thread.hpp"

namespace DiduzCore {

// ---------------------------------------------------------------------------------------------------
// Owner tokens

namespace {
std::atomic<LockOwner::Token> nextThreadIdentity{1};
thread_local bool tDeepMark = false;
}  // namespace

namespace LockOwner {
Token detail::assignIdentity() {
    detail::identity = nextThreadIdentity.fetch_add(1, std::memory_order_relaxed);
    return detail::identity;
}

std::optional<Token> stored() {
    if (detail::storedToken == 0) return std::nullopt;
    return detail::storedToken;
}

void store(std::optional<Token> token) {
    detail::storedToken = token.value_or(0);
}
}  // namespace LockOwner

// ---------------------------------------------------------------------------------------------------
// UnfairLock

void UnfairLock::lockContended() noexcept {
    for (int spins = 0;; ++spins) {
        if (word_.load(std::memory_order_relaxed) == 0 && word_.exchange(1, std::memory_order_acquire) == 0) {
            return;
        }
        if (spins >= 64) std::this_thread::yield();
    }
}

// ---------------------------------------------------------------------------------------------------
// OwnerMutex

bool OwnerMutex::tryLock() {
    const LockOwner::Token t = LockOwner::current();
    std::lock_guard g(state_);
    if (owner_ == 0 || owner_ == t) {
        owner_ = t;
        ++depth_;
        return true;
    }
    return false;
}

void OwnerMutex::acquire(bool preempting) {
    const LockOwner::Token t = LockOwner::current();
    state_.lock();
    if (owner_ == 0 || owner_ == t) {
        owner_ = t;
        ++depth_;
        state_.unlock();
        return;
    }
    ++waiters_;
    if (preempting) ++preemptWaiters_;
    state_.unlock();

    std::unique_lock lk(mutex_);
    for (;;) {
        state_.lock();
        if (owner_ == 0) break;  // leaves the loop with state held
        state_.unlock();
        cond_.wait(lk);
    }
    owner_ = t;
    depth_ = 1;
    --waiters_;
    if (preempting) --preemptWaiters_;
    state_.unlock();
}

bool OwnerMutex::lockBefore(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (tryLock()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void OwnerMutex::wakeWaiters() {
    std::lock_guard g(mutex_);
    cond_.notify_all();
}

std::optional<LockOwner::Token> OwnerMutex::owner() const {
    std::lock_guard g(state_);
    if (owner_ == 0) return std::nullopt;
    return owner_;
}

bool OwnerMutex::isOwnedByCaller() const {
    const LockOwner::Token t = LockOwner::current();
    std::lock_guard g(state_);
    return owner_ == t;
}

std::int64_t OwnerMutex::depth() const {
    std::lock_guard g(state_);
    return depth_;
}

std::int64_t OwnerMutex::waiters() const {
    std::lock_guard g(state_);
    return waiters_;
}

std::int64_t OwnerMutex::preemptWaiters() const {
    std::lock_guard g(state_);
    return preemptWaiters_;
}

// ---------------------------------------------------------------------------------------------------
// Deep-stack workers

namespace {

struct DeepTask {
    const std::function<void()>* body = nullptr;
    LockOwner::Token token = 0;
    std::exception_ptr error;
    std::atomic<bool> done{false};  // written under the worker's mutex; read with or without it
};

struct DeepWorker {
    std::mutex m;
    std::condition_variable wake;          // a task arrived or the pool stops
    std::condition_variable finished;      // the current task is done
    std::atomic<DeepTask*> task{nullptr};  // written under `m`; read with or without it
    bool stop = false;
    Platform::Thread thread;  // last: starts once the rest is in place
};

// Both sides of a handoff first wait briefly without sleeping: a short pass, or the next pass of a
// caller that edits and recalculates in a loop, then needs no wake-up through the scheduler.
constexpr auto handoffSpin = std::chrono::microseconds(50);

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until `ready` answers true or the spin time is over; answers the last `ready`.
template <class Ready>
bool spinBriefly(Ready&& ready) {
    const auto until = std::chrono::steady_clock::now() + handoffSpin;
    for (unsigned i = 1;; ++i) {
        if (ready()) return true;
        cpuRelax();
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) return ready();
    }
}

void deepWorkerMain(DeepWorker* w) {
    tDeepMark = true;
    for (;;) {
        DeepTask* t = nullptr;
        spinBriefly([&] { return w->task.load(std::memory_order_acquire) != nullptr; });
        {
            std::unique_lock lk(w->m);
            w->wake.wait(lk, [&] { return w->task.load() != nullptr || w->stop; });
            t = w->task.load();
            if (t == nullptr) break;
        }
        LockOwner::store(t->token);
        try {
            (*t->body)();
        } catch (...) {
            t->error = std::current_exception();
        }
        LockOwner::store(std::nullopt);
        {
            std::lock_guard lk(w->m);
            w->task.store(nullptr);
            t->done.store(true, std::memory_order_release);
            // notify while holding the lock: the waiter owns `t`, which dies as soon as it sees `done`
            w->finished.notify_all();
        }
    }
}

// Cleared when the process-wide pool is destroyed at exit; later callers run their work inline.
std::atomic<bool> deepPoolAlive{true};

class DeepPool {
  public:
    ~DeepPool() {
        deepPoolAlive.store(false);
        std::vector<std::unique_ptr<DeepWorker>> all;
        {
            std::lock_guard g(m_);
            all.swap(workers_);
            idle_.clear();
        }
        for (auto& w : all) {
            {
                std::lock_guard lk(w->m);
                w->stop = true;
            }
            w->wake.notify_all();
            w->thread.join();
        }
    }

    DeepWorker* acquire() {
        std::lock_guard g(m_);
        if (!idle_.empty()) {
            DeepWorker* w = idle_.back();
            idle_.pop_back();
            return w;
        }
        auto w = std::make_unique<DeepWorker>();
        start(*w);
        workers_.push_back(std::move(w));
        return workers_.back().get();
    }

    void release(DeepWorker* w) {
        std::lock_guard g(m_);
        idle_.push_back(w);
    }

    std::size_t count() {
        std::lock_guard g(m_);
        return workers_.size();
    }

  private:
    static void start(DeepWorker& w) {
        // The full size first; a smaller reservation only where the system refuses it.
        const std::size_t sizes[] = {DeepStack::stackSize, DeepStack::stackSize / 4};
        std::error_code refused;
        for (std::size_t size : sizes) {
            try {
                w.thread = Platform::Thread(Platform::ThreadOptions{.name = "deep stack", .stackSize = size},
                                            [&w] { deepWorkerMain(&w); });
                return;
            } catch (const std::system_error& e) {
                refused = e.code();
            }
        }
        throw std::system_error(refused, "cannot start the deep-stack thread");
    }

    std::mutex m_;
    std::vector<std::unique_ptr<DeepWorker>> workers_;
    std::vector<DeepWorker*> idle_;
};

DeepPool& deepPool() {
    static DeepPool pool;
    return pool;
}

}  // namespace

namespace DeepStack {
bool isDeepStackThread() {
    return tDeepMark;
}
void markCurrentThread() {
    tDeepMark = true;
}
std::size_t workerCount() {
    return deepPool().count();
}
}  // namespace DeepStack

void runDeep(const std::function<void()>& body) {
    if (tDeepMark || !deepPoolAlive.load()) {
        body();
        return;
    }
    DeepTask task;
    task.body = &body;
    task.token = LockOwner::current();
    DeepPool& pool = deepPool();
    DeepWorker* w = pool.acquire();
    {
        std::lock_guard lk(w->m);
        w->task.store(&task, std::memory_order_release);
        w->wake.notify_one();
    }
    if (!spinBriefly([&] { return task.done.load(std::memory_order_acquire); })) {
        std::unique_lock lk(w->m);
        w->finished.wait(lk, [&] { return task.done.load(); });
    } else {
        // The worker sets `done` and notifies under its mutex; taking the mutex once waits until it has
        // let go, so the notification is over before this frame (and `task`) is gone.
        std::lock_guard lk(w->m);
    }
    pool.release(w);
    if (task.error) std::rethrow_exception(task.error);
}

}  // namespace DiduzCore
