/*
 * Forwards each run to a DiduzPython::PythonRunner built for that one call, so the object
 * engineRunner hands out keeps no state between runs. Cancellation, host and output handler go
 * straight through to the engine.
 */
#include "FeaturePython/ScriptRunner.hpp"

#include "DiduzPython/PythonRunner.hpp"

namespace FeaturePython {

namespace {

class EngineRunner final : public ScriptRunner {
  public:
    DiduzPython::PythonRunResult run(const DiduzPython::PythonInterpreter& interpreter, std::string_view code,
                                     const DiduzPython::PythonRunOptions& options, std::stop_token cancel,
                                     DiduzPython::PythonHost* host, const OutputHandler& onOutput) override {
        DiduzPython::PythonRunner runner(interpreter);
        return runner.run(code, options, std::move(cancel), host, onOutput);
    }
};

}  // namespace

std::shared_ptr<ScriptRunner> engineRunner() { return std::make_shared<EngineRunner>(); }

}  // namespace FeaturePython
