#pragma once

// The canvas that writes SVG markup. Text is placed with the same pango measurer as the cairo
// canvas, while the glyphs are left to the viewer's fonts through a CSS family list. Groups are
// counted so that the document is always well-formed, whatever the caller's balance.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCharts/Canvas/ChartCanvas.hpp"
#include "DiduzCharts/Canvas/PangoTextMeasurer.hpp"

namespace DiduzCharts {

class SVGChartCanvas final : public ChartCanvas {
  public:
    // Clip-path and gradient ids start with `idPrefix`.
    SVGChartCanvas(Size size, std::string idPrefix);

    Size size() const { return size_; }
    // The finished document titled `title`; groups still open are closed. May be called repeatedly.
    std::string svgString(std::string_view title) const;

    TextMetrics measure(std::string_view text, const ChartFont& font) const override {
        return measurer_.measure(text, font);
    }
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
    void beginGroup(std::string_view name) override;
    void endGroup() override;

    // XML-safe text: the five special characters as entities, control characters (but tab, line
    // feed and carriage return) and U+FFFE/U+FFFF as spaces.
    static std::string escape(std::string_view text);
    // The family quoted, then a generic fallback list by its kind (monospaced, serif, sans).
    static std::string fontFamilyCSS(std::string_view family);
    // At most two decimals, no exponent; non-finite values and magnitudes from 1e13 on are "0".
    static void appendNumber(std::string& out, double value);

  private:
    std::string nextId(std::string_view kind);
    void pathData(const ChartPath& path);
    void attribute(std::string_view name, std::string_view value);
    void numberAttribute(std::string_view name, double value);
    void colorAttribute(std::string_view name, DiduzCore::RGBA color);
    void alphaAttribute(std::string_view name, DiduzCore::RGBA color);

    Size size_;
    std::string body_;
    std::size_t openGroups_ = 0;
    std::vector<std::size_t> saveStack_;
    std::size_t nextID_ = 0;
    PangoTextMeasurer measurer_;
    std::string idPrefix_;
};

}  // namespace DiduzCharts
