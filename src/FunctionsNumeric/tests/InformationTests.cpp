/*
 * Checks the functions that report on values, references, sheets and the environment. Each test
 * first fills cells, then runs a table of formulas against expected values. Some answers depend on
 * where the formula stands, so the tests set that position before evaluating formulas that rely on
 * it.
 */
#include <vector>

#include "DiduzCore/Model/Sheet.hpp"
#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace FunctionsNumeric::Testing {
namespace {

using E = CellError;

class InformationTest : public NumericFixture {};

TEST_F(InformationTest, IsTestsAndClassifiers) {
    put("A1", num(1));
    // A formula that yields empty text, to be told apart from B1, which is never filled: only B1
    // counts as blank.
    putFormula("A2", "=\"\"", txt(""));
    put("A3", err(E::na));
    put("A4", err(E::div0));
    put("A5", txt("t"));
    // ISERR leaves out #N/A while ISERROR includes it. ISNUMBER answers a range cell by cell, but
    // TYPE answers 64 for the range as a whole. ISEVEN cuts 2.9 to 2 and takes an empty cell as 0,
    // yet refuses a logical value.
    std::vector<Case> cases = {
        {"=ISBLANK(B1)", boolean(true)},
        {"=ISBLANK(A2)", boolean(false)},
        {"=ISNONTEXT(B1)", boolean(true)},
        {"=ISERR(A3)", boolean(false)},
        {"=ISERROR(A3)", boolean(true)},
        {"=ISERR(A4)", boolean(true)},
        {"=ISNA(A3)", boolean(true)},
        {"=ISNUMBER(A1)", boolean(true)},
        {"=ISTEXT(A5)", boolean(true)},
        {"=ISLOGICAL(TRUE)", boolean(true)},
        {"=ISNUMBER(\"1\")", boolean(false)},
        {"=ISNUMBER(A1:A3)", col({boolean(true), boolean(false), boolean(false)})},
        {"=ISEVEN(-3)", boolean(false)},
        {"=ISODD(-3)", boolean(true)},
        {"=ISEVEN(2.9)", boolean(true)},
        {"=ISEVEN(TRUE)", err(E::value)},
        {"=ISEVEN(B1)", boolean(true)},
        {"=ISODD(\"x\")", err(E::value)},
        {"=ISREF(A1)", boolean(true)},
        {"=ISREF(1)", boolean(false)},
        {"=ISREF(A1:B2)", boolean(true)},
        {"=ERROR.TYPE(A3)", num(7)},
        {"=ERROR.TYPE(5)", err(E::na)},
        {"=TYPE(B1)", num(1)},
        {"=TYPE(A1:A2)", num(64)},
        {"=TYPE(A5)", num(2)},
        {"=TYPE(TRUE)", num(4)},
        {"=TYPE(A3)", num(16)},
        {"=TYPE(1/0)", num(16)},
        {"=TYPE(LAMBDA(x,x))", num(128)},
        {"=N(TRUE)", num(1)},
        {"=N(\"x\")", num(0)},
        {"=N(A4)", err(E::div0)},
        {"=N(A1)", num(1)},
        {"=N(B1)", num(0)},
    };
    EXPECT_CASES(cases);
    for (auto [text, code] : {std::pair{"#SPILL!", 9}, {"#CALC!", 14}, {"#CIRC!", 15}}) {
        put("C1", err(*DiduzCore::cellErrorFromString(text)));
        EXPECT_EVAL("=ERROR.TYPE(C1)", num(code));
    }
}

TEST_F(InformationTest, FormulasSheetsAndOmittedArguments) {
    putFormula("A1", "=SUM(A2:A3)", num(0));
    put("A2", num(5));
    // The new sheet has index 2 for put and placeAt but number 3 for SHEET, which counts from one.
    wb->addSheet("Q's data");
    put("B2", txt("x"), 2);
    // The lambda has two parameters and gets one argument, so b counts as omitted. Sheet names
    // given as text match without regard to case.
    std::vector<Case> cases = {
        {"=ISFORMULA(A1)", boolean(true)},
        {"=ISFORMULA(A2)", boolean(false)},
        {"=ISFORMULA(1)", err(E::value)},
        {"=FORMULATEXT(A1)", txt("=SUM(A2:A3)")},
        {"=FORMULATEXT(A2)", err(E::na)},
        {"=FORMULATEXT(5)", err(E::value)},
        {"=SHEET()", num(1)},
        {"=SHEET(Sheet2!A1)", num(2)},
        {"=SHEET(\"sheet2\")", num(2)},
        {"=SHEET(\"nope\")", err(E::na)},
        {"=SHEET(5)", err(E::na)},
        {"=SHEETS()", num(3)},
        {"=SHEETS(Sheet2!A1:B3)", num(1)},
        {"=SHEETS(5)", err(E::value)},
        {"=LAMBDA(a,b,ISOMITTED(b))(1)", boolean(true)},
        {"=ISOMITTED(A1)", boolean(false)},
    };
    EXPECT_CASES(cases);
    // With no argument SHEET reports the sheet the formula stands on, so moving the formula
    // changes the answer.
    placeAt("C5", 2);
    EXPECT_EVAL("=SHEET()", num(3));
}

TEST_F(InformationTest, CellAndInfo) {
    wb->addSheet("Q's data");
    put("B2", txt("x"), 2);
    put("D4", num(7));
    // CELL without a reference describes the formula's own cell, so the position must be set
    // before the table runs.
    placeAt("C5");
    // An apostrophe in a sheet name is doubled inside the quotes, both in the formula and in the
    // returned address. An empty cell has type b but contents 0.
    std::vector<Case> cases = {
        {"=CELL(\"address\")", txt("$C$5")},
        {"=CELL(\"ADDRESS\",D4)", txt("$D$4")},
        {"=CELL(\"address\",'Q''s data'!B2)", txt("'Q''s data'!$B$2")},
        {"=CELL(\"row\",D4)", num(4)},
        {"=CELL(\"col\",D4)", num(4)},
        {"=CELL(\"contents\",D4)", num(7)},
        {"=CELL(\"contents\",E4)", num(0)},
        {"=CELL(\"type\",E4)", txt("b")},
        {"=CELL(\"type\",'Q''s data'!B2)", txt("l")},
        {"=CELL(\"type\",D4)", txt("v")},
        {"=CELL(\"filename\")", err(E::value)},
        {"=CELL(\"row\",5)", err(E::value)},
        {"=INFO(\"SYSTEM\")", txt("LINUX")},  // the Linux answer, as LibreOffice gives it there
        {"=INFO(\"recalc\")", txt("Automatic")},
        {"=INFO(\"numfile\")", num(3)},
        {"=INFO(\"release\")", txt("16.0")},
        {"=INFO(\"directory\")", err(E::value)},
    };
    EXPECT_CASES(cases);
    Value os = eval("=INFO(\"osversion\")");
    ASSERT_TRUE(os.isText());
    // The version differs between machines, so only its shape is checked: three parts separated by
    // two dots.
    EXPECT_EQ(std::count(os.textView().begin(), os.textView().end(), '.'), 2);
    // These answers can change without any change in a cell the formula refers to, so both
    // functions must be marked volatile to be computed again.
    EXPECT_TRUE(numericRegistry()->lookup("CELL")->isVolatile);
    EXPECT_TRUE(numericRegistry()->lookup("INFO")->isVolatile);
}

}  // namespace
}  // namespace FunctionsNumeric::Testing
