/*
 * Answers what Python a caller can use here without running any script. The environment command
 * asks the shared PlusState for a fresh discovery, asks the sandbox whether it can be enforced,
 * and combines both with the host's limits into one JSON object. Its first interpreter is the one
 * a run would start, because python.execute takes the front of the same list. The JSON form of an
 * interpreter is shared with the replies of python.execute.
 */
#include "DiduzCommandsPlus/PythonCommands.hpp"

#include "DiduzCommands/Commands/Detail/Descriptors.hpp"
#include "DiduzCommands/Support/Fields.hpp"
#include "DiduzPython/PythonDiscovery.hpp"
#include "DiduzPython/Sandbox.hpp"

namespace DiduzCommandsPlus::PythonCommands {

using namespace DiduzCommands;
using P = CommandSchema::Property;

namespace {

CommandDescriptor environmentDescriptor() {
    // The body ignores its input, so refresh changes nothing; it stays in the schema so that
    // requests which still send it are accepted.
    CommandSchema input = Fields::input({P::optional(
        "refresh", CommandSchema::boolean("Accepted for earlier clients: every call probes the interpreters again."))});
    // The names here must match the members the body of environment builds. Those marked orNull
    // are the ones the body may answer with null: interpreter when the list is empty,
    // restrictedModeProblem when the sandbox is available.
    CommandSchema output = CommandSchema::object(
        {P::required("available", CommandSchema::boolean("False when no Python 3.9 or later was found.")),
         P::required("interpreter", CommandSchema::openObject("path, version, source, isVirtualEnv, packages (name \u2192 version); "
                                                              "null when unavailable.")
                                        .orNull()),
         P::required("interpreters", CommandSchema::array(CommandSchema::openObject(),
                                                          "Every supported interpreter found, in order of preference.")),
         P::required("restrictedModeAvailable", CommandSchema::boolean()),
         P::optional("restrictedModeProblem", CommandSchema::string().orNull()),
         P::required("unrestrictedAllowed",
                     CommandSchema::boolean("Whether the host lets this caller request mode \u201Cunrestricted\u201D.")),
         P::required("limits", CommandSchema::openObject("maxTimeoutSeconds, maxMemoryMB, maxConcurrentRuns."))},
        {}, true);
    CommandDescriptor d = Detail::describeCommand(
        "python.environment", "Describe the Python environment",
        "The interpreter Python commands run (path, version, where it comes from), the installed version of each "
        "package of the scientific set (numpy, pandas, scipy, matplotlib, statsmodels, scikit-learn, polars, sympy, "
        "duckdb, pyarrow, seaborn), whether restricted mode can be enforced on this computer, and whether the caller "
        "may ask for unrestricted mode. Reads installed metadata only: no package is imported and no user code runs.",
        std::move(input), std::move(output), {CommandScope::pythonExecute}, CommandSideEffect::readOnly,
        Detail::Capabilities{false, false, false, false, false});
    d.version = 1;
    return d;
}

}  // namespace

JSONValue interpreterJSON(const DiduzPython::PythonInterpreter& p) {
    JSONValue packages = JSONValue::object();
    // Packages become members keyed by name, so the object is filled through mutableObject instead
    // of an initializer list.
    for (auto& [name, version] : p.packages) (*packages.mutableObject())[name] = JSONValue(version);
    return JSONValue::object({{"path", JSONValue(p.path)},
                              {"version", JSONValue(p.version)},
                              {"source", JSONValue(std::string(DiduzPython::sourceName(p.source)))},
                              {"isVirtualEnv", JSONValue(p.isVirtualEnv)},
                              {"packages", std::move(packages)}});
}

DiduzCommandPtr environment(PlusStatePtr state) {
    // The lambda holds its own shared pointer to the state, which keeps the host configuration
    // alive as long as the command.
    return std::make_shared<PlusCommand>(environmentDescriptor(), [state](const JSONValue&, const DiduzCommandContext& context) {
        auto interpreters = state->interpreters();
        // An unsafe choice does not fail this command: the caller gets the reason as a warning
        // beside the interpreters that were found.
        if (auto refused = state->refusedChoice()) context.warn(*refused);
        // Holds a reason when the sandbox cannot be used. Restricted mode is reported as available
        // only when this is empty and an interpreter exists, so with no interpreter the flag is
        // false even if the problem is null.
        auto problem = DiduzPython::Sandbox::unavailabilityReason();
        JSONValue::Array list;
        for (auto& p : interpreters) list.push_back(interpreterJSON(p));
        const auto& options = state->host.python;
        // The list is tested for emptiness before front() is read. An absent allowUnrestricted
        // callback gives false, the same rule python.execute applies when it refuses the mode. The
        // counts are passed as doubles, the form JSON numbers take here.
        return JSONValue::object(
            {{"available", JSONValue(!interpreters.empty())},
             {"interpreter", interpreters.empty() ? JSONValue() : interpreterJSON(interpreters.front())},
             {"interpreters", JSONValue(std::move(list))},
             {"restrictedModeAvailable", JSONValue(!interpreters.empty() && !problem)},
             {"restrictedModeProblem", JSONValue::optional(problem)},
             {"unrestrictedAllowed", JSONValue(options.allowUnrestricted && options.allowUnrestricted(context.actor))},
             {"limits", JSONValue::object({{"maxTimeoutSeconds", JSONValue(options.maxTimeoutSeconds)},
                                           {"maxMemoryMB", JSONValue(static_cast<double>(options.maxMemoryMB))},
                                           {"maxConcurrentRuns", JSONValue(static_cast<double>(options.maxConcurrentRuns))}})}});
    });
}

}  // namespace DiduzCommandsPlus::PythonCommands
