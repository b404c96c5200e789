/*
 * Works out progress, the active test and the retry wait from plain values, and pairs each
 * download error's kind with its sentence. Outside code cannot call the error's private
 * constructor, so the wording for a kind is decided by these factories.
 */
#include "LocalModelRuntime/DownloadStatus.hpp"

#include <algorithm>
#include <cmath>

#include "LocalModelRuntime/MemoryGovernor.hpp"
#include "LocalModelRuntime/Detail/Quoted.hpp"

namespace LocalModelRuntime {

namespace {
using Detail::quoted;
}  // namespace

// A kind added to the enum counts as inactive until it is listed here.
bool DownloadStatus::State::isActive() const {
    return kind == Kind::queued || kind == Kind::downloading || kind == Kind::verifying || kind == Kind::installing;
}

double DownloadStatus::fraction() const {
    if (bytesTotal <= 0) return 0;
    // The casts come before the division, since integers would give 0 for 3 of 4 bytes instead of
    // 0.75.
    return std::min(1.0, static_cast<double>(bytesDone) / static_cast<double>(bytesTotal));
}

DownloadError DownloadError::insufficientDiskSpace(std::int64_t needed, std::int64_t available) {
    return {Kind::insufficientDiskSpace, "Not enough disk space: " + MemoryGovernor::format(needed) + " needed, " +
                                             MemoryGovernor::format(available) + " available."};
}
DownloadError DownloadError::hashMismatch(const std::string& file) {
    return {Kind::hashMismatch,
            quoted(file) + " does not match its published SHA-256, even after downloading it again. Nothing was installed."};
}
DownloadError DownloadError::sizeMismatch(const std::string& file) {
    return {Kind::sizeMismatch, quoted(file) + " does not have its published size. Nothing was installed."};
}
DownloadError DownloadError::unavailable(const std::string& file, const std::string& detail) {
    return {Kind::unavailable, quoted(file) + " could not be downloaded: " + detail};
}
DownloadError DownloadError::network(const std::string& message) { return {Kind::network, "The download failed: " + message}; }
DownloadError DownloadError::io(const std::string& message) { return {Kind::io, "The download could not be written: " + message}; }
DownloadError DownloadError::invalidCard(const std::string& message) { return {Kind::invalidCard, message}; }
DownloadError DownloadError::paused() { return {Kind::paused, "The download is paused."}; }
DownloadError DownloadError::cancelled() { return {Kind::cancelled, "The download was cancelled."}; }
DownloadError DownloadError::alreadyRunning(const std::string& id) {
    return {Kind::alreadyRunning, quoted(id) + " is already being downloaded."};
}

// Raises an attempt count below 1 to 1, so the first try is always allowed; the two delays are
// taken as given.
RetryPolicy RetryPolicy::make(int maxAttemptsPerFile, double baseDelay, double maxDelay) {
    return {std::max(1, maxAttemptsPerFile), baseDelay, maxDelay};
}

double RetryPolicy::delay(int afterAttempt, std::optional<double> retryAfter) const {
    // A NaN, infinite or negative wish is ignored and the doubling below applies; a wish of 120
    // with maxDelay 30 gives 30.
    if (retryAfter && std::isfinite(*retryAfter) && *retryAfter >= 0) return std::min(*retryAfter, maxDelay);
    // With baseDelay 1 and maxDelay 30, attempts 1 to 6 give 1, 2, 4, 8, 16 and 30. The exponent
    // stops at 1023 because 2^1024 is infinite in a double, and infinity times a zero baseDelay
    // would be NaN.
    const int k = std::max(0, afterAttempt - 1);
    // 2^k overflows nothing in a double; a cap reached early stays the cap.
    return std::min(baseDelay * std::ldexp(1.0, std::min(k, 1023)), maxDelay);
}

}  // namespace LocalModelRuntime
