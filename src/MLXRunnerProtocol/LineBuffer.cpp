#include "MLXRunnerProtocol/LineBuffer.hpp"

#include <cstring>

namespace MLXRunnerProtocol {

std::vector<std::string> LineBuffer::append(std::string_view bytes) {
    std::vector<std::string> lines;
    // pending_ never holds a line feed between calls, so only the new bytes are searched, and the
    // complete lines of a chunk are cut out of the chunk itself without first copying them into pending_.
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    const void* hit = p == end ? nullptr : std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (hit) {
        const char* nl = static_cast<const char*>(hit);
        if (!pending_.empty() || nl != p) {
            pending_.append(p, nl);
            lines.push_back(std::move(pending_));
            pending_.clear();
        }
        p = nl + 1;
        while (p < end && (hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) {
            nl = static_cast<const char*>(hit);
            if (nl != p) lines.emplace_back(p, nl);
            p = nl + 1;
        }
    }
    pending_.append(p, end);
    if (static_cast<std::int64_t>(pending_.size()) > maxLineBytes_) {
        overflowed_ = true;
        pending_.clear();
        pending_.shrink_to_fit();
    }
    return lines;
}

}  // namespace MLXRunnerProtocol
