// Function calls: the special forms, registry functions with argument coercion and array lifting, and
// lambdas.

#include <algorithm>
#include <utility>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Engine/Operators.hpp"
#include "DiduzCore/Formula/LambdaParameter.hpp"
#include "DiduzCore/Model/DefinedNameLookup.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCore {

namespace {

// Restores a saved binding map (and a depth counter) when the scope ends, also when it ends by a failure.
class EnvGuard {
  public:
    // Saves a copy of the bindings (LET extends them).
    explicit EnvGuard(EvalContext::Env& env) : env_(env), saved_(env), counter_(nullptr) {}
    // Saves the bindings and replaces them by `replacement` (a lambda call starts from its captured map),
    // raising the counter for the guard's lifetime.
    EnvGuard(EvalContext::Env& env, const EvalContext::Env& replacement, std::int64_t* counter)
        : env_(env), saved_(std::move(env)), counter_(counter) {
        // The caller's bindings already sit in saved_, so the body sees the captured names and not
        // those of whoever calls the lambda.
        env_ = replacement;
        if (counter_) ++*counter_;
    }
    // Runs on each way out of the scope, so an early error return or an exception leaves neither
    // foreign bindings nor a raised depth behind.
    ~EnvGuard() {
        env_ = std::move(saved_);
        if (counter_) --*counter_;
    }
    // A copy would restore the bindings and lower the counter a second time.
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

