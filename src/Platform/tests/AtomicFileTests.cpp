#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport/TempDir.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/FileSystemError.hpp"
#include "Platform/LockedFile.hpp"

using namespace Platform;
namespace fs = std::filesystem;

namespace {

struct TempDir : TestSupport::TempDir {
    TempDir() : TestSupport::TempDir("zelk-atomic") {}
};

// A fixed umask for the duration of a test, so that expected modes do not depend on the caller's.
struct Umask {
    mode_t saved;
    explicit Umask(mode_t mask) : saved(::umask(mask)) {}
    ~Umask() { ::umask(saved); }
};

std::string read(const fs::path& p) { return TestSupport::readText(p); }
void put(const fs::path& p, const std::string& text) { TestSupport::writeText(p, text); }

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

std::vector<std::uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Runs `body` in a child process and returns how it ended (the raw wait status).
int inChild(const std::function<void()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

template <class F>
FileSystemError failure(F&& f) {
    try {
        f();
    } catch (const FileSystemError& e) {
        return e;
    }
    ADD_FAILURE() << "no FileSystemError";
    return FileSystemError("", 0);
}

// Runs `write` in a child process whose files may not grow past 1 KiB and tells whether it failed with
// EFBIG for `target`, as a write the system stops half-way must.
::testing::AssertionResult stoppedByTheFileSizeLimit(const fs::path& target,
                                                     const std::function<void()>& write) {
    const int status = inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1024, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            write();
        } catch (const FileSystemError& err) {
            ::_exit(err.code() == EFBIG && err.path() == target ? 0 : 1);
        }
        ::_exit(2);
    });
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the child ended with status " << status;
}

}  // namespace

// ---- writeFileAtomically ----

TEST(AtomicFile, WritesReplacesAndSetsModes) {
    TempDir dir;
    Umask mask(022);
    struct Case {
        const char* label;
        std::optional<mode_t> before;  // mode of an existing file, none for a new one
        FilePermissions permissions;
        mode_t expected;
    } cases[] = {
        {"new file", std::nullopt, FilePermissions::standard, 0644},
        {"replaced file keeps its mode", 0640, FilePermissions::standard, 0640},
        {"replaced file keeps a wider mode than the umask gives", 0666, FilePermissions::standard, 0666},
        {"new owner-only file", std::nullopt, FilePermissions::ownerOnly, 0600},
        {"owner-only narrows a readable file", 0644, FilePermissions::ownerOnly, 0600},
    };
    for (const Case& c : cases) {
        fs::path target = dir.path / "file.txt";
        fs::remove(target);
        if (c.before) {
            put(target, "old");
            ::chmod(target.c_str(), *c.before);
        }
        writeFileAtomically(target, std::string("new ") + c.label, {c.permissions, nullptr});
        EXPECT_EQ(read(target), std::string("new ") + c.label);
        EXPECT_EQ(modeOf(target), c.expected) << c.label;
        EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"file.txt"}) << c.label << ": no temporary is left";
    }

    // Empty content, and bytes with every value.
    writeFileAtomically(dir.path / "empty", std::string_view());
    EXPECT_EQ(fs::file_size(dir.path / "empty"), 0u);
    std::vector<std::uint8_t> all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    writeFileAtomically(dir.path / "all", all);
    EXPECT_EQ(bytes(read(dir.path / "all")), all);

    // A symbolic link at the target is replaced by the file; what it pointed to is left alone.
    put(dir.path / "elsewhere", "pointed to");
    fs::create_symlink(dir.path / "elsewhere", dir.path / "link");
    writeFileAtomically(dir.path / "link", std::string_view("replaced"));
    EXPECT_FALSE(fs::is_symlink(dir.path / "link"));
    EXPECT_EQ(read(dir.path / "link"), "replaced");
    EXPECT_EQ(read(dir.path / "elsewhere"), "pointed to");
}

