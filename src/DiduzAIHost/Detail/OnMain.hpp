#pragma once

// The hop to the main thread that the workspace readers share: the work runs there and the calling thread
// waits for its result (or its exception). Called on the main thread, it runs the work at once.

#include "Platform/Dispatch/Hop.hpp"
#include "Platform/Dispatch/MainQueue.hpp"

namespace DiduzAIHost {

template <class F>
auto AppAgentWorkspaceProvider::onMain(Platform::MainQueue& queue, F work) -> decltype(work()) {
    return Platform::callAndWait(queue, std::move(work));
}

}  // namespace DiduzAIHost
