/*
 * Computes the palette's sizes, scrolling, hit testing and texts, and controls how a command is
 * run and the palette closed. The layout functions are stateless: geometry produces the
 * measurements that listHeight, reveal and rowAt then share, so drawing and hit testing agree on
 * row positions. The controller loads the model once on construction and sends keys and clicks to
 * it. Return and a row click run the command after closing, whereas an accessibility press runs it
 * before.
 */
#include "DiduzUI/Bars/CommandPaletteLayout.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Design/ShortcutLabel.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzUI {

namespace CommandPaletteLayout {

namespace {
// Maps NaN, infinities and negative values to 0, so the arithmetic in geometry stays finite.
double finite(double v) { return std::isfinite(v) && v > 0 ? v : 0; }
}  // namespace

PaletteGeometry geometry(double width, double height, double scale) {
    const double w = finite(width), h = finite(height), s = ZELK::TextScale::clamped(scale);
    const bool tall = h > 560;
    PaletteGeometry g;
    g.panelWidth = std::max(0.0, std::min(w - 48, 580 * s));
    g.topMargin = tall ? 96 : 12;
    // A height of 700 leaves 700 - 96 - 150 = 454 for the list. In a very low window the floor of
    // 120 wins, even if the panel then needs more room than there is.
    g.maxListHeight = std::max(h - (tall ? 96 : 24) - 150, 120.0);
    g.headerHeight = 46 * s;
    g.footerHeight = 28 * s;
    g.rowHeight = 30 * s;
    g.rowPitch = 31 * s;
    return g;
}

double listHeight(const PaletteGeometry& g, std::size_t rows) {
    return std::min(g.rowPitch * static_cast<double>(rows) + 2 * g.listPadding + 2, g.maxListHeight);
}

// With pitch 31, row height 30 and padding 6, row 10 spans 316 to 346; from offset 0 in a viewport
// of 200 the result is 346 + 6 - 200 = 152.
double reveal(const PaletteGeometry& g, std::int64_t index, std::size_t rows, double offset, double viewport) {
    if (index < 0 || index >= static_cast<std::int64_t>(rows)) return offset;
    const double top = g.listPadding + g.rowPitch * static_cast<double>(index);
    const double bottom = top + g.rowHeight;
    if (top < offset) return std::max(0.0, top - g.listPadding);
    if (bottom > offset + viewport) return bottom + g.listPadding - viewport;
    return offset;
}

std::int64_t rowAt(const PaletteGeometry& g, double y, std::size_t rows) {
    if (!std::isfinite(y) || g.rowPitch <= 0) return -1;
    const double inList = y - g.listPadding;
    if (inList < 0) return -1;
    const auto i = static_cast<std::int64_t>(std::floor(inList / g.rowPitch));
    if (i >= static_cast<std::int64_t>(rows)) return -1;
    // The pitch exceeds the row height, which leaves a gap that belongs to no row. With pitch 31,
    // height 30 and padding 6, y = 40 hits row 1, while y = 36.5 falls in the gap after row 0.
    return inList - static_cast<double>(i) * g.rowPitch <= g.rowHeight ? i : -1;
}

std::vector<TitleRun> titleRuns(std::string_view title, const FuzzyMatcher::Match& match) {
    std::vector<TitleRun> out;
    if (title.empty()) return out;
    if (match.positions.empty()) return {TitleRun{0, title.size(), false}};
    const std::set<std::int64_t> marked(match.positions.begin(), match.positions.end());
    const auto bounds = Platform::graphemeBoundaries(title);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const bool on = marked.contains(static_cast<std::int64_t>(i));
        // Neighbouring characters with the same emphasis extend one run, so "Undo" with positions
        // 0 and 1 gives bytes 0 to 2 emphasised and 2 to 4 plain.
        if (!out.empty() && out.back().emphasised == on) out.back().end = bounds[i + 1];
        else out.push_back(TitleRun{bounds[i], bounds[i + 1], on});
    }
    return out;
}

std::string footerText(std::size_t results) {
    return L("%d commands", {static_cast<long long>(results)});
}

std::string emptyText(const std::string& query) { return L("No command matches “%@”.", {query}); }

std::string accessibilityValue(const PaletteItem& item) {
    return item.shortcut ? item.category + ", " + shortcutLabel(*item.shortcut) : item.category;
}

}  // namespace CommandPaletteLayout

CommandPaletteController::CommandPaletteController(WorkbookSession& session, PaletteHost& host,
                                                   std::function<void()> close)
    : session_(session), close_(std::move(close)) {
    model_.load(session, host);
}

void CommandPaletteController::close() {
    if (!open_) return;
    // Cleared before the callback, so a close() made from within close_ returns at once and the
    // callback runs once.
    open_ = false;
    if (close_) close_();
}

void CommandPaletteController::runSelection() {
    const std::int64_t s = model_.selection.get();
    const auto& results = model_.results();
    if (s < 0 || s >= static_cast<std::int64_t>(results.size())) {
        session_.beep();
        return;
    }
    // Close first, so that focus changes made by the item win over the grid's.
    const auto run = results[static_cast<std::size_t>(s)].item.run;
    close();
    if (run) run(session_);
}

void CommandPaletteController::key(Key k) {
    switch (k) {
    case Key::returnKey: runSelection(); break;
    case Key::down: model_.move(1); break;
    case Key::up: model_.move(-1); break;
    case Key::escape: close(); break;
    }
}

void CommandPaletteController::clickRow(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(model_.results().size())) return;
    // The selection must be set first, because runSelection reads the row from the model.
    if (model_.selection.get() != index) model_.selection.set(index);
    runSelection();
}

void CommandPaletteController::accessibilityPress(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(model_.results().size())) return;
    // A copy of the callable, which stays valid if the command changes the results while it runs.
    const auto run = model_.results()[static_cast<std::size_t>(index)].item.run;
    if (run) run(session_);
    close();
}

}  // namespace DiduzUI
