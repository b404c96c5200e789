// The format pane's model: presets and the custom code with its preview, alignment, cell sizes,
// frozen panes and the sheet switches, each change one labelled step of the session.

#include <gtest/gtest.h>

#include "DiduzUI/Bars/tests/FormatTestSupport.hpp"

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Bars/FormatInspectorModel.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "Platform/Text/NumberText.hpp"

using namespace DiduzUI;
using namespace DiduzCore;

namespace {

using InspectorFixture = DiduzUITest::FormatFixture;

// Collects the codes of the presets flagged as current, in catalogue order. A fresh call to
// presetGroups reads the present state of the cell, and a code outside the catalogue gives an
// empty list.
std::vector<std::string> markedCodes(const FormatInspectorModel& m) {
    std::vector<std::string> out;
    for (const auto& g : m.presetGroups())
        for (const auto& p : g.presets)
            if (p.current) out.push_back(p.code);
    return out;
}

TEST(FormatInspector, PresetsMarkOnlyTheExactCode) {
    InspectorFixture f;
    FormatInspectorModel m(f.s());
    const auto groups = m.presetGroups();
    std::vector<std::string> categories;
    for (const auto& g : groups) categories.push_back(g.category);
    EXPECT_EQ(categories, (std::vector<std::string>{"General", "Number", "Currency", "Accounting", "Percent",
                                                     "Scientific", "Fraction", "Date", "Time", "Text", "Special"}));
    // Group 1 is "Number" in the list above; the spoken label joins the category with a sample of
    // the format.
    EXPECT_EQ(groups[1].presets[1].accessibilityLabel, "Number, 1234.10");
    EXPECT_EQ(markedCodes(m), std::vector<std::string>{"General"});

    // Near misses mark nothing: another number of decimals, another case or a trailing space makes
    // it a different code, since the comparison is of the exact text.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"0.00", {"0.00"}}, {"0.000", {}}, {"general", {}}, {"0.00 ", {}}, {"YYYY-MM-DD", {}},
    };
    for (const auto& [code, marked] : cases) {
        f.styleCell("A1", [&](CellStyle& s) { s.numberFormat = code; });
        EXPECT_EQ(markedCodes(m), marked) << code;
    }
    // The active cell is A1 but the check reads B2, so the preset has to reach the whole range.
    f.select("A1:B2", "A1");
    m.applyPreset("0%");
    EXPECT_EQ(f.style("B2").numberFormat, "0%");
    EXPECT_EQ(f.undoLabel(), "Number Format");
}

TEST(FormatInspector, CustomCodeAndPreview) {
    InspectorFixture f;
    FormatInspectorModel m(f.s());
    EXPECT_EQ(m.preview().shown(), "\xE2\x80\x94");  // a blank cell under General
    EXPECT_EQ(m.preview().accessibilityValue(), "empty");
    f.put("A1", "-1234.5");
    f.styleCell("A1", [](CellStyle& s) { s.numberFormat = "0.000"; });  // not in the catalogue
    EXPECT_EQ(m.preview().text, "-1234.500");
    // A negative number takes the second section of the code, which has no minus sign of its own:
    // -1234.5 becomes "1234.5 " in red.
    m.customFormat.set("0.0;[Red]0.0 ");  // rendered as typed, trailing space included
    EXPECT_EQ(m.preview().text, "1234.5 ");
    EXPECT_EQ(m.preview().color, std::optional<RGBA>(RGBA::hex(0xFF0000)));
    // With the field empty, the preview falls back to the cell's own code, 0.000.
    m.customFormat.set("");
    EXPECT_EQ(m.preview().text, "-1234.500");

    m.customFormat.set(" \t ");
    m.applyCustom();
    EXPECT_EQ(f.style("A1").numberFormat, "0.000");  // blank codes are ignored
    // Still the label of the fixture's styleCell, which proves that the blank code recorded no
    // step.
    EXPECT_EQ(f.undoLabel(), "Setup");
    // Applying strips the white space at both ends, unlike the preview, which takes the text as
    // typed.
    m.customFormat.set("\t#,##0.0 ");
    m.applyCustom();
    EXPECT_EQ(f.style("A1").numberFormat, "#,##0.0");
    EXPECT_EQ(f.undoLabel(), "Number Format");
    EXPECT_EQ(m.customFormat.get(), "\t#,##0.0 ");  // the field keeps its text
}

