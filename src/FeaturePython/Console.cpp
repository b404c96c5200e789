/*
 * Holds a run's output on its way to the studio's console and names the studio's tabs.
 * PendingOutput collects chunks under its mutex until take empties it; StudioConsole then keeps
 * the text as segments. StudioConsole has no lock of its own, so its calls must not overlap,
 * whereas add and take may run on different threads.
 */
#include "FeaturePython/Console.hpp"

#include "FeaturePython/Localization.hpp"

namespace FeaturePython {

std::string_view tabID(StudioTab tab) {
    switch (tab) {
        case StudioTab::console: return "console";
        case StudioTab::tables: return "tables";
        case StudioTab::plots: return "plots";
        case StudioTab::changes: return "changes";
        case StudioTab::history: return "history";
    }
    return "console";
}

std::string tabTitle(StudioTab tab) {
    // Indexed by the enum's value, so the order must match StudioTab.
    static constexpr std::string_view titles[] = {"Console", "Tables", "Plots", "Changes", "History"};
    return PythonStrings::text(titles[static_cast<std::size_t>(tab)]);
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) {
        // Continuation bytes (10xxxxxx) add nothing; their lead byte stands for the whole
        // character.
        if ((c & 0xC0) == 0x80) continue;
        // Four-byte characters need a surrogate pair in UTF-16: "é😀" is 1 + 2 = 3 units from six
        // bytes.
        n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

StudioConsole::Change StudioConsole::append(ConsoleSegment::Kind kind, std::string_view text) {
    if (text.empty()) return {};
    Change change{true, false};
    const std::size_t units = utf16Length(text);
    // The size is tested before appending, so a segment can pass the limit: 8,191 units plus a
    // chunk of 5,000 gives one of 13,191.
    if (!segments_.empty() && segments_.back().kind == kind && segments_.back().units < mergeBelowUnits) {
        segments_.back().text.append(text);
        segments_.back().units += units;
    } else {
        segments_.push_back(ConsoleSegment{++nextID_, kind, std::string(text), units});
    }
    if (segments_.size() > trimAbove) {
        // The first segment past the limit triggers this: 4,001 segments lose the oldest 1,001.
        segments_.erase(segments_.begin(), segments_.end() - static_cast<std::ptrdiff_t>(keepWhenTrimming));
        change.trimmed = true;
    }
    ++revision_;
    return change;
}

void StudioConsole::clear() {
    segments_.clear();
    ++revision_;
}

std::string StudioConsole::text() const {
    std::string out;
    for (const auto& s : segments_) out += s.text;
    return out;
}

bool PendingOutput::add(DiduzPython::PythonStream stream, std::string_view text) {
    std::lock_guard guard(lock_);
    if (!items_.empty() && items_.back().first == stream)
        items_.back().second.append(text);
    else
        items_.emplace_back(stream, std::string(text));
    if (scheduled_) return false;
    scheduled_ = true;
    return true;
}

std::vector<PendingOutput::Item> PendingOutput::take() {
    std::lock_guard guard(lock_);
    std::vector<Item> out;
    out.swap(items_);
    // Cleared under the same lock as the swap, so a chunk added right afterwards requests a new
    // transfer.
    scheduled_ = false;
    return out;
}

}  // namespace FeaturePython
