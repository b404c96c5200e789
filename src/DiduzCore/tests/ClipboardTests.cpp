// Copy, paste in each mode (formulas shifted, tiling, transposing, skipping blanks, merges), cut clips,
// pasted text, tab-separated text with quoted fields, protection of the target, and undo as one step.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/Clipboard.hpp"
#include "DiduzCore/Engine/Edit/EditRules.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

using namespace DiduzCore;

namespace {

using TestSupport::at;
using TestSupport::range;

// Follows a block of cells from copy to paste and checks what arrives. Copying produces a CellClip
// that holds cells at offsets from its origin together with styles, merges and widths; pasting
// writes that clip to a target, depending on the mode, and returns the range it wrote. Text takes
// a second path: tsv turns a clip into tab-separated text, splitTSV turns text into rows, and
// pasteText parses each field with the book's parser. The tests also read the undo stack, since a
// paste has to be a single step and a refused one must leave none. Book supplies two sheets, so
// pastes can cross from one to the other.
struct Book : TestSupport::Book {
    InputParser parser{InputLocale::enUS(), false};

    Book() : TestSupport::Book({"Sheet1", "Sheet2"}) {}
    // Applies a complete CellStyle in which everything but bold and the number format is at its
    // default, then returns the id the cell ended up with. Tests compare that id with the style of
    // a pasted cell.
    std::int32_t style(std::string_view a1, bool bold, std::string format = "General") {
        CellStyle s;
        s.bold = bold;
        s.numberFormat = std::move(format);
        const CellRef c = at(a1);
        engine->setStyle(0, c.row, c.col, s);
        return wb->sheets[0]->styleID(c.row, c.col);
    }
};

// Supplies the text of a cell for tsv, taken from its computed value, so a formula would appear as
// its result.
std::string display(const Cell& c) {
    return c.computed().description();
}

}  // namespace

TEST(Clipboard, CopyTrimsWholeColumnsAndCarriesStylesMergesWidths) {
    Book b;
    // On an empty sheet a whole column shrinks to its first cell, and the clip has an origin but
    // no cells.
    EXPECT_EQ(b.engine->copy(0, range("A:A")).origin, range("A1"));
    EXPECT_TRUE(b.engine->copy(0, range("A:A")).cells.empty());

    b.put("A2", Value::num(1));
    b.put("C10", Value::num(2));
    const std::int32_t bold = b.style("A2", true);
    b.engine->editMeta(0, [](SheetMeta& m) {
        // Keys count from zero, so 1 is column B.
        m.colWidths[1] = 90;
        m.merges = {*RangeRef::fromA1("A3:B4"), *RangeRef::fromA1("C1:D1")};
    });
    // The whole columns are cut off at the last used row of the sheet. That is row 10 because of
    // C10, although column C is not copied.
    const CellClip clip = b.engine->copy(0, range("A:B"));
    EXPECT_EQ(clip.origin, range("A1:B10"));
    EXPECT_EQ(clip.sheetName, "Sheet1");
    // Empty positions are not stored: A2 is the one entry, one row down and no columns across from
    // the origin.
    ASSERT_EQ(clip.cells.size(), 1u);
    EXPECT_EQ(clip.cells[0].dr, 1);
    EXPECT_EQ(clip.cells[0].dc, 0);
    // The clip carries the style's definition along with its id, which lets it be pasted where
    // that id means something else.
    EXPECT_EQ(clip.styles.at(bold).bold, true);
    EXPECT_EQ(clip.colWidths, (std::map<std::int64_t, double>{{1, 90}}));
    // C1:D1 lies outside the copied columns and is left out.
    EXPECT_EQ(clip.merges, std::vector<RangeRef>{range("A3:B4")});
    EXPECT_FALSE(clip.isCut);
}

