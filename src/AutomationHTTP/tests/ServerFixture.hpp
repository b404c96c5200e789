#pragma once
// A server on 127.0.0.1 with an ephemeral port and a few routes, and a plain-socket client that speaks
// raw bytes to it, so that tests can send exactly what a hostile or sloppy client would.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AutomationHTTP/AutomationServer.hpp"

namespace AutomationHTTP::Testing {

struct Response {
    int status = 0;
    std::string head;
    std::string body;
    std::optional<std::string> header(std::string_view name) const {
        auto lowerHead = asciiLower(head);
        auto key = "\r\n" + asciiLower(name) + ": ";
        auto at = lowerHead.find(key);
        if (at == std::string::npos) return std::nullopt;
        auto start = at + key.size();
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

class Client {
  public:
    explicit Client(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval tv{10, 0};  // a broken server fails the test instead of hanging it
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    void send(std::string_view bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void close() { ::shutdown(fd_, SHUT_RDWR); }
    void finishSending() { ::shutdown(fd_, SHUT_WR); }
    // Aborts the connection: the server's side is reset instead of reading an end of stream.
    void reset() {
        linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd_);
        fd_ = -1;
    }

    // One response: the head, then Content-Length bytes (or everything until the server closes).
    std::optional<Response> read(bool headOnly = false) {
        while (buffer_.find("\r\n\r\n") == std::string::npos) {
            if (!fill()) return std::nullopt;
        }
        auto end = buffer_.find("\r\n\r\n") + 4;
        Response r;
        r.head = buffer_.substr(0, end);
        buffer_.erase(0, end);
        r.status = std::stoi(r.head.substr(9, 3));
        if (headOnly) return r;
        if (auto length = r.header("Content-Length")) {
            auto n = std::stoul(*length);
            while (buffer_.size() < n) {
                if (!fill()) return std::nullopt;
            }
            r.body = buffer_.substr(0, n);
            buffer_.erase(0, n);
        } else if (r.status != 100 && r.status != 204) {
            while (fill()) {
            }
            r.body.swap(buffer_);
        }
        return r;
    }
    // Whether the server closed the connection (reads until end of stream).
    bool closedByServer() {
        while (fill()) {
        }
        return eof_;
    }
    // Reads until `text` arrived (or the stream ended).
    bool waitFor(std::string_view text) {
        while (buffer_.find(text) == std::string::npos) {
            if (!fill()) return false;
        }
        return true;
    }
    std::string& buffered() { return buffer_; }

  private:
    bool fill() {
        char chunk[65536];
        auto n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            eof_ = n == 0 || errno == ECONNRESET;  // a reset counts as closed; a receive time-out does not
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    int fd_;
    bool connected_ = false;
    bool eof_ = false;
    std::string buffer_;
};

// Polls `condition` every 2 ms for up to `limit`; whether it came true.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(6)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// Client threads that run until the test ends: they loop while `stop` is false, and the destructor stops
// and joins them, also when an assertion ends the test early.
struct BackgroundClients {
    std::atomic<bool> stop = false;
    std::vector<std::thread> threads;
    template <class F>
    void start(F body) {
        threads.emplace_back(std::move(body));
    }
    ~BackgroundClients() {
        stop = true;
        for (auto& t : threads) t.join();
    }
};

inline std::string get(const std::string& target, std::uint16_t port, const std::string& extra = "",
                       const std::string& method = "GET") {
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra + "\r\n";
}

struct ServerFixture {
    std::shared_ptr<MemoryTokenStore> store = std::make_shared<MemoryTokenStore>();
    std::shared_ptr<TokenManager> tokens = std::make_shared<TokenManager>(store, 30);
    std::shared_ptr<AuditLog> audit = std::make_shared<AuditLog>();
    std::unique_ptr<AutomationServer> server;
    std::uint16_t port = 0;
    std::atomic<int> slowCancelled = 0;

    static ServerConfiguration quickConfiguration() {
        ServerConfiguration c;
        c.port = 0;
        c.allowedOrigins = {"http://localhost:5173"};
        c.authDamping.baseDelay = 0.001;  // keeps the failure delays out of the tests' way
        c.authDamping.maxDelay = 0.001;
        return c;
    }

    Router routes() {
        Router r;
        r.tryAdd(HTTPMethod::get, "/v1/ping", RouteAccess::anyone(),
                 [](RequestContext&) { return HTTPResponse::ok(JSONValue::object({{"pong", true}})); });
        r.tryAdd(HTTPMethod::get, "/v1/items", RouteAccess::authenticated({TokenScope::workbookRead}),
                 [](RequestContext& c) { return HTTPResponse::ok(JSONValue(c.client->clientName), std::int64_t(7)); });
        r.tryAdd(HTTPMethod::del, "/v1/items", RouteAccess::authenticated({TokenScope::workbookWrite}),
                 [](RequestContext&) { return HTTPResponse::noContent(); });
        r.tryAdd(HTTPMethod::post, "/v1/admin", RouteAccess::authenticated({TokenScope::adminManage, TokenScope::workbookRead}),
                 [](RequestContext&) { return HTTPResponse::noContent(); });
        r.tryAdd(HTTPMethod::post, "/v1/echo", RouteAccess::anyone(), [](RequestContext& c) {
            return HTTPResponse::raw(c.request.body, "application/octet-stream");
        }, std::nullopt, std::int64_t(16));
        r.tryAdd(HTTPMethod::get, "/v1/slow", RouteAccess::anyone(), [this](RequestContext& c) {
            while (!c.cancellation.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++slowCancelled;
            return HTTPResponse::noContent();
        }, std::chrono::milliseconds(30));
        r.tryAdd(HTTPMethod::get, "/v1/fail", RouteAccess::anyone(),
                 [](RequestContext&) -> HTTPResponse { throw std::runtime_error("secret detail"); });
        return r;
    }

    explicit ServerFixture(ServerConfiguration config = quickConfiguration(), std::optional<Router> router = std::nullopt) {
        server = std::make_unique<AutomationServer>(std::move(config), router ? std::move(*router) : routes(), tokens, audit);
        port = server->start();
    }
    ~ServerFixture() { server->stop(); }

    std::string bearer(std::set<TokenScope> scopes = {TokenScope::workbookRead}) {
        return "Authorization: Bearer " + tokens->create("tester", scopes).token + "\r\n";
    }
    std::optional<Response> once(const std::string& request) {
        Client c(port);
        c.send(request);
        return c.read();
    }
};

}  // namespace AutomationHTTP::Testing
