// The compiled form of simple formulas: numbers, booleans, errors, unqualified one-cell references, the
// arithmetic, text and comparison operators, unary minus and plus, percent, parentheses and IF. The steps
// run on a small stack of values and do exactly what derefCatching does on the tree, in the same order
// (cell reads, interruption polls), without visiting the tree's nodes.
//
// A cell read is two steps: the column, what was found the last time (a formula record, a stored value, or
// no cell) and the generation of the store it was found in; then the row and where the cell was found.
// While the store's generation is unchanged, the cell is read from there without a lookup.

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Engine/Operators.hpp"

namespace DiduzCore {

namespace {

enum Op : std::uint8_t {
    pushNumber,
    pushBoolean,
    pushError,
    pushCell,  // col: the column; aux: what was found the last time; row: the generation of the store it
               // was found in (0: not looked up)
    binary,
    negate,
    percent,
    ifTest,  // pops the condition; col: the first step of the else branch; node: IF's arguments
    jump,    // col: the step to go on with
    cellAt,  // after pushCell: col the row; node where the cell was found
};

// What a cell read found the last time (pushCell's aux).
enum Found : std::uint8_t { foundNothing, foundValue, foundFormula };

constexpr int maxStack = 16;

struct Compiler {
    std::vector<FormulaStep>& out;
    int maxDepth = 0;

    void emit(FormulaStep step) { out.push_back(step); }

    // Appends the steps of `e`, which start with `depth` values on the stack and leave one more.
    bool add(const Expr& e, int depth) {
        if (depth + 1 > maxStack) return false;
        if (depth + 1 > maxDepth) maxDepth = depth + 1;
        FormulaStep step;
        switch (e.kind()) {
            case Expr::Kind::number:
                step.op = pushNumber;
                step.arg.number = e.as<Expr::Number>().value;
                emit(step);
                return true;
            case Expr::Kind::boolean:
                step.op = pushBoolean;
                step.aux = e.as<Expr::Bool>().value ? 1 : 0;
                emit(step);
                return true;
            case Expr::Kind::error:
                step.op = pushError;
                step.aux = static_cast<std::uint8_t>(e.as<Expr::Error>().value);
                emit(step);
                return true;
            case Expr::Kind::cell: {
                const auto& node = e.as<Expr::Cell>();
                if (node.sheet || node.addr.row < 0 || node.addr.col < 0 || node.addr.col > INT32_MAX ||
                    node.addr.row > INT32_MAX)
                    return false;
                step.op = pushCell;
                step.aux = foundNothing;
                step.col = static_cast<std::uint32_t>(node.addr.col);
                step.arg.row = 0;
                emit(step);
                FormulaStep at;
                at.op = cellAt;
                at.col = static_cast<std::uint32_t>(node.addr.row);
                at.arg.node = nullptr;
                emit(at);
                return true;
            }
            case Expr::Kind::binary: {
                const auto& node = e.as<Expr::Binary>();
                if (node.op == BinOp::range) return false;
                if (!add(node.lhs, depth) || !add(node.rhs, depth + 1)) return false;
                step.op = binary;
                step.aux = static_cast<std::uint8_t>(node.op);
                emit(step);
                return true;
            }
            case Expr::Kind::unary: {
                const auto& node = e.as<Expr::Unary>();
                if (!add(node.operand, depth)) return false;
                if (node.op == UnaryOp::plus) return true;
                step.op = negate;
                emit(step);
                return true;
            }
            case Expr::Kind::percent:
                if (!add(e.as<Expr::Percent>().operand, depth)) return false;
                step.op = percent;
                emit(step);
                return true;
            case Expr::Kind::paren:
                return add(e.as<Expr::Paren>().operand, depth);
            case Expr::Kind::call: {
                const auto& node = e.as<Expr::Call>();
                if (node.name != "IF") return false;
                const std::vector<Expr>& args = node.args;
                if (args.size() < 2 || args.size() > 3 || args[0].is(Expr::Kind::missing)) return false;
                if (!add(args[0], depth)) return false;
                const std::size_t test = out.size();
                step.op = ifTest;
                step.arg.node = &args;
                emit(step);
                if (!addBranch(args[1], depth)) return false;
                const std::size_t skip = out.size();
                emit(FormulaStep{jump, 0, 0, {}});
                out[test].col = static_cast<std::uint32_t>(out.size());
                if (args.size() == 2) {
                    FormulaStep no;
                    no.op = pushBoolean;
                    no.aux = 0;
                    emit(no);
                } else if (!addBranch(args[2], depth)) {
                    return false;
                }
                out[skip].col = static_cast<std::uint32_t>(out.size());
                return true;
            }
            default:
                return false;
        }
    }

