// The four file actions over a private bus with a QtDBus client, as a desktop automation calls them:
// descriptors in and descriptors out, a recalculation of a nameless file, a workflow run on an input
// file, refusals (another user, the switch off, a folder passed as a file), a caller that leaves while
// its action runs, and a working root left empty after every call.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <filesystem>
#include <thread>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>

#include "DiduzAutomation/Engine/Host.hpp"
#include "DiduzAutomation/Model/Workflow.hpp"
#include "DiduzAutomation/Output/PDFFacts.hpp"
#include "DiduzAutomation/Store/WorkflowHistory.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzHost/CommandCenter.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "FeatureAutomation/Intents/WorkingFolder.hpp"
#include "Platform/Process/ProcessRunner.hpp"
#include "PrivateBus.hpp"
#include "Scripting/BusContract.hpp"
#include "Scripting/BusFile.hpp"
#include "Scripting/ScriptingService.hpp"
#include "TestSupport/Book.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace ZelkVedur::Scripting;
namespace fs = std::filesystem;
namespace DA = DiduzAutomation;

// The initializer registers the environment during static initialization, which is before
// RUN_ALL_TESTS, so its set-up has run by the time a test reads PrivateBus::address. GoogleTest
// takes ownership of the object and deletes it, so nothing here may.
const auto* const bus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

using ClientFile = ZelkVedur::Scripting::BusFile;

// Reads with pread at an explicit offset, so the contents come from the first byte wherever the
// descriptor's own position stands, and that position is left unmoved. Zero (end of file) and a
// negative result (error) both end the loop, so a failed read yields what was gathered so far.
std::string readAll(int fd) {
    std::string out;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return out;
}

// Fixture that runs the service and a QtDBus client in one process, talking over the private bus.
// Tests build a file under `home`, pass it with open() and call(), and unpack the answer with
// files(). A test that needs other credentials or a hook calls start() again before its first
// call.
class FileActions : public ::testing::Test {
  protected:
    // Declared first and so destroyed last: the directory outlives the members that may still use
    // files in it.
    TestSupport::TempDir home{"zelk-intents"};
    std::unique_ptr<ScriptingService> service;
    std::unique_ptr<QDBusConnection> client;
    // Handed to the service in start(); a test that fills it has to call start() afterwards.
    ScriptingService::Hooks hooks;

