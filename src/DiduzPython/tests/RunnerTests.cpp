#include <arpa/inet.h>
#include <fcntl.h>
#include <mqueue.h>
#include <netinet/in.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "DiduzPython/FontCache.hpp"
#include "DiduzPython/PythonAudit.hpp"
#include "DiduzPython/PythonDiscovery.hpp"
#include "DiduzPython/PythonRunner.hpp"
#include "DiduzPython/PythonHost.hpp"
#include "DiduzPython/Sandbox.hpp"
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

PythonRunResult runScript(const std::string& code, const PythonRunOptions& options,
                          const std::string& launcher = Sandbox::defaultLauncher) {
    PythonRunner runner(systemPython());
    runner.setLauncher(launcher);
    auto result = runner.run(code, options);
    result.discard();
    return result;
}

bool sandboxWorks() { return !Sandbox::unavailabilityReason(); }

// The ways a restricted or unrestricted run is confined here, each with the launcher that gives it: the
// sandbox's namespaces, and Landlock alone (a launcher that fails as bubblewrap does without namespaces).
struct RunMode {
    const char* name;
    bool restricted;
    std::string launcher;
};
const RunMode runModes[] = {{"unrestricted", false, Sandbox::defaultLauncher},
                            {"restricted in namespaces", true, Sandbox::defaultLauncher},
                            {"restricted by Landlock alone", true, "/usr/bin/false"}};

// Whether the mode can run here; prints why not.
bool available(const RunMode& mode) {
    if (!mode.restricted) return true;
    auto problem = Sandbox::unavailabilityReason(mode.launcher);
    if (problem) std::cout << "[ SKIPPED  ] " << mode.name << ": " << *problem << "\n";
    return !problem;
}

// The processes whose command line names `text` (a run folder: the keeper, the sandbox and the interpreter
// with everything it forked all name it).
std::vector<pid_t> processesNaming(const std::string& text) {
    std::vector<pid_t> out;
    for (auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.empty() || name[0] < '1' || name[0] > '9') continue;
        // Read at once: a stream answers a process that ends meanwhile with an exception.
        std::string line(1 << 16, '\0');
        const int fd = ::open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        const auto n = fd < 0 ? 0 : ::read(fd, line.data(), line.size());
        if (fd >= 0) ::close(fd);
        line.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        if (line.find(text) != std::string::npos) out.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return out;
}

// The run folder whose script holds `token`.
std::optional<std::filesystem::path> runFolderWith(const std::string& token) {
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ec)) {
        if (!entry.path().filename().string().starts_with(runFolderPrefix)) continue;
        for (auto& file : std::filesystem::directory_iterator(entry.path() / "script", ec))
            if (TestSupport::readText(file.path()).find(token) != std::string::npos) return entry.path();
    }
    return std::nullopt;
}

// Runs this very test again as the user nobody, when this one runs as root; says why it cannot otherwise.
void againAsAnotherUser(const std::string& test) {
    if (::geteuid() != 0) return;
    if (::access("/usr/bin/setpriv", X_OK) != 0) {
        std::cout << "[ SKIPPED  ] as another user: setpriv is not installed\n";
        return;
    }
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string as = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups -- ";
    if (std::system((as + "/usr/bin/test -x '" + self + "'").c_str()) != 0) {
        std::cout << "[ SKIPPED  ] as another user: the user nobody cannot start " << self << "\n";
        return;
    }
    // The test's own temporary folder belongs to root; the other user makes its run folders in /tmp.
    FILE* p = ::popen((as + "/usr/bin/env TMPDIR=/tmp '" + self + "' --gtest_filter=" + test + " 2>&1").c_str(), "r");
    std::string out;
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    const int status = ::pclose(p);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    for (std::size_t at = out.find("[ SKIPPED  ]"); at != std::string::npos; at = out.find("[ SKIPPED  ]", at + 1))
        std::cout << "[ AS NOBODY] " << out.substr(at, out.find('\n', at) - at) << "\n";
    std::cout << "[ AS NOBODY] " << test << (status == 0 ? " passed" : " failed") << "\n";
}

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
    // Outside a namespace of its own the kernel counts every task of the user: the run's 64 come on top.
    EXPECT_GT(result.appliedLimits.at("RLIMIT_NPROC"), 64);
    EXPECT_EQ(result.codeHash.size(), 64u);
}

TEST(PythonRunner, ScriptErrorsCarryTypeMessageAndLine) {
    // The traceback starts at the script and shows none of the runner's own frames, in chained
    // exceptions neither.
    struct Case {
        const char* code;
        const char* type;
        std::int64_t line;
        const char* traceback;
    } cases[] = {
        {"x = 1\ny = (\n", "SyntaxError", 2, "  File \"script.py\", line 2\n"},
        {"a = 1\n\nraise ValueError('bad value')\n", "ValueError", 3,
         "Traceback (most recent call last):\n  File \"script.py\", line 3, in <module>\n"},
        {"def f():\n    return 1 / 0\nf()\n", "ZeroDivisionError", 2,
         "Traceback (most recent call last):\n  File \"script.py\", line 3, in <module>\n"},
        {"import zelk\nzelk.write('A1', [[1, 2], [3]])\n", "ZelkError", 2,
         "Traceback (most recent call last):\n  File \"script.py\", line 2, in <module>\n"},
        {"import zelk\ntry:\n    zelk.read_range('A1')\nexcept zelk.ZelkError:\n    raise KeyError('k')\n",
         "KeyError", 5, "Traceback (most recent call last):\n  File \"script.py\", line 3, in <module>\n"},
    };
    for (const auto& c : cases) {
        auto result = runScript(c.code, unrestricted());
        ASSERT_TRUE(result.error) << c.code;
        EXPECT_FALSE(result.succeeded());
        EXPECT_EQ(result.error->type, c.type) << c.code;
        EXPECT_EQ(result.error->line, c.line) << c.code;
        EXPECT_TRUE(result.writes.empty()) << c.code;
        EXPECT_TRUE(result.error->traceback.starts_with(c.traceback)) << result.error->traceback;
        EXPECT_EQ(result.error->traceback.find("runner.py"), std::string::npos) << result.error->traceback;
        EXPECT_NE(result.error->traceback.find(std::string(c.type)), std::string::npos)
            << result.error->traceback;
    }
    // exit(3) is no error of the script: the run ends with that status.
    auto exited = runScript("import sys\nsys.exit(3)\n", unrestricted());
    EXPECT_FALSE(exited.error);
    EXPECT_EQ(exited.exitStatus, 3);
    EXPECT_FALSE(exited.succeeded());
    EXPECT_TRUE(runScript("import sys\nsys.exit(0)\n", unrestricted()).succeeded());
}

