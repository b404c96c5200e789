#pragma once

// Recalculation to the end: passes until nothing is pending. One pass stops early at its evaluation budget
// (runaway spill feedback) or when preempted; the passes that follow pick up where it stopped. Used by the
// command-line tool and by windowless workbooks, which have no background pass to finish the work.

#include "DiduzCore/Engine/CalcEngine.hpp"

namespace DiduzCore {

// Runs passes while formulas remain pending and each pass still evaluates something (at most 1000), and
// answers the passes' statistics summed: evaluated and seconds added up, the other fields from the last
// pass. Stops after a cancelled pass. Takes the engine's locks as recalculate() does.
RecalcStats recalculateUntilSettled(CalcEngine& engine, const CalcEngine::ProgressCallback& progress = nullptr,
                                    const CalcEngine::CancelCallback& isCancelled = nullptr);

}  // namespace DiduzCore
