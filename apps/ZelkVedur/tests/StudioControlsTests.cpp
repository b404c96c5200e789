// The studios' controls in the running window, on a real display (run under Xvfb): dates typed into the
// bond tool's fields and the price it computes from them, the wheel over a drop-down of a scrolling pane,
// and the chart viewer opening a second chart after the first was zoomed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "AnalysisKit/Views/FormView.hpp"
#include "App/Application.hpp"
#include "App/DocumentWindow.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/GridWidget.hpp"
#include "DiduzUI/Views/WorkbookWindowView.hpp"
#include "FeatureAnalysis/AnalysisFeature.hpp"
#include "FeatureCharts/Core/ChartEditor.hpp"
#include "FeatureCharts/Core/ChartsFeature.hpp"
#include "FeatureCharts/Viewer/ChartViewerModel.hpp"
#include "Shell/LaunchOptions.hpp"
#include "Shell/WorkbookDocument.hpp"
#include "TestSupport/TempDir.hpp"

#include "RunningAppFixture.hpp"

namespace {

namespace fs = std::filesystem;
using RunningApp::spinUntil;

// One application, window and session serve all the tests here, so what a test leaves behind (the
// tool chosen, the pane open, the charts inserted) is still there for the next. Each test
// therefore sets up the pane, selection and field values it relies on.
class StudioControls : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<TestSupport::TempDir>("zelk-studio-controls");
        // The home is redirected before the application exists, so that settings looked up during
        // start-up come from the scratch directory.
        RunningApp::useScratchHome(scratch_->path);
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // must outlast this function; hence static.
        static int argc = 1;
        static char name[] = "ZelkVedur_StudioControlsTests";
        static char* argv[] = {name, nullptr};
        qt_ = std::make_unique<QApplication>(argc, argv);
        DiduzIO::registerFileFormats();
        DiduzEngine::bootstrap();
        const fs::path file = scratch_->path / "sales.csv";
        std::ofstream(file) << "Month,North,South\nJan,10,12\nFeb,14,9\nMar,18,15\nApr,11,17\nMay,21,13\nJun,16,19\n";
        RunningApp::launchOn(app_, file, "1100x640");
    }
    static void TearDownTestSuite() {
        // Reverse order of creation: the windows must go before the QApplication their widgets
        // depend on, and the directory last, once nothing has the CSV open.
        app_.reset();
        qt_.reset();
        scratch_.reset();
    }

    static ZelkVedur::DocumentWindow& window() { return *app_->currentWindow(); }
    static DiduzUI::WorkbookSession& session() { return *window().document()->session(); }
    // Runs a command of the palette by its title, as choosing it there does.
    static void perform(const std::string& title) {
        for (const auto& a : DiduzUI::Workspace::shared().allActions())
            if (a.title == title) {
                a.perform(session());
                QApplication::processEvents();
                return;
            }
        // FAIL records a fatal failure but returns from this function only. The calling test runs
        // on, and stops at its own ASSERT when the expected widget is missing.
        FAIL() << "no command \"" << title << "\"";
    }
    template <class W>
    static W* shown(const QString& name) {
        // Looked up afresh at each poll, since the pane may be built only as events are processed.
        // Null means that no widget of that type and name turned up within ten seconds.
        W* found = nullptr;
        spinUntil([&] {
            found = window().findChild<W*>(name);
            return found && found->isVisible();
        }, 10'000);
        return found;
    }

    static std::unique_ptr<TestSupport::TempDir> scratch_;
    static std::unique_ptr<QApplication> qt_;
    static std::unique_ptr<ZelkVedur::Application> app_;
};
std::unique_ptr<TestSupport::TempDir> StudioControls::scratch_;
std::unique_ptr<QApplication> StudioControls::qt_;
std::unique_ptr<ZelkVedur::Application> StudioControls::app_;