TEST(Clipboard, TilingAndWrittenRange) {
    Book b;
    b.put("A1", Value::num(7));
    const CellClip one = b.engine->copy(0, range("A1"));
    // A single cell repeats over the whole 3 by 3 target, which makes nine cells in one step.
    EXPECT_EQ(b.engine->paste(one, 0, range("B2:D4"), PasteMode::all), range("B2:D4"));
    for (const char* a1 : {"B2", "C3", "D4", "D2"}) EXPECT_EQ(b.value(a1), Value::num(7)) << a1;
    EXPECT_EQ(b.engine->lastUndoStep()->cellCount, 9);
    EXPECT_EQ(b.engine->undoLabel(), "Paste");

    const CellClip two = b.engine->copy(0, range("A1:B2"));
    // Three rows and columns are not a multiple of the clip's two, so the block is written once,
    // at its own size, from the top left corner.
    EXPECT_EQ(b.engine->paste(two, 0, range("F1:H3"), PasteMode::all), range("F1:G2"));
    // Whole columns never repeat down; the sheet's edge clips the block.
    EXPECT_EQ(b.engine->paste(one, 0, range("K:K"), PasteMode::all), range("K1"));
    // 1048575 is the last row, counted from zero. One row of the two-row clip fits, so the result
    // is one row by two columns.
    EXPECT_EQ(b.engine->paste(two, 0, RangeRef(1048575, 0, 1048575, 0), PasteMode::all),
              RangeRef(1048575, 0, 1048575, 1));
}

TEST(Clipboard, FormulasShiftUnlessCut) {
    Book b;
    b.formula("B1", "A1");
    b.formula("C1", "$A$1");
    const CellClip clip = b.engine->copy(0, range("B1:C1"));
    // B1 moves down four rows to B5, so its relative A1 becomes A5, while $A$1 in the neighbour
    // stays fixed.
    b.engine->paste(clip, 0, range("B5"), PasteMode::all);
    EXPECT_EQ(b.input("B5"), "=A5");
    EXPECT_EQ(b.input("C5"), "=$A$1");
    // The shifted formula needs an object of its own; sharing it would tie the copy to the source
    // cell.
    EXPECT_NE(b.cell("B5")->formula, b.cell("B1")->formula);

    // Moving one column to the left would put the reference to column A before the first column,
    // so it turns into #REF!. This paste also overwrites B1, but the clip keeps its formulas for
    // the pastes that follow.
    b.engine->paste(clip, 0, range("A1"), PasteMode::all);
    EXPECT_EQ(b.input("A1"), "=#REF!");

    CellClip cut = clip;
    // With isCut set the formula is moved, not copied, so A1 stays A1 even four rows down on
    // another sheet.
    cut.isCut = true;
    b.engine->paste(cut, 1, range("B5"), PasteMode::formulas);
    EXPECT_EQ(b.input("B5", 1), "=A1");

    // Transposed: the clip cell at (0, 1) lands one row down.
    b.engine->paste(clip, 0, range("E1"), PasteMode::all, true);
    // Coming from B1, the formula moves three columns to the right, which turns A1 into D1.
    EXPECT_EQ(b.input("E1"), "=D1");
    EXPECT_EQ(b.input("E2"), "=$A$1");
}

TEST(Clipboard, ValuesFormulasAndFormatsModes) {
    Book b;
    b.put("A1", Value::num(2));
    b.formula("B1", "A1*10");
    b.engine->recalculate();
    const std::int32_t bold = b.style("B1", true);
    // Taken while B1 shows 2 * 10 = 20. The clip stores that result, so a values paste does not
    // depend on the source any more.
    const CellClip clip = b.engine->copy(0, range("B1"));
    // The source recalculates after the copy; the clip keeps the result it copied.
    b.put("A1", Value::num(3));
    b.engine->recalculate();
    ASSERT_EQ(b.value("B1"), Value::num(30));

    const std::int32_t target = b.style("D1", false, "0.00");
    // Writes the copied result as a plain constant and leaves the target's own number format in
    // place.
    b.engine->paste(clip, 0, range("D1"), PasteMode::values);
    EXPECT_EQ(b.cell("D1")->value, Value::num(20));
    EXPECT_EQ(b.cell("D1")->formula, nullptr);
    EXPECT_EQ(b.cell("D1")->style, target);

    // The same formatting is interned to the same id as for D1, which is why E1 can be compared
    // with target below.
    b.style("E1", false, "0.00");
    b.engine->paste(clip, 0, range("E1"), PasteMode::formulas);
    EXPECT_EQ(b.input("E1"), "=D1*10");
    EXPECT_EQ(b.cell("E1")->style, target);

    b.put("F1", Value::num(3));
    // The opposite of a values paste: the 3 stays and just the style changes.
    b.engine->paste(clip, 0, range("F1"), PasteMode::formats);
    EXPECT_EQ(b.cell("F1")->value, Value::num(3));
    EXPECT_EQ(b.cell("F1")->style, bold);

    // Pasted into another workbook: the style is interned there.
    auto other = std::make_shared<Workbook>(std::vector<std::string>{"X"});
    CalcEngine e2(other, FunctionRegistry::standard(), true);
    // The style id in the clip belongs to the first workbook. Paste has to register the definition
    // in the other one, so the check looks up the new id there.
    e2.paste(clip, 0, range("A1"), PasteMode::all);
    const auto pasted = e2.cell(0, 0, 0);
    ASSERT_TRUE(pasted.has_value());
    EXPECT_TRUE(other->styles[pasted->style].bold);
}

