// The parallel phase of a pass against the serial pass: the same values bit for bit, the same circular
// and other errors, the same counts, on random workbooks with chains, cycles, spills, volatile functions,
// references built at run time, errors and references across sheets; a pass cancelled inside the phase;
// and the levels of the phase's plan.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/Builtins.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/DepGraph.hpp"
#include "DiduzCore/Engine/Detail/ReadyLevels.hpp"
#include "DiduzCore/Engine/Detail/SpillTable.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Formula/Parser.hpp"

using namespace DiduzCore;

namespace {

// The core functions and VOL, a volatile function that answers its argument (so that a volatile formula
// gives the same value in both engines).
std::shared_ptr<FunctionRegistry> registry() {
    static const std::shared_ptr<FunctionRegistry> reg = [] {
        auto r = std::make_shared<FunctionRegistry>();
        CoreBuiltins::registerInto(*r);
        r->raw("VOL", Arity(1), FunctionCategory::math, {ParamKind::any}, "", "", true,
               [](EvalContext& ctx, std::span<const Operand> args) -> std::expected<Operand, CellError> {
                   auto v = ctx.scalar(args[0]);
                   return Operand::value(v ? *v : Value::error(v.error()));
               });
        return r;
    }();
    return reg;
}

const std::vector<std::string> kSheets{"S1", "S2", "S3"};

std::string colName(std::int64_t c) {
    return std::string(1, static_cast<char>('A' + c));
}

// A random workbook: `rows` by `cols` cells on each sheet, a quarter of them numbers (-0 among them),
// texts and booleans, the rest formulas of the kinds below. References mostly point a few rows up (long
// chains across rows, columns and sheets); some point anywhere, which makes cycles.
class RandomBook {
  public:
    RandomBook(std::uint64_t seed, std::int64_t rows, std::int64_t cols)
        : rng_(seed), rows_(rows), cols_(cols) {}

    WorkbookPtr build() {
        auto wb = std::make_shared<Workbook>(kSheets);
        for (std::int64_t s = 0; s < static_cast<std::int64_t>(kSheets.size()); ++s) {
            CellStore& cells = wb->sheets[static_cast<std::size_t>(s)]->cells();
            for (std::int64_t r = 0; r < rows_; ++r) {
                for (std::int64_t c = 0; c < cols_; ++c) {
                    if (pick(100) < 25) {
                        cells.set(r, c, Cell(constant()));
                    } else {
                        const std::string text = formula(s, r);
                        cells.set(r, c, Cell(Value(), makeFormula(FormulaParser::parse(text))));
                    }
                }
            }
        }
        return wb;
    }

    Value constant() {
        switch (pick(8)) {
            case 0:
                return Value::num(-0.0);
            case 1:
                return Value::text("t" + std::to_string(pick(3)));
            case 2:
                return Value::boolean(pick(2) == 0);
            default:
                return Value::num(static_cast<double>(static_cast<std::int64_t>(pick(2001)) - 1000) / 7.0);
        }
    }

  private:
    std::int64_t pick(std::int64_t n) {
        return static_cast<std::int64_t>(rng_() % static_cast<std::uint64_t>(n));
    }

    // A cell mostly a few rows up on the same sheet, sometimes on another sheet or anywhere.
    std::string ref(std::int64_t sheet, std::int64_t row) {
        std::int64_t r = pick(10) == 0 ? pick(rows_) : std::max<std::int64_t>(0, row - 1 - pick(3));
        std::string prefix;
        if (pick(6) == 0) prefix = kSheets[static_cast<std::size_t>(pick(3))] + "!";
        (void)sheet;
        return prefix + colName(pick(cols_)) + std::to_string(r + 1);
    }

    std::string range(std::int64_t row) {
        const std::int64_t c = pick(cols_), r0 = std::max<std::int64_t>(0, row - 1 - pick(6));
        const std::int64_t r1 = std::min(rows_ - 1, r0 + pick(5));
        return colName(c) + std::to_string(r0 + 1) + ":" + colName(c) + std::to_string(r1 + 1);
    }

