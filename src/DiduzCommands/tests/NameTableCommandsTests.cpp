/*
 * Checks how names and tables are defined, listed, deleted and refused by sending JSON inputs
 * through the fixture and comparing the JSON or the error that comes back. The command tests build
 * their own Standard, so state carries over only within one test, and the statements there must
 * keep their order: later listings and counts depend on what earlier calls defined. Expected
 * addresses rely on the fixture having sheets called Sheet1 and Data. Refusal checks take a trace
 * before the failing calls and compare it afterwards, so a refused command must leave that trace
 * unchanged.
 */
#include <gtest/gtest.h>

#include "DiduzCommands/Commands/NameTableCommands.hpp"
#include "StandardFixture.hpp"

using namespace StandardFixture;
using DiduzCore::Value;
using Code = DiduzCommandError::Code;

TEST(NameCommands, NameRule) {
    // Refused are the first and last cell addresses of the sheet, a boolean word, the single
    // letters r and C, a leading digit, a space, a hyphen, a column range and the empty string.
    for (const char* bad : {"A1", "XFD1048576", "true", "r", "C", "1abc", "a b", "x-y", "A:A", ""})
        EXPECT_FALSE(NameTableCommands::isValidName(bad)) << bad;
    // A1.x passes because the dot stops it from being a cell address. The escaped literal holds
    // one backslash, and the German word shows that letters beyond ASCII count as letters.
    for (const char* good : {"_x", "x.y", "A1.x", "R1C1", "\\back", "Überschuss", "Sales"})
        EXPECT_TRUE(NameTableCommands::isValidName(good)) << good;
}

TEST(NameCommands, DefineListAndDelete) {
    Standard s;
    EXPECT_EQ(s.run("name.list", JSONValue::object()), json(R"j({"names": [], "count": 0})j"));
    // The corners arrive in reverse order. The stored reference is put in order, made absolute and
    // qualified with Sheet1, while "range" gives the same cells without dollar signs.
    const JSONValue first = s.run("name.define", json(R"j({"name": "Block", "refersTo": "D9:B2"})j"));
    EXPECT_EQ(first["replaced"], JSONValue(false));
    EXPECT_EQ(first["name"]["refersTo"], JSONValue("=Sheet1!$B$2:$D$9"));
    EXPECT_EQ(first["name"]["range"], JSONValue("Sheet1!B2:D9"));
    const struct {
        const char* refersTo;
        const char* stored;
    } cases[] = {
        {"=c3", "=Sheet1!$C$3"}, {" A:A", "=Sheet1!$A:$A"}, {"2:5", "=Sheet1!$2:$5"},
        {"Data!A:A", "=Data!A:A"}, {"=SUM(Data!A:A)", "=SUM(Data!A:A)"},
    };
    // The rounds reuse the name N, so each later one replaces the one before. A bare range is
    // trimmed, upper-cased, made absolute and given a sheet; text that already names a sheet keeps
    // its relative form, so Data!A:A gains only the equals sign.
    for (const auto& c : cases) {
        const JSONValue out = s.run("name.define", JSONValue::object({{"name", "N"}, {"refersTo", c.refersTo}}));
        EXPECT_EQ(out["name"]["refersTo"], JSONValue(c.stored)) << c.refersTo;
    }
    // A name that stands for a formula has no cells of its own to report, so "range" is null even
    // though the formula mentions a range.
    EXPECT_TRUE(s.run("name.define", json(R"j({"name": "N", "refersTo": "=SUM(Data!A:A)"})j"))["name"]["range"].isNull());
    // The space in this sheet name forces quotes around it in the stored reference.
    s.run("diduz.create", json(R"j({"name": "My data"})j"));
    EXPECT_EQ(s.run("name.define", json(R"j({"name": "Q", "refersTo": "A1", "diduz": "My data"})j"))["name"]["refersTo"],
              JSONValue("='My data'!$A$1"));
    // The sheet a bare range is qualified with must exist; a formula qualifies its own references, and a
    // "diduz" beside it is not looked at.
    for (const char* refersTo : {"A1", "B2:C3", "A:A"}) {
        // The sheet can be given as text or as a number, and a miss of either kind must give the
        // same error code.
        for (const JSONValue& typo : {JSONValue("Nowhere"), JSONValue(99)}) {
            const auto e = s.error("name.define", JSONValue::object({{"name", "Q"}, {"refersTo", refersTo}, {"diduz", typo}}));
            EXPECT_EQ(e.code(), Code::sheetNotFound) << refersTo << " " << typo.text();
        }
    }
    for (const char* refersTo : {"=1", "Data!A1", "=SUM(Data!A:A)"}) {
        for (const JSONValue& typo : {JSONValue("Nowhere"), JSONValue(99)}) {
            const auto out = s.run(
                "name.define", JSONValue::object({{"name", "F"}, {"refersTo", refersTo}, {"diduz", typo}}));
            // A missing equals sign is added, so Data!A1 is stored as =Data!A1, while =1 stays as
            // it is.
            EXPECT_EQ(
                out["name"]["refersTo"],
                JSONValue(std::string(refersTo).starts_with("=") ? refersTo : "=" + std::string(refersTo)))
                << refersTo << " " << typo.text();
        }
    }
    // Removing F keeps it out of the ordered listing further down. The check on Q proves that the
    // refused definitions above did not overwrite it.
    s.run("name.delete", json(R"j({"name": "F"})j"));
    EXPECT_TRUE(s.run("name.list", JSONValue::object())["names"].text().contains("='My data'!$A$1")) << "Q is unchanged";

    // The same word can exist once on a sheet and once for the workbook, so this definition and
    // the next do not collide.
    s.run("name.define", json(R"j({"name": "total", "refersTo": "=1", "scope": "Data", "comment": "local"})j"));
    s.run("name.define", json(R"j({"name": "Total", "refersTo": "=2", "comment": "kept?"})j"));
    // Replacement ignores case within one scope: TOTAL takes the place of Total, not of the one on
    // Data. The new definition replaces the old as a whole, so its spelling is taken over and the
    // comment, not given again, is lost.
    const JSONValue replaced = s.run("name.define", json(R"j({"name": "TOTAL", "refersTo": "=3"})j"));
    EXPECT_EQ(replaced["replaced"], JSONValue(true));
    EXPECT_TRUE(replaced["name"]["comment"].isNull());
    EXPECT_EQ(replaced["name"]["name"], JSONValue("TOTAL"));
    const JSONValue listed = s.run("name.list", JSONValue::object());
    std::vector<std::string> order;
    for (const JSONValue& n : *listed["names"].arrayValue()) order.push_back(*n["name"].stringValue());
    // Names sort without regard to case, and at a tie the workbook-level one comes before the
    // sheet-level one. The index 4 used next depends on this order.
    EXPECT_EQ(order, (std::vector<std::string>{"Block", "N", "Q", "TOTAL", "total"}));
    EXPECT_EQ(listed["names"][4]["scope"]["diduz"], JSONValue("Data"));

    // Lookup ignores case. Success reports the stored spelling, Block, whereas the error below
    // repeats the spelling that was typed, block.
    EXPECT_EQ(s.run("name.delete", json(R"j({"name": "block"})j"))["deleted"], JSONValue("Block"));
    const auto again = s.error("name.delete", json(R"j({"name": "block"})j"));
    EXPECT_EQ(again.code(), Code::notFound);
    EXPECT_EQ(again.message(), "There is no workbook-level name \u201Cblock\u201D.");
    // A scope is not widened when nothing is found in it: the workbook-level TOTAL still exists
    // here, yet deleting it through Sheet1 fails.
    EXPECT_EQ(s.error("name.delete", json(R"j({"name": "TOTAL", "scope": "Sheet1"})j")).message(),
              "There is no sheet-level name \u201CTOTAL\u201D.");
    EXPECT_EQ(s.run("name.delete", json(R"j({"name": "TOTAL", "scope": "Data"})j"))["deleted"], JSONValue("total"));
}

