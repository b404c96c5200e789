#pragma once

// Property<T>: an observable value of an interface model. A write that changes the value notifies
// every observer, in the order they subscribed, with the new value; a write of an equal value
// notifies nobody. Observers are held by Subscription handles: dropping the handle (or calling
// cancel()) stops the notifications, also from inside a notification.
//
// Thread safety: none. Interface models live on the main thread, and so do their properties.

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace DiduzUI {

// Owns one observer registration; movable, not copyable. Empty handles are allowed.
class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto c = std::exchange(cancel_, {})) c();
    }
    explicit operator bool() const { return static_cast<bool>(cancel_); }

  private:
    std::function<void()> cancel_;
};

// A list of observers of one event type; the building block of Property and of model callbacks.
template <typename... Args>
class Signal {
  public:
    using Observer = std::function<void(const Args&...)>;

    Signal() : state_(std::make_shared<State>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // The handle may outlive the signal: cancelling it afterwards does nothing.
    [[nodiscard]] Subscription subscribe(Observer observer) {
        auto entry = std::make_shared<Entry>(Entry{std::move(observer), true});
        state_->entries.push_back(entry);
        std::weak_ptr<State> weak = state_;
        return Subscription([weak, raw = entry.get()] {
            auto state = weak.lock();
            if (!state) return;
            for (std::size_t i = 0; i < state->entries.size(); ++i) {
                if (state->entries[i].get() != raw) continue;
                state->entries[i]->live = false;
                state->entries.erase(state->entries.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        });
    }

    // Observers added during an emit are not called by it; observers cancelled during it are not
    // called after their cancellation.
    void emit(const Args&... args) const {
        auto snapshot = state_->entries;
        for (const auto& entry : snapshot)
            if (entry->live) entry->observer(args...);
    }

    std::size_t observerCount() const { return state_->entries.size(); }

  private:
    struct Entry {
        Observer observer;
        bool live;
    };
    struct State {
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<State> state_;
};

template <typename T>
class Property {
  public:
    Property() = default;
    explicit Property(T initial) : value_(std::move(initial)) {}

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }

    // Returns true when the value changed (and observers were told).
    bool set(T value) {
        if (value_ == value) return false;
        value_ = std::move(value);
        changed_.emit(value_);
        return true;
    }

    [[nodiscard]] Subscription observe(std::function<void(const T&)> observer) {
        return changed_.subscribe(std::move(observer));
    }

  private:
    T value_{};
    Signal<T> changed_;
};

}  // namespace DiduzUI
