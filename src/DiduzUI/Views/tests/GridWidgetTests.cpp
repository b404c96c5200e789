// Widget tests under Qt's offscreen platform: no display is needed.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "DiduzUI/Views/tests/QtTestApp.hpp"

#include "DiduzUI/Grid/GoldenImage.hpp"
#include "DiduzUI/Grid/GridCommands.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/FrameCoalescer.hpp"
#include "DiduzUI/Views/GridAccessible.hpp"
#include "DiduzUI/Views/GridWidget.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"

#include <cairo.h>

using namespace DiduzUI;
using namespace DiduzCore;

namespace {

using DiduzUITest::app;

struct WidgetFixture {
    Platform::MainQueue main;
    Workspace workspace;
    std::shared_ptr<WorkbookSession> session;
    std::unique_ptr<GridWidget> widget;
    explicit WidgetFixture(std::vector<std::string> sheets = {"Sheet1"}) {
        app();
        SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        workspace.displayProvider = std::make_shared<FormatDisplayProvider>(DiduzFormat::FormatLocale::enUS());
        session = WorkbookSession::create(std::make_shared<Workbook>(sheets), false, "en_US", services);
        widget = std::make_unique<GridWidget>(session);
        widget->resize(480, 300);
        widget->show();
        QApplication::processEvents();
    }
    void put(int row, int col, const std::string& text) {
        session->perform("Typing", MutationOrigin::interface,
                         [&](CalcEngine& e) { e.setInput(0, row, col, text, session->parser()); });
    }
};

TEST(GridWidgetTest, ClickSelectsAndTypingEdits) {
    WidgetFixture f;
    GridModel& m = f.widget->model();
    QTest::mouseClick(f.widget.get(), Qt::LeftButton, {}, QPoint(int(m.xFor(2) + 10), int(m.yFor(3) + 5)));
    EXPECT_EQ(f.session->selection().active, CellRef(3, 2));
    QTest::keyClicks(f.widget.get(), "7");
    EXPECT_TRUE(f.session->isEditing.get());
    EXPECT_EQ(f.session->editText.get(), "7");
    f.session->commitEdit(MoveDirection::down);
    EXPECT_EQ(f.session->engine().value(0, 3, 2).asNumber(), 7);
    QTest::keyClick(f.widget.get(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(f.session->selection().primary(), RangeRef(4, 2, 5, 2));
    QTest::keyClick(f.widget.get(), Qt::Key_B, Qt::ControlModifier);  // Ctrl stands for Command
    EXPECT_TRUE(f.session->workbook().styles[f.session->sheet().styleID(4, 2)].bold);
}

// Stands in for the desktop's opener of web and mail addresses, as Qt hands a scheme to its handler.
class FakeOpener : public QObject {
    Q_OBJECT
  public:
    QStringList opened;
    Q_INVOKABLE void open(const QUrl& url) { opened << url.toString(); }
};

TEST(GridWidgetTest, CtrlClickOnALinkOpensItAsksFirstOrRefuses) {
    WidgetFixture f;
    FakeOpener opener;
    for (const char* scheme : {"http", "https", "mailto"}) QDesktopServices::setUrlHandler(scheme, &opener, "open");
    const struct {
        int row;
        const char* target;
    } links[] = {{1, "https://example.org/a"}, {2, "mailto:ann@example.org"}, {3, "http://localhost:81/"},
                 {4, "ftp://example.org/"}, {5, "#B9"}};
    for (const auto& l : links) {
        f.put(l.row, 0, "link");
        f.session->perform("Link", MutationOrigin::interface, [&](CalcEngine& e) {
            e.editMeta(0, [&](SheetMeta& m) { m.hyperlinks[CellRef(l.row, 0)] = Hyperlink(l.target); });
        });
    }
    GridModel& m = f.widget->model();
    const auto ctrlClick = [&](int row) {
        QTest::mouseClick(f.widget.get(), Qt::LeftButton, Qt::ControlModifier, QPoint(int(m.xFor(0) + 10), int(m.yFor(row) + 5)));
        QApplication::processEvents();
    };
    ctrlClick(1);
    ctrlClick(2);
    EXPECT_EQ(opener.opened, (QStringList{"https://example.org/a", "mailto:ann@example.org"}));
    // A local address asks first: Cancel opens nothing, Open Link opens it.
    for (const bool yes : {false, true}) {
        ctrlClick(3);
        auto* alert = f.widget->findChild<QMessageBox*>("open-link-alert");
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), "Open this link?");
        EXPECT_TRUE(alert->informativeText().startsWith("http://localhost:81/\n\n")) << alert->informativeText().toStdString();
        // Cancel stands first and is the default: Return opens nothing.
        ASSERT_NE(alert->defaultButton(), nullptr);
        EXPECT_EQ(alert->defaultButton()->text(), "Cancel");
        QStringList order;
        auto buttons = alert->buttons();
        std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x(); });
        for (QAbstractButton* b : buttons) order << b->text();
        EXPECT_EQ(order, (QStringList{"Cancel", "Open Link"}));
        for (QAbstractButton* b : alert->buttons())
            if (b->text() == (yes ? "Open Link" : "Cancel")) b->click();
        QApplication::processEvents();
        EXPECT_EQ(opener.opened.size(), yes ? 3 : 2);
    }
    EXPECT_EQ(opener.opened.back(), "http://localhost:81/");
    // A refused scheme says why and opens nothing; a link inside the workbook jumps.
    ctrlClick(4);
    EXPECT_EQ(*f.session->statusMessage.get(), "Link not opened: only web and e-mail links can be opened");
    ctrlClick(5);
    EXPECT_EQ(f.session->selection().active, CellRef(8, 1));
    EXPECT_EQ(opener.opened.size(), 3);
    for (const char* scheme : {"http", "https", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
}

// Runs `step` every 10 ms until it says it is done: the way to act inside a menu's or dialog's own loop.
// A step left waiting goes with `owner` when it has one.
void whenShown(std::function<bool()> step, QObject* owner = nullptr) {
    auto* timer = new QTimer(owner);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        if (step()) timer->deleteLater();
    });
    timer->start();
}

