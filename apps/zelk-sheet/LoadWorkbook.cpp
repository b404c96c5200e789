/*
 * Opens a workbook for a subcommand, guards the path it will write to, and saves with the result
 * checked. loadWorkbook runs the engine bootstrap before reading, then turns a std::exception from
 * the read into a CLIError with the reason. The damage warnings, the exit status and the code of
 * an in-place refusal all rest on damaged(). checkSaveInPlace, checkReplaceable and outputPath
 * only inspect, and throw to refuse, so they protect a file only when called before saveWorkbook,
 * which calls none of them itself.
 */
#include "LoadWorkbook.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <limits>
#include <system_error>

#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/LoadOptions.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzIO/WrittenFile.hpp"
#include "Progress.hpp"
#include "Support.hpp"

namespace CLI {
namespace {

using Severity = DiduzIO::CompatibilityIssue::Severity;

// The bar dies when this returns or throws, so its line is cleared before the caller prints a
// warning or builds its error. The callback refers to the bar and must not be kept beyond the
// load.
DiduzIO::LoadResult read(const std::filesystem::path& url, const DiduzIO::LoadOptions& options) {
    ProgressBar bar("Loading " + url.filename().string());
    return DiduzIO::WorkbookReader::load(url, std::nullopt, options, [&bar](double f) { bar.update(f); });
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

}  // namespace

// The pointer cast gives null for an exception that is not a DiduzIOError, so such an error takes
// the fallback status instead of throwing here.
int unavailableStatus(const std::exception& error, int otherwise) {
    const auto* io = dynamic_cast<const DiduzIO::DiduzIOError*>(&error);
    return io && io->isUnavailableInThisBuild() ? kUnavailableStatus : otherwise;
}

void saveWorkbook(const LoadedWorkbook& loaded, const std::filesystem::path& destination,
                  DiduzIO::FileFormat format, const DiduzIO::SaveOptions& options,
                  const DiduzIO::PreservedParts* preserved) {
    ProgressBar bar("Saving " + destination.filename().string());
    try {
        DiduzIO::WorkbookWriter::save(*loaded.workbook, destination, format, options, preserved);
    } catch (const std::exception& error) {
        throw CLIError{unavailableStatus(error, 1), "Cannot write " + destination.string() + ": " + describe(error)};
    }
    // A save that threw nothing may still have a problem reported for the file it wrote. This
    // check stands outside the try, so a reason found here ends with code 1, not 69.
    if (const auto problem =
            DiduzIO::WrittenFile::problem(destination, DiduzIO::FileFormats::rawValue(format)))
        throw CLIError{1, "Cannot write " + destination.string() + ": " + *problem};
}

std::vector<DiduzIO::CompatibilityIssue> LoadedWorkbook::readLosses() const {
    std::vector<DiduzIO::CompatibilityIssue> losses;
    for (const auto& issue : result.issues)
        if (issue.severity == Severity::loss) losses.push_back(issue);
    return losses;
}

// Warnings join only once the whole result is judged damaged: a CSV file with one warning and one
// loss of a feature other than "Cells" gives just the loss, if no formula was unreadable and no
// Damaged hazard was set.
std::vector<DiduzIO::CompatibilityIssue> LoadedWorkbook::damageIssues() const {
    const bool hazard = damaged();
    std::vector<DiduzIO::CompatibilityIssue> issues;
    for (const auto& issue : result.issues)
        if (issue.severity == Severity::loss || (hazard && issue.severity == Severity::warning))
            issues.push_back(issue);
    return issues;
}

// A newer-version hazard is not damage by itself, so such a file goes on to the formula and loss
// checks and can come out undamaged.
bool LoadedWorkbook::damaged() const {
    if (result.saveInPlaceHazard &&
        std::holds_alternative<DiduzIO::SaveInPlaceHazard::Damaged>(result.saveInPlaceHazard->payload))
        return true;
    if (!result.unreadableFormulaCells.empty()) return true;
    for (const auto& issue : result.issues) {
        if (issue.severity != Severity::loss) continue;
        // Every loss of a native package is damage; in other formats, cells the reader left out (rows or
        // columns past the grid, invalid references, repeats cut at the edge) are, as unreadable formulas are.
        if (result.format == DiduzIO::FileFormat::zelksheet || issue.feature == "Cells") return true;
    }
    return false;
}

// Only success is replaced: for a damaged file 0 becomes 2, while a status such as 1 stays, so the
// command's own failure is not hidden.
int LoadedWorkbook::exitStatus(int status) const { return status == 0 && damaged() ? kDamagedStatus : status; }

LoadedWorkbook loadWorkbook(std::string_view path, LoadSettings settings) {
    DiduzEngine::bootstrap();
    LoadedWorkbook loaded;
    loaded.url = fileURL(path);
    DiduzIO::LoadOptions options;
    // No finite ratio can exceed an infinite limit; the other limits of the budget keep their
    // defaults.
    if (settings.allowExpansion) options.budget.maxExpansionRatio = std::numeric_limits<double>::infinity();
    try {
        loaded.result = read(loaded.url, options);
    } catch (const std::exception& error) {
        std::string reason = describe(error);
        // --allow-expansion lifts only the ratio of the opened size to the size on disk; the limit on
        // declared repetitions of text (repeated spaces) is refused under the same budget case with a
        // sentence of its own, and the option would not open such a file.
        if (const auto* io = dynamic_cast<const DiduzIO::DiduzIOError*>(&error);
            io && io->limit() == DiduzIO::LoadLimit::expansion &&
            io->text().starts_with("The file is only ") && !settings.allowExpansion)
            reason += " Pass --allow-expansion to open it anyway (the memory and cell limits still apply).";
        throw CLIError{unavailableStatus(error, 1), "Cannot open " + std::string(path) + ": " + reason};
    }
    loaded.workbook = loaded.result.workbook;
    keepUntilExit(loaded.workbook);
    if (!loaded.workbook)
        throw CLIError{1, "Cannot open " + std::string(path) + ": the file holds no workbook."};
    const std::string prefix =
        "zelk-sheet" + (settings.command.empty() ? std::string() : " " + std::string(settings.command));
    if (settings.reportDamage)
        for (const auto& line : issueLines(loaded.damageIssues()))
            printError(prefix + ": warning: " + std::string(path) + ": " + line);
    return loaded;
}

void checkSaveInPlace(const LoadedWorkbook& loaded, std::string_view typedPath) {
    const auto& hazard = loaded.result.saveInPlaceHazard;
    // A damaged file ends with the status of every command that read one; other refusals with 1.
    const int status = loaded.damaged() ? kDamagedStatus : 1;
    if (!hazard) {
        // A text file that reading could not take in whole (an unclosed quote, an undecodable byte run)
        // would be rewritten from what was read, and the rest lost with it.
        if (const auto losses = loaded.readLosses(); !losses.empty())
            throw CLIError{status, "Not saving over " + std::string(typedPath) + ": reading it lost content (" +
                                  losses.front().feature + ": " + losses.front().detail +
                                  "). Nothing was written; use --out to save the workbook as read to another "
                                  "file."};
        return;
    }
    std::string reason;
    // The brackets appear only when there are parts to name: parts a and b give "it is damaged (a,
    // b)", an empty list just "it is damaged".
    if (const auto* damaged = std::get_if<DiduzIO::SaveInPlaceHazard::Damaged>(&hazard->payload)) {
        reason = "it is damaged" + (damaged->parts.empty() ? std::string() : " (" + joined(damaged->parts) + ")") +
                 ", and saving over it would drop what could not be read for good";
    } else {
        // std::get throws for an alternative other than NewerVersion, so a further kind of hazard
        // would need a branch of its own before this one.
        const auto& newer = std::get<DiduzIO::SaveInPlaceHazard::NewerVersion>(hazard->payload);
        reason = "it was written in format version " + std::to_string(newer.found) +
                 ", newer than this version reads (" + std::to_string(newer.supported) +
                 "), and saving over it would drop what this version does not know";
    }
    throw CLIError{status, "Not saving over " + std::string(typedPath) + ": " + reason +
                          ". Nothing was written; use --out to save the workbook as read to another file."};
}

void checkReplaceable(const std::filesystem::path& destination, std::string_view typedPath, bool overwrite) {
    if (overwrite || ::faccessat(AT_FDCWD, destination.c_str(), W_OK, AT_EACCESS) == 0) return;
    // errno is copied at once, because later calls may overwrite it before the message is built.
    // For a missing file it is ENOENT, which passes below.
    const int error = errno;
    if (error != EACCES && error != EPERM) return;  // no file there, or a failure the save reports itself
    throw CLIError{1, "Not replacing " + std::string(typedPath) + ": you may not write to it (" +
                          std::system_category().message(error) +
                          "). Nothing was written; use --overwrite to replace it anyway."};
}

std::filesystem::path followLinks(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    std::error_code ec;
    // A loop of links is reported by the save itself; 40 steps is the system's own limit.
    for (int step = 0; step < 40 && std::filesystem::is_symlink(current, ec); ++step) {
        std::filesystem::path target = std::filesystem::read_symlink(current, ec);
        // A link that cannot be read ends the walk at the last path reached.
        if (ec) break;
        // A relative target counts from the folder that holds the link, not from the working
        // directory: /a/link naming b/x.ods leads to /a/b/x.ods.
        current = target.is_absolute() ? target : (current.parent_path() / target);
        current = current.lexically_normal();
    }
    return current;
}

std::filesystem::path outputPath(const std::filesystem::path& output, const std::filesystem::path& input,
                                 std::string_view typedOutput) {
    const std::filesystem::path destination = followLinks(output);
    struct stat in {}, out {};
    // Device and inode together identify a file, so a hard link or another spelling of the input's
    // path is caught too. An output that does not exist yet fails its stat and passes.
    if (::stat(input.c_str(), &in) == 0 && ::stat(destination.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino)
        throw CLIError{64, "The output " + std::string(typedOutput) +
                               " is the input file itself; name another output file."};
    return destination;
}

}  // namespace CLI
