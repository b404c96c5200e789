#pragma once

// What the tests of the running application share: a scratch home, so a run neither reads nor writes the
// user's own settings, and a wait that keeps the event loop turning.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "App/Application.hpp"
#include "Shell/LaunchOptions.hpp"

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

// Starts the application in test mode on `file` in a window of `size` ("1560x960"), as a launch from the
// desktop does, into `app`, and waits until its window is up and active.
inline void launchOn(std::unique_ptr<ZelkVedur::Application>& app, const std::filesystem::path& file, const std::string& size) {
    auto parsed = ZelkVedur::LaunchOptions::parse({"-ZELKTesting", "YES", "-ZELKWindowSize", size, file.string()});
    ASSERT_TRUE(std::holds_alternative<ZelkVedur::LaunchOptions>(parsed)) << std::get<std::string>(parsed);
    app = std::make_unique<ZelkVedur::Application>(std::get<ZelkVedur::LaunchOptions>(parsed));
    app->start();
    ASSERT_TRUE(spinUntil([&app] { return app->currentWindow() != nullptr; }));
    app->currentWindow()->activateWindow();
}

}  // namespace RunningApp