// Right-click on a cell, "Add Note…", a note typed into the prompt and OK: the cell has the note, and its
// menu now offers "Edit Note…" and "Delete Note". Cancel in the link prompt leaves the cell without a link.
TEST(GridWidgetTest, CellMenuAddsANoteThroughItsPrompt) {
    WidgetFixture f;
    GridModel& m = f.widget->model();
    const QPoint b3(int(m.xFor(1) + 10), int(m.yFor(2) + 5));
    QStringList seen;
    auto rightClick = [&](const QString& pick, std::function<bool(QDialog*)> answer) {
        whenShown([&seen, pick] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return false;
            seen.clear();
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) seen << a->text();
            for (QAction* a : menu->actions())
                if (a->text() == pick) {
                    menu->setActiveAction(a);
                    QTest::keyClick(menu, Qt::Key_Return);
                }
            return true;
        });
        whenShown([answer] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == "text-prompt" && d->isVisible()) return answer(d);
            return false;
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, b3, f.widget->mapToGlobal(b3));
        QApplication::sendEvent(f.widget.get(), &event);
        QApplication::processEvents();
    };
    auto press = [](QDialog* d, const QString& button) {
        for (QAbstractButton* b : d->findChild<QDialogButtonBox*>()->buttons())
            if (b->text() == button) b->click();
        return true;
    };
    rightClick("Add Note\u2026", [&](QDialog* d) {
        auto* field = d->findChild<QPlainTextEdit*>("text-prompt-field");
        EXPECT_NE(field, nullptr);
        if (!field) return true;
        EXPECT_EQ(field->accessibleName(), "Note");
        EXPECT_TRUE(field->hasFocus() || !d->isActiveWindow());
        field->setPlainText("Check the totals\nagain");
        return press(d, "OK");
    });
    EXPECT_EQ(f.session->selection().active, CellRef(2, 1));  // the right-clicked cell is selected
    ASSERT_TRUE(f.session->sheet().meta().comments.count(CellRef(2, 1)));
    EXPECT_EQ(f.session->sheet().meta().comments.at(CellRef(2, 1)).text, "Check the totals\nagain");
    rightClick("Add Link\u2026", [&](QDialog* d) {
        auto* field = d->findChild<QLineEdit*>("text-prompt-field");
        EXPECT_NE(field, nullptr);
        if (field) {
            EXPECT_EQ(field->text(), "https://");
        }
        return press(d, "Cancel");
    });
    EXPECT_TRUE(seen.contains("Edit Note\u2026"));
    EXPECT_TRUE(seen.contains("Delete Note"));
    EXPECT_FALSE(f.session->sheet().meta().hyperlinks.count(CellRef(2, 1)));
}

// Over a cell with a link, pressing Ctrl turns the pointer into a pointing hand without a move, and
// letting go turns it back.
TEST(GridWidgetTest, TheMenuKeyOpensTheActiveCellsMenuWhereverThePointerRests) {
    WidgetFixture f;
    GridModel& m = f.widget->model();
    f.session->select(RangeRef(1, 1, 1, 1));  // B2
    const QPoint d5(int(m.xFor(3) + 10), int(m.yFor(4) + 5));  // the pointer over D5
    QContextMenuEvent event(QContextMenuEvent::Keyboard, d5, f.widget->mapToGlobal(d5));
    QApplication::sendEvent(f.widget.get(), &event);
    EXPECT_EQ(f.session->selection().primary(), RangeRef(1, 1, 1, 1));
    auto* menu = f.widget->findChild<QMenu*>("cell-menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    // Shown under the active cell, not at the pointer.
    EXPECT_EQ(menu->pos(), f.widget->mapToGlobal(QPointF(m.xFor(1), m.yFor(2)).toPoint()));
    menu->close();
}

TEST(GridWidgetTest, ABordersDoubleClickLeavesARefusedEntryOpenAndTheColumnAsItWas) {
    struct Refuses : InputValidator {
        ValidationOutcome validate(const Workbook&, CalcEngine&, std::int64_t, const CellRef&, const std::string&) override {
            return ValidationOutcome::invalid("", "Not allowed", true);
        }
        std::optional<std::vector<DropdownItem>> dropdownItems(const Workbook&, CalcEngine&, std::int64_t, const CellRef&) override {
            return std::nullopt;
        }
    };
    WidgetFixture f;
    f.put(0, 0, "a much longer text than the column");
    f.workspace.validator = std::make_shared<Refuses>();
    f.session->select(RangeRef(3, 0, 3, 0));
    f.session->beginEdit(std::string("x"), true);
    GridModel& m = f.widget->model();
    const double before = m.cols().size(0);
    const QPoint border(int(m.xFor(1) - 1), int(m.yFor(0) - 6));  // A's right border in the column header
    QTest::mouseDClick(f.widget.get(), Qt::LeftButton, Qt::NoModifier, border);
    EXPECT_TRUE(f.session->isEditing.get());
    EXPECT_EQ(f.session->editText.get(), "x");
    EXPECT_EQ(m.cols().size(0), before);
    // Once the entry may go in, the same double click fits the column.
    f.workspace.validator = nullptr;
    QTest::mouseDClick(f.widget.get(), Qt::LeftButton, Qt::NoModifier, border);
    EXPECT_FALSE(f.session->isEditing.get());
    EXPECT_GT(m.cols().size(0), before);
}

// Autofit of an empty column keeps its width and leaves no step to undo, whether asked by a double click on
// its border (whose first click, a press that does not drag, is no step either) or for the selection.
TEST(GridWidgetTest, AutofitOfAnEmptyColumnKeepsItsWidthAndAddsNoStep) {
    WidgetFixture f;
    f.put(0, 0, "a much longer text than the column");
    GridModel& m = f.widget->model();
    const double before = m.cols().size(2);
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"double click on the border",
         [&] {
             QTest::mouseDClick(f.widget.get(), Qt::LeftButton, Qt::NoModifier,
                                QPoint(int(m.xFor(3) - 1), int(m.yFor(0) - 6)));
         }},
        {"a click on the border",
         [&] {
             QTest::mouseClick(f.widget.get(), Qt::LeftButton, Qt::NoModifier,
                               QPoint(int(m.xFor(3) - 1), int(m.yFor(0) - 6)));
         }},
        {"autofit of the selection",
         [&] {
             f.session->select(RangeRef(0, 2, 9, 2));
             f.widget->commands().perform(GridAction::autofitSelection);
         }},
    };
    for (const auto& [way, act] : ways) {
        const auto steps = f.session->engine().changeCount();
        act();
        QApplication::processEvents();
        EXPECT_EQ(m.cols().size(2), before) << way;
        EXPECT_EQ(f.session->engine().changeCount(), steps) << way;
        EXPECT_EQ(f.session->engine().undoLabel(), std::optional<std::string>("Typing")) << way;
    }
    // A column with text still fits, as one step.
    QTest::mouseDClick(f.widget.get(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(int(m.xFor(1) - 1), int(m.yFor(0) - 6)));
    EXPECT_GT(m.cols().size(0), before);
    EXPECT_EQ(f.session->engine().undoLabel(), std::optional<std::string>("Column Width"));
}

