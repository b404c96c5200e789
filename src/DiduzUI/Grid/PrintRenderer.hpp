#pragma once

// Pages of print layouts drawn through the cell painter: cells, repeated title rows and columns, sheet
// objects, headings, header and footer; into a PDF (cairo's PDF surface) or any cairo context (print,
// preview, PNG). Everything a page needs comes in through an explicit PrintContext, so the PDF export
// of the window, of a command and of the command-line tool can run side by side, each with its own
// text cache; nothing is kept between calls.

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "DiduzUI/Grid/CellPainter.hpp"
#include "DiduzUI/Grid/PrintLayout.hpp"

typedef struct _cairo cairo_t;

namespace DiduzCore {
class CalcEngine;
}

namespace DiduzUI {

class WorkbookSession;
class Workspace;

struct PrintContext {
    const DiduzCore::Workbook& workbook;
    DiduzCore::CalcEngine* engine = nullptr;  // for conditional effects and the value lock; may be none
    WorkbookSession* session = nullptr;       // for object renderers; may be none
    Workspace& workspace;
    std::string fileName;
    FontPolicy fonts;
    TextCache text{TextCache::GlyphPositions::exact};  // this job's own
    // A print job's Grayscale: each page of a PDF comes out in shades of grey (same lightness, no hue).
    bool grayscale = false;

    PrintContext(const DiduzCore::Workbook& workbook, Workspace& workspace) : workbook(workbook), workspace(workspace) {}
    // Everything from a window's session.
    explicit PrintContext(WorkbookSession& session, std::string fileName = {});
};

namespace PrintRenderer {

// One layout per listed sheet (none: the active sheet); page numbers continue across sheets. Indexes
// outside the workbook are skipped.
std::vector<PrintLayout> layouts(PrintContext& context, std::optional<std::vector<std::int64_t>> sheets = std::nullopt);
std::int64_t pageCount(const std::vector<PrintLayout>& layouts);
// The PDF of every page; nothing when cairo cannot make the document.
std::optional<std::string> pdfData(PrintContext& context, std::optional<std::vector<std::int64_t>> sheets = std::nullopt);
// The PDF of the pages of layouts already made (each built inside the engine's read access).
// With `pages` (first and last page number, counted across the layouts), only those pages are drawn;
// "&N" still counts them all.
std::optional<std::string> pdfData(PrintContext& context, const std::vector<PrintLayout>& layouts,
                                   std::optional<std::pair<std::int64_t, std::int64_t>> pages = std::nullopt);
// The PDF of the pages numbered in `sequence` (counted across the layouts), in its order, a number listed
// twice drawn twice, as copies of a print job are; numbers outside the layouts are skipped.
std::optional<std::string> pdfData(PrintContext& context, const std::vector<PrintLayout>& layouts,
                                   const std::vector<std::int64_t>& sequence);
// Draws one page into a context whose origin is the paper's top-left corner, y down.
void draw(PrintContext& context, cairo_t* cr, const PrintPage& page, const PrintLayout& layout, std::int64_t totalPages);

}  // namespace PrintRenderer

}  // namespace DiduzUI
