/*
 * Turns a command's declaration into text and JSON. Two constant tables hold the wire text of the
 * scopes and side effects, and the conversions in both directions read the same table, so a text
 * written here reads back to the same value. The scope texts also decide the order of every
 * ScopeSet, and so the order of the scopes in the catalogue JSON.
 */
#include "DiduzCommands/Core/CommandDescriptor.hpp"

#include <algorithm>

namespace DiduzCommands {

namespace {

// The position of a text is the numeric value of its enumerator: dataQuery is 3 and gives
// "data:query". A scope added or moved in the enum needs the same change here, or every later
// scope takes its neighbour's text.
constexpr std::array<std::string_view, 10> scopeTexts = {
    "workbook:read", "workbook:write", "formula:execute", "data:query",    "chart:create",
    "analysis:run",  "python:execute", "workflow:run",    "export:create", "admin:manage"};
// Follows the order of CommandSideEffect in the same way: executesCode is 3.
constexpr std::array<std::string_view, 5> effectTexts = {"readOnly", "mutatesWorkbook", "writesFiles",
                                                         "executesCode", "network"};

}  // namespace

std::string_view toString(CommandScope scope) { return scopeTexts[static_cast<std::size_t>(scope)]; }

// The match is exact, case included: "Data:Query" gives nullopt. The offset of the match in the
// table is cast straight back to the enumerator.
std::optional<CommandScope> commandScopeFromString(std::string_view text) {
    auto it = std::find(scopeTexts.begin(), scopeTexts.end(), text);
    if (it == scopeTexts.end()) return std::nullopt;
    return static_cast<CommandScope>(it - scopeTexts.begin());
}

std::string_view toString(CommandSideEffect effect) { return effectTexts[static_cast<std::size_t>(effect)]; }

std::optional<CommandSideEffect> commandSideEffectFromString(std::string_view text) {
    auto it = std::find(effectTexts.begin(), effectTexts.end(), text);
    if (it == effectTexts.end()) return std::nullopt;
    return static_cast<CommandSideEffect>(it - effectTexts.begin());
}

JSONValue CommandDescriptor::json() const {
    JSONValue::Array scopes;
    for (CommandScope s : requiredScopes) scopes.emplace_back(toString(s));  // the set is in text order
    return JSONValue::object({{"id", id},
                              {"version", JSONValue(version)},
                              {"title", title},
                              {"summary", summary},
                              {"inputSchema", inputSchema.jsonSchema()},
                              {"outputSchema", outputSchema.jsonSchema()},
                              {"requiredScopes", JSONValue(std::move(scopes))},
                              {"sideEffect", JSONValue(toString(sideEffect))},
                              {"supportsPreview", supportsPreview},
                              {"supportsUndo", supportsUndo},
                              {"isCancellable", isCancellable},
                              {"targetsWorkbook", targetsWorkbook},
                              {"supportsTransaction", supportsTransaction}});
}

JSONValue CommandDescriptor::toolDefinition() const {
    std::string name = id;
    // The mapping cannot be reversed: "chart.create" and "chart_create" both give "chart_create",
    // so ids must differ in more than this to stay distinct as tool names.
    std::replace(name.begin(), name.end(), '.', '_');
    return JSONValue::object(
        {{"name", name}, {"description", title + ". " + summary}, {"input_schema", inputSchema.jsonSchema()}});
}

}  // namespace DiduzCommands
