// zelk-python-confine [--cgroup DIR] [--reap GRACE_MS [--launcher] [--watch FD [--remove DIR]]] [--alone [--network]] [--read PATH]...
//                     [--write PATH]... [--exec PATH]... [--chain] [--noexec PATH]... [--no-tcp] -- PROGRAM ARGS...
//
// With --cgroup it first moves itself into the control group DIR (a pids group that the caller made), so
// that PROGRAM and everything it starts are counted there.
//
// With --reap it stays as the parent of PROGRAM and the keeper of everything PROGRAM starts: as a child
// subreaper, processes orphaned in the tree (a daemon that called setsid() and lost its parent) become its
// children instead of init's, so none leaves the tree. When PROGRAM ends, or this process is asked to stop
// (SIGTERM, SIGINT, SIGHUP sent to its process group), every process of the tree that the group's signal
// did not reach is sent SIGTERM, and what still runs GRACE_MS later is frozen and killed; then it exits as
// PROGRAM did. It ends its tree before it ends itself, so a stop of its process group never leaves part of
// the tree behind.
//
// With --launcher, PROGRAM is a sandbox launcher, which would die of a stop signal and take the sandbox
// down at once without passing the signal on: it is started with SIGTERM, SIGINT and SIGHUP ignored, so
// that the stop reaches the program confined inside (this helper again, which sets them back to their
// default before it starts that program) from the keeper alone, and the program has its grace.
//
// With --watch the keeper also watches FD, the reading end of a pipe whose writing end only the caller
// holds: when the caller ends in any way (killed, crashed), the pipe reports its end and the tree is ended
// as for a stop, and then DIR (the run's folder) is removed, since no one else is left to remove it. A pipe
// rather than a parent-death signal: that signal follows the thread that started the keeper, not the
// caller's process, and a keeper started after its caller died would never get it.
//
// Restricts this process with Landlock, as far as the kernel's Landlock version allows, then executes
// PROGRAM: files and folders under a --read path may be read, under a --write path also changed, and only
// the --exec files may be started (the interpreter and its loader); with --no-tcp no TCP port may be bound
// or connected (Landlock 4), and abstract sockets and signals stay within the run (Landlock 6). Without
// Landlock in the kernel the program is executed unchanged: the sandbox around it still confines it.
// Exits 126 with a message when a rule cannot be set up, so that nothing runs less confined than asked.
//
// PROGRAM is the only program the confined run starts: Landlock must let the kernel open the loader that
// PROGRAM names (its ELF interpreter), and what the kernel may open that way a script could execute by
// name, with any readable file as the program the loader maps. So once confined, the system call filter
// refuses every execve but the one that starts PROGRAM, which carries a random value in an argument
// execve ignores; the value lives only in the filter and in this process's memory, which the execve
// replaces. With --chain (PROGRAM is a script, such as a version manager's shim, whose shell starts the
// real interpreter) the programs may start the --exec files in turn.
//
// Each --noexec PATH, a mount the sandbox made writable for the run (a bind of the run folder, a tmpfs),
// is set so that nothing on it may be executed or mapped as program code, before anything else; then every
// capability goes (those the sandbox gave for it, CAP_SYS_ADMIN and CAP_SETPCAP in its own namespaces, or
// those of the namespaces it made for it).
//
// With --alone there is no sandbox around it (the system lets it make no namespaces), so it is the whole
// confinement: Landlock is required, its own /proc folder is the only one PROGRAM may read there, every
// capability is dropped (a run as root keeps none), and a seccomp filter refuses what Landlock cannot hold
// on older kernels: creating sockets (all of them; with --network all but IPv4, IPv6 and the routing
// socket name look-ups use, so that local services such as the session bus stay out of reach), io_uring
// (which would open sockets past the filter), tracing other processes, and, where Landlock cannot scope
// signals (before version 6), every signal not sent to the run's own process group; and System V shared
// memory, semaphores and message queues and POSIX message queues, which outlive the run, sit outside its
// memory limit and are shared by every program of the user (in the sandbox they belong to the run's own
// IPC namespace).
//
// In every confined run a seccomp filter also refuses starting a program from an anonymous file: Landlock
// rules hold for files in the file-system tree, not for a memfd, so a script could copy any program into
// one and start it. memfd_create is refused unless the file is sealed against execution (MFD_NOEXEC_SEAL;
// kernels before 6.3 reject that flag, so no memfd is made there at all), and execveat is refused (with
// --chain only that of a descriptor itself, AT_EMPTY_PATH, what fexecve uses). What a chain runs stays a
// file of the tree, which the Landlock rules then judge.

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <linux/mount.h>
#include <poll.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The ruleset attribute as the newest kernels read it; older ones are given its first members only.
struct RulesetAttr {
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0;
    std::uint64_t scoped = 0;
};

