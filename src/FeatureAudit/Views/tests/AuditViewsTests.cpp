// The audit feature's widgets under Qt's offscreen platform: the auditor pane in both layouts, the
// dependency pane's zoom, pan, selection and legend, the names dialog's add, change, delete and go to, the
// registration in the workspace and the symbols the feature names.

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>

#include <QAccessible>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QDialog>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "DiduzUI/Views/tests/QtTestApp.hpp"

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/tests/SessionTestSupport.hpp"
#include "DiduzUI/Views/BreakPoints.hpp"
#include "FeatureAudit/Views/AuditFeature.hpp"
#include "FeatureAudit/Views/AuditorPane.hpp"
#include "FeatureAudit/Views/DependencyPane.hpp"
#include "FeatureAudit/Views/FormulaPane.hpp"
#include "FeatureAudit/Views/NamesDialog.hpp"
#include "FeatureAudit/Views/PaneKit.hpp"

using namespace FeatureAudit;
using DiduzUITest::app;

namespace {

struct Fixture : DiduzUITest::SessionFixture {
    bool ready = (app(), DiduzEngine::bootstrap(), true);
    Fixture() : SessionFixture({"Data", "Other"}) {
        put("A1", "1");
        put("A2", "0");
        put("B1", "=A1/A2");
        put("C1", "=C2+1");
        put("C2", "=C1+1");
        put("D1", "=A1+B1");
        session->recalculateAndWait(false);
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            main.processPending();
            QApplication::processEvents();
        }
    }
};

// The shown widget of that name (a replaced part waits, hidden, for its deferred deletion).
template <class W>
W* child(QWidget& root, const char* name) {
    for (W* w : root.findChildren<W*>(QString::fromLatin1(name)))
        if (w->isVisibleTo(&root)) return w;
    return nullptr;
}

TEST(AuditorPane, RunsListsIgnoresAndShowsTheCompactBar) {
    Fixture f;
    AuditorPane pane(*f.session, false);
    pane.resize(1000, 600);
    pane.show();
    ASSERT_NE(child<QPushButton>(pane, "pane-empty-action"), nullptr);  // "Run Audit" in the empty state
    pane.model().runNow(*f.session, Audit::AuditOptions());
    f.settle();
    auto* list = child<QTreeWidget>(pane, "audit-findings");
    ASSERT_NE(list, nullptr);
    EXPECT_GE(list->topLevelItemCount(), 1);
    ASSERT_NE(child<QLabel>(pane, "audit-status"), nullptr);
    EXPECT_NE(child<QWidget>(pane, "audit-filter-error"), nullptr);
    EXPECT_EQ(child<QCheckBox>(pane, "audit-show-ignored"), nullptr);  // nothing ignored yet
    // A picker is read by what it chooses ("Group by"), its choice ("Severity") as its value, where the
    // desktop's toolkit would name it by the choice alone.
    auto* grouping = child<QComboBox>(pane, "audit-grouping");
    ASSERT_NE(grouping, nullptr);
    QAccessibleInterface* picker = QAccessible::queryAccessibleInterface(grouping);
    EXPECT_EQ(picker->text(QAccessible::Name), "Group by");
    EXPECT_EQ(picker->text(QAccessible::Value), "Severity");
    // A severity toggle answers a screen reader's toggle action as it answers a click.
    auto* errors = child<QPushButton>(pane, "audit-filter-error");
    ASSERT_NE(errors, nullptr);
    QAccessible::queryAccessibleInterface(errors)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    f.settle();
    EXPECT_FALSE(pane.model().filter().severities.contains(Audit::AuditSeverity::error));
    child<QPushButton>(pane, "audit-filter-error")->click();
    f.settle();
    EXPECT_TRUE(pane.model().filter().severities.contains(Audit::AuditSeverity::error));
    ASSERT_TRUE(pane.model().selected());
    const auto first = *pane.model().selected();
    // The detail's menu item ignores the selected finding; the list then offers the ignored count.
    auto* ignore = child<QPushButton>(pane, "audit-ignore");
    ASSERT_NE(ignore, nullptr);
    {
        // A screen reader meets the pull-down as a menu button whose press shows its two entries.
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(ignore);
        ASSERT_NE(ax, nullptr);
        EXPECT_EQ(ax->role(), QAccessible::ButtonMenu);
        EXPECT_EQ(ax->text(QAccessible::Name), QStringLiteral("Ignore"));
        ASSERT_NE(ax->actionInterface(), nullptr);
        ax->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(QTest::qWaitFor([&] { return ignore->menu()->isVisible(); }));
        ASSERT_EQ(ax->childCount(), 1);
        QAccessibleInterface* shown = ax->child(0);
        ASSERT_EQ(shown->childCount(), 2);
        EXPECT_EQ(shown->child(0)->text(QAccessible::Name), QStringLiteral("Ignore This Finding"));
        EXPECT_TRUE(shown->child(1)->text(QAccessible::Name).startsWith(QStringLiteral("Ignore Rule")));
        ax->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ignore->menu()->isVisible(); }));
    }
    for (QAction* a : ignore->menu()->actions())
        if (a->objectName() == QStringLiteral("audit-ignore-finding")) a->trigger();
    f.settle();
    EXPECT_TRUE(pane.model().ignored().findings.contains(first.id));
    EXPECT_NE(child<QCheckBox>(pane, "audit-show-ignored"), nullptr);
    // Searching for nothing that exists gives the no-match state; the severity toggle filters.
    auto* search = child<QLineEdit>(pane, "audit-search");
    QTest::keyClicks(search, "zzzz-nothing");
    f.settle();
    EXPECT_EQ(child<QTreeWidget>(pane, "audit-findings"), nullptr);
    // Selecting a finding moves the grid there and names it in the status bar.
    pane.showFinding(first, false);
    EXPECT_TRUE(f.session->statusMessage.get().has_value());
    // A finding whose sheet has gone since the audit selects nothing and still names itself.
    const auto selectionBefore = f.session->selection();
    auto gone = first;
    gone.sheetIndex = 9;
    f.session->statusMessage.set(std::nullopt);
    f.session->studioPane.set(std::string("auditor"));
    pane.showFinding(gone, true);
    EXPECT_EQ(f.session->selection().primary(), selectionBefore.primary());
    EXPECT_TRUE(f.session->statusMessage.get().has_value());
    // Markdown export writes atomically; an unwritable place keeps nothing and says why.
    const std::string path = ::testing::TempDir() + "/Model audit.md";
    EXPECT_TRUE(pane.exportMarkdown(path));
    std::string error;
    EXPECT_FALSE(pane.exportMarkdown("/nonexistent-dir/x/Model audit.md", &error));
    EXPECT_FALSE(error.empty());

    AuditorPane compact(*f.session, true);
    compact.resize(900, 300);
    compact.show();
    f.settle();
    EXPECT_EQ(&compact.model(), &pane.model());  // one model per session
    EXPECT_EQ(child<QWidget>(compact, "audit-report-menu"), nullptr);  // the compact bar replaces the command bar
    EXPECT_NE(child<QToolButton>(compact, "audit-run"), nullptr);
}

