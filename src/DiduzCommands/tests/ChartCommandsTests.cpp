#include <gtest/gtest.h>

#include <map>

#include "DiduzCommands/Commands/ChartCommands.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "StandardFixture.hpp"

using namespace StandardFixture;
using Code = DiduzCommandError::Code;

namespace {

void fillSales(Standard& s) {
    s.run("range.write", json(R"({"range": "A1", "values": [["Month", "Sales", "Cost"], ["Jan", 10, 5], ["Feb", 12, 6],
        ["Mar", 9, 4], ["Apr", 14, 8]]})"));
}

std::size_t objectCount(const Standard& s, std::int64_t sheet = 0) {
    return s.book->read([&](const WorkbookAccess& a) { return a.workbook.sheets[sheet]->meta().objects.size(); });
}

}  // namespace

TEST(ChartCommands, MergePatchFollowsTheJSONMergeRules) {
    const struct {
        const char* base;
        const char* patch;
        const char* result;
    } cases[] = {
        {R"({"a": 1, "b": {"c": 2, "e": 4}})", R"({"b": {"c": null, "d": 3}})", R"({"a": 1, "b": {"e": 4, "d": 3}})"},
        {R"({"series": [1, 2, 3]})", R"({"series": [9]})", R"({"series": [9]})"},
        {R"({"x": 1})", R"({"legend": {"position": null}})", R"({"x": 1, "legend": {"position": null}})"},
        {R"({"a": 1})", R"({"a": null, "b": null})", R"({})"},
        {R"({"a": 1})", R"("text")", R"("text")"},
        {R"({"a": 1})", R"([1])", R"([1])"},
    };
    for (const auto& c : cases) EXPECT_EQ(ChartCommands::merged(json(c.base), json(c.patch)), json(c.result)) << c.patch;
}

TEST(ChartCommands, CreateListUpdateDeleteWithUndoAndRedo) {
    Standard s;
    fillSales(s);
    const auto created = s.run("chart.create", json(R"({"range": "A:C"})"))["chart"];
    const std::string id = *created["id"].stringValue();
    EXPECT_EQ(created["spec"]["id"], JSONValue(id));  // the object keeps the definition's id
    EXPECT_EQ(created["diduz"], JSONValue("Sheet1"));
    EXPECT_GE(*created["series"].intValue(), 1);
    // Two columns right of C, on the first data row, at the default size.
    EXPECT_EQ(created["frame"], json(R"({"x": 320, "y": 0, "width": 480, "height": 300})"));
    const std::string firstName = *created["name"].stringValue();
    const auto second = s.run("chart.create", json(R"({"range": "A1:C5", "title": ""})"))["chart"];
    // The same data again: the chart goes to the same cell, over the first.
    EXPECT_EQ(second["frame"], json(R"({"x": 320, "y": 0, "width": 480, "height": 300})"));
    // Without a title both are named after the kind, the second one numbered.
    const std::string kind(DiduzCharts::displayName(*DiduzCharts::fromString<DiduzCharts::ChartKind>(*second["kind"].stringValue())));
    EXPECT_EQ(firstName, kind);
    EXPECT_EQ(second["name"], JSONValue(kind + " 2"));

    const auto listed = s.run("chart.list", JSONValue::object());
    EXPECT_EQ(listed["count"], JSONValue(2));
    EXPECT_FALSE(listed["charts"][0].contains("spec"));
    EXPECT_TRUE(s.run("chart.list", json(R"({"includeSpec": true})"))["charts"][1].contains("spec"));

    // A patch replaces the title; an id inside it never changes the chart's id.
    JSONValue patch = json(R"({"spec": {"title": "Q1", "id": "00000000-0000-0000-0000-000000000001"}, "x": 5, "anchor": "$D$10"})");
    patch.mutableObject()->emplace("id", JSONValue(id));
    const auto updated = s.run("chart.update", patch)["chart"];
    EXPECT_EQ(updated["title"], JSONValue("Q1"));
    EXPECT_EQ(updated["id"], JSONValue(id));
    EXPECT_EQ(updated["spec"]["id"], JSONValue(id));
    EXPECT_EQ(updated["frame"]["x"], JSONValue(5));
    EXPECT_EQ(updated["frame"]["y"], JSONValue(180));  // nine rows of 20 points above row 10

    const auto removed = s.run("chart.delete", JSONValue::object({{"id", JSONValue(id)}}))["deleted"];
    EXPECT_EQ(removed["name"], JSONValue(firstName));
    EXPECT_EQ(objectCount(s), 1u);
    s.run("edit.undo", JSONValue::object());
    EXPECT_EQ(objectCount(s), 2u);
    EXPECT_EQ(s.run("chart.list", JSONValue::object())["charts"][0]["id"], JSONValue(id));  // back in its place
    s.run("edit.undo", JSONValue::object());
    EXPECT_EQ(s.run("chart.list", JSONValue::object())["charts"][0]["title"], created["title"]);
    s.run("edit.redo", JSONValue::object());
    s.run("edit.redo", JSONValue::object());
    EXPECT_EQ(objectCount(s), 1u);
}

