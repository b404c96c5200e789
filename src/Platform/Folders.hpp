#pragma once

// Where the product keeps its files: the user's base folders of the XDG Base Directory specification
// and the product's own folders under them.
//
// On this platform the user's "Application Support" folder is the data home, "Library/Logs" lies in
// the state home, "Library/LaunchAgents" becomes systemd's folder of user units in the configuration
// home, and the user defaults live in the configuration home.
//
// Every function reads the environment when it is called and caches nothing, so a change of a
// variable takes effect at the next call; none creates a folder except the ensure functions. They are
// safe to call from any thread as long as no thread changes the environment meanwhile (setenv is not
// thread-safe in C).

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/FilePermissions.hpp"

namespace Platform::Folders {

// The product's folder name inside each base folder.
inline constexpr std::string_view productFolderName = "zelk-vedur";
// The variable that moves the support folder (see supportFolder()).
inline constexpr std::string_view supportFolderVariable = "ZELK_DIDUZ_SUPPORT_DIR";

// Neither HOME nor the user database names a home folder.
class FoldersError : public std::runtime_error {
  public:
    explicit FoldersError(const std::string& message) : std::runtime_error(message) {}
    const char* message() const noexcept { return what(); }
};

// The user's home folder: HOME when it is an absolute path, else the home folder of the user database
// entry of the effective user. Throws FoldersError when neither gives one.
std::filesystem::path home();

// The user's full name as the user database gives it (the first field of the entry's comment), else the
// login name; empty when the database has no entry for the effective user.
std::string userFullName();

// ---- base folders ----
// Each is its variable when that is set to an absolute path, else its default under home(); an empty
// or relative value is ignored, as the XDG specification requires. Each may throw what home() throws.
std::filesystem::path dataHome();    // XDG_DATA_HOME, else ~/.local/share
std::filesystem::path configHome();  // XDG_CONFIG_HOME, else ~/.config
std::filesystem::path stateHome();   // XDG_STATE_HOME, else ~/.local/state
std::filesystem::path cacheHome();   // XDG_CACHE_HOME, else ~/.cache
// XDG_RUNTIME_DIR (an absolute path), else the fall-back <cacheHome>/zelk-sheet-runtime, which
// ensureRuntimeFolder() keeps owner-only. The system's runtime folder is a memory file system that
// lives as long as the user's session; the fall-back is on disk and outlives it.
std::filesystem::path runtimeHome();
// Whether runtimeHome() is the fall-back (XDG_RUNTIME_DIR is unset, empty or relative).
bool runtimeHomeIsFallback();

// ---- the product's folders ----
// <dataHome>/zelk-sheet: the product's folder in the user's Application Support folder. No variable
// moves it; the folders that must not follow the override (the AI and Models folders) lie in it.
std::filesystem::path applicationSupportFolder();
// <dataHome>/Zelk Vedur: where earlier builds kept the AI, Models and Automation folders.
std::filesystem::path earlierApplicationSupportFolder();
// Moves what an earlier build kept in earlierApplicationSupportFolder() into applicationSupportFolder(),
// so that the application has one data folder: each entry the new folder lacks is renamed into it (both
// lie in the data home, so a rename moves a whole models folder at once); an entry that exists in both
// stays where it is, untouched, and is returned; the earlier folder is removed once it is empty. Run at
// start-up, before any store opens its files. Never throws: a failure leaves the entry where it was and
// returns it.
std::vector<std::filesystem::path> adoptEarlierApplicationSupport();
// Renames each entry of `from` that `to` lacks into `to` (made with `permissions` when missing), never
// replacing what `to` holds, also if it appeared since the listing; removes `from` once it is empty. A link in
// place of `from` is not followed, and nothing is done when `from` is no folder. Returns the entries left
// behind. Throws FileSystemError only when `to` cannot be made.
std::vector<std::filesystem::path> moveFolderEntries(const std::filesystem::path& from, const std::filesystem::path& to,
                                                     FilePermissions permissions = FilePermissions::standard);
// The support folder: ZELK_DIDUZ_SUPPORT_DIR when it is set and not empty, taken as it is (no
// product folder appended, "~" not expanded, a relative path relative to the current folder); else
// applicationSupportFolder(). Subsystems that install an override of their own check it first.
std::filesystem::path supportFolder();
std::filesystem::path configFolder();   // <configHome>/zelk-sheet (the user defaults)
std::filesystem::path cacheFolder();    // <cacheHome>/zelk-sheet
std::filesystem::path stateFolder();    // <stateHome>/zelk-sheet
std::filesystem::path logsFolder();     // <stateHome>/zelk-vedur/logs (logs of scheduled runs)
std::filesystem::path runtimeFolder();  // <runtimeHome>/zelk-sheet
// <configHome>/systemd/user: where systemd looks for the user's own units (timers and services of
// scheduled workflows). Shared with every other program of the user, hence no product folder.
std::filesystem::path userUnitsFolder();

// ---- creating folders ----
// Creates `folder` together with its missing parents. Folders it creates get 0700 for ownerOnly
// (whatever the umask), 0777 less the umask otherwise. An existing folder is accepted as it is: its
// permissions are not touched (see restrictToOwner). Throws FileSystemError naming the folder that
// could not be made, or EEXIST when something other than a folder is in the way.
void ensureFolder(const std::filesystem::path& folder, FilePermissions permissions = FilePermissions::standard);

// Sets an existing folder to 0700. A symbolic link is refused (ELOOP) rather than followed, so that
// the call cannot be turned against another folder. Throws FileSystemError.
void restrictToOwner(const std::filesystem::path& folder);

// Makes runtimeFolder() owner-only and returns it. With the fall-back base, the base too is made
// owner-only, and an existing base must be a real folder (not a link) owned by the user (EPERM
// otherwise). Throws FileSystemError.
std::filesystem::path ensureRuntimeFolder();

// Removes `folder`, with everything in it, when the process ends normally (exit or a return from main): for a
// folder made for this run only, such as the private folders of a test-mode launch. Thread-safe; a folder
// that cannot be removed then is left without a word (the process is ending).
void removeAtExit(const std::filesystem::path& folder);

}  // namespace Platform::Folders
