#pragma once

// What a run did: the record of one finished run with a result per executed step and the outputs each
// produced, the progress events of a running workflow, and the findings of the validation before a run.
// Run records have a strict JSON form (every key but "iteration" required, moments as ISO 8601 UTC text
// with milliseconds, read with or without them).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DiduzAutomation/Model/StepKind.hpp"
#include "DiduzAutomation/Model/WorkflowDecodeError.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzAutomation {

enum class RunStatus { succeeded, completedWithErrors, failed, cancelled };
enum class StepStatus { succeeded, failed, skipped, cancelled };
std::string_view toString(RunStatus s) noexcept;
std::string_view toString(StepStatus s) noexcept;

struct StepOutput {
    enum class Kind { file, range, dataset, chart, count };
    Kind kind = Kind::file;
    std::string label, value;
    friend bool operator==(const StepOutput&, const StepOutput&) = default;
};
std::string_view toString(StepOutput::Kind k) noexcept;

struct StepResult {
    Platform::Uuid id;
    std::int64_t index = 0;
    std::vector<std::int64_t> path;
    StepKind kind = StepKind::newWorkbook;
    std::string title;
    StepStatus status = StepStatus::succeeded;
    double duration = 0;  // seconds
    std::string message;
    std::vector<StepOutput> outputs;
    std::vector<std::string> issues;
    std::optional<std::string> iteration;
    friend bool operator==(const StepResult&, const StepResult&) = default;
};

struct WorkflowRun {
    Platform::Uuid id;
    Platform::Uuid workflowID;
    std::string workflowName;
    std::int64_t startedAt = 0, finishedAt = 0;  // milliseconds since 1970, UTC
    RunStatus status = RunStatus::succeeded;
    std::map<std::string, std::string> parameterValues;
    std::vector<StepResult> stepResults;
    std::string message;

    double duration() const noexcept { return static_cast<double>(finishedAt - startedAt) / 1000.0; }
    const StepResult* failedStep() const noexcept;
    // The files a run that did not fail or get cancelled wrote, in first-reported order.
    std::vector<std::string> outputFiles() const;

    // Throws std::invalid_argument for a duration that is not finite.
    std::string jsonData(bool pretty) const;
    // Throws WorkflowDecodeError.
    static WorkflowRun decode(std::string_view utf8);
    friend bool operator==(const WorkflowRun&, const WorkflowRun&) = default;
};

struct WorkflowProgress {
    struct Started {};
    struct Detail { std::string text; };
    struct Finished { StepResult result; };
    std::variant<Started, Detail, Finished> phase;
    std::vector<std::int64_t> path;
    std::string title;
    std::optional<std::string> iteration;
    double fraction = 0;
};

struct WorkflowDiagnostic {
    enum class Severity { error, warning };
    Severity severity = Severity::error;
    std::optional<std::vector<std::int64_t>> path;
    std::string message;
    // "1.0|warning|message", or "-|error|message" without a path.
    std::string id() const;
    friend bool operator==(const WorkflowDiagnostic&, const WorkflowDiagnostic&) = default;
};

// "2025-03-05T08:30:15.123Z" for milliseconds since 1970; the reader also takes the form without
// fractions and throws WorkflowDecodeError ("“…” is not an ISO 8601 date.") for anything else.
std::string isoMoment(std::int64_t millis);
std::int64_t parseISOMoment(const std::string& text);

}  // namespace DiduzAutomation
