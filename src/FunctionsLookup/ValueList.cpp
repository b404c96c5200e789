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

std::vector<Value> ValueList::values() const {
    std::vector<Value> out(static_cast<std::size_t>(count_));
    scan([&](std::int64_t i, const Value& v) {
        out[static_cast<std::size_t>(i)] = v;
        return true;
    });
    return out;
}

}  // namespace FunctionsLookup
