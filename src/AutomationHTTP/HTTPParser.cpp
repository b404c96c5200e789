/*
 * Turns the raw bytes of a connection into a parsed request head, and strips the chunk framing
 * from a body sent in chunks. The head parser first looks for the blank line and applies the size
 * limits, then cuts the head into lines and checks request line, header fields and the rules
 * between headers in that order, so the first check that fails decides the status. Head failures
 * are returned as values, while the chunk decoder throws them. The head parser keeps nothing
 * between calls; the decoder keeps its state and drops the input it has used.
 */
#include "AutomationHTTP/HTTPParser.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

namespace AutomationHTTP {

namespace {

HTTPParseError bad(std::string message) { return {HTTPStatus(400), "bad_request", std::move(message)}; }

HeadParseResult fail(HTTPParseError e) { return HeadParseResult::failure(std::move(e)); }
HeadParseResult failBad(std::string message) { return fail(bad(std::move(message))); }

// True for an empty string, so callers test for emptiness themselves.
bool isToken(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

std::string_view trimSpaceTab(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Keeps empty pieces: "GET  / HTTP/1.1" with two spaces after the method gives four pieces, which
// the request line check then refuses. The pieces are views into `s` and live no longer than its
// bytes.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> pieces;
    pieces.reserve(static_cast<std::size_t>(std::count(s.begin(), s.end(), sep)) + 1);
    std::size_t start = 0;
    for (;;) {
        auto at = s.find(sep, start);
        if (at == std::string_view::npos) {
            pieces.push_back(s.substr(start));
            return pieces;
        }
        pieces.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Steps 9 and 10: the version, then the method (so an unknown method with HTTP/2.0 gets 505).
std::optional<HTTPParseError> checkVersion(std::string_view version, int& minor) {
    if (version == "HTTP/1.1") {
        minor = 1;
        return std::nullopt;
    }
    if (version == "HTTP/1.0") {
        minor = 0;
        return std::nullopt;
    }
    // Only the exact shape digit, dot, digit earns the 505. "HTTP/2.0" has it; "HTTP/2" and
    // "http/1.1" do not and fall through to the 400.
    if (version.size() == 8 && version.substr(0, 5) == "HTTP/" && isDigit(version[5]) && version[6] == '.' &&
        isDigit(version[7])) {
        return HTTPParseError{HTTPStatus(505), "http_version_not_supported", "Only HTTP/1.1 and HTTP/1.0 are supported"};
    }
    return bad("Malformed HTTP version");
}

// Settles how the end of the body is found. Two headers that could give different answers are
// refused rather than ranked, because another HTTP program on the path might choose the other one
// and see the next request start elsewhere.
std::optional<HTTPParseError> parseFraming(RequestHead& head) {
    const std::string* te = head.headers.first("Transfer-Encoding");
    const std::string* cl = head.headers.first("Content-Length");
    if (te) {
        if (cl) return bad("Content-Length together with Transfer-Encoding");
        if (head.versionMinor == 0) return bad("Transfer-Encoding in an HTTP/1.0 request");
        if (head.headers.count("Transfer-Encoding") > 1) return bad("Repeated Transfer-Encoding header");
        // The whole value is compared, so a list such as "gzip, chunked" also gets the 501.
        if (!caseInsensitiveEquals(*te, "chunked")) {
            return HTTPParseError{HTTPStatus(501), "transfer_encoding_not_implemented",
                                  "Only the chunked transfer coding is supported"};
        }
        head.framing = BodyFraming::chunked();
        return std::nullopt;
    }
    if (!cl) {
        head.framing = BodyFraming::none();
        return std::nullopt;
    }
    // Refused even when the repeated values agree.
    if (head.headers.count("Content-Length") > 1) return bad("Repeated Content-Length header");
    const auto& v = *cl;
    // Digits only: a sign, an inner space or a list such as "5, 5" fails here, which lets the loop
    // below convert without further checks.
    if (v.empty() || !std::all_of(v.begin(), v.end(), isDigit)) return bad("Invalid Content-Length");
    // 18 digits always fit a signed 64-bit integer; a longer value is refused as too large, never wrapped.
    if (v.size() > 18) return HTTPParseError{HTTPStatus(413), "payload_too_large", "Request body too large"};
    std::int64_t n = 0;
    for (char c : v) n = n * 10 + (c - '0');
    // An explicit length of 0 becomes "none", so the contentLength kind always means that at least
    // one byte follows.
    head.framing = n > 0 ? BodyFraming::contentLength(n) : BodyFraming::none();
    return std::nullopt;
}

// Expects the request line in `lines[0]` and starts after it. `lines` must not be empty, or the
// size minus one would wrap around; parseLines always stores at least one line.
std::optional<HTTPParseError> parseHeaderLines(const std::vector<std::string_view>& lines, RequestHead& head) {
    head.headers.reserve(lines.size() - 1);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto line = lines[i];
        // Must come before the colon search, since a folded continuation line may contain a colon
        // and would otherwise be judged as a field of its own.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) return bad("Obsolete line folding is not accepted");
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return bad("Header line without colon");
        auto name = line.substr(0, colon);
        if (name.empty() || !isToken(name)) return bad("Invalid header name");
        auto value = trimSpaceTab(line.substr(colon + 1));
        for (unsigned char c : value) {
            // Bytes from 0x80 up are refused as well, so a value with UTF-8 text outside ASCII
            // fails the request.
            if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return bad("Invalid character in header value");
        }
        head.headers.add(std::string(name), std::string(value));
    }
    return std::nullopt;
}

// Applies the rules that need the complete set of headers. Host is demanded of HTTP/1.0 requests
// too.
std::optional<HTTPParseError> parseSemantics(RequestHead& head) {
    const std::string* host = head.headers.first("Host");
    if (!host) return bad("Missing Host header");
    if (host->empty() || head.headers.count("Host") > 1) return bad("Invalid or repeated Host header");
    if (auto e = parseFraming(head)) return e;
    // Looks at each Connection field and each comma-separated piece. Only "close" has an effect:
    // "keep-alive" is ignored, so an HTTP/1.0 request cannot switch persistence on.
    for (const auto& field : head.headers.fields()) {
        if (!caseInsensitiveEquals(field.name, "Connection")) continue;
        for (auto piece : split(field.value, ',')) {
            auto token = trimSpaceTab(piece);
            if (!token.empty() && caseInsensitiveEquals(token, "close")) head.keepAlive = false;
        }
    }
    if (const std::string* expect = head.headers.first("Expect")) {
        // An Expect header in an HTTP/1.0 request, or a repeated one, ends in the 417 like an
        // unknown expectation.
        if (head.headers.count("Expect") == 1 && head.versionMinor == 1 &&
            caseInsensitiveEquals(*expect, "100-continue")) {
            head.expectsContinue = true;
        } else {
            return HTTPParseError{HTTPStatus(417), "expectation_failed", "Unsupported expectation"};
        }
    }
    return std::nullopt;
}

// `text` is the head without its final CRLFCRLF, and `consumed` is passed through to the result
// untouched. Method, target and fields are copied into the head, so the result does not depend on
// the buffer.
HeadParseResult parseLines(std::string_view text, std::size_t consumed, const HTTPLimits& limits) {
    std::vector<std::string_view> lines;
    lines.reserve(16);
    std::size_t start = 0;
    for (;;) {
        auto at = text.find("\r\n", start);
        if (at == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, at - start));
        start = at + 2;
    }
    for (auto line : lines) {
        // Splitting has removed each CR that belonged to a CRLF, so one still inside a line stands
        // alone.
        if (line.find('\r') != std::string_view::npos) return failBad("Bare CR in request head");
    }
    if (lines[0].empty()) return failBad("Empty request line");
    auto parts = split(lines[0], ' ');
    if (parts.size() != 3) return failBad("Malformed request line");
    auto method = parts[0];
    if (method.empty() || method.size() > 16 || !isToken(method)) return failBad("Malformed method");
    RequestHead head;
    if (auto e = checkVersion(parts[2], head.versionMinor)) return fail(*e);
    // The default follows the version and has to be set before parseSemantics, which can only turn
    // it off.
    head.keepAlive = head.versionMinor == 1;
    const auto& known = HTTPMethod::known();
    auto it = std::find_if(known.begin(), known.end(), [&](const HTTPMethod& m) { return m.rawValue == method; });
    if (it == known.end()) return fail({HTTPStatus(501), "method_not_implemented", "Method not implemented"});
    head.method = *it;
    auto target = parts[1];
    bool targetOK = !target.empty() && std::all_of(target.begin(), target.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c >= 0x21 && c <= 0x7E && c != '#';
    });
    if (!targetOK) return failBad("Malformed request target");
    if (target == "*") {
        if (head.method != HTTPMethod::options) return failBad("Asterisk target is only valid for OPTIONS");
    } else if (target[0] != '/') {
        return failBad("Only origin-form request targets are supported");
    }
    head.target = std::string(target);
    // Counted before the fields are parsed, so an excess costs no header storage. With a limit of
    // 100, 100 fields pass and 101 fail.
    if (static_cast<std::int64_t>(lines.size() - 1) > limits.maxHeaderCount) {
        return fail({HTTPStatus(431), "headers_too_large", "Too many header fields"});
    }
    if (auto e = parseHeaderLines(lines, head)) return fail(*e);
    if (auto e = parseSemantics(head)) return fail(*e);
    return HeadParseResult::complete(std::move(head), consumed);
}

}  // namespace

HeadParseResult HTTPRequestParser::parseHead(const std::vector<std::uint8_t>& buffer, const HTTPLimits& limits) {
    std::size_t skip = 0;
    // Tolerates up to two blank lines ahead of the request line. A third is left in place and
    // later fails as an empty request line.
    for (int i = 0; i < 2; ++i) {
        if (buffer.size() >= skip + 2 && buffer[skip] == '\r' && buffer[skip + 1] == '\n') skip += 2;
    }
    if (buffer.size() == skip) return HeadParseResult::needMore();

    // One scan up to the end of the head: NUL and bare LF anywhere fail at once, before the head is
    // complete, and the two lengths are measured for the limits.
    std::optional<std::size_t> lineEnd;  // offset of the CR of the first CRLF, from `skip`
    std::optional<std::size_t> headEnd;  // offset just past CRLFCRLF, from `skip`
    std::size_t scanned = 0;
    for (std::size_t i = skip; i < buffer.size(); ++i) {
        auto c = buffer[i];
        std::size_t offset = i - skip;
        scanned = offset + 1;
        if (c == 0) return failBad("NUL byte in request head");
        if (c == '\n') {
            if (offset == 0 || buffer[i - 1] != '\r') return failBad("Bare LF in request head");
            if (!lineEnd) lineEnd = offset - 1;
            // The offset test keeps the look-back within this head. For "A\r\n\r\n" the last LF is
            // at offset 4, so `lineEnd` is 1 and `headEnd` is 5.
            if (offset >= 3 && buffer[i - 2] == '\n' && buffer[i - 3] == '\r') {
                headEnd = offset + 1;
                break;
            }
        }
    }
    // Until the first CRLF arrives, everything scanned counts as the request line, so an endless
    // line is refused without waiting for its end.
    std::size_t lineLength = lineEnd ? *lineEnd : scanned;
    if (static_cast<std::int64_t>(lineLength) > limits.maxRequestLineBytes) {
        return fail({HTTPStatus(414), "uri_too_long", "Request line too long"});
    }
    std::size_t headLength = headEnd ? *headEnd : scanned;
    if (static_cast<std::int64_t>(headLength) > limits.maxHeaderBytes) {
        return fail({HTTPStatus(431), "headers_too_large", "Request head too large"});
    }
    // Comes after both limits: asking for more bytes first would let an unfinished head grow
    // without bound.
    if (!headEnd) return HeadParseResult::needMore();
    std::string_view text(reinterpret_cast<const char*>(buffer.data()) + skip, *headEnd - 4);
    return parseLines(text, skip + *headEnd, limits);
}

namespace {

// A framing line of at most `limit` bytes before its LF (CR included). Returns the line without CRLF and
// advances `pos`, or nothing when the LF has not arrived yet.
std::optional<std::string_view> readLine(const std::vector<std::uint8_t>& buffer, std::size_t& pos, std::int64_t limit) {
    for (std::size_t i = pos; i < buffer.size(); ++i) {
        auto offset = static_cast<std::int64_t>(i - pos);
        if (buffer[i] == '\n') {
            // The offset test stops the look-back from reaching a byte before `pos`, which belongs
            // to framing already used.
            if (offset < 1 || buffer[i - 1] != '\r') throw bad("Bare LF in chunked body");
            std::string_view line(reinterpret_cast<const char*>(buffer.data()) + pos, static_cast<std::size_t>(offset - 1));
            pos = i + 1;
            return line;
        }
        if (offset >= limit) throw bad("Chunk framing line too long");
    }
    // Matters when the trailer budget is overspent: with a limit of -1 this throws even if no
    // bytes are waiting. For limits of 0 and up the loop has already thrown.
    if (static_cast<std::int64_t>(buffer.size() - pos) > limit) throw bad("Chunk framing line too long");
    return std::nullopt;
}

bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Valid only for characters that passed isHex; anything else would fall into the upper-case
// branch.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool printableOrTab(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c <= 0x7E);
    });
}

}  // namespace

