// Tables, columns, rows and cells of an OpenDocument spreadsheet.

#include "DiduzIO/ODS/Detail/ContentHandler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "DiduzCore/Engine/RefRewrite.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/EffectiveStyle.hpp"
#include "DiduzIO/CSV/SheetNames.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/ODS/Detail/ODFValues.hpp"
#include "DiduzIO/ODS/OpenFormula.hpp"
#include "DiduzIO/Support/DecimalNumber.hpp"
#include "DiduzIO/Support/ISODate.hpp"
#include "DiduzIO/Support/NumberFormats.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIO {

using DiduzCore::Cell;
using DiduzCore::CellError;
using DiduzCore::Value;
using Severity = CompatibilityIssue::Severity;

namespace {

// What one stored layout record (a width, height or style of one row or column) costs in memory.
constexpr std::int64_t bytesPerLayoutEntry = 64;

// A manual page break before a row or column (as the print settings count them: the first of a new page);
// one before the first says nothing, and a sheet keeps at most as many as a workbook holds.
void addPageBreak(std::vector<std::int64_t>& breaks, std::int64_t at) {
    constexpr std::size_t maxPageBreaks = 1026;
    // The list stays strictly ascending and free of duplicates, because a break is taken only when
    // it lies past the last one held. Columns and rows are read in ascending order, so this drops
    // nothing from a normal sheet; once 1026 breaks are held, further ones are ignored without a
    // message.
    if (at >= 1 && breaks.size() < maxPageBreaks && (breaks.empty() || breaks.back() < at)) breaks.push_back(at);
}
// What one sheet costs before its cells: its record, its meta and its stores.
constexpr std::int64_t bytesPerSheet = 4096;

// Repeat counts come from the file and are multiplied with each other and with byte weights. An
// overflow gives the largest 64-bit value, so the budget is asked for a huge charge instead of a
// wrapped, perhaps negative one. The result makes sense for non-negative operands, which is what
// writeRow passes.
std::int64_t saturatingMul(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::numeric_limits<std::int64_t>::max();
    return r;
}
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::numeric_limits<std::int64_t>::max();
    return r;
}

// A repeat count, capped at `cap`: absent gives 1; a count of digits too large to read stands for every
// count past the grid (the cap). `bad` is set for a count that is no positive number (0, negative, not a
// number), which gives 1.
std::int64_t repeatCount(std::optional<std::string_view> text, std::int64_t cap, bool& bad) {
    bad = false;
    const auto n = ODF::integer(text);
    if (!n) {
        std::string_view t = text.value_or("");
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        if (!t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return cap;
        bad = true;
        return 1;
    }
    // Zero and negative counts are flagged but still give 1, so a cell or row takes up at least
    // one position. With a cap of 1000, a count of 0 gives 1 and is flagged, 7 gives 7, and 5000
    // gives 1000 without a flag.
    if (*n < 1) bad = true;
    if (*n < 2) return 1;
    return std::min(*n, cap);
}

// Returns a string of its own rather than a view, since the link and its title are used when the
// cell ends, well after the element that carried the attributes has started.
std::optional<std::string> copy(const XMLAttributes& a, std::string_view name) {
    if (auto v = a.find(name)) return std::string(*v);
    return std::nullopt;
}

// Line feeds stand between the lines and not after the last: "a", "" and "b" give "a", an empty
// line and "b". No lines at all give an empty string, which cellValue takes as no displayed text.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.push_back('\n');
        out += lines[i];
    }
    return out;
}

// Columns count both values as hidden. Rows must set "filter" apart before asking here, as
// startRow does, or a filtered row would also be stored as hidden by hand.
bool isHiddenVisibility(std::string_view v) {
    return v == "collapse" || v == "filter";
}

}  // namespace

// A field left out of this list would keep the value of an earlier cell: startCell fills a field
// only while it is unset, so the new cell's own attribute would then be ignored. A field added to
// the record belongs here too.
void ODSContentHandler::CellAttrs::clear() {
    for (auto* f : {&valueType, &calcValueType, &value, &dateValue, &timeValue, &booleanValue, &stringValue,
                    &formula, &styleName, &repeat, &colSpan, &rowSpan, &matrixCols, &matrixRows})
        f->reset();
}

ODSContentHandler::ODSContentHandler(DiduzCore::Workbook& workbook, const LoadOptions& options, LoadMeter& meter)
    : workbook_(workbook), options_(options), meter_(meter) {}

// The names of errors are compared in upper case, the "Err:" codes exactly as written. Text that
// neither step recognises still gives an error value, #VALUE!, so a cell declared as an error does
// not turn into text.
DiduzCore::CellError ODSContentHandler::error(std::string_view text) {
    if (auto e = DiduzCore::cellErrorFromString(Platform::toUpper(text))) return *e;
    if (text == "Err:502" || text == "Err:503") return CellError::num;
    if (text == "Err:522" || text == "Err:523") return CellError::circular;
    if (text == "Err:524") return CellError::ref;
    if (text == "Err:525") return CellError::name;
    return CellError::value;
}