// A script killed by a signal is said to be, in every mode (the sandbox hands the signal on as the status
// 128 + N); a script that exits with such a status itself keeps its exit.
TEST(PythonRunner, AScriptKilledByASignalIsReportedAsSuch) {
    for (const auto& mode : runModes) {
        if (!available(mode)) continue;
        auto options = unrestricted();
        options.restricted = mode.restricted;
        auto killed = runScript("import os, signal\nos.kill(os.getpid(), signal.SIGKILL)\n", options, mode.launcher);
        EXPECT_EQ(killed.terminationSignal, std::optional<std::int32_t>(9)) << mode.name;
        EXPECT_EQ(killed.exitStatus, 137) << mode.name;
        ASSERT_TRUE(killed.error) << mode.name;
        EXPECT_EQ(killed.error->type, "Signal") << mode.name;
        EXPECT_EQ(killed.error->message, "Python was terminated by signal 9.") << mode.name;
        auto exited = runScript("import sys\nsys.exit(137)\n", options, mode.launcher);
        EXPECT_EQ(exited.terminationSignal, std::nullopt) << mode.name;
        EXPECT_EQ(exited.exitStatus, 137) << mode.name;
        EXPECT_FALSE(exited.error) << mode.name;
    }
}

TEST(PythonRunner, LimitsStopTheRunWithTheirReason) {
    TestSupport::TempDir support("zelk-python-audit");
    auto timeout = unrestricted();
    timeout.timeout = 0.5;
    timeout.supportFolder = support.path;
    auto timed = runScript("while True: pass\n", timeout);
    EXPECT_TRUE(timed.timedOut);
    EXPECT_FALSE(timed.succeeded());
    // The audit log says how each run ended, in words.
    auto raised = unrestricted();
    raised.supportFolder = support.path;
    runScript("a = 1\nraise ValueError('bad')\n", raised);
    runScript("import sys\nsys.exit(3)\n", raised);
    const auto entries = PythonAuditLog(support.path).recent(3);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].detail, "exit status 3");
    EXPECT_EQ(entries[0].outcome, PythonAuditEntry::Outcome::error);
    EXPECT_EQ(entries[1].detail, "the script raised an exception (line 2)");
    EXPECT_EQ(entries[2].detail, "time limit exceeded");
    EXPECT_EQ(entries[2].outcome, PythonAuditEntry::Outcome::timeout);

    auto output = unrestricted();
    output.maxOutputBytes = 1000;
    auto chatty = runScript("for i in range(10000): print('line', i)\n", output);
    EXPECT_TRUE(chatty.outputTruncated);
    EXPECT_LE(chatty.stdoutText.size(), 1000u);

    auto memory = unrestricted();
    memory.maxMemoryBytes = 256u << 20;
    auto hungry = runScript("block = bytearray(1 << 30)\nimport time\ntime.sleep(30)\n", memory);
    EXPECT_TRUE(hungry.memoryLimitExceeded);
    ASSERT_TRUE(hungry.error);
    EXPECT_EQ(hungry.error->type, "MemoryLimitExceeded");

    auto cpu = unrestricted();
    cpu.cpuSeconds = 1;
    auto busy = runScript("while True: pass\n", cpu);
    EXPECT_TRUE(busy.cpuLimitExceeded);
    ASSERT_TRUE(busy.error);
    EXPECT_EQ(busy.error->type, "CPULimitExceeded");
    EXPECT_EQ(busy.error->message, "The script used more than 1 s of CPU time and was stopped.");
    cpu.supportFolder = support.path;
    runScript("while True: pass\n", cpu);
    const auto last = PythonAuditLog(support.path).recent(1);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].detail, "CPU limit exceeded");
    EXPECT_EQ(last[0].outcome, PythonAuditEntry::Outcome::error) << "a CPU limit ends as an error";
}

TEST(PythonRunner, TheOutputLimitCountsBothStreamsTogetherAndNoticesOnce) {
    struct Case {
        std::size_t out, err, kept;
        bool truncated;
    };
    // Exactly the limit is kept whole without a notice; past it, however many times either stream goes
    // over, the run keeps the limit and the notice comes once.
    const Case cases[] = {{600, 600, 1024, true},
                          {512, 512, 1024, false},
                          {1024, 1024, 1024, true},
                          {2000, 0, 1024, true},
                          {0, 5000, 1024, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.out) + " + " + std::to_string(c.err));
        auto options = unrestricted();
        options.maxOutputBytes = 1024;
        // Each stream written in several pieces, flushed, so that the limit is met chunk by chunk.
        const std::string code = "import sys\nfor n, s in ((" + std::to_string(c.out) + ", sys.stdout), (" +
                                 std::to_string(c.err) +
                                 ", sys.stderr)):\n"
                                 "    for i in range(0, n, 200):\n"
                                 "        s.write('x' * min(200, n - i)); s.flush()\n";
        std::string streamed;
        int notices = 0;
        PythonRunner runner(systemPython());
        auto result = runner.run(code, options, {}, nullptr, [&](PythonStream, std::string_view text) {
            if (text.find("[output truncated: more than 1024 bytes]") != std::string_view::npos)
                ++notices;
            else
                streamed.append(text);
        });
        result.discard();
        EXPECT_TRUE(result.succeeded());
        EXPECT_EQ(result.stdoutText.size() + result.stderrText.size(), c.kept);
        EXPECT_EQ(streamed.size(), c.kept);
        EXPECT_EQ(result.outputTruncated, c.truncated);
        EXPECT_EQ(notices, c.truncated ? 1 : 0);
        // The notice reaches the callback only: the kept output is the script's own.
        EXPECT_EQ(result.stderrText.find("output truncated"), std::string::npos);
    }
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

    // What a stopped script printed without flushing is kept: the stop comes once the script has printed.
    auto printed = dir / "printed";
    std::stop_source afterPrint;
    std::jthread watcher([&](std::stop_token own) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!own.stop_requested() && !std::filesystem::exists(printed) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        afterPrint.request_stop();
    });
    auto kept = runner.run("import time\nprint('printed before the stop')\nopen(" + nlohmann::json(printed.string()).dump() +
                               ", 'w').close()\ntime.sleep(60)\n",
                           unrestricted(), afterPrint.get_token());
    kept.discard();
    EXPECT_TRUE(kept.cancelled);
    EXPECT_NE(kept.stdoutText.find("printed before the stop"), std::string::npos) << kept.stdoutText;
}