TEST(AuditorPane, Wording) {
    EXPECT_EQ(AuditorPane::duration(0), "1 ms");
    EXPECT_EQ(AuditorPane::duration(0.25), "250 ms");
    EXPECT_EQ(AuditorPane::duration(0.9996), "1000 ms");
    EXPECT_EQ(AuditorPane::duration(1), "1.00 s");
    EXPECT_EQ(AuditorPane::duration(2.5), "2.50 s");
    FindingsFilter::Group g{"warning", "warning", std::nullopt, {}};
    EXPECT_EQ(AuditorPane::title(g, FindingsFilter::Grouping::severity), "Warnings");
    g.id = "odd";
    EXPECT_EQ(AuditorPane::title(g, FindingsFilter::Grouping::severity), "Information");
    g.title = "";
    EXPECT_EQ(AuditorPane::title(g, FindingsFilter::Grouping::sheet), "Workbook");
}

TEST(DependencyPane, ZoomPanSelectLegendAndTheWheelFilter) {
    Fixture f;
    f.session->select(DiduzCore::RangeRef(0, 3, 0, 3));  // D1 = A1+B1
    auto pane = std::make_unique<DependencyPane>(*f.session);
    pane->resize(900, 600);
    pane->show();
    f.settle();
    EXPECT_TRUE(pane->wheelFilterInstalled());
    auto* canvas = pane->canvas();
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(pane->model().graph());
    EXPECT_GE(pane->model().graph()->nodes.size(), 3u);
    EXPECT_NE(child<QLabel>(*pane, "deps-count"), nullptr);
    // A screen reader hears whose graph it is and the node in hand, the root to begin with.
    EXPECT_EQ(canvas->accessibleName().toStdString(), "Dependency graph of D1");
    EXPECT_TRUE(canvas->accessibleDescription().startsWith(QStringLiteral("Data!D1, ")))
        << canvas->accessibleDescription().toStdString();
    EXPECT_TRUE(canvas->accessibleDescription().contains(QStringLiteral("A1+B1")));
    // Zoom buttons stop at the model's bounds.
    for (int i = 0; i < 12; ++i) {
        QTest::mouseClick(child<QToolButton>(*pane, "deps-zoom-out"), Qt::LeftButton);
        f.settle();
    }
    EXPECT_EQ(pane->model().scale(), 0.2);
    EXPECT_EQ(child<QLabel>(*pane, "deps-zoom")->text(), QStringLiteral("20 %"));
    pane->model().fit(pane->canvas()->viewSize(), true);
    // A wheel over the canvas pans by 8 points per line; away from it, it passes on.
    canvas = pane->canvas();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(canvas, &enter);
    const Size before = pane->model().offset();
    QWheelEvent wheel(QPointF(50, 50), canvas->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    EXPECT_DOUBLE_EQ(pane->model().offset().height, before.height + 8);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(canvas, &leave);
    EXPECT_FALSE(pane->wheel(&wheel));
    // A drag of at least 3 points pans; a click selects the node under the pointer and the grid follows.
    const auto root = pane->model().rect(pane->model().graph()->root).value();
    const double s = pane->model().scale();
    const QPoint at(static_cast<int>(pane->model().offset().width + s * root.midX()),
                    static_cast<int>(pane->model().offset().height + s * root.midY()));
    pane->model().setSelectedID(std::nullopt);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, at);
    f.settle();
    EXPECT_EQ(pane->model().selectedID(), pane->model().graph()->root);
    const Size start = pane->model().offset();
    QTest::mousePress(pane->canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 40), pane->canvas()->mapToGlobal(QPointF(60, 40)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane->canvas(), &move);
    QTest::mouseRelease(pane->canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 40));
    EXPECT_DOUBLE_EQ(pane->model().offset().width, start.width + 40);
    EXPECT_FALSE(pane->model().autoFit);
    // The legend's seven swatches and the rendered picture are not empty.
    const QImage picture = pane->canvas()->render();
    EXPECT_FALSE(picture.isNull());
    // A pane narrower than the legend wraps its items rather than cutting a label.
    for (const int width : {900, 600, 420}) {
        pane->resize(width, 600);
        QApplication::processEvents();
        auto* items = pane->findChild<QWidget*>("dependency-legend-items");
        ASSERT_TRUE(items);
        const QRect inside = items->rect();
        for (auto* label : items->findChildren<QLabel*>()) {
            const QRect at(label->mapTo(items, QPoint()), label->size());
            EXPECT_TRUE(inside.contains(at)) << label->text().toStdString() << " at width " << width;
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << label->text().toStdString();
        }
        // The gestures' hint, shown only where it fits, is read whole at every width.
        bool hint = false;
        for (auto* label : pane->findChildren<QLabel*>())
            if (label->accessibleName() == QStringLiteral("Drag to pan \u00B7 Ctrl-scroll to zoom \u00B7 arrows and Space to explore"))
                hint = QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name) == label->accessibleName();
        EXPECT_TRUE(hint) << width;
    }
    pane->resize(900, 600);
    // Destroyed while shown: the filter goes with the pane, and a later wheel event reaches nothing stale.
    pane.reset();
    QWidget other;
    QWheelEvent later(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&other, &later);
}

