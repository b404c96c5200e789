// A script's reads from the snapshot of a workbook, and the planning and applying of what it wrote.

#include <gtest/gtest.h>

#include "DiduzAutomation/Engine/PythonSnapshot.hpp"
#include "DiduzAutomation/Store/PythonScripts.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Sheet.hpp"

using namespace DiduzAutomation;
using namespace DiduzCore;
using DiduzPython::PythonCell;
using DiduzPython::PythonWrite;

namespace {

// Data gets ten rows: date serials styled yyyy-mm-dd in column A, the numbers 0 to 9 in B, and in
// C just a label in C1 and #N/A in C2. Its used range is therefore A1:C10 even though C3:C10 are
// empty. The second sheet holds no cells, which the range tests rely on.
std::shared_ptr<Workbook> book() {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Data", "Empty"});
    auto& cells = wb->sheets[0]->cells();
    CellStyle date;
    date.numberFormat = "yyyy-mm-dd";
    auto dateStyle = wb->styles.intern(date);
    for (std::int64_t r = 0; r < 10; ++r) {
        Cell when(Value::num(45292.0 + double(r)));
        when.style = dateStyle;
        cells.set(r, 0, when);
        cells.set(r, 1, Cell(Value::num(double(r))));
    }
    cells.set(0, 2, Cell(Value::text("label")));
    cells.set(1, 2, Cell(Value::error(CellError::na)));
    return wb;
}

// Returns the text of the exception f throws, or an empty string when it throws nothing, so
// comparing with an expected message also fails if the call went through. An exception not derived
// from std::exception passes through.
std::string message(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(SnapshotPythonHost, ReadsRangesWithDatesErrorsAndWholeColumnsCutToTheData) {
    // Index 5 is past the two sheets of the book; the host settles on the last one, so the active
    // sheet is Empty.
    SnapshotPythonHost host(book(), 5, "B2");
    EXPECT_EQ(host.activeSheetName(), "Empty");
    // The sheet argument decides where to read: data finds Data despite the case, and the Other!
    // prefix is passed over although the book has no such sheet. The spaces around the address are
    // dropped, and the open-ended columns A:C stop at row 10, the last with data.
    auto d = host.readRange("data", " Other!A:C ");
    EXPECT_EQ(d.a1, "A1:C10");
    EXPECT_EQ(d.sheet, "Data");
    EXPECT_EQ(d.dateColumns, std::vector<std::int64_t>{0});
    EXPECT_EQ(d.rows[0][2], PythonCell{std::string("label")});
    EXPECT_EQ(d.rows[1][2], (PythonCell{PythonCell::Error{"#N/A"}}));
    // A cell without content inside the rectangle still has its place in the row, as a default
    // PythonCell.
    EXPECT_EQ(d.rows[9][2], PythonCell{});
    // Without a sheet name the active sheet is read. It has no data to cut the column to, so A:A
    // shrinks to the single cell A1 and not to nothing.
    EXPECT_EQ(host.readRange(std::nullopt, "A:A").a1, "A1");
    EXPECT_EQ(host.usedRange("Data"), "A1:C10");
    EXPECT_EQ(message([&] { host.readRange("Data", "hello world"); }), "\u201Chello world\u201D is not a valid range.");
    // 26 columns by 400000 rows make 10400000 cells. A range with explicit corners is refused by
    // its full size, although the data in it ends at row 10.
    EXPECT_EQ(message([&] { host.readRange("Data", "A1:Z400000"); }),
              "A1:Z400000 holds more than 8000000 cells; read a smaller range.");
    EXPECT_EQ(message([&] { host.readRange("Nope", "A1"); }), "There is no sheet named \u201CNope\u201D.");
}

TEST(PythonWritePlan, PlansEveryBlockBeforeAnyIsAppliedAndConvertsValues) {
    auto wb = book();
    CalcEngine engine(wb, FunctionRegistry::standard(), false);
    // The first write has the formula flag set, so its texts count as formulas with or without a
    // leading equals sign. The second names no sheet and goes to the index passed to plan, here 0;
    // it mixes a known error in lower case, an unknown error and an empty cell, and carries a
    // number format for the start of its row.
    std::vector<PythonWrite> writes = {
        {std::string("data"), "$E$2", {{PythonCell{std::string("SUM(B2:B4)")}, PythonCell{std::string("=B3*2")}}}, true, {}},
        {std::nullopt, "A1", {{PythonCell{PythonCell::Error{"#n/a"}}, PythonCell{PythonCell::Error{"#what"}}, PythonCell{}}}, false,
         {{0, 0, 0, 1, "0.00"}}}};
    auto plans = PythonWritePlan::plan(writes, *wb, 0);
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].sheetName, "Data");
    // Zero-based row 1, columns 4 to 5: the 1 by 2 block anchored at $E$2 covers E2:F2.
    EXPECT_EQ(plans[0].range, RangeRef(1, 4, 1, 5));
    // Plans are applied inside a single transaction, after plan has accepted them all, so the
    // engine sees the script's writes as one change.
    engine.transaction("Run", [&] {
        for (auto& p : plans) p.apply(engine);
    });
    engine.recalculate();
    // B2:B4 hold 1, 2 and 3, hence 6; B3 holds 2, hence 4 in the next cell.
    EXPECT_EQ(wb->sheets[0]->value(1, 4).numberValue(), 6.0);
    EXPECT_EQ(wb->sheets[0]->value(1, 5).numberValue(), 4.0);
    EXPECT_EQ(wb->sheets[0]->value(0, 0).errorValue(), CellError::na);
    // An error text that names no known error becomes #VALUE!, while #n/a is matched whatever its
    // case.
    EXPECT_EQ(wb->sheets[0]->value(0, 1).errorValue(), CellError::value);
    // An empty cell in a write clears its target: C1 held the label before.
    EXPECT_TRUE(wb->sheets[0]->value(0, 2).isBlank());
    EXPECT_EQ(wb->styles[wb->sheets[0]->styleID(0, 0)].numberFormat, "yyyy-mm-dd") << "a date format stays";
    EXPECT_EQ(wb->styles[wb->sheets[0]->styleID(0, 1)].numberFormat, "0.00");