// A duplicated sheet's chart is a chart of its own: it has an id of its own, by which each of the two is
// changed and deleted alone, and undoing and redoing the duplicate gives the copy back with that id.
TEST(ChartCommands, AChartOnADuplicatedSheetHasAnIdOfItsOwn) {
    Standard s;
    fillSales(s);
    const std::string source =
        *s.run("chart.create", json(R"({"range": "A1:C5"})"))["chart"]["id"].stringValue();
    s.run("diduz.duplicate", json(R"({"diduz": "Sheet1"})"));
    const auto charts = [&] {
        std::map<std::string, std::string> bySheet;
        const JSONValue listed = s.run("chart.list", JSONValue::object());
        for (const auto& c : *listed["charts"].arrayValue())
            bySheet[*c["diduz"].stringValue()] = *c["id"].stringValue();
        return bySheet;
    };
    const auto listed = charts();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed.at("Sheet1"), source);
    const std::string copy = listed.at("Sheet1 2");
    EXPECT_NE(copy, source);

    const auto update = [&](const std::string& id, const char* title) {
        return s.run("chart.update",
                     JSONValue::object({{"id", JSONValue(id)}, {"title", JSONValue(title)}}))["chart"];
    };
    const auto copied = update(copy, "Copy");
    EXPECT_EQ(copied["diduz"], JSONValue("Sheet1 2"));
    EXPECT_EQ(copied["spec"]["id"], JSONValue(copy));
    const auto original = update(source, "Original");
    EXPECT_EQ(original["diduz"], JSONValue("Sheet1"));
    EXPECT_EQ(original["spec"]["id"], JSONValue(source));

    s.run("edit.undo", JSONValue::object());
    s.run("edit.undo", JSONValue::object());
    s.run("edit.undo", JSONValue::object());  // the duplicate
    EXPECT_EQ(charts().size(), 1u);
    s.run("edit.redo", JSONValue::object());
    EXPECT_EQ(charts(), listed);
    s.run("chart.delete", JSONValue::object({{"id", JSONValue(copy)}}));
    EXPECT_EQ(objectCount(s, 0), 1u);
    EXPECT_EQ(objectCount(s, 1), 0u);
}

