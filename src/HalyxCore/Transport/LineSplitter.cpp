#include "HalyxCore/Transport/LineSplitter.hpp"

#include <cstring>

#include "HalyxCore/Errors/HalyxError.hpp"
#include "Platform/Text/UTF8.hpp"

namespace HalyxCore {

LineSplitter::LineSplitter(std::size_t maxLineBytes) : maxLineBytes_(maxLineBytes) { buffer_.reserve(4096); }

bool LineSplitter::feed(std::string_view bytes, const std::function<bool(std::string)>& emit) {
    while (!bytes.empty()) {
        const void* nl = std::memchr(bytes.data(), '\n', bytes.size());
        const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data()) : bytes.size();
        if (buffer_.size() + take > maxLineBytes_)
            throw HalyxError::protocolViolation("A single stream line exceeded 8 MB.");
        buffer_.append(bytes.data(), take);
        if (!nl) return true;
        bytes.remove_prefix(take + 1);
        if (!buffer_.empty() && buffer_.back() == '\r') buffer_.pop_back();
        std::string line = Platform::UTF8::decodeLossy(buffer_);
        buffer_.clear();
        if (!emit(std::move(line))) return false;
    }
    return true;
}

bool LineSplitter::finish(const std::function<bool(std::string)>& emit) {
    if (buffer_.empty()) return true;
    std::string line = Platform::UTF8::decodeLossy(buffer_);
    buffer_.clear();
    return emit(std::move(line));
}

}  // namespace HalyxCore
