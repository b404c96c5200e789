// Schedules as systemd units: the timetable's calendar lines (checked by systemd-analyze), unit pairs that
// systemd-analyze verifies, command words that survive systemd's parsing exactly, listing units back
// (ours, foreign and hand-edited ones), install and uninstall against a fake systemctl (refusals, a failed
// write, a hanging manager), and what an argument list and a log say about a schedule.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzAutomation/Store/WorkflowTrust.hpp"
#include "FeatureAutomation/Schedule/SchedulePins.hpp"
#include "FeatureAutomation/Schedule/Systemctl.hpp"
#include "FeatureAutomation/Schedule/UnitText.hpp"
#include "FeatureAutomation/Schedule/WorkflowSchedule.hpp"
#include "Platform/Process/ProcessRunner.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace FeatureAutomation;
namespace fs = std::filesystem;
namespace WS = WorkflowSchedule;
using Kind = ScheduleSpec::Kind;

Platform::RunResult tool(const std::string& program, std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    Platform::ProcessOptions o;
    o.executable = program;
    o.arguments = std::move(args);
    o.inheritEnvironment = true;
    o.environment = std::move(env);
    o.stdinMode = Platform::StdinMode::null;
    o.stderrMode = Platform::StderrMode::toStdout;
    o.timeout = std::chrono::seconds(20);
    return Platform::runProcess(o);
}

const char* const analyze = "/usr/bin/systemd-analyze";
bool haveAnalyze() { return ::access(analyze, X_OK) == 0; }

