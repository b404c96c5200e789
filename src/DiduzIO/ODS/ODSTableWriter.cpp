// One sheet as a "table:table": columns for the whole width, rows for the whole height, folded into
// repeated elements so that the text grows with the content rather than with the grid.

#include <algorithm>
#include <map>
#include <unordered_map>

#include "DiduzIO/CSV/RowMajorCells.hpp"
#include "DiduzIO/ODS/Detail/ODFValues.hpp"
#include "DiduzIO/ODS/ODSWriter.hpp"
#include "DiduzIO/ODS/OpenFormula.hpp"
#include "DiduzIO/Preflight.hpp"
#include "DiduzIO/XML/XMLText.hpp"
#include "Platform/Text/NumberText.hpp"

namespace DiduzIO {

using DiduzCore::RangeRef;

namespace {

// Rows and columns are counted from zero here, so the last index is one less than the grid's size.
constexpr std::int64_t lastRow = DiduzCore::Limits::maxRows - 1;
constexpr std::int64_t lastCol = DiduzCore::Limits::maxCols - 1;

// Rows that meet a kept merge, as disjoint ascending intervals; only they are written one by one
// because of merges (a merge ending at the grid's last cell must not force a million rows).
std::vector<std::pair<std::int64_t, std::int64_t>> mergeRowIntervals(std::vector<RangeRef> merges) {
    // Sorting by first row makes one pass enough: a merge can then only extend the last interval
    // or begin a new one.
    std::sort(merges.begin(), merges.end(), [](const RangeRef& a, const RangeRef& b) { return a.r0 < b.r0; });
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const RangeRef& m : merges) {
        // The + 1 also joins intervals that merely touch: rows 2-4 and 5-7 become 2-7. The maximum
        // keeps the longer end when a later merge lies inside the interval, as 3-3 does in 2-4.
        if (!out.empty() && m.r0 <= out.back().second + 1)
            out.back().second = std::max(out.back().second, m.r1);
        else
            out.emplace_back(m.r0, m.r1);
    }
    return out;
}

// Writes one sheet once. The cursors at the end of the class only move forward, so write() cannot
// be repeated on the same object and rows have to be visited in ascending order. The sheet and the
// context are held by reference and must outlive it.
class TableWriter {
  public:
    TableWriter(const DiduzCore::Sheet& sheet, ODSWriter::Context& context)
        : sheet_(sheet), meta_(sheet.meta()), context_(context), cells_(sheet.cells(), false) {}

    void write(std::string& out) {
        out += "<table:table table:name=\"" + XMLText::escape(sheet_.name()) + "\" table:style-name=\"";
        out += ODSWriter::tableStyleName(meta_) + "\"";
        if (meta_.isProtected) {
            out += " table:protected=\"true\"";
            if (meta_.protectionKey) ODF::appendProtectionKey(out, *meta_.protectionKey);
        }
        // An area that is reversed or leaves the grid is dropped whole. Rows are written from one,
        // so rows 0-9 of columns 0-2 become A1 to C10, with the sheet name before both corners.
        if (const auto& area = meta_.print.printArea; area && area->r0 >= 0 && area->c0 >= 0 && area->r1 <= lastRow &&
                                                      area->c1 <= lastCol && area->r0 <= area->r1 && area->c0 <= area->c1) {
            const std::string sheet = OpenFormula::quoteSheet(sheet_.name()) + ".";
            out += " table:print-ranges=\"" + XMLText::escape(sheet + DiduzCore::A1::columnName(area->c0) +
                                                            Platform::formatInt(area->r0 + 1) + ":" + sheet +
                                                            DiduzCore::A1::columnName(area->c1) +
                                                            Platform::formatInt(area->r1 + 1)) + "\"";
        }
        out += ">";
        // Merges and comments come first: writeColumns() needs their last columns for the width,
        // and writeRows() needs their row lists.
        prepareMerges();
        prepareComments();
        writeColumns(out);
        // The rows follow the columns directly. Room is made up front for what a typed cell with its
        // paragraph takes (about 130 bytes), so that a large sheet does not grow the text by copying.
        out.reserve(out.size() + static_cast<std::size_t>(std::min<std::int64_t>(sheet_.cells().count(), 10'000'000) * 136));
        writeRows(out);
        out += "</table:table>";
    }