constexpr std::uint64_t fsExecute = 1ULL << 0, fsWriteFile = 1ULL << 1, fsReadFile = 1ULL << 2, fsReadDir = 1ULL << 3;
constexpr std::uint64_t netBindTcp = 1ULL << 0, netConnectTcp = 1ULL << 1;
constexpr std::uint64_t scopeAbstractUnixSocket = 1ULL << 0, scopeSignal = 1ULL << 1;

// Every file-system right the kernel's Landlock version knows.
std::uint64_t allFileRights(int abi) {
    std::uint64_t rights = (1ULL << 13) - 1;  // version 1: execute .. make symlink
    if (abi >= 2) rights |= 1ULL << 13;       // refer
    if (abi >= 3) rights |= 1ULL << 14;       // truncate
    if (abi >= 5) rights |= 1ULL << 15;       // ioctl on devices
    return rights;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "zelk-python-confine: %s: %s\n", what.c_str(), std::strerror(errno));
    std::_Exit(126);
}

void allow(int ruleset, const std::string& path, std::uint64_t rights) {
    int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return;  // a folder this system does not have
        fail("cannot open " + path);
    }
    struct landlock_path_beneath_attr rule {};
    rule.parent_fd = fd;
    rule.allowed_access = rights;
    // A file takes only the rights that apply to files.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) rule.allowed_access &= fsExecute | fsWriteFile | fsReadFile | (1ULL << 14) | (1ULL << 15);
    if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) fail("cannot allow " + path);
    ::close(fd);
}

// What the program is confined to, as the options gave it.
struct Confinement {
    std::vector<std::string> readable, writable, executable, noexec;
    bool noTcp = false;
    bool alone = false;
    bool network = false;
    bool chain = false;

    bool confines() const {
        return alone || noTcp || chain || !readable.empty() || !writable.empty() || !executable.empty() || !noexec.empty();
    }
};

// Every capability goes: from the bounding set (so that no program started later regains one), the ambient
// set and the process's own sets.
void dropCapabilities() {
    for (int cap = 0; cap <= 63; ++cap)
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL && errno != EPERM) fail("cannot drop capabilities");
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    struct __user_cap_header_struct header {};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    struct __user_cap_data_struct data[2] {};
    if (::syscall(SYS_capset, &header, data) != 0) fail("cannot drop capabilities");
    // A bounding set that could not be emptied (no CAP_SETPCAP) is harmless only when nothing is left.
    if (::prctl(PR_CAPBSET_READ, CAP_SYS_ADMIN, 0, 0, 0) == 1 && ::geteuid() == 0) fail("cannot drop capabilities");
}

void writeFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) fail(std::string("cannot write ") + path);
    ::close(fd);
}

// Nothing on these mounts may run as a program, be it started or mapped by a loader. Where the sandbox's
// mount namespace belongs to the user namespace this process runs in (a run as root), the capabilities the
// sandbox gave for it do; where it belongs to one above (bubblewrap sets a normal user up in a namespace
// nested in the one that made the mounts), the change is made in namespaces of the run's own: a user
// namespace mapping the same user and group, and a copy of the mounts, which can be made stricter but never
// laxer.
void makeNotExecutable(const std::vector<std::string>& mounts) {
    struct mount_attr attr {};
    attr.attr_set = MOUNT_ATTR_NOEXEC;
    bool ownNamespaces = false;
    for (auto& path : mounts) {
        if (::syscall(SYS_mount_setattr, AT_FDCWD, path.c_str(), 0, &attr, sizeof attr) == 0 || errno == ENOENT) continue;
        if (errno != EPERM || ownNamespaces) fail("cannot make " + path + " non-executable");
        const auto uid = ::geteuid();
        const auto gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) fail("cannot make the run's mounts its own");
        writeFile("/proc/self/setgroups", "deny");
        writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n");
        writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
        ownNamespaces = true;
        if (::syscall(SYS_mount_setattr, AT_FDCWD, path.c_str(), 0, &attr, sizeof attr) != 0 && errno != ENOENT)
            fail("cannot make " + path + " non-executable");
    }
}

// Anonymous files that may still be made: only those sealed against execution (linux/memfd.h of 6.3).
constexpr scmp_datum_t memfdNoExecSeal = 0x0008U;