TEST(AtomicFile, CrashBeforeRenameLeavesTheOldFile) {
    TempDir dir;
    const fs::path target = dir.path / "settings.json";
    const std::string newContent(100'000, 'n');
    // The child dies at the worst moment: the temporary is complete, the rename has not happened.
    const std::pair<const char*, std::function<void()>> deaths[] = {
        {"_exit", [] { ::_exit(3); }},
        {"SIGKILL", [] { ::raise(SIGKILL); }},
    };
    for (const auto& [label, die] : deaths) {
        put(target, "old content");
        int status = inChild([&] {
            AtomicWriteOptions options;
            options.beforeRename = [&](const fs::path&) { die(); };
            writeFileAtomically(target, newContent, options);
            ::_exit(0);  // never reached: the hook ends the process
        });
        ASSERT_TRUE(WIFEXITED(status) ? WEXITSTATUS(status) == 3 : WTERMSIG(status) == SIGKILL) << label;

        EXPECT_EQ(read(target), "old content") << label << ": the target is never half-written";
        std::vector<fs::path> strays;
        for (const auto& e : fs::directory_iterator(dir.path))
            if (isAtomicWriteTemporary(e.path().filename().string(), "settings.json")) strays.push_back(e.path());
        ASSERT_EQ(strays.size(), 1u) << label;
        EXPECT_EQ(read(strays[0]), newContent) << label << ": the temporary was complete";

        // A later write succeeds and removes the stray of the process that died.
        writeFileAtomically(target, std::string_view("after the crash"));
        EXPECT_EQ(read(target), "after the crash");
        EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"settings.json"}) << label;
    }

    // The temporary of a process that is still running is never touched, nor are look-alikes of
    // other targets or other names.
    const std::string live = ".settings.json.zelk-" + std::to_string(::getppid()) + "-0-1.tmp";
    const std::string otherTarget = ".other.json.zelk-999999999-0-1.tmp";
    const std::string notOurs = ".settings.json.zelk-999999999-x.tmp";
    for (const std::string& name : {live, otherTarget, notOurs}) put(dir.path / name, "x");
    writeFileAtomically(target, std::string_view("again"));
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"settings.json", live, otherTarget, notOurs}));
    EXPECT_TRUE(isAtomicWriteTemporary(live, "settings.json"));
    EXPECT_FALSE(isAtomicWriteTemporary(otherTarget, "settings.json"));
    EXPECT_FALSE(isAtomicWriteTemporary(notOurs, "settings.json"));
}

TEST(AtomicFile, FailuresNameThePathAndLeaveNothingBehind) {
    TempDir dir;
    const fs::path missing = dir.path / "missing" / "x.json";
    FileSystemError e = failure([&] { writeFileAtomically(missing, std::string_view("x")); });
    EXPECT_EQ(e.code(), ENOENT);
    EXPECT_EQ(e.path(), missing);
    EXPECT_EQ(e.reason(), "No such file or directory");
    EXPECT_EQ(std::string(e.message()), missing.string() + ": No such file or directory");

    fs::create_directory(dir.path / "folder");
    e = failure([&] { writeFileAtomically(dir.path / "folder", std::string_view("x")); });
    EXPECT_EQ(e.code(), EISDIR);
    EXPECT_TRUE(fs::is_empty(dir.path / "folder"));

    // A hook that throws, and a rename that fails (the target became a folder meanwhile): the old
    // content stays and the temporary is removed.
    const fs::path target = dir.path / "keep.txt";
    put(target, "previous");
    AtomicWriteOptions throwing;
    throwing.beforeRename = [](const fs::path&) { throw std::runtime_error("stop"); };
    EXPECT_THROW(writeFileAtomically(target, std::string_view("new"), throwing), std::runtime_error);
    EXPECT_EQ(read(target), "previous");
    const fs::path late = dir.path / "late";
    AtomicWriteOptions raced;
    raced.beforeRename = [&](const fs::path&) { fs::create_directories(late / "inside"); };
    e = failure([&] { writeFileAtomically(late, std::string_view("new"), raced); });
    EXPECT_EQ(e.code(), EISDIR);
    EXPECT_EQ(e.path(), late);
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"folder", "keep.txt", "late"}));

    // A write that the system stops half-way (the file-size limit): the temporary goes too.
    EXPECT_TRUE(stoppedByTheFileSizeLimit(target, [&] { writeFileAtomically(target, std::string(4096, 'x')); }));
    EXPECT_EQ(read(target), "previous");
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"folder", "keep.txt", "late"}));

    // A read-only folder (root may write anyway, so only checked for other users).
    if (::geteuid() != 0) {
        fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
        e = failure([&] { writeFileAtomically(target, std::string_view("new")); });
        EXPECT_EQ(e.code(), EACCES);
        fs::permissions(dir.path, fs::perms::owner_all);
        EXPECT_EQ(read(target), "previous");
    }
}

