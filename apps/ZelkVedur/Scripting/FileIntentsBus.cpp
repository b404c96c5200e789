/*
 * Runs file actions for bus callers: a single table of methods feeds the introspection, the test
 * for whether a call belongs here, and the serving of it. A call is checked and unpacked on the
 * calling thread, then handed to the pool, where a worker copies the inputs into a fresh folder,
 * does the work, opens the results and replies. The worker and a watcher on the caller share one
 * cancellation flag, which also decides whether a reply is sent. A call must pass `handles` before
 * it reaches `serve`.
 */
#include "Scripting/FileIntentsBus.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QMetaObject>

#include "DiduzAutomation/Engine/Host.hpp"
#include "DiduzAutomation/PDF/PrintPDFRenderer.hpp"
#include "FeatureAutomation/Intents/AutomationService.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"
#include "Platform/UniqueFd.hpp"
#include "Scripting/BusContract.hpp"
#include "Scripting/BusFile.hpp"

namespace ZelkVedur::Scripting {

namespace FileIntentsBus {

namespace fs = std::filesystem;
namespace I = FeatureAutomation::Intents;
using Flag = std::shared_ptr<DiduzAutomation::CancelFlag>;

namespace {

enum class Action { convert, recalculate, run, cell };

// `in` must split into as many complete types as `argNames` has words, and its order must match
// the positions that `receive` reads.
struct Method {
    const char* name;
    const char* in;
    const char* out;
    Action action;
    const char* argNames;  // for introspection, one per signature element
};
constexpr Method table[] = {
    {"ConvertSpreadsheet", "hsss", "a(hs)", Action::convert, "file name format sheet"},
    {"RecalculateWorkbook", "hs", "a(hs)", Action::recalculate, "file name"},
    {"RunWorkflow", "hsa(hs)", "a(hs)", Action::run, "workflow name input"},
    {"GetCellValue", "hsss", "s", Action::cell, "file name sheet cell"},
};

// Built on first use and then shared by conversions and workflow runs; the static's initialisation
// is thread-safe, so several workers may ask at once.
std::shared_ptr<const DiduzAutomation::DiduzPDFRendering> renderer() {
    static const std::shared_ptr<const DiduzAutomation::DiduzPDFRendering> r = std::make_shared<const AutomationPDF::PrintPDFRenderer>();
    return r;
}

void sendFailure(const QDBusConnection& connection, const QDBusMessage& call, const std::string& message) {
    connection.send(call.createErrorReply(QString::fromLatin1(Bus::errorPrefix) + QStringLiteral("action_failed"), QString::fromStdString(message)));
}

// What one action received: descriptors (kept open by these objects) and their names.
struct Received {
    QDBusUnixFileDescriptor file;
    // text1 and text2 depend on the action: format and sheet for a conversion, sheet and cell for
    // a cell value, unused otherwise.
    std::string name, text1, text2;
    std::optional<BusFile> input;
};

// Indexes the arguments without checking their count or types, so `serve` must have matched the
// signature first.
Received receive(const Method& m, const QList<QVariant>& a) {
    Received r;
    r.file = a[0].value<QDBusUnixFileDescriptor>();
    r.name = a[1].toString().toStdString();
    if (m.action == Action::convert || m.action == Action::cell) {
        r.text1 = a[2].toString().toStdString();
        r.text2 = a[3].toString().toStdString();
    }
    if (m.action == Action::run) {
        QList<BusFile> inputs;
        // Qt hands over the array of structures still marshalled, so it is streamed out element by
        // element.
        a[2].value<QDBusArgument>() >> inputs;
        if (inputs.size() > 1) throw I::AutomationIntentError("A workflow takes at most one input file.");
        if (!inputs.isEmpty()) r.input = inputs.front();
    }
    if (!r.file.isValid()) throw I::AutomationIntentError("The file did not arrive: the caller's connection cannot pass files.");
    return r;
}

// A bus string cannot be null, so an empty one means the caller left the argument out.
std::optional<std::string> optional(const std::string& s) {
    if (s.empty()) return std::nullopt;
    return s;
}

// The work of one action, in its working folder. Returns the result files or the cell's text.
struct Answer {
    std::vector<fs::path> files;
    std::optional<std::string> text;
};

// Failures leave as exceptions, which the worker in `serve` turns into an error reply.
Answer work(const Method& m, const Received& r, const I::WorkingFolder& folder, const Flag& cancel) {
    namespace S = I::AutomationService;
    Answer a;
    switch (m.action) {
        case Action::convert: {
            // An empty format selects the first entry of the conversion formats.
            const std::string format = r.text1.empty() ? std::string(I::conversionFormats[0]) : r.text1;
            const fs::path in = I::materialize(r.file.fileDescriptor(), r.name, folder.folder("input"));
            a.files.push_back(S::convert(in, format, optional(r.text2), folder.out(), renderer()));
            break;
        }
        case Action::recalculate:
            a.files.push_back(S::recalculate(I::materialize(r.file.fileDescriptor(), r.name, folder.folder("input")), folder.out()));
            break;
        case Action::cell: {
            const fs::path in = I::materialize(r.file.fileDescriptor(), r.name, folder.folder("input"));
            // An empty sheet is passed on as no sheet, and an empty cell reads A1.
            a.text = S::cellValue(in, optional(r.text1), r.text2.empty() ? std::string("A1") : r.text2);
            break;
        }
        case Action::run: {
            // The workflow and its input get separate folders, so equal file names cannot collide.
            const fs::path flow = I::materialize(r.file.fileDescriptor(), r.name, folder.folder("workflow"), "workflow.zelkflow");
            std::optional<fs::path> input;
            if (r.input) input = I::materialize(r.input->descriptor.fileDescriptor(), r.input->name.toStdString(), folder.folder("input"));
            // Only this action is given the flag and can stop midway; the others run to their end
            // and `serve` drops their outcome if cancelled.
            a.files = S::runWorkflow(flow, input, folder, renderer(), cancel).files;
            break;
        }
    }
    return a;
}

// The reply: each result opened now, so that it outlives the folder removed right after.
QDBusMessage reply(const QDBusMessage& call, const Answer& answer) {
    // Text marks a cell answer; without it the reply is a file list.
    if (answer.text) return call.createReply(QString::fromStdString(*answer.text));
    QList<BusFile> files;
    for (const fs::path& f : answer.files) {
        // O_NOFOLLOW makes the open fail if the result itself is a symbolic link.
        Platform::UniqueFd fd(::open(f.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd) throw I::AutomationIntentError("The result " + f.filename().string() + " cannot be opened.");
        // The Qt object duplicates the descriptor, so `fd` can close its own at the end of each
        // pass.
        files.push_back(BusFile{QDBusUnixFileDescriptor(fd.get()), QString::fromStdString(f.filename().string())});
    }
    return call.createReply(QVariant::fromValue(files));
}

}  // namespace

QString introspection() {
    QString xml;
    for (const Method& m : table) {
        xml += QStringLiteral("    <method name=\"%1\">\n").arg(QLatin1String(m.name));
        const QStringList names = QString::fromLatin1(m.argNames).split(QLatin1Char(' '));
        const QString in = QString::fromLatin1(m.in);
        // The signatures hold one complete type per argument: h, s, or a(hs).
        QStringList types;
        // For example, "hsa(hs)" splits into h, s and a(hs); the 5 is the length of "a(hs)".
        for (int i = 0; i < in.size();) {
            if (in[i] == QLatin1Char('a')) {
                types << in.mid(i, 5);
                i += 5;
            } else {
                types << in.mid(i, 1);
                i += 1;
            }
        }
        for (int i = 0; i < types.size(); ++i)
            xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"in\"/>\n").arg(names.value(i), types[i]);
        xml += QStringLiteral("      <arg name=\"result\" type=\"%1\" direction=\"out\"/>\n    </method>\n").arg(QLatin1String(m.out));
    }
    return xml;
}

bool handles(const QDBusMessage& message) {
    if (message.interface() != QLatin1String(Bus::intentsInterface)) return false;
    for (const Method& m : table)
        if (message.member() == QLatin1String(m.name)) return true;
    return false;
}

void serve(const QDBusMessage& message, const QDBusConnection& connection, Platform::ThreadPool& pool, const StartHook& started) {
    registerBusFile();
    // Stays null for an unknown member and is dereferenced just below, hence the need for
    // `handles` beforehand.
    const Method* method = nullptr;
    for (const Method& m : table)
        if (message.member() == QLatin1String(m.name)) method = &m;
    if (message.signature() != QLatin1String(method->in)) {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                 QStringLiteral("The arguments of %1 are (%2).").arg(QLatin1String(method->name), QLatin1String(method->in))));
        return;
    }
    Received received;
    try {
        // Unpacked before queueing, so bad arguments are answered at once and the worker owns its
        // descriptors.
        received = receive(*method, message.arguments());
    } catch (const std::exception& e) {
        sendFailure(connection, message, e.what());
        return;
    }
    // The caller leaving the bus cancels its action. The watcher lives on this (main) thread until the
    // worker is done with the flag.
    auto cancel = std::make_shared<DiduzAutomation::CancelFlag>();
    auto* watcher = new QDBusServiceWatcher(message.service(), connection, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceUnregistered, [cancel](const QString&) { cancel->set(); });
    // Asked after the watcher is connected: a caller that had already left would trigger no
    // signal, and its action would run for nobody.
    if (QDBusConnectionInterface* bus = connection.interface(); bus && !bus->isServiceRegistered(message.service()).value()) cancel->set();

