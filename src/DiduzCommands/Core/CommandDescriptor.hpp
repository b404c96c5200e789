#pragma once

// What a command declares about itself: identity, texts, schemas, the permission scopes it needs, its
// side-effect class and five capability flags; with its two JSON renderings (catalogue and model tools).

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "DiduzCommands/Core/CommandSchema.hpp"
#include "DiduzCommands/Core/JSONValue.hpp"

namespace DiduzCommands {

// The ten permission scopes, in declaration order. Sorted, they go by their text (see operator<).
enum class CommandScope : std::uint8_t {
    workbookRead,
    workbookWrite,
    formulaExecute,
    dataQuery,
    chartCreate,
    analysisRun,
    pythonExecute,
    workflowRun,
    exportCreate,
    adminManage,
};
inline constexpr std::array<CommandScope, 10> allCommandScopes = {
    CommandScope::workbookRead,  CommandScope::workbookWrite, CommandScope::formulaExecute, CommandScope::dataQuery,
    CommandScope::chartCreate,   CommandScope::analysisRun,   CommandScope::pythonExecute,  CommandScope::workflowRun,
    CommandScope::exportCreate,  CommandScope::adminManage};
// "workbook:read", ...
std::string_view toString(CommandScope scope);
std::optional<CommandScope> commandScopeFromString(std::string_view text);

// Orders scopes by their text, so that every sorted set of scopes reads alphabetically.
struct ScopeTextOrder {
    bool operator()(CommandScope a, CommandScope b) const { return toString(a) < toString(b); }
};
using ScopeSet = std::set<CommandScope, ScopeTextOrder>;

enum class CommandSideEffect : std::uint8_t { readOnly, mutatesWorkbook, writesFiles, executesCode, network };
std::string_view toString(CommandSideEffect effect);
std::optional<CommandSideEffect> commandSideEffectFromString(std::string_view text);

struct CommandDescriptor {
    std::string id;
    std::int64_t version = 1;
    std::string title;
    std::string summary;
    CommandSchema inputSchema{CommandSchema::Kind::object};
    CommandSchema outputSchema{CommandSchema::Kind::any};
    ScopeSet requiredScopes;
    CommandSideEffect sideEffect = CommandSideEffect::readOnly;
    bool supportsPreview = false;
    bool supportsUndo = false;
    bool isCancellable = false;
    bool targetsWorkbook = false;
    bool supportsTransaction = false;

    // Thirteen members: the fields, the schemas rendered as JSON Schema, the scopes sorted by text.
    JSONValue json() const;
    // {"name": id with "." as "_", "description": title + ". " + summary, "input_schema": ...}.
    JSONValue toolDefinition() const;

    friend bool operator==(const CommandDescriptor&, const CommandDescriptor&) = default;
};

}  // namespace DiduzCommands
