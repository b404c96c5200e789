#pragma once

// The value records around a Python script run: the interpreter a run uses, the cells and blocks of writes a
// script hands back, its error, the options and limits of a run, its result, and the failures that keep a run
// from starting.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzPython/PythonCells.hpp"

namespace DiduzPython {

struct PythonInterpreter {
    enum class Source { homebrew, system, xcode, pyenv, pythonOrg, user, venv, other };

    std::string path;        // where it was found or chosen
    std::string executable;  // its real executable (path when unknown)
    std::string version;     // such as 3.11.2
    bool isVirtualEnv = false;
    std::map<std::string, std::string> packages;
    Source source = Source::other;
    std::string prefix;
    std::string basePrefix;
    std::vector<std::string> sitePackages;
    std::optional<std::string> userSite;

    // (major, minor, patch) read from `version`: empty pieces are dropped, each piece gives its leading digits
    // (0 when it has none or they overflow), missing pieces give 0.
    std::tuple<std::int64_t, std::int64_t, std::int64_t> versionTriple() const;
    bool isSupported() const;  // Python 3.9 or later
    bool has(std::string_view package) const { return packages.contains(std::string(package)); }

    bool operator==(const PythonInterpreter&) const = default;
};

std::string_view sourceName(PythonInterpreter::Source source);
std::optional<PythonInterpreter::Source> sourceNamed(std::string_view name);

nlohmann::json toJson(const PythonInterpreter& interpreter);
PythonInterpreter interpreterFromJson(const nlohmann::json& json);  // throws Platform::JsonDecodeError


nlohmann::json toJson(const PythonCell& cell);
PythonCell cellFromJson(const nlohmann::json& json);  // throws Platform::JsonDecodeError

struct PythonFormatHint {
    std::int64_t r0 = 0, c0 = 0, r1 = 0, c1 = 0;  // inclusive, 0-based, from the block's anchor
    std::string format;
    bool operator==(const PythonFormatHint&) const = default;
};

// One block of values a script buffered for writing. Every row is as wide as the first.
struct PythonWrite {
    std::optional<std::string> sheet;  // absent: the active sheet
    std::string anchorA1;
    PythonCellBlock rows;
    bool formulas = false;
    std::vector<PythonFormatHint> formats;

