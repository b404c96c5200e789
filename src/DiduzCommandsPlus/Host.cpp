#include "DiduzCommandsPlus/Host.hpp"

#include "DiduzAutomation/PDF/PrintPDFRenderer.hpp"
#include "DiduzCommandsPlus/DocumentCommands.hpp"
#include "DiduzCommandsPlus/PythonCommands.hpp"
#include "DiduzPython/PythonDiscovery.hpp"
#include "DiduzCommandsPlus/WorkflowCommands.hpp"

namespace DiduzCommandsPlus {

using namespace DiduzCommands;

PlusCommandsHost::PlusCommandsHost() : pdfRenderer(std::make_shared<AutomationPDF::PrintPDFRenderer>()) {}

PlusCommand::PlusCommand(CommandDescriptor descriptor, Body body, Callbacks callbacks)
    : descriptor_(std::move(descriptor)), body_(std::move(body)), callbacks_(std::move(callbacks)) {}

void PlusCommand::validate(const JSONValue& input) const {
    if (callbacks_.check) callbacks_.check(input);
}

JSONValue PlusCommand::execute(const JSONValue& input, const DiduzCommandContext& context) const {
    return body_(input, context);
}

ScopeSet PlusCommand::requiredScopes(const JSONValue& input) const {
    return callbacks_.scopes ? callbacks_.scopes(input) : descriptor_.requiredScopes;
}

CommandSideEffect PlusCommand::sideEffect(const JSONValue& input) const {
    return callbacks_.effect ? callbacks_.effect(input) : descriptor_.sideEffect;
}

std::vector<DiduzPython::PythonInterpreter> PlusState::interpreters(bool refresh) const {
    const auto seen = [&] {
        std::lock_guard lock(discoveryLock_);
        return discoveries_;
    }();
    std::lock_guard lock(discoveryLock_);
    // Another caller's discovery that finished while this one waited for the lock is as fresh as a new one.
    if (interpreters_ && (!refresh || discoveries_ != seen)) return *interpreters_;
    interpreters_ = host.python.discover ? host.python.discover() : DiduzPython::PythonDiscovery::discover();
    ++discoveries_;
    return *interpreters_;
}

const std::vector<std::string>& plusCommandIDs() {
    static const std::vector<std::string> ids = {"python.environment", "python.execute", "python.validate", "workflow.list", "workflow.describe", "workflow.validate", "workflow.execute",
                                                 "document.exportPDF"};
    return ids;
}

void registerPlusCommands(DiduzCommandRegistry& registry, PlusCommandsHost host) {
    const auto state = std::make_shared<const PlusState>(std::move(host));
    registry.add(std::vector<DiduzCommandPtr>{PythonCommands::environment(state), PythonCommands::execute(state), PythonCommands::validate(state), WorkflowCommands::list(state), WorkflowCommands::describe(state),
                                              WorkflowCommands::validate(state), WorkflowCommands::execute(state),
                                              DocumentCommands::exportPDF(state)});
}

}  // namespace DiduzCommandsPlus
