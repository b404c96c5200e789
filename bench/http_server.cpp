// Loopback load on the HTTP server against a same-run baseline: a minimal echo server on the same socket
// layer (SocketIO, one thread per connection, a fixed answer), so the ratio shows what parsing,
// admission, routing, the envelope and the audit log cost per request. Everything stays on 127.0.0.1;
// each run is bounded by Google Benchmark's own time and iteration limits.
//
//   bench_http_server --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "loopback_client.hpp"

#include "AutomationHTTP/AutomationServer.hpp"
#include "AutomationHTTP/HTTPParser.hpp"
#include "AutomationHTTP/SSE.hpp"
#include "AutomationHTTP/SocketIO.hpp"

using namespace AutomationHTTP;

namespace {

using LoopbackClient::connectTo;
using LoopbackClient::readAnswer;

// The baseline: accept, read heads with the same parser, answer a fixed 200.
class EchoServer {
  public:
    // Binds to loopback with the port left at zero, so the kernel picks a free one. getsockname
    // then reads that port back for the clients. The accept thread starts last, once the socket is
    // listening and the port is known.
    EchoServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 512);
        // Goes in as the size of the address buffer and comes back as the size written, so it has
        // to be set before the call.
        socklen_t length = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    // The order matters. Shutting the listener down wakes the blocked accept4, and joining the
    // acceptor means no connection can be added afterwards. That join comes before the lock
    // because acceptLoop takes the same mutex. All connections are cancelled before any thread is
    // joined, since a thread may be waiting in a read; holding the lock meanwhile is harmless, as
    // serve never takes it.
    ~EchoServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        ::close(listener_);
        std::lock_guard lock(mutex_);
        for (auto& io : ios_) io->cancel();
        for (auto& t : threads_) t.join();
    }
    std::uint16_t port = 0;

  private:
    void acceptLoop() {
        while (!stopping_) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            auto io = std::make_shared<SocketIO>(fd, std::chrono::seconds(5));
            // Shared with the connection's thread by value, so the flag stays valid while reap
            // moves the vector's elements around.
            auto done = std::make_shared<std::atomic<bool>>(false);
            std::lock_guard lock(mutex_);
            reap();
            ios_.push_back(io);
            done_.push_back(done);
            threads_.emplace_back([io, done] {
                serve(*io);
                *done = true;
            });
        }
    }
    // Joins the threads of connections that have ended, so a Connection: close load does not pile them up.
    void reap() {
        // The index advances only when nothing is erased, because an erase shifts the next
        // connection into the same slot. With connections 0 to 2 and only 0 finished, slot 0 is
        // looked at twice and then holds the former 1.
        for (std::size_t i = 0; i < threads_.size();) {
            if (*done_[i]) {
                // The flag is the last thing a connection's thread sets, so this join hardly waits
                // and accepting is not held up.
                threads_[i].join();
                threads_.erase(threads_.begin() + static_cast<std::ptrdiff_t>(i));
                done_.erase(done_.begin() + static_cast<std::ptrdiff_t>(i));
                ios_.erase(ios_.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    static void serve(SocketIO& io) {
        // Content-Length has to equal the 11 bytes of the body, or a client on a kept connection
        // would misjudge where the next answer starts.
        static const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\nConnection: keep-alive\r\n\r\n{\"ok\":true}";
        std::vector<std::uint8_t> buffer;
        for (;;) {
            // Parsing comes before reading, so a further request already in the buffer is answered
            // without waiting for more bytes.
            auto parsed = HTTPRequestParser::parseHead(buffer, {});
            if (parsed.kind == HeadParseResult::Kind::complete) {
                // Drops the head alone. The load sends GET requests without a body, so whatever
                // follows is the start of the next head.
                buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(parsed.consumed));
                try {
                    io.write(answer);
                } catch (const WriteFailed&) {
                    return;
                }
                // ios_ keeps the SocketIO alive after this thread ends, until a later accept reaps
                // it, so the connection is ended here explicitly.
                if (!parsed.head.keepAlive) return io.cancel();
                continue;
            }
            if (parsed.kind == HeadParseResult::Kind::failure) return;
            auto r = io.read(std::nullopt);
            if (r.kind != SocketIO::ReadKind::data) return;
            buffer.insert(buffer.end(), r.bytes.begin(), r.bytes.end());
        }
    }
    int listener_;
    std::atomic<bool> stopping_ = false;
    std::thread acceptor_;
    // Guards the three vectors below, which run in parallel: one index means the same connection
    // in each, so they must grow and shrink together.
    std::mutex mutex_;
    std::vector<std::shared_ptr<SocketIO>> ios_;
    std::vector<std::thread> threads_;
    std::vector<std::shared_ptr<std::atomic<bool>>> done_;
};

struct Servers {
    EchoServer echo;
    // Audit on, writing its file as the application does.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("zelk-bench-audit-" + std::to_string(::getpid()));
    // Built from folder, which therefore has to be declared above it.
    std::shared_ptr<AuditLog> audit = std::make_shared<AuditLog>(folder);
    std::unique_ptr<AutomationServer> server;
    std::uint16_t port = 0;
    Servers() {
        ServerConfiguration c;
        c.port = 0;
        c.globalRateLimit = RateLimit(1'000'000'000, 1e9);  // the benchmark configuration: limits raised
        // Leaves room for the 64 idle streams beside the load's own connections: 64 + 16 = 80 in
        // the idle-stream benchmark.
        c.maxConnections = 256;
        c.maxRequestsPerConnection = 1'000'000'000;
        Router r;
        r.tryAdd(HTTPMethod::get, "/v1/ping", RouteAccess::anyone(),
                 [](RequestContext&) { return HTTPResponse::ok(JSONValue::object({{"ok", true}})); });
        r.tryAdd(HTTPMethod::get, "/v1/idle", RouteAccess::anyone(), [](RequestContext&) {
            SSEResponse stream;
            // Checks for cancellation every 50 ms, so a stream ends within about that time of
            // being cancelled.
            stream.producer = [](SSEWriter& w) {  // says nothing until the stream ends
                while (!w.token().isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            };
            return HTTPResponse::events(std::move(stream));
        });
        auto tokens = std::make_shared<TokenManager>(std::make_shared<MemoryTokenStore>(), 30);
        server = std::make_unique<AutomationServer>(c, std::move(r), tokens, audit);
        port = server->start();
    }
    ~Servers() {
        // Stopped before the folder goes, because the audit log writes there while requests are
        // served.
        server->stop();
        std::filesystem::remove_all(folder);
    }
};

// 64 event streams that stay open and idle while the load runs beside them.
struct IdleStreams {
    std::vector<int> fds;
    explicit IdleStreams(std::uint16_t port) {
        std::string request = "GET /v1/idle HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        for (int i = 0; i < 64; ++i) {
            int fd = connectTo(port);
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            fds.push_back(fd);
        }
    }
    ~IdleStreams() {
        for (int fd : fds) ::close(fd);
    }
};

// Built on the first call and shared by all benchmarks. Initialisation of a local static is
// thread-safe, which matters because up to 64 benchmark threads may arrive here at once.
Servers& servers() {
    static Servers s;
    return s;
}

void load(benchmark::State& state, std::uint16_t port, bool keepAlive) {
    std::string request = "GET /v1/ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                          (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
    // A kept connection is opened before the timed loop, so its connect is not measured; without
    // keep-alive, each iteration's latency includes connect and close.
    int fd = keepAlive ? connectTo(port) : -1;
    std::string buffer;
    std::vector<double> latencies;
    latencies.reserve(1 << 16);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!keepAlive) {
            fd = connectTo(port);
            // Bytes left from the previous connection must not be taken for the start of this
            // one's answer.
            buffer.clear();
        }
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        if (!readAnswer(fd, buffer)) state.SkipWithError("connection ended");
        if (!keepAlive) ::close(fd);
        latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    if (keepAlive) ::close(fd);
    std::sort(latencies.begin(), latencies.end());
    // Each thread reports its own p99; the counter shows their mean.
    if (!latencies.empty()) {
        // The index stays below the size for any non-empty list: 200 samples give 198, a single
        // sample gives 0.
        state.counters["p99_us"] = benchmark::Counter(latencies[latencies.size() * 99 / 100], benchmark::Counter::kAvgThreads);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_EchoKeepAlive(benchmark::State& s) { load(s, servers().echo.port, true); }
void BM_ServerKeepAlive(benchmark::State& s) { load(s, servers().port, true); }
void BM_ServerKeepAliveBesideIdleStreams(benchmark::State& s) {
    // Static because the library may call this function several times and from 16 threads; the
    // streams are opened once and stay open until exit. Its initialiser calls servers(), so the
    // servers are destroyed after the streams.
    static IdleStreams streams(servers().port);
    load(s, servers().port, true);
}
void BM_EchoClose(benchmark::State& s) { load(s, servers().echo.port, false); }
void BM_ServerClose(benchmark::State& s) { load(s, servers().port, false); }

}  // namespace

// Real time is used because the threads mostly wait on sockets, which processor time would not
// count. Thread counts match between echo and server, so their rows can be compared.
BENCHMARK(BM_EchoKeepAlive)->Threads(1)->Threads(16)->Threads(64)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ServerKeepAlive)->Threads(1)->Threads(16)->Threads(64)->UseRealTime()->MinTime(1.0);
// Compare with the 16-thread row of BM_ServerKeepAlive.
BENCHMARK(BM_ServerKeepAliveBesideIdleStreams)->Threads(16)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_EchoClose)->Threads(8)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ServerClose)->Threads(8)->UseRealTime()->MinTime(1.0);
