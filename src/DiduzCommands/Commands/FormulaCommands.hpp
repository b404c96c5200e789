#pragma once

// The formula commands (formula.validate, formula.evaluate, formula.explain) and the analysis they share: the functions a
// formula calls, its problems (unknown functions, names and sheets, wrong argument counts), its references,
// a bounded outline of its tree and the JSON form of a computed value. The analysis functions are pure:
// they read a workbook and a registry, change nothing and never fail.

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzCommands::FormulaCommands {

struct FunctionUse {
    std::string name;                    // as the call node holds it (canonical upper case)
    std::set<std::int64_t> argumentCounts;
    friend bool operator==(const FunctionUse&, const FunctionUse&) = default;
};

const CommandSchema::Property& formulaField();
// In the order of each function's first call; invoke nodes are not calls here.
std::vector<FunctionUse> functionUses(const DiduzCore::Expr& expr);
// (functions, problems). Without a workbook, names, tables and sheets are not consulted.
std::pair<JSONValue, JSONValue> analyse(const DiduzCore::Expr& expr, const DiduzCore::FunctionRegistry& registry,
                                        const DiduzCore::Workbook* workbook);
// The distinct texts of the cell, range, name and table references, in order of first appearance.
JSONValue references(const DiduzCore::Expr& expr);
// An outline of the tree, at most `budget` nodes expanded and 24 levels deep; `budget` keeps what is left.
JSONValue outline(const DiduzCore::Expr& expr, std::int64_t depth, std::int64_t& budget);
// {type, value} of a scalar; {type "array", rows, columns, truncated, value} with at most maxItems items.
JSONValue valueJSON(const DiduzCore::Value& value, std::int64_t maxItems);

const DiduzCommandPtr& validate();
const DiduzCommandPtr& evaluate();
// The explainer's steps and precedents, the analysis, a bounded outline and a fresh result of a cell's
// formula or of given formula text placed at a cell; read-only.
const DiduzCommandPtr& explain();

}  // namespace DiduzCommands::FormulaCommands
