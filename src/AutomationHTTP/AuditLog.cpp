/*
 * Keeps recent audit entries in a ring in memory, passes each new one to live streams and, when a
 * directory is set, appends it as a JSON line to a file that rotates by size. Recorders queue
 * their lines under the mutex; the first to find no writer at work writes for everyone, while the
 * others wait until their line is dealt with. The file handle and its size belong to whoever holds
 * that writing turn, not to the mutex, so close waits for the turn to end before it touches them.
 */
#include "AutomationHTTP/AuditLog.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "AutomationHTTP/TokenStores.hpp"

namespace AutomationHTTP {

namespace {

// Carries a failed file step up to writeLines, which turns it into a count of lost lines.
struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

std::string AuditEntry::jsonLine() const {
    // The members in name order, as an object of them writes them, written straight into the line:
    // every answer formats one.
    std::string line;
    line.reserve(256);
    const auto text = [&](const char* name, std::string_view value) {
        line += name;
        JSONValue::writeString(value, line);
    };
    // An absent value is written as null and not left out, so every line has the same members.
    const auto optional = [&](const char* name, const std::optional<std::string>& value) {
        if (value) return text(name, *value);
        line += name;
        line += "null";
    };
    const auto integer = [&](const char* name, std::int64_t value) {
        line += name;
        line += std::to_string(value);
    };
    integer("{\"bytesIn\":", bytesIn);
    integer(",\"bytesOut\":", bytesOut);
    optional(",\"clientName\":", clientName);
    line += ",\"durationMs\":";
    // Rounds to three decimals: 1.23456 becomes 1234.56, then 1235, then 1.235.
    JSONValue::writeDouble(std::round(durationMs * 1000.0) / 1000.0, line);
    optional(",\"errorCode\":", errorCode);
    text(",\"method\":", method);
    text(",\"requestId\":", requestID);
    optional(",\"route\":", route);
    integer(",\"status\":", status);
    text(",\"time\":", ISO8601::string(time));
    optional(",\"tokenId\":", tokenID);
    line += "}\n";
    return line;
}

AuditLog::AuditLog(std::optional<std::filesystem::path> directory, AuditConfiguration configuration)
    : directory_(std::move(directory)), configuration_(configuration) {
    // The capacity is later cast to an unsigned type, where -1 would become a huge number. Zero
    // turns the ring off.
    if (configuration_.ringCapacity < 0) configuration_.ringCapacity = 0;
    if (directory_) SecureFile::ensureDirectory(*directory_);
}

AuditLog::~AuditLog() { close(); }

std::int64_t AuditLog::writeFailures() const {
    std::lock_guard lock(mutex_);
    return writeFailures_;
}

std::optional<std::filesystem::path> AuditLog::currentFileURL() const {
    if (!directory_) return std::nullopt;
    return *directory_ / "audit.jsonl";
}

// Returns the oldest entry first. A full ring holding D, B, C with ringStart_ = 1 reads B, C, D,
// and a limit of 2 leaves C, D. A negative limit gives an empty list.
std::vector<AuditEntry> AuditLog::recent(std::optional<std::int64_t> limit) const {
    std::lock_guard lock(mutex_);
    std::vector<AuditEntry> ordered;
    ordered.reserve(ring_.size());
    for (std::size_t i = 0; i < ring_.size(); ++i) ordered.push_back(ring_[(ringStart_ + i) % ring_.size()]);
    if (limit && *limit < static_cast<std::int64_t>(ordered.size())) {
        auto keep = static_cast<std::size_t>(std::max<std::int64_t>(*limit, 0));
        ordered.erase(ordered.begin(), ordered.end() - static_cast<std::ptrdiff_t>(keep));
    }
    return ordered;
}

// The log holds the channel only weakly, so a stream ends when its reader lets go of it; record
// drops the dead entry the next time it runs.
Detail::Stream<AuditEntry> AuditLog::stream() {
    auto channel = std::make_shared<Detail::Channel<AuditEntry>>(256);
    std::lock_guard lock(mutex_);
    observers_.push_back(channel);
    return channel;
}

void AuditLog::record(const AuditEntry& entry) {
    // Formatted before the lock: every connection records here, so the lock covers only the ring, the
    // streams and the hand-over of the line; the write itself happens outside it.
    std::string line = directory_ ? entry.jsonLine() : std::string();
    std::unique_lock lock(mutex_);
    auto capacity = static_cast<std::size_t>(configuration_.ringCapacity);
    if (capacity > 0) {
        if (ring_.size() < capacity) {
            ring_.push_back(entry);
        } else {
            // Once the ring is full, ringStart_ marks the oldest entry. That one is overwritten
            // and the mark moves on, so the order holds without shifting anything.
            ring_[ringStart_] = entry;
            ringStart_ = (ringStart_ + 1) % capacity;
        }
    }
    std::erase_if(observers_, [&](auto& weak) {
        auto channel = weak.lock();
        if (!channel) return true;
        channel->push(entry);
        return false;
    });
    if (!directory_) return;
    pending_.push_back(std::move(line));
    // The line's ticket number. It is dealt with once written_ has reached this value.
    const std::uint64_t mine = ++queued_;
    if (writing_) {  // the writer at work takes this line too, or the next round does
        wrote_.wait(lock, [&] { return written_ >= mine; });
        return;
    }
    writing_ = true;
    while (!pending_.empty()) {
        std::vector<std::string> lines;
        lines.swap(pending_);
        // Read under the same lock as the swap, so it covers exactly the lines taken. Lines queued
        // during the write get higher numbers and wait for the next round.
        const std::uint64_t upTo = queued_;
        lock.unlock();
        std::int64_t lost = 0;
        try {
            lost = writeLines(lines);
        } catch (...) {  // out of memory: the turn must still pass on, or every later recorder would wait
            lost = static_cast<std::int64_t>(lines.size());
        }
        lock.lock();
        writeFailures_ += lost;
        // Advances for lost lines too, otherwise their recorders would wait forever. A loss shows
        // only in writeFailures_.
        written_ = upTo;
        wrote_.notify_all();
    }
    writing_ = false;
    wrote_.notify_all();
}

// Can be called more than once, since closeHandle resets the descriptor. An entry recorded later
// opens the file again.
void AuditLog::close() {
    std::unique_lock lock(mutex_);
    wrote_.wait(lock, [&] { return !writing_; });
    if (fd_ >= 0) ::fsync(fd_);
    closeHandle();
}

void AuditLog::closeHandle() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::filesystem::path AuditLog::rotatedFile(std::int64_t k) const {
    return *directory_ / ("audit." + std::to_string(k) + ".jsonl");
}

void AuditLog::openCurrent() {
    auto path = *directory_ / "audit.jsonl";
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw FileError("Cannot open audit.jsonl");
    ::fchmod(fd, 0600);  // also when the file existed with wider permissions
    struct stat st {};
    // Starts from the size the file already has, so the limit also counts lines written before
    // this object existed.
    currentSize_ = ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    fd_ = fd;
}

void AuditLog::rotate() {
    closeHandle();
    auto current = *directory_ / "audit.jsonl";
    std::error_code ec;
    if (configuration_.maxRotatedFiles < 1) {
        std::filesystem::remove(current, ec);
        if (ec) throw FileError("Cannot remove audit.jsonl");
        openCurrent();
        return;
    }
    auto n = configuration_.maxRotatedFiles;
    std::filesystem::remove(rotatedFile(n), ec);
    // Goes from the highest number down so that no file lands on one still needed. With three
    // files kept, 3 is deleted, 2 becomes 3, 1 becomes 2 and the current file becomes 1.
    for (auto i = n - 1; i >= 1; --i) {
        if (std::filesystem::exists(rotatedFile(i), ec)) {
            std::filesystem::rename(rotatedFile(i), rotatedFile(i + 1), ec);
            if (ec) throw FileError("Cannot rotate the audit log");
        }
    }
    std::filesystem::rename(current, rotatedFile(1), ec);
    if (ec) throw FileError("Cannot rotate the audit log");
    openCurrent();
}

std::int64_t AuditLog::writeLines(const std::vector<std::string>& lines) {
    // Consecutive lines that need no rotation between them go out in one write.
    std::int64_t lost = 0;
    std::string group;
    std::int64_t inGroup = 0;
    const auto flush = [&] {
        // The count is reset only after the write has succeeded. If writeAll throws, inGroup still
        // tells the handler how many lines were in the group.
        if (inGroup > 0) {
            writeAll(group);
            currentSize_ += static_cast<std::int64_t>(group.size());
        }
        group.clear();
        inGroup = 0;
    };
    for (const auto& line : lines) {
        try {
            if (fd_ < 0) openCurrent();
            const auto size = currentSize_ + static_cast<std::int64_t>(group.size());
            // Unwritten group bytes count as well: with a limit of 100, 60 in the file, 30 in the
            // group and a line of 20, the total is 110 and the file rotates first. An empty file
            // takes a line of any length, since rotating couldn't make room for it.
            if (size > 0 && size + static_cast<std::int64_t>(line.size()) > configuration_.maxFileBytes) {
                flush();
                rotate();
            }
            group += line;
            ++inGroup;
        } catch (const FileError&) {
            lost += inGroup + 1;  // the group not written and this line
            group.clear();
            inGroup = 0;
            // With the handle closed, the next line tries to open the file afresh, so one failure
            // doesn't cost the rest of the batch.
            closeHandle();
        }
    }
    try {
        flush();
    } catch (const FileError&) {
        lost += inGroup;
        closeHandle();
    }
    return lost;
}

void AuditLog::writeAll(std::string_view bytes) {
    std::size_t done = 0;
    // A write may take only part of the bytes, so the loop goes on from where it stopped. A signal
    // just repeats the call, and a result of zero counts as failure because the loop would
    // otherwise never end.
    while (done < bytes.size()) {
        auto n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw FileError("Cannot write audit.jsonl");
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace AutomationHTTP
