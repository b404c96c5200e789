#include "DiduzCharts/Canvas/PangoTextMeasurer.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <tuple>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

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
}

PangoTextMeasurer::~PangoTextMeasurer() {
    for (auto& [font, f] : fonts_) pango_font_description_free(f.description);
    if (drawing_) g_object_unref(drawing_);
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
    if (!text.empty()) {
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
