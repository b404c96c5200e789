// A stand-in for the model helper with scripted faults, chosen by FAKE_RUNNER_MODE:
//   normal      answers hello, health and shutdown (then exits 0)
//   slowHello   waits 30 s before anything
//   protocol2   greets with protocol 2
//   network     greets with the network marker in its runtime
//   exit3       after the greeting writes two lines and an empty line to standard error, exits 3
//   exit3bytes  the same, its last line "café" with the "é" split between two writes, then two bytes
//               that are not UTF-8
//   exit3long   the same, its last line 2,500 "é" in one write
//   stubborn    ignores SIGTERM and never answers shutdown
//   garbage     answers health with a line that does not decode but carries the id
//   scripted    loads any model (tools supported) and answers a generation with deltas "A", "" and
//               "B", one tool call and a summary ending at maxTokens
//   busy        loads any model and refuses a generation with a busy error that carries a summary
//   dieOnLoad   exits 5 when asked to load a model
//               (in any mode, FAKE_RUNNER_DIE_LOADING names a model whose load exits 5)
//   killedWhileGenerating
//               as scripted, but while the file FAKE_RUNNER_KILLS holds a number above 0 a generation
//               lowers it by one and the helper is killed with SIGKILL before it answers
//   slowStream  as scripted, but a generation streams one delta every 20 ms, for at most 60 s, until
//               cancelled, and then finishes (stopReason cancelled when it was); unload is answered
// With FAKE_RUNNER_LOG set, the op of every request is appended to that file, one a line.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "MLXRunnerProtocol/RunnerProtocol.hpp"
#include "MLXRunnerProtocol/WireCodec.hpp"

namespace P = MLXRunnerProtocol;

