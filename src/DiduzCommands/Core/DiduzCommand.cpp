/*
 * Gives commands their default behaviour, builds the standard command list and keeps a thread-safe
 * table from id to command. The writes function of a command, when set, decides per input which
 * scopes it needs and what its side effect is. For a command whose work is one body on a workbook,
 * that side effect then picks the context's write or read path. Registration tests the form of the
 * id before it takes the lock, then looks for a duplicate and inserts under one lock, so two
 * threads cannot both register the same id.
 */
#include "DiduzCommands/Core/DiduzCommand.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "DiduzCommands/Commands/DiduzCommandsGroup.hpp"
#include "DiduzCommands/Commands/AnalysisCommands.hpp"
#include "DiduzCommands/Commands/ChartCommands.hpp"
#include "DiduzCommands/Commands/EditCommands.hpp"
#include "DiduzCommands/Commands/FormulaCommands.hpp"
#include "DiduzCommands/Commands/NameTableCommands.hpp"
#include "DiduzCommands/Commands/RangeCommands.hpp"
#include "DiduzCommands/Commands/WorkbookCommands.hpp"
#include "DiduzCommands/Data/DataCommands.hpp"
#include "DiduzCore/Engine/Edit/EditRules.hpp"

namespace DiduzCommands {

void DiduzCommand::validate(const JSONValue&) const {}
ScopeSet DiduzCommand::requiredScopes(const JSONValue&) const { return descriptor().requiredScopes; }
CommandSideEffect DiduzCommand::sideEffect(const JSONValue&) const { return descriptor().sideEffect; }
// Hands out the address of what descriptor() returns, so an override of descriptor() must return a
// stored object that lives as long as the command.
std::vector<const CommandDescriptor*> DiduzCommand::approvalDescriptors(const JSONValue&,
                                                                      const DiduzCommandRegistry&) const {
    return {&descriptor()};
}

// The side effect is asked for this input, so one command can open an undoable write for one input
// and a plain read for the next. Any effect other than mutatesWorkbook takes the read path. Both
// lambdas capture by reference and hand back the body's result unchanged.
JSONValue WorkbookCommand::execute(const JSONValue& input, const DiduzCommandContext& context) const {
    if (sideEffect(input) == CommandSideEffect::mutatesWorkbook) {
        return context.write(UndoLabels::label(descriptor()),
                             [&](WorkbookScope& scope) { return perform(input, scope); });
    }
    return context.read([&](WorkbookScope& scope) { return perform(input, scope); });
}

namespace {

// Only ever adds to the descriptor's scopes. A descriptor that already lists workbookWrite
// therefore demands it even for inputs that write nothing.
ScopeSet scopesFor(const CommandDescriptor& d, const CommandFunctions& f, const JSONValue& input) {
    ScopeSet scopes = d.requiredScopes;
    if (f.writes && f.writes(input)) scopes.insert(CommandScope::workbookWrite);
    return scopes;
}

// Once writes is set, the descriptor's own side effect is ignored and the answer is one of two
// values. scopesFor calls writes separately, so that function must answer the same for the same
// input, or the scopes and the chosen path would disagree.
CommandSideEffect effectFor(const CommandDescriptor& d, const CommandFunctions& f, const JSONValue& input) {
    if (!f.writes) return d.sideEffect;
    return f.writes(input) ? CommandSideEffect::mutatesWorkbook : CommandSideEffect::readOnly;
}

}  // namespace

SyncCommand::SyncCommand(CommandDescriptor descriptor, Body body, CommandFunctions functions)
    : descriptor_(std::move(descriptor)), body_(std::move(body)), functions_(std::move(functions)) {}
void SyncCommand::validate(const JSONValue& input) const {
    if (functions_.check) functions_.check(input);
}
ScopeSet SyncCommand::requiredScopes(const JSONValue& input) const { return scopesFor(descriptor_, functions_, input); }
CommandSideEffect SyncCommand::sideEffect(const JSONValue& input) const { return effectFor(descriptor_, functions_, input); }

// Unlike SyncCommand, execute passes the whole context straight to the body. The side effect opens
// no write or read here, so the body has to reach workbooks through the context itself.
AsyncCommand::AsyncCommand(CommandDescriptor descriptor, Body body, CommandFunctions functions)
    : descriptor_(std::move(descriptor)), body_(std::move(body)), functions_(std::move(functions)) {}
void AsyncCommand::validate(const JSONValue& input) const {
    if (functions_.check) functions_.check(input);
}
ScopeSet AsyncCommand::requiredScopes(const JSONValue& input) const { return scopesFor(descriptor_, functions_, input); }
CommandSideEffect AsyncCommand::sideEffect(const JSONValue& input) const {
    return effectFor(descriptor_, functions_, input);
}

std::string UndoLabels::label(const CommandDescriptor& descriptor) {
    using DiduzCore::EditLabel;
    static const std::unordered_map<std::string_view, std::string_view> table = {
        {"range.clear", EditLabel::clear},
        {"range.format", EditLabel::format},
        {"range.sort", EditLabel::sort},
        {"range.fill", EditLabel::fill},
        {"range.insertRows", EditLabel::insertRows},
        {"range.insertColumns", EditLabel::insertColumns},
        {"range.deleteRows", EditLabel::deleteRows},
        {"range.deleteColumns", EditLabel::deleteColumns},
        {"range.merge", EditLabel::mergeCells},
        {"range.unmerge", EditLabel::unmergeCells},
        {"diduz.create", EditLabel::addSheet},
        {"diduz.delete", EditLabel::deleteSheet},
        {"diduz.rename", EditLabel::renameSheet},
        {"diduz.duplicate", EditLabel::duplicateSheet},
        {"diduz.move", EditLabel::moveSheet},
    };
    // An id without an entry is no error: its undo step is simply named by the command's title.
    auto it = table.find(descriptor.id);
    return it == table.end() ? descriptor.title : std::string(it->second);
}

std::vector<DiduzCommandPtr> StandardCommands::all() {
    std::vector<DiduzCommandPtr> out;
    // The groups in registration order.
    const std::vector<DiduzCommandPtr> formulas{FormulaCommands::validate(), FormulaCommands::evaluate(),
                                                FormulaCommands::explain()};
    // A braced list in a range-for needs one element type, which is why the three single formula
    // commands are first gathered in a vector. The position of a group here is its registration
    // order, and so decides which of two equal ids is reported as the duplicate.
    for (const auto& group : {WorkbookCommands::all(), DiduzCommandsGroup::all(), RangeCommands::all(),
                              NameTableCommands::all(), formulas, ChartCommands::all(), DataCommands::all(), AnalysisCommands::all(),
                              EditCommands::all()}) {
        out.insert(out.end(), group.begin(), group.end());
    }
    return out;
}

std::shared_ptr<DiduzCommandRegistry> DiduzCommandRegistry::standard() {
    auto registry = std::make_shared<DiduzCommandRegistry>();
    try {
        registry->add(StandardCommands::all());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "The standard command list is inconsistent: %s\n", e.what());
        std::abort();
    }
    return registry;
}

