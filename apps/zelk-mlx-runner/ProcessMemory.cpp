/*
 * Reads the process's memory figures from Linux's /proc and resets the kernel's peak counter.
 */
#include "ProcessMemory.hpp"

#include <fstream>
#include <sstream>
#include <string>

namespace MLXRunner::ProcessMemory {

MLXRunnerProtocol::WireMemory snapshot() {
    MLXRunnerProtocol::WireMemory m;
    std::ifstream in("/proc/self/status");
    if (!in) return m;
    // Minus one marks a line that was not found, while missing swap simply counts as none.
    std::int64_t rss = -1, swap = 0, hwm = -1;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string key;
        std::int64_t kb = 0;
        s >> key >> kb;
        if (key == "VmRSS:") rss = kb;
        else if (key == "VmSwap:") swap = kb;
        else if (key == "VmHWM:") hwm = kb;
    }
    // The file counts in kB: 2000 resident and 48 swapped give 2048 * 1024 = 2097152 bytes.
    if (rss >= 0) m.footprintBytes = (rss + swap) * 1024;
    if (hwm >= 0) m.peakFootprintBytes = hwm * 1024;
    return m;
}

void resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

}  // namespace MLXRunner::ProcessMemory
