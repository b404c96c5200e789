#include "ConvertPDF.hpp"

#include "DiduzAutomation/Output/PDFFacts.hpp"
#include "DiduzAutomation/PDF/PrintPDFRenderer.hpp"
#include "DiduzIO/WrittenFile.hpp"
#include "Platform/FileSystemError.hpp"
#include "Support.hpp"

namespace CLI {

int convertToPDF(const PDFConversion& c) {
    using AutomationPDF::PrintPDFRenderer;
    const std::vector<std::int64_t> sheets =
        c.sheet ? std::vector<std::int64_t>{*c.sheet} : DiduzAutomation::printableSheets(*c.loaded.workbook);
    if (sheets.empty()) throw CLIError{1, "There is nothing to print: every sheet is empty."};

    DiduzAutomation::RenderedPDF pdf;
    try {
        pdf = PrintPDFRenderer().render(c.loaded.workbook, sheets, c.loaded.url.stem().string());
    } catch (const std::runtime_error& e) {  // the page limit, or a page setup that leaves no room for cells
        throw CLIError{1, e.what()};
    }
    if (pdf.data.empty()) throw CLIError{1, "The PDF renderer produced no page."};
    try {
        AutomationPDF::writePDF(c.output, pdf.data);
    } catch (const Platform::FileSystemError& e) {
        throw CLIError{1, "Cannot write " + c.output.string() + ": " + e.reason()};
    }
    if (const auto problem = DiduzIO::WrittenFile::problem(c.output, "pdf"))
        throw CLIError{1, "Cannot write " + c.output.string() + ": " + *problem};
    // The count of the bytes as written, which is what a reader of the file will see.
    const std::int64_t pages = DiduzAutomation::PDFFacts::pageCount(pdf.data);

    if (c.json) {
        const std::size_t readLosses = c.loaded.readLosses().size();
        printOut(jsonString({{"input", c.loaded.url.string()},
                             {"output", c.output.string()},
                             {"format", "pdf"},
                             {"written", true},
                             {"readIssues", issuesJSON(c.loaded.result.issues)},
                             {"writeIssues", nlohmann::json::array()},
                             {"losses", readLosses},
                             {"readLosses", readLosses},
                             {"damaged", c.loaded.damaged()},
                             {"pages", pages}}));
    } else {
        printOut("Wrote " + c.output.string() + " (pdf, " + std::to_string(pages) + " page" +
                 (pages == 1 ? "" : "s") + ")");
    }
    return c.loaded.exitStatus(0);  // a damaged input prints what could be read, and says so
}

}  // namespace CLI