    // Each case pairs a write that plan must refuse with the exact message. The third starts on
    // the last row and needs one more, so the block's size counts as well as its anchor.
    struct Refused {
        PythonWrite write;
        const char* message;
    } refused[] = {
        {{std::string("Nope"), "A1", {{PythonCell{1.0}}}, false, {}}, "The script wrote to sheet \u201CNope\u201D, which does not exist. Nothing was written."},
        {{std::nullopt, "B2x", {{PythonCell{1.0}}}, false, {}}, "The script wrote 1 \u00D7 1 values at \u201CB2x\u201D, which does not fit in the sheet. Nothing was written."},
        {{std::nullopt, "A1048576", {{PythonCell{1.0}}, {PythonCell{1.0}}}, false, {}},
         "The script wrote 2 \u00D7 1 values at \u201CA1048576\u201D, which does not fit in the sheet. Nothing was written."},
        {{std::nullopt, "A1", {{PythonCell{std::string("SUM(")}}}, true, {}}, "The script wrote an invalid formula \u201CSUM(\u201D. Nothing was written."},
    };
    // The valid write comes first, so the refusal of the second shows that one bad block throws
    // out the whole plan before anything can be applied.
    for (auto& r : refused)
        EXPECT_EQ(message([&] { PythonWritePlan::plan({writes[0], r.write}, *wb, 0); }), r.message);
}

TEST(PythonScripts, StoredScriptsLoadUnderAnyJSONNameAndInNameOrder) {
    Workbook wb(std::vector<std::string>{"S"});
    PythonScript b{"6F9619FF-8B86-D011-B42D-00C04FC964FF", "beta", "print('b/c')", 1'700'000'000};
    PythonScript a{"0F9619FF-8B86-D011-B42D-00C04FC964FF", "Alpha", "print(1)", 1'700'000'001};
    PythonScript z{"7F9619FF-8B86-D011-B42D-00C04FC964FF", "Zeta", "print(2)", 1'700'000'002};
    PythonScripts::save(b, wb);
    PythonScripts::save(a, wb);
    auto stored = wb.attachments.at(PythonScripts::key(b.id));
    // The stored JSON escapes the slash, so a search of the raw bytes has to look for the escaped
    // form.
    EXPECT_NE(std::string(stored.begin(), stored.end()).find("b\\/c"), std::string::npos);
    // A copy of a script under another name is the same script, listed once.
    wb.attachments["python/1F9619FF-8B86-D011-B42D-00C04FC964FF.json"] = stored;
    PythonScripts::save(z, wb);
    wb.attachments["python/other.json"] = wb.attachments.at(PythonScripts::key(z.id));
    // With its own key gone, z exists just under python/other.json and can be found only through
    // the attachment's content.
    wb.attachments.erase(PythonScripts::key(z.id));
    // Neither unparsable JSON nor an object without a script's fields may stop the load or appear
    // in its result.
    wb.attachments["python/broken.json"] = {'{'};
    wb.attachments["python/settings.json"] = {'{', '}'};
    wb.attachments["python/Z.txt"] = wb.attachments.at("python/other.json");
    // Names are ordered without regard to case: comparing bytes would put Zeta before beta. The
    // scripts were saved as b, a, z, so the order does not come from saving.
    EXPECT_EQ(PythonScripts::load(wb), (std::vector<PythonScript>{a, b, z}));
    EXPECT_EQ(PythonScripts::find(wb, "BETA"), b);
    EXPECT_EQ(PythonScripts::find(wb, "zeta"), z);
    // The id obtained with true must come back unchanged when asked for with false.
    auto id = PythonScripts::workbookID(wb, true);
    EXPECT_EQ(PythonScripts::workbookID(wb, false), id);

    // Saving or removing a script leaves no other attachment holding it.
    z.code = "print(3)";
    PythonScripts::save(z, wb);
    EXPECT_FALSE(wb.attachments.contains("python/other.json"));
    EXPECT_EQ(PythonScripts::find(wb, "Zeta"), z);
    PythonScripts::remove(b.id, wb);
    EXPECT_FALSE(wb.attachments.contains("python/1F9619FF-8B86-D011-B42D-00C04FC964FF.json"));
    EXPECT_EQ(PythonScripts::load(wb), (std::vector<PythonScript>{a, z}));
    // An attachment that does not parse belongs to no script, so saving and removing leave it in
    // place.
    EXPECT_TRUE(wb.attachments.contains("python/broken.json"));
}