    void SetUp() override {
        // The file type must be known to Qt's meta-type system before a list of files can be sent
        // or unpacked, so this comes ahead of every call.
        registerBusFile();
        ::setenv("XDG_CACHE_HOME", (home.path / "cache").c_str(), 1);
        // Keeps workflow data such as the run history inside the temporary directory, so a test
        // sees no runs but its own and leaves none behind for the user.
        DA::WorkflowPaths::setSupportDirectory(home.path / "support");
        DiduzIO::registerFileFormats();
        start({});
        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(PrivateBus::address), QStringLiteral("files-client")));
        ASSERT_TRUE(client->isConnected());
    }
    void TearDown() override {
        // The service goes first, while the environment variable and support directory it was
        // started with are still in place.
        service.reset();
        // Qt closes a named connection only once no QDBusConnection object refers to it, so the
        // client is dropped before the disconnect.
        client.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("files-client"));
        DA::WorkflowPaths::resetSupportDirectory();
        ::unsetenv("XDG_CACHE_HOME");
    }
    // Replaces the running service with a fresh one. `peers` stands in for the lookup of a
    // caller's credentials by bus name; an empty function substitutes nothing.
    void start(std::function<std::optional<PeerCredentials>(const std::string&)> peers) {
        // Without this, make_unique would build the second service while the first was still alive
        // and serving.
        service.reset();
        service = std::make_unique<ScriptingService>(ScriptingService::Options{DiduzHost::CommandCenter::shared(), std::move(peers), 2});
        service->configure(hooks);
        service->setEnabled(true);
        ASSERT_TRUE(service->isEnabled());
    }

    // Opens read-only, which also works on a directory; that is how a folder gets passed as a file
    // below.
    QDBusUnixFileDescriptor open(const fs::path& p) {
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << p;
        // QDBusUnixFileDescriptor duplicates the descriptor it is given, so the original is closed
        // here and the returned object owns its own copy.
        QDBusUnixFileDescriptor d(fd);
        ::close(fd);
        return d;
    }
    // Sends without waiting, so a test can let go of the connection while the action is still
    // running. The timeout is 60 seconds.
    QDBusPendingCall send(QDBusConnection& connection, const char* method, const QList<QVariant>& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(QLatin1String(Bus::serviceName), QLatin1String(Bus::objectPath),
                                                        QLatin1String(Bus::intentsInterface), QLatin1String(method));
        m.setArguments(args);
        return connection.asyncCall(m, 60'000);
    }
    // Waits by spinning rather than blocking, because the service that must answer lives in this
    // same process. If the wait runs out, the expectation fails and the reply returned is an
    // invalid message, so later checks on it fail as well.
    QDBusMessage call(const char* method, const QList<QVariant>& args) {
        QDBusPendingCall pending = send(*client, method, args);
        EXPECT_TRUE(spinUntil([&] { return pending.isFinished(); })) << method;
        return pending.reply();
    }
    // The files of an a(hs) answer with their contents.
    std::vector<std::pair<std::string, std::string>> files(const QDBusMessage& reply) {
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        std::vector<std::pair<std::string, std::string>> out;
        if (reply.arguments().isEmpty()) return out;
        QList<ClientFile> list;
        // QtDBus hands over a compound value still packed as a QDBusArgument; streaming it out
        // fills the list.
        reply.arguments().at(0).value<QDBusArgument>() >> list;
        // Contents are copied now, since the descriptors close when `list` goes out of scope.
        for (const ClientFile& f : list) out.emplace_back(f.name.toStdString(), readAll(f.descriptor.fileDescriptor()));
        return out;
    }
    bool rootIsEmpty() {
        const fs::path root = FeatureAutomation::Intents::WorkingFolder::root();
        // A root that was never created counts as empty. The order matters: is_empty throws for a
        // path that does not exist.
        return !fs::exists(root) || fs::is_empty(root);
    }
    // Sheet index 1, "Data", gets A1 = 2, B1 = 3 and B2 = A1*B1 = 6, and is made the active sheet;
    // "Summary" gets one text. Calls that name no sheet can therefore be told apart: B2 is 6 only
    // on "Data".
    fs::path budget() {
        TestSupport::Book book({"Summary", "Data"});
        book.number("A1", 2, 1);
        book.number("B1", 3, 1);
        book.formula("B2", "A1*B1", 1);
        book.put("A1", DiduzCore::Value::text("Total"));
        book.wb->activeSheet = 1;
        // Calculates before saving, so the formula's result 6 exists when the file is written.
        book.engine->recalculate();
        const fs::path file = home.path / "Budget.xlsx";
        DiduzIO::WorkbookWriter::save(*book.wb, file, DiduzIO::FileFormat::xlsx);
        return file;
    }
};

TEST_F(FileActions, ConvertRecalculateAndReadACellThroughDescriptors) {
    const fs::path xlsx = budget();
    // The sheet is asked for as "data" although it is called "Data". Its A2 is empty, hence the
    // second CSV row ",6".
    auto converted = files(call("ConvertSpreadsheet", {QVariant::fromValue(open(xlsx)), QStringLiteral("Budget.xlsx"), QStringLiteral("csv"), QStringLiteral("data")}));
    ASSERT_EQ(converted.size(), 1u);
    EXPECT_EQ(converted[0].first, "Budget.csv");
    EXPECT_EQ(converted[0].second, "2,3\n,6\n");

    // A file without a name: copied as "input", its recalculated result is "input" too, in a folder of its own.
    auto recalculated = files(call("RecalculateWorkbook", {QVariant::fromValue(open(xlsx)), QString()}));
    ASSERT_EQ(recalculated.size(), 1u);
    EXPECT_EQ(recalculated[0].first, "input");
    // An xlsx file is a ZIP archive, which begins with "PK"; the format survives even though the
    // result has no extension.
    EXPECT_TRUE(recalculated[0].second.starts_with("PK"));

    // The reference carries spaces and dollar signs, and must still lead to B2.
    const QDBusMessage cell = call("GetCellValue", {QVariant::fromValue(open(xlsx)), QStringLiteral("b.xlsx"), QString(), QStringLiteral(" $B$2 ")});
    ASSERT_EQ(cell.type(), QDBusMessage::ReplyMessage) << cell.errorMessage().toStdString();
    EXPECT_EQ(cell.arguments().at(0).toString(), QStringLiteral("6"));  // the active sheet
    // A formula whose result the file does not hold answers its value, not its text.
    TestSupport::Book uncalculated({"Sheet1"});
    // No recalculate() before the save this time: A2 has to be worked out by the service as 4*10+2
    // = 42, in both formats.
    uncalculated.number("A1", 4);
    uncalculated.formula("A2", "A1*10+2");
    for (const auto format : {DiduzIO::FileFormat::xlsx, DiduzIO::FileFormat::ods}) {
        const fs::path file = home.path / (std::string("uncalculated.") +
                                           (format == DiduzIO::FileFormat::xlsx ? "xlsx" : "ods"));
        DiduzIO::WorkbookWriter::save(*uncalculated.wb, file, format);
        const QDBusMessage formula = call("GetCellValue", {QVariant::fromValue(open(file)),
                                                           QString::fromStdString(file.filename().string()),
                                                           QString(), QStringLiteral("A2")});
        ASSERT_EQ(formula.type(), QDBusMessage::ReplyMessage) << formula.errorMessage().toStdString();
        EXPECT_EQ(formula.arguments().at(0).toString(), QStringLiteral("42")) << file.filename();
    }
    // The name ".." cannot serve as a file name, yet the workbook opens: the refusal is about the
    // sheet and lists those that exist.
    const QDBusMessage bad = call("GetCellValue", {QVariant::fromValue(open(xlsx)), QStringLiteral(".."), QStringLiteral("Nope"), QStringLiteral("B2")});
    EXPECT_EQ(bad.errorMessage(), QStringLiteral("There is no sheet named “Nope”. Sheets: Summary, Data."));
    const QDBusMessage pdf = call("ConvertSpreadsheet", {QVariant::fromValue(open(xlsx)), QStringLiteral("Budget.xlsx"), QStringLiteral("pdf"), QString()});
    const auto printed = files(pdf);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_TRUE(printed[0].second.starts_with("%PDF-"));
    const QDBusMessage numbers = call("ConvertSpreadsheet", {QVariant::fromValue(open(xlsx)), QStringLiteral("Budget.xlsx"), QStringLiteral("numbers"), QString()});
    EXPECT_EQ(numbers.errorMessage(), QStringLiteral("“numbers” is not a format Zelk Vedur can write."));
    EXPECT_TRUE(rootIsEmpty());
}

TEST_F(FileActions, AWorkflowRunsOnItsInputAndWritesOnlyInItsFolder) {
    using P = DA::WorkflowParameter;
    DA::Workflow w;
    w.name = "To CSV";
    // "source" is filled by the file sent with the call. "report" defaults to a path on the
    // desktop, yet it has to come back as a descriptor named report.csv.
    w.parameters = {P::make("source", "Source", P::Kind::file), P::make("report", "Report", P::Kind::file, "~/Desktop/report.csv", false)};
    w.steps = DA::Workflow::itemsOf({DA::WorkflowStep(DA::StepKind::openWorkbook, DA::JSONValue(DA::JSONValue::Object{{"path", DA::JSONValue("{{source}}")}})),
                                     DA::WorkflowStep(DA::StepKind::exportFile, DA::JSONValue(DA::JSONValue::Object{{"path", DA::JSONValue("{{report}}")}}))});
    TestSupport::writeText(home.path / "flow.zelkflow", w.jsonData(true));
    const fs::path xlsx = budget();
    QList<ClientFile> input{ClientFile{open(xlsx), QStringLiteral("Budget.xlsx")}};
    const auto out = files(call("RunWorkflow", {QVariant::fromValue(open(home.path / "flow.zelkflow")), QStringLiteral("flow.zelkflow"), QVariant::fromValue(input)}));
    // One file only: the input is not handed back with the results.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, "report.csv");
    EXPECT_FALSE(fs::exists(fs::path(std::getenv("HOME")) / "Desktop/report.csv.zelk-test-marker"));
    ASSERT_FALSE(DA::WorkflowHistory::recent(1, w.id).empty());  // the run is in the history

    // A workbook sent as a workflow. With no name given, the message uses the fallback name
    // workflow.zelkflow.
    const QDBusMessage broken = call("RunWorkflow", {QVariant::fromValue(open(xlsx)), QString(), QVariant::fromValue(QList<ClientFile>{})});
    EXPECT_TRUE(broken.errorMessage().startsWith(QStringLiteral("workflow.zelkflow is not a valid workflow file"))) << broken.errorMessage().toStdString();
    const QDBusMessage folder = call("RecalculateWorkbook", {QVariant::fromValue(open(home.path)), QStringLiteral("dir")});
    EXPECT_EQ(folder.errorMessage(), QStringLiteral("“dir” is a folder, not a file."));
    EXPECT_TRUE(rootIsEmpty());
}

