/*
 * Serves the automation object on the session bus. handleMessage moves each method call to the
 * object's own thread, where dispatch turns exceptions into error replies and route checks the
 * caller before it looks up interface and member in one table. The handlers plan and choose the
 * workbook on that thread, so bad input is answered at once. Commands, actions and questions then
 * run on the pool, with the message and connection copied into the job because the reply is sent
 * from there. Properties and the workbook list are answered directly.
 */
#include "Scripting/BusObject.hpp"

#include <unistd.h>

#include <algorithm>

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QThread>

#include "Scripting/BusContract.hpp"
#include "Scripting/FileIntentsBus.hpp"
#include "Scripting/ScriptCommands.hpp"
#include "Scripting/ScriptObjects.hpp"
#include "Scripting/WorkbookIntents.hpp"

namespace ZelkVedur::Scripting {

using DiduzCommands::CommandActor;
using DiduzCommands::DiduzCommandError;
using DiduzCommands::JSONValue;

namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString introspectableInterface = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString peerInterface = QStringLiteral("org.freedesktop.DBus.Peer");

// The standard interfaces that the object answers itself, since the bus hands it every call.
const char* const standardInterfaces = R"xml(  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="xml_data" type="s" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Peer">
    <method name="Ping"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="values" type="a{sv}" direction="out"/>
    </method>
    <method name="Set">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="in"/>
    </method>
  </interface>
)xml";

// One input argument as introspection shows it and as the signature check needs it: its name and
// its D-Bus type code. Both point at string literals, so nothing here owns memory.
struct Arg {
    const char* name;
    const char* type;
};

// One row of the dispatch table. The same row drives introspection, the signature check and the
// call, so a method added to the table is announced and reachable without further code.
struct Method {
    const char* interface;
    const char* name;
    std::vector<Arg> in;
    std::function<void(BusObject&, const BusObject::Call&)> handle;

    // Joins the type codes in order, giving the form in which D-Bus reports a message's signature:
    // the action RunAnalysis yields "sssbss", the script command Recalculate "s".
    QString signature() const {
        QString s;
        for (const Arg& a : in) s += QLatin1String(a.type);
        return s;
    }
};

// The script commands take their direct parameter (when they have one) and their keyed arguments as JSON
// text; the actions take plain values, the empty text standing for a parameter left empty. Every method
// answers one text: JSON for the script commands and the workbook list, the action's text for actions.
const std::vector<Method>& methods() {
    using S = ScriptCommand;
    // The command is captured by value because the handler is stored in the static table and
    // outlives this call. The object is passed in on each call, so the table is not tied to one
    // BusObject.
    const auto script = [](S command) {
        return
            [command](BusObject& o, const BusObject::Call& c) { o.runScript(static_cast<int>(command), c); };
    };
    // The numbers 0 to 4 given to this helper are the cases of intentPlan; the two must be changed
    // together.
    const auto intent = [](int action) {
        return [action](BusObject& o, const BusObject::Call& c) { o.runIntent(action, c); };
    };
    const char* sc = Bus::scriptingInterface;
    const char* in = Bus::intentsInterface;
    // Built on the first call and then shared. ReadRange, WriteRange and CreateChart exist in both
    // interfaces with different arguments, so a row is identified by interface and name together.
    static const std::vector<Method> table{
        {sc, "ReadRange", {{"range", "s"}, {"arguments", "s"}}, script(S::readRange)},
        {sc, "WriteRange", {{"range", "s"}, {"arguments", "s"}}, script(S::writeRange)},
        {sc, "Recalculate", {{"arguments", "s"}}, script(S::recalculate)},
        {sc, "Export", {{"arguments", "s"}}, script(S::exportFile)},
        {sc, "CreateChart", {{"range", "s"}, {"arguments", "s"}}, script(S::createChart)},
        {sc, "RunCommand", {{"command", "s"}, {"arguments", "s"}}, script(S::runCommand)},
        {sc, "Undo", {{"arguments", "s"}}, script(S::undo)},
        {sc, "Redo", {{"arguments", "s"}}, script(S::redo)},
        {in, "ReadRange", {{"range", "s"}, {"sheet", "s"}, {"workbook", "s"}}, intent(0)},
        {in, "WriteRange", {{"range", "s"}, {"value", "s"}, {"sheet", "s"}, {"workbook", "s"}}, intent(1)},
        {in, "EvaluateFormula", {{"formula", "s"}, {"sheet", "s"}, {"workbook", "s"}}, intent(2)},
        {in,
         "RunAnalysis",
         {{"analysis", "s"},
          {"range", "s"},
          {"regressors", "s"},
          {"hasHeader", "b"},
          {"output", "s"},
          {"workbook", "s"}},
         intent(3)},
        {in,
         "CreateChart",
         {{"range", "s"}, {"kind", "s"}, {"chartTitle", "s"}, {"sheet", "s"}, {"workbook", "s"}},
         intent(4)},
        {in, "Ask", {{"question", "s"}, {"workbook", "s"}}, [](BusObject& o, const BusObject::Call& c) { o.ask(c); }},
        {in,
         "ListWorkbooks",
         {{"ids", "as"}},
         [](BusObject& o, const BusObject::Call& c) { o.listWorkbooks(c); }},
    };
    return table;
}