TEST(GridWidgetTest, CtrlOverALinkShowsThePointingHand) {
    WidgetFixture f;
    f.put(1, 0, "link");
    f.session->perform("Link", MutationOrigin::interface, [&](CalcEngine& e) {
        e.editMeta(0, [&](SheetMeta& m) { m.hyperlinks[CellRef(1, 0)] = Hyperlink("https://example.org/"); });
    });
    GridModel& m = f.widget->model();
    const QPoint over(int(m.xFor(0) + 10), int(m.yFor(1) + 5));
    QCursor::setPos(f.widget->mapToGlobal(over));
    QTest::mouseMove(f.widget.get(), over);
    EXPECT_EQ(f.widget->cursor().shape(), Qt::ArrowCursor);
    QTest::keyPress(f.widget.get(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(f.widget->cursor().shape(), Qt::PointingHandCursor);
    QTest::keyRelease(f.widget.get(), Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(f.widget->cursor().shape(), Qt::ArrowCursor);
}

TEST(GridWidgetTest, ShowsWhatThePainterDrew) {
    WidgetFixture f;
    f.put(0, 0, "Hello");
    QApplication::processEvents();
    const QImage shot = f.widget->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(shot.size(), QSize(480, 300));
    cairo_surface_t* image = cairo_image_surface_create_for_data(const_cast<uchar*>(shot.constBits()), CAIRO_FORMAT_ARGB32,
                                                                 shot.width(), shot.height(), int(shot.bytesPerLine()));
    const char* update = std::getenv("ZELK_UPDATE_GOLDENS");
    auto problem = checkGolden(image, std::filesystem::path(ZELK_TEST_FIXTURES) / "widget-hello.png",
                               update && *update && std::string(update) != "0");
    cairo_surface_destroy(image);
    EXPECT_FALSE(problem) << *problem;
}

// A touchpad pinch zooms by its magnification, within 25 % to 400 %.
TEST(GridWidgetTest, PinchZooms) {
    WidgetFixture f;
    auto pinch = [&](double magnification) {
        QNativeGestureEvent e(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(100, 100),
                              QPointF(100, 100), f.widget->mapToGlobal(QPointF(100, 100)), magnification, QPointF());
        QApplication::sendEvent(f.widget.get(), &e);
    };
    pinch(0.5);
    EXPECT_DOUBLE_EQ(f.session->zoom.get(), 1.5);
    pinch(-0.5);
    EXPECT_DOUBLE_EQ(f.session->zoom.get(), 0.75);
    pinch(20);
    EXPECT_DOUBLE_EQ(f.session->zoom.get(), 4.0);
}

// A click in a scroll bar's trough pages by nine tenths of the view, so that the last rows (columns) seen
// stay on screen for context; the knob keeps the size of the whole view.
TEST(GridWidgetTest, ScrollBarTroughPagesByNineTenthsOfTheView) {
    WidgetFixture f;
    GridModel& model = f.widget->model();
    const struct {
        QScrollBar* bar = nullptr;
        double viewport = 0;
        bool horizontal = false;
    } cases[] = {{&f.widget->verticalBar(), model.viewportH(), false},
                 {&f.widget->horizontalBar(), model.viewportW(), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.horizontal ? "horizontal" : "vertical");
        QScrollBar& bar = *c.bar;
        ASSERT_GT(bar.maximum(), 3 * c.viewport) << "room for a few pages";
        EXPECT_EQ(bar.pageStep(), static_cast<int>(c.viewport)) << "the knob stands for the whole view";
        const double step = std::lround(0.9 * c.viewport);
        // Scrolling lands on whole device pixels, within a point of the step.
        auto scroll = [&] { return c.horizontal ? model.scrollX() : model.scrollY(); };
        const QPoint nearEnd = c.horizontal ? QPoint(bar.width() - 30, bar.height() / 2) : QPoint(bar.width() / 2, bar.height() - 30);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, nearEnd);
        EXPECT_NEAR(scroll(), step, 1);
        QTest::mouseClick(&bar, Qt::LeftButton, {}, nearEnd);
        EXPECT_NEAR(scroll(), 2 * step, 1);
        bar.triggerAction(QAbstractSlider::SliderPageStepSub);
        EXPECT_NEAR(scroll(), step, 1);
        bar.triggerAction(QAbstractSlider::SliderPageStepSub);
        bar.triggerAction(QAbstractSlider::SliderPageStepSub);
        EXPECT_DOUBLE_EQ(scroll(), 0) << "never before the first row or column";
    }
}

TEST(GridWidgetTest, ScrollingOneRowPaintsOnlyTheStrip) {
    WidgetFixture f;
    for (int r = 0; r < 40; ++r) f.put(r, 1, std::to_string(r));
    f.widget->repaint();
    const auto before = f.widget->paintedPixels();
    f.widget->model().wheelLines = 1;
    f.widget->model().scrollWheel(0, -1, false, false, false);
    f.widget->repaint();
    const auto painted = f.widget->paintedPixels() - before;
    EXPECT_GT(painted, 0);
    // One 20-point strip at the screen's resolution (and its rounding), not 480 x 300.
    EXPECT_LE(painted, 481 * (std::ceil(20 * f.widget->model().zoom()) + 2));
    // The moved pixels and the strip make the same picture as a full repaint.
    const QImage partial = f.widget->backing().copy();
    f.widget->renderer();  // same renderer
    GridModel& model = f.widget->model();
    model.setSize(model.width(), model.height());  // forces a full repaint
    f.widget->repaint();
    const QImage full = f.widget->backing();
    int differing = 0;
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x) differing += partial.pixel(x, y) != full.pixel(x, y);
    EXPECT_LT(differing, 480 * 300 / 500);
}

TEST(GridWidgetTest, ACommandsWritesDrawTheirRowsOnlyOrNothingOnAnotherSheet) {
    WidgetFixture f({"Sheet1", "Other"});
    for (int r = 0; r < 12; ++r) f.put(r, 0, "row " + std::to_string(r));
    f.widget->repaint();
    const auto command = [&](std::int64_t sheet, int row, int col, const std::string& text) {
        f.session->perform("Edit Cell", MutationOrigin::command,
                           [&](CalcEngine& e) { e.setInput(sheet, row, col, text, f.session->parser()); });
    };
    const auto paintedBy = [&](const std::function<void()>& change) {
        const auto before = f.widget->paintedPixels();
        change();
        QTest::qWait(3 * FrameCoalescer::frameMilliseconds);  // the frame that shows commands' changes
        f.widget->repaint();
        return f.widget->paintedPixels() - before;
    };
    const double row = std::ceil(20 * f.widget->model().zoom()) + 2;

    EXPECT_EQ(paintedBy([&] {
                  for (int i = 0; i < 30; ++i) command(1, i, 0, std::to_string(i));
              }),
              0)
        << "writes to a sheet not shown draw nothing";
    const auto one = paintedBy([&] { command(0, 2, 1, "written by a client"); });
    EXPECT_GT(one, 0);
    EXPECT_LE(one, 481 * row) << "one row band, not the view";
    const auto two = paintedBy([&] {
        command(0, 4, 1, "4");
        command(0, 6, 2, "6");
    });
    EXPECT_LE(two, 2 * 481 * row);
    // What was drawn in bands is the picture a full repaint makes.
    const QImage partial = f.widget->backing().copy();
    GridModel& model = f.widget->model();
    model.setSize(model.width(), model.height());
    f.widget->repaint();
    const QImage full = f.widget->backing();
    int differing = 0;
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x) differing += partial.pixel(x, y) != full.pixel(x, y);
    EXPECT_EQ(differing, 0);

    // A formula reads the written cell, or the sheet is drawn from others (a merge): the whole view.
    f.put(9, 3, "=B3*2");
    f.widget->repaint();
    EXPECT_GT(paintedBy([&] { command(0, 2, 1, "5"); }), 480 * 200);
    EXPECT_EQ(f.session->engine().value(0, 9, 3).asNumber(), 10);
    f.session->perform("Merge", MutationOrigin::interface,
                       [&](CalcEngine& e) { e.clear(0, RangeRef(9, 3, 9, 3), ClearMode::all); });
    f.session->workbook().sheets[0]->meta().merges.push_back(RangeRef(10, 1, 11, 2));
    f.widget->repaint();
    EXPECT_GT(paintedBy([&] { command(0, 2, 1, "6"); }), 480 * 200);
}

