/*
 * Builds small workbooks and checks the navigator's outline: sections of rows that carry text, an
 * icon, marks and an action. The tests change the workbook or session first and then ask for the
 * outline, because a row holds the values of the moment it was built. Running a row's action has
 * to show up in the session as a new sheet, selection, scroll target or selected object. The last
 * test leaves the outline and follows the sidebar's section id from the chrome state through the
 * tab strip and back.
 */
#include <gtest/gtest.h>

#include "DiduzUI/Shell/NavigatorModel.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "ShellFixture.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using DiduzUITest::ShellFixture;

namespace {

// Adds builders for names, tables and objects to the shell fixture. The base class is constructed
// first, so the session exists by the time nav binds to it.
struct NavigatorFixture : ShellFixture {
    NavigatorModel nav{*session};
    // Takes the scope as a sheet index but stores the sheet's id in the name. Without a scope the
    // name gets no sheet id at all.
    void name(std::string text, std::string formula, std::optional<std::size_t> scopeSheet = std::nullopt, bool hidden = false) {
        DefinedName n(std::move(text), std::move(formula),
                      scopeSheet ? std::optional<std::int64_t>(sheet(*scopeSheet).id()) : std::nullopt);
        n.hidden = hidden;
        // The definition runs through the session's perform, unlike table and object below, which
        // write straight into the sheet's metadata.
        session->perform("Define Name", MutationOrigin::interface, [&](CalcEngine& e) { e.setDefinedName(n); });
    }
    // The a1 text must be a valid reference, since its value is taken without a check. Ids are
    // chosen by the caller because row keys are built from them.
    void table(std::size_t sheetIndex, std::int64_t id, std::string tableName, const std::string& a1) {
        TableDef t;
        t.id = id;
        t.name = std::move(tableName);
        t.range = RangeRef::fromA1(a1).value();
        sheet(sheetIndex).meta().tables.push_back(t);
    }
    // Returns the random id so that a test can compare it with the session's selected object
    // later.
    Platform::Uuid object(std::size_t sheetIndex, std::string kind, std::string objectName) {
        const auto id = Platform::Uuid::random();
        sheet(sheetIndex).meta().objects.emplace_back(id, std::move(kind), std::move(objectName), 0, 0, 100, 80,
                                                      std::vector<std::uint8_t>{});
        return id;
    }
    // Finds a section by its title, or gives nullptr when the outline has none. The pointer leads
    // into a static copy that every call replaces, so a pointer from an earlier call must not be
    // used after a new one.
    const OutlineSection* section(std::string_view title) {
        static std::vector<OutlineSection> keep;
        keep = nav.outline();
        for (const auto& s : keep)
            if (s.title == title) return &s;
        return nullptr;
    }
};

// Keeps the row order, so comparing the result checks sorting as well as content.
std::vector<std::string> titles(const OutlineSection& s) {
    std::vector<std::string> out;
    for (const auto& r : s.rows) out.push_back(r.title);
    return out;
}

}  // namespace

// Sheet One has two filled cells, Two has none and Three, which is hidden, has one. An empty count
// drops out of both the detail and the tooltip, while a hidden sheet keeps its row and is dimmed.
TEST(Navigator, SheetRowsCountCellsAndMarkHiddenAndActive) {
    NavigatorFixture f;
    f.put(0, 0, 0, "1");
    f.put(0, 1, 0, "=A1*2");
    f.hideDirectly(2);
    f.put(2, 4, 4, "x");
    const auto outline = f.nav.outline();
    ASSERT_EQ(outline.size(), 1u);  // no tables, names or objects: only the sheets
    const auto& sheets = outline[0];
    EXPECT_EQ(sheets.title, "Sheets");
    EXPECT_EQ(sheets.count, 3);
    struct Expect {
        std::string icon, detail, label, tooltip;
        bool selected, dimmed;
    } expected[] = {
        {"tablecells", "2", "2 cells", "One — 2", true, false},
        {"tablecells", "", "0 cells", "Two", false, false},  // no detail, but the count is still spoken
        {"eye.slash", "1", "hidden sheet, 1 cell", "Three — 1", false, true},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& r = sheets.rows[i];
        EXPECT_EQ(r.icon, expected[i].icon) << i;
        EXPECT_EQ(r.detail, expected[i].detail) << i;
        EXPECT_EQ(r.detailLabel, expected[i].label) << i;
        EXPECT_EQ(r.tooltip(), expected[i].tooltip) << i;
        EXPECT_EQ(r.selected, expected[i].selected) << i;
        EXPECT_EQ(r.dimmed, expected[i].dimmed) << i;
    }
    sheets.rows[1].action();
    EXPECT_EQ(f.session->sheetIndex(), 1);
}

