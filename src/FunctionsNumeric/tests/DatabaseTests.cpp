#include <vector>

#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace FunctionsNumeric::Testing {
namespace {

using E = CellError;

// A1:C6 database: Region, Sales, 2024; records north/south with numbers.
class DatabaseTest : public NumericFixture {
  protected:
    DatabaseTest() {
        put("A1", txt("Region"));
        put("B1", txt("Sales"));
        put("C1", num(2024));
        const char* regions[] = {"north", "south", "north", "east", "Apple"};
        const double sales[] = {100, 200, 150, 50, 75};
        for (int i = 0; i < 5; ++i) {
            put("A" + std::to_string(i + 2), txt(regions[i]));
            put("B" + std::to_string(i + 2), num(sales[i]));
        }
        put("C2", txt("12"));  // a text that looks like a number
        put("C3", boolean(true));
        put("C4", num(7));
        put("C6", err(E::na));
        // Criteria ranges on sheet 2.
        put("A1", txt("Region"), 1);
        put("A2", txt("north"), 1);
        put("A3", txt("south"), 1);
        put("C1", txt("region"), 1);
        put("D1", txt("Sales"), 1);
        put("C2", txt("north"), 1);
        put("D2", txt(">120"), 1);
        put("F1", txt("Sales"), 1);  // F2 blank: a row without conditions
        put("H1", txt("Nope"), 1);
        put("J1", txt("Region"), 1);
        put("J2", txt("ap"), 1);
        put("K1", txt("Region"), 1);
        put("K2", txt("=ap"), 1);
        put("M1", txt("Region"), 1);
        put("M2", txt("Apple"), 1);
        put("O2", txt("x"), 1);  // under a blank header O1
        put("P1", txt("Region"), 1);
        put("P2", txt("north"), 1);
        put("Q1", txt("Region"), 1);
        put("Q2", txt("east"), 1);
    }
};

TEST_F(DatabaseTest, SelectionAndReducers) {
    std::vector<Case> cases = {
        {"=DSUM(A1:C6,\"Sales\",Sheet2!A1:A3)", num(450)},  // rows combine with OR
        {"=DSUM(A1:C6,2,Sheet2!C1:D2)", num(150)},          // conditions in a row combine with AND
        {"=DSUM(A1:C6,2.9,Sheet2!A1:A2)", num(250)},
        {"=DSUM(A1:C6,0.5,Sheet2!A1:A2)", err(E::value)},
        {"=DSUM(A1:C6,4,Sheet2!A1:A2)", err(E::value)},
        {"=DSUM(A1:C6,\"SALES\",Sheet2!A1:A2)", num(250)},
        {"=DSUM(A1:C6,\"Sales \",Sheet2!A1:A2)", err(E::value)},
        {"=DSUM(A1:C6,\"2024\",Sheet2!A1:A2)", num(7)},  // the text 12 is skipped
        {"=DSUM(A1:C6,\"2024\",Sheet2!Q1:Q2)", num(0)},
        {"=DAVERAGE(A1:C6,\"Sales\",Sheet2!A1:A2)", num(125)},
        {"=DMAX(A1:C6,\"Sales\",Sheet2!A1:A3)", num(200)},
        {"=DMIN(A1:C6,\"Sales\",Sheet2!A1:A3)", num(100)},
        {"=DPRODUCT(A1:C6,\"Sales\",Sheet2!A1:A2)", num(15000)},
        {"=DVAR(A1:C6,\"Sales\",Sheet2!A1:A2)", num(1250)},
        {"=DVARP(A1:C6,\"Sales\",Sheet2!A1:A2)", num(625)},
        {"=DSTDEVP(A1:C6,\"Sales\",Sheet2!A1:A2)", num(25)},
        {"=DSUM(A1:C6,\"Sales\",Sheet2!F1:F2)", num(575)},  // a row without conditions matches everything
        {"=DCOUNTA(A1:C6,,Sheet2!F1:F2)", num(5)},
        {"=DSUM(A1:C6,\"Sales\",Sheet2!J1:J2)", num(75)},        // prefix match: Apple
        {"=DSUM(A1:C6,\"Sales\",Sheet2!K1:K2)", num(0)},         // =ap matches only "ap"
        {"=DSUM(A1:C6,\"Sales\",Sheet2!H1:H2)", err(E::value)},  // header names no field
        {"=DSUM(A1:C6,\"Sales\",Sheet2!O1:O2)", err(E::value)},  // criterion under a blank header
        {"=DSUM(A1:C6,\"Sales\",Sheet2!A1)", err(E::value)},     // fewer than two rows
        {"=DSUM(A1:C6,,Sheet2!A1:A2)", err(E::value)},
        {"=DSUM(A1:C6,1/0,Sheet2!A1:A2)", err(E::div0)},
        {"=DSUM(A1:C6,TRUE,Sheet2!A1:A2)", err(E::value)},
    };
    EXPECT_CASES(cases);
}

TEST_F(DatabaseTest, CountsGetAndEmptySelections) {
    put("Z1", Value());
    std::vector<Case> cases = {
        {"=DCOUNT(A1:C6,,Sheet2!A1:A2)", num(2)},
        {"=DCOUNT(A1:C6,\"2024\",Sheet2!F1:F2)", num(1)},  // only the number 7
        {"=DCOUNT(A1:C6,Z1,Sheet2!A1:A2)", num(0)},        // an empty field cell selects TRUE per record
        {"=DCOUNTA(A1:C6,Z1,Sheet2!A1:A2)", num(2)},
        {"=DCOUNTA(A1:C6,\"2024\",Sheet2!F1:F2)", num(4)},  // the error counts too
        {"=DGET(A1:C6,\"Sales\",Sheet2!A1:A2)", err(E::num)},
        {"=DGET(A1:C6,\"Sales\",Sheet2!M1:M2)", num(75)},
        {"=DGET(A1:C6,\"2024\",Sheet2!M1:M2)", err(E::na)},
        {"=DSUM(A1:C6,\"2024\",Sheet2!M1:M2)", err(E::na)},
        {"=DGET(A1:C6,\"Sales\",Sheet2!K1:K2)", err(E::value)},
        {"=DPRODUCT(A1:C6,\"Sales\",Sheet2!K1:K2)", num(0)},
        {"=DAVERAGE(A1:C6,\"Sales\",Sheet2!K1:K2)", err(E::div0)},
        {"=DSTDEV(A1:C6,\"Sales\",Sheet2!M1:M2)", err(E::div0)},
        {"=DSUM(A1:C1,\"Sales\",Sheet2!A1:A2)", num(0)},
        {"=DCOUNT(A1:C1,\"Sales\",Sheet2!A1:A2)", num(0)},
        {"=DGET(A1:C1,\"Sales\",Sheet2!A1:A2)", err(E::value)},
    };
    EXPECT_CASES(cases);
}

}  // namespace
}  // namespace FunctionsNumeric::Testing