// The accessible name of the metric chip that starts with `label`, once a run has put a chip there that
// was not among `before`.
std::string metric(QWidget& root, const std::string& label, const QList<QWidget*>& before) {
    std::string text;
    spinUntil([&] {
        // Chips are told apart by pointer, so an old chip with the same text does not count as a
        // new result. The colon ends the label: "Clean price" matches "Clean price: 97.2635" but
        // not a longer label that begins the same way. On a timeout the text stays empty.
        for (auto* chip : root.findChildren<QWidget*>("metric"))
            if (!before.contains(chip) && chip->isVisible() && chip->accessibleName().toStdString().starts_with(label + ":")) {
                text = chip->accessibleName().toStdString();
                return true;
            }
        return false;
    }, 15'000);
    return text;
}

TEST_F(StudioControls, BondDatesAreTakenWholeAsTypedOrRefused) {
    perform("Bond Analytics");
    auto* settlement = shown<QLineEdit>("finance.bond.settlement");
    ASSERT_TRUE(settlement);
    // The text is read from the line edit, but the error belongs to the DateField around it, so
    // the edit must be that field's direct child.
    auto* field = qobject_cast<AnalysisKit::DateField*>(settlement->parentWidget());
    ASSERT_TRUE(field);
    auto* run = shown<QPushButton>("finance.bond.run");
    ASSERT_TRUE(run);
    EXPECT_EQ(settlement->text(), "15 Mar 2026");

    auto typeDate = [&](const QString& text) {
        settlement->setFocus();
        // With everything selected, the first key replaces the old text; without it the typed date
        // would be inserted into the old one. Return then commits the entry.
        settlement->selectAll();
        QTest::keyClicks(settlement, text);
        QTest::keyClick(settlement, Qt::Key_Return);
        QApplication::processEvents();
    };
    auto price = [&] {
        // The chips are listed before the click. Listed after it, the new chip could be among
        // them, and metric() would wait its full 15 seconds and return an empty text.
        const QList<QWidget*> before = window().findChildren<QWidget*>("metric");
        run->click();
        return metric(window(), "Clean price", before);
    };
    const std::string march = price();
    ASSERT_FALSE(march.empty()) << "the bond tool shows its clean price";

    // Each form of a typed date replaces the whole date, the day too: 10 Feb 2026 prices as PRICE does
    // (97.2635), where keeping the old day would give 15 Feb 2026's 97.2671.
    struct Case {
        const char* typed;
        const char* shown;
    };
    // All four spell the same day; "2/10/2026" is read month first, as 10 February and not 2
    // October.
    for (const Case c : {Case{"10 Feb 2026", "10 Feb 2026"}, {"2026-02-10", "10 Feb 2026"}, {"2/10/2026", "10 Feb 2026"},
                         {"Feb 10, 2026", "10 Feb 2026"}}) {
        // Back to March before each form: otherwise the field would still hold 10 Feb 2026 from
        // the case before, and an entry that was ignored would pass.
        typeDate("15 Mar 2026");
        typeDate(c.typed);
        EXPECT_EQ(settlement->text().toStdString(), c.shown) << c.typed;
        EXPECT_TRUE(field->error().isEmpty()) << c.typed;
        EXPECT_EQ(price(), "Clean price: 97.2635") << c.typed;
    }

    // What is not a date is refused and said so, and the text typed stays. Run then waits for a date rather
    // than price with one the field no longer shows: the result shown stays that of the date before.
    typeDate("15 Mar 2026");
    // Besides checking that the price is repeatable, this leaves March's chip on show, which the
    // refused dates below must not replace.
    ASSERT_EQ(price(), march);
    // A bare day number, a well-formed date for a day that does not exist, and plain words.
    for (const char* typed : {"10", "31 Feb 2026", "next week"}) {
        typeDate(typed);
        EXPECT_EQ(settlement->text().toStdString(), typed);
        EXPECT_FALSE(field->error().isEmpty()) << typed;
        const QList<QWidget*> before = window().findChildren<QWidget*>("metric");
        run->click();
        QApplication::processEvents();
        // The lists compare by pointer and order, so a chip added, removed or rebuilt with the
        // same text would show up here.
        EXPECT_EQ(window().findChildren<QWidget*>("metric"), before) << typed;
        // With an empty list of earlier chips, the one already on show counts, so this reads the
        // standing result.
        EXPECT_EQ(metric(window(), "Clean price", {}), march) << typed;
    }
    typeDate("15 Mar 2026");
    EXPECT_TRUE(field->error().isEmpty());
}

TEST_F(StudioControls, TheWheelScrollsThePaneOverADropDown) {
    namespace Analysis = FeatureAnalysis::AnalysisFeature;
    Analysis::model(Analysis::whatIfPane, session())->select("montecarlo");
    session().studioPane.set(std::string(Analysis::whatIfStudioPane));
    QApplication::processEvents();
    perform("Load the What-If Example Values");
    // A drop-down of the pane, inside its scroll area, with room to scroll.
    QComboBox* combo = nullptr;
    QAbstractScrollArea* area = nullptr;
    // Two entries are needed so that the wheel could change the choice, and a scroll bar maximum
    // above 0 so that the pane could move instead. The nearest ancestor that can scroll is taken.
    // It polls because the scroll range is known only after layout.
    spinUntil([&] {
        for (auto* c : window().findChildren<QComboBox*>()) {
            if (!c->isVisible() || c->count() < 2) continue;
            for (QWidget* w = c->parentWidget(); w; w = w->parentWidget())
                if (auto* a = qobject_cast<QAbstractScrollArea*>(w); a && a->verticalScrollBar()->maximum() > 0) {
                    combo = c;
                    area = a;
                    return true;
                }
        }
        return false;
    }, 15'000);
    ASSERT_TRUE(combo && area) << "the Monte Carlo pane scrolls and has a drop-down";
    combo->setCurrentIndex(0);
    if (auto* scroll = qobject_cast<QScrollArea*>(area)) scroll->ensureWidgetVisible(combo);
    QApplication::processEvents();
    ASSERT_FALSE(combo->visibleRegion().isEmpty());
    QScrollBar* bar = area->verticalScrollBar();
    const int before = bar->value();
    // Turns towards where there is room: down as a rule, up when the bar is already at its end,
    // where a downward turn would move nothing.
    const int notch = before < bar->maximum() ? 1 : -1;

    auto turn = [&](int notches) {
        const QPoint centre = combo->rect().center();
        // An angle delta of 120 is one notch of an ordinary wheel, and a negative one scrolls
        // down: turn(1) sends -120, which raises the bar's value or picks the next entry. If the
        // drop-down ignores the event, Qt passes it on to its parents, up to the scroll area.
        QWheelEvent wheel(centre, combo->mapToGlobal(centre), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &wheel);
        QApplication::processEvents();
    };
    // The focus goes to the grid first, as a focused drop-down is expected to take the wheel
    // itself.
    window().view()->grid().setFocus();
    turn(notch);
    EXPECT_EQ(combo->currentIndex(), 0) << "the drop-down stays as it was";
    EXPECT_NE(bar->value(), before) << "the pane scrolled instead";
    EXPECT_NE(combo->focusPolicy(), Qt::WheelFocus) << "a passing wheel does not take the focus";

    // With the keyboard focus, the drop-down takes the wheel.
    bar->setValue(before);
    combo->setFocus();
    QApplication::processEvents();
    // Downwards whatever `notch` was, because from entry 0 only a downward turn can change the
    // choice.
    turn(1);
    EXPECT_EQ(combo->currentIndex(), 1);
}

TEST_F(StudioControls, EachChartOpensUnzoomed) {
    DiduzUI::WorkbookSession& s = session();
    // quickInsert is given no range, so the selection is set before each call: first the months
    // with both series, then the North column alone for the histogram.
    s.select(DiduzCore::RangeRef::fromA1("A1:C7").value());
    const auto columns = FeatureCharts::ChartInsertion::quickInsert(DiduzCharts::ChartKind::column, s);
    s.select(DiduzCore::RangeRef::fromA1("B1:B7").value());
    const auto histogram = FeatureCharts::ChartInsertion::quickInsert(DiduzCharts::ChartKind::histogram, s);
    ASSERT_TRUE(columns && histogram);

    FeatureCharts::ChartsFeature::openViewer(*columns, s);
    auto* reset = shown<QPushButton>("chart-viewer-reset");
    ASSERT_TRUE(reset);
    // The label is hidden until a zoom, so it is fetched without waiting for it to be visible.
    auto* zoomed = window().findChild<QLabel*>("chart-viewer-zoomed");
    ASSERT_TRUE(zoomed);
    EXPECT_FALSE(reset->isEnabled()) << "Reset waits for a zoom";
    auto& viewer = FeatureCharts::ChartViewerModel::of(s);
    QTest::mouseClick(window().findChild<QWidget*>("chart-viewer-zoom-in"), Qt::LeftButton);
    // Waits for the model and the button together, since the button may follow the viewport only
    // after further events.
    ASSERT_TRUE(spinUntil([&] { return viewer.viewport.get().has_value() && reset->isEnabled(); }, 5'000)) << "the zoom-in button zooms";
    EXPECT_TRUE(zoomed->isVisible());

    // Opened over the zoomed chart without closing the viewer. The checks below reuse the model,
    // button and label fetched for the first chart, so they rely on the viewer keeping them from
    // one chart to the next.
    FeatureCharts::ChartsFeature::openViewer(*histogram, s);
    QApplication::processEvents();
    EXPECT_FALSE(viewer.viewport.get().has_value()) << "the histogram is shown whole";
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_FALSE(zoomed->isVisible());
}

}  // namespace
