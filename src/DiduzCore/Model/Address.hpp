#pragma once

// Cell positions, rectangles of cells and their A1 text.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace DiduzCore {

// The fixed size of the grid.
namespace Limits {
inline constexpr std::int64_t maxRows = 1'048'576;  // valid 0-based rows: 0 ... 1,048,575
inline constexpr std::int64_t maxCols = 16'384;     // valid 0-based columns: 0 ... 16,383 (A ... XFD)
}  // namespace Limits

// One cell position, 0-based. Ordered row-major.
struct CellRef {
    std::int64_t row = 0;
    std::int64_t col = 0;

    constexpr CellRef() = default;
    constexpr CellRef(std::int64_t row, std::int64_t col) : row(row), col(col) {}

    // Exactly one cell reference ("$" markers allowed and dropped), nothing left over.
    static std::optional<CellRef> fromA1(std::string_view text);

    constexpr bool isValid() const {
        return row >= 0 && row < Limits::maxRows && col >= 0 && col < Limits::maxCols;
    }
    // Column letters and 1-based row, upper case, no "$": "B3" for row 2, column 1.
    std::string a1() const;

    friend constexpr bool operator==(const CellRef&, const CellRef&) = default;
    friend constexpr std::strong_ordering operator<=>(const CellRef& a, const CellRef& b) {
        if (auto c = a.row <=> b.row; c != 0) return c;
        return a.col <=> b.col;
    }
    std::size_t hash() const;
};

// An inclusive rectangle; every constructor keeps r0 <= r1 and c0 <= c1.
struct RangeRef {
    std::int64_t r0 = 0;
    std::int64_t c0 = 0;
    std::int64_t r1 = 0;
    std::int64_t c1 = 0;

    constexpr RangeRef() = default;
    // Normalises: the smaller row becomes r0, the smaller column c0.
    constexpr RangeRef(std::int64_t r0, std::int64_t c0, std::int64_t r1, std::int64_t c1)
        : r0(r0 < r1 ? r0 : r1), c0(c0 < c1 ? c0 : c1), r1(r0 < r1 ? r1 : r0), c1(c0 < c1 ? c1 : c0) {}
    constexpr explicit RangeRef(CellRef cell) : r0(cell.row), c0(cell.col), r1(cell.row), c1(cell.col) {}
    constexpr RangeRef(CellRef a, CellRef b) : RangeRef(a.row, a.col, b.row, b.col) {}
    // Stores the four numbers as given, without normalising (as reading JSON does).
    static constexpr RangeRef raw(std::int64_t r0, std::int64_t c0, std::int64_t r1, std::int64_t c1) {
        RangeRef r;
        r.r0 = r0;
        r.c0 = c0;
        r.r1 = r1;
        r.c1 = c1;
        return r;
    }

    // A1 range text: "A1", "A1:B2", "A:C" or "1:4" ("$" removed); nothing for anything else.
    static std::optional<RangeRef> fromA1(std::string_view text);

    constexpr std::int64_t rows() const { return r1 - r0 + 1; }
    constexpr std::int64_t cols() const { return c1 - c0 + 1; }
    constexpr std::int64_t count() const { return rows() * cols(); }
    constexpr CellRef topLeft() const { return {r0, c0}; }
    constexpr CellRef bottomRight() const { return {r1, c1}; }
    constexpr bool isSingleCell() const { return r0 == r1 && c0 == c1; }
    constexpr bool isWholeColumns() const { return r0 == 0 && r1 == Limits::maxRows - 1; }
    constexpr bool isWholeRows() const { return c0 == 0 && c1 == Limits::maxCols - 1; }
    constexpr bool contains(std::int64_t row, std::int64_t col) const {
        return r0 <= row && row <= r1 && c0 <= col && col <= c1;
    }
    constexpr bool contains(CellRef cell) const { return contains(cell.row, cell.col); }
    constexpr bool contains(const RangeRef& o) const {
        return o.r0 >= r0 && o.c0 >= c0 && o.r1 <= r1 && o.c1 <= c1;
    }
    constexpr bool intersects(const RangeRef& o) const {
        return o.r1 >= r0 && o.c1 >= c0 && r1 >= o.r0 && c1 >= o.c0;
    }
    std::optional<RangeRef> intersection(const RangeRef& o) const;
    // The smallest range containing both.
    RangeRef unionWith(const RangeRef& o) const;
    // Moved by the offsets, normalised, not clipped to the grid.
    RangeRef offset(std::int64_t rows, std::int64_t cols) const;
    std::string a1() const;

    friend constexpr bool operator==(const RangeRef&, const RangeRef&) = default;
    std::size_t hash() const;
};

// A rectangle on one sheet: the sheet's 0-based position and the range.
struct AreaRef {
    std::int64_t sheet = 0;
    RangeRef range;

    constexpr AreaRef() = default;
    constexpr AreaRef(std::int64_t sheet, RangeRef range) : sheet(sheet), range(range) {}

    friend constexpr bool operator==(const AreaRef&, const AreaRef&) = default;
    std::size_t hash() const;
};

// A1 text conversions.
namespace A1 {
// Bijective base-26 letters of column + 1; the empty text for a negative column; not limited to the grid.
std::string columnName(std::int64_t col);
// The 0-based column of one to three letters (either case) up to "XFD"; nothing otherwise.
std::optional<std::int64_t> columnIndex(std::string_view letters);

struct ParsedCell {
    std::int64_t row = 0;  // 0-based
    std::int64_t col = 0;  // 0-based
    bool absRow = false;
    bool absCol = false;
    std::string_view rest;  // the unread remainder of the input
};
// Reads one cell reference at the start of the text.
std::optional<ParsedCell> parseCell(std::string_view text);
}  // namespace A1

// JSON forms: {"row":..,"col":..} and {"r0":..,"c0":..,"r1":..,"c1":..}; reading does not normalise.
void to_json(nlohmann::json& j, const CellRef& c);
void from_json(const nlohmann::json& j, CellRef& c);
void to_json(nlohmann::ordered_json& j, const CellRef& c);
void from_json(const nlohmann::ordered_json& j, CellRef& c);
void to_json(nlohmann::json& j, const RangeRef& r);
void from_json(const nlohmann::json& j, RangeRef& r);
void to_json(nlohmann::ordered_json& j, const RangeRef& r);
void from_json(const nlohmann::ordered_json& j, RangeRef& r);

}  // namespace DiduzCore

template <>
struct std::hash<DiduzCore::CellRef> {
    std::size_t operator()(const DiduzCore::CellRef& v) const { return v.hash(); }
};
template <>
struct std::hash<DiduzCore::RangeRef> {
    std::size_t operator()(const DiduzCore::RangeRef& v) const { return v.hash(); }
};
template <>
struct std::hash<DiduzCore::AreaRef> {
    std::size_t operator()(const DiduzCore::AreaRef& v) const { return v.hash(); }
};
