#pragma once

// The service's object on the bus: one virtual object that dispatches the calls of both interfaces and
// of org.freedesktop.DBus.Properties through a table, answers introspection from the same table, judges
// every caller before anything else, and defers each command's reply to a worker thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include "DiduzHost/CommandCenter.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"
#include "Scripting/Callers.hpp"
#include "Scripting/ScriptingService.hpp"

namespace ZelkVedur::Scripting {

class BusObject final : public QDBusVirtualObject {
  public:
    struct Caller {
        PeerCredentials credentials;
        std::optional<std::string> executable;
        std::string busName;
        DiduzCommands::CommandActor actor(DiduzCommands::CommandActor::Kind kind) const {
            return callerActor(kind, executable, busName);
        }
    };
    using PeerLookup =
        std::function<std::optional<PeerCredentials>(const QDBusConnection&, const std::string&)>;

    // `hooks` and `pool` must outlive the object; `pool` also every request it started.
    BusObject(std::shared_ptr<DiduzHost::CommandCenter> center, const ScriptingService::Hooks& hooks,
              Platform::ThreadPool& pool, PeerLookup peers);

    QString introspect(const QString& path) const override;
    // Takes every method call and handles it on the object's (main) thread.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    // The bus daemon's word on a peer.
    static std::optional<PeerCredentials> askBus(const QDBusConnection& connection,
                                                 const std::string& busName);

    // The handlers of the table (main thread).
    struct Call {
        const QDBusMessage& message;
        const QDBusConnection& connection;
        const Caller& caller;
    };
    void runScript(int command, const Call& call);
    void runIntent(int action, const Call& call);
    void listWorkbooks(const Call& call);
    void ask(const Call& call);
    void properties(const Call& call);

  private:
    void dispatch(const QDBusMessage& message, const QDBusConnection& connection);
    void route(const QDBusMessage& message, const QDBusConnection& connection);
    std::optional<std::string> frontWorkbook() const;
    QVariant property(const QString& name) const;

    std::shared_ptr<DiduzHost::CommandCenter> center_;
    const ScriptingService::Hooks& hooks_;
    Platform::ThreadPool& pool_;
    PeerLookup peers_;
};

}  // namespace ZelkVedur::Scripting
