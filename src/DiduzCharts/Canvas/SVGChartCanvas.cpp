/*
 * Builds an SVG document by appending markup for drawing calls to one string, body_, in call
 * order, so later shapes paint over earlier ones. SVG has no save and restore commands, so
 * translate, clip and beginGroup each open a group element and raise openGroups_. save records
 * that count, and restore closes groups until it is reached again. Clips and gradients are written
 * inline just before their use and are found by ids that nextId hands out. svgString wraps a copy
 * of the body in the header and closing tags.
 */
#include "DiduzCharts/Canvas/SVGChartCanvas.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "Platform/Base64.hpp"

namespace DiduzCharts {

namespace {

// Cairo may hand over the PNG in several chunks, so each one is appended. The closure is the
// std::string passed to cairo_surface_write_to_png_stream.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::string*>(closure);
    out->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The image as PNG bytes (straight RGBA in, cairo's premultiplied pixels in between).
std::optional<std::string> encodePNG(const ChartImage& image) {
    // The bounds come before the size product below, which they keep to at most 32768 * 32768 * 4
    // = 2^32. An image that fails either check gives nothing.
    if (image.width < 1 || image.height < 1 || image.width > 32768 || image.height > 32768) return std::nullopt;
    if (image.pixels.size() != static_cast<std::size_t>(image.width * image.height * 4)) return std::nullopt;
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(image.width), static_cast<int>(image.height));
    // Cairo reports failure through the status of the returned surface, not a null pointer, so a
    // failed surface is destroyed too.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return std::nullopt;
    }
    // Cairo requires a flush before direct access to the pixels, and the mark_dirty call after the
    // loop to tell it they changed.
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (std::int64_t y = 0; y < image.height; ++y) {
        // Rows start at multiples of the stride, which cairo chooses, while the source rows are
        // packed at width * 4 bytes.
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (std::int64_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = &image.pixels[static_cast<std::size_t>((y * image.width + x) * 4)];
            const unsigned a = p[3];
            // Adding 127 rounds the division by 255 to the nearest whole number: c = 200 with a =
            // 128 gives 25727 / 255 = 100. At a = 255 the colour is unchanged, at a = 0 it becomes
            // 0.
            auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
            // ARGB32 is a native-endian 32-bit word with alpha in the top byte, so shifts build it
            // correctly on either byte order.
            row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
        }
    }
    cairo_surface_mark_dirty(s);
    std::string bytes;
    // The status is kept so that the surface can be destroyed before either return.
    const bool ok = cairo_surface_write_to_png_stream(s, appendBytes, &bytes) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    if (!ok) return std::nullopt;
    return bytes;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which bytes from 0x80 on would be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The match is a case-sensitive substring search, so the caller lowers the text and gives the
// words in lower case.
bool containsAny(const std::string& s, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return s.find(w) != std::string::npos; });
}

}  // namespace

SVGChartCanvas::SVGChartCanvas(Size size, std::string idPrefix) : size_(size), idPrefix_(std::move(idPrefix)) {
    // Room for 64 KiB up front saves repeated regrowth as the markup is appended in small pieces.
    body_.reserve(65536);
}

void SVGChartCanvas::appendNumber(std::string& out, double value) {
    // The limit also keeps value * 100 below 1e15, well inside the range of the 64-bit integer.
    if (!std::isfinite(value) || std::fabs(value) >= 1e13) {
        out += '0';
        return;
    }
    // Works in whole hundredths: 12.5 becomes 1250 and prints "12.5", 3.07 becomes 307 and prints
    // "3.07", and 4.999 becomes 500 and prints "5". The sign is tested after rounding, so -0.004
    // gives "0" and not "-0".
    auto n = static_cast<std::int64_t>(std::llround(value * 100));
    if (n < 0) {
        out += '-';
        n = -n;
    }
    out += std::to_string(n / 100);
    if (n % 100 != 0) {
        out += '.';
        out += static_cast<char>('0' + (n % 100) / 10);
        if (n % 10 != 0) out += static_cast<char>('0' + n % 10);
    }
}

