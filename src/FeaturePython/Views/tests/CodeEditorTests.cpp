// The script editor driven by keys on the offscreen platform: the editing keys and their undo steps, the run
// key, completion, the gutter and the error line, the find bar, colouring that follows the text, the studio's
// text, revision and insertion inputs, and the exact text of scripts with CR LF, lone CR, U+2028 and hidden
// characters.

#include <algorithm>

#include <QAbstractItemView>
#include <QAccessible>
#include <QClipboard>
#include <QKeyEvent>
#include <QCheckBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "FeaturePython/Views/CodeEditorView.hpp"

using namespace FeaturePython;
using namespace FeaturePython::Views;

namespace {

struct Editor : ::testing::Test {
    Editor() {
        view.resize(640, 420);
        view.show();
        editor().setFocus();
        editor().onChange = [this](const std::string& text) { changes.push_back(text); };
    }
    CodeEditor& editor() { return view.editor(); }
    void load(const std::string& text) { editor().setScriptText(text, true); }
    std::string text() { return editor().scriptText(); }
    void caretAt(int position, int anchor = -1) {
        QTextCursor c = editor().textCursor();
        c.setPosition(anchor < 0 ? position : anchor);
        if (anchor >= 0) c.setPosition(position, QTextCursor::KeepAnchor);
        editor().setTextCursor(c);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(&editor(), k, m); }
    // The foreground colour the highlighter gave the unit at `position`, or none.
    std::optional<QColor> colourAt(int position) {
        const QTextBlock block = editor().document()->findBlock(position);
        for (const auto& range : block.layout()->formats())
            if (position - block.position() >= range.start && position - block.position() < range.start + range.length &&
                range.format.hasProperty(QTextFormat::ForegroundBrush))
                return range.format.foreground().color();
        return std::nullopt;
    }

    QApplication& application = DiduzUITest::app();  // before any widget
    CodeEditorView view;
    std::vector<std::string> changes;
};

TEST_F(Editor, EditingKeysIndentCommentAndUndoInOneStep) {
    load("");
    QTest::keyClicks(&editor(), "def f(x):");
    key(Qt::Key_Return);
    QTest::keyClicks(&editor(), "return x");
    key(Qt::Key_Return);
    EXPECT_EQ(text(), "def f(x):\n    return x\n");
    // Shift+Return is Return too: no line separator gets into the script.
    key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(text(), "def f(x):\n    return x\n\n");

    load("a\nb\n");
    caretAt(3, 0);  // both lines
    key(Qt::Key_Tab);
    EXPECT_EQ(text(), "    a\n    b\n");
    key(Qt::Key_Backtab);
    EXPECT_EQ(text(), "a\nb\n");
    key(Qt::Key_Slash, Qt::ControlModifier);
    EXPECT_EQ(text(), "# a\n# b\n");
    editor().undo();
    EXPECT_EQ(text(), "a\nb\n");

    load("        ");
    caretAt(8);
    key(Qt::Key_Backspace);
    EXPECT_EQ(text(), "    ");
    caretAt(4);
    key(Qt::Key_Tab);
    EXPECT_EQ(text(), "        ");
    EXPECT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), "        ");
}

