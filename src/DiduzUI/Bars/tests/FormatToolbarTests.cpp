// The formatting bar's model: fitting of the tool groups, what each control does to the selection,
// the menus, and the sum action.

#include <gtest/gtest.h>

#include "DiduzUI/Bars/tests/FormatTestSupport.hpp"

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Bars/FormatToolbar.hpp"
#include "DiduzUI/Session/Workspace.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using Group = FormatToolbar::ToolGroup;

namespace {

using ToolbarFixture = DiduzUITest::FormatFixture;

// Finds a control by its help text. The result points into the list, so the list must live as long
// as it is used; a temporary list lasts until the end of the statement, which is enough to call
// the action at once. A missing control throws, so the test fails with its name.
const ToolbarControl& control(const std::vector<ToolbarControl>& list, std::string_view help) {
    for (const auto& c : list)
        if (c.help == help) return c;
    throw std::runtime_error("no control " + std::string(help));
}

// Looks at the top level of the list alone; entries of a submenu are found by passing its
// children.
const ToolbarMenuEntry& entry(const std::vector<ToolbarMenuEntry>& list, std::string_view title) {
    for (const auto& e : list)
        if (e.title == title) return e;
    throw std::runtime_error("no entry " + std::string(title));
}

TEST(FormatToolbar, GroupsFitTheWidthAtEachScale) {
    struct Case {
        double width, scale;
        int groups;
    };
    // The minimum widths of each count, and a tenth of a point less.
    const Case cases[] = {
        {1002, 1.0, 5},  {1001, 1.0, 4},  {972, 1.0, 4},   {971.9, 1.0, 3}, {695, 1.0, 3},  {694.9, 1.0, 2},
        {456, 1.0, 2},   {455.9, 1.0, 1}, {247, 1.0, 1},   {246, 1.0, 0},   {0, 1.0, 0},    {907.8, 0.9, 5},
        {907.7, 0.9, 4}, {880.8, 0.9, 4}, {630.6, 0.9, 3}, {414.6, 0.9, 2}, {225.6, 0.9, 1}, {225.5, 0.9, 0},
        {1378.8, 1.4, 5}, {1378.7, 1.4, 4}, {1336.8, 1.4, 4}, {952.6, 1.4, 3}, {621.6, 1.4, 2}, {332.6, 1.4, 1},
        {332.5, 1.4, 0},
    };
    // Part of the width does not grow with the scale. Five groups need 1002 at 1.0, 907.8 at 0.9
    // and 1378.8 at 1.4, which is 60 + 942 times the scale.
    for (const auto& c : cases)
        EXPECT_EQ(FormatToolbar::inlineGroupCount(c.width, c.scale), c.groups) << c.width << " at " << c.scale;
}

TEST(FormatToolbar, OverflowHoldsTheGroupsThatDoNotFit) {
    ToolbarFixture f;
    FormatToolbar bar(f.s());
    const CellStyle style = bar.activeStyle();
    // One point short of the 1002 that five groups need: four stay in the bar, and the last one,
    // Data, moves to the menu.
    bar.barWidth.set(1001);
    auto sections = bar.overflowItems(style);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].kind, ToolbarMenuEntry::Kind::section);
    EXPECT_EQ(sections[0].title, "Data");
    ASSERT_EQ(sections[0].children.size(), 2u);
    EXPECT_EQ(sections[0].children[0].title, "Sort ascending");
    EXPECT_EQ(sections[0].children[1].title, "AutoSum");
    bar.barWidth.set(1002);
    EXPECT_TRUE(bar.overflowItems(style).empty());
    // Too narrow for even one group, so the menu holds all five, in the order of the bar.
    bar.barWidth.set(246);
    sections = bar.overflowItems(style);
    std::vector<std::string> titles;
    for (const auto& s : sections) titles.push_back(s.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Font", "Text style", "Alignment", "Number format", "Data"}));
    // The style section: four checkable entries marked like the inline toggles, then the colour submenus.
    const auto& styleSection = sections[1].children;
    ASSERT_EQ(styleSection.size(), 6u);
    EXPECT_EQ(styleSection[0].checked, std::optional<bool>(false));
    EXPECT_EQ(entry(styleSection, "Fill colour").kind, ToolbarMenuEntry::Kind::submenu);
    EXPECT_EQ(entry(styleSection, "Fill colour").children.size(), 26u);  // None, three dividers, 22 colours
}