// The drawn graph as a screen reader meets it: one button per node, in the graph's order, named by the node's
// description and placed where the node is drawn, whose press selects the node; the zoom label says the
// zoom as its value, and "Root" with the traced cell is one element.
TEST(DependencyPane, EachNodeIsAButtonThatAScreenReaderPressesToSelect) {
    Fixture f;
    f.session->select(DiduzCore::RangeRef(0, 3, 0, 3));  // D1 = A1+B1
    auto pane = std::make_unique<DependencyPane>(*f.session);
    pane->resize(900, 600);
    pane->show();
    f.settle();
    ASSERT_TRUE(pane->model().graph());
    const auto nodes = pane->model().graph()->nodes;
    ASSERT_GE(nodes.size(), 3u);
    QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(pane->canvas());
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->text(QAccessible::Name), "Dependency graph of D1");
    ASSERT_EQ(canvas->childCount(), static_cast<int>(nodes.size()));
    const QRect area(pane->canvas()->mapToGlobal(QPoint()), pane->canvas()->size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        QAccessibleInterface* button = canvas->child(static_cast<int>(i));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_TRUE(button->text(QAccessible::Name).startsWith(QString::fromStdString(nodes[i].id + ", ")))
            << button->text(QAccessible::Name).toStdString();
        EXPECT_EQ(button->parent()->object(), pane->canvas());
        EXPECT_EQ(canvas->indexOfChild(button), static_cast<int>(i));
        EXPECT_EQ(canvas->child(static_cast<int>(i)), button) << "asked again, the same element";
        if (!button->rect().isEmpty()) {
            EXPECT_TRUE(area.contains(button->rect())) << nodes[i].id;
            EXPECT_EQ(canvas->childAt(button->rect().center().x(), button->rect().center().y()), button)
                << nodes[i].id;
        }
    }
    EXPECT_TRUE(canvas->child(0)->text(QAccessible::Name).contains("A1+B1"));  // the traced cell's formula
    EXPECT_EQ(canvas->child(static_cast<int>(nodes.size())), nullptr);
    // Pressing a node other than the traced cell selects it, as a click on it does.
    const std::size_t other = nodes[0].id == pane->model().graph()->root ? 1 : 0;
    QAccessibleInterface* press = canvas->child(static_cast<int>(other));
    ASSERT_TRUE(press->actionInterface());
    press->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    f.settle();
    EXPECT_EQ(pane->model().selectedID(), nodes[other].id);
    EXPECT_TRUE(pane->canvas()->accessibleDescription().startsWith(QString::fromStdString(nodes[other].id)));

    QAccessibleInterface* zoom = QAccessible::queryAccessibleInterface(child<QLabel>(*pane, "deps-zoom"));
    EXPECT_EQ(zoom->text(QAccessible::Name), "Zoom");
    EXPECT_EQ(zoom->text(QAccessible::Value), child<QLabel>(*pane, "deps-zoom")->text());
    QAccessibleInterface* root =
        QAccessible::queryAccessibleInterface(child<QLabel>(*pane, "deps-root")->parentWidget());
    EXPECT_EQ(root->text(QAccessible::Name), "Root D1");
    EXPECT_EQ(root->childCount(), 0) << "one element, not the two labels";
}

TEST(DependencyPane, EmptyStateForACellWithoutLinks) {
    Fixture f;
    f.session->select(DiduzCore::RangeRef(9, 9, 9, 9));
    DependencyPane pane(*f.session);
    pane.show();
    f.settle();
    EXPECT_EQ(pane.canvas(), nullptr);
    EXPECT_EQ(child<QPushButton>(pane, "pane-empty-action"), nullptr);  // the active cell is the root
    f.session->select(DiduzCore::RangeRef(0, 3, 0, 3));
    f.settle();
    auto* use = child<QPushButton>(pane, "deps-use-active");
    ASSERT_NE(use, nullptr);
    QTest::mouseClick(use, Qt::LeftButton);
    f.settle();
    EXPECT_NE(pane.canvas(), nullptr);
}

// A cell that refers to itself is drawn as its box with a dashed red loop over its top, under the cycle
// banner.
TEST(DependencyPane, ACellThatRefersToItselfShowsItsNodeAndLoop) {
    Fixture f;
    f.put("E5", "=E5+1");
    f.session->recalculateAndWait(false);
    f.session->select(DiduzCore::RangeRef(4, 4, 4, 4));
    DependencyPane pane(*f.session);
    pane.resize(900, 600);
    pane.show();
    f.settle();
    ASSERT_TRUE(pane.model().graph());
    const auto& g = *pane.model().graph();
    ASSERT_EQ(g.nodes.size(), 1u);
    ASSERT_EQ(g.edges.size(), 1u);
    EXPECT_TRUE(g.hasCycle);
    ASSERT_NE(pane.canvas(), nullptr);
    EXPECT_NE(child<QWidget>(pane, "deps-cycle"), nullptr);
    EXPECT_EQ(child<QLabel>(pane, "deps-count")->text(), "1 cells, 1 links");
    QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(pane.canvas());
    ASSERT_EQ(canvas->childCount(), 1);
    EXPECT_TRUE(canvas->child(0)->text(QAccessible::Name).startsWith("Data!E5, "));

    // The loop lies in the band just above the box, between its left and right thirds.
    const auto box = pane.model().rect(g.root);
    ASSERT_TRUE(box);
    const double s = pane.model().scale();
    const auto o = pane.model().offset();
    const QImage shot = pane.canvas()->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    int red = 0;
    for (double y = box->y - 28; y < box->y - 4; y += 1)
        for (double x = box->x + box->width * 0.2; x < box->x + box->width * 0.8; x += 1) {
            const QColor c = shot.pixelColor(static_cast<int>((x * s + o.width) * dpr),
                                             static_cast<int>((y * s + o.height) * dpr));
            if (c.red() > 150 && c.green() < 110 && c.blue() < 110) ++red;
        }
    EXPECT_GT(red, 10) << "no loop drawn over the box";
}

// The top bar at the narrowest studio width flows its parts onto lines, every text whole inside the bar;
// wide, it keeps one line with the zoom controls against the right edge.
TEST(DependencyPane, TheTopBarFlowsOntoLinesInANarrowStudio) {
    Fixture f;
    f.session->select(DiduzCore::RangeRef(0, 3, 0, 3));  // D1 = A1+B1
    DependencyPane pane(*f.session);
    pane.show();
    f.settle();
    f.session->select(DiduzCore::RangeRef(0, 0, 0, 0));  // "Use Active Cell" joins the bar
    f.settle();
    for (const int width : {280, 900}) {
        pane.resize(width, 600);
        f.settle();
        ASSERT_EQ(pane.width(), width);
        auto* bar = child<QWidget>(pane, "deps-toolbar");
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(child<QPushButton>(*bar, "deps-use-active"), nullptr);
        std::set<int> lines;
        for (QWidget* part : bar->findChildren<QWidget*>()) {
            const bool text = qobject_cast<QLabel*>(part) || qobject_cast<QAbstractButton*>(part) ||
                              qobject_cast<QComboBox*>(part) || qobject_cast<QAbstractSpinBox*>(part);
            if (!text || !part->isVisibleTo(bar)) continue;
            const QRect at(part->mapTo(bar, QPoint()), part->size());
            const std::string name = (part->objectName() + " " + part->property("text").toString()).toStdString();
            EXPECT_TRUE(bar->rect().contains(at)) << name << " at width " << width;
            EXPECT_GE(part->width(), part->sizeHint().width()) << name << " at width " << width;
            if (auto* l = qobject_cast<QLabel*>(part)) {
                EXPECT_GE(l->contentsRect().width(), l->fontMetrics().horizontalAdvance(l->text())) << name;
            }
            lines.insert(at.center().y() / 12);
        }
        const QRect fit(child<QToolButton>(*bar, "deps-fit")->mapTo(bar, QPoint()), child<QToolButton>(*bar, "deps-fit")->size());
        if (width == 900) {
            EXPECT_EQ(lines.size(), 1u);
            EXPECT_EQ(fit.right(), bar->width() - 13);
        } else {
            EXPECT_GE(lines.size(), 2u);
        }
    }
}

