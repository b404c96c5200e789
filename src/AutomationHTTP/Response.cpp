/*
 * Builds the answers a handler can give and writes the JSON envelope that carries a result or an
 * error. The APIError factories fix the status and leave code and message mostly to the caller;
 * HTTPResponse::failure then lifts the error's status and headers onto the response, so a
 * Retry-After set on the error travels with the answer. Each HTTPResponse factory picks the body
 * alternative that fits its kind of answer. The Envelope appenders write to the caller's string in
 * a fixed member order, and the vector forms run them on a fresh string and copy out the bytes. No
 * state is kept between calls.
 */
#include "AutomationHTTP/Response.hpp"

#include <cmath>

#include "AutomationHTTP/SSE.hpp"

namespace AutomationHTTP {

// Missing details are written as null, so the three members are present in each error.
JSONValue APIError::json() const {
    return JSONValue::object({{"code", code}, {"message", message}, {"details", details ? *details : JSONValue()}});
}

APIError APIError::badRequest(std::string message, std::string code, std::optional<JSONValue> details) {
    return {HTTPStatus(400), std::move(code), std::move(message), std::move(details)};
}
APIError APIError::notFound(std::string message, std::string code, std::optional<JSONValue> details) {
    return {HTTPStatus(404), std::move(code), std::move(message), std::move(details)};
}
APIError APIError::conflict(std::string message, std::string code, std::optional<JSONValue> details) {
    return {HTTPStatus(409), std::move(code), std::move(message), std::move(details)};
}
APIError APIError::unprocessable(std::string message, std::string code, std::optional<JSONValue> details) {
    return {HTTPStatus(422), std::move(code), std::move(message), std::move(details)};
}

APIError APIError::tooManyRequests(std::string message, std::string code, std::int64_t retryAfter) {
    // One clamped value feeds both the body and the header, so they cannot disagree: a retryAfter
    // of 0 or -3 gives 1 in both.
    auto s = std::max<std::int64_t>(1, retryAfter);
    APIError e{HTTPStatus(429), std::move(code), std::move(message), JSONValue::object({{"retryAfterSeconds", s}})};
    e.headers.set("Retry-After", std::to_string(s));
    return e;
}

APIError APIError::unavailable(std::string message, std::string code, std::optional<std::int64_t> retryAfter) {
    APIError e{HTTPStatus(503), std::move(code), std::move(message)};
    // Unlike tooManyRequests, the wait goes into the header alone and the details stay unset.
    if (retryAfter) e.headers.set("Retry-After", std::to_string(std::max<std::int64_t>(1, *retryAfter)));
    return e;
}

APIError APIError::internal(std::string message) {
    return {HTTPStatus(500), "internal_error", std::move(message)};
}

HTTPResponse HTTPResponse::ok(JSONValue value, std::optional<std::int64_t> revision, HTTPStatus status, HTTPHeaders headers) {
    HTTPResponse r;
    r.status = status;
    r.headers = std::move(headers);
    r.body.emplace<Result>(Result{std::move(value), revision, {}});
    return r;
}

// An empty `json` counts as no text at all, so the null value would be sent in its place. The text
// is not parsed here; the caller vouches that it is one complete JSON value.
HTTPResponse HTTPResponse::okText(std::string json, std::optional<std::int64_t> revision, HTTPStatus status,
                                  HTTPHeaders headers) {
    HTTPResponse r;
    r.status = status;
    r.headers = std::move(headers);
    r.body.emplace<Result>(Result{JSONValue(), revision, std::move(json)});
    return r;
}

HTTPResponse HTTPResponse::created(JSONValue value, std::optional<std::string> location, std::optional<std::int64_t> revision) {
    HTTPResponse r;
    r.status = HTTPStatus(201);
    r.body.emplace<Result>(Result{std::move(value), revision, {}});
    if (location) r.headers.set("Location", *location);
    return r;
}

HTTPResponse HTTPResponse::raw(std::vector<std::uint8_t> data, std::string contentType, HTTPStatus status, HTTPHeaders headers) {
    HTTPResponse r;
    r.status = status;
    r.headers = std::move(headers);
    r.body.emplace<Raw>(Raw{std::move(data), std::move(contentType)});
    return r;
}

// The body stays None, and responseHead leaves out Content-Length for this status.
HTTPResponse HTTPResponse::noContent() {
    HTTPResponse r;
    r.status = HTTPStatus(204);
    return r;
}

HTTPResponse HTTPResponse::failure(const APIError& error) {
    HTTPResponse r;
    r.status = error.status;
    r.headers = error.headers;
    r.body.emplace<Failure>(Failure{error});
    return r;
}

// The stream sits behind a shared pointer to const, so copies of the response share one stream,
// and the header needs only a forward declaration of its type.
HTTPResponse HTTPResponse::events(SSEResponse stream) {
    HTTPResponse r;
    r.body.emplace<Events>(Events{std::make_shared<const SSEResponse>(std::move(stream))});
    return r;
}

double Envelope::roundedMilliseconds(double ms) {
    // Written as a negation so that NaN, for which every comparison is false, gives 0 as negative
    // times do.
    if (!(ms > 0)) return 0.0;
    // For example 0.0625 ms becomes 62.5, rounds to 63 and gives 0.063.
    return std::round(ms * 1000.0) / 1000.0;  // std::round takes halves away from zero
}

namespace {

// Starts with a comma and leaves the envelope open, so it must follow another member and the
// caller must write the closing brace.
void appendTiming(std::string& out, double ms) {
    out += ",\"timing\":{\"ms\":";
    JSONValue::writeDouble(Envelope::roundedMilliseconds(ms), out);
    out += "}";
}

}  // namespace

void Envelope::appendSuccess(std::string& out, std::string_view requestID, std::string_view resultJSON,
                             std::optional<std::int64_t> revision, double milliseconds) {
    out.reserve(out.size() + requestID.size() + resultJSON.size() + 96);  // the members around the result
    out += "{\"requestId\":";
    JSONValue::writeString(requestID, out);
    out += ",\"ok\":true,\"result\":";
    // The text goes in as it stands, so it must be exactly one JSON value; an empty one would
    // leave "result" without a value and break the envelope.
    out += resultJSON;
    appendTiming(out, milliseconds);
    // Without a revision the member is left out, not written as null.
    if (revision) {
        out += ",\"revision\":";
        out += std::to_string(*revision);
    }
    out.push_back('}');
}

void Envelope::appendFailure(std::string& out, std::string_view requestID, const APIError& error, double milliseconds) {
    out += "{\"requestId\":";
    JSONValue::writeString(requestID, out);
    out += ",\"ok\":false,\"error\":";
    error.json().write(out);
    appendTiming(out, milliseconds);
    out.push_back('}');
}

std::vector<std::uint8_t> Envelope::success(std::string_view requestID, const JSONValue& result,
                                            std::optional<std::int64_t> revision, double milliseconds) {
    std::string out;
    appendSuccess(out, requestID, result.text(), revision, milliseconds);
    return {out.begin(), out.end()};
}

std::vector<std::uint8_t> Envelope::failure(std::string_view requestID, const APIError& error, double milliseconds) {
    std::string out;
    appendFailure(out, requestID, error, milliseconds);
    return {out.begin(), out.end()};
}

}  // namespace AutomationHTTP
