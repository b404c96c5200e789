#include "DiduzAutomation/Store/Detail/BoundedRead.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace DiduzAutomation::Detail {

BoundedRead readBounded(const std::filesystem::path& path, std::int64_t limit) {
    BoundedRead out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        out.status = errno == ENOENT ? BoundedRead::Status::missing : BoundedRead::Status::failed;
        out.reason = std::strerror(errno);
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.status = BoundedRead::Status::notRegular;
        out.reason = S_ISDIR(st.st_mode) ? "it is a folder, not a file" : "not a regular file";
        return out;
    }
    if (st.st_size > limit) {
        ::close(fd);
        out.status = BoundedRead::Status::tooLarge;
        return out;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t used = 0;
    while (true) {
        if (used == buffer.size()) {
            if (static_cast<std::int64_t>(used) > limit) break;  // grew while being read: one byte past the limit is proof
            buffer.resize(std::min<std::size_t>(buffer.size() * 2, static_cast<std::size_t>(limit) + 1));
        }
        const ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.reason = std::strerror(errno);
            ::close(fd);
            return out;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (static_cast<std::int64_t>(used) > limit) {
        out.status = BoundedRead::Status::tooLarge;
        return out;
    }
    buffer.resize(used);
    out.bytes = std::move(buffer);
    out.status = BoundedRead::Status::ok;
    return out;
}

}  // namespace DiduzAutomation::Detail
