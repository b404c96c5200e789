#pragma once

// A small workbook and an evaluation context whose registry holds the core built-ins and the lookup library.

#include <memory>

#include "DiduzCore/Engine/Builtins.hpp"
#include "FunctionsLookup/LookupFunctions.hpp"
#include "TestSupport/EvalFixture.hpp"

namespace LookupTesting {

using namespace DiduzCore;
using namespace ::TestSupport;

// Short names for the errors the tables of cases give most.
constexpr auto NA = CellError::na;
constexpr auto VAL = CellError::value;
constexpr auto REF = CellError::ref;
constexpr auto CALC = CellError::calc;
constexpr auto NUM = CellError::num;

inline std::shared_ptr<FunctionRegistry> lookupRegistry() {
    static const std::shared_ptr<FunctionRegistry> shared = [] {
        auto r = std::make_shared<FunctionRegistry>();
        CoreBuiltins::registerInto(*r);
        FunctionsLookup::LookupFunctions::registerInto(*r);
        return r;
    }();
    return shared;
}

class LookupFixture : public EvalFixture {
  protected:
    LookupFixture() : EvalFixture(lookupRegistry()) {}
};

}  // namespace LookupTesting
