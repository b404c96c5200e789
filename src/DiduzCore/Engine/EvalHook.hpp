#pragma once

// The evaluator's interface to the calculation engine: the two operations through which an evaluation
// context reaches the engine that keeps its cells current.

#include "DiduzCore/Engine/Interrupt.hpp"
#include "DiduzCore/Model/Address.hpp"

namespace DiduzCore {

// Implemented by the calculation engine. An evaluation context holds its hook without owning it (the engine
// owns the context, never the reverse); a context without a hook reads stored values as they are.
//
// The cancellation part (`shouldStop`, and `engineUnwinding`, the `unwinding` slot of the engine's own
// evaluation context) comes from CancellationSource, which the context's cancellation checks use.
class EvalHook : public CancellationSource {
  public:
    ~EvalHook() override = default;

    // Brings every formula cell of the area up to date before it is read. May throw a control failure (a
    // cycle signal, an EvalInterrupt, a cancellation); the evaluator lets each pass through unchanged.
    virtual void ensureClean(const AreaRef& area) = 0;

    // Whether the running recalculation pass must stop now.
    bool shouldStop() override = 0;
};

}  // namespace DiduzCore
