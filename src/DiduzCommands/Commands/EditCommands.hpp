#pragma once

// The edit commands: the change history of a workbook, undo and redo of its shared undo history, and
// transaction.run, which runs other commands on one workbook as one undoable step.

#include <vector>

#include "DiduzCommands/Core/DiduzCommand.hpp"

namespace DiduzCommands {

class TransactionCommand final : public DiduzCommand {
  public:
    struct Step {
        std::shared_ptr<const WorkbookCommand> command;
        JSONValue input;  // validated against the step's schema, defaults applied
    };

    TransactionCommand();
    const CommandDescriptor& descriptor() const override { return descriptor_; }
    void validate(const JSONValue&) const override {}
    ScopeSet requiredScopes(const JSONValue&) const override { return descriptor_.requiredScopes; }
    CommandSideEffect sideEffect(const JSONValue&) const override { return CommandSideEffect::mutatesWorkbook; }
    // The transaction's own descriptor, then that of every registered command its steps name.
    std::vector<const CommandDescriptor*> approvalDescriptors(const JSONValue& input,
                                                              const DiduzCommandRegistry& registry) const override;
    // The whole list parsed and validated before anything runs; throws the first refusal.
    static std::vector<Step> steps(const JSONValue& input, const DiduzCommandRegistry& registry,
                                   std::optional<CommandLimits> limits);
    JSONValue execute(const JSONValue& input, const DiduzCommandContext& context) const override;

  private:
    CommandDescriptor descriptor_;
};

namespace EditCommands {
const DiduzCommandPtr& historyList();
const DiduzCommandPtr& undo();
const DiduzCommandPtr& redo();
// history.list, edit.undo, edit.redo, then a new transaction.run.
std::vector<DiduzCommandPtr> all();
}  // namespace EditCommands

}  // namespace DiduzCommands