// Routes an element by its name; names not handled here go on to startStyle. The branches fall
// through to the last line instead of returning, because carried.start there is paired with
// carried.end in end(), and an early return in one of them would leave the two out of step.
void ODSContentHandler::start(std::string_view name, const XMLAttributes& a) {
    if (masterBand_ != 0) bandStart(name);
    if (name == "table:table-cell" || name == "table:covered-table-cell") {
        // Depth 1 is the sheet's own table. Cells, rows, columns and groups of a table nested in a
        // cell are skipped by this test, while the paragraphs inside it still join the outer
        // cell's text, since startParagraph asks only whether a cell is open.
        if (sheet_ && tableDepth_ == 1) startCell(a);
    } else if (name == "text:p") {
        startParagraph();
    } else if (name == "text:s") {
        spaces(a);
    } else if (name == "text:span" && annotationDepth_ > 0) {
        if (a.contains("text:style-name"))
            issues.add(Severity::loss, "Notes",
                       "Formatting of parts of a note's text (bold, italic, colours) is not loaded; the note "
                       "will be "
                       "saved as plain text.",
                       cellLocation());
    } else if (name == "text:tab" || name == "text:line-break") {
        // These characters go straight into the open paragraph without passing through text(). A
        // cell's are still counted, because the end of the paragraph hands the whole size of para_
        // to holdParagraph.
        const char c = name == "text:tab" ? '\t' : '\n';
        if (textTarget_ == 1) para_.push_back(c);
        else if (textTarget_ == 2) annotationField_.push_back(c);
    } else if (name == "text:a") {
        // The first link with a target wins. A second one with the same target passes without a
        // message, as when a producer splits one link into pieces; another target is reported and
        // dropped. In the next branch link_ is known to be set, since this one takes the cell's
        // text while it is not.
        if (inCell_ && annotationDepth_ == 0 && !link_) {
            link_ = copy(a, "xlink:href");
            linkTitle_ = copy(a, "office:title");
        } else if (inCell_ && annotationDepth_ == 0 && a.value("xlink:href") != std::string_view(*link_)) {
            issues.add(Severity::loss, "Hyperlinks",
                       "A cell holds more than one link; the first is kept and the others are dropped on save.",
                       cellLocation());
        }
    } else if (name == "office:annotation") {
        // The notes here show when their cell is pointed at, in plain text.
        if (a.value("office:display") == "true")
            issues.add(Severity::loss, "Notes",
                       "A note shown at all times is read as one shown when its cell is pointed at, and will "
                       "be saved so.",
                       cellLocation());
        // From here to endAnnotation, paragraphs go to the note instead of the cell. Everything
        // gathered for an earlier note is cleared, and the text target is closed so that
        // characters between the note's elements are not collected.
        annotationDepth_ = 1;
        annotationAuthor_.clear();
        annotationDate_.clear();
        annotationText_.clear();
        annotationBytes_ = 0;
        textTarget_ = 0;
    } else if (name == "dc:creator") {
        // The test for an open note keeps creators and dates found elsewhere in the document out
        // of it.
        if (annotationDepth_ > 0) textTarget_ = 3;
    } else if (name == "dc:date") {
        if (annotationDepth_ > 0) textTarget_ = 4;
    } else if (name == "table:table-row") {
        if (sheet_ && tableDepth_ == 1) startRow(a);
    } else if (name == "table:table") {
        if (!stylesOnly) startTable(a);
    } else if (name == "table:table-column") {
        if (sheet_ && tableDepth_ == 1) startColumn(a);
    } else if (name == "table:table-row-group" || name == "table:table-column-group" ||
               name == "table:table-header-rows" || name == "table:table-header-columns") {
        if (sheet_ && tableDepth_ == 1) startGroup(name, a);
    } else if (name == "office:spreadsheet") {
        if (!stylesOnly) {
            // The workbook gets a protection record only when its structure is locked or a key is
            // present, so an unprotected document keeps none.
            DiduzCore::WorkbookProtection p;
            p.lockStructure = a.value("table:structure-protected") == "true";
            p.key = ODF::protectionKey(a);
            if (p.lockStructure || p.key) workbook_.protection = std::move(p);
        }
    } else if (name == "table:calculation-settings") {
        // Regular expressions are OpenDocument's default, which LibreOffice leaves unsaid; wildcards win
        // where a producer asks for both, as the programs that write both do.
        regularExpressions_ = a.value("table:use-regular-expressions", "true") == "true" &&
                              a.value("table:use-wildcards") != "true";
    } else if (name == "table:content-validation") {
        if (!stylesOnly)
            issues.add(Severity::loss, "Data validation",
                       "Validation rules of OpenDocument files are not loaded and will be dropped on save.");
    } else if (name == "calcext:conditional-format") {
        issues.add(Severity::loss, "Conditional formatting",
                   "Conditional formats of OpenDocument files are not loaded and will be dropped on save.",
                   sheet_ ? std::optional<std::string>(sheet_->name()) : std::nullopt);
    } else if (name == "table:database-range") {
        startDatabaseRange(a);
    } else if (name == "table:named-range" || name == "table:named-expression") {
        startName(name, a);
    } else {
        startStyle(name, a);
    }
    if (!stylesOnly) carried.start(name, a, sheet_ ? &sheet_->name() : nullptr);
}

void ODSContentHandler::end(std::string_view name) {
    if (masterBand_ != 0) bandEnd(name);
    if (name == "text:p") {
        if (textTarget_ == 2) {
            // The size passed is 0 because text() has already added each piece of the note to
            // annotationBytes_. A cell's paragraph passes its full size below, since
            // paragraphBytes_ holds finished paragraphs only. Passing the size here as well would
            // count the note's text twice.
            holdParagraph(annotationBytes_, 0, annotationText_.size());
            annotationText_.push_back(std::move(annotationField_));
            annotationField_.clear();
            textTarget_ = 0;
        } else if (inPara_) {
            holdParagraph(paragraphBytes_, para_.size(), paragraphs_.size());
            paragraphs_.push_back(std::move(para_));
            // A string that has been moved from may hold anything, so it is emptied before it is
            // used again.
            para_.clear();
            inPara_ = false;
            textTarget_ = 0;
        }
    } else if (name == "dc:creator" || name == "dc:date") {
        if (annotationDepth_ > 0) textTarget_ = 0;
    } else if (name == "office:annotation") {
        endAnnotation();
    } else if (name == "table:table-cell" || name == "table:covered-table-cell") {
        // The cells of a table nested inside a cell do not end the outer cell.
        if (inCell_ && tableDepth_ == 1) {
            inCell_ = false;
            endCell(name == "table:covered-table-cell");
        }
    } else if (name == "table:table-row") {
        if (sheet_ && tableDepth_ == 1) endRow();
    } else if (name == "table:table") {
        endTable();
    } else if (name == "table:table-row-group" || name == "table:table-column-group" ||
               name == "table:table-header-rows" || name == "table:table-header-columns") {
        if (sheet_ && tableDepth_ == 1) endGroup(name);
    } else {
        endStyle(name);
    }
    if (!stylesOnly) carried.end();
}

