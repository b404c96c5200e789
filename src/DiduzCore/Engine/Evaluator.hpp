#pragma once

// The formula evaluator of one workbook.
//
// An EvalContext turns an expression tree into an Operand (a value, a reference to an area, or the omitted
// marker). Worksheet functions receive the same context and read cells through it (`deref`, `scalar`,
// `array`, `value`, `effectiveRange`, `ensureCalculated`), so every formula and every function reads cells
// through this one object.
//
// Failures come in two kinds:
// - a cell error travels as the error of a std::expected (Eval<T>); fixed catching points turn it into the
//   error value holding that case;
// - control failures (the engine's cancellation, the nesting interrupt, the engine's cycle signal, a failure
//   of `interruption`) are thrown as exceptions and pass through every catching point up to the engine.
//
// The context never recalculates on its own: before it reads a cell it asks its hook (the calculation engine)
// to bring that cell or area up to date. A context without a hook reads stored values as they are.
//
// A context is used by one thread at a time and has no lock of its own.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DiduzCore/Engine/EvalHook.hpp"
#include "DiduzCore/Engine/Interrupt.hpp"
#include "DiduzCore/Engine/LambdaValue.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Engine/WorkBudget.hpp"
#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "Platform/Calendar.hpp"

namespace DiduzCore {

struct DefinedName;

// The result of an evaluation step: the value, or the cell error it failed with.
template <class T>
using Eval = std::expected<T, CellError>;
using EvalResult = Eval<Operand>;

class EvalContext {
  public:
    // The names bound by LET and by lambda parameters (upper-cased name to operand).
    using Env = LambdaValue::Captured;

    // The largest number of cells that `array` turns into an ArrayValue.
    static constexpr std::int64_t maxMaterializedCells = 20'000'000;
    // At most this many lambda invocations nest.
    static constexpr std::int64_t maxLambdaDepth = 400;
    // At most this many defined-name evaluations nest.
    static constexpr std::int64_t maxNameDepth = 64;

    // A context over the workbook, looking functions up in `registry`, with `sheet` as the current sheet
    // index and `cell` as the current cell. The time zone is the process's current one.
    EvalContext(WorkbookPtr workbook, std::shared_ptr<FunctionRegistry> registry, std::int64_t sheet,
                CellRef cell, Platform::Instant now);
    EvalContext(const EvalContext&) = delete;
    EvalContext& operator=(const EvalContext&) = delete;
    ~EvalContext();

    // ---- state (the engine sets sheet, cell, env and depth around each formula it evaluates) ----
    WorkbookPtr workbook;
    std::shared_ptr<FunctionRegistry> registry;
    // Index of the current sheet in the workbook's sheets: the sheet of unqualified references.
    std::int64_t sheet = 0;
    // The cell whose formula is being evaluated (implicit intersection, this-row table references).
    CellRef cell;
    // The instant that the volatile date functions report.
    Platform::Instant now;
    // The zone (ICU/IANA identifier) in which date functions split `now` into calendar fields.
    std::string timeZone;
    // Names bound by LET and by lambda parameters.
    Env env;
    // Nesting depth of formula evaluations started by the engine (the engine compares it with its limit).
    std::int64_t depth = 0;
    // Lambda invocations and defined-name evaluations in progress.
    std::int64_t lambdaDepth = 0;
    std::int64_t nameDepth = 0;
    // The work left to the formula being evaluated. The engine gives each formula it evaluates a fresh
    // budget and gives the outer formula's back afterwards (a precedent evaluated on the way spends its
    // own); a context used without the engine spends one budget until its owner resets it.
    WorkBudget work;

    // The hook, held without ownership. The raw form is for an owner that outlives the context (the engine
    // owns its contexts); the weak form is read at each use and behaves as no hook once the engine is gone.
    void setHook(EvalHook* hook) {
        hook_ = hook;
        weakHook_.reset();
    }
    void setHook(std::weak_ptr<EvalHook> hook) {
        hook_ = nullptr;
        weakHook_ = std::move(hook);
    }
    // The hook, or null.
    EvalHook* hook() const;

    // A cancellation or EvalInterrupt that is unwinding the evaluation; once set every cancellation check
    // fails with it again. The engine empties it when it resets its evaluation stack.
    StoredFailure& unwinding() { return interrupt_.unwinding; }
    // A caller-supplied budget check run by the cancellation checks; it fails by throwing.
    std::function<void()>& interruption() { return interrupt_.interruption; }
    // The first failure that `interruption` reported; sticky.
    const StoredFailure& interruptionError() const { return interrupt_.interruptionError(); }