// The permission bits alone, without the file type. st starts zeroed, so a path that cannot be
// read gives 0, which matches none of the modes expected below.
mode_t modeOf(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// The defaults Monday to Friday and day 1 are what specFromCalendar fills in for fields that a
// calendar line does not carry. A daily or monthly spec therefore has to keep them to compare
// equal after reading back.
ScheduleSpec spec(Kind kind, std::int64_t hour, std::int64_t minute, std::set<std::int64_t> weekdays = {1, 2, 3, 4, 5}, std::int64_t day = 1) {
    return ScheduleSpec{kind, hour, minute, std::move(weekdays), day};
}

// Values out of range are pulled to the nearest bound: hour 25 gives 23, minute -3 gives 0, day 31
// gives 28 and day 0 gives 1. Weekdays outside 0 to 6 are dropped instead, and Sunday, which is 0,
// is written last. The set {7} therefore leaves no line at all.
TEST(ScheduleCalendar, TimetablesBecomeCalendarLinesThatSystemdReads) {
    struct Case {
        ScheduleSpec spec;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {ScheduleSpec{}, {"*-*-* 07:00:00"}},
        {spec(Kind::daily, 25, -3), {"*-*-* 23:00:00"}},
        {spec(Kind::weekdays, 18, 30, {0, 6, 3, 9, -1}), {"Wed *-*-* 18:30:00", "Sat *-*-* 18:30:00", "Sun *-*-* 18:30:00"}},
        {spec(Kind::weekdays, 7, 5, {1, 2, 3, 4, 5}), {"Mon *-*-* 07:05:00", "Tue *-*-* 07:05:00", "Wed *-*-* 07:05:00", "Thu *-*-* 07:05:00", "Fri *-*-* 07:05:00"}},
        {spec(Kind::monthly, 9, 0, {}, 31), {"*-*-28 09:00:00"}},
        {spec(Kind::monthly, 6, 0, {}, 0), {"*-*-01 06:00:00"}},
        {spec(Kind::monthly, 6, 0, {}, 15), {"*-*-15 06:00:00"}},
        {spec(Kind::weekdays, 7, 0, {7}), {}},
    };
    for (const Case& c : cases) {
        const auto lines = WS::calendarLines(c.spec);
        EXPECT_EQ(lines, c.lines);
        // A spec has a trigger exactly when it yields at least one calendar line; the two
        // functions must agree.
        EXPECT_EQ(WS::hasTrigger(c.spec), !c.lines.empty());
        if (!haveAnalyze()) continue;
        for (const std::string& line : lines) {
            const auto r = tool(analyze, {"calendar", line});
            EXPECT_EQ(r.exit.status(), 0) << line << "\n" << r.out;
            // The normalized form must equal the line itself, which shows that systemd understood
            // the same time and did not merely accept the syntax.
            EXPECT_NE(r.out.find("Normalized form: " + line), std::string::npos) << r.out;
        }
    }
    // The skip comes after the loop, so the comparisons of the lines have already run on a machine
    // without the tool.
    if (!haveAnalyze()) GTEST_SKIP() << "systemd-analyze is not installed (scripts/setup installs it)";
}

TEST(ScheduleCalendar, LinesReadBackIntoTheTimetable) {
    EXPECT_EQ(WS::specFromCalendar({"Mon *-*-* 07:30:00", "Thu *-*-* 07:30:00"}), spec(Kind::weekdays, 7, 30, {1, 4}));
    EXPECT_EQ(WS::specFromCalendar({"*-*-15 06:00:00"}), spec(Kind::monthly, 6, 0, {1, 2, 3, 4, 5}, 15));
    EXPECT_EQ(WS::specFromCalendar({"*-*-* 23:59:00"}), spec(Kind::daily, 23, 59));
    // Each of these gives no timetable: no lines at all, a systemd shorthand, a time without
    // seconds, and a weekday combined with a day of the month, which no kind of spec can express.
    for (const auto& unreadable : std::vector<std::vector<std::string>>{{}, {"daily"}, {"Mon *-*-* 7:30"}, {"Mon *-*-15 07:00:00"}})
        EXPECT_FALSE(WS::specFromCalendar(unreadable));
    // The round trip is exact only for values already in range and with unused fields at their
    // defaults. Hour 25, for instance, would come back as 23.
    for (const auto& s : {ScheduleSpec{}, spec(Kind::weekdays, 18, 30, {0, 3, 1}), spec(Kind::monthly, 6, 5, {1, 2, 3, 4, 5}, 28)})
        EXPECT_EQ(WS::specFromCalendar(WS::calendarLines(s)), s);
}

TEST(UnitWords, EveryWordSurvivesWritingAndReadingBack) {
    // The fixed seed produces the same words in each run, so a failing round can be repeated.
    std::mt19937 random(20261228);
    // Blanks, quotes, a backslash, systemd's special characters, control bytes and a byte that is
    // never valid in UTF-8. Bytes are drawn one at a time, so the two bytes of é also turn up
    // apart. NUL is left out because joinCommand refuses it.
    const std::string alphabet = std::string("ab Z9 \t\"'\\%$;\n#=-/.\x01\x7f\xc3\xa9") + "\xff";
    for (int round = 0; round < 500; ++round) {
        std::vector<std::string> words(1 + random() % 6);
        for (auto& w : words) {
            // A length of 0 is possible, so empty words are covered too; they vanish unless they
            // are written as a quoted pair.
            const std::size_t n = random() % 12;
            for (std::size_t i = 0; i < n; ++i) w += alphabet[random() % alphabet.size()];
        }
        const std::string line = UnitText::joinCommand(words);
        // A raw line feed would end the setting and let the rest of the word be read as a new line
        // of the unit.
        ASSERT_EQ(line.find('\n'), std::string::npos);
        ASSERT_EQ(UnitText::splitCommand(line), words) << line;
    }
    // The faults of writing words bare: blanks split, specifiers and variables expand, ";" starts a command.
    const std::vector<std::string> tricky{"/opt/Zelk Vedur/zelk-sheet", "run", "name=%h $HOME", ";", "a\nExecStart=/bin/sh", ""};
    // In the result % and $ are doubled, the lone semicolon is quoted, and the line feed becomes a
    // backslash and an n. The text ExecStart=/bin/sh thus stays inside its word instead of
    // becoming a second command.
    EXPECT_EQ(UnitText::joinCommand(tricky),
              R"("/opt/Zelk Vedur/zelk-sheet" "run" "name=%%h $$HOME" ";" "a\nExecStart=/bin/sh" "")");
    EXPECT_EQ(UnitText::splitCommand(UnitText::joinCommand(tricky)), tricky);
    // The explicit length keeps the NUL and the b after it; without it the string would end at
    // "a".
    EXPECT_THROW(UnitText::joinCommand({std::string("a\0b", 3)}), UnitText::UnitTextError);
    // The word alone fills maxLine, so with its quotes the line is too long and must be refused.
    EXPECT_THROW(UnitText::joinCommand({std::string(UnitText::maxLine, 'x')}), UnitText::UnitTextError);
    // Lines edited by hand are read only where the reading is exact.
    EXPECT_EQ(UnitText::splitCommand("/bin/zelk-sheet run 'a b' c\\x41"), (std::vector<std::string>{"/bin/zelk-sheet", "run", "a b", "cA"}));
    // A specifier, a variable, a second command, an open quote and an unknown escape: none has one
    // exact list of words, so the result is empty rather than a guess.
    for (const char* inexact : {"/bin/x %h", "/bin/x $HOME", "/bin/x ; /bin/y", "/bin/x \"open", "/bin/x \\q"})
        EXPECT_FALSE(UnitText::splitCommand(inexact)) << inexact;
    // literal writes a path as a setting's value, where blanks and the percent sign must come back
    // unchanged. A line feed cannot be part of such a value, so it throws.
    EXPECT_EQ(UnitText::unliteral(UnitText::literal("/home/u/Zelk Vedur/100%.log")), "/home/u/Zelk Vedur/100%.log");
    EXPECT_THROW(UnitText::literal("/tmp/a\nb.log"), UnitText::UnitTextError);
}

// A support folder with one library workflow file, and the folders of the units and logs.
struct Units : ::testing::Test {
    TestSupport::TempDir home{"zelk-units"};
    Platform::Uuid id = Platform::Uuid::random();
    fs::path unitsDir, logDir, workflowFile;
    std::vector<std::string> args;

    // install and uninstall take no folders and find them through these variables. They must be
    // set before any schedule call, or a test would touch the real user's units and logs.
    void SetUp() override {
        DiduzAutomation::WorkflowPaths::setSupportDirectory(home.path / "Zelk Vedur support");
        ::setenv("XDG_CONFIG_HOME", (home.path / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home.path / "state").c_str(), 1);
        unitsDir = home.path / "config/systemd/user";
        logDir = home.path / "state/zelk-vedur/logs";
        fs::create_directories(DiduzAutomation::WorkflowPaths::library());
        // The file has to lie in the library folder, because install refuses a workflow from
        // anywhere else.
        workflowFile = DiduzAutomation::WorkflowPaths::library() / (id.string() + ".zelkflow");
        TestSupport::writeText(workflowFile, "{}");
        // The arguments carry a percent sign, a dollar sign, a semicolon, a line feed, an empty
        // value and a path with a blank, so every test that writes units with them also tests the
        // quoting. The program is one that exists, which systemd-analyze checks. The digest only
        // has the right form; it is not that of the file.
        args = WS::arguments("/usr/bin/true", workflowFile, {{"note", "50% of $PATH; done\nnext"}, {"empty", ""}}, std::nullopt,
                             home.path / "base dir", std::string(64, 'a'));
    }
    // The support folder, the environment and the timeout belong to the whole process, so they
    // would carry over into the next test if they were not reset here.
    void TearDown() override {
        DiduzAutomation::WorkflowPaths::resetSupportDirectory();
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_STATE_HOME");
        ::unsetenv("ZELK_SYSTEMCTL");
        Systemctl::setTimeout(Systemctl::defaultTimeout);
    }

    // A fake systemctl that appends its arguments to calls.log and exits with the status named for its
    // verb in FAKE_<VERB> (0 when unset); FAKE_HANG makes it wait forever.
    fs::path fakeSystemctl() {
        const fs::path script = home.path / "systemctl";
        // The verb is the fourth argument, after the three fixed options. In upper case and with _
        // for -, daemon-reload is steered by FAKE_DAEMON_RELOAD. The call is logged before a hang,
        // and exec replaces the shell, so killing the process ends the sleep as well. For
        // is-enabled it prints one line per unit asked about.
        TestSupport::writeText(script, "#!/bin/sh\n"
                                       "echo \"$*\" >> '" + (home.path / "calls.log").string() + "'\n"
                                       "[ -n \"$FAKE_HANG\" ] && exec sleep 60\n"
                                       "verb=$(echo \"$4\" | tr a-z- A-Z_)\n"
                                       "if [ \"$4\" = is-enabled ]; then shift 4; for u in \"$@\"; do echo enabled; done; fi\n"
                                       "eval status=\\${FAKE_$verb:-0}\n"
                                       "[ \"$status\" = 0 ] || echo \"Failed to $4: Unit is masked.\"\n"
                                       "exit $status\n");
        // Without the execute bit the script could not be started as a program.
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("ZELK_SYSTEMCTL", script.c_str(), 1);
        return script;
    }
    std::string calls() { return TestSupport::readText(home.path / "calls.log"); }
};

TEST_F(Units, UnitPairsPassSystemdVerification) {
    const fs::path timer = WS::write(id, args, spec(Kind::weekdays, 7, 0, {1, 3, 5}), unitsDir, logDir);
    // The units hold the user's parameter values and paths, so only the owner may read them.
    EXPECT_EQ(modeOf(timer), 0600u);
    EXPECT_EQ(modeOf(unitsDir / (WS::label(id) + ".service")), 0600u);
    EXPECT_EQ(modeOf(logDir), 0700u);
    // write creates the log itself, before any run, so its mode does not depend on the service
    // manager.
    EXPECT_EQ(modeOf(WS::logFile(id, logDir)), 0600u);
    const std::string service = TestSupport::readText(unitsDir / (WS::label(id) + ".service"));
    for (const char* line : {"Type=oneshot\n", "Nice=10\n", "IOSchedulingClass=idle\n", "Label=ai.tarnwick.zelk.diduz.workflow."})
        EXPECT_NE(service.find(line), std::string::npos) << line;
    EXPECT_NE(service.find("StandardError=append:" + logDir.string() + "/workflow-" + id.string() + ".log\n"), std::string::npos);
    const std::string timerText = TestSupport::readText(timer);
    // Several OnCalendar lines add up, one for each weekday. AccuracySec=1s replaces systemd's
    // default window of a minute, and Persistent=false means that a run missed while the machine
    // was off is not made up later.
    for (const char* line : {"OnCalendar=Mon *-*-* 07:00:00\nOnCalendar=Wed *-*-* 07:00:00\nOnCalendar=Fri *-*-* 07:00:00\n",
                             "AccuracySec=1s\n", "Persistent=false\n", "WantedBy=timers.target\n"})
        EXPECT_NE(timerText.find(line), std::string::npos) << line;

    if (!haveAnalyze()) GTEST_SKIP() << "systemd-analyze is not installed (scripts/setup installs it)";
    // The user mode of systemd-analyze needs a runtime folder; a private one keeps the check
    // independent of a login session.
    const fs::path runtime = home.path / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const auto r = tool(analyze, {"verify", "--user", timer.string(), (unitsDir / (WS::label(id) + ".service")).string()},
                        {{"XDG_RUNTIME_DIR", runtime.string()}});
    EXPECT_EQ(r.exit.status(), 0) << r.out;
    // Warnings about a unit name it but can leave the status at 0, so the output must not mention
    // the label either.
    EXPECT_EQ(r.out.find(WS::label(id)), std::string::npos) << r.out;
}

TEST_F(Units, ListingReadsOurUnitsBackAndJudgesOthers) {
    WS::write(id, args, spec(Kind::monthly, 6, 0, {}, 15), unitsDir, logDir);
    // A foreign timer with our prefix but another label, and a hand-edited one of ours.
    const Platform::Uuid other = Platform::Uuid::random(), edited = Platform::Uuid::random();
    // The file name alone does not make a unit ours; the label inside must match too, so this one
    // is left out of the list.
    TestSupport::writeText(unitsDir / (WS::label(other) + ".timer"), "[Timer]\nOnCalendar=daily\n[X-Zelk]\nLabel=someone.else\n");
    WS::write(edited, WS::arguments("/usr/bin/true", "/nowhere.zelkflow", {}, std::nullopt, std::nullopt, std::nullopt), ScheduleSpec{},
              unitsDir, logDir);
    const fs::path editedService = unitsDir / (WS::label(edited) + ".service");
    std::string text = TestSupport::readText(editedService);
    // Puts a shell command and a bare semicolon in front of the original command. Such a line
    // cannot be split exactly.
    text.replace(text.find("ExecStart="), 10, "ExecStart=/bin/sh -c 'rm $HOME' ; ");
    TestSupport::writeText(editedService, text);

    const auto list = WS::installed(unitsDir);
    ASSERT_EQ(list.size(), 2u);
    const auto& ours = *std::ranges::find(list, id, &InstalledSchedule::workflowID);
    EXPECT_EQ(ours.arguments, args);
    // Written with no weekdays, read back with Monday to Friday: a monthly line does not hold
    // weekdays, so reading fills in the default.
    EXPECT_EQ(ours.spec, spec(Kind::monthly, 6, 0, {1, 2, 3, 4, 5}, 15));
    EXPECT_EQ(ours.log, WS::logFile(id, logDir));
    EXPECT_FALSE(ours.problem);
    const auto& hand = *std::ranges::find(list, edited, &InstalledSchedule::workflowID);
    // The schedule stays in the list so that the user can see it, but with no arguments and a
    // problem, not with a partly read command.
    EXPECT_TRUE(hand.arguments.empty());
    ASSERT_TRUE(hand.problem);
    EXPECT_NE(hand.problem->find("changed outside Zelk Vedur"), std::string::npos);
}

// A schedule installed by an earlier build logs under "Zelk Vedur/Logs": its log moves to the product's state
// folder, its service appends there, and nothing else of it changes; a log the new folder already holds stays.
TEST_F(Units, LogsOfAnEarlierFolderMoveWithTheirServices) {
    fakeSystemctl();
    const fs::path earlier = WS::earlierLogDirectory();
    ASSERT_EQ(earlier, home.path / "state/Zelk Vedur/Logs");
    WS::write(id, args, spec(Kind::weekdays, 7, 0, {1, 3, 5}), unitsDir, earlier);
    TestSupport::writeText(WS::logFile(id, earlier), "run 1\n");
    const fs::path service = unitsDir / (WS::label(id) + ".service");
    const std::string before = TestSupport::readText(service);
    // This ID has a log in both folders and no units, which makes it the case where moving would
    // overwrite something.
    const Platform::Uuid both = Platform::Uuid::random();
    TestSupport::writeText(WS::logFile(both, earlier), "earlier\n");
    fs::create_directories(logDir);
    TestSupport::writeText(WS::logFile(both, logDir), "newer\n");

    // The result names the logs that stayed behind because their place was taken.
    const auto left = WS::adoptEarlierLogs();
    EXPECT_EQ(left, std::vector<fs::path>{WS::logFile(both, earlier)});
    EXPECT_EQ(TestSupport::readText(WS::logFile(id, logDir)), "run 1\n");
    EXPECT_EQ(TestSupport::readText(WS::logFile(both, logDir)), "newer\n");
    std::string expected = before;
    // Builds the expected unit by replacing just the folder, wherever it occurs. The loop ends
    // because the new path does not contain the earlier one.
    for (auto at = expected.find(earlier.string()); at != std::string::npos; at = expected.find(earlier.string()))
        expected.replace(at, earlier.string().size(), logDir.string());
    EXPECT_EQ(TestSupport::readText(service), expected);
    EXPECT_EQ(modeOf(service), 0600u);
    const auto list = WS::installed(unitsDir);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].log, WS::logFile(id, logDir));
    EXPECT_FALSE(list[0].problem);
    // The service file changed on disk, so the manager must reload or it would go on appending to
    // the earlier path.
    EXPECT_NE(calls().find("daemon-reload"), std::string::npos);

    // Once the last log has gone, so do the earlier folders.
    fs::remove(WS::logFile(both, earlier));
    EXPECT_TRUE(WS::adoptEarlierLogs().empty());
    EXPECT_FALSE(fs::exists(earlier.parent_path()));
}

