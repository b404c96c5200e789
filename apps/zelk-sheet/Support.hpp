#pragma once

// What every subcommand of zelk-sheet shares: the option parser, the error type, the two output channels,
// paths typed on the command line, JSON output, aligned text tables and the reading of workbooks.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace DiduzCore {
class Value;
class Workbook;
}  // namespace DiduzCore

namespace DiduzIO {
struct CompatibilityIssue;
}  // namespace DiduzIO

namespace CLI {

// A failure a subcommand reports with its exit status; 64 marks a usage error.
struct CLIError {
    int code;
    std::string message;
};

// Large objects that the process drops at exit without taking them apart: freeing a big workbook, its
// formula trees and its engine's graph cell by cell takes a good part of a short run, and the memory goes
// back to the system with the process anyway. main() ends such a run with `finishProcess`.
void keepUntilExit(std::shared_ptr<void> object);
template <class T>
T& keepUntilExit(std::unique_ptr<T> object) {
    T& kept = *object;
    keepUntilExit(std::shared_ptr<void>(std::move(object)));
    return kept;
}
// Returns `status` from main when nothing was kept; otherwise flushes the output channels and ends the
// process with `status` at once, without running destructors.
int finishProcess(int status);

// The exit status of a command stopped by Ctrl-C, as a shell reports a process ended by SIGINT.
inline constexpr int kCancelledStatus = 130;

// The parsed arguments of one subcommand.
//
// Until "--" an argument beginning with "--" is an option ("--name" or "--name=value"); everything else is a
// positional. A value option without an inline value takes the next argument, whatever it looks like.
// Failures throw CLIError with code 64 at the first offending argument.
struct Arguments {
    std::vector<std::string> positionals;
    // Every value given for a value option, in the order given.
    std::map<std::string, std::vector<std::string>> values;
    std::set<std::string> flags;

    // `aliases` maps another accepted spelling of an option to its name; values and flags are stored under
    // the name, messages quote the spelling typed.
    Arguments(std::span<const std::string> args, const std::set<std::string>& valueOptions,
              const std::set<std::string>& flagOptions,
              const std::map<std::string, std::string>& aliases = {});

    // The last value given for the option.
    std::optional<std::string> value(const std::string& name) const;
    bool flag(const std::string& name) const { return flags.contains(name); }
};

// Runs a subcommand's body and answers its exit status; a failure it throws is reported on standard error,
// prefixed "zelk-sheet <name>: " (a usage error, code 64, also names the subcommand's help).
int runReported(std::string_view name, const std::function<int(std::span<const std::string>)>& run,
                std::span<const std::string> args);

// Writes the text and one line feed to standard output (results only).
void printOut(std::string_view text);
// Writes the text and one line feed to standard error, in one write.
void printError(std::string_view text);

// The user-facing sentence of an error.
std::string describe(const std::exception& error);

// A path typed on the command line as an absolute, standardised path: a leading tilde becomes the home
// folder, a relative path is taken from the current folder, "." and ".." are resolved. Reads nothing from
// the file system but the current folder.
std::filesystem::path fileURL(std::string_view path);

// The text form of one value in tab-separated output: a tab, line break or backslash inside it is written
// as \t, \n, \r or \\, so that every row stays one line and every cell one column.
std::string escapedCell(const std::string& text);

// The text as a terminal may show it: every control character but the tab and the line feed (the C0 ones,
// DEL and the C1 ones, which start escape sequences or move the cursor) is written as an escape, \x1b or
// \u009b; everything else is left as it is.
std::string terminalSafe(std::string_view text);

// Pretty-printed JSON with members sorted by name and "/" not escaped; "null" when it cannot be written.
std::string jsonString(const nlohmann::json& value);
// The JSON form of a cell value (reduced to its scalar form first): numbers, texts, booleans, error texts,
// blank as null, anything else as its display text.
nlohmann::json jsonValue(const DiduzCore::Value& value);

// Rows of cells as aligned text columns: every cell but the last of a row padded to its column's width (in
// user-perceived characters), cells joined by two spaces, rows by line feeds, no line feed at the end.
std::string alignedTable(const std::vector<std::vector<std::string>>& rows);

// One line per issue: "[severity] feature: detail" and " (location)" when the issue has one.
std::vector<std::string> issueLines(const std::vector<DiduzIO::CompatibilityIssue>& issues);
// The JSON objects of issues: severity, feature, detail and location (the empty text when none).
nlohmann::json issuesJSON(const std::vector<DiduzIO::CompatibilityIssue>& issues);

// The zero-based index of the sheet a --sheet value names: a sheet name (ignoring case) first, then a
// 1-based number. Nothing without a value; CLIError code 1 listing the sheets when nothing matches.
std::optional<std::int64_t> sheetIndex(const std::optional<std::string>& text,
                                       const DiduzCore::Workbook& workbook);

// The sheet name as formulas write it before "!" (quoted when needed).
std::string quotedSheetName(std::string_view name);

}  // namespace CLI