  private:
    EvalContext::Env& env_;
    EvalContext::Env saved_;
    // Null for LET, which doesn't count towards the nesting depth.
    std::int64_t* counter_;
};

// Gives the form under which names are stored as binding keys. Plain ASCII is raised here, so
// "rate1" becomes "RATE1"; a single byte of 0x80 or above sends the whole name through the Unicode
// conversion instead.
std::string upperName(std::string_view name) {
    bool ascii = true;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (!ascii) return Platform::toUpper(name);
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// A plain name node without a sheet qualifier: its name.
const std::string* plainName(const Expr& e) {
    // The returned pointer refers into the expression node and is valid as long as that node is;
    // null means another kind of node or a sheet-qualified name.
    const auto* n = e.getIf<Expr::Name>();
    if (!n || n->sheet) return nullptr;
    return &n->name;
}

// Compares identity, not content: another lambda without parameters and with a missing body is not
// the marker.
bool isFalseMarker(const Value& v) {
    return v.isLambda() && v.lambdaValue().get() == EvalContext::falseMarker().get();
}

Value blankAsZero(const Value& v) {
    return v.isBlank() ? Value::num(0) : v;
}

}  // namespace

// The marker is recognised by its address, so there must be one instance for all evaluations; the
// function-local static is built once, on first use.
const std::shared_ptr<const LambdaValue>& EvalContext::falseMarker() {
    static const std::shared_ptr<const LambdaValue> marker =
        LambdaValue::make({}, Expr::missing(), LambdaValue::Captured{});
    return marker;
}

// ---------------------------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------------------------

EvalResult EvalContext::evalCall(const std::string& name, const std::vector<Expr>& args) {
    // Special forms come first, before bindings of the same name.
    switch (name.size()) {
        // Grouping by length means a name is compared with few candidates. A new special form must
        // stand under the case for its own length, or it will not be found.
        case 2:
            if (name == "IF") return evalIf(args);
            break;
        case 3:
            if (name == "IFS") return evalIfs(args);
            if (name == "LET") return evalLet(args);
            break;
        case 4:
            if (name == "IFNA") return evalIfError(args, true);
            break;
        case 6:
            if (name == "SWITCH") return evalSwitch(args);
            if (name == "CHOOSE") return evalChoose(args);
            if (name == "LAMBDA") return evalLambda(args);
            break;
        case 7:
            if (name == "IFERROR") return evalIfError(args, false);
            break;
        default:
            break;
    }
    // A bound name hides a registry function or defined name of the same spelling. If it is bound
    // to something other than a lambda, the call fails with a value error rather than trying those
    // next.
    if (!env.empty()) {
        if (auto it = env.find(name); it != env.end()) {
            // Copied, because evaluating the arguments may change env: a LET among them ends by
            // putting a saved map back, which would leave a reference into the old map dangling.
            const Operand bound = it->second;
            auto fn = lambda(bound);
            if (!fn) return std::unexpected(CellError::value);
            return callWithArgs(**fn, args);
        }
    }
    if (registry) {
        std::shared_ptr<const FunctionSpec> held;  // without a memo, the spec lives as long as the call
        const FunctionSpec* spec = functionMemo_ ? memoisedFunction(name) : (held = registry->lookup(name)).get();
        if (spec) {
            const auto count = static_cast<std::int64_t>(args.size());
            // The count is checked before any argument is evaluated, so a wrong count causes no
            // cell reads.
            if (count < spec->minArgs || count > spec->maxArgs) return std::unexpected(CellError::value);
            std::vector<Operand> ops;
            ops.reserve(args.size());
            // Evaluated from left to right. evalArg hands back an operand even for a failing
            // argument, so it is left to apply to decide whether an error ends the call.
            for (const Expr& a : args) ops.push_back(evalArg(a));
            return apply(*spec, ops);
        }
    }
    // Defined names are the last resort, looked up from the current sheet. Once a name is found, a
    // failure to resolve it or to get a lambda from it is a value error; the name error below is
    // for names that nothing knows.
    if (Sheet* s = sheetAt(sheet); s && findDefinedName(*workbook, name, s->id())) {
        auto target = resolveName(name, std::nullopt);
        if (!target) return std::unexpected(CellError::value);
        auto fn = lambda(*target);
        if (!fn) return std::unexpected(CellError::value);
        return callWithArgs(**fn, args);
    }
    return std::unexpected(CellError::name);
}

// Needs functionMemo_ to exist. A name the registry doesn't know is stored as a null entry, so it
// too is looked up once. The returned pointer is owned by that entry.
const FunctionSpec* EvalContext::memoisedFunction(const std::string& name) {
    if (auto it = functionMemo_->find(name); it != functionMemo_->end()) return it->second.get();
    return functionMemo_->emplace(name, registry->lookup(name)).first->second.get();
}

// Calling it again keeps the entries already gathered.
void EvalContext::memoiseFunctions() {
    if (!functionMemo_) functionMemo_ = std::make_unique<FunctionMemo>();
}

// The arguments are evaluated here, while env still holds the caller's bindings; call() then
// replaces them by the captured ones.
EvalResult EvalContext::callWithArgs(const LambdaValue& fn, const std::vector<Expr>& args) {
    std::vector<Operand> ops;
    ops.reserve(args.size());
    for (const Expr& a : args) ops.push_back(evalArg(a));
    return call(fn, ops);
}

// ---------------------------------------------------------------------------------------------
// Lambdas
// ---------------------------------------------------------------------------------------------

Eval<std::shared_ptr<const LambdaValue>> EvalContext::lambda(const Operand& op) {
    // A lambda can come from a value, a single cell or a one-element array; everything else,
    // including an omitted argument, is a value error.
    if (const Value* v = op.valueIf()) {
        if (v->isLambda()) return v->lambdaValue();
        return std::unexpected(CellError::value);
    }
    const AreaRef* area = op.areaIf();
    if (!area) return std::unexpected(CellError::value);
    // A single cell is read directly, without building an array. An error from the read is
    // replaced by the value error.
    if (area->range.isSingleCell()) {
        auto v = value(area->sheet, area->range.r0, area->range.c0);
        if (!v || !v->isLambda()) return std::unexpected(CellError::value);
        return v->lambdaValue();
    }
    // The count is tested before front() is used, so an empty array is refused as well.
    auto arr = arrayValue(op);
    if (!arr || arr->asArray().count() != 1 || !arr->asArray().items().front().isLambda())
        return std::unexpected(CellError::value);
    return arr->asArray().items().front().lambdaValue();
}

EvalResult EvalContext::call(const LambdaValue& fn, std::span<const Operand> args) {
    const auto& params = fn.params();
    // Too many arguments are an error; too few are accepted and filled in below.
    if (args.size() > params.size()) return std::unexpected(CellError::value);
    // Limits both nesting and the total number of invocations. At a depth of maxLambdaDepth - 1
    // one more call may still enter, which brings the depth to the limit.
    if (lambdaDepth > maxLambdaDepth - 1 || work.lambdaCalls <= 0) return std::unexpected(CellError::num);
    // A formula can spend its whole budget without ever reaching another check (a recursion that keeps
    // to the nesting limit), so every so many invocations the full check runs: the engine's stop
    // request and its progress report reach a long formula too.
    if ((--work.lambdaCalls & 1023) == 0) {
        // Reached when the remaining budget is a multiple of 1024: starting from 3000, the 952nd
        // call leaves 2048 and runs the full check.
        checkCancellation();
    } else {
        pollInterruption();
    }
    // Created after the refusals above, so these leave env and the depth untouched.
    EnvGuard guard(env, fn.captured(), &lambdaDepth);
    // Parameters override captured names of the same spelling. With parameters A and B and one
    // argument, B is bound to the missing operand, which also keeps a captured B from showing
    // through.
    for (std::size_t i = 0; i < params.size(); ++i)
        env.insert_or_assign(params[i], i < args.size() ? args[i] : Operand::missing());
    return evaluate(fn.body());
}

// For callers that hold plain values. A lambda may return a reference, so the result is
// dereferenced before it is handed back.
Eval<Value> EvalContext::callValue(const LambdaValue& fn, std::span<const Value> args) {
    std::vector<Operand> ops;
    ops.reserve(args.size());
    for (const Value& v : args) ops.push_back(Operand::value(v));
    auto r = call(fn, ops);
    if (!r) return std::unexpected(r.error());
    return deref(*r);
}

EvalResult EvalContext::evalLet(const std::vector<Expr>& args) {
    // Name and value pairs plus a final expression make an odd count: LET(x,1,y,x+1,x*y) has five
    // arguments, two pairs and the body.
    if (args.size() < 3 || args.size() % 2 == 0) return std::unexpected(CellError::value);
    EnvGuard guard(env);
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string* name = plainName(args[i]);
        if (!name) return std::unexpected(CellError::name);
        // Evaluated before the name is bound, with the earlier pairs visible. In LET(x,1,x,x+1,x)
        // the second value still reads x as 1, then x is rebound to 2.
        Operand bound = evalArg(args[i + 1]);
        env.insert_or_assign(upperName(*name), std::move(bound));
    }
    return evaluate(args.back());
}

