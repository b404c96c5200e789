// The Console and Scripts sections as widgets: the command line's keys, completion accepted with Tab, a
// line run with Return and its preview applied from the scrollback, the grammar sheet, the scripts
// editor's live checks and a run through the prompt sheet. With ZELK_STUDIO_SHOTS set to a folder, the
// stages are saved there as pictures (taken under Xvfb for the committed ones).

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include <QAction>

#include <QAccessible>
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "FeatureAutomation/Views/CommandLineField.hpp"
#include "FeatureAutomation/Views/ConsoleEntryDelegate.hpp"
#include "FeatureAutomation/Views/ConsoleView.hpp"
#include "FeatureAutomation/Views/ScriptEditor.hpp"
#include "FeatureAutomation/Views/ScriptsView.hpp"
#include "FeatureAutomation/Views/tests/StudioSectionFixture.hpp"
#include "Platform/Dispatch/MainQueue.hpp"

namespace {

using namespace FeatureAutomation;
using Key = CommandLineField::Key;

using Testing::spinUntil;

void shot(QWidget* widget, const char* name) {
    const char* folder = std::getenv("ZELK_STUDIO_SHOTS");
    if (!folder || !widget) return;
    spinUntil([] { return false; }, 300);
    widget->grab().save(QString("%1/%2.png").arg(folder, name));
}

class ConsoleViews : public Testing::StudioSectionFixture {
  protected:

    double cell(int row, int col) { return book->workbook().sheets[0]->value(row, col).asNumber(); }
    void type(QWidget* field, const QString& text) {
        QTest::keyClicks(field, text);
        QCoreApplication::processEvents();
    }
};

TEST_F(ConsoleViews, TheCommandLineReportsItsKeysAndLeavesTheRestToTheField) {
    CommandLineField field;
    std::vector<Key> seen;
    int changes = 0;
    field.onKey = [&](Key k) { seen.push_back(k); };
    field.onChange = [&] { ++changes; };
    field.show();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool consumesEscape;
        std::optional<Key> reported;
    } cases[] = {
        {Qt::Key_Up, Qt::NoModifier, false, Key::up},         {Qt::Key_Down, Qt::NoModifier, false, Key::down},
        {Qt::Key_Tab, Qt::NoModifier, false, Key::tab},       {Qt::Key_Return, Qt::NoModifier, false, Key::submit},
        {Qt::Key_Escape, Qt::NoModifier, true, Key::escape},  {Qt::Key_Escape, Qt::NoModifier, false, std::nullopt},
        {Qt::Key_Backtab, Qt::ShiftModifier, false, std::nullopt},
    };
    for (const auto& c : cases) {
        seen.clear();
        field.consumesEscape = c.consumesEscape;
        QTest::keyClick(&field, c.key, c.modifiers);
        EXPECT_EQ(seen.empty() ? std::nullopt : std::optional(seen.front()), c.reported) << c.key;
    }
    // Typing edits the text and tells once per edit; a line set from outside puts the caret at its end.
    QTest::keyClicks(&field, "ab");
    EXPECT_EQ(field.text(), "ab");
    EXPECT_EQ(changes, 2);
    field.setLine("range.read");
    EXPECT_EQ(field.cursorPosition(), 10);
    EXPECT_EQ(changes, 2);
    field.setSelection(0, 3);
    field.setLine("range.read");
    EXPECT_TRUE(field.hasSelectedText());
}

