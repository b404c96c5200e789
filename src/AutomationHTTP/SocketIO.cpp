#include "AutomationHTTP/SocketIO.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "Platform/Dispatch/Detail/Spin.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace AutomationHTTP {

namespace {

int pollTimeout(std::optional<MonoTime> deadline) {
    if (!deadline) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - MonoClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

SocketIO::SocketIO(int fd, Duration writeTimeout, std::string peer) : fd_(fd), writeTimeout_(writeTimeout), peer_(std::move(peer)) {
    int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

SocketIO::~SocketIO() {
    if (fd_ >= 0) ::close(fd_);
}

int SocketIO::spinningReaders() {
    static const int n = std::max(1, static_cast<int>(Platform::ThreadPool::processors()) / 4);
    return n;
}

namespace {

std::atomic<int> spinning = 0;

// Looks for bytes on the socket until some arrive, the socket ends or fails, or `spin` has passed: what
// recv() last answered (-1 with EAGAIN when nothing came). Only when a place among the spinning readers
// is free; otherwise answers at once.
ssize_t spinRecv(int fd, std::span<std::uint8_t> into, Duration spin) {
    if (spinning.fetch_add(1, std::memory_order_relaxed) >= SocketIO::spinningReaders()) {
        spinning.fetch_sub(1, std::memory_order_relaxed);
        errno = EAGAIN;
        return -1;
    }
    const auto until = MonoClock::now() + spin;
    ssize_t n;
    do {
        for (int i = 0; i < 64; ++i) Platform::Detail::cpuRelax();
        n = ::recv(fd, into.data(), into.size(), MSG_DONTWAIT);
    } while (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) &&
             MonoClock::now() < until);
    const int error = errno;
    spinning.fetch_sub(1, std::memory_order_relaxed);
    errno = error;
    return n;
}

}  // namespace

SocketIO::ReadResult SocketIO::read(std::optional<MonoTime> deadline, Duration spin) {
    if (deadline && *deadline <= MonoClock::now()) return {ReadKind::timeout, {}};
    // One scratch buffer per thread: a fresh zeroed 64 KiB vector per read cost more than the read.
    thread_local std::vector<std::uint8_t> scratch(65536);
    for (;;) {
        auto n = ::recv(fd_, scratch.data(), scratch.size(), 0);
        // A peer that usually answers within microseconds (a keep-alive client sending its next request)
        // is looked for a while before sleeping: waking a thread that slept costs more than the look.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && spin > Duration::zero()) {
            n = spinRecv(fd_, scratch, spin);
            spin = Duration::zero();
        }
        if (n > 0) return {ReadKind::data, std::vector<std::uint8_t>(scratch.begin(), scratch.begin() + n)};
        if (n == 0) return {ReadKind::eof, {}};
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return {ReadKind::failed, {}};
        pollfd p{fd_, POLLIN, 0};
        int timeout = pollTimeout(deadline);
        int r = ::poll(&p, 1, timeout);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return {ReadKind::failed, {}};
        if (r == 0) {
            if (deadline && *deadline <= MonoClock::now()) return {ReadKind::timeout, {}};
            continue;  // woke a moment before the deadline
        }
    }
}

void SocketIO::write(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    std::lock_guard lock(writeLock_);
    auto deadline = MonoClock::now() + writeTimeout_;
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            int r = ::poll(&p, 1, pollTimeout(deadline));
            if (r > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
            if (r < 0 && errno == EINTR) continue;
        }
        // Failed, peer gone, or the peer stopped reading for writeTimeout: give the connection up.
        ::shutdown(fd_, SHUT_RDWR);
        throw WriteFailed();
    }
    written_ += static_cast<std::int64_t>(bytes.size());
}

void SocketIO::write(std::string_view bytes) {
    write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool SocketIO::writeNow(std::span<const std::uint8_t> bytes) noexcept {
    std::lock_guard lock(writeLock_);
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            ::shutdown(fd_, SHUT_RDWR);
            return false;
        }
    }
    written_ += static_cast<std::int64_t>(bytes.size());
    return true;
}

void SocketIO::finishWriting() noexcept { ::shutdown(fd_, SHUT_WR); }

void SocketIO::lingeringClose(Duration timeout, std::int64_t maxBytes) noexcept {
    finishWriting();
    auto deadline = MonoClock::now() + timeout;
    if (maxBytes >= 1) {
        std::int64_t total = 0;
        while (total < maxBytes) {
            auto r = read(deadline);
            if (r.kind != ReadKind::data) break;
            total += static_cast<std::int64_t>(r.bytes.size());
        }
    }
    cancel();
}

void SocketIO::cancel() noexcept { ::shutdown(fd_, SHUT_RDWR); }

void SocketIO::forceCancel() noexcept {
    linger l{1, 0};  // the close that follows resets the connection instead of draining it
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::shutdown(fd_, SHUT_RDWR);
}

bool SocketIO::waitForPeerGone(Duration wait, int wake) noexcept {
    pollfd p[2] = {{fd_, POLLRDHUP, 0}, {wake, POLLIN, 0}};
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    int r = ::poll(p, wake >= 0 ? 2 : 1, ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1 << 30)));
    return r > 0 && (p[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

bool SocketIO::peerClosed() const noexcept {
    pollfd p{fd_, POLLRDHUP, 0};
    int r;
    do r = ::poll(&p, 1, 0);
    while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

bool SocketIO::hasUnreadBytes() const noexcept {
    std::uint8_t byte;
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

std::int64_t SocketIO::written() const {
    std::lock_guard lock(writeLock_);
    return written_;
}

}  // namespace AutomationHTTP
