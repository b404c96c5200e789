#include "Platform/Process/Detail/Spawn.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace Platform::Detail {

namespace {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Descriptors 0 to 2 are the child's targets. Should this process run with one of them closed, pipe2 could
// hand it out, and the first dup2 in the child would then clobber a pipe end the next one still needs.
void moveAboveStandardStreams(UniqueFd& fd) {
    if (fd.get() > 2) return;
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) throw ProcessError("fcntl", "F_DUPFD_CLOEXEC", errno);
    fd.reset(moved);
}

// Both ends close-on-exec from the start, so a program that another thread spawns meanwhile inherits neither.
Pipe makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw ProcessError("pipe", "", errno);
    Pipe p{UniqueFd(fds[0]), UniqueFd(fds[1])};
    moveAboveStandardStreams(p.read);
    moveAboveStandardStreams(p.write);
    return p;
}

// Only this process's end: the two ends are separate open files, so the child's stays blocking.
void setNonBlocking(const UniqueFd& fd) {
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) throw ProcessError("fcntl", "O_NONBLOCK", errno);
}

bool hasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

void validate(const ProcessOptions& o) {
    if (o.executable.empty()) throw ProcessError::invalidOptions("No program was given to start.");
    if (hasNul(o.executable)) throw ProcessError::invalidOptions("The program path contains a NUL byte.");
    for (std::size_t i = 0; i < o.arguments.size(); ++i)
        if (hasNul(o.arguments[i]))
            throw ProcessError::invalidOptions("Argument " + std::to_string(i + 1) + " of " + o.executable +
                                               " contains a NUL byte.");
    for (const auto& [name, value] : o.environment) {
        if (name.empty() || name.find('=') != std::string::npos || hasNul(name))
            throw ProcessError::invalidOptions("\"" + name + "\" is not a valid environment variable name.");
        if (hasNul(value))
            throw ProcessError::invalidOptions("The value of the environment variable " + name +
                                               " contains a NUL byte.");
    }
    if (o.workingDirectory) {
        // posix_spawn reports a failed chdir under the program's name; checking first names the folder.
        struct stat st {};
        if (::stat(o.workingDirectory->c_str(), &st) != 0) throw ProcessError("chdir", *o.workingDirectory, errno);
        if (!S_ISDIR(st.st_mode)) throw ProcessError("chdir", *o.workingDirectory, ENOTDIR);
    }
}

std::vector<std::string> environmentEntries(const ProcessOptions& o) {
    std::vector<std::string> entries;
    if (o.inheritEnvironment && environ != nullptr) {
        for (char** e = environ; *e != nullptr; ++e) {
            std::string_view entry(*e);
            auto eq = entry.find('=');
            if (eq == std::string_view::npos) continue;
            if (o.environment.contains(std::string(entry.substr(0, eq)))) continue;
            entries.emplace_back(entry);
        }
    }
    for (const auto& [name, value] : o.environment) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    p.reserve(strings.size() + 1);
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// RAII for the two posix_spawn structures, destroyed whatever the outcome.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        if (int e = posix_spawn_file_actions_init(&actions)) throw ProcessError("posix_spawn_file_actions_init", "", e);
        if (int e = posix_spawnattr_init(&attributes)) {
            posix_spawn_file_actions_destroy(&actions);
            throw ProcessError("posix_spawnattr_init", "", e);
        }
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

void check(int e, const char* what) {
    if (e != 0) throw ProcessError(what, "", e);
}

}  // namespace