// Ctrl+K is the window's command palette wherever the focus is in the section, the command line
// included (where a line edit would take it for deleting to the end); Ctrl+L brings the focus back to
// the line.
TEST_F(ConsoleViews, CtrlKOpensThePaletteEverywhereAndCtrlLFocusesTheLine) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    column->addWidget(other);
    auto* view = new ConsoleView(studio, service, &window);
    column->addWidget(view);
    int palette = 0;
    auto* key = new QShortcut(QKeySequence("Ctrl+K"), &window);
    QObject::connect(key, &QShortcut::activated, [&] { ++palette; });
    window.resize(1000, 640);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));  // window shortcuts need the active window
    auto* field = view->field();
    field->setLine("range.read");
    field->setCursorPosition(0);
    field->setFocus();
    ASSERT_TRUE(spinUntil([&] { return field->hasFocus() || !window.isActiveWindow(); }, 2000));
    QPushButton* clear = nullptr;  // any button of the section that can take the focus
    for (auto* b : view->findChildren<QPushButton*>())
        if (b->isEnabled() && b->isVisible() && !clear) clear = b;
    ASSERT_TRUE(clear);
    clear->setFocusPolicy(Qt::StrongFocus);
    const struct {
        QWidget* focus;
        int palettes;
    } cases[] = {{field, 1}, {clear, 2}};
    for (const auto& c : cases) {
        c.focus->setFocus();
        QTest::keyClick(c.focus, Qt::Key_K, Qt::ControlModifier);
        EXPECT_EQ(palette, c.palettes) << c.focus->metaObject()->className();
        EXPECT_EQ(field->text(), "range.read");
    }
    clear->setFocus();
    QTest::keyClick(clear, Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(spinUntil([&] { return field->hasFocus() || !window.isActiveWindow(); }, 2000));
    EXPECT_EQ(palette, 2);
}

// The workbook window gives Ctrl+L to "Ask Zelk AI…" as well; inside the console section the key still
// brings the focus to the command line (a key claimed twice would otherwise do nothing at all), and
// elsewhere in the window it stays the window's.
TEST_F(ConsoleViews, CtrlLFocusesTheLineWhenTheWindowHasAnActionOnTheSameKey) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* other = new QLineEdit(&window);
    column->addWidget(other);
    auto* view = new ConsoleView(studio, service, &window);
    column->addWidget(view);
    int asked = 0;
    auto* ask = new QAction("Ask Zelk AI…", &window);
    ask->setShortcut(QKeySequence("Ctrl+L"));
    window.addAction(ask);
    QObject::connect(ask, &QAction::triggered, [&] { ++asked; });
    window.resize(1000, 640);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QPushButton* button = nullptr;
    for (auto* b : view->findChildren<QPushButton*>())
        if (b->isEnabled() && b->isVisible() && !button) button = b;
    ASSERT_TRUE(button);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setFocus();
    ASSERT_TRUE(spinUntil([&] { return button->hasFocus() || !window.isActiveWindow(); }, 2000));
    QTest::keyClick(button, Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(spinUntil([&] { return view->field()->hasFocus() || !window.isActiveWindow(); }, 2000));
    EXPECT_EQ(asked, 0);
    other->setFocus();
    ASSERT_TRUE(spinUntil([&] { return other->hasFocus() || !window.isActiveWindow(); }, 2000));
    QTest::keyClick(other, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);
}

