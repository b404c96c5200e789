#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/SheetMeta.hpp"
#include "DiduzCore/Model/Table.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace DiduzCore {

/// A sheet's contents as a plain value: copying it gives an independent record
/// (the cell store shares its unchanged storage with the copy), which is what
/// whole-sheet undo snapshots hold.
struct SheetData {
    std::string name;
    CellStore cells;
    SheetMeta meta;

    SheetData() = default;
    explicit SheetData(std::string name_) : name(std::move(name_)) {}
};

/// A sheet: a stable id and its data. Owned by its workbook and shared by
/// reference with the engine, views and commands; identity is the sheet.
class Sheet {
  public:
    Sheet(int64_t id, std::string name) : id_(id), data(std::move(name)) {}

    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;

    /// Stable id, unique within the workbook; never changes.
    int64_t id() const { return id_; }

  private:
    int64_t id_;

  public:
    /// The contents, readable and replaceable as a whole.
    SheetData data;

    std::string& name() { return data.name; }
    const std::string& name() const { return data.name; }
    CellStore& cells() { return data.cells; }
    const CellStore& cells() const { return data.cells; }
    SheetMeta& meta() { return data.meta; }
    const SheetMeta& meta() const { return data.meta; }

    /// The stored cell, or absent.
    std::optional<Cell> cell(int64_t row, int64_t col) const { return data.cells.cell(row, col); }
    /// The value formulas and views read: a formula's cached value, else the stored value; blank
    /// where no cell is stored. The engine publishes cached values under its value lock: readers on
    /// other threads read them under that lock.
    Value value(int64_t row, int64_t col) const;
    /// The effective style id: the cell's own style when not 0, else the row
    /// style (even 0), else the column style, else 0.
    int32_t styleID(int64_t row, int64_t col) const;
    /// Displayed width in points: 0 when hidden, else the explicit or the default
    /// width.
    double colWidth(int64_t col) const;
    /// Displayed height in points: 0 when hidden or filtered, else the explicit
    /// or default height.
    double rowHeight(int64_t row) const;
    /// The first merged area containing the cell.
    std::optional<RangeRef> merge(int64_t row, int64_t col) const;
    /// The first table whose range (header and totals included) contains the
    /// cell.
    std::optional<TableDef> table(int64_t row, int64_t col) const;
    /// The first table whose name matches ignoring case (Unicode case folding).
    std::optional<TableDef> table(std::string_view name) const;
    /// Position in meta().tables of the first table whose name matches, or
    /// absent.
    std::optional<size_t> tableIndex(std::string_view name) const;
};

using SheetPtr = std::shared_ptr<Sheet>;

}  // namespace DiduzCore