    std::string formula(std::int64_t s, std::int64_t r) {
        switch (pick(20)) {
            case 0:
            case 1:
            case 2:
                return ref(s, r) + "+" + ref(s, r);
            case 3:
                return ref(s, r) + "*0.5-" + ref(s, r);
            case 4:
                return "SUM(" + range(r) + ")";
            case 5:
                return "IF(" + ref(s, r) + ">1," + ref(s, r) + ",-3)";
            case 6:
                return "MAX(" + ref(s, r) + "," + range(r) + ")";
            case 7:
                return ref(s, r) + "/" + ref(s, r);
            case 8:
                return "IFERROR(" + ref(s, r) + "/" + ref(s, r) + ",-1)";
            case 9:
                return "INDEX(" + range(r) + ",1)";
            case 10:
                return "ABS(" + ref(s, r) + ")&\"\"";
            case 11:
                return "OFFSET(" + ref(s, r) + ",0,0)+1";
            case 12:
                return "INDIRECT(\"" + colName(pick(cols_)) + std::to_string(pick(rows_) + 1) + "\")";
            case 13:
                return "VOL(" + ref(s, r) + ")";
            case 14:
                return range(r) + "*2";
            case 15:
                return pick(4) == 0 ? "{1,2;3,4}" : "MIN(" + range(r) + ")";
            case 16:
                return "AVERAGE(" + range(r) + ")";
            case 17:
                return "COUNT(" + range(r) + ")+ROW()";
            default:
                return ref(s, r) + "+1";
        }
    }

    std::mt19937_64 rng_;
    std::int64_t rows_, cols_;
};

struct Engine {
    WorkbookPtr wb;
    std::unique_ptr<CalcEngine> engine;

    Engine(WorkbookPtr book, std::unique_ptr<CalcEngine> e) : wb(std::move(book)), engine(std::move(e)) {}

