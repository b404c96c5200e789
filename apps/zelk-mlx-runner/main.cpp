// zelk-mlx-runner: the model helper. Requests arrive as JSON lines on standard input, replies leave on
// the standard output the process was started with; everything else any code prints lands on standard
// error, so it can never corrupt the reply stream.

#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "MLXRunnerProtocol/LineBuffer.hpp"
#include "MLXRunnerProtocol/RunnerProtocol.hpp"
#include "Output.hpp"
#include "Platform/Dispatch/Thread.hpp"
#include "Platform/Llama/Llama.hpp"
#include "RunnerServer.hpp"
#include "Sandbox.hpp"

namespace {

using namespace MLXRunner;
namespace RP = MLXRunnerProtocol::RunnerProtocol;

void logLine(const std::string& message) { std::fprintf(stderr, "zelk-mlx-runner: %s\n", message.c_str()); }

// The request stream: lines from the reader thread to the serve loop, unbounded, in order.
struct RequestStream {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> lines;
    bool finished = false;
};

void readStandardInput(RequestStream& stream) {
    MLXRunnerProtocol::LineBuffer buffer(RP::maxLineBytes);
    std::string chunk(65536, '\0');
    for (;;) {
        const ssize_t n = ::read(0, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        {
            std::lock_guard lock(stream.mutex);
            buffer.append(std::string_view(chunk.data(), static_cast<std::size_t>(n)),
                          [&](std::string_view line) { stream.lines.emplace_back(line); });
        }
        stream.ready.notify_one();
        if (buffer.overflowed()) {
            std::fputs("zelk-mlx-runner: request line too long\n", stderr);
            break;
        }
    }
    std::lock_guard lock(stream.mutex);
    stream.finished = true;
    stream.ready.notify_one();
}

std::string shortest(float f) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    std::string s(buf, end);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

int selfTest(int replyFd, bool networkDenied) {
    const auto sum = Platform::Llama::selfTestSum();
    utsname u{};
    uname(&u);
    const std::string line = "self-test: sum=" + (sum ? shortest(*sum) : std::string("none")) +
                             " backend=cpu network=" + (networkDenied ? "denied" : "NOT denied") +
                             " arch=" + u.machine + "\n";
    Output(replyFd).write(line);
    return sum && *sum == 14.0f ? 0 : 1;
}

// An exception nothing caught (from inside the library, say): its text for the log, then a sentence as
// the last line, which is what a crash report quotes, instead of the runtime's own report.
[[noreturn]] void onTerminate() {
    std::string what = "unknown";
    if (const auto e = std::current_exception()) try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            what = x.what();
        } catch (...) {
        }
    std::fprintf(stderr, "zelk-mlx-runner: uncaught exception: %s\n", what.c_str());
    std::fputs("the helper stopped on an error it could not recover from\n", stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    bool version = false, test = false;
    for (int i = 1; i < argc; ++i) {
        version |= std::strcmp(argv[i], "--version") == 0;
        test |= std::strcmp(argv[i], "--self-test") == 0;
    }
    if (version) {
        std::printf("%s %s (protocol %lld; %s)\n", std::string(RP::helperName).c_str(), std::string(runnerVersion).c_str(),
                    static_cast<long long>(RP::version), std::string(runtimeDescription).c_str());
        return 0;
    }
    signal(SIGPIPE, SIG_IGN);
    std::set_terminate(&onTerminate);
    const int replyFd = dup(1);
    if (replyFd < 0) {
        std::fputs("zelk-mlx-runner: cannot duplicate stdout\n", stderr);
        return 70;
    }
    dup2(2, 1);
    setvbuf(stderr, nullptr, _IOLBF, 0);
    std::string sandboxError;
    const bool networkDenied = Sandbox::denyNetworkAccess(sandboxError);
    if (!sandboxError.empty()) logLine("could not deny network access to this process: " + sandboxError);
    if (test) _exit(selfTest(replyFd, networkDenied));

    static Output output(replyFd);
    static RunnerServer server(output, networkDenied);
    static RequestStream stream;
    // Never joined: the process ends with _exit while the reader may still block in read().
    static std::optional<Platform::Thread> reader;
    try {
        reader.emplace(Platform::ThreadOptions{"stdin reader", 1 << 20}, [] { readStandardInput(stream); });
    } catch (const std::system_error&) {
        logLine("cannot start the reader thread");
        _exit(70);
    }
    for (;;) {
        std::string line;
        {
            std::unique_lock lock(stream.mutex);
            stream.ready.wait(lock, [] { return !stream.lines.empty() || stream.finished; });
            if (stream.lines.empty()) break;
            line = std::move(stream.lines.front());
            stream.lines.pop_front();
        }
        server.handle(line);
    }
    server.finish();
    // Ends without static destructors: ggml's worker threads may still be parked inside the library.
    _exit(0);
}