// A readable property as announced and listed. Its type code must agree with what
// BusObject::property returns for that name, as clients decode the value by it.
struct Property {
    const char* name;
    const char* type;
};
const std::vector<Property> scriptingProperties{{"Documents", "s"}, {"Sheets", "s"}, {"CommandNames", "as"}};

std::string text(const QVariant& v) {
    return v.toString().toStdString();
}
// D-Bus has no absent argument, so the empty text becomes nullopt here. Use text() instead where
// an empty value is itself meaningful, as for the value that WriteRange writes.
std::optional<std::string> optionalText(const QVariant& v) {
    std::string s = text(v);
    if (s.empty()) return std::nullopt;
    return s;
}
QString qtext(const std::string& s) {
    return QString::fromStdString(s);
}

// The error's body is its one text, as bus clients (gdbus, GLib, sd-bus) read an error's message only from
// a body of a single string; a script command's error number closes that text.
void sendError(const QDBusConnection& connection, const QDBusMessage& call, const Bus::Error& error) {
    // With number 7 the text "x: y" becomes "x: y (error 7)"; without a number it is sent as it
    // stands.
    std::string text = error.text;
    if (error.number) text += " (error " + std::to_string(*error.number) + ")";
    connection.send(call.createErrorReply(qtext(error.name), qtext(text)));
}

// A command error as a bus error of the interface called: with the script number on the scripting one.
Bus::Error busError(const QDBusMessage& call, const DiduzCommandError& e) {
    // The intents interface gets the plain message. Calls to other interfaces, the standard ones
    // included, take the script form.
    if (call.interface() == QLatin1String(Bus::intentsInterface))
        return Bus::intentError(IntentError(e.code(), e.message()));
    return Bus::scriptError(e);
}

void sendText(const QDBusConnection& connection, const QDBusMessage& call, const std::string& value) {
    connection.send(call.createReply(qtext(value)));
}

// How long a bus caller waits for a reply unless it asked otherwise.
constexpr std::chrono::seconds busReplyTimeout{25};

// A command request that ends when its caller leaves the bus (NameOwnerChanged for the caller's unique
// name): a code approval alert it raised is withdrawn as a denial, and work not yet begun never starts.
// The watcher lives on this (main) thread until the request is done; a caller already gone cancels at once.
QDBusServiceWatcher* cancelWhenCallerLeaves(const QDBusMessage& call, const QDBusConnection& connection,
                                            const DiduzCommands::CancellationTokenPtr& token) {
    // The watch is set up before the check below. In the reverse order, a caller that left between
    // the two would be noticed by neither.
    auto* watcher = new QDBusServiceWatcher(call.service(), connection, QDBusServiceWatcher::WatchForUnregistration);
    // The lambda shares ownership of the token, so a late signal still finds it alive after the
    // request has ended.
    QObject::connect(watcher, &QDBusServiceWatcher::serviceUnregistered, [token](const QString&) { token->cancel(); });
    if (QDBusConnectionInterface* bus = connection.interface(); bus && !bus->isServiceRegistered(call.service()).value())
        token->cancel();
    return watcher;
}

