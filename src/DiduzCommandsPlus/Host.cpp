/*
 * Builds the state the extra commands share and puts them into a registry. One immutable host
 * configuration is wrapped in a PlusState, and each command holds a shared pointer to it, so the
 * state lives as long as a command does. A PlusCommand forwards the registry's questions to its
 * callbacks and falls back to its descriptor where a callback is absent. PlusState also keeps the
 * changing parts, interpreter discoveries and buffered preview results, each behind its own mutex
 * because commands may run on several threads.
 */
#include "DiduzCommandsPlus/Host.hpp"

#include <algorithm>

#include "DiduzAutomation/PDF/PrintPDFRenderer.hpp"
#include "DiduzCommandsPlus/DocumentCommands.hpp"
#include "DiduzCommandsPlus/PythonCommands.hpp"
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
    // body_ is called without a test, unlike the callbacks, so a command must be built with a
    // body: an empty std::function throws std::bad_function_call here.
    return body_(input, context);
}

ScopeSet PlusCommand::requiredScopes(const JSONValue& input) const {
    return callbacks_.scopes ? callbacks_.scopes(input) : descriptor_.requiredScopes;
}

CommandSideEffect PlusCommand::sideEffect(const JSONValue& input) const {
    return callbacks_.effect ? callbacks_.effect(input) : descriptor_.sideEffect;
}

std::vector<const CommandDescriptor*> PlusCommand::approvalDescriptors(const JSONValue& input,
                                                                       const DiduzCommandRegistry&) const {
    // An empty list means there is nothing to approve. Without the callback the command's own
    // descriptor is returned for every input.
    if (callbacks_.needsApproval && !callbacks_.needsApproval(input)) return {};
    return {&descriptor_};
}

std::vector<DiduzPython::PythonInterpreter> PlusState::interpreters() const {
    // A running discovery holds this same lock, so the counter is read only once that discovery
    // has ended. If B and C both read 5, B probes and makes it 6; C then sees 6 instead of 5 and
    // returns B's list without probing.
    const auto seen = [&] {
        std::lock_guard lock(discoveryLock_);
        return discoveries_;
    }();
    std::lock_guard lock(discoveryLock_);
    // Another caller's discovery that finished while this one waited for the lock started after this one
    // asked: it is as fresh as a new one.
    if (discoveries_ != seen) return latest_;
    const auto& python = host.python;
    latest_ = python.discover ? python.discover()
                              : DiduzPython::PythonDiscovery::discover({}, python.discoveryRoots.value_or(DiduzPython::PythonDiscovery::Roots::standard()));
    // Raised after latest_ is filled, so a probe that throws leaves the counter as it was and the
    // next waiter probes for itself.
    ++discoveries_;
    return latest_;
}

std::optional<std::string> PlusState::refusedChoice() const {
    // A host with its own discover function does not use the standard places, so the choice stored
    // there has no bearing.
    if (host.python.discover) return std::nullopt;
    const auto roots = host.python.discoveryRoots.value_or(DiduzPython::PythonDiscovery::Roots::standard());
    const auto chosen = DiduzPython::PythonDiscovery::selectedInterpreterPath(roots.support);
    std::error_code ec;
    if (!chosen || !std::filesystem::exists(*chosen, ec)) return std::nullopt;  // a removed choice is merely skipped
    const auto problem = DiduzPython::PythonDiscovery::ownershipProblem(*chosen);
    if (!problem) return std::nullopt;
    return "The interpreter chosen in Python Studio was not started, because it is not safe to run: " + *problem;
}

namespace {

constexpr std::int64_t maxPreviewBytes = std::int64_t{64} << 20;
constexpr std::int64_t maxPreviewCacheBytes = std::int64_t{256} << 20;
constexpr auto previewLifetime = std::chrono::seconds(300);

// What an outcome holds in memory, roughly: its texts, figures, cells and previews.
std::int64_t estimatedBytes(const DiduzPython::PythonRunResult& r) {
    // Each table cell counts its text plus 16 bytes, so a cell of 4 characters adds 20.
    std::int64_t n = static_cast<std::int64_t>(r.stdoutText.size() + r.stderrText.size());
    for (auto& f : r.figureBytes) n += static_cast<std::int64_t>(f.size());
    for (auto& w : r.writes) n += static_cast<std::int64_t>(w.rows.memoryBytes());
    for (auto& t : r.tables)
        for (auto& row : t.rows)
            for (auto& v : row) n += static_cast<std::int64_t>(v.size()) + 16;
    return n;
}

}  // namespace

void PlusState::storePreview(const std::string& key, const DiduzPython::PythonRunResult& outcome, std::int64_t revision) const {
    const auto bytes = estimatedBytes(outcome);
    if (bytes > maxPreviewBytes) return;
    std::lock_guard lock(previewLock_);
    const auto now = std::chrono::steady_clock::now();
    // Removing the same key first keeps at most one entry for each key, which lets takePreview
    // stop at its first match.
    std::erase_if(previews_, [&](const Preview& p) { return p.key == key || now - p.stored > previewLifetime; });
    std::int64_t held = bytes;
    for (auto& p : previews_) held += p.bytes;
    // Entries are appended, so the front is the oldest. With 64, 64, 64 and 60 MiB held, a new 20
    // MiB makes 272; dropping the first leaves 208, which fits. A new entry is at most 64 MiB, so
    // it fits once the others are gone.
    while (held > maxPreviewCacheBytes && !previews_.empty()) {
        held -= previews_.front().bytes;
        previews_.erase(previews_.begin());
    }
    previews_.push_back({key, outcome, revision, bytes, now});
}

std::optional<DiduzPython::PythonRunResult> PlusState::takePreview(const std::string& key, std::int64_t revision) const {
    std::lock_guard lock(previewLock_);
    const auto now = std::chrono::steady_clock::now();
    auto it = std::find_if(previews_.begin(), previews_.end(), [&](const Preview& p) { return p.key == key; });
    if (it == previews_.end()) return std::nullopt;
    auto entry = std::move(*it);
    // The entry leaves the cache before it is checked, so a take with another revision uses it up
    // as well.
    previews_.erase(it);
    if (entry.revision != revision || now - entry.stored > previewLifetime) return std::nullopt;
    return std::move(entry.outcome);
}

const std::vector<std::string>& plusCommandIDs() {
    // Kept by hand in the same order as the list in registerPlusCommands; a command added to one
    // must be added to the other.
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
