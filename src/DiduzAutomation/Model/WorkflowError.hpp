#pragma once

// The errors of the workflow model: each carries the sentence users see.

#include <stdexcept>
#include <string>
#include <vector>

namespace DiduzAutomation {

class WorkflowError : public std::runtime_error {
  public:
    enum class Kind { invalid, findings, notAuthorized, step, cancelled };
    static WorkflowError step(std::string text) { return WorkflowError(Kind::step, text); }
    static WorkflowError invalid(const std::vector<std::string>& texts);
    static WorkflowError notAuthorized(const std::string& path, bool writing);
    static WorkflowError cancelled() { return WorkflowError(Kind::cancelled, "The workflow was cancelled."); }
    Kind kind() const noexcept { return kind_; }
    std::string errorDescription() const { return what(); }

  private:
    WorkflowError(Kind k, const std::string& text) : std::runtime_error(text), kind_(k) {}
    Kind kind_;
};

}  // namespace DiduzAutomation