EvalResult EvalContext::evalLambda(const std::vector<Expr>& args) {
    // Also protects the size() - 1 below, which would wrap around for an empty list. A body
    // without parameters is accepted.
    if (args.empty()) return std::unexpected(CellError::value);
    std::vector<std::string> params;
    params.reserve(args.size() - 1);
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        // An optional parameter ([b]) binds as any other: every parameter may be left out of a call, and
        // reads as an omitted argument then (ISOMITTED).
        const std::string* name = lambdaParameter(args[i]);
        if (!name) return std::unexpected(CellError::value);
        params.push_back(upperName(*name));
    }
    // The last argument becomes the body and is not evaluated yet. The current bindings go with
    // it, and call() starts from them. A name that LET is just about to bind isn't among them
    // unless it was bound before.
    return Operand::value(Value::lambda(LambdaValue::make(std::move(params), args.back(), env)));
}

// ---------------------------------------------------------------------------------------------
// Special forms
// ---------------------------------------------------------------------------------------------

Eval<Value> EvalContext::ifCondition(const Expr& cond) {
    // The range operator is excluded because it yields a reference, which takes the general path
    // below. On this path an error arrives as an error value inside a successful result.
    if (cond.is(Expr::Kind::binary) && cond.as<Expr::Binary>().op != BinOp::range) {
        // A comparison or other operator always evaluates to a value operand; no operand needs building.
        return derefCatching(cond);
    }
    auto condOp = evaluate(cond);
    if (!condOp) return std::unexpected(condOp.error());
    return deref(*condOp);
}

