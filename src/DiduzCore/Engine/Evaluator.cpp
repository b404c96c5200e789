/*
 * Walks a formula's expression tree recursively and yields operands, reading cells only when a
 * value is needed. evaluate leaves references unread. deref, scalar, coerceToValue and arrayValue
 * later turn them into values, going through value or the area's cells. Each read first checks the
 * sheet index, then lets the hook bring the cells up to date, and only then looks at the store, so
 * that order must stay. Cell errors travel back as std::unexpected until derefCatching or evalArg
 * turns them into error values, while exceptions thrown by the hook or the cancellation checks
 * pass through uncaught. The current sheet and cell are shared state that unqualified references
 * and implicit intersection depend on.
 */
#include "DiduzCore/Engine/Evaluator.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>

#include "DiduzCore/Engine/Operators.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "Platform/Calendar.hpp"

namespace DiduzCore {

namespace {

// The one-item array used for `missing` and for fully clipped references.
const Value& blankCellArray() {
    // Built once, on first use; the language makes that initialisation safe across threads, and
    // callers share the one blank item.
    static const Value shared = Value::array(ArrayValue::repeating(1, 1, Value()));
    return shared;
}

// Fills the eight bytes piece by piece, since getrandom may deliver fewer than asked; `filled`
// marks where the next call continues.
std::uint64_t secureRandom64() {
    std::uint64_t bits = 0;
    auto* out = reinterpret_cast<unsigned char*>(&bits);
    std::size_t filled = 0;
    while (filled < sizeof bits) {
        ssize_t n = ::getrandom(out + filled, sizeof bits - filled, 0);
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            // A signal interrupted the call before it gave any bytes, so the same request is
            // repeated.
            continue;
        } else {
            // No getrandom: fall back to the library's non-deterministic source.
            std::random_device device;
            // random_device yields 32-bit numbers, so two draws are needed. With hi = 1 and lo = 2
            // the result is 0x100000002; bytes already gathered in `bits` are dropped.
            std::uint64_t hi = device(), lo = device();
            return (hi << 32) ^ lo;
        }
    }
    return bits;
}

}  // namespace

// The workbook must not be null: sheetAt and date1904 dereference it without a check. The context
// starts without a hook, so until setHook is called it reads stored values.
EvalContext::EvalContext(WorkbookPtr workbook_, std::shared_ptr<FunctionRegistry> registry_,
                         std::int64_t sheet_, CellRef cell_, Platform::Instant now_)
    : workbook(std::move(workbook_)),
      registry(std::move(registry_)),
      sheet(sheet_),
      cell(cell_),
      now(now_),
      timeZone(Platform::defaultTimeZoneID()) {}

EvalContext::~EvalContext() = default;

// The raw hook wins over the weak one. The shared_ptr made by lock() ends with the return
// statement, so the returned pointer keeps nothing alive: the engine must be held elsewhere while
// a caller uses it.
EvalHook* EvalContext::hook() const {
    if (hook_) return hook_;
    if (weakHook_.expired()) return nullptr;
    return weakHook_.lock().get();
}

double EvalContext::random() {
    // Keeps 53 bits, as many as a double holds exactly, so the conversion cannot round up to 1.
    // Bits of 2^52 give 0.5, and the largest value, 2^53 - 1, gives 1 - 2^-53.
    const std::uint64_t bits = secureRandom64() & ((std::uint64_t{1} << 53) - 1);
    return static_cast<double>(bits) * 0x1p-53;
}

Sheet* EvalContext::sheetAt(std::int64_t index) const {
    // The negative test has to come before the cast below, which would turn -1 into a huge
    // unsigned index.
    if (index < 0 || index >= static_cast<std::int64_t>(workbook->sheets.size())) return nullptr;
    return workbook->sheets[static_cast<std::size_t>(index)].get();
}

void EvalContext::checkCancellation() {
    // The hook is looked up afresh at each check, so a weakly held engine that has gone is passed
    // on as null.
    interrupt_.checkCancellation(hook());
}

// ---------------------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------------------

Value EvalHook::cleanValue(const Sheet& sheet, std::int64_t sheetIndex, std::int64_t row, std::int64_t col) {
    // Must precede the read, because bringing the cell up to date can change its stored value. If
    // it throws, nothing is read.
    ensureClean(AreaRef(sheetIndex, RangeRef(CellRef(row, col))));
    return sheet.value(row, col);
}

