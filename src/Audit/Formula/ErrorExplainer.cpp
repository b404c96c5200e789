/*
 * Explains why a cell shows an error by following that error back from cell to cell. explain
 * confirms that the cell holds an error and starts a Walk, whose build loop does the tracing:
 * minimal narrows the current formula to the smallest parts that still give the error, and
 * errorSource finds a cell such a part read it from. When no part leads to a new cell, describe
 * words the causes there. All of these steps depend on work_, the error sought in the current
 * cell, which build must set before calling them. meaning and suggestion add fixed texts for the
 * error shown in the first cell.
 */
#include "Audit/Formula/ErrorExplainer.hpp"

#include <algorithm>
#include <unordered_set>

#include "Audit/Formula/FormulaExplainer.hpp"
#include "Audit/Formula/FormulaIntel.hpp"
#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/DeepStack.hpp"

namespace Audit {

using DiduzCore::BinOp;
using DiduzCore::CellError;
using DiduzCore::CellRef;
using DiduzCore::Expr;
using DiduzCore::RangeRef;
using DiduzCore::Value;
using Cause = ErrorExplanation::Cause;

namespace {

struct Loc {
    std::int64_t sheet = 0;
    CellRef cell;
    friend bool operator==(const Loc&, const Loc&) = default;
};
struct LocHash {
    std::size_t operator()(const Loc& l) const { return std::hash<std::int64_t>()(l.sheet) * 31 + l.cell.hash(); }
};

std::string errorText(CellError e) { return std::string(DiduzCore::toString(e)); }

// Looks inside arrays too, because a range operand can evaluate to one: {1;#N/A;3} holds #N/A. The
// error must be the same one; another error in the value does not count.
bool holdsError(const Value& v, CellError e) {
    if (v.errorValue() == e) return true;
    if (const auto* a = v.arrayValue())
        for (const auto& item : a->items())
            if (item.errorValue() == e) return true;
    return false;
}

// One explanation's walk; reads the engine's workbook and evaluates through the engine.
class Walk {
  public:
    Walk(DiduzCore::CalcEngine& engine, std::int64_t maxChain, bool recalculate)
        : engine_(engine), wb_(engine.workbook()), maxChain_(maxChain), recalculate_(recalculate) {}

    // Extends one chain from the start cell until a cell is absent, holds no formula, or has no
    // part leading to an unvisited cell, or until maxChain cells are listed. With maxChain at 3,
    // the third cell is listed but not examined; with 1, the loop body never runs and the result
    // has causes only if the error is circular.
    ErrorExplanation build(Loc start, CellError error) {
        std::vector<Loc> chain{start};
        std::unordered_set<Loc, LocHash> visited{start};
        bool loop = false;
        std::vector<Cause> causes;
        while (static_cast<std::int64_t>(chain.size()) < maxChain_) {
            const Loc at = chain.back();
            auto stored = wb_.sheets[at.sheet]->cell(at.cell.row, at.cell.col);
            if (!stored) break;
            // A cell without a formula ends the chain: its value was typed in or spilled there, so
            // there is no expression to take apart.
            if (!stored->formula) {
                causes.push_back(typedCause(at, *stored));
                break;
            }
            const Value& cached = stored->formula->value;
            // The error can change along the chain, so each cell is searched for the one its own
            // formula cached. The start cell's error is used where the cached result is not itself
            // an error.
            work_ = cached.isError() ? cached.asError() : error;
            const auto parts = minimal(stored->formula->expr(), at);
            bool moved = false;
            // The first part with an unvisited source decides the next cell, so the result is a
            // single path and not a tree. For =A1+B1 with #N/A in both cells, the chain goes on to
            // A1 and B1 is not followed.
            for (const auto& part : parts) {
                auto source = errorSource(part, at);
                if (!source) continue;
                // A source already on the chain closes a loop. It is noted and skipped, and the
                // remaining parts may still lead somewhere new; without this check the walk would
                // circle until maxChain.
                if (visited.contains(*source)) {
                    loop = true;
                    continue;
                }
                visited.insert(*source);
                chain.push_back(*source);
                moved = true;
                break;
            }
            if (moved) continue;
            // Reached only where the chain can go no further, so the causes describe the last cell
            // and not the formulas that merely passed the error on.
            for (const auto& part : parts) {
                auto more = describe(part, at);
                causes.insert(causes.end(), more.begin(), more.end());
            }
            break;
        }
        // A walk that reached maxChain cells was still moving: its last cell has not been examined, so
        // no cause is claimed for it.
        std::vector<std::string> labels;
        for (const auto& l : chain) labels.push_back(label(l));
        // The loop is put ahead of the other causes, with the whole chain joined by arrows as its
        // expression. This also happens when the walk found no repeat but the start cell's error
        // is already #CIRC!.
        if (error == CellError::circular || loop) {
            std::string cycle;
            for (const auto& l : labels) cycle += (cycle.empty() ? "" : " \u2192 ") + l;
            causes.insert(causes.begin(), Cause{cycle, "These cells depend on each other in a loop.", labels});
        }
        ErrorExplanation out;
        out.error = error;
        // The chain begins with the start cell, so front and back exist even if the loop above
        // never ran. Both are the same cell when the error arises where it is shown.
        out.cell = labels.front();
        out.summary = ErrorExplainer::meaning(error);
        out.causes = std::move(causes);
        out.chain = labels;
        out.originCell = labels.back();
        out.suggestion = ErrorExplainer::suggestion(error);
        return out;
    }