std::string SVGChartCanvas::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // As a signed char, a UTF-8 byte from 0x80 on would be negative and pass the test for
        // control characters below. Unsigned, such bytes are copied through.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "&quot;"; continue;
            case '&': out += "&amp;"; continue;
            case '\'': out += "&apos;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            default: break;
        }
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += ' ';
            continue;
        }
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF in UTF-8.
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
            out += ' ';
            i += 2;
            continue;
        }
        out += static_cast<char>(c);
    }
    return out;
}

std::string SVGChartCanvas::fontFamilyCSS(std::string_view family) {
    const std::string l = lower(family);
    // Monospaced wins over serif, and "sans" anywhere rules serif out: "DejaVu Sans Mono" gets the
    // monospace list, and "Sans Serif" gets the sans one although it contains "serif".
    const bool mono = containsAny(l, {"menlo", "courier", "monaco", "mono"});
    const bool serif = !mono &&
                       containsAny(l, {"times", "georgia", "garamond", "palatino", "baskerville", "charter", "didot",
                                       "bodoni", "serif"}) &&
                       l.find("sans") == std::string::npos;
    std::string name(family);
    // The name stands between apostrophes in the CSS list, so one inside it would end the name
    // early. escape then makes the rest fit for an attribute value.
    std::erase(name, '\'');
    return "'" + escape(name) + "', " +
           (mono ? "Menlo, monospace" : serif ? "Times, serif" : "Helvetica, Arial, sans-serif");
}

std::string SVGChartCanvas::svgString(std::string_view title) const {
    std::string out;
    out.reserve(body_.size() + 256);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    appendNumber(out, size_.width);
    out += "\" height=\"";
    appendNumber(out, size_.height);
    out += "\" viewBox=\"0 0 ";
    appendNumber(out, size_.width);
    out += ' ';
    appendNumber(out, size_.height);
    out += "\">\n";
    if (!title.empty()) out += "<title>" + escape(title) + "</title>\n";
    out += body_;
    // The closing tags go to the copy only. body_ and openGroups_ stay as they are, so drawing can
    // go on after this call.
    for (std::size_t i = 0; i < openGroups_; ++i) out += "</g>\n";
    out += "</svg>\n";
    return out;
}

// Clips and gradients share one counter, so with prefix "c" a clip and then a gradient get
// "c-clip1" and "c-grad2". A distinct prefix keeps ids apart when several charts share a page.
std::string SVGChartCanvas::nextId(std::string_view kind) {
    return idPrefix_ + "-" + std::string(kind) + std::to_string(++nextID_);
}

// The value is written as it stands, so text that may hold quotes or markup must go through escape
// first, as beginGroup and fontFamilyCSS do.
void SVGChartCanvas::attribute(std::string_view name, std::string_view value) {
    body_ += ' ';
    body_ += name;
    body_ += "=\"";
    body_ += value;
    body_ += '"';
}

void SVGChartCanvas::numberAttribute(std::string_view name, double value) {
    body_ += ' ';
    body_ += name;
    body_ += "=\"";
    appendNumber(body_, value);
    body_ += '"';
}

void SVGChartCanvas::colorAttribute(std::string_view name, DiduzCore::RGBA color) {
    attribute(name, "#" + lower(color.hexString()));
}

void SVGChartCanvas::alphaAttribute(std::string_view name, DiduzCore::RGBA color) {
    // Opaque is the SVG default, so the attribute is left out at 255. An alpha of 128 gives 128 /
    // 255 = 0.50196, written as "0.5".
    if (color.a() != 255) numberAttribute(name, color.a() / 255.0);
}

void SVGChartCanvas::pathData(const ChartPath& path) {
    body_ += " d=\"";
    // Allows about 14 bytes per element. It is only an estimate, and the string still grows if the
    // numbers are longer.
    body_.reserve(body_.size() + 14 * path.elements().size());
    auto pt = [this](Point p) {
        appendNumber(body_, p.x);
        body_ += ' ';
        appendNumber(body_, p.y);
    };
    for (const ChartPath::Element& e : path.elements()) {
        // Command letters separate the elements, so spaces are needed only between numbers: a move
        // to (1, 2) and a line to (3, 4) give "M1 2L3 4".
        if (auto* m = std::get_if<ChartPath::Move>(&e)) {
            body_ += 'M';
            pt(m->to);
        } else if (auto* l = std::get_if<ChartPath::Line>(&e)) {
            body_ += 'L';
            pt(l->to);
        } else if (auto* c = std::get_if<ChartPath::Curve>(&e)) {
            body_ += 'C';
            pt(c->control1);
            body_ += ' ';
            pt(c->control2);
            body_ += ' ';
            pt(c->to);
        } else {
            body_ += 'Z';
        }
    }
    body_ += '"';
}

