#include "DiduzCharts/Canvas/PangoTextMeasurer.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <cstdint>
#include <tuple>
#include <utility>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <hb.h>

#include "Platform/Hash.hpp"

namespace DiduzCharts {

namespace {

// ---- Process-wide faces: one base description at 12 points per (family, weight, italic).

class FontCache {
  public:
    // Never destroyed: renders on pool threads may still measure while the process's statics go at exit.
    static FontCache& shared() {
        static FontCache* cache = new FontCache();
        return *cache;
    }
    // A new description at `size` (at least 0.1 points); the caller frees it.
    PangoFontDescription* font(const ChartFont& f) {
        std::lock_guard lock(mutex_);
        auto key = std::make_tuple(f.family, static_cast<int>(f.weight), f.italic);
        auto it = faces_.find(key);
        if (it == faces_.end()) {
            PangoFontDescription* d = pango_font_description_new();
            pango_font_description_set_family(d, f.family.c_str());
            pango_font_description_set_weight(d, weight(f.weight));
            pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
            pango_font_description_set_size(d, 12 * PANGO_SCALE);
            it = faces_.emplace(key, d).first;
        }
        PangoFontDescription* copy = pango_font_description_copy(it->second);
        const double size = std::isfinite(f.size) ? std::max(0.1, f.size) : 0.1;
        pango_font_description_set_absolute_size(copy, size * PANGO_SCALE);
        return copy;
    }

  private:
    static PangoWeight weight(FontWeight w) {
        switch (w) {
            case FontWeight::regular:
                return PANGO_WEIGHT_NORMAL;
            case FontWeight::medium:
                return PANGO_WEIGHT_MEDIUM;
            case FontWeight::semibold:
                return PANGO_WEIGHT_SEMIBOLD;
            case FontWeight::bold:
                return PANGO_WEIGHT_BOLD;
        }
        return PANGO_WEIGHT_NORMAL;
    }
    std::mutex mutex_;
    std::map<std::tuple<std::string, int, bool>, PangoFontDescription*> faces_;  // lives for the process
};

// ---- Font maps: pango font maps are not thread-safe, so each thread has its own, rebuilt when
// the fonts have been pinned since it was made. Beside it, the vertical metrics of each font it
// has measured: pango works them out by shaping a sample text, and they do not depend on the text.

std::atomic<int> fontGeneration{0};
std::mutex pinMutex;

std::size_t fontHash(const ChartFont& f) {
    std::size_t h = Platform::hashBytes(f.family);
    h = Platform::hashMix(h, std::hash<double>{}(f.size));
    h = Platform::hashMix(h, static_cast<std::uint64_t>(f.weight));
    return Platform::hashMix(h, std::uint64_t{f.italic ? 1u : 0u});
}

struct VerticalMetrics {
    double ascent = 0, descent = 0;
};

struct ThreadFontMap {
    int generation = -1;
    PangoFontMap* map = nullptr;
    std::unordered_map<ChartFont, VerticalMetrics, decltype(&fontHash)> metrics{16, &fontHash};
    ~ThreadFontMap() {
        if (map) g_object_unref(map);
    }
};

ThreadFontMap& threadFonts() {
    thread_local ThreadFontMap current;
    const int generation = fontGeneration.load();
    if (current.generation != generation) {
        if (current.map) g_object_unref(current.map);
        std::lock_guard lock(pinMutex);
        current.map = pango_cairo_font_map_new();
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(current.map), FcConfigGetCurrent());
        current.metrics.clear();
        current.generation = generation;
    }
    return current;
}

// Device-independent metrics: no hinting of glyph positions, 72 units per inch.
void configure(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 72);
    // Pango rounds glyph positions to whole units of the device by default, which would make
    // widths jump with the output scale.
    pango_context_set_round_glyph_positions(context, FALSE);
}

}  // namespace

std::size_t PangoTextMeasurer::FontHash::operator()(const ChartFont& f) const { return fontHash(f); }

std::size_t PangoTextMeasurer::KeyHash::operator()(const Key& k) const {
    return Platform::hashMix(Platform::hashBytes(k.text), FontHash{}(k.font));
}

