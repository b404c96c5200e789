#pragma once

// Short builders for the values that tables of cases are written in.

#include <string_view>
#include <utility>
#include <vector>

#include "DiduzCore/Model/Value.hpp"

namespace TestSupport {

inline DiduzCore::Value num(double x) {
    return DiduzCore::Value::num(x);
}
inline DiduzCore::Value txt(std::string_view s) {
    return DiduzCore::Value::text(s);
}
inline DiduzCore::Value err(DiduzCore::CellError e) {
    return DiduzCore::Value::error(e);
}
inline DiduzCore::Value boolean(bool b) {
    return DiduzCore::Value::boolean(b);
}
inline DiduzCore::Value blank() {
    return DiduzCore::Value();
}
// One row, one column, or rows of equal length.
inline DiduzCore::Value row(std::vector<DiduzCore::Value> items) {
    return DiduzCore::Value::array(DiduzCore::ArrayValue::fromRow(std::move(items)));
}
inline DiduzCore::Value col(std::vector<DiduzCore::Value> items) {
    return DiduzCore::Value::array(DiduzCore::ArrayValue::fromColumn(std::move(items)));
}
inline DiduzCore::Value grid(const std::vector<std::vector<DiduzCore::Value>>& rows) {
    return DiduzCore::Value::array(DiduzCore::ArrayValue::fromRows(rows));
}

}  // namespace TestSupport
