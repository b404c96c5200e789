#pragma once

// The append-only log of the user's Python runs: python-audit.jsonl in the support folder, one compact JSON
// object per line and per run (which text ran, by code hash, for which workbook, with which interpreter, in
// which mode, how long, how it ended, how many blocks it wrote). Past 4 MiB it is cut to its last 2 MiB of
// whole lines before the next line is added. Appends and trims take an advisory lock beside the file, so
// that the application and the command-line tool share it; the file is owner-only. Nothing here reports a
// failure: a line that cannot be written is lost.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace DiduzPython {

struct PythonAuditEntry {
    enum class Outcome { ok, error, timeout, cancelled, killed, refused };
    static constexpr std::size_t maxNameCharacters = 200;
    static constexpr std::size_t maxDetailCharacters = 200;

    std::string id;             // canonical upper-case UUID text
    std::int64_t timestamp = 0; // seconds since 1970, UTC
    std::string workbook;
    std::string script;
    std::string codeHash;
    std::string interpreter;
    std::string interpreterVersion;
    bool restricted = true;
    double duration = 0;
    std::int32_t exitStatus = -1;  // -1: no process ran
    Outcome outcome = Outcome::ok;
    std::string detail;
    std::int64_t writes = 0;
    bool networkAllowed = false;

    // Every text cut to its limit in characters after being made one line; a new id and the time now.
    static PythonAuditEntry make(std::string workbook, std::string script, std::string codeHash, std::string interpreter,
                                 std::string interpreterVersion, bool restricted, double duration, std::int32_t exitStatus,
                                 Outcome outcome, std::string detail, std::int64_t writes, bool networkAllowed);
    bool operator==(const PythonAuditEntry&) const = default;
};

class PythonAuditLog {
  public:
    static constexpr std::uintmax_t trimAbove = 4'194'304;
    static constexpr std::uintmax_t keepWhenTrimming = 2'097'152;

    explicit PythonAuditLog(std::filesystem::path folder);
    PythonAuditLog();  // the support folder

    void record(const PythonAuditEntry& entry) const;
    // The newest readable entries, newest first.
    std::vector<PythonAuditEntry> recent(std::size_t limit) const;
    void clear() const;
    std::filesystem::path file() const { return folder_ / "python-audit.jsonl"; }

  private:
    std::filesystem::path folder_;
};

}  // namespace DiduzPython
