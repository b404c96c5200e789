#include "AutomationHTTP/Connection.hpp"

#include <atomic>
#include <mutex>

#include "AutomationHTTP/Jobs.hpp"

namespace AutomationHTTP {

namespace {

constexpr std::string_view jsonType = "application/json; charset=utf-8";

// How long a keep-alive connection's thread looks for the next request before it sleeps.
constexpr Duration nextRequestSpin = std::chrono::microseconds(100);

std::int64_t largeBudget(const ServerConfiguration& c) { return std::max<std::int64_t>(1048576, 2 * c.limits.maxBodyBytes); }

// What a request's peerClosed() looks at: the connection, while its handler runs. A waiting approval may
// still ask from another thread once the handler has returned and the socket is closed (or its number
// reused): the connection is then let go under the lock, and the answer is true, the request being over.
struct PeerProbe {
    explicit PeerProbe(const SocketIO* connection) : io(connection) {}
    std::mutex lock;
    const SocketIO* io;
    bool closed() {
        std::lock_guard guard(lock);
        return !io || io->peerClosed();
    }
    void release() {
        std::lock_guard guard(lock);
        io = nullptr;
    }
};

}  // namespace

ConnectionHandler::Trace ConnectionHandler::Trace::fresh(std::int64_t bytesIn) {
    Trace t;
    t.requestID = RequestID::make();
    t.started = MonoClock::now();
    t.bytesIn = bytesIn;
    return t;
}

ConnectionHandler::ConnectionHandler(std::shared_ptr<const ServerCore> core, SocketIO& io, std::uint64_t id,
                                     Platform::CancellationToken cancelled, std::shared_ptr<ConnectionPhase> phase,
                                     std::vector<std::uint8_t> received, std::optional<MonoTime> headStarted)
    : core_(std::move(core)),
      io_(io),
      id_(id),
      cancelled_(std::move(cancelled)),
      phase_(phase ? std::move(phase) : std::make_shared<ConnectionPhase>()),
      headStarted_(headStarted.value_or(MonoClock::now())),
      received_(std::move(received)) {
    watchSlot_.fd = io_.fd();
}

ConnectionHandler::~ConnectionHandler() {
    if (core_->handlers) core_->handlers->forget(watchSlot_);  // the socket closes after this handler ends
}

bool ConnectionHandler::mayStay(const Trace& trace) {
    if (!core_->runtime || id_ == 0) return true;
    return core_->runtime->mayStay(id_, trace.client.has_value());
}

void ConnectionHandler::lingerLarge() { io_.lingeringClose(core_->configuration.lingerTimeout, largeBudget(core_->configuration)); }

void ConnectionHandler::run() {
    std::vector<std::uint8_t> buffer = std::move(received_);
    std::int64_t served = 0;
    for (;;) {
        if (cancelled_.isCancelled()) return;
        auto head = readHead(buffer, served == 0);
        if (!head) return;
        auto count = served + 1;
        if (count >= core_->configuration.maxRequestsPerConnection) head->head.keepAlive = false;
        if (!serve(std::move(head->head), head->bytes, buffer)) {
            if (!cancelled_.isCancelled()) lingerLarge();
            return;
        }
        if (cancelled_.isCancelled()) return;
        served = count;
    }
}

std::optional<ConnectionHandler::HeadOutcome> ConnectionHandler::readHead(std::vector<std::uint8_t>& buffer, bool first) {
    const auto& config = core_->configuration;
    auto idleDeadline = MonoClock::now() + config.idleTimeout;
    std::optional<MonoTime> headDeadline;
    // A head owes its whole within the header time from its first byte: for what the listener read, when
    // that byte came; for a pipelined rest, now. Until a byte comes only the idle time runs.
    if (!buffer.empty()) headDeadline = (first ? headStarted_ : MonoClock::now()) + config.headerTimeout;
    // The wait for a head begins (for eviction) only once the buffer does not already hold one.
    bool awaited = false;
    // A keep-alive client that has read its answer usually sends the next request within microseconds:
    // the first read for it looks a while before the thread sleeps.
    Duration spin = first || !buffer.empty() ? Duration::zero() : nextRequestSpin;
    for (;;) {
        auto parsed = HTTPRequestParser::parseHead(buffer, config.limits);
        if (parsed.kind == HeadParseResult::Kind::complete) {
            if (!phase_->beginServing()) return std::nullopt;  // evicted just now
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(parsed.consumed));
            return HeadOutcome{std::move(parsed.head), parsed.consumed};
        }
        if (parsed.kind == HeadParseResult::Kind::failure) {
            auto trace = Trace::fresh(static_cast<std::int64_t>(buffer.size()));
            send(HTTPResponse::failure(APIError(parsed.error.status, parsed.error.code, parsed.error.message)), nullptr,
                 trace, false);
            lingerLarge();
            return std::nullopt;
        }
        if (!awaited) {
            if (!phase_->awaitHead(headDeadline.has_value())) return std::nullopt;
            awaited = true;
        }
        auto r = io_.read(headDeadline ? headDeadline : std::optional<MonoTime>(idleDeadline), spin);
        spin = Duration::zero();
        switch (r.kind) {
            case SocketIO::ReadKind::eof:
            case SocketIO::ReadKind::failed: return std::nullopt;
            case SocketIO::ReadKind::timeout: {
                if (!headDeadline || buffer.empty()) return std::nullopt;  // not one byte of a request: close quietly
                auto trace = Trace::fresh(static_cast<std::int64_t>(buffer.size()));
                send(HTTPResponse::failure(APIError(HTTPStatus(408), "request_timeout", "Timed out waiting for the request head")),
                     nullptr, trace, false);
                io_.lingeringClose(std::chrono::milliseconds(100), 65536);
                return std::nullopt;
            }
            case SocketIO::ReadKind::data:
                buffer.insert(buffer.end(), r.bytes.begin(), r.bytes.end());
                if (!headDeadline) {
                    headDeadline = MonoClock::now() + config.headerTimeout;
                    if (!phase_->headStarted()) return std::nullopt;
                }
                break;
        }
    }
}