// The parameter `sheet` hides the member of the same name, so the index given is used and not the
// current sheet. The index is checked first, so the hook is not asked about a sheet that does not
// exist.
Eval<Value> EvalContext::value(std::int64_t sheet, std::int64_t row, std::int64_t col) {
    Sheet* s = sheetAt(sheet);
    if (!s) return std::unexpected(CellError::ref);
    if (EvalHook* h = hook()) return h->cleanValue(*s, sheet, row, col);
    return s->value(row, col);
}

Eval<void> EvalContext::ensureCalculated(const AreaRef& area) {
    if (!sheetAt(area.sheet)) return std::unexpected(CellError::ref);
    if (EvalHook* h = hook()) h->ensureClean(area);
    return {};
}

// Clips the two axes independently: whole columns lose unused rows, whole rows lose unused
// columns, and any other range comes back unchanged even if it reaches past the used extent. With
// a last used row of 9, column 2 in full becomes rows 0 to 9 of column 2.
std::optional<RangeRef> EvalContext::effectiveRange(const AreaRef& area) const {
    RangeRef r = area.range;
    const bool wholeColumns = r.r0 == 0 && r.r1 == Limits::maxRows - 1;
    const bool wholeRows = r.c0 == 0 && r.c1 == Limits::maxCols - 1;
    if (!wholeColumns && !wholeRows) return r;
    std::int64_t lastRow = 0, lastCol = 0;
    if (const Sheet* s = sheetAt(area.sheet)) {
        // A negative extent is raised to 0, so a whole column of a sheet without used rows still
        // covers row 0 and reads as one blank cell.
        lastRow = std::max<std::int64_t>(s->cells().maxRow(), 0);
        lastCol = std::max<std::int64_t>(s->cells().maxCol(), 0);
    }
    RangeRef out = RangeRef::raw(r.r0, r.c0, r.r1, r.c1);
    if (wholeColumns) {
        out.r1 = std::min<std::int64_t>(Limits::maxRows - 1, lastRow);
        if (out.r1 < out.r0) return std::nullopt;
    }
    if (wholeRows) {
        out.c1 = std::min<std::int64_t>(Limits::maxCols - 1, lastCol);
        if (out.c1 < out.c0) return std::nullopt;
    }
    return out;
}

Eval<Value> EvalContext::arrayValue(const Operand& op) {
    if (const Value* v = op.valueIf()) {
        if (v->isArray()) return *v;
        return Value::array(ArrayValue::repeating(1, 1, *v));
    }
    const AreaRef* area = op.areaIf();
    // An operand that is neither a value nor an area is the omitted marker.
    if (!area) return blankCellArray();
    Sheet* s = sheetAt(area->sheet);
    if (!s) return std::unexpected(CellError::ref);
    // Runs on the unclipped area and before effectiveRange, so the extent used for clipping
    // already counts whatever this step stored.
    if (EvalHook* h = hook()) h->ensureClean(*area);
    auto clipped = effectiveRange(*area);
    if (!clipped) return blankCellArray();
    const RangeRef r = *clipped;
    // Bounds are inclusive, hence the + 1: rows 4 to 6 make 3. The size test below comes before
    // the allocation and is strict, so 5,000 by 4,000 cells, exactly 20,000,000, still pass.
    const std::int64_t rows = r.r1 - r.r0 + 1;
    const std::int64_t cols = r.c1 - r.c0 + 1;
    if (rows <= 0 || cols <= 0) return blankCellArray();
    // Both factors are bounded by the grid, so the product cannot overflow.
    if (rows * cols > maxMaterializedCells) return std::unexpected(CellError::calc);
    // Starts out all blank, so positions the walk below does not visit need no handling of their
    // own.
    ArrayValue out = ArrayValue::repeating(rows, cols, Value());
    auto& items = out.mutableItems();
    // The first callback lets a long walk be abandoned: if checkCancellation throws, the
    // part-filled array is discarded.
    s->cells().forEach(
        r, [this] { checkCancellation(); },
        [&](std::int64_t row, std::int64_t col, const CellView& view) {
            // Row-major position relative to the range's corner. For a range starting at row 2,
            // column 1 and 3 columns wide, cell (3, 2) lands at 1 * 3 + 1 = 4.
            items[static_cast<std::size_t>((row - r.r0) * cols + (col - r.c0))] = view.computed();
        });
    return Value::array(std::move(out));
}