TEST(FormatInspector, AlignmentPickersIndentAndWrap) {
    InspectorFixture f;
    FormatInspectorModel m(f.s());
    EXPECT_EQ(m.horizontal(), std::optional<HAlign>(HAlign::general));
    EXPECT_EQ(m.vertical(), std::optional<VAlign>(VAlign::bottom));
    // The picker has no choice for these three values, so the model reports none instead of a near
    // one. The cell keeps its alignment, and the same holds for the vertical value below.
    for (HAlign h : {HAlign::fill, HAlign::centerContinuous, HAlign::distributed}) {
        f.styleCell("A1", [h](CellStyle& s) { s.hAlign = h; });
        EXPECT_EQ(m.horizontal(), std::nullopt) << AlignmentTitles::title(h);
    }
    f.styleCell("A1", [](CellStyle& s) { s.vAlign = VAlign::justify; });
    EXPECT_EQ(m.vertical(), std::nullopt);

    // Two selected ranges: alignment, indent and wrap reach both.
    SheetSelection sel;
    sel.ranges = {RangeRef::fromA1("A1").value(), RangeRef::fromA1("C3:C4").value()};
    f.s().setSelection(sel);
    m.setHorizontal(HAlign::right);
    EXPECT_EQ(f.style("A1").hAlign, HAlign::right);
    EXPECT_EQ(f.style("C4").hAlign, HAlign::right);
    EXPECT_EQ(f.undoLabel(), "Alignment");
    m.setVertical(VAlign::top);
    EXPECT_EQ(f.style("C3").vAlign, VAlign::top);
    m.setWrap(true);
    EXPECT_TRUE(f.style("C4").wrap);
    EXPECT_EQ(f.undoLabel(), "Wrap Text");
    // The indent is held between 0 and 15: 16 is stored as 15, and -1 as 0.
    for (const auto& [asked, kept] : {std::pair{3, 3}, {16, 15}, {-1, 0}}) {
        m.setIndent(asked);
        EXPECT_EQ(f.style("C3").indent, kept) << asked;
    }
    m.setIndent(4);
    EXPECT_EQ(m.indentLabel(), "Indent: 4");
    EXPECT_EQ(f.undoLabel(), "Indent");
    EXPECT_EQ(AlignmentTitles::title(HAlign::centerContinuous), "Centre across selection");
}

TEST(FormatInspector, SizeTextsFollowThePrimaryRange) {
    InspectorFixture f;
    // Columns count from 0, so these are B, C and F. The range selected next is row 0, column 3,
    // which is D1, and hiding its column makes the width text "0".
    f.s().setColumnWidth(1, 1, 80);
    f.s().setColumnWidth(2, 2, 12.75);
    f.s().setColumnWidth(5, 5, 44.8301);
    f.s().select(RangeRef(0, 3, 0, 3));
    f.s().setHidden(false, true);
    FormatInspectorModel m(f.s());
    const std::pair<std::string, std::string> cases[] = {{"B1", "80"}, {"C1", "12.75"}, {"D1", "0"}, {"F1", "44.83"}};
    for (const auto& [a1, width] : cases) {
        f.select(a1, a1);
        EXPECT_EQ(m.widthText.get(), width) << a1;
    }
    m.widthText.set("33");
    // The typed 33 was never committed, so it is lost here and the field shows the width of column
    // E, index 4.
    f.select("E5", "E5");  // a change of selection replaces typed text
    EXPECT_EQ(m.widthText.get(), Platform::formatDouble(f.s().sheet().colWidth(4), 'g', 6));
    EXPECT_EQ(m.heightText.get(), Platform::formatDouble(f.s().sheet().rowHeight(4), 'g', 6));
}

// A comma is read as a decimal point and not as a thousands separator: "1,000" means 1, and
// "1,000,5" has two points and is refused. 5000 is cut to 2000, 0 is a valid width, and a leading
// space makes the text unreadable.
TEST(FormatInspector, WidthTextIsReadWithCommasAsDecimalPoints) {
    struct Case {
        const char* text;
        std::optional<double> width;  // none: nothing changes
    };
    const Case cases[] = {
        {"12,5", 12.5}, {"1,000", 1},   {"5000", 2000},     {"0", 0},           {"abc", std::nullopt},
        {"1,000,5", std::nullopt}, {"", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},
        {" 12", std::nullopt},
    };
    for (const auto& c : cases) {
        // A new session for each text, so that canUndo tells whether this one commit recorded a
        // step.
        InspectorFixture f;
        FormatInspectorModel m(f.s());
        f.select("B2", "B2");
        const double before = f.s().sheet().colWidth(1);
        m.widthText.set(c.text);
        m.commitWidth();
        EXPECT_EQ(f.s().sheet().colWidth(1), c.width.value_or(before)) << c.text;
        EXPECT_EQ(f.s().canUndo(), c.width.has_value()) << c.text;
    }
}

TEST(FormatInspector, SizesReachAtMostTheCappedSpanOfThePrimaryRange) {
    InspectorFixture f;
    FormatInspectorModel m(f.s());
    f.s().selectRows(4, 4, false);  // a whole row: 2001 columns from its first
    m.widthText.set("30");
    m.commitWidth();
    EXPECT_EQ(f.meta().colWidths.size(), 2001u);
    // The widths are kept in key order, so the last key is the highest column: 0 to 2000 makes the
    // 2001 entries.
    EXPECT_EQ(f.meta().colWidths.rbegin()->first, 2000);
    EXPECT_EQ(f.undoLabel(), "Column Width");
    f.s().selectCols(2, 2, false);  // a whole column: 20001 rows
    m.heightText.set("40");
    m.commitHeight();
    EXPECT_EQ(f.meta().rowHeights.size(), 20001u);
    EXPECT_EQ(f.undoLabel(), "Row Height");

    // Several ranges: only the last one is sized.
    SheetSelection sel;
    sel.ranges = {RangeRef::fromA1("H1:H2").value(), RangeRef::fromA1("J1:K1").value()};
    f.s().setSelection(sel);
    m.widthText.set("55");
    m.commitWidth();
    EXPECT_EQ(f.s().sheet().colWidth(9), 55);
    EXPECT_EQ(f.s().sheet().colWidth(10), 55);
    // Column H still has the 30 given to it with the whole row above; only J and K, columns 9 and
    // 10, take the 55.
    EXPECT_NE(f.s().sheet().colWidth(7), 55);
}

