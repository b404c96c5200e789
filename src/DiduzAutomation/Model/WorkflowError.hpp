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
    // A check that found problems: the message, and every problem as an issue line.
    static WorkflowError findings(std::string text, std::vector<std::string> issues) {
        WorkflowError e(Kind::findings, text);
        e.issues_ = std::move(issues);
        return e;
    }
    Kind kind() const noexcept { return kind_; }
    const std::vector<std::string>& issues() const noexcept { return issues_; }
    std::string errorDescription() const { return what(); }

  private:
    WorkflowError(Kind k, const std::string& text) : std::runtime_error(text), kind_(k) {}
    Kind kind_;
    std::vector<std::string> issues_;
};

}  // namespace DiduzAutomation
