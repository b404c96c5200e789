/*
 * Checks how a running evaluation is stopped, either by the engine through CancellationSource or
 * by a callback set on InterruptionState. checkCancellation() first rethrows a failure stored in
 * the engine's slot, then asks shouldStop(), and last runs the callback; pollInterruption() runs
 * the callback without an engine. A failure is stored, the engine's in its own slot and the
 * callback's in the state, so later checks throw it again even if a caller swallowed the first.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "DiduzCore/Engine/Interrupt.hpp"

using namespace DiduzCore;

namespace {

// An engine stand-in: counts polls and says stop once told to.
class FakeEngine : public CancellationSource {
  public:
    bool stop = false;
    bool hasContext = true;
    int polls = 0;
    StoredFailure contextUnwinding;

    bool shouldStop() override {
        ++polls;
        return stop;
    }
    // Hands out the slot itself, so a failure stored during one check is found by the next. Null
    // means the engine has no place to keep one.
    StoredFailure* engineUnwinding() override { return hasContext ? &contextUnwinding : nullptr; }
};

// A type of the test's own, which shows that the callback's exception comes back unchanged.
struct BudgetExceeded : std::runtime_error {
    BudgetExceeded() : std::runtime_error("budget") {}
};

}  // namespace

TEST(Interrupt, ContextWithoutHookOrInterruptionNeverFails) {
    InterruptionState state;
    for (int i = 0; i < 100; ++i) {
        EXPECT_NO_THROW(state.checkCancellation(nullptr));
        EXPECT_NO_THROW(state.pollInterruption());
    }
    EXPECT_FALSE(state.interruptionError());
}

TEST(Interrupt, CancellationIsRememberedWithoutAskingTheEngineAgain) {
    FakeEngine engine;
    InterruptionState state;
    EXPECT_NO_THROW(state.checkCancellation(&engine));
    EXPECT_EQ(engine.polls, 1);

    engine.stop = true;
    EXPECT_THROW(state.checkCancellation(&engine), EvalCancelled);
    EXPECT_EQ(engine.polls, 2);
    ASSERT_TRUE(engine.contextUnwinding);

    // The engine no longer says stop, but the stored failure keeps every later check failing.
    engine.stop = false;
    for (int i = 0; i < 3; ++i) EXPECT_THROW(state.checkCancellation(&engine), EvalCancelled);
    EXPECT_EQ(engine.polls, 2);
}

TEST(Interrupt, StoredInterruptUnwindsAgainAsItself) {
    FakeEngine engine;
    // Stored before the first check, so it must be rethrown with its position intact and without a
    // poll.
    engine.contextUnwinding = std::make_exception_ptr(EvalInterrupt(2, 10, 3));
    InterruptionState state;
    try {
        state.checkCancellation(&engine);
        FAIL() << "expected EvalInterrupt";
    } catch (const EvalInterrupt& interrupt) {
        EXPECT_EQ(interrupt.sheet, 2);
        EXPECT_EQ(interrupt.row, 10);
        EXPECT_EQ(interrupt.col, 3);
    }
    EXPECT_EQ(engine.polls, 0);
}

TEST(Interrupt, EngineWithoutContextStillCancels) {
    FakeEngine engine;
    engine.hasContext = false;
    engine.stop = true;
    InterruptionState state;
    EXPECT_THROW(state.checkCancellation(&engine), EvalCancelled);
}

TEST(Interrupt, ControlFailuresAreNotOrdinaryErrors) {
    FakeEngine engine;
    engine.stop = true;
    InterruptionState state;
    EXPECT_THROW(state.checkCancellation(&engine), EvalControlFailure);
    EXPECT_THROW(std::rethrow_exception(std::make_exception_ptr(EvalInterrupt(0, 0, 0))), EvalControlFailure);
}

TEST(Interrupt, FailingInterruptionIsStickyAndNotCalledAgain) {
    InterruptionState state;
    int calls = 0;
    state.interruption = [&] {
        ++calls;
        // The two calls that pass below are the first and second; the third throws, and the count
        // then stays at 3.
        if (calls == 3) throw BudgetExceeded();
    };
    EXPECT_NO_THROW(state.pollInterruption());
    EXPECT_NO_THROW(state.checkCancellation(nullptr));
    EXPECT_THROW(state.pollInterruption(), BudgetExceeded);
    EXPECT_TRUE(state.interruptionError());
    for (int i = 0; i < 3; ++i) {
        EXPECT_THROW(state.pollInterruption(), BudgetExceeded);
        EXPECT_THROW(state.checkCancellation(nullptr), BudgetExceeded);
    }
    EXPECT_EQ(calls, 3);
}

TEST(Interrupt, EngineStopComesBeforeTheInterruption) {
    FakeEngine engine;
    engine.stop = true;
    InterruptionState state;
    int calls = 0;
    state.interruption = [&] { ++calls; };
    EXPECT_THROW(state.checkCancellation(&engine), EvalCancelled);
    EXPECT_EQ(calls, 0);
    engine.stop = false;
    engine.contextUnwinding = nullptr;  // the engine resets its stack
    EXPECT_NO_THROW(state.checkCancellation(&engine));
    EXPECT_EQ(calls, 1);
}
