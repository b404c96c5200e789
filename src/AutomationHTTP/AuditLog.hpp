#pragma once
// The request audit log: one JSON line per answered request in "audit.jsonl" (0600) in the automation
// folder, rotated by size into audit.1.jsonl … audit.N.jsonl, a bounded in-memory ring, and live streams.
// Entries hold ids and counts only: never a token, a header value or a body.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AutomationHTTP/Detail/Channel.hpp"
#include "AutomationHTTP/JSONValue.hpp"
#include "AutomationHTTP/Time.hpp"

namespace AutomationHTTP {

struct AuditEntry {
    Timestamp time;
    std::string requestID;
    std::optional<std::string> tokenID;
    std::optional<std::string> clientName;
    std::string method;
    std::optional<std::string> route;
    std::int64_t status = 0;
    std::optional<std::string> errorCode;
    double durationMs = 0;
    std::int64_t bytesIn = 0;
    std::int64_t bytesOut = 0;

    // The eleven members, absent ones as null, durationMs rounded to three decimals; then "\n".
    std::string jsonLine() const;
    friend bool operator==(const AuditEntry&, const AuditEntry&) = default;
};

struct AuditConfiguration {
    std::int64_t maxFileBytes = 4194304;
    std::int64_t maxRotatedFiles = 4;
    std::int64_t ringCapacity = 500;
    friend bool operator==(const AuditConfiguration&, const AuditConfiguration&) = default;
};

class AuditLog {
  public:
    // With a folder, creates it (new folders 0700) and throws the file system's error when it cannot;
    // the file opens at the first entry. Without one, memory only.
    explicit AuditLog(std::optional<std::filesystem::path> directory = std::nullopt, AuditConfiguration configuration = {});
    ~AuditLog();
    AuditLog(const AuditLog&) = delete;
    AuditLog& operator=(const AuditLog&) = delete;

    std::int64_t writeFailures() const;
    std::optional<std::filesystem::path> currentFileURL() const;
    std::vector<AuditEntry> recent(std::optional<std::int64_t> limit = std::nullopt) const;
    // Entries recorded from now on; keeps the 256 newest undelivered.
    Detail::Stream<AuditEntry> stream();
    // Never fails: a file error counts in writeFailures and the next entry reopens the file.
    void record(const AuditEntry& entry);
    // Flushes and closes the file; the next entry opens it again.
    void close();

  private:
    // Writes the lines in order, rotating between them as needed; answers how many were lost. Only the
    // thread that holds the writer's turn (writing_) calls it and touches the file.
    std::int64_t writeLines(const std::vector<std::string>& lines);
    void writeAll(std::string_view bytes);
    void openCurrent();
    void rotate();
    void closeHandle();
    std::filesystem::path rotatedFile(std::int64_t k) const;

    std::optional<std::filesystem::path> directory_;
    AuditConfiguration configuration_;
    mutable std::mutex mutex_;
    std::vector<AuditEntry> ring_;  // used as a circular buffer of ringCapacity
    std::size_t ringStart_ = 0;
    int fd_ = -1;
    std::int64_t currentSize_ = 0;
    std::int64_t writeFailures_ = 0;
    std::vector<std::weak_ptr<Detail::Channel<AuditEntry>>> observers_;
    // Lines in ring order not yet written. One recorder at a time writes whatever is pending in one go
    // while the others wait for their own line, so that every entry is in the file before its record()
    // returns (as with one write per entry) but concurrent requests share a write and hold no lock during it.
    std::vector<std::string> pending_;
    std::uint64_t queued_ = 0, written_ = 0;  // sequence numbers of lines
    bool writing_ = false;
    std::condition_variable wrote_;
};

}  // namespace AutomationHTTP