TEST_F(Units, RequestsThatCannotRunAreRefusedBeforeAnythingIsWritten) {
    // Expects an exception with the given message and no timer file afterwards. ADD_FAILURE does
    // not throw, so an install that wrongly succeeds is recorded as such and not caught below.
    const auto refused = [&](const std::vector<std::string>& a, const ScheduleSpec& s, const std::string& message) {
        try {
            WS::install(id, a, s);
            ADD_FAILURE() << "installed";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(unitsDir / (WS::label(id) + ".timer")));
    };
    refused(args, spec(Kind::weekdays, 7, 0, {}), "Choose at least one day.");
    refused(WS::arguments("/usr/bin/true", home.path / "elsewhere.zelkflow", {}, std::nullopt, std::nullopt, std::nullopt), ScheduleSpec{},
            "Only workflows of your library can be scheduled.");
    auto withNul = args;
    withNul.push_back(std::string("x\0y", 3));
    refused(withNul, ScheduleSpec{}, "NUL");
    // A FIFO where the log goes.
    fs::create_directories(logDir);
    // mkfifo fails if the name is taken, so this also shows that the refused requests above left
    // no log behind.
    ASSERT_EQ(::mkfifo(WS::logFile(id, logDir).c_str(), 0600), 0);
    refused(args, ScheduleSpec{}, "is not a regular file");
}

