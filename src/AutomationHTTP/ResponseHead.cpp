/*
 * Writes the status line and header block of an answer, builds the complete bytes of a refusal,
 * and reads the bearer token from a request. responseHead first gathers the server's own fields,
 * then lets the handler's headers in through a filter, and last sets Connection and joins
 * everything into one string. refusalAnswer relies on it for the head that goes before its error
 * envelope.
 */
#include "AutomationHTTP/Connection.hpp"

#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

namespace AutomationHTTP {

namespace {

// Fields a handler may not set; they are looked up by lowercased name, so entries here must be
// lowercase. Cache-Control and X-Content-Type-Options are absent, which lets a handler replace
// those defaults.
const std::set<std::string> reserved{"content-length", "transfer-encoding", "connection", "date", "x-request-id",
                                     "content-type", "access-control-allow-origin",
                                     "access-control-allow-credentials", "vary"};

// Refuses control characters except tab (0x09). CR and LF are among them, so a value cannot end
// its line and start another field; bytes from 0x80 up pass.
bool safeValue(std::string_view v) {
    return std::none_of(v.begin(), v.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return (c <= 0x08) || (c >= 0x0A && c <= 0x1F) || c == 0x7F;
    });
}

}  // namespace

std::string ConnectionHandler::responseHead(HTTPStatus status, const HTTPResponse& response, const Trace& trace,
                                            bool keepAlive, const std::optional<std::string>& contentType,
                                            std::optional<std::int64_t> contentLength) {
    // The fields as views of the texts they come from, set as HTTPHeaders::set does (a field replaces every
    // earlier one of its name, in any case, and goes last), so that no field is copied before the head is.
    using Field = std::pair<std::string_view, std::string_view>;
    // These views own nothing: the date, the length digits, the trace, the response and the
    // content type must all stay alive and unchanged until `out` is filled.
    std::vector<Field> fields;
    // Nine is the number of fields this method can set itself, from Date to Connection.
    fields.reserve(9 + response.headers.fields().size());
    // A handler's "cache-control: max-age=60" thus removes the earlier "Cache-Control: no-store",
    // and of two handler fields with one name only the later is sent.
    const auto set = [&fields](std::string_view name, std::string_view value) {
        std::erase_if(fields, [&](const Field& f) { return caseInsensitiveEquals(f.first, name); });
        fields.emplace_back(name, value);
    };
    const std::string date = HTTPDate::now();
    set("Date", date);
    if (contentType) set("Content-Type", *contentType);
    // Room for any 64-bit integer, which takes at most 20 characters with its sign. to_chars
    // writes no terminator, so the view ends at the pointer it returns.
    char length[24];
    if (contentLength && status.code != 204) {
        set("Content-Length", std::string_view(length, std::to_chars(length, length + sizeof length, *contentLength).ptr));
    }
    set("X-Request-Id", trace.requestID);
    set("Cache-Control", "no-store");
    set("X-Content-Type-Options", "nosniff");
    if (trace.allowedOrigin) {
        set("Access-Control-Allow-Origin", *trace.allowedOrigin);
        set("Vary", "Origin");
    }
    // A header that fails a test below is dropped whole and silently; the answer itself still goes
    // out.
    for (const auto& f : response.headers.fields()) {
        auto lower = asciiLower(f.name);
        if (reserved.contains(lower)) continue;
        // Without an allowed origin no CORS field leaves at all, whatever the handler set.
        if (lower.starts_with("access-control-") && !trace.allowedOrigin) continue;
        // Emptiness needs its own test, since all_of is true for an empty name.
        if (f.name.empty() || !std::all_of(f.name.begin(), f.name.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); })) {
            continue;
        }
        if (!safeValue(f.value)) continue;
        set(f.name, f.value);
    }
    set("Connection", keepAlive ? "keep-alive" : "close");
    std::string out;
    out.reserve(320);  // a usual head in one piece
    out += "HTTP/1.1 ";
    out += std::to_string(status.code);
    out += ' ';
    out += status.reasonPhrase();
    out += "\r\n";
    for (const auto& [name, value] : fields) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

// The body is built before the head because its size goes into Content-Length. Passing false for
// keepAlive makes the head say "Connection: close".
std::vector<std::uint8_t> ConnectionHandler::refusalAnswer(const APIError& error, Trace& trace) {
    auto response = HTTPResponse::failure(error);
    auto body = Envelope::failure(trace.requestID, error, toMilliseconds(MonoClock::now() - trace.started));
    auto head = responseHead(error.status, response, trace, false, "application/json; charset=utf-8",
                             static_cast<std::int64_t>(body.size()));
    std::vector<std::uint8_t> out(head.begin(), head.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

APIError ConnectionHandler::busyError() { return APIError::unavailable("Too many connections", "too_many_connections", 1); }

// The result is a view into the header text of `head` and must not outlive it. A repeated
// Authorization header yields nothing, so no choice between two tokens is made.
std::optional<std::string_view> ConnectionHandler::bearerToken(const RequestHead& head) {
    const std::string* authorization = head.headers.first("Authorization");
    if (!authorization || head.headers.count("Authorization") > 1) return std::nullopt;
    const std::string_view v = *authorization;
    // Exactly one space is accepted, with text after it: "bearer abc" gives "abc", while "Bearer
    // abc", "Bearer a b" and "Bearer " give nothing.
    auto space = v.find(' ');
    if (space != std::string::npos && v.find(' ', space + 1) == std::string::npos &&
        caseInsensitiveEquals(v.substr(0, space), "Bearer") && space + 1 < v.size()) {
        return v.substr(space + 1);
    }
    return std::nullopt;
}

}  // namespace AutomationHTTP