// A long formula and a long value wrap where the dependency graph's detail strip and the formula pane's
// header show them, and the strip grows to show every line: it was one line high and cut them in half. A
// screen reader still gets the whole text, without the marks it breaks at.
TEST(DependencyPane, ALongFormulaOrValueWrapsAndShowsEveryLine) {
    Fixture f;
    const std::string formula = "=IF(A1>1000,REPT(\"high revenue and high cost \",4),IF(SUM(A1:A20)>AVERAGE(B1:B20)*3,"
                                "\"growing\",CONCATENATE(\"review \",TEXT(A2,\"0.00\"),REPT(\"x\",60))))";
    f.put("A1", "2000");
    f.put("F1", formula);
    f.session->select(DiduzCore::RangeRef(0, 5, 0, 5));
    DependencyPane deps(*f.session);
    deps.resize(900, 500);
    deps.show();
    FormulaPane pane(*f.session);
    pane.resize(288, 800);
    pane.show();
    f.settle();
    struct Shown {
        QWidget& root;
        const char* id;
        std::string whole;
    };
    const std::string value = "high revenue and high cost high revenue and high cost high revenue and high cost high revenue and high cost ";
    for (const Shown& c : {Shown{deps, "deps-detail-formula", formula}, Shown{pane, "formula-value", value}}) {
        SCOPED_TRACE(c.id);
        QLabel* label = nullptr;  // the one shown: an earlier build's may wait for its deletion
        for (auto* l : c.root.findChildren<QLabel*>(QString::fromLatin1(c.id)))
            if (l->isVisibleTo(&c.root)) label = l;
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->accessibleName().toStdString(), c.whole);
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "every line shown";
        EXPECT_GT(label->height(), 2 * label->fontMetrics().lineSpacing()) << "it wraps";
        EXPECT_LE(label->mapTo(&c.root, QPoint(label->width(), 0)).x(), c.root.width());
    }
    // The wrapped, coloured formula is selectable, and copies as typed: its spaces are spaces, without marks.
    auto* text = child<QLabel>(pane, "formula-text");
    ASSERT_NE(text, nullptr);
    text->setFocus();
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), formula);
}

// The traced cell follows its cell when rows or columns are inserted or deleted before it (by a client, say),
// so the pane goes on tracing the same formula; a cell whose row is deleted, or a root the user picked since,
// stays as it is.
TEST(DependencyPane, TheTracedCellFollowsRowsAndColumnsInsertedBeforeIt) {
    Fixture f;
    f.session->select(DiduzCore::RangeRef(0, 3, 0, 3));  // D1 = A1+B1
    DependencyPane pane(*f.session);
    pane.show();
    f.settle();
    const auto client = [&](auto change) {
        f.session->perform("Client", DiduzUI::MutationOrigin::command, change);
        f.settle();
    };
    using Root = std::pair<std::int64_t, std::int64_t>;
    const auto root = [&] { return Root{pane.model().root().row, pane.model().root().col}; };
    client([](DiduzCore::CalcEngine& e) { e.insertRows(0, 0, 2); });
    EXPECT_EQ(root(), Root(2, 3));
    ASSERT_TRUE(pane.model().graph());
    EXPECT_GE(pane.model().graph()->nodes.size(), 3u) << "still the trace of A3+B3";
    client([](DiduzCore::CalcEngine& e) { e.insertCols(0, 0, 1); });
    EXPECT_EQ(root(), Root(2, 4));
    client([](DiduzCore::CalcEngine& e) { e.insertRows(1, 0, 5); });  // another sheet
    EXPECT_EQ(root(), Root(2, 4));
    client([](DiduzCore::CalcEngine& e) { e.deleteRows(0, 2, 1); });  // the traced row itself
    EXPECT_EQ(root(), Root(2, 4));
}

TEST(FormulaPane, ExplainsTheActiveCellAndRebuildsOnlyWhenTheKeyChanges) {
    Fixture f;
    f.session->select(DiduzCore::RangeRef(0, 1, 0, 1));  // B1 = A1/A2
    FormulaPane pane(*f.session);
    pane.resize(360, 800);
    pane.show();
    f.settle();
    ASSERT_TRUE(pane.insight());
    EXPECT_NE(pane.findChild<QWidget*>(QStringLiteral("formula-error")), nullptr);
    EXPECT_NE(pane.findChild<QWidget*>(QStringLiteral("formula-steps")), nullptr);
    const auto builds = pane.builds();
    f.session->select(DiduzCore::RangeRef(0, 1, 3, 2), DiduzCore::CellRef{0, 1});  // wider, same active cell
    f.settle();
    EXPECT_EQ(pane.builds(), builds);
    f.put("A2", "4");
    f.settle();
    EXPECT_EQ(pane.builds(), builds + 1);
    // A diff side shows the equal tokens and marks only its own side's tokens.
    Audit::FormulaDiff diff({{Audit::FormulaDiff::Kind::equal, "A"}, {Audit::FormulaDiff::Kind::removed, "2"},
                             {Audit::FormulaDiff::Kind::added, "1"}});
    const QString added = FormulaPane::coloredDiff(diff, Audit::FormulaDiff::Kind::added);
    EXPECT_TRUE(added.contains(QStringLiteral("underline")));
    EXPECT_TRUE(added.contains(QStringLiteral(">1<")));
    EXPECT_FALSE(added.contains(QStringLiteral(">2<")));
    auto* graph = pane.findChild<QPushButton*>(QStringLiteral("formula-open-graph"));
    QTest::mouseClick(graph, Qt::LeftButton);
    EXPECT_EQ(f.session->studioPane.get(), std::optional<std::string>("dependencies"));
}

