#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DiduzCore/Engine/CompensatedSum.hpp"
#include "FunctionsNumeric/Conditional.hpp"
#include "FunctionsNumeric/Detail/MatchPositions.hpp"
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
        {"=SUMIF(Sheet2!A1:A3,\"x\")", num(0)},
    };
    EXPECT_CASES(cases);
}

// The matching rows of a criterion met again over the same constants are kept across calls; every change of
// the criteria range is seen, the values range is read afresh each time, and a range holding a formula is
// scanned each time.
TEST_F(ConditionalTest, MatchingRowsKeptAcrossCallsFollowTheRange) {
    for (int r = 1; r <= 200; ++r) {
        put("A" + std::to_string(r), num(r % 10));
        put("B" + std::to_string(r), num(r));
    }
    auto expected = [](const std::vector<int>& dropped) {
        double sum = 0;
        for (int r = 3; r <= 200; r += 10)
            if (std::find(dropped.begin(), dropped.end(), r) == dropped.end()) sum += r;
        return sum;
    };
    for (int call = 0; call < 3; ++call) {
        EXPECT_TRUE(eval("=SUMIF(A1:A200,3,B1:B200)") == num(expected({}))) << call;
        EXPECT_TRUE(eval("=COUNTIF(A1:A200,\"3\")") == num(20)) << call;
        EXPECT_TRUE(eval("=AVERAGEIF(A1:A200,\">8\",B1:B200)") == num(104)) << call;
    }
    put("A13", num(4));
    for (int call = 0; call < 3; ++call) EXPECT_TRUE(eval("=SUMIF(A1:A200,3,B1:B200)") == num(expected({13})));
    put("B23", err(E::div0));
    EXPECT_TRUE(eval("=SUMIF(A1:A200,3,B1:B200)") == err(E::div0));
    put("B23", num(23));
    putFormula("A53", "1+6", num(7));
    for (int call = 0; call < 3; ++call)
        EXPECT_TRUE(eval("=SUMIF(A1:A200,3,B1:B200)") == num(expected({13, 53}))) << call;
}

