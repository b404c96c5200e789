#pragma once

// The workbook side of a studio run: answers the script's reads from the window's live session, formulas as
// their last results. The run engine asks from its bridge thread; each request is carried to the main
// thread, where the session lives, and read there under the engine's read lock (the whole-row and
// whole-column clamp, the 8,000,000-cell cap and the date columns are DiduzAutomation::SnapshotPythonHost's
// rules, applied to the live workbook). A waiting request gives up when the run is cancelled, when the
// run's deadline passes or when the host is closed, so that a main thread busy with quitting or closing
// never waits on a bridge thread that waits on it. After close() or once the window has gone, reads fail
// with "The workbook was closed."

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

#include "DiduzPython/PythonHost.hpp"

namespace DiduzUI {
class WorkbookSession;
}
namespace Platform {
class MainQueue;
}

namespace FeaturePython {

class SessionHost final : public DiduzPython::PythonHost {
  public:
    SessionHost(std::weak_ptr<DiduzUI::WorkbookSession> session, Platform::MainQueue& queue, std::stop_token cancel,
                std::chrono::steady_clock::time_point deadline);

    // Every later request fails; a waiting one gives up. Any thread.
    void close();

    DiduzPython::PythonRangeData readRange(const std::optional<std::string>& sheet, const std::string& a1) override;
    std::string activeSheetName() override;
    std::vector<std::string> sheetNames() override;
    std::string selectionA1() override;
    std::string usedRange(const std::optional<std::string>& sheet) override;

  private:
    struct Shared {
        std::mutex lock;
        bool closed = false;
        std::weak_ptr<DiduzUI::WorkbookSession> session;
    };
    // Runs `body` with the live session on the main thread and hands back what it returned or threw;
    // `closed` answers when the workbook is gone.
    template <class T>
    T onMain(std::function<T(DiduzUI::WorkbookSession&)> body, std::function<T()> closed);

    std::shared_ptr<Shared> shared_;
    Platform::MainQueue& queue_;
    std::stop_token cancel_;
    std::chrono::steady_clock::time_point deadline_;
};

}  // namespace FeaturePython
