#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "DiduzPython/PythonRunner.hpp"
#include "TestSupport/TempDir.hpp"

using namespace DiduzPython;
using TestSupport::TempDir;

namespace {

PythonInterpreter systemPython() {
    PythonInterpreter p;
    p.path = p.executable = "/usr/bin/python3";
    p.prefix = p.basePrefix = "/usr";
    p.version = "3";
    return p;
}

PythonRunOptions unrestricted() {
    PythonRunOptions o;
    o.restricted = false;
    o.timeout = 20;
    return o;
}

PythonRunResult runScript(const std::string& code, const PythonRunOptions& options) {
    PythonRunner runner(systemPython());
    auto result = runner.run(code, options);
    result.discard();
    return result;
}

bool sandboxWorks() { return !Sandbox::unavailabilityReason(); }

}  // namespace

TEST(PythonRunner, ScriptBuffersWritesAndReportsOutputAndLimits) {
    auto result = runScript(
        "import zelk\n"
        "print('hello')\n"
        "zelk.write('B2', [[1, 'two', True], [None, 2.5, float('nan')]], sheet='Data')\n"
        "zelk.write('A1', 42)\n",
        unrestricted());
    EXPECT_TRUE(result.succeeded()) << result.stderrText;
    EXPECT_EQ(result.stdoutText, "hello\n");
    ASSERT_EQ(result.writes.size(), 2u);
    const auto& block = result.writes[0];
    EXPECT_EQ(block.sheet, "Data");
    EXPECT_EQ(block.anchorA1, "B2");
    ASSERT_EQ(block.rows.size(), 2u);
    EXPECT_EQ(block.columnCount(), 3u);
    EXPECT_EQ(block.rows[0][0], PythonCell{1.0});
    EXPECT_EQ(block.rows[0][1], PythonCell{std::string("two")});
    EXPECT_EQ(block.rows[0][2], PythonCell{true});
    EXPECT_EQ(block.rows[1][0], PythonCell{});
    EXPECT_EQ(block.rows[1][2], (PythonCell{PythonCell::Error{"#NUM!"}}));
    EXPECT_FALSE(result.writes[1].sheet);
    EXPECT_EQ(result.appliedLimits.at("RLIMIT_CPU"), 300);
    EXPECT_EQ(result.appliedLimits.at("RLIMIT_NOFILE"), 256);
    EXPECT_EQ(result.codeHash.size(), 64u);
}

TEST(PythonRunner, ScriptErrorsCarryTypeMessageAndLine) {
    struct Case {
        const char* code;
        const char* type;
        std::int64_t line;
    } cases[] = {
        {"x = 1\ny = (\n", "SyntaxError", 2},
        {"a = 1\n\nraise ValueError('bad value')\n", "ValueError", 3},
        {"def f():\n    return 1 / 0\nf()\n", "ZeroDivisionError", 2},
        {"import zelk\nzelk.write('A1', [[1, 2], [3]])\n", "ZelkError", 2},
    };
    for (const auto& c : cases) {
        auto result = runScript(c.code, unrestricted());
        ASSERT_TRUE(result.error) << c.code;
        EXPECT_FALSE(result.succeeded());
        EXPECT_EQ(result.error->type, c.type) << c.code;
        EXPECT_EQ(result.error->line, c.line) << c.code;
        EXPECT_TRUE(result.writes.empty()) << c.code;
    }
}

TEST(PythonRunner, LimitsStopTheRunWithTheirReason) {
    auto timeout = unrestricted();
    timeout.timeout = 0.5;
    auto timed = runScript("while True: pass\n", timeout);
    EXPECT_TRUE(timed.timedOut);
    EXPECT_FALSE(timed.succeeded());

    auto output = unrestricted();
    output.maxOutputBytes = 1000;
    auto chatty = runScript("for i in range(10000): print('line', i)\n", output);
    EXPECT_TRUE(chatty.outputTruncated);
    EXPECT_LE(chatty.stdoutText.size(), 1000u);

    auto memory = unrestricted();
    memory.maxMemoryBytes = 256u << 20;
    auto hungry = runScript("block = bytearray(1 << 30)\n", memory);
    EXPECT_TRUE(hungry.memoryLimitExceeded);
    ASSERT_TRUE(hungry.error);
    EXPECT_EQ(hungry.error->type, "MemoryError");

    auto cpu = unrestricted();
    cpu.cpuSeconds = 1;
    auto busy = runScript("while True: pass\n", cpu);
    EXPECT_TRUE(busy.cpuLimitExceeded);
    ASSERT_TRUE(busy.error);
    EXPECT_EQ(busy.error->type, "CPULimitExceeded");
    EXPECT_EQ(busy.error->message, "The script used more than 1 s of CPU time and was stopped.");
}