namespace {

// Replies come from the main loop and from a streaming generation's thread; each line is one write.
std::mutex outputMutex;
void emit(const P::RunnerReply& reply) {
    std::lock_guard lock(outputMutex);
    std::cout << P::WireCodec::encode(reply) << std::flush;
}

// A generation that streams until it is cancelled, on a thread of its own so that requests are read
// meanwhile.
struct SlowStream {
    std::thread thread;
    std::atomic<bool> stop{false};
    void begin(std::uint64_t id) {
        end();
        stop = false;
        thread = std::thread([this, id] {
            bool cancelled = false;
            for (int i = 0; i < 3000 && !(cancelled = stop.load()); ++i) {
                P::RunnerReply delta;
                delta.id = id, delta.type = P::RunnerReply::Kind::delta, delta.text = "x";
                emit(delta);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            P::RunnerReply done;
            done.id = id, done.type = P::RunnerReply::Kind::finished;
            done.summary = P::WireGenerationSummary(
                cancelled ? P::WireStopReason::cancelled : P::WireStopReason::maxTokens, 0.1, false, false,
                false, false);
            emit(done);
        });
    }
    void end() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    ~SlowStream() { end(); }
};

}  // namespace

int main() {
    const char* env = std::getenv("FAKE_RUNNER_MODE");
    const std::string mode = env ? env : "normal";
    if (mode == "slowHello") std::this_thread::sleep_for(std::chrono::seconds(30));
    if (mode == "stubborn") ::signal(SIGTERM, SIG_IGN);
    const bool answers =
        mode == "scripted" || mode == "busy" || mode == "killedWhileGenerating" || mode == "slowStream";
    const char* logPath = std::getenv("FAKE_RUNNER_LOG");
    SlowStream slow;
    // Whether this generation is one the helper is killed in; counts it off the file's number.
    const auto killedNow = [&] {
        const char* path = std::getenv("FAKE_RUNNER_KILLS");
        if (mode != "killedWhileGenerating" || !path) return false;
        int left = 0;
        std::ifstream(path) >> left;
        if (left <= 0) return false;
        std::ofstream(path, std::ios::trunc) << left - 1;
        return true;
    };
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto request = P::WireCodec::decodeRequest(line);
        if (logPath)
            std::ofstream(logPath, std::ios::app)
                << P::WireEnum<P::RunnerRequest::Op>::names[static_cast<std::size_t>(request.op)] << "\n";
        P::RunnerReply reply;
        reply.id = request.id;
        switch (request.op) {
            case P::RunnerRequest::Op::hello:
                reply.type = P::RunnerReply::Kind::hello;
                reply.hello =
                    P::WireHelloReply{mode == "protocol2" ? 2 : 1, "0", "fake", ::getpid(), "x86_64"};
                if (mode == "network")
                    reply.hello->runtime += " " + std::string(P::RunnerProtocol::networkNotDeniedMarker);
                break;
            case P::RunnerRequest::Op::health:
                if (mode == "garbage") {
                    std::cout << "{\"id\":" << request.id << ",\"type\":\"health\",\"health\":17}\n"
                              << std::flush;
                    continue;
                }
                reply.type = P::RunnerReply::Kind::health;
                reply.health = P::WireHealth{};
                break;
            case P::RunnerRequest::Op::shutdown:
                if (mode == "stubborn") continue;
                slow.end();
                reply.type = P::RunnerReply::Kind::ok;
                emit(reply);
                return 0;
            case P::RunnerRequest::Op::cancel:
                if (mode != "slowStream") {
                    reply = P::RunnerReply::failure(request.id, P::WireError::Code::unsupported,
                                                    "Not in this fake.");
                    break;
                }
                slow.stop = true;
                reply.type = P::RunnerReply::Kind::ok;
                break;
            case P::RunnerRequest::Op::unload:
                if (mode != "slowStream") {
                    reply = P::RunnerReply::failure(request.id, P::WireError::Code::unsupported,
                                                    "Not in this fake.");
                    break;
                }
                slow.end();
                reply.type = P::RunnerReply::Kind::unloaded;
                break;
            case P::RunnerRequest::Op::load:
                if (mode == "dieOnLoad") return 5;
                if (const char* dying = std::getenv("FAKE_RUNNER_DIE_LOADING");
                    dying && request.load->modelID == dying)
                    return 5;
                if (!answers) {
                    reply = P::RunnerReply::failure(request.id, P::WireError::Code::unsupported,
                                                    "Not in this fake.");
                    break;
                }
                reply.type = P::RunnerReply::Kind::loaded;
                reply.model = P::WireLoadedModel{};
                reply.model->modelID = request.load->modelID;
                reply.model->directory = request.load->directory;
                reply.model->toolCalling = P::CapabilitySupport::supported;
                break;
            case P::RunnerRequest::Op::generate: {
                if (killedNow()) ::raise(SIGKILL);
                if (mode == "slowStream") {
                    slow.begin(request.id);
                    continue;
                }
                P::WireGenerationSummary summary(P::WireStopReason::maxTokens, 0.1, false, false, false,
                                                 true);
                summary.promptTokens = 5, summary.completionTokens = 3, summary.cachedPromptTokens = 0;
                if (mode == "busy") {
                    reply =
                        P::RunnerReply::failure(request.id, P::WireError::Code::busy, "The helper is busy.");
                    reply.summary = summary;
                    break;
                }
                for (const char* text : {"A", "", "B"}) {
                    P::RunnerReply delta;
                    delta.id = request.id, delta.type = P::RunnerReply::Kind::delta, delta.text = text;
                    std::cout << P::WireCodec::encode(delta);
                }
                P::RunnerReply call;
                call.id = request.id, call.type = P::RunnerReply::Kind::toolCall;
                call.toolCall = P::WireToolCall{"c1", "lookup", P::LocalJSON::object({{"b", 2}, {"a", "x"}})};
                std::cout << P::WireCodec::encode(call);
                reply.type = P::RunnerReply::Kind::finished;
                reply.summary = summary;
                break;
            }
            default:
                reply =
                    P::RunnerReply::failure(request.id, P::WireError::Code::unsupported, "Not in this fake.");
        }
        emit(reply);
        if (mode.starts_with("exit3") && request.op == P::RunnerRequest::Op::hello) {
            std::cerr << "first line\n" << std::flush;
            if (mode == "exit3bytes") {
                std::cerr << "caf\xC3" << std::flush;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                std::cerr << "\xA9 \xFF\xFE\n" << std::flush;
            } else if (mode == "exit3long") {
                std::string line;
                for (int i = 0; i < 2500; ++i) line += "\u00E9";
                std::cerr << line << "\n" << std::flush;
            } else {
                std::cerr << "second line\n\n" << std::flush;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return 3;
        }
    }
    return 0;
}
