#pragma once

// A library workflow that runs on a timetable while the application is closed: one oneshot service and
// one timer per workflow in the user's systemd units folder ($XDG_CONFIG_HOME/systemd/user), named by
// the label (labelPrefix + the workflow's UUID) with ".service" and ".timer". The service starts
// `zelk-sheet run` on the workflow's library file with its parameters and pin; both of its output
// streams are appended to "workflow-<UUID>.log" in the log folder ($XDG_STATE_HOME/zelk-vedur/logs).
// Its environment names the support folder, so the scheduled run adds to the application's history.
// Each file keeps the label in an [X-Zelk] section, which is how listing tells our units from others.
//
// Writing never depends on a running user manager: both files are written atomically (0600, folders
// 0700) before the manager is asked anything, so a failed write leaves an older schedule running as it
// was. With a manager the timer is then reloaded and enabled; without one the files take effect at the
// next login. Timers run only while the user is logged in (lingering is never turned on).
//
// Every operation blocks (files, and systemctl with its watchdog) and may run on any thread; the pane's
// model calls them off the main thread.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FeatureAutomation/Schedule/ScheduleSpec.hpp"
#include "Platform/Uuid.hpp"

namespace FeatureAutomation {

// One schedule found in the units folder.
struct InstalledSchedule {
    Platform::Uuid workflowID;
    std::string label;
    std::filesystem::path timer, service;
    std::optional<ScheduleSpec> spec;    // none when the calendar lines cannot be read
    std::vector<std::string> arguments;  // the service's command; empty when it cannot be read
    std::optional<std::filesystem::path> log;
    // What `systemctl --user is-enabled` says of the timer ("enabled", "disabled", ...); none without a
    // user manager or for the files backend.
    std::optional<std::string> enablement;
    // Why the units cannot be read as written (edited by hand, the service missing); none when they can.
    std::optional<std::string> problem;
    const std::string& id() const { return label; }
    friend bool operator==(const InstalledSchedule&, const InstalledSchedule&) = default;
};

// Where schedules are kept: the user's systemd (system()) or plain folders (files(in:)), which never
// asks a service manager. Operations may be called from any thread.
struct ScheduleBackend {
    std::function<std::vector<InstalledSchedule>()> installed;
    std::function<void(const Platform::Uuid&, const std::vector<std::string>&, const ScheduleSpec&)> install;
    std::function<void(const Platform::Uuid&)> uninstall;
    // Whether installed schedules take effect now (false: at the next login).
    std::function<bool()> live;

    static ScheduleBackend system();
    // Units in <base>/units, logs in <base>/Logs.
    static ScheduleBackend files(const std::filesystem::path& base);
};

namespace WorkflowSchedule {

inline constexpr std::string_view labelPrefix = "ai.tarnwick.zelk.diduz.workflow.";
inline constexpr std::string_view section = "X-Zelk";

std::string label(const Platform::Uuid& id);
std::filesystem::path unitsDirectory();  // $XDG_CONFIG_HOME/systemd/user
std::filesystem::path logDirectory();    // $XDG_STATE_HOME/zelk-vedur/logs
// $XDG_STATE_HOME/Zelk Vedur/Logs: where earlier builds kept the logs.
std::filesystem::path earlierLogDirectory();
std::filesystem::path logFile(const Platform::Uuid& id, const std::filesystem::path& logDirectory);

// The command-line tool: zelk-sheet beside the running executable, then an installed one; nothing when
// neither is an executable file. `beside` replaces the running executable's folder (tests).
std::optional<std::filesystem::path> findTool(std::optional<std::filesystem::path> beside = std::nullopt);
// Shown in previews when no tool was found.
inline constexpr std::string_view defaultTool = "/usr/bin/zelk-sheet";

// tool, "run", file, "--param" "name=value" per non-empty value in name order, "--workbook" path,
// "--base-dir" path, "--expect-sha256" digest (each when given).
std::vector<std::string> arguments(const std::filesystem::path& tool, const std::filesystem::path& workflowFile,
                                   const std::map<std::string, std::string>& parameters,
                                   const std::optional<std::filesystem::path>& workbook,
                                   const std::optional<std::filesystem::path>& baseDirectory,
                                   const std::optional<std::string>& expectedSHA256);

struct Units {
    std::string service, timer;
};
// The two files' text. Throws UnitText::UnitTextError for what cannot be written (a NUL, a line over
// 1 MiB, a log path with a control character) and std::invalid_argument for a timetable without a day
// ("Choose at least one day.") or arguments without a tool.
Units units(const Platform::Uuid& id, const std::vector<std::string>& arguments, const ScheduleSpec& spec,
            const std::filesystem::path& logDirectory, const std::filesystem::path& supportDirectory);

// Checks that the arguments run a library workflow of this id: "run" on <library>/<UUID>.zelkflow.
// Throws std::invalid_argument "Only workflows of your library can be scheduled." otherwise.
void checkOurs(const Platform::Uuid& id, const std::vector<std::string>& arguments);

// Makes both folders (0700) and the log (0600, refused when something other than a regular file is
// there), then writes the service and the timer atomically (0600). Throws on the first failure: the
// files already there stay as they were. Returns the timer's path.
std::filesystem::path write(const Platform::Uuid& id, const std::vector<std::string>& arguments, const ScheduleSpec& spec,
                            const std::filesystem::path& unitsDirectory, const std::filesystem::path& logDirectory);

// Tests: called with each completed unit file just before it is renamed into place; a throw fails the
// write there. None by default; set it while no write runs.
void setUnitWriteHook(std::function<void(const std::filesystem::path&)> hook);

// The schedules in the folder, ascending by label. A timer whose [X-Zelk] label is missing, has another
// prefix or names another UUID than its file is not ours and is not listed; one that is ours but cannot
// be read as written is listed with a problem.
std::vector<InstalledSchedule> installed(const std::filesystem::path& unitsDirectory);

// The system backend's steps, with the user manager: write, daemon-reload, enable --now the timer.
// A refusal throws std::runtime_error "systemd refused the schedule (systemctl: …). The timer … and its
// service were written but are not active."
void install(const Platform::Uuid& id, const std::vector<std::string>& arguments, const ScheduleSpec& spec);
// disable --now the timer, stop the service, delete both files, daemon-reload. A missing file is no error;
// a file that cannot be deleted is.
void uninstall(const Platform::Uuid& id);

// Moves the logs an earlier build kept in earlierLogDirectory() into logDirectory() (a log that exists in
// both stays where it is, untouched), then writes again each installed schedule whose service still appends
// to the earlier folder, so that its next run logs in the new one, and reloads the user manager when one runs.
// The earlier folders are removed once empty. Returns the logs left behind. Blocks; never throws.
std::vector<std::filesystem::path> adoptEarlierLogs();

}  // namespace WorkflowSchedule

}  // namespace FeatureAutomation