// Called from the pool when a job ends. The deletion is queued to the thread the watcher lives on,
// because a QObject must not be destroyed from another thread while its own may be delivering
// events to it.
void release(QDBusServiceWatcher* watcher) {
    QMetaObject::invokeMethod(watcher, [watcher] { watcher->deleteLater(); }, Qt::QueuedConnection);
}

// The plan of one action from its arguments; the last argument of every action is the workbook.
IntentPlan intentPlan(int action, const QList<QVariant>& a) {
    // The indexes follow the argument order in methods(), and route has already compared the
    // signature, so each one exists. The workbook is not read here; runIntent takes it from the
    // end of the list.
    switch (action) {
        case 0:
            return WorkbookIntents::readRange(text(a[0]), optionalText(a[1]));
        case 1:
            // The value goes through text(), so an empty one reaches the plan as empty text, while
            // an empty sheet becomes nullopt.
            return WorkbookIntents::writeRange(text(a[0]), text(a[1]), optionalText(a[2]));
        case 2:
            return WorkbookIntents::evaluateFormula(text(a[0]), optionalText(a[1]));
        case 3: {
            // The analysis arrives as free text. An unknown word is refused here, before a
            // workbook is chosen or a job is queued.
            const auto kind = analysisKindFromString(text(a[0]));
            if (!kind) {
                throw IntentError(DiduzCommandError::Code::invalidInput,
                                  "The analysis is \u201Cdescribe\u201D or \u201Cregression\u201D.");
            }
            return WorkbookIntents::runAnalysis(*kind, text(a[1]), optionalText(a[2]), a[3].toBool(),
                                                optionalText(a[4]));
        }
        // Stands for action 4, CreateChart. A new action needs its own case above, or it would be
        // planned as a chart.
        default:
            return WorkbookIntents::createChart(text(a[0]), optionalText(a[1]), optionalText(a[2]),
                                                optionalText(a[3]));
    }
}

}  // namespace

// The peer lookup is passed in, so route does not depend on how a caller's identity is found.
// askBus takes the same arguments as the lookup that route calls.
BusObject::BusObject(std::shared_ptr<DiduzHost::CommandCenter> center, const ScriptingService::Hooks& hooks,
                     Platform::ThreadPool& pool, PeerLookup peers)
    : center_(std::move(center)), hooks_(hooks), pool_(pool), peers_(std::move(peers)) {}

// Asks the bus daemon, not the caller, who owns the connection name. The user id is required, so
// without it there are no credentials at all. The process id is optional: user 1000 with a process
// id of 0 gives {1000, nullopt}.
std::optional<PeerCredentials> BusObject::askBus(const QDBusConnection& connection,
                                                 const std::string& busName) {
    QDBusConnectionInterface* bus = connection.interface();
    if (!bus) return std::nullopt;
    const QDBusReply<uint> uid = bus->serviceUid(qtext(busName));
    if (!uid.isValid()) return std::nullopt;
    PeerCredentials peer{static_cast<uid_t>(uid.value()), std::nullopt};
    const QDBusReply<uint> pid = bus->servicePid(qtext(busName));
    if (pid.isValid() && pid.value() > 0) peer.pid = static_cast<pid_t>(pid.value());
    return peer;
}