    // The workbook's 1904 date-system flag, read each time.
    bool date1904() const { return workbook->date1904; }
    // A uniform number in [0, 1) with 53-bit resolution from the system's secure generator.
    double random();

    // ---- evaluation ----
    EvalResult evaluate(const Expr& expr);

    // ---- reading ----
    // A value as it is; missing gives blank; a one-cell reference the cell's value; a larger reference its
    // materialised array, unwrapped to its only item when it has one.
    Eval<Value> deref(const Operand& op);
    // A reference gives its top-left cell's value; missing gives blank; an array its first item.
    Eval<Value> scalar(const Operand& op);
    // The operand as an array: a value operand as a 1 by 1 array unless it is an array; a reference
    // materialised (whole rows and columns clipped to the used extent; `calc` beyond maxMaterializedCells).
    Eval<ArrayValue> array(const Operand& op);
    // As `array`, as a Value holding the array (shares an array value operand's items instead of copying).
    Eval<Value> arrayValue(const Operand& op);
    // The value of one cell: `ref` for a sheet index out of range; otherwise the hook brings the cell up to
    // date and the sheet's value is returned. Row and column are not checked.
    Eval<Value> value(std::int64_t sheet, std::int64_t row, std::int64_t col);
    // For functions that read cells themselves: `ref` for a sheet index out of range, else the hook's
    // ensureClean on the area.
    Eval<void> ensureCalculated(const AreaRef& area);
    // Whole rows and columns clipped to the used part of the sheet; none when nothing is left. The sheet
    // index is not checked.
    std::optional<RangeRef> effectiveRange(const AreaRef& area) const;
    // Evaluates and dereferences; a cell error from either step becomes the error value.
    Value derefCatching(const Expr& expr);
    // The compiled form of an expression (see FormulaStep); false, leaving `out` empty, when the expression
    // has parts the compiled form does not cover.
    static bool compile(const Expr& expr, std::vector<FormulaStep>& out);
    // Builds a record's compiled form when it has none yet, on any thread. The claim is atomic, so that a
    // record met twice (a dirty list may hold a key twice) is never built by two threads at once; a claimed
    // record reads as not compilable (codeState 2) until its form is built. For loops whose threads read no
    // compiled form before all are done.
    static void compileOnce(Formula& f);
    // Asks the processor to fetch what the cell reads of a compiled form found the last time (a formula's
    // record or a stored value), ahead of running it; no effect on the steps.
    static void prefetchReads(const std::vector<FormulaStep>& code) noexcept;
    // Runs a compiled form: the value derefCatching gives for the expression it was compiled from. With
    // `cachedCellReads` the cell reads remember where they found their cell, in the steps themselves.
    // With `numbersTried`, runNumberCode has just been tried on the same steps and failed, so the run on
    // plain numbers is not tried again.
    Value runCode(std::vector<FormulaStep>& code, bool numbersTried = false);
    // runCode's first try alone: the steps run on plain numbers and booleans against `store`, the store of
    // the sheet the formula stands in, under the same conditions as in runCode (`cachedCellReads`,
    // `numberSteps`, no interruption installed or failed). True with runCode's result in `out`; false,
    // `out` untouched, when the general run is needed. Nothing of the context but those is read.
    bool runNumberCode(std::vector<FormulaStep>& code, const CellStore& store, Value& out);
    // Set by a hook that answers cleanValue for a clean formula with its record's value and for any other
    // cell with the stored value (the engine): runCode then reads such cells without asking the hook.
    bool cachedCellReads = false;
    // Results this context computed that are not in their records yet (the parallel phase of a pass keeps
    // a run of results until it stores them together). With `cachedCellReads`, runCode and runNumberCode
    // read a formula whose record is not clean from here when it is among the last few held; any other
    // read of such a formula goes to the hook as before.
    struct HeldResults {
        std::vector<const Formula*> formulas;  // one for each of `values`; null for a result not to be read
        std::vector<Value> values;
        static constexpr std::size_t searched = 8;  // how many of the last results a read looks through
        const Value* find(const Formula* f) const noexcept {
            const std::size_t n = formulas.size(), stop = n > searched ? n - searched : 0;
            for (std::size_t i = n; i > stop; --i)
                if (formulas[i - 1] == f) return &values[i - 1];
            return nullptr;
        }
        void clear() noexcept {
            formulas.clear();
            values.clear();
        }
    };
    const HeldResults* held = nullptr;
    // Whether runCode, with `cachedCellReads`, first tries to run the steps on plain numbers and booleans
    // (giving the same value; any other operand sends it back to the general run). Off only to compare.
    bool numberSteps = true;

