// The supervisor against a scripted fake helper (its failure paths) and against the real helper on the
// tiny model (load, stream, cancel, health while answering, model identity, unload, idle stop).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "LocalModelRuntime/MLXRunnerClient.hpp"
#include "Platform/Process/ProcessRunner.hpp"
#include "TestSupport/TempDir.hpp"
#include "TinyModel.hpp"

namespace {

namespace fs = std::filesystem;
namespace P = MLXRunnerProtocol;
using LocalModelRuntime::LocalAIError;
using LocalModelRuntime::MLXRunnerClient;
using LocalModelRuntime::RunnerConfiguration;
using Kind = LocalModelRuntime::RunnerState::Kind;

// The mode in the environment chooses which script the fake helper plays. The limits are far
// shorter than a real helper would need, so that the modes that hang or refuse to stop are over
// quickly. The startup limit of 1 also appears in an expected message below.
RunnerConfiguration fake(const std::string& mode) {
    RunnerConfiguration c;
    c.executable = ZELK_FAKE_RUNNER_EXE;
    c.environment["FAKE_RUNNER_MODE"] = mode;
    c.startupTimeout = 1;
    c.healthTimeout = 1;
    c.shutdownAnswerTimeout = 0.3, c.exitWait = 0.3, c.termWait = 0.3;
    return c;
}

// Running, not merely a zombie waiting for whoever adopted it to reap it.
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The state letter follows the process name, which stands in brackets and may itself contain
    // spaces or brackets. Searching for the last ")" copes with that: in "42 (a) b) S 1" it finds
    // the one before " S", and two characters on is the letter. A process that is gone has no such
    // file, so the text is empty and the answer is false.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// The message start() throws, or "" when it succeeds.
std::string startMessage(MLXRunnerClient& client) {
    // Only LocalAIError becomes text. Any other exception passes through and fails the test that
    // called.
    try {
        client.start();
        return "";
    } catch (const LocalAIError& e) {
        return e.message();
    }
}

TEST(MLXRunnerClient, StartFailuresGiveTheirSentenceAndState) {
    // The state tells whether another attempt makes sense. A helper that is slow or speaks the
    // wrong protocol counts as crashed, while one that cannot cut itself off from the network is
    // unavailable, and a second start repeats the same refusal.
    const struct {
        const char* mode;
        Kind state;
        std::string message;
    } cases[] = {
        {"slowHello", Kind::crashed, "The local model helper did not answer \u201chello\u201d within 1 seconds and was stopped."},
        {"protocol2", Kind::crashed, "The local model helper speaks protocol 2; this version of Zelk Vedur needs 1. Reinstall Zelk Vedur."},
        {"network", Kind::unavailable, "The local model helper could not deny itself network access on this computer, so Zelk Vedur does not use it. Local models are unavailable."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        MLXRunnerClient client(fake(c.mode));
        EXPECT_EQ(startMessage(client), c.message);
        EXPECT_EQ(client.state().kind, c.state);
        EXPECT_EQ(client.state().reason, c.message);
        if (c.state == Kind::unavailable) {
            EXPECT_EQ(startMessage(client), c.message);  // refused for good
        }
    }
}

TEST(MLXRunnerClient, MissingOrNonExecutableHelperIsUnavailable) {
    const fs::path dir = fs::temp_directory_path() / ("zelk-noexec-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its mode changes. Mode 0600 has no execute bit for anyone, which stops even root from
    // running it.
    std::ofstream(dir / "zelk-mlx-runner") << "#!/bin/sh\n";
    ::chmod((dir / "zelk-mlx-runner").c_str(), 0600);
    RunnerConfiguration c;
    c.executable = dir / "zelk-mlx-runner";
    MLXRunnerClient client(c);
    EXPECT_EQ(startMessage(client), "The local model helper at " + c.executable->string() + " cannot be executed.");
    EXPECT_EQ(client.state().kind, Kind::unavailable);
    fs::remove_all(dir);
}

TEST(MLXRunnerClient, UnsupportedComputerLaunchesNothing) {
    // The memory is well above the 4 GB minimum, which leaves the architecture as the reason for
    // the refusal.
    LocalModelRuntime::LocalHardware old;
    old.architecture = "riscv64";
    old.physicalMemoryBytes = 16ll << 30;
    MLXRunnerClient client(fake("normal"), old);
    const std::string reason = "Local models need an x86_64 or arm64 processor. This computer has riscv64.";
    // The reason is already there before any start is tried, and start() then throws the same
    // sentence.
    EXPECT_EQ(client.state().reason, reason);
    EXPECT_EQ(startMessage(client), reason);
}

TEST(MLXRunnerClient, CrashNamesStatusAndLastStderrLine) {
    // Each of these characters takes two bytes in UTF-8, so the expected line is 3,998 bytes long.
    // A limit counted in bytes instead of characters would cut it to about half.
    std::string longLine;  // the last 2,000 characters of standard error: the line feed and 1,999 of them
    for (int i = 0; i < 1999; ++i) longLine += "\u00E9";
    const struct {
        const char* mode;
        std::string line;
    } cases[] = {
        {"exit3", "second line"},
        // A character split between two reads stays whole; bytes that are not UTF-8 become U+FFFD, so
        // the sentence is text that every client can read.
        {"exit3bytes", "caf\u00E9 \uFFFD\uFFFD"},
        {"exit3long", longLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        MLXRunnerClient client(fake(c.mode));
        EXPECT_EQ(startMessage(client), "");
        // The start succeeds because the helper answers first and exits afterwards, and the client
        // learns of the exit on its own time. The loop gives it up to 200 * 10 ms = 2 seconds.
        for (int i = 0; i < 200 && client.state().kind != Kind::crashed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(client.state().reason,
                  "The local model helper exited with status 3 (" + c.line +
                      "). Zelk Vedur and your workbook are not affected; the model will be loaded again when it is "
                      "next needed.");
        // One exit must be counted once, in the total as well as in the run of crashes without a
        // success between them.
        EXPECT_EQ(client.crashCount(), 1);
        EXPECT_EQ(client.consecutiveCrashes(), 1);
        // Crashed is not final: the next start launches anew.
        EXPECT_EQ(startMessage(client), "");
    }
}

TEST(MLXRunnerClient, GarbageLineFailsItsRequestOnly) {
    MLXRunnerClient client(fake("garbage"));
    client.start();
    // The unreadable answer has to reach the caller that waits for it as an error. If the line
    // were merely skipped, health() would sit there until its timeout and report something else.
    try {
        client.health();
        FAIL();
    } catch (const LocalAIError& e) {
        EXPECT_EQ(e.kind(), LocalAIError::Kind::incompatibleRunner);
        EXPECT_EQ(e.message(), "The local model helper sent an answer this version of Zelk Vedur cannot read.");
    }
    // The helper is still usable: a line that cannot be read neither stops the process nor marks
    // it as crashed.
    EXPECT_EQ(client.state().kind, Kind::ready);
}

TEST(MLXRunnerClient, StopEndsEvenAStubbornHelperWithoutCountingACrash) {
    for (const char* mode : {"normal", "stubborn"}) {
        SCOPED_TRACE(mode);
        MLXRunnerClient client(fake(mode));
        const auto pid = client.start().pid;
        // Comparing the whole state checks the process id and the empty reason along with the
        // kind.
        EXPECT_EQ(client.state(), (LocalModelRuntime::RunnerState{Kind::ready, "", pid}));
        client.shutdown();
        EXPECT_EQ(client.state().kind, Kind::notRunning);
        EXPECT_EQ(client.crashCount(), 0);
        // Checked at once, without polling, so shutdown() may return only after the process has
        // ended, also for the stubborn helper that does not go when asked. An end brought about by
        // the client must not count as a crash.
        EXPECT_FALSE(alive(pid));
    }
}

// Both calls may arrive while no helper runs yet. Equal process ids mean that the later one joined
// the launch under way or found its helper ready, instead of starting a second process that no one
// would stop.
TEST(MLXRunnerClient, ConcurrentStartsShareOneLaunch) {
    MLXRunnerClient client(fake("normal"));
    auto a = std::async(std::launch::async, [&] { return client.start().pid; });
    auto b = std::async(std::launch::async, [&] { return client.start().pid; });
    EXPECT_EQ(a.get(), b.get());
}

TEST(MLXRunnerClient, DestroyingTheClientLeavesNoProcess) {
    // Kept outside the inner block, because the client is gone by the time the process is checked.
    // Its destructor must have waited for the helper's end, since there is no polling here either.
    pid_t pid = 0;
    {
        MLXRunnerClient client(fake("stubborn"));
        pid = client.start().pid;
    }
    EXPECT_FALSE(alive(pid));
}

// Run in a child copy of this test program, which then dies without any clean-up.
// (Its name keeps it out of the registered tests: see zelk_tests.)
TEST(MLXRunnerClient, ChildHalfOfParentDeath) {
    // Without the variable, which the parent test sets, this test skips itself. Otherwise a normal
    // run of the whole program would end at the _exit below.
    if (!std::getenv("ZELK_PARENT_DEATH_CHILD")) GTEST_SKIP() << "only as the child of HelperEndsWithItsParent";
    // Allocated and never deleted, so no destructor gets to stop the helper. Its end then has to
    // follow from the death of this process alone.
    static MLXRunnerClient* client = new MLXRunnerClient(fake("normal"));
    std::printf("helper-pid=%d\n", client->start().pid);
    // _exit does not flush the C library's buffers, and output to a pipe is buffered in full.
    // Without this line the process id would be lost and the parent would have nothing to look
    // for.
    std::fflush(stdout);
    ::_exit(0);
}

TEST(MLXRunnerClient, HelperEndsWithItsParent) {
    Platform::ProcessOptions options;
    // The link leads to the program that is running now, so the child is the same build, and the
    // filter limits it to the half above.
    options.executable = fs::read_symlink("/proc/self/exe").string();
    options.arguments = {"--gtest_filter=MLXRunnerClient.ChildHalfOfParentDeath"};
    options.environment = {{"ZELK_PARENT_DEATH_CHILD", "1"}};
    const auto result = Platform::runProcess(options);
    const auto at = result.out.find("helper-pid=");
    // The prefix "helper-pid=" is 11 characters long, and atoi stops at the line feed after the
    // digits. Without the prefix the result is 0, which the assertion below reports together with
    // the child's output.
    const pid_t helper = at == std::string::npos ? 0 : std::atoi(result.out.c_str() + at + 11);
    ASSERT_GT(helper, 0) << result.out << result.err;
    bool ended = false;
    // The helper is not a child of this process and cannot be waited for, so /proc is asked every
    // 10 ms, for about 5 seconds at most.
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = !alive(helper);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "the helper outlived the application";
}

// ---- the real helper ----

// Two tiny models, written once for the program's tests and removed with their folder when the program ends.
const fs::path& models() {
    // The folder must be initialised before the models are written into it, and it is destroyed at
    // the program's end. C++ runs such initialisers once even when several threads arrive
    // together, which matters because one test below calls this function from another thread.
    static const TestSupport::TempDir scratch("zelk-runtime-models");
    static const fs::path folder = [] {
        fs::path f = scratch.path;
        MLXRunner::TinyModel::write(f / "tiny-a");
        MLXRunner::TinyModel::Options other;
        other.seed = 11;
        MLXRunner::TinyModel::write(f / "tiny-b", other);
        return f;
    }();
    return folder;
}

// Keeps the default time limits, as loading and answering with a real model takes longer than the
// fake's tight limits allow.
RunnerConfiguration real() {
    RunnerConfiguration c;
    c.executable = ZELK_MLX_RUNNER_EXE;
    return c;
}

P::WireGenerateRequest ask(const std::string& text, std::int64_t maxTokens) {
    P::WireGenerateRequest r;
    P::WireMessage m;
    m.text = text;
    r.messages.push_back(m);
    r.maxTokens = maxTokens;
    // Temperature 0 takes chance out of the choice of tokens. The tests need this, as they compare
    // two answers to the same question for equality.
    r.temperature = 0;
    return r;
}

// Neither loads nor starts anything first: generate() is given the model's folder and does both
// when needed. Only the text of delta replies is collected; other replies are passed over.
std::string answer(MLXRunnerClient& client, const std::string& model, std::int64_t maxTokens = 8) {
    std::string text;
    client.generate({model, models() / model, {}, {}}, ask("hello", maxTokens), [&](const P::RunnerReply& r) {
        if (r.type == P::RunnerReply::Kind::delta && r.text) text += *r.text;
    });
    return text;
}

TEST(MLXRunnerClientWithHelper, StreamsCancelsAndKeepsModelIdentity) {
    MLXRunnerClient client(real());
    const std::string a = answer(client, "tiny-a");
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(client.loadedModel()->modelID, "tiny-a");
    // The limit of 8 tokens, not the model itself, ended the answer.
    EXPECT_EQ(client.lastSummary()->stopReason, P::WireStopReason::maxTokens);

    // A long answer, with health asked while it runs and a request for the other model queued behind it:
    // the second request is answered by its own model.
    std::atomic<bool> started{false}, cancel{false};
    // 100,000 tokens keep the answer running well past the checks below, so that the cancel is
    // what ends it. The flag is set by the first reply of any kind, and the last argument is asked
    // repeatedly whether to stop.
    auto first = std::async(std::launch::async, [&] {
        return client.generate({"tiny-a", models() / "tiny-a", {}, {}}, ask("hello", 100000),
                               [&](const P::RunnerReply&) { started = true; }, [&] { return cancel.load(); });
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(client.isGenerating());
    // The helper itself has to report the running answer, which shows that it reads requests while
    // it generates.
    EXPECT_TRUE(client.health().generating);
    // Nothing waits for this request to join the queue before the cancel. Whichever comes first,
    // it must load tiny-b and must not be answered by the model of the cancelled request.
    auto second = std::async(std::launch::async, [&] { return answer(client, "tiny-b"); });
    cancel = true;
    try {
        // get() throws again, in this thread, what the generation threw in its own.
        first.get();
        ADD_FAILURE() << "the cancelled generation finished";
    } catch (const LocalAIError& e) {
        EXPECT_EQ(e.kind(), LocalAIError::Kind::cancelled);
    }
    EXPECT_FALSE(second.get().empty());
    EXPECT_EQ(client.loadedModel()->modelID, "tiny-b");
    // tiny-a has to be loaded once more, since tiny-b took its place. An equal answer shows that
    // neither the switch nor the cancelled run left anything behind that changes the output.
    EXPECT_EQ(answer(client, "tiny-a"), a);  // deterministic, and from tiny-a again

    client.unload();
    EXPECT_FALSE(client.loadedModel());
    EXPECT_EQ(client.crashCount(), 0);
}

TEST(MLXRunnerClientWithHelper, IdleStopThenAGenerationStartsAnew) {
    auto c = real();
    // The helper is stopped after 0.3 seconds without work. The loop below allows up to 3 seconds
    // for it.
    c.idleShutdown = 0.3;
    MLXRunnerClient client(c);
    const std::string a = answer(client, "tiny-a");
    for (int i = 0; i < 300 && client.state().kind == Kind::ready; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // An idle stop ends as notRunning, not as crashed, and leaves the crash count at zero. The
    // next generation needs no explicit start and has to load the model again.
    EXPECT_EQ(client.state().kind, Kind::notRunning);
    EXPECT_EQ(answer(client, "tiny-a"), a);
    EXPECT_EQ(client.crashCount(), 0);
}

}  // namespace

namespace {

using LocalModelRuntime::LocalGenerationRequest;
using LocalModelRuntime::LocalStreamEvent;

// No model is named, so whichever one is loaded may answer. The refusal test below adds a name to
// get the opposite.
LocalGenerationRequest userAsks() {
    LocalGenerationRequest r;
    r.messages.push_back({P::WireMessage::Role::user, "hi", {}, std::nullopt, std::nullopt});
    return r;
}

TEST(MLXRunnerClient, RepliesBecomeEventsInOrder) {
    using E = LocalStreamEvent;
    MLXRunnerClient client(fake("scripted"));
    EXPECT_EQ(startMessage(client), "");
    std::vector<E> events;
    std::optional<P::WireGenerationSummary> summary;
    // The empty braces stand for the cancel poll, so this answer cannot be stopped early. The last
    // argument receives the summary, which must equal the one that the client keeps.
    client.generate(MLXRunnerClient::GenerationTarget{"m", "/nowhere", {}, {}}, userAsks(),
                    [&](const E& e) { events.push_back(e); }, {}, [&](const auto& s) { summary = s; });
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0], E::started({"m", "llama.cpp"}));
    EXPECT_EQ(events[1], E::delta(E::Kind::textDelta, "A"));
    EXPECT_EQ(events[2], E::delta(E::Kind::textDelta, "B"));  // the empty delta is dropped
    // Events 3 to 5 are one tool call: its start with the name, its arguments as JSON text, and
    // the finished call with its id.
    EXPECT_EQ(events[3].kind, E::Kind::toolCallStarted);
    EXPECT_EQ(events[3].name, "lookup");
    EXPECT_EQ(events[4].kind, E::Kind::toolCallDelta);
    EXPECT_EQ(events[4].text, R"({"a":"x","b":2})");
    EXPECT_EQ(events[5].toolCall.id, "c1");
    // Usage has to come before the completion, because the completion is the terminal event. The
    // helper reported no cached and no reasoning tokens, so both stay absent instead of showing
    // zero.
    EXPECT_EQ(events[6].usage, (LocalModelRuntime::LocalTokenUsage{5, 3, std::nullopt, std::nullopt}));
    EXPECT_EQ(events[7], E::completed(LocalModelRuntime::LocalStopReason::maxTokens));
    EXPECT_EQ(client.lastSummary(), summary);

    // Without a target the loaded model answers; a request naming another model is refused unsent.
    events.clear();
    // Works only because the generation above left "m" loaded.
    client.stream(userAsks(), [&](const E& e) { events.push_back(e); });
    EXPECT_EQ(events.size(), 8u);
    auto other = userAsks();
    other.modelID = "n";
    try {
        client.stream(other, [](const E&) {});
        ADD_FAILURE() << "another model's request was sent";
    } catch (const LocalAIError& e) {
        EXPECT_EQ(e.message(), "\u201cn\u201d is not loaded.");
    }
    // Checked against the model before anything is sent.
    auto json = userAsks();
    // The scripted model does not offer instructed JSON, so the same check as in sanitized()
    // refuses the request.
    json.options.responseFormat = P::WireResponseFormat::jsonInstructed;
    EXPECT_THROW(client.stream(json, [](const E&) {}), LocalAIError);
}

// A helper that dies while it loads: the load says so; generations reload it on their own twice more, and
// after the third crash in a row the next one is refused with the count and the last reason.
TEST(MLXRunnerClient, AHelperThatKeepsStoppingWhileLoadingIsNotRestartedForever) {
    MLXRunnerClient client(fake("dieOnLoad"));
    // Returns the message of the error, or "no failure" when the call succeeds, so that an
    // unexpected success shows up as a plain text mismatch.
    const auto failure = [&](const std::function<void()>& call) {
        try {
            call();
        } catch (const LocalAIError& e) {
            return e.message();
        }
        return std::string("no failure");
    };
    const auto generate = [&] {
        client.generate(MLXRunnerClient::GenerationTarget{"m", "/nowhere", {}, {}}, userAsks(), [](const LocalStreamEvent&) {});
    };
    // The failed load can be reported before the exit itself has been registered. Without this
    // wait the next generation could run before the crash is counted, and the total of three would
    // depend on timing.
    const auto crashed = [&] {
        for (int i = 0; i < 200 && client.state().kind != Kind::crashed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    EXPECT_EQ(failure(generate), "The local model helper stopped while loading the model.");
    crashed();
    // Two more failures after the first make three in a row. These attempts still launch a new
    // helper, as the message of the failed load shows.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(failure(generate), "The local model helper stopped while loading the model.");
        crashed();
    }
    EXPECT_EQ(client.consecutiveCrashes(), 3);
    // The fourth attempt gets a different message, which quotes the count and the last exit. The
    // comparison covers its beginning and leaves open what follows the status.
    const std::string refused = failure(generate);
    EXPECT_TRUE(refused.starts_with("The local model helper keeps stopping (3 times in a row); it was not restarted. Last reason: "
                                    "The local model helper exited with status 5"))
        << refused;
}

TEST(MLXRunnerClient, AnErrorReplyEndsTheStreamAndStillHandsOverItsSummary) {
    MLXRunnerClient client(fake("busy"));
    std::vector<LocalStreamEvent> events;
    std::optional<P::WireGenerationSummary> summary;
    // The helper's error reply is thrown with its own kind and text, yet the summary that came
    // with it reaches the callback first, so the 3 tokens already produced are not lost to the
    // caller.
    try {
        client.generate(MLXRunnerClient::GenerationTarget{"m", "/nowhere", {}, {}}, userAsks(),
                        [&](const LocalStreamEvent& e) { events.push_back(e); }, {}, [&](const auto& s) { summary = s; });
        ADD_FAILURE() << "the busy helper answered";
    } catch (const LocalAIError& e) {
        EXPECT_EQ(e.kind(), LocalAIError::Kind::busy);
        EXPECT_EQ(e.message(), "The helper is busy.");
    }
    // The error takes the place of a completion event, so whoever reads the events has to treat
    // the exception as the end of the stream.
    ASSERT_EQ(events.size(), 1u);  // only messageStarted
    EXPECT_EQ(summary->completionTokens, 3);
    client.shutdown();
}

}  // namespace

namespace {

// Unloading or stopping while an answer streams stops the answer instead of waiting for its end: the
// helper is sent "cancel", then, once the generation has ended, "unload" or "shutdown". The fake's answer
// streams until it is cancelled; the bound only guards against a hang, and on a hang the test stops the
// answer itself so that nothing is left running.
TEST(MLXRunnerClient, UnloadAndShutdownStopAStreamingAnswerFirst) {
    // Each case names the last request the helper should see and the state it leaves. Unloading
    // keeps the helper running and ready; shutting down ends it.
    struct Case {
        const char* name;
        std::function<void(MLXRunnerClient&)> act;
        const char* finalOp;
        Kind stateAfter;
    };
    const Case cases[] = {
        {"unload", [](MLXRunnerClient& c) { c.unload(); }, "unload", Kind::ready},
        {"shutdown", [](MLXRunnerClient& c) { c.shutdown(); }, "shutdown", Kind::notRunning},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const TestSupport::TempDir scratch("zelk-fake-log");
        const fs::path log = scratch.path / "requests";
        auto configuration = fake("slowStream");
        // The fake helper notes each request it receives here, one operation to a line. A folder
        // for each case keeps the two records apart.
        configuration.environment["FAKE_RUNNER_LOG"] = log.string();
        MLXRunnerClient client(configuration);
        P::WireLoad load;
        load.modelID = "m", load.directory = "/nowhere";
        // stream() takes no target, so the model has to be loaded beforehand.
        client.load(load);
        std::atomic<bool> streaming{false}, giveUp{false};
        auto answer = std::async(std::launch::async, [&] {
            try {
                client.stream(
                    userAsks(),
                    [&](const LocalStreamEvent& e) {
                        // The test acts only after the first piece of text has arrived. Earlier,
                        // the answer might not have begun, and there would be nothing to stop.
                        if (e.kind == LocalStreamEvent::Kind::textDelta) streaming = true;
                    },
                    [&] { return giveUp.load(); });
                return std::string("finished");
            } catch (const LocalAIError& e) {
                // A cancel is reduced to one word and any other error keeps its message, so a
                // wrong ending is readable in the comparison below.
                return std::string(e.kind() == LocalAIError::Kind::cancelled ? "cancelled" : e.message());
            }
        });
        for (int i = 0; i < 3000 && !streaming; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(streaming);
        auto acted = std::async(std::launch::async, [&] { test.act(client); });
        // Run in another thread so that the wait can be given a limit. The fake never ends its
        // answer by itself, and a call made here directly could block the whole program.
        const bool ended = acted.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!ended) giveUp = true;
        EXPECT_TRUE(ended) << "waited for the answer's own end";
        acted.get();
        EXPECT_EQ(answer.get(), "cancelled");
        EXPECT_FALSE(client.loadedModel());
        // The remembered load must go as well as the loaded model, otherwise the client would
        // still hold on to a model that the caller has given up.
        EXPECT_FALSE(client.rememberedLoad());
        EXPECT_EQ(client.state().kind, test.stateAfter);
        EXPECT_EQ(client.crashCount(), 0);
        std::ifstream in(log);
        std::vector<std::string> ops;
        for (std::string line; std::getline(in, line);) ops.push_back(line);
        // The exact list shows that one cancel is sent, and that unload or shutdown follows it
        // rather than overtaking it. The "hello" comes from the start that load() brought about.
        EXPECT_EQ(ops, (std::vector<std::string>{"hello", "load", "generate", "cancel", test.finalOp}));
        // Stops the helper that the unload case left running. In the other case it is a second
        // shutdown, which must do no harm; it comes after the record was read, so it cannot alter
        // the list.
        client.shutdown();
    }
}

}  // namespace
