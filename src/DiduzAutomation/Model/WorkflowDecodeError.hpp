#pragma once

// A problem found while reading a workflow document, with the path of the member where it lies, so that
// storage can report "steps.[2].kind".

#include <stdexcept>
#include <string>
#include <vector>

namespace DiduzAutomation {

class WorkflowDecodeError : public std::runtime_error {
  public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };
    WorkflowDecodeError(Kind kind, std::string description, std::vector<std::string> path = {})
        : std::runtime_error(description), kind_(kind), description_(std::move(description)), path_(std::move(path)) {}
    Kind kind() const noexcept { return kind_; }
    const std::string& description() const noexcept { return description_; }
    // Member keys and "[i]" array positions, outermost first.
    const std::vector<std::string>& path() const noexcept { return path_; }
    void prefix(const std::string& component) { path_.insert(path_.begin(), component); }

  private:
    Kind kind_;
    std::string description_;
    std::vector<std::string> path_;
};

}  // namespace DiduzAutomation
