#include <algorithm>
#include <string>
#include <vector>

#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace FunctionsNumeric::Testing {
namespace {

using E = CellError;

class ConditionalTest : public NumericFixture {};

TEST_F(ConditionalTest, WholeColumnCountsAccountForBlankCells) {
    put("A1", txt("x"));
    put("A2", txt("y"));
    put("A3", num(5));
    put("A4", txt(""));
    std::vector<Case> cases = {
        {"=COUNTIF(A:A,\"\")", num(1048576 - 3)},   // blank cells and the empty text
        {"=COUNTIF(A:A,\"=\")", num(1048576 - 4)},  // blank cells only
        {"=COUNTIF(A:A,\"<>x\")", num(1048575)},
        {"=COUNTIF(A:A,\"<>\")", num(4)},
        {"=COUNTBLANK(A:A)", num(1048576 - 3)},
        {"=COUNTBLANK(A1:A6)", num(3)},
        {"=COUNTBLANK(\"\")", num(1)},
        {"=COUNTBLANK(5)", num(0)},
        {"=COUNTIF(A:A,B1)", num(0)},  // an empty criterion cell is the number 0
        {"=COUNTIF(A:A,\">1\")", num(1)},
        {"=COUNTIFS(A:A,\"\",B:B,\"\")", num(1048576 - 3)},  // the box of used rows, the rest by arithmetic
    };
    EXPECT_CASES(cases);
}

TEST_F(ConditionalTest, CriteriaMatchTextNumbersAndWildcards) {
    put("A1", txt("apple"));
    put("A2", txt("Apricot"));
    put("A3", num(10));
    put("A4", txt("10"));
    put("A5", boolean(true));
    put("B1", num(1));
    put("B2", num(2));
    put("B3", num(3));
    put("B4", txt("4"));
    put("B5", num(5));
    std::vector<Case> cases = {
        {"=COUNTIF(A1:A5,\"a*\")", num(2)},
        {"=COUNTIF(A1:A5,10)", num(2)},  // the number and the text that reads as it
        {"=COUNTIF(A1:A5,TRUE)", num(1)},
        {"=SUMIF(A1:A5,\"a*\",B1:B5)", num(3)},
        {"=SUMIF(A1:A5,10,B1:B5)", num(3)},  // B4 holds a text: not added
        {"=SUMIF(B1:B5,\">1\")", num(10)},
        {"=AVERAGEIF(A1:A5,\"a*\",B1)", num(1.5)},  // re-anchored to B1:B5
        {"=AVERAGEIF(A1:A5,\"zzz\",B1:B5)", err(E::div0)},
        {"=SUMIFS(B1:B5,A1:A5,\"a*\",B1:B5,\">1\")", num(2)},
        {"=AVERAGEIFS(B1:B5,A1:A5,\"<>x\")", num(11.0 / 4)},
        {"=MAXIFS(B1:B5,A1:A5,\"a*\")", num(2)},
        {"=MINIFS(B1:B5,A1:A5,\"a*\")", num(1)},
        {"=MAXIFS(B1:B5,A1:A5,\"none\")", num(0)},
        {"=SUMIFS(B1:B5,A1:A5,\"none\")", num(0)},
        {"=COUNTIF(A1:A5,{\"a*\";10;\"q\"})", col({num(2), num(2), num(0)})},  // element-wise criteria
    };
    EXPECT_CASES(cases);
}

TEST_F(ConditionalTest, ShapesErrorsAndOverflow) {
    put("A2", txt("x"));
    put("B2", err(E::na));
    put("C1", num(1e308));
    put("C2", num(1e308));
    std::vector<Case> cases = {
        {"=COUNTIFS(A1:A10,\"x\",B1:B5,\"x\")", err(E::value)},
        {"=SUMIFS(B1:B4,A1:A3,\"x\")", err(E::value)},
        {"=SUMIFS(B1:B3,A1:A3)", err(E::value)},
        {"=SUMIF(A1:A3,\"x\",{1;2})", err(E::value)},
        {"=SUMIF(A1:A3,\"x\",B1:B3)", err(E::na)},
        {"=SUMIF(A1:A3,\"y\",B1:B3)", num(0)},  // the #N/A is never read
        {"=SUMIF(C1:C2,\">0\")", err(E::num)},
        {"=COUNTIF(A1:A3,1/0)", num(0)},  // an error criterion matches error cells only
        {"=COUNTIF(B1:B3,\"#N/A\")", num(1)},
        {"=SUMIF(Diduz2!A1:A3,\"x\")", num(0)},
    };
    EXPECT_CASES(cases);
}

TEST_F(ConditionalTest, SumIfReanchorsTheSumRange) {
    put("A1", txt("x"));
    put("A3", txt("x"));
    for (int i = 1; i <= 10; ++i) put("B" + std::to_string(i), num(i));
    EXPECT_EVAL("=SUMIF(A1:A3,\"x\",B1)", num(4));
    EXPECT_EVAL("=SUMIF(A1:A3,\"x\",B1:B10)", num(4));
    EXPECT_EVAL("=SUMIF(A1:A3,\"\",B1:B10)", num(2));  // blank A2 matches, its B2 is added
}

TEST_F(ConditionalTest, ReferencedRangesAreBroughtUpToDateFirst) {
    RecordingHook hook;
    ctx->setHook(&hook);
    EXPECT_EVAL("=SUMIFS(B1:B3,A1:A3,1)", num(0));
    EXPECT_EVAL("=SUBTOTAL(9,C1:C4)", num(0));
    EXPECT_EVAL("=DSUM(D1:E3,1,F1:F2)", num(0));
    auto cleaned = [&](std::string_view a1) {
        return std::find(hook.cleaned.begin(), hook.cleaned.end(), area(0, a1)) != hook.cleaned.end();
    };
    EXPECT_TRUE(cleaned("B1:B3"));
    EXPECT_TRUE(cleaned("A1:A3"));
    EXPECT_TRUE(cleaned("C1:C4"));
    ctx->setHook(static_cast<DiduzCore::EvalHook*>(nullptr));
}

TEST_F(ConditionalTest, ArraysAsRanges) {
    std::vector<Case> cases = {
        {"=COUNTIF({1,2,3,\"a\"},\">1\")", num(2)},
        {"=SUMIF({1,2,3},\">1\",{4,5,6})", num(11)},
        {"=COUNTIFS({1,2;3,4},\">1\",{5,6;7,8},\"<8\")", num(2)},
        {"=COUNTIF({1,2},\"<>1\")", num(1)},
    };
    EXPECT_CASES(cases);
}

TEST_F(ConditionalTest, ScansOverManyChunksAgreeWithAPlainCount) {
    // Columns spanning several storage chunks: A dense numbers, B texts with holes, C numbers of which
    // some are formula results, D a few cells only. The criteria ranges are offset against each other
    // and the sum range, so the positions the scan probes lie in other chunks than the ones it walks.
    constexpr int kRows = 1500;
    auto& cells = wb->sheets[0]->cells();
    std::vector<double> a(kRows + 2, 0), c(kRows + 2, 0);
    std::vector<int> b(kRows + 2, -1);  // -1: no cell
    for (int r = 0; r < kRows; ++r) {
        a[r] = r % 13;
        cells.set(r, 0, DiduzCore::Cell(num(a[r])));
        if (r % 4 != 3) {
            b[r] = r % 10;
            cells.set(r, 1, DiduzCore::Cell(txt("Item" + std::to_string(b[r]))));
        }
        c[r] = r % 7;
        if (r % 5 == 0) {
            putFormula(DiduzCore::CellRef(r, 2).a1(), "=1+1", num(c[r]));
        } else {
            cells.set(r, 2, DiduzCore::Cell(num(c[r])));
        }
    }
    put("D700", num(3));
    auto count = [&](auto&& test) {
        double n = 0;
        for (int r = 0; r < kRows + 1; ++r) n += test(r) ? 1 : 0;
        return n;
    };
    auto sum = [&](auto&& test) {
        double n = 0;
        for (int r = 0; r < kRows + 1; ++r) n += test(r) ? c[r] : 0;
        return n;
    };
    struct Row {
        const char* formula;
        double expected;
    };
    const std::vector<Row> rows = {
        {"=COUNTIFS(A1:A1501,\">5\",C1:C1501,\"<3\")",
         count([&](int r) { return r < kRows && a[r] > 5 && c[r] < 3; })},
        {"=COUNTIFS(A2:A1502,\">5\",C1:C1501,\"<3\")",
         count([&](int r) { return r + 1 < kRows && a[r + 1] > 5 && r < kRows && c[r] < 3; })},
        {"=COUNTIFS(B:B,\"item1*\",A:A,\"<>4\")", count([&](int r) { return b[r] == 1 && a[r] != 4; })},
        {"=COUNTIFS(B1:B1501,\"<>item5\",C1:C1501,\"<>2\")",
         count([&](int r) { return b[r] != 5 && (r >= kRows || c[r] != 2); })},
        {"=COUNTIF(B1:B1501,\"<>item5\")", count([&](int r) { return b[r] != 5; })},
        {"=SUMIFS(C:C,B:B,\"item?\",A:A,\">=6\")", sum([&](int r) { return b[r] >= 0 && a[r] >= 6; })},
        {"=SUMIFS(C1:C1501,B1:B1501,\"<>item5\")", sum([&](int r) { return b[r] != 5; })},
        {"=SUMIFS(C2:C1502,A1:A1501,\">10\")",
         [&] {
             double n = 0;
             for (int r = 0; r + 1 < kRows; ++r) n += a[r] > 10 ? c[r + 1] : 0;
             return n;
         }()},
        {"=SUMIF(C1:C1501,\">4\")", sum([&](int r) { return r < kRows && c[r] > 4; })},
        {"=COUNTIFS(D1:D1501,\"<>1\",A1:A1501,\"<>1\")",
         count([&](int r) { return r >= kRows || a[r] != 1; })},
    };
    for (const Row& row : rows) {
        const Value got = eval(row.formula);
        EXPECT_TRUE(got == num(row.expected))
            << row.formula << ": got " << show(got) << ", want " << row.expected;
    }
}

}  // namespace
}  // namespace FunctionsNumeric::Testing
