/*
 * Runs one formula on a detached thread and hands the caller either its value or a refusal text.
 * run() fills a shared Run record, startThread() passes a reference to it to threadMain(), and the
 * two sides then meet through the record's semaphore and lock. Under that lock either the thread's
 * outcome is seen by the caller or the caller marks the run abandoned. The process-wide straggler
 * count follows abandoned runs until their threads finish.
 */
#include "DiduzIntelligence/GuardedEvaluation.hpp"

#include <pthread.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <semaphore>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Model/DeepStack.hpp"
#include "DiduzIntelligence/EvaluationGuards.hpp"
#include "DiduzIntelligence/FormulaInstrumenter.hpp"

namespace DiduzIntelligence::GuardedEvaluation {

namespace {

struct Counter {
    std::mutex lock;
    std::int64_t count = 0;
};

// Never destroyed: a straggler may take itself off the count while the process exits.
Counter& stragglers() {
    static Counter* counter = new Counter;
    return *counter;
}

// What the caller and the evaluation thread of one run share; the thread holds it to the end.
struct Run {
    // Guards the two fields below. The inputs further down need no lock because run() fills them
    // before the thread starts.
    std::mutex lock;
    std::optional<Outcome> outcome;  // under lock
    bool abandoned = false;          // under lock
    std::binary_semaphore done{0};

    // The thread's own inputs, kept alive as long as the thread runs.
    DiduzCore::Expr formula;
    std::shared_ptr<const DiduzCore::Workbook> workbook;
    std::shared_ptr<DiduzCore::FunctionRegistry> registry;
    std::shared_ptr<EvaluationBudget> budget;
    std::int64_t sheet = 0;
    DiduzCore::CellRef at;
};

// An error from either step, evaluating the tree or resolving the operand to a value, becomes an
// error value. The caller therefore sees a formula error as a result and not as a refusal.
DiduzCore::Value evaluate(Run& run) {
    // The context's workbook handle is not const; the run only reads it.
    auto workbook = std::const_pointer_cast<DiduzCore::Workbook>(run.workbook);
    DiduzCore::EvalContext context(workbook, run.registry, run.sheet, run.at,
                                   std::chrono::time_point_cast<Platform::Instant::duration>(std::chrono::system_clock::now()));
    // The hook holds its own reference to the budget, so it stays valid as long as the context
    // keeps it.
    auto budget = run.budget;
    context.interruption() = [budget] { budget->interruptionPoint(); };
    auto operand = context.evaluate(run.formula);
    if (!operand) return DiduzCore::Value::error(operand.error());
    auto value = context.deref(*operand);
    if (!value) return DiduzCore::Value::error(value.error());
    return *value;
}

// Takes over the heap-allocated handle first, so the local reference keeps the Run alive until the
// thread returns. The budget scope is declared after it and so ends before that reference is
// dropped.
void* threadMain(void* raw) {
    std::shared_ptr<Run> run(std::move(*static_cast<std::shared_ptr<Run>*>(raw)));
    delete static_cast<std::shared_ptr<Run>*>(raw);
    DiduzCore::DeepStack::markCurrentThread();
    EvaluationGuards::BudgetScope scope(*run->budget);
    DiduzCore::Value value;
    try {
        value = evaluate(*run);
    } catch (...) {
        // Thread boundary: a budget refusal or any other failure ends the evaluation with #CALC!; what was
        // refused is read from the budget below.
        value = DiduzCore::Value::error(DiduzCore::CellError::calc);
    }
    Outcome outcome;
    // A recorded budget failure wins over whatever evaluate() returned, including the #CALC! set
    // in the handler above. Without such a failure, #CALC! is passed on as an ordinary value.
    if (auto failure = run->budget->failure()) outcome.payload = std::string(EvaluationBudget::rawText(*failure));
    else outcome.payload = std::move(value);
    bool abandoned = false;
    {
        std::lock_guard guard(run->lock);
        run->outcome = std::move(outcome);
        abandoned = run->abandoned;
    }
    // The caller raises the count while still holding the run's lock, so a thread that reads
    // abandoned as true lowers the count only after it was raised.
    if (abandoned) {
        std::lock_guard guard(stragglers().lock);
        --stragglers().count;
    }
    run->done.release();
    return nullptr;
}

bool startThread(const std::shared_ptr<Run>& run) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, DiduzCore::DeepStack::stackSize);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // pthread_create passes a bare pointer, so the shared reference travels in a heap object.
    // threadMain() frees it, or this function does when no thread was created.
    auto* handoff = new std::shared_ptr<Run>(run);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, threadMain, handoff);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete handoff;
        return false;
    }
    return true;
}

}  // namespace

std::int64_t stragglerCount() {
    std::lock_guard guard(stragglers().lock);
    return stragglers().count;
}

Outcome run(const DiduzCore::Expr& formula, std::shared_ptr<const DiduzCore::Workbook> workbook,
            const std::shared_ptr<DiduzCore::FunctionRegistry>& registry, std::int64_t sheet, DiduzCore::CellRef at,
            const EvaluationLimits& limits) {
    if (stragglerCount() > 1) return Outcome{std::string(stragglersRefusal)};
    auto r = std::make_shared<Run>();
    r->budget = std::make_shared<EvaluationBudget>(limits);
    r->formula = DiduzCore::Expr::call(GuardNames::pass, {FormulaInstrumenter(*registry).rewrite(formula)});
    r->registry = EvaluationGuards::sharedRegistry(registry);
    r->workbook = std::move(workbook);
    r->sheet = sheet;
    r->at = at;
    if (!startThread(r)) return Outcome{std::string(EvaluationBudget::rawText(EvaluationBudget::Failure::time))};
    // Negative limits count as zero: seconds -1 with grace 0.5 waits half a second.
    const auto waitFor = std::chrono::duration<double>(std::max(0.0, limits.seconds) + std::max(0.0, limits.grace));
    const bool signalled =
        r->done.try_acquire_until(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(waitFor));
    std::lock_guard guard(r->lock);
    // A wait can time out just as the thread stores its outcome. Checking the outcome again under
    // the lock returns that result instead of counting a finished run as a straggler.
    if (!signalled && !r->outcome) {
        r->abandoned = true;
        std::lock_guard counted(stragglers().lock);
        ++stragglers().count;
        return Outcome{std::string(EvaluationBudget::rawText(EvaluationBudget::Failure::time))};
    }
    return *r->outcome;
}

}  // namespace DiduzIntelligence::GuardedEvaluation