// A write that may replace a folder puts the complete file in the folder's place and removes the folder,
// never what a link inside it points to; a hook that fails at the last moment leaves the folder whole.
TEST(AtomicFile, AFileMayReplaceAFolder) {
    TempDir dir;
    const fs::path target = dir.path / "Budget.zelksheet";
    fs::create_directories(target / "sheets");
    put(target / "sheets" / "1.cells", "old");
    put(dir.path / "outside.txt", "keep");
    fs::create_symlink(dir.path / "outside.txt", target / "link");
    AtomicWriteOptions options;
    options.replacesFolder = true;
    options.beforeRename = [](const fs::path&) { throw std::runtime_error("stop"); };
    EXPECT_THROW(writeFileAtomically(target, std::string_view("new"), options), std::runtime_error);
    EXPECT_EQ(read(target / "sheets" / "1.cells"), "old");
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"Budget.zelksheet", "outside.txt"}));

    options.beforeRename = nullptr;
    writeFileAtomically(target, std::string_view("new"), options);
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(read(dir.path / "outside.txt"), "keep");
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"Budget.zelksheet", "outside.txt"}));
    // A file gets a new file's mode, not the folder's.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::others_exec, fs::perms::none);
}

// Runs are written one after the other as the bytes they join to, empty runs included; a write the
// system stops in a later run leaves the old content and no temporary, as a write of one buffer does.
TEST(AtomicFile, RunsAreWrittenAsTheirBytesJoined) {
    TempDir dir;
    const fs::path target = dir.path / "book.xlsx";
    put(target, "previous");
    const std::vector<std::vector<std::uint8_t>> runs = {bytes("ab"), {}, bytes(std::string(5000, 'c')), bytes("d")};
    const std::vector<std::span<const std::uint8_t>> spans(runs.begin(), runs.end());
    writeFileAtomically(target, std::span<const std::span<const std::uint8_t>>(spans));
    EXPECT_EQ(read(target), "ab" + std::string(5000, 'c') + "d");
    put(target, "previous");
    EXPECT_TRUE(stoppedByTheFileSizeLimit(target, [&] {
        writeFileAtomically(target, std::span<const std::span<const std::uint8_t>>(spans));
    }));
    EXPECT_EQ(read(target), "previous");
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"book.xlsx"});
}