Value EvalContext::ifOverArray(const Value& cond, const std::vector<Expr>& args) {
    // Either branch may be needed by some element, so both are evaluated once, before the elements
    // are visited. Callers must have checked that there are two or three arguments.
    const Value thenValue = derefCatching(args[1]);
    const Value elseValue = args.size() == 3 ? derefCatching(args[2]) : Value::boolean(false);
    const Value marker = Value::lambda(falseMarker());
    // Two passes, as a lift combines two operands. For the condition {TRUE;FALSE} with 1 and 2,
    // the first pass gives {1;marker} and the second {1;2}. An error in the condition is no marker
    // and so outlasts the second pass.
    Value stage1 = Operators::liftKeepingErrors(cond, thenValue,
                                                [&marker](const Value& c, const Value& t) -> Eval<Value> {
                                                    if (c.isError()) return c;
                                                    auto truth = c.truth();
                                                    if (!truth) return std::unexpected(truth.error());
                                                    // The marker stands for "take the else value"; a
                                                    // plain FALSE could not be told from a then value
                                                    // that is FALSE.
                                                    return *truth ? blankAsZero(t) : marker;
                                                });
    return Operators::liftKeepingErrors(stage1, elseValue, [](const Value& s, const Value& e) {
        return isFalseMarker(s) ? blankAsZero(e) : s;
    });
}

EvalResult EvalContext::evalIf(const std::vector<Expr>& args) {
    if (args.size() < 2 || args.size() > 3) return std::unexpected(CellError::value);
    const Eval<Value> cond = ifCondition(args[0]);
    if (!cond) return std::unexpected(cond.error());
    if (cond->isArray()) return Operand::value(ifOverArray(*cond, args));

    // With a single condition just the chosen branch is evaluated, so the other one causes no
    // reads and no errors.
    auto truth = cond->truth();
    if (!truth) return std::unexpected(truth.error());
    if (*truth) {
        if (args[1].is(Expr::Kind::missing)) return Operand::value(Value::num(0));
        return evaluate(args[1]);
    }
    // No third argument and an empty one differ: IF(FALSE,1) gives FALSE, while IF(FALSE,1,) gives
    // 0.
    if (args.size() == 2) return Operand::value(Value::boolean(false));
    if (args[2].is(Expr::Kind::missing)) return Operand::value(Value::num(0));
    return evaluate(args[2]);
}

// Must follow the same rules as evalIf, so a change to one belongs in the other. There is no
// separate error channel here: failures are returned as error values.
Value EvalContext::derefIf(const std::vector<Expr>& args) {
    // evalIf followed by deref: the chosen branch goes through derefCatching instead of an operand.
    if (args.size() < 2 || args.size() > 3) return Value::error(CellError::value);
    const Eval<Value> cond = ifCondition(args[0]);
    if (!cond) return Value::error(cond.error());
    if (cond->isArray()) return ifOverArray(*cond, args);

    auto truth = cond->truth();
    if (!truth) return Value::error(truth.error());
    if (*truth) {
        if (args[1].is(Expr::Kind::missing)) return Value::num(0);
        return derefCatching(args[1]);
    }
    if (args.size() == 2) return Value::boolean(false);
    if (args[2].is(Expr::Kind::missing)) return Value::num(0);
    return derefCatching(args[2]);
}

EvalResult EvalContext::evalIfError(const std::vector<Expr>& args, bool naOnly) {
    if (args.size() != 2) return std::unexpected(CellError::value);
    auto replaceable = [naOnly](const Value& v) {
        return v.isError() && (!naOnly || v.asError() == CellError::na);
    };
    // Kept as an operand besides its value, so that a reference can be passed on as a reference at
    // the end.
    Operand first = evalArg(args[0]);
    Value v;
    if (auto d = deref(first)) {
        v = std::move(*d);
    } else {
        // A failed dereference is turned into an error value, so both forms of error go through
        // the same test.
        v = Value::error(d.error());
    }
    if (v.isError()) {
        if (!replaceable(v)) return Operand::value(v);
        return evalArg(args[1]);
    }
    if (v.isArray()) {
        const auto& items = v.asArray().items();
        // The fallback is left unevaluated when no element needs it.
        if (std::none_of(items.begin(), items.end(), replaceable)) return Operand::value(v);
        const Value fallback = derefCatching(args[1]);
        // Replaces element by element: {1;#N/A} with the fallback 0 becomes {1;0}. With naOnly,
        // other errors stay in place.
        return Operand::value(Operators::liftKeepingErrors(
            v, fallback, [&replaceable](const Value& x, const Value& f) { return replaceable(x) ? f : x; }));
    }
    if (first.isRef()) return first;
    return Operand::value(std::move(v));
}