TEST(Clipboard, ClearingSkipBlanksAndUndo) {
    Book b;
    b.put("A1", Value::num(1));
    b.put("B2", Value::num(2));  // A1:B2 has blanks at B1 and A2
    const CellClip clip = b.engine->copy(0, range("A1:B2"));
    b.put("E1", Value::text("x"));
    b.put("E2", Value::text("y"));
    b.put("D2", Value::text("z"));

    // The last argument skips blanks: D1 and E2 receive 1 and 2, while E1 and D2, which face empty
    // places in the clip, keep their texts.
    b.engine->paste(clip, 0, range("D1"), PasteMode::all, false, true);
    EXPECT_EQ(b.value("D1"), Value::num(1));
    EXPECT_EQ(b.value("E1"), Value::text("x"));
    EXPECT_EQ(b.value("D2"), Value::text("z"));
    EXPECT_EQ(b.value("E2"), Value::num(2));

    b.engine->undo();
    // Without skipping, the empty places of the clip clear their targets.
    b.engine->paste(clip, 0, range("D1"), PasteMode::all);
    EXPECT_FALSE(b.cell("E1").has_value());
    EXPECT_FALSE(b.cell("D2").has_value());
    // Clearing counts too: two cells written and two removed.
    EXPECT_EQ(b.engine->lastUndoStep()->cellCount, 4);

    // Undo returns the label of the step it took back.
    EXPECT_EQ(b.engine->undo(), "Paste");
    EXPECT_EQ(b.value("E1"), Value::text("x"));
    EXPECT_EQ(b.value("D2"), Value::text("z"));
    EXPECT_FALSE(b.cell("D1").has_value());
    b.engine->redo();
    EXPECT_EQ(b.value("D1"), Value::num(1));
    EXPECT_FALSE(b.cell("E1").has_value());
}

TEST(Clipboard, MergesPasteOnlyWithAllAndWithoutTranspose) {
    Book b;
    b.put("A1", Value::num(1));
    b.engine->merge(0, range("A1:B1"));
    const CellClip clip = b.engine->copy(0, range("A1:B2"));
    // This merge overlaps the targets of both pastes, so it shows whether a paste touches the
    // merges there.
    b.engine->editMeta(0, [](SheetMeta& m) { m.merges.push_back(*RangeRef::fromA1("E2:F3")); });

    // A transposed paste neither brings the clip's merge along nor removes the one it overlaps.
    b.engine->paste(clip, 0, range("D1:E2"), PasteMode::all, true);
    EXPECT_EQ(b.wb->sheets[0]->meta().merges, (std::vector<RangeRef>{range("A1:B1"), range("E2:F3")}));

    // The target is two columns by four rows, so the 2 by 2 clip repeats twice and its merge
    // appears in rows 1 and 3. E2:F3 meets the pasted area and is removed as a whole, including
    // the part in column F.
    b.engine->paste(clip, 0, range("D1:E4"), PasteMode::all);
    EXPECT_EQ(b.wb->sheets[0]->meta().merges,
              (std::vector<RangeRef>{range("A1:B1"), range("D1:E1"), range("D3:E3")}));
    b.engine->undo();
    EXPECT_EQ(b.wb->sheets[0]->meta().merges, (std::vector<RangeRef>{range("A1:B1"), range("E2:F3")}));
}