// With three sheets, a stored index of -1 selects row 0 and 9 selects row 2. The loop looks at
// every row, so a second selected row would fail too.
TEST(Navigator, ActiveIndexOutsideTheListSelectsTheNearestRow) {
    NavigatorFixture f;
    for (const auto& [stored, row] : std::vector<std::pair<std::int64_t, std::size_t>>{{-1, 0}, {9, 2}}) {
        f.workbook().activeSheet = stored;
        const auto rows = f.nav.outline()[0].rows;
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].selected, i == row) << stored;
    }
}

// Two names differ only in case and scope, and both must be listed. The hidden one is left out of
// the count as well as the rows, giving 3 and not 4.
TEST(Navigator, NamesAreVisibleOnesSortedByTheirText) {
    NavigatorFixture f;
    f.name("beta", "One!$A$1");
    f.name("alpha", "One!$B$2", 1);  // scoped to the second sheet
    f.name("Alpha", "Two!$C$3");
    f.name("Secret", "One!$D$4", std::nullopt, true);
    const auto* names = f.section("Named Ranges");
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->count, 3);
    EXPECT_EQ(titles(*names), (std::vector<std::string>{"Alpha", "alpha", "beta"}));
    EXPECT_EQ(names->rows[0].icon, "tag");
    EXPECT_EQ(names->rows[0].detail, "Two!$C$3");
    EXPECT_EQ(names->rows[0].detailLabel, "Two!$C$3");
    names->rows[0].action();  // goes to the name's reference
    EXPECT_EQ(f.session->sheetIndex(), 1);
    // Cell positions count from zero, so C3 is row 2, column 2.
    EXPECT_EQ(f.session->selection().active, (CellRef{2, 2}));
}

TEST(Navigator, AllHiddenNamesRemoveTheSection) {
    NavigatorFixture f;
    f.name("Secret", "One!$D$4", std::nullopt, true);
    EXPECT_EQ(f.section("Named Ranges"), nullptr);
}

// A constant such as 0.05 still gets a row, but its click has no place to go. B2 is selected first
// so that an unwanted jump to A1 would be noticed; it must stay at row 1, column 1.
TEST(Navigator, NameThatIsNotAReferenceChangesNothing) {
    NavigatorFixture f;
    f.name("Rate", "0.05");
    f.session->select(RangeRef::fromA1("B2").value());
    f.section("Named Ranges")->rows[0].action();
    EXPECT_EQ(f.session->sheetIndex(), 0);
    EXPECT_EQ(f.session->selection().active, (CellRef{1, 1}));
}

// Sheet order comes before the order of adding: Sales is added first but sits on the third sheet,
// so it is listed last.
TEST(Navigator, TablesSheetBySheetAndTheirClick) {
    NavigatorFixture f;
    f.table(2, 7, "Sales", "B2:D10");
    f.table(0, 3, "Costs", "A1:A5");
    f.table(0, 4, "Staff", "F1:G2");
    const auto* tables = f.section("Tables");
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(tables->count, 3);
    EXPECT_EQ(titles(*tables), (std::vector<std::string>{"Costs", "Staff", "Sales"}));
    EXPECT_EQ(tables->rows[2].detail, "B2:D10");
    EXPECT_EQ(tables->rows[2].icon, "rectangle.split.3x3");
    EXPECT_EQ(tables->rows[2].key, "table-7");
    // Read before the click, because the action must also raise the session's revision and not
    // just change the selection.
    const auto revision = f.session->revision.get();
    tables->rows[2].action();
    EXPECT_EQ(f.session->sheetIndex(), 2);
    EXPECT_EQ(f.session->selection().primary(), RangeRef::fromA1("B2:D10").value());
    // The scroll target is the top left cell of B2:D10, which is row 1, column 1 counted from
    // zero.
    EXPECT_EQ(f.session->scrollTarget, (std::optional<CellRef>(CellRef{1, 1})));
    EXPECT_GT(f.session->revision.get(), revision);
}

