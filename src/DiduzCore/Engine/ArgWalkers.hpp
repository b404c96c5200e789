#pragma once

// Argument walkers: the shared rules by which functions walk their arguments.
//
// forEachNumber is the rule of numeric aggregates: a number typed as an argument counts, a text typed as an
// argument is converted (#VALUE! when it is no number), TRUE/FALSE count as 1/0, an omitted argument counts
// as 0, arrays contribute their number items, references the numbers of their stored cells; the first error
// met ends the walk with that error. forEachValue is the plain walk over every value of one operand.
//
// Both read references straight from the cell store, visiting stored cells only (a whole-column reference
// costs what the column holds), after the engine has brought the area up to date, with the cancellation
// check every 4,096 candidate cells.
//
// Visitors take one number (or value) and return void, bool (false stops the walk without failing) or
// Eval<void> (an error ends the walk with that error). Control failures thrown by a visitor pass through.

#include <algorithm>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/ColumnScan.hpp"

namespace DiduzCore {

namespace WalkDetail {

// The outcome of one visitor call: continue, stop, or fail with a cell error.
enum class Step : std::uint8_t { next, stop, fail };

template <class V, class Arg>
Step visitStep(V& visit, const Arg& arg, CellError& error) {
    using R = std::invoke_result_t<V&, const Arg&>;
    if constexpr (std::is_void_v<R>) {
        visit(arg);
        return Step::next;
    } else if constexpr (std::is_same_v<R, bool>) {
        return visit(arg) ? Step::next : Step::stop;
    } else {
        auto r = visit(arg);
        if (r) return Step::next;
        error = r.error();
        return Step::fail;
    }
}

}  // namespace WalkDetail

// Walks the stored cells of an area: `ref` for a sheet index out of range; the engine's ensureClean on the
// whole area; then every stored cell's value (a formula's current value, else the constant), blank ones
// included, with the cancellation check every 4,096 candidate cells. `visit(const Value&)` returns
// WalkDetail::Step.
template <class Visit>
Eval<void> walkStoredCells(EvalContext& ctx, const AreaRef& area, Visit&& visit) {
    Sheet* sheet = ctx.sheetAt(area.sheet);
    if (!sheet) return std::unexpected(CellError::ref);
    if (EvalHook* h = ctx.hook()) h->ensureClean(area);
    CellError error = CellError::value;
    bool failed = false;
    // Column by column, each read in place chunk by chunk (the order of CellStore::forEach).
    const CellStore& store = sheet->cells();
    const RangeRef& r = area.range;
    if (r.r1 < r.r0 || r.c1 < r.c0) return {};
    const std::int64_t c0 = std::max<std::int64_t>(r.c0, 0);
    const std::int64_t c1 = std::min<std::int64_t>(r.c1, store.maxCol());
    const std::int64_t rowSpan =
        std::min<std::int64_t>(r.r1, Limits::maxRows - 1) - std::max<std::int64_t>(r.r0, 0) + 1;
    std::int64_t reached = 0;
    for (std::int64_t c = c0; c <= c1; ++c) {
        if (!store.hasColumn(c)) continue;
        reached += std::min(store.columnSize(c), rowSpan);
        if (reached >= CellStore::kPollThreshold) {
            ctx.checkCancellation();
            reached = 0;
        }
        const bool completed = ColumnScan::values(
            store, c, r.r0, r.r1, [&ctx] { ctx.checkCancellation(); },
            [&](std::int64_t, const Value& v) -> bool {
                switch (visit(v, error)) {
                    case WalkDetail::Step::next:
                        return true;
                    case WalkDetail::Step::stop:
                        return false;
                    case WalkDetail::Step::fail:
                        failed = true;
                        return false;
                }
                return true;
            });
        if (!completed) break;
    }
    if (failed) return std::unexpected(error);
    return {};
}

// The number walker over a call's argument operands.
template <class OnNumber>
Eval<void> forEachNumber(EvalContext& ctx, std::span<const Operand> args, OnNumber&& onNumber) {
    using WalkDetail::Step;
    CellError error = CellError::value;
    for (const Operand& arg : args) {
        if (arg.isMissing()) {
            switch (WalkDetail::visitStep(onNumber, 0.0, error)) {
                case Step::fail:
                    return std::unexpected(error);
                case Step::stop:
                    return {};
                case Step::next:
                    break;
            }
            continue;
        }
        if (const AreaRef* area = arg.areaIf()) {
            bool stopped = false;
            auto r = walkStoredCells(ctx, *area, [&](const Value& v, CellError& err) -> Step {
                if (v.isNumber()) {
                    Step s = WalkDetail::visitStep(onNumber, v.asNumber(), err);
                    if (s == Step::stop) stopped = true;
                    return s;
                }
                if (v.isError()) {
                    err = v.asError();
                    return Step::fail;
                }
                return Step::next;
            });
            if (!r) return r;
            if (stopped) return {};
            continue;
        }
        const Value& v = *arg.valueIf();
        double x = 0;
        switch (v.kind()) {
            case Value::Kind::number:
                x = v.asNumber();
                break;
            case Value::Kind::text: {
                auto n = Value::parseNumber(v.textView());
                if (!n) return std::unexpected(CellError::value);
                x = *n;
                break;
            }
            case Value::Kind::boolean:
                x = v.asBool() ? 1.0 : 0.0;
                break;
            case Value::Kind::error:
                return std::unexpected(v.asError());
            case Value::Kind::array: {
                for (const Value& item : v.asArray().items()) {
                    if (item.isError()) return std::unexpected(item.asError());
                    if (!item.isNumber()) continue;
                    switch (WalkDetail::visitStep(onNumber, item.asNumber(), error)) {
                        case Step::fail:
                            return std::unexpected(error);
                        case Step::stop:
                            return {};
                        case Step::next:
                            break;
                    }
                }
                continue;
            }
            case Value::Kind::lambda:
            case Value::Kind::blank:
                continue;
        }
        switch (WalkDetail::visitStep(onNumber, x, error)) {
            case Step::fail:
                return std::unexpected(error);
            case Step::stop:
                return {};
            case Step::next:
                break;
        }
    }
    return {};
}

// The value walker over one operand: missing and blank give nothing; an array its non-blank items; any
// other value itself (an error value included); a reference every stored non-blank cell value.
template <class OnValue>
Eval<void> forEachValue(EvalContext& ctx, const Operand& op, OnValue&& onValue) {
    using WalkDetail::Step;
    CellError error = CellError::value;
    if (op.isMissing()) return {};
    if (const AreaRef* area = op.areaIf()) {
        return walkStoredCells(ctx, *area, [&](const Value& v, CellError& err) -> Step {
            if (v.isBlank()) return Step::next;
            return WalkDetail::visitStep(onValue, v, err);
        });
    }
    const Value& v = *op.valueIf();
    if (v.isBlank()) return {};
    if (v.isArray()) {
        for (const Value& item : v.asArray().items()) {
            if (item.isBlank()) continue;
            switch (WalkDetail::visitStep(onValue, item, error)) {
                case Step::fail:
                    return std::unexpected(error);
                case Step::stop:
                    return {};
                case Step::next:
                    break;
            }
        }
        return {};
    }
    if (WalkDetail::visitStep(onValue, v, error) == Step::fail) return std::unexpected(error);
    return {};
}

}  // namespace DiduzCore
