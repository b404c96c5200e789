// Pictures of the chart widgets under the offscreen platform: the viewer with a tooltip overlay is
// compared with its committed picture (ZELK_UPDATE_GOLDENS=1 writes it again). With ZELK_CHART_SHOTS set
// to a folder, the picker (also with nothing to chart), the viewer with its side and what-if panels, the
// inspector empty and on each tab, and the figure studio are also written there for a person to look at.

#include <cstdlib>
#include <filesystem>

#include <cairo.h>
#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QTest>

#include "DiduzCharts/Canvas/PangoTextMeasurer.hpp"
#include "DiduzUI/Grid/GoldenImage.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"
#include "FeatureCharts/Core/ChartEditor.hpp"
#include "FeatureCharts/Core/ChartsState.hpp"
#include "FeatureCharts/Views/ChartInspectorPane.hpp"
#include "FeatureCharts/Views/ChartPickerDialog.hpp"
#include "FeatureCharts/Views/ChartViewerPane.hpp"
#include "FeatureCharts/Views/FigureStudioPane.hpp"
#include "FeatureCharts/Views/InspectorAxesTab.hpp"
#include "FeatureCharts/tests/ChartsFixture.hpp"

using namespace FeatureCharts;
using DiduzCharts::ChartKind;
using FeatureChartsTest::ChartsFixture;

namespace {

bool updating() {
    const char* v = std::getenv("ZELK_UPDATE_GOLDENS");
    return v && *v && std::string(v) != "0";
}

void shot(QWidget& w, const std::string& name) {
    const char* dir = std::getenv("ZELK_CHART_SHOTS");
    if (!dir || !*dir) return;
    QApplication::processEvents();
    w.grab().save(QString::fromStdString((std::filesystem::path(dir) / (name + ".png")).string()));
}

struct Pictures : ChartsFixture {
    bool pinned = false;
    Pictures() {
        DiduzUITest::app();
        pinned = std::filesystem::exists("/usr/share/fonts/truetype/liberation2") &&
                 DiduzCharts::PangoTextMeasurer::pinFonts("/usr/share/fonts/truetype/liberation2");
        table({{"Month", "North", "South"}, {"Jan", "10", "7"}, {"Feb", "14", "9"}, {"Mar", "12", "11"},
               {"Apr", "18", "10"}, {"May", "16", "13"}, {"Jun", "21", "15"}});
        select("B3");
    }
};

}  // namespace

TEST(ChartPictures, ViewerWithTooltip) {
    Pictures f;
    if (!f.pinned) GTEST_SKIP() << "no Liberation fonts";
    const auto chart = ChartInsertion::quickInsert(ChartKind::line, *f.session).value();
    ChartsState::of(*f.session).viewerObjectID.set(chart.id);
    ChartViewerPane pane(*f.session);
    pane.resize(1000, 560);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    pane.whatIfCell().setText("B5");
    QTest::keyClick(&pane.whatIfCell(), Qt::Key_Return);
    ChartCanvasWidget& canvas = pane.canvas();
    // Hover the point of Apr on North, found in the frame's layout.
    const auto frame = canvas.model().frame({double(canvas.width()), double(canvas.height())}, false).value();
    const auto* item = std::get<DiduzCharts::ChartScene>(frame.scene).layout.item(0, 3);
    ASSERT_TRUE(item);
    QTest::mouseMove(&canvas, QPoint(int(item->anchor.x), int(item->anchor.y)));
    QApplication::processEvents();
    EXPECT_EQ(canvas.tooltipText(), "Apr\nNorth: 18\nSouth: 10");  // every series at the category
    shot(pane, "viewer-side-and-what-if");
    QImage image = canvas.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, image.width(),
                                                                   image.height(), static_cast<int>(image.bytesPerLine()));
    auto problem = DiduzUI::checkGolden(surface, std::filesystem::path(ZELK_TEST_FIXTURES) / "viewer-tooltip.png", updating(), 0.01);
    cairo_surface_destroy(surface);
    EXPECT_FALSE(problem) << *problem;
    // A click on the point links its cell: the side panel shows it with "Reveal in sheet" and "Use for what-if".
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(int(item->anchor.x), int(item->anchor.y)));
    EXPECT_EQ(pane.linkedText().text(), "Data!B5 = 18");
    shot(pane, "viewer-linked-cell");
}