  private:
    // The row properties that rowOpen() turns into markup. foldRows() joins neighbouring rows only
    // when all of them are equal; level and header have to be among them because a group or header
    // tag cannot stand inside a repeated row.
    struct RowProps {
        double height;
        bool hidden, filtered;
        std::int32_t style;
        std::int64_t level;  // outline level
        bool header;         // repeated on each printed page
        bool operator==(const RowProps&) const = default;
    };

    // Row (column) groups and the rows (columns) repeated on each page wrap the row (column) elements:
    // before each element the groups that end are closed and those that begin are opened, a collapsed
    // group (its next row or column marked, as the model keeps it) with "table:display" false.
    struct Nesting {
        // The two pointers refer to the sheet's own data and are not owned.
        const std::map<std::int64_t, std::int64_t>* levels;
        const DiduzCore::IndexSet* collapsed;
        std::optional<DiduzCore::IndexRange> header;
        const char* group;      // "table:table-row-group"
        const char* headerTag;  // "table:table-header-rows"
        // The number of group elements currently open, which equals the level of the last element
        // written.
        std::int64_t open = 0;
        bool inHeader = false;

        // An index without an entry has level 0, and negative levels count as 0. This also ends
        // the search for a group's end in to().
        std::int64_t level(std::int64_t i) const {
            auto it = levels->find(i);
            return it == levels->end() ? 0 : std::max<std::int64_t>(it->second, 0);
        }
        bool isHeader(std::int64_t i) const { return header && header->contains(i); }
        // Call this with the first index of each run, in ascending order, before its element is
        // written. The header element is kept innermost, hence the order: close the header, close
        // groups, open groups, open the header.
        void to(std::int64_t i, std::string& out) {
            const std::int64_t want = level(i);
            const bool h = isHeader(i);
            // A change of level inside the header range splits the header. With header rows 0-3
            // and a level 1 group starting at row 2, row 2 closes the header, opens the group and
            // opens the header again within it.
            if (inHeader && (!h || want != open)) {
                out += std::string("</") + headerTag + ">";
                inHeader = false;
            }
            for (; open > want; --open) out += std::string("</") + group + ">";
            for (; open < want; ++open) {
                // The group opened here ends before the first element below its level.
                std::int64_t end = i;
                while (level(end + 1) > open) ++end;
                // Take rows 5-8 with levels 1, 2, 2, 1. The outer group opened at row 5 ends at
                // row 8, so its collapsed mark is looked up at row 9; the inner one opened at row
                // 6 ends at row 7, with its mark at row 8.
                out += std::string("<") + group + (collapsed->contains(end + 1) ? " table:display=\"false\">" : ">");
            }
            if (h && !inHeader) {
                out += std::string("<") + headerTag + ">";
                inHeader = true;
            }
        }
        // Closes the header before the groups that enclose it. It runs before the closing filler
        // element, which therefore stands outside every group.
        void close(std::string& out) {
            if (inHeader) out += std::string("</") + headerTag + ">";
            inHeader = false;
            for (; open > 0; --open) out += std::string("</") + group + ">";
        }
    };
    // A header range this long is not written as one (it would force a row element per row).
    static constexpr std::int64_t maxHeaderSpan = 65'536;
    // A range is kept whole or dropped whole, never clipped. Both callers pass one less than the
    // grid's last index as `last`, so a range that touches the final row or column is dropped.
    static std::optional<DiduzCore::IndexRange> writableHeader(const std::optional<DiduzCore::IndexRange>& r,
                                                               std::int64_t last) {
        if (!r || r->lowerBound < 0 || r->upperBound > last || r->lowerBound > r->upperBound ||
            r->count() > maxHeaderSpan)
            return std::nullopt;
        return r;
    }