void ODSContentHandler::text(std::string_view piece) {
    std::string* target = nullptr;
    // The target is a small code set by the elements around the text: 1 the cell's paragraph, 2 a
    // note's paragraph, 3 a note's author, 4 its date, 5 the text kept in literal_, 6 a page band.
    // With another code, 0 among them, the text is dropped, which is how white space between
    // elements disappears.
    switch (textTarget_) {
        case 1: target = &para_; break;
        case 2: target = &annotationField_; break;
        case 3: target = &annotationAuthor_; break;
        case 4: target = &annotationDate_; break;
        case 5: target = &literal_; break;
        case 6:
            // A band's text is only compared with the default page's; a long one is the band's own.
            if (bandFields_.size() + piece.size() > 64) masterPages_[*masterName_].ownBands = true;
            else bandFields_.append(piece);
            return;
        default: return;
    }
    // Text is checked while it grows, so that one huge paragraph fails before it is held whole.
    std::int64_t held = static_cast<std::int64_t>(target->size() + piece.size());
    // A cell's total is its finished paragraphs, the open one and this piece. If the limit were
    // 100 bytes, a finished paragraph of 60 counts 61 with its line feed; an open one of 30 and a
    // piece of 10 make 101, so the meter is called before the piece is appended. Text within the
    // limit is not charged here: endCell does that for the whole cell.
    if (textTarget_ == 1) {
        held += paragraphBytes_;
    } else if (textTarget_ == 2) {
        annotationBytes_ += static_cast<std::int64_t>(piece.size());
        held = annotationBytes_;
    }
    if (held > meter_.budget().maxCellTextBytes) meter_.addCellText(held);
    target->append(piece);
}

// A finished paragraph joins the cell's (or the annotation's) text: its bytes and the line feed that
// joins it count against the cell text limit, and the record that holds it, after the first few, is
// charged as memory, so that a cell of millions of empty paragraphs fails rather than grows.
void ODSContentHandler::holdParagraph(std::int64_t& held, std::size_t bytes, std::size_t count) {
    // One byte is added for the line feed after the paragraph, and the test takes one off again
    // because the last paragraph has none. Three paragraphs of 4 bytes hold 15, while the joined
    // text is 14 bytes long.
    held += static_cast<std::int64_t>(bytes) + 1;
    if (held - 1 > meter_.budget().maxCellTextBytes) meter_.addCellText(held - 1);
    // The count is that of the paragraphs already held, so the first 16 cost nothing extra and the
    // 17th is the first to be charged.
    if (count >= 16) meter_.addBytes(static_cast<std::int64_t>(sizeof(std::string)));
}

// ---- tables ----

void ODSContentHandler::startTable(const XMLAttributes& a) {
    // The depth is counted before anything else, so that the end of a nested table is matched with
    // its start and does not close the sheet.
    if (++tableDepth_ > 1) return;
    if (static_cast<std::int64_t>(workbook_.sheets.size()) >= SheetNameIndex::maxSheetCount)
        throw DiduzIOError::tooLarge(SheetNameIndex::tooManyMessage());
    // A table without a name is called after its position: the third sheet becomes "Sheet3".
    // Cleaning up an invalid name comes before the claim, since two different invalid names may
    // become the same valid one. The index claimed is the one the sheet gets when it is added
    // below.
    std::string name = a.find("table:name") ? std::string(*a.find("table:name"))
                                             : "Sheet" + Platform::formatInt(static_cast<std::int64_t>(workbook_.sheets.size()) + 1);
    if (!DiduzCore::Workbook::isValidSheetName(name)) name = SheetNames::sanitize(name);
    if (std::string claimed = sheetNames_.claim(name, static_cast<std::int64_t>(workbook_.sheets.size()));
        claimed != name) {
        issues.add(Severity::warning, "Sheet names",
                   "Two sheets were named \u201C" + name +
                       "\u201D (sheet names are compared without regard to case); the second one was renamed "
                       "\u201C" +
                       claimed + "\u201D.",
                   claimed);
        name = std::move(claimed);
    }
    meter_.addBytes(bytesPerSheet + static_cast<std::int64_t>(name.size()));
    sheet_ = workbook_.addSheet(name);
    meta_ = DiduzCore::SheetMeta();
    // These defaults hold until a long run of columns or rows brings its own width or height;
    // endTable compares the single records with whatever default stands at the end.
    meta_.defaultColWidth = 64.01;
    meta_.defaultRowHeight = 12.81;
    if (a.value("table:protected") == "true") {
        meta_.isProtected = true;
        // The password's hash, written back by a save (never checked here).
        meta_.protectionKey = ODF::protectionKey(a);
    }
    if (auto style = a.find("table:style-name")) {
        const std::string key(*style);
        if (hiddenTables_.contains(key)) meta_.isHidden = true;
        if (auto tab = tabColors_.find(key); tab != tabColors_.end()) meta_.tabColor = tab->second;
        if (auto master = tableMasters_.find(key); master != tableMasters_.end())
            if (auto page = masterPages_.find(master->second); page != masterPages_.end()) {
                // This replaces all print settings at once, so it has to come before the print
                // ranges, page breaks and repeated rows and columns, which write into the same
                // record.
                meta_.print = pageSetup(page->second);
                if (page->second.ownBands)
                    issues.add(Severity::loss, "Page setup",
                               "The texts of the page header and footer are not loaded and will be dropped on save.",
                               sheet_->name());
            }
    }
    if (auto ranges = a.find("table:print-ranges")) printRanges(*ranges);
    // Cells and settings of the open sheet are gathered in store_ and meta_ and handed to the
    // sheet by endTable. The cursors, matrix areas and open groups start afresh here: an area left
    // from the sheet before would mark cells of this one as matrix results, as isSpillResult
    // compares rows and columns only.
    store_ = DiduzCore::CellStore();
    row_ = 0;
    colCursor_ = 0;
    spillAreas_.clear();
    rowGroups_.clear();
    colGroups_.clear();
    headerRowsStart_.reset();
    headerColsStart_.reset();
    outlineCut_ = false;
}

void ODSContentHandler::endTable() {
    // Table ends arrive here even when the starts were passed over because only styles are read;
    // the depth is then 0 and must not go below it.
    if (tableDepth_ == 0) return;
    if (--tableDepth_ > 0 || !sheet_) return;
    if (outlineCut_)
        issues.add(Severity::loss, "Outline",
                   "A row or column group over a long run of repeated empty rows or columns was not read; the "
                   "rows and columns are kept, the group is dropped on save.",
                   sheet_->name());
    // Single records that equal the default are dropped only now, because a later run can still
    // change the default. Three columns of width 80 followed by a run of width 80 to the grid's
    // edge need no records of their own. The exact comparison works because both widths come from
    // the same column style values.
    std::erase_if(meta_.colWidths, [&](const auto& e) { return e.second == meta_.defaultColWidth; });
    std::erase_if(meta_.rowHeights, [&](const auto& e) { return e.second == meta_.defaultRowHeight; });
    sheet_->data.cells = std::move(store_);
    sheet_->data.meta = std::move(meta_);
    store_ = DiduzCore::CellStore();
    meta_ = DiduzCore::SheetMeta();
    // Without an open sheet, later row, column and cell elements are ignored, and names declared
    // after the tables belong to the whole workbook rather than to the last sheet.
    sheet_.reset();
}