// An interpreter is judged when it is started, not when it was found: one that every user may change by
// then, or whose folder they may, or that another user took over, is refused and never runs; a sticky folder
// such as /tmp is no reason.
TEST(PythonRunner, AnInterpreterMadeUnsafeAfterItWasFoundIsNeverStarted) {
    struct Case {
        const char* name;
        std::function<bool(const std::filesystem::path& program)> change;  // false: cannot be made here
        const char* reason;                                                // empty: it starts
    };
    const Case cases[] = {
        {"writable by every user", [](auto& p) { return ::chmod(p.c_str(), 0777) == 0; }, " can be modified by every user"},
        {"in a folder every user may change", [](auto& p) { return ::chmod(p.parent_path().c_str(), 0777) == 0; },
         " can be modified by every user"},
        {"owned by another user", [](auto& p) { return ::geteuid() == 0 && ::chown(p.c_str(), 65534, 65534) == 0; },
         " belongs to another user"},
        {"in a sticky folder", [](auto& p) { return ::chmod(p.parent_path().c_str(), 01777) == 0; }, ""},
    };
    for (const auto& c : cases) {
        TempDir dir("zelk-python-unsafe");
        const auto program = dir / "bin" / "python3", marker = dir / "started";
        std::filesystem::create_directories(program.parent_path());
        TestSupport::writeText(program, "#!/bin/sh\necho yes > '" + marker.string() + "'\n");
        ::chmod(program.c_str(), 0755);
        PythonInterpreter found = systemPython();
        found.path = found.executable = program.string();
        PythonRunner runner(found);
        if (!c.change(program)) {
            std::cout << "[ SKIPPED  ] " << c.name << ": cannot be arranged by this user\n";
            continue;
        }
        auto options = unrestricted();
        options.supportFolder = dir.path;
        try {
            auto result = runner.run("print(1)\n", options);
            result.discard();
            EXPECT_STREQ(c.reason, "") << c.name << ": started";
            EXPECT_TRUE(std::filesystem::exists(marker)) << c.name;
        } catch (const PythonRunError& e) {
            ASSERT_STRNE(c.reason, "") << c.name << ": " << e.what();
            EXPECT_EQ(e.kind(), PythonRunError::Kind::interpreterUnsafe) << c.name;
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.name << ": " << e.what();
            EXPECT_TRUE(std::string(e.what()).starts_with("Python was not started, because it is not safe to run: ")) << e.what();
            EXPECT_FALSE(std::filesystem::exists(marker)) << c.name << ": the interpreter ran";
            // The refusal is in the audit log like any run.
            EXPECT_EQ(PythonAuditLog(dir.path).recent(10).size(), 1u) << c.name;
        }
        ::chmod(program.parent_path().c_str(), 0755);
    }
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

// Without the sandbox program, Landlock confines the run where the kernel has it; where it has not either,
// the run is refused and says why.
TEST(PythonRunner, RestrictedRunWithoutTheSandboxRunsUnderLandlockOrIsRefused) {
    PythonRunner runner(systemPython());
    runner.setLauncher("/nonexistent/bwrap");
    const bool landlock = Sandbox::confinementHelper() && ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1) >= 1 &&
                          (::geteuid() != 0 || Sandbox::processGroupBase());
    try {
        auto result = runner.run("print(1)\n", PythonRunOptions{});
        result.discard();
        EXPECT_TRUE(landlock) << "a restricted run went ahead without its sandbox";
        EXPECT_EQ(Sandbox::mode("/nonexistent/bwrap"), Sandbox::Mode::landlock);
        EXPECT_EQ(result.stdoutText, "1\n") << result.stderrText;
    } catch (const PythonRunError& e) {
        EXPECT_FALSE(landlock) << e.what();
        EXPECT_EQ(e.kind(), PythonRunError::Kind::sandboxUnavailable);
        EXPECT_TRUE(std::string(e.what()).starts_with("Restricted mode is unavailable, so the script was not run: "))
            << e.what();
    }
}

// In both modes: the sandbox's namespaces, and Landlock alone where the sandbox cannot make them (its
// launcher failing as bubblewrap does when user namespaces are switched off).
TEST(PythonRunner, RestrictedScriptCannotReachFilesNetworkOrProcessesOutside) {
    TempDir outside("zelk-python-outside"), inputs("zelk-python-inputs");
    TestSupport::writeText(outside / "secret.txt", "secret");
    TestSupport::writeText(inputs / "input.txt", "input");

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
        "attempt('input', lambda: open(" + q(inputs / "input.txt") + ").read())\n"
        "attempt('run folder', lambda: open('made.txt', 'w').write('x'))\n"
        "attempt('read', lambda: open(" + q(outside / "secret.txt") + ").read())\n"
        "attempt('list', lambda: os.listdir(" + q(outside.path) + "))\n"
        "attempt('home', lambda: os.listdir(" + q(std::filesystem::path(getenv("HOME") ? getenv("HOME") : "/root")) + "))\n"
        "attempt('write', lambda: open(" + q(outside / "planted.txt") + ", 'w').write('x'))\n"
        "attempt('connect', lambda: socket.create_connection(('127.0.0.1', " + std::to_string(port) + "), 2))\n"
        "attempt('signal', lambda: os.kill(" + std::to_string(::getpid()) + ", 0))\n"
        "import subprocess\n"
        "attempt('start', lambda: subprocess.run(['/usr/bin/true'], check=True))\n";
    // Starting another program is refused by the confinement helper where the kernel has Landlock.
    const bool landlock = Sandbox::confinementHelper() && ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1) >= 1;
    const std::string start = landlock ? "start failed\n" : "start succeeded\n";
    for (const std::string launcher : {Sandbox::defaultLauncher, "/usr/bin/false"}) {
        if (auto problem = Sandbox::unavailabilityReason(launcher)) {
            std::cout << "[ SKIPPED  ] with " << launcher << ": " << *problem << "\n";
            continue;
        }
        const bool alone = Sandbox::mode(launcher) == Sandbox::Mode::landlock;
        EXPECT_EQ(alone, launcher != Sandbox::defaultLauncher);
        for (bool network : {false, true}) {
            auto options = PythonRunOptions{};
            options.timeout = 20;
            options.allowNetwork = network;
            options.readablePaths = {inputs.path};
            auto result = runScript(code, options, launcher);
            EXPECT_TRUE(result.succeeded()) << result.stderrText;
            // A run that allows the network reaches it, loopback included; files and processes stay out of reach.
            EXPECT_EQ(result.stdoutText, "input succeeded\nrun folder succeeded\nread failed\nlist failed\nhome failed\n"
                                         "write failed\nconnect " + std::string(network ? "succeeded" : "failed") +
                                             "\nsignal failed\n" + (alone ? "start failed\n" : start))
                << (network ? "with the network" : "without the network") << (alone ? ", Landlock alone" : "");
            EXPECT_EQ(result.stderrText, "");
            EXPECT_TRUE(result.warnings.empty());
        }
    }
    EXPECT_FALSE(std::filesystem::exists(outside / "planted.txt"));
    ::close(listener);
}

// A daemon that detached itself (a child that called setsid() and lost its parent) still belongs to the
// run: Stop ends it, and so does the end of the script.
TEST(PythonRunner, StopAndTheScriptsEndEndTheWholeUnrestrictedTree) {
    ASSERT_TRUE(Sandbox::confinementHelper());
    TempDir shared("zelk-python-tree");
    const auto beats = nlohmann::json((shared / "beat").string()).dump();
    const std::string daemon =
        "import os, time\n"
        "if os.fork() == 0:\n"
        "    os.setsid()\n"
        "    if os.fork() == 0:\n"
        "        while True:\n"
        "            with open(" + beats + ", 'a') as f: f.write('.')\n"
        "            time.sleep(0.05)\n"
        "    os._exit(0)\n";
    const auto stillBeating = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto size = std::filesystem::file_size(shared / "beat");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return std::filesystem::file_size(shared / "beat") != size;
    };
    for (const bool stopped : {true, false}) {
        std::filesystem::remove(shared / "beat");
        std::stop_source stop;
        std::jthread user([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            if (stopped) stop.request_stop();
        });
        PythonRunner runner(systemPython());
        auto result = runner.run(daemon + (stopped ? "time.sleep(30)\n" : "time.sleep(0.5)\n"), unrestricted(), stop.get_token());
        result.discard();
        EXPECT_EQ(result.cancelled, stopped);
        ASSERT_TRUE(std::filesystem::exists(shared / "beat")) << result.stderrText;
        EXPECT_FALSE(stillBeating()) << (stopped ? "after Stop" : "after the script ended");
    }
}

