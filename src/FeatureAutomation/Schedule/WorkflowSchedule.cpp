/*
 * Turns a workflow's command line and timetable into a pair of systemd unit files and reads such
 * pairs back from a folder. checkOurs() and units() vet a request, write() stages both files and
 * renames them into place, and install() then tells the user manager. Listing goes the other way:
 * installed() picks timers by name, readSchedule() parses them, and a cache shared under a mutex
 * spares unchanged pairs. The text units() produces and the keys and lines that readSchedule() and
 * adoptEarlierLogs() look for have to change together. The two backends at the end offer these
 * steps with or without systemctl.
 */
#include "FeatureAutomation/Schedule/WorkflowSchedule.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "FeatureAutomation/Schedule/Systemctl.hpp"
#include "FeatureAutomation/Schedule/UnitText.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/BoundedRead.hpp"
#include "Platform/FileSystemError.hpp"
#include "Platform/Folders.hpp"
#include "Platform/UniqueFd.hpp"

namespace FeatureAutomation {

namespace fs = std::filesystem;

namespace WorkflowSchedule {

namespace {

// 4 << 20 is 4194304 bytes, four times UnitText::maxLine, which leaves room for the other lines
// beside the longest command joinCommand() allows.
constexpr std::size_t maxUnitBytes = 4u << 20;

// Handed out by reference so that setUnitWriteHook() can assign it. Nothing locks it; write()
// copies the hook into its options, so a change reaches the next write.
std::function<void(const fs::path&)>& unitWriteHook() {
    static std::function<void(const fs::path&)> hook;
    return hook;
}

std::string unitName(const Platform::Uuid& id, std::string_view suffix) {
    return label(id) + std::string(suffix);
}

// Links are followed, so a link to an executable counts. The file type is checked as well because
// a folder usually passes X_OK too.
bool isExecutableFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// Creates the log owner-only when missing; something other than a regular file there (a FIFO, a folder,
// a link) is refused, since the manager would append to whatever it finds.
void prepareLog(const fs::path& log) {
    // O_NOFOLLOW turns a link into ELOOP, and O_NONBLOCK makes a FIFO without a reader fail with
    // ENXIO instead of blocking here until one appears. Mode 0600 applies when the file is
    // created; an existing log keeps its permissions and its content.
    Platform::UniqueFd fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
    if (!fd) {
        const int error = errno;
        if (error == ELOOP || error == ENXIO || error == EISDIR)
            throw std::runtime_error(AT("The log %@ is not a regular file. Remove it, then schedule the workflow again.", {log.string()}));
        throw Platform::FileSystemError(log, error);
    }
    // A FIFO that has a reader, or a device, can open without an error, so the type is checked
    // again on the open descriptor.
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw std::runtime_error(AT("The log %@ is not a regular file. Remove it, then schedule the workflow again.", {log.string()}));
}

// Returns nothing for a timer that is not ours, but a schedule with its problem set for one that
// is ours and damaged, so that it stays visible and can be removed. Identity is therefore settled
// from the timer before the timetable and the service are looked at.
std::optional<InstalledSchedule> readSchedule(const fs::path& timerPath) {
    const std::string file = timerPath.filename().string();
    const std::string stem = file.substr(0, file.size() - std::string_view(".timer").size());
    const auto id = Platform::Uuid::fromString(stem.substr(labelPrefix.size()));
    if (!id) return std::nullopt;
    std::string text;
    try {
        text = Platform::readRegularFile(timerPath, maxUnitBytes);
    } catch (const std::exception&) {
        // Without its text the timer cannot show whose it is, so it counts as foreign, not as
        // damaged.
        return std::nullopt;
    }
    const auto timer = UnitText::parse(text);
    // Ours only when our section names this very schedule; anything else in the folder is left alone.
    if (!timer) return std::nullopt;
    const auto labelValue = timer->value(std::string(section), "Label");
    if (!labelValue || !labelValue->starts_with(labelPrefix)) return std::nullopt;
    // A timer copied to another UUID's file name still carries the old label and drops out here.
    const auto labelID = Platform::Uuid::fromString(labelValue->substr(labelPrefix.size()));
    if (!labelID || *labelID != *id) return std::nullopt;

    InstalledSchedule s;
    s.workflowID = *id;
    s.label = label(*id);
    s.timer = timerPath;
    s.service = timerPath.parent_path() / (s.label + ".service");
    s.spec = specFromCalendar(timer->values("Timer", "OnCalendar"));
    // Holds one reason: a later call replaces an earlier one, so when the timetable is unreadable
    // and the service is missing, the message speaks of the service.
    const auto unreadable = [&](const std::string& why) {
        s.problem = AT("The units of this schedule were changed outside Zelk Vedur: %@. Remove the schedule, then create it again.", {why});
    };
    if (!s.spec) unreadable(AT("its timetable cannot be read"));
    std::string serviceText;
    try {
        serviceText = Platform::readRegularFile(s.service, maxUnitBytes);
    } catch (const std::exception&) {
        unreadable(AT("the service file is missing or unreadable"));
        // The timetable read from the timer is kept; arguments and log stay empty.
        return s;
    }
    const auto service = UnitText::parse(serviceText);
    if (!service) {
        unreadable(AT("the service file is not a unit file"));
        return s;
    }
    const auto exec = service->values("Service", "ExecStart");
    // units() writes exactly one ExecStart. With none or several there is no single command to
    // show, so they are treated like a line that splitCommand() refuses.
    const auto words = exec.size() == 1 ? UnitText::splitCommand(exec.front()) : std::nullopt;
    if (!words) {
        unreadable(AT("its command cannot be read back exactly"));
    } else {
        s.arguments = *words;
    }
    // units() gives both output streams the same path, so reading one is enough. 7 is the length
    // of "append:"; "append:/a/50%%.log" yields "/a/50%.log". Another form leaves log empty
    // without setting a problem.
    if (const auto out = service->value("Service", "StandardError"); out && out->starts_with("append:")) {
        if (const auto path = UnitText::unliteral(std::string_view(*out).substr(7))) s.log = fs::path(*path);
    }
    return s;
}

// A unit pair read before is read again only when either file changed (another inode, size or change
// time): a refresh of many schedules then costs a stat of each file instead of reading and parsing it.
struct Stamp {
    ino_t inode = 0;
    off_t size = -1;
    // Nanoseconds since the epoch: 12 s and 5 ns give 12'000'000'005. The change time is used
    // because a program can set the modification time back, but not this one.
    std::int64_t changed = 0;
    bool operator==(const Stamp&) const = default;
};

std::optional<Stamp> stampOf(const fs::path& p) {
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return Stamp{st.st_ino, st.st_size, static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// Takes both stamps before reading. If a file changes in between, the entry holds new content
// under an old stamp, and the next call sees the mismatch and reads again; stamps taken afterwards
// could pin old content. The lock is not held while reading, so two threads may parse the same
// pair, and the later result stays.
std::optional<InstalledSchedule> readScheduleCached(const fs::path& timerPath) {
    struct Entry {
        std::optional<Stamp> timer, service;
        std::optional<InstalledSchedule> schedule;
    };
    static std::mutex lock;
    static std::map<fs::path, Entry> cache;
    const auto timerStamp = stampOf(timerPath);
    const std::string file = timerPath.filename().string();
    const fs::path servicePath = timerPath.parent_path() / (file.substr(0, file.size() - std::string_view(".timer").size()) + ".service");
    const auto serviceStamp = stampOf(servicePath);
    {
        std::lock_guard guard(lock);
        // Two empty service stamps are equal, so a pair without its service is answered from the
        // cache until that file appears. A timer that cannot be examined is read anew.
        if (const auto it = cache.find(timerPath); it != cache.end() && timerStamp && it->second.timer == timerStamp &&
                                                   it->second.service == serviceStamp)
            return it->second.schedule;
    }
    auto schedule = readSchedule(timerPath);
    std::lock_guard guard(lock);
    // Entries of deleted timers are not removed one by one, so this bounds the map. The check
    // precedes the insertion, which allows at most 4097 entries. Foreign timers are remembered
    // too, as an empty schedule.
    if (cache.size() > 4096) cache.clear();
    cache[timerPath] = Entry{timerStamp, serviceStamp, schedule};
    return schedule;
}

std::string refusal(const Systemctl::Result& r, const fs::path& timer) {
    return AT("systemd refused the schedule (systemctl: %@). The timer %@ and its service were written but are not active.",
              {r.describe(), timer.string()});
}

}  // namespace

void setUnitWriteHook(std::function<void(const fs::path&)> hook) {
    unitWriteHook() = std::move(hook);
}

// The stem of both file names and the value of Label=. With another labelPrefix, units already
// installed would no longer be listed.
std::string label(const Platform::Uuid& id) {
    return std::string(labelPrefix) + id.string();
}

fs::path unitsDirectory() {
    return Platform::Folders::userUnitsFolder();
}

fs::path logDirectory() {
    return Platform::Folders::logsFolder();
}

fs::path earlierLogDirectory() {
    return Platform::Folders::stateHome() / "Zelk Vedur" / "Logs";
}

fs::path logFile(const Platform::Uuid& id, const fs::path& logDirectory) {
    return logDirectory / ("workflow-" + id.string() + ".log");
}

std::optional<fs::path> findTool(std::optional<fs::path> beside) {
    if (!beside) {
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        if (!ec) beside = self.parent_path();
    }
    std::vector<fs::path> candidates;
    if (beside) candidates.push_back(*beside / "zelk-sheet");
    candidates.insert(candidates.end(), {"/usr/local/bin/zelk-sheet", "/usr/bin/zelk-sheet"});
    for (const fs::path& c : candidates) {
        if (!isExecutableFile(c)) continue;
        std::error_code ec;
        const fs::path absolute = fs::absolute(c, ec);
        // units() refuses a relative tool, so a relative `beside` is resolved against the current
        // folder here, and "/x/bin/../zelk-sheet" becomes "/x/zelk-sheet".
        return ec ? c : absolute.lexically_normal();
    }
    return std::nullopt;
}

// The first words have fixed places: checkOurs() reads "run" and the file at positions 1 and 2.
// The map is walked in name order, so equal parameters give an equal command line.
std::vector<std::string> arguments(const fs::path& tool, const fs::path& workflowFile,
                                   const std::map<std::string, std::string>& parameters,
                                   const std::optional<fs::path>& workbook, const std::optional<fs::path>& baseDirectory,
                                   const std::optional<std::string>& expectedSHA256) {
    std::vector<std::string> out{tool.string(), "run", workflowFile.string()};
    for (const auto& [name, value] : parameters) {
        if (value.empty()) continue;
        // Name and value form a single word: month with "May 2" gives "month=May 2", and the
        // quotes from joinCommand() keep the blank inside it.
        out.insert(out.end(), {"--param", name + "=" + value});
    }
    if (workbook) out.insert(out.end(), {"--workbook", workbook->string()});
    if (baseDirectory) out.insert(out.end(), {"--base-dir", baseDirectory->string()});
    if (expectedSHA256) out.insert(out.end(), {"--expect-sha256", *expectedSHA256});
    return out;
}

Units units(const Platform::Uuid& id, const std::vector<std::string>& arguments, const ScheduleSpec& spec,
            const fs::path& logDirectory, const fs::path& supportDirectory) {
    const auto calendar = calendarLines(spec);
    if (calendar.empty()) throw std::invalid_argument(AT("Choose at least one day."));
    if (arguments.empty() || !fs::path(arguments.front()).is_absolute())
        throw std::invalid_argument(AT("The schedule has no command-line tool to start."));
    const std::string l = label(id);
    const std::string log = UnitText::literal(logFile(id, logDirectory).string());
    Units u;
    // A oneshot service counts as starting until its process ends, so a timer that elapses during
    // a long run does not start a second one beside it. There is no [Install] section because the
    // timer is what gets enabled. adoptEarlierLogs() searches for the exact "=append:" lines.
    u.service = "# A scheduled run of a Zelk Vedur workflow, written by Zelk Vedur. Change it in the Schedule tab\n"
                "# of the Automation studio: edits made here are not kept.\n"
                "[Unit]\n"
                "Description=Zelk Vedur workflow " + id.string() + "\n\n"
                "[Service]\n"
                "Type=oneshot\n"
                "ExecStart=" + UnitText::joinCommand(arguments) + "\n"
                "Environment=" + UnitText::quote("ZELK_DIDUZ_SUPPORT_DIR=" + supportDirectory.string(), UnitText::Context::environment) + "\n"
                "Nice=10\n"
                "IOSchedulingClass=idle\n"
                "StandardOutput=append:" + log + "\n"
                "StandardError=append:" + log + "\n\n"
                "[" + std::string(section) + "]\n"
                "Label=" + l + "\n";
    u.timer = "# The timetable of a scheduled Zelk Vedur workflow, written by Zelk Vedur.\n"
              "[Unit]\n"
              "Description=Timetable of Zelk Vedur workflow " + id.string() + "\n\n"
              "[Timer]\n";
    // A timetable may take several lines; systemd fires at the times of all of them together, and
    // readSchedule() hands the whole list to specFromCalendar().
    for (const std::string& line : calendar) u.timer += "OnCalendar=" + line + "\n";
    // By default systemd may shift a run by up to a minute to bundle wake-ups. Persistent=false
    // means that a time missed while the timer was inactive is not made up later.
    u.timer += "AccuracySec=1s\n"
               "Persistent=false\n"
               "Unit=" + l + ".service\n\n"
               "[Install]\n"
               "WantedBy=timers.target\n\n"
               "[" + std::string(section) + "]\n"
               "Label=" + l + "\n";
    return u;
}

// Compares paths as text after normalizing, so the file need not exist and links are not resolved:
// "<library>/./<UUID>.zelkflow" passes. write() does not make this check itself, so callers make
// it first.
void checkOurs(const Platform::Uuid& id, const std::vector<std::string>& arguments) {
    const fs::path expected = DiduzAutomation::WorkflowPaths::library() / (id.string() + ".zelkflow");
    if (arguments.size() < 3 || arguments[1] != "run" ||
        fs::path(arguments[2]).lexically_normal() != expected.lexically_normal())
        throw std::invalid_argument(AT("Only workflows of your library can be scheduled."));
}

fs::path write(const Platform::Uuid& id, const std::vector<std::string>& arguments, const ScheduleSpec& spec,
               const fs::path& unitsDirectory, const fs::path& logDirectory) {
    // Everything that can refuse the request comes before the first file is touched.
    const Units text = units(id, arguments, spec, logDirectory, DiduzAutomation::WorkflowPaths::supportDirectory());
    Platform::Folders::ensureFolder(unitsDirectory, Platform::FilePermissions::ownerOnly);
    Platform::Folders::ensureFolder(logDirectory, Platform::FilePermissions::ownerOnly);
    // Comes before the units, so that no new unit names a log that was refused.
    prepareLog(logFile(id, logDirectory));
    // Both files are staged completely before either replaces its predecessor, so a failed write leaves
    // the older pair as it was; only the two renames remain.
    Platform::AtomicWriteOptions ownerOnly;
    ownerOnly.permissions = Platform::FilePermissions::ownerOnly;
    ownerOnly.beforeRename = unitWriteHook();
    const fs::path service = unitsDirectory / unitName(id, ".service"), timer = unitsDirectory / unitName(id, ".timer");
    // Staged in the units folder itself, so that the renames stay within one file system. The
    // leading dot keeps a leftover from matching labelPrefix in installed().
    const fs::path stagedService = unitsDirectory / ("." + unitName(id, ".service.staged"));
    const fs::path stagedTimer = unitsDirectory / ("." + unitName(id, ".timer.staged"));
    std::error_code ignored;
    try {
        Platform::writeFileAtomically(stagedService, text.service, ownerOnly);
        Platform::writeFileAtomically(stagedTimer, text.timer, ownerOnly);
        // The service first: a timer never starts a service of older content.
        fs::rename(stagedService, service);
        fs::rename(stagedTimer, timer);
    } catch (...) {
        // A file already renamed no longer has its staged name, and removing it does nothing.
        // Errors go to `ignored`, so the caller sees the original exception.
        fs::remove(stagedService, ignored);
        fs::remove(stagedTimer, ignored);
        throw;
    }
    return timer;
}

// A folder that cannot be opened, as before the first schedule, gives an empty list; an error
// midway ends the walk with what was found so far.
std::vector<InstalledSchedule> installed(const fs::path& unitsDirectory) {
    std::vector<InstalledSchedule> out;
    std::error_code ec;
    fs::directory_iterator it(unitsDirectory, ec), end;
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (!name.starts_with(labelPrefix) || !name.ends_with(".timer")) continue;
        if (auto s = readScheduleCached(it->path())) out.push_back(std::move(*s));
    }
    std::ranges::sort(out, {}, &InstalledSchedule::label);
    return out;
}

void install(const Platform::Uuid& id, const std::vector<std::string>& arguments, const ScheduleSpec& spec) {
    checkOurs(id, arguments);
    const fs::path timer = write(id, arguments, spec, unitsDirectory(), logDirectory());
    if (!Systemctl::available()) return;
    // The reload comes first because the manager would otherwise work from definitions it loaded
    // earlier. The first refused step ends the loop, and the files stay written.
    for (const std::vector<std::string>& step :
         {std::vector<std::string>{"daemon-reload"}, std::vector<std::string>{"enable", "--now", unitName(id, ".timer")}}) {
        const Systemctl::Result r = Systemctl::run(step);
        if (!r.ok()) throw std::runtime_error(refusal(r, timer));
    }
}

// Units are disabled and stopped while their files still exist; stopping the service also ends a
// run in progress. The final reload makes the manager drop the deleted definitions.
void uninstall(const Platform::Uuid& id) {
    const bool live = Systemctl::available();
    if (live) {
        // Neither result matters: a timer that was never loaded has nothing to stop.
        Systemctl::run({"disable", "--now", unitName(id, ".timer")});
        Systemctl::run({"stop", unitName(id, ".service")});
    }
    for (const char* suffix : {".timer", ".service"}) {
        const fs::path file = unitsDirectory() / unitName(id, suffix);
        // ENOENT passes, so a second call, or one after a half-finished removal, succeeds.
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) throw Platform::FileSystemError(file, errno);
    }
    if (live) Systemctl::run({"daemon-reload"});
}

// Logs are moved first, then services are pointed at the new folder, then the manager is reloaded
// once for all of them. The inner try keeps one failing service from holding up the others.
std::vector<fs::path> adoptEarlierLogs() {
    std::vector<fs::path> left;
    try {
        const fs::path from = earlierLogDirectory(), to = logDirectory();
        left = Platform::Folders::moveFolderEntries(from, to, Platform::FilePermissions::ownerOnly);
        bool rewritten = false;
        for (const InstalledSchedule& s : installed(unitsDirectory())) {
            if (s.problem || !s.log || s.log->parent_path() != from) continue;
            try {
                // Only the log's place changes: the service keeps its command, environment and timer.
                const fs::path log = to / s.log->filename();
                std::string text = Platform::readRegularFile(s.service, maxUnitBytes);
                // Searched in the escaped form units() writes and up to the line break, so "a.log"
                // does not match inside "a.log.1". A service as written has two hits,
                // StandardOutput and StandardError.
                const std::string was = "=append:" + UnitText::literal(s.log->string()) + "\n";
                const std::string now = "=append:" + UnitText::literal(log.string()) + "\n";
                for (auto at = text.find(was); at != std::string::npos; at = text.find(was, at + now.size()))
                    text.replace(at, was.size(), now);
                // If the new log is refused here, the service file still names the old one.
                prepareLog(log);
                Platform::AtomicWriteOptions ownerOnly;
                ownerOnly.permissions = Platform::FilePermissions::ownerOnly;
                Platform::writeFileAtomically(s.service, text, ownerOnly);
                rewritten = true;
            } catch (const std::exception&) {  // left as it was: it keeps logging in the earlier folder
                left.push_back(*s.log);
            }
        }
        if (rewritten && Systemctl::available()) Systemctl::run({"daemon-reload"});
        // The earlier product folder goes too once nothing else is left in it.
        if (left.empty()) ::rmdir(from.parent_path().c_str());
    } catch (const std::exception&) {  // no home folder, or the new folder cannot be made
    }
    return left;
}

}  // namespace WorkflowSchedule

ScheduleBackend ScheduleBackend::system() {
    ScheduleBackend b;
    b.installed = [] {
        auto list = WorkflowSchedule::installed(WorkflowSchedule::unitsDirectory());
        if (list.empty() || !Systemctl::available()) return list;
        // One call for every timer: is-enabled prints one line per unit, in order.
        std::vector<std::string> args{"is-enabled"};
        for (const auto& s : list) args.push_back(s.label + ".timer");
        const Systemctl::Result r = Systemctl::run(args);
        // A positive status is still an answer: is-enabled exits non-zero when none of the named
        // units is enabled.
        if (r.timedOut || r.status < 0) return list;
        std::vector<std::string> lines;
        std::size_t start = 0;
        // "enabled\ndisabled" has 16 characters: start goes 0, 8, 17 and two lines result. A
        // newline at the very end would add an empty entry.
        while (start <= r.output.size()) {
            const std::size_t end = std::min(r.output.find('\n', start), r.output.size());
            lines.push_back(r.output.substr(start, end - start));
            start = end + 1;
        }
        // Answers belong to timers by position. With another number of lines the pairing is
        // unknown, so enablement stays empty for the whole list.
        if (lines.size() == list.size())
            for (std::size_t i = 0; i < list.size(); ++i) list[i].enablement = lines[i];
        return list;
    };
    b.install = [](const Platform::Uuid& id, const std::vector<std::string>& args, const ScheduleSpec& spec) {
        WorkflowSchedule::install(id, args, spec);
    };
    b.uninstall = [](const Platform::Uuid& id) { WorkflowSchedule::uninstall(id); };
    b.live = [] { return Systemctl::available(); };
    return b;
}

ScheduleBackend ScheduleBackend::files(const fs::path& base) {
    ScheduleBackend b;
    // `base` is captured by value because the lambdas outlive this call.
    b.installed = [base] { return WorkflowSchedule::installed(base / "units"); };
    b.install = [base](const Platform::Uuid& id, const std::vector<std::string>& args, const ScheduleSpec& spec) {
        WorkflowSchedule::checkOurs(id, args);
        WorkflowSchedule::write(id, args, spec, base / "units", base / "Logs");
    };
    b.uninstall = [base](const Platform::Uuid& id) {
        // Errors are dropped, unlike in WorkflowSchedule::uninstall(); a timer that could not be
        // deleted shows up again in the next listing.
        std::error_code ec;
        for (const char* suffix : {".timer", ".service"}) fs::remove(base / "units" / (WorkflowSchedule::label(id) + suffix), ec);
    };
    b.live = [] { return true; };
    return b;
}

}  // namespace FeatureAutomation