bool ConnectionHandler::serve(RequestHead head, std::size_t headBytes, std::vector<std::uint8_t>& buffer) {
    auto trace = Trace::fresh(static_cast<std::int64_t>(headBytes));
    trace.method = head.method.rawValue;
    bool reusable = head.framing.kind == BodyFraming::Kind::none && head.keepAlive;
    Accepted accepted;
    try {
        auto admission = admit(head, trace);
        head.keepAlive = head.keepAlive && mayStay(trace);
        reusable = reusable && head.keepAlive;
        if (auto* response = std::get_if<HTTPResponse>(&admission)) {
            send(*response, &head, trace, reusable);
            return reusable;
        }
        accepted = std::move(std::get<Accepted>(admission));
    } catch (const APIError& e) {
        reusable = reusable && mayStay(trace);
        send(HTTPResponse::failure(e), &head, trace, reusable);
        return reusable;
    }
    auto limit = accepted.route->maxBodyBytes.value_or(core_->configuration.limits.maxBodyBytes);
    std::optional<std::vector<std::uint8_t>> body;
    try {
        body = readBody(head, limit, buffer);
    } catch (const APIError& e) {
        send(HTTPResponse::failure(e), &head, trace, false);
        return false;
    }
    if (!body) return false;
    trace.bytesIn += static_cast<std::int64_t>(body->size());

    RequestContext context;
    // The head's target and headers and the parsed target are the request's from here; what follows reads
    // only the head's method and framing.
    context.request = HTTPRequest{head.method, std::move(head.target), std::move(accepted.target.segments),
                                  std::move(accepted.target.query), std::move(head.headers), std::move(*body)};
    context.parameters = std::move(accepted.parameters);
    context.requestID = trace.requestID;
    context.client = trace.client;
    context.routeTemplate = accepted.route->templateText;

    bool answeredAtDeadline = false;
    auto response = runHandler(accepted, std::move(context), head, trace, answeredAtDeadline);
    if (!response) {
        // The time-out answer went out with the head's keep-alive; other silent ends close the connection.
        return answeredAtDeadline && head.keepAlive && !cancelled_.isCancelled();
    }
    if (auto* events = std::get_if<HTTPResponse::Events>(&response->body);
        events && head.method != HTTPMethod::head && response->status.isSuccess()) {
        streamEvents(*events->stream, *response, trace);
        return false;  // a connection always ends after a stream
    }
    send(*response, &head, trace, head.keepAlive);
    return head.keepAlive;
}

