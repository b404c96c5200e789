#include "MLXRunnerProtocol/StopFilter.hpp"

#include <algorithm>

#include "MLXRunnerProtocol/ReasoningParser.hpp"

namespace MLXRunnerProtocol {

StopFilter::StopFilter(std::vector<std::string> stops) {
    for (auto& s : stops)
        if (!s.empty()) {
            longest_ = std::max(longest_, s.size());
            stops_.push_back(std::move(s));
        }
}

StopFilter::Result StopFilter::consume(std::string_view chunk) {
    if (stopped_) return {{}, true};
    if (stops_.empty()) return {std::string(chunk), false};
    // tail_ holds `context_` bytes already handed out, then the bytes held back. No stop string occurred
    // in what came before, so a new one ends in the chunk and starts at most longest_ - 1 bytes before it.
    const std::size_t before = tail_.size();
    tail_.append(chunk);
    const std::size_t from = before >= longest_ - 1 ? before - (longest_ - 1) : 0;
    std::size_t first = std::string::npos;
    for (const auto& s : stops_) first = std::min(first, tail_.find(s, from));
    if (first != std::string::npos) {
        stopped_ = true;
        Result r{first > context_ ? tail_.substr(context_, first - context_) : std::string(), true};
        tail_.clear();
        context_ = 0;
        return r;
    }
    std::size_t hold = 0;
    for (const auto& s : stops_) hold = std::max(hold, partialMarkerSuffix(tail_, s));
    const std::size_t releaseTo = tail_.size() - hold;
    Result r;
    if (releaseTo > context_) {
        r.emit = tail_.substr(context_, releaseTo - context_);
        context_ = releaseTo;
    }
    // Keep only the handed-out bytes a later stop string could still begin in.
    if (context_ > longest_) {
        const std::size_t drop = context_ - longest_;
        tail_.erase(0, drop);
        context_ -= drop;
    }
    return r;
}

std::string StopFilter::finish() {
    std::string rest = context_ < tail_.size() ? tail_.substr(context_) : std::string();
    tail_.clear();
    context_ = 0;
    return rest;
}

}  // namespace MLXRunnerProtocol
