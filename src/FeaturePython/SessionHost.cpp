/*
 * Answers the script's questions about the workbook by running a closure on the main thread while
 * the calling thread waits. Each public read passes onMain two functions, one for a live session
 * and one for a workbook that is gone. The closed flag and the weak session sit in a block that
 * posted closures share, so they can outlive the host. Range reads throw once the workbook is
 * gone, whereas names and selection fall back to plain values.
 */
#include "FeaturePython/SessionHost.hpp"

#include <condition_variable>
#include <exception>
#include <optional>

#include "DiduzAutomation/Engine/PythonSnapshot.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeaturePython/Localization.hpp"
#include "Platform/Dispatch/MainQueue.hpp"

namespace FeaturePython {

using DiduzPython::PythonHostError;
using DiduzUI::WorkbookSession;

namespace {

[[noreturn]] void workbookClosed() { throw PythonHostError(PythonStrings::text("The workbook was closed.")); }

// The live workbook seen through the snapshot host's reading rules, on the main thread.
DiduzAutomation::SnapshotPythonHost reader(WorkbookSession& s) {
    return DiduzAutomation::SnapshotPythonHost(s.workbookPtr(), s.sheetIndex(), s.selection().primary().a1());
}

}  // namespace

SessionHost::SessionHost(std::weak_ptr<WorkbookSession> session, Platform::MainQueue& queue, std::stop_token cancel,
                         std::chrono::steady_clock::time_point deadline)
    : shared_(std::make_shared<Shared>()), queue_(queue), cancel_(std::move(cancel)), deadline_(deadline) {
    shared_->session = std::move(session);
}

// Only sets the flag. A waiting request notices it at its next check, and a body already running
// on the main thread is not interrupted.
void SessionHost::close() {
    std::lock_guard guard(shared_->lock);
    shared_->closed = true;
}

template <class T>
T SessionHost::onMain(std::function<T(WorkbookSession&)> body, std::function<T()> closed) {
    // Holds the shared block by value, not `this`, because the posted closure may run after the
    // caller has given up and the host is destroyed. The strong pointer it returns keeps the
    // session alive while the body runs.
    auto live = [shared = shared_]() -> std::shared_ptr<WorkbookSession> {
        std::lock_guard guard(shared->lock);
        return shared->closed ? nullptr : shared->session.lock();
    };
    auto gone = [&] {
        std::lock_guard guard(shared_->lock);
        return shared_->closed || shared_->session.expired();
    };
    if (gone()) return closed();
    // On the main thread the body runs directly; posting and then waiting would block the very
    // thread that has to run it.
    if (queue_.isCurrent()) {
        auto session = live();
        return session ? body(*session) : closed();
    }
    struct Call {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        std::optional<T> value;
        std::exception_ptr error;
    };
    // Shared by both sides, so a closure that finishes after the caller has left still has
    // somewhere to write.
    auto call = std::make_shared<Call>();
    queue_.post([call, live, body, closed] {
        std::optional<T> value;
        std::exception_ptr error;
        // Runs without the call's lock, so the waiting thread can keep checking for cancellation.
        // An exception is stored and rethrown on the calling thread instead of escaping into the
        // queue.
        try {
            auto session = live();
            value = session ? body(*session) : closed();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard guard(call->lock);
        call->value = std::move(value);
        call->error = error;
        call->finished = true;
        call->done.notify_all();
    });
    std::unique_lock guard(call->lock);
    while (!call->finished) {
        if (cancel_.stop_requested() || std::chrono::steady_clock::now() >= deadline_ || gone()) {
            guard.unlock();
            return closed();
        }
        // Cancellation, the deadline and close() do not signal `done`, so the wait wakes at least
        // every 50 ms or so to check them. A finished result is taken even if the run was
        // cancelled meanwhile.
        call->done.wait_for(guard, std::chrono::milliseconds(50));
    }
    if (call->error) std::rethrow_exception(call->error);
    return std::move(*call->value);
}

DiduzPython::PythonRangeData SessionHost::readRange(const std::optional<std::string>& sheet, const std::string& a1) {
    // The arguments are captured by value because the closure may run after this call has
    // returned.
    return onMain<DiduzPython::PythonRangeData>(
        [sheet, a1](WorkbookSession& s) { return s.read([&] { return reader(s).readRange(sheet, a1); }); },
        []() -> DiduzPython::PythonRangeData { workbookClosed(); });
}

std::string SessionHost::usedRange(const std::optional<std::string>& sheet) {
    return onMain<std::string>([sheet](WorkbookSession& s) { return s.read([&] { return reader(s).usedRange(sheet); }); },
                               []() -> std::string { workbookClosed(); });
}

std::string SessionHost::activeSheetName() {
    return onMain<std::string>([](WorkbookSession& s) { return s.sheet().name(); }, [] { return std::string(); });
}

std::vector<std::string> SessionHost::sheetNames() {
    return onMain<std::vector<std::string>>([](WorkbookSession& s) { return reader(s).sheetNames(); },
                                            [] { return std::vector<std::string>(); });
}

std::string SessionHost::selectionA1() {
    return onMain<std::string>([](WorkbookSession& s) { return s.selection().primary().a1(); }, [] { return std::string("A1"); });
}

}  // namespace FeaturePython
