#pragma once
// One accepted TCP connection of the loopback server: reads with deadlines, writes with a time limit,
// half-close and lingering close. Reads and writes may come from different threads (an event stream
// writes from its producer while the connection's thread watches for the client leaving); each write is
// one complete send under the write lock, so frames never mix.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "AutomationHTTP/Time.hpp"

namespace AutomationHTTP {

struct WriteFailed : std::runtime_error {
    WriteFailed() : std::runtime_error("write failed") {}
};

class SocketIO {
  public:
    enum class ReadKind { data, eof, timeout, failed };
    struct ReadResult {
        ReadKind kind;
        std::vector<std::uint8_t> bytes;
    };

    // Takes ownership of a connected socket and makes it non-blocking.
    SocketIO(int fd, Duration writeTimeout, std::string peer = {});
    ~SocketIO();
    SocketIO(const SocketIO&) = delete;
    SocketIO& operator=(const SocketIO&) = delete;

    // At most 65,536 bytes. A deadline already passed answers timeout without touching the socket. With
    // `spin`, a read that finds nothing yet keeps looking for that long before it sleeps on the socket,
    // when few other reads of the process are doing the same (see spinningReaders).
    ReadResult read(std::optional<MonoTime> deadline, Duration spin = Duration::zero());
    // How many reads of the process may look at their sockets at once before sleeping: the rest sleep
    // at once, so that looking never takes the cores the work needs.
    static int spinningReaders();
    // Nothing for empty bytes. A send that fails or does not finish within writeTimeout aborts the
    // connection and throws WriteFailed.
    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view bytes);
    // Writes without waiting for the peer (for answers given from another thread than the connection's):
    // what the send buffer cannot take at once aborts the connection, and false is answered.
    bool writeNow(std::span<const std::uint8_t> bytes) noexcept;
    // Closes the sending direction; the peer sees end of stream while reading goes on.
    void finishWriting() noexcept;
    // Half-closes, then reads and drops what the peer still sends, up to the budget and the time limit.
    void lingeringClose(Duration timeout, std::int64_t maxBytes) noexcept;
    // Orderly close of both directions; wakes any read waiting on the socket.
    void cancel() noexcept;
    // Immediate abort (reset); later reads report eof or failed.
    void forceCancel() noexcept;
    // Whether the peer has gone (closed, reset or hung up), without consuming what it sent; waits at most
    // `wait`, and returns early when `wake` (an eventfd, or -1) becomes readable.
    bool waitForPeerGone(Duration wait, int wake = -1) noexcept;
    // Whether the peer has closed its sending direction or the whole connection (end of stream, reset or
    // hang-up), as of now: no wait, nothing consumed. Bytes it sent before are still there to read.
    bool peerClosed() const noexcept;
    // Whether bytes the peer sent wait to be read (without reading them).
    bool hasUnreadBytes() const noexcept;

    std::int64_t written() const;
    const std::string& peer() const noexcept { return peer_; }
    int fd() const noexcept { return fd_; }

  private:
    int fd_;
    Duration writeTimeout_;
    std::string peer_;
    mutable std::mutex writeLock_;  // one send at a time; also guards written_
    std::int64_t written_ = 0;
};

}  // namespace AutomationHTTP
