#pragma once

// The writer of one sheet of a template build. Rows are 1-based as the sheet shows them, columns 0-based
// (column A is 0); ranges are A1 text of this sheet without a sheet prefix. Formulas are canonical text
// without the leading "=". No operation throws: what cannot be done becomes one line in the book's
// problems, beginning with the sheet's name, and the build goes on.
//
// Every style the pad interns goes through the dark-ink rule: a style with a fill and no text colour
// gets the text colour 0x0E1222FF first.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCore/Model/DataValidation.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzTemplates/DSL/Styles.hpp"

namespace DiduzTemplates {

class Book;

class Pad {
  public:
    Pad(Book& book, DiduzCore::SheetPtr sheet, std::int64_t index);

    Book& book;
    const DiduzCore::SheetPtr sheet;
    const std::int64_t index;  // the sheet's position when the pad was made

    const std::string& name() const { return sheet->name(); }

    // ---- cells (without a Sty a write keeps the style of the cell it replaces) ----
    void text(std::int64_t row, std::int64_t col, std::string_view text, const std::optional<Sty>& sty = std::nullopt);
    void num(std::int64_t row, std::int64_t col, double value, const std::optional<Sty>& sty = std::nullopt);
    // A formula, stored with a blank cached value until the book's recalculation; one that does not
    // parse is reported and leaves the cell as it was.
    void fx(std::int64_t row, std::int64_t col, std::string_view formula, const std::optional<Sty>& sty = std::nullopt);
    void nums(std::int64_t row, std::int64_t col, const std::vector<double>& values,
              const std::optional<Sty>& sty = std::nullopt);

    // ---- styles ----
    // Applies the edit to the own style of every cell of the range (a place without a cell gets a blank
    // cell carrying the edited style); content stays.
    void style(std::string_view range, const std::function<void(CellStyle&)>& edit);
    // Replaces the whole style of every cell of the range.
    void paint(std::string_view range, const Sty& sty);

    // ---- print ----
    // One page wide, any number down, centred; header with the sheet name and the workbook title, footer
    // with file name, page count and date; `repeatRows` are 1-based.
    void printSetup(bool landscape, std::optional<std::pair<std::int64_t, std::int64_t>> repeatRows = std::nullopt);
    bool printConfigured() const { return printConfigured_; }

    // ---- layout, rules, tables and chart ranges ----
    void outline(std::string_view range, RGBA color);
    void rules(std::string_view range);
    void widths(const std::vector<double>& widths, std::int64_t from);
    void height(std::int64_t row, double points);
    void merge(std::string_view range);
    void list(std::string_view range, const std::vector<std::string>& choices);
    void listRef(std::string_view range, std::string_view source);
    void when(std::string_view range, std::string_view formula, std::optional<RGBA> fill, std::optional<RGBA> color,
              std::optional<bool> bold);
    void dataBar(std::string_view range, RGBA color);
    void table(std::string_view name, std::string_view range, const std::vector<std::string>& columns);
    DiduzCharts::DataRef ref(std::string_view range);
    // The top-left corner of the cell in points from the sheet's top-left corner.
    std::pair<double, double> origin(std::int64_t row, std::int64_t col) const;

    // ---- composite blocks ----
    void titleBlock(std::string_view title, std::string_view subtitle, std::string_view howTo, std::int64_t span);
    void header(std::int64_t row, std::int64_t col, const std::vector<std::string>& labels, bool firstLeft,
                double height = 24);
    void kpi(std::int64_t row, std::int64_t col, std::string_view label, std::string_view formula,
             std::string_view format, std::int64_t span, bool tall);
    void section(std::int64_t row, std::int64_t col, std::string_view title, std::int64_t span);
    void input(std::int64_t row, std::int64_t col, std::string_view label, double value, std::string_view format);
    void calc(std::int64_t row, std::int64_t col, std::string_view label, std::string_view formula,
              std::string_view format, bool bold);

    // ---- the direct edits every template makes the same way ----
    // A validation with the warning style and the "Check this value" title, appended to the sheet's list;
    // a range that does not read is reported and the rule skipped.
    void validate(std::string_view range, DiduzCore::DataValidation rule, std::string_view message);
    // A note by "Zelk Vedur" without a date.
    void note(std::int64_t row, std::int64_t col, std::string_view text);
    void freeze(std::int64_t rows, std::int64_t cols);
    // Stores the chart as a sheet object; one that cannot be encoded is reported and left out.
    void chart(const DiduzCharts::ChartSpec& spec, double x, double y, double width, double height);
    // The same at the top-left corner of a cell moved 4 points right and down.
    void chartAt(const DiduzCharts::ChartSpec& spec, std::int64_t row, std::int64_t col, double width, double height);

    // The A1 text of a cell and of a rectangle (1-based rows).
    static std::string a1(std::int64_t row, std::int64_t col);
    static std::string a1(std::int64_t row0, std::int64_t col0, std::int64_t row1, std::int64_t col1);
    // This sheet's name always in apostrophes, inner ones doubled ('Grades'), and as a cross-sheet
    // prefix ('Grades'!).
    std::string quotedName() const;
    std::string quotedPrefix() const { return quotedName() + "!"; }

  private:
    std::int32_t styleID(const std::optional<Sty>& sty);
    std::int32_t cellStyle(std::int64_t row, std::int64_t col, const std::optional<Sty>& sty);
    bool checkAddress(std::int64_t row, std::int64_t col);
    void put(std::int64_t row, std::int64_t col, DiduzCore::Value value, DiduzCore::FormulaPtr formula,
             const std::optional<Sty>& sty);
    std::optional<DiduzCore::RangeRef> range(std::string_view text);
    bool printConfigured_ = false;
    std::vector<std::pair<CellStyle, std::int32_t>> recentStyles_;  // the last Sty values interned, by their own style
};

}  // namespace DiduzTemplates