TEST_F(Editor, RunKeyIsControlReturnOnly) {
    load("x = 1");
    int runs = 0;
    editor().onRun = [&] { ++runs; };
    key(Qt::Key_Return, Qt::ControlModifier);
    key(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(text(), "x = 1");
    key(Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    key(Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(runs, 2);
    // Without a run action the key is still consumed.
    editor().onRun = nullptr;
    caretAt(5);
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(text(), "x = 1");
}

TEST_F(Editor, CompletionOpensAfterTheModuleDotAndOnRequest) {
    load("");
    QTest::keyClicks(&editor(), "zelk.");
    QAbstractItemView* popup = editor().completer().popup();
    ASSERT_TRUE(popup->isVisible());
    QStringList offered;
    for (int row = 0; row < popup->model()->rowCount(); ++row)
        offered << popup->model()->index(row, 0).data().toString();
    EXPECT_EQ(offered, (QStringList{"active_sheet()", "sheet(", "sheets()", "selection()", "show(",
                                    "CellError", "ZelkError", "to_serial(", "from_serial("}));
    EXPECT_FALSE(popup->currentIndex().isValid());  // nothing preselected
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(text(), "zelk.active_sheet()");
    EXPECT_FALSE(popup->isVisible());
    // After any other name the dot alone opens nothing; asked for, the list is what a sheet or a range has,
    // then the script's own attribute names.
    key(Qt::Key_Return);
    QTest::keyClicks(&editor(), "x = s.bar");
    key(Qt::Key_Return);
    QTest::keyClicks(&editor(), "foo.");
    EXPECT_FALSE(popup->isVisible());
    key(Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(popup->isVisible());
    ASSERT_EQ(popup->model()->rowCount(), 14);
    EXPECT_EQ(popup->model()->index(0, 0).data().toString(), "range(");
    EXPECT_EQ(popup->model()->index(11, 0).data().toString(), "shape");
    EXPECT_EQ(popup->model()->index(12, 0).data().toString(), "active_sheet");
    EXPECT_EQ(popup->model()->index(13, 0).data().toString(), "bar");
    // Typing on narrows the open list.
    QTest::keyClicks(&editor(), "to_");
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->model()->rowCount(), 3);
    EXPECT_EQ(popup->model()->index(0, 0).data().toString(), "to_dataframe()");
    QTest::keyClick(popup, Qt::Key_Escape);

    load("total = 1\nto");
    caretAt(12);
    key(Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->model()->index(0, 0).data().toString(), "total");
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    // Nothing to offer without a prefix or a dot.
    load("x\n");
    caretAt(2);
    EXPECT_FALSE(editor().complete());
}

TEST_F(Editor, GutterNumbersLinesAndMarksTheErrorLine) {
    load("x = 1\ny = (\nz = 3\n");  // a syntax error on line 2, as a run reports it
    editor().setErrorLine(2);
    QApplication::processEvents();
    const auto extras = editor().extraSelections();
    ASSERT_FALSE(extras.empty());
    EXPECT_EQ(extras.front().cursor.block().blockNumber(), 1);
    EXPECT_TRUE(extras.front().format.property(QTextFormat::FullWidthSelection).toBool());

    const QImage gutter = editor().gutter().grab().toImage();
    const QTextBlock second = editor().document()->findBlockByNumber(1);
    const int y = editor().cursorRect(QTextCursor(second)).center().y();
    EXPECT_EQ(gutter.pixelColor(3, y), EditorTheme::color(EditorTheme::Role::errorLine));
    EXPECT_EQ(gutter.pixelColor(3, 2), EditorTheme::color(EditorTheme::Role::gutterBackground));
    // A text ending with a line feed has one more, empty, line.
    EXPECT_EQ(editor().document()->blockCount(), 4);

    editor().setErrorLine(std::nullopt);
    EXPECT_TRUE(editor().extraSelections().empty());
    editor().setErrorLine(99);  // past the end: nothing marked
    EXPECT_TRUE(editor().extraSelections().empty());
}

TEST_F(Editor, BracketPairIsHighlightedOutsideStringsOnly) {
    load("f(a, [b])");
    caretAt(9);
    ASSERT_TRUE(editor().bracketPair());
    EXPECT_EQ(*editor().bracketPair(), (PythonEditing::BracketPair{1, 8}));
    EXPECT_EQ(editor().extraSelections().size(), 2);
    caretAt(9, 0);  // a selection removes it
    EXPECT_FALSE(editor().bracketPair());
    load("s = '(x)'");
    caretAt(6);
    EXPECT_FALSE(editor().bracketPair());
}

TEST_F(Editor, FindBarSearchesWrapsAndCloses) {
    load("x = 1\nxy = x\n");
    key(Qt::Key_F, Qt::ControlModifier);
    EditorFindBar& bar = view.findBar();
    ASSERT_TRUE(bar.isVisible());
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(&bar.field());
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(QAccessible::Name), "Find in script") << "a screen reader names the field";
    QTest::keyClicks(&bar.field(), "x");
    EXPECT_EQ(bar.status().text(), "3 matches");
    EXPECT_EQ(editor().textCursor().selectionStart(), 0);
    QTest::keyClick(&bar.field(), Qt::Key_Return);
    EXPECT_EQ(editor().textCursor().selectionStart(), 6);
    QTest::keyClick(&bar.field(), Qt::Key_Return);
    QTest::keyClick(&bar.field(), Qt::Key_Return);  // wraps to the first
    EXPECT_EQ(editor().textCursor().selectionStart(), 0);
    QTest::keyClick(&bar.field(), Qt::Key_Return, Qt::ShiftModifier);  // and back
    EXPECT_EQ(editor().textCursor().selectionStart(), 11);
    bar.field().setText("X");
    bar.matchCase().setChecked(true);
    EXPECT_EQ(bar.status().text(), "No matches");
    QTest::keyClick(&bar.field(), Qt::Key_Escape);
    EXPECT_FALSE(bar.isVisible());
    EXPECT_EQ(text(), "x = 1\nxy = x\n");
}

TEST_F(Editor, ColoursFollowTokensAndReachLaterLines) {
    load("a = 1\nb = 2\nc = 3\n");
    EXPECT_EQ(colourAt(4), EditorTheme::tokenColor(PythonTokenizer::Kind::number));
    EXPECT_FALSE(colourAt(12));
    // Opening a triple quote on the first line turns the lines after it into string.
    caretAt(0);
    QTest::keyClicks(&editor(), "\"\"\"");
    EXPECT_EQ(colourAt(15), EditorTheme::tokenColor(PythonTokenizer::Kind::string));
    // Closing it colours them back.
    caretAt(static_cast<int>(editor().document()->characterCount() - 1));
    QTest::keyClicks(&editor(), "\"\"\"");
    caretAt(0);
    key(Qt::Key_Delete);
    key(Qt::Key_Delete);
    key(Qt::Key_Delete);
    EXPECT_EQ(colourAt(16), EditorTheme::tokenColor(PythonTokenizer::Kind::number));
    // A lone CR in a comment is shown as a marker, and the code after it, which Python runs, is coloured as code.
    load("# note\rprint(1)\n");
    EXPECT_EQ(editor().displayText(), u"# note\u240Dprint(1)\n");
    EXPECT_EQ(colourAt(7), EditorTheme::tokenColor(PythonTokenizer::Kind::builtin));
}

TEST_F(Editor, ScriptTextKeepsLineEndingsAndHiddenCharactersThroughEdits) {
    const std::string scripts[] = {
        "a = 1\r\nb = 2\r\n",
        "a = 1\rb = 2\r",
        "# note\u2028x = 1\n",
        "s = 'user\u202E \u2066# admin\u2069'\n",
        "a\r\nb\n",
    };
    for (const auto& script : scripts) {
        load(script);
        EXPECT_EQ(text(), script);
        EXPECT_TRUE(changes.empty());  // loading is no user edit
        const auto display = editor().displayText();
        EXPECT_EQ(display.find_first_of(u"\r\u2028\u202E\u2066\u2069"), std::u16string::npos);
    }
    load("a = 1\r\nb = 2\u2028c\r\n");
    caretAt(0);
    QTest::keyClicks(&editor(), "# ");
    key(Qt::Key_End);
    key(Qt::Key_Return);
    EXPECT_EQ(text(), "# a = 1\r\n\r\nb = 2\u2028c\r\n");
    // Typing right after a marker is plain text, not another hidden unit.
    load("x\u200By");
    caretAt(2);
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x25CC)));
    QApplication::sendEvent(&editor(), &typed);
    EXPECT_EQ(text(), "x\u200B\u25CCy");
    // Pasting a CR LF text into it gives line breaks.
    load("");
    QApplication::clipboard()->setText("p = 1\r\nq = 2");
    editor().paste();
    EXPECT_EQ(text(), "p = 1\nq = 2");
}