    Engine(std::uint64_t seed, std::int64_t rows, std::int64_t cols, std::int64_t threads,
           std::int64_t maxDepth) {
        wb = RandomBook(seed, rows, cols).build();
        engine = std::make_unique<CalcEngine>(wb, registry(), false);
        engine->recalcThreads = threads;
        engine->parallelMinimum = 1;
        engine->maxDepth = maxDepth;
    }
};

bool sameBits(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    if (a.isNumber())
        return std::bit_cast<std::uint64_t>(a.asNumber()) == std::bit_cast<std::uint64_t>(b.asNumber());
    return a == b;
}

// Every cell of every sheet (and a margin beyond, where spills land), and the state of every formula.
void expectSame(Engine& serial, Engine& parallel, std::int64_t rows, std::int64_t cols,
                const std::string& what) {
    for (std::int64_t s = 0; s < static_cast<std::int64_t>(kSheets.size()); ++s) {
        for (std::int64_t r = 0; r < rows + 3; ++r) {
            for (std::int64_t c = 0; c < cols + 3; ++c) {
                const Value a = serial.engine->value(s, r, c), b = parallel.engine->value(s, r, c);
                ASSERT_TRUE(sameBits(a, b))
                    << what << " sheet " << s << " " << colName(c) << r + 1 << ": serial " << a.description()
                    << ", parallel " << b.description();
                const Formula* fa = serial.wb->sheets[static_cast<std::size_t>(s)]->cells().formulaAt(r, c);
                const Formula* fb = parallel.wb->sheets[static_cast<std::size_t>(s)]->cells().formulaAt(r, c);
                ASSERT_EQ(fa == nullptr, fb == nullptr) << what;
                if (fa) {
                    ASSERT_EQ(fa->state, fb->state) << what << " sheet " << s << " " << colName(c) << r + 1;
                }
            }
        }
        ASSERT_EQ(serial.engine->spills(), parallel.engine->spills()) << what;
        ASSERT_EQ(serial.engine->blocked(), parallel.engine->blocked()) << what;
    }
}

TEST(RecalcParallel, GivesTheSerialResultsOnRandomWorkbooks) {
    constexpr std::int64_t rows = 120, cols = 8;
    std::int64_t inParallel = 0, circular = 0;
    struct Case {
        std::uint64_t seed;
        std::int64_t maxDepth;  // a small limit makes the serial pass suspend and resume chains
    };
    std::vector<Case> cases;
    for (std::uint64_t seed = 1; seed <= 24; ++seed) cases.push_back({seed, seed % 3 == 0 ? 6 : 1500});
    for (const Case& k : cases) {
        const std::string what = "seed " + std::to_string(k.seed) + " depth " + std::to_string(k.maxDepth);
        Engine serial(k.seed, rows, cols, 1, k.maxDepth), parallel(k.seed, rows, cols, 8, k.maxDepth);
        const RecalcStats a = serial.engine->recalculate(), b = parallel.engine->recalculate();
        EXPECT_EQ(a.parallel, 0) << what;
        EXPECT_EQ(a.evaluated, b.evaluated) << what;
        EXPECT_EQ(a.remaining, b.remaining) << what;
        inParallel += b.parallel;
        expectSame(serial, parallel, rows, cols, what + " full");
        for (std::int64_t s = 0; s < 3; ++s)
            for (std::int64_t r = 0; r < rows; ++r)
                for (std::int64_t c = 0; c < cols; ++c) {
                    const Value v = serial.engine->value(s, r, c);
                    if (v.isError() && v.asError() == CellError::circular) ++circular;
                }

        // Edits of a few constants and formulas, the same in both, and the incremental passes that follow.
        RandomBook edits(k.seed * 7919, rows, cols);
        std::mt19937_64 at(k.seed);
        for (int step = 0; step < 3; ++step) {
            for (int e = 0; e < 6; ++e) {
                const auto s = static_cast<std::int64_t>(at() % 3),
                           r = static_cast<std::int64_t>(at() % rows),
                           c = static_cast<std::int64_t>(at() % cols);
                if (e % 3 == 2) {
                    const std::string text =
                        "SUM(A" + std::to_string(r + 1) + ":B" + std::to_string(r + 3) + ")";
                    ASSERT_TRUE(serial.engine->setFormula(s, r, c, text));
                    ASSERT_TRUE(parallel.engine->setFormula(s, r, c, text));
                } else {
                    const Value v = edits.constant();
                    serial.engine->writeCell(s, r, c, Cell(v));
                    parallel.engine->writeCell(s, r, c, Cell(v));
                }
            }
            const RecalcStats x = serial.engine->recalculate(), y = parallel.engine->recalculate();
            EXPECT_EQ(x.evaluated, y.evaluated) << what << " edit " << step;
            inParallel += y.parallel;
            expectSame(serial, parallel, rows, cols, what + " edit " + std::to_string(step));
        }
    }
    // The workbooks hold cycles, and the phase did evaluate formulas.
    EXPECT_GT(circular, 0);
    EXPECT_GT(inParallel, 0);
}

// A workbook shaped like a model of several sheets, each a wavefront: every row reads the row above and
// the previous sheet's row, a running column continues from the last row of the previous sheet, totals
// read a whole column, averages read rows below, a column sums its own rows above, errors spread down a
// column; a volatile column and what reads it, and a cycle on the second sheet, stay for the walk. The
// phase evaluates everything else, with any number of threads, and gives the serial results, after a full
// pass and after an edit at the top of the first sheet.
TEST(RecalcParallel, GivesTheSerialResultsOnWavefronts) {
    constexpr std::int64_t rows = 400, cols = 13;
    auto build = [&](std::int64_t threads) {
        auto wb = std::make_shared<Workbook>(kSheets);
        const std::string last = std::to_string(rows);
        for (std::int64_t s = 0; s < 3; ++s) {
            const std::string prev = s == 0 ? "" : kSheets[static_cast<std::size_t>(s - 1)] + "!";
            CellStore& cells = wb->sheets[static_cast<std::size_t>(s)]->cells();
            for (std::int64_t r = 0; r < rows; ++r) {
                const std::string R = std::to_string(r + 1), up = std::to_string(r);
                const std::vector<std::string> texts{
                    r == 0 ? "1" : "A" + up + "+1",
                    s == 0 ? "A" + R + "*1.5" : prev + "B" + R + "*1.01+A" + R,
                    "B" + R + "-A" + R + "/3",
                    r > 0 ? "D" + up + "+C" + R : (s == 0 ? "7" : prev + "D" + last + "+C1"),
                    "SUM(C$1:C$" + last + ")-C" + R,
                    r == 0 ? "1" : "SUM(F$1:F" + up + ")/" + R + "+1",
                    "AVERAGE(C" + R + ":C" + std::to_string(std::min(r + 11, rows)) + ")",
                    "IF(G" + R + ">E" + R + ",D" + R + ",-D" + R + ")",
                    "VOL(H" + R + ")",
                    "I" + R + "+H" + R,
                    "INDEX(B$1:B$" + last + "," + std::to_string(1 + r % 7) + ")*2",
                    s == 1 && (r == 9 || r == 10) ? "L" + std::to_string(r == 9 ? 11 : 10) + "+1"
                                                  : "1/(A" + R + "-5)+K" + R,
                    r == 0 ? "L1" : "M" + up + "+L" + R,
                };
                for (std::int64_t c = 0; c < cols; ++c)
                    cells.set(r, c,
                              Cell(Value(), makeFormula(FormulaParser::parse(texts[static_cast<std::size_t>(c)]))));
            }
        }
        Engine e{wb, std::make_unique<CalcEngine>(wb, registry(), false)};
        e.engine->recalcThreads = threads;
        e.engine->parallelMinimum = 1;
        return e;
    };
    // Left for the walk: the volatile column and the one reading it (2 × rows a sheet), the cycle and
    // what reads it: L10, L11 and M10 to the last row of the second sheet's M.
    constexpr std::int64_t formulas = 3 * rows * cols, walked = 3 * 2 * rows + 2 + (rows - 9);
    Engine serial = build(1);
    const RecalcStats a = serial.engine->recalculate();
    ASSERT_EQ(a.evaluated, formulas);
    ASSERT_EQ(serial.engine->value(1, 9, 11), Value::error(CellError::circular));
    ASSERT_EQ(serial.engine->value(0, 4, 11), Value::error(CellError::div0));
    for (std::int64_t threads : {2, 3, 8}) {
        const std::string what = std::to_string(threads) + " threads";
        Engine parallel = build(threads);
        const RecalcStats b = parallel.engine->recalculate();
        EXPECT_EQ(b.evaluated, formulas) << what;
        EXPECT_EQ(b.parallel, formulas - walked) << what;
        expectSame(serial, parallel, rows, cols, what + " full");
        ASSERT_TRUE(serial.engine->setFormula(0, 0, 0, "2"));
        ASSERT_TRUE(parallel.engine->setFormula(0, 0, 0, "2"));
        const RecalcStats x = serial.engine->recalculate(), y = parallel.engine->recalculate();
        EXPECT_EQ(x.evaluated, y.evaluated) << what;
        EXPECT_GE(y.parallel, y.evaluated - walked) << what;
        expectSame(serial, parallel, rows, cols, what + " edit");
        ASSERT_TRUE(serial.engine->setFormula(0, 0, 0, "1"));
        serial.engine->recalculate();
    }
}

// Long chains, each level a few formulas: the phase polls after every level, so a cancellation stops it
// inside. What it booked is what the serial pass computes; the rest stays dirty, and the next pass
// finishes with the serial results.
TEST(RecalcParallel, CancelledPhaseLeavesTheRestDirty) {
    constexpr std::int64_t rows = 3000, cols = 40;
    auto build = [&](std::int64_t threads) {
        auto wb = std::make_shared<Workbook>(std::vector<std::string>{"S1"});
        CellStore& cells = wb->sheets[0]->cells();
        for (std::int64_t r = 0; r < rows; ++r) {
            for (std::int64_t c = 0; c < cols; ++c) {
                const std::string up = r == 0 ? "1" : colName(c % 26) + std::to_string(r);
                const std::string text =
                    c < 26 ? up + "*1.0001+" + std::to_string(c)
                           : "SUM(A" + std::to_string(r + 1) + ":C" + std::to_string(r + 1) + ")";
                cells.set(r, c, Cell(Value(), makeFormula(FormulaParser::parse(text))));
            }
        }
        auto engine = std::make_unique<CalcEngine>(wb, registry(), false);
        engine->recalcThreads = threads;
        engine->parallelMinimum = 1;
        return std::make_pair(wb, std::move(engine));
    };
    auto [serialBook, serial] = build(1);
    const RecalcStats full = serial->recalculate();
    ASSERT_EQ(full.remaining, 0);

    // The pass's own thread polls for the cancellation between its chunks; on a busy machine the other
    // threads may evaluate every level before it runs once, and the pass ends whole (and right). The cut is
    // made again on a fresh book until it stops inside, as it does on a machine that runs every thread.
    std::shared_ptr<Workbook> parallelBook;
    std::unique_ptr<CalcEngine> parallel;
    RecalcStats cut;
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::tie(parallelBook, parallel) = build(8);
        cut = parallel->recalculate(nullptr, [] { return true; });
        if (cut.remaining > 0) break;
    }
    EXPECT_TRUE(cut.cancelled);
    EXPECT_GT(cut.parallel, 0);
    EXPECT_GT(cut.remaining, 0);
    EXPECT_EQ(cut.evaluated + cut.remaining, full.evaluated);
    std::int64_t dirty = 0;
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t c = 0; c < cols; ++c) {
            const Formula* f = parallelBook->sheets[0]->cells().formulaAt(r, c);
            ASSERT_NE(f, nullptr);
            if (f->state != FormulaState::clean) {
                ++dirty;
                continue;
            }
            ASSERT_TRUE(sameBits(f->value, serial->value(0, r, c))) << colName(c) << r + 1;
        }
    }
    EXPECT_EQ(dirty, cut.remaining);
    EXPECT_EQ(parallel->pendingDirty(), cut.remaining);

    const RecalcStats rest = parallel->recalculate();
    EXPECT_EQ(rest.remaining, 0);
    EXPECT_EQ(cut.evaluated + rest.evaluated, full.evaluated);
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t c = 0; c < cols; ++c)
            ASSERT_TRUE(sameBits(parallel->value(0, r, c), serial->value(0, r, c))) << colName(c) << r + 1;
}

