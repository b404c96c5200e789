#pragma once

// A cell style as an OpenDocument file states it: every field optional, absent meaning inherited from
// the parent style.

#include <cstdint>
#include <optional>
#include <string>

#include "DiduzCore/Model/Style.hpp"

namespace DiduzIO {

struct ODSCellStyle {
    std::optional<std::string> parent;
    std::optional<std::string> dataStyle;
    std::optional<std::string> fontName;
    std::optional<double> fontSize;
    std::optional<bool> bold, italic;
    std::optional<DiduzCore::UnderlineStyle> underline;
    std::optional<bool> strike;
    // Absent: inherit; present and empty: explicitly none.
    std::optional<std::optional<DiduzCore::RGBA>> textColor, fill;
    std::optional<std::optional<DiduzCore::BorderEdge>> left, right, top, bottom;
    std::optional<DiduzCore::HAlign> hAlign;
    std::optional<DiduzCore::VAlign> vAlign;
    std::optional<bool> wrap, shrink;
    std::optional<std::int64_t> rotation, indent;
    std::optional<bool> locked, formulaHidden;
    // Fill alignment (style:repeat-content), which wins over the paragraph's alignment.
    std::optional<bool> repeat;
    // Properties the workbook has no place for, one bit each (see ContentStyles.cpp): `stated` when the
    // style gives the property (a child's value hides its parent's), `dropped` when that value would show.
    std::uint32_t stated = 0, dropped = 0;

    // Writes every present field into the style (parent and data style excepted).
    void apply(DiduzCore::CellStyle& style) const;
};

}  // namespace DiduzIO
