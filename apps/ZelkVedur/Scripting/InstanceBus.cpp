#include "Scripting/InstanceBus.hpp"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <utility>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QTimer>

#include "Scripting/BusContract.hpp"

namespace ZelkVedur::Scripting::InstanceBus {

namespace fs = std::filesystem;

namespace {

// Long enough for a running process busy with a recalculation or a save to answer; a process that has
// not answered by then is taken as hung, and the launch runs on its own rather than losing the files.
constexpr int handOverTimeoutMs = 20'000;

// A launch handed over and not yet opened. Its caller is answered only when its files are about to open, so
// that a launch that reaches a process already ending is told so and opens them itself.
struct Launch {
    QDBusMessage call;
    std::vector<std::string> arguments;
};

struct State {
    bool holds = false;
    bool serving = false;  // the launch object is registered
    bool ending = false;   // released: later launches are refused
    std::function<void(std::vector<std::string>)> open;
    std::vector<std::shared_ptr<Launch>> pending;  // handed over, not yet answered
};

State& state() {
    static State s;
    return s;
}

const QString endingMessage = QStringLiteral("Zelk Vedur is ending");

void refuse(const QDBusMessage& call) {
    QDBusConnection::sessionBus().send(call.createErrorReply(QDBusError::Failed, endingMessage));
}

void openNext(const std::shared_ptr<Launch>& launch) {
    auto& s = state();
    const auto at = std::find(s.pending.begin(), s.pending.end(), launch);
    if (at == s.pending.end() || !s.open) return;  // refused meanwhile, or kept for the handler
    s.pending.erase(at);
    if (s.ending) return refuse(launch->call);
    QDBusConnection::sessionBus().send(launch->call.createReply());
    s.open(std::move(launch->arguments));
}

void deliver(std::shared_ptr<Launch> launch) {
    auto& s = state();
    s.pending.push_back(launch);
    if (!s.open) return;  // given to the handler when it is set
    // On the next turn of the event loop, after the bus call's own handling: opening may show a dialog that
    // waits for the user.
    QTimer::singleShot(0, [launch] { openNext(launch); });
}

class LaunchObject final : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"%1\"><method name=\"Open\"><arg name=\"arguments\" type=\"as\" "
                              "direction=\"in\"/></method></interface>")
            .arg(QLatin1String(launchInterface));
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != QLatin1String(launchInterface))
            return false;
        if (message.member() != QLatin1String("Open") || message.signature() != QLatin1String("as")) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Open takes one array of strings.")));
            return true;
        }
        if (state().ending) {
            connection.send(message.createErrorReply(QDBusError::Failed, endingMessage));
            return true;
        }
        auto launch = std::make_shared<Launch>();
        launch->call = message;
        for (const QString& a : message.arguments().front().toStringList())
            launch->arguments.push_back(a.toStdString());
        deliver(std::move(launch));
        return true;
    }
};

// Options read once as the process starts; a running process keeps the ones it started with.
bool startOnly(const std::string& option) { return option == "-ZELKModelHub" || option == "-ZELKAutomationDirectory"; }

bool takesNoValue(const std::string& option) { return option == "--help" || option == "-h" || option == "--version"; }

LaunchObject& launchObject() {
    // Never deleted: the bus keeps it for the whole run, and outlives every static object.
    static auto* object = new LaunchObject;
    return *object;
}

}  // namespace

bool serve() {
    auto& s = state();
    if (s.serving) return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    s.serving = bus.registerVirtualObject(QLatin1String(launchPath), &launchObject(), QDBusConnection::SingleNode);
    return s.serving;
}

void withdraw() {
    auto& s = state();
    if (!s.serving || s.holds) return;
    QDBusConnection::sessionBus().unregisterObject(QLatin1String(launchPath));
    s.serving = false;
}

std::vector<std::string> startOnlyOptions(const std::vector<std::string>& arguments) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!arguments[i].starts_with("-") || takesNoValue(arguments[i])) continue;
        if (startOnly(arguments[i])) out.push_back(arguments[i]);
        ++i;
    }
    return out;
}

std::vector<std::string> absoluteArguments(const std::vector<std::string>& arguments, const std::string& workingDirectory) {
    const auto absolute = [&](const std::string& file) {
        const fs::path p(file);
        return p.is_absolute() ? p.lexically_normal().string() : (fs::path(workingDirectory) / p).lexically_normal().string();
    };
    std::vector<std::string> out;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (!arg.starts_with("-")) {
            out.push_back(absolute(arg));
            continue;
        }
        if (startOnly(arg)) {
            ++i;
            continue;
        }
        out.push_back(arg);
        if (takesNoValue(arg) || i + 1 >= arguments.size()) continue;
        ++i;
        out.push_back(arg == "-ZELKOpen" ? absolute(arguments[i]) : arguments[i]);
    }
    return out;
}

Claim claim(const std::vector<std::string>& arguments) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return Claim::standalone;
    const QString name = QLatin1String(Bus::serviceName);
    // The object first, so that a launch that finds the name finds the object behind it.
    if (!serve()) return Claim::standalone;
    const auto reply = bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        state().holds = true;
        return Claim::first;
    }
    withdraw();
    if (!reply.isValid()) return Claim::standalone;
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    QStringList list;
    for (const auto& a : absoluteArguments(arguments, ec ? std::string() : here.string())) list << QString::fromStdString(a);
    QDBusMessage call = QDBusMessage::createMethodCall(name, QLatin1String(launchPath), QLatin1String(launchInterface),
                                                       QStringLiteral("Open"));
    call << list;
    const QDBusMessage answer = bus.call(call, QDBus::Block, handOverTimeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage) {
        for (const auto& option : startOnlyOptions(arguments))
            std::cerr << "Zelk Vedur: the files open in the running Zelk Vedur, which keeps the settings it started with; "
                      << option << " applies only to a Zelk Vedur that starts with it.\n";
        return Claim::handedOver;
    }
    // A process that was ending gave the name up as it refused the files: this one takes its place.
    const auto again = bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (again.isValid() && again.value() == QDBusConnectionInterface::ServiceRegistered && serve()) {
        state().holds = true;
        return Claim::first;
    }
    std::cerr << "Zelk Vedur: the running Zelk Vedur did not take the files ("
              << answer.errorMessage().toStdString() << "); this one opens them on its own.\n";
    return Claim::standalone;
}

void setOpenHandler(std::function<void(std::vector<std::string>)> open) {
    auto& s = state();
    s.open = std::move(open);
    for (const auto& launch : s.pending) QTimer::singleShot(0, [launch] { openNext(launch); });
}

void release() {
    auto& s = state();
    if (s.ending) return;
    s.ending = true;
    for (const auto& launch : std::exchange(s.pending, {})) refuse(launch->call);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) bus.unregisterService(QLatin1String(Bus::serviceName));
    s.holds = false;
}

bool holdsName() { return state().holds; }

}  // namespace ZelkVedur::Scripting::InstanceBus
