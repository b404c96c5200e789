#include "DiduzUI/Grid/TextCache.hpp"

#include <functional>

#include <pango/pangocairo.h>

namespace DiduzUI {

TextCache::TextCache() {
    PangoFontMap* map = pango_cairo_font_map_new();  // ours: the default map is per thread and shared
    context_ = pango_font_map_create_context(map);
    g_object_unref(map);
    pango_cairo_context_set_resolution(context_, 72.0);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
}

TextCache::~TextCache() {
    for (auto& [key, line] : lines_) g_object_unref(line.layout);
    g_object_unref(context_);
}

std::size_t TextCache::KeyHash::operator()(const Key& k) const {
    std::size_t h = std::hash<std::string>{}(k.text);
    h ^= std::hash<std::string>{}(k.font) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<std::uint32_t>{}(k.rgba * 2u + (k.underline ? 1u : 0u)) + (h << 6) + (h >> 2);
    return h;
}

namespace {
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
    Key key{text, font, rgba, underline};
    if (auto it = lines_.find(key); it != lines_.end()) {
        ++hits_;
        return it->second;
    }
    ++misses_;
    if (lines_.size() >= capacity) {
        for (auto& [k, l] : lines_) g_object_unref(l.layout);
        lines_.clear();
    }
    Line l;
    l.layout = pango_layout_new(context_);
    applyFont(l.layout, font, underline);
    pango_layout_set_single_paragraph_mode(l.layout, TRUE);
    pango_layout_set_text(l.layout, text.c_str(), static_cast<int>(text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(l.layout, nullptr, &logical);
    l.width = logical.width / double(PANGO_SCALE);
    l.ascent = pango_layout_get_baseline(l.layout) / double(PANGO_SCALE);
    l.descent = logical.height / double(PANGO_SCALE) - l.ascent;
    return lines_.emplace(std::move(key), l).first->second;
}

PangoLayout* TextCache::wrappedLayout(const std::string& text, const std::string& font, bool underline, double width,
                                      int alignment) const {
    PangoLayout* layout = pango_layout_new(context_);
    applyFont(layout, font, underline);
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, static_cast<PangoAlignment>(alignment));
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    return layout;
}

}  // namespace DiduzUI