// The steps' count is read as "3 steps"; each step is read by its row's name, its drawn number badge left
// out of a screen reader's way.
TEST(FormulaPane, TheStepsAreCountedAndNumberedOnceOnTheBus) {
    Fixture f;
    f.put("E1", "=ABS(1)+ABS(2)");
    f.session->select(DiduzCore::RangeRef(0, 4, 0, 4));
    FormulaPane pane(*f.session);
    pane.resize(360, 800);
    pane.show();
    f.settle();
    ASSERT_TRUE(pane.insight());
    auto* steps = pane.findChild<QWidget*>(QStringLiteral("formula-steps"));
    ASSERT_NE(steps, nullptr);
    const auto rows =
        steps->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^formula-step(-last)?$")));
    ASSERT_GE(rows.size(), 2);
    const QString count = QString::number(rows.size());
    bool counted = false;
    for (auto* l : steps->findChildren<QLabel*>())
        if (l->text() == count && l->parentWidget() == steps)
            counted = QAccessible::queryAccessibleInterface(l)->text(QAccessible::Name) ==
                      count + QStringLiteral(" steps");
    EXPECT_TRUE(counted);
    for (auto* row : rows) {
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(row);
        ASSERT_NE(ax, nullptr);
        EXPECT_TRUE(ax->text(QAccessible::Name).startsWith(QStringLiteral("Step ")))
            << ax->text(QAccessible::Name).toStdString();
        for (int i = 0; i < ax->childCount(); ++i) {
            QAccessibleInterface* c = ax->child(i);
            if (c->state().invisible) continue;
            // The badge is the 20 by 18 box that draws the number; the value may be a number too.
            auto* label = qobject_cast<QLabel*>(c->object());
            EXPECT_FALSE(label && label->maximumSize() == QSize(20, 18))
                << "a number badge on the bus: " << c->text(QAccessible::Name).toStdString();
        }
    }
}

// A step row offers only what it says: the drawn number badge and the arrow before the value are not on
// the bus, and the value reads as the value alone.
TEST(FormulaPane, AStepRowOffersItsTextsWithoutTheBadgeOrTheArrow) {
    Fixture f;
    f.session->select(DiduzCore::RangeRef(0, 1, 0, 1));  // B1 = A1/A2, #DIV/0!
    FormulaPane pane(*f.session);
    pane.resize(360, 800);
    pane.show();
    f.settle();
    ASSERT_TRUE(pane.insight());
    auto* steps = pane.findChild<QWidget*>(QStringLiteral("formula-steps"));
    ASSERT_NE(steps, nullptr);
    const auto rows =
        steps->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^formula-step(-last)?$")));
    ASSERT_FALSE(rows.empty());
    bool valueRead = false;
    for (auto* row : rows) {
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(row);
        ASSERT_NE(ax, nullptr);
        const QString name = ax->text(QAccessible::Name);
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(name.startsWith(QStringLiteral("Step ")));
        ASSERT_GE(ax->childCount(), 2) << "the expression and the value";
        for (int i = 0; i < ax->childCount(); ++i) {
            QAccessibleInterface* c = ax->child(i);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(ax->indexOfChild(c), i);
            const QString said = c->text(QAccessible::Name);
            EXPECT_FALSE(said.isEmpty()) << "an unnamed child of role " << c->role() << " at " << i;
            EXPECT_NE(c->role(), QAccessible::Graphic) << said.toStdString();
            EXPECT_FALSE(said.contains(QChar(0x21B3))) << said.toStdString();
            auto* label = qobject_cast<QLabel*>(c->object());
            EXPECT_FALSE(label && label->maximumSize() == QSize(20, 18)) << "the number badge at " << i;
            if (said == QStringLiteral("#DIV/0!")) valueRead = true;
        }
    }
    EXPECT_TRUE(valueRead) << "the error value reads as itself";
}

TEST(FormulaPane, ScreenReadersHearTheNeighboursFormulasWithoutTheirBreakMarks) {
    Fixture f;
    f.put("F1", "=A1*2");
    f.put("F2", "=A2+7");
    f.session->select(DiduzCore::RangeRef(1, 5, 1, 5));  // F2, unlike the cell above
    FormulaPane pane(*f.session);
    pane.resize(360, 900);
    pane.show();
    f.settle();
    QStringList names;
    for (QLabel* l : pane.findChildren<QLabel*>()) {
        if (!l->isVisibleTo(&pane)) continue;
        const QString name = QAccessible::queryAccessibleInterface(l)->text(QAccessible::Name);
        EXPECT_FALSE(name.contains(QChar(DiduzUI::breakPoint))) << name.toStdString();
        names << name;
    }
    EXPECT_TRUE(names.contains(QStringLiteral("=A2+7"))) << names.join(" | ").toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("=A2*2"))) << names.join(" | ").toStdString();
}

// A finding's context menu is, while it shows, one of the application's windows on the bus with its
// entries; an entry a screen reader presses acts as a click and closes the menu.
TEST(AuditorPane, AFindingsMenuIsOnTheBusAndItsEntriesAct) {
    Fixture f;
    AuditorPane pane(*f.session, false);
    pane.resize(1000, 600);
    pane.show();
    pane.model().runNow(*f.session, Audit::AuditOptions());
    f.settle();
    auto* list = child<QTreeWidget>(pane, "audit-findings");
    ASSERT_NE(list, nullptr);
    QTreeWidgetItem* row = nullptr;
    for (QTreeWidgetItemIterator it(list); *it && !row; ++it)
        if (!(*it)->data(0, Qt::UserRole).toString().isEmpty()) row = *it;
    ASSERT_NE(row, nullptr);
    const std::string id = row->data(0, Qt::UserRole).toString().toStdString();
    list->setCurrentItem(row);
    list->scrollToItem(row);
    const QPoint at = list->visualItemRect(row).center();

    QStringList entries;
    bool listed = false, pressed = false, stayedOpen = false;
    auto* timer = new QTimer(&pane);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (pressed) {
            // A menu left open after the press is closed here, so that the test goes on.
            timer->stop();
            stayedOpen = menu != nullptr;
            if (menu) menu->hide();
            return;
        }
        if (!menu) return;
        pressed = true;
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qApp);
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i) && root->child(i)->object() == menu) listed = true;
        QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(menu);
        QAccessibleInterface* ignore = nullptr;
        for (int i = 0; i < ax->childCount(); ++i) {
            QAccessibleInterface* entry = ax->child(i);
            if (!entry || entry->role() != QAccessible::MenuItem) continue;
            entries << entry->text(QAccessible::Name);
            if (entry->text(QAccessible::Name) == QStringLiteral("Ignore This Finding")) ignore = entry;
        }
        if (ignore && ignore->actionInterface())
            ignore->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        else
            menu->hide();
    });
    timer->start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);  // returns once the menu has closed
    f.settle();
    EXPECT_TRUE(listed);
    EXPECT_FALSE(stayedOpen) << "the menu stayed open after the press";
    ASSERT_EQ(entries.size(), 3) << entries.join(" | ").toStdString();
    EXPECT_EQ(entries[0], QStringLiteral("Show in Sheet"));
    EXPECT_EQ(entries[1], QStringLiteral("Ignore This Finding"));
    EXPECT_TRUE(entries[2].startsWith(QStringLiteral("Ignore Rule “"))) << entries[2].toStdString();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(pane.model().ignored().ignores(
        *std::ranges::find(pane.model().report()->findings, id, &Audit::AuditFinding::id)));
}