void installFilter(const Confinement& rules, int abi, std::uint64_t startKey) {
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx) fail("cannot set up the system call filter");
    const auto deny = [&](int call, unsigned count = 0, scmp_arg_cmp cmp = {}) {
        if (call < 0) return;  // a call this architecture does not have (ipc() on x86-64)
        const int rc = count ? seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), call, 1, cmp)
                             : seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), call, 0);
        if (rc != 0) {
            errno = -rc;
            fail("cannot set up the system call filter");
        }
    };
    // Only programs of the file-system tree may start, where Landlock judges them.
    deny(SCMP_SYS(memfd_create), 1, SCMP_A1(SCMP_CMP_MASKED_EQ, memfdNoExecSeal, 0));
    if (rules.chain) {
        deny(SCMP_SYS(execveat), 1, SCMP_A4(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));
    } else {
        // The start of PROGRAM alone carries the key (in execve's unused fourth argument).
        deny(SCMP_SYS(execve), 1, SCMP_A3(SCMP_CMP_NE, static_cast<scmp_datum_t>(startKey)));
        deny(SCMP_SYS(execveat));
    }
    if (rules.alone) {
        if (!rules.network) {
            deny(SCMP_SYS(socket));
        } else {
            // Every family but AF_INET (2), AF_INET6 (10) and AF_NETLINK (16), as ranges the filter can compare.
            deny(SCMP_SYS(socket), 1, SCMP_A0(SCMP_CMP_LT, AF_INET));
            for (int family = AF_INET + 1; family < 64; ++family)
                if (family != AF_INET6 && family != AF_NETLINK) deny(SCMP_SYS(socket), 1, SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(family)));
            deny(SCMP_SYS(socket), 1, SCMP_A0(SCMP_CMP_GE, 64));
        }
        for (int call : {SCMP_SYS(io_uring_setup), SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev)})
            deny(call);
        // System V IPC and POSIX message queues: the host's, shared by the user's programs and kept after
        // the run.
        for (int call : {SCMP_SYS(shmget), SCMP_SYS(shmat), SCMP_SYS(shmdt), SCMP_SYS(shmctl), SCMP_SYS(semget),
                         SCMP_SYS(semop), SCMP_SYS(semtimedop), SCMP_SYS(semctl), SCMP_SYS(msgget), SCMP_SYS(msgsnd),
                         SCMP_SYS(msgrcv), SCMP_SYS(msgctl), SCMP_SYS(ipc), SCMP_SYS(mq_open), SCMP_SYS(mq_unlink),
                         SCMP_SYS(mq_timedsend), SCMP_SYS(mq_timedreceive), SCMP_SYS(mq_notify),
                         SCMP_SYS(mq_getsetattr)})
            deny(call);
        if (abi < 6) {
            // kill(0, ...) reaches the run's own process group; any other target may be outside the run.
            deny(SCMP_SYS(kill), 1, SCMP_A0(SCMP_CMP_NE, 0));
            for (int call : {SCMP_SYS(tkill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo),
                             SCMP_SYS(pidfd_send_signal)})
                deny(call);
        }
    }
    const int rc = seccomp_load(ctx);
    seccomp_release(ctx);
    if (rc != 0) {
        errno = -rc;
        fail("cannot load the system call filter");
    }
}

// Restricts this process as the options say; called in the process that then executes the program.
// Answers the key its start must carry past the filter, or none when no filter holds it.
std::optional<std::uint64_t> confine(const Confinement& rules) {
    if (!rules.confines()) return std::nullopt;
    if (!rules.noexec.empty()) {
        makeNotExecutable(rules.noexec);
        dropCapabilities();  // those that served the line above
    }
    const int abi = static_cast<int>(::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION));
    if (abi < 1) {
        if (!rules.alone) return std::nullopt;  // the sandbox around it confines the program, which may start any of its programs
        fail("the kernel offers no Landlock");
    }
    RulesetAttr attr;
    attr.handledAccessFs = allFileRights(abi);
    std::size_t size = sizeof(std::uint64_t);
    if (abi >= 4 && (rules.noTcp || (rules.alone && !rules.network))) {
        attr.handledAccessNet = netBindTcp | netConnectTcp;
        size = 2 * sizeof(std::uint64_t);
    }
    if (abi >= 6) {
        attr.scoped = scopeAbstractUnixSocket | scopeSignal;
        size = sizeof attr;
    }
    int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    if (ruleset < 0) fail("cannot create the Landlock rules");
    for (auto& p : rules.readable) allow(ruleset, p, fsReadFile | fsReadDir);
    for (auto& p : rules.writable) allow(ruleset, p, allFileRights(abi) & ~fsExecute);
    for (auto& p : rules.executable) allow(ruleset, p, fsExecute | fsReadFile);
    // The host's /proc shows every process of the user: only this process's own folder is opened.
    if (rules.alone) allow(ruleset, "/proc/self", fsReadFile | fsReadDir);
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) fail("cannot drop privileges");
    if (rules.alone) dropCapabilities();
    if (::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) fail("cannot restrict itself");
    ::close(ruleset);
    std::uint64_t key = 0;
    if (::getrandom(&key, sizeof key, 0) != static_cast<ssize_t>(sizeof key)) fail("cannot make the start's key");
    installFilter(rules, abi, key);
    return key;
}