TEST_F(Units, InstallWritesFirstThenReloadsAndEnables) {
    fakeSystemctl();
    WS::install(id, args, ScheduleSpec{});
    const std::string t = WS::label(id) + ".timer";
    // The reload comes first because the manager has to read the new files before it can enable
    // the timer.
    EXPECT_EQ(calls(), "--user --no-pager --no-ask-password daemon-reload\n--user --no-pager --no-ask-password enable --now " + t + "\n");
    auto backend = ScheduleBackend::system();
    const auto list = backend.installed();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].enablement, "enabled");

    // Clears the record so that the next comparison sees the calls of uninstall alone.
    fs::remove(home.path / "calls.log");
    WS::uninstall(id);
    // Disabling the timer prevents new starts, stopping the service ends a run in progress, and
    // the reload makes the manager forget the units.
    EXPECT_EQ(calls(), "--user --no-pager --no-ask-password disable --now " + t +
                           "\n--user --no-pager --no-ask-password stop " + WS::label(id) + ".service\n"
                           "--user --no-pager --no-ask-password daemon-reload\n");
    EXPECT_TRUE(backend.installed().empty());
    EXPECT_NO_THROW(WS::uninstall(id));  // already gone
}

TEST_F(Units, ARefusalOrAFailedWriteNeverPassesForAnActiveSchedule) {
    fakeSystemctl();
    ::setenv("FAKE_ENABLE", "1", 1);
    try {
        WS::install(id, args, ScheduleSpec{});
        ADD_FAILURE() << "a refused enable passed";
    } catch (const std::runtime_error& e) {
        // The message passes on systemctl's own words, so the user learns the reason and not just
        // that it failed.
        EXPECT_NE(std::string(e.what()).find("systemd refused the schedule (systemctl: Failed to enable: Unit is masked.)"), std::string::npos)
            << e.what();
    }
    ::unsetenv("FAKE_ENABLE");
    // With the refusal lifted the same request succeeds, which gives an intact daily pair to
    // compare with below.
    WS::install(id, args, ScheduleSpec{});
    const std::string before = TestSupport::readText(unitsDir / (WS::label(id) + ".timer"));

    // The second file's write fails (the disk filled up): the old pair stays, and the manager is not asked.
    const std::string serviceBefore = TestSupport::readText(unitsDir / (WS::label(id) + ".service"));
    fs::remove(home.path / "calls.log");
    // The hook sees each temporary file and fails only for the timer, so the service has already
    // been staged when the error comes.
    WS::setUnitWriteHook([](const fs::path& temporary) {
        if (temporary.string().find(".timer") != std::string::npos) throw std::runtime_error("No space left on device");
    });
    // The new timetable differs from the installed one, so a timer replaced by mistake would show
    // in the comparison.
    EXPECT_ANY_THROW(WS::install(id, args, spec(Kind::monthly, 8, 0)));
    // The hook outlives the call; left in place it would make later timer writes fail as well.
    WS::setUnitWriteHook(nullptr);
    EXPECT_EQ(TestSupport::readText(unitsDir / (WS::label(id) + ".timer")), before);
    EXPECT_EQ(TestSupport::readText(unitsDir / (WS::label(id) + ".service")), serviceBefore);
    // The record was removed before the attempt, so an empty text means that no systemctl call was
    // made.
    EXPECT_EQ(calls(), "");
    for (const auto& entry : fs::directory_iterator(unitsDir)) EXPECT_EQ(entry.path().filename().string().find(".staged"), std::string::npos);
}

