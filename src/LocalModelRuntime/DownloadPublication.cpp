/*
 * Holds the latest status of each download job and passes copies to the observers' streams.
 * Setters change a job under the board's mutex; those that publish go through publishLocked, which
 * sums the bytes, applies the throttle and pushes to each live stream. A stream has its own mutex,
 * taken after the board's, so readers taking statuses do not hold up the board for long. The board
 * holds streams weakly, and drops expired ones when it publishes or registers another.
 */
#include "LocalModelRuntime/DownloadPublication.hpp"

#include <algorithm>

namespace LocalModelRuntime {

// ---- one observer ----

void DownloadStatusStream::push(const DownloadStatus& status) {
    std::function<void()> wakeup;
    {
        std::lock_guard g(lock_);
        // When full, the oldest status makes room: the 257th push without a take drops the first
        // and raises the count to 1.
        if (buffer_.size() >= capacity) {
            buffer_.pop_front();
            ++dropped_;
        }
        buffer_.push_back(status);
        // Copied under the stream's lock but called after it is released, so a wake-up that
        // touches this stream does not deadlock on that lock.
        wakeup = wakeup_;
    }
    changed_.notify_all();
    if (wakeup) wakeup();
}

std::optional<DownloadStatus> DownloadStatusStream::next(std::chrono::milliseconds timeout) {
    std::unique_lock g(lock_);
    // The predicate guards against spurious wake-ups and returns at once when something is already
    // buffered. A timeout of zero is a plain poll.
    if (!changed_.wait_for(g, timeout, [&] { return !buffer_.empty(); })) return std::nullopt;
    DownloadStatus s = std::move(buffer_.front());
    buffer_.pop_front();
    return s;
}

std::vector<DownloadStatus> DownloadStatusStream::takeAll() {
    std::lock_guard g(lock_);
    std::vector<DownloadStatus> out(std::make_move_iterator(buffer_.begin()), std::make_move_iterator(buffer_.end()));
    buffer_.clear();
    return out;
}

// Statuses buffered before this call cause no wake-up, so a new observer should also take what is
// already there. An empty function turns wake-ups off.
void DownloadStatusStream::setWakeup(std::function<void()> wakeup) {
    std::lock_guard g(lock_);
    wakeup_ = std::move(wakeup);
}

// A running total since the stream was created; taking statuses does not reset it.
std::uint64_t DownloadStatusStream::dropped() const {
    std::lock_guard g(lock_);
    return dropped_;
}

// ---- the board ----

DownloadStatusBoard::DownloadStatusBoard(Clock clock) : clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

void DownloadStatusBoard::begin(const DownloadStatus& status) {
    std::lock_guard g(lock_);
    // Replacing the whole entry also forgets the old progress and publication time, so bytes of an
    // earlier run are not counted in the new one.
    Job& job = jobs_[status.id] = Job{status, {}, std::nullopt};
    publishLocked(job, true);
}

bool DownloadStatusBoard::has(const std::string& id) const {
    std::lock_guard g(lock_);
    return jobs_.contains(id);
}

std::optional<DownloadStatus> DownloadStatusBoard::status(const std::string& id) const {
    std::lock_guard g(lock_);
    const auto it = jobs_.find(id);
    return it == jobs_.end() ? std::nullopt : std::optional(it->second.status);
}

std::vector<DownloadStatus> DownloadStatusBoard::statuses() const {
    std::lock_guard g(lock_);
    std::vector<DownloadStatus> out;
    out.reserve(jobs_.size());
    for (const auto& [id, job] : jobs_) out.push_back(job.status);
    return out;
}

std::shared_ptr<DownloadStatusStream> DownloadStatusBoard::updates() {
    // The caller gets the only strong reference, so the stream lasts just as long as the caller
    // keeps it.
    auto stream = std::make_shared<DownloadStatusStream>();
    std::lock_guard g(lock_);
    std::erase_if(observers_, [](const auto& w) { return w.expired(); });
    observers_.push_back(stream);
    return stream;
}

// The caller must hold lock_. The byte count is refreshed even when the throttle then holds the
// status back, so status() stays current between publications.
void DownloadStatusBoard::publishLocked(Job& job, bool force) {
    if (job.status.state.kind != DownloadStatus::State::Kind::completed) {
        std::int64_t sum = 0;
        // Negative counts are taken as 0 and the sum stops at INT64_MAX. The total then caps it:
        // files at 70 and 50 bytes with a total of 100 give 100.
        for (const auto& [path, bytes] : job.progress)
            sum = bytes > 0 && sum > INT64_MAX - bytes ? INT64_MAX : sum + std::max<std::int64_t>(bytes, 0);
        job.status.bytesDone = std::min(sum, job.status.bytesTotal);
    }
    const auto now = clock_();
    // After a publication at 0 ms, an unforced one at 60 ms is held back and one at 100 ms goes
    // out. Forced ones also restart this interval.
    if (!force && job.lastPublished && now - *job.lastPublished < throttle) return;
    job.lastPublished = now;
    bool expired = false;
    for (const auto& w : observers_) {
        if (auto stream = w.lock()) stream->push(job.status);
        else expired = true;
    }
    // Expired observers are erased after the loop, since erasing inside it would invalidate the
    // iteration.
    if (expired) std::erase_if(observers_, [](const auto& w) { return w.expired(); });
}

void DownloadStatusBoard::setProgress(const std::string& id, const std::string& path, std::int64_t bytes) {
    std::lock_guard g(lock_);
    const auto it = jobs_.find(id);
    if (it == jobs_.end()) return;
    // An absolute count for the file, not an increment, so repeating a report or restarting a file
    // at 0 stays correct.
    it->second.progress[path] = bytes;
    publishLocked(it->second, false);
}

void DownloadStatusBoard::recordProgress(const std::string& id, const std::string& path, std::int64_t bytes) {
    std::lock_guard g(lock_);
    if (const auto it = jobs_.find(id); it != jobs_.end()) it->second.progress[path] = bytes;
}

bool DownloadStatusBoard::setState(const std::string& id, const DownloadStatus::State& state) {
    std::lock_guard g(lock_);
    const auto it = jobs_.find(id);
    if (it == jobs_.end()) return false;
    it->second.status.state = state;
    if (!state.isActive()) it->second.status.currentFile.reset();
    publishLocked(it->second, true);
    return true;
}

void DownloadStatusBoard::publish(const std::string& id, bool force) {
    std::lock_guard g(lock_);
    if (const auto it = jobs_.find(id); it != jobs_.end()) publishLocked(it->second, force);
}

void DownloadStatusBoard::setCurrentFile(const std::string& id, const std::string& path) {
    std::lock_guard g(lock_);
    if (const auto it = jobs_.find(id); it != jobs_.end()) it->second.status.currentFile = path;
}

// No host clears the source shown so far.
void DownloadStatusBoard::setSource(const std::string& id, const std::optional<std::string>& host) {
    std::lock_guard g(lock_);
    if (const auto it = jobs_.find(id); it != jobs_.end()) it->second.status.source = host;
}

void DownloadStatusBoard::addRetry(const std::string& id) {
    std::lock_guard g(lock_);
    if (const auto it = jobs_.find(id); it != jobs_.end()) ++it->second.status.retries;
}

void DownloadStatusBoard::setBytesDone(const std::string& id, std::int64_t bytes) {
    std::lock_guard g(lock_);
    // Lasts only if the job is completed by the next publication; otherwise publishLocked
    // overwrites it with the sum of the progress.
    if (const auto it = jobs_.find(id); it != jobs_.end()) it->second.status.bytesDone = bytes;
}

void DownloadStatusBoard::clearProgress(const std::string& id) {
    std::lock_guard g(lock_);
    if (const auto it = jobs_.find(id); it != jobs_.end()) {
        it->second.progress.clear();
        // Set here as well because nothing is published, and status() would otherwise still return
        // the old count.
        it->second.status.bytesDone = 0;
    }
}

}  // namespace LocalModelRuntime
