#pragma once
// Server-sent events: the framing of one event and of one comment, the writer a producer writes through,
// and the stream description that a handler returns in an events body.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "AutomationHTTP/JSONValue.hpp"
#include "AutomationHTTP/Time.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace AutomationHTTP {

struct SSEEvent {
    std::optional<std::string> event;
    std::string data;
    std::optional<std::string> id;

    // "event: …\n" "id: …\n" then one "data: …\n" per line of data (CRLF and lone CR count as line breaks),
    // then an empty line. CR and LF inside the name or id become spaces; NUL is dropped from the id.
    std::string encoded() const;
    friend bool operator==(const SSEEvent&, const SSEEvent&) = default;
};

// Writes frames through its sink, each frame as one write. Every operation first throws Platform::Cancelled
// when the stream's token was cancelled (the stream ended), so a producer loop stops at its next write;
// a failed write of the sink ends the stream and surfaces as Platform::Cancelled too.
class SSEWriter {
  public:
    using Sink = std::function<void(std::string_view frame)>;
    SSEWriter(Sink sink, Platform::CancellationToken token) : sink_(std::move(sink)), token_(std::move(token)) {}

    void send(const SSEEvent& event);
    void send(std::optional<std::string> event, std::string data, std::optional<std::string> id = std::nullopt);
    void sendJSON(std::optional<std::string> event, const JSONValue& json, std::optional<std::string> id = std::nullopt);
    // ": " + text (CR and LF made spaces) + "\n\n"; the empty comment is the heartbeat.
    void comment(std::string_view text);

    // Cancelled once the stream has ended; producers that wait on something else wait on this too.
    const Platform::CancellationToken& token() const noexcept { return token_; }

    static std::string commentFrame(std::string_view text);

  private:
    void write(std::string_view frame);
    Sink sink_;
    Platform::CancellationToken token_;
};

struct SSEResponse {
    Duration heartbeat = std::chrono::seconds(15);
    std::optional<Duration> retry;
    std::optional<Duration> maxDuration;
    // Runs on a thread of its own while the stream lasts; returning or throwing ends the stream.
    std::function<void(SSEWriter&)> producer;
};

}  // namespace AutomationHTTP
