/*
 * Wraps the functions of a registry so that each call is charged to the budget of the current
 * thread. A BudgetScope installs that budget, and every wrapped call then counts a step, refuses
 * oversized references, runs a precheck that predicts the result's size from the arguments, calls
 * the original function and charges what came back. The guard functions registered beside them do
 * their own charging for work that happens between function calls. A shared cache keeps one
 * guarded registry for each source registry.
 */
#include "DiduzIntelligence/EvaluationGuards.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

namespace DiduzIntelligence {

using DiduzCore::EvalContext;
using DiduzCore::Operand;
using DiduzCore::Value;
using Args = std::span<const Operand>;
using Failure = EvaluationBudget::Failure;

namespace {

// Set only by BudgetScope. Being thread local, it lets evaluations on different threads use the
// same guarded registry, each with its own budget.
thread_local EvaluationBudget* tBudget = nullptr;

// The thread's budget; a guarded function called outside a guarded evaluation refuses to run.
EvaluationBudget& budgetHere() {
    if (!tBudget) throw BudgetExceeded();
    return *tBudget;
}

constexpr std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();

// The effective range of a reference operand to an existing sheet, or none.
std::optional<DiduzCore::RangeRef> liveRange(const Operand& op, EvalContext& context) {
    const DiduzCore::AreaRef* area = op.areaIf();
    // Range checks on the sheet index come before effectiveRange, and an operand that fails them
    // is treated by the callers as having no range.
    if (!area || !context.workbook) return std::nullopt;
    if (area->sheet < 0 || area->sheet >= static_cast<std::int64_t>(context.workbook->sheets.size())) return std::nullopt;
    return context.effectiveRange(*area);
}

std::int64_t positiveProduct(std::int64_t r, std::int64_t c) { return (r <= 0 || c <= 0) ? 0 : saturatingMul(r, c); }

// The count reading of a number: none stays none, NaN is none, huge or infinite reads as the largest
// integer, anything else truncates.
std::optional<std::int64_t> countReading(std::optional<double> x) {
    if (!x || std::isnan(*x)) return std::nullopt;
    // Converting a double outside the integer's range is undefined, so large magnitudes are
    // replaced first. Negative ones also become the largest integer, which makes the size checks
    // refuse them.
    if (std::isinf(*x) || std::fabs(*x) >= 1e15) return maxInt;
    return static_cast<std::int64_t>(*x);
}

std::optional<std::int64_t> numberArg(Args args, std::size_t i, EvalContext& c) {
    return countReading(OperandShape::number(args, i, c));
}

// UTF-8 length of argument i when it is a text; 24 otherwise.
std::int64_t textLength(Args args, std::size_t i, EvalContext& c) {
    if (i >= args.size() || args[i].isMissing()) return 24;
    auto v = c.scalar(args[i]);
    if (!v || !v->isText()) return 24;
    return static_cast<std::int64_t>(v->textView().size());
}

// Checks a predicted size before the function allocates anything, and charges nothing:
// chargeResult does that once the result exists. A missing row count reads as 1, and without a
// column count the rows alone are the size.
void grid(EvaluationBudget& b, std::optional<std::int64_t> r, std::optional<std::int64_t> c) {
    const std::int64_t rows = r.value_or(1);
    std::int64_t n = 0;
    if (!c) n = rows < 0 ? 0 : rows;
    else n = positiveProduct(rows, *c);
    const auto& l = b.limits();
    // A single cell passes even when the total is used up, as in produce. With 1,500,000 cells
    // charged against the default total of 2,000,000, a prediction of 500,000 passes and 500,001
    // is refused.
    if (n > l.maxCells || (n >= 2 && n > l.maxTotalCells - b.cells())) b.refuse(Failure::cells);
}

std::int64_t shapeRows(Args a, std::size_t i, EvalContext& c) { return i < a.size() ? OperandShape::of(a[i], c).first : 1; }
std::int64_t shapeCols(Args a, std::size_t i, EvalContext& c) { return i < a.size() ? OperandShape::of(a[i], c).second : 1; }

void textTotal(EvaluationBudget& b, std::int64_t total) {
    if (total > b.limits().maxCharacters) b.refuse(Failure::text);
}

// One entry for each function whose result or number of lambda calls can be far larger than its
// arguments. A function without an entry is still charged after it has run.
std::unordered_map<std::string, EvaluationGuards::Precheck> buildPrechecks() {
    std::unordered_map<std::string, EvaluationGuards::Precheck> t;
    const auto sequence = [](EvaluationBudget& b, EvalContext& c, Args a) { grid(b, numberArg(a, 0, c), numberArg(a, 1, c)); };
    t["SEQUENCE"] = sequence;
    t["RANDARRAY"] = sequence;
    t["MAKEARRAY"] = [](EvaluationBudget& b, EvalContext& c, Args a) {
        const auto r = numberArg(a, 0, c), k = numberArg(a, 1, c);
        grid(b, r, k);
        const std::int64_t rows = r.value_or(1);
        // Announced after the grid check, so the calls count as expected and not as direct ones.
        // For 200 rows and 300 columns that is 60,000 calls.
        b.expect(k ? positiveProduct(rows, *k) : std::max<std::int64_t>(rows, 0));
    };
    t["MAP"] = [](EvaluationBudget& b, EvalContext& c, Args a) {
        std::int64_t n = 0;
        // The last argument is the lambda and is left out; the largest of the arrays sets the
        // number of calls.
        for (std::size_t i = 0; i + 1 < a.size(); ++i) n = std::max(n, OperandShape::cells(a[i], c));
        b.expect(n);
    };
    const auto reduce = [](EvaluationBudget& b, EvalContext& c, Args a) {
        // The array is the second argument, after the initial value, and each of its cells means
        // one call.
        b.expect(a.size() < 2 ? 0 : OperandShape::cells(a[1], c));
    };
    t["REDUCE"] = reduce;
    t["SCAN"] = reduce;
    t["BYROW"] = [](EvaluationBudget& b, EvalContext& c, Args a) { b.expect(shapeRows(a, 0, c)); };
    t["BYCOL"] = [](EvaluationBudget& b, EvalContext& c, Args a) { b.expect(shapeCols(a, 0, c)); };
    // The one argument serves as both sides: 1,000 gives exactly the default limit of 1,000,000
    // cells, and 1,001 gives 1,002,001 and is refused.
    t["MUNIT"] = [](EvaluationBudget& b, EvalContext& c, Args a) { grid(b, numberArg(a, 0, c), numberArg(a, 0, c)); };
    t["EXPAND"] = [](EvaluationBudget& b, EvalContext& c, Args a) {
        std::int64_t rows = shapeRows(a, 0, c), cols = shapeCols(a, 0, c);
        // An omitted size keeps the dimension of the array itself.
        if (auto r = numberArg(a, 1, c)) rows = *r;
        if (auto k = numberArg(a, 2, c)) cols = *k;
        grid(b, rows, cols);
    };
    t["HSTACK"] = [](EvaluationBudget& b, EvalContext& c, Args a) {
        std::optional<std::int64_t> rows;
        std::int64_t cols = 0;
        for (const Operand& op : a) {
            const auto [r, k] = OperandShape::of(op, c);
            // The first operand sets the start value and later ones can only raise it, so the
            // result is as tall as the tallest operand while the widths add up.
            rows = std::max(rows.value_or(r), r);
            cols = saturatingAdd(cols, k);
        }
        grid(b, rows, cols);
    };
    t["VSTACK"] = [](EvaluationBudget& b, EvalContext& c, Args a) {
        std::optional<std::int64_t> cols;
        std::int64_t rows = 0;
        for (const Operand& op : a) {
            const auto [r, k] = OperandShape::of(op, c);
            cols = std::max(cols.value_or(k), k);
            rows = saturatingAdd(rows, r);
        }
        grid(b, rows, cols);
    };
    const auto pickedCells = [](EvalContext& c, Args a) {
        std::int64_t n = 0;
        // Each index argument may itself be an array, and every cell in it picks one row or
        // column. Repeated picks count again, since the result repeats them.
        for (std::size_t i = 1; i < a.size(); ++i) n = saturatingAdd(n, std::min<std::int64_t>(OperandShape::cells(a[i], c), std::int64_t{1} << 40));
        return n;
    };
    t["CHOOSECOLS"] = [pickedCells](EvaluationBudget& b, EvalContext& c, Args a) { grid(b, shapeRows(a, 0, c), pickedCells(c, a)); };
    t["CHOOSEROWS"] = [pickedCells](EvaluationBudget& b, EvalContext& c, Args a) { grid(b, pickedCells(c, a), shapeCols(a, 0, c)); };
    t["MMULT"] = [](EvaluationBudget& b, EvalContext& c, Args a) { grid(b, shapeRows(a, 0, c), shapeCols(a, 1, c)); };
    // Only the wrap count is checked here, as a single column of that many cells.
    const auto wrap = [](EvaluationBudget& b, EvalContext& c, Args a) { grid(b, numberArg(a, 1, c), 1); };
    t["WRAPROWS"] = wrap;
    t["WRAPCOLS"] = wrap;
    t["TEXTSPLIT"] = [](EvaluationBudget& b, EvalContext& c, Args a) {
        // An estimate from the text's length alone, used for both directions: 1,998 bytes give
        // 1,000 by 1,000 and pass the default limit, while 2,000 bytes give 1,001 by 1,001 and are
        // refused.
        const std::int64_t n = textLength(a, 0, c);
        grid(b, n / 2 + 1, n / 2 + 1);
    };
    t["REPT"] = [](EvaluationBudget& b, EvalContext& c, Args a) {
        const std::int64_t n = textLength(a, 0, c);
        const std::optional<double> times = OperandShape::number(a, 1, c);
        std::int64_t total = 0;
        // An unreadable repeat count is taken as one copy. Infinite or huge counts are caught
        // before the cast, and an empty text stays at zero however often it is repeated.
        if (!times || std::isnan(*times)) total = n;
        else if (std::isinf(*times) || std::fabs(*times) >= 1e15) total = n > 0 ? maxInt : 0;
        else {
            const auto k = static_cast<std::int64_t>(*times);
            // A text of 5 bytes repeated 1,000,000 times gives 5,000,000, over the default of
            // 4,000,000, and is refused before the text is built.
            total = (k > 0 && n > 0) ? saturatingMul(n, k) : 0;
        }
        textTotal(b, total);
    };
    const auto substitute = [](EvaluationBudget& b, EvalContext& c, Args a) {
        // Assumes a replacement at every position of the text. With 1,999 bytes each for text and
        // replacement the estimate is 2,000 times 2,000, exactly the default limit, and one byte
        // more in either is refused.
        textTotal(b, saturatingMul(textLength(a, 0, c) + 1, textLength(a, 2, c) + 1));
    };
    t["SUBSTITUTE"] = substitute;
    t["REGEXREPLACE"] = substitute;
    t["BASE"] = [](EvaluationBudget& b, EvalContext& c, Args a) {
        if (a.size() < 3 || a[2].isMissing()) return;
        // The third argument is the minimum length, to which the result is padded with zeros, so
        // it can set the size of the text alone.
        textTotal(b, numberArg(a, 2, c).value_or(0));
    };
    return t;
}

// Charges a function's result: texts by their length, arrays by their cells (and, for text functions, the
// length of their texts).
void chargeResult(EvaluationBudget& b, const Operand& result, bool isText) {
    const Value* v = result.valueIf();
    // A result that is a reference holds no value and costs nothing here; its size is checked when
    // it is passed on to a function that takes references.
    if (!v) return;
    if (v->isText()) {
        b.chargeCharacters(static_cast<std::int64_t>(v->textView().size()));
    } else if (const auto* arr = v->arrayValue()) {
        b.produce(arr->count());
        if (isText) {
            std::int64_t total = 0;
            for (const Value& item : arr->items())
                if (item.isText()) total = saturatingAdd(total, static_cast<std::int64_t>(item.textView().size()));
            // Summed first and charged once, so the limit sees the whole array of texts.
            if (total >= 1) b.chargeCharacters(total);
        }
    }
}

// Looks at the effective range and not at the written one, and applies to each argument
// separately, so several large references may pass together.
void refuseHugeReferences(EvaluationBudget& b, EvalContext& c, Args args) {
    for (const Operand& op : args) {
        if (auto r = liveRange(op, c)) {
            if (positiveProduct(r->r1 - r->r0 + 1, r->c1 - r->c0 + 1) > b.limits().maxReferenceCells) b.refuse(Failure::reference);
        }
    }
}

// Widest text of a concatenation operand: a text's length, an array's longest text item, 0 otherwise.
std::int64_t concatWidth(const Operand& op) {
    const Value* v = op.valueIf();
    if (!v) return 0;
    if (v->isText()) return static_cast<std::int64_t>(v->textView().size());
    std::int64_t w = 0;
    if (const auto* arr = v->arrayValue())
        for (const Value& item : arr->items())
            if (item.isText()) w = std::max(w, static_cast<std::int64_t>(item.textView().size()));
    return w;
}

bool isNumber(const Operand& op, double x) {
    const Value* v = op.valueIf();
    return v && v->isNumber() && v->asNumber() == x;
}

// These functions are called from inside the formula, and charge the thread's budget themselves
// because they are not wrapped like the others.
void registerGuards(DiduzCore::FunctionRegistry& reg) {
    using DiduzCore::FunctionCategory;
    using DiduzCore::ParamKind;
    reg.raw(GuardNames::data, {1, 255}, FunctionCategory::information, {ParamKind::any}, "", "", false,
            [](EvalContext& c, Args a) -> std::expected<Operand, DiduzCore::CellError> {
                EvaluationBudget& b = budgetHere();
                b.step();
                std::int64_t rows = 1, cols = 1;
                for (std::size_t i = 1; i < a.size(); ++i) {
                    const auto [r, k] = OperandShape::of(a[i], c);
                    if (positiveProduct(r, k) > b.limits().maxCells) b.refuse(Failure::cells);
                    // Operands of different shapes combine to the larger size in each direction: a
                    // column of 1,000 and a row of 500 give 500,000 cells, although together they
                    // hold only 1,500.
                    rows = std::max(rows, r);
                    cols = std::max(cols, k);
                }
                const std::int64_t total = saturatingMul(rows, cols);
                b.produce(total);
                // A first argument of 1 means that the operands are joined as text, so characters
                // are charged as well as cells.
                if (!a.empty() && isNumber(a[0], 1)) {
                    std::int64_t width = 0;
                    for (std::size_t i = 1; i < a.size(); ++i) width = saturatingAdd(width, concatWidth(a[i]));
                    // Uses the widest text of each operand for every cell, an upper bound. A
                    // single-cell result of up to 64 bytes is free; 10,000 cells with a width of
                    // 30 cost 300,000.
                    if (width > 0 && total > 0 && (total >= 2 || width >= 65)) b.chargeCharacters(saturatingMul(total, width));
                }
                return Operand::value(Value::blank());
            });
    reg.raw(GuardNames::pass, 1, FunctionCategory::information, {ParamKind::any}, "", "", false,
            [](EvalContext& c, Args a) -> std::expected<Operand, DiduzCore::CellError> {
                EvaluationBudget& b = budgetHere();
                b.step();
                // Checks the size and hands the argument on unchanged, so it can stand around an
                // expression without altering its result.
                if (OperandShape::cells(a[0], c) > b.limits().maxCells) b.refuse(Failure::cells);
                return a[0];
            });
    reg.raw(GuardNames::pair, 3, FunctionCategory::information, {ParamKind::any}, "", "", false,
            [](EvalContext& c, Args a) -> std::expected<Operand, DiduzCore::CellError> {
                EvaluationBudget& b = budgetHere();
                const Operand& guard = a[1];
                const Operand& value = a[2];
                // A single value or a one-cell guard cannot enlarge the result, so the value is
                // returned without a charge.
                const bool shaped = (guard.valueIf() && guard.valueIf()->isArray()) || liveRange(guard, c);
                const auto [m, l] = OperandShape::of(guard, c);
                if (!shaped || (m <= 1 && l <= 1)) return value;
                const auto [t, s] = OperandShape::of(value, c);
                if (positiveProduct(t, s) > b.limits().maxCells) b.refuse(Failure::cells);
                // The two shapes combine to the larger size in each direction, as when a condition
                // array is paired with a branch.
                const std::int64_t v = positiveProduct(std::max(m, t), std::max(l, s));
                // With a first argument of 0, a value that reaches beyond the guard in either
                // direction is held to the square root of the cell limit, 1,000 cells by default,
                // instead of the full limit.
                if (isNumber(a[0], 0) && (m < t || l < s)) {
                    const auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(b.limits().maxCells)));
                    if (v > root) b.refuse(Failure::cells);
                }
                b.produce(v);
                return value;
            });
    reg.raw(GuardNames::tick, 0, FunctionCategory::information, {ParamKind::any}, "", "", false,
            [](EvalContext&, Args) -> std::expected<Operand, DiduzCore::CellError> {
                // Counts one lambda invocation and yields a blank; its whole purpose is the
                // charge.
                budgetHere().lambdaCall();
                return Operand::value(Value::blank());
            });
}

}  // namespace

