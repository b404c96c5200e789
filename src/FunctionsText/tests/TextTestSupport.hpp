#pragma once

// A workbook and an evaluation context over a registry holding the core built-ins and the text library.

#include <chrono>
#include <memory>

#include "DiduzCore/Engine/Builtins.hpp"
#include "DiduzFormat/FormatLocale.hpp"
#include "FunctionsText/TextFunctions.hpp"
#include "TestSupport/EvalFixture.hpp"

namespace FunctionsText::Testing {

using namespace DiduzCore;
using namespace ::TestSupport;

inline const std::shared_ptr<FunctionRegistry>& textRegistry() {
    static const std::shared_ptr<FunctionRegistry> registry = [] {
        auto r = std::make_shared<FunctionRegistry>();
        CoreBuiltins::registerInto(*r);
        TextFunctions::registerInto(*r, DiduzFormat::FormatLocale::enUS());
        return r;
    }();
    return registry;
}

// Sheets "Sheet1" and "Sheet2"; now is 2026-06-15 12:00 UTC. Numbers in tables of cases match to 1e-12,
// relative.
class TextFixture : public EvalFixture {
  protected:
    static constexpr Platform::Instant fixedNow{std::chrono::seconds(1781524800)};

    TextFixture() : EvalFixture(textRegistry(), fixedNow) {
        ctx->timeZone = "UTC";
        caseTolerance = 1e-12;
    }

    // Another context like the fixture's own, for evaluations on other threads.
    std::unique_ptr<EvalContext> makeContext() {
        auto c = std::make_unique<EvalContext>(wb, textRegistry(), 0, CellRef(0, 0), fixedNow);
        c->timeZone = "UTC";
        return c;
    }
};

}  // namespace FunctionsText::Testing