// The matching rows a thread has made for a range and criterion are taken by another thread that meets
// them, which then makes no list of its own, with the same answers.
TEST_F(ConditionalTest, MatchingRowsMadeOnOneThreadServeAnother) {
    for (int r = 1; r <= 200; ++r) {
        put("A" + std::to_string(r), num(r % 10));
        put("B" + std::to_string(r), num(r));
    }
    const auto onThread = [&](int calls) {
        std::thread thread([&] {
            ctx = std::make_unique<DiduzCore::EvalContext>(wb, numericRegistry(), 0, DiduzCore::CellRef(0, 0),
                                                           Platform::Instant(std::chrono::seconds(0)));
            for (int call = 0; call < calls; ++call) {
                EXPECT_TRUE(eval("=SUMIF(A1:A200,7,B1:B200)") == num(2040)) << call;
                EXPECT_TRUE(eval("=COUNTIF(A1:A200,\"7\")") == num(20)) << call;
            }
        });
        thread.join();
    };
    const std::uint64_t before = Detail::MatchPositions::listsMade();
    onThread(2);
    const std::uint64_t made = Detail::MatchPositions::listsMade();
    EXPECT_GT(made, before);
    onThread(3);
    EXPECT_EQ(Detail::MatchPositions::listsMade(), made);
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

TEST_F(ConditionalTest, ChunkMasksAgreeWithTheCellByCellScan) {
    // A: every kind of value, with holes; B: dense numbers over the first chunks, then sparse; C: a few
    // cells at chunk edges; D: formula results (blank ones too) and style-only cells that hold nothing;
    // E: every kind of value in every row of the first three chunks (full words read straight through).
    auto& cells = wb->sheets[0]->cells();
    const std::vector<Value> kinds = {num(10),           txt("apple"),     txt("Apple"),   txt("10"),
                                      txt(" 10 "),       boolean(true),    boolean(false), err(E::na),
                                      err(E::div0),      txt(""),          num(0),         num(-3.5),
                                      txt("b"),          txt("*"),         num(6),         txt("?x"),
                                      txt("ÄPFEL"),      txt("\u212Aiwi"), txt("KIWI"),    txt("APPLESAUCE"),
                                      txt("kiwi fruit"), txt("Apples")};
    auto kind = [&](int r) { return kinds[static_cast<std::size_t>(r) % kinds.size()]; };
    for (int r = 0; r < 900; ++r) {
        if (r % 7 != 3) cells.set(r, 0, DiduzCore::Cell(kind(r * 5)));
        if (r < 600 || r % 3 == 0) cells.set(r, 1, DiduzCore::Cell(num(r % 11)));
        if (r % 9 == 0) {
            if (r % 2 == 1) {
                cells.set(r, 3, DiduzCore::Cell(Value(), nullptr, 3));
            } else {
                putFormula(DiduzCore::CellRef(r, 3).a1(), "=1", r % 4 == 0 ? Value() : kind(r));
            }
        } else if (r % 5 == 0) {
            cells.set(r, 3, DiduzCore::Cell(kind(r + 1)));
        }
    }
    for (int r : {0, 254, 255, 256, 257, 511, 512, 767, 1023, 1024})
        cells.set(r, 2, DiduzCore::Cell(kind(r)));
    for (int r = 0; r < 768; ++r) cells.set(r, 4, DiduzCore::Cell(kind(r * 3)));

    // The last twelve: anchored literals of one to ten bytes, at the start and at the end.
    const std::vector<Value> criteria = {
        txt(""),       txt("="),        txt("<>"),        txt(">5"),          txt("<=0"),  txt("10"),
        txt("apple"),  txt("a*"),       txt("<>apple"),   txt("?pple"),       txt("TRUE"), txt("<TRUE"),
        txt("#N/A"),   txt("<>#N/A"),   txt(">=b"),       txt("*"),           txt("~*"),   txt("<>10"),
        num(0),        Value(),         err(E::div0),     txt("äpfel"),       txt("kiwi"), txt("<>kiwi"),
        txt("k?wi"),   txt("<>?pple"),  txt("*w?"),       txt("??"),          txt("A*"),   txt("<>ap*"),
        txt("APPLE*"), txt("kiwi f*"),  txt("applesau*"), txt("applesauce*"), txt("*E"),   txt("<>*wi"),
        txt("*FRUIT"), txt("*lesauce"), txt("<>*~*"),     txt("KIW*")};
    // Ranges of one shape each: whole columns; bounded columns (B2:B901 and A300:A1199 lie across the
    // chunks of the others); ranges starting mid-chunk; blocks of two columns.
    const std::vector<std::vector<std::string>> groups = {
        {"A:A", "B:B", "C:C", "D:D", "E:E"},
        {"A1:A900", "B1:B900", "C1:C900", "D1:D900", "B2:B901", "A300:A1199", "E1:E900"},
        {"A200:A600", "B250:B650", "C56:C456", "D456:D856", "E100:E500"},
        {"A1:B600", "B1:C600", "C257:D856", "D1:E600"},
    };

    struct Visit {
        std::int64_t row, col;
        std::string value;
        bool operator==(const Visit&) const = default;
    };
    struct Outcome {
        std::vector<Visit> visits;
        std::optional<std::int64_t> rest;  // absent on an error
        bool operator==(const Outcome&) const = default;
    };
    auto run = [&](const std::vector<std::pair<std::string, Value>>& terms, const std::string* values,
                   Conditional::ScanPath path) {
        std::vector<Operand> args;
        for (const auto& [range, criterion] : terms) {
            args.push_back(Operand::ref(refOf(range)));
            args.push_back(Operand::value(criterion));
        }
        auto pairs = Conditional::pairs(*ctx, args);
        EXPECT_TRUE(pairs.has_value());
        std::optional<Grid> grid;
        if (values) grid = *Grid::make(*ctx, Operand::ref(refOf(*values)));
        Outcome out;
        auto rest = Conditional::scan(
            *ctx, *pairs, grid ? &*grid : nullptr,
            [&](std::int64_t r, std::int64_t c, const Value* v) -> Eval<void> {
                out.visits.push_back(Visit{r, c, v ? show(*v) : std::string("-")});
                return {};
            },
            path);
        if (rest) out.rest = *rest;
        return out;
    };
    // The count a plain walk over every position of the grids gives.
    auto plainCount = [&](const std::vector<std::pair<std::string, Value>>& terms) {
        std::vector<Grid> grids;
        std::vector<Criteria> tests;
        for (const auto& [range, criterion] : terms) {
            grids.push_back(*Grid::make(*ctx, Operand::ref(refOf(range))));
            tests.emplace_back(criterion);
        }
        std::int64_t n = 0;
        for (std::int64_t r = 0; r < grids[0].rows; ++r)
            for (std::int64_t c = 0; c < grids[0].cols; ++c) {
                bool all = true;
                for (std::size_t k = 0; k < grids.size() && all; ++k)
                    all = tests[k].matches(grids[k].valueAt(r, c));
                n += all ? 1 : 0;
            }
        return n;
    };
    auto describe = [](const std::vector<std::pair<std::string, Value>>& terms, const std::string* values) {
        std::string d = values ? *values + " by" : std::string("count");
        for (const auto& [range, criterion] : terms) d += " " + range + " " + show(criterion);
        return d;
    };
    auto compare = [&](const std::vector<std::pair<std::string, Value>>& terms, const std::string* values,
                       bool bounded) {
        const Outcome masks = run(terms, values, Conditional::ScanPath::automatic);
        const Outcome cells = run(terms, values, Conditional::ScanPath::perCell);
        EXPECT_TRUE(masks == cells) << describe(terms, values) << ": " << masks.visits.size()
                                    << " visits, rest " << masks.rest.value_or(-1) << " against "
                                    << cells.visits.size() << " visits, rest " << cells.rest.value_or(-1);
        if (bounded && !values && masks.rest) {
            const auto total = static_cast<std::int64_t>(masks.visits.size()) + *masks.rest;
            EXPECT_EQ(total, plainCount(terms)) << describe(terms, values);
        }
    };
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto& ranges = groups[g];
        const bool bounded = g > 0;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            const std::string& other = ranges[(i + 1) % ranges.size()];
            for (std::size_t k = 0; k < criteria.size(); ++k) {
                compare({{ranges[i], criteria[k]}}, nullptr, bounded);
                compare({{ranges[i], criteria[k]}}, &other, false);
                // A second criterion over the next range: one that holds for blanks and one that does not.
                for (std::size_t m : {std::size_t{0}, std::size_t{3}, std::size_t{8}, k}) {
                    compare({{ranges[i], criteria[k]}, {other, criteria[m]}}, nullptr, bounded);
                    compare({{ranges[i], criteria[k]}, {other, criteria[m]}}, &ranges[i], false);
                }
            }
        }
    }
}

