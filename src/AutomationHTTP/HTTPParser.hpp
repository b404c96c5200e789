#pragma once
// The request-head parser and the chunked body decoder. Strict on purpose: only HTTP/1.1 and HTTP/1.0 in
// origin form (or "*" for OPTIONS), CRLF line ends only, one Host, token-only names, printable values, and
// exactly one body framing. Everything a smuggling attack leans on (CL with TE, repeated lengths, bare CR
// or LF, obs-fold, NUL) is refused with a status, a code and a message that the connection answers with.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "AutomationHTTP/HTTPTypes.hpp"

namespace AutomationHTTP {

struct HTTPLimits {
    std::int64_t maxRequestLineBytes = 8192;  // without its CRLF
    std::int64_t maxHeaderBytes = 16384;      // request line to blank line, inclusive
    std::int64_t maxHeaderCount = 100;
    std::int64_t maxBodyBytes = 8388608;      // applied by the connection, not by the head parser
    friend bool operator==(const HTTPLimits&, const HTTPLimits&) = default;
};

struct HTTPParseError {
    HTTPStatus status;
    std::string code;
    std::string message;
    friend bool operator==(const HTTPParseError&, const HTTPParseError&) = default;
};

struct BodyFraming {
    enum class Kind { none, contentLength, chunked };
    Kind kind = Kind::none;
    std::int64_t length = 0;  // for contentLength, at least 1
    static BodyFraming none() { return {}; }
    static BodyFraming chunked() { return {Kind::chunked, 0}; }
    static BodyFraming contentLength(std::int64_t n) { return {Kind::contentLength, n}; }
    friend bool operator==(const BodyFraming&, const BodyFraming&) = default;
};

struct RequestHead {
    HTTPMethod method;
    std::string target;  // as sent: bytes 0x21..0x7E, no '#'
    int versionMinor = 1;
    HTTPHeaders headers;  // names as sent, values trimmed of spaces and tabs
    BodyFraming framing;
    bool keepAlive = true;
    bool expectsContinue = false;
    friend bool operator==(const RequestHead&, const RequestHead&) = default;
};

struct HeadParseResult {
    enum class Kind { complete, failure, needMore };
    Kind kind = Kind::needMore;
    RequestHead head;       // complete
    std::size_t consumed = 0;  // complete: bytes up to and including the blank line (skipped CRLFs too)
    HTTPParseError error;   // failure

    static HeadParseResult needMore() { return {}; }
    static HeadParseResult failure(HTTPParseError e) { return {Kind::failure, {}, 0, std::move(e)}; }
    static HeadParseResult complete(RequestHead h, std::size_t n) { return {Kind::complete, std::move(h), n, {}}; }
};

namespace HTTPRequestParser {
// Stateless: every call examines `buffer` from its start, so the caller calls again with the longer
// buffer after each read. The limits bound the rescanning work. Never throws.
HeadParseResult parseHead(const std::vector<std::uint8_t>& buffer, const HTTPLimits& limits);
}  // namespace HTTPRequestParser

// Removes the chunk framing from bytes that follow a chunked head, enforcing the body limit at the
// announcement of each chunk (before its data arrives) and discarding trailer fields.
class ChunkedBodyDecoder {
  public:
    explicit ChunkedBodyDecoder(std::int64_t maxBodyBytes) : maxBodyBytes_(maxBodyBytes) {}

    // Decodes what it can from the front of `buffer` and removes it; true once the last chunk and the
    // trailers were read (bytes after the body stay in `buffer`). Throws HTTPParseError; a decoder that
    // threw is not used again.
    bool consume(std::vector<std::uint8_t>& buffer);

    bool isDone() const noexcept { return state_ == State::done; }
    const std::vector<std::uint8_t>& body() const noexcept { return body_; }
    std::vector<std::uint8_t>& body() noexcept { return body_; }
    std::int64_t maxBodyBytes() const noexcept { return maxBodyBytes_; }

  private:
    enum class State { data, sizeLine, dataEnd, trailers, done };
    State state_ = State::sizeLine;
    std::int64_t remaining_ = 0;
    std::int64_t trailerBytes_ = 0;
    std::vector<std::uint8_t> body_;
    std::int64_t maxBodyBytes_;
};

}  // namespace AutomationHTTP
