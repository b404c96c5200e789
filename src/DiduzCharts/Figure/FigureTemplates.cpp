/*
 * Holds six page set-ups and turns one of them into a figure filled with charts. Each row of Shape
 * values goes through make, which copies it into a FigureSpec without panels, and the results stay
 * in one constant vector. The named accessors pick from that vector by position and byId searches
 * it. makeFigure works on a copy, so filling a template leaves the shared one unchanged.
 */
#include "DiduzCharts/Figure/FigureTemplates.hpp"

namespace DiduzCharts {

FigureSpec FigureTemplate::makeFigure(const std::vector<ChartSpec>& charts, std::string title) const {
    FigureSpec f = figure;
    // The copy still carries the template's id; without this line, figures made from one template
    // would share it.
    f.id = Platform::Uuid::random();
    f.title = std::move(title);
    // Comes after the copy because setPanels goes by the template's rows and cols: a 2 × 2
    // template given five charts keeps four.
    f.setPanels(charts);
    return f;
}

namespace FigureTemplates {

namespace {

// One row of the table. The rows are brace lists matched by position, so swapping two doubles,
// such as the gutters, still compiles.
struct Shape {
    const char* id;
    const char* name;
    const char* summary;
    std::int64_t rows, cols;
    double width, height;  // points
    double hGutter, vGutter, margin;
    const char* family;
    double base;
    // A reference, valid for the make call, which copies the theme into the figure; a Shape should
    // not be kept longer.
    const ChartTheme& theme;
    PanelLabelStyle labels;
    FigureFormat format;
    double dpi;
};

FigureTemplate make(const Shape& s) {
    FigureSpec f;
    f.id = Platform::Uuid::random();
    f.rows = s.rows;
    f.cols = s.cols;
    f.width = s.width;
    f.height = s.height;
    f.hGutter = s.hGutter;
    f.vGutter = s.vGutter;
    f.margin = s.margin;
    f.typography = FigureTypography{s.family, s.base};
    f.theme = s.theme;
    f.panelLabelStyle = s.labels;
    f.exportPreset = FigureExportPreset{s.format, s.dpi};
    return {s.id, s.name, s.summary, f};
}

// Lets the rows state widths in millimetres: 89 * mm is 89 × 72 / 25.4, about 252.3 points.
constexpr double mm = FigureSpec::pointsPerMillimetre;

// The accessors below index this vector from 0 to 5, so a row moved or inserted here needs the
// same change there.
const std::vector<FigureTemplate>& table() {
    // Built once; the statics of a function are initialised exactly once whatever the threads.
    static const std::vector<FigureTemplate> t{
        make({"academic-single", "Academic paper \u2014 single column", "89 mm wide, one panel, 7 pt sans-serif, vector PDF.", 1,
              1, 89 * mm, 64 * mm, 8, 8, 2, "Helvetica Neue", 7, paperTheme(), PanelLabelStyle::none, FigureFormat::pdf, 600}),
        make({"academic-double", "Academic paper \u2014 double column",
              "183 mm wide, 2 \u00D7 2 panels labelled (a)\u2013(d), 7 pt sans-serif, vector PDF.", 2, 2, 183 * mm, 130 * mm, 12,
              12, 2, "Helvetica Neue", 7, paperTheme(), PanelLabelStyle::parenLower, FigureFormat::pdf, 600}),
        make({"scientific", "Scientific publication",
              "174 mm wide, 1 \u00D7 3 panels labelled A\u2013C, 8 pt serif, framed axes with tick marks, colour-blind-safe "
              "palette.",
              1, 3, 174 * mm, 62 * mm, 12, 12, 2, "Times New Roman", 8, ChartTheme::publication(), PanelLabelStyle::upper,
              FigureFormat::pdf, 600}),
        make({"financial", "Financial report", "170 mm wide (A4 text block), 1 \u00D7 2 panels, 8 pt, sober palette.", 1, 2,
              170 * mm, 72 * mm, 16, 12, 2, "Avenir Next", 8, ChartTheme::financial(), PanelLabelStyle::none,
              FigureFormat::pdf, 300}),
        make({"presentation", "Business presentation (16:9)",
              "960 \u00D7 540 pt slide, 1 \u00D7 2 panels, 13 pt type, heavier marks, PNG at 144 dpi.", 1, 2, 960, 540, 28, 24,
              28, "Helvetica Neue", 13, ChartTheme::presentation(), PanelLabelStyle::none, FigureFormat::png, 144}),
        make({"dashboard", "Dashboard", "1200 \u00D7 760 pt, 2 \u00D7 3 panels, 9.5 pt type, PNG at 144 dpi.", 2, 3, 1200, 760, 22,
              22, 20, "Helvetica Neue", 9.5, ChartTheme::light(), PanelLabelStyle::none, FigureFormat::png, 144}),
    };
    return t;
}

}  // namespace

// Keeps the preset's colours and changes its name and four sizes. table() calls this while
// building itself, so it must not call table() in turn.
const ChartTheme& paperTheme() {
    static const ChartTheme t = [] {
        ChartTheme p = ChartTheme::okabeIto();
        p.name = "Paper";
        p.gridWidth = 0.4;
        p.axisWidth = 0.6;
        p.lineWidth = 1.2;
        p.markerSize = 3.6;
        return p;
    }();
    return t;
}

const std::vector<FigureTemplate>& all() { return table(); }
const FigureTemplate& academicSingleColumn() { return table()[0]; }
const FigureTemplate& academicDoubleColumn() { return table()[1]; }
const FigureTemplate& scientificPublication() { return table()[2]; }
const FigureTemplate& financialReport() { return table()[3]; }
const FigureTemplate& businessPresentation() { return table()[4]; }
const FigureTemplate& dashboard() { return table()[5]; }

// Returns a copy whose figure keeps the template's id; an unknown id gives nullopt.
std::optional<FigureTemplate> byId(std::string_view id) {
    for (const FigureTemplate& t : table())
        if (t.id == id) return t;
    return std::nullopt;
}

}  // namespace FigureTemplates

}  // namespace DiduzCharts