TEST(Clipboard, PasteTextParsesLikeTyping) {
    Book b;
    // Without rows nothing is written; the target cell comes back as the range and no undo step is
    // made.
    EXPECT_EQ(b.engine->pasteText({}, 0, at("C3"), b.parser), range("C3"));
    EXPECT_FALSE(b.engine->canUndo());

    // The rows differ in length. The returned range spans the longest one, three fields, by three
    // rows.
    const std::vector<std::vector<std::string>> rows{{"1.5", "hello", "=1+"}, {"=A1*2"}, {"TRUE", "12%"}};
    EXPECT_EQ(b.engine->pasteText(rows, 0, at("A1"), b.parser), range("A1:C3"));
    EXPECT_EQ(b.value("A1"), Value::num(1.5));
    EXPECT_EQ(b.value("B1"), Value::text("hello"));
    // A formula that does not parse is kept as text here, whereas setInput throws, so one bad
    // field does not stop the rest of the paste.
    EXPECT_EQ(b.value("C1"), Value::text("=1+"));
    EXPECT_EQ(b.input("A2"), "=A1*2");
    EXPECT_EQ(b.value("A3"), Value::boolean(true));
    EXPECT_NEAR(b.value("B3").asNumber(), 0.12, 1e-15);
    EXPECT_EQ(b.engine->undoLabel(), "Paste");
    EXPECT_EQ(b.engine->undoStack().size(), 1u);
    b.engine->undo();
    EXPECT_FALSE(b.cell("A1").has_value());
    EXPECT_FALSE(b.cell("B3").has_value());

    // Texts past the sheet's edge are dropped.
    EXPECT_EQ(b.engine->pasteText({{"a", "b"}}, 0, CellRef(0, 16383), b.parser),
              RangeRef(0, 16383, 0, 16383));
    EXPECT_EQ(b.engine->value(0, 0, 16383), Value::text("a"));
}

TEST(Clipboard, TabSeparatedTextQuotesFieldsThatWouldSplit) {
    Book b;
    b.put("A1", Value::text("a"));
    b.put("C1", Value::text("c"));
    b.put("A2", Value::text("d"));
    b.put("B2", Value::text("e"));
    b.put("C2", Value::text("f"));
    // The empty B1 still yields an empty field between two tabs, which keeps c in the third
    // column. Rows are joined by a line feed, with none after the last.
    EXPECT_EQ(b.engine->copy(0, range("A1:C2")).tsv(display), "a\t\tc\nd\te\tf");

    // Each of these texts would be read back wrongly if written as it is: a tab or line break
    // would split it, and a quote could be taken for the start of a quoted field.
    b.put("A1", Value::text("tab\there"));
    b.put("B1", Value::text("two\nlines"));
    b.put("C1", Value::text("say \"hi\""));
    b.put("A2", Value::text("cr\r\nlf"));
    b.put("B2", Value::text("\"lead"));
    const CellClip clip = b.engine->copy(0, range("A1:C2"));
    const std::string text = clip.tsv(display);
    // A quoted field doubles the quotes inside it, so a leading quote becomes three in a row; f
    // needs no quotes.
    EXPECT_EQ(text, "\"tab\there\"\t\"two\nlines\"\t\"say \"\"hi\"\"\"\n\"cr\r\nlf\"\t\"\"\"lead\"\tf");

    const auto rows = CellClip::splitTSV(text);
    const std::vector<std::vector<std::string>> expected{{"tab\there", "two\nlines", "say \"hi\""},
                                                         {"cr\r\nlf", "\"lead", "f"}};
    EXPECT_EQ(rows, expected);

    // Pasted back, every field lands in its own cell.
    b.engine->pasteText(rows, 1, at("A1"), b.parser);
    EXPECT_EQ(b.value("B1", 1), Value::text("two\nlines"));
    EXPECT_EQ(b.value("C1", 1), Value::text("say \"hi\""));
    EXPECT_EQ(b.value("A2", 1), Value::text("cr\r\nlf"));
    // The line breaks inside quoted fields must not start new rows, so nothing reaches row 3.
    EXPECT_FALSE(b.cell("A3", 1).has_value());
}

