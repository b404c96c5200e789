#pragma once

// The preview on a template's card: the template's workbook built as the catalogue builds it, and the
// top-left 960 × 600 points of its first sheet painted on white (cell fills, borders, formatted texts and
// the sheet's charts; no grid lines, headings or conditional formats). Stateless: every call builds its
// own workbook (or draws one already built) and may run on any thread; each thread measures and draws with its own font map.

#include <cstdint>
#include <optional>
#include <vector>

#include <unicode/locid.h>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzTemplates/TemplateLibrary.hpp"

namespace DiduzTemplates {

// Premultiplied ARGB32 pixels in native byte order (cairo's and QImage's ARGB32_Premultiplied layout).
struct ThumbnailImage {
    int width = 0, height = 0, stride = 0;
    std::vector<std::uint8_t> pixels;
};

namespace TemplateThumbnail {
// The region of the sheet a template preview shows, in sheet points from the corner of A1.
inline constexpr double regionWidth = 960, regionHeight = 600;

// The preview of a template at size × scale pixels; none for a size without area.
std::optional<ThumbnailImage> image(const WorkbookTemplate& t, const icu::Locale& locale, double width, double height,
                                    double scale);
// The preview of a template already built in the locale (as `image` above draws it).
std::optional<ThumbnailImage> image(const DiduzCore::Workbook& built, const icu::Locale& locale, double width,
                                    double height, double scale);
// The same encoded as PNG.
std::optional<std::vector<std::uint8_t>> pngData(const WorkbookTemplate& t, const icu::Locale& locale, double width,
                                                  double height, double scale);
// The general renderer: sheet `sheet` of the workbook, the region scaled to fit the size.
std::optional<ThumbnailImage> image(const DiduzCore::Workbook& workbook, std::size_t sheet, double width, double height,
                                    double scale, double regionW, double regionH, const icu::Locale& locale);
}  // namespace TemplateThumbnail

}  // namespace DiduzTemplates