TEST_F(Editor, StudioInputsLoadByRevisionAndInsertOnce) {
    view.setScript("a = 1", 1);
    QTest::keyClicks(&editor(), "# ");
    EXPECT_TRUE(editor().document()->isUndoAvailable());
    // The same revision and the editor's own text: nothing reloads (the text differs check goes through the
    // script text, so a CR LF script does not reload on every update).
    view.setScript("# a = 1", 1);
    EXPECT_TRUE(editor().document()->isUndoAvailable());
    view.setScript("x\r\ny", 2);
    EXPECT_FALSE(editor().document()->isUndoAvailable());
    view.setScript("x\r\ny", 2);
    EXPECT_FALSE(editor().document()->isUndoAvailable());
    EXPECT_EQ(text(), "x\r\ny");

    caretAt(0);
    view.insertOnce("one", "import zelk");
    view.insertOnce("one", "import zelk");
    EXPECT_EQ(text(), "import zelk\r\nx\r\ny");
    caretAt(static_cast<int>(editor().displayText().size()));
    view.insertOnce("two", "print(1)");
    EXPECT_EQ(text(), "import zelk\r\nx\r\ny\r\n\r\nprint(1)");
    view.insertOnce("three", std::string("\0REPLACE\0", 9) + "new = 1");
    EXPECT_EQ(text(), "new = 1");
    EXPECT_EQ(editor().textCursor().position(), 0);
    EXPECT_EQ(changes.back(), "new = 1");
}

}  // namespace

// While the completion list shows it is one of the application's windows for a screen reader: a list
// whose entries are named list items that read as shown; closed, it is gone from there.
TEST_F(Editor, TheCompletionListIsOnTheBusWithItsEntriesWhileItShows) {
    load("");
    QAbstractItemView* popup = editor().completer().popup();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(root, nullptr);
    const auto windows = [&] {
        std::vector<QObject*> out;
        for (int i = 0; i < root->childCount(); ++i)
            out.push_back(root->child(i) ? root->child(i)->object() : nullptr);
        return out;
    };
    EXPECT_EQ(std::ranges::count(windows(), popup), 0);
    QTest::keyClicks(&editor(), "zelk.");
    ASSERT_TRUE(popup->isVisible());
    ASSERT_EQ(std::ranges::count(windows(), popup), 1);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(popup);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    std::vector<QString> names;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* item = list->child(i);
        if (!item || item->role() != QAccessible::ListItem) continue;
        names.push_back(item->text(QAccessible::Name));
        // The rows scrolled out of the list's sight are the only ones not shown.
        if (popup->visualRect(popup->model()->index(i, 0)).intersects(popup->viewport()->rect())) {
            EXPECT_FALSE(item->state().invisible) << item->text(QAccessible::Name).toStdString();
        }
    }
    ASSERT_EQ(static_cast<int>(names.size()), popup->model()->rowCount());
    for (int i = 0; i < popup->model()->rowCount(); ++i)
        EXPECT_EQ(names[static_cast<std::size_t>(i)], popup->model()->index(i, 0).data().toString());
    EXPECT_EQ(names.front(), "active_sheet()");
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(std::ranges::count(windows(), popup), 0);
}