// Grids wider than the per-column cursors of the cell-by-cell scan read each column through one cursor
// that follows the scan: the same positions and values as the chunk masks.
TEST_F(ConditionalTest, WideGridsScannedCellByCellAgreeWithTheMasks) {
    auto& cells = wb->sheets[0]->cells();
    for (int c = 0; c < 300; ++c)
        for (int r = 0; r < 40; ++r) {
            if ((r + c) % 5 == 0) continue;
            cells.set(r, c, DiduzCore::Cell((r * c) % 7 == 3 ? txt("x") : num((r + 2 * c) % 9)));
        }
    std::vector<Operand> args = {Operand::ref(refOf("A1:KN40")), Operand::value(txt(">2")),
                                 Operand::ref(refOf("B1:KO40")), Operand::value(txt("<>4"))};
    auto pairs = Conditional::pairs(*ctx, args);
    ASSERT_TRUE(pairs.has_value());
    const Grid values = *Grid::make(*ctx, Operand::ref(refOf("C1:KP40")));
    auto run = [&](Conditional::ScanPath path) {
        std::vector<std::string> seen;
        auto rest = Conditional::scan(
            *ctx, *pairs, &values,
            [&](std::int64_t r, std::int64_t c, const Value* v) -> Eval<void> {
                seen.push_back(std::to_string(r) + "," + std::to_string(c) + "=" + show(*v));
                return {};
            },
            path);
        EXPECT_TRUE(rest.has_value());
        return seen;
    };
    const auto masks = run(Conditional::ScanPath::automatic);
    EXPECT_GT(masks.size(), 1000u);
    EXPECT_EQ(run(Conditional::ScanPath::perCell), masks);
}