PangoTextMeasurer::PangoTextMeasurer() {
    fontMap_ = PANGO_FONT_MAP(g_object_ref(threadFonts().map));
    context_ = pango_font_map_create_context(fontMap_);
    configure(context_);
    measuring_.context = context_;
}

PangoTextMeasurer::~PangoTextMeasurer() {
    for (auto& [font, f] : fonts_) pango_font_description_free(f.description);
    if (drawing_) g_object_unref(drawing_);
    if (lines_.context) g_object_unref(lines_.context);
    if (buffer_) hb_buffer_destroy(buffer_);
    for (Shaper* shaper : {&lines_, &measuring_}) {
        if (shaper->base) pango_font_description_free(shaper->base);
        if (shaper->primary) g_object_unref(shaper->primary);
    }
    g_object_unref(context_);
    g_object_unref(fontMap_);
}

const PangoTextMeasurer::Face& PangoTextMeasurer::face(const ChartFont& font) const {
    auto it = fonts_.find(font);
    if (it != fonts_.end()) return it->second;
    Face f;
    f.description = FontCache::shared().font(font);
    // The thread's table serves measurers on the font map they were made with.
    ThreadFontMap& thread = threadFonts();
    auto known = thread.map == fontMap_ ? thread.metrics.find(font) : thread.metrics.end();
    if (known == thread.metrics.end()) {
        PangoFontMetrics* fm = pango_context_get_metrics(context_, f.description, nullptr);
        const VerticalMetrics vm{static_cast<double>(pango_font_metrics_get_ascent(fm)) / PANGO_SCALE,
                                 static_cast<double>(pango_font_metrics_get_descent(fm)) / PANGO_SCALE};
        pango_font_metrics_unref(fm);
        if (thread.map != fontMap_) {
            f.ascent = vm.ascent;
            f.descent = vm.descent;
            return fonts_.emplace(font, f).first->second;
        }
        known = thread.metrics.emplace(font, vm).first;
    }
    f.ascent = known->second.ascent;
    f.descent = known->second.descent;
    return fonts_.emplace(font, f).first->second;
}

TextMetrics PangoTextMeasurer::measure(std::string_view text, const ChartFont& font) const {
    Key key{std::string(text), font};
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;

    const Face& f = face(font);
    TextMetrics m;
    m.ascent = f.ascent;
    m.descent = f.descent;
    if (auto runs = shaped(measuring_, text, font)) {
        m.width = width(*runs);
        release(*runs);
    } else if (!text.empty()) {
        PangoLayout* layout = pango_layout_new(context_);
        pango_layout_set_font_description(layout, f.description);
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        pango_layout_set_text(layout, text.data(), static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX)));
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        m.width = static_cast<double>(logical.width) / PANGO_SCALE;
        g_object_unref(layout);
    }
    if (cache_.size() >= cacheLimit) cache_.clear();
    cache_.emplace(std::move(key), m);
    return m;
}

TextMetrics PangoTextMeasurer::fontMetrics(const ChartFont& font) const {
    const Face& f = face(font);
    TextMetrics m;
    m.ascent = f.ascent;
    m.descent = f.descent;
    return m;
}

PangoLayout* PangoTextMeasurer::drawingLayout(cairo_t* cr, std::string_view text, const ChartFont& font) const {
    if (!drawing_) {
        drawing_ = pango_font_map_create_context(fontMap_);
        configure(drawing_);
    }
    pango_cairo_update_context(cr, drawing_);
    PangoLayout* layout = pango_layout_new(drawing_);
    pango_layout_set_font_description(layout, face(font).description);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, text.data(), static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX)));
    return layout;
}

