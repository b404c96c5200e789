#pragma once

// The SAX handler of the styles part and the cell styles it yields: one interned CellStyle per
// cell format (cellXfs), the differential formats of conditional formatting, the default font.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCore/Model/ConditionalFormat.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"
#include "DiduzIO/XLSX/ColorResolver.hpp"
#include "DiduzIO/XML/SAX.hpp"

namespace DiduzIO {

/// What the styles part yields to the worksheet reader.
struct XLSXStyles {
    std::vector<std::int32_t> xfToStyle;  // style id of every cellXfs entry
    std::vector<DiduzCore::DiffStyle> dxfs;
    std::optional<std::string> defaultFontName;
    std::optional<double> defaultFontSize;
    std::vector<bool> xfIsDate;  // the entry's number format shows a date, a time or both
};

class StylesReader final : public SAXHandler {
  public:
    /// `meter` may be null; every record kept is charged to it when present.
    explicit StylesReader(ColorResolver colors, LoadMeter* meter = nullptr)
        : colors(std::move(colors)), meter_(meter) {}

    ColorResolver colors;
    bool sawDiagonal = false;
    bool sawGradient = false;
    bool sawPattern = false;
    bool sawVerticalText = false;
    bool sawSuperscript = false;  // a font raised or lowered (vertAlign superscript or subscript)
    bool sawReadingOrder =
        false;  // an alignment with a reading order of its own (left to right or right to left)
    bool sawJustifyLastLine = false;  // an alignment that justifies the last line of distributed text

    void start(std::string_view name, const XMLAttributes& attributes) override;
    void end(std::string_view name) override;
    void text(std::string_view) override {}
    bool wantsText() const override { return false; }

    /// Interns one style per cell format into the workbook's style table.
    XLSXStyles finish(DiduzCore::Workbook& workbook) const;

    /// Records kept for each of these, bounding what a styles part may cost.
    static constexpr std::int64_t bytesPerRecord = 96;

  private:
    enum class Section : std::uint8_t { none, fonts, fills, borders, cellXfs, cellStyleXfs, dxfs, indexedColors };
    struct FontRec {
        std::optional<std::string> name;
        std::optional<double> size;
        bool bold = false, italic = false, strike = false;
        DiduzCore::UnderlineStyle underline = DiduzCore::UnderlineStyle::none;
        std::optional<DiduzCore::RGBA> color;
    };
    struct FillRec {
        std::string pattern = "none";
        std::optional<DiduzCore::RGBA> fg, bg, gradient;
    };
    struct XfRec {
        std::int64_t numFmt = 0, font = 0, fill = 0, border = 0;
        DiduzCore::HAlign hAlign = DiduzCore::HAlign::general;
        DiduzCore::VAlign vAlign = DiduzCore::VAlign::bottom;
        bool wrap = false, shrink = false;
        std::int64_t rotation = 0, indent = 0;
        bool locked = true, hidden = false;
    };
    struct EdgeRec {
        std::string name;
        DiduzCore::BorderStyle style = DiduzCore::BorderStyle::none;
        std::optional<DiduzCore::RGBA> color;
    };

    void charge();
    void startEdge(std::string_view name, const XMLAttributes& a);
    void endEdge(std::string_view name);
    void endFill();

    LoadMeter* meter_;
    Section section_ = Section::none;
    // Elements open inside an extLst: extensions (slicer styles with dxfs of their own) are not read.
    std::int64_t extensionDepth_ = 0;
    std::map<std::int64_t, std::string> numFmts_;
    std::vector<FontRec> fonts_;
    std::vector<std::optional<DiduzCore::RGBA>> fills_;
    std::vector<DiduzCore::Borders> borders_;
    std::vector<XfRec> xfs_;
    std::vector<DiduzCore::DiffStyle> dxfs_;
    std::vector<std::uint32_t> customIndexed_;
    FontRec font_;
    FillRec fill_;
    bool inGradient_ = false;
    DiduzCore::Borders border_;
    std::optional<EdgeRec> edge_;
    XfRec xf_;
    DiduzCore::DiffStyle dxf_;
    bool dxfFontOpen_ = false;
};

}  // namespace DiduzIO
