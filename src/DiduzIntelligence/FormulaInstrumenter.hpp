#pragma once

// Rewrites a formula's tree so that its evaluation calls back into the evaluation budget where costly
// results are built outside any function call: DATA before an element-wise operation or a lifted call
// (charging the size of its result), PASS around a value a special form uses as a whole, PAIR around each
// branch of IF, IFERROR, IFNA and CHOOSE, TICK at the start of every lambda body. While no limit is hit the
// rewritten formula has the same value: charging guards are bound to throw-away LET names and lazy forms
// stay lazy. Fresh names are U+0001, "V" and a counter, so they cannot collide with a user's names.
//
// One instrumenter per rewrite; its counter starts at 0, so equal formulas give equal trees.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/AST.hpp"

namespace DiduzIntelligence {

class FormulaInstrumenter {
  public:
    // `registry` is only read, for the parameter kinds of known functions.
    explicit FormulaInstrumenter(const DiduzCore::FunctionRegistry& registry) : registry_(registry) {}

    DiduzCore::Expr rewrite(const DiduzCore::Expr& expr);
    // A literal, a single cell, the missing argument, or a parenthesised scalar.
    static bool isScalar(const DiduzCore::Expr& expr);

  private:
    using Builder = std::function<DiduzCore::Expr(std::vector<DiduzCore::Expr>)>;
    DiduzCore::Expr rewriteCall(const std::string& name, const std::vector<DiduzCore::Expr>& args);
    DiduzCore::Expr guarded(const std::vector<DiduzCore::Expr>& operands, int mode, bool always, const Builder& build);
    DiduzCore::Expr paired(const std::string& name, const std::vector<DiduzCore::Expr>& args, int mode);
    DiduzCore::Expr fresh();

    const DiduzCore::FunctionRegistry& registry_;
    std::int64_t counter_ = 0;
};

}  // namespace DiduzIntelligence
