#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Process/QuickExit.hpp"

namespace {

// A child that touches `bytes` of memory, says so on a pipe and ends through exitNow(status) with the
// hand-over from 32 MB. This process is made the reaper of its descendants, so that the process the
// child hands its memory to becomes this one's child when the child ends.
struct Ended {
    std::string said;
    int status = -1;
    std::vector<int> others;  // the exit statuses of the descendants reaped after the child
};

Ended runChild(std::size_t bytes, int status) {
    EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::vector<char> memory(bytes);
        for (std::size_t i = 0; i < memory.size(); i += 4096) memory[i] = 1;
        const char text[] = "done";
        if (::write(fds[1], text, sizeof text - 1) != sizeof text - 1) std::_Exit(99);
        Platform::exitNow(status, 32ll << 20);
    }
    ::close(fds[1]);
    Ended ended;
    char buffer[64];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        EXPECT_GT(n, 0) << std::strerror(errno);
        if (n < 0) break;
        ended.said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int raw = 0;
    EXPECT_EQ(::waitpid(child, &raw, 0), child);
    if (WIFEXITED(raw)) ended.status = WEXITSTATUS(raw);
    for (pid_t other; (other = ::waitpid(-1, &raw, 0)) > 0;) ended.others.push_back(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 0), 0);
    return ended;
}

TEST(QuickExit, EndsWithItsStatusAndALargeProcessLeavesOneProcessThatEndsToo) {
    struct Case {
        std::size_t bytes;
        int status;
        std::size_t others;
    };
    for (const Case c : {Case{1 << 20, 0, 0}, Case{1 << 20, 5, 0}, Case{48 << 20, 0, 1}, Case{48 << 20, 7, 1}}) {
        const Ended ended = runChild(c.bytes, c.status);
        EXPECT_EQ(ended.said, "done") << c.bytes;
        EXPECT_EQ(ended.status, c.status) << c.bytes;
        ASSERT_EQ(ended.others.size(), c.others) << c.bytes;
        for (int other : ended.others) EXPECT_EQ(other, 0);
    }
}

}  // namespace
