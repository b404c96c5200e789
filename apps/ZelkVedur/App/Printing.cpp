#include "App/Printing.hpp"

#include <stdexcept>
#include <unistd.h>

#include <cups/cups.h>

#include <QDir>
#include <QPrintDialog>
#include <QPrinter>

#include "Platform/AtomicFile.hpp"
#include "Shell/WorkbookDocument.hpp"

namespace ZelkVedur::Printing {

namespace fs = std::filesystem;

void sendToPrinter(const std::string& pdf, const std::string& printer, const std::string& title, int copies,
                   std::optional<std::pair<int, int>> pages) {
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
    // The options are values of CUPS's own job attributes, never a command line.
    const int job = cupsPrintFile(printer.c_str(), file.c_str(), title.c_str(), count, options);
    cupsFreeOptions(count, options);
    std::error_code ignored;
    fs::remove(file, ignored);
    if (job == 0) throw std::runtime_error("The printer “" + printer + "” did not take the job: " + cupsLastErrorString());
}

void run(QWidget* parent, WorkbookDocument& document) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QString::fromStdString(document.displayName()));
    // "Print to File" proposes a PDF beside the document, else in the home folder.
    const fs::path folder = document.file() ? document.file()->parent_path() : fs::path(QDir::homePath().toStdString());
    printer.setOutputFileName(QString::fromStdString((folder / document.proposedExportName("pdf")).string()));
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle("Print");
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    if (dialog.exec() != QDialog::Accepted) return;
    const std::string pdf = document.pdf(false);
    std::optional<std::pair<int, int>> pages;
    if (printer.printRange() == QPrinter::PageRange) pages = std::pair{printer.fromPage(), printer.toPage()};
    if (printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty()) {
        Platform::writeFileAtomically(printer.outputFileName().toStdString(), pdf);
        document.session()->statusMessage.set("Printed to " + fs::path(printer.outputFileName().toStdString()).filename().string());
        return;
    }
    sendToPrinter(pdf, printer.printerName().toStdString(), document.displayName(), printer.copyCount(), pages);
    document.session()->statusMessage.set("Sent to " + printer.printerName().toStdString());
}

}  // namespace ZelkVedur::Printing