TEST_F(Units, AHangingManagerIsKilledByTheWatchdog) {
    fakeSystemctl();
    ::setenv("FAKE_HANG", "1", 1);
    Systemctl::setTimeout(std::chrono::milliseconds(300));
    const auto started = std::chrono::steady_clock::now();
    try {
        WS::install(id, args, ScheduleSpec{});
        ADD_FAILURE() << "a hanging manager passed";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no answer within"), std::string::npos) << e.what();
    }
    ::unsetenv("FAKE_HANG");
    // The fake sleeps for 60 seconds and the limit is 300 milliseconds. Staying below 5 seconds
    // shows that the child was ended and not waited for, with room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(SchedulePins, OptionsPinsAndParameters) {
    using V = std::vector<std::string>;
    const V base{"tool", "run", "file"};
    EXPECT_TRUE(WS::optionValues("--param", base).empty());
    EXPECT_EQ(WS::repinned(base, "d"), (V{"tool", "run", "file", "--expect-sha256", "d"}));
    // Both spellings count, and only the first = separates the option from its value. The third
    // --param is the value of --workbook, and the one after -- is no longer an option, so c=3 is
    // not found.
    EXPECT_EQ(WS::optionValues("--param", V{"t", "run", "f", "--param", "a=1", "--param=b=2", "--workbook", "--param", "--", "--param", "c=3"}),
              (V{"a=1", "b=2"}));
    const std::string good(64, 'A');
    // The last pin counts and is returned in lower case, so it can be compared with a computed
    // digest.
    EXPECT_EQ(WS::pin(V{"t", "run", "f", "--expect-sha256", "x", "--expect-sha256=" + good}), std::string(64, 'a'));
    // A malformed last pin gives none at all; the valid one before it is not used as a fallback.
    EXPECT_FALSE(WS::pin(V{"t", "run", "f", "--expect-sha256", good, "--expect-sha256", "short"}));
    // For a repeated name the last value wins. An entry without = or with an empty name is
    // dropped, while "k=" is a real parameter with an empty value.
    EXPECT_EQ(WS::parameters(V{"t", "run", "f", "--param", "a=1", "--param", "a=2", "--param", "novalue", "--param", "=x", "--param", "k="}),
              (std::map<std::string, std::string>{{"a", "2"}, {"k", ""}}));
    // Both old pins go, whatever their spelling, and the new one is put before --, since after it
    // the pin would be read as a plain argument.
    EXPECT_EQ(WS::repinned(V{"t", "run", "f", "--expect-sha256", "old", "--param", "a=1", "--expect-sha256=other", "--", "x"}, "new"),
              (V{"t", "run", "f", "--param", "a=1", "--expect-sha256", "new", "--", "x"}));

    const std::string bytes = "{}";
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const std::string digest = DiduzAutomation::WorkflowPin::sha256(data);
    EXPECT_EQ(WS::state(V{"t", "run", "f", "--expect-sha256", digest}, data), ScheduleState::active);
    EXPECT_EQ(WS::state(V{"t", "run", "f", "--expect-sha256", std::string(64, '0')}, data), ScheduleState::needsReapproval);
    // A pin that is present but unreadable asks for approval again. Only a command without the
    // option counts as unpinned, as in the next check.
    EXPECT_EQ(WS::state(V{"t", "run", "f", "--expect-sha256", "bad"}, data), ScheduleState::needsReapproval);
    EXPECT_EQ(WS::state(V{"t", "run", "f"}, data), ScheduleState::unpinned);
    // No data stands for a workflow file that could not be read, and this is decided before the
    // lack of a pin.
    EXPECT_EQ(WS::state(V{"t", "run", "f"}, std::nullopt), ScheduleState::workflowMissing);

    // Words are quoted only where a shell needs it: a blank, an empty word or an apostrophe. The
    // apostrophe closes the quotes, is escaped, and opens them again.
    EXPECT_EQ(WS::commandLine(V{"/usr/bin/zelk-sheet", "run", "/home/u/Zelk Vedur/x.zelkflow", "--param", "a=b", "", "it's", "café"}),
              "/usr/bin/zelk-sheet run '/home/u/Zelk Vedur/x.zelkflow' --param a=b '' 'it'\\''s' café");
}

