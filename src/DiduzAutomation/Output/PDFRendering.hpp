#pragma once

// The PDF rendering interface of the automation layer: whatever turns chosen sheets of a workbook into
// PDF data for the commands, workflow steps and the command-line tool. The default implementation is
// AutomationPDF::PrintPDFRenderer (the print pipeline of a window); hosts and tests may give their own.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiduzCore/Model/Workbook.hpp"

namespace DiduzAutomation {

// The sheets would print on more pages than a renderer draws for one document. Thrown before any page is
// drawn.
class PDFPageLimitExceeded : public std::runtime_error {
  public:
    PDFPageLimitExceeded(std::int64_t limit, std::int64_t pages);
    std::int64_t limit() const { return limit_; }
    std::int64_t pages() const { return pages_; }  // at least this many

  private:
    std::int64_t limit_, pages_;
};

// What prints when the caller names no sheet: in workbook order, every sheet that is not hidden and has a
// cell with content (a formula or a non-blank value) or an object (a chart, a picture, a drawing).
std::vector<std::int64_t> printableSheets(const DiduzCore::Workbook& workbook);

struct RenderedPDF {
    std::string data;        // empty when nothing could be printed (no page)
    std::int64_t pages = 0;  // the pages drawn into data
};

class DiduzPDFRendering {
  public:
    virtual ~DiduzPDFRendering() = default;
    // The PDF of the sheets (zero-based indexes in print order, repeats kept, indexes outside the workbook
    // skipped); `fileName` fills the file-name field of headers and footers. The renderer may change the
    // workbook it is given (print areas), so callers hand over a copy or a workbook loaded for the purpose,
    // which no one else edits while it runs. Callable from any thread; runs on the calling thread. May
    // throw PDFPageLimitExceeded, or another error that carries a message for the user.
    virtual RenderedPDF render(const DiduzCore::WorkbookPtr& workbook,
                               const std::vector<std::int64_t>& sheets,
                               const std::string& fileName) const = 0;
};

}  // namespace DiduzAutomation
