#pragma once

// This process's memory from /proc/self/status: resident plus swapped bytes now, and the resident peak
// (VmHWM), which resetPeak() sets back to the current figure.

#include "MLXRunnerProtocol/RunnerReply.hpp"

namespace MLXRunner::ProcessMemory {

// footprintBytes and peakFootprintBytes; both absent when /proc cannot be read.
MLXRunnerProtocol::WireMemory snapshot();
void resetPeak();

}  // namespace MLXRunner::ProcessMemory