  private:
    std::string sheetPrefix(std::int64_t sheet) const {
        return DiduzCore::FormulaPrinter::quoteSheet(wb_.sheets[sheet]->name()) + "!";
    }
    std::string label(const Loc& l) const { return sheetPrefix(l.sheet) + l.cell.a1(); }
    // Follows the caller's choice about recalculation, so that a walk started without it does not
    // bring it in while evaluating parts.
    Value evaluate(const Expr& e, const Loc& at) {
        return recalculate_ ? engine_.evaluate(e, at.sheet, at.cell) : engine_.evaluateWithoutRecalc(e, at.sheet, at.cell);
    }

    // For a spilled element the expression is the cell's address, as there is nothing typed there
    // to quote; for a typed error it is the error text itself.
    Cause typedCause(const Loc& at, const DiduzCore::Cell& cell) {
        const std::string text = cell.value.description();
        if (cell.isSpill)
            return {at.cell.a1(), "This cell is filled by a spilled array whose element is " + text + ".", {label(at)}};
        return {text, "The cell contains the error value " + text + " typed in directly (not the result of a formula).",
                {label(at)}};
    }

    // Gives minimal the direct subexpressions that can be evaluated on their own. An empty list
    // makes the expression a leaf, to be blamed as a whole.
    std::vector<Expr> children(const Expr& e, const Loc& at) {
        switch (e.kind()) {
            case Expr::Kind::unary: return {e.as<Expr::Unary>().operand};
            case Expr::Kind::binary: {
                const auto& b = e.as<Expr::Binary>();
                // The operands of the range operator mark the corners of an area, so their own
                // values say little about an error inside it.
                if (b.op == BinOp::range) return {};
                return {b.lhs, b.rhs};
            }
            case Expr::Kind::percent: return {e.as<Expr::Percent>().operand};
            case Expr::Kind::spill: return {e.as<Expr::Spill>().operand};
            case Expr::Kind::implicit: return {e.as<Expr::Implicit>().operand};
            case Expr::Kind::paren: return {e.as<Expr::Paren>().operand};
            case Expr::Kind::call: {
                const auto& c = e.as<Expr::Call>();
                // Names bound by LET or LAMBDA have a meaning only within the call, so an argument
                // evaluated alone could give an error the formula never had.
                if (c.name == "LET" || c.name == "LAMBDA") return {};
                // Just the condition and the branch taken are offered, so an error in the other
                // branch is not blamed. With A1 at 5, =IF(A1>0,B1,C1) yields A1>0 and B1. A
                // condition with no truth value is returned alone, as is a false one when there is
                // no third argument.
                if (c.name == "IF" && c.args.size() >= 2) {
                    std::vector<Expr> out{c.args[0]};
                    auto truth = evaluate(c.args[0], at).scalar().truth();
                    if (!truth) return out;
                    if (*truth) out.push_back(c.args[1]);
                    else if (c.args.size() >= 3) out.push_back(c.args[2]);
                    return out;
                }
                std::vector<Expr> out;
                for (const auto& a : c.args)
                    if (!a.is(Expr::Kind::missing)) out.push_back(a);
                return out;
            }
            default: return {};
        }
    }

