#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "TestSupport/TempDir.hpp"
#include "Platform/Process/ProcessRunner.hpp"
#include "Platform/Process/Subprocess.hpp"

using namespace Platform;
using namespace std::chrono_literals;

namespace {

ProcessOptions shell(const std::string& script) {
    ProcessOptions o;
    o.executable = "/bin/sh";
    o.arguments = {"-c", script};
    return o;
}

std::set<std::string> lines(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.insert(line);
    return out;
}

// The tests that leave a grandchild behind make this process its subreaper: when the child dies, the
// grandchild becomes ours, and reaping it proves it is gone and tells how it ended (a zombie would still
// answer kill(pid, 0)). Gives the terminating signal, 0 for a normal exit, or -1 when it is still alive
// after ten seconds.
int reapAdopted(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        if (r < 0 && errno != EINTR) return -2;  // not our child: the test set-up is wrong
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

// Whether any process of the group still runs. Zombies do not count: whoever adopted an orphan (this
// process, once it is a subreaper, or an init that does not reap) may not have collected it yet.
bool groupLives(pid_t pgid) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        auto close = line.rfind(')');  // the command name may hold spaces and parentheses
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        char state = 0;
        long ppid = 0, group = 0;
        fields >> state >> ppid >> group;
        if (group == pgid && state != 'Z' && state != 'X') return true;
    }
    return false;
}

// Whether every member of the group has died: a killed process ends when the kernel next runs it, which a
// busy machine may do a while after the signal, so this waits for that state (10 s at most).
bool groupGone(pid_t pgid) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (groupLives(pgid)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct TempFolder : TestSupport::TempDir {
    TempFolder() : TestSupport::TempDir("zelk-process") {}
};

}  // namespace

TEST(ProcessRunner, InputRoundTripsThroughStandardStreams) {
    ProcessOptions cat;
    cat.executable = "/bin/cat";
    auto small = runProcess(cat, "hello\nworld\n");
    EXPECT_EQ(small.out, "hello\nworld\n");
    EXPECT_EQ(small.exit.status(), 0);
    EXPECT_FALSE(small.exit.signal);

    // Far beyond a pipe's buffer in both directions at once: input and output must be served together.
    std::string big;
    for (int i = 0; big.size() < (4u << 20); ++i) big += std::to_string(i) + "\n";
    auto large = runProcess(cat, big);
    EXPECT_EQ(large.out.size(), big.size());
    EXPECT_TRUE(large.out == big);

    ProcessOptions both = shell("echo out; echo err >&2");
    auto split = runProcess(both);
    EXPECT_EQ(split.out, "out\n");
    EXPECT_EQ(split.err, "err\n");
    both.stderrMode = StderrMode::toStdout;
    auto merged = runProcess(both);
    EXPECT_EQ(merged.out, "out\nerr\n");
    EXPECT_EQ(merged.err, "");
}

TEST(ProcessRunner, EnvironmentIsExactlyTheGivenOne) {
    ProcessOptions env;
    env.executable = "/usr/bin/env";
    EXPECT_EQ(runProcess(env).out, "");

    env.environment = {{"ALPHA", "1"}, {"BETA", "two words"}, {"EMPTY", ""}};
    EXPECT_EQ(lines(runProcess(env).out), (std::set<std::string>{"ALPHA=1", "BETA=two words", "EMPTY="}));

    ASSERT_EQ(::setenv("ZELK_PROCESS_TEST", "parent", 1), 0);
    env.environment = {{"ZELK_PROCESS_TEST", "child"}};
    auto isolated = lines(runProcess(env).out);
    EXPECT_EQ(isolated, (std::set<std::string>{"ZELK_PROCESS_TEST=child"}));
    env.inheritEnvironment = true;
    ASSERT_EQ(::setenv("ZELK_PROCESS_OTHER", "kept", 1), 0);
    auto inherited = lines(runProcess(env).out);
    EXPECT_TRUE(inherited.contains("ZELK_PROCESS_TEST=child"));
    EXPECT_FALSE(inherited.contains("ZELK_PROCESS_TEST=parent"));
    EXPECT_TRUE(inherited.contains("ZELK_PROCESS_OTHER=kept"));
    ::unsetenv("ZELK_PROCESS_TEST");
    ::unsetenv("ZELK_PROCESS_OTHER");
}

