#pragma once

// What the tests of the running application share: a scratch home, so a run neither reads nor writes the
// user's own settings, and a wait that keeps the event loop turning.

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>

namespace RunningApp {

// Turns the event loop until `done` holds or `ms` milliseconds pass; says whether it holds.
inline bool spinUntil(const std::function<bool()>& done, int ms = 20'000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Points HOME and the XDG folders at folders of `scratch`, and leaves the session bus out.
inline void useScratchHome(const std::filesystem::path& scratch) {
    for (const auto& [variable, folder] : {std::pair{"HOME", "home"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_STATE_HOME", "state"},
                                           {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}}) {
        std::filesystem::create_directories(scratch / folder);
        ::setenv(variable, (scratch / folder).c_str(), 1);
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace RunningApp
