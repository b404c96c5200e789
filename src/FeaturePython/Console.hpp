#pragma once

// The studio's console and the queue that carries a run's output to it. Consecutive output of one kind
// merges into segments of about 8 K UTF-16 units (a text is never split); past 4,000 segments the oldest
// are dropped so that the newest 3,000 remain. Output chunks arrive on the run's threads and are queued
// under a lock; the first chunk after a transfer asks for the next one, so at most one transfer is ever
// outstanding and everything queued meanwhile moves in one go.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzPython/PythonModel.hpp"
#include "FeaturePython/StudioTypes.hpp"

namespace FeaturePython {

std::size_t utf16Length(std::string_view utf8);

class StudioConsole {
  public:
    static constexpr std::size_t mergeBelowUnits = 8192;
    static constexpr std::size_t trimAbove = 4000;
    static constexpr std::size_t keepWhenTrimming = 3000;

    // What an append did, for a view that follows the console incrementally.
    struct Change {
        bool changed = false;
        bool trimmed = false;  // older segments were dropped: a view rebuilds
    };
    Change append(ConsoleSegment::Kind kind, std::string_view text);
    void clear();

    const std::deque<ConsoleSegment>& segments() const { return segments_; }
    std::int64_t revision() const { return revision_; }
    std::string text() const;
    bool empty() const { return segments_.empty(); }

  private:
    std::deque<ConsoleSegment> segments_;
    std::int64_t nextID_ = 0;
    std::int64_t revision_ = 0;
};

class PendingOutput {
  public:
    using Item = std::pair<DiduzPython::PythonStream, std::string>;
    // Queues a chunk; true when the caller must request a transfer. Any thread.
    bool add(DiduzPython::PythonStream stream, std::string_view text);
    // Everything queued, oldest first; the next add asks for a transfer again.
    std::vector<Item> take();

  private:
    std::mutex lock_;
    std::vector<Item> items_;
    bool scheduled_ = false;
};

}  // namespace FeaturePython