TEST(GridWidgetTest, ACommandThatRecalculatesWithinItsStepDrawsTheDependentsItChanged) {
    // An API client's write recalculates inside its own step (its answer tells of the dependents): the
    // formulas that pass changed are not among the step's cells, yet they show their new values.
    WidgetFixture f;
    f.put(0, 1, "1000");
    f.put(2, 1, "5");
    f.put(8, 3, "=B1*B3");
    f.widget->repaint();
    GridModel& model = f.widget->model();
    const auto write = [&](int row, int col, const std::string& text) {
        const auto before = f.widget->paintedPixels();
        f.session->perform("Edit Cell", MutationOrigin::command, [&](CalcEngine& e) {
            e.setInput(0, row, col, text, f.session->parser());
            if (e.hasPendingWork()) e.recalculate();
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model.hasCommandChanges(); }));  // the frame that shows it
        f.widget->repaint();
        return f.widget->paintedPixels() - before;
    };
    EXPECT_LE(write(5, 4, "read by nothing"), 481 * (std::ceil(20 * model.zoom()) + 2)) << "its row band only";
    write(0, 1, "3000");
    ASSERT_EQ(f.session->engine().value(0, 8, 3).asNumber(), 15000);
    const QImage shown = f.widget->backing().copy();
    model.setSize(model.width(), model.height());  // forces a full repaint
    f.widget->repaint();
    const QImage full = f.widget->backing();
    int differing = 0;
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x) differing += shown.pixel(x, y) != full.pixel(x, y);
    EXPECT_EQ(differing, 0) << "the formula in D9 still shows its old value";
}

TEST(SymbolIconsTest, EverySymbolOfTheWindowsBarsIsDrawnNotLettered) {
    app();
    // The symbols of the workspace bar, the format toolbar, the formula bar, the palette and the panels.
    for (const char* symbol : {"sidebar.left", "sidebar.right", "rectangle.bottomthird.inset.filled", "magnifyingglass",
                               "plus.magnifyingglass", "minus.magnifyingglass", "1.magnifyingglass", "chevron.right.2",
                               "checkmark.circle.fill", "pencil.circle.fill", "rectangle.split.3x1",
                               "squareshape.split.2x2", "arrow.up.arrow.down", "arrow.up.and.down.text.horizontal",
                               "arrow.left.to.line.compact", "arrow.right.to.line.compact", "arrow.triangle.2.circlepath",
                               "textformat.123", "text.word.spacing", "paintbrush.pointed.fill", "paintbrush",
                               "arrow.uturn.backward", "arrow.uturn.forward", "text.alignleft", "text.aligncenter",
                               "text.alignright", "xmark", "checkmark", "chevron.down", "function", "tablecells",
                               "plus", "exclamationmark.triangle.fill",
                               // the inspector's pane tabs
                               "sparkles", "chart.bar.xaxis", "arrow.triangle.branch", "sparkle.magnifyingglass",
                               "paintbrush.pointed", "checkmark.shield", "square.grid.3x3.square"}) {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        EXPECT_TRUE(paintSymbol(p, QRectF(0, 0, 32, 32), symbol, Qt::black)) << symbol << " falls back to a letter";
    }
}

