#pragma once

// A scripted HTTP/1.1 server on 127.0.0.1 for tests of the transport and of the provider adapters. Each
// connection runs the handler on a thread of its own; the handler writes whatever bytes it likes (a head,
// a body in pieces, a truncated stream) and the connection closes when it returns. One request per
// connection: answers carry "Connection: close". The destructor stops accepting, wakes handlers that wait
// and joins every thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace HalyxTest {

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const;
};

class FakeHTTPServer;

class Reply {
  public:
    // Raw bytes to the client; false once the client has gone.
    bool write(std::string_view bytes);
    // A status line and headers (plus "Connection: close"); without a Content-Length the body runs until
    // the connection closes.
    bool head(int status, const std::vector<std::pair<std::string, std::string>>& headers = {});
    // A whole answer with its Content-Length.
    bool respond(int status, std::string_view body, const std::vector<std::pair<std::string, std::string>>& headers = {});
    // Waits until the client closes its side or the server stops; true when the client closed.
    bool waitForClientClose(int timeoutMs = 10000);
    bool stopping() const;

  private:
    friend class FakeHTTPServer;
    Reply(int fd, const FakeHTTPServer& server) : fd_(fd), server_(server) {}
    int fd_;
    const FakeHTTPServer& server_;
};

class FakeHTTPServer {
  public:
    using Handler = std::function<void(const RecordedRequest&, Reply&)>;
    explicit FakeHTTPServer(Handler handler);
    ~FakeHTTPServer();
    FakeHTTPServer(const FakeHTTPServer&) = delete;
    FakeHTTPServer& operator=(const FakeHTTPServer&) = delete;

    std::uint16_t port() const noexcept { return port_; }
    // "http://127.0.0.1:<port>"
    std::string baseURL() const;
    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;

  private:
    friend class Reply;
    void acceptLoop();
    void serve(int fd);

    Handler handler_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// Common answers.
std::string sseBody(const std::vector<std::string>& dataLines);  // "data: x\n\n" for each

}  // namespace HalyxTest