TEST(NameCommands, RefusalsLeaveTheWorkbookAlone) {
    Standard s;
    s.run("range.write", json(R"j({"range": "A1", "values": [["Qty"], [1]]})j"));
    s.run("table.create", json(R"j({"range": "A1:A2", "name": "Sales"})j"));
    // The trace is taken after the table exists, so just the refused calls lie between the two
    // traces.
    const Trace before = s.trace();
    EXPECT_EQ(s.error("name.define", json(R"j({"name": "SALES", "refersTo": "A1"})j")).message(),
              "A table is already named \u201CSALES\u201D.");
    // The reference is valid here, so the name alone causes the refusal.
    const auto bad = s.error("name.define", json(R"j({"name": "A1", "refersTo": "B1"})j"));
    EXPECT_EQ(bad.message(),
              "$.name: \u201CA1\u201D is not a valid name (letters, digits, _ and ., starting with a letter or _, and not a cell address)");
    const auto formula = s.error("name.define", json(R"j({"name": "X", "refersTo": "=SUM(A1"})j"));
    EXPECT_EQ(formula.code(), Code::formulaParseError);
    EXPECT_EQ(formula.details().value()["path"], JSONValue("$.refersTo"));
    // The reported formula lacks the leading equals sign, so a position counted in the input text
    // would be off by one against it.
    EXPECT_EQ(formula.details().value()["formula"], JSONValue("SUM(A1"));
    EXPECT_EQ(s.trace(), before);
}

TEST(NameCommands, FormulasUseDefinedNames) {
    Standard s;
    s.run("range.write", json(R"j({"range": "A1", "values": [[2], [3]]})j"));
    s.run("name.define", json(R"j({"name": "Pair", "refersTo": "A1:A2"})j"));
    // SUM(Pair) adds A1 and A2, 2 + 3 = 5.
    s.run("range.write", json(R"j({"changes": [{"cell": "C1", "formula": "=SUM(Pair)"}]})j"));
    EXPECT_EQ(s.value("C1"), Value::num(5));
    // Deleting the name must recalculate the cells that use it: C1 turns from 5 into a name error
    // without being written again.
    s.run("name.delete", json(R"j({"name": "Pair"})j"));
    EXPECT_EQ(s.value("C1"), Value::error(DiduzCore::CellError::name));
}

TEST(TableCommands, CreateAndList) {
    Standard s;
    EXPECT_EQ(s.run("table.list", JSONValue::object()), json(R"j({"tables": [], "count": 0})j"));
    // Whole columns are cut down to the rows that hold data, and on an empty sheet nothing is left
    // to make a table from.
    const auto empty = s.error("table.create", json(R"j({"range": "A:C"})j"));
    EXPECT_EQ(empty.code(), Code::invalidRange);
    EXPECT_EQ(empty.message(), "\u201CA:C\u201D is not a valid range: the range holds no data");
    s.run("range.write", json(R"j({"range": "A1", "values": [["Amount", "Amount", null, "x"], [1, 2, 3, 4]]})j"));
    // This lone value stretches the used rows, so A:C becomes A1:C20 although rows 3 to 19 are
    // empty.
    s.run("range.write", json(R"j({"range": "A20", "values": [[9]]})j"));
    const JSONValue t = s.run("table.create", json(R"j({"range": "A:C", "hasHeader": true})j"))["table"];
    EXPECT_EQ(t["name"], JSONValue("Table1"));
    EXPECT_EQ(t["id"], JSONValue(1));
    EXPECT_EQ(t["range"], JSONValue("Sheet1!A1:C20"));
    EXPECT_EQ(t["dataRange"], JSONValue("Sheet1!A2:C20"));
    // The repeated header gets a number to keep column names unique, and the empty third header is
    // named after its position.
    EXPECT_EQ(t["columns"], json(R"j(["Amount", "Amount2", "Column3"])j"));
    EXPECT_EQ(t["hasTotals"], JSONValue(false));
    EXPECT_EQ(t["styleName"], JSONValue("TableStyleMedium2"));
    // Without "hasHeader" the command decides for itself, here that there is none. Generated
    // column names count from the table's left edge, so sheet column B becomes Column1. The table
    // number continues across sheets.
    const JSONValue detected = s.run("table.create", json(R"j({"range": "Data!B2:C3"})j"))["table"];
    EXPECT_EQ(detected["name"], JSONValue("Table2"));
    EXPECT_EQ(detected["hasHeader"], JSONValue(false));
    EXPECT_EQ(detected["columns"], json(R"j(["Column1", "Column2"])j"));
    const JSONValue listed = s.run("table.list", JSONValue::object());
    EXPECT_EQ(listed["count"], JSONValue(2));
    EXPECT_EQ(listed["tables"][1]["diduz"], JSONValue("Data"));

    const Trace before = s.trace();
    // C3 lies inside A1:C20, the area of Table1, so sharing a single cell is enough to refuse.
    EXPECT_EQ(s.error("table.create", json(R"j({"range": "C3:D4"})j")).message(), "The range overlaps the table Table1.");
    // A table name is accepted where a range is expected, so this gets as far as the conflict
    // check instead of failing as an invalid range.
    EXPECT_EQ(s.error("table.create", json(R"j({"range": "Table1"})j")).code(), Code::conflict);
    EXPECT_EQ(s.error("table.create", json(R"j({"range": "E1:E2", "name": "table1"})j")).message(),
              "The name \"table1\" is already in use.");
    // Q1 is a cell address and so cannot name a table.
    EXPECT_EQ(s.error("table.create", json(R"j({"range": "E1:E2", "name": "Q1"})j")).code(), Code::invalidInput);
    const std::string tooLong(256, 'a');
    const auto longName = s.error("table.create", JSONValue::object({{"range", "E1:E2"}, {"name", tooLong}}));
    EXPECT_EQ(longName.code(), Code::invalidInput);
    EXPECT_EQ(longName.message(), "\"" + tooLong + "\" is not a valid table name.");
    EXPECT_EQ(s.error("table.create", json(R"j({"range": "E1:E2", "name": ""})j")).code(),
              Code::invalidInput);
    EXPECT_EQ(s.trace(), before);
    // A header with no rows beneath it is a valid table, and its data range is null.
    const JSONValue one = s.run("table.create", json(R"j({"range": "E1:F1", "hasHeader": true})j"))["table"];
    EXPECT_TRUE(one["dataRange"].isNull());
    // One undo takes back the whole creation, which leaves the two earlier tables.
    s.book->undo();
    EXPECT_EQ(s.run("table.list", JSONValue::object())["count"], JSONValue(2));
}