void ODSContentHandler::startColumn(const XMLAttributes& a) {
    const std::int64_t n = repeats(a.find("table:number-columns-repeated"), maxCols);
    std::optional<double> width;
    bool pageBreak = false;
    if (auto style = a.find("table:style-name")) {
        if (auto it = colWidths_.find(std::string(*style)); it != colWidths_.end()) width = it->second;
        pageBreak = colBreaks_.contains(std::string(*style));
    }
    const bool hidden = isHiddenVisibility(a.value("table:visibility"));
    std::int32_t styleID = 0;
    if (auto style = a.find("table:default-cell-style-name")) styleID = resolve(*style);
    if (colCursor_ <= maxCols - 1) {
        const std::int64_t end = std::min(colCursor_ + n, maxCols);
        // A run of more than 256 columns, or of two or more that reach the edge, is taken as the
        // rest of the sheet: its width becomes the default and no records are made per column. A
        // single column at the very edge still gets its own records.
        if (n > 256 || (end == maxCols && n >= 2)) {
            if (width) meta_.defaultColWidth = *width;
        } else {
            // The charge comes before the loop, so an exhausted budget ends the load before the
            // records exist. Ten columns with a width and a style make 2 records each, 20 in all,
            // and cost 1280 bytes.
            const std::int64_t records = (width ? 1 : 0) + (styleID != 0 ? 1 : 0);
            if (records > 0) meter_.addBytes(records * (end - colCursor_) * bytesPerLayoutEntry);
            for (std::int64_t c = colCursor_; c < end; ++c) {
                if (width) meta_.colWidths[c] = *width;
                if (styleID != 0) meta_.colStyles[c] = styleID;
                if (pageBreak) addPageBreak(meta_.print.colBreaks, c);
            }
            if (hidden) meta_.hiddenCols.insert(colCursor_, end - 1);
        }
        if (!colGroups_.empty()) {
            if (n > 256) {
                outlineCut_ = true;
            } else {
                meter_.addBytes((end - colCursor_) * bytesPerLayoutEntry);
                // The outline level of a column is the number of groups open around it: 1 inside
                // one group, 2 inside a group within a group.
                for (std::int64_t c = colCursor_; c < end; ++c) meta_.colOutline[c] = std::ssize(colGroups_);
            }
        }
    }
    // The cursor stops at maxCols, which means "past the grid"; further columns then store
    // nothing.
    colCursor_ = std::min(colCursor_ + n, maxCols);
}

// The sheet's print range: "table:print-ranges" lists ranges ("Sheet1.A1:Sheet1.C20", sheet names quoted
// when they need it) apart by spaces; the page setup keeps one.
void ODSContentHandler::printRanges(std::string_view text) {
    std::vector<std::string_view> ranges;
    for (std::size_t at = 0; at < text.size();) {
        // A space inside a quoted sheet name does not end a range.
        std::size_t end = at;
        bool quoted = false;
        while (end < text.size() && (quoted || text[end] != ' ')) {
            // An apostrophe inside a quoted name is written twice, which flips the flag off and on
            // again, so 'It''s here' stays one quoted name and its space does not split the range.
            if (text[end] == '\'') quoted = !quoted;
            ++end;
        }
        if (end > at) ranges.push_back(text.substr(at, end - at));
        // Steps over the space that ended the range. Several spaces in a row give empty pieces,
        // which the length test above leaves out.
        at = end + 1;
    }
    if (ranges.empty()) return;
    // One corner: the cell after the last "." (what comes before it names the sheet), its "$" marks aside.
    auto corner = [](std::string_view t) -> std::optional<DiduzCore::CellRef> {
        // The last "." is the one that ends the sheet name, so names that contain dots work.
        // "$Main.$C$20" is read as "C20"; characters left over after the cell, or a cell outside
        // the grid, make the corner unreadable.
        if (const auto dot = t.rfind('.'); dot != std::string_view::npos) t.remove_prefix(dot + 1);
        std::string plain;
        for (char c : t)
            if (c != '$') plain.push_back(c);
        const auto cell = DiduzCore::A1::parseCell(plain);
        if (!cell || !cell->rest.empty() || cell->row >= maxRows || cell->col >= maxCols) return std::nullopt;
        return DiduzCore::CellRef{cell->row, cell->col};
    };
    const std::string_view first = ranges.front();
    std::optional<DiduzCore::CellRef> from, to;
    // The colon between the corners stands outside any quoted sheet name.
    bool quoted = false;
    std::size_t colon = std::string_view::npos;
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (first[i] == '\'') quoted = !quoted;
        else if (first[i] == ':' && !quoted) colon = i;
    }
    from = corner(colon == std::string_view::npos ? first : first.substr(0, colon));
    // A range without a colon is one cell, which serves as both corners.
    to = colon == std::string_view::npos ? from : corner(first.substr(colon + 1));
    if (!from || !to) {
        issues.add(Severity::loss, "Page setup",
                   "The print range \u201C" + std::string(first.substr(0, 64)) +
                       "\u201D could not be read; the sheet prints its used range and the range is dropped on save.",
                   sheet_->name());
        return;
    }
    // The corners may come in either order: "C20:A1" gives the same area as "A1:C20".
    meta_.print.printArea = DiduzCore::RangeRef(std::min(from->row, to->row), std::min(from->col, to->col),
                                                std::max(from->row, to->row), std::max(from->col, to->col));
    if (ranges.size() > 1)
        issues.add(Severity::loss, "Page setup",
                   "The sheet has " + Platform::formatInt(std::ssize(ranges)) +
                       " print ranges; the first is kept and the others are dropped on save.",
                   sheet_->name());
}

