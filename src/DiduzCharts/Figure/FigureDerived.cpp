// Values derived from a figure definition: panel labels, the panels' typography, the grid filled
// from a list of charts, and the sheet object that carries a figure.

#include <algorithm>
#include <cctype>

#include "DiduzCharts/Figure/FigureSpec.hpp"
#include "DiduzCharts/Model/SpecCoding.hpp"

namespace DiduzCharts {

std::string panelLabel(PanelLabelStyle style, std::int64_t index) {
    if (style == PanelLabelStyle::none || index < 0) return {};
    std::string letters;
    for (std::int64_t n = index;;) {
        letters.insert(letters.begin(), static_cast<char>('a' + n % 26));
        if (n <= 25) break;
        n = n / 26 - 1;
    }
    const bool upper = style == PanelLabelStyle::upper || style == PanelLabelStyle::parenUpper;
    if (upper) std::transform(letters.begin(), letters.end(), letters.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const bool parens = style == PanelLabelStyle::parenLower || style == PanelLabelStyle::parenUpper;
    return parens ? "(" + letters + ")" : letters;
}

ChartTypography FigureTypography::chartTypography() const {
    ChartTypography t;
    t.family = family;
    t.title = 15;
    t.subtitle = 11;
    t.axisTitle = 10.5;
    t.tickLabel = 9.5;
    t.legend = 10;
    t.dataLabel = 8.5;
    t.annotation = 9.5;
    t.panelLabel = 12;
    t.titleWeight = FontWeight::semibold;
    ChartTypography scaled = t.scaled(baseSize);
    scaled.title = baseSize * 1.25;
    return scaled;
}

void FigureSpec::setPanels(const std::vector<ChartSpec>& charts) {
    const std::int64_t n = std::max<std::int64_t>(rows * cols, 0);
    const std::int64_t d = cols >= 2 ? cols : 1;
    panels.clear();
    for (std::size_t i = 0; i < charts.size() && static_cast<std::int64_t>(i) < n; ++i) {
        FigurePanel p;
        p.id = Platform::Uuid::random();
        p.chart = charts[i];
        p.row = static_cast<std::int64_t>(i) / d;
        p.col = static_cast<std::int64_t>(i) % d;
        panels.push_back(std::move(p));
    }
}

DiduzCore::SheetObject FigureSpec::sheetObject(std::optional<std::string> name, double x, double y) const {
    std::string label = name ? *name : !title.empty() ? title : std::string("Figure");
    return DiduzCore::SheetObject(id, std::string(objectKind), std::move(label), x, y, width, height,
                                  DiduzCore::SheetObject::bytes(encoded()));
}

std::optional<FigureSpec> FigureSpec::fromSheetObject(const DiduzCore::SheetObject& object) {
    if (object.kind != objectKind) return std::nullopt;
    try {
        auto spec = decoded(object.payloadText());
        spec.id = object.id;  // the object's id is the figure's: a copied sheet gives its objects new ones
        return spec;
    } catch (const DiduzCore::DecodingError&) {
        return std::nullopt;  // a payload that does not read is no figure
    }
}

}  // namespace DiduzCharts
