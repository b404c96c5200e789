#pragma once

// The selection of one sheet: the active cell, the anchor of Shift-extension and the selected ranges in
// the order they were added (the last is the one being extended; never empty).

#include <cstdint>
#include <optional>
#include <vector>

#include "DiduzCore/Model/Address.hpp"

namespace DiduzUI {

inline constexpr std::int64_t lastRow = 1'048'575;
inline constexpr std::int64_t lastCol = 16'383;
inline constexpr DiduzCore::RangeRef wholeSheet{0, 0, lastRow, lastCol};

struct SheetSelection {
    DiduzCore::CellRef active{0, 0};
    DiduzCore::CellRef anchor{0, 0};
    std::vector<DiduzCore::RangeRef> ranges{DiduzCore::RangeRef{0, 0, 0, 0}};

    DiduzCore::RangeRef primary() const {
        return ranges.empty() ? DiduzCore::RangeRef{active.row, active.col, active.row, active.col} : ranges.back();
    }
    bool contains(std::int64_t row, std::int64_t col) const {
        for (const auto& r : ranges)
            if (r.r0 <= row && row <= r.r1 && r.c0 <= col && col <= r.c1) return true;
        return false;
    }
    friend bool operator==(const SheetSelection&, const SheetSelection&) = default;
};

enum class MoveDirection : std::uint8_t { up, down, left, right };
inline std::int64_t rowStep(MoveDirection d) { return d == MoveDirection::up ? -1 : d == MoveDirection::down ? 1 : 0; }
inline std::int64_t colStep(MoveDirection d) {
    return d == MoveDirection::left ? -1 : d == MoveDirection::right ? 1 : 0;
}

struct SelectionSummary {
    std::int64_t count = 0;
    std::int64_t numericCount = 0;
    double sum = 0, min = 0, max = 0;
    std::optional<double> average() const {
        return numericCount > 0 ? std::optional<double>(sum / static_cast<double>(numericCount)) : std::nullopt;
    }
    friend bool operator==(const SelectionSummary&, const SelectionSummary&) = default;
};

}  // namespace DiduzUI
