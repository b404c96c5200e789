#include "HalyxCore/Transport/SSEParser.hpp"

#include <string_view>

namespace HalyxCore {

std::optional<SSEEvent> SSEParser::feed(const std::string& input) {
    std::string_view line = input;
    if (atStart_) {
        atStart_ = false;
        if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    }
    if (line.empty()) {
        std::optional<SSEEvent> out;
        if (!data_.empty()) {
            SSEEvent e;
            e.event = std::move(event_);
            for (std::size_t i = 0; i < data_.size(); ++i) {
                if (i) e.data += '\n';
                e.data += data_[i];
            }
            out = std::move(e);
        }
        event_.reset();
        data_.clear();
        return out;
    }
    if (line.front() == ':') {
        ++comments_;
        return std::nullopt;
    }
    const auto colon = line.find(':');
    const std::string_view field = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    if (field == "event") {
        event_ = std::string(value);
    } else if (field == "data") {
        data_.emplace_back(value);
    }
    return std::nullopt;
}

}  // namespace HalyxCore
