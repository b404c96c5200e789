#pragma once

// One protocol message as one line of JSON. Both executables encode and decode with these functions;
// they keep no state and may run on any thread at once.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "MLXRunnerProtocol/RunnerReply.hpp"
#include "MLXRunnerProtocol/RunnerRequest.hpp"

namespace MLXRunnerProtocol {

// A message that cannot be written, or a line that does not decode; the sentence says why.
class WireCodecError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace WireCodec {

// Compact JSON (no spaces, slashes unescaped, control characters escaped) and one line feed: the result
// holds exactly one 0x0A, at its end. Throws WireCodecError for a floating-point member that is not
// finite and for a string that is not UTF-8.
std::string encode(const RunnerRequest& request);
std::string encode(const RunnerReply& reply);

// The line to write for a reply, never throwing for the reply's content: a reply that cannot be
// encoded is dropped (empty result) when it is intermediate, and becomes an "internal" error for the
// same id when it is terminal, so that the request it ends is never left waiting.
std::string encodeForOutput(const RunnerReply& reply);

// Reads one line (a trailing carriage return or line feed is whitespace) under the protocol's rules:
// every always-present member required and not null, optional members absent or null alike, unknown
// keys ignored, integers integral and within their width, enumeration strings exact. Arrays and objects
// nested deeper than LocalJSON::maxDepth are refused before anything recurses over them. Throws
// WireCodecError naming the first fault.
RunnerRequest decodeRequest(std::string_view line);
RunnerReply decodeReply(std::string_view line);

template <class T>
T decode(std::string_view line);
template <>
inline RunnerRequest decode<RunnerRequest>(std::string_view line) { return decodeRequest(line); }
template <>
inline RunnerReply decode<RunnerReply>(std::string_view line) { return decodeReply(line); }

// The top-level "id" of a line that is a JSON object, when it is an integer that fits 64 unsigned bits;
// nothing otherwise. Never throws, reads a line of any depth without building it and reads past bytes
// that are not UTF-8, so that a line decode refused can still be answered under its own id.
std::optional<std::uint64_t> idOnly(std::string_view line) noexcept;

}  // namespace WireCodec

}  // namespace MLXRunnerProtocol