// The value of row r in the value columns of the scan comparisons: numbers whose compensated sums
// depend on the order of the additions, with texts, booleans and stored blanks between them, and the
// error #DIV/0! at `errorRow`.
Value orderSensitiveValue(int r, int errorRow) {
    if (r == errorRow) return err(E::div0);
    if (r % 50 == 3) return txt("5");
    if (r % 61 == 5) return boolean(true);
    if (r % 83 == 9) return Value();
    return num(0.1 * (r % 97) + (r % 7 == 0 ? 1e12 : 0) - (r % 11 == 0 ? 1e12 : 0));
}

TEST_F(ConditionalTest, AccumulatingFunctionsAgreeWithTheCellByCellScan) {
    // C, the values: every row of the first two chunks (one of them with formula results), then holes;
    // large and small magnitudes so that the compensated sums depend on the order of the additions; an
    // error at row 702, texts, booleans and stored blanks between the numbers. A and B: criteria columns.
    auto& cells = wb->sheets[0]->cells();
    for (int r = 0; r < 1200; ++r) {
        cells.set(r, 0, DiduzCore::Cell(num(r % 13)));
        if (r % 3 != 1) cells.set(r, 1, DiduzCore::Cell(txt("Item" + std::to_string(r % 10))));
        if (r >= 512 && r % 4 == 0) continue;
        const Value v = orderSensitiveValue(r, 701);
        if (r >= 256 && r < 512 && r % 9 == 0) {
            putFormula(DiduzCore::CellRef(r, 2).a1(), "=1", v);
        } else {
            cells.set(r, 2, DiduzCore::Cell(v));
        }
    }
    enum class Fold : std::uint8_t { sum, average, maximum, minimum };
    struct Row {
        std::string formula;
        Fold fold;
        std::string values;
        std::vector<std::pair<std::string, std::string>> terms;
    };
    const std::vector<Row> rows = {
        {"=SUMIFS(C:C,B:B,\"<>item5\")", Fold::sum, "C:C", {{"B:B", "<>item5"}}},
        {"=SUMIFS(C1:C690,B1:B690,\"<>item5\")", Fold::sum, "C1:C690", {{"B1:B690", "<>item5"}}},
        {"=SUMIFS(C1:C600,A1:A600,\">3\")", Fold::sum, "C1:C600", {{"A1:A600", ">3"}}},
        {"=SUMIFS(C2:C901,A1:A900,\"<5\")", Fold::sum, "C2:C901", {{"A1:A900", "<5"}}},
        {"=SUMIFS(C300:C1199,A1:A900,\"<>0\")", Fold::sum, "C300:C1199", {{"A1:A900", "<>0"}}},
        {"=AVERAGEIFS(C1:C699,A1:A699,\"<>4\",B1:B699,\"<>item2\")",
         Fold::average,
         "C1:C699",
         {{"A1:A699", "<>4"}, {"B1:B699", "<>item2"}}},
        {"=MAXIFS(C1:C699,B1:B699,\"item1*\")", Fold::maximum, "C1:C699", {{"B1:B699", "item1*"}}},
        {"=MINIFS(C1:C1200,A1:A1200,\">=12\")", Fold::minimum, "C1:C1200", {{"A1:A1200", ">=12"}}},
        {"=SUMIF(C1:C699,\">1\")", Fold::sum, "C1:C699", {{"C1:C699", ">1"}}},
        {"=SUMIF(A1:A1200,\"<>5\",C1:C1200)", Fold::sum, "C1:C1200", {{"A1:A1200", "<>5"}}},
        {"=AVERAGEIF(B:B,\"item?\",C:C)", Fold::average, "C:C", {{"B:B", "item?"}}},
        {"=SUMIFS(B1:C600,A1:B600,\"<>1\")", Fold::sum, "B1:C600", {{"A1:B600", "<>1"}}},
    };
    for (const Row& row : rows) {
        // The same additions in the same order through the cell-by-cell scan.
        std::vector<Operand> args;
        for (const auto& [range, criterion] : row.terms) {
            args.push_back(Operand::ref(refOf(range)));
            args.push_back(Operand::value(txt(criterion)));
        }
        auto pairs = Conditional::pairs(*ctx, args);
        ASSERT_TRUE(pairs.has_value());
        const Grid values = *Grid::make(*ctx, Operand::ref(refOf(row.values)));
        DiduzCore::CompensatedSum sum;
        std::int64_t count = 0;
        double hi = -std::numeric_limits<double>::infinity(), lo = std::numeric_limits<double>::infinity();
        auto scanned = Conditional::scan(
            *ctx, *pairs, &values,
            [&](std::int64_t, std::int64_t, const Value* v) -> Eval<void> {
                if (v->isError()) return std::unexpected(v->asError());
                if (!v->isNumber()) return {};
                sum.add(v->asNumber());
                ++count;
                hi = std::max(hi, v->asNumber());
                lo = std::min(lo, v->asNumber());
                return {};
            },
            Conditional::ScanPath::perCell);
        Value want;
        if (!scanned) {
            want = err(scanned.error());
        } else if (row.fold == Fold::sum) {
            want = num(sum.value());
        } else if (row.fold == Fold::average) {
            want = count ? num(sum.value() / static_cast<double>(count)) : err(E::div0);
        } else {
            want = num(count == 0 ? 0.0 : (row.fold == Fold::maximum ? hi : lo));
        }
        const Value got = eval(row.formula);
        EXPECT_TRUE(got == want) << row.formula << ": got " << show(got) << ", want " << show(want);
    }
    // The error of row 702 is reached by some of these and not by others.
    EXPECT_TRUE(eval("=SUMIFS(C:C,B:B,\"<>item5\")") == err(E::div0));
    EXPECT_TRUE(eval("=SUMIFS(C1:C690,B1:B690,\"<>item5\")").isNumber());
}

