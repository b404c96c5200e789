// The request-head parser and the chunked decoder of the loopback server.
// Head: a complete head parses the same from exactly its own bytes, and a prefix that fails makes the
// whole buffer fail too (the connection parses after every read: what it refused once, it never accepts
// with more bytes). The reason may differ: a NUL further on is found before a limit is measured.
// Option bit 0: decode the bytes as a chunked body instead, fed whole and in two pieces; both feeds
// must give the same body and leave the same bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "AutomationHTTP/HTTPParser.hpp"
#include "FuzzSupport.hpp"

using namespace AutomationHTTP;

namespace {

struct Decoded {
    bool done = false;
    bool failed = false;
    std::vector<std::uint8_t> body, rest;
};

Decoded decode(std::span<const std::uint8_t> bytes, std::size_t split) {
    ChunkedBodyDecoder decoder(4096);
    Decoded d;
    std::vector<std::uint8_t> buffer(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(split));
    try {
        d.done = decoder.consume(buffer);
        // The rest arrives whether or not the body has ended: after its end it belongs to the next request.
        buffer.insert(buffer.end(), bytes.begin() + static_cast<std::ptrdiff_t>(split), bytes.end());
        d.done = decoder.consume(buffer);
    } catch (const HTTPParseError&) {
        d.failed = true;
    }
    d.body = decoder.body();
    d.rest = buffer;
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ZelkFuzz::Input in(data, size);
    auto bytes = in.rest;
    if (in.bit(0)) {
        auto whole = decode(bytes, bytes.size());
        auto halves = decode(bytes, bytes.size() / 2);
        if (whole.failed != halves.failed) ZelkFuzz::brokenInvariant("a split feed changes whether decoding fails");
        if (!whole.failed && (whole.done != halves.done || whole.body != halves.body || whole.rest != halves.rest)) {
            ZelkFuzz::brokenInvariant("a split feed decodes differently");
        }
        return 0;
    }
    HTTPLimits limits{512, 2048, 20, 0};
    std::vector<std::uint8_t> buffer(bytes.begin(), bytes.end());
    auto whole = HTTPRequestParser::parseHead(buffer, limits);
    if (whole.kind == HeadParseResult::Kind::complete) {
        if (whole.consumed > buffer.size()) ZelkFuzz::brokenInvariant("consumed past the buffer");
        std::vector<std::uint8_t> own(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(whole.consumed));
        auto again = HTTPRequestParser::parseHead(own, limits);
        if (again.kind != HeadParseResult::Kind::complete || !(again.head == whole.head)) {
            ZelkFuzz::brokenInvariant("a head does not parse the same from its own bytes");
        }
    }
    std::vector<std::uint8_t> prefix(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(buffer.size() / 2));
    auto half = HTTPRequestParser::parseHead(prefix, limits);
    if (half.kind == HeadParseResult::Kind::failure && whole.kind != HeadParseResult::Kind::failure) {
        ZelkFuzz::brokenInvariant("a buffer is accepted although a prefix of it was refused");
    }
    return 0;
}