TEST_F(ConsoleViews, TabCompletesReturnRunsAndApplyCommitsThePreview) {
    ConsoleView view(studio, service);
    view.resize(1000, 640);
    view.show();
    // The buttons are heard by their words, not by the symbols drawn before them.
    for (const auto& [id, name] : {std::pair{"console-run", "Run"}, {"console-grammar", "Grammar"}})
        EXPECT_EQ(QAccessible::queryAccessibleInterface(view.findChild<QPushButton*>(id))->text(QAccessible::Name), name) << id;
    auto* field = view.field();
    ASSERT_TRUE(spinUntil([&] { return field->hasFocus() || !view.isActiveWindow(); }, 2000));
    type(field, "range.rea");
    EXPECT_TRUE(view.completions()->isVisible());
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(field->text(), "range.read ");
    // Escape closes the list and keeps the line.
    type(field, "ra");
    ASSERT_TRUE(view.completions()->isVisible());
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(view.completions()->isVisible());
    EXPECT_EQ(field->text(), "range.read ra");

    field->clear();
    studio->console->input.set({});
    type(field, "range.write range=A1 values=[[1,2]]");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return studio->console->inFlight() == 0 && !studio->console->entries().empty(); }));
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(cell(0, 1), 2);
    EXPECT_EQ(view.scrollback()->model()->rowCount(), 1);

    type(field, "range.write range=A2:B2 values=[[3,4]] --preview");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return studio->console->inFlight() == 0 && studio->console->entries().size() == 2; }));
    for (const char* line : {"range.read range=A1:B2", "range.read range=Nowhere!A1"}) {
        const auto before = studio->console->entries().size();
        type(field, line);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return studio->console->inFlight() == 0 && studio->console->entries().size() == before + 1; }));
    }
    EXPECT_EQ(studio->console->entries().back().state, ConsoleEntry::State::failed);
    type(field, "range.re");
    shot(&view, "console-entries");
    QTest::keyClick(field, Qt::Key_Escape);
    field->clear();
    studio->console->input.set({});
    // Apply is a drawn button of the preview's entry: click where the delegate put it.
    auto* list = view.scrollback();
    const auto index = list->model()->index(1, 0);
    auto* delegate = static_cast<ConsoleEntryDelegate*>(list->itemDelegate());
    const auto layout = delegate->layout(studio->console->entries()[1], list->visualRect(index).width() - 24);
    const auto apply = std::ranges::find(layout.pieces, ConsoleEntryDelegate::Hit::apply, &ConsoleEntryDelegate::Piece::hit);
    ASSERT_NE(apply, layout.pieces.end());
    list->scrollTo(index);
    QCoreApplication::processEvents();
    const QPoint at = list->visualRect(index).topLeft() + QPoint(12, 0) + apply->rect.center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(spinUntil([&] { return studio->console->inFlight() == 0 && studio->console->entries().size() == 5; }));
    EXPECT_TRUE(studio->console->entries()[1].applied);
    EXPECT_EQ(studio->console->entries()[4].state, ConsoleEntry::State::succeeded);
    EXPECT_EQ(cell(1, 1), 4);

    // "help" opens the grammar sheet; Return closes it.
    type(field, "help");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return view.grammarSheet() && view.grammarSheet()->isVisible(); }));
    shot(view.grammarSheet(), "console-grammar");
    QTest::keyClick(view.grammarSheet(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !studio->console->showGrammar.get(); }));
}

// A screen reader hears each entry of the scrollback by its line and then what the entry shows: the
// answer, the change it would make and its Apply button, the table read, the error.
// However narrow the pane, each @-reference chip shows its whole "@name" with its value shortened in
// the middle, and the chips and the Grammar and Clear buttons each keep a place of their own.
TEST_F(ConsoleViews, TheReferenceChipsAndButtonsKeepTheirPlacesInANarrowPane) {
    QWidget pane;
    auto* view = new ConsoleView(studio, service, &pane);
    pane.show();
    auto* grammar = view->findChild<QPushButton*>("console-grammar");
    auto* clear = view->findChild<QPushButton*>("console-clear");
    ASSERT_TRUE(grammar && clear);
    for (const int width : {1000, 520, 286}) {
        SCOPED_TRACE(width);
        pane.resize(width, 640);
        view->setGeometry(0, 0, width, 640);
        QCoreApplication::processEvents();
        std::vector<std::pair<QWidget*, QRect>> placed;
        for (const char* name : {"active", "sheet", "selection", "cell"}) {
            auto* chip = view->findChild<QLabel*>(QString("console-variable-%1").arg(name));
            ASSERT_NE(chip, nullptr) << name;
            EXPECT_EQ(chip->accessibleName(), QString("@%1").arg(name));
            QFont mono = chip->font();
            mono.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
            mono.setWeight(QFont::DemiBold);
            EXPECT_GE(chip->width(), QFontMetrics(mono).horizontalAdvance(QString("@%1").arg(name))) << name;
            EXPECT_GE(chip->width(), chip->minimumSizeHint().width()) << name << " is squeezed";
            EXPECT_LE(chip->width(), QString(name) == "active" ? 190 : 220) << name;
            // A short value is shown whole where there is room.
            if (width == 1000 && QString(name) != "active") {
                EXPECT_FALSE(chip->text().contains(QChar(0x2026))) << name;
            }
            placed.emplace_back(chip, QRect(chip->mapTo(view, QPoint()), chip->size()));
        }
        for (auto* button : {grammar, clear}) {
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->objectName().toStdString();
            placed.emplace_back(button, QRect(button->mapTo(view, QPoint()), button->size()));
        }
        for (std::size_t i = 0; i < placed.size(); ++i) {
            EXPECT_TRUE(view->rect().contains(placed[i].second))
                << placed[i].first->objectName().toStdString();
            for (std::size_t j = i + 1; j < placed.size(); ++j)
                EXPECT_FALSE(placed[i].second.intersects(placed[j].second))
                    << placed[i].first->objectName().toStdString() << " and "
                    << placed[j].first->objectName().toStdString();
        }
    }
}

