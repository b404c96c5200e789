/*
 * Checks how a workbook stores and finds defined names, and how it finds tables across its sheets.
 * Names live in one container under a key made of an optional sheet number, an exclamation mark
 * and the case-folded name; a lookup for a sheet prefers the scoped record and falls back to the
 * workbook-wide one. The copy-style and the in-place lookup must agree on that rule. Tables are
 * placed straight into the sheets' metadata and searched there.
 */
#include <gtest/gtest.h>

#include "DiduzCore/Model/DefinedNameLookup.hpp"
#include "DiduzCore/Model/Workbook.hpp"

using namespace DiduzCore;

TEST(NameLookupTest, SheetScopeHidesWorkbookName) {
    Workbook wb({"A", "B"});
    wb.setDefinedName(DefinedName("Rate", "0.1"));
    wb.setDefinedName(DefinedName("rate", "0.2", 2));
    EXPECT_EQ(wb.names.size(), 2u);
    EXPECT_TRUE(wb.names.contains("RATE"));
    // Both records survive although the names differ only in case, because the sheet number is
    // part of the key.
    EXPECT_TRUE(wb.names.contains("2!RATE"));

    EXPECT_EQ(wb.definedName("RATE", 2)->formula, "0.2");
    // No record is scoped to sheet 5, which this two-sheet workbook does not even have, so the
    // workbook-wide 0.1 answers.
    EXPECT_EQ(wb.definedName("RATE", 5)->formula, "0.1");
    EXPECT_EQ(wb.definedName("RATE")->formula, "0.1");
    EXPECT_FALSE(wb.definedName("Other", 2).has_value());
    // In place: the stored records themselves, by the same rule.
    EXPECT_EQ(findDefinedName(wb, "rAtE", 2), &wb.names.at("2!RATE"));
    EXPECT_EQ(findDefinedName(wb, "Rate", 5), &wb.names.at("RATE"));
    EXPECT_EQ(findDefinedName(wb, "Rate"), &wb.names.at("RATE"));
    EXPECT_EQ(findDefinedName(wb, "Other", 2), nullptr);
    EXPECT_EQ(findDefinedName(Workbook(), "Rate", 2), nullptr);
    Workbook unscoped({"A", "B"});
    unscoped.setDefinedName(DefinedName("Rate", "0.3"));
    EXPECT_EQ(findDefinedName(unscoped, "rate", 2), &unscoped.names.at("RATE"));
    unscoped.setDefinedName(DefinedName("Rate", "0.4", 12));  // "12!RATE" sorts first
    EXPECT_EQ(findDefinedName(unscoped, "rate", 12)->formula, "0.4");
    // The record of sheet 12 must not answer for sheet 2, which falls back to 0.3.
    EXPECT_EQ(findDefinedName(unscoped, "rate", 2)->formula, "0.3");

    wb.removeDefinedName("Rate", 2);  // only the scoped record
    EXPECT_EQ(wb.definedName("rate", 2)->formula, "0.1");
    wb.removeDefinedName("Rate", 2);  // nothing there: nothing happens
    wb.removeDefinedName("RATE");
    EXPECT_TRUE(wb.names.empty());
}

TEST(NameLookupTest, KeysFoldCaseByUnicodeMapping) {
    Workbook wb;
    wb.setDefinedName(DefinedName("Total", "1"));
    wb.setDefinedName(DefinedName("TOTAL", "2"));
    ASSERT_EQ(wb.names.size(), 1u);
    EXPECT_EQ(wb.names.at("TOTAL").name,
              "TOTAL");  // the later replaces the earlier
    EXPECT_EQ(wb.names.at("TOTAL").formula, "2");

    wb.setDefinedName(DefinedName("Maße", "3", 7));
    // The mapping turns ß into SS, so the stored key is longer than the name as typed.
    EXPECT_TRUE(wb.names.contains("7!MASSE"));
    EXPECT_EQ(wb.definedName("MASSE", 7)->formula, "3");
    EXPECT_EQ(findDefinedName(wb, "masse", 7), &wb.names.at("7!MASSE"));
    EXPECT_EQ(findDefinedName(wb, "Maße"), nullptr);  // scoped to sheet 7 only
    EXPECT_EQ(Workbook::nameKey("Revenue", 3), "3!REVENUE");
    EXPECT_EQ(Workbook::nameKey("Revenue", std::nullopt), "REVENUE");
}

TEST(NameLookupTest, TablesAcrossSheets) {
    Workbook wb({"A", "B", "C"});
    EXPECT_EQ(wb.nextTableID(), 1);
    EXPECT_FALSE(wb.table("Sales").has_value());
    wb.sheets[2]->meta().tables.push_back(TableDef(7, "Sales", RangeRef(0, 0, 4, 1), {}));
    wb.sheets[1]->meta().tables.push_back(TableDef(2, "Costs", RangeRef(0, 0, 4, 1), {}));
    auto hit = wb.table("sales");
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->sheet, 2);
    EXPECT_EQ(hit->table.id, 7);
    // One above the highest id in use, 7 + 1, wherever that table sits.
    EXPECT_EQ(wb.nextTableID(), 8);

    // First match over the sheets in order.
    wb.sheets[0]->meta().tables.push_back(TableDef(3, "SALES", RangeRef(9, 9, 10, 10), {}));
    EXPECT_EQ(wb.table("Sales")->sheet, 0);
}