// Writes no markup: the number of groups open now is all that restore needs to undo later
// translations and clips.
void SVGChartCanvas::save() { saveStack_.push_back(openGroups_); }

// Closes the groups opened since the matching save, innermost first. With 2 groups at save and 5
// now, three are closed. Without a matching save it does nothing.
void SVGChartCanvas::restore() {
    if (saveStack_.empty()) return;
    const std::size_t saved = saveStack_.back();
    saveStack_.pop_back();
    while (openGroups_ > saved) {
        body_ += "</g>\n";
        --openGroups_;
    }
}

void SVGChartCanvas::translate(double x, double y) {
    std::string t = "translate(";
    appendNumber(t, x);
    t += ' ';
    appendNumber(t, y);
    t += ')';
    body_ += "<g";
    attribute("transform", t);
    body_ += ">\n";
    ++openGroups_;
}

// The path is read in the coordinates in force here, inside the groups already open. An empty path
// is not skipped as in fill: it still opens a group, whose clip lets nothing show.
void SVGChartCanvas::clip(const ChartPath& path) {
    const std::string id = nextId("clip");
    body_ += "<defs><clipPath";
    attribute("id", id);
    body_ += "><path";
    pathData(path);
    body_ += "/></clipPath></defs>\n<g";
    attribute("clip-path", "url(#" + id + ")");
    body_ += ">\n";
    ++openGroups_;
}

void SVGChartCanvas::fill(const ChartPath& path, DiduzCore::RGBA color, bool evenOdd) {
    if (path.isEmpty()) return;
    body_ += "<path";
    pathData(path);
    colorAttribute("fill", color);
    alphaAttribute("fill-opacity", color);
    if (evenOdd) attribute("fill-rule", "evenodd");
    body_ += "/>\n";
}

void SVGChartCanvas::stroke(const ChartPath& path, DiduzCore::RGBA color, const StrokeStyle& style) {
    // Written as a negated comparison so that a NaN width is rejected along with zero and negative
    // ones.
    if (path.isEmpty() || !(style.width > 0)) return;
    body_ += "<path";
    pathData(path);
    // SVG fills shapes with black by default, so a stroked path has to turn the fill off.
    attribute("fill", "none");
    colorAttribute("stroke", color);
    alphaAttribute("stroke-opacity", color);
    numberAttribute("stroke-width", style.width);
    if (!style.dash.empty()) {
        std::string dash;
        for (std::size_t i = 0; i < style.dash.size(); ++i) {
            if (i) dash += ' ';
            appendNumber(dash, style.dash[i]);
        }
        attribute("stroke-dasharray", dash);
    }
    // Butt caps and miter joins are the SVG defaults and need no attribute.
    if (style.cap != LineCap::butt) attribute("stroke-linecap", style.cap == LineCap::round ? "round" : "square");
    if (style.join != LineJoin::miter) attribute("stroke-linejoin", style.join == LineJoin::round ? "round" : "bevel");
    body_ += "/>\n";
}

void SVGChartCanvas::fillLinearGradient(const ChartPath& path, const std::vector<GradientStop>& stops, Point from,
                                        Point to) {
    if (path.isEmpty() || stops.empty()) return;
    const std::string id = nextId("grad");
    body_ += "<defs><linearGradient";
    attribute("id", id);
    // Makes from and to points in the same coordinates as the path. The SVG default would read
    // them as fractions of the path's bounding box.
    attribute("gradientUnits", "userSpaceOnUse");
    numberAttribute("x1", from.x);
    numberAttribute("y1", from.y);
    numberAttribute("x2", to.x);
    numberAttribute("y2", to.y);
    body_ += '>';
    for (const GradientStop& s : stops) {
        body_ += "<stop";
        numberAttribute("offset", s.offset);
        colorAttribute("stop-color", s.color);
        alphaAttribute("stop-opacity", s.color);
        body_ += "/>";
    }
    body_ += "</linearGradient></defs>\n<path";
    pathData(path);
    attribute("fill", "url(#" + id + ")");
    body_ += "/>\n";
}