// The objects are created on sheets 1, 0 and 2, yet the rows follow the sheets. The detail of an
// object row is the name of its sheet.
TEST(Navigator, ObjectsWithTheirSymbolsAndSelection) {
    NavigatorFixture f;
    const auto chart = f.object(1, "chart", "Revenue");
    const auto pivot = f.object(0, "pivot", "By region");
    f.object(2, "figure", "Panel");
    const auto* objects = f.section("Objects");
    ASSERT_NE(objects, nullptr);
    EXPECT_EQ(titles(*objects), (std::vector<std::string>{"By region", "Revenue", "Panel"}));
    EXPECT_EQ(objects->rows[0].icon, "square.grid.3x3.square");
    EXPECT_EQ(objects->rows[1].icon, "chart.xyaxis.line");
    EXPECT_EQ(objects->rows[2].icon, "square.on.square");
    EXPECT_EQ(objects->rows[1].detail, "Two");
    objects->rows[1].action();
    EXPECT_EQ(f.session->sheetIndex(), 1);
    // One click sets two separate things: the selected object, and the object to reveal.
    EXPECT_EQ(f.session->selectedObjectID.get(), std::optional<Platform::Uuid>(chart));
    EXPECT_EQ(f.session->revealObject, std::optional<Platform::Uuid>(chart)) << "the grid brings it into view";
    EXPECT_TRUE(f.section("Objects")->rows[1].selected);
    f.session->selectedObjectID.set(pivot);  // selected elsewhere: the mark moves
    // The section is fetched again because the marks are fixed when the outline is built, and the
    // previous call has already replaced the rows the old pointer led to.
    objects = f.section("Objects");
    EXPECT_TRUE(objects->rows[0].selected);
    EXPECT_FALSE(objects->rows[1].selected);
}

// The strip appears only once a sidebar pane is registered. The built-in workbook tab then leads,
// and the panes follow by their order number: audit with 1 before files with 2, although files
// came first. The log pane belongs to the bottom and is left out.
TEST(Navigator, SectionsAndTheirTabs) {
    NavigatorFixture f;
    EXPECT_TRUE(f.nav.tabs().empty());  // no sidebar pane: no strip
    EXPECT_EQ(f.nav.section(), "workbook");
    WorkspaceChrome::of(*f.session).sidebarSection.set("outline-of-nothing");
    EXPECT_EQ(f.nav.section(), "workbook");  // falls back, the stored id stays
    EXPECT_EQ(WorkspaceChrome::of(*f.session).sidebarSection.get(), "outline-of-nothing");
    f.workspace.registerPane(WorkspacePane::localized("files", "Files", "folder", WorkspacePane::Placement::sidebar, 2, nullptr));
    f.workspace.registerPane(WorkspacePane::localized("audit", "Audit", "checkmark.shield", WorkspacePane::Placement::sidebar, 1, nullptr));
    f.workspace.registerPane(WorkspacePane::localized("log", "Log", "list", WorkspacePane::Placement::bottom, 0, nullptr));
    const auto tabs = f.nav.tabs();
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(tabs[0], (PaneTab{"workbook", "Workbook", "square.stack.3d.up"}));
    EXPECT_EQ(tabs[1].id, "audit");
    EXPECT_EQ(tabs[2].id, "files");
    auto strip = f.nav.strip();
    EXPECT_EQ(strip.identifierPrefix, "navigator");
    EXPECT_EQ(strip.selection, std::optional<std::string>("workbook"));
    // Activating a tab of the strip must change the same section that selectSection sets.
    strip.activate(tabs[2]);
    EXPECT_EQ(f.nav.section(), "files");
    f.nav.selectSection("workbook");
    EXPECT_EQ(f.nav.section(), "workbook");
}
