// The window's key bindings driven by key events, as a user presses them: every key-table shortcut
// is one QAction of the window, and the common ones do what their menu item says. Tab moves the cell
// cursor instead of the keyboard focus.

#include <set>

#include <QAction>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "DiduzUI/Shell/KeyTable.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/CommandPaletteView.hpp"
#include "DiduzUI/Views/FindBarView.hpp"
#include "DiduzUI/Views/FormulaBarView.hpp"
#include "DiduzUI/Views/GridWidget.hpp"
#include "DiduzUI/Views/WindowActions.hpp"
#include "DiduzUI/Views/tests/WindowFixture.hpp"
#include "DiduzUI/Shell/tests/ShellTestSupport.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using DiduzUITest::WindowFixture;

namespace {

void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
    QApplication::processEvents();
}

// Types each character into whichever widget has the keyboard at that moment, as a user's keys go.
void type(const QString& text) {
    for (const QChar ch : text) {
        QTest::keyClicks(QApplication::focusWidget(), QString(ch));
        QApplication::processEvents();
    }
}

std::string shown(WindowFixture& f, const char* a1) {
    // The numbers these tests type are small whole numbers.
    const auto at = CellRef::fromA1(a1).value();
    const Value v = f.session->engine().value(0, at.row, at.col);
    return v.isNumber() ? std::to_string(static_cast<long long>(v.asNumber())) : std::string();
}

struct KeysFixture : WindowFixture {
    KeysFixture() {
        EXPECT_TRUE(activate());
        window->grid().setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }
    QWidget* focus() const { return QApplication::focusWidget(); }
};

TEST(WindowKeys, EveryBoundRowIsOneActionWithTheTablesKeys) {
    KeysFixture f;
    std::set<QString> taken;
    for (const KeyBinding& row : keyTable()) {
        SCOPED_TRACE(std::string(row.action));
        for (std::string_view key : {row.shortcut, row.alternate}) {
            if (key.empty()) continue;
            const QString text = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
            // The table is written as Qt writes portable text, so what a menu shows reads the same.
            EXPECT_EQ(QKeySequence::fromString(text, QKeySequence::PortableText).toString(QKeySequence::PortableText), text);
        }
        if (row.scope == KeyScope::editing || !WindowActions::handler(row.action)) continue;
        QAction* action = f.window->action(row.action);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText).toStdString(), row.shortcut);
        EXPECT_EQ(action->shortcutContext(), row.scope == KeyScope::grid ? Qt::WidgetShortcut : Qt::WindowShortcut);
        for (const QKeySequence& k : action->shortcuts())
            EXPECT_TRUE(taken.insert(k.toString(QKeySequence::PortableText)).second) << "bound twice";
    }
    // The window's own commands are all there; only the application's (files, settings, help) wait
    // for the application to give them a handler.
    for (const char* id : {"edit.undo", "edit.redo", "edit.copy", "edit.cut", "edit.paste", "edit.find",
                           "view.commandPalette", "view.zoomIn", "view.zoomOut", "view.zoomActual", "diduz.next",
                           "format.bold", "tools.recalculate"})
        EXPECT_NE(f.window->action(id), nullptr) << id;
    EXPECT_EQ(f.window->action("file.save"), nullptr);
}

TEST(WindowKeys, CopyPasteUndoRedoByKey) {
    KeysFixture f;
    f.put("A1", "5");
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(f.session->clipSource.get());
    press(Qt::Key_Right);
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(shown(f, "B1"), "5");
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(shown(f, "B1"), "");
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shown(f, "B1"), "5");
    press(Qt::Key_Z, Qt::ControlModifier);
    press(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(shown(f, "B1"), "5");
    // Cut and paste one row down moves the cell.
    press(Qt::Key_X, Qt::ControlModifier);
    press(Qt::Key_Down);
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(shown(f, "B1"), "");
    EXPECT_EQ(shown(f, "B2"), "5");
}