// The finding's detail is read as drawn, top to bottom: each block's caption, then what it captions.
TEST(AuditorPane, TheDetailIsReadInTheOrderItIsDrawn) {
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "wide");
        Fixture f;
        AuditorPane pane(*f.session, compact);
        pane.resize(1000, 900);
        pane.show();
        pane.model().runNow(*f.session, Audit::AuditOptions());
        f.settle();
        ASSERT_TRUE(pane.model().selected());
        QLabel* evidence = nullptr;
        for (auto* l : pane.findChildren<QLabel*>())
            if (l->text() == QStringLiteral("EVIDENCE") && l->isVisibleTo(&pane)) evidence = l;
        ASSERT_NE(evidence, nullptr);
        QAccessibleInterface* detail = QAccessible::queryAccessibleInterface(evidence->parentWidget());
        ASSERT_NE(detail, nullptr);
        QStringList headings;
        int lastTop = std::numeric_limits<int>::min();
        for (int i = 0; i < detail->childCount(); ++i) {
            QAccessibleInterface* c = detail->child(i);
            if (!c || c->state().invisible) continue;
            EXPECT_GE(c->rect().top(), lastTop)
                << c->text(QAccessible::Name).toStdString() << " is read before what is drawn above it";
            lastTop = c->rect().top();
            if (c->role() == QAccessible::Heading) headings << c->text(QAccessible::Name);
        }
        EXPECT_TRUE(headings.contains(QStringLiteral("Evidence"))) << headings.join(" | ").toStdString();
        EXPECT_TRUE(headings.contains(QStringLiteral("Recommended action")))
            << headings.join(" | ").toStdString();
    }
}

