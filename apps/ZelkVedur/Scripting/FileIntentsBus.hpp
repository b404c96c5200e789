#pragma once

// The four file actions on the intents interface: ConvertSpreadsheet(h file, s name, s format, s sheet),
// RecalculateWorkbook(h file, s name) and RunWorkflow(h workflow, s name, a(hs) input) answer a(hs), the
// result files as (descriptor, name); GetCellValue(h file, s name, s sheet, s cell) answers s. Files
// travel as descriptors, never as paths or bytes: each is copied into the action's private working
// folder, the work runs there on the service's pool, the results are opened and handed back as
// descriptors, and the folder is removed before the reply leaves. A caller that leaves the bus while
// its action runs cancels it (the bus's NameOwnerChanged for its unique name). Callers raise the 25 s
// default time-out of their client library for large files.
//
// Main thread for everything but the work itself.

#include <functional>
#include <memory>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

namespace DiduzAutomation {
class CancelFlag;
}
namespace Platform {
class ThreadPool;
}

namespace ZelkVedur::Scripting::FileIntentsBus {

// Tests: called on the worker with the action's cancellation flag just before its work starts.
using StartHook = std::function<void(const std::shared_ptr<DiduzAutomation::CancelFlag>&)>;

// The methods' introspection, inside the intents interface element.
QString introspection();
// Whether the call is one of the four (by interface and member).
bool handles(const QDBusMessage& message);
// Serves one call from an accepted caller; checks the signature, defers the reply.
void serve(const QDBusMessage& message, const QDBusConnection& connection, Platform::ThreadPool& pool, const StartHook& started);
// Removes the working folders that a crash left behind (older than a day); off the main thread.
void sweepLater(Platform::ThreadPool& pool);

}  // namespace ZelkVedur::Scripting::FileIntentsBus