TEST(FormatToolbar, ControlsShowTheActiveCellsStyle) {
    ToolbarFixture f;
    // Styles B2 while the test looks at A1 first, so the controls must show A1's defaults and not
    // the cell last edited.
    f.styleCell("B2", [](CellStyle& s) {
        s.bold = true;
        s.underline = UnderlineStyle::double_;
        s.hAlign = HAlign::center;
        s.textColor = RGBA(0xD4313F80);
        s.fontSize = 10.5;
        s.numberFormat = "0.00%";
    });
    FormatToolbar bar(f.s());
    f.select("A1", "A1");
    auto font = bar.controls(Group::font, bar.activeStyle());
    EXPECT_EQ(font[0].label, "Helvetica Neue");
    EXPECT_EQ(font[1].label, "12");
    EXPECT_EQ(bar.controls(Group::number, bar.activeStyle())[0].label, "General");

    f.select("B2", "B2");
    // The style is read once and handed to each group, so the groups describe the same cell; after
    // a new selection it has to be read again.
    const CellStyle style = bar.activeStyle();
    font = bar.controls(Group::font, style);
    EXPECT_EQ(font[1].label, "10.5");
    const auto text = bar.controls(Group::style, style);
    EXPECT_TRUE(control(text, "Bold (Ctrl+B)").isOn);
    EXPECT_FALSE(control(text, "Italic (Ctrl+I)").isOn);
    // A double underline lights the button as well, though the cell does not have the plain kind.
    EXPECT_TRUE(control(text, "Underline (Ctrl+U)").isOn);
    EXPECT_TRUE(control(text, "Bold (Ctrl+B)").isToggle);
    // The colour comes through whole, its last byte 80 included; the fill was never set and so has
    // no colour to show.
    EXPECT_EQ(control(text, "Text colour").colour, std::optional<RGBA>(RGBA(0xD4313F80)));
    EXPECT_EQ(control(text, "Fill colour").colour, std::nullopt);
    const auto align = bar.controls(Group::alignment, style);
    EXPECT_TRUE(control(align, "Align centre").isOn);
    EXPECT_FALSE(control(align, "Align left").isOn);
    EXPECT_FALSE(control(align, "Merge or unmerge cells").isToggle);
    EXPECT_EQ(control(align, "Borders").systemImage, "squareshape.split.2x2");
    EXPECT_EQ(bar.controls(Group::number, style)[0].label, "Percent");
}

TEST(FormatToolbar, FormatLabelNamesTheCategoryOfAnExactCode) {
    ToolbarFixture f;
    FormatToolbar bar(f.s());
    // A code gets a category's name only when its text is exactly that of a catalogue entry. A
    // different case, a third decimal or a trailing space makes it "Custom".
    const std::pair<std::string, std::string> cases[] = {
        {"General", "General"}, {"0.00", "Number"},    {"$#,##0.00", "Currency"}, {"yyyy-mm-dd", "Date"},
        {"0.00%", "Percent"},   {"0.000", "Custom"},   {"general", "Custom"},     {"0.00 ", "Custom"},
    };
    for (const auto& [code, label] : cases) EXPECT_EQ(bar.formatLabel(code), label) << code;
}

TEST(FormatToolbar, StyleTogglesFollowTheActiveCell) {
    ToolbarFixture f;
    FormatToolbar bar(f.s());
    f.styleCell("A1", [](CellStyle& s) { s.bold = true; });
    f.select("A1:A3", "A1");  // mixed bold, the active cell bold
    // The active cell decides for the range: A1 is bold, so the press turns bold off everywhere,
    // also in A2 and A3, which never had it.
    control(bar.controls(Group::style, bar.activeStyle()), "Bold (Ctrl+B)").action();
    for (const char* a1 : {"A1", "A2", "A3"}) EXPECT_FALSE(f.style(a1).bold) << a1;
    EXPECT_EQ(f.undoLabel(), "Bold");

    // Wrap uses the state of the rebuild it was built in: pressing a stale control twice wraps twice.
    const auto align = bar.controls(Group::alignment, bar.activeStyle());
    // The control was built while wrap was off, so each press sets it on. A control that read the
    // cell afresh would switch it off again at the second press.
    control(align, "Wrap text").action();
    control(align, "Wrap text").action();
    EXPECT_TRUE(f.style("A2").wrap);
    EXPECT_EQ(f.undoLabel(), "Wrap Text");
}