// Returns only the interfaces, without the enclosing node element, which route adds together with
// the standard ones. The path is ignored, so the same description is given whatever path was asked
// about.
QString BusObject::introspect(const QString&) const {
    QString xml;
    for (const char* interface : {Bus::scriptingInterface, Bus::intentsInterface}) {
        xml += QStringLiteral("  <interface name=\"%1\">\n").arg(QLatin1String(interface));
        for (const Method& m : methods()) {
            // The strings are compared by content here, while the loop's own interface pointer can
            // be compared directly below, since it was copied from the very constants it is tested
            // against.
            if (QLatin1String(m.interface) != QLatin1String(interface)) continue;
            xml += QStringLiteral("    <method name=\"%1\">\n").arg(QLatin1String(m.name));
            for (const Arg& a : m.in) {
                xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"in\"/>\n")
                           .arg(QLatin1String(a.name), QLatin1String(a.type));
            }
            xml +=
                QStringLiteral("      <arg name=\"result\" type=\"s\" direction=\"out\"/>\n    </method>\n");
        }
        // The file actions belong to the intents interface but are not in methods(), so their
        // description is added inside the same interface element.
        if (interface == Bus::intentsInterface) xml += FileIntentsBus::introspection();
        if (interface == Bus::scriptingInterface) {
            for (const Property& p : scriptingProperties) {
                // The values are read afresh on every Get and no change is signalled, so a client
                // (a GDBus or zbus proxy, generated bindings) must not keep them.
                xml += QStringLiteral(
                           "    <property name=\"%1\" type=\"%2\" access=\"read\">\n"
                           "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" "
                           "value=\"false\"/>\n    </property>\n")
                           .arg(QLatin1String(p.name), QLatin1String(p.type));
            }
        }
        xml += QStringLiteral("  </interface>\n");
    }
    return xml;
}

// Returning true tells QtDBus that the call is taken care of, even when it has only been queued.
// Anything that is not a method call is left alone, as no reply is due to it.
bool BusObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    if (QThread::currentThread() == thread()) {
        dispatch(message, connection);
    } else {
        // The message and connection are copied into the queued call, because the references are
        // valid only until this function returns.
        QMetaObject::invokeMethod(
            this, [this, message, connection] { dispatch(message, connection); }, Qt::QueuedConnection);
    }
    return true;
}

void BusObject::dispatch(const QDBusMessage& message, const QDBusConnection& connection) {
    try {
        route(message, connection);
    } catch (...) {
        // Qt's event loop is the boundary: a failure of the application's hooks (the front workbook, a
        // document's name) answers the call instead of ending the process.
        sendError(connection, message, busError(message, DiduzCommandError::wrap(std::current_exception())));
    }
}