TEST_F(ConsoleViews, TheScrollbackReadsEachEntrysAnswerAfterItsLine) {
    ConsoleView view(studio, service);
    view.resize(1000, 640);
    view.show();
    auto* field = view.field();
    const struct Case {
        QString line;
        std::vector<QString> heard;
    } cases[] = {
        {"range.write range=A1 values=[[5]] --preview",
         {"Preview", "Would change: 1 cell", "A1", "before: empty", "after: 5", "Apply",
          "Nothing was changed."}},
        {"range.write range=B1 values=[[7]]", {"Changed: 1 cell", "B1", "before: empty", "after: 7"}},
        {"range.read range=A1:B1", {"Succeeded", "7"}},
        {"range.read range=Nowhere!A1", {"✕ Failed", "✕ "}},
    };
    for (const auto& c : cases) {
        const auto before = studio->console->entries().size();
        type(field, c.line);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] {
            return studio->console->inFlight() == 0 && studio->console->entries().size() == before + 1;
        }));
    }
    QCoreApplication::processEvents();
    auto* list = QAccessible::queryAccessibleInterface(view.scrollback());
    ASSERT_NE(list, nullptr);
    for (const auto& c : cases) {
        QAccessibleInterface* item = nullptr;
        for (int i = 0; i < list->childCount() && !item; ++i)
            if (auto* child = list->child(i); child && child->text(QAccessible::Name) == c.line) item = child;
        ASSERT_NE(item, nullptr) << c.line.toStdString() << ": an element named by its line";
        const QString heard = item->text(QAccessible::Description);
        qsizetype at = 0;
        for (const auto& text : c.heard) {
            const auto found = heard.indexOf(text, at);
            EXPECT_GE(found, at) << c.line.toStdString() << ": " << text.toStdString() << " in order, in\n"
                                 << heard.toStdString();
            if (found >= 0) at = found + text.size();
        }
    }
}

// The entry of `line` on the bus, or nothing.
QAccessibleInterface* entryNamed(ConsoleView& view, const QString& line) {
    auto* list = QAccessible::queryAccessibleInterface(view.scrollback());
    for (int i = 0; list && i < list->childCount(); ++i)
        if (auto* child = list->child(i); child && child->text(QAccessible::Name) == line) return child;
    return nullptr;
}

// The buttons of an entry on the bus: name, role, whether it can be pressed.
std::vector<std::tuple<QString, QAccessible::Role, bool>> buttonsOf(QAccessibleInterface* entry) {
    std::vector<std::tuple<QString, QAccessible::Role, bool>> out;
    for (int i = 0; entry && i < entry->childCount(); ++i)
        if (auto* b = entry->child(i))
            out.emplace_back(b->text(QAccessible::Name), b->role(),
                             b->actionInterface() && b->actionInterface()->actionNames().contains(
                                                         QAccessibleActionInterface::pressAction()));
    return out;
}

QAccessibleInterface* buttonNamed(QAccessibleInterface* entry, const QString& name) {
    for (int i = 0; entry && i < entry->childCount(); ++i)
        if (auto* b = entry->child(i); b && b->text(QAccessible::Name) == name) return b;
    return nullptr;
}