    void prepareMerges() {
        // The end row and column below are taken from the merges that will really be written, so a
        // merge dropped here does not enlarge the table.
        merges_ = ODSWriter::writableMerges(Preflight::merges(meta_.merges).kept);
        for (const RangeRef& m : merges_) mergeEndRow_ = std::max(mergeEndRow_, m.r1), mergeEndCol_ = std::max(mergeEndCol_, m.c1);
        mergeRows_ = mergeRowIntervals(merges_);
        // This order is for activeMerges(), which takes up merges as their first row is reached.
        byStart_ = merges_;
        std::sort(byStart_.begin(), byStart_.end(), [](const RangeRef& a, const RangeRef& b) { return a.r0 < b.r0; });
    }

    void prepareComments() {
        for (const auto& [ref, comment] : meta_.comments) {
            // Comments outside the grid are skipped, so they cannot stretch the rows or columns.
            if (ref.row < 0 || ref.row > lastRow || ref.col < 0 || ref.col > lastCol) continue;
            auto& c = commentRows_[ref.row];
            // Only the last commented column of each row is kept, which is what writeCells() needs
            // to find the end of the row. A new entry starts at 0, which is harmless as columns
            // are not negative here.
            c = std::max(c, ref.col);
            maxCommentRow_ = std::max(maxCommentRow_, ref.row);
            maxCommentCol_ = std::max(maxCommentCol_, ref.col);
        }
        // The hash map has no order, while the cursor in nextOwnRow() needs ascending rows.
        for (const auto& [row, col] : commentRows_) commentRowList_.push_back(row);
        std::sort(commentRowList_.begin(), commentRowList_.end());
    }

    double width(std::int64_t c) const {
        auto it = meta_.colWidths.find(c);
        return it != meta_.colWidths.end() ? it->second : meta_.defaultColWidth;
    }
    std::int32_t colStyleOf(std::int64_t c) const {
        auto it = meta_.colStyles.find(c);
        return it != meta_.colStyles.end() ? it->second : 0;
    }
    // Naming a style also records it as used. automaticStyles() defines only recorded styles, so a
    // name written without going through here would have no definition.
    std::string cellStyleName(std::int32_t style) {
        context_.usedStyles.insert(style);
        return "ce" + Platform::formatInt(style);
    }

    void writeColumns(std::string& out) {
        // The last column that needs a description of its own. The 0 makes sure that an empty
        // sheet still gets one column.
        std::int64_t L = std::max<std::int64_t>({cells_.lastCol(), mergeEndCol_, maxCommentCol_, 0});
        if (!meta_.colWidths.empty()) L = std::max(L, meta_.colWidths.rbegin()->first);
        if (auto h = meta_.hiddenCols.last()) L = std::max(L, *h);
        if (!meta_.colStyles.empty()) L = std::max(L, meta_.colStyles.rbegin()->first);
        if (!meta_.colOutline.empty()) L = std::max(L, meta_.colOutline.rbegin()->first);
        Nesting nesting{&meta_.colOutline, &meta_.collapsedCols, writableHeader(meta_.print.repeatCols, lastCol - 1),
                        "table:table-column-group", "table:table-header-columns"};
        if (nesting.header) L = std::max(L, nesting.header->upperBound);
        // The maps may hold keys beyond the grid, so the loop is bounded here.
        const std::int64_t explicitLast = std::clamp<std::int64_t>(L, 0, lastCol);
        for (std::int64_t c = 0; c <= explicitLast;) {
            const double w = width(c);
            const bool hidden = meta_.hiddenCols.contains(c);
            const std::int32_t style = colStyleOf(c);
            const std::int64_t level = nesting.level(c);
            const bool header = nesting.isHeader(c);
            std::int64_t n = 1;
            // Columns are folded while width, visibility, style, level and header state all agree.
            // If columns 0-2 are alike and column 3 is hidden, the result is one element repeated
            // three times and one single element.
            while (c + n <= explicitLast && width(c + n) == w && meta_.hiddenCols.contains(c + n) == hidden &&
                   colStyleOf(c + n) == style && nesting.level(c + n) == level && nesting.isHeader(c + n) == header)
                ++n;
            nesting.to(c, out);
            out += "<table:table-column table:style-name=\"" + context_.colStyle(w) + "\"";
            if (n > 1) out += " table:number-columns-repeated=\"" + Platform::formatInt(n) + "\"";
            if (hidden) out += " table:visibility=\"collapse\"";
            out += " table:default-cell-style-name=\"";
            // An index that is not a valid style falls back to "Default" and is not recorded as
            // used.
            out += context_.isValidStyle(style) ? cellStyleName(style) : std::string("Default");
            out += "\"/>";
            c += n;
        }
        nesting.close(out);
        // The filler brings the table to the full width: with explicitLast 5, six columns are
        // described and lastCol - 5 remain. When the description already reaches lastCol nothing
        // remains, and a repeat count of zero must not be written.
        if (L <= lastCol - 1)
            out += "<table:table-column table:style-name=\"" + context_.colStyle(meta_.defaultColWidth) +
                   "\" table:number-columns-repeated=\"" + Platform::formatInt(lastCol - explicitLast) +
                   "\" table:default-cell-style-name=\"Default\"/>";
    }