// Chains down a column, read inside a chunk before its results are stored: numbers one and two rows up,
// texts, and a chain broken by a formula whose array result is left for the walk (it cannot spill over
// the chain), near the start and across the second chunk. What follows the broken link is the walk's.
TEST(RecalcParallel, ChainsInsideAChunkGiveTheSerialResults) {
    constexpr std::int64_t rows = 300, cols = 3;
    auto build = [&](std::int64_t threads) {
        auto wb = std::make_shared<Workbook>(kSheets);
        CellStore& cells = wb->sheets[0]->cells();
        for (std::int64_t r = 0; r < rows; ++r) {
            const std::string up = std::to_string(r), up2 = std::to_string(r - 1);
            const std::vector<std::string> texts{
                r == 0 ? "1" : (r == 5 || r == 270 ? "C1:C2" : "A" + up + "+1"),
                r % 40 == 0 ? "\"a\"" : "B" + up + "&\"b\"",
                r < 2 ? "1" : "C" + up + "+C" + up2 + "*0.5",
            };
            for (std::int64_t c = 0; c < cols; ++c)
                cells.set(r, c, Cell(Value(), makeFormula(FormulaParser::parse(texts[static_cast<std::size_t>(c)]))));
        }
        Engine e{wb, std::make_unique<CalcEngine>(wb, registry(), false)};
        e.engine->recalcThreads = threads;
        e.engine->parallelMinimum = 1;
        return e;
    };
    Engine serial = build(1);
    ASSERT_EQ(serial.engine->recalculate().evaluated, rows * cols);
    ASSERT_EQ(serial.engine->value(0, 6, 0), Value::error(CellError::spill));
    for (std::int64_t threads : {2, 4}) {
        Engine parallel = build(threads);
        const RecalcStats b = parallel.engine->recalculate();
        EXPECT_EQ(b.evaluated, rows * cols);
        EXPECT_GE(b.parallel, 2 * rows);
        expectSame(serial, parallel, rows, cols, std::to_string(threads) + " threads");
    }
}