// Only what is on screen reads as shown: the scrollback's entries, and the buttons drawn in them, are
// hidden from a screen reader while another tab of the studio is shown.
TEST_F(ConsoleViews, TheEntriesReadAsShownOnlyWhileTheConsoleIsShown) {
    QTabWidget tabs;
    auto* view = new ConsoleView(studio, service);
    tabs.addTab(view, "Console");
    tabs.addTab(new QLabel("Another tab"), "Scripts");
    tabs.resize(1000, 640);
    tabs.show();
    type(view->field(), "range.write range=A1 values=[[5]] --preview");
    QTest::keyClick(view->field(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil(
        [&] { return studio->console->inFlight() == 0 && studio->console->entries().size() == 1; }));
    QCoreApplication::processEvents();
    QAccessibleInterface* entry = entryNamed(*view, "range.write range=A1 values=[[5]] --preview");
    ASSERT_NE(entry, nullptr);
    EXPECT_GT(entry->childCount(), 0) << "the buttons drawn in it";
    const auto shown = [&] {
        std::vector<bool> out{!entry->state().invisible};
        for (int i = 0; i < entry->childCount(); ++i) out.push_back(!entry->child(i)->state().invisible);
        return out;
    };
    EXPECT_EQ(shown(), std::vector<bool>(static_cast<std::size_t>(entry->childCount() + 1), true));
    tabs.setCurrentIndex(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), std::vector<bool>(static_cast<std::size_t>(entry->childCount() + 1), false));
    tabs.setCurrentIndex(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(), std::vector<bool>(static_cast<std::size_t>(entry->childCount() + 1), true));
}

// A preview's entry offers its drawn buttons on the bus, each pressed as by a click: "Output as JSON"
// unfolds the output, Apply commits the change and then reads "Applied", dimmed, and "Edit this line
// again" puts the line back into the command line, which takes the keyboard, the entry no longer focused.
TEST_F(ConsoleViews, AnEntrysButtonsAreOnTheBusAndPressLikeAClick) {
    ConsoleView view(studio, service);
    view.resize(1000, 640);
    view.show();
    const QString line = "range.write range=A1 values=[[5]] --preview";
    type(view.field(), line);
    QTest::keyClick(view.field(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil(
        [&] { return studio->console->inFlight() == 0 && studio->console->entries().size() == 1; }));
    QCoreApplication::processEvents();
    QAccessibleInterface* entry = entryNamed(view, line);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->role(), QAccessible::ListItem);
    using B = std::tuple<QString, QAccessible::Role, bool>;
    EXPECT_EQ(buttonsOf(entry), (std::vector<B>{{"Edit this line again", QAccessible::PushButton, true},
                                                {"Apply", QAccessible::PushButton, true},
                                                {"Output as JSON", QAccessible::PushButton, true}}));
    for (int i = 0; i < entry->childCount(); ++i) {
        EXPECT_EQ(entry->child(i)->parent(), entry);
        EXPECT_EQ(entry->indexOfChild(entry->child(i)), i);
        EXPECT_TRUE(entry->rect().contains(entry->child(i)->rect()))
            << entry->child(i)->text(QAccessible::Name).toStdString();
    }

    QAccessibleInterface* json = buttonNamed(entry, "Output as JSON");
    EXPECT_FALSE(json->state().expanded);
    const int folded = view.scrollback()->visualRect(view.scrollback()->model()->index(0, 0)).height();
    json->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(json->state().expanded);
    EXPECT_TRUE(spinUntil([&] {
        return view.scrollback()->visualRect(view.scrollback()->model()->index(0, 0)).height() > folded;
    }));

    buttonNamed(entry, "Apply")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(spinUntil(
        [&] { return studio->console->inFlight() == 0 && studio->console->entries().size() == 2; }));
    EXPECT_EQ(cell(0, 0), 5);
    QAccessibleInterface* applied = buttonNamed(entry, "Applied");
    ASSERT_NE(applied, nullptr);
    EXPECT_TRUE(applied->state().disabled);
    EXPECT_TRUE(applied->actionInterface()->actionNames().isEmpty());

    // The keyboard on the entry first, then on the line it gave back.
    view.scrollback()->setCurrentIndex(view.scrollback()->model()->index(0, 0));
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.scrollback()->setFocus();
    ASSERT_TRUE(spinUntil([&] { return view.scrollback()->hasFocus(); }, 2000));
    EXPECT_TRUE(entry->state().focused);
    buttonNamed(entry, "Edit this line again")
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(view.field()->text(), line);
    ASSERT_TRUE(spinUntil([&] { return view.field()->hasFocus(); }, 2000));
    EXPECT_FALSE(entry->state().focused);
}