    // A branch of IF: an omitted one counts as 0.
    bool addBranch(const Expr& e, int depth) {
        if (!e.is(Expr::Kind::missing)) return add(e, depth);
        if (depth + 1 > maxStack) return false;
        FormulaStep zero;
        zero.op = pushNumber;
        zero.arg.number = 0;
        emit(zero);
        return true;
    }
};

Eval<Value> negated(const Value& item) {
    auto n = item.num();
    if (!n) return std::unexpected(n.error());
    return Value::num(-*n);
}

Eval<Value> hundredth(const Value& item) {
    auto n = item.num();
    if (!n) return std::unexpected(n.error());
    return Value::num(*n / 100.0);
}

// The value stack of one run; the values still on it are destroyed when a cell read throws.
class ValueStack {
  public:
    ValueStack() = default;
    ValueStack(const ValueStack&) = delete;
    ValueStack& operator=(const ValueStack&) = delete;
    ~ValueStack() {
        for (int i = 0; i < size_; ++i) at(i).~Value();
    }
    void push(Value v) {
        new (&bytes_[static_cast<std::size_t>(size_) * sizeof(Value)]) Value(std::move(v));
        ++size_;
    }
    Value pop() {
        --size_;
        Value& top = at(size_);
        Value v = std::move(top);
        top.~Value();
        return v;
    }
    Value& top() { return at(size_ - 1); }
    Value& belowTop() { return at(size_ - 2); }
    // Removes the top value.
    void drop() {
        --size_;
        at(size_).~Value();
    }

