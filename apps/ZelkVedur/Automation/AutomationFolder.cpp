/*
 * Picks the folder for the automation API's files and decides whether its settings are kept in
 * memory only. fromEnvironment collects the inputs from the process, and chooseFolder then decides
 * from those inputs, so a caller can supply its own. When a private folder is needed, it is made,
 * checked and registered for removal at exit before its path is returned.
 */
#include "Automation/AutomationFolder.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Platform/Folders.hpp"

namespace ZelkVedur::Automation {

namespace fs = std::filesystem;

FolderInputs FolderInputs::fromEnvironment(std::optional<std::string> directoryOverride, bool testing) {
    FolderInputs in;
    in.directoryOverride = std::move(directoryOverride);
    in.testing = testing;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) in.runtimeDirectory = runtime;
    std::error_code ec;
    // The overload with an error code reports failure without throwing, so a fallback path can be
    // set instead.
    in.temporaryDirectory = fs::temp_directory_path(ec);
    if (ec) in.temporaryDirectory = "/tmp";
    try {
        in.defaultDirectory = Platform::Folders::supportFolder() / "Automation";
    } catch (const std::exception&) {
        // No home folder at all: the default cannot be named, so the run behaves as a testing run's
        // folder would (made privately below) rather than writing tokens somewhere shared.
        in.defaultDirectory.clear();
    }
    return in;
}

void checkPrivateFolder(const fs::path& folder) {
    // lstat does not follow a symbolic link, so a link to a folder fails the folder test below
    // even when its target would pass.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        throw AutomationFolderError("The automation folder " + folder.string() + " cannot be read: " + std::strerror(errno) + ".");
    if (!S_ISDIR(st.st_mode)) throw AutomationFolderError("The automation folder " + folder.string() + " is not a folder.");
    if (st.st_uid != ::geteuid())
        throw AutomationFolderError("The automation folder " + folder.string() + " belongs to another user.");
    // The mask keeps the setuid, setgid and sticky bits too, so 02700 is refused just as 0750 is.
    if ((st.st_mode & 07777) != 0700)
        throw AutomationFolderError("The automation folder " + folder.string() + " may be read by other users (mode " +
                                    [&] {
                                        char octal[8];
                                        std::snprintf(octal, sizeof octal, "%04o", st.st_mode & 07777);
                                        return std::string(octal);
                                    }() +
                                    ").");
}

namespace {

fs::path makePrivateFolder(const fs::path& base) {
    std::string pattern = (base / (std::string(testingFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw AutomationFolderError("No automation folder could be made in " + base.string() + ": " + std::strerror(errno) + ".");
    fs::path made(pattern);
    checkPrivateFolder(made);
    // The folder is this run's alone (its tokens die with it): it goes when the application ends.
    Platform::Folders::removeAtExit(made);
    return made;
}

}  // namespace

FolderChoice chooseFolder(const FolderInputs& in) {
    // An override wins even in a testing run, and its folder is neither made nor checked here.
    if (in.directoryOverride && !in.directoryOverride->empty()) return {fs::path(*in.directoryOverride), true};
    if (in.testing) {
        // A relative runtime path such as "run/me" is ignored in favour of the temporary folder.
        const bool runtime = in.runtimeDirectory && fs::path(*in.runtimeDirectory).is_absolute();
        return {makePrivateFolder(runtime ? fs::path(*in.runtimeDirectory) : in.temporaryDirectory), true};
    }
    // Without a default folder the run gets a private one that goes at exit, so its settings stay
    // in memory as well.
    if (in.defaultDirectory.empty()) return {makePrivateFolder(in.temporaryDirectory), true};
    return {in.defaultDirectory, false};
}

}  // namespace ZelkVedur::Automation