namespace OperandShape {

// Scalars, and references that have no live range, count as one cell, so callers always get a
// usable shape.
std::pair<std::int64_t, std::int64_t> of(const Operand& op, EvalContext& context) {
    if (const Value* v = op.valueIf()) {
        if (const auto* arr = v->arrayValue()) return {arr->rows(), arr->cols()};
        return {1, 1};
    }
    if (auto r = liveRange(op, context)) return {r->r1 - r->r0 + 1, r->c1 - r->c0 + 1};
    return {1, 1};
}

std::int64_t cells(const Operand& op, EvalContext& context) {
    const auto [r, c] = of(op, context);
    return saturatingMul(r, c);
}

// Reads an argument the way the prechecks need it: numbers as they are, texts when they parse,
// TRUE as 1 and FALSE as 0. Missing arguments, failed evaluations and other values give none, and
// each precheck picks its own default for that.
std::optional<double> number(Args args, std::size_t i, EvalContext& context) {
    if (i >= args.size() || args[i].isMissing()) return std::nullopt;
    auto v = context.scalar(args[i]);
    if (!v) return std::nullopt;
    if (v->isNumber()) return v->asNumber();
    if (v->isText()) return Value::parseNumber(v->textView());
    if (v->isBool()) return v->asBool() ? 1.0 : 0.0;
    return std::nullopt;
}

}  // namespace OperandShape

