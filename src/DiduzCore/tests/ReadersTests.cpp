// Readers for other threads: out-of-range sheets, formula results, and reading while a pass runs or is held.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DiduzCore/Engine/Builtins.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "TestSupport/Cells.hpp"
#include "TestSupport/HeldPass.hpp"

using namespace DiduzCore;

namespace {

std::shared_ptr<FunctionRegistry> slowRegistry() {
    static const std::shared_ptr<FunctionRegistry> reg = [] {
        auto r = std::make_shared<FunctionRegistry>();
        CoreBuiltins::registerInto(*r);
        r->raw("SLOW", Arity(0, 1), FunctionCategory::math, {ParamKind::scalar}, "", "", false,
               [](EvalContext& ctx, std::span<const Operand> args) -> std::expected<Operand, CellError> {
                   const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
                   while (std::chrono::steady_clock::now() < until) ctx.checkCancellation();
                   const Value* v = args.empty() ? nullptr : args[0].valueIf();
                   return Operand::value(v ? *v : Value::num(1));
               });
        return r;
    }();
    return reg;
}

}  // namespace

TEST(Readers, OutOfRangeAndFormulaValues) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Sheet1"});
    CalcEngine engine(wb, FunctionRegistry::standard(), true);
    engine.set(0, "A1", CellInput::value(Value::num(2)));
    ASSERT_TRUE(engine.setFormula(0, 1, 0, "A1*3"));
    engine.recalculate();
    EXPECT_TRUE(engine.value(5, 0, 0).isBlank());
    EXPECT_FALSE(engine.cell(5, 0, 0).has_value());
    EXPECT_TRUE(engine.values(5, RangeRef(0, 0, 9, 9)).empty());
    EXPECT_TRUE(engine.cells(-1, RangeRef(0, 0, 9, 9)).empty());

    const auto values = engine.values(0, RangeRef(0, 0, 9, 9));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[1].row, 1);
    EXPECT_EQ(values[1].value, Value::num(6));  // the cached result, not the formula
    const auto cells = engine.cells(0, RangeRef(0, 0, 9, 9));
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_TRUE(cells[1].cell.formula != nullptr);
    const int n = engine.read([&] { return static_cast<int>(wb->sheets.size()); });
    EXPECT_EQ(n, 1);
}

TEST(Readers, ReadWhileAPassRuns) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Sheet1"});
    CalcEngine engine(wb, slowRegistry(), true);
    engine.set(0, "Z1", CellInput::value(Value::num(42)));
    for (int r = 0; r < 1500; ++r) ASSERT_TRUE(engine.setFormula(0, r, 0, "SLOW(" + std::to_string(r) + ")"));

    std::thread pass([&] { engine.recalculate(); });
    while (!engine.isRecalculating()) std::this_thread::yield();
    // Each reader answers while the pass is still running; published values are whole.
    int reads = 0;
    bool sawProgress = false;
    std::int64_t lastPending = 1500;
    while (engine.isRecalculating() && (reads < 2000 || !sawProgress)) {
        EXPECT_EQ(engine.value(0, 0, 25), Value::num(42));
        const Value v = engine.value(0, 700, 0);
        EXPECT_TRUE(v.isBlank() || v == Value::num(700));
        const std::int64_t pending = engine.pendingCount();
        EXPECT_LE(pending, lastPending);
        if (pending < 1500) sawProgress = true;
        lastPending = pending;
        engine.values(0, RangeRef(0, 0, 1499, 0));
        ++reads;
    }
    pass.join();
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(engine.value(0, 700, 0), Value::num(700));
    EXPECT_EQ(engine.pendingCount(), 0);
}

TEST(Readers, ReadWhileAnotherThreadEdits) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Sheet1"});
    CalcEngine engine(wb, FunctionRegistry::standard(), true);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) {
            engine.set(0, i % 30, 0, CellInput::value(Value::num(i)));
            engine.setFormula(0, i % 30, 1, "A" + std::to_string(i % 30 + 1) + "*2");
            if (i % 10 == 0) engine.recalculate();
        }
        engine.recalculate();
        done = true;
    });
    std::int64_t seen = 0;
    while (!done) {
        for (const CellValueEntry& e : engine.values(0, RangeRef(0, 0, 29, 1)))
            if (e.value.isNumber()) ++seen;
        engine.cell(0, 5, 1);
        engine.spillArea(0, CellRef(0, 0));
        engine.pendingCount();
    }
    writer.join();
    EXPECT_GE(seen, 0);
    for (int r = 0; r < 30; ++r) EXPECT_EQ(engine.value(0, r, 1), Value::num(2 * (270 + r))) << r;
}