    // ---- calls, special forms and lambdas ----
    EvalResult evalCall(const std::string& name, const std::vector<Expr>& args);
    // From now on each function name is looked up in the registry once for the context's life (a context
    // whose evaluations all run while no function is registered: one evaluating formulas on a thread of
    // its own, where the registry's lock, taken for every call, would be contended by every thread).
    void memoiseFunctions();
    // Applies a registry function: coerces arguments by parameter kind and lifts over array arguments.
    EvalResult apply(const FunctionSpec& spec, std::span<const Operand> args);
    // Invokes a lambda with argument operands.
    EvalResult call(const LambdaValue& lambda, std::span<const Operand> args);
    // Invokes a lambda with values and dereferences the result.
    Eval<Value> callValue(const LambdaValue& lambda, std::span<const Value> args);
    // The lambda an operand holds (directly, in a one-cell reference's cell, or as the only item of a larger
    // reference); `value` for anything else.
    Eval<std::shared_ptr<const LambdaValue>> lambda(const Operand& op);
    // The placeholder of element-wise IF; recognised by identity.
    static const std::shared_ptr<const LambdaValue>& falseMarker();

    // ---- names, sheet names and structured references ----
    // The index of the sheet named `name` (ignoring case), or the current sheet when there is no name.
    Eval<std::int64_t> sheetIndex(const std::optional<std::string>& name);
    // A LET or lambda binding, a defined name, or a table's data rows.
    EvalResult resolveName(std::string_view name, const std::optional<std::string>& sheet);
    // The parsed expression of a defined name's formula (cached by formula text); `name` when it does not
    // parse.
    Eval<Expr> parsedName(const DefinedName& definedName);
    // The area a structured reference covers.
    Eval<AreaRef> resolveStructured(const StructuredRef& ref);

    // ---- cancellation ----
    // The full check: the engine's unwinding failure, the engine's stop request, then `interruption`.
    void checkCancellation();
    // The interruption part alone (a no-op when nothing is installed).
    void pollInterruption() {
        if (interrupt_.interruption || interrupt_.interruptionError()) interrupt_.pollInterruption();
    }

    // The sheet at an index, or null when the index is out of range.
    Sheet* sheetAt(std::int64_t index) const;

  private:
    EvalResult evalArrayLiteral(const Expr::Array& node);
    EvalResult evalRangeOperator(const Expr::Binary& node);
    EvalResult evalUnary(const Expr& operand, int which);
    EvalResult evalSpill(const Expr& operand);
    EvalResult evalImplicit(const Expr& operand);
    EvalResult evalInvoke(const Expr::Invoke& node);
    // Evaluates one argument: a cell error becomes an error value operand.
    Operand evalArg(const Expr& expr);
    // A value, a one-cell reference's value or a larger reference's array (one item unwrapped); missing
    // gives blank (argument coercion, IFS conditions).
    Eval<Value> coerceToValue(const Operand& op);

    EvalResult evalIf(const std::vector<Expr>& args);
    // IF's condition, and its result for an array condition (both branches lifted over the array).
    Eval<Value> ifCondition(const Expr& cond);
    Value ifOverArray(const Value& cond, const std::vector<Expr>& args);
    // evalIf followed by deref, a cell error becoming the error value (derefCatching's IF).
    Value derefIf(const std::vector<Expr>& args);
    EvalResult evalIfError(const std::vector<Expr>& args, bool naOnly);
    EvalResult evalIfs(const std::vector<Expr>& args);
    EvalResult evalSwitch(const std::vector<Expr>& args);
    EvalResult evalChoose(const std::vector<Expr>& args);
    EvalResult evalLet(const std::vector<Expr>& args);
    EvalResult evalLambda(const std::vector<Expr>& args);
    EvalResult callWithArgs(const LambdaValue& lambda, const std::vector<Expr>& args);

    // The registry's function of that name through the memo, or null.
    const FunctionSpec* memoisedFunction(const std::string& name);

    EvalHook* hook_ = nullptr;
    std::weak_ptr<EvalHook> weakHook_;
    InterruptionState interrupt_;
    struct SheetIndexEntry {
        std::int64_t index = 0;
        std::string sheetName;  // the sheet's name when the entry was made
    };
    struct NameViewHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, SheetIndexEntry, NameViewHash, std::equal_to<>> sheetIndexCache_;
    std::unordered_map<std::string, Expr> nameCache_;
    using FunctionMemo = std::unordered_map<std::string, std::shared_ptr<const FunctionSpec>>;
    std::unique_ptr<FunctionMemo> functionMemo_;
};

}  // namespace DiduzCore
