/*
 * Checks how style objects in JSON become changes to a cell style, and how formatting and clearing
 * act on sheets. The first tests call the patch builder and the style writer directly; the later
 * ones run commands on a Standard and read styles, widths and the trace back from the workbook.
 * Errors are expected while a patch is built, before it touches a style, so a refused command
 * leaves the sheet as it was. Several tests depend on the order of their steps, since protection,
 * undo and saving act on what earlier steps left behind.
 */
#include <gtest/gtest.h>

#include "DiduzCommands/Commands/RangeCommands.hpp"
#include "StandardFixture.hpp"
#include "TestSupport/TempDir.hpp"

using namespace StandardFixture;
using DiduzCore::CellStyle;
using DiduzCore::RGBA;
using DiduzCore::Value;
using Code = DiduzCommandError::Code;
namespace RC = DiduzCommands::RangeCommands;

namespace {

// Builds the patch from JSON and applies it to a copy of the given style, so the caller's style
// stays as it was and a test can compare the two.
CellStyle patched(std::string_view style, CellStyle s = {}) {
    RC::stylePatch(json(style), "$.style")(s);
    return s;
}

// Looks up the style number in force at a cell and then the style behind it, so a column's
// formatting shows even where the cell itself is empty. The sheet is a zero-based index, and the
// address must be valid because the parse result is used unchecked. The lambda returns a copy,
// which outlives the read.
CellStyle styleAt(Standard& s, const std::string& a1, std::int64_t sheet = 0) {
    const auto c = *DiduzCore::CellRef::fromA1(a1);
    return s.book->read([&](const WorkbookAccess& a) {
        return a.workbook.styles[a.workbook.sheets[sheet]->styleID(c.row, c.col)];
    });
}

}  // namespace