    RowProps rowProps(std::int64_t r) const {
        auto h = meta_.rowHeights.find(r);
        auto s = meta_.rowStyles.find(r);
        // -1: no style of the row's own; 0, the default style, still hides the columns' styles.
        const std::int32_t style = s == meta_.rowStyles.end()         ? -1
                                   : context_.isValidStyle(s->second) ? s->second
                                   : s->second == 0                   ? 0
                                                                      : -1;
        return {h != meta_.rowHeights.end() ? h->second : meta_.defaultRowHeight,
                meta_.hiddenRows.contains(r), meta_.filteredRows.contains(r), style, rowNesting_.level(r),
                rowNesting_.isHeader(r)};
    }

    // Reads the properties of row `r` alone, so the caller must have checked that all `n` rows
    // share them. Group and header tags go out first because they stand between rows. The row is
    // left open: the caller adds the cells and the end tag.
    void rowOpen(std::int64_t r, std::int64_t n, std::string& out) {
        rowNesting_.to(r, out);
        const RowProps p = rowProps(r);
        out += "<table:table-row table:style-name=\"" + context_.rowStyle(p.height) + "\"";
        if (n > 1) out += " table:number-rows-repeated=\"" + Platform::formatInt(n) + "\"";
        // A row both hidden by hand and by a filter is the filter's: SUBTOTAL leaves it out whatever its code.
        if (p.filtered) out += " table:visibility=\"filter\"";
        else if (p.hidden) out += " table:visibility=\"collapse\"";
        if (p.style == 0)
            out += " table:default-cell-style-name=\"Default\"";
        else if (p.style > 0)
            out += " table:default-cell-style-name=\"" + cellStyleName(p.style) + "\"";
        out += ">";
    }

    // Rows that may differ from a default row, ascending and without duplicates. Header rows are
    // listed one by one, which maxHeaderSpan keeps bounded.
    std::vector<std::int64_t> specialRows() const {
        std::vector<std::int64_t> rows;
        for (const auto& [r, h] : meta_.rowHeights) rows.push_back(r);
        for (const auto& [r, s] : meta_.rowStyles) rows.push_back(r);
        for (const auto& [r, level] : meta_.rowOutline) rows.push_back(r);
        if (const auto& h = rowNesting_.header)
            for (std::int64_t r = h->lowerBound; r <= h->upperBound; ++r) rows.push_back(r);
        // Runs are cut to the grid before they are walked, so a run reaching far beyond it costs
        // no extra steps.
        for (const DiduzCore::IndexSet* set : {&meta_.hiddenRows, &meta_.filteredRows})
            for (const auto& run : set->runs())
                for (std::int64_t r = std::max<std::int64_t>(run.first, 0); r <= std::min(run.last, lastRow); ++r)
                    rows.push_back(r);
        std::erase_if(rows, [](std::int64_t r) { return r < 0 || r > lastRow; });
        // std::unique removes only neighbouring duplicates, so the sort has to come first.
        // foldRows() relies on the result when it looks for consecutive rows.
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        return rows;
    }