    std::size_t columnCount() const { return rows.width(); }
    bool operator==(const PythonWrite&) const = default;
};

// Reads a write block; refuses rows of different lengths ("Row N of the block at A1 has W cells; the first
// row has C.") and malformed members. Throws Platform::JsonDecodeError.
PythonWrite writeFromJson(const nlohmann::json& json);

// One table a script showed (a data frame, a series, a list of rows): the first rows as text.
struct PythonTablePreview {
    struct Column {
        std::string name;
        std::string dtype;
        bool operator==(const Column&) const = default;
    };
    std::string id;
    std::string name = "Table";
    std::string kind;
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;
    std::int64_t rowCount = 0;
    std::int64_t columnCount = 0;
    bool truncated = false;
    bool operator==(const PythonTablePreview&) const = default;
};

struct PythonErrorInfo {
    std::string type;  // the exception's type name, or the limit that stopped the run
    std::string message;
    std::string traceback;
    std::optional<std::int64_t> line;
    bool operator==(const PythonErrorInfo&) const = default;
};

enum class PythonStream { stdout_, stderr_ };

struct PythonRunOptions {
    double timeout = 60;
    bool restricted = true;
    std::int64_t maxOutputBytes = 4 << 20;
    std::optional<std::int64_t> cpuSeconds = 300;
    std::optional<std::int64_t> maxFileBytes = std::int64_t{1} << 30;
    std::optional<std::int64_t> maxOpenFiles = 256;
    std::optional<std::uint64_t> maxMemoryBytes = std::uint64_t{8} << 30;
    std::optional<std::filesystem::path> workingDirectory;
    bool allowNetwork = false;
    std::vector<std::filesystem::path> readablePaths;
    std::vector<std::filesystem::path> writablePaths;
    std::vector<std::string> environmentAllowList{"LANG", "LC_ALL", "LC_CTYPE", "TZ"};
    std::map<std::string, std::string> extraEnvironment;
    bool includeUserSite = false;
    std::int64_t previewRows = 200;
    std::string scriptName = "script.py";
    std::string workbookName;
    bool date1904 = false;  // the workbook's date system, for the dates a script reads and writes
    double terminationGrace = 0.5;
    std::optional<std::int64_t> maxProcesses = 64;
    std::int64_t maxMessageBytes = 16 << 20;
    std::int64_t maxBridgeBytes = std::int64_t{1} << 30;
    std::int64_t maxCellTextBytes = 1 << 20;
    std::int64_t maxBufferedTextBytes = 256 << 20;
    double bridgeStallTimeout = 10;
    // The support folder: the run leaves its line in the audit log there and finds the plotting font
    // cache there; absent: neither.
    std::optional<std::filesystem::path> supportFolder;
};

struct PythonRunResult {
    std::int32_t exitStatus = 0;
    std::optional<std::int32_t> terminationSignal;
    std::string stdoutText;
    std::string stderrText;
    bool outputTruncated = false;
    double duration = 0;
    bool timedOut = false;
    bool cancelled = false;
    bool memoryLimitExceeded = false;
    bool cpuLimitExceeded = false;
    bool bridgeLimitExceeded = false;
    bool processLimitExceeded = false;
    std::vector<PythonWrite> writes;
    std::vector<std::filesystem::path> figures;  // in the run folder, until discard()
    std::vector<std::string> figureTitles;
    std::vector<std::string> figureBytes;         // each figure's PNG bytes, read after the run
    std::vector<PythonTablePreview> tables;
    std::optional<PythonErrorInfo> error;
    std::vector<std::string> warnings;
    std::map<std::string, std::int64_t> appliedLimits;
    bool restricted = false;
    std::string codeHash;
    std::optional<std::filesystem::path> runDirectory;

    bool succeeded() const;
    // Removes the run folder (and the figures in it) without following links; never fails.
    void discard();
};

// Why a run does not start.
class PythonRunError : public std::runtime_error {
  public:
    enum class Kind { sandboxUnavailable, interpreterMissing, interpreterUnsafe, launchFailed, resourcesMissing, alreadyRunning };

    static PythonRunError sandboxUnavailable(const std::string& reason);
    static PythonRunError interpreterMissing(const std::string& path);
    // The interpreter, or its folder, belongs to another user or can be modified by every user (the reason).
    static PythonRunError interpreterUnsafe(const std::string& reason);
    static PythonRunError launchFailed(const std::string& reason);
    static PythonRunError resourcesMissing(const std::string& name);
    static PythonRunError alreadyRunning();

    Kind kind() const noexcept { return kind_; }
    const std::string& payload() const noexcept { return payload_; }
    bool operator==(const PythonRunError& other) const { return kind_ == other.kind_ && payload_ == other.payload_; }

  private:
    PythonRunError(Kind kind, std::string payload, const std::string& description);
    Kind kind_;
    std::string payload_;
};

// Dates in the Python stores (trust records, the audit log, stored scripts): ISO 8601 in UTC to the whole
// second with the suffix Z. Reading accepts exactly that form.
std::string isoSeconds(std::int64_t seconds);
std::optional<std::int64_t> parseIsoSeconds(const std::string& text);

// The first `count` characters (grapheme clusters) of a text.
std::string firstCharacters(std::string_view text, std::size_t count);

// The bytes of the regular file `name` in the open folder, read without following a link; absent when it is
// no regular file, has a second hard link, cannot be read or holds more than `maxBytes`.
std::optional<std::string> readPlainFile(int folder, const std::string& name, std::size_t maxBytes);

// Whether bytes begin like a PNG picture: the 8-byte signature and at least one byte after it.
bool isPNG(std::string_view bytes);

// The digest of a script's exact text that trust records and audit entries name it by (lowercase hex SHA-256).
std::string codeHash(std::string_view code);

}  // namespace DiduzPython