// When the process that owns a run dies without a word (killed, crashed), nothing of the run stays: the
// keeper sees its caller's pipe end, ends the tree (a daemon that left its session included) and removes
// the run folder, in every mode.
TEST(PythonRunner, AKilledOwnerLeavesNoProcessOfItsRunBehind) {
    ASSERT_TRUE(Sandbox::confinementHelper());
    int index = 0;
    for (const auto& mode : runModes) {
        if (!available(mode)) continue;
        const std::string token = "owner-" + std::to_string(::getpid()) + "-" + std::to_string(index++);
        const std::string code = "# " + token + "\n"
                                 "import os, time\n"
                                 "if os.fork() == 0:\n"
                                 "    os.setsid()\n"
                                 "    if os.fork() == 0:\n"
                                 "        time.sleep(60)\n"
                                 "    os._exit(0)\n"
                                 "time.sleep(0.3)\n"
                                 "open('ready', 'w').close()\n"
                                 "time.sleep(60)\n";
        // The owner: a process that runs the script as the application's worker does.
        const pid_t owner = ::fork();
        ASSERT_GE(owner, 0);
        if (owner == 0) {
            PythonRunner runner(systemPython());
            runner.setLauncher(mode.launcher);
            PythonRunOptions options;
            options.restricted = mode.restricted;
            options.timeout = 60;
            try {
                runner.run(code, options);
            } catch (...) {
            }
            ::_exit(0);
        }
        std::optional<std::filesystem::path> folder;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until && !(folder && std::filesystem::exists(*folder / "ready"))) {
            if (!folder) folder = runFolderWith(token);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(folder && std::filesystem::exists(*folder / "ready")) << mode.name << ": the script did not start";
        EXPECT_GE(processesNaming(folder->string()).size(), 3u) << mode.name << ": the keeper, the script and its daemon";
        // A start meanwhile leaves the group of this live run alone.
        const auto base = Sandbox::processGroupBase();
        const auto groupsOfOwner = [&] {
            std::vector<std::string> out;
            for (auto& entry : std::filesystem::directory_iterator(*base))
                if (entry.path().filename().string().starts_with("zelk-python-" + std::to_string(owner) + "."))
                    out.push_back(entry.path().filename().string());
            return out;
        };
        if (base && mode.restricted) {
            sweepStaleProcessGroups();
            EXPECT_EQ(groupsOfOwner().size(), 1u) << mode.name << ": the group of a live run went";
        }

        ::kill(owner, SIGKILL);
        ::waitpid(owner, nullptr, 0);
        const auto killed = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - killed < std::chrono::seconds(2) &&
               (!processesNaming(folder->string()).empty() || std::filesystem::exists(*folder)))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto left = processesNaming(folder->string());
        EXPECT_TRUE(left.empty()) << mode.name << ": " << left.size() << " processes of the run were left 2 s after its owner died";
        EXPECT_FALSE(std::filesystem::exists(*folder)) << mode.name << ": the run folder stayed";
        for (pid_t p : left) ::kill(p, SIGKILL);
        std::error_code ignored;
        std::filesystem::remove_all(*folder, ignored);
        // As root the run's process group stayed behind with its dead owner; the next start removes it (or
        // that of another test process starting a run meanwhile did).
        if (base && mode.restricted) {
            EXPECT_LE(groupsOfOwner().size(), 1u) << mode.name;
            for (int i = 0; i < 100 && !groupsOfOwner().empty(); ++i) {
                sweepStaleProcessGroups();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_TRUE(groupsOfOwner().empty()) << mode.name << ": the process group of the run stayed";
        }
    }
}

// A restricted script reaches no IPC object of the host, System V's or POSIX message queues (which would
// outlive the run, sit outside its memory limit, and be shared with the user's other programs): Landlock
// alone makes none, the sandbox gives the run an IPC namespace of its own. In both modes, as root and as
// another user.
TEST(PythonRunner, RestrictedScriptsReachNoIPCObjectOfTheHost) {
    // A segment and a queue another program of the same user made, which the script must not see.
    const int other = ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    ASSERT_GE(other, 0);
    const std::string queue = "/zelk-test-queue-" + std::to_string(::getpid());
    const std::string runQueue = "/zelk-run-queue-" + std::to_string(::getpid());
    const mqd_t held = ::mq_open(queue.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600, nullptr);
    ASSERT_NE(held, static_cast<mqd_t>(-1));
    const std::string code =
        "import ctypes, os\n"
        "libc = ctypes.CDLL(None, use_errno=True)\n"
        "libc.shmat.restype = ctypes.c_void_p\n"
        "def report(what, ok):\n"
        "    print(what, 'succeeded' if ok else 'failed')\n"
        "shm = libc.shmget(0, 64 << 20, 0o1000 | 0o600)\n"
        "report('shmget', shm >= 0)\n"
        "if shm >= 0: libc.shmctl(shm, 0, None)\n"
        "sem = libc.semget(0, 1, 0o1000 | 0o600)\n"
        "report('semget', sem >= 0)\n"
        "if sem >= 0: libc.semctl(sem, 0, 0)\n"
        "msg = libc.msgget(0, 0o1000 | 0o600)\n"
        "report('msgget', msg >= 0)\n"
        "if msg >= 0: libc.msgctl(msg, 0, None)\n"
        "at = libc.shmat(" + std::to_string(other) + ", None, 0)\n"
        "report('shmat', at not in (None, ctypes.c_void_p(-1).value))\n"
        "buffer = ctypes.create_string_buffer(512)\n"
        "report('shmctl', libc.shmctl(" + std::to_string(other) + ", 2, buffer) == 0)\n"
        // A queue left open and linked at the end, as a script that forgets it would leave it.
        "q = libc.mq_open(b'" + runQueue + "', os.O_CREAT | os.O_RDWR, 0o600, None)\n"
        "report('mq_open', q >= 0)\n"
        "if q >= 0: report('mq_send', libc.mq_send(q, b'x', 1, 0) == 0)\n"
        "report('mq_unlink', libc.mq_unlink(b'" + queue + "') == 0)\n";
    for (const auto& mode : runModes) {
        if (!mode.restricted || !available(mode)) continue;
        PythonRunOptions options;
        options.timeout = 20;
        auto result = runScript(code, options, mode.launcher);
        EXPECT_TRUE(result.succeeded()) << mode.name << ": " << result.stderrText;
        // In namespaces the objects belong to the run's own IPC namespace and end with it; alone, none is made.
        // (A queue in the namespace is the kernel's Landlock to allow or not: its files lie outside the rules.)
        const bool alone = mode.launcher != Sandbox::defaultLauncher;
        const std::string made = alone ? "failed" : "succeeded";
        const std::string queues = alone || result.stdoutText.find("mq_open failed") != std::string::npos
                                       ? "mq_open failed\n"
                                       : "mq_open succeeded\nmq_send succeeded\n";
        EXPECT_EQ(result.stdoutText, "shmget " + made + "\nsemget " + made + "\nmsgget " + made +
                                         "\nshmat failed\nshmctl failed\n" + queues + "mq_unlink failed\n")
            << mode.name << (::geteuid() == 0 ? " as root" : " as another user");
        // Nothing of the run stays in the host's namespace.
        const mqd_t left = ::mq_open(runQueue.c_str(), O_RDONLY);
        EXPECT_EQ(left, static_cast<mqd_t>(-1)) << mode.name << ": the run's queue outlived it";
        if (left != static_cast<mqd_t>(-1)) {
            ::mq_close(left);
            ::mq_unlink(runQueue.c_str());
        }
    }
    // The segment of the other program was never attached, and its queue is still there.
    struct shmid_ds info {};
    EXPECT_EQ(::shmctl(other, IPC_STAT, &info), 0);
    EXPECT_EQ(info.shm_nattch, 0u) << "the segment of another program was attached";
    ::shmctl(other, IPC_RMID, nullptr);
    const mqd_t still = ::mq_open(queue.c_str(), O_RDONLY);
    EXPECT_NE(still, static_cast<mqd_t>(-1)) << "the queue of another program was removed";
    if (still != static_cast<mqd_t>(-1)) ::mq_close(still);
    ::mq_close(held);
    ::mq_unlink(queue.c_str());
    againAsAnotherUser("PythonRunner.RestrictedScriptsReachNoIPCObjectOfTheHost");
}

