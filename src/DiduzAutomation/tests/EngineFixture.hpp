#pragma once

// Workflows built in code and run on a host that may read and write a test's temporary folder.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DiduzAutomation/PDF/PrintPDFRenderer.hpp"
#include "DiduzAutomation/Engine/WorkflowEngine.hpp"
#include "DiduzAutomation/Model/WorkflowError.hpp"
#include "TestSupport/TempDir.hpp"

namespace EngineFixture {

using namespace DiduzAutomation;
using O = JSONValue::Object;
namespace fs = std::filesystem;

inline const fs::path fixtures = ZELK_TEST_FIXTURES;

inline WorkflowStep step(StepKind kind, O settings = {}) { return WorkflowStep(kind, JSONValue(std::move(settings))); }

inline Workflow workflow(std::vector<WorkflowStep> steps, std::vector<WorkflowParameter> parameters = {},
                         ErrorPolicy onError = ErrorPolicy::stop) {
    Workflow w;
    w.name = "Test";
    w.steps = Workflow::itemsOf(std::move(steps));
    w.parameters = std::move(parameters);
    w.onError = onError;
    return w;
}

inline WorkflowHostPtr hostFor(const fs::path& folder, bool unrestricted = false) {
    return std::make_shared<StandardWorkflowHost>(folder, std::vector<fs::path>{fixtures}, std::vector<fs::path>{folder},
                                                  unrestricted, std::make_shared<AutomationPDF::PrintPDFRenderer>());
}

inline WorkflowEngine::Result run(const Workflow& w, const fs::path& folder, WorkflowVariables::Values parameters = {},
                                  DiduzCore::WorkbookPtr book = nullptr) {
    WorkflowEngine engine(hostFor(folder));
    return engine.run(w, parameters, std::move(book), std::nullopt, nullptr);
}

inline std::string messages(const WorkflowRun& run) {
    std::string out;
    for (const auto& r : run.stepResults) out += std::string(toString(r.status)) + ": " + r.message + "\n";
    return out;
}

}  // namespace EngineFixture