// A distribution reads every column of numbers as a sample: a box plot over two numeric columns has two
// boxes, without category labels, whatever chart the columns suggest; an anchored chart stays where asked.
TEST(ChartCommands, AKindReadsTheColumnsItsOwnWay) {
    Standard s;
    s.run("range.write", json(R"({"range": "A1", "values": [["Before", "After"], [1, 2], [3, 5], [2, 2], [4, 7], [5, 6],
        [2, 3], [6, 8], [3, 3], [4, 6], [5, 9]]})"));
    const auto box = s.run("chart.create", json(R"({"range": "A1:B11", "kind": "boxPlot"})"))["chart"];
    const auto& spec = box["spec"];
    ASSERT_EQ(spec["series"].arrayValue()->size(), 2u) << spec.text();
    EXPECT_TRUE(!spec.contains("categories") || spec["categories"].isNull()) << spec.text();
    EXPECT_EQ(spec["series"][0]["name"], JSONValue("Before"));
    EXPECT_EQ(spec["series"][1]["name"], JSONValue("After"));
    const auto anchored = s.run("chart.create", json(R"({"range": "A1:B11", "anchor": "D1"})"))["chart"];
    EXPECT_EQ(anchored["frame"]["x"], box["frame"]["x"]) << "an anchor is where the chart goes";
    // A heatmap of a block whose first column is a running index shows the block as the sheet does: one
    // series over the numbers, the month numbers as row labels, the regions as column labels.
    s.run("range.write", json(R"({"range": "D1", "values": [["Month", "North", "South"], [1, 10, 7], [2, 14, -5],
        [3, 12, 9]]})"));
    const auto heat = s.run("chart.create", json(R"({"range": "D1:F4", "kind": "heatmap"})"))["chart"]["spec"];
    ASSERT_EQ(heat["series"].arrayValue()->size(), 1u) << heat.text();
    EXPECT_EQ(heat["series"][0]["values"]["range"]["range"], json(R"({"r0": 1, "r1": 3, "c0": 4, "c1": 5})")) << heat.text();
    EXPECT_EQ(heat["rowLabels"]["range"]["range"], json(R"({"r0": 1, "r1": 3, "c0": 3, "c1": 3})")) << heat.text();
    EXPECT_EQ(heat["categories"]["range"]["range"], json(R"({"r0": 0, "r1": 0, "c0": 4, "c1": 5})")) << heat.text();
}

// Without an anchor every chart goes to the same cell whatever the sheet already holds: two columns right
// of its data on the data sheet, B2 on another sheet.
TEST(ChartCommands, ChartsWithoutAnAnchorGoToTheSameCellEachTime) {
    Standard s;
    fillSales(s);
    const struct {
        const char* input;
        const char* frame;
    } cases[] = {
        {R"({"range": "A1:C5"})", R"({"x": 320, "y": 0, "width": 480, "height": 300})"},
        {R"({"range": "A1:C5", "targetDiduz": "Data"})",
         R"({"x": 80, "y": 20, "width": 480, "height": 300})"},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 3; ++i) {
            const auto frame = s.run("chart.create", json(c.input))["chart"]["frame"];
            EXPECT_EQ(frame, json(c.frame)) << c.input << " #" << i + 1 << ": " << frame.text();
        }
    }
    EXPECT_EQ(objectCount(s), 3u);
    EXPECT_EQ(objectCount(s, 1), 3u);
}