// A pass over many quick formulas holds the value lock across a few of them at a time: readers on another
// thread still get in during the pass, and every value they see is a whole old or new result.
TEST(Readers, ReadWhileAPassOfQuickFormulasRuns) {
    constexpr std::int64_t rows = 60'000;
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Sheet1"});
    CellStore& cells = wb->sheets[0]->cells();
    cells.set(0, 25, Cell(Value::num(1)));
    for (std::int64_t r = 0; r < rows; ++r) {
        cells.set(r, 0, Cell(Value::num(static_cast<double>(r))));
        TestSupport::putFormula(cells, r, 1, "A" + std::to_string(r + 1) + "*2+$Z$1");
    }
    CalcEngine engine(wb, FunctionRegistry::standard(), false);
    engine.recalculate();
    // A pass of quick formulas may end before this thread sees it start (a loaded machine can hold this
    // thread back for the whole pass), so each attempt changes $Z$1 again until the reads overlap a pass.
    std::int64_t reads = 0;
    double z = 1;
    for (int attempt = 0; attempt < 50 && reads == 0; ++attempt) {
        const double before = z++;
        engine.set(0, "Z1", CellInput::value(Value::num(z)));
        std::atomic<bool> done{false};
        std::thread pass([&] {
            engine.recalculate();
            done = true;
        });
        while (!engine.isRecalculating() && !done) std::this_thread::yield();
        std::uint32_t next = 12345;
        while (engine.isRecalculating()) {
            next = next * 1103515245u + 12345u;
            const std::int64_t r = static_cast<std::int64_t>(next % rows);
            const Value v = engine.value(0, r, 1);
            const double x = static_cast<double>(r);
            ASSERT_TRUE(v == Value::num(2 * x + before) || v == Value::num(2 * x + z)) << r;
            ++reads;
        }
        pass.join();
    }
    EXPECT_GT(reads, 0);
    for (std::int64_t r = 0; r < rows; r += 997)
        EXPECT_EQ(engine.value(0, r, 1), Value::num(2 * static_cast<double>(r) + z)) << r;
}

// A pass held open at a gate: a reader and an ad-hoc evaluation on another thread answer at once from the
// values stored now, and a recalculation asked for while reading (holding the value lock) does not wait
// for the pass, which would then wait for the reader at its next store.
TEST(Readers, ReadAndEvaluateAnswerFromStoredValuesWhileAPassIsHeld) {
    auto gate = std::make_shared<TestSupport::Gate>();
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Sheet1"});
    CalcEngine engine(wb, TestSupport::holdingRegistry(gate), true);
    engine.set(0, "C2", CellInput::value(Value::num(5)));
    ASSERT_TRUE(engine.setFormula(0, 1, 1, "C2*2"));  // B2
    engine.recalculate();
    ASSERT_EQ(engine.value(0, 1, 1), Value::num(10));
    // The pass reaches A1 (row 1) first and waits there; B2 stays dirty behind it.
    engine.set(0, "C2", CellInput::value(Value::num(7)));
    ASSERT_TRUE(engine.setFormula(0, 0, 0, "HOLD(3)"));  // A1

    std::thread pass([&] { engine.recalculate(); });
    ASSERT_TRUE(gate->waitForArrival());
    struct Seen {
        Value stored, evaluated, fromStored, constant;
        std::vector<CellValueEntry> row;
        RecalcStats nested;
    };
    std::promise<Seen> answer;
    std::future<Seen> seen = answer.get_future();
    std::thread reader([&] {
        Seen s;
        s.stored = engine.value(0, 1, 1);
        s.evaluated = engine.evaluate("C2*2", 0, CellRef(5, 5));
        s.fromStored = engine.evaluate("B2+1", 0, CellRef(5, 5));
        s.constant = engine.cell(0, 1, 2) ? engine.cell(0, 1, 2)->value : Value();
        s.row = engine.values(0, RangeRef(1, 0, 1, 2));
        s.nested = engine.read([&] { return engine.recalculate(); });
        answer.set_value(std::move(s));
    });
    if (seen.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // The reader waits for the pass and the pass for the reader: nothing can end this process well.
        ADD_FAILURE() << "a reader waited for the held pass";
        std::fflush(stdout);
        std::_Exit(1);
    }
    const bool heldMeanwhile = engine.isRecalculating() && !gate->isOpen();
    gate->open();
    pass.join();
    reader.join();
    const Seen s = seen.get();
    EXPECT_TRUE(heldMeanwhile);
    EXPECT_EQ(s.stored, Value::num(10));      // B2's stored value: the pass has not reached it
    EXPECT_EQ(s.evaluated, Value::num(14));   // the constant as it stands
    EXPECT_EQ(s.fromStored, Value::num(11));  // B2 read as stored, not recalculated first
    EXPECT_EQ(s.constant, Value::num(7));
    ASSERT_EQ(s.row.size(), 2u);
    EXPECT_EQ(s.row[0].value, Value::num(10));
    EXPECT_EQ(s.nested.evaluated, 0);
    EXPECT_EQ(s.nested.generation, 0u);
    EXPECT_EQ(s.nested.remaining, 2);  // A1 and B2, as the pass published them
    EXPECT_EQ(engine.value(0, 0, 0), Value::num(3));
    EXPECT_EQ(engine.value(0, 1, 1), Value::num(14));
    EXPECT_EQ(engine.pendingCount(), 0);
}
