/*
 * Turns the colour attributes of XLSX elements into plain RGB values. A resolver starts with
 * default theme and palette tables, loadTheme() overlays the colours found in a theme part, and
 * resolve() looks up a base colour and then applies the tint. Load the theme before resolving,
 * because resolve() reads the tables as they stand at that moment.
 */
#include "DiduzIO/XLSX/ColorResolver.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "DiduzIO/XLSX/Detail/Numbers.hpp"

namespace DiduzIO {

namespace {

using XLSXDetail::parseHex32;
using XLSXDetail::parseInt;

// The order must match the names in slotOf(), since both are indexed by the same slot number.
constexpr std::array<std::uint32_t, 12> kDefaultTheme = {0xFFFFFF, 0x000000, 0xE7E6E6, 0x44546A,
                                                         0x4472C4, 0xED7D31, 0xA5A5A5, 0xFFC000,
                                                         0x5B9BD5, 0x70AD47, 0x0563C1, 0x954F72};

// Entries 0 to 7 appear again as 8 to 15, so a file's index is used directly, with no offset.
constexpr std::array<std::uint32_t, 64> kDefaultIndexed = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  //
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  //
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,  //
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,  //
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,  //
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,  //
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,  //
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

// The slot a theme-part element names, in resolver order (light colours first).
int slotOf(std::string_view name) {
    static constexpr std::array<std::string_view, 12> names = {"lt1",     "dk1",     "lt2",     "dk2",
                                                               "accent1", "accent2", "accent3", "accent4",
                                                               "accent5", "accent6", "hlink",   "folHlink"};
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

// Keeps two pieces of state, whether the scheme is open and which slot is open, and takes a colour
// only when both are set. Slots the part does not mention keep the value they came in with.
class ThemeHandler final : public SAXHandler {
  public:
    explicit ThemeHandler(std::vector<std::uint32_t> theme) : theme(std::move(theme)) {}
    std::vector<std::uint32_t> theme;

    void start(std::string_view name, const XMLAttributes& a) override {
        if (name == "clrScheme") {
            inScheme_ = true;
            return;
        }
        if (!inScheme_) return;
        if (const int slot = slotOf(name); slot >= 0) {
            slot_ = slot;
            return;
        }
        if (slot_ < 0) return;
        if (name == "srgbClr") {
            // The mask drops an alpha byte, so FF4472C4 is stored as 4472C4. A value that does not
            // parse leaves the slot unchanged.
            if (auto v = parseHex32(a.value("val"))) theme[slot_] = *v & 0xFFFFFF;
        } else if (name == "sysClr") {
            // The recorded concrete colour wins; the system name is consulted only without a
            // usable one, and names other than these two leave the slot alone.
            if (auto v = parseHex32(a.value("lastClr"))) theme[slot_] = *v & 0xFFFFFF;
            else if (a.value("val") == "window") theme[slot_] = 0xFFFFFF;
            else if (a.value("val") == "windowText") theme[slot_] = 0x000000;
        }
    }
    void end(std::string_view name) override {
        if (name == "clrScheme") inScheme_ = false;
        else if (inScheme_ && slotOf(name) >= 0) slot_ = -1;
    }
    void text(std::string_view) override {}
    bool wantsText() const override { return false; }

  private:
    bool inScheme_ = false;
    int slot_ = -1;
};

// One channel of the HSL to RGB conversion: over the hue circle it rises from p to q, stays at q,
// falls back and stays at p. A single wrap is enough because callers pass a hue within 0 to 1,
// shifted by at most a third.
double channel(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

std::uint32_t byte(double v) {
    // The clamp keeps a rounding excess from spilling into the neighbouring channel once shifted;
    // 0.5 becomes 128.
    return static_cast<std::uint32_t>(std::clamp(std::round(v * 255), 0.0, 255.0));
}

}  // namespace

ColorResolver::ColorResolver()
    : theme(kDefaultTheme.begin(), kDefaultTheme.end()), indexed(kDefaultIndexed.begin(), kDefaultIndexed.end()) {}

void ColorResolver::loadTheme(std::span<const std::uint8_t> part) {
    // Parsing fills a copy, which replaces the member only after success, so a throw changes
    // nothing.
    ThemeHandler handler(theme);
    SAX::parse(part, "theme", true, handler);
    theme = std::move(handler.theme);
}

std::optional<DiduzCore::RGBA> ColorResolver::resolve(const XMLAttributes& a) const {
    if (a.empty()) return std::nullopt;
    std::optional<std::uint32_t> rgb;
    // Sources are tried in the order rgb, theme, indexed, and a malformed or out-of-range rgb or
    // theme falls through to the next.
    if (auto v = a.find("rgb"); v && !v->empty())
        if (auto h = parseHex32(*v)) rgb = *h & 0xFFFFFF;
    if (!rgb)
        if (auto t = parseInt(a.value("theme")); t && *t >= 0 && *t < static_cast<std::int64_t>(theme.size()))
            rgb = theme[static_cast<std::size_t>(*t)];
    if (!rgb) {
        const auto text = a.find("indexed");
        if (!text) return std::nullopt;
        const auto i = parseInt(*text);
        if (!i) return std::nullopt;
        if (*i >= 0 && *i < static_cast<std::int64_t>(indexed.size())) rgb = indexed[static_cast<std::size_t>(*i)];
        else if (*i == 64) rgb = 0x000000;
        else if (*i == 65) rgb = 0xFFFFFF;
        else return std::nullopt;
    }
    // A tint that is missing, malformed, zero or outside -1 to 1 is ignored and the base colour
    // stands.
    if (auto tint = XLSXDetail::parseDouble(a.value("tint")); tint && *tint != 0 && std::fabs(*tint) <= 1)
        rgb = applyTint(*rgb, *tint);
    return DiduzCore::RGBA::hex(*rgb);
}

// Converts to HSL, shifts only the lightness and converts back. For 0xFF0000 and tint 0.5,
// lightness goes from 0.5 to 0.75, q is 1 and p is 0.5, which gives 0xFF8080.
std::uint32_t ColorResolver::applyTint(std::uint32_t rgb, double tint) {
    const double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double l = (mx + mn) / 2;
    double s = 0, h = 0;
    // Greys skip this block, which would divide by zero for them, and keep saturation 0.
    if (mx != mn) {
        const double d = mx - mn;
        s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
        // Adding 6 when green is below blue keeps the hue from going negative.
        if (mx == r) h = (g - b) / d + (g < b ? 6 : 0);
        else if (mx == g) h = (b - r) / d + 2;
        else h = (r - g) / d + 4;
        h /= 6;
    }
    // A negative tint scales towards black, a positive one moves towards white: 0.4 becomes 0.2 at
    // -0.5 and 0.7 at 0.5.
    const double l2 = tint < 0 ? l * (1 + tint) : l * (1 - tint) + tint;
    double rr = l2, gg = l2, bb = l2;
    if (s != 0) {
        const double q = l2 < 0.5 ? l2 * (1 + s) : l2 + s - l2 * s;
        const double p = 2 * l2 - q;
        rr = channel(p, q, h + 1.0 / 3);
        gg = channel(p, q, h);
        bb = channel(p, q, h - 1.0 / 3);
    }
    return (byte(rr) << 16) | (byte(gg) << 8) | byte(bb);
}

}  // namespace DiduzIO