TEST(FormatInspector, AutofitGoesToTheGridWhenOneIsAttached) {
    InspectorFixture f;
    FormatInspectorModel detached(f.s());
    // A model made without a callback must take the call quietly; with one, the model hands the
    // work over exactly once per call.
    detached.autofit();  // nothing to call
    int fits = 0;
    FormatInspectorModel attached(f.s(), [&fits] { ++fits; });
    attached.autofit();
    EXPECT_EQ(fits, 1);
}

TEST(FormatInspector, FreezePanes) {
    InspectorFixture f;
    FormatInspectorModel m(f.s());
    EXPECT_FALSE(m.canUnfreeze());
    struct Case {
        std::function<void()> action;
        std::int64_t rows, cols;
    };
    // B3 has two rows above it and one column to its left, and these are what freezing at the
    // selection holds in place.
    f.select("B3", "B3");
    const Case cases[] = {
        {[&] { m.freezeAtSelection(); }, 2, 1}, {[&] { m.unfreeze(); }, 0, 0},
        {[&] { m.freezeTopRow(); }, 1, 0},      {[&] { m.freezeFirstColumn(); }, 0, 1},
    };
    // The cases run in order on one sheet, so each starts from the one before. Freezing the first
    // column leaves 0 frozen rows although the top row was frozen just before: a new freeze
    // replaces the old one.
    for (const auto& c : cases) {
        c.action();
        EXPECT_EQ(f.meta().frozenRows, c.rows);
        EXPECT_EQ(f.meta().frozenCols, c.cols);
        EXPECT_EQ(m.canUnfreeze(), c.rows + c.cols > 0);
        EXPECT_EQ(f.undoLabel(), "Freeze Panes");
    }
    f.select("A1", "A1");
    // Nothing lies above or left of A1, so freezing there removes the column still frozen by the
    // last case.
    m.freezeAtSelection();
    EXPECT_EQ(f.meta().frozenRows, 0);
    EXPECT_FALSE(m.canUnfreeze());
}

TEST(FormatInspector, SheetSwitchesAndProtection) {
    InspectorFixture f;
    FormatInspectorModel m(f.s());
    EXPECT_TRUE(m.gridlines());
    m.setGridlines(false);
    EXPECT_FALSE(f.meta().showGridlines);
    EXPECT_EQ(f.undoLabel(), "Gridlines");
    // Showing formulas is a state of the session and not an edit of the sheet: the revision has to
    // rise, while the undo history stays as it was.
    const auto revision = f.s().revision.get();
    m.setShowFormulas(true);
    EXPECT_TRUE(f.s().showFormulas.get());
    EXPECT_GT(f.s().revision.get(), revision);
    EXPECT_EQ(f.undoLabel(), "Gridlines");  // no step of its own
    EXPECT_TRUE(m.locked());
    m.setLocked(false);
    EXPECT_FALSE(f.style("A1").locked);
    EXPECT_EQ(f.undoLabel(), "Lock Cells");
    m.setProtected(true);
    EXPECT_TRUE(m.isProtected());
    EXPECT_EQ(f.undoLabel(), "Protect Sheet");

    // Under protection formatting is refused by the session, while the sheet switches still work.
    f.select("B2", "B2");
    // Each of these three calls is refused with one beep and leaves no step, so the top label is
    // still that of the protection.
    m.applyPreset("0.00");
    m.freezeTopRow();
    m.setLocked(false);
    EXPECT_EQ(f.style("B2").numberFormat, "General");
    EXPECT_EQ(f.meta().frozenRows, 0);
    EXPECT_EQ(f.beeps, 3);
    EXPECT_EQ(f.undoLabel(), "Protect Sheet");
    m.setGridlines(true);
    EXPECT_TRUE(f.meta().showGridlines);
    // Switched off, the protection forgets the password a file protected the sheet with, so that
    // protecting the sheet again asks for none.
    f.s().perform("Read", DiduzUI::MutationOrigin::interface, [](DiduzCore::CalcEngine& e) {
        // Puts a key straight into the sheet's data, as reading a file would, because the model's
        // own switch sets none.
        e.editMeta(0, [](DiduzCore::SheetMeta& meta) {
            DiduzCore::ProtectionKey key;
            key.legacyHash = "DAA7";
            meta.protectionKey = key;
        });
    });
    m.setProtected(false);
    EXPECT_FALSE(m.isProtected());
    EXPECT_FALSE(f.meta().protectionKey);
    m.setProtected(true);
    EXPECT_FALSE(f.meta().protectionKey);
}

}  // namespace
