#include "App/Printing.hpp"

#include <algorithm>
#include <stdexcept>
#include <unistd.h>

#include <cups/cups.h>

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>

#include "DiduzUI/Grid/PrintLayout.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

#include "Platform/AtomicFile.hpp"
#include "Shell/WorkbookDocument.hpp"

namespace ZelkVedur::Printing {

namespace fs = std::filesystem;

namespace {

// The dialog keeps the job's CUPS options (its Properties, its own page set and ranges) as a list of keys
// and values in this print engine property of Qt's CUPS support.
constexpr auto cupsOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// Turns the page set back on whenever the dialog turns it off (on each change of printer).
class KeepEnabled final : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange)
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && !widget->isEnabled())
                QMetaObject::invokeMethod(widget, [widget] { widget->setEnabled(true); }, Qt::QueuedConnection);
        return false;
    }
};

}  // namespace

AutomationPDF::PageSet pageSet(const QPrintDialog& dialog) {
    // The dialog lists "All Pages", "Odd Pages", "Even Pages", in that order.
    const auto* combo = dialog.findChild<QComboBox*>("pageSetCombo");
    if (!combo || !combo->isEnabled()) return AutomationPDF::PageSet::all;
    switch (combo->currentIndex()) {
    case 1: return AutomationPDF::PageSet::odd;
    case 2: return AutomationPDF::PageSet::even;
    default: return AutomationPDF::PageSet::all;
    }
}

void offerPageSet(QPrintDialog& dialog) {
    auto* combo = dialog.findChild<QComboBox*>("pageSetCombo");
    if (!combo) return;
    combo->setEnabled(true);
    combo->installEventFilter(new KeepEnabled(combo));
}

Job Job::of(QPrinter& printer, AutomationPDF::PageSet pageSet) {
    Job job;
    job.copies = std::max(1, printer.copyCount());
    job.collate = printer.collateCopies();
    job.reverse = printer.pageOrder() == QPrinter::LastPageFirst;
    if (printer.printRange() == QPrinter::PageRange) job.range = std::pair{printer.fromPage(), printer.toPage()};
    job.pageSet = pageSet;
    job.duplex = printer.duplex();
    job.landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
    job.grayscale = printer.colorMode() == QPrinter::GrayScale;
    const QStringList options = printer.printEngine()->property(cupsOptionsKey).toStringList();
    for (qsizetype i = 0; i + 1 < options.size(); i += 2)
        job.dialogOptions.emplace_back(options[i].toStdString(), options[i + 1].toStdString());
    return job;
}

JobOptions jobOptions(const Job& job) {
    JobOptions options;
    const auto set = [&](const std::string& key, const std::string& value) {
        const auto it = std::ranges::find(options, key, &JobOptions::value_type::first);
        if (it == options.end())
            options.emplace_back(key, value);
        else
            it->second = value;
    };
    for (const auto& [key, value] : job.dialogOptions) set(key, value);
    set("copies", std::to_string(std::max(1, job.copies)));
    if (job.range) set("page-ranges", std::to_string(job.range->first) + "-" + std::to_string(job.range->second));
    if (job.copies > 1)
        set("multiple-document-handling",
            job.collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies");
    set("outputorder", job.reverse ? "reverse" : "normal");
    // The dialog's own page set counts from the range's first page; the whole document goes to CUPS,
    // so the set is given again by the pages' own numbers.
    if (job.pageSet == AutomationPDF::PageSet::all)
        std::erase_if(options, [](const auto& o) { return o.first == "page-set"; });
    else
        set("page-set", job.pageSet == AutomationPDF::PageSet::odd ? "odd" : "even");
    switch (job.duplex) {
    case QPrinter::DuplexLongSide: set("sides", "two-sided-long-edge"); break;
    case QPrinter::DuplexShortSide: set("sides", "two-sided-short-edge"); break;
    case QPrinter::DuplexAuto:
        // Turned over along the paper's long side as it is read.
        set("sides", job.landscape ? "two-sided-short-edge" : "two-sided-long-edge");
        break;
    default: set("sides", "one-sided"); break;
    }
    // Colour is the printer's (or its Properties') unless the job asks for grey.
    if (job.grayscale) set("print-color-mode", "monochrome");
    return options;
}

void sendToPrinter(const std::string& pdf, const std::string& printer, const std::string& title, const JobOptions& options) {
    char spool[] = "/tmp/zelk-print-XXXXXX";
    const int fd = ::mkstemp(spool);
    if (fd < 0) throw std::runtime_error("The print job could not be prepared: no temporary file.");
    ::close(fd);
    const fs::path file = spool;
    Platform::writeFileAtomically(file, pdf);
    cups_option_t* cups = nullptr;
    int count = 0;
    // The options are values of CUPS's own job attributes, never a command line.
    for (const auto& [key, value] : options) count = cupsAddOption(key.c_str(), value.c_str(), count, &cups);
    const int job = cupsPrintFile(printer.c_str(), file.c_str(), title.c_str(), count, cups);
    cupsFreeOptions(count, cups);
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
    offerPageSet(dialog);
    if (dialog.exec() != QDialog::Accepted) return;
    const AutomationPDF::PageSet set = pageSet(dialog);
    if (printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty()) {
        // A file holds the chosen pages only, every copy in the order a printer would give them. The
        // dialog offers no two-sided printing for a file.
        std::optional<std::pair<int, int>> pages;
        if (printer.printRange() == QPrinter::PageRange) pages = std::pair{printer.fromPage(), printer.toPage()};
        const PrintChoices choices{std::max(1, printer.copyCount()), printer.collateCopies(),
                                   printer.pageOrder() == QPrinter::LastPageFirst, set,
                                   printer.colorMode() == QPrinter::GrayScale};
        Platform::writeFileAtomically(printer.outputFileName().toStdString(), document.pdf(false, pages, choices));
        document.session()->statusMessage.set("Printed to " + fs::path(printer.outputFileName().toStdString()).filename().string());
        return;
    }
    sendToPrinter(document.pdf(false), printer.printerName().toStdString(), document.displayName(), jobOptions(Job::of(printer, set)));
    document.session()->statusMessage.set("Sent to " + printer.printerName().toStdString());
}

}  // namespace ZelkVedur::Printing