std::optional<HTTPResponse> ConnectionHandler::runHandler(const Accepted& accepted, RequestContext context,
                                                          const RequestHead& head, Trace& trace,
                                                          bool& answeredAtDeadline) {
    auto& watch = *core_->handlers;
    if (!watch.tryAcquire()) {
        return HTTPResponse::failure(APIError::unavailable("Too many requests in progress", "server_busy", 1));
    }
    auto watched = std::make_shared<Detail::HandlerWatch::Watched>();
    watched->token = context.cancellation;
    watched->deadline = MonoClock::now() + accepted.route->timeout.value_or(core_->configuration.requestTimeout);
    watched->onTimeout = [this, &head, &trace, details = context.timeoutDetails] {
        // The handler may still commit what it was doing: the client must not read this as "nothing
        // happened" and retry, so the answer says the outcome is unknown, names what to check when the
        // handler said so (a workbook and the revision its write started from), and carries no Retry-After.
        JSONValue::Object members = details ? details->members() : JSONValue::Object{};
        members.insert_or_assign("outcome", "unknown");
        auto answer = HTTPResponse::failure(APIError(HTTPStatus(503), "request_timeout", "The request took too long",
                                                     JSONValue(std::move(members))));
        auto copy = trace;
        io_.writeNow(prepare(answer, &head, copy, head.keepAlive));
    };
    auto stopOnCancel = cancelled_.onCancel([token = watched->token] { token.cancel(); });
    // Asked, not watched: the watch hears resets only, since a client that half-closes behind its request
    // is still answered.
    auto probe = std::make_shared<PeerProbe>(&io_);
    context.peerClosed = [probe] { return probe->closed(); };
    watch.watch(watchSlot_, watched);
    std::variant<HTTPResponse, std::exception_ptr> outcome;
    try {
        outcome = accepted.route->handler(context);
    } catch (...) {  // sorted below, once the watch has let go of this request
        outcome = std::current_exception();
    }
    probe->release();
    int expected = Detail::HandlerWatch::Watched::running;
    bool first = watched->state.compare_exchange_strong(expected, Detail::HandlerWatch::Watched::finished);
    watch.unwatch(watchSlot_, watched);
    watch.release();  // the slot is free only now that the handler has returned
    if (!first) {
        answeredAtDeadline = true;
        return std::nullopt;
    }
    if (watched->clientGone || cancelled_.isCancelled()) return std::nullopt;
    if (auto* response = std::get_if<HTTPResponse>(&outcome)) return std::move(*response);
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(outcome));
    } catch (const APIError& e) {
        return HTTPResponse::failure(e);
    } catch (const Platform::Cancelled&) {
        return std::nullopt;
    } catch (...) {  // any other handler error goes through the router's mapper
        if (core_->router.errorMapper) {
            if (auto mapped = core_->router.errorMapper(std::current_exception())) return HTTPResponse::failure(*mapped);
        }
        return HTTPResponse::failure(APIError::internal("Internal error"));
    }
}

std::optional<std::vector<std::uint8_t>> ConnectionHandler::readBody(const RequestHead& head, std::int64_t limit,
                                                                     std::vector<std::uint8_t>& buffer) {
    const auto& config = core_->configuration;
    // Made only when thrown: every request passes here.
    const auto tooLarge = [limit] {
        return APIError(HTTPStatus(413), "payload_too_large",
                        "Request body exceeds " + std::to_string(limit) + " bytes",
                        JSONValue::object({{"maxBytes", limit}}));
    };
    const auto timedOut = [] {
        return APIError(HTTPStatus(408), "request_timeout", "Timed out waiting for the request body");
    };
    if (head.framing.kind == BodyFraming::Kind::none) return std::vector<std::uint8_t>{};
    if (head.framing.kind == BodyFraming::Kind::contentLength && head.framing.length > limit) {
        throw tooLarge();
    }
    if (head.expectsContinue && buffer.empty()) {
        try {
            io_.write(std::string_view("HTTP/1.1 100 Continue\r\n\r\n"));
        } catch (const WriteFailed&) {
            return std::nullopt;
        }
    }
    auto deadline = MonoClock::now() + config.bodyTimeout;
    if (head.framing.kind == BodyFraming::Kind::contentLength) {
        auto n = static_cast<std::size_t>(head.framing.length);
        std::vector<std::uint8_t> body;
        body.reserve(n);
        auto take = std::min(buffer.size(), n);
        body.insert(body.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(take));
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(take));
        while (body.size() < n) {
            auto r = io_.read(deadline);
            if (r.kind == SocketIO::ReadKind::timeout) throw timedOut();
            if (r.kind != SocketIO::ReadKind::data) return std::nullopt;
            auto need = n - body.size();
            auto into = std::min(need, r.bytes.size());
            body.insert(body.end(), r.bytes.begin(), r.bytes.begin() + static_cast<std::ptrdiff_t>(into));
            buffer.insert(buffer.end(), r.bytes.begin() + static_cast<std::ptrdiff_t>(into), r.bytes.end());
        }
        return body;
    }
    ChunkedBodyDecoder decoder(limit);
    for (;;) {
        try {
            if (decoder.consume(buffer)) return std::move(decoder.body());
        } catch (const HTTPParseError& e) {
            if (e.status.code == 413) throw tooLarge();
            throw APIError(e.status, e.code, e.message);
        }
        auto r = io_.read(deadline);
        if (r.kind == SocketIO::ReadKind::timeout) throw timedOut();
        if (r.kind != SocketIO::ReadKind::data) return std::nullopt;
        buffer.insert(buffer.end(), r.bytes.begin(), r.bytes.end());
    }
}

