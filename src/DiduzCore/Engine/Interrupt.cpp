/*
 * Runs a context's installed budget check and the engine's stop check, and stores the failure
 * raised so that later checks repeat it.
 */
#include "DiduzCore/Engine/Interrupt.hpp"

namespace DiduzCore {

void InterruptionState::pollInterruption() {
    if (interruptionError_) std::rethrow_exception(interruptionError_);
    if (!interruption) return;
    try {
        interruption();
    } catch (...) {
        interruptionError_ = std::current_exception();
        throw;
    }
}

void InterruptionState::checkCancellation(CancellationSource* source) {
    if (source) {
        StoredFailure* slot = source->engineUnwinding();
        if (slot && *slot) std::rethrow_exception(*slot);
        if (source->shouldStop()) {
            StoredFailure failure = std::make_exception_ptr(EvalCancelled{});
            // Without a slot the cancellation is thrown but not stored.
            if (slot) *slot = failure;
            std::rethrow_exception(failure);
        }
    }
    // A stored failure is rethrown even after the callback has been removed.
    if (interruption || interruptionError_) pollInterruption();
}

}  // namespace DiduzCore