    // The first row at or after `r` that is written on its own, or `limit`.
    std::int64_t nextOwnRow(std::int64_t r, std::int64_t limit) {
        // The three cursors skip what lies before `r` and never go back, so `r` must not decrease
        // between calls; in return each list is walked only once per sheet.
        std::int64_t next = limit;
        const auto& keys = cells_.keys();
        while (keyAt_ < keys.size() && (keys[keyAt_] >> 16) < r) ++keyAt_;
        // A key holds the row above the low 16 bits and the column in them: row 3, column 2 is 3 *
        // 65536 + 2 = 196610, and shifting by 16 gives 3 back.
        if (keyAt_ < keys.size()) next = std::min(next, keys[keyAt_] >> 16);
        while (commentAt_ < commentRowList_.size() && commentRowList_[commentAt_] < r) ++commentAt_;
        if (commentAt_ < commentRowList_.size()) next = std::min(next, commentRowList_[commentAt_]);
        while (mergeAt_ < mergeRows_.size() && mergeRows_[mergeAt_].second < r) ++mergeAt_;
        // Inside an interval the answer is `r` itself: for rows 4-9, `r` = 6 gives 6, while `r` =
        // 2 gives 4.
        if (mergeAt_ < mergeRows_.size()) next = std::min(next, std::max(r, mergeRows_[mergeAt_].first));
        return next;
    }

    // Writes the rows from `from` up to but not including `limit`, none of which has cells,
    // comments or merges. With special rows 3, 4, 5 and 9, of which 3 and 4 are alike, rows 0-11
    // become runs of 3, 2, 1, 3, 1 and 2 rows.
    void foldRows(std::int64_t from, std::int64_t limit, std::string& out) {
        std::int64_t j = from;
        while (j < limit) {
            while (specialAt_ < special_.size() && special_[specialAt_] < j) ++specialAt_;
            std::int64_t n;
            // Row `j` has nothing special, so the run of default rows reaches to the next special
            // row or the limit.
            if (specialAt_ >= special_.size() || special_[specialAt_] != j) {
                const std::int64_t nextSpecial = specialAt_ < special_.size() ? special_[specialAt_] : limit;
                n = std::min(nextSpecial, limit) - j;
            } else {
                const RowProps p = rowProps(j);
                std::size_t k = specialAt_;
                n = 1;
                // The run grows only while the next special row follows directly and has equal
                // properties; a gap means that default rows lie between.
                while (j + n < limit && k + 1 < special_.size() && special_[k + 1] == j + n && rowProps(j + n) == p) {
                    ++k;
                    ++n;
                }
            }
            rowOpen(j, n, out);
            // A row element needs at least one cell, even when it is empty.
            out += "<table:table-cell/></table:table-row>";
            j += n;
        }
    }

    void writeRows(std::string& out) {
        std::int64_t R = std::max<std::int64_t>({cells_.lastRow(), mergeEndRow_, maxCommentRow_, 0});
        if (!meta_.rowHeights.empty()) R = std::max(R, meta_.rowHeights.rbegin()->first);
        if (auto h = meta_.hiddenRows.last()) R = std::max(R, *h);
        if (auto f = meta_.filteredRows.last()) R = std::max(R, *f);
        if (!meta_.rowStyles.empty()) R = std::max(R, meta_.rowStyles.rbegin()->first);
        if (!meta_.rowOutline.empty()) R = std::max(R, meta_.rowOutline.rbegin()->first);
        if (rowNesting_.header) R = std::max(R, rowNesting_.header->upperBound);
        // The last row handled in the loop. R itself may lie beyond the grid, since it comes from
        // unfiltered map keys.
        const std::int64_t T = std::clamp<std::int64_t>(R, 0, lastRow);
        special_ = specialRows();
        std::int64_t r = 0;
        while (r <= T) {
            // The limit is exclusive, so T + 1 lets a fold include row T.
            const std::int64_t own = nextOwnRow(r, T + 1);
            if (own > r) {
                foldRows(r, own, out);
                r = own;
                // `own` may now be T + 1, so the loop condition has to be tested again before a
                // row is written.
                continue;
            }
            rowOpen(r, 1, out);
            writeCells(r, out);
            out += "</table:table-row>";
            ++r;
        }
        rowNesting_.close(out);
        // The remaining rows go into one repeated element of default height. If T is 9, ten rows
        // are written above and lastRow - 9 are left.
        if (R <= lastRow - 1)
            out += "<table:table-row table:style-name=\"" + context_.rowStyle(meta_.defaultRowHeight) +
                   "\" table:number-rows-repeated=\"" + Platform::formatInt(lastRow - T) +
                   "\"><table:table-cell/></table:table-row>";
    }

