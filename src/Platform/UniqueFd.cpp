#include "Platform/UniqueFd.hpp"

#include <algorithm>

namespace Platform {

int writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // One write of at most 1 GiB: Linux writes no more than about 2 GiB at a time anyway.
        const std::size_t want = std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 30);
        const ssize_t n = ::write(fd, bytes.data() + done, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace Platform
