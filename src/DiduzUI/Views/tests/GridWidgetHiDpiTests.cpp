// The grid on a screen with two device pixels to each widget pixel (the offscreen platform scaled by 2).
// A program of its own: the scale must be set before the application object exists.

#include <cmath>

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Views/GridWidget.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"

using namespace DiduzUI;
using namespace DiduzCore;

namespace {

QApplication& scaledApp() {
    static const bool scaled = [] {
        qputenv("QT_SCALE_FACTOR", "2");
        return true;
    }();
    (void)scaled;
    return DiduzUITest::app();
}

// Dark pixels of a row band of the image: text and grid lines.
int inkIn(const QImage& image, int top, int bottom) {
    int ink = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x) ink += qGray(image.pixel(x, y)) < 128;
    return ink;
}

TEST(GridWidgetHiDpiTest, DrawsAtDevicePixelsAndScrollsTheSameAsARepaint) {
    scaledApp();
    Platform::MainQueue main;
    Workspace workspace;
    SessionServices services;
    services.mainQueue = &main;
    services.workspace = &workspace;
    workspace.displayProvider = std::make_shared<FormatDisplayProvider>(DiduzFormat::FormatLocale::enUS());
    auto session = WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"Sheet1"}), false, "en_US", services);
    for (int r = 0; r < 40; ++r)
        session->perform("Typing", MutationOrigin::interface,
                         [&](CalcEngine& e) { e.setInput(0, r, 1, std::to_string(r * 1111), session->parser()); });
    GridWidget widget(session);
    widget.resize(480, 300);
    widget.show();
    QApplication::processEvents();
    widget.repaint();
    ASSERT_EQ(widget.pixelRatio(), 2);
    const QImage& image = widget.backing();
    ASSERT_EQ(image.size(), QSize(960, 600));
    // The text is drawn at the device's resolution: it fills the image, not its top-left quarter.
    EXPECT_GT(inkIn(image, 300, 600), 0);

    GridModel& model = widget.model();
    model.wheelLines = 1;
    model.scrollWheel(0, -1, false, false, false);
    widget.repaint();
    const QImage partial = widget.backing().copy();
    model.setSize(model.width(), model.height());  // forces a full repaint
    widget.repaint();
    const QImage full = widget.backing();
    int differing = 0;
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x) differing += partial.pixel(x, y) != full.pixel(x, y);
    EXPECT_LT(differing, 960 * 600 / 500);
}

}  // namespace
