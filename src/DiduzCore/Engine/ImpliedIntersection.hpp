#pragma once

// Formulas of files whose producers intersect implicitly: where a plain (not array) formula takes one value and
// a range stands, such a producer takes the range's cell in the formula's row or column. Formulas typed here
// follow dynamic arrays instead (the range spills), so a file's plain formulas are read with implied
// intersections (Expr::Implicit with `implied` set) around those ranges, and written back plain only where that
// reading gives them their meaning again.
//
// A place takes one value when it is the formula's result, the operand of an operator, or an argument of a
// registered function whose parameter is scalar, wherever the call stands (SUM(A1:A5*B1:B5) intersects both
// ranges, as such a producer does); what IF, IFS, SWITCH and CHOOSE choose among stands in their call's place
// (SUM(CHOOSE(2,A1:A2,A1:A3)) adds the whole range, CHOOSE(2,A1:A2,A1:A3)*2 intersects it), while what they
// look at to choose (the index, the conditions, the value compared) and the arguments of IFERROR and IFNA
// take one value. Arguments of other parameters, of unknown functions, of SUMPRODUCT (evaluated as arrays
// everywhere), of LET, LAMBDA and of lambda calls, and the operand of an explicit intersection, take
// anything. A formula whose value may still be several values (maySpill(): a call of a function returning an
// array or a reference of a size of its own, such as FREQUENCY, ROW(L3:Q8) or OFFSET(A1,0,7,1,3), and what
// operators and element-wise calls make of one) is read as an implied intersection of that value: such a
// producer shows an array's first value and a reference's cell in the formula's row or column, or #VALUE!.
// A range is a range reference, the range operator (A1:INDEX(...)), or a structured reference that is not to the
// row of the formula. Names are left alone: they mostly name single cells or constants.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/AST.hpp"

namespace DiduzCore {

/// Not thread-safe: it keeps the function specs it looked up. Use one per thread.
class ImpliedIntersection {
  public:
    explicit ImpliedIntersection(const FunctionRegistry& registry) : registry_(registry) {}

    /// The tree with an implied intersection around every range in a place that takes one value; the same
    /// tree (shared nodes) when there is none.
    Expr add(const Expr& expr);

    /// The tree to store as a plain formula for a program that intersects implicitly, or nothing when no plain
    /// formula means what `expr` means (the formula is then stored in array form). The intersections in places
    /// that take one value are left out, as add() puts them back (so is an intersection of an array function's
    /// call that is the formula's value); the other ones stay. A range typed here where such a program would
    /// intersect it (SUM(A1:A3*B1:B3)) gives nothing: that formula is an array formula, not a plain one.
    std::optional<Expr> plainForm(const Expr& expr);

    /// The functions whose value is an array of a size of its own (they spill where they are a formula's
    /// value), upper case without a file prefix.
    static const std::set<std::string, std::less<>>& arrayFunctions();

    /// Whether add() could change a formula of this text: ranges and structured references need ":" or "[",
    /// calls "(" and array literals "{".
    static bool mayNeedIntersection(std::string_view formulaText);

    /// Whether a tree, read with its intersections, may give several values where such a program shows one:
    /// an array literal of several items, a spill, a lambda call, LET, a call of a function of sizedFunctions()
    /// or arrayFunctions(), and operators and calls that take one of these where they take one value.
    bool maySpill(const Expr& expr);

    /// The functions whose value may be an array or a reference of several cells although they take one value
    /// in each scalar argument (ROW and COLUMN of a range, OFFSET, INDIRECT, INDEX, the matrix and regression
    /// functions), upper case.
    static const std::set<std::string, std::less<>>& sizedFunctions();

    /// The spec of a function, or null (cached per name).
    const FunctionSpec* spec(const std::string& name);

  private:
    const FunctionRegistry& registry_;
    std::unordered_map<std::string, std::shared_ptr<const FunctionSpec>> specs_;
};

}  // namespace DiduzCore
