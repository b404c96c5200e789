#pragma once

// The styles part of a package written from a workbook: one cell format (xf) per style of the style
// table, so that a style id is written unchanged as a cell's "s"; fonts, fills, borders and custom
// number formats deduplicated; differential formats handed out while the worksheets are written.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "DiduzCore/Model/ConditionalFormat.hpp"
#include "DiduzCore/Model/Style.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzIO {

class StylesWriter {
  public:
    explicit StylesWriter(const DiduzCore::Workbook& workbook);

    /// The zero-based id of a differential format; none for an empty one.
    std::optional<std::int64_t> dxfID(const DiduzCore::DiffStyle& style);
    /// The styles part.
    std::string xml();

    struct FontKey {
        std::string name;
        double size = 11;
        bool bold = false, italic = false;
        DiduzCore::UnderlineStyle underline = DiduzCore::UnderlineStyle::none;
        bool strike = false;
        std::optional<DiduzCore::RGBA> color;
        friend bool operator==(const FontKey&, const FontKey&) = default;
    };
    struct FontKeyHash {
        std::size_t operator()(const FontKey& k) const;
    };
    struct DiffHash {
        std::size_t operator()(const DiduzCore::DiffStyle& d) const { return d.hash(); }
    };

    const std::vector<FontKey>& fonts() const { return fonts_; }
    const std::vector<std::string>& customFormats() const { return customFormats_; }

  private:
    std::int64_t numFmtID(const std::string& code);
    std::string renderXf(const DiduzCore::CellStyle& style, std::int64_t numFmt, std::int64_t font,
                         std::int64_t fill, std::int64_t border) const;
    std::string renderDxf(const DiduzCore::DiffStyle& d);

    std::vector<FontKey> fonts_;
    std::unordered_map<FontKey, std::int64_t, FontKeyHash> fontIndex_;
    std::vector<DiduzCore::RGBA> fills_;
    std::unordered_map<DiduzCore::RGBA, std::int64_t> fillIndex_;
    std::vector<DiduzCore::Borders> borders_;
    std::unordered_map<DiduzCore::Borders, std::int64_t> borderIndex_;
    std::vector<std::string> customFormats_;
    std::unordered_map<std::string, std::int64_t> formatIndex_;
    std::vector<std::string> xfs_;
    std::vector<DiduzCore::DiffStyle> dxfs_;
    std::unordered_map<DiduzCore::DiffStyle, std::int64_t, DiffHash> dxfIndex_;
};

}  // namespace DiduzIO
