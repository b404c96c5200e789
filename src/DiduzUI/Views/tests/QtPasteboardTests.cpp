// Copy and paste through the desktop clipboard: what other programs read, and which paste happens
// after this program or another one wrote.

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Views/QtPasteboard.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"

using namespace DiduzUI;
using namespace DiduzCore;

namespace {

// Copies and pastes through a WorkbookSession whose pasteboard is the desktop clipboard, then
// checks the clipboard's formats and the cells' inputs. The fixture makes the application first,
// since the clipboard needs it, and a one-sheet workbook that the tests fill through put and read
// through input. Both tests start with a copy made here; the second then overwrites the clipboard,
// which has to change what the paste does.
struct ClipboardFixture {
    bool appReady = (DiduzUITest::app(), true);
    Platform::MainQueue main;
    Workspace workspace;
    std::shared_ptr<QtPasteboard> pasteboard = std::make_shared<QtPasteboard>();
    std::shared_ptr<WorkbookSession> session;
    ClipboardFixture() {
        SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        services.pasteboard = pasteboard;
        session = WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"S"}), true, "en_US", services);
    }
    void put(std::int64_t row, std::int64_t col, const std::string& text) {
        session->perform("Typing", MutationOrigin::interface,
                         [&](CalcEngine& e) { e.setInput(0, row, col, text, session->parser()); });
    }
    std::string input(std::int64_t row, std::int64_t col) { return session->engine().inputText(0, row, col); }
};

TEST(QtPasteboard, CopiedCellsReachTheDesktopAndComeBackWithTheirFormulas) {
    ClipboardFixture f;
    f.put(0, 0, "2");
    f.put(0, 1, "=A1*3");
    f.session->select(RangeRef(0, 0, 0, 1));
    f.session->copy(false);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // Plain text carries the results, not the formulas: 2 and 2*3 = 6, with a tab between the
    // columns.
    EXPECT_EQ(data->text(), QStringLiteral("2\t6"));
    EXPECT_EQ(data->html(), QStringLiteral("<table><tr><td sdval=\"2\" sdnum=\"1033;\" x:num=\"2\">2</td>"
                                           "<td sdval=\"6\" sdnum=\"1033;\" x:num=\"6\">6</td></tr></table>"));
    EXPECT_TRUE(data->hasFormat(QString::fromLatin1(QtPasteboard::mimeType)));
    // Still this program's copy: the clip pastes, its formula shifted.
    f.session->select(RangeRef(1, 0, 1, 0));
    f.session->paste(PasteMode::all, false);
    // A1:B1 pasted at A2 puts B1's formula in B2, one row down, so its reference moves from A1 to
    // A2.
    EXPECT_EQ(f.input(1, 1), "=A2*3");
}

TEST(QtPasteboard, TextAnotherProgramCopiedPastesAsTypedInput) {
    ClipboardFixture f;
    f.put(0, 0, "2");
    f.session->select(RangeRef(0, 0, 0, 0));
    f.session->copy(false);
    // Replaces the whole clipboard content, so the paste must not fall back on the cell copied
    // above. The tab moves one column on and the line break one row down: from C5 the pieces land
    // in C5, D5 and C6.
    QGuiApplication::clipboard()->setText(QStringLiteral("7\tseven\n=1+1"));  // another program copies
    f.session->select(RangeRef(4, 2, 4, 2));
    f.session->paste(PasteMode::all, false);
    EXPECT_EQ(f.input(4, 2), "7");
    EXPECT_EQ(f.input(4, 3), "seven");
    EXPECT_EQ(f.input(5, 2), "=1+1");
}

}  // namespace
