#pragma once

// What an installed schedule's argument list says and how the Schedule tab judges it: option values, the
// pin (the SHA-256 that the workflow file must still have), parameters, re-pinning after the user
// approves a changed workflow, the schedule's state, the argument list as one shell-quoted line for
// reading and copying, and the end of a schedule's log with its last error. Also the two records that
// carry schedules to the views: a request waiting for the user's consent and what a row reports.
//
// The argument list is: the tool, "run", the workflow file, then options; an option takes its value as
// the next argument or after "=" in the same argument, and "--" ends the options.
//
// Pure functions apart from logTail, which reads a file; any thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzAutomation/Engine/Validator.hpp"
#include "DiduzAutomation/Model/WorkflowRun.hpp"
#include "FeatureAutomation/Schedule/ScheduleSpec.hpp"

namespace FeatureAutomation {

enum class ScheduleState { active, needsReapproval, unpinned, workflowMissing };
std::string_view toString(ScheduleState state) noexcept;

struct ScheduleRequest {
    enum class Kind { install, reapprove };
    Kind kind = Kind::install;
    Platform::Uuid workflowID;
    std::string workflowName;
    std::vector<std::string> arguments;  // complete, pin included
    ScheduleSpec spec;
    std::vector<DiduzAutomation::WorkflowFileAccess> accesses;
    // The SHA-256 of the bytes the user was shown (decoded and hashed from one read): the pin of the
    // arguments, carried apart so that nothing hashes the file a second time.
    std::string digest;
    // "install-<UUID>" or "reapprove-<UUID>".
    std::string id() const;
    friend bool operator==(const ScheduleRequest&, const ScheduleRequest&) = default;
};

struct ScheduleReport {
    std::vector<DiduzAutomation::WorkflowRun> runs;  // newest first
    std::vector<std::string> logLines;
    std::optional<std::string> lastError;  // at most 600 characters
    friend bool operator==(const ScheduleReport&, const ScheduleReport&) = default;
};

namespace WorkflowSchedule {

// The options of `zelk-sheet run` whose next argument is always a value.
inline constexpr std::string_view valueOptions[] = {"--param", "--workbook", "--base-dir", "--restrict", "--read",
                                                    "--expect-sha256"};

std::vector<std::string> optionValues(std::string_view option, const std::vector<std::string>& arguments);
// The last "--expect-sha256" value in lower case when it is 64 hexadecimal digits; nothing otherwise.
std::optional<std::string> pin(const std::vector<std::string>& arguments);
// The "--param" values split at their first "="; a later value of a name wins; no "=" or an empty name
// is passed over.
std::map<std::string, std::string> parameters(const std::vector<std::string>& arguments);
// Every earlier pin removed, one new pin last among the options (before any "--").
std::vector<std::string> repinned(const std::vector<std::string>& arguments, const std::string& sha256);
// The workflow file: the third argument when the second is "run".
std::optional<std::filesystem::path> workflowFile(const std::vector<std::string>& arguments);
// No bytes: workflowMissing; no valid pin: needsReapproval when some pin was given, else unpinned;
// else active when the bytes' SHA-256 is the pin.
ScheduleState state(const std::vector<std::string>& arguments, const std::optional<std::span<const std::uint8_t>>& fileData);
// One line that a POSIX shell splits back into the same arguments; for display, never run.
std::string commandLine(const std::vector<std::string>& arguments);

// At most the last `maxBytes` of a log, decoded as UTF-8 (invalid sequences replaced), from its first
// whole line when the file is longer. Only a regular file is opened (a FIFO or device gives empty
// text, without blocking); an unreadable or missing file gives empty text.
std::string logTail(const std::filesystem::path& log, std::int64_t maxBytes);
struct LogSummary {
    std::vector<std::string> lines;
    std::optional<std::string> lastError;
};
// The last `lines` non-blank lines, and the last error: walking back from the end, a "refused: " or
// "zelk-sheet run: " line is an error, a result line decides (": succeeded in " none; ": failed in ",
// ": completedWithErrors in ", ": cancelled in " that line), progress lines ("[" or a blank first) and
// others do not decide.
LogSummary logSummary(std::string_view text, std::int64_t lines);

}  // namespace WorkflowSchedule

}  // namespace FeatureAutomation
