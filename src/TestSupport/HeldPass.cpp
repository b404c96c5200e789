/*
 * Lets a test stop an evaluation at a known point and release it later. The evaluating thread sets
 * arrived_ and sleeps in HOLD, the test waits for that flag and then sets open_; one mutex guards
 * both flags and one condition variable announces both. Neither flag is reset, so a gate serves
 * one hold.
 */
#include "TestSupport/HeldPass.hpp"

#include "DiduzCore/Engine/Builtins.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"

namespace TestSupport {

using namespace DiduzCore;

void Gate::arriveAndWait(const std::function<void()>& poll, std::chrono::seconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    std::unique_lock lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
    while (!open_ && std::chrono::steady_clock::now() < until) {
        // poll runs unlocked, so open() is not blocked meanwhile and a poll that throws leaves no
        // lock held.
        lock.unlock();
        poll();
        lock.lock();
        // The short wait brings poll round again about every millisecond even if nobody opens the
        // gate.
        changed_.wait_for(lock, std::chrono::milliseconds(1), [this] { return open_; });
    }
}

bool Gate::waitForArrival(std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [this] { return arrived_; });
}

void Gate::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

bool Gate::isOpen() {
    std::lock_guard lock(mutex_);
    return open_;
}

std::shared_ptr<FunctionRegistry> holdingRegistry(std::shared_ptr<Gate> gate) {
    auto registry = std::make_shared<FunctionRegistry>();
    CoreBuiltins::registerInto(*registry);
    // The lambda's copy of the pointer keeps the gate alive as long as the function.
    registry->raw(
        "HOLD", Arity(0, 1), FunctionCategory::math, {ParamKind::scalar}, "", "", false,
        [gate](EvalContext& ctx, std::span<const Operand> args) -> std::expected<Operand, CellError> {
            gate->arriveAndWait([&] { ctx.checkCancellation(); });
            const Value* v = args.empty() ? nullptr : args[0].valueIf();
            return Operand::value(v ? *v : Value::num(1));
        });
    return registry;
}

}  // namespace TestSupport