// Confines this process and becomes the program.
[[noreturn]] void start(char** command, const Confinement& rules) {
    if (const auto key = confine(rules))
        ::syscall(SYS_execve, command[0], command, environ, static_cast<unsigned long>(*key));
    else
        ::execv(command[0], command);
    fail(std::string("cannot start ") + command[0]);
}

// ---- the keeper of a process tree (--reap) ----

volatile sig_atomic_t stopAsked = 0;
void askStop(int) { stopAsked = 1; }

// Every process below `root`, from /proc (the parent is the field after the name's closing parenthesis).
std::vector<pid_t> descendants(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = ::opendir("/proc")) {
        while (auto* entry = ::readdir(proc)) {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
            char path[300];  // a name of a folder entry has at most 255 bytes
            std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
            int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char buffer[512];
            auto n = ::read(fd, buffer, sizeof buffer - 1);
            ::close(fd);
            if (n <= 0) continue;
            buffer[n] = 0;
            const char* close = std::strrchr(buffer, ')');
            int ppid = 0;
            if (close && std::sscanf(close + 1, " %*c %d", &ppid) == 1)
                children.emplace(static_cast<pid_t>(ppid), static_cast<pid_t>(std::atoi(entry->d_name)));
        }
        ::closedir(proc);
    }
    std::vector<pid_t> out;
    std::vector<pid_t> queue{root};
    while (!queue.empty()) {
        const pid_t p = queue.back();
        queue.pop_back();
        auto [from, to] = children.equal_range(p);
        for (auto it = from; it != to; ++it) {
            out.push_back(it->second);
            queue.push_back(it->second);
        }
    }
    return out;
}

// Reaps every child that has ended; answers whether `main` was among them, with its status.
void reap(pid_t main, bool& mainEnded, int& mainStatus) {
    int status = 0;
    pid_t p;
    while ((p = ::waitpid(-1, &status, WNOHANG)) > 0)
        if (p == main) {
            mainEnded = true;
            mainStatus = status;
        }
}

