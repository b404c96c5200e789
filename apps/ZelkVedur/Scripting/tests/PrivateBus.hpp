#pragma once

// A bus daemon of the test's own (the machine's session bus is never touched), the Qt application on it
// and the main queue carried in Qt's event loop, as the application has them. A test program registers
// it once: ::testing::AddGlobalTestEnvironment(new PrivateBus).

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "Platform/Dispatch/MainQueue.hpp"
#include "BusDaemon.hpp"

namespace {

// Carries the process's main queue in Qt's event loop, as the application does.
struct QtMainQueue final : Platform::MainQueueDriver {
    void wake() override {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { Platform::MainQueue::main().processPending(); },
            Qt::QueuedConnection);
    }
};

// A bus daemon of the test's own, its address in DBUS_SESSION_BUS_ADDRESS before Qt first looks.
class PrivateBus final : public ::testing::Environment {
  public:
    static inline std::string address;

    void SetUp() override {
        daemon_ = ZelkBusTest::BusDaemon::start();
        ASSERT_FALSE(daemon_.address.empty()) << "the bus daemon printed no address";
        address = daemon_.address;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        static int argc = 1;
        static char name[] = "ZelkVedurScripting_BusTests";  // the name of the Qt application only
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
        Platform::MainQueue::main().setDriver(&driver_);
        Platform::MainQueue::main().processPending();  // this thread is the main queue's
    }
    void TearDown() override {
        Platform::MainQueue::main().setDriver(nullptr);
        app_.reset();  // while Qt's own globals still live
        daemon_ = {};
    }

  private:
    ZelkBusTest::BusDaemon daemon_;
    std::unique_ptr<QCoreApplication> app_;
    QtMainQueue driver_;
};



// Runs the event loop until the condition holds (at most 10 s).
bool spinUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace
