#pragma once
// What route handlers return, and the exact bytes of the JSON answers: APIError (the one error type that
// becomes an error answer), HTTPResponse with its five body kinds, and the envelope writer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "AutomationHTTP/HTTPTypes.hpp"
#include "AutomationHTTP/JSONValue.hpp"

namespace AutomationHTTP {

struct SSEResponse;

struct APIError : std::exception {
    HTTPStatus status{500};
    std::string code;
    std::string message;
    std::optional<JSONValue> details;
    HTTPHeaders headers;

    APIError() = default;
    APIError(HTTPStatus s, std::string c, std::string m, std::optional<JSONValue> d = std::nullopt, HTTPHeaders h = {})
        : status(s), code(std::move(c)), message(std::move(m)), details(std::move(d)), headers(std::move(h)) {}

    const char* what() const noexcept override { return message.c_str(); }
    // {"code":…,"details":…|null,"message":…}; status and headers are not part of it.
    JSONValue json() const;

    static APIError badRequest(std::string message, std::string code, std::optional<JSONValue> details = std::nullopt);
    static APIError notFound(std::string message, std::string code, std::optional<JSONValue> details = std::nullopt);
    static APIError conflict(std::string message, std::string code, std::optional<JSONValue> details = std::nullopt);
    static APIError unprocessable(std::string message, std::string code, std::optional<JSONValue> details = std::nullopt);
    // 429; S = max(1, retryAfter) in the details ("retryAfterSeconds") and in "Retry-After".
    static APIError tooManyRequests(std::string message, std::string code, std::int64_t retryAfter);
    // 503; "Retry-After" only when a retry time is given.
    static APIError unavailable(std::string message, std::string code, std::optional<std::int64_t> retryAfter = std::nullopt);
    static APIError internal(std::string message);

    friend bool operator==(const APIError& a, const APIError& b) {
        return a.status == b.status && a.code == b.code && a.message == b.message && a.details == b.details &&
               a.headers == b.headers;
    }
};

struct HTTPResponse {
    struct Result {
        JSONValue value;
        std::optional<std::int64_t> revision;
        // The result already written as JSON text by a handler that never built its tree; when not empty
        // it is sent in place of `value` (which is then null).
        std::string text;
    };
    struct Failure {
        APIError error;
    };
    struct Raw {
        std::vector<std::uint8_t> bytes;
        std::string contentType;
    };
    struct Events {
        std::shared_ptr<const SSEResponse> stream;
    };
    struct None {};
    using Body = std::variant<Result, Failure, Raw, Events, None>;

    HTTPStatus status{200};
    HTTPHeaders headers;
    Body body{None{}};

    static HTTPResponse ok(JSONValue value, std::optional<std::int64_t> revision = std::nullopt,
                           HTTPStatus status = HTTPStatus(200), HTTPHeaders headers = {});
    // A result given as its JSON text, written as this layer's writer would write the value.
    static HTTPResponse okText(std::string json, std::optional<std::int64_t> revision = std::nullopt,
                               HTTPStatus status = HTTPStatus(200), HTTPHeaders headers = {});
    static HTTPResponse created(JSONValue value, std::optional<std::string> location = std::nullopt,
                                std::optional<std::int64_t> revision = std::nullopt);
    static HTTPResponse raw(std::vector<std::uint8_t> data, std::string contentType, HTTPStatus status = HTTPStatus(200),
                            HTTPHeaders headers = {});
    static HTTPResponse noContent();
    static HTTPResponse failure(const APIError& error);
    static HTTPResponse events(SSEResponse stream);
};

namespace Envelope {
// {"requestId":…,"ok":true,"result":…,"timing":{"ms":…}[,"revision":N]}
std::vector<std::uint8_t> success(std::string_view requestID, const JSONValue& result,
                                  std::optional<std::int64_t> revision, double milliseconds);
// {"requestId":…,"ok":false,"error":{…},"timing":{"ms":…}}
std::vector<std::uint8_t> failure(std::string_view requestID, const APIError& error, double milliseconds);
// The same envelopes appended to `out`; `resultJSON` is the result's JSON text.
void appendSuccess(std::string& out, std::string_view requestID, std::string_view resultJSON,
                   std::optional<std::int64_t> revision, double milliseconds);
void appendFailure(std::string& out, std::string_view requestID, const APIError& error, double milliseconds);
// max(ms, 0) rounded to three decimals, halves away from zero.
double roundedMilliseconds(double milliseconds);
}  // namespace Envelope

}  // namespace AutomationHTTP