// While an audit runs, a screen reader reads its progress as the fraction done out of 1.
TEST(AuditorPane, TheProgressIsReadAsAFractionOfTheRun) {
    Fixture f;
    AuditorPane pane(*f.session, false);
    pane.resize(1000, 600);
    pane.show();
    pane.model().run(*f.session, Audit::AuditOptions());
    // The run's results wait on the session's queue; the pane shows the running state meanwhile.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    ASSERT_TRUE(pane.model().isRunning());
    auto* bar = child<QProgressBar>(pane, "audit-progress");
    ASSERT_NE(bar, nullptr);
    QAccessibleInterface* ax = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(ax, nullptr);
    EXPECT_EQ(ax->role(), QAccessible::ProgressBar);
    EXPECT_EQ(ax->text(QAccessible::Name), QStringLiteral("Audit progress"));
    ASSERT_NE(ax->valueInterface(), nullptr);
    EXPECT_DOUBLE_EQ(ax->valueInterface()->minimumValue().toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(ax->valueInterface()->maximumValue().toDouble(), 1.0);
    const double done = pane.model().progress() ? pane.model().progress()->fraction() : 0.0;
    EXPECT_NEAR(ax->valueInterface()->currentValue().toDouble(), done, 0.001);
    // However far the bar has got, the bus reads that share of the whole.
    for (const auto& [step, fraction, percent] :
         {std::tuple{611, 0.611, "61 %"}, std::tuple{0, 0.0, "0 %"}, std::tuple{1000, 1.0, "100 %"}}) {
        bar->setValue(step);
        EXPECT_DOUBLE_EQ(ax->valueInterface()->currentValue().toDouble(), fraction) << step;
        EXPECT_EQ(ax->text(QAccessible::Value), QString::fromLatin1(percent)) << step;
    }
    pane.model().cancel();
    f.settle();
}

TEST(NamesDialog, AddChangeDeleteAndGoTo) {
    Fixture f;
    f.put("B1", "Unit price");
    f.put("B2", "3");
    f.put("C9", "4");
    f.session->select(DiduzCore::RangeRef(1, 1, 8, 2));
    bool dismissed = false;
    NamesDialog dialog(*f.session, [&] { dismissed = true; });
    dialog.show();
    f.settle();
    auto* name = child<QLineEdit>(dialog, "names-new-name");
    auto* reference = child<QLineEdit>(dialog, "names-new-reference");
    EXPECT_EQ(name->text(), QStringLiteral("Unit_price"));
    EXPECT_EQ(reference->text(), QStringLiteral("Data!$B$2:$C$9"));
    QTest::mouseClick(child<QPushButton>(dialog, "names-add"), Qt::LeftButton);
    f.settle();
    ASSERT_EQ(dialog.entries().size(), 1u);
    EXPECT_TRUE(name->text().isEmpty());
    auto* edit = child<QLineEdit>(dialog, "names-edit-reference");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("Data!$B$2:$C$9"));
    EXPECT_FALSE(child<QPushButton>(dialog, "names-update")->isEnabled());

    // A name that exists: a warning while typed, the error note on Add, nothing added.
    name->setText(QStringLiteral("unit_PRICE"));
    f.settle();
    QTest::mouseClick(child<QPushButton>(dialog, "names-add"), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(dialog.problem(), std::optional<std::string>("This name already exists."));
    EXPECT_EQ(dialog.entries().size(), 1u);

    // A reference that does not parse changes nothing; a good one re-points the name.
    edit = child<QLineEdit>(dialog, "names-edit-reference");
    edit->setText(QStringLiteral("SUM("));
    QTest::mouseClick(child<QPushButton>(dialog, "names-update"), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(dialog.problem(), std::optional<std::string>("The reference cannot be read."));
    EXPECT_EQ(dialog.entries()[0].name.formula, "Data!$B$2:$C$9");
    edit = child<QLineEdit>(dialog, "names-edit-reference");
    edit->setText(QStringLiteral("=Data!$C$9"));
    QTest::mouseClick(child<QPushButton>(dialog, "names-update"), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(dialog.entries()[0].name.formula, "Data!$C$9");

    QTest::mouseClick(child<QPushButton>(dialog, "names-goto"), Qt::LeftButton);
    f.settle();
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(f.session->selection().primary(), DiduzCore::RangeRef(8, 2, 8, 2));

    QTest::mouseClick(child<QPushButton>(dialog, "names-delete"), Qt::LeftButton);
    f.settle();
    EXPECT_TRUE(dialog.entries().empty());
    EXPECT_EQ(child<QTreeWidget>(dialog, "names-list"), nullptr);
}

// The new name's field opens with a name proposed for the selection; Return there, or in the reference
// beside it, presses "Done" and adds nothing, as only "Add" adds. Return in the selected name's field
// saves it, the dialog staying open.
TEST(NamesDialog, ReturnPressesDoneExceptInTheSelectedNamesField) {
    Fixture f;
    f.put("A1", "Item");
    f.put("A2", "3");
    for (const char* field : {"names-new-name", "names-new-reference"}) {
        f.session->select(DiduzCore::RangeRef(0, 0, 0, 0));
        bool dismissed = false;
        QDialog sheet;
        auto* layout = new QVBoxLayout(&sheet);
        auto* dialog = new NamesDialog(*f.session, [&] { dismissed = true; });
        layout->addWidget(dialog);
        sheet.show();
        f.settle();
        auto* name = child<QLineEdit>(*dialog, "names-new-name");
        EXPECT_EQ(name->text(), QStringLiteral("Item")) << "a name proposed from the cell";
        EXPECT_TRUE(child<QPushButton>(*dialog, "names-add")->property("prominent").toBool());
        auto* focus = child<QLineEdit>(*dialog, field);
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
        f.settle();
        EXPECT_TRUE(dismissed) << field;
        EXPECT_TRUE(dialog->entries().empty()) << field << ": a name the user never chose was added";
    }

    bool dismissed = false;
    QDialog sheet;
    auto* layout = new QVBoxLayout(&sheet);
    auto* dialog = new NamesDialog(*f.session, [&] { dismissed = true; });
    layout->addWidget(dialog);
    sheet.show();
    f.settle();
    QTest::mouseClick(child<QPushButton>(*dialog, "names-add"), Qt::LeftButton);
    f.settle();
    ASSERT_EQ(dialog->entries().size(), 1u);
    auto* edit = child<QLineEdit>(*dialog, "names-edit-reference");
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("Data!$A$2"));
    QTest::keyClick(edit, Qt::Key_Return);
    f.settle();
    EXPECT_FALSE(dismissed);
    EXPECT_EQ(dialog->entries()[0].name.formula, "Data!$A$2");
    EXPECT_EQ(dialog->problem(), std::nullopt);
}

// A reference the dialog refuses is kept in the field as typed, beside the note, for the user to correct;
// the stored reference comes back only when another name is chosen.
TEST(NamesDialog, ARefusedReferenceKeepsWhatWasTyped) {
    Fixture f;
    f.session->perform("Name", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
        e.setDefinedName(DiduzCore::DefinedName("Total", "Data!$A$1"));
        e.setDefinedName(DiduzCore::DefinedName("Unit", "Data!$A$2"));
    });
    NamesDialog dialog(*f.session, [] {});
    dialog.show();
    f.settle();
    // The list is made anew when the chosen name changes.
    auto choose = [&](int row) {
        auto* list = child<QTreeWidget>(dialog, "names-list");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->topLevelItemCount(), 2);
        list->setCurrentItem(list->topLevelItem(row));
        f.settle();
    };
    const std::pair<QString, std::string> cases[] = {
        {QStringLiteral("=Data!$A$1+"), "The reference cannot be read."},
        {QStringLiteral("SUM("), "The reference cannot be read."},
        {QString(), "Enter what the name refers to."},
    };
    for (const auto& [typed, message] : cases) {
        choose(0);
        auto* edit = child<QLineEdit>(dialog, "names-edit-reference");
        ASSERT_NE(edit, nullptr);
        ASSERT_EQ(edit->text(), QStringLiteral("Data!$A$1"));
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, typed);
        QTest::mouseClick(child<QPushButton>(dialog, "names-update"), Qt::LeftButton);
        f.settle();
        EXPECT_EQ(dialog.problem(), std::optional<std::string>(message)) << typed.toStdString();
        EXPECT_EQ(dialog.entries()[0].name.formula, "Data!$A$1");
        ASSERT_EQ(child<QLineEdit>(dialog, "names-edit-reference"), edit) << typed.toStdString();
        EXPECT_EQ(edit->text(), typed);
        EXPECT_NE(child<QWidget>(dialog, "names-problem"), nullptr);
        // Return in the field is refused the same way.
        QTest::keyClick(edit, Qt::Key_Return);
        f.settle();
        EXPECT_EQ(child<QLineEdit>(dialog, "names-edit-reference")->text(), typed);
        // Choosing another name and back shows the stored references.
        choose(1);
        EXPECT_EQ(child<QLineEdit>(dialog, "names-edit-reference")->text(), QStringLiteral("Data!$A$2"));
        EXPECT_EQ(dialog.problem(), std::nullopt);
    }
}

TEST(NamesDialog, KeystrokesDoNotReevaluateTheNames) {
    Fixture f;
    for (int i = 0; i < 30; ++i)
        f.session->perform("Name", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
            e.setDefinedName(DiduzCore::DefinedName("N" + std::to_string(i), "Data!$A$1"));
        });
    NamesDialog dialog(*f.session, [] {});
    dialog.show();
    f.settle();
    const auto builds = dialog.entryBuilds();
    QTest::keyClicks(child<QLineEdit>(dialog, "names-new-name"), "Another");
    f.settle();
    EXPECT_EQ(dialog.entryBuilds(), builds);
}

TEST(AuditFeature, RegistersPanesActionsAndResolvableSymbols) {
    app();
    DiduzUI::Workspace w;
    AuditFeature::registerFeature(w);
    using P = DiduzUI::WorkspacePane::Placement;
    auto ids = [](const std::vector<DiduzUI::WorkspacePane>& panes) {
        std::vector<std::string> out;
        for (const auto& p : panes) out.push_back(p.id);
        return out;
    };
    EXPECT_EQ(ids(w.panes(P::inspector)), (std::vector<std::string>{"formula", "rules", "validation", "table"}));
    EXPECT_EQ(ids(w.panes(P::studio)), (std::vector<std::string>{"auditor", "dependencies"}));
    EXPECT_EQ(ids(w.panes(P::bottom)), (std::vector<std::string>{"audit-findings"}));
    std::vector<std::string> analyze;
    for (const auto& a : w.actions(DiduzUI::WorkspaceAction::Group::analyze)) analyze.push_back(a.title);
    EXPECT_EQ(analyze, (std::vector<std::string>{"Audit Workbook", "Dependency Graph", "Explain Formula"}));
    EXPECT_EQ(w.actions(DiduzUI::WorkspaceAction::Group::data).size(), 14u);
    std::set<std::string> symbols;
    for (const auto& p : w.allPanes()) symbols.insert(p.systemImage);
    for (const auto& a : w.allActions()) symbols.insert(a.systemImage);
    for (const auto& [symbol, icon] : symbolTable()) symbols.insert(std::string(symbol));
    for (const auto& s : symbols) EXPECT_FALSE(auditIcon(s).isNull()) << s;
}

