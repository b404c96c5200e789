#include "FunctionsLookup/ValueList.hpp"

#include <utility>

namespace FunctionsLookup {

using DiduzCore::ArrayValue;
using DiduzCore::Value;

const Value& ValueList::blankValue() {
    static const Value blank;
    return blank;
}

ValueList ValueList::of(std::vector<Value> values) {
    const auto n = static_cast<std::int64_t>(values.size());
    return ofArray(Value::array(ArrayValue::fromColumn(std::move(values))), 0, 1, n);
}

ValueList ValueList::ofArray(Value array, std::int64_t start, std::int64_t stride, std::int64_t count) {
    ValueList list;
    list.holder_ = std::move(array);
    list.count_ = count;
    list.start_ = start;
    list.stride_ = stride;
    if (const ArrayValue* a = list.holder_.arrayValue(); a && count > 0) list.items_ = a->items().data();
    if (!list.items_) list.count_ = count;  // blanks
    return list;
}

ValueList ValueList::blanks(std::int64_t count) {
    ValueList list;
    list.count_ = count;
    return list;
}

ValueList ValueList::column(const DiduzCore::CellStore& store, std::int64_t col, std::int64_t row0,
                            std::int64_t count) {
    ValueList list;
    list.store_ = &store;
    list.fixed_ = col;
    list.first_ = row0;
    list.count_ = count;
    return list;
}

ValueList ValueList::row(const DiduzCore::CellStore& store, std::int64_t row, std::int64_t col0,
                         std::int64_t count) {
    ValueList list;
    list.store_ = &store;
    list.fixed_ = row;
    list.first_ = col0;
    list.alongRow_ = true;
    list.count_ = count;
    return list;
}

namespace {

// Whether a value is the number x, without a branch: the payload is compared as a double whatever the
// case (a non-number's payload bits may compare equal, the case test then rejects it).
inline bool isNumberEqual(const Value& v, double x) {
    return (v.asNumber() == x) & v.isNumber();
}

// The first of n values holding a number equal to x, or n.
std::int64_t firstNumber(const Value* p, std::int64_t n, std::int64_t stride, double x) {
    if (stride == 1) {
        std::int64_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const bool any = isNumberEqual(p[i], x) | isNumberEqual(p[i + 1], x) |
                             isNumberEqual(p[i + 2], x) | isNumberEqual(p[i + 3], x) |
                             isNumberEqual(p[i + 4], x) | isNumberEqual(p[i + 5], x) |
                             isNumberEqual(p[i + 6], x) | isNumberEqual(p[i + 7], x);
            if (any) break;
        }
        for (; i < n; ++i)
            if (p[i].isNumber() && p[i].asNumber() == x) return i;
        return n;
    }
    for (std::int64_t i = 0; i < n; ++i, p += stride)
        if (p->isNumber() && p->asNumber() == x) return i;
    return n;
}

}  // namespace

std::int64_t ValueList::findNumber(double x) const {
    if (items_) {
        const std::int64_t i = firstNumber(items_ + start_, count_, stride_, x);
        return i < count_ ? i : -1;
    }
    if (!store_ || count_ == 0) return -1;
    if (alongRow_) {
        std::int64_t found = -1;
        scan([&](std::int64_t i, const Value& v) {
            if (v.isNumber() && v.asNumber() == x) {
                found = i;
                return false;
            }
            return true;
        });
        return found;
    }
    std::int64_t found = -1;
    store_->forEachChunk(fixed_, first_, first_ + count_ - 1, [&](const DiduzCore::CellStore::ChunkRun& run) {
        if (!run.formulas && run.full()) {
            const std::int64_t i = firstNumber(run.values + run.slot, run.count, 1, x);
            if (i < run.count) {
                found = run.base + run.lo + i - first_;
                return false;
            }
            return true;
        }
        return DiduzCore::ColumnScan::visitRun(run, [&](std::int64_t row, const Value& v) {
            if (v.isNumber() && v.asNumber() == x) {
                found = row - first_;
                return false;
            }
            return true;
        });
    });
    return found;
}

std::vector<Value> ValueList::values() const {
    std::vector<Value> out(static_cast<std::size_t>(count_));
    scan([&](std::int64_t i, const Value& v) {
        out[static_cast<std::size_t>(i)] = v;
        return true;
    });
    return out;
}

}  // namespace FunctionsLookup