Eval<ArrayValue> EvalContext::array(const Operand& op) {
    auto v = arrayValue(op);
    if (!v) return std::unexpected(v.error());
    return v->asArray();
}

Eval<Value> EvalContext::deref(const Operand& op) {
    // A value operand is returned untouched, so a 1 by 1 array value stays an array here; only
    // arrays read from a reference are unwrapped below.
    if (const Value* v = op.valueIf()) return *v;
    const AreaRef* area = op.areaIf();
    if (!area) return Value();
    if (area->range.isSingleCell()) return value(area->sheet, area->range.r0, area->range.c0);
    auto arr = arrayValue(op);
    if (!arr) return arr;
    // A larger reference can shrink to one cell by clipping, such as a whole column with only row
    // 0 in use; it then counts as a plain value.
    if (arr->asArray().count() == 1) return arr->asArray().items().front();
    return arr;
}

Eval<Value> EvalContext::scalar(const Operand& op) {
    if (const Value* v = op.valueIf()) return v->scalar();
    const AreaRef* area = op.areaIf();
    if (!area) return Value();
    // Only the top-left cell is brought up to date and read; the rest of the area is not
    // calculated for it.
    return value(area->sheet, area->range.r0, area->range.c0);
}

Eval<Value> EvalContext::coerceToValue(const Operand& op) {
    if (const Value* v = op.valueIf()) return *v;
    const AreaRef* area = op.areaIf();
    if (!area) return Value();
    // Going through value avoids building an array for a single cell.
    if (area->range.isSingleCell()) return value(area->sheet, area->range.r0, area->range.c0);
    auto arr = arrayValue(op);
    if (!arr) return arr;
    if (arr->asArray().count() == 1) return arr->asArray().items().front();
    return arr;
}

Value EvalContext::derefCatching(const Expr& expr) {
    // The commonest nodes of a formula directly, without building an operand: the same steps as evaluate
    // followed by deref.
    switch (expr.kind()) {
        case Expr::Kind::number:
            return Value::num(expr.as<Expr::Number>().value);
        case Expr::Kind::cell: {
            const auto& node = expr.as<Expr::Cell>();
            // A reference that names a sheet needs sheetIndex, so it leaves the switch for the
            // general route below.
            if (node.sheet) break;
            auto v = value(sheet, node.addr.row, node.addr.col);
            if (!v) return Value::error(v.error());
            return std::move(*v);
        }
        case Expr::Kind::binary: {
            const auto& node = expr.as<Expr::Binary>();
            // The range operator needs its operands as references, and dereferencing them here
            // would lose those.
            if (node.op == BinOp::range) break;
            // Both sides are evaluated even when the left one fails, since a failure arrives as an
            // error value; applyBinary is given both.
            Value l = derefCatching(node.lhs);
            Value r = derefCatching(node.rhs);
            pollInterruption();
            return Operators::applyBinary(node.op, l, r);
        }
        case Expr::Kind::unary: {
            // evalUnary's steps on the dereferenced operand.
            const auto& node = expr.as<Expr::Unary>();
            Value v = derefCatching(node.operand);
            // Plus returns its operand without converting it to a number, so text stays text.
            if (node.op == UnaryOp::plus) return v;
            return Operators::lift1(v, [](const Value& item) -> Eval<Value> {
                auto n = item.num();
                if (!n) return std::unexpected(n.error());
                return Value::num(-*n);
            });
        }
        case Expr::Kind::paren:
            return derefCatching(expr.as<Expr::Paren>().operand);
        case Expr::Kind::call: {
            // IF is a special form whatever the bindings say; its chosen branch is dereferenced directly.
            const auto& node = expr.as<Expr::Call>();
            // Only the exact spelling "IF" takes the short way; other calls go through evaluate.
            if (node.name.size() == 2 && node.name == "IF") return derefIf(node.args);
            break;
        }
        default:
            break;
    }
    // General route for the nodes that left the switch. Only cell errors are caught here; control
    // failures thrown as exceptions go on up to the engine.
    auto op = evaluate(expr);
    if (!op) return Value::error(op.error());
    auto v = deref(*op);
    if (!v) return Value::error(v.error());
    return std::move(*v);
}

// Turning the error into an operand lets the remaining arguments still be evaluated and leaves it
// to the callee to deal with the error.
Operand EvalContext::evalArg(const Expr& expr) {
    auto op = evaluate(expr);
    if (!op) return Operand::value(Value::error(op.error()));
    return std::move(*op);
}

