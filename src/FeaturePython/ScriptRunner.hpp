#pragma once

// The seam between the studio and the run engine: the studio asks a ScriptRunner for each run, so that
// tests put a scripted fake where the real engine (DiduzPython::PythonRunner) runs Python.

#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

#include "DiduzPython/PythonHost.hpp"
#include "DiduzPython/PythonModel.hpp"

namespace FeaturePython {

using OutputHandler = std::function<void(DiduzPython::PythonStream, std::string_view)>;

class ScriptRunner {
  public:
    virtual ~ScriptRunner() = default;
    // Blocks until the run ends; called away from the main thread. Throws DiduzPython::PythonRunError.
    virtual DiduzPython::PythonRunResult run(const DiduzPython::PythonInterpreter& interpreter, std::string_view code,
                                             const DiduzPython::PythonRunOptions& options, std::stop_token cancel,
                                             DiduzPython::PythonHost* host, const OutputHandler& onOutput) = 0;
};

// The run engine.
std::shared_ptr<ScriptRunner> engineRunner();

}  // namespace FeaturePython
