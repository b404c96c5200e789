// zelk-python-confine [--read PATH]... [--write PATH]... [--exec PATH]... [--no-tcp] -- PROGRAM ARGS...
//
// Restricts this process with Landlock, as far as the kernel's Landlock version allows, then executes
// PROGRAM: files and folders under a --read path may be read, under a --write path also changed, and only
// the --exec files may be started (the interpreter and its loader); with --no-tcp no TCP port may be bound
// or connected (Landlock 4), and abstract sockets and signals stay within the run (Landlock 6). Without
// Landlock in the kernel the program is executed unchanged: the sandbox around it still confines it.
// Exits 126 with a message when a rule cannot be set up, so that nothing runs less confined than asked.

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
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

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> readable, writable, executable;
    bool noTcp = false;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--no-tcp") {
            noTcp = true;
        } else if ((a == "--read" || a == "--write" || a == "--exec") && i + 1 < argc) {
            (a == "--read" ? readable : a == "--write" ? writable : executable).push_back(argv[++i]);
        } else {
            std::fprintf(stderr, "zelk-python-confine: unknown option %s\n", a.c_str());
            return 126;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr, "zelk-python-confine: no program to run\n");
        return 126;
    }
    const int abi = static_cast<int>(::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION));
    if (abi >= 1) {
        RulesetAttr attr;
        attr.handledAccessFs = allFileRights(abi);
        std::size_t size = sizeof(std::uint64_t);
        if (abi >= 4 && noTcp) {
            attr.handledAccessNet = netBindTcp | netConnectTcp;
            size = 2 * sizeof(std::uint64_t);
        }
        if (abi >= 6) {
            attr.scoped = scopeAbstractUnixSocket | scopeSignal;
            size = sizeof attr;
        }
        int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, size, 0));
        if (ruleset < 0) fail("cannot create the Landlock rules");
        for (auto& p : readable) allow(ruleset, p, fsReadFile | fsReadDir);
        for (auto& p : writable) allow(ruleset, p, allFileRights(abi) & ~fsExecute);
        for (auto& p : executable) allow(ruleset, p, fsExecute | fsReadFile);
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) fail("cannot drop privileges");
        if (::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) fail("cannot restrict itself");
        ::close(ruleset);
    }
    ::execv(argv[i], argv + i);
    fail(std::string("cannot start ") + argv[i]);
}
