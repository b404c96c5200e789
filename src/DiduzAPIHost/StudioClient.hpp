#pragma once
// The request studio's client: sends a prepared request to the application's own loopback API with a
// bearer token, or runs its command in process through a command runner when the server is off, and
// gives one kind of answer for both.
//
// Sending goes through libcurl restricted to plain HTTP, with every proxy bypassed (a proxy taken from
// the environment would otherwise see the token), the path sent exactly as built (no removal of dot
// segments), no redirects followed, no cookie engine, and a cap on the body read. Event streams, which
// do not end by themselves, are read for at most about four seconds and 65,537 bytes.
//
// Both operations block their caller for the length of the request: run them off the main thread,
// since a command on a window's workbook waits for the main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "DiduzAPIHost/APIRequestBuilder.hpp"
#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "DiduzHost/CommandCenter.hpp"

namespace DiduzAPIHost {

struct StudioResponse {
    enum class Transport { http, inProcess };
    Transport transport = Transport::http;
    std::optional<int> status;
    std::optional<DiduzCommands::JSONValue> json;
    std::optional<std::string> text;  // the body as UTF-8 when it is not JSON
    std::optional<std::string> body;  // the body's bytes as received over HTTP, JSON or not
    double durationMs = 0;
    std::optional<std::int64_t> revision;
    std::optional<std::string> errorCode;
    std::optional<std::string> errorMessage;
    std::optional<std::string> requestID;
    bool succeeded = false;
    std::optional<DiduzCommands::DiduzCommandResult> result;
};
std::string_view toString(StudioResponse::Transport transport);
std::optional<StudioResponse::Transport> studioTransport(std::string_view text);

namespace StudioClient {

inline constexpr std::size_t maxBodyBytes = 64 * 1024 * 1024;
inline constexpr std::size_t maxStreamBytes = 65536;  // a stream stops once it holds more than this

// Never throws: a connection that fails answers "connection_failed"; an HTTP error status is an answer.
StudioResponse send(const PreparedRequest& request, const std::string& token);
// Never throws: a route that is not a command answers "server_off"; a failed command its error.
StudioResponse runInProcess(const PreparedRequest& request, const DiduzHost::CommandRunner& runner,
                            const DiduzCommands::CommandActor& actor);

}  // namespace StudioClient

}  // namespace DiduzAPIHost