TEST(ScheduleLogs, TailsAndSummaries) {
    TestSupport::TempDir dir{"zelk-logs"};
    std::string log;
    for (int i = 1; i <= 20; ++i) log += "line " + std::to_string(i) + "\n  \n";
    TestSupport::writeText(dir / "a.log", log);
    EXPECT_EQ(WS::logTail(dir / "a.log", 1 << 16), log);
    EXPECT_EQ(WS::logTail(dir / "a.log", 12), "line 20\n  \n");  // the window starts after its first line feed
    EXPECT_EQ(WS::logTail(dir / "missing.log", 100), "");
    ASSERT_EQ(::mkfifo((dir / "fifo.log").c_str(), 0600), 0);
    EXPECT_EQ(WS::logTail(dir / "fifo.log", 100), "");  // never waits for a writer

    const auto summary = WS::logSummary(log, 12);
    ASSERT_EQ(summary.lines.size(), 12u);
    EXPECT_EQ(summary.lines.front(), "line 9");
    EXPECT_FALSE(summary.lastError);
    // A later success clears an earlier refusal, so an old error is not reported for a schedule
    // that works again.
    EXPECT_FALSE(WS::logSummary("refused: x changed\nReport: succeeded in 0.10 s — ok\n", 12).lastError);
    // The error follows the last success, and the progress line after it does not clear it.
    EXPECT_EQ(WS::logSummary("Report: succeeded in 1.00 s — ok\nzelk-sheet run: Cannot open a.xlsx\n[1/2] step\n", 12).lastError,
              "zelk-sheet run: Cannot open a.xlsx");
    // The indented line belongs to the report above it and is not taken for the error.
    EXPECT_EQ(WS::logSummary("Report: failed in 0.20 s — Step 2 failed\n  out.csv\r\n", 12).lastError, "Report: failed in 0.20 s — Step 2 failed");
    EXPECT_FALSE(WS::logSummary("[1/3] Load\n[2/3] Save\n", 12).lastError);
    // The line has 709 bytes and is cut to 600, so one long error cannot flood the report.
    EXPECT_EQ(WS::logSummary("refused: " + std::string(700, 'x'), 1).lastError->size(), 600u);
    EXPECT_TRUE(WS::logSummary("a\nb\n", 0).lines.empty());
}

}  // namespace