TEST(SymbolIconsTest, FixedMap) {
    EXPECT_EQ(themeIconName("xmark"), "window-close");
    EXPECT_EQ(themeIconName("chevron.down"), "go-down");
    EXPECT_EQ(themeIconName("no.such.symbol"), "");
    app();
    EXPECT_TRUE(symbolIcon("no.such.symbol").isNull());
}

}  // namespace

namespace {

TEST(GridWidgetTest, InCellEditorCommitsAndMoves) {
    WidgetFixture f;
    GridModel& m = f.widget->model();
    QTest::mouseClick(f.widget.get(), Qt::LeftButton, {}, QPoint(int(m.xFor(1) + 10), int(m.yFor(1) + 5)));
    QTest::keyClicks(f.widget.get(), "1");
    CellEditorField& field = f.widget->editorField();
    ASSERT_TRUE(field.isVisible());
    EXPECT_EQ(field.text(), "1");
    QTest::keyClicks(&field, "23");
    EXPECT_EQ(f.session->editText.get(), "123");
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_FALSE(f.session->isEditing.get());
    EXPECT_FALSE(field.isVisible());
    EXPECT_EQ(f.session->engine().value(0, 1, 1).asNumber(), 123);
    EXPECT_EQ(f.session->selection().active, CellRef(2, 1));
    // A quick edit commits on an arrow key and moves that way; Escape cancels.
    QTest::keyClicks(f.widget.get(), "x");
    QTest::keyClick(&field, Qt::Key_Right);
    EXPECT_EQ(f.session->selection().active, CellRef(2, 2));
    QTest::keyClicks(f.widget.get(), "y");
    QTest::keyClick(&field, Qt::Key_Escape);
    EXPECT_FALSE(f.session->isEditing.get());
    EXPECT_TRUE(f.session->engine().value(0, 2, 2).isBlank());
    // The editor takes the cell's own font where this computer has it, else the grid's.
    f.session->perform("Format Cells", MutationOrigin::interface, [](CalcEngine& e) {
        e.setStyle(0, RangeRef(4, 0, 4, 0), [](CellStyle& s) { s.fontName = "DejaVu Sans Mono"; });
        e.setStyle(0, RangeRef(5, 0, 5, 0), [](CellStyle& s) { s.fontName = "No Such Typeface"; });
    });
    for (const auto& [row, family] : {std::pair{4, QString("DejaVu Sans Mono")}, std::pair{5, f.widget->font().family()}}) {
        f.session->select(RangeRef(row, 0, row, 0));
        QTest::keyClick(f.widget.get(), Qt::Key_F2);
        ASSERT_TRUE(field.isVisible());
        EXPECT_EQ(field.font().family(), family);
        QTest::keyClick(&field, Qt::Key_Escape);
    }
}

TEST(InCellEditorModel, FrameGrowsWithTheText) {
    WidgetFixture f;
    GridModel& m = f.widget->model();
    InCellEditor editor(m);
    EXPECT_FALSE(editor.frame(10, 12));
    f.session->beginEdit(std::string("x"), true);
    const Rect narrow = *editor.frame(10, 12);
    EXPECT_DOUBLE_EQ(narrow.width, 80 * m.zoom() + 2);  // never narrower than the cell
    const Rect wide = *editor.frame(200, 12);
    EXPECT_EQ(wide.width, 218 + 2);
    const Rect capped = *editor.frame(5000, 12);
    EXPECT_EQ(capped.maxX(), m.width() - 4 + 1);
}

}  // namespace

#include <QAccessible>

namespace {

TEST(GridAccessibleTest, TableWithSpokenValue) {
    WidgetFixture f;
    f.put(0, 0, "Region");
    f.put(1, 0, "North");
    f.session->select(RangeRef(1, 0, 1, 0));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(f.widget.get());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Table);
    EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), "Sheet1, spreadsheet grid");
    EXPECT_EQ(iface->text(QAccessible::Value).toStdString(), "A2: North");
    EXPECT_EQ(iface->text(QAccessible::Description).toStdString(), "A2: North");
    auto* action = iface->actionInterface();
    ASSERT_NE(action, nullptr);
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(f.session->isEditing.get());
}

}  // namespace

namespace {

// Through the table interface a screen reader learns the used range's size, reaches any cell by row and
// column, hears where each cell sits, which cells are selected (the active one first), and can open a
// cell's context menu.
TEST(GridAccessibleTest, TableRowsColumnsSelectionAndMenu) {
    WidgetFixture f;
    f.put(0, 0, "Region");
    f.put(3, 2, "7");
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(f.widget.get());
    QAccessibleTableInterface* table = grid->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->columnCount(), 3);
    EXPECT_EQ(table->columnDescription(2), "C");
    EXPECT_EQ(table->rowDescription(3), "4");
    QAccessibleInterface* c4 = table->cellAt(3, 2);
    ASSERT_NE(c4, nullptr);
    EXPECT_EQ(c4->text(QAccessible::Value), "7");
    EXPECT_EQ(c4->text(QAccessible::Help), "Press to edit this cell.");
    ASSERT_NE(c4->tableCellInterface(), nullptr);
    EXPECT_EQ(c4->tableCellInterface()->rowIndex(), 3);
    EXPECT_EQ(c4->tableCellInterface()->columnIndex(), 2);
    EXPECT_EQ(c4->tableCellInterface()->table(), grid);
    EXPECT_EQ(table->cellAt(3, 2), c4);  // the same element again
    EXPECT_EQ(table->cellAt(-1, 0), nullptr);

    f.session->select(RangeRef(0, 0, 3, 2), CellRef{3, 2});
    const auto selected = table->selectedCells();
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(selected[0], c4);
    EXPECT_EQ(selected[1]->text(QAccessible::Value), "Region");
    EXPECT_TRUE(c4->tableCellInterface()->isSelected());
    EXPECT_FALSE(table->isColumnSelected(1));
    f.session->selectCols(1, 2, false);
    EXPECT_TRUE(table->isColumnSelected(1));
    EXPECT_EQ(table->selectedColumns(), (QList<int>{1, 2}));
    EXPECT_TRUE(table->selectedRows().isEmpty());

