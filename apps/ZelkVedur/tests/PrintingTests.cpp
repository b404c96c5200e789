// The print dialog starts where the sheet's page setup is: its paper, its orientation, no margins of the
// printer's own (the pages carry theirs), and a page range of the sheet's pages. What the dialog chose
// reaches the job: its page set stays open to choose, and a CUPS job gets every choice as an option.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPrintDialog>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

#include "App/Printing.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "Platform/Dispatch/MainQueue.hpp"

namespace {

using namespace DiduzCore;

TEST(Printing, TheDialogStartsAtTheSheetsPaperOrientationAndPages) {
    DiduzEngine::bootstrap();
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    DiduzUI::SessionServices services;
    services.mainQueue = &main;
    services.workspace = &workspace;
    struct Case {
        bool landscape;
        double w, h;
        std::int64_t rows;
        QPageSize::PageSizeId paper;
        int pages;
    } cases[] = {
        {false, 612, 792, 1, QPageSize::Letter, 1},
        {true, 595.28, 841.89, 1, QPageSize::A4, 1},
        {true, 841.89, 595.28, 60, QPageSize::A4, 3},  // stored the other way round: the same paper
        {false, 612, 792, 0, QPageSize::Letter, 1},     // nothing to print: still one page to choose
    };
    for (const auto& c : cases) {
        auto workbook = std::make_shared<Workbook>(std::vector<std::string>{"Sheet1"});
        auto& print = workbook->sheets[0]->meta().print;
        print.landscape = c.landscape;
        print.paperWidthPt = c.w;
        print.paperHeightPt = c.h;
        auto session = DiduzUI::WorkbookSession::create(workbook, false, "en_US", services);
        if (c.rows > 0)
            session->perform("Typing", DiduzUI::MutationOrigin::interface, [&](CalcEngine& e) {
                for (std::int64_t r = 0; r < c.rows; ++r) e.setInput(0, r, 0, "1", session->parser());
            });
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const int pages = ZelkVedur::Printing::prepare(printer, *session);
        const QPageLayout layout = printer.pageLayout();
        EXPECT_EQ(layout.orientation(), c.landscape ? QPageLayout::Landscape : QPageLayout::Portrait) << c.w;
        EXPECT_EQ(layout.pageSize().id(), c.paper) << c.w;
        EXPECT_EQ(layout.margins(QPageLayout::Point), QMarginsF(0, 0, 0, 0)) << c.w;
        EXPECT_EQ(pages, c.pages) << c.rows;
        EXPECT_EQ(printer.fromPage(), 1);
        EXPECT_EQ(printer.toPage(), c.pages);
    }
}

TEST(Printing, TheJobGetsEveryChoiceOfTheDialog) {
    using AutomationPDF::PageSet;
    using ZelkVedur::Printing::Job;
    using Options = ZelkVedur::Printing::JobOptions;
    // What the printer holds after the dialog (a file's printer has no two-sided printing to hold).
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setCopyCount(2);
    printer.setCollateCopies(false);
    printer.setPageOrder(QPrinter::LastPageFirst);
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 5);
    printer.setColorMode(QPrinter::GrayScale);
    const Job read = Job::of(printer, PageSet::odd);
    EXPECT_EQ(read.copies, 2);
    EXPECT_FALSE(read.collate);
    EXPECT_TRUE(read.reverse);
    EXPECT_EQ(read.range, (std::pair{2, 5}));
    EXPECT_EQ(read.pageSet, PageSet::odd);
    EXPECT_TRUE(read.grayscale);