namespace {

// A text a layout would only itemise and shape into one line: valid UTF-8, short enough for pango's
// offsets, and without the characters a layout treats apart (tabs, line and paragraph separators,
// other controls). Its layout's width is the sum of its runs' widths.
bool singleRun(std::string_view text) {
    if (text.empty() || text.size() > 1'000'000 || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return false;
    for (const unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    // U+0085 (next line), U+2028 (line separator), U+2029 (paragraph separator).
    return text.find("\xC2\x85") == std::string_view::npos && text.find("\xE2\x80\xA8") == std::string_view::npos &&
           text.find("\xE2\x80\xA9") == std::string_view::npos;
}

}  // namespace

PangoItem* PangoTextMeasurer::oneItem(const Shaper& shaper, std::string_view text) {
    if (!shaper.primary) return nullptr;
    hb_font_t* face = pango_font_get_hb_font(shaper.primary);
    if (!face) return nullptr;
    // Characters that are left to right or neutral, outside emoji sequences and bidirectional
    // controls, so that the text is one run at level 0 whatever it holds.
    const char* end = text.data() + text.size();
    long chars = 0;
    for (const char* p = text.data(); p < end; p = g_utf8_next_char(p), ++chars) {
        const gunichar c = g_utf8_get_char(p);
        const bool plain = c < 0x0590 || (c >= 0x2010 && c <= 0x2027) || c == 0x202F || (c >= 0x2030 && c <= 0x205E) ||
                           (c >= 0x20A0 && c <= 0x20C0);
        hb_codepoint_t glyph = 0;
        if (!plain || !hb_font_get_nominal_glyph(face, c, &glyph)) return nullptr;
    }
    // One script, and a language that includes it, as the itemiser derives them.
    PangoScriptIter* scripts = pango_script_iter_new(text.data(), static_cast<int>(text.size()));
    const char *start = nullptr, *stop = nullptr;
    PangoScript script = PANGO_SCRIPT_COMMON;
    pango_script_iter_get_range(scripts, &start, &stop, &script);
    const bool more = pango_script_iter_next(scripts);
    pango_script_iter_free(scripts);
    PangoLanguage* language = pango_context_get_language(shaper.context);
    if (more || !pango_language_includes_script(language, script)) return nullptr;
    PangoItem* item = pango_item_new();
    item->offset = 0;
    item->length = static_cast<int>(text.size());
    item->num_chars = static_cast<int>(chars);
    item->analysis.font = PANGO_FONT(g_object_ref(shaper.primary));
    item->analysis.level = 0;
    item->analysis.gravity = PANGO_GRAVITY_SOUTH;
    item->analysis.flags = 0;
    item->analysis.script = static_cast<guint8>(script);
    item->analysis.language = language;
    item->analysis.extra_attrs = nullptr;
    return item;
}

std::optional<std::vector<PangoTextMeasurer::Run>> PangoTextMeasurer::shaped(Shaper& shaper, std::string_view text,
                                                                            const ChartFont& font) const {
    if (!singleRun(text)) return std::nullopt;
    if (!shaper.base) shaper.base = pango_font_description_copy(pango_context_get_font_description(shaper.context));
    const PangoMatrix* m = pango_context_get_matrix(shaper.context);
    const PangoMatrix matrix = m ? *m : PangoMatrix PANGO_MATRIX_INIT;
    const bool moved = matrix.xx != shaper.matrix.xx || matrix.xy != shaper.matrix.xy ||
                       matrix.yx != shaper.matrix.yx || matrix.yy != shaper.matrix.yy;
    if (shaper.font != font || moved) {
        // As a layout does: the context's font refined by every field the text's font sets.
        PangoFontDescription* d = pango_font_description_copy(shaper.base);
        pango_font_description_merge(d, face(font).description, TRUE);
        pango_context_set_font_description(shaper.context, d);
        if (shaper.primary) g_object_unref(shaper.primary);
        shaper.primary = pango_context_load_font(shaper.context, d);
        pango_font_description_free(d);
        shaper.font = font;
        shaper.matrix = {matrix.xx, matrix.xy, matrix.yx, matrix.yy};
    }
    const int length = static_cast<int>(text.size());
    if (PangoItem* item = oneItem(shaper, text)) {
        PangoGlyphString* glyphs = pango_glyph_string_new();
        shapeOne(*item, text, glyphs);
        return std::vector<Run>{{item, glyphs}};
    }
    GList* logical = pango_itemize(shaper.context, text.data(), 0, length, nullptr, nullptr);
    GList* visual = pango_reorder_items(logical);
    g_list_free(logical);
    std::vector<Run> runs;
    for (GList* l = visual; l; l = l->next) {
        auto* item = static_cast<PangoItem*>(l->data);
        PangoGlyphString* glyphs = pango_glyph_string_new();
        pango_shape_with_flags(text.data() + item->offset, item->length, text.data(), length, &item->analysis, glyphs,
                               PANGO_SHAPE_NONE);
        runs.push_back({item, glyphs});
    }
    g_list_free(visual);
    return runs;
}

void PangoTextMeasurer::shapeOne(const PangoItem& item, std::string_view text, PangoGlyphString* glyphs) const {
    // What pango's shaper does for a left-to-right item at the paragraph's start and end, with the
    // font's own HarfBuzz font (pango wraps it for each call, to show hidden characters, or boxes for
    // missing ones, which such an item does not have).
    if (!buffer_) buffer_ = hb_buffer_create();
    hb_buffer_t* b = buffer_;
    hb_buffer_clear_contents(b);
    hb_buffer_set_direction(b, HB_DIRECTION_LTR);
    hb_buffer_set_script(b, hb_script_from_iso15924_tag(
                                g_unicode_script_to_iso15924(static_cast<GUnicodeScript>(item.analysis.script))));
    hb_buffer_set_language(b, hb_language_from_string(pango_language_to_string(item.analysis.language), -1));
    hb_buffer_set_cluster_level(b, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_set_flags(b, static_cast<hb_buffer_flags_t>(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT));
    hb_buffer_set_invisible_glyph(b, PANGO_GLYPH_EMPTY);
    const int length = static_cast<int>(text.size());
    hb_buffer_add_utf8(b, text.data(), length, 0, length);
    hb_feature_t features[32];
    guint count = 0;
    pango_font_get_features(item.analysis.font, features, G_N_ELEMENTS(features), &count);
    hb_shape(pango_font_get_hb_font(item.analysis.font), b, features, count);
    unsigned int n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &n);
    const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(b, nullptr);
    pango_glyph_string_set_size(glyphs, static_cast<int>(n));
    int last = -1;
    for (unsigned int i = 0; i < n; ++i) {
        PangoGlyphInfo& g = glyphs->glyphs[i];
        g.glyph = info[i].codepoint;
        glyphs->log_clusters[i] = static_cast<int>(info[i].cluster);
        g.attr.is_cluster_start = glyphs->log_clusters[i] != last;
        last = glyphs->log_clusters[i];
        g.geometry.width = position[i].x_advance;
        g.geometry.x_offset = position[i].x_offset;
        g.geometry.y_offset = -position[i].y_offset;
    }
}

void PangoTextMeasurer::release(std::vector<Run>& runs) {
    for (const Run& run : runs) {
        pango_glyph_string_free(run.glyphs);
        pango_item_free(run.item);
    }
    runs.clear();
}

double PangoTextMeasurer::width(const std::vector<Run>& runs) {
    std::int64_t w = 0;
    for (const Run& run : runs) w += pango_glyph_string_get_width(run.glyphs);
    return static_cast<double>(w) / PANGO_SCALE;
}

PangoTextMeasurer::Line::Line(Line&& other) noexcept
    : runs_(std::exchange(other.runs_, {})), scaled_(std::exchange(other.scaled_, {})),
      layout_(std::exchange(other.layout_, nullptr)), width_(std::exchange(other.width_, 0)) {}

PangoTextMeasurer::Line& PangoTextMeasurer::Line::operator=(Line&& other) noexcept {
    std::swap(runs_, other.runs_);
    std::swap(scaled_, other.scaled_);
    std::swap(layout_, other.layout_);
    std::swap(width_, other.width_);
    return *this;
}

PangoTextMeasurer::Line::~Line() {
    release(runs_);
    if (layout_) g_object_unref(layout_);
}

void PangoTextMeasurer::Line::draw(cairo_t* cr, double x, double y) const {
    if (layout_) {
        cairo_move_to(cr, x, y - static_cast<double>(pango_layout_get_baseline(layout_)) / PANGO_SCALE);
        pango_cairo_show_layout(cr, layout_);
        return;
    }
    std::vector<cairo_glyph_t> placed;
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        const Run& run = runs_[r];
        const PangoGlyphString& g = *run.glyphs;
        cairo_scaled_font_t* scaled = scaled_[r];
        // Straight to cairo, placed as pango places them; glyphs that show nothing only advance, as
        // pango's renderer has them.
        if (scaled) {
            placed.clear();
            int at = 0;  // pango units from the run's start
            for (int i = 0; i < g.num_glyphs; ++i) {
                const PangoGlyphInfo& gi = g.glyphs[i];
                if (gi.glyph != PANGO_GLYPH_EMPTY)
                    placed.push_back({gi.glyph, x + static_cast<double>(at + gi.geometry.x_offset) / PANGO_SCALE,
                                      gi.geometry.y_offset == 0 ? y : y + static_cast<double>(gi.geometry.y_offset) / PANGO_SCALE});
                at += gi.geometry.width;
            }
            cairo_save(cr);
            cairo_set_scaled_font(cr, scaled);
            cairo_show_glyphs(cr, placed.data(), static_cast<int>(placed.size()));
            cairo_restore(cr);
        }
        x += static_cast<double>(pango_glyph_string_get_width(run.glyphs)) / PANGO_SCALE;
    }
}

PangoTextMeasurer::Line PangoTextMeasurer::line(cairo_t* cr, std::string_view text, const ChartFont& font) const {
    Line out;
    if (text.empty()) return out;
    if (!lines_.context) {
        lines_.context = pango_font_map_create_context(fontMap_);
        configure(lines_.context);
    }
    pango_cairo_update_context(cr, lines_.context);
    auto runs = shaped(lines_, text, font);
    // A character no font has is drawn as a box of hex digits, which a layout places.
    if (runs && std::ranges::any_of(*runs, [](const Run& run) {
            return std::any_of(run.glyphs->glyphs, run.glyphs->glyphs + run.glyphs->num_glyphs,
                               [](const PangoGlyphInfo& g) { return (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0; });
        })) {
        release(*runs);
        runs.reset();
    }
    if (runs) {
        out.width_ = width(*runs);
        out.runs_ = std::move(*runs);
        // Looked up here, on the thread that shaped the line, which need not be the one that draws it.
        for (const Run& run : out.runs_)
            out.scaled_.push_back(run.item->analysis.font
                                      ? pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run.item->analysis.font))
                                      : nullptr);
    } else {
        out.layout_ = drawingLayout(cr, text, font);
        PangoRectangle logical;
        pango_layout_get_extents(out.layout_, nullptr, &logical);
        out.width_ = static_cast<double>(logical.width) / PANGO_SCALE;
    }
    return out;
}

