/*
 * Draws one line on standard error and redraws it in place: the constructor draws it without a
 * fraction, update adds the bar, and the destructor wipes it. Whether there is a terminal is asked
 * once, at construction.
 */
#include "Progress.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace CLI {
namespace {

void writeAll(std::string_view text) {
    while (!text.empty()) {
        // A write may take only part of the text; the rest goes out in the next round.
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n <= 0) return;  // a terminal that went away takes no more progress
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string progressLine(std::string_view label, std::optional<double> fraction, int width) {
    std::string line(label);
    if (!fraction) return line + " …";
    // NaN would pass through clamp, and converting it to int is undefined, so it counts as 0.
    const double f = std::isnan(*fraction) ? 0.0 : std::clamp(*fraction, 0.0, 1.0);
    // Rounding down keeps the bar from looking finished early: 0.999 at width 30 fills 29 cells
    // and reads 99%.
    const int filled = static_cast<int>(std::floor(f * width));
    line += "  [";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(width - filled), ' ');
    line += "] ";
    const int percent = static_cast<int>(std::floor(f * 100));
    if (percent < 100) line += ' ';
    if (percent < 10) line += ' ';
    line += std::to_string(percent) + "%";
    return line;
}

ProgressBar::ProgressBar(std::string label) : label_(std::move(label)), terminal_(::isatty(STDERR_FILENO) == 1) {
    if (terminal_) draw(std::nullopt);
}

ProgressBar::~ProgressBar() {
    // "\r" and the erase-line sequence leave the cursor where the bar began, for the output that follows.
    if (drawn_) writeAll("\r\x1b[2K");
}

void ProgressBar::update(double fraction) {
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    if (fraction < 1 && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    draw(fraction);
}

void ProgressBar::draw(std::optional<double> fraction) {
    writeAll("\r\x1b[2K" + progressLine(label_, fraction));
    drawn_ = true;
}

}  // namespace CLI