TEST(ProcessRunner, ExitCodesAndSignals) {
    struct Case {
        const char* script;
        int exitCode;
        std::optional<int> signal;
        int status;
    } cases[] = {
        {"exit 0", 0, std::nullopt, 0},
        {"exit 3", 3, std::nullopt, 3},
        {"exit 255", 255, std::nullopt, 255},
        {"kill -TERM $$", 0, SIGTERM, 128 + SIGTERM},
        {"kill -KILL $$", 0, SIGKILL, 137},
    };
    for (const auto& c : cases) {
        auto r = runProcess(shell(c.script));
        EXPECT_EQ(r.exit.exitCode, c.exitCode) << c.script;
        EXPECT_EQ(r.exit.signal, c.signal) << c.script;
        EXPECT_EQ(r.exit.status(), c.status) << c.script;
        EXPECT_FALSE(r.exit.timedOut) << c.script;
        EXPECT_FALSE(r.exit.stopped) << c.script;
    }
}

TEST(ProcessRunner, StartFailuresNameTheCauseAndLeaveNothingRunning) {
    TempFolder temp;
    auto plainFile = temp.path / "not-a-program";
    { std::ofstream(plainFile) << "#!/bin/sh\necho hi\n"; }
    ::chmod(plainFile.c_str(), 0644);

    auto withProgram = [](std::string program) {
        ProcessOptions o;
        o.executable = std::move(program);
        return o;
    };
    auto inFolder = [](std::string folder) {
        ProcessOptions o;
        o.executable = "/bin/true";
        o.workingDirectory = std::move(folder);
        return o;
    };
    ProcessOptions badName = withProgram("/bin/true");
    badName.environment = {{"A=B", "1"}};
    ProcessOptions nulArgument = withProgram("/bin/echo");
    nulArgument.arguments = {"ok", std::string("a\0b", 3)};

    struct Case {
        const char* name;
        ProcessOptions options;
        std::string message;
        int errorNumber;
    } cases[] = {
        {"missing program", withProgram("/no/such/program"), "posix_spawn /no/such/program: No such file or directory",
         ENOENT},
        {"not executable", withProgram(plainFile.string()), "posix_spawn " + plainFile.string() + ": Permission denied",
         EACCES},
        {"a folder", withProgram(temp.path.string()), "posix_spawn " + temp.path.string() + ": Permission denied",
         EACCES},
        {"missing folder", inFolder("/no/such/folder"), "chdir /no/such/folder: No such file or directory", ENOENT},
        {"folder is a file", inFolder(plainFile.string()), "chdir " + plainFile.string() + ": Not a directory",
         ENOTDIR},
        {"no program", withProgram(""), "No program was given to start.", EINVAL},
        {"bad variable name", badName, "\"A=B\" is not a valid environment variable name.", EINVAL},
        {"NUL in an argument", nulArgument, "Argument 2 of /bin/echo contains a NUL byte.", EINVAL},
    };
    for (const auto& c : cases) {
        try {
            runProcess(c.options);
            ADD_FAILURE() << c.name << ": started";
        } catch (const ProcessError& e) {
            EXPECT_EQ(std::string(e.message()), c.message) << c.name;
            EXPECT_EQ(e.errorNumber(), c.errorNumber) << c.name;
        }
    }
    // No child of this process is left over, reaped or not (unless an earlier test in this process made it
    // a subreaper, which brings adopted orphans).
    int subreaper = 0;
    ASSERT_EQ(::prctl(PR_GET_CHILD_SUBREAPER, &subreaper), 0);
    if (subreaper == 0) {
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
}

TEST(ProcessRunner, RunsInTheWorkingFolderWithOnlyTheStandardDescriptors) {
    TempFolder temp;
    ProcessOptions pwd;
    pwd.executable = "/bin/pwd";
    pwd.workingDirectory = temp.path;
    EXPECT_EQ(runProcess(pwd).out, std::filesystem::canonical(temp.path).string() + "\n");

    // A descriptor this process opened without close-on-exec still does not reach the child.
    int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    // ls lists the shell's descriptors (a glob in the shell would see its own directory handle); the
    // trailing command keeps the shell from replacing itself with ls.
    auto fds = runProcess(shell("ls /proc/$$/fd; exit 0"));
    ::close(leaky);
    EXPECT_EQ(fds.out, "0\n1\n2\n");

    ProcessOptions quiet = shell("ls -l /proc/$$/fd; exit 0");
    quiet.stdinMode = StdinMode::null;
    quiet.stderrMode = StderrMode::null;
    auto nulls = runProcess(quiet);
    EXPECT_NE(nulls.out.find("0 -> /dev/null"), std::string::npos) << nulls.out;
    EXPECT_NE(nulls.out.find("2 -> /dev/null"), std::string::npos) << nulls.out;
    ProcessOptions hidden = shell("echo hidden");
    hidden.stdoutMode = StdoutMode::null;
    auto none = runProcess(hidden);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.exit.status(), 0);
    EXPECT_THROW(runProcess(quiet, "input for a null stream"), ProcessError);
}