// ---------------------------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------------------------

EvalResult EvalContext::evaluate(const Expr& expr) {
    switch (expr.kind()) {
        case Expr::Kind::number:
            return Operand::value(Value::num(expr.as<Expr::Number>().value));
        case Expr::Kind::text:
            return Operand::value(Value::text(expr.as<Expr::Text>().value));
        case Expr::Kind::boolean:
            return Operand::value(Value::boolean(expr.as<Expr::Bool>().value));
        case Expr::Kind::error:
            return Operand::value(Value::error(expr.as<Expr::Error>().value));
        case Expr::Kind::array:
            return evalArrayLiteral(expr.as<Expr::Array>());
        case Expr::Kind::cell: {
            const auto& node = expr.as<Expr::Cell>();
            auto sheet = sheetIndex(node.sheet);
            if (!sheet) return std::unexpected(sheet.error());
            // The cell is not read or calculated yet, so callers that need the position, such as
            // the range and spill operators, still have it.
            return Operand::ref(AreaRef(*sheet, RangeRef(CellRef(node.addr.row, node.addr.col))));
        }
        case Expr::Kind::range: {
            const RangeExpr& range = expr.as<Expr::Range>().range;
            auto sheet = sheetIndex(range.sheet);
            if (!sheet) return std::unexpected(sheet.error());
            return Operand::ref(AreaRef(*sheet, range.rangeRef()));
        }
        case Expr::Kind::name: {
            const auto& node = expr.as<Expr::Name>();
            return resolveName(node.name, node.sheet);
        }
        case Expr::Kind::structured: {
            auto area = resolveStructured(expr.as<Expr::Structured>().ref);
            if (!area) return std::unexpected(area.error());
            return Operand::ref(*area);
        }
        case Expr::Kind::unary: {
            const auto& node = expr.as<Expr::Unary>();
            // The second argument selects evalUnary's operation: 0 keeps the value, 1 negates it,
            // 2 divides it by 100.
            return evalUnary(node.operand, node.op == UnaryOp::plus ? 0 : 1);
        }
        case Expr::Kind::percent:
            return evalUnary(expr.as<Expr::Percent>().operand, 2);
        case Expr::Kind::binary: {
            const auto& node = expr.as<Expr::Binary>();
            if (node.op == BinOp::range) return evalRangeOperator(node);
            Value l = derefCatching(node.lhs);
            Value r = derefCatching(node.rhs);
            // Polled at each binary node, so an installed interruption can stop a long formula
            // that reads few cells.
            pollInterruption();
            return Operand::value(Operators::applyBinary(node.op, l, r));
        }
        case Expr::Kind::call: {
            const auto& node = expr.as<Expr::Call>();
            return evalCall(node.name, node.args);
        }
        case Expr::Kind::invoke:
            return evalInvoke(expr.as<Expr::Invoke>());
        case Expr::Kind::spill:
            return evalSpill(expr.as<Expr::Spill>().operand);
        case Expr::Kind::implicit:
            return evalImplicit(expr.as<Expr::Implicit>().operand);
        case Expr::Kind::paren:
            // Passes the operand on as it is, so a reference in parentheses remains a reference.
            return evaluate(expr.as<Expr::Paren>().operand);
        case Expr::Kind::missing:
            return Operand::missing();
    }
    return std::unexpected(CellError::value);
}

EvalResult EvalContext::evalArrayLiteral(const Expr::Array& node) {
    const std::int64_t rows = static_cast<std::int64_t>(node.rows.size());
    // The first row sets the width: longer rows are cut to it and shorter ones padded. Rows {1, 2}
    // and {3} give the items 1, 2, 3, blank.
    const std::int64_t cols = rows > 0 ? static_cast<std::int64_t>(node.rows.front().size()) : 0;
    std::vector<Value> items;
    items.reserve(static_cast<std::size_t>(rows * cols));
    for (const auto& row : node.rows) {
        for (std::int64_t j = 0; j < cols; ++j) {
            // The parser gives rectangular literals; a short row is filled with blank.
            if (j >= static_cast<std::int64_t>(row.size())) {
                items.emplace_back();
                continue;
            }
            auto op = evaluate(row[static_cast<std::size_t>(j)]);
            // A failed evaluation fails the whole literal, whereas an error constant evaluates to
            // an error value and stays an ordinary item.
            if (!op) return std::unexpected(op.error());
            auto v = coerceToValue(*op);
            if (!v) return std::unexpected(v.error());
            items.push_back(std::move(*v));
        }
    }
    return Operand::value(Value::array(ArrayValue(rows, cols, std::move(items))));
}

