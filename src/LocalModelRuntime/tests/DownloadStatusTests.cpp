// Download statuses, the errors' sentences and the retry policy's waits.

#include <gtest/gtest.h>

#include <limits>

#include "LocalModelRuntime/DownloadStatus.hpp"

namespace {

using namespace LocalModelRuntime;
using Kind = DownloadStatus::State::Kind;

TEST(DownloadStatus, FractionAndActivity) {
    DownloadStatus s;
    // A total of zero gives 0 instead of a division by zero.
    EXPECT_EQ(s.fraction(), 0);
    s.bytesTotal = 100;
    s.bytesDone = 150;
    // 150 of 100 bytes is capped at 1.0, so a progress bar cannot run past its end.
    EXPECT_EQ(s.fraction(), 1.0);
    s.bytesDone = 25;
    EXPECT_EQ(s.fraction(), 0.25);
    for (auto k : {Kind::queued, Kind::downloading, Kind::verifying, Kind::installing}) EXPECT_TRUE((DownloadStatus::State{k, ""}.isActive()));
    for (auto k : {Kind::paused, Kind::completed, Kind::cancelled}) EXPECT_FALSE((DownloadStatus::State{k, ""}.isActive()));
    EXPECT_FALSE(DownloadStatus::State::failed("gone").isActive());
    // The message takes part in the comparison, so two failures with different reasons are
    // different states.
    EXPECT_NE(DownloadStatus::State::failed("a"), DownloadStatus::State::failed("b"));
}

TEST(DownloadError, Sentences) {
    // Sizes are shown in binary units: 5,368,709,120 is 5 × 2^30 and reads as 5.0 GB.
    EXPECT_EQ(DownloadError::insufficientDiskSpace(5'368'709'120, 1'073'741'824).errorDescription(),
              "Not enough disk space: 5.0 GB needed, 1.0 GB available.");
    EXPECT_EQ(DownloadError::hashMismatch("model.gguf").errorDescription(),
              "\u201cmodel.gguf\u201d does not match its published SHA-256, even after downloading it again. Nothing was installed.");
    EXPECT_EQ(DownloadError::sizeMismatch("a").errorDescription(), "\u201ca\u201d does not have its published size. Nothing was installed.");
    EXPECT_EQ(DownloadError::unavailable("a", "HTTP 404").errorDescription(), "\u201ca\u201d could not be downloaded: HTTP 404");
    EXPECT_EQ(DownloadError::network("reset").errorDescription(), "The download failed: reset");
    EXPECT_EQ(DownloadError::io("full").errorDescription(), "The download could not be written: full");
    // The text of an invalid card is passed through without any wording around it.
    EXPECT_EQ(DownloadError::invalidCard("As is.").errorDescription(), "As is.");
    EXPECT_EQ(DownloadError::alreadyRunning("m").errorDescription(), "\u201cm\u201d is already being downloaded.");
    EXPECT_NE(DownloadError::paused(), DownloadError::cancelled());
    EXPECT_NE(DownloadError::unavailable("a", "x"), DownloadError::unavailable("a", "y"));
    EXPECT_EQ(DownloadError::paused(), DownloadError::paused());
}

TEST(RetryPolicy, Waits) {
    // Zero or negative attempts become one, so a file is tried at least once.
    EXPECT_EQ(RetryPolicy::make(0, 1, 30).maxAttemptsPerFile, 1);
    EXPECT_EQ(RetryPolicy::make(-3, 1, 30).maxAttemptsPerFile, 1);
    const RetryPolicy p;
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        int attempt;
        std::optional<double> retryAfter;
        // Without a Retry-After the wait doubles from 1 s: attempt 5 gives 16, attempt 6 would
        // give 32 and is capped at 30, and attempt 4000 must not overflow. A Retry-After of 120 is
        // capped too and 0 is taken as it is, while negative, infinite and NaN values are ignored
        // in favour of the 2 s of attempt 2. Attempt 0 counts as the first.
        double wait;
    } cases[] = {{1, {}, 1}, {2, {}, 2}, {5, {}, 16}, {6, {}, 30}, {4000, {}, 30}, {2, 120.0, 30}, {2, 0.0, 0},
                 {2, -5.0, 2}, {2, inf, 2}, {2, std::numeric_limits<double>::quiet_NaN(), 2}, {0, {}, 1}};
    for (const auto& c : cases) EXPECT_EQ(p.delay(c.attempt, c.retryAfter), c.wait) << c.attempt;
    // The cap also applies to the first wait: a base of 10 s with a cap of 4 s gives 4.
    EXPECT_EQ(RetryPolicy::make(5, 10, 4).delay(1), 4);
}

}  // namespace
