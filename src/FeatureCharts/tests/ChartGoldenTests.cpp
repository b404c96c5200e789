// The grid with a column, a line, a scatter and a pie chart, painted with pinned fonts and compared with
// the committed picture. ZELK_UPDATE_GOLDENS=1 writes it again after a deliberate change.

#include <cstdlib>
#include <filesystem>

#include <cairo.h>
#include <gtest/gtest.h>

#include "DiduzCharts/Canvas/PangoTextMeasurer.hpp"
#include "DiduzUI/Grid/GoldenImage.hpp"
#include "DiduzUI/Grid/GridRenderer.hpp"
#include "DiduzUI/Grid/tests/GridTestSupport.hpp"
#include "FeatureCharts/Core/ChartBuilder.hpp"
#include "FeatureCharts/Core/ChartEditor.hpp"
#include "FeatureCharts/Core/ChartsFeature.hpp"

using namespace FeatureCharts;
using DiduzCharts::ChartKind;

namespace {

bool updating() {
    const char* v = std::getenv("ZELK_UPDATE_GOLDENS");
    return v && *v && std::string(v) != "0";
}

const char* const fonts = "/usr/share/fonts/truetype/liberation2";

}  // namespace

TEST(ChartGolden, FourChartsOnTheGrid) {
    if (!std::filesystem::exists(fonts) || !DiduzCharts::PangoTextMeasurer::pinFonts(fonts)) GTEST_SKIP() << "no Liberation fonts";
    DiduzUITest::GridFixture f(1100, 640);
    ChartsFeature::registerAll(f.workspace, {});
    const char* rows[][3] = {{"Month", "North", "South"}, {"Jan", "10", "7"}, {"Feb", "14", "9"},  {"Mar", "12", "11"},
                             {"Apr", "18", "10"},         {"May", "16", "13"}, {"Jun", "21", "15"}};
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 3; ++c) f.put(std::string(1, char('A' + c)) + std::to_string(r + 1), rows[r][c]);
    struct Placed {
        ChartKind kind;
        double x, y;
    };
    for (const Placed& p : {Placed{ChartKind::column, 260, 10}, Placed{ChartKind::line, 680, 10},
                            Placed{ChartKind::scatter, 260, 320}, Placed{ChartKind::pie, 680, 320}}) {
        f.session->select(DiduzCore::RangeRef(0, 0, 6, 2), DiduzCore::CellRef{0, 0});
        auto o = ChartInsertion::insert(ChartBuilder::spec(p.kind, *ChartBuilder::detect(ChartInsertion::selectionArea(*f.session),
                                                                                          f.session->workbook())),
                                        *f.session, std::pair{400.0, 290.0});
        ASSERT_TRUE(o);
        o->x = p.x, o->y = p.y;
        f.session->updateObject(*o, "Move Object");
    }
    f.session->selectedObjectID.set(std::nullopt);
    // Each insertion brought its chart into view; the picture is of the grid's top left, where they were moved.
    f.grid->setScroll(0, 0);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1100, 640);
    cairo_t* cr = cairo_create(image);
    DiduzUI::GridRenderer renderer(*f.grid);
    renderer.render(cr, DiduzUI::Rect{0, 0, 1100, 640});
    cairo_destroy(cr);
    auto problem = DiduzUI::checkGolden(image, std::filesystem::path(ZELK_TEST_FIXTURES) / "grid-four-charts.png", updating());
    cairo_surface_destroy(image);
    EXPECT_FALSE(problem) << *problem;
}
