#pragma once

// The application object. Every event of the window (keys, clicks, timers, queued calls, the main
// queue's blocks) is delivered through notify(); an error that a handler lets escape is stopped there
// and reported, so that one failed action never ends the application and takes the user's unsaved
// work with it. Qt cannot unwind its own event delivery safely past that point.

#include <functional>
#include <string>

#include <QApplication>

namespace ZelkVedur {

class GuardedApplication final : public QApplication {
  public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    // Told the error's text when a handler failed (after it was written to the standard error); the
    // application shows it in the window. Runs on the main thread; an error it throws is swallowed.
    std::function<void(const std::string&)> onFailure;

    bool notify(QObject* receiver, QEvent* event) override;

  private:
    void report(const std::string& what) noexcept;
};

}  // namespace ZelkVedur
