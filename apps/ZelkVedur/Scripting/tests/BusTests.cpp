// The automation service on a private bus daemon that the test starts (the machine's session bus is never
// touched): the script commands and workbook actions on an open workbook without a window, deferred
// replies, the bus errors, and the refusals (the service off, a caller of another user, code without an
// approver).

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QXmlStreamReader>

#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "DiduzHost/tests/FakeSession.hpp"
#include "JSONPrinting.hpp"
#include "PrivateBus.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Process/ProcessRunner.hpp"
#include "Platform/Process/Subprocess.hpp"
#include "Scripting/BusContract.hpp"
#include "Scripting/ScriptCommands.hpp"
#include "Scripting/ScriptingService.hpp"

namespace {

using namespace ZelkVedur::Scripting;
using DiduzCommands::JSONValue;
using DiduzHost::CommandCenter;

// Registered while the program's static objects are set up, so that GoogleTest starts the private
// bus before the first test runs. GoogleTest owns the environment and deletes it.
const auto* const bus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

QString q(const std::string& s) {
    return QString::fromStdString(s);
}


// Gives each test its own command centre, fake workbook, service and client connection. The
// service and the client live on the same thread and talk through the bus daemon, so a test has to
// run the event loop while it waits for a reply; a blocking wait would keep the service from
// receiving the call.
class Automation : public ::testing::Test {
  protected:
    // The session is registered first because its id is what the front-workbook hook reports. The
    // empty lookup passed to start makes the service ask the bus daemon who its callers are.
    void SetUp() override {
        handle = center->registerSession(session, DiduzHost::DocumentHooks::detached("Budget", session));
        front = handle->id().rawValue;
        start({});
        // A connection of its own, apart from the one the service registers on, so calls travel
        // through the daemon and arrive from a peer with its own bus name.
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(PrivateBus::address), QStringLiteral("client")));
        ASSERT_TRUE(client->isConnected());
    }
    // The service goes first, since its destructor waits for running requests that may still use
    // the workbook. The client object goes before the disconnect because Qt closes a named
    // connection only when the last reference to it is gone, and the next test uses the same name
    // again.
    void TearDown() override {
        service.reset();
        client.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        center->unregister(*handle);
    }

    // Replaces the service, so a test can call it again for another credentials lookup or
    // assistant. A failed assertion in here ends this function but not the test that called it.
    void start(std::function<std::optional<PeerCredentials>(const std::string&)> peers) {
        // The old service must be gone before the new one is switched on: both use the same object
        // path and bus name, and enabling is refused while the path is taken.
        service.reset();
        // Two worker threads let one request block while another is answered, which the test of
        // deferred replies depends on.
        service = std::make_unique<ScriptingService>(ScriptingService::Options{center, std::move(peers), 2});
        // The hook reads front and frontFails when it is called, so a test can change them at any
        // moment. The assistant pointer is copied here, so a new assistant takes effect only after
        // another start.
        service->configure({[this] {
            if (frontFails) throw std::runtime_error("The window list is gone.");
            return front;
        }, assistant});
        service->setEnabled(true);
        ASSERT_TRUE(service->isEnabled());
    }

    // Returns at once with the pending call, for tests that do something else before the reply
    // arrives. After 10 seconds without a reply the call ends with an error.
    QDBusPendingCall send(const char* interface, const char* method, const QList<QVariant>& args) {
        QDBusMessage m =
            QDBusMessage::createMethodCall(QLatin1String(Bus::serviceName), QLatin1String(Bus::objectPath),
                                           QLatin1String(interface), QLatin1String(method));
        m.setArguments(args);
        return client->asyncCall(m, 10'000);
    }
    // Sends and then runs the event loop until the reply is there, so the service on this thread
    // can receive the call and the main queue can do the workbook work.
    QDBusMessage call(const char* interface, const char* method, const QList<QVariant>& args) {
        QDBusPendingCall pending = send(interface, method, args);
        EXPECT_TRUE(spinUntil([&] { return pending.isFinished(); })) << method;
        return pending.reply();
    }
    // A script command's JSON answer; a bus error fails the test.
    JSONValue script(const char* method, QList<QVariant> args) {
        const QDBusMessage reply = call(Bus::scriptingInterface, method, args);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method << ": " << reply.errorMessage().toStdString();
        // Returns a null value after a bus error, so the failure is reported once and the error
        // text is not parsed as JSON.
        if (reply.type() != QDBusMessage::ReplyMessage) return {};
        return JSONValue::parse(reply.arguments().at(0).toString().toStdString());
    }
    std::string intent(const char* method, const QList<QVariant>& args) {
        const QDBusMessage reply = call(Bus::intentsInterface, method, args);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method << ": " << reply.errorMessage().toStdString();
        // Unlike at(0), value(0) tolerates a reply without arguments, so a failed call gives a
        // failed expectation and not a crash.
        return reply.arguments().value(0).toString().toStdString();
    }
    QVariant property(const char* name) {
        // Goes through the standard Properties interface, whose Get wraps the value in a D-Bus
        // variant; the wrapper is taken off here and the caller converts what is inside.
        const QDBusMessage reply = call("org.freedesktop.DBus.Properties", "Get",
                                        {QLatin1String(Bus::scriptingInterface), QLatin1String(name)});
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    static std::string errorName(const QDBusMessage& m) { return m.errorName().toStdString(); }
    static std::string errorText(const QDBusMessage& m) { return m.errorMessage().toStdString(); }
    // The script error number that closes the error's one text, "… (error -1728)"; 0 without one.
    static int errorNumber(const QDBusMessage& m) {
        // Checked here so that each test that asks for a number also proves the shape of the
        // error's body.
        EXPECT_EQ(m.arguments().size(), 1) << "an error's body is its one text";
        const std::string text = m.errorMessage().toStdString();
        // Searches from the end, so the same words earlier in the message do no harm. The marker
        // is 8 characters long; what follows it in "… (error -1728)" is "-1728)", and stoi stops
        // at the bracket.
        const auto at = text.rfind(" (error ");
        return at == std::string::npos || !text.ends_with(")") ? 0 : std::stoi(text.substr(at + 8));
    }

    // Workbook work is put on the main queue, which moves on only while a test runs the event
    // loop.
    std::shared_ptr<CommandCenter> center = CommandCenter::make(
        DiduzCommands::DiduzCommandRegistry::standard(), {}, 500, 1000, Platform::MainQueue::main());
    // Kept so that tests can look into the engine directly, without going through the bus.
    std::shared_ptr<FakeSessions::FakeSession> session = std::make_shared<FakeSessions::FakeSession>();
    std::shared_ptr<DiduzHost::SessionWorkbookHandle> handle;
    // The id the hook answers with; resetting it plays the application with no workbook window in
    // front.
    std::optional<std::string> front;
    // Makes the hook throw, to show what a caller sees when the application itself fails.
    bool frontFails = false;
    // Null in most tests, which leaves the service without an assistant. Set it before calling
    // start.
    std::shared_ptr<Assistant> assistant;
    std::unique_ptr<ScriptingService> service;
    std::unique_ptr<QDBusConnection> client;
};

// Answers with the workbook it was asked about, or refuses as the AI services do (a cloud model).
struct FakeAssistant final : Assistant {
    // Held by ask while it reads and stores the strings. The tests touch them only between calls,
    // after a reply has come back.
    std::mutex mutex;
    std::string refusal, question, workbook;
    std::string ask(const std::string& q, const std::string& w) override {
        std::lock_guard guard(mutex);
        // Question and workbook are stored before the refusal is thrown, so a refused question
        // leaves its trace too.
        question = q;
        workbook = w;
        if (!refusal.empty()) throw std::runtime_error(refusal);
        return "The total is 42 in " + w + ".";
    }
};

// Reads a number from the first sheet with row and column counted from 0, so (1, 2) is C2. A value
// that is not a number gives -1, which the tests can tell from the 0 they expect in an unwritten
// cell.
double a(FakeSessions::FakeSession& s, std::int64_t row, std::int64_t col) {
    return s.engine().value(0, row, col).num().value_or(-1);
}

TEST_F(Automation, ScriptCommandsRunOnTheFrontWorkbook) {
    // A write of values answers with the sheet's name in the range; the formula write below
    // answers with the range as it was given.
    EXPECT_EQ(script("WriteRange", {"A1:B2", R"({"value":[[1,2],[3,4]]})"}), JSONValue("Sheet1!A1:B2"));
    EXPECT_EQ(script("ReadRange", {"A1:B2", ""}), JSONValue::parse("[[1,2],[3,4]]"));
    EXPECT_EQ(script("WriteRange", {"C1:C2", R"({"formula":"=ROW()*10"})"}), JSONValue("C1:C2"));
    // The formula is evaluated per cell: ROW() is 1 in C1 and 2 in C2, which gives 10 and 20. With
    // the formulas option the same cell answers with its source text.
    EXPECT_EQ(script("ReadRange", {"C1:C2", "{}"}), JSONValue::parse("[[10],[20]]"));
    EXPECT_EQ(script("ReadRange", {"C2", R"({"formulas":true})"}), JSONValue::parse(R"([["=ROW()*10"]])"));
    EXPECT_TRUE(script("Recalculate", {R"({"force":true})"}).intValue());

    // Undo answers with the title of the step it took back. That step is the formula write, the
    // last change made, so C2 reads 0 afterwards and 20 again after Redo.
    EXPECT_EQ(script("Undo", {""}), JSONValue("Write cells"));
    EXPECT_EQ(a(*session, 1, 2), 0);
    EXPECT_EQ(script("Redo", {"{}"}), JSONValue("Write cells"));
    EXPECT_EQ(a(*session, 1, 2), 20);

    // RunCommand answers with the whole result, including the command and the workbook it ran on,
    // where the other script methods answer with just the value.
    const JSONValue inspected = script("RunCommand", {"workbook.inspect", ""});
    EXPECT_EQ(inspected["command"], JSONValue("workbook.inspect"));
    EXPECT_EQ(inspected["workbook"], JSONValue(*front));

    // Every run is recorded as the script actor, named by the caller's executable.
    const auto events = center->recentEvents();
    // Must stop the test here, because back() on an empty list is undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().actor.kind, DiduzCommands::CommandActor::Kind::applescript);
    // The client connection belongs to this process, so the caller's executable is the test
    // program itself.
    EXPECT_EQ(events.back().actor.displayName, std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST_F(Automation, ExportWritesOnlyWhereTheFilePolicyAllows) {
    // The process id in the name keeps test programs that run at the same time out of each other's
    // folder.
    const auto folder = std::filesystem::temp_directory_path() / ("zelk-bus-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // This folder is the only one granted, so the export into it succeeds and the ones aimed
    // elsewhere below have to fail.
    center->setLocalFolderGrants({}, {folder});
    script("WriteRange", {"A1:B1", R"({"value":[[7,8]]})"});
    const std::string target = (folder / "out.csv").string();
    EXPECT_EQ(script("Export", {q(JSONValue::object({{"file", target}, {"format", "CSV"}}).text())}),
              JSONValue(target));
    std::ifstream written(target);
    std::string line;
    std::getline(written, line);
    // getline removes the line feed, so the remaining carriage return shows that the file's lines
    // end in CR LF.
    EXPECT_EQ(line, "7,8\r");

    // A path is data for the command, checked by its policy: outside the granted folder, or relative, it is
    // refused and nothing is written.
    const struct {
        // The second path starts with the granted folder as text but leads to its parent, so a
        // check that compares only the beginning would let it through. Relative and empty paths
        // fail as bad input, with another number than denied access.
        std::string file;
        const char* name;
        int number;
    } refused[] = {{"/tmp/zelk-bus-elsewhere.csv", "ai.tarnwick.zelk.Error.file_access_denied", -10004},
                   {(folder / "../escape.csv").string(), "ai.tarnwick.zelk.Error.file_access_denied", -10004},
                   {"out.csv", "ai.tarnwick.zelk.Error.invalid_input", -1700},
                   {"", "ai.tarnwick.zelk.Error.invalid_input", -1700}};
    for (const auto& c : refused) {
        const QDBusMessage reply =
            call(Bus::scriptingInterface, "Export",
                 {QString::fromStdString(JSONValue::object({{"file", c.file}}).text())});
        EXPECT_EQ(errorName(reply), c.name) << c.file;
        EXPECT_EQ(errorNumber(reply), c.number) << c.file;
        // Only denied access closes with the hint about granting a folder, placed before the
        // number, so the person running the script learns how to go on.
        if (c.number == -10004) {
            EXPECT_TRUE(errorText(reply).ends_with(std::string(folderGrantHint) + " (error -10004)")) << errorText(reply);
        }
    }
    // The error alone does not prove that nothing was written. The second check uses the place the
    // ".." path resolves to, next to the granted folder.
    EXPECT_FALSE(std::filesystem::exists("/tmp/zelk-bus-elsewhere.csv"));
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "escape.csv"));
    std::filesystem::remove_all(folder);
}

TEST_F(Automation, ScriptErrorsCarryTheirCodeTextAndNumber) {
    // Taken before the cases because one of them is a diduz.create with its name in the wrong
    // place, which must be refused and not add a sheet under a default name.
    const std::size_t sheetsBefore = session->workbook().sheets.size();
    const struct {
        const char* method;
        QList<QVariant> args;
        const char* name;
        // Null where the test fixes only the error's name and number and leaves the wording open.
        const char* text;
        int number;
    } cases[] = {
        {"WriteRange",
         {"A1", R"({"value":1,"formula":"=1"})"},
         "ai.tarnwick.zelk.Error.invalid_input",
         "invalid_input: Give either \u201Cvalue\u201D or \u201Cformula\u201D.",
         -1700},
        {"ReadRange",
         {"", "{}"},
         "ai.tarnwick.zelk.Error.invalid_input",
         "invalid_input: The command needs its direct parameter (text).",
         -1700},
        {"RunCommand",
         {"range.read", R"({"input":"[1]"})"},
         "ai.tarnwick.zelk.Error.invalid_input",
         "invalid_input: \u201Cinput\u201D must be a JSON object.",
         -1700},
        {"CreateChart", {"E1:F2", "{}"}, "ai.tarnwick.zelk.Error.invalid_input", nullptr, -1700},
        {"RunCommand", {"no.such", "{}"}, "ai.tarnwick.zelk.Error.unknown_command", nullptr, -1728},
        {"RunCommand",
         {"diduz.create", R"({"name":"Totals"})"},
         "ai.tarnwick.zelk.Error.invalid_input",
         "invalid_input: $.name: is not a known property (known: input, preview, workbook)",
         -1700},
        {"ReadRange",
         {"A1", R"({"workbook":"gone"})"},
         "ai.tarnwick.zelk.Error.workbook_not_found",
         nullptr,
         -1728},
        {"Undo", {"{}"}, "ai.tarnwick.zelk.Error.nothing_to_undo", nullptr, -10000},
    };
    // The cases share one session. The Undo at the end finds nothing to undo only because the
    // calls before it were all refused, so a case that changes the workbook does not belong ahead
    // of it.
    for (const auto& c : cases) {
        const QDBusMessage reply = call(Bus::scriptingInterface, c.method, c.args);
        // Stops at an unexpected success, since a normal reply has no error name or number to
        // compare.
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.method;
        EXPECT_EQ(errorName(reply), c.name) << c.method;
        if (c.text) {
            EXPECT_EQ(errorText(reply), std::string(c.text) + " (error " + std::to_string(c.number) + ")");
        }
        EXPECT_EQ(errorNumber(reply), c.number) << c.method;
    }
    EXPECT_EQ(session->workbook().sheets.size(), sheetsBefore) << "a refused command adds no sheet";
    // With no front workbook and none named in the call, the command has no target. A script
    // error's text starts with the error's code, which the actions leave out.
    front.reset();
    const QDBusMessage none = call(Bus::scriptingInterface, "Recalculate", {"{}"});
    EXPECT_EQ(errorText(none), "workbook_not_found: No workbook is open. (error -1728)");
    EXPECT_EQ(errorNumber(none), -1728);
    // One argument where the method takes two is answered with the standard D-Bus error, not with
    // one of the service's own names; the same goes for an unknown method.
    EXPECT_EQ(errorName(call(Bus::scriptingInterface, "ReadRange", {"A1"})),
              "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(errorName(call(Bus::scriptingInterface, "Format", {"{}"})),
              "org.freedesktop.DBus.Error.UnknownMethod");
    // A failing hook of the application answers the call; the service goes on.
    frontFails = true;
    // This variable hides the fixture's script() for the rest of the test. The exception thrown in
    // the hook comes back as an internal error with its own text.
    const QDBusMessage script = call(Bus::scriptingInterface, "ReadRange", {"A1", "{}"});
    EXPECT_TRUE(errorText(script).starts_with("internal: The window list is gone. (error ")) << errorText(script);
    EXPECT_EQ(errorName(call(Bus::intentsInterface, "ReadRange", {"A1", "", ""})),
              "ai.tarnwick.zelk.Error.internal");
    frontFails = false;
    front = handle->id().rawValue;
    // A normal answer after the two failures shows that the exception did not take the service
    // down.
    EXPECT_EQ(intent("EvaluateFormula", {"=1+1", "", ""}), "2");
}

TEST_F(Automation, WorkbookActionsAnswerOneText) {
    // The value has two rows, the longer one with two cells, so the block starts at B2 and ends at
    // C3; the D9 in the given range plays no part.
    EXPECT_EQ(intent("WriteRange", {"B2:D9", "1\t2\nx", "", ""}), "Sheet1!B2:C3");
    // The second row was one cell short and was padded with a null, which reads back as the empty
    // text after the last tab.
    EXPECT_EQ(intent("ReadRange", {"B2:C3", "", ""}), "1\t2\nx\t");
    EXPECT_EQ(intent("ReadRange", {"B2", "Sheet1", q(*front)}), "1");
    // A formula that evaluates to an error is still a successful call, with the error value as its
    // text.
    EXPECT_EQ(intent("EvaluateFormula", {"=1/0", "", ""}), "#DIV/0!");
    // The cells were sent as the texts "1" and "2"; a sum of 3 shows that they were parsed into
    // numbers on writing.
    EXPECT_EQ(intent("EvaluateFormula", {"=B2+C2", "", ""}), "3");

    // An empty list of ids asks for every open workbook, while an id that is not open is dropped
    // and leaves an empty array.
    const auto listed = JSONValue::parse(intent("ListWorkbooks", {QStringList{}}));
    EXPECT_EQ(listed, JSONValue::array({JSONValue::object({{"id", *front}, {"name", "Budget"}})}));
    EXPECT_EQ(intent("ListWorkbooks", {QStringList{"unknown"}}), "[]");

    const struct {
        // The regression case names a workbook that does not exist, yet expects the message about
        // regressors: the plan is built, and its parameters checked, before a workbook is looked
        // up. Its regressors text is a single space, which counts as missing.
        const char* method;
        QList<QVariant> args;
        const char* name;
        const char* text;
    } failures[] = {
        {"RunAnalysis",
         {"describe", "E1:F9", "", true, "", ""},
         "ai.tarnwick.zelk.Error.analysis_error",
         "Sheet1!E1:F9 holds no data."},
        {"RunAnalysis",
         {"regression", "A1:A9", " ", true, "", "no-such-workbook"},
         "ai.tarnwick.zelk.Error.invalid_input",
         "A regression needs the regressors range."},
        {"RunAnalysis",
         {"variance", "A1:A9", "", true, "", ""},
         "ai.tarnwick.zelk.Error.invalid_input",
         nullptr},
        {"CreateChart", {"E1:G13", "Line", "", "", ""}, "ai.tarnwick.zelk.Error.invalid_input", nullptr},
        {"WriteRange", {"B2:C3", "7", "", ""}, nullptr, nullptr},  // one cell for four: the command refuses
        {"ReadRange", {"A1", "", "no-such-workbook"}, "ai.tarnwick.zelk.Error.workbook_not_found", nullptr},
    };
    for (const auto& c : failures) {
        const QDBusMessage reply = call(Bus::intentsInterface, c.method, c.args);
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.method;
        // A case without a name only asserts that the call fails, whatever the error is called.
        if (c.name) {
            EXPECT_EQ(errorName(reply), c.name) << c.method;
        }
        if (c.text) {
            EXPECT_EQ(errorText(reply), c.text);
        }
        // errorNumber gives 0 when the text has no closing number, which sets these errors apart
        // from the script interface's.
        EXPECT_EQ(errorNumber(reply), 0) << "an action's error carries no script number";
    }
    front.reset();
    // The same situation as in the script test, but the action's text is a plain sentence without
    // a code in front.
    EXPECT_EQ(errorText(call(Bus::intentsInterface, "ReadRange", {"A1", "", ""})),
              "No workbook is open in Zelk Vedur.");
    const auto events = center->recentEvents();
    // These calls came through the intents interface and are recorded as the shortcuts actor,
    // where script calls carry another kind.
    EXPECT_EQ(events.back().actor.kind, DiduzCommands::CommandActor::Kind::shortcuts);
}

TEST_F(Automation, PropertiesShowTheOpenWorkbooks) {
    // Two single cells in opposite corners: the used range expected below is the rectangle that
    // spans both, B2:D5, and not just the last cell written.
    script("WriteRange", {"B2", R"({"value":5})"});
    script("WriteRange", {"D5", R"({"value":6})"});
    const JSONValue documents = JSONValue::parse(property("Documents").toString().toStdString());
    ASSERT_EQ(documents.arrayValue()->size(), 1u);
    EXPECT_EQ(documents[0]["id"], JSONValue(*front));
    EXPECT_EQ(documents[0]["name"], JSONValue("Budget"));
    EXPECT_EQ(documents[0]["path"], JSONValue(""));
    // Compared with the handle's current revision, so the property must reflect both writes above.
    EXPECT_EQ(documents[0]["revision"], JSONValue(handle->revision()));
    // Sheets are numbered from 1. The same object is expected inside Documents and in the Sheets
    // property, which describes the front workbook alone.
    const JSONValue sheet = JSONValue::object({{"name", "Sheet1"},
                                               {"index", 1},
                                               {"usedRange", "B2:D5"},
                                               {"isHidden", false},
                                               {"isProtected", false}});
    EXPECT_EQ(documents[0]["sheets"], JSONValue::array({sheet}));
    EXPECT_EQ(JSONValue::parse(property("Sheets").toString().toStdString()), JSONValue::array({sheet}));

    // Introspection (what bus tools build their calls from) is well-formed and lists the methods.
    QXmlStreamReader xml(
        call("org.freedesktop.DBus.Introspectable", "Introspect", {}).arguments().value(0).toString());
    // These hold the names of the interface and the property read last. An annotation is nested in
    // its property, so when one turns up, member names the property it belongs to.
    QString interface, member;
    QStringList methods, uncached;
    while (!xml.atEnd()) {
        // Only opening tags matter here. Skipping the rest also steps over the text between the
        // elements.
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QString name = xml.attributes().value(QStringLiteral("name")).toString();
        if (xml.name() == QLatin1String("interface")) interface = name;
        // The interface is put in front because different interfaces may have methods of the same
        // name, ReadRange for one.
        if (xml.name() == QLatin1String("method")) methods << interface + QLatin1Char('.') + name;
        if (xml.name() == QLatin1String("property")) member = name;
        // A property that announces no change signal, so that proxies never serve a stale copy.
        if (xml.name() == QLatin1String("annotation") &&
            name == QLatin1String("org.freedesktop.DBus.Property.EmitsChangedSignal") &&
            xml.attributes().value(QStringLiteral("value")) == QLatin1String("false"))
            uncached << member;
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // The list is in document order, so this also fixes the order in which the properties are
    // introspected, and an additional uncached property would fail it.
    EXPECT_EQ(uncached, (QStringList{QStringLiteral("Documents"), QStringLiteral("Sheets"),
                                     QStringLiteral("CommandNames")}));
    for (const char* m : {"ai.tarnwick.zelk.Scripting1.RunCommand", "ai.tarnwick.zelk.Intents1.ListWorkbooks",
                          "org.freedesktop.DBus.Properties.GetAll"}) {
        EXPECT_TRUE(methods.contains(QLatin1String(m))) << m;
    }

    const QStringList names = property("CommandNames").toStringList();
    EXPECT_TRUE(names.contains(QStringLiteral("range.read")));
    // The command names are promised in sorted order, so the check covers the whole list and not
    // just the one name above.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    front.reset();
    // No front workbook is an ordinary state for a property: it answers with an empty array, not
    // with an error.
    EXPECT_EQ(property("Sheets").toString(), QStringLiteral("[]"));
}

// The properties' methods answer as bus tools expect them to: an interface the object lacks is
// UnknownInterface, a property its interface lacks UnknownProperty, a property it has but cannot be set
// PropertyReadOnly, and arguments of the wrong types InvalidArgs; an interface without properties has an
// empty set.
TEST_F(Automation, PropertyCallsAnswerTheStandardErrors) {
    // Set takes its value as a D-Bus variant. Sent as a plain string, the call would have the
    // wrong argument types and test InvalidArgs instead.
    const QVariant value = QVariant::fromValue(QDBusVariant(QStringLiteral("x")));
    const QString scripting = QLatin1String(Bus::scriptingInterface),
                  intents = QLatin1String(Bus::intentsInterface);
    const QString nope = QStringLiteral("ai.tarnwick.zelk.Nope");
    struct Case {
        const char* method;
        QList<QVariant> args;
        std::string error;  // empty: a reply
    };
    // The cases also settle which check comes first: Set on an unknown interface reports the
    // interface, although the property name is one that exists elsewhere, and an unknown property
    // is reported as unknown, not as read-only.
    const std::vector<Case> cases{
        {"GetAll", {nope}, "org.freedesktop.DBus.Error.UnknownInterface"},
        {"GetAll", {QStringLiteral("org.freedesktop.DBus.Properties")}, ""},
        {"GetAll", {}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"Get", {nope, QStringLiteral("Documents")}, "org.freedesktop.DBus.Error.UnknownInterface"},
        {"Get", {scripting, QStringLiteral("Nope")}, "org.freedesktop.DBus.Error.UnknownProperty"},
        {"Get", {intents, QStringLiteral("Documents")}, "org.freedesktop.DBus.Error.UnknownProperty"},
        {"Get", {scripting}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"Set",
         {scripting, QStringLiteral("Documents"), value},
         "org.freedesktop.DBus.Error.PropertyReadOnly"},
        {"Set", {scripting, QStringLiteral("Nope"), value}, "org.freedesktop.DBus.Error.UnknownProperty"},
        {"Set", {intents, QStringLiteral("Documents"), value}, "org.freedesktop.DBus.Error.UnknownProperty"},
        {"Set", {nope, QStringLiteral("Documents"), value}, "org.freedesktop.DBus.Error.UnknownInterface"},
        {"Set", {scripting, QStringLiteral("Documents")}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"Nope", {scripting}, "org.freedesktop.DBus.Error.UnknownMethod"},
    };
    for (const Case& c : cases) {
        const QDBusMessage reply = call("org.freedesktop.DBus.Properties", c.method, c.args);
        // Describes the case in failure messages. The sizes are tested first because one case has
        // no arguments at all.
        const std::string where = std::string(c.method) + " " +
                                  (c.args.isEmpty() ? "" : c.args[0].toString().toStdString()) +
                                  (c.args.size() > 1 ? " " + c.args[1].toString().toStdString() : "");
        if (c.error.empty()) {
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << where << ": " << errorText(reply);
        } else {
            EXPECT_EQ(errorName(reply), c.error) << where << ": " << errorText(reply);
        }
    }
    // The interfaces the object has answer their sets: three properties, and none.
    const QVariantMap all = qdbus_cast<QVariantMap>(
        call("org.freedesktop.DBus.Properties", "GetAll", {scripting}).arguments().value(0));
    // A QVariantMap keeps its keys sorted, so the expected order is alphabetical and differs from
    // the order in the introspection data.
    EXPECT_EQ(all.keys(), (QStringList{QStringLiteral("CommandNames"), QStringLiteral("Documents"),
                                       QStringLiteral("Sheets")}));
    // An interface that exists but has no properties answers with an empty map, in contrast to an
    // unknown one, which is an error.
    EXPECT_TRUE(qdbus_cast<QVariantMap>(
                    call("org.freedesktop.DBus.Properties", "GetAll", {intents}).arguments().value(0))
                    .isEmpty());
}

TEST_F(Automation, RepliesWaitForTheCommandWhileTheServiceAnswersOthers) {
    // A command that holds its worker until the test lets it go.
    std::mutex mutex;
    std::condition_variable cv;
    // Both flags are shared between the worker and this thread and are touched only with the mutex
    // held. started tells the test that the worker is occupied, released lets the command finish.
    bool released = false, started = false;
    DiduzCommands::CommandDescriptor slow;
    slow.id = "test.slow";
    slow.title = "Slow";
    slow.inputSchema = DiduzCommands::CommandSchema::openObject();
    // The command refers to the test's local variables, so it has to finish before the test
    // returns.
    center->registry()->add(std::make_shared<DiduzCommands::AsyncCommand>(
        slow, [&](const JSONValue&, const DiduzCommands::DiduzCommandContext&) {
            std::unique_lock lock(mutex);
            started = true;
            cv.notify_all();
            // Waiting gives up the mutex, so the test can read started and set released while the
            // command is held.
            cv.wait(lock, [&] { return released; });
            return JSONValue::object({{"done", true}});
        }));
    // Uses send and not call, which would wait for a reply that cannot come before the test
    // releases the command.
    QDBusPendingCall pending = send(Bus::scriptingInterface, "RunCommand", {"test.slow", ""});
    // Without this wait the evaluation below could be answered before the slow command had taken
    // its worker, and the test would prove nothing.
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard guard(mutex);
        return started;
    }));
    // The pool has two threads: one is held by the slow command and the other answers this.
    EXPECT_EQ(intent("EvaluateFormula", {"=2*3", "", ""}), "6");  // answered meanwhile
    EXPECT_FALSE(pending.isFinished());
    {
        // The flag is set under the mutex, so the change cannot fall between the worker's check of
        // the flag and its going to sleep, where the notification would be lost.
        std::lock_guard guard(mutex);
        released = true;
    }
    cv.notify_all();
    ASSERT_TRUE(spinUntil([&] { return pending.isFinished(); }));
    const JSONValue result = JSONValue::parse(pending.reply().arguments().at(0).toString().toStdString());
    EXPECT_EQ(result["output"], JSONValue::object({{"done", true}}));
}