    // The merges meeting row `r`, ascending by first column (kept merges never overlap).
    void activeMerges(std::int64_t r) {
        // Merges that ended above are removed before new ones are taken up, so the list stays as
        // small as the current row needs.
        std::erase_if(active_, [&](const RangeRef& m) { return m.r1 < r; });
        while (startAt_ < byStart_.size() && byStart_[startAt_].r0 <= r) {
            // The cursor passes each merge once; one that already ended before `r` is not taken
            // up.
            if (byStart_[startAt_].r1 >= r) active_.push_back(byStart_[startAt_]);
            ++startAt_;
        }
        // writeCells() walks this list from left to right along with the columns.
        std::sort(active_.begin(), active_.end(), [](const RangeRef& a, const RangeRef& b) { return a.c0 < b.c0; });
    }

    void writeCells(std::int64_t r, std::string& out) {
        activeMerges(r);
        // The row's cells, ascending by column.
        rowCells_.clear();
        const auto& keys = cells_.keys();
        // Works on a copy of the cursor, so the position used by nextOwnRow() stays as it is.
        std::size_t k = keyAt_;
        while (k < keys.size() && (keys[k] >> 16) < r) ++k;
        for (; k < keys.size() && (keys[k] >> 16) == r; ++k) rowCells_.push_back(keys[k] & 0xFFFF);

        // The last column with a cell, a merge or a comment. Nothing is written beyond it, and -1
        // means the row holds none of them.
        std::int64_t E = rowCells_.empty() ? -1 : rowCells_.back();
        for (const RangeRef& m : active_) E = std::max(E, m.c1);
        if (auto it = commentRows_.find(r); it != commentRows_.end()) E = std::max(E, it->second);
        if (E < 0) {
            out += "<table:table-cell/>";
            return;
        }
        const auto& comments = meta_.comments;
        std::size_t ci = 0, mi = 0;
        for (std::int64_t c = 0; c <= E;) {
            while (ci < rowCells_.size() && rowCells_[ci] < c) ++ci;
            while (mi < active_.size() && active_[mi].c1 < c) ++mi;
            const bool inMerge = mi < active_.size() && active_[mi].c0 <= c;
            // Only the top left cell of a merge carries its span; every other position within it
            // is written as covered.
            const bool startsMerge = inMerge && active_[mi].r0 == r && active_[mi].c0 == c;
            const bool hasCell = ci < rowCells_.size() && rowCells_[ci] == c;
            if (inMerge && !startsMerge) {
                // A hidden cell keeps what it holds (a value, a formula its neighbours use, a note), as other
                // programs keep it: unmerged, it shows again.
                const auto view = hasCell ? sheet_.cells().find(r, c) : std::nullopt;
                if (view) {
                    // No merge is passed for a covered cell; the final argument sets this call
                    // apart from the ones for ordinary cells.
                    ODSWriter::writeCell(*view, r, c, std::nullopt, sheet_, context_, out, true);
                } else if (comments.contains(DiduzCore::CellRef{r, c})) {
                    static const DiduzCore::Value blank;
                    static const DiduzCore::FormulaPtr none;
                    ODSWriter::writeCell(DiduzCore::CellView{blank, none, 0, false}, r, c, std::nullopt,
                                         sheet_, context_, out, true);
                } else {
                    out += "<table:covered-table-cell/>";
                }
                // Covered positions are written one at a time, which is why writableMerges()
                // limits the total area.
                ++c;
                continue;
            }
            std::optional<RangeRef> merge;
            if (startsMerge) merge = active_[mi];
            if (hasCell) {
                if (auto view = sheet_.cells().find(r, c)) ODSWriter::writeCell(*view, r, c, merge, sheet_, context_, out);
                ++c;
                continue;
            }
            // The start of a merge has to be written even without a value, as the span needs a
            // cell to stand on. A comment on an empty cell needs one too.
            if (startsMerge || comments.contains(DiduzCore::CellRef{r, c})) {
                static const DiduzCore::Value blank;
                static const DiduzCore::FormulaPtr none;
                ODSWriter::writeCell(DiduzCore::CellView{blank, none, 0, false}, r, c, merge, sheet_, context_, out);
                ++c;
                continue;
            }
            // The gap of empty cells ends at the nearest of the next cell, merge, comment or the
            // row's end. With cells in columns 1 and 6 and a comment in column 4, the gap from 2
            // is two cells, and the one from 5 is a single cell.
            std::int64_t end = ci < rowCells_.size() ? rowCells_[ci] : E + 1;
            if (mi < active_.size()) end = std::min(end, active_[mi].c0);
            auto next = comments.lower_bound(DiduzCore::CellRef{r, c});
            // A comment at `c` itself was handled above, so the one found here lies further right
            // and the gap is at least one cell long. A comment of a later row does not count.
            if (next != comments.end() && next->first.row == r) end = std::min(end, next->first.col);
            end = std::min(end, E + 1);
            const std::int64_t n = end - c;
            if (n == 1) out += "<table:table-cell/>";
            else out += "<table:table-cell table:number-columns-repeated=\"" + Platform::formatInt(n) + "\"/>";
            c = end;
        }
    }

