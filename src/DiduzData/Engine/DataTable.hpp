#pragma once

// Columnar results: one contiguous array per column and a separate null mask, so that a large result
// costs one allocation per column rather than one per value. Values become DataValue only on demand.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzData/Engine/DataType.hpp"
#include "DiduzData/Engine/DataValue.hpp"

namespace DiduzData {

// The description of one column.
struct ColumnInfo {
    std::string name;
    DataType type = DataType::string;
    std::string declaredType;  // as the engine declares it (VARCHAR, DECIMAL(18,3)), verbatim
    bool nullable = true;
    friend bool operator==(const ColumnInfo&, const ColumnInfo&) = default;
};

// The texts of one column in one byte buffer: entry i is the bytes from the end of entry i - 1 to
// ends[i]. A million short texts then cost two allocations instead of a million 32-byte string objects
// built, moved on every growth and destroyed one by one.
class TextArray {
  public:
    TextArray() = default;
    TextArray(std::initializer_list<std::string_view> texts);

    std::size_t size() const noexcept { return ends_.size(); }
    bool empty() const noexcept { return ends_.empty(); }
    std::string_view operator[](std::size_t i) const noexcept {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return {bytes_.data() + begin, ends_[i] - begin};
    }
    void push_back(std::string_view text) {
        bytes_.append(text);
        ends_.push_back(bytes_.size());
    }
    // `count` copies of one text.
    void append(std::size_t count, std::string_view text);
    // Room for `entries` more entries and `bytes` more bytes, growing geometrically.
    void makeRoom(std::size_t entries, std::size_t bytes);
    void clear() noexcept {
        bytes_.clear();
        ends_.clear();
    }
    friend bool operator==(const TextArray& a, const TextArray& b) noexcept {
        return a.ends_ == b.ends_ && a.bytes_ == b.bytes_;
    }

  private:
    std::string bytes_;
    std::vector<std::size_t> ends_;
};

// The values of one column. Only the arrays of `type` are used:
//   boolean: bools            integer, timestamp, time: ints     double: doubles
//   decimal: texts (exact) and doubles (the same numbers, approximate)
//   string: texts             date: dates (days)                  blob: texts (the bytes)
// Every used array has the column's length.
struct ColumnStorage {
    DataType type = DataType::string;
    std::vector<std::uint8_t> bools;
    std::vector<std::int64_t> ints;
    std::vector<double> doubles;
    TextArray texts;
    std::vector<std::int32_t> dates;

    std::size_t size() const noexcept;
};

struct DataColumn {
    std::string name;
    std::string declaredType;
    ColumnStorage storage;
    // One flag per entry, 0 for a null; absent when no entry is null. A masked entry holds a filler.
    std::optional<std::vector<std::uint8_t>> valid;

    std::size_t count() const noexcept { return storage.size(); }
    std::size_t nullCount() const noexcept;
    bool isNull(std::size_t i) const noexcept { return valid && (*valid)[i] == 0; }
    DataType type() const noexcept { return storage.type; }
    // The entry as a value (null when masked). The index must lie inside the column.
    DataValue operator[](std::size_t i) const;
    // The entry as a number without building a value: booleans 1 or 0, integers, doubles, the
    // approximation of a decimal; nothing for a masked entry and for texts, temporal values and blobs.
    std::optional<double> number(std::size_t i) const noexcept;
    // Name, type, declared type; nullable is always reported.
    ColumnInfo info() const { return {name, type(), declaredType, true}; }
};

struct DataTable {
    std::vector<DataColumn> columns;
    std::size_t rowCount = 0;
    bool truncated = false;  // the producer stopped at a row limit and left rows out

    DataTable() = default;
    // Without a row count, the count of the first column (0 without columns).
    DataTable(std::vector<DataColumn> cols, std::optional<std::size_t> rows, bool truncated = false);

    // The first column of that exact name.
    const DataColumn* column(std::string_view name) const noexcept;
    std::optional<std::size_t> columnIndex(std::string_view name) const noexcept;
    std::vector<std::string> columnNames() const;
    std::vector<ColumnInfo> schema() const;
    DataValue value(std::size_t row, std::size_t column) const { return columns[column][row]; }
    std::optional<DataValue> value(std::size_t row, std::string_view column) const;
    std::vector<DataValue> row(std::size_t r) const;
    // Every row as values: a full copy, meant for small results.
    std::vector<std::vector<DataValue>> rows() const;
};

// The kind of a dataset's relation.
enum class DatasetKind { table, view };
std::string_view toString(DatasetKind kind) noexcept;
std::optional<DatasetKind> datasetKindFromString(std::string_view name) noexcept;

}  // namespace DiduzData