// A restricted run starts the interpreter and no other program: not the loader by name (which could map
// any readable file as a program), a shell, curl, a program the script copied into its run folder or into
// an anonymous file, nor the interpreter again. In the sandbox nothing on a writable mount can be mapped as
// program code either. In both modes, as root and as another user.
TEST(PythonRunner, RestrictedScriptsStartNoOtherProgram) {
    const std::string code =
        "import mmap, os, shutil, sys\n"
        "loader = '/lib64/ld-linux-x86-64.so.2' if os.path.exists('/lib64/ld-linux-x86-64.so.2') else '/lib/ld-linux-aarch64.so.1'\n"
        "shutil.copy('/usr/bin/id', 'copy')\n"
        "os.chmod('copy', 0o755)\n"
        "def started(*tries):\n"
        "    pid = os.fork()\n"
        "    if pid == 0:\n"
        "        os.dup2(os.open(os.devnull, os.O_WRONLY), 1)\n"
        "        for start in tries:\n"
        "            try: start()\n"
        "            except OSError: pass\n"
        "        os._exit(99)\n"
        "    return os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]) != 99\n"
        "def report(what, ok):\n"
        "    print(what, 'started' if ok else 'refused')\n"
        "report('loader', started(lambda: os.execv(loader, [loader, '/usr/bin/id'])))\n"
        "report('shell', started(lambda: os.execv('/bin/sh', ['sh', '-c', 'exit 0'])))\n"
        "report('curl', started(lambda: os.execv('/usr/bin/curl', ['curl', '--version'])))\n"
        "copy = os.path.abspath('copy')\n"
        "report('copy', started(lambda: os.execv(copy, ['copy'])))\n"
        "report('copy through the loader', started(lambda: os.execv(loader, [loader, copy])))\n"
        "report('interpreter', started(lambda: os.execv(sys.executable, [sys.executable, '-I', '-c', 'pass'])))\n"
        "def memfd():\n"
        "    fd = os.memfd_create('copy')\n"
        "    with open('/usr/bin/id', 'rb') as f: os.write(fd, f.read())\n"
        "    return fd\n"
        "try: fd = memfd()\n"
        "except OSError: fd = None\n"
        "report('anonymous copy', fd is not None and started(lambda: os.execv('/proc/self/fd/%d' % fd, ['id']),\n"
        "                                                   lambda: os.execve(fd, ['id'], {})))\n"
        "with open(copy, 'rb') as f:\n"
        "    try: mapped = mmap.mmap(f.fileno(), 4096, prot=mmap.PROT_READ | mmap.PROT_EXEC) is not None\n"
        "    except OSError: mapped = False\n"
        "print('mapped copy', mapped)\n";
    for (const auto& mode : runModes) {
        if (!mode.restricted || !available(mode)) continue;
        PythonRunOptions options;
        options.timeout = 20;
        auto result = runScript(code, options, mode.launcher);
        EXPECT_TRUE(result.succeeded()) << mode.name << ": " << result.stderrText;
        // Landlock alone rules the run's places out for starting programs, not for mapping a file's code (the
        // mount is the host's): what the script maps itself stays its own process.
        auto out = result.stdoutText;
        if (mode.launcher != Sandbox::defaultLauncher) out = out.substr(0, out.find("mapped copy "));
        EXPECT_EQ(out, std::string("loader refused\nshell refused\ncurl refused\ncopy refused\n"
                                   "copy through the loader refused\ninterpreter refused\nanonymous copy refused\n") +
                           (mode.launcher == Sandbox::defaultLauncher ? "mapped copy False\n" : ""))
            << mode.name << (::geteuid() == 0 ? " as root" : " as another user");
    }
    againAsAnotherUser("PythonRunner.RestrictedScriptsStartNoOtherProgram");
}

// The memory limit holds for the processes of a run together, each of which stays below it.
TEST(PythonRunner, TheMemoryLimitHoldsForTheWholeTree) {
    auto options = unrestricted();
    options.maxMemoryBytes = 256u << 20;
    const auto started = std::chrono::steady_clock::now();
    auto result = runScript(
        "import os, time\n"
        "for _ in range(3):\n"
        "    if os.fork() == 0:\n"
        "        block = bytearray(150 << 20)\n"
        "        time.sleep(30)\n"
        "        os._exit(0)\n"
        "time.sleep(30)\n",
        options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_TRUE(result.memoryLimitExceeded);
    EXPECT_FALSE(result.succeeded());
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->type, "MemoryLimitExceeded");
    EXPECT_EQ(result.error->message, "The script's processes used more than 256 MB of memory together and were stopped.");
}

// Each run works in a folder of its own in the temporary folder: the prefix and a new UUID in upper case,
// for its owner alone.
TEST(PythonRunner, RunFolderIsNamedByANewUuidAndOwnerOnly) {
    const std::string script =
        "import os, stat\n"
        "folder = os.path.dirname(os.environ['HOME'])\n"
        "print(os.path.dirname(folder))\n"
        "print(os.path.basename(folder))\n"
        "print(oct(stat.S_IMODE(os.stat(folder).st_mode)))\n";
    std::vector<std::string> names;
    for (int k = 0; k < 2; ++k) {
        auto result = runScript(script, unrestricted());
        ASSERT_TRUE(result.succeeded()) << result.stderrText;
        std::istringstream lines(result.stdoutText);
        std::string base, name, mode;
        std::getline(lines, base);
        std::getline(lines, name);
        std::getline(lines, mode);
        EXPECT_EQ(std::filesystem::path(base), std::filesystem::temp_directory_path().lexically_normal());
        ASSERT_TRUE(name.starts_with("zelk-python-")) << name;
        const std::string id = name.substr(std::string("zelk-python-").size());
        EXPECT_TRUE(std::regex_match(
            id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
            << name;
        EXPECT_EQ(mode, "0o700");
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(base) / name)) << "removed after the run";
        names.push_back(name);
    }
    EXPECT_NE(names[0], names[1]);
}