    // Descends into each child whose value still holds work_ and collects the deepest such parts.
    // For =SUM(A1/B1,2) with 5 in A1 and 0 in B1, SUM's first argument gives #DIV/0! but neither
    // A1 nor B1 does, so the result is A1/B1. The expression passed in is taken to hold the error
    // without a test, and each level evaluates its children afresh.
    std::vector<Expr> minimal(const Expr& e, const Loc& at) {
        std::vector<Expr> out;
        for (const auto& kid : children(e, at)) {
            if (!holdsError(evaluate(kid, at), work_)) continue;
            // The same part can turn up more than once, as in =B1+B1; keeping one copy avoids
            // repeated causes.
            for (auto& part : minimal(kid, at))
                if (std::find(out.begin(), out.end(), part) == out.end()) out.push_back(std::move(part));
        }
        // No child carries the error, so this expression produced it. The result is therefore
        // never empty.
        if (out.empty()) out.push_back(e);
        return out;
    }

    // Finds the cell a part took the error from. Operators and calls are turned away because,
    // coming from minimal, they made the error themselves; names and structured references are not
    // followed either and are left to describe.
    std::optional<Loc> errorSource(const Expr& part, const Loc& at) {
        if (!part.is(Expr::Kind::cell) && !part.is(Expr::Kind::range) && !part.is(Expr::Kind::spill) &&
            !part.is(Expr::Kind::implicit))
            return std::nullopt;
        for (const auto& ref : FormulaIntel::directRefs(part, wb_, at.sheet)) {
            std::optional<CellRef> best;
            wb_.sheets[ref.sheet]->cells().forEach(ref.range, [&](std::int64_t row, std::int64_t col,
                                                                  const DiduzCore::CellView& cell) {
                // Compares with work_ exactly, so a cell holding a different error is passed over.
                // Keeping the smallest match makes the choice independent of the order in which
                // forEach visits the cells.
                if (cell.computed().errorValue() != work_) return;
                const CellRef here(row, col);
                if (!best || here < *best) best = here;
            });
            if (best) return Loc{ref.sheet, *best};
        }
        return std::nullopt;
    }

    struct Sources {
        std::string text;
        std::vector<std::string> cells;
    };

    // Gathers the references of a part twice over: as text for the detail sentence and as
    // addresses for the cause's cell list. A single cell also gets its content, for example "B1
    // contains 0 (result of =C1-C2)" after the sheet prefix, while a larger range is only named.
    Sources sources(const Expr& part, const Loc& at) {
        Sources out;
        auto refs = FormulaIntel::directRefs(part, wb_, at.sheet);
        // The cap applies to both outputs, so a formula with many references still gives a short
        // sentence and list.
        if (refs.size() > 6) refs.resize(6);
        for (const auto& ref : refs) {
            const std::string name = sheetPrefix(ref.sheet) + ref.range.a1();
            out.cells.push_back(name);
            std::string piece = name;
            if (ref.range.isSingleCell()) {
                auto cell = wb_.sheets[ref.sheet]->cell(ref.range.r0, ref.range.c0);
                // An absent cell and a stored blank read the same here. A formula with a blank
                // result is not called empty, so that its formula text is still shown.
                if (!cell || (!cell->formula && cell->value.isBlank())) {
                    piece += " is empty";
                } else {
                    piece += " contains " + FormulaIntel::preview(cell->computed(), 30);
                    if (cell->formula) piece += " (result of =" + cell->formula->expr().formulaText() + ")";
                }
            }
            out.text += (out.text.empty() ? "" : "; ") + piece;
        }
        return out;
    }

    // Starts with a space because callers append it after a finished sentence, and is empty when
    // the part has no references, as in =1/0.
    std::string suffix(const Expr& e, const Loc& at) {
        auto s = sources(e, at);
        return s.text.empty() ? std::string() : " " + s.text + ".";
    }
    // Falls back to the formula's own cell, so a cause is not left without a cell when the part is
    // made of constants.
    std::vector<std::string> cellsOf(const Expr& e, const Loc& at) {
        auto s = sources(e, at);
        return s.cells.empty() ? std::vector<std::string>{label(at)} : s.cells;
    }

    // A text operand that does not read as a number.
    std::optional<std::string> nonNumericText(const Expr& operand, const Loc& at) {
        const Value v = evaluate(operand, at).scalar();
        // Text that parses as a number, such as "12", is not blamed, and neither is a value that
        // is not text.
        if (!v.isText() || Value::parseNumber(v.textView())) return std::nullopt;
        return std::string(v.textView());
    }