TEST_F(FileActions, CallersOfAnotherUserAndCallsWhileOffAreRefused) {
    // Reports each caller as having a user id one above the test's own, so the real client looks
    // like another user.
    start([](const std::string&) { return std::optional<PeerCredentials>(PeerCredentials{::geteuid() + 1, 1}); });
    const fs::path xlsx = budget();
    const QDBusMessage foreign = call("GetCellValue", {QVariant::fromValue(open(xlsx)), QStringLiteral("a.xlsx"), QString(), QStringLiteral("A1")});
    EXPECT_EQ(foreign.type(), QDBusMessage::ErrorMessage);
    EXPECT_TRUE(foreign.errorName().startsWith(QLatin1String(Bus::errorPrefix))) << foreign.errorName().toStdString();
    // The error expected next is the bus's own answer for a name nobody owns, not one with the
    // service's prefix: switched off, the service is absent from the bus rather than present and
    // refusing.
    service->setEnabled(false);
    const QDBusMessage off = call("GetCellValue", {QVariant::fromValue(open(xlsx)), QStringLiteral("a.xlsx"), QString(), QStringLiteral("A1")});
    EXPECT_EQ(off.errorName(), QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"));
    EXPECT_TRUE(rootIsEmpty());
}

TEST_F(FileActions, ACallerThatLeavesCancelsItsAction) {
    std::atomic<bool> entered = false, sawCancel = false;
    // Holds the action inside the hook until its flag is cancelled, for at most 500 × 10 ms = 5
    // seconds, so a missing cancellation fails the test instead of hanging it.
    hooks.fileActionStarted = [&](const std::shared_ptr<DA::CancelFlag>& flag) {
        entered = true;
        for (int i = 0; i < 500 && !flag->isCancelled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sawCancel = flag->isCancelled();
    };
    // Starts again so that configure() receives the hook just set.
    start({});
    const fs::path xlsx = budget();
    {
        // A connection of its own, so leaving does not disturb the fixture's client. The block
        // ends its lifetime before disconnectFromBus, which could not close it while this object
        // still existed.
        QDBusConnection leaving = QDBusConnection::connectToBus(QString::fromStdString(PrivateBus::address), QStringLiteral("leaving"));
        send(leaving, "ConvertSpreadsheet", {QVariant::fromValue(open(xlsx)), QStringLiteral("Budget.xlsx"), QStringLiteral("csv"), QString()});
        // Leaving earlier could drop the caller before the action had begun, and nothing would be
        // there to cancel.
        ASSERT_TRUE(spinUntil([&] { return entered.load(); }));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("leaving"));
    ASSERT_TRUE(spinUntil([&] { return sawCancel.load(); }));
    service.reset();  // waits for the worker
    EXPECT_TRUE(rootIsEmpty());
}

// A sheet named for the conversion prints whether or not it holds anything: an empty one as a blank
// page, never as an empty file; with no sheet named, a workbook of empty sheets has nothing to print.
TEST_F(FileActions, AnEmptySheetNamedForPDFPrintsAsABlankPage) {
    TestSupport::Book empty({"One", "Two"});
    const fs::path blank = home.path / "Blank.xlsx";
    DiduzIO::WorkbookWriter::save(*empty.wb, blank, DiduzIO::FileFormat::xlsx);
    const fs::path xlsx = budget();  // its second sheet, "Data", holds numbers; "Summary" holds one text
    TestSupport::Book mixed({"Filled", "Empty"});
    mixed.number("A1", 1, 0);
    const fs::path half = home.path / "Half.xlsx";
    DiduzIO::WorkbookWriter::save(*mixed.wb, half, DiduzIO::FileFormat::xlsx);
    struct Case {
        fs::path file;
        const char* sheet;
        std::int64_t pages;  // 0: refused
    };
    // "2" is not the name of a sheet in Blank.xlsx, yet it has to count as naming one and give a
    // blank page. Only the last case names none, and it is refused.
    for (const Case& c : std::vector<Case>{{blank, "One", 1},
                                           {blank, "2", 1},
                                           {half, "Empty", 1},
                                           {half, "Filled", 1},
                                           {xlsx, "Data", 1},
                                           {blank, "", 0}}) {
        const std::string where = c.file.filename().string() + " " + c.sheet;
        const QDBusMessage reply =
            call("ConvertSpreadsheet",
                 {QVariant::fromValue(open(c.file)), QString::fromStdString(c.file.filename().string()),
                  QStringLiteral("pdf"), QLatin1String(c.sheet)});
        if (c.pages == 0) {
            EXPECT_EQ(reply.errorMessage(),
                      QStringLiteral("There is nothing to print: every sheet is empty."))
                << where;
            continue;
        }
        const auto printed = files(reply);
        ASSERT_EQ(printed.size(), 1u) << where;
        EXPECT_EQ(printed[0].first, c.file.stem().string() + ".pdf");
        EXPECT_TRUE(printed[0].second.starts_with("%PDF-"))
            << where << ": " << printed[0].second.size() << " bytes";
        EXPECT_EQ(DA::PDFFacts::pageCount(printed[0].second), c.pages) << where;
    }
    EXPECT_TRUE(rootIsEmpty());
}

TEST_F(FileActions, GdbusConvertsAnXlsxDescriptorToACSVDescriptor) {
    if (::access("/usr/bin/gdbus", X_OK) != 0) GTEST_SKIP() << "gdbus is not installed (scripts/setup installs it)";
    const fs::path xlsx = budget();
    // A plain descriptor this time, since it must stay open until gdbus has ended.
    const int fd = ::open(xlsx.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Platform::ProcessOptions o;
    o.executable = "/usr/bin/gdbus";
    // "3" fills the descriptor argument, and the last, empty string means no sheet is named.
    o.arguments = {"call", "--address", PrivateBus::address, "--dest", Bus::serviceName, "--object-path", Bus::objectPath,
                   "--method", std::string(Bus::intentsInterface) + ".ConvertSpreadsheet", "--timeout", "60", "3", "Budget.xlsx", "csv", ""};
    o.passedDescriptors = {fd};  // the file is descriptor 3 of gdbus
    // Puts gdbus's error text into r.out, which the expectations below print when they fail.
    o.stderrMode = Platform::StderrMode::toStdout;
    o.timeout = std::chrono::seconds(60);
    // runProcess blocks until gdbus ends, and gdbus waits for the service in this process. Running
    // it on another thread leaves this one free to spin.
    auto run = std::async(std::launch::async, [&] { return Platform::runProcess(o); });
    ASSERT_TRUE(spinUntil([&] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    ::close(fd);
    const auto r = run.get();
    EXPECT_EQ(r.exit.status(), 0) << r.out;
    EXPECT_NE(r.out.find("'Budget.csv'"), std::string::npos) << r.out;
    // gdbus prints a returned descriptor as a handle, so this shows that a file came back and not
    // just a name.
    EXPECT_NE(r.out.find("handle"), std::string::npos) << r.out;
    EXPECT_TRUE(rootIsEmpty());
}

TEST(WorkingFolders, OwnerOnlyNeverReusedAndSweptAfterADay) {
    TestSupport::TempDir home{"zelk-working"};
    ::setenv("XDG_CACHE_HOME", home.path.c_str(), 1);
    namespace I = FeatureAutomation::Intents;
    // Outlives the block, so the path can be checked after the folder object is destroyed.
    fs::path kept;
    {
        const I::WorkingFolder folder = I::WorkingFolder::make();
        kept = folder.path();
        // Compares the whole permission set: owner_all is 0700, so a single bit for group or
        // others would fail.
        EXPECT_EQ(fs::status(folder.path()).permissions(), fs::perms::owner_all);
        EXPECT_EQ(fs::status(I::WorkingFolder::root()).permissions(), fs::perms::owner_all);
        EXPECT_EQ(fs::status(folder.out()).permissions(), fs::perms::owner_all);
    }
    EXPECT_FALSE(fs::exists(kept));
    // Names that would mean the folder itself, its parent or nothing give way to the fallback.
    for (const char* name : {"", ".", ".."}) EXPECT_EQ(I::safeName(name, "input"), "input");
    EXPECT_EQ(I::safeName("a/b", "input"), "b") << "the last component of the name the file came with";
    // One byte over the 255 that common Linux file systems allow in a name; it is replaced whole,
    // not shortened.
    EXPECT_EQ(I::safeName(std::string(256, 'x'), "input"), "input");
    EXPECT_EQ(I::safeName("Budget.xlsx", "input"), "Budget.xlsx");

    // Each folder differs in one respect: "old" has the prefix and the age, "fresh" the prefix
    // only, "other" the age only. Just the first may be swept, hence the count of 1.
    const fs::path old = I::WorkingFolder::root() / "zelk-intent-OLD", fresh = I::WorkingFolder::root() / "zelk-intent-NEW",
                   other = I::WorkingFolder::root() / "keep-me";
    for (const auto& p : {old, fresh, other}) fs::create_directories(p);
    // Set after the folders are created, since creation stamps them with the current time; 25
    // hours is just past the one-day limit.
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(25));
    fs::last_write_time(other, fs::file_time_type::clock::now() - std::chrono::hours(25));
    EXPECT_EQ(I::WorkingFolder::sweep(), 1);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(other));
    ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
