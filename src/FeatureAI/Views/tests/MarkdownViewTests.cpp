// The Markdown views under Qt's offscreen platform: the caret while an answer
// streams, code blocks and their copy button, tables, links that open only on the web.

#include <gtest/gtest.h>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <map>

#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "FeatureAI/Views/MarkdownViews.hpp"

using namespace FeatureAI;
using namespace FeatureAI::Views;
using DiduzUITest::app;

namespace {

// Null or a widget of another class gives an empty string, so a check that finds text in the
// result also proves that the block is a QLabel.
QString labelText(QWidget* w) {
    auto* l = qobject_cast<QLabel*>(w);
    return l ? l->text() : QString();
}

}  // namespace

TEST(MarkdownView, CaretWhileStreaming) {
    app();
    MarkdownView view;
    view.setText("", true);
    // While streaming is on, setText may hold a redraw back; flush() draws what is pending, so
    // that the checks below see this text and not the one before.
    view.flush();
    EXPECT_TRUE(view.pulsingCaretShown());
    EXPECT_FALSE(view.inlineCaretShown());

    view.setText("Hello", true);
    view.flush();
    EXPECT_FALSE(view.pulsingCaretShown());
    ASSERT_TRUE(view.inlineCaretShown());
    // The inline caret is no widget of its own: it is a space and U+258D inside the label's text,
    // which is why it can be looked for there.
    EXPECT_TRUE(labelText(view.blockWidget(0)).contains(QString::fromUtf8(" \u258D")));

    // A list as the last block shows no caret; the paragraph before it loses its caret.
    view.setText("Hello\n\n- item", true);
    view.flush();
    EXPECT_FALSE(view.inlineCaretShown());
    EXPECT_FALSE(labelText(view.blockWidget(0)).contains(QString::fromUtf8("\u258D")));

    // With streaming off the text is drawn within setText, so no flush() is needed. The three
    // blocks are the paragraph, the list and the closing paragraph.
    view.setText("Hello\n\n- item\n\nDone", false);
    EXPECT_FALSE(view.inlineCaretShown());
    EXPECT_FALSE(view.pulsingCaretShown());
    EXPECT_EQ(view.shownBlocks().size(), 3u);

    // An answer that ended without text differs from one that has not begun: no caret and no
    // blocks, where the first step above shows the pulsing caret for the same empty string.
    MarkdownView empty;
    empty.setText("", false);
    EXPECT_FALSE(empty.pulsingCaretShown());
    EXPECT_TRUE(empty.shownBlocks().empty());
}

TEST(MarkdownView, StreamingRedrawsAreCoalescedAndKeepFinishedBlocks) {
    app();
    MarkdownView view;
    view.setText("# Title\n\nfirst", true);
    view.flush();
    // Kept to compare by address after the stream: a rebuilt heading would be another widget. Only
    // the pointer is compared, nothing is read through it.
    QWidget* heading = view.blockWidget(0);
    const int before = view.redraws();
    std::string text = "# Title\n\nfirst";
    for (int i = 0; i < 200; ++i) {
        text += " word";
        view.setText(text, true);
    }
    // Two hundred fragments in well under 50 ms are drawn at most once more right away.
    EXPECT_LE(view.redraws() - before, 1);
    // The same text once more, now finished: it must be drawn at once, with all the words that the
    // held-back redraws had not shown yet.
    view.setText(text, false);
    EXPECT_EQ(view.blockWidget(0), heading);  // the finished heading was not rebuilt
    // The paragraph ends with its last word and the closing span, so no caret is left behind it.
    EXPECT_TRUE(labelText(view.blockWidget(1)).endsWith(QStringLiteral("word</span>")));
}

