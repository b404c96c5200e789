// The print dialog starts where the sheet's page setup is: its paper, its orientation, no margins of the
// printer's own (the pages carry theirs), and a page range of the sheet's pages.

#include <gtest/gtest.h>

#include <QApplication>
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

QApplication& app() {
    static int argc = 1;
    static char name[] = "PrintingTests";
    static char* argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}

TEST(Printing, TheDialogStartsAtTheSheetsPaperOrientationAndPages) {
    app();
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

}  // namespace