TEST(FormatToolbar, AlignmentIsDecidedForEachCell) {
    ToolbarFixture f;
    FormatToolbar bar(f.s());
    f.styleCell("A1", [](CellStyle& s) { s.hAlign = HAlign::left; });
    f.styleCell("A2", [](CellStyle& s) { s.hAlign = HAlign::center; });
    f.select("A1:A3", "A2");
    // Choosing the alignment a cell already has takes it away: A1 was left and goes back to
    // general, while the centred A2 and the plain A3 become left. The active cell A2 does not
    // decide for the others.
    bar.align(HAlign::left);
    EXPECT_EQ(f.style("A1").hAlign, HAlign::general);
    EXPECT_EQ(f.style("A2").hAlign, HAlign::left);
    EXPECT_EQ(f.style("A3").hAlign, HAlign::left);
    EXPECT_EQ(f.undoLabel(), "Alignment");
    entry(bar.verticalItems(), "Middle").choose();
    EXPECT_EQ(f.style("A3").vAlign, VAlign::center);
}

TEST(FormatToolbar, NumberButtonsChangeEachCellsOwnCode) {
    ToolbarFixture f;
    FormatToolbar bar(f.s());
    f.styleCell("A1", [](CellStyle& s) { s.numberFormat = "0"; });
    f.styleCell("A2", [](CellStyle& s) { s.numberFormat = "0.00"; });
    f.styleCell("A3", [](CellStyle& s) { s.numberFormat = "yyyy-mm-dd"; });
    f.select("A1:A4", "A1");
    const auto number = bar.controls(Group::number, bar.activeStyle());
    // Each cell starts from its own code: "0" becomes "0.0" and "0.00" becomes "0.000", while the
    // date has no decimals to change and stays as it is.
    control(number, "Increase decimals").action();
    EXPECT_EQ(f.style("A1").numberFormat, "0.0");
    EXPECT_EQ(f.style("A2").numberFormat, "0.000");
    EXPECT_EQ(f.style("A3").numberFormat, "yyyy-mm-dd");
    EXPECT_EQ(f.style("A4").numberFormat, "0.0");  // General
    EXPECT_EQ(f.undoLabel(), "Number Format");
    control(number, "Decrease decimals").action();
    EXPECT_EQ(f.style("A1").numberFormat, "0");
    struct Fixed {
        const char* help;
        const char* code;
    };
    // These three buttons write a fixed code whatever the cell had, so even the date in A3, which
    // the decimal buttons passed over, is replaced.
    for (const auto& [help, code] : {Fixed{"Currency format", "$#,##0.00_);($#,##0.00)"},
                                     Fixed{"Percent format", "0%"}, Fixed{"Thousands separator", "#,##0.00"}}) {
        control(number, help).action();
        EXPECT_EQ(f.style("A3").numberFormat, code) << help;
    }
}