TEST(ProcessRunner, OutputBeyondTheLimitIsDroppedWhileTheProgramRunsOn) {
    OutputLimits limits;
    limits.maxStdoutBytes = 1000;
    limits.maxStderrBytes = 4;
    auto over = runProcess(shell("head -c 300000 /dev/zero; echo tail >&2"), {}, limits);
    EXPECT_EQ(over.exit.status(), 0);  // never blocked on a full pipe
    EXPECT_EQ(over.out, std::string(1000, '\0'));
    EXPECT_TRUE(over.outTruncated);
    EXPECT_EQ(over.err, "tail");
    EXPECT_TRUE(over.errTruncated);

    auto exact = runProcess(shell("head -c 1000 /dev/zero"), {}, limits);
    EXPECT_EQ(exact.out.size(), 1000u);
    EXPECT_FALSE(exact.outTruncated);
}

TEST(ProcessRunner, AProgramThatReadsNoInputDoesNotRaiseSigpipe) {
    ProcessOptions t;
    t.executable = "/bin/true";
    auto r = runProcess(t, std::string(8u << 20, 'x'));  // SIGPIPE would end this test process
    EXPECT_EQ(r.exit.status(), 0);
}

TEST(ProcessRunner, TimeOutKillsTheWholeProcessGroup) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // Both the shell and its background job ignore SIGTERM, so only the SIGKILL after the grace ends them.
    ProcessOptions o = shell("trap '' TERM; sleep 1000 & echo $!; wait");
    o.timeout = 200ms;
    o.terminationGrace = 100ms;
    auto r = runProcess(o);
    EXPECT_TRUE(r.exit.timedOut);
    EXPECT_TRUE(r.exit.stopped);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.exit.signal, SIGKILL);
    EXPECT_EQ(r.exit.status(), 137);
    pid_t grandchild = std::atoi(r.out.c_str());
    ASSERT_GT(grandchild, 0) << r.out;
    EXPECT_EQ(reapAdopted(grandchild), SIGKILL);
}

TEST(ProcessRunner, ABackgroundJobDoesNotOutliveItsProgram) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Subprocess::Handlers h;
    std::string out;
    h.onStdout = [&](std::string_view c) { out.append(c); };
    Subprocess p(shell("sleep 1000 & echo $!"), h);  // the job holds the output pipe open
    auto exit = p.wait();
    EXPECT_EQ(exit.status(), 0);
    EXPECT_FALSE(exit.stopped);
    pid_t job = std::atoi(out.c_str());
    ASSERT_GT(job, 0) << out;
    EXPECT_EQ(reapAdopted(job), SIGKILL);
    EXPECT_TRUE(groupGone(p.pid()));
}

