#pragma once

// What a model download tells the rest of the application: its status (state, bytes, current file and
// server, retries), the one error type of downloads with its sentence for the user, and the policy of
// retrying one file. Plain values; any thread.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace LocalModelRuntime {

struct DownloadStatus {
    struct State {
        enum class Kind { queued, downloading, paused, verifying, installing, completed, cancelled, failed };
        Kind kind = Kind::queued;
        std::string message;  // failed: the error's description
        bool operator==(const State&) const = default;

        // Queued, downloading, verifying or installing: a run is under way.
        bool isActive() const;
        static State failed(std::string message) { return {Kind::failed, std::move(message)}; }
    };

    std::string id;  // the model's id
    State state;
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0;             // the card's totalBytes
    std::optional<std::string> currentFile;  // cleared whenever the state becomes inactive
    std::optional<std::string> source;       // host serving the current file
    int retries = 0;
    bool operator==(const DownloadStatus&) const = default;

    // bytesDone / bytesTotal, at most 1; 0 without a total.
    double fraction() const;
};

class DownloadError : public std::runtime_error {
  public:
    enum class Kind {
        insufficientDiskSpace, hashMismatch, sizeMismatch, unavailable, network, io, invalidCard, paused,
        cancelled, alreadyRunning
    };
    static DownloadError insufficientDiskSpace(std::int64_t needed, std::int64_t available);
    static DownloadError hashMismatch(const std::string& file);
    static DownloadError sizeMismatch(const std::string& file);
    static DownloadError unavailable(const std::string& file, const std::string& detail);
    static DownloadError network(const std::string& message);
    static DownloadError io(const std::string& message);
    static DownloadError invalidCard(const std::string& message);
    static DownloadError paused();
    static DownloadError cancelled();
    static DownloadError alreadyRunning(const std::string& id);

    Kind kind() const noexcept { return kind_; }
    // The sentence for the user (what() gives the same text).
    std::string errorDescription() const { return what(); }
    bool operator==(const DownloadError& o) const { return kind_ == o.kind_ && std::string(what()) == o.what(); }

  private:
    DownloadError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

struct RetryPolicy {
    int maxAttemptsPerFile = 5;  // at least 1; the first attempt counts
    double baseDelay = 1.0;
    double maxDelay = 30.0;
    bool operator==(const RetryPolicy&) const = default;

    static RetryPolicy make(int maxAttemptsPerFile, double baseDelay, double maxDelay);
    // Seconds to wait after attempt n (from 1): the server's wish when it gave a usable one, else
    // baseDelay doubled per earlier attempt; never more than maxDelay.
    double delay(int afterAttempt, std::optional<double> retryAfter = std::nullopt) const;
};

}  // namespace LocalModelRuntime
