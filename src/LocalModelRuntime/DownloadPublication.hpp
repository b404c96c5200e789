#pragma once

// The statuses of the download jobs and their observers. Every change a download makes goes through
// here: progress once per received chunk, published to observers at most once per 0.1 s per job, and
// state changes, retries and the other events a download marks as forced, published at once. Each
// observer is a stream that keeps only the newest 256 statuses it has not taken yet, so a slow
// observer costs bounded memory and still sees the latest state.
//
// Thread-safe: one mutex guards the table and the observer list. Statuses are handed to the streams
// under it, so every observer sees one job's statuses in the order they were made; a stream's wake-up
// therefore runs on the publishing thread with that mutex held and must only schedule work (post to an
// event queue), never block or call back into the downloads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LocalModelRuntime/DownloadStatus.hpp"

namespace LocalModelRuntime {

class DownloadStatusBoard;

// One observer of the download statuses, from its registration on. Dropping the last reference
// unregisters it; the board never ends a stream itself.
class DownloadStatusStream {
  public:
    static constexpr std::size_t capacity = 256;

    // The oldest status not taken yet, waiting up to `timeout` for one; nothing when none came.
    std::optional<DownloadStatus> next(std::chrono::milliseconds timeout);
    // Every status not taken yet, oldest first.
    std::vector<DownloadStatus> takeAll();
    // Called on the publishing thread each time a status was buffered (see the header's note).
    void setWakeup(std::function<void()> wakeup);
    // Statuses dropped because the buffer was full.
    std::uint64_t dropped() const;

  private:
    friend class DownloadStatusBoard;
    void push(const DownloadStatus& status);

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<DownloadStatus> buffer_;
    std::uint64_t dropped_ = 0;
    std::function<void()> wakeup_;
};

class DownloadStatusBoard {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds throttle{100};

    explicit DownloadStatusBoard(Clock clock = {});

    // A new job's status, replacing any earlier one of the id with its progress; published at once.
    void begin(const DownloadStatus& status);
    bool has(const std::string& id) const;
    std::optional<DownloadStatus> status(const std::string& id) const;
    // By id ascending (UTF-8 byte order, which is code point order).
    std::vector<DownloadStatus> statuses() const;
    std::shared_ptr<DownloadStatusStream> updates();

    // Each does nothing when the id has no job.
    // The file's bytes on disk; published without force.
    void setProgress(const std::string& id, const std::string& path, std::int64_t bytes);
    // The same without publishing (a run's first count of what is already on disk).
    void recordProgress(const std::string& id, const std::string& path, std::int64_t bytes);
    // The state; an inactive one clears the current file. Published with force. True when the id has a job.
    bool setState(const std::string& id, const DownloadStatus::State& state);
    // Recomputes bytesDone from the progress (except when completed) and hands the status to every
    // observer when forced or when the last publication is 0.1 s old or older.
    void publish(const std::string& id, bool force);
    // Not published by themselves: the next publication carries them.
    void setCurrentFile(const std::string& id, const std::string& path);
    void setSource(const std::string& id, const std::optional<std::string>& host);
    void addRetry(const std::string& id);
    void setBytesDone(const std::string& id, std::int64_t bytes);
    void clearProgress(const std::string& id);

  private:
    struct Job {
        DownloadStatus status;
        std::map<std::string, std::int64_t> progress;
        std::optional<std::chrono::steady_clock::time_point> lastPublished;  // none: the distant past
    };
    void publishLocked(Job& job, bool force);

    Clock clock_;
    mutable std::mutex lock_;
    std::map<std::string, Job> jobs_;
    std::vector<std::weak_ptr<DownloadStatusStream>> observers_;
};

}  // namespace LocalModelRuntime