EvalResult EvalContext::evalRangeOperator(const Expr::Binary& node) {
    auto left = evaluate(node.lhs);
    if (!left) return left;
    const AreaRef* a = left->areaIf();
    // A left side that is no reference fails before the right side is evaluated.
    if (!a) return std::unexpected(CellError::ref);
    const AreaRef la = *a;
    auto right = evaluate(node.rhs);
    if (!right) return right;
    const AreaRef* b = right->areaIf();
    // Both ends must lie on the same sheet, because an AreaRef carries a single sheet index.
    if (!b || b->sheet != la.sheet) return std::unexpected(CellError::ref);
    return Operand::ref(AreaRef(la.sheet, la.range.unionWith(b->range)));
}

EvalResult EvalContext::evalUnary(const Expr& operand, int which) {
    auto op = evaluate(operand);
    if (!op) return op;
    auto v = deref(*op);
    if (!v) return std::unexpected(v.error());
    if (which == 0) return Operand::value(std::move(*v));
    // Applied to single items by lift1, so an item that is not a number reports its own error.
    // With `which` = 2, 50 becomes 0.5.
    auto f = [which](const Value& item) -> Eval<Value> {
        auto n = item.num();
        if (!n) return std::unexpected(n.error());
        return Value::num(which == 1 ? -*n : *n / 100.0);
    };
    return Operand::value(Operators::lift1(*v, f));
}

EvalResult EvalContext::evalSpill(const Expr& operand) {
    auto op = evaluate(operand);
    if (!op) return op;
    const AreaRef* area = op->areaIf();
    if (!area || !area->range.isSingleCell()) return std::unexpected(CellError::ref);
    const AreaRef anchor = *area;
    // Called to bring the anchor's formula up to date, so that the spill range read below is the
    // current one; the value itself is not used.
    auto v = value(anchor.sheet, anchor.range.r0, anchor.range.c0);
    if (!v) return std::unexpected(v.error());
    Sheet* s = sheetAt(anchor.sheet);
    if (!s) return std::unexpected(CellError::ref);
    auto found = s->cells().find(anchor.range.r0, anchor.range.c0);
    if (!found || !found->formula) return std::unexpected(CellError::ref);
    // A formula without a recorded spill range stands for its own cell alone.
    if (found->formula->spill) return Operand::ref(AreaRef(anchor.sheet, *found->formula->spill));
    return Operand::ref(anchor);
}

EvalResult EvalContext::evalImplicit(const Expr& operand) {
    auto op = evaluate(operand);
    if (!op) return op;
    if (const Value* v = op->valueIf()) return Operand::value(v->scalar());
    const AreaRef* area = op->areaIf();
    if (!area) return op;
    const RangeRef& r = area->range;
    if (r.isSingleCell()) return op;
    // A one-column range meets the formula's row. A formula in row 4 applied to rows 2 to 8 of
    // column 0 gets the cell at row 4, column 0. The area's sheet is kept, so this also works
    // across sheets.
    if (r.c0 == r.c1 && r.r0 <= cell.row && cell.row <= r.r1)
        return Operand::ref(AreaRef(area->sheet, RangeRef(CellRef(cell.row, r.c0))));
    // The same for a one-row range, matched on the formula's column.
    if (r.r0 == r.r1 && r.c0 <= cell.col && cell.col <= r.c1)
        return Operand::ref(AreaRef(area->sheet, RangeRef(CellRef(r.r0, cell.col))));
    // Reached when the formula's cell lies outside the range's span, or when the range has several
    // rows and several columns.
    return std::unexpected(CellError::value);
}

EvalResult EvalContext::evalInvoke(const Expr::Invoke& node) {
    auto callee = evaluate(node.callee);
    if (!callee) return callee;
    // Checked before any argument is evaluated, so a callee that is no lambda costs no argument
    // work. Whatever error the lookup gave is replaced by `value`.
    auto fn = lambda(*callee);
    if (!fn) return std::unexpected(CellError::value);
    std::vector<Operand> args;
    args.reserve(node.args.size());
    for (const Expr& a : node.args) args.push_back(evalArg(a));
    // `fn` owns a share of the lambda for the whole call, so the body stays alive while it runs.
    return call(**fn, args);
}

}  // namespace DiduzCore