TEST(PaneKit, EmptyStatesNotesAndColourFields) {
    app();
    std::unique_ptr<QWidget> noAction(paneEmpty("tag", "Title", "Message", true, "Act", {}));
    std::unique_ptr<QWidget> noTitle(paneEmpty("tag", "Title", "Message", true, {}, [] {}));
    EXPECT_EQ(noAction->findChild<QPushButton*>(), nullptr);
    EXPECT_EQ(noTitle->findChild<QPushButton*>(), nullptr);

    std::vector<std::optional<DiduzCore::RGBA>> stored;
    const DiduzCore::RGBA fallback(0x0891B2FF);
    ColorField field("Fill", std::nullopt, fallback, [&](std::optional<DiduzCore::RGBA> c) { stored.push_back(c); });
    EXPECT_FALSE(field.findChild<QCheckBox*>()->isChecked());
    field.pick(DiduzCore::RGBA(0xFF0000FF));  // the well is disabled while the colour is unset
    EXPECT_TRUE(stored.empty());
    field.setEnabledByUser(true);
    field.pick(DiduzCore::RGBA(0xFF0000FF));
    field.setEnabledByUser(false);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0], fallback);
    EXPECT_EQ(stored[1], DiduzCore::RGBA(0xFF0000FF));
    EXPECT_EQ(stored[2], std::nullopt);
    EXPECT_EQ(rgba(qcolor(DiduzCore::RGBA(0x12345678))), DiduzCore::RGBA(0x12345678));
}

// The zoom percentage, on screen and on the bus, follows the scale however it changes.
TEST(DependencyPane, TheZoomPercentageFollowsEveryZoom) {
    Fixture f;
    f.session->select(DiduzCore::RangeRef(0, 3, 0, 3));
    DependencyPane pane(*f.session);
    pane.resize(900, 600);
    pane.show();
    f.settle();
    ASSERT_NE(pane.canvas(), nullptr);
    auto percent = [&] {
        return QString::number(std::lround(pane.model().scale() * 100)) + QStringLiteral(" %");
    };
    auto shown = [&] { return child<QLabel>(pane, "deps-zoom")->text(); };
    auto read = [&] {
        return QAccessible::queryAccessibleInterface(child<QLabel>(pane, "deps-zoom"))
            ->text(QAccessible::Value);
    };
    EXPECT_EQ(shown(), percent()) << "after the first fit";
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(pane.canvas(), &enter);
    const double before = pane.model().scale();
    QWheelEvent wheel(QPointF(50, 50), pane.canvas()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane.canvas(), &wheel);
    f.settle();
    ASSERT_NE(pane.model().scale(), before);
    EXPECT_EQ(shown(), percent()) << "after Ctrl+wheel";
    EXPECT_EQ(read(), percent());
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
                              QPointF(100, 100), QPointF(100, 100),
                              pane.canvas()->mapToGlobal(QPointF(100, 100)), -0.5, QPointF(), 0);
    QApplication::sendEvent(pane.canvas(), &pinch);
    f.settle();
    EXPECT_EQ(shown(), percent()) << "after a pinch";
    EXPECT_EQ(read(), percent());
    pane.model().autoFit = true;
    pane.resize(500, 400);
    f.settle();
    EXPECT_EQ(shown(), percent()) << "after a fit to a new size";
}

// A new direction that changes the number of cells refits the graph, whatever the user's zoom before: a
// small graph is centred at full size with every cell inside the canvas.
TEST(DependencyPane, ANewDirectionWithOtherCellsFitsTheGraphAfterAZoom) {
    Fixture f;
    f.session->select(DiduzCore::RangeRef(0, 1, 0, 1));  // B1 = A1/A2, used by D1
    DependencyPane pane(*f.session);
    pane.resize(900, 600);
    pane.show();
    f.settle();
    ASSERT_TRUE(pane.model().graph());
    ASSERT_EQ(pane.model().graph()->nodes.size(), 4u);
    for (int i = 0; i < 8; ++i) {
        QTest::mouseClick(child<QToolButton>(pane, "deps-zoom-out"), Qt::LeftButton);
        f.settle();
    }
    ASSERT_EQ(pane.model().scale(), 0.2);
    child<QComboBox>(pane, "deps-direction")->setCurrentIndex(1);  // Precedents
    ASSERT_TRUE(QTest::qWaitFor([&] {
        f.settle();
        return pane.model().graph()->nodes.size() == 3u && pane.canvas() && pane.canvas()->isVisible();
    }));
    f.settle();
    EXPECT_EQ(pane.model().scale(), 1.0);
    EXPECT_EQ(child<QLabel>(pane, "deps-zoom")->text(), QStringLiteral("100 %"));
    const Size view = pane.canvas()->viewSize();
    const Size content = pane.model().contentSize();
    EXPECT_DOUBLE_EQ(pane.model().offset().width, (view.width - content.width) / 2);
    EXPECT_DOUBLE_EQ(pane.model().offset().height, (view.height - content.height) / 2);
    QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(pane.canvas());
    ASSERT_EQ(canvas->childCount(), 3);
    const QRect area(pane.canvas()->mapToGlobal(QPoint()), pane.canvas()->size());
    for (int i = 0; i < 3; ++i) {
        const QRect node = canvas->child(i)->rect();
        EXPECT_FALSE(node.isEmpty()) << canvas->child(i)->text(QAccessible::Name).toStdString();
        EXPECT_TRUE(area.contains(node)) << canvas->child(i)->text(QAccessible::Name).toStdString();
    }
}

TEST(DependencyPane, PinchZoomsAroundItsStart) {
    Fixture f;
    f.session->select(DiduzCore::RangeRef(0, 3, 0, 3));
    DependencyPane pane(*f.session);
    pane.resize(900, 600);
    pane.show();
    f.settle();
    ASSERT_NE(pane.canvas(), nullptr);
    const double before = pane.model().scale();
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(100, 100),
                              QPointF(100, 100), pane.canvas()->mapToGlobal(QPointF(100, 100)), 1.0, QPointF(), 0);
    QApplication::sendEvent(pane.canvas(), &pinch);
    EXPECT_NEAR(pane.model().scale(), std::min(2.5, before * 1.15), 1e-9);
    EXPECT_FALSE(pane.model().autoFit);
}

}  // namespace
