#include "AutomationHTTP/Detail/HandlerWatch.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

namespace AutomationHTTP::Detail {

HandlerWatch::HandlerWatch(std::int64_t cap)
    : cap_(cap), epoll_(::epoll_create1(EPOLL_CLOEXEC)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = 0;  // key 0 is the wake-up
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &e);
    thread_ = Platform::Thread({"zelk-http-watch"}, [this] { loop(); });
}

HandlerWatch::~HandlerWatch() {
    stopping_ = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(epoll_);
    ::close(wake_);
}

bool HandlerWatch::tryAcquire() {
    auto current = inFlight_.load();
    while (current < cap_) {
        if (inFlight_.compare_exchange_weak(current, current + 1)) return true;
    }
    return false;
}

void HandlerWatch::release() { inFlight_.fetch_sub(1); }

void HandlerWatch::watch(Slot& slot, const std::shared_ptr<Watched>& w) {
    bool wake = false;
    const bool registered = slot.key != 0;
    bool arm = !registered;
    {
        std::lock_guard lock(mutex_);
        if (!registered) slot.key = nextKey_++;
        else arm = fired_.erase(slot.key) > 0;
        watched_[slot.key] = w;
        if (w->deadline < plannedWake_) {
            plannedWake_ = MonoTime::min();  // woken already; the loop plans again
            wake = true;
        }
    }
    // Outside the lock, which every connection takes twice per request. Arming looks at the socket as
    // it is now: a client that hung up before this handler began is heard at once. A registration that
    // has not fired since it was armed needs nothing: a hang-up since then is still to be reported, and
    // the loop gives it to whichever handler is running on the slot when it comes.
    if (arm) {
        epoll_event e{};
        // Resets only (EPOLLHUP and EPOLLERR, which epoll always reports): a pipelined next request must not
        // count as an event, and neither may the end of what the client sends. A client that half-closes
        // behind its request (as one-shot clients do) still reads the answer, and one that closes after a
        // complete request cannot be told from it: both are served and answered.
        e.events = EPOLLONESHOT;
        e.data.u64 = slot.key;
        ::epoll_ctl(epoll_, registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, slot.fd, &e);
    }
    if (wake) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    }
}

void HandlerWatch::unwatch(Slot& slot, const std::shared_ptr<Watched>& w) {
    {
        std::lock_guard lock(mutex_);
        // A hang-up heard from now on finds no handler; the socket stays registered for the next one.
        if (auto it = watched_.find(slot.key); it != watched_.end() && it->second == w) watched_.erase(it);
    }
    std::lock_guard running(w->mutex);  // a time-out answer in progress ends first
}

void HandlerWatch::forget(Slot& slot) {
    if (slot.key == 0) return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, slot.fd, nullptr);
    std::lock_guard lock(mutex_);
    watched_.erase(slot.key);
    fired_.erase(slot.key);
    slot.key = 0;
}

void HandlerWatch::loop() {
    std::vector<epoll_event> events(64);
    while (!stopping_) {
        int timeout = 1000;  // at least once a second, so that new handlers need not wake this thread
        {
            std::lock_guard lock(mutex_);
            auto now = MonoClock::now();
            for (auto& [key, w] : watched_) {
                if (w->state.load() != Watched::running) continue;
                auto left = std::chrono::ceil<std::chrono::milliseconds>(w->deadline - now).count();
                int ms = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
                timeout = std::min(timeout, ms);
            }
            plannedWake_ = now + std::chrono::milliseconds(timeout);
        }
        int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout);
        std::vector<std::shared_ptr<Watched>> expired;
        {
            std::lock_guard lock(mutex_);
            for (int i = 0; i < n; ++i) {
                auto key = events[static_cast<std::size_t>(i)].data.u64;
                if (key == 0) {
                    std::uint64_t drained;
                    while (::read(wake_, &drained, sizeof drained) > 0) {
                    }
                    continue;
                }
                fired_.insert(key);  // one-shot: disarmed until the next handler on the slot arms it again
                auto it = watched_.find(key);
                if (it == watched_.end()) continue;  // between two handlers: arming the next one hears it again
                it->second->clientGone = true;
                it->second->token.cancel();
            }
            auto now = MonoClock::now();
            for (auto& [key, w] : watched_) {
                if (w->deadline <= now && w->state.load() == Watched::running) expired.push_back(w);
            }
        }
        for (auto& w : expired) {
            std::lock_guard running(w->mutex);
            int expected = Watched::running;
            if (!w->state.compare_exchange_strong(expected, Watched::timedOut)) continue;  // it returned just now
            w->token.cancel();
            if (w->onTimeout) w->onTimeout();
        }
    }
}

}  // namespace AutomationHTTP::Detail