EvalResult EvalContext::evalIfs(const std::vector<Expr>& args) {
    if (args.size() < 2 || args.size() % 2 != 0) return std::unexpected(CellError::value);
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        auto op = evaluate(args[i]);
        if (!op) return op;
        auto cond = coerceToValue(*op);
        if (!cond) return std::unexpected(cond.error());
        // An array condition is reduced to one value here; unlike IF, this form doesn't work
        // element by element.
        auto truth = cond->scalar().truth();
        if (!truth) return std::unexpected(truth.error());
        // Later pairs are not evaluated once a condition holds.
        if (*truth) return evaluate(args[i + 1]);
    }
    return std::unexpected(CellError::na);
}

EvalResult EvalContext::evalSwitch(const std::vector<Expr>& args) {
    if (args.size() < 3) return std::unexpected(CellError::value);
    auto subjectOp = evaluate(args[0]);
    if (!subjectOp) return subjectOp;
    auto subjectValue = deref(*subjectOp);
    if (!subjectValue) return std::unexpected(subjectValue.error());
    const Value subject = subjectValue->scalar();
    if (subject.isError()) return std::unexpected(subject.asError());
    // Six arguments, as in SWITCH(x,1,"a",2,"b","c"), give 5 / 2 = 2 pairs, and the remainder of 1
    // marks the last argument as the default.
    const std::size_t pairs = (args.size() - 1) / 2;
    for (std::size_t p = 0; p < pairs; ++p) {
        auto op = evaluate(args[1 + 2 * p]);
        if (!op) return op;
        auto c = coerceToValue(*op);
        if (!c) return std::unexpected(c.error());
        const Value item = c->scalar();
        // An item that is an error value is passed over as not matching, whereas a failure to
        // evaluate or coerce an item ends the call.
        if (!item.isError() && compareValues(subject, item) == 0) return evaluate(args[2 + 2 * p]);
    }
    if ((args.size() - 1) % 2 == 1) return evaluate(args.back());
    return std::unexpected(CellError::na);
}

EvalResult EvalContext::evalChoose(const std::vector<Expr>& args) {
    if (args.size() < 2) return std::unexpected(CellError::value);
    auto indexOp = evaluate(args[0]);
    if (!indexOp) return indexOp;
    auto index = deref(*indexOp);
    if (!index) return std::unexpected(index.error());
    const auto choices = static_cast<std::int64_t>(args.size() - 1);

    if (!index->isArray()) {
        auto n = index->integer();
        if (!n) return std::unexpected(n.error());
        // Tested before the conversion to an unsigned index. The choices start at args[1], so the
        // one-based number serves as the index directly.
        if (*n < 1 || *n > choices) return std::unexpected(CellError::value);
        return evaluate(args[static_cast<std::size_t>(*n)]);
    }

    // With an array of indices each choice may be picked, so all are evaluated once beforehand. A
    // failing choice is kept as an error value and matters just where it is picked.
    std::vector<Value> values;
    values.reserve(static_cast<std::size_t>(choices));
    for (std::size_t i = 1; i < args.size(); ++i) {
        Operand op = evalArg(args[i]);
        auto v = coerceToValue(op);
        Value item = v ? std::move(*v) : Value::error(v.error());
        if (item.isArray() && item.asArray().count() == 1) item = item.asArray().items().front();
        values.push_back(std::move(item));
    }
    return Operand::value(Operators::lift1(*index, [&values, choices](const Value& e) -> Eval<Value> {
        auto n = e.integer();
        if (!n) return std::unexpected(n.error());
        if (*n < 1 || *n > choices) return std::unexpected(CellError::value);
        // This list leaves out the index argument, hence n - 1: index 2 reads values[1].
        return values[static_cast<std::size_t>(*n - 1)].scalar();
    }));
}