    const auto job = [](int copies, bool collate, bool reverse, std::optional<std::pair<int, int>> range, PageSet set,
                        QPrinter::DuplexMode duplex, bool landscape, bool grey, Options dialog = {}) {
        return Job{copies, collate, reverse, range, set, duplex, landscape, grey, std::move(dialog)};
    };
    const struct {
        const char* name;
        Job job;
        Options expected;
    } cases[] = {
        {"defaults", job(1, true, false, std::nullopt, PageSet::all, QPrinter::DuplexNone, false, false),
         {{"copies", "1"}, {"outputorder", "normal"}, {"sides", "one-sided"}}},
        {"two uncollated, reversed, odd pages 2 to 5, long edge, grey",
         job(2, false, true, std::pair{2, 5}, PageSet::odd, QPrinter::DuplexLongSide, false, true),
         {{"copies", "2"},
          {"page-ranges", "2-5"},
          {"multiple-document-handling", "separate-documents-uncollated-copies"},
          {"outputorder", "reverse"},
          {"page-set", "odd"},
          {"sides", "two-sided-long-edge"},
          {"print-color-mode", "monochrome"}}},
        {"three collated, even, short edge", job(3, true, false, std::nullopt, PageSet::even, QPrinter::DuplexShortSide, false, false),
         {{"copies", "3"},
          {"multiple-document-handling", "separate-documents-collated-copies"},
          {"outputorder", "normal"},
          {"page-set", "even"},
          {"sides", "two-sided-short-edge"}}},
        {"automatic two-sided, landscape", job(1, true, false, std::nullopt, PageSet::all, QPrinter::DuplexAuto, true, false),
         {{"copies", "1"}, {"outputorder", "normal"}, {"sides", "two-sided-short-edge"}}},
        {"automatic two-sided, portrait", job(1, true, false, std::nullopt, PageSet::all, QPrinter::DuplexAuto, false, false),
         {{"copies", "1"}, {"outputorder", "normal"}, {"sides", "two-sided-long-edge"}}},
        // The Properties' options go with the job; Qt's page set, counted from the range's first page, gives
        // way to the one counted by the pages' numbers, or goes when all pages are asked for.
        {"the dialog's own options",
         job(1, true, false, std::pair{2, 3}, PageSet::odd, QPrinter::DuplexNone, false, false,
             {{"ColorModel", "Gray"}, {"page-set", "even"}}),
         {{"ColorModel", "Gray"}, {"page-set", "odd"}, {"copies", "1"}, {"page-ranges", "2-3"}, {"outputorder", "normal"},
          {"sides", "one-sided"}}},
        {"Qt's page set without one of ours",
         job(1, true, false, std::nullopt, PageSet::all, QPrinter::DuplexNone, false, false, {{"page-set", "even"}}),
         {{"copies", "1"}, {"outputorder", "normal"}, {"sides", "one-sided"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(ZelkVedur::Printing::jobOptions(c.job), c.expected) << c.name;
}

// Qt closes the page set for "Print to File" and again on each change of printer; the file's pages are
// drawn here, so it stays open, and the choice is read back.
TEST(Printing, ThePageSetStaysOpenToChoose) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    QPrintDialog dialog(&printer);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    auto* combo = dialog.findChild<QComboBox*>("pageSetCombo");
    ASSERT_NE(combo, nullptr) << "the dialog has no page set";
    ZelkVedur::Printing::offerPageSet(dialog);
    dialog.show();
    QApplication::processEvents();
    EXPECT_TRUE(combo->isEnabled());
    combo->setEnabled(false);  // as the dialog does when another printer is chosen
    QApplication::processEvents();
    EXPECT_TRUE(combo->isEnabled());
    const struct {
        int index;
        AutomationPDF::PageSet set;
    } choices[] = {{0, AutomationPDF::PageSet::all}, {1, AutomationPDF::PageSet::odd}, {2, AutomationPDF::PageSet::even}};
    for (const auto& c : choices) {
        combo->setCurrentIndex(c.index);
        EXPECT_EQ(ZelkVedur::Printing::pageSet(dialog), c.set) << combo->currentText().toStdString();
    }
    dialog.reject();
}

}  // namespace

// The application lives on main's stack, so that it goes before the print support it loaded.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