TEST(PythonRunner, CancelBeforeTheStartRunsNothingAndCancelDuringTheRunStopsIt) {
    TempDir dir("zelk-python");
    auto marker = dir / "ran";
    std::stop_source early;
    early.request_stop();
    PythonRunner runner(systemPython());
    auto unstarted = runner.run("open(" + nlohmann::json(marker.string()).dump() + ", 'w')\n", unrestricted(), early.get_token());
    EXPECT_TRUE(unstarted.cancelled);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(unstarted.runDirectory);

    std::stop_source late;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        late.request_stop();
    });
    auto started = std::chrono::steady_clock::now();
    auto stopped = runner.run("import time\ntime.sleep(30)\n", unrestricted(), late.get_token());
    stopped.discard();
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(PythonRunner, OutputThatIsNotUtf8IsReplacedAndEnvironmentIsClean) {
    setenv("LD_PRELOAD_TEST_MARK", "x", 1);
    auto options = unrestricted();
    options.extraEnvironment = {{"ZELK_EXTRA", "yes"}, {"LD_PRELOAD", "/nope.so"}};
    auto result = runScript(
        "import os, sys\n"
        "sys.stdout.buffer.write(b'ok \\xff\\xfe end\\n')\n"
        "print(sorted(k for k in os.environ if k.startswith(('LD_', 'ZELK'))))\n",
        options);
    unsetenv("LD_PRELOAD_TEST_MARK");
    EXPECT_TRUE(result.succeeded()) << result.stderrText;
    EXPECT_EQ(result.stdoutText, "ok \xEF\xBF\xBD\xEF\xBF\xBD end\n['ZELK_EXTRA']\n");
}

TEST(PythonRunner, RestrictedRunIsRefusedWhenTheSandboxCannotStart) {
    PythonRunner runner(systemPython());
    runner.setLauncher("/nonexistent/bwrap");
    try {
        runner.run("print(1)\n", PythonRunOptions{});
        FAIL() << "a restricted run went ahead without its sandbox";
    } catch (const PythonRunError& e) {
        EXPECT_EQ(e.kind(), PythonRunError::Kind::sandboxUnavailable);
        EXPECT_EQ(std::string(e.what()),
                  "Restricted mode is unavailable, so the script was not run: the sandbox program "
                  "/nonexistent/bwrap is missing.");
    }
}

TEST(PythonRunner, RestrictedScriptCannotReachFilesNetworkOrProcessesOutside) {
    if (!sandboxWorks()) GTEST_SKIP() << *Sandbox::unavailabilityReason();
    TempDir outside("zelk-python-outside");
    TestSupport::writeText(outside / "secret.txt", "secret");

    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);

    auto q = [](const std::filesystem::path& p) { return nlohmann::json(p.string()).dump(); };
    std::string code =
        "import os, socket\n"
        "def attempt(what, action):\n"
        "    try:\n"
        "        action()\n"
        "        print(what, 'succeeded')\n"
        "    except Exception as e:\n"
        "        print(what, 'failed')\n"
        "attempt('read', lambda: open(" + q(outside / "secret.txt") + ").read())\n"
        "attempt('home', lambda: os.listdir(" + q(std::filesystem::path(getenv("HOME") ? getenv("HOME") : "/root")) + "))\n"
        "attempt('write', lambda: open(" + q(outside / "planted.txt") + ", 'w').write('x'))\n"
        "attempt('connect', lambda: socket.create_connection(('127.0.0.1', " + std::to_string(port) + "), 2))\n"
        "attempt('signal', lambda: os.kill(" + std::to_string(::getpid()) + ", 0))\n";
    for (bool network : {false, true}) {
        auto options = PythonRunOptions{};
        options.timeout = 20;
        options.allowNetwork = network;
        auto result = runScript(code, options);
        EXPECT_TRUE(result.succeeded()) << result.stderrText;
        EXPECT_EQ(result.stdoutText, "read failed\nhome failed\nwrite failed\nconnect failed\nsignal failed\n");
    }
    EXPECT_FALSE(std::filesystem::exists(outside / "planted.txt"));
    ::close(listener);
}

TEST(PythonRunner, RestrictedRunEndsEveryProcessTheScriptStarted) {
    if (!sandboxWorks()) GTEST_SKIP() << *Sandbox::unavailabilityReason();
    TempDir shared("zelk-python-shared");
    auto beat = shared / "beat";
    auto options = PythonRunOptions{};
    options.timeout = 20;
    options.writablePaths = {shared.path};
    // A double-forked daemon in a session of its own that keeps writing after the script has ended.
    auto result = runScript(
        "import os, time\n"
        "if os.fork() == 0:\n"
        "    os.setsid()\n"
        "    if os.fork() == 0:\n"
        "        while True:\n"
        "            with open(" + nlohmann::json(beat.string()).dump() + ", 'a') as f: f.write('.')\n"
        "            time.sleep(0.05)\n"
        "    os._exit(0)\n"
        "time.sleep(0.3)\n",
        options);
    EXPECT_TRUE(result.succeeded()) << result.stderrText;
    ASSERT_TRUE(std::filesystem::exists(beat));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto size = std::filesystem::file_size(beat);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(std::filesystem::file_size(beat), size);
}