  private:
    Value& at(int i) {
        return *std::launder(reinterpret_cast<Value*>(&bytes_[static_cast<std::size_t>(i) * sizeof(Value)]));
    }
    alignas(Value) unsigned char bytes_[sizeof(Value) * maxStack];
    int size_ = 0;
};

// Where a cell read (the pushCell step at `pc`) finds its cell, looked up again when the store has changed
// since the last time.
struct CellPlace {
    std::uint8_t found;
    const void* node;
};
inline __attribute__((always_inline)) CellPlace cellWhere(FormulaStep* steps, std::size_t pc,
                                                          const CellStore& store) {
    FormulaStep& read = steps[pc];
    FormulaStep& at = steps[pc + 1];
    const std::uint64_t generation = store.generation();
    if (std::bit_cast<std::uint64_t>(read.arg.row) != generation) {
        const CellStore::Found found =
            store.lookup(static_cast<std::int64_t>(at.col), static_cast<std::int64_t>(read.col));
        if (found.formula) {
            read.aux = foundFormula;
            at.arg.node = found.formula;
        } else {
            read.aux = found.value ? foundValue : foundNothing;
            at.arg.node = found.value;
        }
        read.arg.row = std::bit_cast<std::int64_t>(generation);
    }
    return CellPlace{read.aux, at.arg.node};
}

// The result of a run on plain numbers and booleans.
struct NumberRun {
    bool done = false;  // false: an operand or a step needs the general run
    bool isBoolean = false;
    double number = 0;
};

// Runs the steps on numbers and booleans alone, as the general run would on such operands: the cells read
// are numbers (stored or the results of clean formulas), the operators are + - * / and the comparisons on
// two numbers, with finite results and no division by zero. Anything else gives up (the general run then
// starts over: reading cells has no effect but the remembered positions).
inline NumberRun runNumbers(FormulaStep* steps, std::size_t count, const CellStore& store,
                            const EvalContext::HeldResults* held) {
    double numbers[maxStack];
    bool booleans[maxStack];
    int size = 0;
    std::size_t pc = 0;
    NumberRun out;
    while (pc < count) {
        const FormulaStep& s = steps[pc];
        switch (s.op) {
            case pushNumber:
                if (!std::isfinite(s.arg.number)) return out;
                numbers[size] = s.arg.number;
                booleans[size++] = false;
                break;
            case pushBoolean:
                numbers[size] = s.aux != 0 ? 1 : 0;
                booleans[size++] = true;
                break;
            case pushCell: {
                const CellPlace where = cellWhere(steps, pc, store);
                const Value* v;
                if (where.found == foundFormula) {
                    const auto* f = static_cast<const Formula*>(where.node);
                    if (f->loadState() == FormulaState::clean) {
                        v = &f->value;
                    } else if (!held || !(v = held->find(f))) {
                        return out;
                    }
                } else if (where.found == foundValue) {
                    v = static_cast<const Value*>(where.node);
                } else {
                    return out;
                }
                if (!v->isNumber()) return out;
                numbers[size] = v->asNumber();
                booleans[size++] = false;
                pc += 2;
                continue;
            }
            case binary: {
                if (booleans[size - 1] || booleans[size - 2]) return out;
                const double a = numbers[size - 2], b = numbers[size - 1];
                double r;
                bool isBoolean = true;
                switch (static_cast<BinOp>(s.aux)) {
                    case BinOp::add:
                        r = a + b;
                        isBoolean = false;
                        break;
                    case BinOp::sub:
                        r = a - b;
                        isBoolean = false;
                        break;
                    case BinOp::mul:
                        r = a * b;
                        isBoolean = false;
                        break;
                    case BinOp::div:
                        if (b == 0) return out;
                        r = a / b;
                        isBoolean = false;
                        break;
                    case BinOp::eq:
                        r = a == b;
                        break;
                    case BinOp::ne:
                        r = a != b;
                        break;
                    case BinOp::lt:
                        r = a < b;
                        break;
                    case BinOp::le:
                        r = a <= b;
                        break;
                    case BinOp::gt:
                        r = a > b;
                        break;
                    case BinOp::ge:
                        r = a >= b;
                        break;
                    default:
                        return out;
                }
                if (!isBoolean && !std::isfinite(r)) return out;
                --size;
                numbers[size - 1] = r;
                booleans[size - 1] = isBoolean;
                break;
            }
            case negate:
                if (booleans[size - 1]) return out;
                numbers[size - 1] = -numbers[size - 1];
                break;
            case ifTest: {
                // A number or a boolean is its own truth (non-zero is true).
                --size;
                if (numbers[size] == 0) {
                    pc = s.col;
                    continue;
                }
                break;
            }
            case jump:
                pc = s.col;
                continue;
            default:
                return out;
        }
        ++pc;
    }
    out.done = true;
    out.isBoolean = booleans[0];
    out.number = numbers[0];
    return out;
}

}  // namespace

bool EvalContext::compile(const Expr& expr, std::vector<FormulaStep>& out) {
    // The steps are gathered in a buffer the thread keeps and then copied into one allocation of the exact
    // size: growing `out` step by step took four or five allocations per formula, and a full pass compiles
    // every formula of the workbook.
    thread_local std::vector<FormulaStep> steps;
    steps.clear();
    Compiler c{steps};
    const bool covered = c.add(expr, 0);
    std::vector<FormulaStep>(covered ? steps.begin() : steps.end(), steps.end()).swap(out);
    return covered;
}

void EvalContext::compileOnce(Formula& f) {
    std::atomic_ref<std::uint8_t> state(f.codeState);
    std::uint8_t unbuilt = 0;
    if (state.load(std::memory_order_relaxed) != 0 || !state.compare_exchange_strong(unbuilt, 2)) return;
    const bool covered = compile(f.expr(), f.code);
    state.store(covered ? 1 : 2, std::memory_order_release);
}

void EvalContext::prefetchReads(const std::vector<FormulaStep>& code) noexcept {
    const std::size_t count = code.size();
    for (std::size_t pc = 0; pc + 1 < count; ++pc)
        if (code[pc].op == pushCell && code[pc].aux != foundNothing) __builtin_prefetch(code[pc + 1].arg.node);
}

// Two numbers through an arithmetic or comparison operator, as Operators::applyBinary gives it; false
// for the other operators.
inline __attribute__((always_inline)) bool numberBinary(BinOp op, double a, double b, Value& out) {
    switch (op) {
        case BinOp::add:
        case BinOp::sub:
        case BinOp::mul:
        case BinOp::div: {
            auto v = Operators::arithmetic(op, a, b);
            out = v ? std::move(*v) : Value::error(v.error());
            return true;
        }
        case BinOp::eq:
        case BinOp::ne:
        case BinOp::lt:
        case BinOp::le:
        case BinOp::gt:
        case BinOp::ge:
            out = Operators::comparison(op, a < b ? -1 : (a > b ? 1 : 0));
            return true;
        default:
            return false;
    }
}

bool EvalContext::runNumberCode(std::vector<FormulaStep>& code, const CellStore& store, Value& out) {
    if (!cachedCellReads || !numberSteps || interrupt_.interruption || interrupt_.interruptionError())
        return false;
    const NumberRun run = runNumbers(code.data(), code.size(), store, held);
    if (!run.done) return false;
    out = run.isBoolean ? Value::boolean(run.number != 0) : Value::num(run.number);
    return true;
}

Value EvalContext::runCode(std::vector<FormulaStep>& code, bool numbersTried) {
    ValueStack stack;
    FormulaStep* const steps = code.data();
    const std::size_t count = code.size();
    const Sheet* const current = cachedCellReads ? sheetAt(sheet) : nullptr;
    const CellStore* const store = current ? &current->cells() : nullptr;
    if (store && !numbersTried) {
        Value out;
        if (runNumberCode(code, *store, out)) return out;
    }
    std::size_t pc = 0;
    while (pc < count) {
        const FormulaStep& s = steps[pc];
        switch (s.op) {
            case pushNumber:
                stack.push(Value::num(s.arg.number));
                break;
            case pushBoolean:
                stack.push(Value::boolean(s.aux != 0));
                break;
            case pushError:
                stack.push(Value::error(static_cast<CellError>(s.aux)));
                break;
            case pushCell: {
                const auto col = static_cast<std::int64_t>(s.col);
                if (store) {
                    const CellPlace where = cellWhere(steps, pc, *store);
                    if (where.found == foundFormula) {
                        const auto* f = static_cast<const Formula*>(where.node);
                        if (f->loadState() == FormulaState::clean) {
                            stack.push(f->value);
                            pc += 2;
                            continue;
                        }
                        if (const Value* v = held ? held->find(f) : nullptr) {
                            stack.push(*v);
                            pc += 2;
                            continue;
                        }
                    } else {
                        stack.push(where.found == foundValue ? *static_cast<const Value*>(where.node)
                                                             : Value());
                        pc += 2;
                        continue;
                    }
                }
                auto v = value(sheet, static_cast<std::int64_t>(steps[pc + 1].col), col);
                stack.push(v ? std::move(*v) : Value::error(v.error()));
                pc += 2;
                continue;
            }
            case binary: {
                pollInterruption();
                Value& l = stack.belowTop();
                const Value& r = stack.top();
                if (!l.isNumber() || !r.isNumber() ||
                    !numberBinary(static_cast<BinOp>(s.aux), l.asNumber(), r.asNumber(), l))
                    l = Operators::applyBinary(static_cast<BinOp>(s.aux), l, r);
                stack.drop();
                break;
            }
            case negate:
                if (stack.top().isNumber()) {
                    stack.top() = Value::num(-stack.top().asNumber());
                } else {
                    stack.top() = Operators::lift1(stack.top(), negated);
                }
                break;
            case percent:
                stack.top() = Operators::lift1(stack.top(), hundredth);
                break;
            case ifTest: {
                const Value cond = stack.pop();
                const std::size_t elseAt = s.col;
                const std::size_t end = steps[elseAt - 1].col;
                if (cond.isArray()) {
                    stack.push(ifOverArray(cond, *static_cast<const std::vector<Expr>*>(s.arg.node)));
                    pc = end;
                    continue;
                }
                const auto truth = cond.truth();
                if (!truth) {
                    stack.push(Value::error(truth.error()));
                    pc = end;
                    continue;
                }
                if (!*truth) {
                    pc = elseAt;
                    continue;
                }
                break;
            }
            case jump:
                pc = s.col;
                continue;
            default:
                break;
        }
        ++pc;
    }
    return stack.pop();
}

}  // namespace DiduzCore