bool PangoTextMeasurer::pinFonts(const std::string& directory) {
    // Every family falls back to Liberation Sans; the named families map onto their metric twins.
    const std::string conf =
        "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
        "<dir>" + directory + "</dir>"
        "<alias binding=\"same\"><family>Helvetica Neue</family><prefer><family>Liberation Sans</family></prefer></alias>"
        "<alias binding=\"same\"><family>Helvetica</family><prefer><family>Liberation Sans</family></prefer></alias>"
        "<alias binding=\"same\"><family>Avenir Next</family><prefer><family>Liberation Sans</family></prefer></alias>"
        "<alias binding=\"same\"><family>Times New Roman</family><prefer><family>Liberation Serif</family></prefer></alias>"
        "<match target=\"pattern\"><edit name=\"family\" mode=\"append_last\"><string>Liberation Sans</string></edit></match>"
        "</fontconfig>";
    std::lock_guard lock(pinMutex);
    FcConfig* config = FcConfigCreate();
    if (!config) return false;
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(conf.c_str()), FcTrue) ||
        !FcConfigBuildFonts(config) || !FcConfigSetCurrent(config)) {
        FcConfigDestroy(config);
        return false;
    }
    FcConfigDestroy(config);  // the current configuration keeps its own reference
    fontGeneration.fetch_add(1);
    return true;
}

}  // namespace DiduzCharts
