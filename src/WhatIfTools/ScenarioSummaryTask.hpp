#pragma once

// The scenario comparison that follows the workbook: asked again whenever the panel redraws, it starts a
// computation only when the content revision or the stored set changed, waits 300 ms for typing to settle,
// keeps one computation in flight (a newer request cancels it, and it stops between scenarios), and
// delivers only the outcome of the newest request, on the session's main queue. Destroying the task
// cancels its computation and drops its outcome. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "AnalysisKit/Model/Report.hpp"

namespace DiduzUI {
class WorkbookSession;
}

namespace WhatIfTools {

class ScenarioSummaryTask {
  public:
    struct NoScenarios {};
    using Outcome = std::variant<NoScenarios, std::shared_ptr<const AnalysisKit::ToolResult>, std::string>;  // result or error

    ScenarioSummaryTask(DiduzUI::WorkbookSession& session, std::function<void(const Outcome&)> deliver,
                        std::chrono::milliseconds debounce = std::chrono::milliseconds(300));
    ~ScenarioSummaryTask();
    ScenarioSummaryTask(const ScenarioSummaryTask&) = delete;
    ScenarioSummaryTask& operator=(const ScenarioSummaryTask&) = delete;

    // The content revision, "|" and a hash of the stored set.
    std::string key() const;
    // Starts (after the pause) when the key changed since the last request.
    void request();
    // How many computations were started (tests).
    int started() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace WhatIfTools