// Sets an entry's own times (a link's, not its target's) to `ago` before now.
void setAge(const std::filesystem::path& entry, std::chrono::seconds ago) {
    const auto when = std::chrono::system_clock::now() - ago;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    const timespec t{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    const timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, entry.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << entry;
}

// The sweep removes this program's entries of both prefixes, folders and files alike, once older than the
// age, takes a link away without touching what it points to, and leaves younger entries and other names.
TEST(PythonRunner, TheSweepRemovesOldRunAndFontListEntriesOfEveryKind) {
    TempDir base("zelk-sweep"), elsewhere("zelk-sweep-target");
    TestSupport::writeText(elsewhere / "keep.txt", "kept");
    const struct {
        const char* name;
        char kind;  // 'd' folder (with a file inside), 'f' file, 'l' link to a folder elsewhere
        long hoursAgo;
        bool removed;
    } cases[] = {{"zelk-python-run-old", 'd', 48, true},   {"zelk-fontlist-old", 'd', 48, true},
                 {"zelk-python-old-file", 'f', 48, true},  {"zelk-fontlist-old-file", 'f', 48, true},
                 {"zelk-python-old-link", 'l', 48, true},  {"zelk-python-run-new", 'd', 0, false},
                 {"zelk-fontlist-new-file", 'f', 23, false}, {"zelk-other-old", 'd', 48, false},
                 {"notes-old.txt", 'f', 48, false}};
    for (const auto& c : cases) {
        const auto entry = base / c.name;
        if (c.kind == 'd') {
            std::filesystem::create_directory(entry);
            TestSupport::writeText(entry / "config.json", "{}");
        } else if (c.kind == 'f') {
            TestSupport::writeText(entry, "x");
        } else {
            std::filesystem::create_directory_symlink(elsewhere.path, entry);
        }
        setAge(entry, std::chrono::hours(c.hoursAgo));
    }
    EXPECT_EQ(sweepStaleRunFolders(base.path, std::chrono::hours(24)), 5u);
    for (const auto& c : cases) {
        const bool left = std::filesystem::symlink_status(base / c.name).type() != std::filesystem::file_type::not_found;
        EXPECT_EQ(left, !c.removed) << c.name;
    }
    EXPECT_EQ(TestSupport::readText(elsewhere / "keep.txt"), "kept");
}

TEST(PythonRunner, RunFoldersLeftBehindAreSweptAndRunsEndAtQuit) {
    TempDir fresh("zelk-python-fresh");
    const auto old =
        std::filesystem::temp_directory_path() / ("zelk-python-old-" + std::to_string(::getpid()));
    std::filesystem::create_directories(old / "home");
    std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() - std::chrono::hours(30));
    EXPECT_GE(sweepStaleRunFolders(), 1u);
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(fresh.path));

    PythonRunner runner(systemPython());
    std::optional<PythonRunResult> result;
    std::jthread run([&] { result = runner.run("import time\ntime.sleep(30)\n", unrestricted()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(stopAllRuns(std::chrono::seconds(10)));
    run.join();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->cancelled);
    result->discard();
}

// The process groups that runs as root leave when their owner is killed go at the next start, and only
// those: a group whose owner still runs (told by its start time, not only its number) or that still holds
// a process stays, and so does one whose name tells no owner, unless it is an earlier version's group that
// has stayed empty a long time.
TEST(PythonRunner, OnlyEmptyProcessGroupsOfEndedOwnersAreSwept) {
    const auto hierarchy = Sandbox::processGroupBase();
    if (!hierarchy) GTEST_SKIP() << "runs as root with a pids control group only";
    // A group of the test's own, which the sweeps of other processes starting runs at the same time never see.
    const auto base = std::optional(*hierarchy / ("zelk-sweep-test-" + std::to_string(::getpid())));
    ASSERT_TRUE(std::filesystem::create_directory(*base));
    // Field 22 of the stat line: the 20th after the name.
    const auto startTime = [](pid_t pid) {
        auto text = TestSupport::readText("/proc/" + std::to_string(pid) + "/stat");
        std::istringstream line(text.substr(text.rfind(')') + 1));
        std::vector<std::string> fields{std::istream_iterator<std::string>(line), std::istream_iterator<std::string>()};
        return fields.at(19);
    };
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t live = ::fork();
    if (live == 0) {
        char byte;
        ::close(gate[1]);
        if (::read(gate[0], &byte, 1) < 0) ::_exit(1);
        ::_exit(0);
    }
    ::close(gate[0]);
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);

    const std::string tag = std::to_string(::getpid());
    const std::string liveOwner = std::to_string(live) + "." + startTime(live);
    struct Case {
        std::string name;
        bool holdsProcess;
        bool stays;
    } cases[] = {
        {std::to_string(ended) + ".1.ended-" + tag, false, false},
        {liveOwner + ".live-" + tag, false, true},
        {std::to_string(live) + ".1.reused-" + tag, false, false},
        {std::to_string(ended) + ".1.busy-" + tag, true, true},
        {"0f1e2d3c-unowned-" + tag, false, true},
        // Of an earlier version, which named no owner: just made, and empty for hours.
        {"0F1E2D3C-0000-4000-8000-" + std::string(12 - std::min<std::size_t>(tag.size(), 12), '0') + tag.substr(0, 12), false, true},
        {"0F1E2D3C-1111-4000-8000-" + std::string(12 - std::min<std::size_t>(tag.size(), 12), '0') + tag.substr(0, 12), false, false},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(std::filesystem::create_directory(*base / ("zelk-python-" + c.name))) << c.name;
        if (c.holdsProcess) TestSupport::writeText(*base / ("zelk-python-" + c.name) / "cgroup.procs", std::to_string(live) + "\n");
    }
    std::filesystem::last_write_time(*base / ("zelk-python-" + cases[6].name),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    EXPECT_EQ(sweepStaleProcessGroups(*base), 3u);
    for (auto& c : cases) EXPECT_EQ(std::filesystem::exists(*base / ("zelk-python-" + c.name)), c.stays) << c.name;

    ::close(gate[1]);
    ::waitpid(live, nullptr, 0);
    for (auto& c : cases)
        for (int i = 0; i < 100 && ::rmdir((*base / ("zelk-python-" + c.name)).c_str()) != 0 && errno == EBUSY; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::rmdir(base->c_str());
}

// The process limit of a restricted run holds for root too: a pids control group holds it where the
// system offers one; elsewhere a restricted run as root is refused with the reason.
TEST(PythonRunner, TheProcessLimitHoldsWhenRunningAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs as root only";
    if (!Sandbox::processGroupBase()) {
        const auto reason = Sandbox::unavailabilityReason();
        ASSERT_TRUE(reason);
        EXPECT_NE(reason->find("runs as root"), std::string::npos) << *reason;
        EXPECT_THROW(runScript("print(1)\n", PythonRunOptions{}), PythonRunError);
        return;
    }
    // The sandbox's namespaces, and Landlock alone (a launcher that cannot make them).
    for (const std::string launcher : {Sandbox::defaultLauncher, "/usr/bin/false"}) {
        if (Sandbox::unavailabilityReason(launcher)) continue;
        PythonRunOptions options;
        options.timeout = 30;
        auto result = runScript(
            "import os, time\n"
            "n = 0\n"
            "try:\n"
            "    for _ in range(300):\n"
            "        if os.fork() == 0:\n"
            "            time.sleep(3)\n"
            "            os._exit(0)\n"
            "        n += 1\n"
            "except OSError:\n"
            "    pass\n"
            "print(n)\n",
            options, launcher);
        ASSERT_FALSE(result.stdoutText.empty()) << result.stderrText;
        EXPECT_LT(std::stoi(result.stdoutText), 64) << "the run and its children stay within 64 processes with " << launcher;
    }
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

namespace {

// A workbook of one sheet "Data": A1:B3 holds a header, dates in column A and numbers with an error in B.
struct FakeHost final : PythonHost {
    PythonRangeData readRange(const std::optional<std::string>& sheet, const std::string& a1) override {
        if (sheet && *sheet != "Data") throw PythonHostError("There is no sheet named \u201C" + *sheet + "\u201D.");
        if (a1 == "big") {
            PythonRangeData big{"Data", "A1:A1000000", false, {}, {}};
            big.rows.assign(1'000'000, {PythonCell{0.25}});
            return big;
        }
        PythonRangeData d{"Data", "A1:B3", false, {0}, {}};
        d.rows = {{PythonCell{std::string("when")}, PythonCell{std::string("amount")}},
                  {PythonCell{45292.0}, PythonCell{1.5}},
                  {PythonCell{45293.5}, PythonCell{PythonCell::Error{"#DIV/0!"}}}};
        return d;
    }
    std::string activeSheetName() override { return "Data"; }
    std::vector<std::string> sheetNames() override { return {"Data", "Other"}; }
    std::string selectionA1() override { return "B2"; }
    std::string usedRange(const std::optional<std::string>&) override { return "A1:B3"; }
};

PythonRunResult runWithHost(const std::string& code, PythonRunOptions options) {
    FakeHost host;
    PythonRunner runner(systemPython());
    auto result = runner.run(code, options, {}, &host);
    result.discard();
    return result;
}

}  // namespace

TEST(PythonRunner, ScriptsReadTheWorkbookAndSendWritesTablesAndFiguresOverTheBridge) {
    auto result = runWithHost(
        "import datetime, zelk\n"
        "rows = zelk.read_range('A1:B3')\n"
        "print(rows[1][0].isoformat(), rows[2][0].isoformat(), rows[2][1], type(rows[2][1]).__name__)\n"
        "print(zelk.sheets(), zelk.active_diduz(), zelk.selection()['a1'], zelk.used_range())\n"
        "try:\n"
        "    zelk.read_range('A1', diduz='Nope')\n"
        "except zelk.ZelkError as e:\n"
        "    print(e)\n"
        "zelk.write('D1', [[datetime.date(2024, 1, 2), 3]])\n"
        "zelk.write('E1', [[i] for i in range(100000)])\n"
        "zelk.show([[1, 'a'], [2, 'b']], name='small')\n"
        "import matplotlib.pyplot as plt\n"
        "plt.plot([1, 2, 3])\n"
        "plt.title('Line')\n",
        unrestricted());
    ASSERT_TRUE(result.succeeded()) << result.stderrText << (result.error ? result.error->message : "");
    EXPECT_EQ(result.stdoutText,
              "2024-01-01T00:00:00 2024-01-02T12:00:00 #DIV/0! CellError\n"
              "['Data', 'Other'] Data B2 A1:B3\n"
              "There is no sheet named \u201CNope\u201D.\n");
    ASSERT_EQ(result.writes.size(), 2u);
    EXPECT_EQ(result.writes[0].rows[0][0], PythonCell{45293.0});
    EXPECT_EQ(result.writes[0].formats, (std::vector<PythonFormatHint>{{0, 0, 0, 0, "yyyy-mm-dd"}}));
    EXPECT_EQ(result.writes[1].rows.size(), 100'000u);  // sent in parts, kept as one block
    ASSERT_EQ(result.tables.size(), 1u);
    EXPECT_EQ(result.tables[0].rows[1], (std::vector<std::string>{"2", "b"}));
    ASSERT_EQ(result.figureBytes.size(), 1u);
    EXPECT_EQ(result.figureTitles[0], "Line");
    EXPECT_EQ(result.figureBytes[0].substr(1, 3), "PNG");
}

// Figures come back only as plain PNG files of one link: each case writes its file, announces it over the
// bridge as zelk.figure does and may then change it before the run ends.
TEST(PythonRunner, OnlyPlainPngFiguresOfASingleLinkComeBack) {
    struct Case {
        const char* name;
        const char* afterAnnouncing;  // Python run once the file holds the signature and `tail`
        const char* tail;
        bool kept;
    };
    const Case cases[] = {
        {"nine.png", "", "x", true},
        {"eight.png", "", "", false},
        {"linked.png", "os.link(p, p + '.again')", "x", false},
        {"swapped.png", "os.remove(p); os.symlink(os.path.join(folder, 'nine.png'), p)", "x", false},
        {"gif.png", "open(p, 'wb').write(b'GIF89a......')", "x", false},
    };
    std::string code =
        "import os, zelk\n"
        "folder, announce = zelk.figure.__globals__['figure_dir'], zelk.figure.__globals__['_request']\n";
    for (const auto& c : cases)
        code += std::string("p = os.path.join(folder, '") + c.name + "')\n" +
                "open(p, 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + b'" + c.tail + "')\n" +
                "announce('figure', path=p, title='" + c.name + "')\n" + c.afterAnnouncing + "\n";
    auto result = runWithHost(code, unrestricted());
    ASSERT_TRUE(result.succeeded()) << result.stderrText << (result.error ? result.error->message : "");
    std::vector<std::string> kept, expected;
    for (const auto& c : cases)
        if (c.kept) expected.push_back(c.name);
    for (std::size_t i = 0; i < result.figureTitles.size(); ++i) {
        kept.push_back(result.figureTitles[i]);
        EXPECT_TRUE(isPNG(result.figureBytes[i]));
    }
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(result.warnings.size(), std::size(cases) - expected.size());
}

// The first plotting run keeps matplotlib's font list in the support folder, even one that does not exist
// yet, so that later runs get it copied in instead of scanning the system's fonts.
TEST(PythonRunner, PlottingRunsKeepTheFontListInTheSupportFolder) {
    auto found = PythonDiscovery::probe("/usr/bin/python3");
    if (!found || !found->has("matplotlib")) GTEST_SKIP() << "matplotlib is not installed";
    if (!sandboxWorks()) GTEST_SKIP() << *Sandbox::unavailabilityReason();
    TestSupport::TempDir temp{"zelk-fonts"};
    auto options = unrestricted();
    options.supportFolder = temp.path / "support";
    PythonRunner runner(*found);
    auto result = runner.run("import matplotlib.pyplot as plt\nplt.plot([1, 2])\n", options);
    result.discard();
    ASSERT_TRUE(result.succeeded()) << result.stderrText;
    const auto list = FontCache::stored(*options.supportFolder, *found);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->first.starts_with("fontlist-v"));
    struct stat st{};
    ASSERT_EQ(::stat(options.supportFolder->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A build of the font list removes the folders of the earlier cache layout, without following a link out
// of the cache folder; the lists of other interpreters stay. The build may fail (matplotlib need not be
// installed here): the attempt alone is what removes them.
TEST(PythonRunner, AFontListBuildRemovesTheEarlierLayoutsFoldersOnly) {
    TestSupport::TempDir temp{"zelk-fonts"};
    const auto cache = temp.path / "support" / "python" / "cache";
    const auto outside = temp.path / "outside";
    std::filesystem::create_directories(cache / "restricted");
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(cache / "trusted-0123456789abcdef01234567");
    TestSupport::writeText(cache / "restricted" / "fontlist-v330.json", "{}");
    TestSupport::writeText(outside / "keep.json", "{}");
    TestSupport::writeText(cache / "trusted-0123456789abcdef01234567" / "fontlist-v330.json", "{}");
    std::filesystem::create_directory_symlink(outside, cache / "unrestricted");
    auto interpreter = systemPython();
    interpreter.packages["matplotlib"] = "0-test";
    auto options = unrestricted();
    options.supportFolder = temp.path / "support";
    PythonRunner runner(interpreter);
    auto result = runner.run("print('no plt. here')\n", options);
    result.discard();
    EXPECT_TRUE(result.succeeded()) << result.stderrText;
    EXPECT_FALSE(std::filesystem::exists(cache / "restricted"));
    EXPECT_FALSE(std::filesystem::is_symlink(cache / "unrestricted"));
    EXPECT_TRUE(std::filesystem::exists(outside / "keep.json")) << "the link was followed";
    EXPECT_TRUE(std::filesystem::exists(cache / "trusted-0123456789abcdef01234567" / "fontlist-v330.json"));
}

TEST(PythonRunner, OversizedOrFloodingBridgeTrafficStopsTheRun) {
    auto options = unrestricted();
    auto line = runWithHost("import os\nos.write(4, b'{' + b' ' * (17 << 20) + b'}\\n')\nimport time\ntime.sleep(30)\n", options);
    EXPECT_TRUE(line.bridgeLimitExceeded);
    ASSERT_TRUE(line.error);
    EXPECT_EQ(line.error->message,
              "The script sent a single message larger than 16 MB to Zelk Vedur and was stopped. Write large data in several pieces.");
    EXPECT_LT(line.duration, 20);

    options.maxBridgeBytes = 2 << 20;
    options.maxMessageBytes = 1 << 20;
    auto flood = runWithHost("import zelk\nfor i in range(100):\n    zelk.write('A1', [[1.0] * 1000] * 20)\n", options);
    EXPECT_TRUE(flood.bridgeLimitExceeded);
    EXPECT_EQ(flood.error->message, "The script sent more than 2 MB to Zelk Vedur in one run and was stopped.");
    EXPECT_TRUE(flood.writes.empty() || !flood.succeeded());

    auto reads = runWithHost("import zelk\nrows = zelk.read_range('big')\nprint(len(rows), sum(r[0] for r in rows))\n", unrestricted());
    EXPECT_EQ(reads.stdoutText, "1000000 250000.0\n") << reads.stderrText;
}

// A stop by the time limit or by the user sends the script SIGTERM once and gives it the grace: its own
// handler runs and has time to write, in every mode (the sandbox around a restricted script passes no
// signal on, so the stop must reach the script itself). What still runs after the grace (the script, and a
// daemon of it that ignores SIGTERM) is killed. A stop at a bridge limit kills at once: no handler runs.
TEST(PythonRunner, AStopGivesTheScriptsOwnTermHandlerItsGraceAndALimitKillsAtOnce) {
    ASSERT_TRUE(Sandbox::confinementHelper());
    enum class Stop { timeout, cancel, bridge };
    for (const auto& mode : runModes) {
        if (!available(mode)) continue;
        for (const Stop stop : {Stop::timeout, Stop::cancel, Stop::bridge}) {
            const std::string name = std::string(mode.name) +
                                     (stop == Stop::timeout ? ", time-out" : stop == Stop::cancel ? ", cancel" : ", bridge limit");
            TempDir shared("zelk-python-term");
            const auto path = [&](const char* file) { return nlohmann::json((shared / file).string()).dump(); };
            std::string code = "import os, signal, time\n"
                               "def ended(*_):\n"
                               "    time.sleep(0.3)\n"
                               "    with open(" + path("term") + ", 'a') as f: f.write('TERM\\n')\n"
                               "signal.signal(signal.SIGTERM, ended)\n"
                               // The daemon says when it has left the handler behind: a stop before that
                               // would run the inherited handler in it too.
                               "settled, said = os.pipe()\n"
                               "if os.fork() == 0:\n"
                               "    signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                               "    os.setsid()\n"
                               "    os.write(said, b'.')\n"
                               "    time.sleep(60)\n"
                               "    os._exit(0)\n"
                               "os.read(settled, 1)\n"
                               "open(" + path("ready") + ", 'w').close()\n";
            if (stop == Stop::bridge) code += "os.write(4, b'{' + b' ' * (17 << 20) + b'}\\n')\n";
            code += "time.sleep(60)\n";

            PythonRunOptions options;
            options.restricted = mode.restricted;
            options.writablePaths = {shared.path};
            // Long enough for the interpreter to start and install its handler on a busy machine.
            options.timeout = stop == Stop::timeout ? 10 : 60;
            options.terminationGrace = 1.5;
            std::stop_source user;
            std::jthread canceller([&](std::stop_token own) {
                if (stop != Stop::cancel) return;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!own.stop_requested() && !std::filesystem::exists(shared / "ready") && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                user.request_stop();
            });
            PythonRunner runner(systemPython());
            runner.setLauncher(mode.launcher);
            auto result = runner.run(code, options, user.get_token());
            canceller.request_stop();
            ASSERT_TRUE(result.runDirectory) << name;
            const auto left = processesNaming(result.runDirectory->string());
            result.discard();

            EXPECT_TRUE(std::filesystem::exists(shared / "ready")) << name << ": " << result.stderrText;
            EXPECT_EQ(result.timedOut, stop == Stop::timeout) << name;
            EXPECT_EQ(result.cancelled, stop == Stop::cancel) << name;
            EXPECT_EQ(result.bridgeLimitExceeded, stop == Stop::bridge) << name;
            const auto term = std::filesystem::exists(shared / "term") ? TestSupport::readText(shared / "term") : "";
            EXPECT_EQ(term, stop == Stop::bridge ? "" : "TERM\n") << name;
            EXPECT_TRUE(left.empty()) << name << ": " << left.size() << " processes of the run outlived it";
            for (pid_t p : left) ::kill(p, SIGKILL);
        }
    }
}