TEST(StyleObjects, PatchesChangeOnlyWhatTheyGive) {
    CellStyle bold = patched(R"({"bold": true})");
    CellStyle want;
    want.bold = true;
    EXPECT_EQ(bold, want);
    CellStyle font;
    font.fontName = "Arial";
    font.fontSize = 14;
    // Null resets a member to its default, whereas leaving the member out, as the next check does,
    // keeps the present value.
    EXPECT_EQ(patched(R"({"fontName": null, "fontSize": null})", font), CellStyle());
    EXPECT_EQ(patched(R"({"italic": true})", font).fontName, "Arial");
    EXPECT_EQ(patched(R"({"textColor": "#ff0000"})").textColor, RGBA(255, 0, 0, 255));
    // Eight digits carry the opacity first: 80FF0000 is red 255, green 0, blue 0 with alpha 0x80.
    // Six digits mean fully opaque.
    EXPECT_EQ(patched(R"({"fill": "80FF0000"})").fill, RGBA(255, 0, 0, 0x80));
    CellStyle filled;
    filled.fill = RGBA::black;
    // The fill is optional, and null removes it rather than setting some default colour.
    EXPECT_FALSE(patched(R"({"fill": null})", filled).fill);
    EXPECT_EQ(patched("{}", filled), filled);
}

TEST(StyleObjects, Borders) {
    using DiduzCore::BorderStyle;
    // "all" sets the four sides first and a named side then overrides it, so null removes the left
    // edge while the top stays thin. A colour that is not given is black.
    const CellStyle a = patched(R"({"borders": {"all": {"style": "thin"}, "left": null}})");
    EXPECT_FALSE(a.borders.left);
    EXPECT_EQ(a.borders.top, (DiduzCore::BorderEdge{BorderStyle::thin, RGBA::black}));
    // A named side replaces the whole edge and inherits nothing from "all": the top becomes double
    // and black, not double and blue.
    const CellStyle b = patched(R"({"borders": {"all": {"style": "medium", "color": "0000FF"}, "top": {"style": "double"}}})");
    EXPECT_EQ(b.borders.left, (DiduzCore::BorderEdge{BorderStyle::medium, RGBA::hex(0x0000FF)}));
    EXPECT_EQ(b.borders.top, (DiduzCore::BorderEdge{BorderStyle::double_, RGBA::black}));
    // The style "none" removes edges that are already there, which is why this patch is applied
    // over b.
    EXPECT_TRUE(patched(R"({"borders": {"all": {"style": "none"}}})", b).borders.isEmpty());
    // An edge object without members still means an edge, thin and black. An empty "borders"
    // object names no side and so changes nothing.
    EXPECT_EQ(patched(R"({"borders": {"top": {}}})").borders.top, (DiduzCore::BorderEdge{BorderStyle::thin, RGBA::black}));
    EXPECT_EQ(patched(R"({"borders": {}})", b), b);
}

TEST(StyleObjects, BadColoursFailWhileThePatchIsBuilt) {
    // In the second case two colours are bad and the text colour is the one reported. In the third
    // the colour is checked even though the style "none" would leave no edge to draw it on.
    const struct {
        const char* style;
        const char* path;
    } cases[] = {
        {R"({"fill": "#12345"})", "$.style.fill"},
        {R"({"textColor": "GG0000", "fill": "nope"})", "$.style.textColor"},
        {R"({"borders": {"left": {"style": "none", "color": "xyz123"}}})", "$.style.borders.left.color"},
    };
    for (const auto& c : cases) {
        try {
            // The returned patch is not applied to a style, so the error has to come from building
            // it. That lets a command reject bad input before it changes a cell.
            RC::stylePatch(json(c.style), "$.style");
            ADD_FAILURE() << c.style;
        } catch (const DiduzCommandError& e) {
            EXPECT_EQ(e.code(), Code::invalidInput);
            EXPECT_EQ(e.details().value()["path"], JSONValue(c.path));
            EXPECT_NE(e.message().find("is not a colour (use RRGGBB)"), std::string::npos);
        }
    }
}

TEST(StyleObjects, WrittenFormsAndRoundTrip) {
    // Members are written when they differ from the default, so a default style gives an empty
    // object. Cells are locked by default, which is why the unlocked one below needs a member.
    EXPECT_EQ(RC::styleJSON(CellStyle()), JSONValue::object());
    CellStyle unlocked;
    unlocked.locked = false;
    EXPECT_EQ(RC::styleJSON(unlocked), json(R"({"locked": false})"));
    CellStyle s;
    s.bold = true;
    s.textColor = RGBA(255, 0, 0, 0x80);
    s.borders.left = DiduzCore::BorderEdge{DiduzCore::BorderStyle::thick, RGBA::hex(0x00FF00)};
    s.numberFormat = "0.00";
    s.rotation = -45;
    s.hAlign = DiduzCore::HAlign::center;
    const JSONValue written = RC::styleJSON(s);
    // The written colour has no alpha: the half-transparent red set above comes out as plain
    // FF0000.
    EXPECT_EQ(written["textColor"], JSONValue("FF0000"));
    EXPECT_EQ(written["borders"], json(R"({"left": {"style": "thick", "color": "00FF00"}})"));
    // Opacity does not survive being written, so the colour must be opaque here or the round trip
    // would not compare equal.
    s.textColor = RGBA(255, 0, 0, 255);
    EXPECT_EQ(patched(RC::styleJSON(s).text()), s);
}

TEST(RangeClearFormat, ClearModes) {
    Standard s;
    s.run("range.write", json(R"({"range": "A1", "values": [[1, 2]]})"));
    s.run("range.format", json(R"({"range": "A1:B1", "style": {"bold": true}})"));
    // Without "what" just the contents are cleared, so the value goes and the bold stays. With
    // "formats", further down, it is the other way round.
    const JSONValue out = s.run("range.clear", json(R"({"range": "A1:B2"})"));
    EXPECT_EQ(out["range"], JSONValue("Sheet1!A1:B2"));
    EXPECT_EQ(s.value("A1"), Value::blank());
    EXPECT_TRUE(styleAt(s, "A1").bold);
    s.run("range.write", json(R"({"range": "A1", "values": [[1]]})"));
    s.run("range.clear", json(R"({"range": "A1:B2", "what": "formats"})"));
    EXPECT_EQ(s.value("A1"), Value::num(1));
    EXPECT_FALSE(styleAt(s, "A1").bold);
    // Row 900 holds no cell, so the italic seen there comes from the column's own style, and
    // clearing the column's formats has to remove that too.
    s.run("range.format", json(R"({"range": "A:A", "style": {"italic": true}})"));
    EXPECT_TRUE(styleAt(s, "A900").italic);
    s.run("range.clear", json(R"({"range": "A:A", "what": "formats"})"));
    EXPECT_FALSE(styleAt(s, "A900").italic);
    // A single cell is reported without a colon, even when there was nothing in it to clear.
    EXPECT_EQ(s.run("range.clear", json(R"({"range": "Z9"})"))["range"], JSONValue("Sheet1!Z9"));
}

// Clearing what a range does not hold succeeds with the range and records no step.
TEST(RangeClearFormat, ClearingNothingChangesNothing) {
    Standard s;
    s.run("range.write", json(R"({"range": "A1", "values": [[1]]})"));
    s.run("range.format", json(R"({"range": "B1", "style": {"bold": true}})"));
    // A1 has a value but no formatting and B1 has formatting but no value, so the last two cases
    // ask for exactly what the cell lacks. The others hit empty areas, bounded or made of whole
    // columns and rows.
    const struct {
        const char* range;
        const char* what;
    } cases[] = {{"Z50:Z60", "contents"}, {"Z50:Z60", "formats"}, {"Z50:Z60", "all"}, {"Z:Z", "formats"},
                 {"Z:Z", "all"},          {"50:60", "all"},       {"A1", "formats"},  {"B1", "contents"}};
    for (const auto& c : cases) {
        const Trace before = s.trace();
        const JSONValue out = s.run(
            "range.clear", JSONValue::object({{"range", JSONValue(c.range)}, {"what", JSONValue(c.what)}}));
        EXPECT_EQ(out["range"], JSONValue(std::string("Sheet1!") + c.range)) << c.range << " " << c.what;
        EXPECT_EQ(s.trace(), before) << c.range << " " << c.what;
    }
    // The cases must not have removed the kind of content they did not ask about.
    EXPECT_EQ(s.value("A1"), Value::num(1));
    EXPECT_TRUE(styleAt(s, "B1").bold);
}

TEST(RangeClearFormat, WidthsHeightsAndTheirBounds) {
    Standard s;
    // Reads a fresh copy on each call, so the checks see the state after the latest command.
    auto meta = [&] { return s.book->read([](const WorkbookAccess& a) { return a.workbook.sheets[0]->meta(); }); };
    s.run("range.format", json(R"({"range": "B2:C3", "columnWidth": 120, "rowHeight": 30})"));
    // The maps use zero-based keys: columns B and C are 1 and 2, and so are rows 2 and 3.
    EXPECT_EQ(meta().colWidths, (std::map<std::int64_t, double>{{1, 120}, {2, 120}}));
    EXPECT_EQ(meta().rowHeights, (std::map<std::int64_t, double>{{1, 30}, {2, 30}}));
    s.run("range.format", json(R"({"range": "A:C", "columnWidth": 50})"));
    // Zero is a valid width and is stored as an entry, not treated as a request to drop the
    // column's width.
    s.run("range.format", json(R"({"range": "A1", "columnWidth": 0})"));
    EXPECT_EQ(meta().colWidths.at(0), 0);
    const Trace before = s.trace();
    // Whole columns have no row limit that a height could be applied to. The style in the same
    // input is valid, yet it must not be applied either: the command succeeds or fails as a whole.
    const auto rows = s.error("range.format", json(R"({"range": "A:C", "style": {"bold": true}, "rowHeight": 20})"));
    EXPECT_EQ(rows.message(), "\u201CA:C\u201D is not a valid range: rowHeight needs a bounded row range");
    EXPECT_FALSE(styleAt(s, "B5").bold);
    EXPECT_EQ(s.trace(), before);
    EXPECT_EQ(s.error("range.format", json(R"({"range": "2:5", "columnWidth": 50})")).message(),
              "\u201C2:5\u201D is not a valid range: columnWidth needs a bounded column range");
    EXPECT_EQ(s.error("range.format", json(R"({"range": "A1"})")).message(),
              "$: give \u201Cstyle\u201D, \u201CcolumnWidth\u201D or \u201CrowHeight\u201D");
    // A null counts as not given, so inputs made up of nulls get the same error as the one above
    // that names no change at all.
    for (const char* nothing :
         {R"({"range": "A1", "style": null})",
          R"({"range": "A1", "style": null, "columnWidth": null, "rowHeight": null})"}) {
        const auto e = s.error("range.format", json(nothing));
        EXPECT_EQ(e.code(), Code::invalidInput) << nothing;
        EXPECT_EQ(e.message(), "$: give \u201Cstyle\u201D, \u201CcolumnWidth\u201D or \u201CrowHeight\u201D")
            << nothing;
        EXPECT_EQ(e.details().value()["path"], JSONValue("$")) << nothing;
    }
    s.run("range.format",
          json(R"({"range": "B2", "style": null, "columnWidth": 80})"));  // a null beside a value
    EXPECT_EQ(s.error("range.format", json(R"({"range": "A1", "style": {"fill": "#12345"}})")).details().value()["path"],
              JSONValue("$.style.fill"));
    // An empty style object, unlike null, counts as given. It changes nothing but succeeds.
    EXPECT_EQ(s.run("range.format", json(R"({"range": "A1", "style": {}})"))["range"], JSONValue("Sheet1!A1"));
}

// A bounded range is styled cell by cell with an undo record per position, so one almost the size of the
// sheet would exhaust memory; it is refused, while whole columns change their column styles.
TEST(RangeClearFormat, HugeBoundedRangesAreRefused) {
    Standard s;
    const Trace before = s.trace();
    // The range stops one column and one row short of the full sheet, so it does not count as
    // whole columns or rows. It covers about 17 billion cells against a limit of 200000.
    const auto e = s.error("range.format", json(R"({"range": "A1:XFC1048575", "style": {"bold": true}})"));
    EXPECT_EQ(e.code(), Code::limitExceeded);
    EXPECT_EQ(e.details().value()["limit"], JSONValue(200000));
    EXPECT_EQ(s.trace(), before);
    s.run("range.format", json(R"({"range": "A:XFC", "style": {"bold": true}})"));
    // The last row is checked because a style held by the column must reach cells that do not
    // exist.
    EXPECT_TRUE(styleAt(s, "XFC1048576").bold);
}

TEST(RangeClearFormat, ProtectionAndUndo) {
    Standard s;
    // These cells must be unlocked before the sheet is protected, since formatting is refused
    // afterwards. The last step of the test relies on it.
    s.run("range.format", json(R"({"range": "A1:A2", "style": {"locked": false}})"));
    s.run("range.format", json(R"({"range": "B1", "style": {"bold": true}, "columnWidth": 80})"));
    const Trace afterFormat = s.trace();
    // The undo takes back the formatting of B1 alone, while A1:A2 stay unlocked.
    s.book->undo();
    EXPECT_FALSE(styleAt(s, "B1").bold);
    EXPECT_EQ(s.trace().undoDepth + 1, afterFormat.undoDepth);  // one step for style and width together
    s.edit([](DiduzCore::Workbook& wb, DiduzCore::CalcEngine&) { wb.sheets[0]->meta().isProtected = true; });
    EXPECT_EQ(s.error("range.format", json(R"({"range": "A1", "style": {"bold": true}})")).code(), Code::protectedSheet);
    // Clearing "all" includes the formats, so it is refused on a protected sheet even for the
    // unlocked A1. Clearing contents depends on the lock: C1:C2 are locked and refused, A1:A2 are
    // not.
    EXPECT_EQ(s.error("range.clear", json(R"({"range": "A1", "what": "all"})")).code(), Code::protectedSheet);
    EXPECT_EQ(s.error("range.clear", json(R"({"range": "C1:C2"})")).code(), Code::protectedSheet);
    s.run("range.clear", json(R"({"range": "A1:A2"})"));
}

// The style table keeps what undo and redo need, but a save writes only the styles that cells, rows and
// columns use: not those of a preview, of an undone format or of a format since replaced, and the ones
// kept are renumbered without gaps.
TEST(RangeClearFormat, SavesOnlyTheStylesInUse) {
    TestSupport::TempDir dir("zelk-styles");
    // The save and open commands below work in the temporary directory, so the policy is given it
    // in both lists.
    Standard s(CommandLimits{}, FileAccessPolicy::folders({dir.path}, {dir.path}));
    const auto count = [](WorkbookHandle& h) { return h.read([](const WorkbookAccess& a) { return a.workbook.styles.count(); }); };
    // Later counts are relative to this one, so the test does not depend on how many styles a new
    // workbook starts with.
    const std::int32_t base = count(*s.book);
    // A preview must not leave its style in the table of the real workbook.
    s.run("range.format", json(R"({"range": "A1", "style": {"fontSize": 30}})"), ExecutionMode::preview);
    EXPECT_EQ(count(*s.book), base);
    s.run("range.format", json(R"({"range": "A1", "style": {"bold": true}})"));
    s.run("range.format", json(R"({"range": "B1", "style": {"italic": true}})"));
    s.run("edit.undo", JSONValue::object());
    s.run("range.format", json(R"({"range": "C1:C2", "style": {"underline": "single"}})"));
    s.run("range.format", json(R"({"range": "D:D", "style": {"fill": "00FF00"}})"));
    // Bold, italic, underline and the fill make four.
    EXPECT_EQ(count(*s.book), base + 4);  // the undone italic stays in the table

    const std::string path = (dir / "book.zelksheet").string();
    s.run("workbook.save", JSONValue::object({{"path", path}}));
    const JSONValue opened = s.run("workbook.open", JSONValue::object({{"path", path}}));
    const auto reopened = s.directory->workbook(WorkbookID{*opened["workbook"].stringValue()});
    // Three new styles remain in the file: the bold of A1, the underline of C1:C2 and the fill of
    // column D.
    EXPECT_EQ(count(*reopened), base + 3);
    const auto styleOf = [](WorkbookHandle& h, std::int64_t row, std::int64_t col) {
        return h.read([&](const WorkbookAccess& a) { return a.workbook.styles[a.workbook.sheets[0]->styleID(row, col)]; });
    };
    EXPECT_TRUE(styleOf(*reopened, 0, 0).bold);
    EXPECT_FALSE(styleOf(*reopened, 0, 1).italic);
    // Styles are compared by value because their numbers may differ after saving. Row 1, column 2
    // is C2; row 500, column 3 is D501, which gets its fill from the column alone.
    EXPECT_EQ(styleOf(*reopened, 1, 2), styleOf(*s.book, 1, 2));
    EXPECT_EQ(styleOf(*reopened, 500, 3), styleOf(*s.book, 500, 3));
}