// One thread, or fewer ready formulas than the minimum: the pass stays serial.
TEST(RecalcParallel, SmallPassesAndOneThreadStaySerial) {
    struct Case {
        std::int64_t threads, minimum;
        bool parallel;
    };
    for (const Case& k : {Case{1, 1, false}, Case{8, 100'000, false}, Case{8, 1, true}}) {
        auto wb = std::make_shared<Workbook>(std::vector<std::string>{"S1"});
        for (std::int64_t r = 0; r < 500; ++r)
            wb->sheets[0]->cells().set(r, 0, Cell(Value(), makeFormula(FormulaParser::parse("ROW()*2"))));
        CalcEngine engine(wb, registry(), false);
        engine.recalcThreads = k.threads;
        engine.parallelMinimum = k.minimum;
        const RecalcStats s = engine.recalculate();
        EXPECT_EQ(s.evaluated, 500);
        EXPECT_EQ(s.parallel > 0, k.parallel) << k.threads << " " << k.minimum;
        EXPECT_EQ(engine.value(0, 499, 0).asNumber(), 1000);
    }
}

}  // namespace

// The plan's levels, against the longest chains of dirty precedents worked out here: formulas reading
// cells above and below, to their right (later in the walk's order), small and large ranges, a cycle, a
// volatile column and the formulas reading what the plan leaves out; on sheets small enough for the walk
// alone, and large enough for the threads to find most levels before it; and with two columns more that
// each read up to sixty formulas above them through small ranges.
TEST(ReadyLevelsPlan, LevelsAreTheLongestChainsOfDirtyPrecedents) {
    for (const auto& [rows, wide] : {std::pair{std::int64_t{100}, false}, std::pair{std::int64_t{4200}, false},
                                     std::pair{std::int64_t{100}, true}, std::pair{std::int64_t{4200}, true}}) {
        SCOPED_TRACE(rows);
        SCOPED_TRACE(wide);
        const std::int64_t columns = wide ? 10 : 8;
        auto wb = std::make_shared<Workbook>(std::vector<std::string>{"S1", "S2"});
        for (std::int64_t s = 0; s < 2; ++s) {
            CellStore& cells = wb->sheets[static_cast<std::size_t>(s)]->cells();
            for (std::int64_t r = 0; r < rows; ++r) {
                const std::string R = std::to_string(r + 1), up = std::to_string(r), down = std::to_string(r + 2);
                std::vector<std::string> texts{
                    r == 0 ? (s == 0 ? "1" : "S1!A" + std::to_string(rows)) : "A" + up + "+1",
                    "C" + R + "*2",
                    r + 1 < rows ? "A" + down + "-1" : "0",
                    "AVERAGE(A" + R + ":A" + std::to_string(std::min(r + 6, rows)) + ")",
                    "SUM(A$1:A$" + std::to_string(rows) + ")-D" + R,
                    r == 0 ? "F2+1" : (r == 1 ? "F1+1" : "F" + up + "*2"),
                    "VOL(A" + R + ")",
                    "G" + R + "+B" + R,
                };
                if (wide) {
                    const std::string above = std::to_string(std::max<std::int64_t>(1, r - 59));
                    texts.push_back("SUM(A" + above + ":A" + R + ")");
                    texts.push_back("SUM(B" + above + ":B" + R + ")+I" + R);
                }
                for (std::size_t c = 0; c < texts.size(); ++c)
                    cells.set(r, static_cast<std::int64_t>(c),
                              Cell(Value(), makeFormula(FormulaParser::parse(texts[c]))));
            }
        }
        CalcEngine engine(wb, registry(), false);
        std::vector<std::uint64_t> list;
        for (std::int64_t s = 0; s < 2; ++s)
            wb->sheets[static_cast<std::size_t>(s)]->cells().forEachFormula(
                [&](std::int64_t r, std::int64_t c, const CellView&) { list.push_back(CellKey::make(s, r, c)); });
        // Keys met twice and keys of cells without a formula are skipped: the nodes are the formulas, once each.
        for (std::size_t i = 0, n = list.size(); i < n; i += 7) list.push_back(list[i]);
        for (std::int64_t r = 0; r < rows; r += 3) list.push_back(CellKey::make(1, r, 20));
        std::sort(list.begin(), list.end());
        ReadyLevels plan;
        ASSERT_TRUE(plan.plan(list, wb->sheets, SpillTable(), *registry(), 4, 1));
        ASSERT_EQ(plan.nodes().size(), static_cast<std::size_t>(2 * rows * columns));

        // By the formulas' precedents: none for a formula left out (columns F to H), else the longest chain.
        std::vector<std::optional<std::optional<std::uint32_t>>> want(plan.nodes().size());
        std::function<std::optional<std::uint32_t>(std::uint32_t)> expected = [&](std::uint32_t node) {
            if (want[node]) return *want[node];
            const std::uint64_t key = plan.nodes()[node].key;
            std::optional<std::uint32_t> level = 0;
            if (CellKey::col(key) >= 5 && CellKey::col(key) <= 7) level.reset();
            for (const AreaRef& a : plan.nodes()[node].formula->precedents) {
                for (std::int64_t r = a.range.r0; level && r <= std::min<std::int64_t>(a.range.r1, rows - 1); ++r)
                    for (std::int64_t c = a.range.c0; level && c <= a.range.c1; ++c) {
                        const std::uint32_t child = plan.nodeAt(a.sheet, r, c);
                        if (child == ReadyLevels::none) continue;
                        const std::optional<std::uint32_t> l = expected(child);
                        if (!l) {
                            level.reset();
                        } else {
                            level = std::max(*level, *l + 1);
                        }
                    }
            }
            want[node] = level;
            return level;
        };
        std::size_t planned = 0;
        for (std::uint32_t node = 0; node < plan.nodes().size(); ++node) {
            const std::uint64_t key = plan.nodes()[node].key;
            const std::string what = std::to_string(CellKey::sheet(key)) + "!" + colName(CellKey::col(key)) +
                                     std::to_string(CellKey::row(key) + 1);
            const std::optional<std::uint32_t> level = expected(node);
            ASSERT_EQ(plan.planned(node), level.has_value()) << what;
            if (level) {
                EXPECT_EQ(plan.level(node), *level) << what;
                ++planned;
            }
        }
        EXPECT_EQ(planned, static_cast<std::size_t>(2 * rows * (columns - 3)));
        EXPECT_EQ(plan.plannedCount(), planned);
    }
}

// The levels the threads find before the walk are the walk's own, on random workbooks large enough for
// them (cycles, formulas left out, references ahead, across sheets and anywhere), with columns of totals
// reading whole columns and sums of wide ranges sliding down beside them.
TEST(ReadyLevelsPlan, LevelsFoundOnThreadsAreTheWalks) {
    constexpr std::int64_t rows = 1500, cols = 20;
    for (const std::uint64_t seed : {3u, 11u}) {
        SCOPED_TRACE(seed);
        WorkbookPtr wb = RandomBook(seed, rows, cols).build();
        for (std::int64_t s = 0; s < 3; ++s)
            for (std::int64_t r = 0; r < rows; r += 2) {
                CellStore& cells = wb->sheets[static_cast<std::size_t>(s)]->cells();
                const std::string total = "SUM(C$1:C$" + std::to_string(rows) + ")+" + colName(r % cols) + "1";
                const std::string wide = "SUM(A" + std::to_string(r + 1) + ":D" + std::to_string(r + 30) + ")";
                cells.set(r, cols - 1, Cell(Value(), makeFormula(FormulaParser::parse(total))));
                cells.set(r, cols - 2, Cell(Value(), makeFormula(FormulaParser::parse(wide))));
            }
        CalcEngine engine(wb, registry(), false);
        std::vector<std::uint64_t> list;
        for (std::int64_t s = 0; s < 3; ++s)
            wb->sheets[static_cast<std::size_t>(s)]->cells().forEachFormula(
                [&](std::int64_t r, std::int64_t c, const CellView&) { list.push_back(CellKey::make(s, r, c)); });
        ASSERT_GE(list.size(), std::size_t{65536});
        ReadyLevels walked, threaded;
        ASSERT_TRUE(walked.plan(list, wb->sheets, SpillTable(), *registry(), 1, 1));
        ASSERT_TRUE(threaded.plan(list, wb->sheets, SpillTable(), *registry(), 8, 1));
        ASSERT_EQ(walked.nodes().size(), threaded.nodes().size());
        std::size_t planned = 0, above = 0;
        for (std::uint32_t node = 0; node < walked.nodes().size(); ++node) {
            ASSERT_EQ(walked.planned(node), threaded.planned(node)) << node;
            if (!walked.planned(node)) continue;
            ASSERT_EQ(walked.level(node), threaded.level(node)) << node;
            ++planned;
            above += walked.level(node) > 0;
        }
        EXPECT_EQ(walked.plannedCount(), threaded.plannedCount());
        // The books hold both planned chains and formulas left out.
        EXPECT_GT(above, planned / 4);
        EXPECT_LT(planned, walked.nodes().size());
    }
}