// A screen reader hears each candidate of the completion list by its text and then the detail drawn
// beside it: a command's title, a value's type, what a variable holds.
TEST_F(ConsoleViews, EachCompletionIsHeardWithItsDetail) {
    ConsoleView view(studio, service);
    view.resize(1000, 640);
    view.show();
    auto* field = view.field();
    type(field, "$rows = range.read range=A1");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(spinUntil(
        [&] { return studio->console->inFlight() == 0 && studio->console->entries().size() == 1; }));
    const struct Case {
        QString line;
        QString name, description;  // one candidate the list must offer so
    } cases[] = {
        {"ra", "range.clear", "Clear cells"},
        {"range.read formulas=", "@sheet", "Sheet1"},
        {"range.read formulas=", "$rows", "captured value"},
    };
    for (const auto& c : cases) {
        field->clear();
        studio->console->input.set({});
        type(field, c.line);
        ASSERT_TRUE(view.completions()->isVisible()) << c.line.toStdString();
        const auto& candidates = studio->console->completion.get().candidates;
        // Offscreen there is no bridge to tell the list's element that its rows were replaced: a fresh
        // element per line reads the rows shown now.
        QAccessible::deleteAccessibleInterface(
            QAccessible::uniqueId(QAccessible::queryAccessibleInterface(view.completions())));
        auto* list = QAccessible::queryAccessibleInterface(view.completions());
        ASSERT_NE(list, nullptr);
        std::vector<std::pair<QString, QString>> heard;
        for (int i = 0; i < list->childCount(); ++i)
            if (auto* item = list->child(i); item && item->role() == QAccessible::ListItem)
                heard.emplace_back(item->text(QAccessible::Name), item->text(QAccessible::Description));
        ASSERT_EQ(heard.size(), candidates.size()) << c.line.toStdString();
        for (std::size_t i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i].first.toStdString(), candidates[i].text) << c.line.toStdString();
            EXPECT_EQ(heard[i].second.toStdString(), candidates[i].detail) << c.line.toStdString();
        }
        EXPECT_NE(std::ranges::find(heard, std::pair{c.name, c.description}), heard.end())
            << c.line.toStdString() << ": " << c.name.toStdString() << " heard with "
            << c.description.toStdString();
    }
    QTest::keyClick(field, Qt::Key_Escape);
}

// A result of more rows than the scrollback shows folded opens to its whole table, and its JSON is
// shown whole.
TEST_F(ConsoleViews, ALongResultOpensToItsWholeTableAndItsWholeJSON) {
    ConsoleView view(studio, service);
    view.resize(1000, 640);
    view.show();
    auto* field = view.field();
    std::string values;
    for (int r = 1; r <= 30; ++r) values += (r > 1 ? ",[" : "[") + std::to_string(r * 11) + "]";
    for (const std::string& line : {"range.write range=A1:A30 values=[" + values + "]", std::string("range.read range=A1:A30")}) {
        const auto before = studio->console->entries().size();
        type(field, QString::fromStdString(line));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return studio->console->inFlight() == 0 && studio->console->entries().size() == before + 1; }));
    }
    auto* list = view.scrollback();
    auto* delegate = static_cast<ConsoleEntryDelegate*>(list->itemDelegate());
    const auto index = list->model()->index(1, 0);
    const auto& entry = studio->console->entries()[1];
    const auto texts = [&] {
        std::vector<std::string> out;
        for (const auto& piece : delegate->layout(entry, list->visualRect(index).width() - 24).pieces) out.push_back(piece.text.toStdString());
        return out;
    };
    const auto has = [&](const std::string& text) {
        const auto all = texts();
        return std::ranges::find(all, text) != all.end();
    };
    EXPECT_TRUE(has("88"));
    EXPECT_FALSE(has("330"));
    EXPECT_TRUE(has("▸ … and 22 more row(s)"));
    const auto click = [&](ConsoleEntryDelegate::Hit hit) {
        list->scrollTo(index);
        QCoreApplication::processEvents();
        const auto layout = delegate->layout(entry, list->visualRect(index).width() - 24);
        const auto piece = std::ranges::find(layout.pieces, hit, &ConsoleEntryDelegate::Piece::hit);
        ASSERT_NE(piece, layout.pieces.end());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).topLeft() + QPoint(12, 0) + piece->rect.center());
    };
    click(ConsoleEntryDelegate::Hit::rows);
    EXPECT_TRUE(has("330"));
    shot(&view, "console-long-result");
    EXPECT_TRUE(has("▾ Show fewer rows"));
    // The JSON holds every value, with nothing cut.
    click(ConsoleEntryDelegate::Hit::json);
    const auto all = texts();
    const auto json = std::ranges::find_if(all, [](const std::string& t) { return t.find("\"values\"") != std::string::npos; });
    ASSERT_NE(json, all.end());
    EXPECT_NE(json->find("330"), std::string::npos);
    EXPECT_EQ(json->find("…"), std::string::npos);
    click(ConsoleEntryDelegate::Hit::rows);
    EXPECT_FALSE(has("330"));
}