void SVGChartCanvas::drawImage(const ChartImage& image, const Rect& in, bool interpolate) {
    if (image.width < 1 || image.height < 1) return;
    const auto png = encodePNG(image);
    if (!png) return;
    body_ += "<image";
    numberAttribute("x", in.minX());
    numberAttribute("y", in.minY());
    numberAttribute("width", in.width);
    numberAttribute("height", in.height);
    // Stretches the image to fill the rectangle exactly. By default SVG would keep the proportions
    // and leave margins.
    attribute("preserveAspectRatio", "none");
    if (!interpolate) attribute("image-rendering", "pixelated");
    attribute("href", "data:image/png;base64," + Platform::base64Encode(*png));
    body_ += "/>\n";
}

void SVGChartCanvas::drawText(std::string_view text, Point at, const ChartFont& font, DiduzCore::RGBA color,
                              TextAnchor anchor, double rotation) {
    if (text.empty()) return;
    const TextMetrics m = measurer_.measure(text, font);
    // SVG places text by its baseline, so the anchor is turned into a shift down from at.y. With
    // ascent 9 and descent 3, top gives 9, bottom gives -3, and middle gives 3, which puts the
    // text from 6 above the point to 6 below it.
    double dy = 0;
    switch (anchor.v) {
        case TextAnchor::V::top: dy = m.ascent; break;
        case TextAnchor::V::middle: dy = (m.ascent - m.descent) * 0.5; break;
        case TextAnchor::V::baseline: dy = 0; break;
        case TextAnchor::V::bottom: dy = -m.descent; break;
    }
    body_ += "<text";
    numberAttribute("x", at.x);
    numberAttribute("y", at.y + dy);
    attribute("font-family", fontFamilyCSS(font.family));
    numberAttribute("font-size", font.size);
    switch (font.weight) {
        case FontWeight::medium: attribute("font-weight", "500"); break;
        case FontWeight::semibold: attribute("font-weight", "600"); break;
        case FontWeight::bold: attribute("font-weight", "700"); break;
        case FontWeight::regular: break;
    }
    if (font.italic) attribute("font-style", "italic");
    colorAttribute("fill", color);
    alphaAttribute("fill-opacity", color);
    // Left needs no attribute, since text starts at x by default.
    if (anchor.h == TextAnchor::H::center) attribute("text-anchor", "middle");
    if (anchor.h == TextAnchor::H::right) attribute("text-anchor", "end");
    if (rotation != 0) {
        std::string t = "rotate(";
        // Positive angles turn clockwise in SVG because y runs down, so the sign is flipped and a
        // positive rotation turns counter-clockwise. The centre is the anchor point itself, not
        // the shifted baseline.
        appendNumber(t, -rotation);
        t += ' ';
        appendNumber(t, at.x);
        t += ' ';
        appendNumber(t, at.y);
        t += ')';
        attribute("transform", t);
    }
    // SVG otherwise drops spaces at the ends and collapses runs of them, which would make the text
    // narrower than measured.
    if (text.front() == ' ' || text.back() == ' ' || text.find("  ") != std::string_view::npos)
        attribute("xml:space", "preserve");
    body_ += '>';
    body_ += escape(text);
    body_ += "</text>\n";
}

void SVGChartCanvas::beginGroup(std::string_view name) {
    body_ += "<g";
    attribute("class", escape(name));
    body_ += ">\n";
    ++openGroups_;
}

void SVGChartCanvas::endGroup() {
    // Groups that were open at the latest save belong to its restore, so an extra endGroup cannot
    // close them and upset the count.
    const std::size_t floor = saveStack_.empty() ? 0 : saveStack_.back();
    if (openGroups_ <= floor) return;
    body_ += "</g>\n";
    --openGroups_;
}

}  // namespace DiduzCharts