TEST(FormatToolbar, MenusListFontsSizesBordersAndTheCatalogue) {
    ToolbarFixture f;
    FormatToolbar bar(f.s());
    const auto fonts = bar.fontItems();
    // Stops the test on a wrong count, since the entries are read by index below.
    ASSERT_EQ(fonts.size(), 12u);
    EXPECT_EQ(fonts[0].title, "Default");
    EXPECT_EQ(fonts[1].kind, ToolbarMenuEntry::Kind::divider);
    EXPECT_EQ(fonts[2].title, "Helvetica Neue");
    const auto sizes = bar.sizeItems();
    ASSERT_EQ(sizes.size(), 17u);
    EXPECT_EQ(sizes.front().title, "8");
    EXPECT_EQ(sizes.back().title, "72");
    const auto formats = bar.numberFormatItems();
    ASSERT_EQ(formats.size(), 57u);
    EXPECT_EQ(formats[0].title, "General \xE2\x80\x94 General");
    EXPECT_EQ(formats[4].title, "Number \xE2\x80\x94 1,234.10");
    const auto borders = bar.borderItems();
    ASSERT_EQ(borders.size(), 10u);
    EXPECT_EQ(borders.front().title, "No Borders");
    EXPECT_EQ(borders.back().title, "Top and Bottom");

    // Selected after the menus were built: an entry acts on the selection at the time it is
    // chosen, not on the one its menu was made for.
    f.select("B2:C3", "B2");
    entry(fonts, "Georgia").choose();
    EXPECT_EQ(f.style("C3").fontName, std::optional<std::string>("Georgia"));
    EXPECT_EQ(f.undoLabel(), "Font");
    // The default entry removes the font name from the style instead of storing one.
    fonts[0].choose();
    EXPECT_EQ(f.style("C3").fontName, std::nullopt);
    sizes.back().choose();
    EXPECT_EQ(f.style("B2").fontSize, std::optional<double>(72));
    EXPECT_EQ(f.undoLabel(), "Font Size");
    formats[4].choose();
    EXPECT_EQ(f.style("B3").numberFormat, "#,##0.00");
    entry(borders, "Outline").choose();
    // B2 is the top left cell of B2:C3. Its top edge lies on the outline, but its bottom edge
    // faces B3 inside the range and so gets no line.
    EXPECT_EQ(f.style("B2").borders.top, (std::optional<BorderEdge>(BorderEdge{BorderStyle::thin, RGBA::black})));
    EXPECT_EQ(f.style("B2").borders.bottom, std::nullopt);
    EXPECT_EQ(f.undoLabel(), "Borders");
}

TEST(FormatToolbar, ColourMenusSetOrClearTheColour) {
    ToolbarFixture f;
    FormatToolbar bar(f.s());
    f.select("A1:B1", "A1");
    const auto text = bar.controls(Group::style, bar.activeStyle());
    // White is stored as a colour like the others; it is not the same as "None", which leaves the
    // style without one.
    entry(control(text, "Fill colour").items, "White").choose();
    EXPECT_EQ(f.style("B1").fill, std::optional<RGBA>(RGBA(0xFFFFFFFF)));
    EXPECT_EQ(f.undoLabel(), "Fill Colour");
    entry(control(text, "Text colour").items, "Red").choose();
    EXPECT_EQ(f.style("A1").textColor, std::optional<RGBA>(RGBA(0xD4313FFF)));
    entry(control(text, "Text colour").items, "None").choose();
    EXPECT_EQ(f.style("A1").textColor, std::nullopt);
    EXPECT_EQ(f.style("B1").textColor, std::nullopt);
    EXPECT_EQ(f.undoLabel(), "Text Colour");
}

TEST(FormatToolbar, AutoSumOfOneCellProposesTheNumbersAboveOrToTheLeft) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> cells;
        std::string selection, active, text;
    };
    // The numbers must touch the cell. In the second row B4 is blank, so the run above B6 is B5
    // alone, written without a colon. In the third, text stands above, so the cell to the left is
    // taken. In the fifth, nothing adjoins and the brackets stay empty.
    const Case cases[] = {
        {{{"B2", "1"}, {"B3", "2"}, {"B4", "3"}, {"B5", "4"}}, "B6", "B6", "=SUM(B2:B5)"},
        {{{"B2", "x"}, {"B5", "4"}}, "B6", "B6", "=SUM(B5)"},
        {{{"B5", "text"}, {"A6", "7"}}, "B6", "B6", "=SUM(A6)"},
        {{{"B4", "=1+1"}, {"B5", "2"}}, "B6", "B6", "=SUM(B4:B5)"},  // formula results count
        {{{"C1", "1"}}, "B6", "B6", "=SUM()"},
        {{{"A1", "1"}, {"A2", "2"}}, "A:A", "A3", "=SUM(A1:A2)"},  // whole columns: as one cell
    };
    for (const auto& c : cases) {
        ToolbarFixture f;
        FormatToolbar bar(f.s());
        for (const auto& [a1, text] : c.cells) f.put(a1, text);
        f.select(c.selection, c.active);
        // Typing the cells has already recorded steps, so the state is compared before and after
        // instead of being expected empty.
        const bool couldUndo = f.s().canUndo();
        const auto label = f.undoLabel();
        bar.autoSum();
        // For one cell the sum is merely proposed: an edit is opened in the cell, not in the
        // formula bar, with the formula as its text.
        EXPECT_TRUE(f.s().isEditing.get()) << c.text;
        EXPECT_EQ(f.s().editText.get(), c.text);
        EXPECT_FALSE(f.s().editIsQuick.get());
        EXPECT_FALSE(f.s().editInFormulaBar.get());
        EXPECT_EQ(f.s().canUndo(), couldUndo);
        EXPECT_EQ(f.undoLabel(), label);  // nothing written until the edit is committed
    }
}

