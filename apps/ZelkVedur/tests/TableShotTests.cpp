// Pictures of the table and conditional-format interface in the real window on an X server of its own,
// compared with committed pictures (ZELK_UPDATE_GOLDENS=1 writes them anew): a sheet with every icon set,
// data bars and a colour scale; the Table and Data pane with column profiles; the Sort, Convert to Table
// and filter sheets; the rule editor; the rules pane with a disabled rule; the validation pane on a list
// cell; the empty states of the rules pane and of the automation studio's API Explorer in a window 1,400
// and 2,200 pixels wide. Skipped where Xvfb is missing.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "WindowShotHarness.hpp"
#include "FeatureAudit/Rules/DisabledRules.hpp"

namespace {

namespace fs = std::filesystem;
using namespace DiduzCore;

fs::path scratch() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("zelk-table-shots-" + std::to_string(::getpid()));
        fs::create_directories(d / "config");
        return d;
    }();
    return dir;
}

struct ScratchCleanup : ::testing::Environment {
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(scratch(), ignored);
    }
};
const auto* const cleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

const char* const iconSets[] = {"3Arrows", "3ArrowsGray", "3TrafficLights1", "3Signs", "3Symbols", "3Symbols2", "3Flags",
                                "3Stars", "3Triangles", "4Arrows", "4ArrowsGray", "4TrafficLights", "4Rating", "4RedToBlack",
                                "5Arrows", "5ArrowsGray", "5Rating", "5Quarters", "5Boxes"};

// "Rules": one column per icon set over 1…5, then a data-bar and a colour-scale column; "Data": a block of
// fruit with a list validation on its first column.
fs::path shotWorkbook() {
    static const fs::path file = [] {
        DiduzIO::registerFileFormats();
        DiduzEngine::bootstrap();
        Platform::MainQueue main;
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        auto session = DiduzUI::WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"Rules", "Data"}),
                                                        false, "en_US", services);
        session->perform("Fixture", DiduzUI::MutationOrigin::interface, [&](CalcEngine& e) {
            auto put = [&](std::int64_t sheet, std::int64_t row, std::int64_t col, const std::string& text) {
                e.setInput(sheet, row, col, text, session->parser());
            };
            const std::int64_t n = std::size(iconSets);
            for (std::int64_t c = 0; c < n + 2; ++c)
                for (std::int64_t r = 1; r <= 5; ++r) put(0, r, c, std::to_string(c < n ? r : r * 20 - 30));
            e.editMeta(0, [&](SheetMeta& m) {
                for (std::int64_t c = 0; c < n; ++c) {
                    std::vector<ScalePoint> points;
                    const std::int64_t count = iconSets[c][0] - '0';
                    for (std::int64_t i = 0; i < count; ++i) points.emplace_back("percent", std::to_string(i * 100 / count));
                    m.conditionalFormats.emplace_back(std::vector<RangeRef>{RangeRef(1, c, 5, c)},
                                                      ConditionalRuleKind::iconSet(iconSets[c], points, false), DiffStyle(), c);
                    m.colWidths[c] = 34;
                }
                m.conditionalFormats.emplace_back(std::vector<RangeRef>{RangeRef(1, n, 5, n)},
                                                  ConditionalRuleKind::dataBar(ScalePoint("min"), ScalePoint("max"), RGBA(0x2F6FEBFFu)),
                                                  DiffStyle(), n);
                m.conditionalFormats.emplace_back(
                    std::vector<RangeRef>{RangeRef(1, n + 1, 5, n + 1)},
                    ConditionalRuleKind::colorScale({ScalePoint("min", std::nullopt, RGBA(0xF8696BFFu)),
                                                     ScalePoint("percentile", "50", RGBA(0xFFEB84FFu)),
                                                     ScalePoint("max", std::nullopt, RGBA(0x63BE7BFFu))}),
                    DiffStyle(), n + 1);
            });
            for (std::int64_t c = 0; c < n; ++c) put(0, 0, c, std::string(iconSets[c]).substr(0, 5));
            put(0, 0, n, "Bars");
            put(0, 0, n + 1, "Scale");
            const char* rows[][3] = {{"Item", "Qty", "Price"}, {"pear", "3", "1.5"}, {"apple", "2", "0.5"}, {"pear", "4", "1.5"},
                                     {"fig", "5", "2"},     {"plum", "", "0.75"}, {"apple", "7", "1"}};
            for (std::int64_t r = 0; r < 7; ++r)
                for (std::int64_t c = 0; c < 3; ++c)
                    if (*rows[r][c]) put(1, r, c, rows[r][c]);
            e.editMeta(1, [](SheetMeta& m) {
                m.validations.emplace_back(std::vector<RangeRef>{RangeRef(1, 0, 6, 0)}, DataValidation::Kind::list, "between",
                                           "\"pear,apple,fig,plum\"");
            });
        });
        session->recalculateAndWait(true);
        // One rule switched off on the first sheet, for the rules pane's disabled list.
        FeatureAudit::DisabledRules off;
        off.add(ConditionalFormat({RangeRef(1, 0, 5, 2)}, ConditionalRuleKind::top(2, false, false), DiffStyle(true, {}, {}, {}), 1),
                session->workbook().sheets[0]->id());
        off.save(session->workbook());
        const fs::path out = scratch() / "tables.zelksheet";
        DiduzIO::WorkbookWriter::save(session->workbook(), out, DiduzIO::FileFormat::zelksheet);
        return out;
    }();
    return file;
}

