#pragma once

// A progress bar on standard error for the long steps of a subcommand (loading, recalculating, saving),
// drawn only when standard error is a terminal, so that scripts and pipes see nothing of it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace CLI {

// The line a bar draws: the label, a bar of `width` cells filled to the fraction (clamped to 0 ... 1)
// and the percentage; without a fraction, the label and an ellipsis (a step that reports no progress).
std::string progressLine(std::string_view label, std::optional<double> fraction, int width = 30);

class ProgressBar {
  public:
    // Draws on descriptor 2 when it is a terminal; otherwise every call does nothing.
    explicit ProgressBar(std::string label);
    // Clears the line it drew.
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Redraws with the new fraction, at most every 100 ms (and always at 1). Safe to call from the thread
    // that does the work; one bar is used by one thread at a time.
    void update(double fraction);
    bool visible() const { return terminal_; }

  private:
    void draw(std::optional<double> fraction);

    std::string label_;
    bool terminal_ = false;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace CLI