TEST(WindowKeys, ThePaletteFadesInAndOutUnlessTheDesktopAsksForLessMotion) {
    auto palettes = [](QWidget* window) { return window->findChildren<CommandPaletteView*>().size(); };
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        ZELK::Accessibility::setSource([reduced] { return ZELK::AccessibilitySettings{false, false, reduced, false}; });
        KeysFixture f;
        press(Qt::Key_K, Qt::ControlModifier);
        ASSERT_NE(f.window->palette(), nullptr);
        auto* fading = qobject_cast<QGraphicsOpacityEffect*>(f.window->palette()->graphicsEffect());
        EXPECT_EQ(fading != nullptr, !reduced);
        if (fading) {
            EXPECT_LT(fading->opacity(), 1.0);
        }
        QTest::qWait(400);
        EXPECT_EQ(f.window->palette()->graphicsEffect(), nullptr);  // painted as usual once it is in

        press(Qt::Key_Escape);
        EXPECT_EQ(f.window->palette(), nullptr);
        EXPECT_EQ(f.focus(), &f.window->grid());
        // While it fades out the old palette stays on screen, without the keyboard.
        EXPECT_EQ(palettes(f.window.get()), reduced ? 0 : 1);
        QTest::qWait(400);
        EXPECT_EQ(palettes(f.window.get()), 0);
    }
    ZELK::Accessibility::setSource(nullptr);
}

