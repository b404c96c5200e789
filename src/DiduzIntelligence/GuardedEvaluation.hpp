#pragma once

// Evaluates one parsed formula as if it stood in a given cell, under a budget and a deadline, on a thread of
// its own with a 512 MiB stack (a virtual reservation) marked as a deep-stack thread, against a guarded copy
// of the function registry and an instrumented copy of the formula. The caller waits at most seconds + grace;
// an evaluation that has not finished by then is abandoned and counted as a straggler, and while two or more
// stragglers still run further checks are refused at once.
//
// An abandoned thread keeps running until its next budget check unwinds it. Everything it touches (the box,
// the semaphore, the budget, the guarded registry, the instrumented tree, the workbook and the function
// implementations) is owned by the thread through shared ownership, so the caller may return and free its
// own objects; the thread is detached on purpose and the straggler counter is never destroyed, so a
// straggler may still end after the process started to exit. The workbook handed in must not be changed by
// anyone while a run (or its straggler) reads it: callers pass a private copy.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIntelligence/EvaluationBudget.hpp"

namespace DiduzIntelligence::GuardedEvaluation {

struct Outcome {
    // The value (possibly an error value) when the run finished within every limit; else the refusal.
    std::variant<DiduzCore::Value, std::string> payload;

    bool isValue() const { return payload.index() == 0; }
    const DiduzCore::Value& value() const { return std::get<0>(payload); }
    const std::string& refusal() const { return std::get<1>(payload); }
};

inline constexpr const char* stragglersRefusal = "Earlier checks are still running. Try again in a moment.";

// Blocks for at most limits.seconds + limits.grace. Never throws.
Outcome run(const DiduzCore::Expr& formula, std::shared_ptr<const DiduzCore::Workbook> workbook,
            const std::shared_ptr<DiduzCore::FunctionRegistry>& registry, std::int64_t sheet, DiduzCore::CellRef at,
            const EvaluationLimits& limits = {});

// Abandoned evaluation threads that have not ended yet.
std::int64_t stragglerCount();

}  // namespace DiduzIntelligence::GuardedEvaluation