TEST(FormatToolbar, AutoSumOfABlockWritesTotalsBelowAsOneStep) {
    ToolbarFixture f;
    FormatToolbar bar(f.s());
    // Three rows of 2 in each column, so a total comes to 6.
    for (const char* a1 : {"A2", "B2", "C2", "A3", "B3", "C3", "A4", "B4", "C4"}) f.put(a1, "2");
    f.select("A2:C4", "A2");
    bar.autoSum();
    EXPECT_FALSE(f.s().isEditing.get());
    EXPECT_EQ(f.input("A5"), "=SUM(A2:A4)");
    EXPECT_EQ(f.input("B5"), "=SUM(B2:B4)");
    EXPECT_EQ(f.input("C5"), "=SUM(C2:C4)");
    // Sheet 0, row 4, column 2 is C5, read without asking for a calculation first.
    EXPECT_EQ(f.s().engine().value(0, 4, 2).asNumber(), 6);
    EXPECT_EQ(f.undoLabel(), "AutoSum");
    EXPECT_EQ(f.s().selection().primary(), RangeRef::fromA1("A2:C4").value());
    // A single undo clears the totals, which shows they were written as one step.
    f.s().undo();
    EXPECT_EQ(f.input("A5"), "");
    EXPECT_EQ(f.input("C5"), "");

    // Several cells in one row are a block too: the totals go to the row below, and a one-row
    // column is written as "A1:A1", unlike the lone "B5" proposed for a single cell.
    f.select("A1:C1", "A1");
    bar.autoSum();
    EXPECT_EQ(f.input("A2"), "=SUM(A1:A1)");
    EXPECT_EQ(f.input("C2"), "=SUM(C1:C1)");
}

TEST(FormatToolbar, AutoSumIsRefusedWhereNothingMayBeWritten) {
    ToolbarFixture f;
    FormatToolbar bar(f.s());
    // Ending at the last row: there is no row below, so nothing changes and no step is recorded.
    f.s().select(RangeRef(lastRow - 3, 0, lastRow, 1), CellRef{lastRow - 3, 0});
    bar.autoSum();
    EXPECT_FALSE(f.s().canUndo());
    EXPECT_FALSE(f.s().isEditing.get());

    f.put("A1", "1");
    f.put("A2", "2");
    // Protected after the numbers are typed, so that just the sum meets the protection.
    f.protect();
    const std::string label = f.undoLabel();
    f.select("A1:A2", "A1");
    bar.autoSum();
    EXPECT_EQ(f.input("A3"), "");
    EXPECT_EQ(f.undoLabel(), label);
    // The first beep of the test: the selection that ends at the last row was passed over in
    // silence, whereas protection beeps and leaves a status message.
    EXPECT_EQ(f.beeps, 1);
    EXPECT_TRUE(f.s().statusMessage.get().has_value());
    f.select("A3", "A3");
    bar.autoSum();  // a locked cell: the edit does not open
    EXPECT_FALSE(f.s().isEditing.get());
    EXPECT_EQ(f.beeps, 2);
}

}  // namespace
