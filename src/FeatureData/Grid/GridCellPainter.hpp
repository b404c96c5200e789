#pragma once

// How the dataset table draws its cells and headers, with cairo and the shared text cache: one drawing
// path for the window, pictures and tests. Qt-free; the table's delegate hands it a cairo context over
// the widget's image.

#include <string>

#include "DiduzUI/Design/Color.hpp"
#include "DiduzUI/Grid/TextCache.hpp"

typedef struct _cairo cairo_t;

namespace FeatureData {

struct GridColors {
    DiduzUI::Color background, alternate, text, nullText, header, headerText, typeTag, rule, selection,
        selectionText,
        accent;  // the header's sort and filter marks
    static GridColors light();
    static GridColors dark();
};

class GridCellPainter {
  public:
    struct Rect {
        double x = 0, y = 0, w = 0, h = 0;
    };
    struct Cell {
        std::string text;
        bool rightAligned = false;
        bool isNull = false;     // drawn as "null" in italic, in the tertiary colour
        bool rowNumber = false;  // the row-number column
        bool selected = false;
        bool alternate = false;  // every other row is tinted
    };
    struct Header {
        std::string title;
        std::string typeTag;   // "int", "text", ...
        std::string sortMark;  // "↑", "↓2", or empty
        bool rightAligned = false;
        bool filtered = false;
    };

    explicit GridCellPainter(bool dark = false) : colors_(dark ? GridColors::dark() : GridColors::light()) {}
    void setDark(bool dark) { colors_ = dark ? GridColors::dark() : GridColors::light(); }
    const GridColors& colors() const { return colors_; }

    void paintCell(cairo_t* cr, const Rect& r, const Cell& cell);
    void paintHeader(cairo_t* cr, const Rect& r, const Header& header);
    // What a cell `width` wide shows of its text: the text itself when it fits, otherwise its first whole
    // characters followed by "…".
    std::string shownText(const Cell& cell, double width);
    // The width a header title needs in the header font.
    double titleWidth(const std::string& text);
    // The width of the row-number column that shows `number` whole, with the cell's padding on both sides.
    double rowNumberWidth(const std::string& number);

  private:
    void label(cairo_t* cr, const std::string& text, const std::string& font, const DiduzUI::Color& color, const Rect& r,
               bool right);
    // The text cut after its last whole character that leaves room for "…" within `room`.
    std::string fitted(const std::string& text, const std::string& font, std::uint32_t rgba, double room);
    GridColors colors_;
    DiduzUI::TextCache text_;
};

}  // namespace FeatureData