TEST(Clipboard, SplittingTextFromOtherPrograms) {
    using Rows = std::vector<std::vector<std::string>>;
    // Each kind of line end closes a row, and one at the very end does not open another. Quotes
    // have a meaning where they enclose a whole field: in 5" screen, in "abc" def and in a field
    // that is never closed they remain ordinary characters.
    const struct {
        const char* text;
        Rows rows;
    } cases[] = {
        {"", {}},
        {"a", {{"a"}}},
        {"a\tb\r\nc\td\r\n", {{"a", "b"}, {"c", "d"}}},
        {"a\rb", {{"a"}, {"b"}}},
        {"a\t\n\tb", {{"a", ""}, {"", "b"}}},
        {"\n", {{""}}},
        {"5\" screen\t\"abc\" def", {{"5\" screen", "\"abc\" def"}}},
        {"\"unclosed\tx", {{"\"unclosed", "x"}}},
        {"\"\"\t\"a\"\"b\"", {{"", "a\"b"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(CellClip::splitTSV(c.text), c.rows) << c.text;
    EXPECT_EQ(CellClip::quoteField("plain"), "plain");
}

TEST(Clipboard, ProtectedTargetRefusesPasteAndChangesNothing) {
    Book b;
    b.put("A1", Value::num(1));
    const CellClip clip = b.engine->copy(0, range("A1"));
    // Cells are locked unless a style says otherwise, so protecting the sheet closes B2.
    b.wb->sheets[1]->meta().isProtected = true;
    EXPECT_THROW(b.engine->paste(clip, 1, range("B2"), PasteMode::values), EditRuleViolation);
    EXPECT_THROW(b.engine->paste(clip, 1, range("B2"), PasteMode::formats), EditRuleViolation);
    EXPECT_THROW(b.engine->pasteText({{"x"}}, 1, at("B2"), b.parser), EditRuleViolation);
    EXPECT_FALSE(b.cell("B2", 1).has_value());
    // The one step is the put into A1; the refused pastes added none.
    EXPECT_EQ(b.engine->undoStack().size(), 1u);
    // The exceptions must also release the engine's exclusive lock, or later edits would be held
    // up.
    EXPECT_FALSE(b.engine->exclusive().isLocked());

    // Unlocked cells take values and text.
    CellStyle open;
    open.locked = false;
    const std::int32_t id = b.wb->styles.intern(open);
    // Column B has no cells on this sheet, so B2 and B3 take the column's style and become
    // unlocked.
    b.wb->sheets[1]->meta().colStyles[1] = id;
    EXPECT_NO_THROW(b.engine->paste(clip, 1, range("B2"), PasteMode::values));
    EXPECT_NO_THROW(b.engine->pasteText({{"x"}}, 1, at("B3"), b.parser));
    EXPECT_EQ(b.value("B2", 1), Value::num(1));
    EXPECT_EQ(b.value("B3", 1), Value::text("x"));
    // A missing sheet is reported as out_of_range, apart from the protection error.
    EXPECT_THROW(b.engine->paste(clip, 5, range("B2"), PasteMode::all), std::out_of_range);
}

// A full paste is a content edit: unlocked cells of a protected sheet take the cells with their styles but
// keep their own protection, so they stay open for the next entry; a formats paste is still refused.
TEST(Clipboard, AFullPasteIntoUnlockedCellsOfAProtectedSheetKeepsThemUnlocked) {
    Book b;
    b.put("A1", Value::num(1));
    b.style("A1", true);
    b.put("A2", Value::text("x"));  // A3 is empty: its place in the clip clears the target
    const CellClip clip = b.engine->copy(0, range("A1:A3"));
    Sheet& target = *b.wb->sheets[1];
    CellStyle open;
    open.locked = false;
    target.meta().colStyles[1] = b.wb->styles.intern(open);
    target.meta().isProtected = true;
    // B4 gets a value of its own so that the empty third place of the clip has something to clear.
    b.engine->writeCell(1, 3, 1, Cell(Value::num(9), nullptr, target.meta().colStyles[1]));  // B4, cleared

    ASSERT_NO_THROW(b.engine->paste(clip, 1, range("B2"), PasteMode::all));
    EXPECT_EQ(b.value("B2", 1), Value::num(1));
    EXPECT_EQ(b.value("B3", 1), Value::text("x"));
    EXPECT_TRUE(b.value("B4", 1).isBlank());
    // Row 1, column 1 is B2, the target of the bold A1. Its style is now a mix: bold from the
    // source, unlocked from the target.
    EXPECT_TRUE(b.wb->styles[target.styleID(1, 1)].bold) << "the pasted style arrives";
    // B4 belongs in the list because clearing a cell must not lose its unlocked state either.
    for (const char* a1 : {"B2", "B3", "B4"})
        EXPECT_TRUE(EditRules::canEditContent(*b.wb, 1, at(a1))) << a1 << " stays unlocked";

    EXPECT_THROW(b.engine->paste(clip, 1, range("B2"), PasteMode::formats), EditRuleViolation);
    EXPECT_THROW(b.engine->paste(clip, 1, range("A2"), PasteMode::all), EditRuleViolation);  // A2 is locked
}
