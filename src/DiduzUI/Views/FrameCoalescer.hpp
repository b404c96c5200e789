#pragma once

// Folds many requests for one refresh into a single run: the first request after a quiet spell runs on the
// next turn of the event loop, and later ones at most once a frame (16 ms after the last run). A view asks
// through it for the notices a command sends it (WorkbookSession::notifyingCommandChange): a client of the
// API writing hundreds of times a second then costs the window one refresh a frame, not one per write,
// and the user's own keys still find the event loop free.
//
// Main thread only. A pending run is dropped with the object.

#include <functional>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace DiduzUI {

class FrameCoalescer : public QObject {
  public:
    static constexpr int frameMilliseconds = 16;

    explicit FrameCoalescer(std::function<void()> run, QObject* parent = nullptr);
    // Asks for a run; nothing more while one is pending.
    void request();
    // Runs now: for a change of the user's own, which must show at once. A pending run is taken with it.
    void runNow();
    // A change notice: folded into the next frame's run when a command made it, run now otherwise.
    void notice(bool fromCommand) { fromCommand ? request() : runNow(); }
    bool pending() const { return timer_.isActive(); }

  private:
    void fire();

    std::function<void()> run_;
    QTimer timer_;
    QElapsedTimer last_;
};

}  // namespace DiduzUI
