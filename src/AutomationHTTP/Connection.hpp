#pragma once
// Serves one accepted connection from start to end: reads heads and bodies within their limits and
// deadlines, admits each request (Host, Origin, cross-site fetch, target, credentials in the
// query, CORS preflight, route, bearer token, scopes, the rate limit of its token or of requests without one), runs the route handler under its
// time limit, writes the answer or an event stream, records the audit entry and decides whether the
// connection carries another request. Requests on one connection are handled strictly one at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "AutomationHTTP/Detail/HandlerWatch.hpp"
#include "AutomationHTTP/HTTPParser.hpp"
#include "AutomationHTTP/Response.hpp"
#include "AutomationHTTP/Router.hpp"
#include "AutomationHTTP/SSE.hpp"
#include "AutomationHTTP/ServerRuntime.hpp"
#include "AutomationHTTP/SocketIO.hpp"

namespace AutomationHTTP {

class ConnectionHandler {
  public:
    // One per request; admission and authentication fill it, the answer and the audit entry read it.
    struct Trace {
        std::string requestID;
        MonoTime started;
        std::string method = "-";
        std::optional<std::string> route;
        std::optional<AuthenticatedClient> client;
        std::optional<std::string> allowedOrigin;  // as the client sent it
        std::int64_t bytesIn = 0;
        static Trace fresh(std::int64_t bytesIn = 0);
    };
    struct Accepted {
        const Route* route;
        std::map<std::string, std::string> parameters;
        RequestTarget::Parsed target;
    };
    using Admission = std::variant<Accepted, HTTPResponse>;

    // `cancelled` is fired by the server's stop and kill switch; `phase` tells the listener whether the
    // connection may be evicted (none: never). `received` is what the listener already read of the
    // connection (its first head, at least), whose first byte came at `headStarted`.
    ConnectionHandler(std::shared_ptr<const ServerCore> core, SocketIO& io, std::uint64_t id,
                      Platform::CancellationToken cancelled = {}, std::shared_ptr<ConnectionPhase> phase = nullptr,
                      std::vector<std::uint8_t> received = {}, std::optional<MonoTime> headStarted = std::nullopt);
    ~ConnectionHandler();
    ConnectionHandler(const ConnectionHandler&) = delete;
    ConnectionHandler& operator=(const ConnectionHandler&) = delete;

    void run();

    // Throws APIError. Exposed for the admission tests; the request loop is its only other caller. Each
    // request draws once from one bucket: its valid token's own, or the one shared by every request that
    // carries no valid token (no Authorization header, a wrong or expired token, an anonymous route, a
    // refused Host or Origin). So no flood without a valid token takes a valid client's requests.
    Admission admit(const RequestHead& head, Trace& trace);
    // The client, kept in the trace.
    const AuthenticatedClient& authenticate(const RequestHead& head, Trace& trace);
    std::string challenge() const;
    // Server headers, framing, the CORS echo, the handler's own headers minus reserved and unsafe ones.
    static std::string responseHead(HTTPStatus status, const HTTPResponse& response, const Trace& trace, bool keepAlive,
                                    const std::optional<std::string>& contentType, std::optional<std::int64_t> contentLength);
    // A whole refusal answer (no keep-alive), for the listener to write without blocking.
    static std::vector<std::uint8_t> refusalAnswer(const APIError& error, Trace& trace);
    // 503 "too_many_connections", retry after 1 s.
    static APIError busyError();
    // The token of a single Authorization header of the Bearer scheme.
    static std::optional<std::string_view> bearerToken(const RequestHead& head);

  private:
    // The admission tests in their order, with no rate limit.
    Admission admitHead(const RequestHead& head, Trace& trace);
    // One draw from the trace's bucket: its client's token, else the bucket of requests without a valid
    // token. Throws the 429 when it is empty.
    void drawRate(const Trace& trace);
    struct HeadOutcome {
        RequestHead head;
        std::size_t bytes;
    };
    // The first head's time limit runs from the accept; a later one's from its first byte.
    std::optional<HeadOutcome> readHead(std::vector<std::uint8_t>& buffer, bool first);
    bool serve(RequestHead head, std::size_t headBytes, std::vector<std::uint8_t>& buffer);
    // Whether the connection may stay open after this request's answer: one that has presented no valid
    // token stays only within the share of the slots such connections have, and one that has had its turn
    // gives its slot up while clients with a token wait for one.
    bool mayStay(const Trace& trace);
    std::optional<std::vector<std::uint8_t>> readBody(const RequestHead& head, std::int64_t limit,
                                                      std::vector<std::uint8_t>& buffer);
    // Runs the handler on this thread while the server's handler watch keeps its deadline (answering 503
    // at the limit) and notices the client leaving. Nothing means: no answer is due here (cancelled, client
    // gone, or the time-out answer was already given).
    std::optional<HTTPResponse> runHandler(const Accepted& accepted, RequestContext context, const RequestHead& head,
                                           Trace& trace, bool& answeredAtDeadline);
    void send(const HTTPResponse& response, const RequestHead* head, Trace& trace, bool keepAlive);
    // The bytes of an answer, after recording it in the client table and the audit log.
    std::vector<std::uint8_t> prepare(const HTTPResponse& response, const RequestHead* head, Trace& trace, bool keepAlive);
    void streamEvents(const SSEResponse& stream, const HTTPResponse& response, Trace& trace);
    // Counts an answer in the connected-client record and writes its audit entry (no token text).
    void recordAnswer(const Trace& trace, std::int64_t status, std::optional<std::string> errorCode, double elapsedMs,
                      std::int64_t bytesOut);
    void lingerLarge();

    std::shared_ptr<const ServerCore> core_;
    SocketIO& io_;
    std::uint64_t id_;
    Platform::CancellationToken cancelled_;
    std::shared_ptr<ConnectionPhase> phase_;
    MonoTime headStarted_;
    std::vector<std::uint8_t> received_;
    // The last bearer token this connection presented and its digest: a keep-alive client sends the same
    // token with every request, and the digest is a function of the token alone. The record is still
    // looked up, and its revocation and expiry checked, on every request.
    std::string lastToken_;
    Platform::SHA256Digest lastDigest_{};
    Detail::HandlerWatch::Slot watchSlot_;  // this socket's registration with the server's handler watch
};

}  // namespace AutomationHTTP