    // A point finds the cell under it, empty or not, and the top-left cell of a merged area; a header
    // point finds none (the grid).
    GridModel& m = f.widget->model();
    auto at = [&](double x, double y) { return grid->childAt(f.widget->mapToGlobal(QPoint(int(x), int(y))).x(),
                                                             f.widget->mapToGlobal(QPoint(int(x), int(y))).y()); };
    EXPECT_EQ(at(m.xFor(3) + 5, m.yFor(6) + 5), table->cellAt(6, 3));
    f.session->perform("Merge", MutationOrigin::interface,
                       [](CalcEngine& e) { e.editMeta(0, [](SheetMeta& meta) { meta.merges.push_back(RangeRef(8, 1, 9, 3)); }); });
    EXPECT_EQ(at(m.xFor(3) + 5, m.yFor(9) + 5), table->cellAt(8, 1));
    // The merged area's frame on screen: the part of the area the grid shows, up to the grid's edge.
    const QRect merged = table->cellAt(8, 1)->rect();
    EXPECT_EQ(merged.topLeft(), f.widget->mapToGlobal(QPointF(m.xFor(1), m.yFor(8)).toPoint()));
    EXPECT_EQ(merged.bottomRight(),
              f.widget->mapToGlobal(
                  QPointF(std::min(m.xFor(4), m.width()), std::min(m.yFor(10), m.height())).toPoint()) -
                  QPoint(1, 1));
    EXPECT_EQ(at(m.xFor(1) + 5, 10), nullptr);

    // "Show menu" on a cell selects it and opens its menu under it, without blocking the caller.
    c4->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_EQ(f.session->selection().primary(), RangeRef(3, 2, 3, 2));
    auto* menu = f.widget->findChild<QMenu*>("cell-menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    QStringList titles;
    for (QAction* a : menu->actions()) titles << a->text();
    EXPECT_TRUE(titles.contains("Add Note\u2026"));
    menu->close();
    QApplication::processEvents();
    f.session->beginEdit(std::string("x"), true);
    EXPECT_FALSE(f.widget->showActiveCellMenu());  // no menu while a cell is edited
}

TEST(GridAccessibleTest, CellChildrenAnswerAndAct) {
    WidgetFixture f;
    f.put(0, 0, "Region");
    f.put(1, 0, "North");
    f.session->select(RangeRef(1, 0, 1, 0));
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(f.widget.get());
    ASSERT_GE(grid->childCount(), 2);
    QAccessibleInterface* north = nullptr;
    for (int i = 0; i < grid->childCount(); ++i)
        if (grid->child(i)->text(QAccessible::Value) == "North") north = grid->child(i);
    ASSERT_NE(north, nullptr);
    EXPECT_EQ(north->role(), QAccessible::Cell);
    EXPECT_EQ(north, grid->child(grid->indexOfChild(north)));  // cached: the same element again
    EXPECT_TRUE(north->text(QAccessible::Name).contains("A2"));
    EXPECT_TRUE(north->state().selected);
    EXPECT_EQ(north->parent(), grid);
    EXPECT_EQ(grid->childAt(north->rect().center().x(), north->rect().center().y()), north);
    QAccessibleInterface* region = grid->child(0);
    ASSERT_EQ(region->text(QAccessible::Value), "Region");
    region->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_EQ(f.session->selection().active, CellRef(0, 0));
    EXPECT_FALSE(north->state().selected);
    region->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(f.session->isEditing.get());
    const QAccessible::Id id = QAccessible::uniqueId(north);
    f.widget.reset();  // the elements go with their grid
    EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
}

// The grid's children on the bus: the cells worth reading, then the in-cell editor while it shows (its
// place among them known both ways, its parent the grid), then the two scroll bars, each with its value.
TEST(GridAccessibleTest, ChildrenAreTheCellsThenTheShownEditorThenTheScrollBars) {
    WidgetFixture f;
    f.put(0, 0, "Region");
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(f.widget.get());
    auto roles = [&] {
        std::vector<QAccessible::Role> out;
        for (int i = 0; i < grid->childCount(); ++i) {
            QAccessibleInterface* c = grid->child(i);
            EXPECT_NE(c, nullptr) << i;
            if (!c) continue;
            out.push_back(c->role());
            EXPECT_EQ(grid->indexOfChild(c), i);
            EXPECT_EQ(c->parent(), grid);
        }
        return out;
    };
    using R = QAccessible::Role;
    EXPECT_EQ(roles(), (std::vector<R>{R::Cell, R::ScrollBar, R::ScrollBar}));  // A1, the active cell too

    f.session->select(RangeRef(3, 2, 3, 2));  // C4
    f.widget->setFocus();
    QTest::keyClicks(f.widget.get(), QStringLiteral("x"));
    ASSERT_TRUE(f.session->isEditing.get());
    QTest::keyClicks(&f.widget->editorField(), QStringLiteral("yz"));
    EXPECT_EQ(roles(), (std::vector<R>{R::Cell, R::Cell, R::EditableText, R::ScrollBar, R::ScrollBar}));
    QAccessibleInterface* editor = QAccessible::queryAccessibleInterface(&f.widget->editorField());
    EXPECT_EQ(grid->indexOfChild(editor), 2);
    EXPECT_EQ(grid->child(2), editor);
    EXPECT_EQ(editor->text(QAccessible::Name), "Cell editor");
    EXPECT_EQ(editor->textInterface()->text(0, editor->textInterface()->characterCount()), "xyz");
    EXPECT_EQ(grid->focusChild(), editor);
    QTest::keyClick(&f.widget->editorField(), Qt::Key_Escape);
    ASSERT_FALSE(f.session->isEditing.get());
    EXPECT_EQ(grid->indexOfChild(editor), -1);

    // The bars tell where the view is: the vertical one moves with a scroll down.
    QAccessibleInterface* vertical = QAccessible::queryAccessibleInterface(&f.widget->verticalBar());
    QAccessibleInterface* horizontal = QAccessible::queryAccessibleInterface(&f.widget->horizontalBar());
    EXPECT_EQ(grid->indexOfChild(vertical), grid->childCount() - 2);
    EXPECT_EQ(grid->indexOfChild(horizontal), grid->childCount() - 1);
    const struct {
        QAccessibleInterface* bar;
        const char* name;
    } bars[] = {{vertical, "Vertical scroll bar"}, {horizontal, "Horizontal scroll bar"}};
    for (const auto& b : bars) {
        EXPECT_EQ(b.bar->role(), QAccessible::ScrollBar) << b.name;
        EXPECT_EQ(b.bar->text(QAccessible::Name), QString::fromLatin1(b.name));
    }
    ASSERT_NE(vertical->valueInterface(), nullptr);
    EXPECT_EQ(vertical->valueInterface()->currentValue().toInt(), 0);
    EXPECT_GT(vertical->valueInterface()->maximumValue().toInt(), 0);
    f.widget->model().setScroll(0, 200);
    QApplication::processEvents();
    EXPECT_EQ(vertical->valueInterface()->currentValue().toInt(), 200);
    EXPECT_FALSE(vertical->state().invisible);
    EXPECT_TRUE(f.widget->rect().contains(f.widget->mapFromGlobal(vertical->rect().center())));
    EXPECT_EQ(grid->childAt(vertical->rect().center().x(), vertical->rect().center().y()), vertical);
    EXPECT_EQ(grid->childAt(horizontal->rect().center().x(), horizontal->rect().center().y()), horizontal);
}

// Every window the application offers on the bus that is a menu and shows.
std::vector<QAccessibleInterface*> shownMenusOnTheBus() {
    std::vector<QAccessibleInterface*> out;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qApp);
    for (int i = 0; root && i < root->childCount(); ++i)
        if (QAccessibleInterface* w = root->child(i);
            w && w->role() == QAccessible::PopupMenu && !w->state().invisible)
            out.push_back(w);
    return out;
}