void ConnectionHandler::send(const HTTPResponse& response, const RequestHead* head, Trace& trace, bool keepAlive) {
    auto out = prepare(response, head, trace, keepAlive);
    try {
        io_.write(out);
    } catch (const WriteFailed&) {
        // The write aborted the connection; the next read ends the loop.
    }
}

std::vector<std::uint8_t> ConnectionHandler::prepare(const HTTPResponse& response, const RequestHead* head, Trace& trace,
                                                     bool keepAlive) {
    double elapsed = toMilliseconds(MonoClock::now() - trace.started);
    std::string body;
    std::optional<std::string> contentType;
    std::optional<std::int64_t> length;
    HTTPStatus status = response.status;
    std::optional<std::string> errorCode;
    std::visit(
        [&](const auto& b) {
            using B = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<B, HTTPResponse::Result>) {
                if (!b.text.empty()) {
                    Envelope::appendSuccess(body, trace.requestID, b.text, b.revision, elapsed);
                } else {
                    Envelope::appendSuccess(body, trace.requestID, b.value.text(), b.revision, elapsed);
                }
                contentType = std::string(jsonType);
            } else if constexpr (std::is_same_v<B, HTTPResponse::Failure>) {
                Envelope::appendFailure(body, trace.requestID, b.error, elapsed);
                contentType = std::string(jsonType);
                status = b.error.status;
                errorCode = b.error.code;
            } else if constexpr (std::is_same_v<B, HTTPResponse::Raw>) {
                body.assign(b.bytes.begin(), b.bytes.end());
                contentType = b.contentType;
            } else if constexpr (std::is_same_v<B, HTTPResponse::Events>) {
                contentType = "text/event-stream";
            }
            if constexpr (!std::is_same_v<B, HTTPResponse::Events>) length = static_cast<std::int64_t>(body.size());
        },
        response.body);
    auto headText = responseHead(status, response, trace, keepAlive, contentType, length);
    const bool withBody = !(head && head->method == HTTPMethod::head);
    // Copied as bytes, not character by character.
    const auto bytes = [](const std::string& text) {
        return reinterpret_cast<const std::uint8_t*>(text.data());
    };
    std::vector<std::uint8_t> out;
    out.reserve(headText.size() + (withBody ? body.size() : 0));
    out.insert(out.end(), bytes(headText), bytes(headText) + headText.size());
    if (withBody) out.insert(out.end(), bytes(body), bytes(body) + body.size());
    recordAnswer(trace, status.code, errorCode, elapsed, static_cast<std::int64_t>(out.size()));
    return out;
}

void ConnectionHandler::recordAnswer(const Trace& trace, std::int64_t status, std::optional<std::string> errorCode,
                                     double elapsedMs, std::int64_t bytesOut) {
    auto now = wallNow();
    if (core_->runtime) {
        core_->runtime->updateClient(id_, [&](ConnectedClient& c) {
            ++c.requestCount;
            c.lastActivityAt = now;
            c.lastRoute = trace.route;
            if (trace.client) {
                c.tokenID = trace.client->tokenID;
                c.clientName = trace.client->clientName;
            }
        });
    }
    core_->audit->record(AuditEntry{now, trace.requestID,
                                    trace.client ? std::optional(trace.client->tokenID) : std::nullopt,
                                    trace.client ? std::optional(trace.client->clientName) : std::nullopt, trace.method,
                                    trace.route, status, std::move(errorCode), elapsedMs, trace.bytesIn, bytesOut});
}

}  // namespace AutomationHTTP
