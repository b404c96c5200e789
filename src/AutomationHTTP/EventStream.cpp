// An event stream: the head, then the producer on a thread of its own while this connection's thread
// sends heartbeats, watches for the client leaving and for the maximum duration. The first ending wins;
// then the producer is cancelled (it notices at its next write) and joined, the audit entry is written
// and the connection is closed.

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "AutomationHTTP/Connection.hpp"
#include "AutomationHTTP/Race.hpp"

namespace AutomationHTTP {

void ConnectionHandler::streamEvents(const SSEResponse& stream, const HTTPResponse& response, Trace& trace) {
    auto copy = response;
    copy.headers.set("X-Accel-Buffering", std::string("no"));
    auto headText = responseHead(copy.status, copy, trace, false, std::string("text/event-stream"), std::nullopt);
    if (stream.retry) {
        auto ms = static_cast<std::int64_t>(toSeconds(*stream.retry) * 1000.0);
        headText += "retry: " + std::to_string(ms) + "\n\n";
    }
    if (core_->runtime) core_->runtime->updateClient(id_, [](ConnectedClient& c) { c.isStreaming = true; });
    try {
        io_.write(headText);
    } catch (const WriteFailed&) {
        return;
    }

    int ended = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Race<bool> end;
    auto resolve = [&end, ended](bool value) {
        if (end.resume(value)) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(ended, &one, sizeof one);
        }
    };
    Platform::CancellationToken streamToken;
    auto sink = [this, &resolve](std::string_view frame) {
        try {
            io_.write(frame);
        } catch (const WriteFailed&) {
            resolve(false);
            throw Platform::Cancelled();
        }
    };
    SSEWriter writer(sink, streamToken);
    Platform::Thread producer({"zelk-sse"}, [&] {
        try {
            auto w = writer;
            stream.producer(w);
        } catch (...) {  // a thread boundary: a producer's failure just ends the stream
        }
        resolve(true);
    });
    auto cancelWatch = cancelled_.onCancel([&] { resolve(false); });

    auto started = MonoClock::now();
    auto nextBeat = started + stream.heartbeat;
    std::optional<MonoTime> stopAt;
    if (stream.maxDuration) stopAt = started + *stream.maxDuration;
    while (!end.isDecided()) {
        auto now = MonoClock::now();
        if (stopAt && now >= *stopAt) {
            resolve(false);
            break;
        }
        if (now >= nextBeat) {
            try {
                writer.comment("");
            } catch (const Platform::Cancelled&) {
                break;
            }
            nextBeat = MonoClock::now() + stream.heartbeat;
            continue;
        }
        auto wake = std::min(nextBeat, stopAt.value_or(nextBeat));
        if (io_.waitForPeerGone(wake - now, ended)) {
            resolve(false);
            break;
        }
        // Bytes the client sends during a stream are read and dropped, so they cannot fill the buffer.
        std::uint8_t scratch[4096];
        while (::recv(io_.fd(), scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
        }
    }
    streamToken.cancel();
    producer.join();
    ::close(ended);

    recordAnswer(trace, copy.status.code, std::nullopt, toMilliseconds(MonoClock::now() - trace.started), io_.written());
    io_.finishWriting();
    io_.cancel();
}

}  // namespace AutomationHTTP
