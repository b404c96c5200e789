#pragma once
// The value types that describe requests and answers of the loopback HTTP server: methods, statuses with
// their reason phrases, an ordered header list with ASCII case-insensitive lookup, decoded query items and
// the request a route handler sees. Plain values, no shared state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace AutomationHTTP {

// Compares the UTF-8 bytes of two texts, folding only A-Z to a-z. No Unicode folding: non-ASCII letters
// match only when their bytes are identical; texts of different byte counts never match.
bool caseInsensitiveEquals(std::string_view a, std::string_view b) noexcept;

// ASCII lower-casing of a text (other bytes unchanged).
std::string asciiLower(std::string_view text);

// Token characters of HTTP: letters, digits and ! # $ % & ' * + - . ^ _ ` | ~.
bool isTokenChar(unsigned char c) noexcept;

struct HTTPMethod {
    std::string rawValue;  // stored exactly as given: "get" is not GET

    HTTPMethod() = default;
    explicit HTTPMethod(std::string raw) : rawValue(std::move(raw)) {}
    const std::string& description() const { return rawValue; }
    friend bool operator==(const HTTPMethod&, const HTTPMethod&) = default;
    friend auto operator<=>(const HTTPMethod&, const HTTPMethod&) = default;

    static const HTTPMethod get, head, post, put, patch, del, options;
    // The methods the request parser accepts, in this order: GET HEAD POST PUT PATCH DELETE OPTIONS.
    static const std::vector<HTTPMethod>& known();
};

struct HTTPStatus {
    std::int64_t code = 200;

    constexpr HTTPStatus() = default;
    constexpr explicit HTTPStatus(std::int64_t c) : code(c) {}
    std::string description() const { return std::to_string(code); }
    bool isSuccess() const noexcept { return code >= 200 && code <= 299; }
    // From the table of named statuses; every other code reads "Status".
    std::string_view reasonPhrase() const noexcept;
    friend bool operator==(const HTTPStatus&, const HTTPStatus&) = default;

    static constexpr std::int64_t continue_ = 100, ok = 200, created = 201, accepted = 202,
                                  noContent = 204, badRequest = 400, unauthorized = 401, forbidden = 403,
                                  notFound = 404, methodNotAllowed = 405, requestTimeout = 408,
                                  conflict = 409, gone = 410, lengthRequired = 411, payloadTooLarge = 413,
                                  uriTooLong = 414, unsupportedMediaType = 415, expectationFailed = 417,
                                  unprocessableContent = 422, tooManyRequests = 429,
                                  requestHeaderFieldsTooLarge = 431, clientClosedRequest = 499,
                                  internalServerError = 500, notImplemented = 501, badGateway = 502,
                                  serviceUnavailable = 503, httpVersionNotSupported = 505;
};

// An ordered list of header fields. Names keep the spelling they were added with; lookups compare names
// with caseInsensitiveEquals; equality of two lists is exact, field by field.
class HTTPHeaders {
  public:
    struct Field {
        std::string name;
        std::string value;
        friend bool operator==(const Field&, const Field&) = default;
    };

    HTTPHeaders() = default;
    HTTPHeaders(std::initializer_list<std::pair<std::string, std::string>> fields);

    const std::vector<Field>& fields() const noexcept { return fields_; }
    // The value of the first field of that name.
    std::optional<std::string> operator[](std::string_view name) const;
    // Removes every field of that name, then appends one (unless `value` is empty): at most one field of
    // the name remains, at the end, spelled as given here.
    void set(std::string_view name, std::optional<std::string> value);
    void add(std::string name, std::string value);
    void remove(std::string_view name);
    std::vector<std::string> all(std::string_view name) const;
    bool contains(std::string_view name) const;
    // The fields of that name, and the value of the first (null when there is none), without copies.
    std::size_t count(std::string_view name) const;
    const std::string* first(std::string_view name) const;
    void reserve(std::size_t fields) { fields_.reserve(fields); }
    // For each field name of `other`, removes this list's fields of that name; then appends all of
    // `other`'s fields in order.
    void merge(const HTTPHeaders& other);

    friend bool operator==(const HTTPHeaders&, const HTTPHeaders&) = default;

  private:
    std::vector<Field> fields_;
};

struct QueryItems {
    struct Item {
        std::string name;
        std::string value;
        friend bool operator==(const Item&, const Item&) = default;
    };
    std::vector<Item> items;

    bool isEmpty() const noexcept { return items.empty(); }
    // Exact, case-sensitive name comparison.
    std::optional<std::string> operator[](std::string_view name) const;
    std::vector<std::string> all(std::string_view name) const;
    friend bool operator==(const QueryItems&, const QueryItems&) = default;
};

struct HTTPRequest {
    HTTPMethod method;
    std::string target;                     // as received, not decoded
    std::vector<std::string> pathSegments;  // decoded; never "." or "..", never a control byte
    QueryItems query;
    HTTPHeaders headers;
    std::vector<std::uint8_t> body;
};

}  // namespace AutomationHTTP
