#pragma once

// Runs a program to completion: its input written, its output captured up to a limit per stream, its process
// group stopped when the time limit passes or the caller cancels. Built on Subprocess.

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

#include "Platform/Process/Subprocess.hpp"

namespace Platform {

struct OutputLimits {
    // Bytes kept of each stream. What comes beyond is read and dropped, so the program never stalls on a
    // full pipe, and the stream's truncated flag is set.
    std::size_t maxStdoutBytes = 16u << 20;
    std::size_t maxStderrBytes = 16u << 20;
};

struct RunResult {
    ProcessExit exit;
    std::string out;  // the kept bytes of standard output, unchanged
    std::string err;  // the kept bytes of standard error (empty when merged into out)
    bool outTruncated = false;
    bool errTruncated = false;
    bool cancelled = false;  // the stop token fired before the program ended
};

// Starts the program with `options` (its timeout and terminationGrace included), writes `input` to its
// standard input and closes it, and returns once the program has ended and its output has been read. A
// cancellation through `cancel` stops the process group as stop(options.terminationGrace) does. Time-outs and
// cancellations end in a normal result; only a program that cannot be started throws (ProcessError), as does
// input given while stdinMode is not a pipe.
RunResult runProcess(const ProcessOptions& options, std::string_view input = {}, const OutputLimits& limits = {},
                     std::stop_token cancel = {});

}  // namespace Platform
