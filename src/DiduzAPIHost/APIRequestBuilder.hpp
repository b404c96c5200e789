#pragma once
// Turns a route of the API's route table and the values typed into the request explorer into the
// complete HTTP request for the loopback listener, plus, for a command route, the command and input that
// the same request amounts to (so the studio can also run it in process); and writes copyable curl,
// Python and JavaScript calls of a prepared request. Pure functions apart from the registry lookup.
//
// Path values are percent-encoded down to the unreserved characters and the sub-delimiters, and "." is
// written as %2E, so a value such as ".." stays one segment that the server refuses instead of a dot
// segment that a client library would remove (DELETE …/sheets/.. must never become DELETE …/sheets).

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "AutomationHTTP/HTTPTypes.hpp"
#include "DiduzAPIHost/ExplorerRequest.hpp"
#include "DiduzAutomationServer/RouteTable.hpp"
#include "DiduzCommands/Core/DiduzCommand.hpp"

namespace DiduzAPIHost {

struct PreparedRequest {
    AutomationHTTP::HTTPMethod method;
    std::string url;                             // http://127.0.0.1:<port><path>[?<query>]
    std::map<std::string, std::string> headers;  // Accept, and Content-Type with a body
    std::optional<std::string> body;             // compact JSON, keys sorted
    std::optional<std::string> command;
    std::optional<DiduzCommands::JSONValue> commandInput;
    bool preview = false;
    friend bool operator==(const PreparedRequest&, const PreparedRequest&) = default;
};

struct RequestBuildError : std::runtime_error {
    std::string message;
    std::optional<std::string> path;  // "$", "$path.x", "$query.x", a schema issue's path, or none
    RequestBuildError(std::string m, std::optional<std::string> p)
        : std::runtime_error(m), message(std::move(m)), path(std::move(p)) {}
    friend bool operator==(const RequestBuildError& a, const RequestBuildError& b) {
        return a.message == b.message && a.path == b.path;
    }
};

namespace APIRequestBuilder {

// Stands for the token in a snippet written without one.
inline constexpr std::string_view tokenPlaceholder = "$ZELK_DIDUZ_TOKEN";

// Throws RequestBuildError at the first problem: a missing path value, a body that is not a JSON object,
// a bound value that does not convert, an input that breaks the command's schema.
PreparedRequest prepare(const DiduzAutomationServer::RouteSpec& route, const ExplorerRequest& request,
                        const DiduzCommands::DiduzCommandRegistry& registry, std::uint16_t port);

// The text between single quotes for a POSIX shell, each ' written as '\''.
std::string shellQuoted(std::string_view text);

// A path value as one URL segment.
std::string encodePathValue(std::string_view value);

// The text as the API reads it for that kind; throws RequestBuildError at `location`.
DiduzCommands::JSONValue scalar(const std::string& text, DiduzAutomationServer::ScalarKind kind,
                                const std::string& location);

// Snippets; without a token they read it from the environment variable ZELK_DIDUZ_TOKEN (zelk-sheet reads
// ZELK_DIDUZ_API_TOKEN).
std::string curl(const PreparedRequest& request, const std::optional<std::string>& token = std::nullopt);
std::string python(const PreparedRequest& request, const std::optional<std::string>& token = std::nullopt);
std::string javascript(const PreparedRequest& request, const std::optional<std::string>& token = std::nullopt);

}  // namespace APIRequestBuilder

}  // namespace DiduzAPIHost
