#pragma once

// An owned POSIX file descriptor, closed exactly once by whoever holds it last, and the whole-buffer write
// that every writer of files and pipes needs.

#include <errno.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <utility>

namespace Platform {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept { return std::exchange(fd_, -1); }

    // Closes the held descriptor (an EINTR from close still frees it on Linux, so it is not retried).
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

    // Closes now and reports how: 0, or the errno of a failing close, which is how a file system reports a
    // write error it had delayed (EINTR counts as closed). Writers of files check it.
    int close() noexcept {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0 || errno == EINTR ? 0 : errno;
    }

  private:
    int fd_ = -1;
};

// Writes every byte to the descriptor, retrying interrupted and short writes: 0, or the errno of the write
// that failed.
int writeAll(int fd, std::span<const std::uint8_t> bytes);

}  // namespace Platform
