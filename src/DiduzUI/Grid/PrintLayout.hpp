#pragma once

// The pagination of one sheet for printing and PDF: paper and orientation, the content rectangle
// inside the margins, the print scale (a percentage or a fit to pages), the area, repeated titles, and
// the pages cut at the content size and at manual breaks (down first, then across). A plain value
// computed once; build it inside the engine's read access.
//
// Every length read from the settings must be a finite number: a paper size that is not a positive
// finite number reads as Letter (612 by 792), margins that are not finite or negative read as 0 and
// are limited to the paper, so a damaged file can never make a page of infinite or negative size.
// When the headings and repeated titles leave less than 1 point of the page to cells in either
// direction, the layout has no pages and problem() says why, instead of cutting one row or column
// per page without bound.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCore/Model/PrintSettings.hpp"
#include "DiduzCore/Model/SheetObject.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Grid/AxisLayout.hpp"
#include "DiduzUI/Grid/GridModel.hpp"

namespace DiduzUI {

struct PrintPage {
    std::int64_t sheet = 0;
    DiduzCore::IndexRange rows, cols;
    std::int64_t number = 1;
    bool blank = false;  // the page of a sheet with nothing to print: its header and footer alone
    friend bool operator==(const PrintPage&, const PrintPage&) = default;
};

// Whether any part of the object lies inside `area` (sheet points): an object that crosses a page's body
// prints on that page, cut at its edges. An object of no width or height counts where its corner lies; one
// with a position or size that is not finite prints nowhere.
bool objectCrosses(const DiduzCore::SheetObject& object, const Rect& area);

class PrintLayout {
  public:
    // With a page limit, a sheet that would print on more pages keeps no pages at all (pages() is empty),
    // and plannedPageCount() says how many it would have needed: millions of pages are never listed.
    PrintLayout(const DiduzCore::Workbook& workbook, std::int64_t sheetIndex, std::int64_t firstPageNumber,
                std::optional<std::int64_t> pageLimit = std::nullopt);
    // With settings in place of the sheet's own (the page setup preview); the sheet is not changed.
    PrintLayout(const DiduzCore::Workbook& workbook, std::int64_t sheetIndex, std::int64_t firstPageNumber,
                const DiduzCore::PrintSettings& settings, std::optional<std::int64_t> pageLimit = std::nullopt);

    std::int64_t sheetIndex() const { return sheetIndex_; }
    const DiduzCore::PrintSettings& settings() const { return settings_; }
    double paperWidth() const { return paperW_; }
    double paperHeight() const { return paperH_; }
    const Rect& content() const { return content_; }
    double scale() const { return scale_; }
    const AxisLayout& rows() const { return rows_; }
    const AxisLayout& cols() const { return cols_; }
    const std::vector<PrintPage>& pages() const { return pages_; }
    // The number of pages the sheet prints on (also when the limit left pages() empty).
    std::int64_t plannedPageCount() const { return planned_; }
    bool exceedsLimit() const { return planned_ > static_cast<std::int64_t>(pages_.size()); }
    // Why the sheet cannot be paginated with its settings; nothing when it can.
    const std::optional<std::string>& problem() const { return problem_; }

    // For a sheet printed by name although it holds nothing to print (no content, no object, no print
    // area): one blank page numbered from the first page number, which carries only the header and
    // footer, so that the sheet prints as a page rather than as nothing. Nothing changes when the layout
    // has pages, is over its page limit or has a problem.
    void addBlankPageWhenEmpty();

  private:
    std::optional<std::string> problem_;
    std::int64_t sheetIndex_;
    DiduzCore::PrintSettings settings_;
    double paperW_ = 612, paperH_ = 792;
    Rect content_;
    double scale_ = 1;
    AxisLayout rows_, cols_;
    std::vector<PrintPage> pages_;
    std::int64_t planned_ = 0;
    std::int64_t firstPageNumber_ = 1;
};

}  // namespace DiduzUI