    message.setDelayedReply(true);
    (void)pool.submit([method, received = std::move(received), message, connection, cancel, watcher, started] {
        try {
            // Inside the try, so a hook that throws is answered like a failed action.
            if (started) started(cancel);
            QDBusMessage answer;
            {
                const I::WorkingFolder folder = I::WorkingFolder::make();
                if (!cancel->isCancelled()) {
                    const Answer a = work(*method, received, folder, cancel);
                    // Checked again after the work, so no results are opened for a caller that has
                    // gone.
                    if (!cancel->isCancelled()) answer = reply(message, a);
                }
            }  // the folder goes here, before the reply leaves
            if (!cancel->isCancelled()) connection.send(answer);
        } catch (const std::exception& e) {
            if (!cancel->isCancelled()) sendFailure(connection, message, e.what());
        }
        // The watcher belongs to the main thread, so its deletion is queued there, after success
        // and failure alike.
        QMetaObject::invokeMethod(watcher, [watcher] { watcher->deleteLater(); }, Qt::QueuedConnection);
    });
}

// Only queues the sweep, so the caller does not wait for the file system.
void sweepLater(Platform::ThreadPool& pool) {
    (void)pool.submit([] { I::WorkingFolder::sweep(); });
}

}  // namespace FileIntentsBus

}  // namespace ZelkVedur::Scripting
