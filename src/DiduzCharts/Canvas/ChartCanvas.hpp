#pragma once

// What every drawing target offers a chart scene, and the text measurement the builders use.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCharts/Canvas/ChartPath.hpp"
#include "DiduzCharts/Canvas/Geometry.hpp"
#include "DiduzCharts/Model/ChartTheme.hpp"
#include "DiduzCore/Model/RGBA.hpp"

namespace DiduzCharts {

struct ChartFont {
    std::string family;
    double size = 10;  // points
    FontWeight weight = FontWeight::regular;
    bool italic = false;
    friend bool operator==(const ChartFont&, const ChartFont&) = default;
};

// The point of the text box placed at the text position.
struct TextAnchor {
    enum class H { left, center, right };
    enum class V { top, middle, baseline, bottom };
    H h = H::left;
    V v = V::baseline;
    friend bool operator==(const TextAnchor&, const TextAnchor&) = default;
};

struct TextMetrics {
    double width = 0;
    double ascent = 0;
    double descent = 0;
    friend bool operator==(const TextMetrics&, const TextMetrics&) = default;
};

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

struct StrokeStyle {
    double width = 1;
    std::vector<double> dash;  // alternating drawn and skipped lengths; empty: solid
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

struct GradientStop {
    double offset = 0;  // 0 at the start point, 1 at the end point
    DiduzCore::RGBA color;
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// Pixels in rows from the top, four bytes each: red, green, blue, alpha, not premultiplied.
struct ChartImage {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> pixels;
    friend bool operator==(const ChartImage&, const ChartImage&) = default;
};

// Measures one line of text; never fails. Implementations may be shared between threads when
// they say so (the pango measurer is).
class TextMeasurer {
  public:
    virtual ~TextMeasurer() = default;
    virtual TextMetrics measure(std::string_view text, const ChartFont& font) const = 0;
};

// A drawing target. `save`/`restore` nest, and a clip holds until the restore matching the last
// save before it; `drawText` places text where textBounds() says.
class ChartCanvas : public TextMeasurer {
  public:
    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void translate(double x, double y) = 0;
    virtual void clip(const ChartPath& path) = 0;
    virtual void fill(const ChartPath& path, DiduzCore::RGBA color, bool evenOdd) = 0;
    virtual void stroke(const ChartPath& path, DiduzCore::RGBA color, const StrokeStyle& style) = 0;
    virtual void fillLinearGradient(const ChartPath& path, const std::vector<GradientStop>& stops, Point from,
                                    Point to) = 0;
    virtual void drawImage(const ChartImage& image, const Rect& in, bool interpolate) = 0;
    // rotation in degrees, positive counter-clockwise on screen.
    virtual void drawText(std::string_view text, Point at, const ChartFont& font, DiduzCore::RGBA color,
                          TextAnchor anchor, double rotation) = 0;
    virtual void beginGroup(std::string_view name) = 0;
    virtual void endGroup() = 0;
};

// The axis-aligned rectangle around a text box (width × (ascent + descent)) placed by the anchor at
// `at` and turned by `rotation` degrees (counter-clockwise on screen) about `at`.
Rect textBounds(const TextMetrics& metrics, Point at, TextAnchor anchor, double rotation);

}  // namespace DiduzCharts
