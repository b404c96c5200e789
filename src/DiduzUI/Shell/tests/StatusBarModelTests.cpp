/*
 * Pins the status bar's pure functions by feeding them small tables of values and comparing exact
 * results. Two tests need a live session, for the mode and for copying; the rest pass plain
 * numbers, summaries and a display provider. EchoDisplay gives back the format code itself, which
 * separates the choice of code from the formatting, while FormatDisplayProvider runs the real
 * formatting for the digit limits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DiduzFormat/FormatLocale.hpp"
#include "DiduzUI/Session/Providers.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Shell/StatusBarModel.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
namespace SB = DiduzUI::StatusBarModel;

namespace {

// Returns the code it was asked for, so the choice of code shows; "1234567." keeps a trailing point.
struct EchoDisplay final : CellDisplayProvider {
    CellDisplay display(const Value& v, std::string_view format, std::optional<int>, bool) const override {
        if (v.asNumber() == 1234567) return {"1,234,567.", std::nullopt};
        return {std::string(format), std::nullopt};
    }
    bool isDateTime(std::string_view) const override { return false; }
};

TEST(StatusBarModel, ModesAndPercentages) {
    Platform::MainQueue main;
    Workspace workspace;
    SessionServices services;
    services.mainQueue = &main;
    services.workspace = &workspace;
    auto s = WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"S"}), true, "en_US", services);
    EXPECT_EQ(SB::mode(*s).title, "Ready");
    EXPECT_EQ(SB::mode(*s).symbol, "checkmark");
    // The states are piled up without clearing the earlier ones, so the order of precedence shows:
    // pointing wins over editing, and calculating wins over both.
    s->beginEdit(std::string("=1+"), false, false);
    EXPECT_EQ(SB::mode(*s).title, "Edit");
    s->pointing = WorkbookSession::TextRange{3, 3};
    EXPECT_EQ(SB::mode(*s).kind, SB::Mode::Kind::pointing);
    EXPECT_EQ(SB::mode(*s).accessibilityLabel, "Mode: pointing at cells");
    s->isCalculating.set(true);
    s->calcProgress.set(0.374);
    EXPECT_EQ(SB::mode(*s).title, "Calculating… 37%");
    // Halves round up, 12.5 to 13; NaN reads as 0, and 7, which would be 700%, is held at 100.
    EXPECT_EQ(SB::percent(0.125), 13);
    EXPECT_EQ(SB::percent(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(SB::percent(7), 100);
}

TEST(StatusBarModel, FiguresFormatsAndFitting) {
    EchoDisplay d;
    using F = SB::Figure;
    // A single cell gives no figures. With 1 in the second field Count stands alone with rank 0;
    // with 2 there, five figures appear and Count is third with rank 1. Count is written without
    // grouping, "12345".
    EXPECT_TRUE(SB::figures(SelectionSummary{1, 1, 5, 5, 5}, d).empty());
    EXPECT_EQ(SB::figures(SelectionSummary{2, 1, 1, 1, 1}, d), (std::vector<F>{{"Count", "2", 0}}));
    const auto all = SB::figures(SelectionSummary{12345, 2, 3, 1, 2}, d);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[2], (F{"Count", "12345", 1}));
    // Very large and very small magnitudes switch to scientific, whatever the sign. Zero is kept
    // on the plain code, and 0.0001 is still plain where 0.00001 is not.
    struct Case {
        double v;
        const char* code;
    } codes[] = {{2.5e12, "0.00E+00"}, {-3e12, "0.00E+00"}, {0.00001, "0.00E+00"}, {0, "#,##0.######"},
                 {0.0001, "#,##0.######"}};
    for (const auto& c : codes) EXPECT_EQ(SB::formatCode(c.v), c.code) << c.v;
    // The echo hands back "1,234,567." for this value, so the expected text proves that format
    // drops the bare point.
    EXPECT_EQ(SB::format(1234567, d), "1,234,567");
    // At 100 per figure, 500 holds five exactly, 350 holds three and 150 one. A width of 10 still
    // leaves one, so the row does not become empty.
    auto width = [](const std::vector<F>& row) { return 100.0 * static_cast<double>(row.size()); };
    EXPECT_EQ(SB::fitting(all, 500, width).size(), 5u);
    EXPECT_EQ(SB::fitting(all, 350, width).size(), 3u);
    EXPECT_EQ(SB::fitting(all, 150, width).size(), 1u);
    EXPECT_EQ(SB::fitting(all, 10, width).size(), 1u);
    EXPECT_EQ(SB::accessibilityValue({{"Sum", "3", 0}, {"Count", "2", 1}}), "Sum 3, Count 2");
}

// A sum carries the binary noise of its additions; the bar shows 15 significant digits at most.
TEST(StatusBarModel, FiguresShowFifteenSignificantDigitsAtMost) {
    const FormatDisplayProvider d(DiduzFormat::FormatLocale::enUS());
    // 0.1 + 0.2 is stored as 0.30000000000000004 and must read 0.3. The code's six decimals cut
    // further: 1/3 stops at 0.333333, and -1234.567890… loses its last zero.
    const struct {
        double value;
        const char* shown;
    } cases[] = {{std::nextafter(std::nextafter(244079806.72, 1e300), 1e300), "244,079,806.72"},
                 {0.1 + 0.2, "0.3"},
                 {-1234.5678901234567, "-1,234.56789"},
                 {123456789012.5, "123,456,789,012.5"},
                 {1.0 / 3, "0.333333"}};
    for (const auto& c : cases) EXPECT_EQ(SB::format(c.value, d), c.shown) << c.value;
}

TEST(StatusBarModel, CopyAndZoomSteps) {
    Platform::MainQueue main;
    Workspace workspace;
    SessionServices services;
    services.mainQueue = &main;
    services.workspace = &workspace;
    auto s = WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"S"}), true, "en_US", services);
    SB::copy(*s, "1.5");
    EXPECT_EQ(s->pasteboard().readString(), "1.5");
    EXPECT_EQ(s->statusMessage.get(), "Copied 1.5");
    // A zoom of 0.997 steps like 1.0, to 1.1 or 0.9. Step 0 brings 1.05 back to 1.0, and no value
    // means there is no step to take. The doubles are compared exactly.
    struct Case {
        double zoom;
        int step;
        std::optional<double> to;
    } steps[] = {{1.0, 1, 1.1}, {1.0, -1, 0.9}, {0.997, 1, 1.1}, {0.997, -1, 0.9}, {3.0, 1, std::nullopt},
                 {0.5, -1, std::nullopt}, {1.05, 0, 1.0}, {std::numeric_limits<double>::infinity(), 1, std::nullopt}};
    for (const auto& c : steps) EXPECT_EQ(SB::zoomStep(c.zoom, c.step), c.to) << c.zoom << " " << c.step;
    // The limits here are wider than the steps: zooming in is still possible at 3.0, although
    // zoomStep has nothing above it.
    EXPECT_TRUE(SB::canZoomIn(3.0));
    EXPECT_FALSE(SB::canZoomIn(4.0));
    EXPECT_FALSE(SB::canZoomOut(0.25));
    EXPECT_EQ(SB::zoomPercent(0.997), 100);
}

}  // namespace