TEST_F(ConditionalTest, LargeColumnsGiveTheResultsOfTheWalkOnOneThread) {
    // Columns long enough for the worker pool: A every kind of value with holes; B texts, dense in the
    // first chunks and with holes further down; C numbers whose compensated sums depend on the order of
    // the additions, with texts, booleans, blanks, formula results and an error far down; D sparse
    // numbers (too few for the pool). The criteria are compared in every path, ranges offset against one
    // another included.
    constexpr int kRows = 40000;
    auto& cells = wb->sheets[0]->cells();
    const std::vector<Value> kinds = {num(10),     txt("apple"), txt("Apple"), txt("10"),     boolean(true),
                                      err(E::na),  txt(""),      num(0),       num(-3.5),     txt("*"),
                                      txt("KIWI"), num(6),       txt("ÄPFEL"), txt("Apples"), boolean(false)};
    for (int r = 0; r < kRows; ++r) {
        if (r % 7 != 3)
            cells.set(r, 0, DiduzCore::Cell(kinds[static_cast<std::size_t>(r * 5) % kinds.size()]));
        if (r < 3000 || r % 3 != 1) cells.set(r, 1, DiduzCore::Cell(txt("Item" + std::to_string(r % 1000))));
        const Value v = orderSensitiveValue(r, 35001);
        if (r % 4000 == 17) continue;
        if (r >= 5120 && r < 5376 && r % 9 == 0) {
            putFormula(DiduzCore::CellRef(r, 2).a1(), "=1", v);
        } else {
            cells.set(r, 2, DiduzCore::Cell(v));
        }
        if (r % 5 == 0) cells.set(r, 3, DiduzCore::Cell(num(r % 13)));
    }

    struct Visit {
        std::int64_t row, col;
        Value value;
        bool operator==(const Visit&) const = default;
    };
    struct Outcome {
        std::vector<Visit> visits;
        std::optional<std::int64_t> rest;
        bool operator==(const Outcome&) const = default;
    };
    using Terms = std::vector<std::pair<std::string, std::string>>;
    auto run = [&](const Terms& terms, const std::string& values, Conditional::ScanPath path) {
        std::vector<Operand> args;
        for (const auto& [range, criterion] : terms) {
            args.push_back(Operand::ref(refOf(range)));
            args.push_back(Operand::value(txt(criterion)));
        }
        auto pairs = Conditional::pairs(*ctx, args);
        EXPECT_TRUE(pairs.has_value());
        std::optional<Grid> grid;
        if (!values.empty()) grid = *Grid::make(*ctx, Operand::ref(refOf(values)));
        Outcome out;
        auto rest = Conditional::scan(
            *ctx, *pairs, grid ? &*grid : nullptr,
            [&](std::int64_t r, std::int64_t c, const Value* v) -> Eval<void> {
                out.visits.push_back(Visit{r, c, v ? *v : txt("-")});
                return {};
            },
            path);
        if (rest) out.rest = *rest;
        return out;
    };
    // The sum, count, largest and smallest number of the cell-by-cell walk, as the functions give them.
    auto folded = [&](const Terms& terms, const std::string& values) {
        const Outcome o = run(terms, values, Conditional::ScanPath::perCell);
        DiduzCore::CompensatedSum sum;
        std::int64_t count = 0;
        double hi = -std::numeric_limits<double>::infinity(), lo = std::numeric_limits<double>::infinity();
        std::optional<CellError> error;
        for (const Visit& v : o.visits) {
            if (v.value.isError()) {
                error = v.value.asError();
                break;
            }
            if (!v.value.isNumber()) continue;
            sum.add(v.value.asNumber());
            ++count;
            hi = std::max(hi, v.value.asNumber());
            lo = std::min(lo, v.value.asNumber());
        }
        auto pick = [=](const std::string& f) {
            if (error) return err(*error);
            if (f == "SUMIFS") return num(sum.value());
            if (f == "AVERAGEIFS")
                return count ? num(sum.value() / static_cast<double>(count)) : err(E::div0);
            return num(count == 0 ? 0.0 : (f == "MAXIFS" ? hi : lo));
        };
        return pick;
    };
    struct Row {
        Terms terms;
        std::string values;
    };
    const std::vector<Row> rows = {
        {{{"A:A", "apple"}}, "C:C"},
        {{{"A:A", "<>apple"}}, "D:D"},
        {{{"B:B", "item1*"}}, "C:C"},
        {{{"B:B", "<>item5"}}, "A:A"},
        {{{"B:B", "*7"}}, "C:C"},
        {{{"B1:B39000", "item?5"}}, "C2:C39001"},
        {{{"A1:A40000", ">5"}, {"B1:B40000", "<>item3*"}}, "C1:C40000"},
        {{{"A2:A40001", "<>10"}, {"B1:B40000", "item2*"}}, "C1:C40000"},
        {{{"B300:B39999", "<>item9"}, {"A1:A39700", "<>a*"}}, "C1:C39700"},
        {{{"C:C", ">1"}, {"B:B", "<>item1"}}, "C:C"},
        {{{"D:D", "<5"}, {"B:B", "item*"}}, "C:C"},
        {{{"A1:B40000", "<>1"}}, "B1:C40000"},
        {{{"B1:B34000", "<>item5"}}, "C1:C34000"},
        {{{"A:A", "<>1"}, {"B:B", "<>item3"}}, "C:C"},
        {{{"A1:B40000", "<>kiwi"}, {"C2:D40001", "<>5"}}, "B1:C40000"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Terms& terms = rows[i].terms;
        const std::string& values = rows[i].values;
        std::string d;
        for (const auto& [range, criterion] : terms) d += " " + range + " " + criterion;
        for (const std::string& v : {std::string(), values}) {
            const Outcome pooled = run(terms, v, Conditional::ScanPath::automatic);
            const Outcome alone = run(terms, v, Conditional::ScanPath::oneThread);
            EXPECT_TRUE(pooled == alone)
                << d << " by " << v << ": " << pooled.visits.size() << " against " << alone.visits.size();
        }
        if (i % 3 == 0) {
            EXPECT_TRUE(run(terms, "", Conditional::ScanPath::automatic) ==
                        run(terms, "", Conditional::ScanPath::perCell))
                << d;
        }
        // The counting and accumulating functions, through their own fast paths.
        std::string args, countArgs;
        for (const auto& [range, criterion] : terms) {
            args += "," + range + ",\"" + criterion + "\"";
            countArgs += (countArgs.empty() ? "" : ",") + range + ",\"" + criterion + "\"";
        }
        const Outcome cellwise = run(terms, "", Conditional::ScanPath::perCell);
        const double counted =
            static_cast<double>(cellwise.visits.size()) + static_cast<double>(*cellwise.rest);
        EXPECT_TRUE(eval("=COUNTIFS(" + countArgs + ")") == num(counted)) << d;
        auto pick = folded(terms, values);
        for (const std::string f : {"SUMIFS", "AVERAGEIFS", "MAXIFS", "MINIFS"}) {
            const Value got = eval("=" + f + "(" + values + args + ")");
            EXPECT_TRUE(got == pick(f))
                << f << " of " << values << d << ": got " << show(got) << ", want " << show(pick(f));
        }
    }
    // Whether the error far down is reached decides the result.
    EXPECT_TRUE(eval("=SUMIFS(C:C,B:B,\"<>item5\")") == err(E::div0));
    EXPECT_TRUE(eval("=SUMIFS(C1:C35000,B1:B35000,\"<>item5\")").isNumber());
}

TEST_F(ConditionalTest, AnInterruptedLargeScanStopsCleanly) {
    auto& cells = wb->sheets[0]->cells();
    for (int r = 0; r < 60000; ++r) cells.set(r, 0, DiduzCore::Cell(txt("Item" + std::to_string(r % 100))));
    struct Stop {};
    int polls = 0;
    ctx->interruption() = [&polls] {
        if (++polls == 3) throw Stop{};
    };
    const std::vector<Operand> args = {Operand::ref(refOf("A:A")), Operand::value(txt("item1*"))};
    auto pairs = Conditional::pairs(*ctx, args);
    ASSERT_TRUE(pairs.has_value());
    EXPECT_THROW(Conditional::scan(*ctx, *pairs, nullptr,
                                   [](std::int64_t, std::int64_t, const Value*) -> Eval<void> { return {}; }),
                 Stop);
}

}  // namespace
}  // namespace FunctionsNumeric::Testing