    const DiduzCore::Sheet& sheet_;
    const DiduzCore::SheetMeta& meta_;
    ODSWriter::Context& context_;
    RowMajorCells cells_;
    // The kept merges, the same ones ordered by first row, and those that meet the row being
    // written.
    std::vector<RangeRef> merges_, byStart_, active_;
    std::vector<std::pair<std::int64_t, std::int64_t>> mergeRows_;
    // -1 stands for no merge and leaves the maxima in writeColumns() and writeRows() unaffected.
    std::int64_t mergeEndRow_ = -1, mergeEndCol_ = -1;
    std::unordered_map<std::int64_t, std::int64_t> commentRows_;
    std::vector<std::int64_t> commentRowList_;
    std::int64_t maxCommentRow_ = -1, maxCommentCol_ = -1;
    std::vector<std::int64_t> special_;
    // Cursors into special_, the cell keys, commentRowList_, mergeRows_ and byStart_, in that
    // order.
    std::size_t specialAt_ = 0, keyAt_ = 0, commentAt_ = 0, mergeAt_ = 0, startAt_ = 0;
    std::vector<std::int64_t> rowCells_;
    // Initialised from meta_, so it has to stay declared after it: members are initialised in the
    // order of declaration.
    Nesting rowNesting_{&meta_.rowOutline, &meta_.collapsedRows, writableHeader(meta_.print.repeatRows, lastRow - 1),
                        "table:table-row-group", "table:table-header-rows"};
};

}  // namespace

// Each sheet gets a fresh writer whose cursors start at zero, while the context is shared and
// gathers the used styles of all sheets passed with it.
void ODSWriter::writeSheet(const DiduzCore::Sheet& sheet, Context& context, std::string& out) {
    TableWriter(sheet, context).write(out);
}

std::vector<RangeRef> ODSWriter::writableMerges(const std::vector<RangeRef>& ranges) {
    std::vector<RangeRef> out;
    std::int64_t total = 0;
    for (const RangeRef& r : ranges) {
        // Both ends of a range belong to it, hence the + 1 on each side.
        const std::int64_t area = (r.r1 - r.r0 + 1) * (r.c1 - r.c0 + 1);
        // The first merge that would pass the limit ends the list, and smaller ones after it are
        // dropped too. Areas of 1,500,000, 600,000 and 10 keep only the first, as the second would
        // make 2,100,000; a total of exactly 2,000,000 is still kept.
        if (total + area > 2'000'000) break;
        total += area;
        out.push_back(r);
    }
    return out;
}

}  // namespace DiduzIO
