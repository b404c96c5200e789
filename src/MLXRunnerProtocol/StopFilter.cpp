#include "MLXRunnerProtocol/StopFilter.hpp"

#include <algorithm>

#include "MLXRunnerProtocol/ReasoningParser.hpp"

namespace MLXRunnerProtocol {

StopFilter::StopFilter(std::vector<std::string> stops) {
    for (auto& s : stops)
        if (!s.empty()) {
            starts_[static_cast<unsigned char>(s.front())] = true;
            stops_.push_back(std::move(s));
        }
}

StopFilter::Result StopFilter::consume(std::string_view chunk) {
    if (stopped_) return {{}, true};
    if (stops_.empty()) return {chunk, false};
    if (held_.empty()) {
        // Nothing held back and no byte of the chunk begins a stop string: neither an occurrence nor a
        // beginning of one can be in it.
        const bool plain = std::none_of(chunk.begin(), chunk.end(),
                                        [&](char c) { return starts_[static_cast<unsigned char>(c)]; });
        if (plain) return {chunk, false};
        return search(chunk);
    }
    joined_.assign(held_);
    joined_.append(chunk);
    return search(joined_);
}

// `text` is the held-back bytes and the chunk (or the chunk alone when nothing is held back).
StopFilter::Result StopFilter::search(std::string_view text) {
    std::size_t first = std::string_view::npos;
    for (const auto& s : stops_) first = std::min(first, text.find(s));
    if (first != std::string_view::npos) {
        stopped_ = true;
        held_.clear();
        return {text.substr(0, first), true};
    }
    std::size_t hold = 0;
    for (const auto& s : stops_) hold = std::max(hold, partialMarkerSuffix(text, s));
    const std::string_view emit = text.substr(0, text.size() - hold);
    held_.assign(text.substr(text.size() - hold));  // text is the chunk or joined_, never held_ itself
    return {emit, false};
}

std::string StopFilter::finish() {
    std::string rest = std::move(held_);
    held_.clear();
    return rest;
}

}  // namespace MLXRunnerProtocol