// The cell menu (a right-click, or the grid's "show menu") and the list of a cell with a list rule (its
// button) are, while they show, menus among the application's windows on the bus with their items named
// by their text; an item a screen reader presses acts as a click on it does, and the menu closes.
TEST(GridAccessibleTest, TheCellMenuAndTheValueListAreMenusOnTheBusWhoseItemsActAsClicks) {
    struct Lists : InputValidator {
        ValidationOutcome validate(const Workbook&, CalcEngine&, std::int64_t, const CellRef&,
                                   const std::string&) override {
            return {};
        }
        std::optional<std::vector<DropdownItem>> dropdownItems(const Workbook&, CalcEngine&, std::int64_t,
                                                               const CellRef&) override {
            return std::vector<DropdownItem>{{"12", Value::num(12)}, {"abc", Value::text("abc")}};
        }
    };
    WidgetFixture f;
    f.workspace.validator = std::make_shared<Lists>();
    DataValidation rule;
    rule.kind = DataValidation::Kind::list;
    rule.showDropdown = true;
    rule.ranges = {RangeRef(1, 1, 1, 1)};
    rule.formula1 = "\"12,abc\"";
    f.session->perform("Validation", MutationOrigin::interface,
                       [&](CalcEngine& e) { e.editMeta(0, [&](SheetMeta& m) { m.validations = {rule}; }); });
    f.put(2, 1, "7");
    GridModel& m = f.widget->model();
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(f.widget.get());

    // Finds the shown menu on the bus, notes its items, presses `pick` there and tells whether it closed.
    struct Seen {
        QStringList items;
        bool pressed = false, closed = false;
    };
    auto pressOnTheBus = [](Seen& seen, const QString& pick) {
        return [&seen, pick, tries = 0]() mutable {
            const auto menus = shownMenusOnTheBus();
            if (menus.empty()) {
                // A menu that shows but never reaches the bus is closed in the end, so that its loop ends.
                QWidget* popup = QApplication::activePopupWidget();
                if (!popup || ++tries < 1000) return false;
                popup->close();
                return true;
            }
            QAccessibleInterface* menu = menus.front();
            QWidget* widget = qobject_cast<QWidget*>(menu->object());
            for (int i = 0; i < menu->childCount(); ++i) {
                QAccessibleInterface* item = menu->child(i);
                if (!item || item->role() != QAccessible::MenuItem) continue;
                seen.items << item->text(QAccessible::Name);
                if (item->text(QAccessible::Name) == pick && !seen.pressed) {
                    item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                    seen.pressed = true;
                }
            }
            seen.closed = widget && !widget->isVisible();
            if (widget && widget->isVisible()) widget->close();  // so that a menu left open ends its loop
            return true;
        };
    };

    // A right-click on B3 and "Clear Contents".
    Seen right;
    whenShown(pressOnTheBus(right, "Clear Contents"), f.widget.get());
    const QPoint b3(int(m.xFor(1) + 10), int(m.yFor(2) + 5));
    QContextMenuEvent event(QContextMenuEvent::Mouse, b3, f.widget->mapToGlobal(b3));
    QApplication::sendEvent(f.widget.get(), &event);
    QApplication::processEvents();
    EXPECT_TRUE(right.items.contains("Paste Transposed")) << right.items.join(", ").toStdString();
    EXPECT_TRUE(right.pressed);
    EXPECT_TRUE(right.closed);
    EXPECT_TRUE(f.session->engine().value(0, 2, 1).isBlank());

    // The grid's "show menu" on the active cell D5 and "Clear Contents".
    f.put(4, 3, "7");
    f.session->select(RangeRef(4, 3, 4, 3));
    Seen shown;
    grid->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    pressOnTheBus(shown, "Clear Contents")();
    EXPECT_TRUE(shown.pressed);
    EXPECT_TRUE(shown.closed);
    EXPECT_TRUE(f.session->engine().value(0, 4, 3).isBlank());
    EXPECT_TRUE(shownMenusOnTheBus().empty());

    // B2's list, opened by the button right of it or by Alt+Down, is the same menu on the bus.
    f.session->select(RangeRef(1, 1, 1, 1));
    const Rect button = f.widget->model().rectFor(RangeRef(1, 1, 1, 1));
    const struct {
        const char* way;
        std::function<void()> open;
        QString pick;
        Value chosen;
    } ways[] = {
        {"the button",
         [&] {
             QTest::mouseClick(f.widget.get(), Qt::LeftButton, {},
                               QPointF(button.maxX() + 2 + 9, button.y + button.height / 2).toPoint());
         },
         "12", Value::num(12)},
        {"Alt+Down", [&] { QTest::keyClick(f.widget.get(), Qt::Key_Down, Qt::AltModifier); }, "abc",
         Value::text("abc")},
    };
    for (const auto& w : ways) {
        Seen list;
        whenShown(pressOnTheBus(list, w.pick), f.widget.get());
        f.widget->setFocus();
        w.open();
        QApplication::processEvents();
        EXPECT_EQ(list.items, QStringList({"12", "abc"})) << w.way;
        EXPECT_TRUE(list.pressed) << w.way;
        EXPECT_TRUE(list.closed) << w.way;
        EXPECT_EQ(f.session->engine().value(0, 1, 1), w.chosen) << w.way;
        EXPECT_EQ(f.session->engine().undoLabel(), "Choose Value") << w.way;
        EXPECT_TRUE(shownMenusOnTheBus().empty()) << w.way;
    }
}

