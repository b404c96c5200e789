#pragma once

// The PDF path of zelk-sheet convert: the loaded workbook printed through the print renderer (page setup,
// print areas, headers and footers, charts) and written in one step.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "LoadWorkbook.hpp"

namespace CLI {

struct PDFConversion {
    LoadedWorkbook& loaded;
    std::filesystem::path output;       // where to write (links already followed)
    std::optional<std::int64_t> sheet;  // --sheet: exactly this sheet; else every visible sheet with content
    bool json = false;
};

// Prints "Wrote <output> (pdf, N pages)" or the JSON report with "pages" and returns 0. Throws CLIError
// code 1 when there is nothing to print, the renderer gives no page, the document would go over the page
// limit, or the file cannot be written (nothing is left at the destination then).
int convertToPDF(const PDFConversion& conversion);

}  // namespace CLI
