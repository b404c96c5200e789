#pragma once

// The interface of every command, the refinement for commands whose whole work is one synchronous body on
// a workbook, the two command kinds built from functions, and the registry that maps ids to commands.
// Commands are immutable and shared; every member may be called from any thread at once.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCommands/Core/CommandContext.hpp"
#include "DiduzCommands/Core/CommandDescriptor.hpp"
#include "DiduzCommands/Core/JSONValue.hpp"

namespace DiduzCommands {

class DiduzCommandRegistry;

class DiduzCommand {
  public:
    virtual ~DiduzCommand() = default;

    virtual const CommandDescriptor& descriptor() const = 0;
    // The command's own check of the (defaulted) input; accepts everything unless overridden.
    virtual void validate(const JSONValue& input) const;
    // Blocks the calling (pool) thread until the command is done.
    virtual JSONValue execute(const JSONValue& input, const DiduzCommandContext& context) const = 0;
    virtual ScopeSet requiredScopes(const JSONValue& input) const;
    virtual CommandSideEffect sideEffect(const JSONValue& input) const;
    // The descriptors an approver must see for this input: the command's own unless overridden. They belong
    // to this command and to the registry's commands, and live as long as those do.
    virtual std::vector<const CommandDescriptor*> approvalDescriptors(const JSONValue& input,
                                                               const DiduzCommandRegistry& registry) const;
};
using DiduzCommandPtr = std::shared_ptr<const DiduzCommand>;

class WorkbookCommand : public DiduzCommand {
  public:
    virtual JSONValue perform(const JSONValue& input, WorkbookScope& scope) const = 0;
    // Through the context's write under the command's undo label when the side effect for this input is
    // mutatesWorkbook; through its read otherwise.
    JSONValue execute(const JSONValue& input, const DiduzCommandContext& context) const override;
};

// The fields of the two function-built command kinds.
struct CommandFunctions {
    std::function<bool(const JSONValue&)> writes;  // when set, decides the side effect per input
    std::function<void(const JSONValue&)> check;
};

class SyncCommand final : public WorkbookCommand {
  public:
    using Body = std::function<JSONValue(const JSONValue&, WorkbookScope&)>;
    SyncCommand(CommandDescriptor descriptor, Body body, CommandFunctions functions = {});

    const CommandDescriptor& descriptor() const override { return descriptor_; }
    void validate(const JSONValue& input) const override;
    ScopeSet requiredScopes(const JSONValue& input) const override;
    CommandSideEffect sideEffect(const JSONValue& input) const override;
    JSONValue perform(const JSONValue& input, WorkbookScope& scope) const override { return body_(input, scope); }

  private:
    CommandDescriptor descriptor_;
    Body body_;
    CommandFunctions functions_;
};

class AsyncCommand final : public DiduzCommand {
  public:
    using Body = std::function<JSONValue(const JSONValue&, const DiduzCommandContext&)>;
    AsyncCommand(CommandDescriptor descriptor, Body body, CommandFunctions functions = {});

    const CommandDescriptor& descriptor() const override { return descriptor_; }
    void validate(const JSONValue& input) const override;
    ScopeSet requiredScopes(const JSONValue& input) const override;
    CommandSideEffect sideEffect(const JSONValue& input) const override;
    JSONValue execute(const JSONValue& input, const DiduzCommandContext& context) const override {
        return body_(input, context);
    }

  private:
    CommandDescriptor descriptor_;
    Body body_;
    CommandFunctions functions_;
};

// The undo label of a command: the editing label registered for its id, else its title.
namespace UndoLabels {
std::string label(const CommandDescriptor& descriptor);
}

// The standard command set, in registration order: the command groups one after the other.
namespace StandardCommands {
std::vector<DiduzCommandPtr> all();
}

class DiduzCommandRegistry {
  public:
    DiduzCommandRegistry() = default;
    DiduzCommandRegistry(const DiduzCommandRegistry&) = delete;
    DiduzCommandRegistry& operator=(const DiduzCommandRegistry&) = delete;

    // A new registry with StandardCommands::all() registered in order; a failure there is a programming
    // error and ends the program.
    static std::shared_ptr<DiduzCommandRegistry> standard();

    // invalid_input for an id that breaks the id rule; conflict for an id already registered (the first
    // registration stays).
    void add(DiduzCommandPtr command);
    // In order; the first failure is thrown, the commands before it stay registered.
    void add(const std::vector<DiduzCommandPtr>& commands);

    DiduzCommandPtr command(std::string_view id) const;
    // Sorted by id.
    std::vector<CommandDescriptor> descriptors() const;
    std::size_t count() const;

    // Two or more dotted words, each an ASCII lower-case letter followed by ASCII letters and digits.
    static bool isValidID(std::string_view id);

  private:
    mutable std::mutex mutex_;
    std::map<std::string, DiduzCommandPtr, std::less<>> table_;
};
using DiduzCommandRegistryPtr = std::shared_ptr<DiduzCommandRegistry>;

}  // namespace DiduzCommands