TEST(MarkdownView, CodeBlocksTablesAndLinks) {
    app();
    QString copied;
    // The copy button and openLink hand their text and address to these replaceable functions; the
    // test puts recorders in their place and reads what arrived.
    copier() = [&](const QString& t) { copied = t; };
    std::vector<QUrl> opened;
    linkOpener() = [&](const QUrl& u) { opened.push_back(u); };

    MarkdownView view;
    // Four blocks, found below by their index: 0 is the json fence, 1 the empty fence without a
    // language, 2 the table and 3 the paragraph with both links.
    view.setText("```json\n{\"a\": 1}\n```\n\n```\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n| 5 | 6 |\n\n"
                 "[site](https://example.com) [mail](mailto:x@y.z)",
                 false);
    auto* code = qobject_cast<CodeBlockView*>(view.blockWidget(0));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->accessibleName(), QStringLiteral("Code block, json"));
    QTest::mouseClick(code->copyButton(), Qt::LeftButton);
    // Only the code is copied, without the fences, the language or a line break at its end.
    EXPECT_EQ(copied, QStringLiteral("{\"a\": 1}"));
    EXPECT_TRUE(code->copied());
    EXPECT_EQ(code->copyButton()->text(), QStringLiteral("Copied"));

    auto* empty = qobject_cast<CodeBlockView*>(view.blockWidget(1));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->accessibleName(), QStringLiteral("Code block"));
    EXPECT_GT(empty->sizeHint().height(), 30);  // one line of height, not zero

    auto* table = qobject_cast<MarkdownTableView*>(view.blockWidget(2));
    ASSERT_NE(table, nullptr);
    // The header is not counted as a row: the Markdown has four lines of cells, the spoken name
    // says three rows.
    EXPECT_EQ(table->accessibleName(), QStringLiteral("Table, 2 columns, 3 rows"));
    // Row indexes start at 0, and every second row is tinted, beginning with the second one.
    EXPECT_FALSE(MarkdownTableView::tinted(0));
    EXPECT_TRUE(MarkdownTableView::tinted(1));
    EXPECT_FALSE(MarkdownTableView::tinted(2));

    // The web link becomes an anchor with its address written out behind it, so that the reader
    // sees where it leads. The mail link leaves no trace of its address in the label.
    const QString links = labelText(view.blockWidget(3));
    EXPECT_TRUE(links.contains(QStringLiteral("href=\"https://example.com\"")));
    EXPECT_FALSE(links.contains(QStringLiteral("mailto")));
    EXPECT_TRUE(links.contains(QStringLiteral(" (https://example.com)")));
    EXPECT_TRUE(openLink(QStringLiteral("https://example.com")));
    EXPECT_FALSE(openLink(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(openLink(QStringLiteral("mailto:x@y.z")));
    // One entry in all: the two refused addresses never reached the opener, and neither did
    // drawing the links.
    EXPECT_EQ(opened.size(), 1u);
}

// A table wider than a narrow sidebar scrolls sideways: its bar lies below the last row, not over it,
// and the wheel turned down moves it along (the conversation gets the wheel back at the table's end).
TEST(MarkdownView, AWideTableScrollsBelowItsLastRowAndFollowsTheWheel) {
    app();
    struct Case {
        int width;
        std::vector<std::string> header;
        bool scrolls;
    };
    // Five columns overflow both widths. Two columns fit into 290, the case in which no bar may
    // appear and no room may be kept for one.
    const Case cases[] = {
        {240, {"Region", "Quarter", "Revenue", "Margin", "Customers"}, true},
        {290, {"Region", "Quarter", "Revenue", "Margin", "Customers"}, true},
        {290, {"A", "B"}, false},
    };
    for (const auto& c : cases) {
        QWidget host;
        auto* v = new QVBoxLayout(&host);
        v->setContentsMargins(0, 0, 0, 0);
        std::vector<std::vector<std::string>> rows(3, std::vector<std::string>(c.header.size(), "12345.67"));
        auto* table = new MarkdownTableView(c.header, rows, &host);
        v->addWidget(table);
        // The stretch takes up the rest of the 400 points, so the table keeps the height it asks
        // for. Without it the table could be pulled taller and the height checks would say little.
        v->addStretch(1);
        host.resize(c.width, 400);
        host.show();
        // Showing and laying out work through events, so the sizes are read only after two rounds
        // of them.
        QApplication::processEvents();
        QApplication::processEvents();
        QScrollArea* scroll = table->scrollArea();
        QWidget* grid = scroll->widget();
        EXPECT_EQ(table->scrolls(), c.scrolls) << c.width;
        EXPECT_EQ(scroll->horizontalScrollBar()->isVisible(), c.scrolls) << c.width;
        // The viewport is the area without its bar, so a viewport at least as tall as the grid
        // means that the bar takes its room below the rows.
        EXPECT_GE(scroll->viewport()->height(), grid->height())
            << "the bar covers the last row at " << c.width;
        if (!c.scrolls) {
            EXPECT_EQ(scroll->height(), grid->height());
            continue;
        }
        EXPECT_GE(scroll->horizontalScrollBar()->height(), MarkdownTableView::scrollBarHeight);
        // One notch of a common wheel, turned down: an angle of -120 on the vertical axis only.
        // The table has nothing to scroll vertically and must turn it into a sideways move.
        QWheelEvent down(QPointF(10, 10), scroll->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                         QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &down);
        EXPECT_GT(scroll->horizontalScrollBar()->value(), 0) << c.width;
        // Put the bar at its far end, where another notch has nowhere to go. The event must then
        // stay unaccepted, since Qt offers an ignored wheel event to the parent widget.
        scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
        QWheelEvent more(QPointF(10, 10), scroll->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                         QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &more);
        EXPECT_FALSE(more.isAccepted()) << "at its end the wheel goes on to the conversation";
    }
}

TEST(MarkdownView, ModelTextIsEscaped) {
    app();
    MarkdownView view;
    view.setText("<b>not bold</b> & <img src=x>", false);
    const QString html = labelText(view.blockWidget(0));
    // The label draws rich text, so the answer's own angle brackets and ampersand must arrive as
    // entities. Otherwise the text would turn bold and the image tag would be taken as an image.
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;not bold&lt;/b&gt; &amp; &lt;img")));
    EXPECT_FALSE(html.contains(QStringLiteral("<img")));
}


// Long runs are drawn with zero-width break points so that they wrap in the narrow sidebar; what the user
// copies from a paragraph, a list item, a quote or a table cell, by key or by the context menu, or selects
// (for a middle-click paste), is the answer as written.
TEST(MarkdownView, CopiedTextHasNoBreakPoints) {
    app();
    const std::string hash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    MarkdownView view;
    view.setText("Digest " + hash + " matches.\n\n- item " + hash + "\n\n> quoted " + hash + "\n\n| key | digest |\n|---|---|\n| a | " +
                     hash + " |\n",
                 false);
    view.resize(260, 900);
    view.show();
    const QString h = QString::fromStdString(hash);
    // The expected text is what the block says without its Markdown marks: no dash for the list
    // item, no angle bracket for the quote, no pipes for the cell. Block 3 is the table, where the
    // digest cell is meant.
    const struct {
        std::size_t block = 0;
        QString written;
    } cases[] = {{0, "Digest " + h + " matches."}, {1, "item " + h}, {2, "quoted " + h}, {3, h}};
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written.toStdString());
        // A paragraph's block is the label itself, while other blocks may hold theirs inside. The
        // loop keeps the last child label whose text can be selected; in the table this has to be
        // the digest cell, or the comparison with the bare hash fails.
        auto* label = qobject_cast<QLabel*>(view.blockWidget(c.block));
        for (auto* l : view.blockWidget(c.block)->findChildren<QLabel*>())
            if (l->textInteractionFlags() & Qt::TextSelectableByMouse) label = l;
        ASSERT_NE(label, nullptr);
        // Makes sure that there is something to remove: without U+200B in the drawn text the
        // copies below would match even if nothing were stripped.
        EXPECT_TRUE(label->text().contains(QChar(0x200B))) << "drawn with its break points";
        label->setFocus();

        // Emptied before each way of copying, so that a text left by the step before cannot pass
        // for a new copy.
        clipboard->clear();
        QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
        ASSERT_TRUE(label->hasSelectedText());
        // A separate clipboard for the selection exists only on some platforms, X11 among them;
        // elsewhere there is nothing to compare.
        if (clipboard->supportsSelection()) {
            EXPECT_EQ(clipboard->text(QClipboard::Selection), c.written);
        }
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipboard->text(), c.written);

        // By the context menu: Select All, then Copy from the menu opened again.
        auto menuActions = [&] {
            // Opens the menu as a right click would and returns its actions by object name, which
            // stays the same whatever the shown text is. The menu is a child of the label, and the
            // last one found is used.
            QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
            QCoreApplication::sendEvent(label, &menuEvent);
            std::map<QString, QAction*> actions;
            if (auto menus = label->findChildren<QMenu*>(); !menus.empty())
                for (QAction* a : menus.back()->actions()) actions[a->objectName()] = a;
            return actions;
        };
        auto closeMenus = [&] {
            // The menus are deleted at once, so the next lookup cannot find an old one. The
            // actions gathered from a menu must be triggered before this and not used after it.
            for (QMenu* m : label->findChildren<QMenu*>()) delete m;
        };
        clipboard->clear();
        // An empty selection undoes the Ctrl+A from above, so Copy has to be disabled in the first
        // menu.
        label->setSelection(0, 0);
        auto first = menuActions();
        ASSERT_TRUE(first.count("edit-copy") && first.count("select-all"));
        EXPECT_FALSE(first["edit-copy"]->isEnabled()) << "nothing selected yet";
        first["select-all"]->trigger();
        closeMenus();
        EXPECT_TRUE(label->hasSelectedText());
        auto second = menuActions();
        ASSERT_TRUE(second.count("edit-copy"));
        EXPECT_TRUE(second["edit-copy"]->isEnabled());
        second["edit-copy"]->trigger();
        EXPECT_EQ(clipboard->text(), c.written);
        closeMenus();
    }
}
