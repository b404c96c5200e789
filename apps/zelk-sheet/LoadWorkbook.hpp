#pragma once

// Opening a workbook file for a subcommand, and the checks a subcommand makes before it writes a file.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/LoadResult.hpp"
#include "DiduzIO/SaveOptions.hpp"

namespace CLI {

struct LoadSettings {
    // The subcommand's word, which prefixes the warnings it prints on standard error.
    std::string_view command;
    // --allow-expansion: a file that unfolds into far more than its size on disk (highly compressed or
    // repeated content) is opened; the memory and cell limits still apply.
    bool allowExpansion = false;
    // Whether what reading a damaged file lost is printed on standard error (see loadWorkbook).
    bool reportDamage = true;
};

// The option every subcommand that reads a workbook takes for LoadSettings::allowExpansion.
inline constexpr const char* kAllowExpansion = "allow-expansion";

struct LoadedWorkbook {
    std::filesystem::path url;  // the standardised path
    DiduzIO::LoadResult result;
    DiduzCore::WorkbookPtr workbook;

    // The issues of reading that lost content (damaged parts skipped, cells that could not be recovered).
    std::vector<DiduzIO::CompatibilityIssue> readLosses() const;
    // The losses of reading and, for a damaged file, its warnings too (such as a missing manifest, which
    // leaves every part unverified).
    std::vector<DiduzIO::CompatibilityIssue> damageIssues() const;
    // Whether the file was damaged: part of what it held is not in the workbook (formulas that could not be
    // read, cells that were dropped, any loss of a native package).
    bool damaged() const;
    // The exit status of a subcommand that has printed its answer with `status`: kDamagedStatus instead of
    // 0 when the file was damaged, so that an answer computed from what could be read never passes for a
    // clean one (loadWorkbook prints the losses on standard error unless told not to).
    int exitStatus(int status) const;
};

// The status of a subcommand whose answer came from a damaged file, as of one that refused a loss.
inline constexpr int kDamagedStatus = 2;

// Runs the engine bootstrap, resolves the path with fileURL and reads the file in its detected format with
// the default load options. Unless settings.reportDamage is off, every issue of damageIssues() is printed on
// standard error, one line each, as "zelk-sheet <command>: warning: <file>: [loss] …", so that a result
// computed from a damaged file never reads as a clean one. Throws CLIError code 1 "Cannot open <path as
// typed>: <reason>".
LoadedWorkbook loadWorkbook(std::string_view path, LoadSettings settings = {});

// The status of everything this build does not have: a command, a file format, an output kind.
inline constexpr int kUnavailableStatus = 69;
// kUnavailableStatus for an error that says a format is not available in this build, else `otherwise`.
int unavailableStatus(const std::exception& error, int otherwise);

// Saves the workbook with the file layer (showing a progress line on a terminal). Throws CLIError
// "Cannot write <destination>: <reason>", with kUnavailableStatus for a format this build cannot write and 1
// otherwise; a failed save leaves the destination as it was.
void saveWorkbook(const LoadedWorkbook& loaded, const std::filesystem::path& destination,
                  DiduzIO::FileFormat format, const DiduzIO::SaveOptions& options,
                  const DiduzIO::PreservedParts* preserved);

// Refuses (nothing written) to save the workbook over the file it was read from when that file was damaged,
// written by a newer version, or lost content in reading (such as a CSV quote that never closes): the save
// would drop for good what could not be read. The CLIError's code is kDamagedStatus for a damaged file and 1
// otherwise.
void checkSaveInPlace(const LoadedWorkbook& loaded, std::string_view typedPath);

// Refuses (CLIError code 1, nothing written) to replace an existing file that the caller may not write, as
// its mode and owner tell (access(2) with the effective ids, so the superuser may), unless `overwrite` (the
// --overwrite option): a save renames a new file over the old one, which the folder's permission alone
// would allow, and would leave the caller owning another user's file. A path that names no file passes.
void checkReplaceable(const std::filesystem::path& destination, std::string_view typedPath, bool overwrite);

// The path a subcommand writes `output` to. A symbolic link is followed to the file it names, so the save
// replaces that file's content and the link stays. Throws CLIError code 64 when the output is the input
// itself (the same file, whichever path or link leads to it).
std::filesystem::path outputPath(const std::filesystem::path& output, const std::filesystem::path& input,
                                 std::string_view typedOutput);

// The file a path leads to once its symbolic links are followed (so that a save in place replaces the
// content of the file a link names, and the link stays); the path itself when it is no link, or a link
// names nothing that exists (a dangling link's target is then created by the save).
std::filesystem::path followLinks(const std::filesystem::path& path);

}  // namespace CLI