SpawnedChild spawnChild(const ProcessOptions& o) {
    validate(o);

    std::vector<std::string> argStrings;
    argStrings.reserve(o.arguments.size() + 1);
    argStrings.push_back(o.executable);
    argStrings.insert(argStrings.end(), o.arguments.begin(), o.arguments.end());
    std::vector<std::string> envStrings = environmentEntries(o);
    std::vector<char*> argv = pointers(argStrings);
    std::vector<char*> envp = pointers(envStrings);

    SpawnedChild child;
    Pipe in, out, err;
    SpawnSetup setup;
    auto* fa = &setup.actions;

    // File actions run in the child in this order: the three streams, the folder, then every other
    // descriptor closed. Pipe ends are close-on-exec already; closefrom also catches descriptors that some
    // library opened without that flag.
    if (o.stdinMode == StdinMode::pipe) {
        in = makePipe();
        setNonBlocking(in.write);
        check(posix_spawn_file_actions_adddup2(fa, in.read.get(), 0), "posix_spawn_file_actions_adddup2");
    } else {
        check(posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0), "posix_spawn_file_actions_addopen");
    }
    if (o.stdoutMode == StdoutMode::pipe) {
        out = makePipe();
        setNonBlocking(out.read);
        check(posix_spawn_file_actions_adddup2(fa, out.write.get(), 1), "posix_spawn_file_actions_adddup2");
    } else {
        check(posix_spawn_file_actions_addopen(fa, 1, "/dev/null", O_WRONLY, 0), "posix_spawn_file_actions_addopen");
    }
    switch (o.stderrMode) {
        case StderrMode::pipe:
            err = makePipe();
            setNonBlocking(err.read);
            check(posix_spawn_file_actions_adddup2(fa, err.write.get(), 2), "posix_spawn_file_actions_adddup2");
            break;
        case StderrMode::null:
            check(posix_spawn_file_actions_addopen(fa, 2, "/dev/null", O_WRONLY, 0),
                  "posix_spawn_file_actions_addopen");
            break;
        case StderrMode::toStdout:
            check(posix_spawn_file_actions_adddup2(fa, 1, 2), "posix_spawn_file_actions_adddup2");
            break;
    }
    if (o.workingDirectory)
        check(posix_spawn_file_actions_addchdir_np(fa, o.workingDirectory->c_str()), "posix_spawn_file_actions_addchdir_np");
    // Passed descriptors are first copied above their targets, so that no dup2 onto 3, 4, ... clobbers a
    // source that a later one still reads; the copies are close-on-exec and end with this call.
    const int passed = static_cast<int>(o.passedDescriptors.size());
    std::vector<UniqueFd> copies;
    for (int i = 0; i < passed; ++i) {
        int copy = ::fcntl(o.passedDescriptors[static_cast<std::size_t>(i)], F_DUPFD_CLOEXEC, 3 + passed);
        if (copy < 0) throw ProcessError("fcntl", "F_DUPFD_CLOEXEC", errno);
        copies.emplace_back(copy);
        check(posix_spawn_file_actions_adddup2(fa, copy, 3 + i), "posix_spawn_file_actions_adddup2");
    }
    check(posix_spawn_file_actions_addclosefrom_np(fa, 3 + passed), "posix_spawn_file_actions_addclosefrom_np");

    // A group of its own (so that stopping reaches its background jobs too), default actions for every
    // signal this process may ignore or catch, and nothing blocked.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    check(posix_spawnattr_setflags(&setup.attributes,
                                   POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK),
          "posix_spawnattr_setflags");
    check(posix_spawnattr_setpgroup(&setup.attributes, 0), "posix_spawnattr_setpgroup");
    check(posix_spawnattr_setsigdefault(&setup.attributes, &all), "posix_spawnattr_setsigdefault");
    check(posix_spawnattr_setsigmask(&setup.attributes, &none), "posix_spawnattr_setsigmask");

    // glibc's posix_spawn runs the child in a vfork-like clone and reports a failed exec (a missing program,
    // one that may not be executed) as its result, so no half-started child is ever left to reap.
    pid_t pid = -1;
    int e = ::posix_spawn(&pid, o.executable.c_str(), fa, &setup.attributes, argv.data(), envp.data());
    if (e != 0) throw ProcessError("posix_spawn", o.executable, e);

    child.pid = pid;
    child.stdinWrite = std::move(in.write);
    child.stdoutRead = std::move(out.read);
    child.stderrRead = std::move(err.read);
    return child;  // the child's ends (in.read, out.write, err.write) close here

}

}  // namespace Platform::Detail