// Steps through the states until the input runs out or the body ends. "3\r\nabc\r\n0\r\n\r\n" goes
// sizeLine, data, dataEnd, sizeLine, trailers, done and leaves "abc" in `body_`. An incomplete
// framing line stays in the buffer and is read again from its start on the next call.
bool ChunkedBodyDecoder::consume(std::vector<std::uint8_t>& buffer) {
    std::size_t pos = 0;
    // Used bytes are removed on every exit, also when a framing error is thrown.
    struct Eraser {
        std::vector<std::uint8_t>& buffer;
        // A reference, so the destructor sees how far decoding got and not the 0 held at this
        // point.
        std::size_t& pos;
        ~Eraser() { buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(pos)); }
    } eraser{buffer, pos};

    for (;;) {
        switch (state_) {
            case State::done: return true;
            case State::sizeLine: {
                auto line = readLine(buffer, pos, 256);
                if (!line) return false;
                auto semicolon = line->find(';');
                auto size = line->substr(0, semicolon);
                if (semicolon != std::string_view::npos && !printableOrTab(line->substr(semicolon))) {
                    throw bad("Invalid chunk extension");
                }
                // Fifteen hex digits are 60 bits and fit the signed 64-bit `n`; a sixteenth could
                // overflow it. Leading zeros count towards the fifteen.
                if (size.empty() || size.size() > 15 || !std::all_of(size.begin(), size.end(), isHex)) {
                    throw bad("Invalid chunk size");
                }
                std::int64_t n = 0;
                // "1a" gives 1, then 1 * 16 + 10 = 26.
                for (char c : size) n = n * 16 + hexValue(c);
                if (n == 0) {
                    state_ = State::trailers;
                } else {
                    // Written as a subtraction because adding a huge `n` to the size could
                    // overflow. With a limit of 10 and 8 bytes held, a chunk of 3 exceeds the 2
                    // left and is refused.
                    if (n > maxBodyBytes_ - static_cast<std::int64_t>(body_.size())) {
                        throw HTTPParseError{HTTPStatus(413), "payload_too_large", "Request body too large"};
                    }
                    remaining_ = n;
                    state_ = State::data;
                }
                break;
            }
            case State::data: {
                auto available = static_cast<std::int64_t>(buffer.size() - pos);
                // A chunk may arrive in parts: with 10 announced and 4 available, 4 are stored,
                // `remaining_` becomes 6 and the next call goes on from there.
                auto take = std::min(available, remaining_);
                body_.insert(body_.end(), buffer.begin() + static_cast<std::ptrdiff_t>(pos),
                             buffer.begin() + static_cast<std::ptrdiff_t>(pos + static_cast<std::size_t>(take)));
                pos += static_cast<std::size_t>(take);
                remaining_ -= take;
                if (remaining_ > 0) return false;
                state_ = State::dataEnd;
                break;
            }
            case State::dataEnd:
                // Waits for both bytes without using either, so a CR that arrives alone is not
                // mistaken for a missing CRLF.
                if (buffer.size() - pos < 2) return false;
                if (buffer[pos] != '\r' || buffer[pos + 1] != '\n') throw bad("Missing CRLF after chunk data");
                pos += 2;
                state_ = State::sizeLine;
                break;
            case State::trailers: {
                std::size_t before = pos;
                // All trailer lines share one budget of 4096 bytes, and the CRLFs count when a
                // line is charged to it. A limit per line alone would allow endless trailers.
                auto line = readLine(buffer, pos, 4096 - trailerBytes_);
                if (!line) return false;
                trailerBytes_ += static_cast<std::int64_t>(pos - before);
                if (line->empty()) {
                    state_ = State::done;
                    return true;
                }
                if (!printableOrTab(*line)) throw bad("Invalid trailer field");
                break;
            }
        }
    }
}

}  // namespace AutomationHTTP
