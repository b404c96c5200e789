#pragma once

// Text measurement through pango (fontconfig matching, HarfBuzz shaping), the one TextMeasurer
// of the system. Measured and drawn text use the same font map and settings (72 units per inch,
// so one pango point is one chart point; metrics hinting off, so widths do not depend on the
// output scale), which keeps drawn text where the layout measured it.
//
// A measurer is used by one thread at a time (each canvas owns one). Faces are resolved once per
// process per (family, weight, italic) through a font cache behind one lock; repeated
// measurements of a text in a font are answered from the measurer's own cache, which is emptied
// wholesale when it passes 20,000 entries. A font's ascent and descent are asked of pango once per
// thread and font map (pango works them out by shaping a sample text), and drawing layouts share
// one context.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "DiduzCharts/Canvas/ChartCanvas.hpp"

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _cairo cairo_t;

namespace DiduzCharts {

class PangoTextMeasurer final : public TextMeasurer {
  public:
    PangoTextMeasurer();
    ~PangoTextMeasurer() override;
    PangoTextMeasurer(const PangoTextMeasurer&) = delete;
    PangoTextMeasurer& operator=(const PangoTextMeasurer&) = delete;

    // Width of the typeset line (0 for empty text); ascent and descent of the font, whatever the
    // characters. A size of 0 or below is measured at 0.1 points.
    TextMetrics measure(std::string_view text, const ChartFont& font) const override;
    // The font's ascent and descent (as measure gives them) with no width, without laying out a text.
    TextMetrics fontMetrics(const ChartFont& font) const;

    // A single-line layout of the text, ready to draw on `cr` (its transform taken into account).
    // The caller draws it before asking for the next one (they share a context that follows the
    // target's transform) and releases it with g_object_unref.
    PangoLayout* drawingLayout(cairo_t* cr, std::string_view text, const ChartFont& font) const;

    // Makes fontconfig see only the fonts in `directory`, with the families charts ask for
    // (Helvetica Neue, Avenir Next, Times New Roman and any other) mapped onto the Liberation
    // families, so output is the same on every machine. For tests and reproducible exports;
    // affects measurers created afterwards. Returns false when fontconfig refuses the setup.
    static bool pinFonts(const std::string& directory);

    std::size_t cachedCount() const { return cache_.size(); }
    static constexpr std::size_t cacheLimit = 20'000;

  private:
    struct Key {
        std::string text;
        ChartFont font;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    struct FontHash {
        std::size_t operator()(const ChartFont& f) const;
    };

    // A font's description with its vertical metrics, which do not depend on the text.
    struct Face {
        PangoFontDescription* description = nullptr;
        double ascent = 0, descent = 0;
    };
    const Face& face(const ChartFont& font) const;

    PangoFontMap* fontMap_ = nullptr;
    PangoContext* context_ = nullptr;
    mutable PangoContext* drawing_ = nullptr;  // made on the first drawing, updated to each target's transform
    mutable std::unordered_map<ChartFont, Face, FontHash> fonts_;
    mutable std::unordered_map<Key, TextMetrics, KeyHash> cache_;
};

}  // namespace DiduzCharts