void ODSContentHandler::startGroup(std::string_view name, const XMLAttributes& a) {
    if (name == "table:table-header-rows") {
        headerRowsStart_ = row_;
    } else if (name == "table:table-header-columns") {
        headerColsStart_ = colCursor_;
    } else {
        // The group remembers the row or column it begins at and whether it is shown; one that
        // does not say is shown. Its level is not stored, as the size of the stack gives it.
        const bool rows = name == "table:table-row-group";
        (rows ? rowGroups_ : colGroups_).push_back({rows ? row_ : colCursor_, a.value("table:display") != "false"});
    }
}

// A collapsed group marks the row (column) after it, where the button that opens it stands, as the other
// formats do.
void ODSContentHandler::endGroup(std::string_view name) {
    if (name == "table:table-header-rows") {
        // The row cursor already stands after the last header row, hence the 1 taken off. A header
        // section without rows sets nothing, and of several sections with rows the last one read
        // is kept.
        if (headerRowsStart_ && row_ > *headerRowsStart_) meta_.print.repeatRows = DiduzCore::IndexRange(*headerRowsStart_, row_ - 1);
        headerRowsStart_.reset();
    } else if (name == "table:table-header-columns") {
        if (headerColsStart_ && colCursor_ > *headerColsStart_)
            meta_.print.repeatCols = DiduzCore::IndexRange(*headerColsStart_, colCursor_ - 1);
        headerColsStart_.reset();
    } else {
        const bool rows = name == "table:table-row-group";
        auto& open = rows ? rowGroups_ : colGroups_;
        if (open.empty()) return;
        const OpenGroup group = open.back();
        open.pop_back();
        const std::int64_t next = rows ? row_ : colCursor_;
        // A collapsed group over rows 4 to 8, counted from 0, closes with the cursor at 9, and row
        // 9 gets the mark. An empty group has nothing to collapse, and one that runs to the grid's
        // edge has no row or column after it to carry the mark.
        if (!group.shown && next > group.start && next < (rows ? maxRows : maxCols))
            (rows ? meta_.collapsedRows : meta_.collapsedCols).insert(next, next);
    }
}

// ---- rows ----

void ODSContentHandler::checkCancelled() {
    meter_.checkCancelled();
}

void ODSContentHandler::startRow(const XMLAttributes& a) {
    // One more than the grid holds stands for every count that runs past it, so that a clip is seen.
    rowRepeat_ = repeats(a.find("table:number-rows-repeated"), maxRows + 1);
    colCursor_ = 0;
    rowCells_.clear();
    rowHasContent_ = false;
    meter_.tick();
    // A row that a filter hides is the filter's ("filter"), which SUBTOTAL leaves out whatever its code, and
    // not one hidden by hand ("collapse").
    const std::string_view visibility = a.value("table:visibility");
    const bool filtered = visibility == "filter";
    const bool hidden = !filtered && isHiddenVisibility(visibility);
    std::optional<double> height;
    bool pageBreak = false;
    if (auto style = a.find("table:style-name")) {
        if (auto it = rowHeights_.find(std::string(*style)); it != rowHeights_.end()) height = it->second;
        pageBreak = rowBreaks_.contains(std::string(*style));
    }
    // A row's own default cell style, the default one (0) included, wins over its columns' styles.
    std::optional<std::int32_t> styleID;
    if (auto style = a.find("table:default-cell-style-name")) styleID = resolve(*style);
    // A row past the grid stores no layout, but its repeat count, column cursor and cell list had
    // to be set first: its cells are still read, and endRow uses them to report dropped content.
    if (row_ > maxRows - 1) return;
    const std::int64_t last = std::min(row_ + rowRepeat_, maxRows) - 1;
    // Layout is stored row by row for runs of up to 4096 rows that stop short of the last row. A
    // longer run gives the sheet its default height instead, which keeps the usual empty tail of a
    // sheet from becoming a record for each row.
    if (rowRepeat_ <= 4096 && last != maxRows - 1) {
        const std::int64_t records = (height ? 1 : 0) + (styleID ? 1 : 0);
        // One record for the height and one for the style: 100 rows with both cost 2 × 100 × 64 =
        // 12,800 bytes, charged before the loop creates them.
        if (records > 0) meter_.addBytes(records * (last - row_ + 1) * bytesPerLayoutEntry);
        for (std::int64_t r = row_; r <= last; ++r) {
            if (height) meta_.rowHeights[r] = *height;
            if (styleID) meta_.rowStyles[r] = *styleID;
            if (pageBreak) addPageBreak(meta_.print.rowBreaks, r);
        }
        if (hidden) meta_.hiddenRows.insert(row_, last);
        if (filtered) meta_.filteredRows.insert(row_, last);
    } else if (rowRepeat_ > 4096 && height) {
        meta_.defaultRowHeight = *height;
    }
    if (!rowGroups_.empty()) {
        if (rowRepeat_ > 4096 || last == maxRows - 1) {
            // Groups over runs as long as these are not stored; the flag makes endTable report it
            // once for the sheet instead of once for each run.
            outlineCut_ = true;
        } else {
            meter_.addBytes((last - row_ + 1) * bytesPerLayoutEntry);
            for (std::int64_t r = row_; r <= last; ++r) meta_.rowOutline[r] = std::ssize(rowGroups_);
        }
    }
}

std::int64_t ODSContentHandler::repeats(std::optional<std::string_view> text, std::int64_t cap) {
    bool bad = false;
    const std::int64_t n = repeatCount(text, cap, bad);
    if (bad)
        issues.add(Severity::warning, "Cells",
                   "A repeat count that is not a positive number (\u201C" + std::string(text->substr(0, 24)) +
                       "\u201D) was read as 1.",
                   sheet_ ? sheet_->name() : std::string());
    return n;
}

void ODSContentHandler::clippedContent() {
    issues.add(Severity::loss, "Cells",
               "Cells past the last row or column of the grid (" + Platform::formatInt(maxRows) + " rows, " +
                   Platform::formatInt(maxCols) + " columns) were dropped.",
               sheet_ ? sheet_->name() : std::string());
}

void ODSContentHandler::clippedMerge() {
    issues.add(Severity::loss, "Merged cells", "A merged range past the edge of the grid was cut at the edge or dropped.",
               cellLocation());
}

