#pragma once

// What a writer puts into a sheet, laid out before anything is written: the cells with their values and
// the style changes, in order. A plan knows its extent, so a writer refuses one that would leave the grid
// before touching the workbook, and then applies it inside one edit.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace DiduzCore {
class CalcEngine;
}

namespace AnalysisKit {

struct SheetPlan {
    struct Write {
        std::int64_t row, col;
        DiduzCore::Value value;
    };
    struct Style {
        DiduzCore::RangeRef range;
        std::function<void(DiduzCore::CellStyle&)> change;
    };
    std::vector<Write> writes;
    std::vector<Style> styles;
    std::int64_t maxRow = -1, maxCol = -1;  // extent of what is written or styled

    void write(std::int64_t row, std::int64_t col, DiduzCore::Value v);
    void style(const DiduzCore::RangeRef& range, std::function<void(DiduzCore::CellStyle&)> change);
    void append(SheetPlan other);
    bool fitsGrid() const;
    // Writes every value (texts as text values, never parsed) and applies the style changes in order.
    void apply(DiduzCore::CalcEngine& engine, std::int64_t sheet) const;
};

// The styles of written reports.
namespace ReportStyle {
inline constexpr DiduzCore::RGBA accent = DiduzCore::RGBA::hex(0x0891B2);
inline constexpr DiduzCore::RGBA muted = DiduzCore::RGBA::hex(0x7A8098);
inline constexpr DiduzCore::RGBA warning = DiduzCore::RGBA::hex(0xB86A00);
void headerRule(DiduzCore::CellStyle& s);  // bold with a thin bottom border in the accent colour
}  // namespace ReportStyle

}  // namespace AnalysisKit
