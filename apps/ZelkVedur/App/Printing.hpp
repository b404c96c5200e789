#pragma once

// Printing a document: the print dialog chooses the printer, the copies (collated or not), the order, the
// page range, odd or even pages, two-sided printing and colour; the pages are drawn by the same cairo PDF
// path as the PDF export, and that PDF goes to CUPS (libcups) with every choice as a job option, or, for
// "Print to File", to the chosen file, which holds the chosen pages of every copy, in grey when asked.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DiduzAutomation/PDF/PrintPDFRenderer.hpp"

class QPrintDialog;
class QPrinter;
class QWidget;

namespace DiduzUI {
class WorkbookSession;
}

namespace ZelkVedur {

class WorkbookDocument;

namespace Printing {

// Starts the print dialog where the active sheet's page setup is: its paper, its orientation, and its page
// range (1 to its page count). Answers the page count.
int prepare(QPrinter& printer, DiduzUI::WorkbookSession& session);
// Shows the dialog and prints; throws with a sentence when the job cannot be sent or written.
void run(QWidget* parent, WorkbookDocument& document);
// The dialog's choice of odd or even pages.
AutomationPDF::PageSet pageSet(const QPrintDialog& dialog);
// Keeps the dialog's page set open to choose whatever the printer: Qt closes it for "Print to File",
// where it leaves the work to CUPS, but the file's pages are drawn here.
void offerPageSet(QPrintDialog& dialog);

// What the dialog chose for a printer's job, as read from its printer after the dialog.
struct Job {
    int copies = 1;
    bool collate = true;
    bool reverse = false;
    std::optional<std::pair<int, int>> range;
    AutomationPDF::PageSet pageSet = AutomationPDF::PageSet::all;
    int duplex = 0;  // QPrinter::DuplexMode
    bool landscape = false;
    bool grayscale = false;
    // The printer's own options from the dialog's Properties (and Qt's own page set and ranges), as keys
    // and values.
    std::vector<std::pair<std::string, std::string>> dialogOptions;

    static Job of(QPrinter& printer, AutomationPDF::PageSet pageSet);
};

// The CUPS job attributes for a job, as key and value: the dialog's options, then the copies, collation,
// order, page range, page set, sides and, for Grayscale, the colour mode (the document's pages are all
// sent: CUPS picks the range and the set by the pages' numbers in the document).
using JobOptions = std::vector<std::pair<std::string, std::string>>;
JobOptions jobOptions(const Job& job);
// Sends a PDF to a CUPS printer as one job with those options; throws with CUPS's reason.
void sendToPrinter(const std::string& pdf, const std::string& printer, const std::string& title, const JobOptions& options);

}  // namespace Printing

}  // namespace ZelkVedur
