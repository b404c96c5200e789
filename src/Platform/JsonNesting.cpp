/*
 * Counts open brackets byte by byte while carrying depth, string and escape state from one piece
 * to the next, so a string or escape may be split between two reads. tooDeepAt() runs one Scanner
 * over a file and stops reading at the first bracket past the limit.
 */
#include "Platform/JsonNesting.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

#include "Platform/UniqueFd.hpp"

namespace Platform::JsonNesting {

bool Scanner::feed(std::string_view piece) {
    if (tooDeepAt_) return false;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (inString_) {
            if (escaped_)
                escaped_ = false;
            else if (c == '\\')
                escaped_ = true;
            else if (c == '"')
                inString_ = false;
            continue;
        }
        switch (c) {
            case '"': inString_ = true; break;
            case '[':
            case '{':
                // With a limit of 2, "[[[" stops at offset 2, where the third bracket makes the
                // depth 3.
                if (++depth_ > limit_) {
                    tooDeepAt_ = offset_ + static_cast<std::int64_t>(i);
                    return false;
                }
                break;
            case ']':
            case '}':
                // A stray closer leaves the depth at 0; a negative depth would let later openers
                // pass the limit uncounted.
                if (depth_ > 0) --depth_;
                break;
            default: break;
        }
    }
    offset_ += static_cast<std::int64_t>(piece.size());
    return true;
}

std::optional<std::int64_t> tooDeepAt(const std::filesystem::path& file, std::int64_t limit) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    Scanner scanner(limit);
    std::vector<char> buffer(1 << 20);
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        // End of file and a read error both end here, without an offset.
        if (n <= 0) return std::nullopt;
        if (!scanner.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return scanner.tooDeepAt();
    }
}

}  // namespace Platform::JsonNesting
