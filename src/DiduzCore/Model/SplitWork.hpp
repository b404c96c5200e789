#pragma once

// Splitting one large loop over the calling thread and the free threads of the process's pool
// (structural edits of large sheets: relocating columns, rewriting formulas, moving the dependency
// graph). The plan and the splitter live with the other loops on the pool, in
// Platform/Dispatch/ParallelLoop.hpp.

#include "Platform/Dispatch/ParallelLoop.hpp"

namespace DiduzCore {

using Platform::splitWork;
using Platform::WorkPlan;

}  // namespace DiduzCore
