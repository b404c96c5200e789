#pragma once

// The clipboard payload: a self-contained copy of a rectangular block of cells (values, formulas, the full
// styles used, merges and column widths) that `CalcEngine::paste` puts back into any sheet of any workbook;
// and the tab-separated text form exchanged with other programs.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/IndexSet.hpp"
#include "DiduzCore/Model/Style.hpp"

namespace DiduzCore {

using PasteMode = CalcEngine::PasteMode;

std::string_view toString(PasteMode mode);

struct CellClip {
    struct Entry {
        std::int64_t dr = 0;  // row offset from origin's top-left
        std::int64_t dc = 0;  // column offset
        // A copy: spill flag cleared; a formula cell holds its own formula record (the expression and the
        // result it had when copied), shared with no workbook.
        Cell cell;
    };

    std::string sheetName;                     // the sheet the cells came from
    RangeRef origin;                           // the copied range (whole rows / columns trimmed)
    std::vector<Entry> cells;                  // every stored cell of origin, by dr then dc
    std::map<std::int32_t, CellStyle> styles;  // full style of every non-zero style id used
    std::vector<RangeRef> merges;              // merges wholly inside origin, as offsets
    std::map<std::int64_t, double> colWidths;  // explicit widths by column offset
    bool isCut = false;
    // When rows were left out (`leaveOutRows`): for each row offset of the clip, the row offset in the
    // copied range it came from, so that a pasted formula's relative references shift by the distance its
    // own cell travelled. Empty when the clip holds every row of its origin.
    std::vector<std::int64_t> sourceRows;

    // The row offset in the copied range that clip row `dr` came from.
    std::int64_t sourceRow(std::int64_t dr) const {
        return sourceRows.empty() || dr < 0 || dr >= static_cast<std::int64_t>(sourceRows.size())
                   ? dr
                   : sourceRows[static_cast<std::size_t>(dr)];
    }

    // Leaves the given sheet rows out of the clip, as a filter leaves them out of view: the rows below close
    // up, `origin` keeps its top-left and loses the left-out rows' height, and merges that span a left-out
    // row are dropped. Leaving out every row keeps one empty row, so the clip stays a block. Only for a copy:
    // a cut keeps its whole block, because pasting it moves the source range as it stands.
    void leaveOutRows(const IndexSet& rows);

    // The tab-separated text of the clip: one line per row of origin, fields joined by tabs, lines by line
    // feeds, no trailing line feed; `text` gives each cell's display text (missing cells are empty fields).
    // A field holding a tab, a carriage return, a line feed or a double quote is put between double quotes
    // with its double quotes doubled, so that splitting the text gives the same grid back.
    std::string tsv(const std::function<std::string(const Cell&)>& text) const;

    // One field as `tsv` writes it.
    static std::string quoteField(std::string_view field);

    // Splits tab-separated text into rows of fields: rows end at a line feed, a carriage return followed by
    // a line feed, or a lone carriage return; a line break at the very end ends the last row and starts no
    // new one. A field that begins with a double quote and closes with one right before a tab, a line break
    // or the end is unquoted ("" inside stands for one double quote, tabs and line breaks inside are kept);
    // any other field, one whose quotes do not close that way included, is taken literally. The empty text
    // gives no rows.
    static std::vector<std::vector<std::string>> splitTSV(std::string_view text);
};

}  // namespace DiduzCore
