#pragma once

// The HTTP side of every cloud provider. Neither operation looks at the status: a 4xx or 5xx answer comes
// back like any other. Every failure is a HalyxError (through HalyxError::wrap).

#include <optional>
#include <string>
#include <utility>

#include "HalyxCore/Provider/AsyncStream.hpp"
#include "HalyxCore/Transport/HTTPTypes.hpp"

namespace HalyxCore {

// The body's lines without their terminators, in order; ends normally at the end of the body, or with a
// HalyxError (a line over 8,000,000 bytes, a lost connection, a time-out, cancellation).
using LineStream = AsyncStream<std::string>;

struct StreamedResponse {
    HTTPResponse head;
    LineStream lines;
};

class HTTPTransport {
  public:
    virtual ~HTTPTransport() = default;
    // The whole body and the head. token: cancels the transfer.
    virtual std::pair<std::string, HTTPResponse> send(const HTTPRequest& request,
                                                      std::optional<Platform::CancellationToken> token = std::nullopt) = 0;
    // The head as soon as it has arrived, and the body as a stream of lines read while the caller consumes
    // them. Dropping the line stream cancels the transfer.
    virtual StreamedResponse stream(const HTTPRequest& request,
                                    std::optional<Platform::CancellationToken> token = std::nullopt) = 0;
};

// The longest line a stream delivers; one byte more ends it with a protocol violation.
inline constexpr std::size_t maxStreamLineBytes = 8'000'000;

// An error body read from a line stream: each line and a line feed, stopping once the text exceeds limit
// bytes (the line that crossed it is kept whole). A failing stream ends the reading silently.
std::string collectBody(LineStream& lines, std::size_t limit);

}  // namespace HalyxCore
