#pragma once

// Sheets of a workbook as PDF without a window: the same print pipeline as printing from a window (page
// setup, print areas, repeated titles, headers and footers, embedded charts), for commands, workflow
// steps, the command-line tool and the application's own print and export.
//
//     auto book = workbook->clone();                      // the renderer writes print areas into it
//     AutomationPDF::PrintPDFRenderer renderer;
//     DiduzAutomation::RenderedPDF pdf = renderer.render(book, {0, 2}, "Budget");
//
// Before drawing, the renderer widens the print area of each printed sheet without one of its own so that
// its objects are on the pages, and builds a windowless session over the workbook that trusts the values
// stored in it (nothing is recalculated). A chosen sheet that holds nothing to print prints as one blank
// page (its header and footer alone), so a document of chosen sheets always has a page for each (unless
// blankPageForEmptySheet is off). Charts,
// figures and conditional formats are drawn by services of the render's own, never by the application's
// window renderers (their caches belong to the main thread): the cell display follows the shared registry's
// locale. Rendering runs on the calling thread, on any thread: several renders may run at once on different
// workbooks. A document is limited to maxPages pages; more fail with DiduzAutomation::PDFPageLimitExceeded
// before any page is drawn, and a sheet whose page setup leaves no room for cells fails with a
// std::runtime_error that says so.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzAutomation/Output/PDFRendering.hpp"
#include "DiduzCore/Model/Sheet.hpp"

namespace AutomationPDF {

// Which pages of the chosen ones a print job takes, by their number in the document (as a printer's page
// set counts them, whatever the first page of the range).
enum class PageSet { all, odd, even };

class PrintPDFRenderer final : public DiduzAutomation::DiduzPDFRendering {
  public:
    static constexpr std::int64_t maxPages = 10'000;

    // When set, only the pages numbered first to last (counted across the printed sheets) are drawn, as a
    // print dialog's page range asks; the page count of the result is the number drawn.
    std::optional<std::pair<std::int64_t, std::int64_t>> pageRange;
    // As a print dialog's copies ask: each page (or the chosen pages) this many times, either the whole set
    // again for each copy (collated) or each page repeated before the next; reversed, the last page first.
    // The page count of the result counts every copy, within maxPages.
    int copies = 1;
    bool collate = true;
    bool reverse = false;
    // Of the pages in the range, only the odd or the even numbers; none left draws no document.
    PageSet pageSet = PageSet::all;
    // Every page in shades of grey.
    bool grayscale = false;
    // A chosen sheet that holds nothing to print gives one blank page (header and footer alone). Off, it
    // gives no page, and a document of such sheets alone has no data (the window says there is nothing
    // to print instead).
    bool blankPageForEmptySheet = true;

    DiduzAutomation::RenderedPDF render(const DiduzCore::WorkbookPtr& workbook,
                                        const std::vector<std::int64_t>& sheets,
                                        const std::string& fileName) const override;

    // For other painters of the shared workspace registry in a process without the charts feature (the
    // render itself does not need it): registers the renderer's chart drawing there unless a renderer for
    // charts is there already. Once per process, under a lock.
    static void installChartRendererIfNeeded();
    // A sheet without a print area of its own but with objects gets one: its content (A1 when it has
    // none) widened to the cells under every object. A print area of the sheet's own is kept.
    static void includeObjectsInPrintArea(DiduzCore::Sheet& sheet);
};

// Writes a rendered document in one step (a temporary beside it, then renamed into place), so a failure
// leaves no partial file. A destination that is a folder, or a symbolic link to nothing, is refused.
// Throws Platform::FileSystemError naming the destination and the system's reason.
void writePDF(const std::filesystem::path& destination, std::string_view data);

}  // namespace AutomationPDF