TEST_F(Automation, CodeNeedsAnApproverThatNamesTheCallersExecutable) {
    DiduzCommands::CommandDescriptor code;
    code.id = "test.code";
    code.title = "Run code";
    code.inputSchema = DiduzCommands::CommandSchema::openObject();
    // This side effect is what makes the command subject to approval; the command itself does
    // nothing that needs it.
    code.sideEffect = DiduzCommands::CommandSideEffect::executesCode;
    center->registry()->add(std::make_shared<DiduzCommands::AsyncCommand>(
        code, [](const JSONValue&, const DiduzCommands::DiduzCommandContext&) {
            return JSONValue::object({{"ran", true}});
        }));

    // No approver has been installed yet, and that counts as a refusal.
    const QDBusMessage refused = call(Bus::scriptingInterface, "RunCommand", {"test.code", ""});
    EXPECT_EQ(errorName(refused), "ai.tarnwick.zelk.Error.approval_denied");
    EXPECT_EQ(errorNumber(refused), -10004);

    // A client of its own process (dbus-send) shows that the requester is the caller's executable.
    std::string requester;
    // Stores who is asking before it approves. The test reads the name only after the client has
    // exited with its answer.
    center->setCodeApprover([&](const DiduzCommands::ApprovalRequest& r) {
        requester = r.actor.displayName;
        return DiduzCommands::ApprovalDecision::approve();
    });
    Platform::ProcessOptions o;
    o.executable = "/usr/bin/dbus-send";
    // The last two arguments are the method's two texts, the command's id and an empty options
    // text. With --session the tool takes the bus address from DBUS_SESSION_BUS_ADDRESS, which
    // leads it to the test's daemon.
    o.arguments = {"--session",
                   "--print-reply",
                   std::string("--dest=") + Bus::serviceName,
                   Bus::objectPath,
                   std::string(Bus::scriptingInterface) + ".RunCommand",
                   "string:test.code",
                   "string:"};
    o.environment = {{"DBUS_SESSION_BUS_ADDRESS", PrivateBus::address}};
    o.timeout = std::chrono::seconds(10);
    // Runs on another thread because runProcess blocks until the tool exits, and the tool waits
    // for an answer that this thread has to help produce.
    auto job = std::async(std::launch::async, [&] { return Platform::runProcess(o); });
    ASSERT_TRUE(
        spinUntil([&] { return job.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const auto ran = job.get();
    EXPECT_EQ(ran.exit.status(), 0) << ran.err;
    EXPECT_NE(ran.out.find("ran"), std::string::npos) << ran.out;
    // canonical resolves symbolic links, so the comparison also holds where the tool's path is a
    // link to the real program.
    EXPECT_EQ(requester, std::filesystem::canonical("/usr/bin/dbus-send").string());
}

// A caller that leaves the bus while its code waits for approval withdraws the request: the approver
// sees it cancelled, and a "Run Once" that comes afterwards runs nothing.
TEST_F(Automation, ACallerThatLeavesWithdrawsItsCodeApproval) {
    // Atomic because the command may count on a worker thread while the test reads.
    std::atomic<int> runs = 0;
    DiduzCommands::CommandDescriptor code;
    code.id = "test.code";
    code.title = "Run code";
    code.inputSchema = DiduzCommands::CommandSchema::openObject();
    code.sideEffect = DiduzCommands::CommandSideEffect::executesCode;
    center->registry()->add(std::make_shared<DiduzCommands::AsyncCommand>(
        code, [&](const JSONValue&, const DiduzCommands::DiduzCommandContext&) {
            ++runs;
            return JSONValue::object({{"ran", true}});
        }));
    std::atomic<bool> asked = false, withdrawn = false;
    // Plays a person who is slow to answer: it holds the request open until it is cancelled and
    // then approves all the same.
    center->setCodeApprover([&](const DiduzCommands::ApprovalRequest& r) {
        asked = true;
        // Gives up after 1000 rounds of 10 ms, about 10 seconds, so a cancellation that does not
        // come makes the test fail instead of hanging it. The request may carry no cancellation
        // flag, hence the check before its use.
        for (int i = 0; i < 1000 && !(r.cancellation && r.cancellation->isCancelled()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Stays false when the loop ran out of rounds, and the wait for it further down then
        // fails.
        withdrawn = r.cancellation && r.cancellation->isCancelled();
        return DiduzCommands::ApprovalDecision::approve();  // the person's late "Run Once"
    });
    Platform::ProcessOptions o;
    o.executable = "/usr/bin/dbus-send";
    // The reply timeout of 500 ms is far shorter than the approver's patience, so the tool exits
    // and leaves the bus while its request is still open.
    o.arguments = {"--session", "--print-reply", "--reply-timeout=500", std::string("--dest=") + Bus::serviceName,
                   Bus::objectPath, std::string(Bus::scriptingInterface) + ".RunCommand", "string:test.code", "string:"};
    o.environment = {{"DBUS_SESSION_BUS_ADDRESS", PrivateBus::address}};
    o.timeout = std::chrono::seconds(10);
    auto job = std::async(std::launch::async, [&] { return Platform::runProcess(o); });
    ASSERT_TRUE(spinUntil([&] { return job.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_NE(job.get().exit.status(), 0);  // dbus-send gave up waiting and left
    // The daemon reports the departure after the process has ended and the approver looks only
    // every 10 ms, so the test waits for the flag instead of checking it at once.
    ASSERT_TRUE(spinUntil([&] { return withdrawn.load(); }));
    EXPECT_TRUE(asked);
    QElapsedTimer settle;  // a run would start at once after the approval
    // The event loop keeps running for these 300 ms, because a command that wrongly went ahead
    // might need the main queue to get as far as counting.
    settle.start();
    while (runs == 0 && settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(runs, 0);
}

TEST_F(Automation, RefusesWhenOffAndCallersOfAnotherUser) {
    // Switching off gives up the bus name, so the error below comes from the daemon, which finds
    // no owner for the name, and not from the service.
    service->setEnabled(false);
    EXPECT_FALSE(service->isEnabled());
    EXPECT_EQ(errorName(call(Bus::intentsInterface, "ReadRange", {"A1", "", ""})),
              "org.freedesktop.DBus.Error.ServiceUnknown");

    // Pretends that each caller has a user id one above the test's own, so the refusal can be
    // tested without a second account.
    start([](const std::string&) {
        return std::optional<PeerCredentials>(PeerCredentials{::geteuid() + 1, 1});
    });
    const QDBusMessage script = call(Bus::scriptingInterface, "WriteRange", {"A1", R"({"value":9})"});
    EXPECT_EQ(errorName(script), "ai.tarnwick.zelk.Error.permission_denied");
    EXPECT_EQ(errorNumber(script), -10004);
    // The user check has to guard each way in, so it is tried on the script methods, the actions
    // and the reading of properties.
    EXPECT_EQ(errorName(call(Bus::intentsInterface, "WriteRange", {"A1", "9", "", ""})),
              "ai.tarnwick.zelk.Error.permission_denied");
    EXPECT_EQ(errorName(call("org.freedesktop.DBus.Properties", "Get",
                             {QLatin1String(Bus::scriptingInterface), "Documents"})),
              "ai.tarnwick.zelk.Error.permission_denied");
    // Credentials that cannot be found out are treated like those of another user: the call is
    // refused.
    start([](const std::string&) { return std::optional<PeerCredentials>(); });
    EXPECT_EQ(errorName(call(Bus::intentsInterface, "ReadRange", {"A1", "", ""})),
              "ai.tarnwick.zelk.Error.permission_denied");
    // Read straight from the engine, since the bus would refuse this caller. A1 would hold 9 had
    // either write gone through.
    EXPECT_EQ(a(*session, 0, 0), 0);  // nothing was written
}

}  // namespace

TEST_F(Automation, AskPutsTheQuestionToTheAssistantAboutAnOpenWorkbook) {
    auto fake = std::make_shared<FakeAssistant>();
    // The service copies the assistant pointer when it is configured, so it has to be started
    // again for the fake to be used.
    assistant = fake;
    start({});
    // The question goes on as given (the assistant trims it); the front workbook is the default.
    EXPECT_EQ(intent("Ask", {QStringLiteral(" What is the total?\n"), QString()}),
              "The total is 42 in " + *front + ".");
    EXPECT_EQ(fake->question, " What is the total?\n");
    EXPECT_EQ(fake->workbook, *front);

    const std::string cloud = "\u201Cgpt-cloud\u201D is a cloud model. Outside the app nobody can review what would be sent, so "
                              "this action only uses on-device models. Select one in Zelk Vedur.";
    // Stays set for all the cases below. The two with a missing workbook still expect their own
    // message, which shows that the workbook is settled before the assistant is asked.
    fake->refusal = cloud;
    struct Case {
        const char* what;
        QString workbook;
        // What the hook answers during the case. The list copies the fixture's value when it is
        // built, before the loop starts to change it.
        std::optional<std::string> front;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a refusal of the assistant in its own words", q(*front), front, cloud},
        {"an id no open workbook has", QStringLiteral("no-such-book"), front, "No open workbook has the id \u201Cno-such-book\u201D."},
        {"no workbook open", QString(), std::nullopt, "No workbook is open in Zelk Vedur."},
    };
    for (const auto& c : cases) {
        front = c.front;
        // The question is blank on purpose: the first case still gets the assistant's own refusal,
        // so the service passes such a question on and does not reject it itself.
        const QDBusMessage reply = call(Bus::intentsInterface, "Ask", {QStringLiteral("  "), c.workbook});
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.what;
        EXPECT_EQ(errorText(reply), c.error) << c.what;
    }

    // Until the application has an AI host, every question is refused as not available.
    front = handle->id().rawValue;
    // Dropping the fixture's pointer is not enough, as the running service holds its own copy; the
    // restart configures one without an assistant.
    assistant.reset();
    start({});
    const QDBusMessage reply = call(Bus::intentsInterface, "Ask", {QStringLiteral("Why?"), QString()});
    EXPECT_EQ(errorText(reply), UnavailableAssistant::message);
}