TEST(ProcessRunner, CancellationStopsTheGroup) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ProcessOptions o = shell("trap '' TERM; sleep 1000 & echo $!; wait");
    o.terminationGrace = 50ms;
    std::stop_source stop;
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);  // whether before or after the start, the run ends cancelled
        stop.request_stop();
    });
    auto r = runProcess(o, {}, {}, stop.get_token());
    canceller.join();
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.exit.stopped);
    EXPECT_FALSE(r.exit.timedOut);
    EXPECT_EQ(r.exit.signal, SIGKILL);
    if (pid_t job = std::atoi(r.out.c_str()); job > 0) {
        EXPECT_EQ(reapAdopted(job), SIGKILL);
    }

    std::stop_source early;
    early.request_stop();
    auto before = runProcess(shell("sleep 1000"), {}, {}, early.get_token());
    EXPECT_TRUE(before.cancelled);
    EXPECT_TRUE(before.exit.signal.has_value());
}

TEST(Subprocess, StreamsInputAndOutputIncrementally) {
    std::mutex m;
    std::condition_variable cv;
    std::string received;
    int exits = 0;
    std::string atExit;
    Subprocess::Handlers h;
    h.onStdout = [&](std::string_view c) {
        std::lock_guard lock(m);
        received.append(c);
        cv.notify_all();
    };
    h.onExit = [&](const ProcessExit&) {
        std::lock_guard lock(m);
        ++exits;
        atExit = received;
    };
    ProcessOptions cat;
    cat.executable = "/bin/cat";
    Subprocess p(cat, h);
    EXPECT_TRUE(p.running());
    auto waitFor = [&](const std::string& text) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 10s, [&] { return received == text; });
    };
    ASSERT_TRUE(p.write("{\"id\":1}\n"));
    EXPECT_TRUE(waitFor("{\"id\":1}\n"));  // answered while the input is still open
    ASSERT_TRUE(p.write("{\"id\":2}\n"));
    EXPECT_TRUE(waitFor("{\"id\":1}\n{\"id\":2}\n"));
    p.closeStdin();
    EXPECT_FALSE(p.write("late"));
    auto exit = p.wait();
    EXPECT_EQ(exit.status(), 0);
    EXPECT_FALSE(p.running());
    std::lock_guard lock(m);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(atExit, "{\"id\":1}\n{\"id\":2}\n");  // all output came before the exit
}

TEST(Subprocess, StopEscalatesAndDestructionKillsWhatStillRuns) {
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    Subprocess::Handlers h;
    h.onStdout = [&](std::string_view) {
        std::lock_guard lock(m);
        ready = true;
        cv.notify_all();
    };
    Subprocess stubborn(shell("trap '' TERM; echo ready; sleep 1000"), h);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return ready; }));  // the trap is in place
    }
    stubborn.stop(50ms);
    auto exit = stubborn.wait();
    EXPECT_EQ(exit.signal, SIGKILL);
    EXPECT_TRUE(exit.stopped);

    Subprocess polite(shell("sleep 1000"), {});
    polite.stop(10s);
    EXPECT_EQ(polite.wait().signal, SIGTERM);  // SIGTERM was enough; no SIGKILL needed

    pid_t pid;
    {
        Subprocess abandoned(shell("sleep 1000"), {});
        pid = abandoned.pid();
        EXPECT_TRUE(abandoned.running());
    }
    EXPECT_TRUE(groupGone(pid));
    EXPECT_EQ(::kill(pid, 0), -1);  // reaped, not a zombie
}

TEST(Subprocess, AThrowingHandlerStopsTheChildAndReachesWait) {
    Subprocess::Handlers h;
    h.onStdout = [](std::string_view) { throw std::runtime_error("handler failed"); };
    Subprocess p(shell("echo x; sleep 1000"), h);
    EXPECT_THROW(
        {
            try {
                p.wait();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "handler failed");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_FALSE(p.running());
    EXPECT_TRUE(groupGone(p.pid()));
}