TEST_F(ConsoleViews, TheScriptEditorChecksAsYouTypeAndThePromptSheetRunsTheScript) {
    ScriptsView view(studio, service);
    view.resize(1300, 720);
    view.show();
    auto& model = *studio->scripts;
    ASSERT_TRUE(model.loaded);
    ASSERT_FALSE(model.builtIn.get().empty());
    ASSERT_TRUE(spinUntil([&] { return view.list()->count() > 2; }));

    // The symbol buttons are heard by what they do; a row is heard by its name and summary, never its id.
    for (const auto& [id, name] : {std::pair{"scripts-new", "New Script"}, {"scripts-import", "Import a script\u2026"}})
        EXPECT_EQ(QAccessible::queryAccessibleInterface(view.findChild<QToolButton*>(id))->text(QAccessible::Name),
                  QString::fromUtf8(name)) << id;
    for (int i = 0; i < view.list()->count(); ++i)
        EXPECT_FALSE(view.list()->item(i)->data(Qt::AccessibleDescriptionRole).toString().startsWith("script-"));
    QTest::mouseClick(view.findChild<QToolButton*>("scripts-new"), Qt::LeftButton);
    ASSERT_EQ(model.saved.get().size(), 1u);
    auto* source = view.findChild<QPlainTextEdit*>("script-source");
    ASSERT_TRUE(source);
    source->setPlainText("range.write range=A1 values=[[\"{{n}}\"]]\nnope.command x=1");
    auto* problems = view.editor()->problems();
    EXPECT_TRUE(problems->isVisibleTo(&view));
    EXPECT_NE(problems->text().indexOf("Line 2"), -1) << problems->text().toStdString();
    EXPECT_FALSE(view.findChild<QPushButton*>("script-run")->isEnabled());
    EXPECT_TRUE(view.findChild<QLabel*>("script-edited")->isVisibleTo(&view));
    shot(&view, "scripts-editor-check");

    source->setPlainText("range.write range=A1 values=[[\"{{n}}\"]]\nrange.write range=B1 values=[[2]]");
    EXPECT_FALSE(problems->isVisibleTo(&view));
    auto* run = view.findChild<QPushButton*>("script-run");
    ASSERT_TRUE(run->isEnabled());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(run)->text(QAccessible::Name), "Run");
    QTest::mouseClick(run, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return view.promptSheet() && view.promptSheet()->isVisible(); }));
    auto* value = view.promptSheet()->findChild<QLineEdit*>("script-parameter-n");
    ASSERT_TRUE(value);
    QTest::keyClicks(value, "42");
    shot(view.promptSheet(), "scripts-prompt");
    QTest::mouseClick(view.promptSheet()->findChild<QPushButton*>("script-prompt-run"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return model.lastRun.get().has_value(); }));
    EXPECT_EQ(model.lastRun.get()->outcome, ScriptRunRecord::Outcome::succeeded) << model.lastRun.get()->message;
    EXPECT_EQ(book->workbook().sheets[0]->value(0, 0).textView(), "42");
    EXPECT_EQ(cell(0, 1), 2);
    EXPECT_EQ(model.runs.get().size(), 1u);
    shot(&view, "scripts-run");

    // A built-in script's prompt: its labels come through the string table, a file gets "Choose…".
    const auto csv = std::ranges::find_if(model.builtIn.get(), [](const CommandScript& s) {
        return std::ranges::any_of(s.effectiveParameters(), [](const auto& p) { return p.kind == AutomationConsole::ScriptParameter::Kind::file; });
    });
    ASSERT_NE(csv, model.builtIn.get().end());
    model.select(csv->id, ScriptsHost::of(service));
    QTest::mouseClick(view.findChild<QPushButton*>("script-run"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return view.promptSheet() && view.promptSheet()->isVisible(); }));
    shot(view.promptSheet(), "scripts-prompt-builtin");
    view.promptSheet()->reject();
    ASSERT_TRUE(spinUntil([&] { return !model.showPrompt.get(); }));
}

