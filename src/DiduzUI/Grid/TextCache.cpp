/*
 * Shapes text once with Pango, keeps the result as plain cairo glyph runs, and replays those runs
 * on each later draw. A lookup in line() either returns the stored Line or lays the text out,
 * flattens its runs and stores them; draw() then needs only that Line and a cairo context. Each
 * stored run holds a reference to its scaled font, so lines must be released before their map
 * entries go. Number texts have a similar cache beside it, tied to one pinned provider. In both
 * caches a miss may empty the whole map, which ends the life of references handed out earlier.
 */
#include "DiduzUI/Grid/TextCache.hpp"

#include "DiduzUI/Grid/GlyphBatch.hpp"

#include <algorithm>
#include <bit>
#include <functional>

#include <pango/pangocairo.h>

namespace DiduzUI {

TextCache::TextCache(GlyphPositions positions) {
    PangoFontMap* map = pango_cairo_font_map_new();  // ours: the default map is per thread and shared
    context_ = pango_font_map_create_context(map);
    g_object_unref(map);
    // At 72 units per inch one point of font size is one user unit, so layout measures can be used
    // as drawing coordinates directly.
    pango_cairo_context_set_resolution(context_, 72.0);
    pango_context_set_round_glyph_positions(context_, positions == GlyphPositions::wholeUnits);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
}

TextCache::~TextCache() {
    // Line has no destructor that drops its fonts, so destroying the map alone would leak one
    // reference per run.
    for (auto& [key, line] : lines_) release(line);
    g_object_unref(context_);
}

void TextCache::release(Line& line) {
    for (auto& run : line.runs) cairo_scaled_font_destroy(run.font);
    line.runs.clear();
}

void TextCache::draw(cairo_t* cr, const Line& line, double x, double baseline) {
    // Kept per thread so their storage is reused from run to run; both are resized before use, and
    // nothing is carried over between calls.
    thread_local std::vector<cairo_glyph_t> scratch;
    thread_local std::vector<cairo_text_cluster_t> clusters;
    // A PDF takes the text with its glyphs; a picture has no use for it.
    const bool withText = !line.runs.empty() && cairo_surface_has_show_text_glyphs(cairo_get_target(cr));
    for (const auto& run : line.runs) {
        scratch.resize(run.glyphs.size());
        for (std::size_t i = 0; i < run.glyphs.size(); ++i)
            scratch[i] = cairo_glyph_t{run.glyphs[i].index, x + run.glyphs[i].x, baseline + run.glyphs[i].y};
        cairo_set_scaled_font(cr, run.font);
        // A run that addClusters() left without text still draws, through the plain glyph call
        // below.
        if (withText && !run.text.empty()) {
            clusters.resize(run.clusters.size());
            for (std::size_t i = 0; i < run.clusters.size(); ++i)
                clusters[i] = {run.clusters[i].bytes, run.clusters[i].glyphs};
            cairo_show_text_glyphs(
                cr, run.text.data(), static_cast<int>(run.text.size()), scratch.data(),
                static_cast<int>(scratch.size()), clusters.data(), static_cast<int>(clusters.size()),
                run.backward ? CAIRO_TEXT_CLUSTER_FLAG_BACKWARD : cairo_text_cluster_flags_t(0));
        } else {
            cairo_show_glyphs(cr, scratch.data(), static_cast<int>(scratch.size()));
        }
    }
    // The underline is a filled rectangle under the whole logical width, so it also spans spaces
    // and glyphs that were left out. Its offset is added because y grows downwards.
    if (line.underline && line.width > 0) {
        cairo_rectangle(cr, x, baseline + line.underlinePosition, line.width, line.underlineThickness);
        cairo_fill(cr);
    }
}

std::size_t TextCache::KeyHash::operator()(const KeyView& k) const {
    std::size_t h = std::hash<std::string_view>{}(k.text);
    h ^= std::hash<std::string_view>{}(k.font) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    // Doubling the colour makes room for the underline bit but drops the colour's top bit. That
    // costs at most a collision, since KeyEqual compares the full colour.
    h ^= std::hash<std::uint32_t>{}(k.rgba * 2u + (k.underline ? 1u : 0u)) + (h << 6) + (h >> 2);
    return h;
}

namespace {
// The clusters of one shaped run: each run of glyphs that share a cluster start stands for the bytes from
// that start to the next start in text order. Glyphs left out of the line (`kept` false) stand for their
// bytes with no glyph. Leaves the run without text when the clusters would not cover it exactly (cairo
// would refuse the drawing).
void addClusters(TextCache::Run& out, const PangoGlyphItem& run, const char* layoutText,
                 const std::vector<bool>& kept) {
    const PangoGlyphString* glyphs = run.glyphs;
    const int length = run.item->length, n = glyphs->num_glyphs;
    if (n == 0 || length <= 0) return;
    std::vector<int> starts;
    for (int i = 0; i < n; ++i) starts.push_back(glyphs->log_clusters[i]);
    // Right-to-left runs list their cluster starts in falling order, so the end of a cluster has
    // to be looked up in a sorted copy. With starts 4, 2, 0 and length 6, the ends are 6, 4 and 2.
    std::vector<int> sorted = starts;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (sorted.front() < 0 || sorted.back() >= length) return;
    auto end = [&](int start) {
        const auto next = std::upper_bound(sorted.begin(), sorted.end(), start);
        return next == sorted.end() ? length : *next;
    };
    std::vector<TextCache::Cluster> clusters;
    int bytes = 0, count = 0;
    // Each pass takes one stretch of glyphs with the same start. Starts 0, 0, 3 with length 5 and
    // all glyphs kept give the clusters {3 bytes, 2 glyphs} and {2 bytes, 1 glyph}.
    for (int i = 0; i < n;) {
        int j = i, inRun = 0;
        while (j < n && starts[j] == starts[i]) inRun += kept[static_cast<std::size_t>(j++)] ? 1 : 0;
        // The lowest start also covers any bytes before it.
        const int from = starts[i] == sorted.front() ? 0 : starts[i];
        clusters.push_back({end(starts[i]) - from, inRun});
        bytes += end(starts[i]) - from;
        count += inRun;
        i = j;
    }
    // The byte sum also catches a start that turns up again in a separate stretch, because its
    // bytes are then counted twice.
    if (bytes != length || count != static_cast<int>(out.glyphs.size())) return;
    std::string text(layoutText + run.item->offset, static_cast<std::size_t>(length));
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return;
    out.text = std::move(text);
    out.clusters = std::move(clusters);
    // An odd bidi level means right-to-left: the glyphs are in visual order while the text stays
    // in logical order.
    out.backward = (run.item->analysis.level & 1) != 0;
}

void applyFont(PangoLayout* layout, const std::string& font, bool underline) {
    PangoFontDescription* desc = pango_font_description_from_string(font.c_str());
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    if (underline) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
}
}  // namespace

const TextCache::Line& TextCache::line(const std::string& text, const std::string& font, std::uint32_t rgba,
                                       bool underline) {
    // The returned reference survives later insertions, as map nodes do not move, but not the
    // emptying below.
    if (auto it = lines_.find(KeyView{text, font, rgba, underline}); it != lines_.end()) {
        ++hits_;
        return it->second;
    }
    ++misses_;
    if (lines_.size() >= capacity) {
        for (auto& [k, l] : lines_) release(l);
        lines_.clear();
    }
    Line l;
    PangoLayout* layout = pango_layout_new(context_);
    // No underline attribute here: draw() paints it from the measures stored in the line.
    applyFont(layout, font, false);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    // Pango counts in 1/1024 units: a height of 13312 and a baseline of 10240 give an ascent of 10
    // and a descent of 3.
    l.width = logical.width / double(PANGO_SCALE);
    l.ascent = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
    l.descent = logical.height / double(PANGO_SCALE) - l.ascent;
    // Flatten the shaped runs into cairo glyphs positioned from the line's start on its baseline.
    PangoLayoutLine* first = pango_layout_get_line_readonly(layout, 0);
    double penX = 0;
    for (GSList* item = first ? first->runs : nullptr; item; item = item->next) {
        auto* run = static_cast<PangoGlyphItem*>(item->data);
        PangoFont* pangoFont = run->item->analysis.font;
        cairo_scaled_font_t* scaled = pangoFont ? pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(pangoFont)) : nullptr;
        PangoGlyphString* glyphs = run->glyphs;
        double runX = penX;
        Run out;
        std::vector<bool> kept(static_cast<std::size_t>(std::max(glyphs->num_glyphs, 0)));
        for (int i = 0; i < glyphs->num_glyphs; ++i) {
            const PangoGlyphInfo& g = glyphs->glyphs[i];
            if (!(g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) && g.glyph != PANGO_GLYPH_EMPTY) {
                out.glyphs.push_back(Glyph{g.glyph, runX + g.geometry.x_offset / double(PANGO_SCALE),
                                           g.geometry.y_offset / double(PANGO_SCALE)});
                kept[static_cast<std::size_t>(i)] = true;
            }
            // The pen moves on for skipped glyphs too, so what follows them keeps its place.
            runX += g.geometry.width / double(PANGO_SCALE);
        }
        penX = runX;
        if (scaled && !out.glyphs.empty()) {
            // Must run after the glyphs are collected, since it checks its clusters against their
            // number.
            addClusters(out, *run, pango_layout_get_text(layout), kept);
            // The run needs its own reference to outlive the layout; release() gives it back.
            out.font = cairo_scaled_font_reference(scaled);
            l.runs.push_back(std::move(out));
        }
        // The first run with a font decides for the whole line: the minimum of 0.5 makes the
        // thickness non-zero, so later runs skip this. Pango measures the position upwards, hence
        // the sign change: -1024 becomes 1 below the baseline.
        if (underline && pangoFont && l.underlineThickness == 0) {
            PangoFontMetrics* m = pango_font_get_metrics(pangoFont, nullptr);
            l.underlinePosition = -pango_font_metrics_get_underline_position(m) / double(PANGO_SCALE);
            l.underlineThickness = std::max(pango_font_metrics_get_underline_thickness(m) / double(PANGO_SCALE), 0.5);
            pango_font_metrics_unref(m);
        }
    }
    l.underline = underline;
    g_object_unref(layout);
    return lines_.emplace(Key{text, font, rgba, underline}, std::move(l)).first->second;
}