void ODSContentHandler::endRow() {
    // The repeat count is capped at maxRows + 1, one more than fits. A filled first row repeated
    // exactly maxRows times is therefore not reported, while one repeated more often is.
    if (rowHasContent_ && (row_ >= maxRows || rowRepeat_ > maxRows - row_)) clippedContent();
    if (!rowCells_.empty() && row_ < maxRows) {
        // A row with values or formulas is written once for each repeat that fits. A row whose
        // cells carry nothing but styles is written for up to 256 repeats; a longer run of it
        // writes no cells.
        const std::int64_t copies =
            rowHasContent_ || rowRepeat_ <= 256 ? std::min(rowRepeat_, maxRows - row_) : 0;
        if (copies > 0) writeRow(copies);
    }
    row_ = std::min(row_ + rowRepeat_, maxRows);
}

void ODSContentHandler::writeRow(std::int64_t copies) {
    std::int64_t cells = 0, bytes = 0;
    // The whole block is charged before its first cell is stored. A value cell repeated 3 times in
    // a row repeated 1000 times is 3000 cells, so a short piece of XML cannot fill memory before
    // the budget is asked.
    for (const RowEntry& e : rowCells_) {
        const std::int64_t span = std::min(e.repeat, maxCols - e.col);
        if (span < e.repeat && (e.cell.formula || !e.cell.value.isBlank())) clippedContent();
        cells += span;
        std::int64_t w = LoadBudget::bytesPerValueCell;
        if (e.cell.formula) {
            w = e.formulaBytes;
            // The text a formula last showed is charged here, because readFormula has moved it
            // into the formula and endCell, which checks text held in the cell's own value, no
            // longer sees it.
            if (const auto text = e.cell.formula->value.textView(); e.cell.formula->value.isText())
                w += LoadMeter::chargedTextBytes(static_cast<std::int64_t>(text.size()));
        }
        bytes = saturatingAdd(bytes, saturatingMul(span, w));
    }
    meter_.addCells(saturatingMul(cells, copies), 0);
    meter_.addBytes(saturatingMul(bytes, copies));

    const std::string& sheetName = sheet_->name();
    for (std::int64_t i = row_; i < row_ + copies; ++i) {
        if (i % 1024 == 0) checkCancelled();
        for (const RowEntry& e : rowCells_) {
            const std::int64_t span = std::min(e.repeat, maxCols - e.col);
            for (std::int64_t j = 0; j < span; ++j) {
                // Plain values are stored as they are at all positions; a formula is stored
                // unchanged at its first position alone. For a copy one row down and one column
                // right the shift is (1, 1), which turns "=A1" into "=B2". Rows form the outer
                // loop, so cells reach the store in row order and, within a row, in column order.
                if (!e.cell.formula || (i == row_ && j == 0)) {
                    store_.appendCell(i, e.col + j, e.cell);
                    continue;
                }
                // The other positions of a repeated formula cell get copies shifted by their offset.
                auto shifted = DiduzCore::makeFormula(
                    DiduzCore::RefTransform::shift(i - row_, j).apply(e.cell.formula->expr(), sheetName));
                // The stored result is not part of the expression, so it is copied separately; the
                // position then shows the value from the file.
                shifted->value = e.cell.formula->value;
                store_.appendCell(i, e.col + j, Cell(Value(), std::move(shifted), e.cell.style, false));
            }
            cellCount_ += span;
        }
    }
    // Progress is an estimate that counts each cell as 60 of the expected bytes, above a start of
    // 0.1. With 6,000,000 bytes expected and 50,000 cells written it is 0.1 + 0.9 × 0.5 = 0.55.
    // The cap of 0.99 leaves the end to the caller, and the test for more than 0 avoids a division
    // by zero.
    if (progress && expectedBytes > 0 && row_ % 1024 == 0)
        progress(std::min(0.1 + 0.9 * static_cast<double>(cellCount_) * 60 / static_cast<double>(expectedBytes), 0.99));
}

// ---- cells ----

void ODSContentHandler::startCell(const XMLAttributes& a) {
    inCell_ = true;
    attrs_.clear();
    // The attributes are copied in one pass and used in endCell, once the cell's paragraphs, notes
    // and links have been read. If a name occurs twice, the first value stays.
    for (const auto& [k, v] : a) {
        std::optional<std::string>* field = nullptr;
        if (k == "office:value-type") field = &attrs_.valueType;
        else if (k == "calcext:value-type") field = &attrs_.calcValueType;
        else if (k == "office:value") field = &attrs_.value;
        else if (k == "office:date-value") field = &attrs_.dateValue;
        else if (k == "office:time-value") field = &attrs_.timeValue;
        else if (k == "office:boolean-value") field = &attrs_.booleanValue;
        else if (k == "office:string-value") field = &attrs_.stringValue;
        else if (k == "table:formula") field = &attrs_.formula;
        else if (k == "table:style-name") field = &attrs_.styleName;
        else if (k == "table:number-columns-repeated") field = &attrs_.repeat;
        else if (k == "table:number-columns-spanned") field = &attrs_.colSpan;
        else if (k == "table:number-rows-spanned") field = &attrs_.rowSpan;
        else if (k == "table:number-matrix-columns-spanned") field = &attrs_.matrixCols;
        else if (k == "table:number-matrix-rows-spanned") field = &attrs_.matrixRows;
        if (field && !*field) *field = std::string(v);
    }
    paragraphs_.clear();
    paragraphBytes_ = 0;
    // A note or link left over from an earlier cell must go here, since endCell returns early for
    // cells past the grid's edge without using them up.
    pendingComment_.reset();
    link_.reset();
    linkTitle_.reset();
    cellTextBytes_ = 0;
}

void ODSContentHandler::startParagraph() {
    // The note is tested first because it sits inside a cell, where inCell_ is true as well;
    // otherwise its paragraphs would become the cell's text.
    if (annotationDepth_ < 1) {
        if (!inCell_) return;
        para_.clear();
        inPara_ = true;
        textTarget_ = 1;
    } else {
        annotationField_.clear();
        textTarget_ = 2;
    }
}