// Pieces written at their offsets in any order, with a flush started ahead or not, are the file; a writer
// that is dropped before its commit, or whose write the system stops, leaves the old content and no
// temporary.
TEST(AtomicFile, PiecesWrittenAtTheirOffsetsAreTheFile) {
    TempDir dir;
    const fs::path target = dir.path / "book.xlsx";
    // A flush starts ahead once 8 MiB are written.
    constexpr std::size_t mid = std::size_t{9} << 20, half = mid / 2;
    std::string whole = "head" + std::string(mid, 'b') + "tail";
    for (std::size_t i = 4; i < whole.size(); i += 4093) whole[i] = static_cast<char>('a' + i % 26);
    const struct Case {
        const char* label;
        std::vector<std::pair<std::size_t, std::size_t>> pieces;  // offset, length
        bool syncAhead;
    } cases[] = {
        {"in order", {{0, 4}, {4, mid}, {mid + 4, 4}}, false},
        {"the head last, flushed ahead", {{4, half}, {half + 4, half}, {mid + 4, 4}, {0, 4}}, true},
        {"the middle last", {{0, 4}, {mid + 4, 4}, {4, mid}}, true},
    };
    for (const Case& c : cases) {
        put(target, "previous");
        AtomicFileWriter file(target);
        for (const auto& [offset, length] : c.pieces) {
            file.write(offset, std::span(reinterpret_cast<const std::uint8_t*>(whole.data()) + offset, length));
            if (c.syncAhead) file.syncAhead();
        }
        EXPECT_EQ(read(target), "previous") << c.label;
        file.commit();
        EXPECT_EQ(read(target), whole) << c.label;
        EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"book.xlsx"}) << c.label;
    }
    put(target, "previous");
    {
        AtomicFileWriter dropped(target);
        dropped.write(0, bytes("new"));
        dropped.syncAhead();
    }
    EXPECT_EQ(read(target), "previous");
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"book.xlsx"});
    EXPECT_TRUE(stoppedByTheFileSizeLimit(target, [&] {
        AtomicFileWriter file(target);
        file.write(0, bytes("new"));
        file.syncAhead();
        file.write(4096, bytes("late"));
        file.commit();
    }));
    // A writer whose write failed commits nothing, even when asked to.
    const int status = inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1024, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int code = 2;
        {
            AtomicFileWriter file(target);
            try {
                file.write(0, bytes(std::string(4096, 'x')));
            } catch (const FileSystemError&) {
                try {
                    file.commit();
                } catch (const FileSystemError& err) {
                    code = err.code() == EBADF ? 0 : 1;
                }
            }
        }
        ::_exit(code);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read(target), "previous");
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"book.xlsx"});
}

// ---- AtomicFolder ----

namespace {

void writePackage(const fs::path& target, const std::string& marker,
                  FilePermissions permissions = FilePermissions::standard) {
    AtomicFolder folder(target, permissions);
    folder.writeFile("manifest.json", bytes(marker));
    folder.writeFile("sheets/1.cells", bytes("cells " + marker));
    folder.writeFile("sheets/2.cells", bytes("more"));
    folder.writeFile("deep//a/b/c.txt", bytes("deep"));
    folder.commit();
    EXPECT_TRUE(folder.committed());
}

}  // namespace

TEST(AtomicFolder, ReplacesWhateverIsAtTheTarget) {
    TempDir dir;
    Umask mask(022);
    const fs::path target = dir.path / "Budget.zelksheet";
    struct Case {
        const char* label;
        std::function<void()> before;
    } cases[] = {
        {"nothing there", [] {}},
        {"an older package", [&] { writePackage(target, "older"); put(target / "stray.txt", "x"); }},
        {"a plain file", [&] { put(target, "a file"); }},
        {"a symbolic link", [&] { fs::create_directory_symlink(dir.path, target); }},
    };
    for (const Case& c : cases) {
        fs::remove_all(target);
        c.before();
        writePackage(target, c.label);
        EXPECT_EQ(read(target / "manifest.json"), c.label);
        EXPECT_EQ(read(target / "sheets" / "1.cells"), std::string("cells ") + c.label);
        EXPECT_EQ(read(target / "deep" / "a" / "b" / "c.txt"), "deep");
        EXPECT_FALSE(fs::exists(target / "stray.txt")) << c.label;
        EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"Budget.zelksheet"}) << c.label;
        EXPECT_EQ(modeOf(target), 0755u);
        EXPECT_EQ(modeOf(target / "sheets" / "1.cells"), 0644u);
    }

    writePackage(target, "private", FilePermissions::ownerOnly);
    EXPECT_EQ(modeOf(target), 0700u);
    EXPECT_EQ(modeOf(target / "deep" / "a" / "b"), 0700u);
    EXPECT_EQ(modeOf(target / "manifest.json"), 0600u);
}

