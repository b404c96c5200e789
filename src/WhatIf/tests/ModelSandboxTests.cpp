// The model sandbox: both isolation modes leave the live workbook, its undo and redo stacks and its change
// count as they were; prior contents are recorded once and restored in reverse order; copies taken while
// another thread edits are consistent.

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport/Book.hpp"
#include "WhatIf/ModelSandbox.hpp"

using namespace WhatIf;
using DiduzCore::CellInput;
using DiduzCore::Value;

namespace {

const ModelCell A1{0, {0, 0}};
const ModelCell B1{0, {0, 1}};
const ModelCell C1{0, {0, 2}};

// A1 = 1, B1 = A1 * 2, one undone edit of C1 so that a redo is available.
TestSupport::Book model() {
    TestSupport::Book b;
    b.number("A1", 1);
    b.formula("B1", "A1*2");
    b.number("C1", 7);
    b.engine->undo();
    b.recalc();
    return b;
}

}  // namespace

TEST(ModelSandbox, BothModesLeaveTheLiveWorkbookAsItWas) {
    for (const WhatIfIsolation mode : allIsolations) {
        SCOPED_TRACE(std::string(toString(mode)));
        auto b = model();
        const auto changes = b.engine->changeCount();
        const auto undoDepth = b.engine->undoStack().size();
        const double seen = ModelSandbox::run(*b.engine, mode, [](ModelSandbox& s) {
            s.setNumber(A1, 21);
            s.set(C1, Value::text("x"));
            return s.number(B1);
        });
        EXPECT_EQ(seen, 42);
        EXPECT_EQ(b.value("A1"), Value::num(1));
        EXPECT_EQ(b.value("B1"), Value::num(2));
        EXPECT_FALSE(b.stored("C1"));
        EXPECT_EQ(b.engine->changeCount(), changes);
        EXPECT_EQ(b.engine->undoStack().size(), undoDepth);
        EXPECT_TRUE(b.engine->canRedo());
        EXPECT_EQ(b.engine->redo(), "Edit Cell");
    }
}

TEST(ModelSandbox, AFailingBodyIsRolledBackAndItsErrorPassesOut) {
    for (const WhatIfIsolation mode : allIsolations) {
        auto b = model();
        EXPECT_THROW(ModelSandbox::run(*b.engine, mode,
                                       [](ModelSandbox& s) {
                                           s.setNumber(A1, 5);
                                           EXPECT_EQ(s.number(B1), 10);
                                           throw std::runtime_error("stop");
                                       }),
                     std::runtime_error);
        EXPECT_EQ(b.value("A1"), Value::num(1));
        EXPECT_EQ(b.value("B1"), Value::num(2));
    }
}

TEST(ModelSandbox, InPlaceKeepsTheCallersEarlierEditsInItsTransaction) {
    auto b = model();
    b.engine->transaction("Mine", [&] {
        b.number("A1", 3);
        ModelSandbox::run(*b.engine, WhatIfIsolation::inPlace, [](ModelSandbox& s) { s.setNumber(A1, 100); });
    });
    EXPECT_EQ(b.value("A1"), Value::num(3));
    EXPECT_EQ(b.engine->undoLabel(), "Mine");
}

TEST(ModelSandbox, ResetsRestoreTheContentBeforeTheFirstWrite) {
    auto b = model();
    ModelSandbox::run(*b.engine, WhatIfIsolation::clone, [](ModelSandbox& s) {
        s.setNumber(A1, 5);
        s.setNumber(A1, 6);
        s.reset(A1);
        EXPECT_EQ(s.number(B1), 2);
        // B1 first, then A1: a formula put back over a value that A1's reset would otherwise have to follow.
        s.setNumber(A1, 9);
        s.setNumber(B1, 0);
        s.resetAll();
        EXPECT_TRUE(s.isFormula(B1));
        EXPECT_EQ(s.number(B1), 2);
        s.reset(C1);  // never written: nothing happens
        EXPECT_TRUE(s.content(C1).isBlank());
    });
}

TEST(ModelSandbox, ContentsAndNumbers) {
    TestSupport::Book b;
    b.put("A1", Value::text("t"));
    b.formula("A2", "1/0");
    b.formula("A3", "1+1");
    // A cell holding part of another formula's array result.
    b.engine->writeCell(0, 3, 0, DiduzCore::Cell(Value::num(2), nullptr, 0, true));
    b.recalc();
    ModelSandbox::run(*b.engine, WhatIfIsolation::clone, [](ModelSandbox& s) {
        for (const ModelCell c : {ModelCell{0, {0, 0}}, ModelCell{0, {1, 0}}, ModelCell{0, {9, 9}}})
            EXPECT_TRUE(std::isnan(s.number(c)));
        EXPECT_TRUE(s.content(ModelCell{0, {9, 9}}).isBlank());
        EXPECT_TRUE(s.content(ModelCell{0, {3, 0}}).isBlank());  // part of a spilled array
        EXPECT_TRUE(s.content(ModelCell{0, {2, 0}}).isFormula());
        try {
            s.number(ModelCell{1, {2, 1}});
            ADD_FAILURE();
        } catch (const WhatIfError& e) {
            EXPECT_EQ(e.description(), "Invalid cell: #REF!B3");
        }
    });
}

TEST(ModelSandbox, APendingLiveWorkbookIsRecalculatedInTheCopy) {
    TestSupport::Book b;
    b.number("A1", 4);
    b.formula("B1", "A1*2");  // not recalculated: pending
    ASSERT_GT(b.engine->pendingCount(), 0);
    const double seen = ModelSandbox::run(*b.engine, WhatIfIsolation::clone, [](ModelSandbox& s) { return s.number(B1); });
    EXPECT_EQ(seen, 8);
}

// A writer thread keeps changing A1 and recalculating; every copy must see B1 = 2 × A1, which fails when the
// pending count and the cells are read at different moments (a copy trusting a B1 computed for an older A1).
TEST(ModelSandbox, CopiesTakenDuringEditsAreConsistent) {
    auto b = model();
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            b.engine->set(0, 0, 0, CellInput::value(Value::num(i)));
            b.engine->recalculate();
        }
    });
    for (int k = 0; k < 300; ++k) {
        const auto [a, twice] = ModelSandbox::run(*b.engine, WhatIfIsolation::clone, [](ModelSandbox& s) {
            return std::pair{s.number(A1), s.number(B1)};
        });
        ASSERT_EQ(twice, 2 * a) << "copy " << k;
    }
    stop = true;
    writer.join();
}

TEST(ModelSandbox, AWatchedTokenStopsTheRecalculationAndTheWorkbookComesBack) {
    for (const WhatIfIsolation mode : allIsolations) {
        SCOPED_TRACE(std::string(toString(mode)));
        auto b = model();
        Platform::TaskContext context;
        context.token.cancel();
        EXPECT_THROW(ModelSandbox::run(*b.engine, mode,
                                       [&](ModelSandbox& s) {
                                           s.watch(context);
                                           s.setNumber(A1, 21);
                                           return s.number(B1);
                                       }),
                     Platform::Cancelled);
        b.recalc();
        EXPECT_EQ(b.value("A1"), Value::num(1));
        EXPECT_EQ(b.value("B1"), Value::num(2));
    }
}
