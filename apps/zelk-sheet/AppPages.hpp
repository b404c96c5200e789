#pragma once

// The pages of `app read`: the grid that places each page by its range, and the decoding of a page
// straight into the text of its cells for tab-separated output. A million-cell read is a hundred pages of
// ten thousand cells; decoding them into a JSON tree first, then formatting that tree, took most of the
// client's time, so a page is read in one pass that writes each cell's text as it validates the value.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/Address.hpp"

namespace CLI {

// Places each page's matrix by its `range` within the whole range, so that pages of rows wider than the
// page size join back into whole rows. `Cell{}` is a blank cell.
template <class Cell>
struct PageGrid {
    std::optional<DiduzCore::RangeRef> whole;
    std::vector<std::vector<Cell>> rows;

    // Takes the cells out of `matrix`; `range` is the page's own address, when it gave one.
    void add(const std::optional<std::string>& range, std::vector<std::vector<Cell>>& matrix) {
        std::optional<DiduzCore::RangeRef> page;
        if (range) page = DiduzCore::RangeRef::fromA1(*range);
        if (!whole || !page) {  // no address to place it by: the rows follow each other
            for (auto& r : matrix) rows.push_back(std::move(r));
            return;
        }
        const std::int64_t top = page->r0 - whole->r0, left = page->c0 - whole->c0;
        for (std::size_t i = 0; i < matrix.size(); ++i) {
            const auto at = static_cast<std::size_t>(top) + i;
            if (rows.size() <= at) rows.resize(at + 1);
            auto& row = rows[at];
            if (row.empty() && left == 0) {  // the common case: the page's row is the whole row so far
                row = std::move(matrix[i]);
                continue;
            }
            for (std::size_t j = 0; j < matrix[i].size(); ++j) {
                const auto col = static_cast<std::size_t>(left) + j;
                if (row.size() < col) row.resize(col);
                if (row.size() == col) row.push_back(std::move(matrix[i][j]));
                else row[col] = std::move(matrix[i][j]);
            }
        }
    }
};

// A page's matrix as tab-separated output shows it: the escaped cell texts joined by tabs, the rows by
// line feeds, and how many cells each row has (a row of none and a row of one empty cell look alike).
struct PageText {
    std::string text;
    std::vector<std::uint32_t> cells;
    // The page's own text starts here; what comes before is the text of the read so far (TextGrid::lend).
    std::size_t start = 0;

    void addRow(std::uint32_t count) {
        if (!cells.empty()) text += '\n';
        cells.push_back(count);
    }
    // The rows as cell texts.
    std::vector<std::vector<std::string>> rows() const;
};

// The tab-separated text of a read, page by page. Pages that continue the text (each starts at the row
// after the last one, at the left edge) are appended to it at once; a page that lands anywhere else turns
// the text back into a PageGrid, which is exact since escaped cell texts hold neither tabs nor line feeds,
// and the rest of the read goes through the grid. Either way the text is the one the grid gives.
//
// A page can also be written straight after the text so far, instead of being copied there: lend() gives
// the text so far to a PageText whose `start` is where the page's own text begins, and takeBack() takes it
// back with the page's cells (or without them, for a page that was not decoded or has no matrix).
class TextGrid {
  public:
    std::optional<DiduzCore::RangeRef> whole;
    void add(const std::optional<std::string>& range, const PageText& page);
    std::string take();

    PageText& lend();
    // `matrix`: the lent PageText holds the page's cells; false leaves the text as it was before lend().
    void takeBack(const std::optional<std::string>& range, bool matrix);

  private:
    void append(const PageText& page);
    void reserveFor(std::size_t need, std::size_t pageRows);
    bool continues(const std::optional<std::string>& range) const;
    std::string text_;
    std::size_t rows_ = 0;      // rows in text_
    std::size_t lastRows_ = 0;  // rows of the last page appended
    std::optional<PageGrid<std::string>> grid_;
    PageText lent_;
    std::size_t lentSize_ = 0;  // the size of text_ when it was lent
};

// What a read uses of one page.
struct TextPage {
    std::optional<std::string> range, fullRange, nextCursor;
    bool hasMore = false;
    // Present when the page's `member` is a matrix (an array of arrays).
    std::optional<PageText> cells;
};

// The page of an answer's `result.output` read the general way (--json, or an answer textPage leaves
// alone).
TextPage textPageOf(const nlohmann::json& output, const char* member);

// Decodes the page of a successful answer's body, whose envelope has `ok` true and a `result.output`
// object, into `page` in one pass over the text, the cell texts written as the values are read (the
// room of `page`'s cell text is kept from one page to the next). False, with `page` left unspecified, for
// anything else: an answer that is not valid JSON, an error envelope, a member given twice or a number
// past 64 bits; the caller then reads the answer the general way, which refuses what is not valid and says
// what is wrong with it. Every value of the answer is read through, those the read does not use included,
// so that an answer is taken here only if the general way would take it too, and the texts are those
// appendCellText gives for the same cells. `body` must have simdjson's padding as spare capacity.
bool textPage(const std::string& body, const char* member, TextPage& page);
// The same with the cell texts written into `cells` after its first `cells.start` bytes, which are kept
// whatever the answer holds; `page.cells` is left alone, and `matrix` says whether the member is a matrix.
bool textPage(const std::string& body, const char* member, TextPage& page, PageText& cells, bool& matrix);

}  // namespace CLI
