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
// one context. A text a layout would only shape into one line is shaped without a layout (which
// would also break it into lines and find its logical attributes), and one in a single font, script
// and direction, all of whose characters its font has, is shaped by HarfBuzz as pango's shaper
// does, without pango's font look-up for each character: the widths are a layout's, to the unit.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DiduzCharts/Canvas/ChartCanvas.hpp"

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _cairo cairo_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;
typedef struct _PangoItem PangoItem;
typedef struct _PangoFont PangoFont;
typedef struct hb_buffer_t hb_buffer_t;
typedef struct _PangoGlyphString PangoGlyphString;

namespace DiduzCharts {

class PangoTextMeasurer final : public TextMeasurer {
    // A run of a line in one font and direction, with its glyphs.
    struct Run {
        PangoItem* item;
        PangoGlyphString* glyphs;
    };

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

    // A single line of text shaped once for drawing on one target at its transform: the width it gives
    // is the width it draws with (at a scale, it may differ from measure()'s by a fraction of a point).
    class Line {
      public:
        Line() = default;
        Line(Line&& other) noexcept;
        Line& operator=(Line&& other) noexcept;
        Line(const Line&) = delete;
        Line& operator=(const Line&) = delete;
        ~Line();
        double width() const { return width_; }
        // Whether the line was laid out by pango (a text with tabs, breaks, several scripts or
        // directions, or characters no font has): such a line is drawn on the thread that made it.
        // Any other is drawn by cairo alone, on any thread once made.
        bool laidOut() const { return layout_ != nullptr; }
        // Draws the line on the target it was shaped for, the left end of its baseline at (x, y), in the
        // target's current source.
        void draw(cairo_t* cr, double x, double y) const;

      private:
        friend class PangoTextMeasurer;
        std::vector<Run> runs_;          // in visual order
        std::vector<cairo_scaled_font_t*> scaled_;  // each run's font, held by its item
        PangoLayout* layout_ = nullptr;  // instead, for a text a layout must lay out
        double width_ = 0;
    };
    // The text shaped for `cr` (its transform taken into account) in the font. Like a drawing layout,
    // it is drawn before the next line or layout is asked for.
    Line line(cairo_t* cr, std::string_view text, const ChartFont& font) const;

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

    // A context that shapes single lines without a layout, with the font and transform it was last
    // set to and the first face of that font.
    struct Shaper {
        PangoContext* context = nullptr;
        PangoFontDescription* base = nullptr;  // the context's own font, which a line's font refines
        std::optional<ChartFont> font;
        struct {
            double xx = 1, xy = 0, yx = 0, yy = 1;
        } matrix;
        PangoFont* primary = nullptr;
    };
    // The single item the itemiser would make of a text its font's first face covers entirely, in
    // one script and direction (without a look-up of the font for each character); null otherwise.
    static PangoItem* oneItem(const Shaper& shaper, std::string_view text);
    // Shapes such an item, as pango would.
    void shapeOne(const PangoItem& item, std::string_view text, PangoGlyphString* glyphs) const;
    // The runs of a text that needs no layout (see the source), shaped in the shaper's context, in
    // visual order; nothing for any other text.
    std::optional<std::vector<Run>> shaped(Shaper& shaper, std::string_view text, const ChartFont& font) const;
    static void release(std::vector<Run>& runs);
    static double width(const std::vector<Run>& runs);

    PangoFontMap* fontMap_ = nullptr;
    PangoContext* context_ = nullptr;
    mutable PangoContext* drawing_ = nullptr;  // made on the first drawing, updated to each target's transform
    mutable Shaper measuring_;  // on context_
    mutable Shaper lines_;      // made on the first line, updated to each target's transform
    mutable hb_buffer_t* buffer_ = nullptr;
    mutable std::unordered_map<ChartFont, Face, FontHash> fonts_;
    mutable std::unordered_map<Key, TextMetrics, KeyHash> cache_;
};

}  // namespace DiduzCharts
