/*
 * Serves scripted HTTP answers over plain loopback sockets. The constructor binds a port and
 * starts an accept thread; each accepted socket gets a thread that reads one request, records it
 * and passes it to the handler together with a Reply on the same socket. One mutex guards the
 * recorded requests and the list of connection threads, because tests read the former while those
 * threads run. Shutdown relies on its order: set the flag, wake the accept loop, join it, and only
 * then join the connection threads.
 */
#include "HalyxCore/tests/support/FakeHTTPServer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <strings.h>

namespace HalyxTest {

// Ignores case and returns the first match. The sizes are compared first, since strncasecmp looks
// at k.size() bytes only and would otherwise let a header match a longer name that begins with it.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
    return std::nullopt;
}

// send may take only part of the bytes, so the loop drops what went out and goes on until nothing
// is left.
bool Reply::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a client that has closed would raise SIGPIPE and end
        // the whole test process instead of returning false.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool Reply::head(int status, const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
    out += "Connection: close\r\n\r\n";
    return write(out);
}

bool Reply::respond(int status, std::string_view body, const std::vector<std::pair<std::string, std::string>>& headers) {
    auto all = headers;
    all.emplace_back("Content-Length", std::to_string(body.size()));
    return head(status, all) && write(body);
}

bool Reply::stopping() const { return server_.stopping_.load(); }

// Polls in slices of 20 ms so that a stopping server is noticed quickly. The timeout counts
// slices: 50 allows three polls, begun at 0, 20 and 40. Bytes the client sends meanwhile are read
// and dropped.
bool Reply::waitForClientClose(int timeoutMs) {
    int waited = 0;
    while (waited < timeoutMs && !stopping()) {
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, 20);
        waited += 20;
        if (r > 0) {
            char buffer[256];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return true;
        }
    }
    return false;
}

FakeHTTPServer::FakeHTTPServer(Handler handler) : handler_(std::move(handler)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below, so parallel
    // test runs don't collide.
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0)
        throw std::runtime_error("bind failed");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Started last, because the loop uses the listening socket and the pipe at once.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

FakeHTTPServer::~FakeHTTPServer() {
    stopping_ = true;
    char c = 1;
    (void)!::write(wakePipe_[1], &c, 1);
    acceptor_.join();
    // The acceptor is already joined, so no thread can be added after the swap. The joins run
    // without the lock because serve() takes it to record its request and would otherwise wait
    // forever.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(lock_);
        threads.swap(connections_);
    }
    for (auto& t : threads) t.join();
    ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
}

std::string FakeHTTPServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<RecordedRequest> FakeHTTPServer::requests() const {
    std::lock_guard lock(lock_);
    return requests_;
}

std::size_t FakeHTTPServer::requestCount() const {
    std::lock_guard lock(lock_);
    return requests_.size();
}

void FakeHTTPServer::acceptLoop() {
    while (!stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(lock_);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

namespace {

bool readRequest(int fd, RecordedRequest& out) {
    std::string data;
    char buffer[4096];
    std::size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string head = data.substr(0, headEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    // The target lies between the first and the last space: in "GET /v1/models HTTP/1.1" these are
    // at 3 and 14, which gives ten characters from position 4.
    const auto sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
    out.method = requestLine.substr(0, sp1);
    out.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t contentLength = 0;
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        auto next = head.find("\r\n", pos);
        if (next == std::string::npos) next = head.size();
        const std::string line = head.substr(pos, next - pos);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            if (strcasecmp(name.c_str(), "Content-Length") == 0) contentLength = std::stoul(value);
            out.headers.emplace_back(std::move(name), std::move(value));
        }
        pos = next + 2;
    }
    // The reads for the head may already have brought in part of the body, so those bytes count
    // towards the length.
    out.body = data.substr(headEnd + 4);
    while (out.body.size() < contentLength) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        out.body.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

void FakeHTTPServer::serve(int fd) {
    RecordedRequest request;
    if (readRequest(fd, request)) {
        {
            std::lock_guard lock(lock_);
            // Recorded before the handler runs, so a test that has received an answer also finds
            // its request. The lock ends here, which leaves handlers free to block or to call
            // requests().
            requests_.push_back(request);
        }
        Reply reply(fd, *this);
        handler_(request, reply);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// Entries aren't split at newlines, so each must be a single line.
std::string sseBody(const std::vector<std::string>& dataLines) {
    std::string out;
    for (const auto& d : dataLines) out += "data: " + d + "\n\n";
    return out;
}

}  // namespace HalyxTest
