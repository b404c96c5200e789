#pragma once
// The route table: path templates such as /v1/workbooks/{id}, matching with literal-beats-parameter
// precedence, the allow lists, and RequestTarget, which decodes the request target into path segments and
// query items and refuses targets that could escape the template scheme: a segment that is "." or ".."
// (encoded or not) is refused, never normalised, because HTTP clients remove dot segments and would send
// DELETE …/sheets/.. to the parent route. An encoded slash stays inside its segment (a%2Fb is the one value
// "a/b"), but a segment whose slash-separated pieces include "." or ".." ("..%2Fetc") is refused as well.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "AutomationHTTP/HTTPTypes.hpp"
#include "AutomationHTTP/Response.hpp"
#include "AutomationHTTP/Time.hpp"
#include "AutomationHTTP/Tokens.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace AutomationHTTP {

// Members of a time-out answer's details, filled by the handler while it runs.
class TimeoutDetails {
  public:
    void set(const std::string& name, JSONValue value) {
        std::lock_guard lock(mutex_);
        members_.insert_or_assign(name, std::move(value));
    }
    // Members taken from the handler's own state when the answer is built: for state that changes where
    // every cycle counts (inside a workbook's serial section), set() would build values nobody may read.
    void provide(std::function<void(JSONValue::Object&)> fill) {
        std::lock_guard lock(mutex_);
        fill_ = std::move(fill);
    }
    JSONValue::Object members() const {
        std::lock_guard lock(mutex_);
        auto out = members_;
        if (fill_) fill_(out);
        return out;
    }

  private:
    mutable std::mutex mutex_;
    JSONValue::Object members_;
    std::function<void(JSONValue::Object&)> fill_;
};

struct RequestContext {
    HTTPRequest request;
    std::map<std::string, std::string> parameters;
    std::string requestID;
    std::optional<AuthenticatedClient> client;
    std::string routeTemplate;
    // Fired by the handler's deadline, by the client going away and by the server's stop or kill switch.
    // A handler that commits work checks it before committing.
    Platform::CancellationToken cancellation;
    // Members the handler adds to the details of the answer sent when its deadline passes (where the
    // client can check whether the work it gave up on took effect). Safe from any thread.
    std::shared_ptr<TimeoutDetails> timeoutDetails = std::make_shared<TimeoutDetails>();
    // Whether the client has closed its side of the connection (it sent an end of stream, or reset it), as
    // of this call; true once the request has ended. A client that only stops sending still gets its
    // answer, so nothing else changes: a handler that waits for a person to answer (a code approval) asks
    // this and gives up, since such a client has most likely gone. Safe from any thread, at any time (also
    // after the handler returned); it does not block. Empty where no connection serves the request.
    std::function<bool()> peerClosed;

    const QueryItems& query() const { return request.query; }
    // A name the template does not declare is the handler's mistake: 500 "internal_error".
    const std::string& parameter(const std::string& name) const;
    // 415 unless Content-Type is application/json; 400 "invalid_json" for an empty or malformed body.
    JSONValue jsonBody() const;
    // The body bytes for a reader of its own, after jsonBody()'s Content-Type and empty-body checks; a
    // reader that fails calls jsonBody() for the answer.
    std::span<const std::uint8_t> jsonBodyBytes() const;
};

using RouteHandler = std::function<HTTPResponse(RequestContext&)>;

struct RouteAccess {
    bool anonymous = false;
    std::set<TokenScope> scopes;  // required when not anonymous; empty asks for a valid token only
    static RouteAccess authenticated(std::set<TokenScope> s) { return {false, std::move(s)}; }
    static RouteAccess anyone() { return {true, {}}; }
};

struct Route {
    struct Segment {
        bool isParameter = false;
        std::string text;  // the literal, or the parameter's name
        friend bool operator==(const Segment&, const Segment&) = default;
    };
    HTTPMethod method;
    std::string templateText;
    RouteAccess access;
    std::optional<Duration> timeout;
    std::optional<std::int64_t> maxBodyBytes;
    RouteHandler handler;
    std::vector<Segment> segments;
};

struct RouterError : std::runtime_error {
    enum class Kind { invalidTemplate, duplicateRoute };
    Kind kind;
    std::string text;
    RouterError(Kind k, std::string t) : std::runtime_error(t), kind(k), text(std::move(t)) {}
};

struct RouteMatch {
    enum class Kind { found, methodNotAllowed, notFound };
    Kind kind = Kind::notFound;
    const Route* route = nullptr;
    std::map<std::string, std::string> parameters;
    std::vector<std::string> allowed;
};

class Router {
  public:
    using ErrorMapper = std::function<std::optional<APIError>(std::exception_ptr)>;

    // Throws RouterError and leaves the router unchanged.
    void tryAdd(HTTPMethod method, const std::string& templateText, RouteAccess access, RouteHandler handler,
                std::optional<Duration> timeout = std::nullopt, std::optional<std::int64_t> maxBodyBytes = std::nullopt);
    static std::vector<Route::Segment> parse(const std::string& templateText);

    RouteMatch match(const HTTPMethod& method, const std::vector<std::string>& segments) const;
    // Methods of every route binding the path, HEAD added with GET, OPTIONS always, sorted; empty when none.
    std::vector<std::string> allowedMethods(const std::vector<std::string>& segments) const;

    const std::vector<Route>& routes() const noexcept { return routes_; }
    ErrorMapper errorMapper;

  private:
    // The routes that fit a path of n segments, if any, in the order they were added.
    const std::vector<std::size_t>* withSegments(std::size_t n) const;

    std::vector<Route> routes_;
    // By segment count, the positions in routes_ of the routes with that many segments: a path is
    // compared only with the routes that can fit it.
    std::vector<std::vector<std::size_t>> bySegmentCount_;
};

namespace RequestTarget {
struct Parsed {
    std::vector<std::string> segments;
    QueryItems query;
    friend bool operator==(const Parsed&, const Parsed&) = default;
};
std::optional<Parsed> parse(std::string_view target);
// Nothing for a bad escape, a control byte (below 0x20, 0x7F) or invalid UTF-8 after decoding.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);
}  // namespace RequestTarget

}  // namespace AutomationHTTP
