/*
 * Passes one registry through the six group registrars in a fixed order, so every group registers
 * into the same object.
 */
#include "FunctionsLookup/LookupFunctions.hpp"

namespace FunctionsLookup::LookupFunctions {

void registerInto(DiduzCore::FunctionRegistry& registry) {
    registerClassic(registry);
    registerXFunctions(registry);
    registerReference(registry);
    registerDynamicArrays(registry);
    registerShaping(registry);
    registerLambdaHelpers(registry);
}

}  // namespace FunctionsLookup::LookupFunctions
