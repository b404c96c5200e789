#pragma once

// Printing a document: the print dialog chooses the printer, the copies (collated or not), the order and the
// page range; the pages are drawn by the same cairo PDF path as the PDF export, and that PDF goes to CUPS
// (libcups), which makes the copies, or, for "Print to File", to the chosen file, which holds every copy.

#include <filesystem>
#include <optional>
#include <string>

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
// Sends a PDF to a CUPS printer as one job, its copies collated or not and in reverse order as asked
// (CUPS's job attributes); throws with CUPS's reason.
void sendToPrinter(const std::string& pdf, const std::string& printer, const std::string& title, int copies,
                   std::optional<std::pair<int, int>> pages, bool collate = true, bool reverse = false);

}  // namespace Printing

}  // namespace ZelkVedur