TEST(ChartCommands, RefusalsChangeNothing) {
    Standard s;
    fillSales(s);
    s.run("chart.create", json(R"({"range": "A1:C5", "name": "Sales"})"));
    // A chart object whose payload is not a definition: skipped by the list, refused by update and delete.
    s.edit([](DiduzCore::Workbook& wb, DiduzCore::CalcEngine&) {
        wb.sheets[0]->meta().objects.push_back(DiduzCore::SheetObject(Platform::Uuid::random(), "chart", "Broken", 0, 0,
                                                                      100, 100, {'x', 'y'}));
    });
    EXPECT_EQ(s.run("chart.list", JSONValue::object())["count"], JSONValue(1));
    const Trace before = s.trace();
    const struct {
        const char* command;
        const char* input;
        Code code;
        const char* message;
    } cases[] = {
        {"chart.update", R"({"name": "Broken", "title": "x"})", Code::ioError, "The chart \u201CBroken\u201D has an unreadable definition."},
        {"chart.delete", R"({"name": "broken"})", Code::ioError, "The chart \u201CBroken\u201D has an unreadable definition."},
        {"chart.delete", R"({})", Code::invalidInput, "$: designate the chart by \u201Cid\u201D or by \u201Cname\u201D"},
        {"chart.delete", R"({"id": "42"})", Code::invalidInput, "$.id: is not a chart identifier (UUID)"},
        {"chart.delete", R"({"name": "Nope"})", Code::notFound, "There is no chart named \u201CNope\u201D."},
        {"chart.update", R"({"name": "Sales", "width": 100})", Code::invalidInput, nullptr},
        {"chart.update", R"({"name": "Sales", "kind": "auto"})", Code::invalidInput, nullptr},
        {"chart.update", R"({"name": "Sales", "rename": "broken"})", Code::conflict,
         "An object named \u201Cbroken\u201D already exists on Sheet1."},
        {"chart.update", R"({"name": "Sales", "spec": {"kind": 7}})", Code::invalidInput, nullptr},
        {"chart.create", R"({})", Code::invalidInput, "$: give \u201Crange\u201D or \u201Cspec\u201D"},
        {"chart.create", R"({"spec": {"kind": "line", "series": []}})", Code::invalidInput,
         "$.spec.series: a chart needs at least one series"},
        {"chart.create", R"({"range": "A1:A5"})", Code::invalidInput,
         "Sheet1!A1:A5 holds nothing to chart: a chart needs at least one column of numbers."},
        {"chart.create", R"({"range": "F:G"})", Code::invalidRange, "\u201CF:G\u201D is not a valid range: the range holds no data"},
        {"chart.create", R"({"range": "A1:C5", "anchor": "C5:D6"})", Code::invalidRange,
         "\u201CC5:D6\u201D is not a valid range: the anchor must be a cell"},
        {"chart.create", R"({"range": "A1:C5", "anchor": "Sheet1!C5"})", Code::invalidRange, nullptr},
        {"chart.create", R"({"range": "A1:C5", "name": "SALES"})", Code::conflict, nullptr},
    };
    for (const auto& c : cases) {
        const auto e = s.error(c.command, json(c.input));
        EXPECT_EQ(e.code(), c.code) << c.input << ": " << e.message();
        if (c.message) {
            EXPECT_EQ(e.message(), c.message) << c.input;
        }
    }
    s.edit([](DiduzCore::Workbook& wb, DiduzCore::CalcEngine&) { wb.sheets[1]->meta().isProtected = true; });
    const auto locked = s.error("chart.create", json(R"({"range": "A1:C5", "targetDiduz": "Data"})"));
    EXPECT_EQ(locked.code(), Code::protectedSheet);
    EXPECT_EQ(objectCount(s), 2u);
    EXPECT_EQ(objectCount(s, 1), 0u);
    EXPECT_EQ(s.trace().undoDepth, before.undoDepth);
    // On another sheet the same name is free, and the chart lands at B2.
    s.edit([](DiduzCore::Workbook& wb, DiduzCore::CalcEngine&) { wb.sheets[1]->meta().isProtected = false; });
    const auto elsewhere = s.run("chart.create", json(R"({"range": "A1:C5", "targetDiduz": "Data", "name": "Sales"})"))["chart"];
    EXPECT_EQ(elsewhere["frame"]["x"], JSONValue(80));
    EXPECT_EQ(elsewhere["frame"]["y"], JSONValue(20));
    const auto twice = s.error("chart.delete", json(R"({"name": "sales"})"));
    EXPECT_EQ(twice.code(), Code::conflict);
    EXPECT_EQ(twice.message(), "2 charts are named \u201Csales\u201D: designate the chart by its id.");
}

TEST(ChartCommands, OriginSkipsHiddenColumnsAndRows) {
    DiduzCore::Workbook wb(std::vector<std::string>{"S"});
    auto& m = wb.sheets[0]->meta();
    m.defaultColWidth = 64;
    m.colWidths[1] = 100;
    m.hiddenCols.insert(2);
    m.hiddenRows.insert(0);
    m.filteredRows.insert(0);
    const auto at = ChartCommands::origin(DiduzCore::CellRef(2, 3), *wb.sheets[0]);
    EXPECT_DOUBLE_EQ(at.x, 164);
    EXPECT_DOUBLE_EQ(at.y, m.defaultRowHeight);  // row 1 hidden and filtered counts once
    m.objects.push_back(DiduzCore::SheetObject(Platform::Uuid::random(), "figure", "COLUMN", 0, 0, 1, 1, {}));
    m.objects.push_back(DiduzCore::SheetObject(Platform::Uuid::random(), "chart", "column 2", 0, 0, 1, 1, {}));
    EXPECT_EQ(ChartCommands::uniqueName("Column", *wb.sheets[0]), "Column 3");
    EXPECT_EQ(ChartCommands::uniqueName("Line", *wb.sheets[0]), "Line");
}