    // Returns the sheet a reference or name is qualified with, provided the workbook has no such
    // sheet. A part without a sheet qualifier gives nullopt.
    std::optional<std::string> missingSheet(const Expr& part) const {
        std::optional<std::string> named;
        if (const auto* c = part.getIf<Expr::Cell>()) named = c->sheet;
        else if (const auto* r = part.getIf<Expr::Range>()) named = r->range.sheet;
        else if (const auto* n = part.getIf<Expr::Name>()) named = n->sheet;
        if (named && !wb_.sheetIndex(std::string_view(*named))) return named;
        return std::nullopt;
    }

    std::vector<Cause> describe(const Expr& part, const Loc& at);
    std::optional<std::vector<Cause>> describeOperation(const Expr& part, const Loc& at, const std::string& text);
    std::optional<Cause> describeCall(const Expr::Call& call, const Loc& at, const std::string& text);

    DiduzCore::CalcEngine& engine_;
    const DiduzCore::Workbook& wb_;
    std::int64_t maxChain_;
    bool recalculate_;
    // The error sought in the current cell. build sets it for each formula cell before minimal,
    // errorSource or describe read it, so the initial value is not used.
    CellError work_ = CellError::value;
};

// Tries the explanations from the most specific to the most general, and the order matters: a name
// on a missing sheet would otherwise be reported as an undefined name. The last return catches
// whatever no earlier case claimed, so there is at least one cause for each part.
std::vector<Cause> Walk::describe(const Expr& part, const Loc& at) {
    const std::string text = part.formulaText();
    const std::string err = errorText(work_);
    const std::vector<std::string> here{label(at)};
    if (const auto* e = part.getIf<Expr::Error>()) {
        if (e->value == CellError::ref)
            return {{text, "The formula contains the literal #REF!: the cell, range or sheet it pointed to was deleted.", here}};
        return {{text, "The formula contains the error literal " + errorText(e->value) + ".", here}};
    }
    if (auto sheet = missingSheet(part)) return {{text, "The sheet \"" + *sheet + "\" does not exist.", here}};
    if (const auto* n = part.getIf<Expr::Name>()) {
        // #NAME? means that the name itself could not be resolved; with another error the name
        // does resolve, and its content is what fails.
        if (work_ == CellError::name)
            return {{text, "The name \"" + n->name + "\" is not defined (and is not a table).", here}};
        return {{text, "The name \"" + n->name + "\" evaluates to " + err + ".", here}};
    }
    if (part.is(Expr::Kind::structured))
        return {{text,
                 "The structured reference cannot be resolved: the table or column does not exist, or [@\u2026] is "
                 "used outside the table's rows.",
                 here}};
    if (auto causes = describeOperation(part, at, text)) return *causes;
    if (const auto* c = part.getIf<Expr::Call>())
        if (auto cause = describeCall(*c, at, text)) return {*cause};
    return {{text, "This part of the formula evaluates to " + err + "." + suffix(part, at), cellsOf(part, at)}};
}

// Covers the pairs of operator and error that have a precise explanation; nullopt sends describe
// on to its later cases. The part comes from minimal, so its operands do not hold work_ themselves
// and the operator is where the error arose.
std::optional<std::vector<Cause>> Walk::describeOperation(const Expr& part, const Loc& at, const std::string& text) {
    if ((part.is(Expr::Kind::unary) || part.is(Expr::Kind::percent)) && work_ == CellError::value) {
        const Expr& operand =
            part.is(Expr::Kind::unary) ? part.as<Expr::Unary>().operand : part.as<Expr::Percent>().operand;
        if (auto t = nonNumericText(operand, at))
            return std::vector<Cause>{{text,
                                       operand.formulaText() + " is the text \"" + *t +
                                           "\", which cannot be used as a number." + suffix(operand, at),
                                       cellsOf(operand, at)}};
        return std::nullopt;
    }
    const auto* b = part.getIf<Expr::Binary>();
    if (!b) return std::nullopt;
    const std::string lt = b->lhs.formulaText(), rt = b->rhs.formulaText();
    if (b->op == BinOp::div && work_ == CellError::div0) {
        // A blank denominator is worded apart from a zero one. For =A1/B1 with B1 empty, the
        // detail says that B1 is empty (treated as 0), and suffix adds what the workbook holds
        // there.
        const Value rv = evaluate(b->rhs, at);
        const std::string how = rv.isBlank() ? "is empty (treated as 0)" : "evaluates to " + FormulaIntel::preview(rv, 60);
        return std::vector<Cause>{
            {text, "The denominator " + rt + " " + how + "." + suffix(b->rhs, at), cellsOf(b->rhs, at)}};
    }
    // The two errors separate the two ways a power fails: (-8)^0.5 has no real result and gives
    // #NUM!, while 0^-1 amounts to dividing by zero.
    if (b->op == BinOp::pow && (work_ == CellError::num || work_ == CellError::div0)) {
        const std::string lv = FormulaIntel::preview(evaluate(b->lhs, at), 60);
        const std::string rv = FormulaIntel::preview(evaluate(b->rhs, at), 60);
        if (work_ == CellError::num)
            return std::vector<Cause>{{text, "The power " + lt + "^" + rt + " = " + lv + "^" + rv + " is not a real number.",
                                       cellsOf(part, at)}};
        return std::vector<Cause>{{text,
                                   "0 is raised to a negative power: " + lt + " is " + lv + " and " + rt + " is " + rv + ".",
                                   cellsOf(part, at)}};
    }
    // Concatenation is left out because it accepts text, so a text operand cannot be the reason
    // there. Both operands are examined: "a"+"b" gives two causes.
    if (b->op != BinOp::concat && work_ == CellError::value) {
        std::vector<Cause> out;
        for (const Expr* operand : {&b->lhs, &b->rhs}) {
            auto t = nonNumericText(*operand, at);
            if (!t) continue;
            out.push_back({text,
                           operand->formulaText() + " is the text " + FormulaIntel::preview(Value::text(*t), 60) +
                               ", which cannot be used as a number with \"" + std::string(DiduzCore::symbol(b->op)) +
                               "\"." + suffix(*operand, at),
                           cellsOf(*operand, at)});
        }
        // If neither operand is unusable text, the error has another reason, and the general
        // wording is left to describe.
        if (!out.empty()) return out;
    }
    return std::nullopt;
}

// Checks the call itself before its arguments: an unknown function or a wrong argument count makes
// the argument values beside the point. After those come two functions with a wording of their
// own, then a listing of the arguments.
std::optional<Cause> Walk::describeCall(const Expr::Call& c, const Loc& at, const std::string& text) {
    const std::vector<std::string> here{label(at)};
    // Rebuilt as an expression so that cellsOf can collect the references of all the arguments at
    // once.
    const Expr whole = Expr::call(c.name, c.args);
    auto spec = engine_.registry()->lookup(c.name);
    if (!spec) {
        const bool special = FormulaExplainer::specialForms().contains(c.name);
        // A call missing from the registry may still be a special form or a defined name used as a
        // function, looked up with the scope of the formula's sheet. Those fall through to the
        // cases below.
        if (!special && !wb_.definedName(c.name, wb_.sheets[at.sheet]->id()))
            return Cause{text, c.name + " is not a known function.", here};
    } else if (!spec->acceptsArgCount(c.args.size())) {
        const auto n = c.args.size();
        return Cause{text,
                     c.name + " received " + std::to_string(n) + " argument" + (n == 1 ? "" : "s") + "; it expects " +
                         spec->signature + ".",
                     here};
    }
    if (c.name == "AVERAGE" && work_ == CellError::div0)
        return Cause{text, "AVERAGE found no numbers to average in its arguments (empty cells and text are ignored).",
                     cellsOf(whole, at)};
    if (c.name == "NA" && work_ == CellError::na)
        return Cause{text, "NA() deliberately returns #N/A to mark a missing value.", here};
    // Lists each argument's formula text beside its current value, for example "MATCH returns #N/A
    // for these arguments: argument 1 (A1) = 7", so the reader can see which one does not fit.
    // Previews are kept short because an argument may be a whole range.
    std::string detail = c.name + " returns " + errorText(work_) + " for these arguments: ";
    for (std::size_t i = 0; i < c.args.size(); ++i) {
        if (i > 0) detail += ", ";
        detail += "argument " + std::to_string(i + 1) + " (" + c.args[i].formulaText() +
                  ") = " + FormulaIntel::preview(evaluate(c.args[i], at), 30);
    }
    return Cause{text, detail + ".", cellsOf(whole, at)};
}

}  // namespace

// Returns nullopt for a sheet index out of range and for a cell that shows no error. Pending work
// is finished before the value is read; otherwise the explanation could be about an error that
// recalculation removes.
std::optional<ErrorExplanation> ErrorExplainer::explain(std::int64_t sheet, CellRef cell) const {
    auto& wb = engine->workbook();
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(wb.sheets.size())) return std::nullopt;
    if (recalculateFirst && engine->hasPendingWork()) engine->recalculate();
    const Value shown = wb.sheets[sheet]->value(cell.row, cell.col);
    if (!shown.isError()) return std::nullopt;
    Walk walk(*engine, maxChain, recalculateFirst);
    // minimal calls itself once per level of nesting, so the walk goes through runDeepResult to
    // cope with deeply nested formulas.
    return DiduzCore::runDeepResult([&] { return walk.build(Loc{sheet, cell}, shown.asError()); });
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when CellError gains a value. Until a case is added, such a value gives an empty string.
std::string ErrorExplainer::meaning(CellError error) {
    switch (error) {
        case CellError::null:
            return "#NULL! \u2014 two ranges that do not intersect were combined with the intersection operator.";
        case CellError::div0: return "#DIV/0! \u2014 a number is divided by zero or by an empty cell.";
        case CellError::value:
            return "#VALUE! \u2014 a value has the wrong type for the operation (for example text where a number is "
                   "needed).";
        case CellError::ref: return "#REF! \u2014 the formula refers to a cell, sheet or table that no longer exists.";
        case CellError::name: return "#NAME? \u2014 the formula uses a function or name that is not recognised.";
        case CellError::num: return "#NUM! \u2014 a calculation produced an invalid or out-of-range number.";
        case CellError::na: return "#N/A \u2014 a value is not available (typically a lookup that found no match).";
        case CellError::spill:
            return "#SPILL! \u2014 the formula returns several values but the cells they need are not empty.";
        case CellError::calc: return "#CALC! \u2014 the calculation engine cannot produce a result for this expression.";
        case CellError::circular: return "#CIRC! \u2014 the formula depends on its own result (circular reference).";
    }
    return {};
}

// Needs a case for the same errors as meaning, since build fills the summary from one and the
// suggestion from the other.
std::string ErrorExplainer::suggestion(CellError error) {
    switch (error) {
        case CellError::null: return "Use a comma (union) or a colon (range) instead of a space between the references.";
        case CellError::div0:
            return "Fill in or correct the denominator, or guard the division: =IF(denominator=0, \"\", "
                   "numerator/denominator).";
        case CellError::value: return "Convert the text to a number (or fix the cell that should contain a number).";
        case CellError::ref:
            return "Re-point the reference to an existing cell, sheet or table, or restore what was deleted.";
        case CellError::name: return "Check the spelling of the function or name, or define the missing name.";
        case CellError::num: return "Check the arguments: they are outside the range the calculation accepts.";
        case CellError::na: return "Check the lookup value and the lookup range, or handle the missing case with IFNA.";
        case CellError::spill: return "Clear the cells in the way of the result, or move the formula.";
        case CellError::calc: return "Simplify the expression; check LAMBDA and array arguments.";
        case CellError::circular:
            return "Break the loop: one of the cells in the cycle must stop referring back to the others.";
    }
    return {};
}

// nlohmann::json finds these functions by argument-dependent lookup, so they must stay in the
// namespace of the types they convert. ordered_json writes the keys in the order given here.
void to_json(nlohmann::ordered_json& j, const ErrorExplanation::Cause& c) {
    j = nlohmann::ordered_json{{"expression", c.expression}, {"detail", c.detail}, {"cells", c.cells}};
}

// at() throws when a key is missing and get() when the type does not match, so a failed read can
// leave the cause partly filled.
void from_json(const nlohmann::ordered_json& j, ErrorExplanation::Cause& c) {
    c.expression = j.at("expression").get<std::string>();
    c.detail = j.at("detail").get<std::string>();
    c.cells = j.at("cells").get<std::vector<std::string>>();
}

void to_json(nlohmann::ordered_json& j, const ErrorExplanation& e) {
    j = nlohmann::ordered_json{{"error", e.error},   {"cell", e.cell},     {"summary", e.summary},
                               {"causes", e.causes}, {"chain", e.chain},   {"originCell", e.originCell},
                               {"suggestion", e.suggestion}};
}

// All seven keys are required, and their names must match those in to_json for an explanation to
// survive a round trip. The nested causes are read through the overload above.
void from_json(const nlohmann::ordered_json& j, ErrorExplanation& e) {
    e.error = j.at("error").get<CellError>();
    e.cell = j.at("cell").get<std::string>();
    e.summary = j.at("summary").get<std::string>();
    e.causes = j.at("causes").get<std::vector<ErrorExplanation::Cause>>();
    e.chain = j.at("chain").get<std::vector<std::string>>();
    e.originCell = j.at("originCell").get<std::string>();
    e.suggestion = j.at("suggestion").get<std::string>();
}

}  // namespace Audit
