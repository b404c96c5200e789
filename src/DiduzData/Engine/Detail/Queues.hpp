#pragma once

// The queues shared by every engine of the process.

#include "Platform/Dispatch/SerialQueue.hpp"

namespace DiduzData::Detail {

// Read time-outs and the interrupt pump of the reader connections.
Platform::SerialQueue& readQueue();
// Progress ticks of the main connections, and the sweep of stale working folders.
Platform::SerialQueue& utilityQueue();

}  // namespace DiduzData::Detail