// Ctrl+G asks for a cell, a range or a name in a sheet of its own; Go selects it, switching sheet, and
// gives the keyboard back to the grid; a text that names no range closes the sheet with a beep and no
// message, and changes nothing; Escape cancels.
TEST(WindowKeys, GoToAsksForAReferenceAndSelectsIt) {
    KeysFixture f;
    auto dialogShown = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "go-to" && w->isVisible()) return w;
        return static_cast<QWidget*>(nullptr);
    };
    press(Qt::Key_G, Qt::ControlModifier);
    QWidget* dialog = dialogShown();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "go-to-field");
    type("Two!C4");
    press(Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(dialogShown());
    EXPECT_EQ(f.session->sheetIndex(), 1);
    EXPECT_EQ(f.session->selection().primary().a1(), "C4");
    EXPECT_EQ(f.beeps, 0);

    // Nothing typed, a text that does not read, a result that is no range, a name nobody defined.
    auto announcer = std::make_shared<DiduzUITest::RecordingAnnouncer>();
    ZELKAccessibility::setHost(announcer);
    for (const char* unusable : {"", "1+", "1+2", "NoSuchName"}) {
        SCOPED_TRACE(unusable);
        const int beeps = f.beeps;
        press(Qt::Key_G, Qt::ControlModifier);
        ASSERT_TRUE(dialogShown());
        type(unusable);
        press(Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_FALSE(dialogShown());
        EXPECT_EQ(f.beeps, beeps + 1);
        EXPECT_EQ(f.session->sheetIndex(), 1);
        EXPECT_EQ(f.session->selection().primary().a1(), "C4");
        EXPECT_EQ(f.focus(), &f.window->grid());
    }
    EXPECT_TRUE(announcer->posted.empty()) << "no message, shown or spoken";
    ZELKAccessibility::setHost(nullptr);
    press(Qt::Key_G, Qt::ControlModifier);
    type("B2");
    press(Qt::Key_Return);
    EXPECT_FALSE(dialogShown());
    EXPECT_EQ(f.session->selection().primary().a1(), "B2");

    press(Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(dialogShown());
    type("A1");
    press(Qt::Key_Escape);
    EXPECT_FALSE(dialogShown());
    EXPECT_EQ(f.session->selection().primary().a1(), "B2");
}

TEST(WindowKeys, ZoomPaletteFindAndSheetKeys) {
    KeysFixture f;
    // Zoom steps multiply by 1.1, stop at 400 % and 25 %, and Actual Size is exactly 100 %.
    press(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(f.session->zoom.get(), 1.1);
    press(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(f.session->zoom.get(), 1.21);
    press(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(f.session->zoom.get(), 1.1);
    for (int i = 0; i < 20; ++i) press(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(f.session->zoom.get(), 4.0);
    for (int i = 0; i < 40; ++i) press(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(f.session->zoom.get(), 0.25);
    press(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(f.session->zoom.get(), 1.0);

    // Next and previous sheet stop at the ends: no wrap-around.
    press(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(f.session->sheetIndex(), 1);
    press(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(f.session->sheetIndex(), 1);
    press(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(f.session->sheetIndex(), 0);
    press(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(f.session->sheetIndex(), 0);

    press(Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(WorkspaceChrome::of(*f.session).isCommandPaletteVisible.get());
    QApplication::processEvents();  // the palette is made once the key's handler has returned
    ASSERT_NE(f.window->palette(), nullptr);
    press(Qt::Key_Escape);
    EXPECT_FALSE(WorkspaceChrome::of(*f.session).isCommandPaletteVisible.get());

    // Find: the keyboard goes to the find field, so typing searches instead of editing the cell.
    f.window->grid().setFocus(Qt::OtherFocusReason);
    press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(f.focus(), &f.window->findBarView().findField());
    QTest::keyClicks(f.focus(), QStringLiteral("abc"));
    EXPECT_FALSE(f.session->isEditing.get());
    EXPECT_EQ(f.window->findBarView().findField().text(), QStringLiteral("abc"));
}

// Space with Ctrl selects the whole columns of the last range, with Shift as well; Shift alone its
// whole rows.
TEST(WindowKeys, SpaceWithCtrlOrShiftSelectsWholeColumnsOrRows) {
    KeysFixture f;
    const struct Case {
        Qt::KeyboardModifiers modifiers;
        RangeRef selected;
    } cases[] = {
        {Qt::ControlModifier, RangeRef(0, 2, AxisLayout::rowCount - 1, 3)},
        {Qt::ControlModifier | Qt::ShiftModifier, RangeRef(0, 2, AxisLayout::rowCount - 1, 3)},
        {Qt::ShiftModifier, RangeRef(4, 0, 5, AxisLayout::colCount - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.modifiers | Qt::Key_Space).toString().toStdString());
        f.session->select(RangeRef(4, 2, 5, 3));  // C5:D6
        press(Qt::Key_Space, c.modifiers);
        EXPECT_EQ(f.session->selection().primary(), c.selected);
        EXPECT_FALSE(f.session->isEditing.get());
    }
}

TEST(WindowKeys, TabMovesTheCellCursorAndCommitsAnEntry) {
    KeysFixture f;
    press(Qt::Key_Tab);
    EXPECT_EQ(f.session->selection().active, CellRef(0, 1));
    EXPECT_EQ(f.focus(), &f.window->grid());
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(f.session->selection().active, CellRef(0, 0));
    // Typing into the cell and Tab: the entry is stored, the cursor moves right, the grid keeps the keys.
    QTest::keyClicks(f.focus(), QStringLiteral("7"));
    ASSERT_TRUE(f.session->isEditing.get());
    press(Qt::Key_Tab);
    EXPECT_FALSE(f.session->isEditing.get());
    EXPECT_EQ(shown(f, "A1"), "7");
    EXPECT_EQ(f.session->selection().active, CellRef(0, 1));
    EXPECT_EQ(f.focus(), &f.window->grid());
    QTest::keyClicks(f.focus(), QStringLiteral("8"));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(shown(f, "B1"), "8");
    EXPECT_EQ(f.session->selection().active, CellRef(0, 0));
}

TEST(WindowKeys, CompletionIsChosenAndAcceptedByKeyInEitherEditor) {
    KeysFixture f;
    f.workspace.formulaAssist = [](const std::string& text, int, WorkbookSession&) -> std::optional<FormulaAssist> {
        if (!text.ends_with("AVER")) return std::nullopt;
        FormulaAssist a;
        a.candidates = {{"AVERAGE", "", "function"}, {"AVERAGEA", "", "function"}, {"AVERAGEIF", "", "function"}};
        a.replaceStart = static_cast<int>(text.size()) - 4;
        a.replaceLength = 4;
        return a;
    };
    FormulaBarView& bar = f.window->formulaBar();
    struct Case {
        const char* name;
        bool inFormulaBar;
        std::vector<int> keys;
        std::string text;  // the edit text after the keys
    };
    const std::vector<Case> cases{
        {"Tab takes the first", false, {Qt::Key_Tab}, "=AVERAGE("},
        {"Down, Down, Up, Return", false, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}, "=AVERAGEA("},
        {"Down in the formula bar", true, {Qt::Key_Down, Qt::Key_Tab}, "=AVERAGEA("},
        {"Down past the end stays on the last", false, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Tab}, "=AVERAGEIF("},
        {"Escape closes the list, the edit goes on", false, {Qt::Key_Escape}, "=AVER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.session->cancelEdit();
        f.window->grid().setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        if (c.inFormulaBar) bar.field().setFocus(Qt::MouseFocusReason);
        type(QStringLiteral("=AVER"));
        ASSERT_TRUE(bar.showsAssist());
        EXPECT_EQ(bar.chosenSuggestion(), std::optional<std::size_t>(0));
        for (int key : c.keys) press(key);
        EXPECT_TRUE(f.session->isEditing.get());  // neither Down nor Return committed the half-typed name
        EXPECT_EQ(f.session->editText.get(), c.text);
    }
    // With the list closed, Escape cancels the edit as usual.
    press(Qt::Key_Escape);
    EXPECT_FALSE(f.session->isEditing.get());
}

}  // namespace