// The prompt sheet runs with the text each field holds, however it got there: typed, set by the
// program, or replaced by an assistive technology (which sets the text without a key).
TEST_F(ConsoleViews, ThePromptSheetRunsWithTheTextTheFieldHolds) {
    ScriptsView view(studio, service);
    view.resize(1300, 720);
    view.show();
    auto& model = *studio->scripts;
    ASSERT_TRUE(model.loaded);
    QTest::mouseClick(view.findChild<QToolButton*>("scripts-new"), Qt::LeftButton);
    auto* source = view.findChild<QPlainTextEdit*>("script-source");
    ASSERT_TRUE(source);
    source->setPlainText("range.write range=A1 values=[[\"{{n}}\"]]");
    const struct Case {
        const char* how;
        QString value;
        std::function<void(QLineEdit&, const QString&)> enter;
    } cases[] = {
        {"typed", "Typed plan",
         [](QLineEdit& f, const QString& v) {
             f.selectAll();
             QTest::keyClick(&f, Qt::Key_Delete);
             QTest::keyClicks(&f, v);
         }},
        {"set by the program", "Set plan", [](QLineEdit& f, const QString& v) { f.setText(v); }},
        {"replaced through its accessible text", "Set through AT",
         [](QLineEdit& f, const QString& v) {
             auto* element = QAccessible::queryAccessibleInterface(&f);
             ASSERT_TRUE(element && element->editableTextInterface() && element->textInterface());
             element->editableTextInterface()->replaceText(0, element->textInterface()->characterCount(), v);
         }},
    };
    for (const auto& c : cases) {
        auto* run = view.findChild<QPushButton*>("script-run");
        ASSERT_TRUE(spinUntil([&] { return run->isEnabled() && !model.running.get(); })) << c.how;
        QTest::mouseClick(run, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return view.promptSheet() && view.promptSheet()->isVisible(); }))
            << c.how;
        auto* field = view.promptSheet()->findChild<QLineEdit*>("script-parameter-n");
        ASSERT_TRUE(field) << c.how;
        c.enter(*field, c.value);
        ASSERT_EQ(field->text(), c.value) << c.how;
        model.lastRun.set(std::nullopt);
        QTest::mouseClick(view.promptSheet()->findChild<QPushButton*>("script-prompt-run"), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return model.lastRun.get().has_value(); })) << c.how;
        const auto& record = *model.lastRun.get();
        EXPECT_EQ(record.outcome, ScriptRunRecord::Outcome::succeeded) << c.how << ": " << record.message;
        EXPECT_EQ(record.parameters.at("n"), c.value.toStdString()) << c.how;
        EXPECT_EQ(book->workbook().sheets[0]->value(0, 0).textView(), c.value.toStdString()) << c.how;
    }
    // The last run's summary is one element for a screen reader, and a step's number reads as its line.
    QApplication::processEvents();
    auto* summary = view.findChild<QWidget*>("script-run-summary");
    ASSERT_TRUE(summary);
    QAccessibleInterface* said = QAccessible::queryAccessibleInterface(summary);
    ASSERT_TRUE(said);
    EXPECT_EQ(said->childCount(), 0);
    EXPECT_TRUE(said->text(QAccessible::Name).startsWith("Succeeded")) << said->text(QAccessible::Name).toStdString();
    bool lineNamed = false;
    for (auto* label : view.findChildren<QLabel*>())
        if (label->accessibleName() == "line 1" && label->text() == "1") lineNamed = true;
    EXPECT_TRUE(lineNamed) << "the first step's number reads \"line 1\"";
}

}  // namespace