TEST(AtomicFolder, UnfinishedOrFailedSavesLeaveTheTarget) {
    TempDir dir;
    const fs::path target = dir.path / "Budget.zelksheet";
    writePackage(target, "original");

    // Given up before commit: the staging folder goes, the target stays.
    {
        AtomicFolder abandoned(target, ".Budget.zelksheet.saving-test");
        EXPECT_EQ(abandoned.staging(), dir.path / ".Budget.zelksheet.saving-test");
        abandoned.writeFile("manifest.json", bytes("abandoned"));
    }
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"Budget.zelksheet"});

    // Paths that do not name a file inside the folder, and a file written twice.
    {
        AtomicFolder folder(target);
        for (const char* bad : {"", "/", "//", "/etc/passwd", "../outside", "a/../../b", "./a", "a/."}) {
            FileSystemError e = failure([&] { folder.writeFile(bad, bytes("x")); });
            EXPECT_EQ(e.code(), EINVAL) << bad;
        }
        folder.writeFile("a/b", bytes("x"));
        EXPECT_EQ(failure([&] { folder.writeFile("a/b", bytes("y")); }).code(), EEXIST);
        FileSystemError e = failure([&] { folder.writeFile("a/b/c", bytes("y")); });
        EXPECT_EQ(e.code(), EEXIST) << "a file is in the way of a folder";
        EXPECT_EQ(e.path(), folder.staging() / "a" / "b");
    }
    EXPECT_FALSE(fs::exists(dir.path / "outside"));
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"Budget.zelksheet"});

    // A commit that fails (the staging folder vanished) names the folder and changes nothing.
    {
        AtomicFolder folder(target);
        folder.writeFile("manifest.json", bytes("never"));
        fs::remove_all(folder.staging());
        FileSystemError e = failure([&] { folder.commit(); });
        EXPECT_EQ(e.code(), ENOENT);
        EXPECT_EQ(e.path(), folder.staging());
        EXPECT_FALSE(folder.committed());
    }
    EXPECT_EQ(read(target / "manifest.json"), "original");

    // A missing parent folder fails at once.
    EXPECT_EQ(failure([&] { AtomicFolder f(dir.path / "missing" / "x.zelksheet"); }).code(), ENOENT);

    // A process that dies before its commit leaves the target whole; the next save removes its staging
    // folder, but not one of a process that still runs (pid 1 always does).
    int status = inChild([&] {
        AtomicFolder folder(target);
        folder.writeFile("manifest.json", bytes("crashed"));
        ::raise(SIGKILL);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(read(target / "manifest.json"), "original");
    EXPECT_EQ(namesIn(dir.path).size(), 2u) << "the dead process's staging folder";
    fs::create_directory(dir.path / ".Budget.zelksheet.saving-1-live");
    writePackage(target, "after the crash");
    EXPECT_EQ(read(target / "manifest.json"), "after the crash");
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"Budget.zelksheet", ".Budget.zelksheet.saving-1-live"}));
    fs::remove(dir.path / ".Budget.zelksheet.saving-1-live");

    // A second commit is refused.
    AtomicFolder once(dir.path / "once");
    once.commit();
    EXPECT_EQ(failure([&] { once.commit(); }).code(), EALREADY);
    EXPECT_EQ(failure([&] { once.writeFile("late", bytes("x")); }).code(), EALREADY);
}

// A holder that removes the lock file (the file it guards is gone) lets a waiting process lock a new one:
// processes that lock, sometimes remove the lock file, and mark the guarded stretch are never in it together.
TEST(FileLock, RemovingTheLockFileNeverLetsTwoHoldIt) {
    TempDir dir;
    const fs::path guarded = dir.path / "conversation.json", inside = dir.path / "inside";
    const auto work = [&](int seed) {
        for (int i = 0; i < 300; ++i) {
            Platform::FileLock lock(guarded);
            if (!lock.held()) return false;
            const int marker = ::open(inside.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
            if (marker < 0) return false;  // another process holds the lock too
            ::close(marker);
            if ((i + seed) % 3 == 0) ::usleep(50);
            ::unlink(inside.c_str());
            if ((i + seed) % 2 == 0) lock.removeLockFile();
        }
        return true;
    };
    std::vector<pid_t> children;
    for (int seed = 1; seed <= 3; ++seed) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) ::_exit(work(seed) ? 0 : 1);
        children.push_back(child);
    }
    EXPECT_TRUE(work(0));
    for (const pid_t child : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    {
        Platform::FileLock lock(guarded);
        lock.removeLockFile();
    }
    EXPECT_FALSE(fs::exists(dir.path / "conversation.json.lock"));
}
