#pragma once

// Charts written into XLSX packages as DrawingML chart parts. The workbook model stores sheet objects
// with payloads it never looks into, so the feature that owns an object kind registers a source that
// describes each of its objects as an XLSXChart (or says why it cannot be written); the writer then puts
// one drawing part per sheet with a two-cell anchor per chart, one chart part per chart, and their
// relationships and content types into the package.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzCore/Model/SheetObject.hpp"

namespace DiduzCore {
class Workbook;
class Sheet;
}  // namespace DiduzCore

namespace DiduzIO {

struct XLSXChart {
    enum class Kind { bar, line, scatter, pie, doughnut, area };
    enum class Grouping { standard, stacked, percentStacked };

    // A data reference: a sheet-qualified absolute range ('Q1 plan'!$B$2:$B$9), else literal numbers or
    // texts.
    struct Data {
        std::string ref;
        std::vector<double> numbers;
        std::vector<std::string> texts;
        bool textual = false;  // the referenced cells hold text: a reference to text even where numbers go
        bool empty() const { return ref.empty() && numbers.empty() && texts.empty(); }
    };
    // A trend line drawn over a series: its type as the file names it ("linear", "poly", "exp", "log",
    // "power", "movingAvg"), the polynomial's order (2–6), the moving average's period.
    struct Trendline {
        std::string type = "linear";
        std::int64_t order = 2;
        std::int64_t period = 2;
        bool showEquation = false, showR2 = false;
        std::optional<DiduzCore::RGBA> color;
    };
    struct Series {
        std::string name;  // used when nameRef is empty
        std::string nameRef;
        Data categories;   // x values of a scatter series
        Data values;
        std::optional<DiduzCore::RGBA> color;
        std::vector<DiduzCore::RGBA> pointColors;  // a colour per wedge of a pie or doughnut
        bool smooth = false;
        std::optional<Trendline> trendline;  // not for pie and doughnut series
    };

    Kind kind = Kind::bar;
    bool horizontal = false;  // bars along x
    Grouping grouping = Grouping::standard;
    std::string title, xTitle, yTitle;
    bool legend = true;
    double holeSize = 0.5;   // doughnut hole as a fraction of the radius
    double firstSliceAngle = 0;  // degrees
    std::vector<Series> series;
};

namespace XLSXCharts {

// What an object of a kind becomes in the file; the error is the sentence the save report shows.
using Source = std::function<std::expected<XLSXChart, std::string>(const DiduzCore::SheetObject&, const DiduzCore::Workbook&)>;
// Replaces the source of the kind. Sources are registered once at start-up and called from the saving thread.
void registerSource(std::string kind, Source source);
// The object as a chart; nothing when its kind has no source (the error says why when it has one).
std::optional<std::expected<XLSXChart, std::string>> describe(const DiduzCore::SheetObject& object,
                                                               const DiduzCore::Workbook& workbook);

// The chart part: a c:chartSpace of one plot with its axes and legend.
std::string chartXML(const XLSXChart& chart);
// The sheet's drawing part, one xdr:twoCellAnchor per chart, anchored at the cells under the object's
// rectangle; `relIDs[i]` names the chart part of `objects[i]`.
std::string drawingXML(const DiduzCore::Sheet& sheet, const std::vector<DiduzCore::SheetObject>& objects,
                       const std::vector<std::string>& relIDs);

}  // namespace XLSXCharts

}  // namespace DiduzIO
