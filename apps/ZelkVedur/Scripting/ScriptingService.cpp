#include "Scripting/ScriptingService.hpp"

#include <iostream>

#include <QDBusConnection>
#include <QDBusError>

#include "DiduzHost/CommandCenter.hpp"
#include "Scripting/BusContract.hpp"
#include "Scripting/BusObject.hpp"
#include "Scripting/FileIntentsBus.hpp"
#include "Scripting/InstanceBus.hpp"

namespace ZelkVedur::Scripting {

struct ScriptingService::Impl {
    std::shared_ptr<DiduzHost::CommandCenter> center;
    BusObject::PeerLookup peers;
    Hooks hooks;
    // Declared before the object so that it outlives it; its destructor waits for running requests.
    Platform::ThreadPool pool;
    BusObject* object = nullptr;  // while enabled

    explicit Impl(Options& o)
        : center(o.center ? o.center : DiduzHost::CommandCenter::shared()),
          pool(std::max<std::size_t>(1, o.threads), "automation") {
        if (o.peerCredentials) {
            peers = [lookup = std::move(o.peerCredentials)](const QDBusConnection&, const std::string& name) {
                return lookup(name);
            };
        } else {
            peers = &BusObject::askBus;
        }
    }

    void disable() {
        if (!object) return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The name also answers later launches of the application; it stays while this process holds it
        // for them.
        if (!InstanceBus::holdsName()) {
            bus.unregisterService(QLatin1String(Bus::serviceName));
            InstanceBus::withdraw();
        }
        bus.unregisterObject(QLatin1String(Bus::objectPath));
        // The bus delivers calls on the object's own (this) thread, so none is being handled now; calls
        // still queued for it are dropped with it.
        delete object;
        object = nullptr;
    }

    void enable() {
        if (object) return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        const auto refuse = [&](const QString& reason) {
            std::cerr << "Zelk Vedur: system automation stays off: " << reason.toStdString() << "\n";
        };
        if (!bus.isConnected())
            return refuse(QStringLiteral("there is no session bus (") + bus.lastError().message() + ")");
        auto* made = new BusObject(center, hooks, pool, peers);
        if (!bus.registerVirtualObject(QLatin1String(Bus::objectPath), made, QDBusConnection::SingleNode)) {
            delete made;
            return refuse(QStringLiteral("the object path is taken"));
        }
        // Whoever holds the name answers later launches behind it too, also in a run that did not claim it.
        InstanceBus::serve();
        if (!bus.registerService(QLatin1String(Bus::serviceName))) {
            InstanceBus::withdraw();
            bus.unregisterObject(QLatin1String(Bus::objectPath));
            delete made;
            return refuse(QStringLiteral("the name %1 is held by another program (%2)")
                              .arg(QLatin1String(Bus::serviceName), bus.lastError().message()));
        }
        object = made;
        FileIntentsBus::sweepLater(pool);
    }
};

ScriptingService& ScriptingService::shared() {
    static ScriptingService* service = new ScriptingService(Options{});
    return *service;
}

ScriptingService::ScriptingService(Options options) : impl_(std::make_unique<Impl>(options)) {}

ScriptingService::~ScriptingService() {
    impl_->disable();
}

void ScriptingService::configure(Hooks hooks) {
    impl_->hooks = std::move(hooks);
}

void ScriptingService::setEnabled(bool on) {
    if (on) {
        impl_->enable();
    } else {
        impl_->disable();
    }
}

bool ScriptingService::isEnabled() const {
    return impl_->object != nullptr;
}

bool ScriptingService::isEnabledIn(const Platform::UserDefaults& defaults) {
    return Bus::isEnabledIn(defaults);
}

}  // namespace ZelkVedur::Scripting
