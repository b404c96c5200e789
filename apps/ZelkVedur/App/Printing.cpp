#include "App/Printing.hpp"

#include <algorithm>
#include <stdexcept>
#include <unistd.h>

#include <cups/cups.h>

#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>

#include "DiduzUI/Grid/PrintLayout.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

#include "Platform/AtomicFile.hpp"
#include "Shell/WorkbookDocument.hpp"

namespace ZelkVedur::Printing {

namespace fs = std::filesystem;

void sendToPrinter(const std::string& pdf, const std::string& printer, const std::string& title, int copies,
                   std::optional<std::pair<int, int>> pages, bool collate, bool reverse) {
    char spool[] = "/tmp/zelk-print-XXXXXX";
    const int fd = ::mkstemp(spool);
    if (fd < 0) throw std::runtime_error("The print job could not be prepared: no temporary file.");
    ::close(fd);
    const fs::path file = spool;
    Platform::writeFileAtomically(file, pdf);
    cups_option_t* options = nullptr;
    int count = 0;
    count = cupsAddOption("copies", std::to_string(std::max(1, copies)).c_str(), count, &options);
    if (pages) count = cupsAddOption("page-ranges", (std::to_string(pages->first) + "-" + std::to_string(pages->second)).c_str(), count, &options);
    if (copies > 1)
        count = cupsAddOption("multiple-document-handling",
                              collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies", count, &options);
    count = cupsAddOption("outputorder", reverse ? "reverse" : "normal", count, &options);
    // The options are values of CUPS's own job attributes, never a command line.
    const int job = cupsPrintFile(printer.c_str(), file.c_str(), title.c_str(), count, options);
    cupsFreeOptions(count, options);
    std::error_code ignored;
    fs::remove(file, ignored);
    if (job == 0) throw std::runtime_error("The printer “" + printer + "” did not take the job: " + cupsLastErrorString());
}

int prepare(QPrinter& printer, DiduzUI::WorkbookSession& session) {
    const auto& workbook = session.workbook();
    const std::int64_t sheet = session.sheetIndex();
    const auto layout = session.read([&] { return DiduzUI::PrintLayout(workbook, sheet, 1); });
    const double w = std::min(layout.paperWidth(), layout.paperHeight()), h = std::max(layout.paperWidth(), layout.paperHeight());
    // The pages carry their own margins: the printer's are none.
    printer.setPageLayout(QPageLayout(QPageSize(QSizeF(w, h), QPageSize::Point, QString(), QPageSize::FuzzyMatch),
                                      layout.settings().landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    const int pages = std::max(1, static_cast<int>(std::min<std::size_t>(layout.pages().size(), 100'000)));
    printer.setFromTo(1, pages);
    return pages;
}

void run(QWidget* parent, WorkbookDocument& document) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QString::fromStdString(document.displayName()));
    const int pageCount = prepare(printer, *document.session());
    printer.setPrintRange(QPrinter::AllPages);
    // "Print to File" proposes a PDF beside the document, else in the home folder.
    const fs::path folder = document.file() ? document.file()->parent_path() : fs::path(QDir::homePath().toStdString());
    printer.setOutputFileName(QString::fromStdString((folder / document.proposedExportName("pdf")).string()));
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle("Print");
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setMinMax(1, pageCount);
    if (dialog.exec() != QDialog::Accepted) return;
    std::optional<std::pair<int, int>> pages;
    if (printer.printRange() == QPrinter::PageRange) pages = std::pair{printer.fromPage(), printer.toPage()};
    const bool reverse = printer.pageOrder() == QPrinter::LastPageFirst;
    if (printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty()) {
        // A file holds the chosen pages only, every copy in the order a printer would give them; a printer
        // gets the pages once with CUPS's page range and copies.
        const PrintCopies copies{std::max(1, printer.copyCount()), printer.collateCopies(), reverse};
        Platform::writeFileAtomically(printer.outputFileName().toStdString(), document.pdf(false, pages, copies));
        document.session()->statusMessage.set("Printed to " + fs::path(printer.outputFileName().toStdString()).filename().string());
        return;
    }
    const std::string pdf = document.pdf(false);
    sendToPrinter(pdf, printer.printerName().toStdString(), document.displayName(), printer.copyCount(), pages,
                  printer.collateCopies(), reverse);
    document.session()->statusMessage.set("Sent to " + printer.printerName().toStdString());
}

}  // namespace ZelkVedur::Printing