using WindowShots::Shot;

const std::string window = " -ZELKWindowSize 1280x800 -ZELKShotDelay 2.5";

const Shot shots[] = {
    {"tables-icon-sets", "-ZELKDiduz Rules --select A8 -ZELKPane none -ZELKSidebar NO" + window},
    {"tables-table-pane", "-ZELKDiduz Data --select A2 -ZELKPane table" + window},
    {"tables-sort", "-ZELKDiduz Data --select A2 -ZELKAction audit.sort -ZELKShotWindow dialog" + window},
    {"tables-create", "-ZELKDiduz Data --select A2 -ZELKAction audit.table.create -ZELKShotWindow dialog" + window},
    {"tables-filter", "-ZELKDiduz Data --select A2 -ZELKAction audit.filter -ZELKShotWindow dialog" + window},
    {"tables-rule-editor", "-ZELKDiduz Rules --select T2:T6 -ZELKAction audit.cf.new -ZELKShotWindow dialog" + window},
    {"tables-rules-pane", "-ZELKDiduz Rules --select A2 -ZELKPane rules" + window},
    {"tables-validation", "-ZELKDiduz Data --select A3 -ZELKPane validation" + window},
    // Empty states: their texts whole at either width.
    {"tables-rules-empty-1400", "-ZELKDiduz Data --select A2 -ZELKPane rules -ZELKWindowSize 1400x800 -ZELKShotDelay 2.5"},
    {"tables-rules-empty-2200", "-ZELKDiduz Data --select A2 -ZELKPane rules -ZELKWindowSize 2200x900 -ZELKShotDelay 2.5",
     "2400x1200x24"},
    {"automation-explorer-empty-1400", "-ZELKDiduz Data -ZELKStudioTab explorer -ZELKWindowSize 1400x800 -ZELKShotDelay 3"},
    {"automation-explorer-empty-2200", "-ZELKDiduz Data -ZELKStudioTab explorer -ZELKWindowSize 2200x900 -ZELKShotDelay 3",
     "2400x1200x24"},
};

class TableShot : public ::testing::TestWithParam<Shot> {};

TEST_P(TableShot, MatchesTheCommittedPicture) {
    if (!WindowShots::haveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    WindowShots::expectMatchesCommitted(GetParam(), shotWorkbook(), scratch());
}

INSTANTIATE_TEST_SUITE_P(Tables, TableShot, ::testing::ValuesIn(shots), WindowShots::testName);

}  // namespace
