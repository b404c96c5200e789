// The process-wide function registry. Kept apart from the registry itself so that code using a registry of
// its own does not pull in the core built-in functions.

#include "DiduzCore/Engine/Registry.hpp"

namespace DiduzCore {

namespace CoreBuiltins {
// Registers the core built-in functions; defined with them.
void registerInto(FunctionRegistry& registry);
}  // namespace CoreBuiltins

const std::shared_ptr<FunctionRegistry>& FunctionRegistry::standard() {
    // A function-local static: initialised exactly once, thread-safely, before any caller sees it.
    static const std::shared_ptr<FunctionRegistry> shared = [] {
        auto registry = std::make_shared<FunctionRegistry>();
        CoreBuiltins::registerInto(*registry);
        return registry;
    }();
    return shared;
}

}  // namespace DiduzCore