std::vector<std::pair<QAccessible::Event, QObject*>>* seenEvents = nullptr;

TEST(GridAccessibleTest, SessionChangesPostNotifications) {
    WidgetFixture f;
    std::vector<std::pair<QAccessible::Event, QObject*>> seen;
    seenEvents = &seen;
    setGridAccessibilitySink([](QAccessibleEvent* e) {
        if (seenEvents) seenEvents->emplace_back(e->type(), e->object());
    });
    auto types = [&] {
        std::vector<QAccessible::Event> out;
        for (const auto& [t, o] : seen) out.push_back(t);
        seen.clear();
        return out;
    };
    f.widget->setFocus();
    f.session->select(RangeRef(2, 1, 2, 1));
    const auto afterSelect = types();
    EXPECT_NE(std::find(afterSelect.begin(), afterSelect.end(), QAccessible::SelectionWithin), afterSelect.end());
    EXPECT_NE(std::find(afterSelect.begin(), afterSelect.end(), QAccessible::ValueChanged), afterSelect.end());
    EXPECT_NE(std::find(afterSelect.begin(), afterSelect.end(), QAccessible::DescriptionChanged), afterSelect.end())
        << "the bus carries the grid's value as its description";
    f.put(2, 1, "7");
    const auto afterEdit = types();
    EXPECT_NE(std::find(afterEdit.begin(), afterEdit.end(), QAccessible::ValueChanged), afterEdit.end());
    EXPECT_GE(std::count(afterEdit.begin(), afterEdit.end(), QAccessible::DescriptionChanged), 2)
        << "the grid's and the active cell's descriptions change with the cell";
    EXPECT_EQ(std::find(afterEdit.begin(), afterEdit.end(), QAccessible::SelectionWithin), afterEdit.end());
    setGridAccessibilitySink(nullptr);
    seenEvents = nullptr;
}

}  // namespace

#include "GridWidgetTests.moc"

namespace {

// Alt+Down on a cell with a list opens its values as a menu that screen readers read item by item; the
// arrows and Return choose one as one "Choose Value" step, and Escape closes the list leaving the cell alone.
TEST(GridWidgetTest, AltDownOpensTheListAndTheKeysChoose) {
    struct Lists : InputValidator {
        ValidationOutcome validate(const Workbook&, CalcEngine&, std::int64_t, const CellRef&, const std::string&) override {
            return {};
        }
        std::optional<std::vector<DropdownItem>> dropdownItems(const Workbook&, CalcEngine&, std::int64_t, const CellRef&) override {
            return std::vector<DropdownItem>{{"Low", Value::text("Low")}, {"Medium", Value::text("Medium")}, {"High", Value::text("High")}};
        }
    };
    WidgetFixture f;
    f.workspace.validator = std::make_shared<Lists>();
    DataValidation rule;
    rule.kind = DataValidation::Kind::list;
    rule.showDropdown = true;
    rule.ranges = {RangeRef(1, 1, 1, 1)};
    rule.formula1 = "\"Low,Medium,High\"";
    f.session->perform("Validation", MutationOrigin::interface,
                       [&](CalcEngine& e) { e.editMeta(0, [&](SheetMeta& m) { m.validations = {rule}; }); });
    f.session->select(RangeRef(1, 1, 1, 1));
    f.widget->setFocus();

    // Opens the list with Alt+Down, reports what a screen reader finds in it, then presses `keys` in it.
    struct Seen {
        int role = -1;
        QStringList names;
        QString active;
    };
    auto open = [&](std::vector<Qt::Key> keys) {
        Seen seen;
        whenShown([&seen, keys] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return false;
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(menu);
            seen.role = list->role();
            for (int i = 0; i < list->childCount(); ++i) {
                QAccessibleInterface* item = list->child(i);
                EXPECT_EQ(item->role(), QAccessible::MenuItem);
                seen.names << item->text(QAccessible::Name);
                if (item->state().focused) seen.active = item->text(QAccessible::Name);
            }
            if (menu->activeAction()) seen.active = menu->activeAction()->text();
            for (Qt::Key k : keys) QTest::keyClick(menu, k);
            return true;
        });
        QTest::keyClick(f.widget.get(), Qt::Key_Down, Qt::AltModifier);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        return seen;
    };

    const Seen first = open({Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Down, Qt::Key_Return});
    EXPECT_EQ(first.role, QAccessible::PopupMenu);
    EXPECT_EQ(first.names, QStringList({"Low", "Medium", "High"}));
    EXPECT_EQ(first.active, "Low");  // an empty cell opens on the first value
    EXPECT_EQ(f.session->engine().value(0, 1, 1), Value::text("High"));
    EXPECT_EQ(f.session->engine().undoLabel(), "Choose Value");
    EXPECT_EQ(f.session->selection().active, CellRef(1, 1));  // the keys went to the list, not the grid

    const Seen second = open({Qt::Key_Up, Qt::Key_Escape});
    EXPECT_EQ(second.active, "High");  // the list opens on the cell's value
    EXPECT_EQ(f.session->engine().value(0, 1, 1), Value::text("High"));
    f.session->undo();
    EXPECT_TRUE(f.session->engine().value(0, 1, 1).isBlank());  // one step, and Escape added none
    EXPECT_EQ(f.session->engine().undoLabel(), "Validation");

    // A cell without a list: Alt+Down opens nothing.
    f.session->select(RangeRef(2, 1, 2, 1));
    QTest::keyClick(f.widget.get(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

}  // namespace
