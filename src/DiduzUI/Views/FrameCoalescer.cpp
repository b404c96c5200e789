/*
 * A single-shot timer holds the pending run, and the time since the last run sets its delay.
 */
#include "DiduzUI/Views/FrameCoalescer.hpp"

#include <algorithm>

namespace DiduzUI {

FrameCoalescer::FrameCoalescer(std::function<void()> run, QObject* parent) : QObject(parent), run_(std::move(run)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { fire(); });
}

void FrameCoalescer::request() {
    if (timer_.isActive()) return;
    const qint64 since = last_.isValid() ? last_.elapsed() : frameMilliseconds;
    // 5 ms after a run this waits 11; 40 ms after, 0.
    timer_.start(static_cast<int>(std::max<qint64>(0, frameMilliseconds - since)));
}

void FrameCoalescer::runNow() {
    timer_.stop();
    fire();
}

void FrameCoalescer::fire() {
    // Restarted before run_, so a request made inside it counts from this run.
    last_.start();
    if (run_) run_();
}

}  // namespace DiduzUI