namespace EvaluationGuards {

const std::unordered_map<std::string, Precheck>& prechecks() {
    // Built once on first use; initialisation of a local static is thread-safe, and the table is
    // only read afterwards.
    static const auto table = buildPrechecks();
    return table;
}

// Remembers the budget that was installed before, so scopes can nest and the outer one is back in
// force when the inner one ends, also during an exception. Only the address is kept, so the budget
// must outlive the scope.
BudgetScope::BudgetScope(EvaluationBudget& budget) : previous_(tBudget) { tBudget = &budget; }
BudgetScope::~BudgetScope() { tBudget = previous_; }
EvaluationBudget* BudgetScope::current() { return tBudget; }

std::shared_ptr<DiduzCore::FunctionRegistry> registry(const DiduzCore::FunctionRegistry& source) {
    auto reg = std::make_shared<DiduzCore::FunctionRegistry>();
    const auto& checks = prechecks();
    // Each spec is taken by value, because its implementation is moved into the wrapper and the
    // source registry must stay as it is.
    for (DiduzCore::FunctionSpec spec : source.all()) {
        const bool takesReferences =
            std::find(spec.params.begin(), spec.params.end(), DiduzCore::ParamKind::any) != spec.params.end();
        const bool isText = spec.category == DiduzCore::FunctionCategory::text;
        std::optional<Precheck> precheck;
        if (auto it = checks.find(spec.name); it != checks.end()) precheck = it->second;
        // The order is essential: the checks refuse before the original function can allocate, and
        // the charge needs its finished result. An error result is returned without a charge
        // beyond the step.
        spec.impl = [takesReferences, isText, precheck, impl = std::move(spec.impl)](EvalContext& c, Args args) {
            EvaluationBudget& b = budgetHere();
            b.step();
            if (takesReferences) refuseHugeReferences(b, c, args);
            if (precheck) (*precheck)(b, c, args);
            auto result = impl(c, args);
            if (result) chargeResult(b, *result, isText);
            return result;
        };
        reg->registerSpec(std::move(spec));
    }
    // Added after the loop, so the guards are not wrapped and each call is charged only once.
    registerGuards(*reg);
    return reg;
}

std::shared_ptr<DiduzCore::FunctionRegistry> sharedRegistry(const std::shared_ptr<DiduzCore::FunctionRegistry>& source) {
    struct Entry {
        std::int64_t count;
        std::shared_ptr<DiduzCore::FunctionRegistry> guarded;
    };
    // Never destroyed: a straggling evaluation may still look here while the process exits.
    static auto* lock = new std::mutex;
    // Weak keys let a source registry be freed while it is cached, and ordering by owner keeps the
    // map consistent after a key has expired.
    static auto* cache = new std::map<std::weak_ptr<DiduzCore::FunctionRegistry>, Entry, std::owner_less<>>;
    const std::int64_t count = source->count();
    std::lock_guard guard(*lock);
    // Drops the guarded copies of sources that no longer exist, so the cache does not grow with
    // every registry ever seen.
    std::erase_if(*cache, [](const auto& e) { return e.first.expired(); });
    auto it = cache->find(source);
    // A different count means that functions were registered after the copy was made, so the entry
    // is rebuilt. Callers that hold the old copy keep it alive through their own pointer.
    if (it != cache->end() && it->second.count == count) return it->second.guarded;
    // Built while the lock is held, so two threads asking for the same source cannot both build
    // it; the second waits and finds the entry.
    auto guarded = registry(*source);
    (*cache)[source] = {count, guarded};
    return guarded;
}

}  // namespace EvaluationGuards

}  // namespace DiduzIntelligence