// Stops every process of the tree: frozen first, so that none forks while the rest is killed, until a
// look at /proc finds no process that is not frozen yet; then killed, and reaped as they go.
void endTree(pid_t main, bool& mainEnded, int& mainStatus) {
    for (int round = 0; round < 1000; ++round) {
        std::set<pid_t> frozen;
        for (;;) {
            bool fresh = false;
            for (pid_t p : descendants(::getpid()))
                if (frozen.insert(p).second) {
                    ::kill(p, SIGSTOP);
                    fresh = true;
                }
            if (!fresh) break;
        }
        if (frozen.empty()) break;
        for (pid_t p : frozen) ::kill(p, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        reap(main, mainEnded, mainStatus);
    }
    while (!mainEnded) {  // the last of them, should /proc have been read before it was
        int status = 0;
        const pid_t p = ::waitpid(-1, &status, 0);
        if (p < 0) break;
        if (p == main) {
            mainEnded = true;
            mainStatus = status;
        }
    }
    reap(main, mainEnded, mainStatus);
}

// Whether the caller's end of the watched pipe has closed: the caller has ended. Waits up to `ms` for it.
bool callerGone(int watch, int ms) {
    if (watch < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return false;
    }
    struct pollfd p {};
    p.fd = watch;
    p.events = POLLIN;
    if (::poll(&p, 1, ms) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    char byte;
    return ::read(watch, &byte, 1) == 0;  // the caller never writes: what wakes the poll is its end
}

// The signals a stop is asked with.
constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void setStopSignals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    ::sigemptyset(&action.sa_mask);
    for (int sig : stopSignals) ::sigaction(sig, &action, nullptr);
}

struct Keeping {
    long graceMs = 0;
    bool launcher = false;  // PROGRAM is a sandbox launcher
    int watch = -1;       // the caller's pipe, or -1
    std::string folder;   // removed when the caller has gone
};

[[noreturn]] void keep(char** command, const Keeping& keeping, const Confinement& rules) {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) fail("cannot keep the processes of the run");
    // The program never holds the caller's pipe.
    if (keeping.watch >= 0 && ::fcntl(keeping.watch, F_SETFD, FD_CLOEXEC) != 0) fail("cannot watch the caller");
    const long graceMs = keeping.graceMs;
    setStopSignals(askStop);
    const pid_t main = ::fork();
    if (main < 0) fail("cannot start the program");
    if (main == 0) {
        // An ignored signal stays ignored in the program started: the launcher outlives the stop.
        setStopSignals(keeping.launcher ? SIG_IGN : SIG_DFL);
        // The keeper itself stays outside the rules: it reads /proc and signals the whole tree.
        start(command, rules);
    }
    const pid_t ownGroup = ::getpgrp();
    bool mainEnded = false;
    int mainStatus = 0;
    bool stopping = false;
    bool orphaned = false;
    auto deadline = std::chrono::steady_clock::time_point::max();
    for (;;) {
        reap(main, mainEnded, mainStatus);
        if (mainEnded) break;
        if ((stopAsked || orphaned) && !stopping) {
            stopping = true;
            // A stop asked of this process's group has reached the members of that group already: each
            // process is sent the signal once, so a handler of the script runs once.
            const bool groupSignalled = stopAsked && !orphaned;
            for (pid_t p : descendants(::getpid()))
                if (!groupSignalled || ::getpgid(p) != ownGroup) ::kill(p, SIGTERM);
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        if (!orphaned && callerGone(keeping.watch, stopping ? 5 : 20)) orphaned = true;
        else if (orphaned) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (mainEnded && !stopping) {
        // What the program left running is asked to end too, and given the same grace.
        const auto pending = descendants(::getpid());
        for (pid_t p : pending) ::kill(p, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(pending.empty() ? 0 : graceMs);
        while (std::chrono::steady_clock::now() < until && !descendants(::getpid()).empty()) {
            reap(main, mainEnded, mainStatus);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    endTree(main, mainEnded, mainStatus);
    if (!orphaned && callerGone(keeping.watch, 0)) orphaned = true;
    if (orphaned && !keeping.folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(keeping.folder, ignored);  // links inside are removed, never followed
    }
    if (WIFEXITED(mainStatus)) std::_Exit(WEXITSTATUS(mainStatus));
    const int sig = WIFSIGNALED(mainStatus) ? WTERMSIG(mainStatus) : SIGKILL;
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigaction(sig, &plain, nullptr);
    ::kill(::getpid(), sig);
    std::_Exit(128 + sig);
}

}  // namespace

int main(int argc, char** argv) {
    Confinement rules;
    bool reaps = false;
    Keeping keeping;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--no-tcp") {
            rules.noTcp = true;
        } else if (a == "--alone") {
            rules.alone = true;
        } else if (a == "--network") {
            rules.network = true;
        } else if (a == "--chain") {
            rules.chain = true;
        } else if (a == "--cgroup" && i + 1 < argc) {
            const std::string procs = std::string(argv[++i]) + "/cgroup.procs";
            const int fd = ::open(procs.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) fail("cannot open " + procs);
            const std::string self = std::to_string(::getpid()) + "\n";
            if (::write(fd, self.data(), self.size()) != static_cast<ssize_t>(self.size())) fail("cannot join " + procs);
            ::close(fd);
        } else if (a == "--reap" && i + 1 < argc) {
            reaps = true;
            keeping.graceMs = std::max(0L, std::strtol(argv[++i], nullptr, 10));
        } else if (a == "--launcher") {
            keeping.launcher = true;
        } else if (a == "--watch" && i + 1 < argc) {
            keeping.watch = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
            if (keeping.watch < 3 || ::fcntl(keeping.watch, F_GETFD) < 0) {
                std::fprintf(stderr, "zelk-python-confine: --watch %s is no open descriptor\n", argv[i]);
                return 126;
            }
        } else if (a == "--remove" && i + 1 < argc) {
            keeping.folder = argv[++i];
        } else if ((a == "--read" || a == "--write" || a == "--exec" || a == "--noexec") && i + 1 < argc) {
            (a == "--read" ? rules.readable : a == "--write" ? rules.writable : a == "--exec" ? rules.executable : rules.noexec)
                .push_back(argv[++i]);
        } else {
            std::fprintf(stderr, "zelk-python-confine: unknown option %s\n", a.c_str());
            return 126;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr, "zelk-python-confine: no program to run\n");
        return 126;
    }
    if (reaps) keep(argv + i, keeping, rules);
    // Started by a keeper inside a sandbox launcher, this process inherits the stop signals ignored.
    setStopSignals(SIG_DFL);
    start(argv + i, rules);
}
