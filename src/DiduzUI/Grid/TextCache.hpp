#pragma once

// Laid-out text lines for the cell painter, owned by whoever paints (a grid view, a print job, the
// command-line tool's export): no cache is shared between threads or between render contexts. Lines are
// keyed by text, font description, colour and underline, so a line laid out in one frame is found
// again in the next even though every frame builds a new painter. Bounded: past 30,000 lines the cache
// is emptied before the next miss is added.
//
// Measurement does not depend on the surface: layouts are made in a Pango context of their own at 72
// units per inch with unhinted metrics, so a line is as wide on screen, in a PNG and in a PDF.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DiduzUI/Session/Providers.hpp"

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _cairo cairo_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace DiduzUI {

class GlyphAtlas;

// The display texts of numbers by value, format code, character limit and date system, for the one
// display provider the owner pinned (pinning another empties it): every frame formats every visible
// number again, and the format engine costs about ten lookups. The pin holds the provider, so that no
// other provider can come to live at its address while its texts are kept; a provider that is not the
// pinned one is asked directly. Bounded like the line cache.
class DisplayCache {
  public:
    static constexpr std::size_t capacity = 30'000;
    void pin(std::shared_ptr<const CellDisplayProvider> provider);
    // The text stays valid until the next call: a frame asks for it without copying it.
    const CellDisplay& display(const CellDisplayProvider& provider, double number, std::string_view format,
                               std::optional<int> maxChars, bool date1904);
    std::size_t size() const { return entries_.size(); }

  private:
    struct Key {
        std::uint64_t bits;
        std::string format;
        int maxChars;  // -1: none
        bool date1904;
        bool operator==(const Key&) const = default;
    };
    struct KeyView {
        std::uint64_t bits;
        std::string_view format;
        int maxChars;
        bool date1904;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(const KeyView& k) const;
        std::size_t operator()(const Key& k) const { return (*this)(KeyView{k.bits, k.format, k.maxChars, k.date1904}); }
    };
    struct Equal {
        using is_transparent = void;
        static bool same(const KeyView& a, const KeyView& b) {
            return a.bits == b.bits && a.maxChars == b.maxChars && a.date1904 == b.date1904 && a.format == b.format;
        }
        static KeyView view(const Key& k) { return KeyView{k.bits, k.format, k.maxChars, k.date1904}; }
        bool operator()(const Key& a, const Key& b) const { return same(view(a), view(b)); }
        bool operator()(const KeyView& a, const Key& b) const { return same(a, view(b)); }
        bool operator()(const Key& a, const KeyView& b) const { return same(view(a), b); }
    };
    std::shared_ptr<const CellDisplayProvider> pinned_;
    std::unordered_map<Key, CellDisplay, Hash, Equal> entries_;
    CellDisplay unpinned_;  // the last text of a provider that is not the pinned one
};

class TextCache {
  public:
    static constexpr std::size_t capacity = 30'000;

    // Where glyphs of a line stand: on whole units (points), which keeps a screen's text crisp, or exactly
    // where the font's advances put them, for print: at a tenth of full size a point is wider than most
    // letters, and rounding would spread a word's letters a point apart or pile them up.
    enum class GlyphPositions { wholeUnits, exact };

    explicit TextCache(GlyphPositions positions = GlyphPositions::wholeUnits);
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    // One shaped line, kept as cairo glyph runs so that drawing it again is one glyph call per run (no
    // walk over Pango's layout, no width recomputed).
    struct Glyph {
        unsigned long index;
        double x, y;  // from the line's start on its baseline
    };
    struct Cluster {
        int bytes, glyphs;
    };
    struct Run {
        cairo_scaled_font_t* font = nullptr;  // referenced by the cache
        std::vector<Glyph> glyphs;
        // The run's text and which of its bytes each glyph stands for (in glyph order; backward for
        // right-to-left text), so that a PDF holds the text itself, a ligature's letters included.
        // Empty text: the glyphs alone.
        std::string text;
        std::vector<Cluster> clusters;
        bool backward = false;
    };
    struct Line {
        double width = 0;               // logical width in user units
        double ascent = 0, descent = 0; // from the logical extents: baseline and what lies below it
        std::vector<Run> runs;
        bool underline = false;
        double underlinePosition = 0, underlineThickness = 0;  // below the baseline
        // Whether the ink boxes of a run's glyphs meet, worked out on first use (-1: not yet). cairo then
        // composites that run through a mask, which rounds the shared pixels differently.
        mutable signed char inkOverlaps = -1;
    };
    // Draws a line with its baseline starting at (x, baseline) in the current source colour.
    static void draw(cairo_t* cr, const Line& line, double x, double baseline);
    // `font` is a Pango font description ("Liberation Sans Bold 11"); `rgba` the packed colour the line is
    // drawn in (part of the key, so that a line is found for the colour it was asked in).
    const Line& line(const std::string& text, const std::string& font, std::uint32_t rgba, bool underline);
    // A fresh layout for wrapped text (not cached; the caller unrefs it).
    PangoLayout* wrappedLayout(const std::string& text, const std::string& font, bool underline, double width,
                               int alignment) const;

    // The glyph images of the direct drawing path (GlyphBatch), kept as long as the lines.
    GlyphAtlas& atlas();
    DisplayCache& displays() { return displays_; }

    std::size_t size() const { return lines_.size(); }
    std::size_t hits() const { return hits_; }
    std::size_t misses() const { return misses_; }

  private:
    struct Key {
        std::string text, font;
        std::uint32_t rgba;
        bool underline;
        bool operator==(const Key&) const = default;
    };
    // Looked up without copying the two texts: a frame asks for every visible line again.
    struct KeyView {
        std::string_view text, font;
        std::uint32_t rgba;
        bool underline;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(const KeyView& k) const;
        std::size_t operator()(const Key& k) const { return (*this)(KeyView{k.text, k.font, k.rgba, k.underline}); }
    };
    struct KeyEqual {
        using is_transparent = void;
        static bool same(const KeyView& a, const KeyView& b) {
            return a.rgba == b.rgba && a.underline == b.underline && a.text == b.text && a.font == b.font;
        }
        static KeyView view(const Key& k) { return KeyView{k.text, k.font, k.rgba, k.underline}; }
        bool operator()(const Key& a, const Key& b) const { return same(view(a), view(b)); }
        bool operator()(const KeyView& a, const Key& b) const { return same(a, view(b)); }
        bool operator()(const Key& a, const KeyView& b) const { return same(view(a), b); }
    };
    static void release(Line& line);
    PangoContext* context_;
    std::unordered_map<Key, Line, KeyHash, KeyEqual> lines_;
    std::size_t hits_ = 0, misses_ = 0;
    std::unique_ptr<GlyphAtlas> atlas_;
    DisplayCache displays_;
};

}  // namespace DiduzUI