// Walks from dot to dot and counts words. "range.write" gives two words and passes; "range" gives
// one and fails; "range." fails because the word after the dot is empty, as does an empty id.
bool DiduzCommandRegistry::isValidID(std::string_view id) {
    std::size_t words = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = id.find('.', start);
        // After a final dot start equals the length, which substr accepts and answers with an
        // empty word.
        const std::string_view word = id.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // The empty test must come first, since word[0] does not exist for an empty word.
        if (word.empty() || word[0] < 'a' || word[0] > 'z') return false;
        for (char c : word) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (!ok) return false;
        }
        ++words;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return words >= 2;
}

// The command must not be null, as its descriptor is read at once. The id is copied out because
// the pointer is moved into the table at the end.
void DiduzCommandRegistry::add(DiduzCommandPtr command) {
    const std::string id = command->descriptor().id;
    if (!isValidID(id)) {
        throw DiduzCommandError(DiduzCommandError::Code::invalidInput,
                                "\u201C" + id + "\u201D is not a valid command identifier (lowercase dotted words, e.g. range.write).");
    }
    std::lock_guard guard(mutex_);
    // The explicit test is needed because emplace would silently keep the first command and report
    // nothing to the caller.
    if (table_.contains(id)) {
        throw DiduzCommandError(DiduzCommandError::Code::conflict,
                                "A command named \u201C" + id + "\u201D is already registered.");
    }
    table_.emplace(id, std::move(command));
}

void DiduzCommandRegistry::add(const std::vector<DiduzCommandPtr>& commands) {
    // The lock is taken anew for each command, so other threads can see a partly registered list.
    for (const auto& c : commands) add(c);
}

DiduzCommandPtr DiduzCommandRegistry::command(std::string_view id) const {
    std::lock_guard guard(mutex_);
    // The map compares with std::less<>, so the view is looked up without building a string.
    auto it = table_.find(id);
    return it == table_.end() ? nullptr : it->second;
}

std::vector<CommandDescriptor> DiduzCommandRegistry::descriptors() const {
    std::vector<CommandDescriptor> out;
    {
        // descriptor() runs while the lock is held, so an implementation must not call back into
        // this registry: the mutex is not recursive.
        std::lock_guard guard(mutex_);
        for (const auto& [id, c] : table_) out.push_back(c->descriptor());  // the map is in id order
    }
    return out;
}

std::size_t DiduzCommandRegistry::count() const {
    std::lock_guard guard(mutex_);
    return table_.size();
}

}  // namespace DiduzCommands
