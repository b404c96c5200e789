#include <gtest/gtest.h>

#include "DiduzCore/Engine/Edit/EditRules.hpp"
#include "SessionTestSupport.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using DiduzUITest::SessionFixture;

namespace {

TEST(SessionClipboard, CopyWritesDisplayedTextWithoutFinalBreak) {
    SessionFixture f;
    f.put("A1", "1");
    f.put("B1", "x");
    f.put("B2", "=1+1");
    f.put("C1", "a<b & \"c\"");
    f.session->select(f.range("A1:C2"));
    f.session->copy(false);
    EXPECT_EQ(f.pasteboard->readString(), std::optional<std::string>("1\tx\t\"a<b & \"\"c\"\"\"\n\t2\t"));
    // Other spreadsheets read the HTML table, escaped, one cell per field, a number with its value.
    EXPECT_EQ(f.pasteboard->html(),
              "<table><tr><td sdval=\"1\" sdnum=\"1033;\" x:num=\"1\">1</td><td>x</td><td>a&lt;b &amp; &quot;c&quot;</td></tr>"
              "<tr><td></td><td sdval=\"2\" sdnum=\"1033;\" x:num=\"2\">2</td><td></td></tr></table>");
    EXPECT_EQ(f.session->clipSource.get()->range, f.range("A1:C2"));
}

// The room a currency format keeps after a positive amount ("_)") is layout, not text: other programs
// get "$1.50"; a text cell keeps its own spaces.
TEST(SessionClipboard, CopiedAmountsLeaveTheFormatsPaddingBehind) {
    SessionFixture f;
    f.put("A1", "1.5");
    f.put("B1", "-2");
    f.put("C1", "' padded ");
    f.put("D1", "abc");
    f.session->select(f.range("A1:B1"));
    f.session->applyStyle("Number Format", [](CellStyle& s) { s.numberFormat = "$#,##0.00_);($#,##0.00)"; });
    // An accounting format pads a text too ("_(@_)"); the text leaves without that room.
    f.session->select(f.range("D1"));
    f.session->applyStyle("Number Format", [](CellStyle& s) {
        s.numberFormat = "_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)";
    });
    f.session->select(f.range("A1:D1"));
    f.session->copy(false);
    EXPECT_EQ(f.pasteboard->readString(), std::optional<std::string>("$1.50\t($2.00)\t padded \tabc"));
    EXPECT_EQ(f.pasteboard->html(),
              "<table><tr><td sdval=\"1.5\" sdnum=\"1033;0;$#,##0.00_);($#,##0.00)\" x:num=\"1.5\">$1.50</td>"
              "<td sdval=\"-2\" sdnum=\"1033;0;$#,##0.00_);($#,##0.00)\" x:num=\"-2\">($2.00)</td>"
              "<td> padded </td><td>abc</td></tr></table>");
}

// A filtered range copies the rows the filter shows, to other programs and to the window's own clip; a
// pasted formula still points where it pointed from its own row.
TEST(SessionClipboard, CopyOfAFilteredRangeLeavesTheHiddenRowsBehind) {
    SessionFixture f({"Sheet1", "Sheet2"});
    f.put("A1", "Fruit");
    f.put("B1", "Qty");
    f.put("A2", "apple");
    f.put("B2", "3");
    f.put("A3", "pear");
    f.put("B3", "5");
    f.put("A4", "plum");
    f.put("B4", "7");
    f.put("C4", "=B4*2");
    f.session->perform("Filter", MutationOrigin::interface, [&](CalcEngine& e) {
        e.editMeta(0, [](SheetMeta& m) { m.filteredRows.insert(1, 2); });  // apple and pear hidden
    });
    f.session->select(f.range("A1:C4"));
    f.session->copy(false);
    EXPECT_EQ(f.pasteboard->readString(), std::optional<std::string>("Fruit\tQty\t\nplum\t7\t14"));
    EXPECT_EQ(f.pasteboard->html(), "<table><tr><td>Fruit</td><td>Qty</td><td></td></tr><tr><td>plum</td>"
                                    "<td sdval=\"7\" sdnum=\"1033;\" x:num=\"7\">7</td>"
                                    "<td sdval=\"14\" sdnum=\"1033;\" x:num=\"14\">14</td></tr></table>");
    f.session->activateSheet(1);
    f.session->select(f.range("B2"));
    f.session->paste();
    EXPECT_EQ(f.session->selection().primary(), f.range("B2:D3"));
    EXPECT_EQ(f.input("B3"), "plum");
    EXPECT_EQ(f.input("D3"), "=C3*2");  // the formula moved from row 4 to row 3 and one column right
    EXPECT_EQ(f.input("B4"), "");

    // A cut keeps its whole block: its paste moves the source range as it stands.
    f.session->activateSheet(0);
    f.session->select(f.range("A1:B4"));
    f.session->copy(true);
    EXPECT_EQ(f.pasteboard->readString(), std::optional<std::string>("Fruit\tQty\napple\t3\npear\t5\nplum\t7"));
}

TEST(SessionClipboard, CopyOfWholeColumnsWritesOnlyTheUsedCells) {
    SessionFixture f;
    f.put("A1", "1");
    f.put("B2", "2");
    f.session->select(wholeSheet);
    f.session->copy(false);
    EXPECT_EQ(f.pasteboard->readString(), std::optional<std::string>("1\t\n\t2"));
    f.session->select(RangeRef(0, 3, lastRow, 3));  // an empty column
    f.session->copy(false);
    EXPECT_EQ(f.pasteboard->readString(), std::optional<std::string>(""));
}

// The text on the clipboard has as many rows and columns as the block copied, empty cells at its end
// included, so that a paste into another program covers the whole block there too.
TEST(SessionClipboard, CopiedTextKeepsTheEmptyRowsAndColumnsAtTheEnd) {
    const struct {
        const char* range;
        std::vector<std::pair<const char*, const char*>> cells;
        const char* text;
    } cases[] = {
        {"AH1:AK2", {{"AH1", "p"}, {"AJ1", "t"}, {"AH2", "q"}}, "p\t\tt\t\nq\t\t\t"},
        {"A1:A3", {{"A1", "p"}, {"A2", "q"}}, "p\nq\n"},
        {"B2:C3", {{"C3", "z"}}, "\t\n\tz"},
    };
    for (const auto& c : cases) {
        SessionFixture f;
        for (const auto& [at, input] : c.cells) f.put(at, input);
        f.session->select(f.range(c.range));
        f.session->copy(false);
        EXPECT_EQ(f.pasteboard->readString(), std::optional<std::string>(c.text)) << c.range;
    }
    // The other format's table is as large.
    SessionFixture f;
    f.put("A1", "p");
    f.session->select(f.range("A1:B2"));
    f.session->copy(false);
    EXPECT_EQ(f.pasteboard->html(), "<table><tr><td>p</td><td></td></tr><tr><td></td><td></td></tr></table>");
}

TEST(SessionClipboard, PasteTilesAndKeepsTheClip) {
    SessionFixture f;
    f.put("A1", "1");
    f.put("B1", "2");
    f.session->select(f.range("A1:B1"));
    f.session->copy(false);
    f.session->select(f.range("D1:G4"));
    f.session->paste();
    EXPECT_EQ(f.session->selection().primary(), f.range("D1:G4"));
    EXPECT_EQ(f.shown("G4"), "2");
    EXPECT_EQ(f.shown("F3"), "1");
    f.session->select(f.range("A9"));
    f.session->paste();
    EXPECT_EQ(f.shown("B9"), "2");
    EXPECT_TRUE(f.session->clipSource.get().has_value());
}

TEST(SessionClipboard, CutOnTheSameSheetMoves) {
    SessionFixture f;
    for (const char* a : {"A1", "A2", "A3"}) f.put(a, "7");
    std::vector<std::string> labels;
    auto sub = f.session->addMutationObserver([&](const SessionMutation& m) { labels.push_back(m.label); });
    f.session->select(f.range("A1:A3"));
    f.session->copy(true);
    f.session->select(f.range("C5"));
    f.session->paste();
    EXPECT_EQ(labels, std::vector<std::string>{"Move"});
    EXPECT_EQ(f.shown("A1"), "");
    EXPECT_EQ(f.shown("C7"), "7");
    EXPECT_EQ(f.session->selection().primary(), f.range("C5:C7"));
    EXPECT_FALSE(f.session->clipSource.get().has_value());
    // The cut is used up: pasting again pastes the text the cut left on the pasteboard.
    f.session->select(f.range("E1"));
    f.session->paste();
    EXPECT_EQ(labels.back(), "Paste");
    EXPECT_EQ(f.shown("E3"), "7");
}

TEST(SessionClipboard, CutMovesOnlyOnItsOwnSheetWhateverTheNames) {
    SessionFixture f({"Data", "Other"});
    f.put("A1", "5");
    f.session->select(f.range("A1"));
    f.session->copy(true);
    // Rename the source away and give another sheet its old name: that sheet must not lose cells.
    f.session->perform("Rename Sheet", MutationOrigin::interface, [](CalcEngine& e) { e.renameSheet(0, "Old"); });
    f.session->perform("Rename Sheet", MutationOrigin::interface, [](CalcEngine& e) { e.renameSheet(1, "Data"); });
    f.session->activateSheet(1);
    f.put("A1", "99");
    std::vector<std::string> labels;
    auto sub = f.session->addMutationObserver([&](const SessionMutation& m) { labels.push_back(m.label); });
    f.session->select(f.range("B2"));
    f.session->paste();
    EXPECT_EQ(labels, std::vector<std::string>{"Paste"});
    EXPECT_EQ(f.shown("A1"), "99");  // not moved away
    EXPECT_EQ(f.shown("B2"), "5");
    EXPECT_EQ(f.input("A1", 0), "5");  // the source stays
    EXPECT_TRUE(f.session->clipSource.get().has_value());
}

// A cut whose sheet was renamed before the paste pastes as a copy, even on that sheet: its cells stay,
// and so does the pending cut; under its old name again it moves.
TEST(SessionClipboard, ACutWhoseSheetWasRenamedPastesAsACopy) {
    SessionFixture f({"Data", "Other"});
    f.put("A1", "5");
    f.session->select(f.range("A1"));
    f.session->copy(true);
    f.session->perform("Rename Sheet", MutationOrigin::interface,
                       [](CalcEngine& e) { e.renameSheet(0, "Figures"); });
    std::vector<std::string> labels;
    auto sub = f.session->addMutationObserver([&](const SessionMutation& m) { labels.push_back(m.label); });
    f.session->select(f.range("C3"));
    f.session->paste();
    EXPECT_EQ(labels, std::vector<std::string>{"Paste"});
    EXPECT_EQ(f.shown("A1"), "5");
    EXPECT_EQ(f.shown("C3"), "5");
    EXPECT_TRUE(f.session->clipSource.get().has_value());

    f.session->perform("Rename Sheet", MutationOrigin::interface,
                       [](CalcEngine& e) { e.renameSheet(0, "Data"); });
    f.session->select(f.range("E5"));
    f.session->paste();
    EXPECT_EQ(labels.back(), "Move");
    EXPECT_EQ(f.shown("A1"), "");
    EXPECT_EQ(f.shown("E5"), "5");
}

// Copied cells paste into unlocked cells of a protected sheet, as their values and typed text do; the
// cells stay unlocked. A formats paste there, and any paste over a locked cell, is refused.
TEST(SessionClipboard, CopiedCellsPasteIntoUnlockedCellsOfAProtectedSheet) {
    SessionFixture f;
    f.put("A1", "12");
    f.put("A2", "=A1*2");
    f.session->select(f.range("C1:C5"));
    f.session->applyStyle("Unlock", [](CellStyle& s) { s.locked = false; });
    f.session->sheet().meta().isProtected = true;
    f.session->select(f.range("A1:A2"));
    f.session->copy(false);

    const struct {
        PasteMode mode;
        const char* at;
        bool pasted;
    } cases[] = {
        {PasteMode::all, "C1", true},      {PasteMode::values, "C3", true}, {PasteMode::formulas, "C4", true},
        {PasteMode::formats, "C1", false}, {PasteMode::all, "B1", false},
    };
    for (const auto& c : cases) {
        const auto model = f.session->modelRevision();
        f.session->statusMessage.set(std::nullopt);
        f.session->select(f.range(c.at));
        f.session->paste(c.mode);
        EXPECT_EQ(f.session->modelRevision() != model, c.pasted) << c.at << " " << toString(c.mode);
        EXPECT_EQ(f.session->statusMessage.get().has_value(), !c.pasted) << c.at << " " << toString(c.mode);
    }
    EXPECT_EQ(f.shown("C1"), "12");
    EXPECT_EQ(f.shown("C2"), "24");
    EXPECT_EQ(f.shown("C3"), "12");
    EXPECT_EQ(f.input("C5"), "=C4*2");
    // Still open for the next entry.
    for (const char* a1 : {"C1", "C2", "C3", "C4", "C5"})
        EXPECT_TRUE(EditRules::canEditContent(f.session->workbook(), 0, f.cell(a1))) << a1;
    f.put("C1", "7");
    EXPECT_EQ(f.shown("C2"), "14");
}

TEST(SessionClipboard, ForeignTextIsParsedAsTyped) {
    SessionFixture f;
    f.put("A1", "1");
    f.session->select(f.range("A1"));
    f.session->copy(false);
    f.pasteboard->writeString("3\t=A1+1\r\nx\r\n");  // another program wrote since
    f.session->select(f.range("C1"));
    f.session->paste();
    EXPECT_EQ(f.session->selection().primary(), f.range("C1:D2"));
    EXPECT_EQ(f.shown("D1"), "2");
    EXPECT_EQ(f.shown("C2"), "x");
    for (const char* text : {"1\n2\n", "1\r2\r", "1\r\n2"}) {
        SessionFixture g;
        g.pasteboard->writeString(text);
        g.session->paste();
        EXPECT_EQ(g.session->selection().primary(), g.range("A1:A2")) << text;
    }
}

TEST(SessionClipboard, ProtectedTargetRefusesThePaste) {
    SessionFixture f;
    f.pasteboard->writeString("1");
    f.session->sheet().meta().isProtected = true;
    const auto model = f.session->modelRevision();
    f.session->paste();
    EXPECT_EQ(f.session->modelRevision(), model);
    EXPECT_EQ(f.session->statusMessage.get(), std::optional<std::string>("The sheet is protected."));
}

TEST(SessionFind, MatchesDisplayedTextInReadingOrder) {
    SessionFixture f({"One", "Two"});
    f.put("B1", "abc");
    f.put("A2", "ABC");
    f.put("A1", "Abcd");
    f.put("C1", "=SUM(D1:D3)");
    f.put("D1", "6");
    f.put("E1", "50%");
    f.put("A1", "abc", 1);
    using O = WorkbookSession::FindOptions;
    struct Case {
        const char* text;
        O options;
        std::vector<FindHit> expected;
    };
    const Case cases[] = {
        {"abc", O{}, {{0, {0, 0}}, {0, {0, 1}}, {0, {1, 0}}}},
        {"abc", O{true, false, false, false}, {{0, {0, 1}}}},
        {"abc", O{false, true, false, false}, {{0, {0, 1}}, {0, {1, 0}}}},
        {"abc", O{false, true, false, true}, {{0, {0, 1}}, {0, {1, 0}}, {1, {0, 0}}}},
        {"6", O{false, true, false, false}, {{0, {0, 2}}, {0, {0, 3}}}},
        {"6", O{false, true, true, false}, {{0, {0, 3}}}},
        {"sum", O{false, false, true, false}, {{0, {0, 2}}}},
        {"50%", O{}, {{0, {0, 4}}}},
        {"", O{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(f.session->find(c.text, c.options), c.expected) << c.text;
}

TEST(SessionFind, ReplaceAllRewritesInputAsOneStep) {
    SessionFixture f;
    f.put("A1", "a12");
    f.put("B1", "=SUM(C1:C3)");
    f.put("C1", "3");
    f.put("D1", "50%");
    using O = WorkbookSession::FindOptions;
    EXPECT_EQ(f.session->replaceAll("", "x", O{}), 0);
    EXPECT_EQ(f.session->replaceAll("50", "60", O{}), 0);  // found by its shown text, input is 0.5
    EXPECT_EQ(f.session->replaceAll("SUM", "MAX", O{}), 0);
    EXPECT_EQ(f.session->replaceAll("SUM", "MAX", O{false, false, true, false}), 1);
    EXPECT_EQ(f.input("B1"), "=MAX(C1:C3)");
    EXPECT_EQ(f.session->replaceAll("A", "", O{}), 1);
    EXPECT_TRUE(f.session->engine().value(0, 0, 0).isNumber());  // a12 became the number 12
    EXPECT_EQ(f.session->undo(), std::vector<std::string>{"Replace All"});
    EXPECT_EQ(f.input("A1"), "a12");
}

TEST(Workspace, RegistryOrderAndLookups) {
    Workspace ws;
    auto action = [](std::string id, int order) {
        WorkspaceAction a;
        a.id = std::move(id);
        a.order = order;
        a.group = WorkspaceAction::Group::data;
        return a;
    };
    ws.registerAction(action("b", 20));
    ws.registerAction(action("c", 10));
    ws.registerAction(action("a", 10));
    ws.registerAction(action("Z", 10));
    std::vector<std::string> ids;
    for (const auto& a : ws.actions(WorkspaceAction::Group::data)) ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"Z", "a", "c", "b"}));
    ws.registerAction(action("c", 30));
    EXPECT_EQ(ws.allActions().size(), 4u);
    EXPECT_EQ(ws.allActions().back().id, "c");
    EXPECT_TRUE(ws.panes(WorkspacePane::Placement::studio).empty());
    EXPECT_EQ(WorkspacePane::make("names", "", "tag", WorkspacePane::Placement::inspector, 0, {}).plainTitle, "Names");
    EXPECT_EQ(WorkspacePane::make("x", "Names", "tag", WorkspacePane::Placement::inspector, 0, {}).plainTitle, "Names");
    EXPECT_EQ(capitalizedWords("AI"), "Ai");
    EXPECT_EQ(actionGroupFromString("Insert"), WorkspaceAction::Group::insert);
    EXPECT_EQ(actionGroupFromString("insert"), std::nullopt);
    int which = 0;
    ws.registerRenderer("chart", ObjectRenderer{{}, [&](const SheetObject&, WorkbookSession&) { which = 1; }});
    ws.registerRenderer("chart", ObjectRenderer{{}, [&](const SheetObject&, WorkbookSession&) { which = 2; }});
    SessionFixture f;
    ws.renderer("chart")->open(SheetObject{}, *f.session);
    EXPECT_EQ(which, 2);
    EXPECT_EQ(ws.renderer("table"), nullptr);
}

// Cells leave as a table whose texts that would read as something else are marked as texts, and come
// back from another program's table with its marks: the code 00456 stays a text both ways.
TEST(SessionClipboard, TextCellsKeepTheirKindThroughTheHTMLTable) {
    SessionFixture f;
    f.put("A1", "'00456");
    f.put("B1", "456");
    f.put("C1", "pear");
    f.put("D1", "'=1+1");
    f.session->select(f.range("A1:D1"));
    f.session->copy(false);
    const std::string text = "<td sdnum=\"1033;0;@\" style=\"mso-number-format:'\\@'\">";
    EXPECT_EQ(f.pasteboard->html(), "<table><tr>" + text + "00456</td><td sdval=\"456\" sdnum=\"1033;\" x:num=\"456\">456</td>"
                                    "<td>pear</td>" + text + "=1+1</td></tr></table>");

    const auto value = [&](const char* a1) { return f.session->engine().value(0, f.cell(a1).row, f.cell(a1).col); };
    const auto pasteAt = [&](const char* a1, std::optional<std::string> plain, std::string html) {
        f.pasteboard->offer(std::move(plain), std::move(html));
        f.session->select(f.range(a1));
        f.session->paste();
    };
    // An office suite's table marks every number with its value: a cell without that mark is a text,
    // however it reads; the plain text beside it (which says nothing of kinds) is left alone.
    pasteAt("A3", "00456\t456\tpear\n1.5\tTRUE\t",
            R"x(<html><head><meta name="generator" content="LibreOffice 7.4.7.2 (Linux)"/></head><body>)x"
            R"x(<table cellspacing="0" border="0"><colgroup width="48"></colgroup><tr>)x"
            R"x(<td height="17" align="left">00456</td><td align="right" sdval="456" sdnum="1033;">456</td>)x"
            R"x(<td align="left">a&lt;b &amp;&nbsp;c</td></tr><tr><td sdval="1.5" sdnum="1033;">1.5</td>)x"
            R"x(<td sdval="1" sdnum="1033;0;&quot;TRUE&quot;;&quot;TRUE&quot;;&quot;FALSE&quot;">TRUE</td>)x"
            R"x(<td sdnum="1033;0;@">0012</td></tr></table></body></html>)x");
    EXPECT_EQ(value("A3"), Value::text("00456"));
    EXPECT_EQ(value("B3"), Value::num(456));
    EXPECT_EQ(value("C3"), Value::text("a<b & c"));
    EXPECT_EQ(value("A4"), Value::num(1.5));
    EXPECT_EQ(value("B4"), Value::boolean(true));
    EXPECT_EQ(value("C4"), Value::text("0012"));
    // A table of texts only from the same suite carries no value mark; its generator says who wrote it.
    pasteAt("A6", "007", R"x(<meta name="generator" content="LibreOffice"><table><tr><td>007</td></tr></table>)x");
    EXPECT_EQ(value("A6"), Value::text("007"));
    // A browser's table: only HTML on the clipboard, numbers read as typed, spans take their first cell,
    // line breaks stay, a table inside a cell gives its text.
    pasteAt("A8", std::nullopt,
            "<table><thead><tr><th colspan=2>Name and amount</th><th>x</th></tr></thead>"
            "<tbody><tr><td rowspan=2>  plum\n  tart </td><td>1,200</td><td>a<br>b</td></tr>"
            "<tr><td>3</td><td><table><tr><td>in</td></tr></table></td></tr></tbody></table>");
    EXPECT_EQ(value("A8"), Value::text("Name and amount"));
    EXPECT_EQ(value("B8"), Value());
    EXPECT_EQ(value("C8"), Value::text("x"));
    EXPECT_EQ(value("A9"), Value::text("plum tart"));
    EXPECT_EQ(value("B9"), Value::num(1200));
    EXPECT_EQ(value("C9"), Value::text("a\nb"));
    EXPECT_EQ(value("A10"), Value());
    EXPECT_EQ(value("B10"), Value::num(3));
    EXPECT_EQ(value("C10"), Value::text("in"));
    // HTML without a table pastes its plain text; a clipboard with neither says so.
    pasteAt("A12", "5", "<p>five</p>");
    EXPECT_EQ(value("A12"), Value::num(5));
    const int beeps = f.beeps;
    pasteAt("A13", std::nullopt, "<p>five</p>");
    EXPECT_EQ(value("A13"), Value());
    EXPECT_EQ(f.session->statusMessage.get(), std::optional<std::string>("Nothing to paste: the clipboard holds no cells or text."));
    EXPECT_EQ(f.beeps, beeps + 1);
}

// A cell formatted through its column (as LibreOffice stores a column formatted as a whole, and as a value
// typed into such a column is stored) copies the text it shows, and the HTML gives each number its value
// and format, so that another program's default import makes numbers of them. Such a table pasted here
// takes the values, under the table's format where the text alone would read as something else.
TEST(SessionClipboard, CellsFormattedThroughTheirColumnCopyWhatTheyShow) {
    SessionFixture f;
    const std::string currency = "[$$-409]#,##0.00;[RED]\\-[$$-409]#,##0.00";
    const auto styleOf = [&](const std::string& code) {
        CellStyle s;
        s.numberFormat = code;
        return f.session->workbook().styles.intern(s);
    };
    const std::int32_t amounts = styleOf(currency), shares = styleOf("0.00%");
    f.session->engine().editMeta(0, [&](SheetMeta& m) {
        m.colStyles[0] = amounts;
        m.colStyles[1] = shares;
    });
    f.put("A1", "-450");
    f.put("B1", "0.125");
    const auto own = [&](const char* a1) { return f.session->engine().cell(0, f.cell(a1).row, f.cell(a1).col)->style; };
    ASSERT_EQ(own("A1"), 0);  // typed into the column: no style of its own
    ASSERT_EQ(own("B1"), 0);
    f.session->select(f.range("A1:B1"));
    f.session->copy(false);
    EXPECT_EQ(f.pasteboard->readString(), std::optional<std::string>("-$450.00\t12.50%"));
    EXPECT_EQ(f.pasteboard->html(), "<table><tr><td sdval=\"-450\" sdnum=\"1033;0;[$$-409]#,##0.00;[RED]\\-[$$-409]#,##0.00\" "
                                    "x:num=\"-450\">-$450.00</td><td sdval=\"0.125\" sdnum=\"1033;0;0.00%\" x:num=\"0.125\">"
                                    "12.50%</td></tr></table>");
    // Pasted in a column of no format, the cells keep their format: their own now.
    f.session->select(f.range("D1"));
    f.session->paste();
    EXPECT_EQ(own("D1"), amounts);

    // LibreOffice's table: each number's value and format beside its text, a date in a format that does not
    // read back here, an amount rounded in its text, a value in Excel's form.
    const auto value = [&](const char* a1) { return f.session->engine().value(0, f.cell(a1).row, f.cell(a1).col); };
    const auto format = [&](const char* a1) { return f.session->workbook().styles[own(a1)].numberFormat; };
    f.pasteboard->offer("31.12.2025\t13%\t-$450.00\t7\t2,50 kr",
                        R"x(<meta name="generator" content="LibreOffice"><table><tr>)x"
                        R"x(<td sdval="46022" sdnum="1033;0;DD.MM.YYYY">31.12.2025</td>)x"
                        R"x(<td sdval="0.125" sdnum="1033;0;0%">13%</td>)x"
                        R"x(<td sdval="-450" sdnum="1033;0;[$$-409]#,##0.00;[RED]\-[$$-409]#,##0.00">-$450.00</td>)x"
                        R"x(<td sdval="7.5" sdnum="1031;1031;0,0">7,5</td></tr></table>)x");
    f.session->select(f.range("D3"));
    f.session->paste();
    EXPECT_EQ(value("D3"), Value::num(46022));
    EXPECT_EQ(format("D3"), "DD.MM.YYYY");
    EXPECT_EQ(value("E3"), Value::num(0.125));
    EXPECT_EQ(format("E3"), "0%");
    EXPECT_EQ(value("F3"), Value::num(-450));
    EXPECT_EQ(value("G3"), Value::num(7.5));
    EXPECT_EQ(format("G3"), "General");  // a format in German words is left out
    f.pasteboard->offer("2,50 kr", R"x(<table><tr><td x:num="2.5">2,50 kr</td></tr></table>)x");
    f.session->select(f.range("D5"));
    f.session->paste();
    EXPECT_EQ(value("D5"), Value::num(2.5));
}

TEST(Providers, DisplayAndFormatTools) {
    GeneralDisplayProvider general;
    EXPECT_EQ(general.display(Value::text("hi"), "0.00", std::nullopt, false).text, "hi");
    EXPECT_FALSE(general.isDateTime("yyyy-mm-dd"));
    FormatDisplayProvider formatted(DiduzFormat::FormatLocale::enUS());
    EXPECT_EQ(formatted.display(Value::num(-1), "0;[Red]-0", std::nullopt, false).color, DiduzCore::RGBA(255, 0, 0, 255));
    EXPECT_EQ(formatted.display(Value::num(1), "0", std::nullopt, false).color, std::nullopt);
    EXPECT_TRUE(formatted.isDateTime("yyyy-mm-dd"));
    EXPECT_EQ(formatted.display(Value::num(1.0 / 3), "General", std::nullopt, false).text.size(), 11u);
    const auto& basic = NumberFormatTools::basic();
    EXPECT_EQ(basic.currency(0), "$#,##0");
    EXPECT_EQ(basic.currency(2), "$#,##0.00");
    EXPECT_EQ(basic.percent(0), "0%");
    EXPECT_EQ(basic.thousands(3), "#,##0.000");
    EXPECT_EQ(basic.percent(40).size(), 1 + 1 + 40 + 1u);
    EXPECT_EQ(basic.catalog.size(), 12u);
    const auto tools = NumberFormatTools::engine("$");
    EXPECT_EQ(tools.currency(2), "$#,##0.00_);($#,##0.00)");
    EXPECT_EQ(NumberFormatTools::engine("\xE2\x82\xAC").currency(2),
              "[$\xE2\x82\xAC]#,##0.00_);([$\xE2\x82\xAC]#,##0.00)");
    EXPECT_EQ(tools.percent(40).size(), 1 + 1 + 30 + 1u);
    EXPECT_EQ(CellEffect{}, CellEffect{});
    CellEffect bar;
    bar.dataBarFraction = 0.5;
    EXPECT_NE(bar, CellEffect{});
}

}  // namespace
