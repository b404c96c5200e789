/*
 * Exercises NS::sanitize, which repairs a SheetMeta in place and returns how many repairs it made.
 * Tests plant bad values beside values that sit on a limit, then check both the returned count and
 * what remains. The second argument is the number of styles, so with 4 styles index 3 is kept and
 * 4 is dropped. Expected counts are written as sums so that a failing total can be traced back to
 * its fields.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DiduzIO/Native/SheetMetaFile.hpp"
#include "DiduzIO/Native/SheetMetaSanitizer.hpp"
#include "DiduzIO/Native/NativeSchema.hpp"

using namespace DiduzCore;
namespace NS = DiduzIO::NativeSchema;

namespace {
// Encoding through SheetMetaFile lets two layouts be compared over what gets written, without
// listing fields.
std::string text(const SheetMeta& m) {
    return NS::encoder().encode(NS::SheetMetaFile(m).toJSON());
}
constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(NativeSanitize, SizesAndDefaults) {
    SheetMeta m;
    // Three entries go: -1 is negative, column 20000 lies past the last index 16383, and 10001
    // exceeds the 10000 that is still accepted. Zero stays, and -0.0 must not be taken for a
    // negative.
    m.colWidths = {{0, 64}, {3, -1}, {20000, 50}, {5, 10001}, {6, 0}, {7, -0.0}};
    m.rowHeights = {{1048576, 20}, {2, nan_}};
    m.defaultColWidth = 0;
    m.defaultRowHeight = INFINITY;
    EXPECT_EQ(NS::sanitize(m, 1), 3 + 2 + 2);
    EXPECT_EQ(m.colWidths, (std::map<std::int64_t, double>{{0, 64}, {6, 0}, {7, -0.0}}));
    EXPECT_TRUE(m.rowHeights.empty());
    EXPECT_EQ(m.defaultColWidth, 80);
    EXPECT_EQ(m.defaultRowHeight, 20);
}

TEST(NativeSanitize, IndexesOutlinesStylesMergesAndPanes) {
    SheetMeta m;
    // Both 16384 and 40000 leave the set, yet the expected total has a single 1 for them: the trim
    // counts once, not per index.
    m.hiddenCols = IndexSet{2, 16383, 16384, 40000};
    m.collapsedCols = IndexSet{1};
    // Level 7 is kept, while 8 and 0 are both dropped.
    m.rowOutline = {{1, 8}, {2, 0}, {3, 7}};
    m.colOutline = {{16384, 1}};
    m.colStyles = {{1, 3}, {2, 4}, {3, -1}};
    m.rowStyles = {{0, 0}};
    // The first merge ends above its start and is dropped; the second is the last cell of the grid
    // and stays.
    m.merges = {RangeRef::raw(5, 0, 3, 0), RangeRef(1048575, 16383, 1048575, 16383)};
    m.frozenRows = -1;
    m.frozenCols = 16384;
    EXPECT_EQ(NS::sanitize(m, 4), 1 + 2 + 1 + 2 + 1 + 1 + 1);
    EXPECT_EQ(m.hiddenCols, (IndexSet{2, 16383}));
    EXPECT_EQ(m.rowOutline.size(), 1u);
    EXPECT_TRUE(m.colOutline.empty());
    EXPECT_EQ(m.colStyles, (std::map<std::int64_t, std::int32_t>{{1, 3}}));
    EXPECT_EQ(m.merges.size(), 1u);
    EXPECT_EQ(m.frozenRows, 0);
    EXPECT_EQ(m.frozenCols, 0);
}

TEST(NativeSanitize, RangedRecordsNotesAndObjects) {
    SheetMeta m;
    RangeRef good(0, 0, 3, 0), inverted = RangeRef::raw(3, 0, 0, 0);
    // An inverted range is removed and counted, and a record left without ranges is then counted
    // as well. The second format therefore adds 2, and the third, empty from the start, adds 1.
    m.conditionalFormats = {
        ConditionalFormat({good, inverted}, ConditionalRuleKind::duplicates(false), {}, 1),
        ConditionalFormat({inverted}, ConditionalRuleKind::duplicates(false), {}, 2),
        ConditionalFormat({}, ConditionalRuleKind::duplicates(false), {}, 3)};
    m.validations = {DataValidation({inverted}, DataValidation::Kind::any)};
    m.tables = {TableDef(1, "T", RangeRef::raw(0, 0, 1048576, 1), {}), TableDef(2, "U", good, {})};
    m.comments[CellRef{-1, 0}] = CellComment("a", "x");
    m.comments[CellRef{0, 0}] = CellComment("a", "y");
    m.hyperlinks[CellRef{0, 16384}] = Hyperlink("#A1");
    m.autoFilter = RangeRef::raw(0, -1, 2, 2);
    // A NaN width drops the object, but -5 is a number and is kept as stored.
    m.objects = {SheetObject(Platform::Uuid::random(), "chart", "a", 0, 0, nan_, 10, {}),
                 SheetObject(Platform::Uuid::random(), "chart", "b", 0, 0, -5, 10, {})};
    // conditional formats: 1 range + (1 range + 1 format) + 1 format; validations: 1 + 1; tables 1;
    // notes 2; autofilter 1; objects 1.
    EXPECT_EQ(NS::sanitize(m, 1), 4 + 2 + 1 + 2 + 1 + 1);
    ASSERT_EQ(m.conditionalFormats.size(), 1u);
    EXPECT_EQ(m.conditionalFormats[0].ranges, std::vector<RangeRef>{good});
    EXPECT_TRUE(m.validations.empty());
    EXPECT_EQ(m.tables.size(), 1u);
    EXPECT_EQ(m.comments.size(), 1u);
    EXPECT_TRUE(m.hyperlinks.empty());
    EXPECT_FALSE(m.autoFilter);
    ASSERT_EQ(m.objects.size(), 1u);
    EXPECT_EQ(m.objects[0].width, -5);
}

TEST(NativeSanitize, PrintSettings) {
    SheetMeta m;
    // Being a reference into m, p shows the repaired values after sanitize runs.
    PrintSettings& p = m.print;
    // With the 0 added below, the list holds 1501 breaks. The 0 is one repair; cutting the other
    // 1500 down to 1026 is one more, not 474.
    for (std::int64_t r = 1; r <= 1500; ++r) p.rowBreaks.push_back(r);
    p.rowBreaks.push_back(0);
    p.colBreaks = {16384, 3};
    // Lengths and a scale printing would not use as they are stay as stored; only a length that is no
    // number is reset.
    p.marginTop = 20000;
    p.marginLeft = -10;
    p.marginBottom = nan_;
    p.paperWidthPt = 0;
    p.scalePercent = 5;
    p.fitToWidth = 40000;
    p.fitToHeight = 0;
    p.printArea = RangeRef::raw(0, 0, 1048576, 0);
    p.repeatRows = IndexRange(-1, 2);
    p.repeatCols = IndexRange(0, 16383);
    // breaks: 1 + 1 removed, 1 cut; margin 1; fit 1; print area 1; repeat rows 1.
    EXPECT_EQ(NS::sanitize(m, 1), 3 + 1 + 1 + 1 + 1);
    EXPECT_EQ(p.rowBreaks.size(), 1026u);
    EXPECT_EQ(p.rowBreaks.front(), 1);
    EXPECT_EQ(p.colBreaks, std::vector<std::int64_t>{3});
    EXPECT_EQ(p.marginTop, 20000);
    EXPECT_EQ(p.marginLeft, -10);
    EXPECT_EQ(p.marginBottom, 54);
    EXPECT_EQ(p.paperWidthPt, 0);
    EXPECT_EQ(p.paperHeightPt, 792);
    EXPECT_EQ(p.scalePercent, 5);
    EXPECT_FALSE(p.fitToWidth);
    EXPECT_EQ(p.fitToHeight, 0);
    EXPECT_FALSE(p.printArea);
    EXPECT_FALSE(p.repeatRows);
    EXPECT_TRUE(p.repeatCols);
}

TEST(NativeSanitize, Zoom) {
    // Finite zooms are clamped to 0.1 through 4, but non-finite ones become 1, so -INFINITY does
    // not end up at 0.1. Values equal to a limit count as no repair.
    struct Case {
        double zoom, after;
        std::int64_t count;
    } cases[] = {{0.05, 0.1, 1}, {9, 4, 1}, {nan_, 1, 1}, {-INFINITY, 1, 1},
                 {0.1, 0.1, 0},  {4, 4, 0}, {1.5, 1.5, 0}};
    for (const auto& c : cases) {
        SheetMeta m;
        m.zoom = c.zoom;
        EXPECT_EQ(NS::sanitize(m, 1), c.count) << c.zoom;
        EXPECT_EQ(m.zoom, c.after);
    }
}

// Uses the highest accepted values, such as column 16383, outline level 7 and style 2 of 3, so a
// limit that is off by one shows up as a count or a changed text.
TEST(NativeSanitize, ValidLayoutIsUnchanged) {
    SheetMeta m;
    m.colWidths = {{16383, 10000}};
    m.hiddenCols = IndexSet{16383};
    m.rowOutline = {{1048575, 7}};
    m.colStyles = {{0, 2}};
    m.print.fitToWidth = 32767;
    m.print.rowBreaks = {1048575};
    std::string before = text(m);
    EXPECT_EQ(NS::sanitize(m, 3), 0);
    EXPECT_EQ(text(m), before);
}
