/*
 * Fills and reads results held as one array per column. A cell read goes from the DataTable to a
 * DataColumn, which consults the null mask and then picks the array its type uses, so a DataValue
 * is built only at that point. The size of a column follows the same choice by type, and a table
 * built without a row count takes it from there. Row and column indexes are not checked, so
 * callers must keep them in range.
 */
#include "DiduzData/Engine/DataTable.hpp"

#include <algorithm>

namespace DiduzData {

TextArray::TextArray(std::initializer_list<std::string_view> texts) {
    for (std::string_view t : texts) push_back(t);
}

// Reserves for all copies at once, so the loop itself does not reallocate. The text must not view
// this array's own bytes, because the reserve can move them.
void TextArray::append(std::size_t count, std::string_view text) {
    makeRoom(count, count * text.size());
    for (std::size_t i = 0; i < count; ++i) push_back(text);
}

void TextArray::makeRoom(std::size_t entries, std::size_t bytes) {
    // Doubling keeps many small calls from copying the whole buffer each time: with capacity 100,
    // 90 used and 20 wanted, the free 10 are too few and 200 are reserved, not 110.
    if (ends_.capacity() - ends_.size() < entries) ends_.reserve(std::max(ends_.size() + entries, ends_.capacity() * 2));
    if (bytes_.capacity() - bytes_.size() < bytes) bytes_.reserve(std::max(bytes_.size() + bytes, bytes_.capacity() * 2));
}

std::size_t ColumnStorage::size() const noexcept {
    switch (type) {
        case DataType::boolean: return bools.size();
        case DataType::integer:
        case DataType::timestamp:
        case DataType::time: return ints.size();
        case DataType::double_: return doubles.size();
        case DataType::date: return dates.size();
        default: return texts.size();
    }
}

std::size_t DataColumn::nullCount() const noexcept {
    if (!valid) return 0;
    return static_cast<std::size_t>(std::count(valid->begin(), valid->end(), std::uint8_t{0}));
}

DataValue DataColumn::operator[](std::size_t i) const {
    // Must come first: the arrays hold a filler at a masked index, which would otherwise pass for
    // a real value.
    if (isNull(i)) return {};
    const ColumnStorage& s = storage;
    switch (s.type) {
        case DataType::boolean: return DataValue::boolean(s.bools[i] != 0);
        case DataType::integer: return DataValue::integer(s.ints[i]);
        case DataType::double_: return DataValue::real(s.doubles[i]);
        case DataType::decimal: return DataValue::decimal(std::string(s.texts[i]));
        case DataType::string: return DataValue::string(std::string(s.texts[i]));
        case DataType::date: return DataValue::date(s.dates[i]);
        case DataType::timestamp: return DataValue::timestamp(s.ints[i]);
        case DataType::time: return DataValue::time(s.ints[i]);
        case DataType::blob: return DataValue::blob(std::string(s.texts[i]));
    }
    return {};
}

std::optional<double> DataColumn::number(std::size_t i) const noexcept {
    if (isNull(i)) return std::nullopt;
    switch (storage.type) {
        case DataType::boolean: return storage.bools[i] != 0 ? 1.0 : 0.0;
        case DataType::integer: return static_cast<double>(storage.ints[i]);
        case DataType::double_:
        // Decimals keep their approximation in the same array as doubles, so no text is parsed.
        // Integers above, past 2^53 in magnitude, may be rounded.
        case DataType::decimal: return storage.doubles[i];
        default: return std::nullopt;
    }
}

DataTable::DataTable(std::vector<DataColumn> cols, std::optional<std::size_t> rows, bool trunc)
    : columns(std::move(cols)), truncated(trunc) {
    // Reads the member, since cols has already been moved from. A given count wins without being
    // compared with the columns' lengths.
    rowCount = rows ? *rows : (columns.empty() ? 0 : columns.front().count());
}

const DataColumn* DataTable::column(std::string_view name) const noexcept {
    for (const auto& c : columns)
        if (c.name == name) return &c;
    return nullptr;
}

std::optional<std::size_t> DataTable::columnIndex(std::string_view name) const noexcept {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == name) return i;
    return std::nullopt;
}

std::vector<std::string> DataTable::columnNames() const {
    std::vector<std::string> out;
    out.reserve(columns.size());
    for (const auto& c : columns) out.push_back(c.name);
    return out;
}

std::vector<ColumnInfo> DataTable::schema() const {
    std::vector<ColumnInfo> out;
    out.reserve(columns.size());
    for (const auto& c : columns) out.push_back(c.info());
    return out;
}

std::optional<DataValue> DataTable::value(std::size_t row, std::string_view name) const {
    const DataColumn* c = column(name);
    // No value means that there is no such column; a null cell comes back as a DataValue that is
    // null.
    if (!c) return std::nullopt;
    return (*c)[row];
}

std::vector<DataValue> DataTable::row(std::size_t r) const {
    std::vector<DataValue> out;
    out.reserve(columns.size());
    for (const auto& c : columns) out.push_back(c[r]);
    return out;
}

std::vector<std::vector<DataValue>> DataTable::rows() const {
    std::vector<std::vector<DataValue>> out;
    out.reserve(rowCount);
    // The loop runs to rowCount, so each column needs at least that many entries.
    for (std::size_t r = 0; r < rowCount; ++r) out.push_back(row(r));
    return out;
}

std::string_view toString(DatasetKind kind) noexcept { return kind == DatasetKind::view ? "view" : "table"; }

std::optional<DatasetKind> datasetKindFromString(std::string_view name) noexcept {
    if (name == "table") return DatasetKind::table;
    if (name == "view") return DatasetKind::view;
    return std::nullopt;
}

}  // namespace DiduzData