void ODSContentHandler::spaces(const XMLAttributes& a) {
    if (textTarget_ != 1 && textTarget_ != 2) return;
    auto count = ODF::integer(a.find("text:c")).value_or(1);
    if (count < 1) count = 1;
    // Spaces written as a count are limited over the whole cell, since a few characters of XML can
    // ask for millions. With a limit of 1,048,576 and 1,000,000 spaces already added, a run of
    // 100,000 is cut to 48,576 and the flag makes endCell report it.
    const std::int64_t limit = std::min<std::int64_t>(meter_.budget().maxCellTextBytes, 1'048'576);
    const std::int64_t room = std::max<std::int64_t>(limit - cellTextBytes_, 0);
    if (count > room) {
        count = room;
        clippedSpaces_ = true;
    }
    cellTextBytes_ += count;
    if (count >= 65) meter_.addRepeatedText(count);
    (textTarget_ == 1 ? para_ : annotationField_).append(static_cast<std::size_t>(count), ' ');
}

void ODSContentHandler::endAnnotation() {
    // Paragraphs that follow belong to the cell again. The note waits in pendingComment_ until
    // endCell gives it the cell's position; a date that cannot be read leaves the note without
    // one.
    annotationDepth_ = 0;
    std::optional<double> date;
    if (auto t = ODF::dateTime(annotationDate_)) date = DiduzCore::CellComment::dateFromInstant(*t);
    pendingComment_ = DiduzCore::CellComment(annotationAuthor_, joined(annotationText_), true, date);
    textTarget_ = 0;
}

std::string ODSContentHandler::cellLocation() const {
    // Cursors count from 0 and locations from 1: column 2 and row 4 of Sheet1 give "Sheet1!C5".
    // During a cell the cursor still stands on it, so messages have to be made before endCell
    // moves on.
    return (sheet_ ? sheet_->name() : std::string()) + "!" + DiduzCore::A1::columnName(colCursor_) +
           Platform::formatInt(row_ + 1);
}

void ODSContentHandler::cellValue(std::int32_t& styleID, Value& value) {
    // The office type decides, and the calcext one fills in where it is missing. For number and
    // error types the joined paragraphs serve as a fallback or as the error's name.
    const std::optional<std::string>& type = attrs_.valueType ? attrs_.valueType : attrs_.calcValueType;
    const std::string text = joined(paragraphs_);
    const std::string_view t = type ? std::string_view(*type) : std::string_view();
    // A cell without a style of its own takes its row's or column's (LibreOffice writes the cells of a
    // column formatted as a whole without one): a date there shows in the column's date format, and a
    // date in a column of another format keeps that column's font and borders under a date format.
    const std::int32_t shownStyle = DiduzCore::effectiveStyle(meta_, row_, colCursor_, styleID);
    auto formatKind = [&] { return NumberFormats::kind(workbook_.styles[shownStyle].numberFormat); };
    auto isDateKind = [](NumberFormats::Kind k) {
        return k == NumberFormats::Kind::date || k == NumberFormats::Kind::time || k == NumberFormats::Kind::dateTime;
    };
    if (t == "float" || t == "percentage" || t == "currency") {
        if (auto x = DecimalNumber::parse(attrs_.value.value_or(""))) {
            value = Value::num(*x);
        } else if (!text.empty()) {
            value = Value::text(text);
            issues.add(
                Severity::warning, "Numbers",
                "A cell declared as a number holds a value that is not a decimal number; its displayed "
                "text was kept as text.",
                cellLocation());
        }
    } else if (t == "date") {
        const auto date = attrs_.dateValue ? ODF::dateSerial(*attrs_.dateValue) : std::nullopt;
        if (date) {
            value = Value::num(date->serial);
            // A format is changed only when the shown one cannot display dates. The new one is
            // built on the shown style, not on the cell's own, and whether the value has a "T"
            // decides if the time of day is shown too.
            if (!isDateKind(formatKind()))
                styleID = withFormat(shownStyle, attrs_.dateValue->find('T') != std::string::npos ? "yyyy-mm-dd hh:mm:ss"
                                                                                               : "yyyy-mm-dd");
            if (date->beforeCalendar)
                issues.add(Severity::warning, "Dates",
                           "A date before 1900 (" + attrs_.dateValue->substr(0, 32) +
                               ") was read as its number of days from 1899-12-30, as other spreadsheet programs "
                               "count them; date formats here begin in 1900 and show it as they show any "
                               "number outside their range.",
                           cellLocation());
        } else {
            const std::string raw = attrs_.dateValue.value_or("");
            // The text the file displays is preferred, and the raw attribute is used when there is
            // none, so the reader still sees what was stored.
            value = Value::text(!text.empty() ? text : raw);
            issues.add(Severity::warning, "Dates",
                       raw.starts_with("1899-12-31")
                           ? "The date 1899-12-31 (" + raw.substr(0, 32) +
                                 ") has no number of its own in the 1900 date system, where day 1 is 1900-01-01; "
                                 "it was kept as text."
                           : "A date that does not exist (" + raw.substr(0, 32) + ") was kept as text.",
                       cellLocation());
        }
    } else if (t == "time") {
        if (auto days = ODF::duration(attrs_.timeValue)) {
            value = Value::num(*days);
            // Durations of a day or more need a format whose hours run past 24: 1.5 days reads
            // 36:00:00 under "[h]:mm:ss", while "hh:mm:ss" would show 12:00:00. Negative ones get
            // the same format.
            if (!isDateKind(formatKind()))
                styleID = withFormat(shownStyle, std::fabs(*days) >= 1 || *days < 0 ? "[h]:mm:ss" : "hh:mm:ss");
            if (*days < 0)
                issues.add(Severity::warning, "Times",
                           "A negative duration (" + attrs_.timeValue->substr(0, 32) +
                               ") was read as its number; time formats here show a negative time as they show "
                               "any number outside their range.",
                           cellLocation());
        } else if (attrs_.timeValue) {
            // A time that is not a duration of days, hours, minutes and seconds leaves the cell blank.
            issues.add(Severity::loss, "Times",
                       "A time that is not a duration of days, hours, minutes and seconds (" +
                           attrs_.timeValue->substr(0, 32) + ") was read as a blank cell.",
                       cellLocation());
        }
    } else if (t == "boolean") {
        // xsd:boolean: "true" and "1" are true.
        value = Value::boolean(attrs_.booleanValue == "true" || attrs_.booleanValue == "1");
    } else if (t == "string") {
        // The attribute wins even when it is empty, since the paragraphs are only what the cell
        // displays.
        value = Value::text(attrs_.stringValue ? *attrs_.stringValue : text);
    } else if (t == "error") {
        value = Value::error(error(text));
    } else if (!text.empty()) {
        value = Value::text(text);
    }
    // LibreOffice writes an error cell with an office type of string and a calcext type of error.
    // Without this last step such a cell would be kept as the text of its error.
    if (attrs_.calcValueType == "error") value = Value::error(error(text));
}