std::size_t DisplayCache::Hash::operator()(const KeyView& k) const {
    std::size_t h = std::hash<std::uint64_t>{}(k.bits);
    h ^= std::hash<std::string_view>{}(k.format) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<int>{}(k.maxChars * 2 + (k.date1904 ? 1 : 0)) + (h << 6) + (h >> 2);
    return h;
}

// Pinning the same provider again keeps its texts. With a null pin no provider matches, and
// display() asks each one directly.
void DisplayCache::pin(std::shared_ptr<const CellDisplayProvider> provider) {
    if (provider == pinned_) return;
    entries_.clear();
    pinned_ = std::move(provider);
}

const CellDisplay& DisplayCache::display(const CellDisplayProvider& provider, double number, std::string_view format,
                                         std::optional<int> maxChars, bool date1904) {
    if (pinned_.get() != &provider) {
        unpinned_ = provider.display(DiduzCore::Value::num(number), format, maxChars, date1904);
        return unpinned_;
    }
    // Numbers are compared by bit pattern, so 0.0 and -0.0 get separate entries and a NaN finds
    // its own again.
    const KeyView key{std::bit_cast<std::uint64_t>(number), format, maxChars.value_or(-1), date1904};
    if (const auto it = entries_.find(key); it != entries_.end()) return it->second;
    if (entries_.size() >= capacity) entries_.clear();
    CellDisplay shown = provider.display(DiduzCore::Value::num(number), format, maxChars, date1904);
    return entries_.emplace(Key{key.bits, std::string(format), key.maxChars, date1904}, std::move(shown)).first->second;
}

GlyphAtlas& TextCache::atlas() {
    if (!atlas_) atlas_ = std::make_unique<GlyphAtlas>();
    return *atlas_;
}

PangoLayout* TextCache::wrappedLayout(const std::string& text, const std::string& font, bool underline, double width,
                                      int alignment) const {
    PangoLayout* layout = pango_layout_new(context_);
    applyFont(layout, font, underline);
    // Pango takes the width in its own units, so 100.5 becomes 102912.
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, static_cast<PangoAlignment>(alignment));
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    return layout;
}

}  // namespace DiduzUI
