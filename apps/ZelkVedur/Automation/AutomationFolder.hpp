#pragma once

// Where the automation API keeps its files (tokens.json, the audit log, saved requests and scripts) and
// whether its settings outlive the run. Chosen once at launch from two launch options, in this order:
//
//   -ZELKAutomationDirectory <path>  that folder as given; settings in memory only
//   -ZELKTesting                     a new private folder for this run; settings in memory only
//   neither                          "<support folder>/Automation"; settings in the user defaults under
//                                    the prefix "automation.api."
//
// The testing folder holds live tokens, so its name is never guessed: it is made by mkdtemp (mode 0700)
// under $XDG_RUNTIME_DIR when that is an absolute path, else under the temporary folder, and it is used
// only when it is a real folder owned by this user with mode 0700. A predictable name in a folder that
// every user can write would let another user make it first and read or plant the token file.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace ZelkVedur::Automation {

class AutomationFolderError : public std::runtime_error {
  public:
    explicit AutomationFolderError(const std::string& message) : std::runtime_error(message) {}
};

struct FolderInputs {
    std::optional<std::string> directoryOverride;  // -ZELKAutomationDirectory; empty text counts as absent
    bool testing = false;                           // -ZELKTesting
    std::optional<std::string> runtimeDirectory;    // $XDG_RUNTIME_DIR
    std::filesystem::path temporaryDirectory;       // the system's temporary folder
    std::filesystem::path defaultDirectory;         // the folder of a normal run

    // The process's own: its environment, the system's temporary folder and the support folder.
    static FolderInputs fromEnvironment(std::optional<std::string> directoryOverride, bool testing);
};

struct FolderChoice {
    std::filesystem::path directory;
    bool inMemoryPreferences = false;
    friend bool operator==(const FolderChoice&, const FolderChoice&) = default;
};

inline constexpr const char* preferencesPrefix = "automation.api.";
inline constexpr const char* testingFolderPrefix = "zelk-sheet-automation-tests-";

// The folder of this run. In testing mode the folder is created here (the others are created by the
// API service); throws AutomationFolderError when it cannot be made or fails the check below.
FolderChoice chooseFolder(const FolderInputs& inputs);

// Throws AutomationFolderError unless `folder` is a folder (not a link) owned by this process's
// effective user whose mode is exactly 0700.
void checkPrivateFolder(const std::filesystem::path& folder);

}  // namespace ZelkVedur::Automation