void ODSContentHandler::endCell(bool covered) {
    const std::int64_t n = repeats(attrs_.repeat, maxCols + 1);  // past the grid: see startRow
    // Past the edge the cell is not stored, but its content or merge is still reported. Returning
    // before the value is read also keeps cells outside the grid away from the style and formula
    // steps.
    if (colCursor_ > maxCols - 1) {
        if (attrs_.formula || attrs_.valueType || !paragraphs_.empty()) clippedContent();
        if (!covered && (ODF::integer(attrs_.colSpan).value_or(1) > 1 || ODF::integer(attrs_.rowSpan).value_or(1) > 1))
            clippedMerge();
        colCursor_ = std::min(colCursor_ + n, maxCols);
        return;
    }
    std::int32_t styleID = attrs_.styleName ? resolve(*attrs_.styleName) : 0;
    Value value;
    // The value has to be read before the formula: readFormula moves it into the formula as its
    // last result and leaves the cell's own value blank. If the formula cannot be converted, the
    // value stays here as a constant. The style may change as well, when a date or time needs a
    // format.
    cellValue(styleID, value);
    DiduzCore::FormulaPtr formula;
    std::int64_t formulaBytes = 0;
    bool formulaRead = false;
    // A cell a merge hides keeps its formula as any other: the cells that use it compute with it.
    if (attrs_.formula) {
        readFormula(value, formula, formulaBytes);
        formulaRead = true;
    }
    // A value without a formula inside the area of an earlier matrix is that matrix's result and
    // not input. A cell that had a formula attribute is left out even if its formula could not be
    // read, because its value is now a constant of its own.
    const bool spill = !formula && !formulaRead && isSpillResult(value);

    if (!covered) {
        const auto cols = ODF::integer(attrs_.colSpan).value_or(1);
        const auto rows = ODF::integer(attrs_.rowSpan).value_or(1);
        const std::int64_t c = std::min<std::int64_t>(cols, maxCols);
        const std::int64_t r = rows > maxRows - 1 ? maxRows : rows;
        if (c >= 2 || r >= 2) {
            // The unclamped counts are compared with the room left, by subtraction, so a huge
            // count from the file cannot overflow an addition. The ends below are computed from
            // the clamped ones.
            if (cols > maxCols - colCursor_ || rows > maxRows - row_) clippedMerge();
            // A span of 3 columns and 1 row at column 2, row 4 ends at column 4, row 4, which is
            // C5:E5. In a row past the grid row_ equals maxRows, so the end falls before the start
            // and the test below leaves the merge out.
            const std::int64_t r1 = std::min(row_ + std::max<std::int64_t>(r, 1), maxRows) - 1;
            const std::int64_t c1 = std::min(colCursor_ + std::max<std::int64_t>(c, 1), maxCols) - 1;
            if (r1 >= row_ && c1 >= colCursor_) {
                meter_.addBytes(bytesPerLayoutEntry);
                meta_.merges.push_back(DiduzCore::RangeRef(row_, colCursor_, r1, c1));
            }
        }
    }
    if (clippedSpaces_) {
        clippedSpaces_ = false;
        // Name the cap that cut the run: repeated spaces stop at 1,048,576 a cell, well below the cell text limit.
        std::string most = Platform::formatInt(std::min<std::int64_t>(meter_.budget().maxCellTextBytes, 1'048'576));
        // Commas go in from the right, so positions not yet reached do not shift: "1048576"
        // becomes "1048,576" and then "1,048,576". The index is signed because it must be able to
        // drop below zero to end the loop.
        for (auto i = static_cast<std::ptrdiff_t>(most.size()) - 3; i > 0; i -= 3)
            most.insert(static_cast<std::size_t>(i), ",");
        issues.add(Severity::loss, "Text",
                   "A run of repeated spaces was shortened: a cell takes at most " + most + " repeated spaces.",
                   cellLocation());
    }
    const auto advance = [&] { colCursor_ = std::min(colCursor_ + n, maxCols); };
    try {
        if (value.isText()) meter_.addCellText(static_cast<std::int64_t>(value.textView().size()));
        if (pendingComment_) {
            meter_.addBytes(static_cast<std::int64_t>(pendingComment_->author.size() + pendingComment_->text.size()) + 64);
            // A repeated cell gives its note, and its link below, to the first position alone.
            meta_.comments[DiduzCore::CellRef{row_, colCursor_}] = std::move(*pendingComment_);
            pendingComment_.reset();
        }
        if (link_ && !link_->empty()) {
            meter_.addBytes(LoadBudget::bytesPerHyperlink + static_cast<std::int64_t>(link_->size()));
            // A link to a place in the document names it in OpenDocument's reference syntax; the model keeps
            // the formula language's, which following the link and the other formats' writers read.
            std::string target = *link_;
            if (target.starts_with('#'))
                if (auto place = OpenFormula::linkPlace(std::string_view(target).substr(1))) target = "#" + *place;
            std::optional<std::string> tooltip;
            if (linkTitle_ && !linkTitle_->empty()) tooltip = std::move(linkTitle_);
            meta_.hyperlinks[DiduzCore::CellRef{row_, colCursor_}] = DiduzCore::Hyperlink(std::move(target), std::move(tooltip));
        }
    } catch (...) {
        advance();  // the cursor moves on even when the budget fails (the load ends either way)
        throw;
    }
    // Cells wait in rowCells_ until endRow, which writes them for all repeats of the row. A value
    // or formula marks the row as having content, and that lets it be written however long its run
    // is.
    if (formula || !value.isBlank()) {
        rowHasContent_ = true;
        rowCells_.push_back({colCursor_, n, Cell(std::move(value), std::move(formula), styleID, spill), formulaBytes});
    } else if (styleID != 0 && n <= 256) {
        // A blank cell is kept for its style alone, up to 256 repeats. Longer styled runs and
        // unstyled blanks just move the cursor, so an empty stretch to the grid's edge stores
        // nothing.
        rowCells_.push_back({colCursor_, n, Cell(Value(), nullptr, styleID, false), 0});
    }
    advance();
}

}  // namespace DiduzIO
