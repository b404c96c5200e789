#pragma once

// The cairo canvas: draws scenes into a cairo context (an image surface for PNG, a PDF surface,
// or a context a view hands over), text through pango with the canvas's own measurer.
//
// cairo puts a context into a permanent error state on the first non-finite number it is given,
// and every later operation is then lost. So besides skipping what draws nothing (empty paths,
// widths not above 0), the canvas drops operations with non-finite geometry and dash patterns
// cairo would refuse; paths cannot hold non-finite points at all (ChartPath).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCharts/Canvas/ChartCanvas.hpp"
#include "DiduzCharts/Canvas/PangoTextMeasurer.hpp"

namespace DiduzCharts {

class CairoChartCanvas final : public ChartCanvas {
  public:
    // Draws on `cr` (not owned) in its current user space, taken as chart points.
    explicit CairoChartCanvas(cairo_t* cr);

    TextMetrics measure(std::string_view text, const ChartFont& font) const override {
        return measurer_.measure(text, font);
    }
    // The font's ascent and descent, no width: nothing is laid out.
    TextMetrics metrics(const ChartFont& font) const { return measurer_.fontMetrics(font); }
    // Texts are then shaped once, at the target's transform, and placed by the width they draw with,
    // rather than measured in chart points and laid out again to be drawn: quicker, but at a scale
    // other than 1 a text may sit a fraction of a point away. For pictures drawn once, such as previews.
    void shapeTextsOnce() { shapeOnce_ = true; }
    // The text shaped once for this canvas's target at its current transform, to be measured and drawn
    // with drawLine (its width is the one it draws with).
    PangoTextMeasurer::Line line(std::string_view text, const ChartFont& font) const {
        return measurer_.line(cr_, text, font);
    }
    // Draws a line made by line() with the left end of its baseline at `at`.
    void drawLine(const PangoTextMeasurer::Line& line, Point at, DiduzCore::RGBA color);
    void save() override;
    void restore() override;
    void translate(double x, double y) override;
    void clip(const ChartPath& path) override;
    void fill(const ChartPath& path, DiduzCore::RGBA color, bool evenOdd) override;
    void stroke(const ChartPath& path, DiduzCore::RGBA color, const StrokeStyle& style) override;
    void fillLinearGradient(const ChartPath& path, const std::vector<GradientStop>& stops, Point from,
                            Point to) override;
    void drawImage(const ChartImage& image, const Rect& in, bool interpolate) override;
    void drawText(std::string_view text, Point at, const ChartFont& font, DiduzCore::RGBA color, TextAnchor anchor,
                  double rotation) override;
    void beginGroup(std::string_view) override {}
    void endGroup() override {}

    using Drawing = std::function<void(ChartCanvas&)>;

    // Largest bitmap a PNG may have: 2^28 pixels (1 GiB of pixels), each side at most 32,768.
    static constexpr double maxPixels = 268'435'456;
    static constexpr double maxSide = 32'768;
    // Largest PDF page side in points (200 inches, the limit of common PDF readers).
    static constexpr double maxPageSide = 14'400;

    // A PNG of size × scale pixels (sides rounded half away from zero), drawn by `draw` in chart
    // points. Nothing for a size or scale that is not finite and positive, a side outside
    // 1 ... 32,768 pixels, more than maxPixels pixels, or a failure of cairo.
    static std::optional<std::vector<std::uint8_t>> png(Size size, double scale, const Drawing& draw);
    // A one-page PDF with the size as its page and `title` as document title; nothing for a size
    // that is not finite and positive or beyond maxPageSide, or a failure of cairo.
    static std::optional<std::vector<std::uint8_t>> pdf(Size size, const std::string& title, const Drawing& draw);

  private:
    void addPath(const ChartPath& path);
    cairo_t* cr_;
    PangoTextMeasurer measurer_;
    bool shapeOnce_ = false;
};

}  // namespace DiduzCharts