// The caller's user is checked before anything else, so introspection and Ping are refused to a
// foreign caller too. After that each path sends its own reply or hands the message on, and the
// first match ends the search.
void BusObject::route(const QDBusMessage& message, const QDBusConnection& connection) {
    const std::string sender = message.service().toStdString();
    const std::optional<PeerCredentials> peer = peers_(connection, sender);
    // The code below dereferences peer, so it relies on mayCall refusing an empty one.
    if (!mayCall(peer, ::geteuid())) {
        sendError(connection, message, busError(message, Bus::foreignCaller()));
        return;
    }
    // The executable can be looked up only with a process id; without one the caller is still
    // served, identified by its user and bus name.
    const Caller caller{*peer, peer->pid ? executableOf(*peer->pid) : std::nullopt, sender};
    const Call call{message, connection, caller};
    if (message.interface() == propertiesInterface) return properties(call);
    if (message.interface() == introspectableInterface && message.member() == QLatin1String("Introspect")) {
        const QString xml =
            QStringLiteral(
                "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                "  \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n") +
            QLatin1String(standardInterfaces) + introspect(message.path()) + QStringLiteral("</node>\n");
        connection.send(message.createReply(xml));
        return;
    }
    if (message.interface() == peerInterface && message.member() == QLatin1String("Ping")) {
        connection.send(message.createReply());
        return;
    }
    // Comes before the table search, because the file actions share the intents interface and
    // would otherwise end as unknown methods.
    if (FileIntentsBus::handles(message)) return FileIntentsBus::serve(message, connection, pool_, hooks_.fileActionStarted);
    for (const Method& m : methods()) {
        if (message.interface() != QLatin1String(m.interface) || message.member() != QLatin1String(m.name))
            continue;
        // The handlers index their arguments without checking, and this comparison is what allows
        // it. A call of the script command ReadRange with one string has signature "s" instead of
        // "ss" and is refused with the expected types in the text.
        if (message.signature() != m.signature()) {
            sendError(
                connection, message,
                {"org.freedesktop.DBus.Error.InvalidArgs",
                 "The arguments of " + std::string(m.name) + " are (" + m.signature().toStdString() + ").",
                 std::nullopt});
            return;
        }
        return m.handle(*this, call);
    }
    sendError(
        connection, message,
        {"org.freedesktop.DBus.Error.UnknownMethod",
         "No method " + message.member().toStdString() + " in " + message.interface().toStdString() + ".",
         std::nullopt});
}

// An unset hook counts as having no front workbook. The handlers call this on the object's thread,
// before a job is queued.
std::optional<std::string> BusObject::frontWorkbook() const {
    return hooks_.frontWorkbookID ? hooks_.frontWorkbookID() : std::nullopt;
}

void BusObject::runScript(int command, const Call& call) {
    const QList<QVariant> args = call.message.arguments();
    // Two arguments mean a direct parameter followed by the JSON text; a single one is the JSON
    // text alone, as for Undo, and the direct parameter stays empty. The JSON is last in both
    // forms, hence args.back() below.
    const std::string direct = args.size() == 2 ? text(args[0]) : std::string();
    CommandRequest request;
    std::function<JSONValue(const DiduzCommandResult&)> reply;
    try {
        const JSONValue arguments = parseArguments(text(args.back()));
        ScriptPlan plan =
            Scripting::plan(static_cast<ScriptCommand>(command), direct, arguments, *center_->registry());
        request = Scripting::request(
            plan, arguments, [this] { return frontWorkbook(); },
            call.caller.actor(CommandActor::Kind::applescript));
        // The reply builder is moved out after the request has been made from the plan, as it is
        // the only part of the plan that the job still needs.
        reply = std::move(plan.reply);
    } catch (...) {
        // Planning and choosing the workbook fail at once, before any reply is deferred.
        sendError(call.connection, call.message,
                  Bus::scriptError(DiduzCommandError::wrap(std::current_exception())));
        return;
    }
    // Leaves the reply to the job. It follows the planning, whose errors are sent from here, and
    // precedes the submit, since the job may finish before this function does.
    call.message.setDelayedReply(true);
    // A bus call carries no timeout of its own; its caller gives up at the bus libraries' default (25 s
    // in libdbus, GDBus and QtDBus alike) and is still connected then: an approval after that runs nothing.
    request.answerBy = std::chrono::steady_clock::now() + busReplyTimeout;
    // One token is shared by the request and the watcher, so the caller's departure on this thread
    // can stop work on the pool.
    request.cancellation = std::make_shared<DiduzCommands::CancellationToken>();
    QDBusServiceWatcher* watcher = cancelWhenCallerLeaves(call.message, call.connection, request.cancellation);
    pool_.submit([runner = center_->localRunner({call.caller.credentials.uid}), request = std::move(request),
                  reply = std::move(reply), message = call.message, connection = call.connection, watcher]() mutable {
        // Its destructor releases the watcher on every way out of the job. It is declared before
        // the try block, so the caller stays watched until the result or the error has been sent.
        struct Release {
            QDBusServiceWatcher* watcher;
            ~Release() { release(watcher); }
        } done{watcher};
        try {
            const DiduzCommandResult result = runner.run(std::move(request));
            sendText(connection, message, reply(result).text(false));
        } catch (...) {
            // The worker's boundary: every failure of the command reaches the caller as a bus error.
            sendError(connection, message,
                      Bus::scriptError(DiduzCommandError::wrap(std::current_exception())));
        }
    });
}

// Follows the same course as runScript: plan, choose the workbook, then defer the reply. The plan
// goes into the job beside the request, because WorkbookIntents::run needs both to form the
// answer.
void BusObject::runIntent(int action, const Call& call) {
    const QList<QVariant> args = call.message.arguments();
    IntentPlan plan;
    CommandRequest request;
    try {
        plan = intentPlan(action, args);
        const std::string workbook =
            WorkbookIntents::targetWorkbook(optionalText(args.back()), [this] { return frontWorkbook(); });
        request = WorkbookIntents::request(plan, workbook, call.caller.actor(CommandActor::Kind::shortcuts));
    } catch (const IntentError& e) {
        // Other exceptions are not caught here. They rise to dispatch, which can still answer
        // because the reply has not been deferred yet.
        sendError(call.connection, call.message, Bus::intentError(e));
        return;
    }
    call.message.setDelayedReply(true);
    pool_.submit([runner = center_->localRunner({call.caller.credentials.uid}), plan = std::move(plan),
                  request = std::move(request), message = call.message,
                  connection = call.connection]() mutable {
        try {
            sendText(connection, message, WorkbookIntents::run(plan, std::move(request), runner));
        } catch (const IntentError& e) {
            sendError(connection, message, Bus::intentError(e));
        } catch (...) {
            // The worker's boundary: any other failure is passed on with its own code and message.
            sendError(connection, message,
                      busError(message, DiduzCommandError::wrap(std::current_exception())));
        }
    });
}

// The workbook is settled here because the directory belongs to this thread, while the question is
// passed on unread: an empty one is for the assistant to judge.
void BusObject::ask(const Call& call) {
    const QList<QVariant> args = call.message.arguments();
    std::string workbook;
    try {
        workbook = AskIntent::targetWorkbook(optionalText(args[1]), [this] { return frontWorkbook(); }, *center_->directory());
    } catch (const IntentError& e) {
        sendError(call.connection, call.message, Bus::intentError(e));
        return;
    }
    std::shared_ptr<Assistant> assistant = hooks_.assistant;
    if (!assistant) assistant = std::make_shared<UnavailableAssistant>();
    call.message.setDelayedReply(true);
    pool_.submit([assistant, question = text(args[0]), workbook, message = call.message, connection = call.connection] {
        try {
            sendText(connection, message, AskIntent::run(*assistant, question, workbook));
        } catch (const IntentError& e) {
            sendError(connection, message, Bus::intentError(e));
        } catch (...) {
            // The worker's boundary: whatever else fails reaches the caller as a bus error.
            sendError(connection, message, busError(message, DiduzCommandError::wrap(std::current_exception())));
        }
    });
}

void BusObject::listWorkbooks(const Call& call) {
    const QStringList given = call.message.arguments().at(0).toStringList();
    std::optional<std::vector<std::string>> ids;
    // An array argument cannot be left out of a D-Bus call, so an empty one means that no ids were
    // given and is passed on as nullopt, not as an empty list.
    if (!given.isEmpty()) {
        ids.emplace();
        for (const QString& id : given) ids->push_back(id.toStdString());
    }
    JSONValue::Array out;
    for (const auto& e : WorkbookIntents::entities(*center_->directory(), ids)) {
        out.push_back(JSONValue::object({{"id", e.id}, {"name", e.name}}));
    }
    // Answered from this thread without a job, as a JSON array of objects such as
    // [{"id":"a","name":"b"}].
    sendText(call.connection, call.message, JSONValue(std::move(out)).text(false));
}

// Computes the value anew on each call. An unknown name gives an invalid QVariant, which cannot be
// sent as a value, so callers check the name against scriptingProperties first.
QVariant BusObject::property(const QString& name) const {
    if (name == QLatin1String("Documents")) {
        return qtext(ScriptObjects::workbooks(*center_->directory()).text(false));
    }
    if (name == QLatin1String("Sheets")) {
        std::shared_ptr<DiduzHost::SessionWorkbookHandle> handle;
        if (auto front = frontWorkbook())
            handle = center_->directory()->handle(DiduzCommands::WorkbookID{*front});
        // With no front workbook, or one that the directory does not hold, the answer is still
        // valid JSON: an empty array.
        return qtext(handle ? ScriptObjects::sheets(*handle).text(false) : std::string("[]"));
    }
    if (name == QLatin1String("CommandNames")) {
        QStringList names;
        for (const std::string& id : ScriptObjects::commandNames(*center_->registry())) names << qtext(id);
        return names;
    }
    return {};
}

// Answers Get, GetAll and Set. The three helper lambdas send the error themselves when they return
// false, so a failed check needs only a return.
void BusObject::properties(const Call& call) {
    const QList<QVariant> args = call.message.arguments();
    const QString member = call.message.member();
    const QString signature = call.message.signature();
    // Read before the signature is checked, so the list may be empty here, and a missing interface
    // becomes an empty name.
    const QString interface = args.isEmpty() ? QString() : args[0].toString();
    const bool scripting = interface == QLatin1String(Bus::scriptingInterface);
    // The interfaces the object has: its two own and the standard ones it answers itself. Only the
    // scripting interface has properties; the others answer an empty set.
    const bool known = scripting || interface == QLatin1String(Bus::intentsInterface) ||
                       interface == propertiesInterface || interface == introspectableInterface ||
                       interface == peerInterface;
    const auto takes = [&](const char* wanted) {
        if (signature == QLatin1String(wanted)) return true;
        sendError(call.connection, call.message,
                  {"org.freedesktop.DBus.Error.InvalidArgs",
                   member.toStdString() + " takes (" + wanted + "), not (" + signature.toStdString() + ").",
                   std::nullopt});
        return false;
    };
    const auto hasInterface = [&] {
        if (known) return true;
        sendError(call.connection, call.message,
                  {"org.freedesktop.DBus.Error.UnknownInterface",
                   "No interface " + interface.toStdString() + ".", std::nullopt});
        return false;
    };
    const auto hasProperty = [&](const QString& name) {
        if (scripting && std::ranges::any_of(scriptingProperties, [&](const Property& p) {
                return name == QLatin1String(p.name);
            }))
            return true;
        sendError(
            call.connection, call.message,
            {"org.freedesktop.DBus.Error.UnknownProperty",
             "No property " + name.toStdString() + " in " + interface.toStdString() + ".", std::nullopt});
        return false;
    };
    if (member == QLatin1String("GetAll")) {
        // The order of the checks matters: the chain stops at the first failure, so one call gets
        // exactly one error reply. In Get and Set, the signature check also guarantees that
        // args[1] exists before it is read.
        if (!takes("s") || !hasInterface()) return;
        QVariantMap all;
        if (scripting) {
            for (const Property& p : scriptingProperties)
                all.insert(QLatin1String(p.name), property(QLatin1String(p.name)));
        }
        call.connection.send(call.message.createReply(QVariant::fromValue(all)));
        return;
    }
    if (member == QLatin1String("Get")) {
        if (!takes("ss") || !hasInterface() || !hasProperty(args[1].toString())) return;
        // The QDBusVariant makes the reply a D-Bus variant, as Get promises; without it the bare
        // string or string list would be sent under another signature.
        call.connection.send(
            call.message.createReply(QVariant::fromValue(QDBusVariant(property(args[1].toString())))));
        return;
    }
    if (member == QLatin1String("Set")) {
        // A property that does not exist is reported as unknown, so the read-only error tells the
        // client that the name was right.
        if (!takes("ssv") || !hasInterface() || !hasProperty(args[1].toString())) return;
        sendError(call.connection, call.message,
                  {"org.freedesktop.DBus.Error.PropertyReadOnly",
                   "The property " + text(args[1]) + " is read-only.", std::nullopt});
        return;
    }
    sendError(
        call.connection, call.message,
        {"org.freedesktop.DBus.Error.UnknownMethod", "No such method of the properties.", std::nullopt});
}

}  // namespace ZelkVedur::Scripting