// ---------------------------------------------------------------------------------------------
// Registry functions
// ---------------------------------------------------------------------------------------------

EvalResult EvalContext::apply(const FunctionSpec& spec, std::span<const Operand> args) {
    // Arguments are first coerced by parameter kind. If no array remains, the function runs once;
    // otherwise it runs once per element of the common shape and the results form an array.
    std::vector<Operand> prepared;
    prepared.reserve(args.size());
    // Array arguments of the scalar kinds, as (argument index) pairs.
    std::vector<std::size_t> lifted;
    std::int64_t rows = 0, cols = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const ParamKind kind = spec.paramKind(i);
        const Operand& arg = args[i];
        // Passed on uncoerced, so the function itself sees a reference or an omitted argument.
        if (kind == ParamKind::any || arg.isMissing()) {
            prepared.push_back(arg);
            continue;
        }
        auto v = coerceToValue(arg);
        Value item = v ? std::move(*v) : Value::error(v.error());
        // The first error in a scalar parameter, in argument order, is the result and the function
        // doesn't run. Other kinds hand the error to the function.
        if (item.isError() && kind == ParamKind::scalar) return Operand::value(item);
        if (item.isArray()) {
            lifted.push_back(i);
            // Each dimension takes the largest extent: a 3 by 1 and a 1 by 2 array give a 3 by 2
            // result.
            rows = std::max(rows, item.asArray().rows());
            cols = std::max(cols, item.asArray().cols());
        }
        prepared.push_back(Operand::value(std::move(item)));
    }
    if (lifted.empty()) return spec.impl(*this, prepared);
    // A stretched shape beyond what a reference may materialise is refused instead of exhausting memory.
    if (rows * cols > maxMaterializedCells) return Operand::value(Value::error(CellError::calc));

    // Element-wise call: one position per element of the stretched shape.
    std::vector<Operand> position = prepared;
    // Filled row by row. The position counter advances in the loop header, so the early continues
    // below keep it in step with i and j.
    std::vector<Value> items(static_cast<std::size_t>(rows * cols));
    std::int64_t visited = 0;
    for (std::int64_t i = 0; i < rows; ++i) {
        for (std::int64_t j = 0; j < cols; ++j, ++visited) {
            if (visited > 0 && visited % 1024 == 0) checkCancellation();
            std::optional<Value> scalarError;
            for (std::size_t k : lifted) {
                // Read from prepared, which must stay unchanged; position is overwritten for the
                // lifted arguments at each element. valueIf() can't be null, as lifted arguments
                // were stored as values.
                const Value& element = Operators::stretched(prepared[k].valueIf()->asArray(), i, j);
                if (element.isError() && spec.paramKind(k) == ParamKind::scalar && !scalarError)
                    scalarError = element;
                position[k] = Operand::value(element);
            }
            Value& out = items[static_cast<std::size_t>(visited)];
            // An error in a scalar parameter affects this element alone; the function is not run
            // for it.
            if (scalarError) {
                out = *scalarError;
                continue;
            }
            auto r = spec.impl(*this, position);
            if (!r) {
                out = Value::error(r.error());
                continue;
            }
            // Each position holds one value, so an array result is reduced and a reference is
            // read. A result that is neither a value nor an area stays blank.
            Eval<Value> reduced = Value();
            if (const Value* v = r->valueIf()) {
                reduced = v->scalar();
            } else if (const AreaRef* area = r->areaIf()) {
                if (area->range.isSingleCell()) {
                    reduced = value(area->sheet, area->range.r0, area->range.c0);
                } else if (auto arr = arrayValue(*r)) {
                    reduced = arr->scalar();
                } else {
                    reduced = std::unexpected(arr.error());
                }
            }
            out = reduced ? std::move(*reduced) : Value::error(reduced.error());
        }
    }
    return Operand::value(Value::array(ArrayValue(rows, cols, std::move(items))));
}

}  // namespace DiduzCore