TEST(ChartPictures, ViewerOutlinesTheHoveredBarAndSlice) {
    Pictures f;
    struct Case { ChartKind kind; const char* shot; const char* tooltip; bool dark; };
    for (const auto& c : {Case{ChartKind::column, "viewer-bar", "Apr\nNorth: 18\nSouth: 10", false},
                          Case{ChartKind::pie, "viewer-slice", "Apr\nValue: 18\nShare: 19.8%", false},
                          Case{ChartKind::column, "viewer-bar-dark", "Apr\nNorth: 18\nSouth: 10", true}}) {
        const auto chart = ChartInsertion::quickInsert(c.kind, *f.session).value();
        ChartsState::of(*f.session).viewerObjectID.set(chart.id);
        ChartViewerPane pane(*f.session);
        if (c.dark) {
            QPalette dark = pane.palette();
            dark.setColor(QPalette::Window, QColor(0x17, 0x1B, 0x2B));
            pane.canvas().setPalette(dark);
        }
        pane.resize(1000, 560);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        ChartCanvasWidget& canvas = pane.canvas();
        EXPECT_EQ(pane.findChild<QWidget*>("chart-viewer-zoom-in")->isEnabled(), c.kind == ChartKind::column);  // a pie has no axes
        const auto frame = canvas.model().frame({double(canvas.width()), double(canvas.height())}, false).value();
        const auto* item = std::get<DiduzCharts::ChartScene>(frame.scene).layout.item(0, 3);
        ASSERT_TRUE(item);
        // Inside the mark: a bar's middle, or a point of the slice between its anchor and the centre.
        const auto inside = std::visit(
            [&](const auto& shape) -> QPoint {
                using T = std::decay_t<decltype(shape)>;
                if constexpr (std::is_same_v<T, DiduzCharts::ChartHitItem::RectShape>)
                    return QPoint(int(shape.rect.midX()), int(shape.rect.midY()));
                else if constexpr (std::is_same_v<T, DiduzCharts::ChartHitItem::WedgeShape>)
                    return QPoint(int((item->anchor.x + shape.center.x) / 2), int((item->anchor.y + shape.center.y) / 2));
                else return QPoint(int(item->anchor.x), int(item->anchor.y));
            },
            item->shape);
        QTest::mouseMove(&canvas, inside);
        QApplication::processEvents();
        EXPECT_EQ(canvas.tooltipText().toStdString(), c.tooltip);
        shot(canvas, c.shot);
    }
}

TEST(ChartPictures, PickerInspectorTabsAndFigureStudio) {
    Pictures f;
    ChartPickerDialog picker(ChartPickerModel::make(f.session), nullptr);
    picker.show();
    ASSERT_TRUE(f.runUntil([&] { return picker.model().thumbnails().size() == picker.model().all().size(); }, 20));
    QApplication::processEvents();
    shot(picker, "picker");
    {
        // Nothing to chart: the option row disabled over sample cards.
        ChartsFixture text;
        text.table({{"a", "b"}});
        ChartPickerDialog empty(ChartPickerModel::make(text.session), nullptr);
        empty.show();
        ASSERT_TRUE(text.runUntil(
            [&] { return empty.model().thumbnails().size() == empty.model().all().size(); }, 20));
        QApplication::processEvents();
        shot(empty, "picker-nothing-to-chart");
    }
    {
        ChartInspectorPane empty(*f.session);
        empty.resize(340, 640);
        empty.show();
        shot(empty, "inspector-empty");
    }
    const auto a = ChartInsertion::quickInsert(ChartKind::column, *f.session).value();
    ChartInspectorPane inspector(*f.session);
    inspector.resize(340, 640);
    inspector.show();
    const char* names[] = {"inspector-data", "inspector-style", "inspector-axes", "inspector-elements"};
    for (int i = 0; i < 4; ++i) {
        inspector.tabs().setCurrentIndex(i);
        shot(inspector, names[i]);
    }
    // The kind menu open: the families' titles over their kinds, each kind with its picture.
    inspector.tabs().setCurrentIndex(0);
    QComboBox& kind = inspector.tabs().kind();
    kind.setMaxVisibleItems(kind.count());
    kind.showPopup();
    shot(*kind.view()->window(), "inspector-kind-menu");
    kind.hidePopup();
    // The Axes tab of a logarithmic axis with a bad minimum and a format, and the secondary axis offered.
    auto editor = ChartsState::of(*f.session).editor(a.id);
    editor->apply("Axis Scale", [](ChartSpec& s) {
        s.yAxis.scale = DiduzCharts::AxisScale::log10;
        s.yAxis.min = 0;
        s.yAxis.numberFormat = "#,##0.00";
        s.yAxis.labelRotation = -45;
    });
    inspector.resize(340, 1100);
    inspector.tabs().setCurrentIndex(2);
    shot(inspector, "inspector-axes-log");
    inspector.tabs().axes().choose(FeatureCharts::AxisChoice::y2);
    shot(inspector, "inspector-axes-secondary");
    inspector.resize(340, 640);
    f.select("B3");
    const auto b = ChartInsertion::quickInsert(ChartKind::line, *f.session).value();
    FigureStudioPane studio(*f.session);
    studio.resize(1280, 620);
    studio.show();
    ASSERT_TRUE(studio.addPanel(a.id));
    ASSERT_TRUE(studio.addPanel(b.id));
    shot(studio, "figure-studio");
    EXPECT_EQ(studio.panels().count(), 2);
}
