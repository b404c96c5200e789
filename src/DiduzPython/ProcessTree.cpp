#include "DiduzPython/ProcessTree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace DiduzPython::ProcessTree {

namespace {

// The small text of a /proc file, or empty.
std::string readSmall(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[512];
    auto n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::vector<pid_t> descendants(pid_t root) {
    struct Entry {
        pid_t pid;
        bool ended;  // a zombie: already dead, only not yet reaped by its parent
    };
    std::multimap<pid_t, Entry> children;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) return {};
    while (auto* entry = ::readdir(proc.get())) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        char path[300];  // a name of a folder entry has at most 255 bytes
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        const std::string stat = readSmall(path);
        // The name may hold spaces and parentheses: the fields go on after its last ')'.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2)
            children.emplace(static_cast<pid_t>(parent), Entry{static_cast<pid_t>(std::atoi(entry->d_name)), state == 'Z'});
    }
    std::vector<pid_t> tree{root}, out;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        auto [from, to] = children.equal_range(tree[i]);
        for (auto it = from; it != to; ++it) {
            tree.push_back(it->second.pid);
            if (!it->second.ended) out.push_back(it->second.pid);
        }
    }
    return out;
}

std::int64_t residentBytes(const std::vector<pid_t>& processes) {
    static const std::int64_t page = ::sysconf(_SC_PAGESIZE);
    std::int64_t total = 0;
    for (pid_t p : processes) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(p));
        long long size = 0, resident = 0;
        if (std::sscanf(readSmall(path).c_str(), "%lld %lld", &size, &resident) == 2) total += resident * page;
    }
    return total;
}

void endBelow(pid_t root) {
    for (int round = 0; round < 100; ++round) {
        std::set<pid_t> frozen;
        for (;;) {
            bool fresh = false;
            for (pid_t p : descendants(root))
                if (frozen.insert(p).second) {
                    ::kill(p, SIGSTOP);
                    fresh = true;
                }
            if (!fresh) break;
        }
        if (frozen.empty()) return;
        for (pid_t p : frozen) ::kill(p, SIGKILL);
        ::usleep(2000);  // their parents reap them; a zombie is not counted again once it is gone
    }
}

}  // namespace DiduzPython::ProcessTree
