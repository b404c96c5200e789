/*
 * Drives one Subprocess from start to exit: handlers on its I/O thread collect capped output while
 * the calling thread queues the input, closes it and blocks in wait().
 */
#include "Platform/Process/ProcessRunner.hpp"

#include <algorithm>
#include <atomic>

namespace Platform {

namespace {

void keep(std::string& kept, bool& truncated, std::size_t limit, std::string_view chunk) {
    std::size_t room = limit > kept.size() ? limit - kept.size() : 0;
    // With a limit of 10 and 8 bytes kept, a 5-byte chunk adds 2 and sets the flag; an exact fit
    // does not.
    if (chunk.size() > room) truncated = true;
    kept.append(chunk.substr(0, std::min(room, chunk.size())));
}

}  // namespace

RunResult runProcess(const ProcessOptions& options, std::string_view input, const OutputLimits& limits,
                     std::stop_token cancel) {
    if (!input.empty() && options.stdinMode != StdinMode::pipe)
        throw ProcessError::invalidOptions("Input was given for " + options.executable +
                                           ", but its standard input is not a pipe.");
    // Filled on the child's I/O thread; read here only after wait(), which orders those writes before it.
    RunResult result;
    Subprocess::Handlers handlers;
    handlers.onStdout = [&](std::string_view c) { keep(result.out, result.outTruncated, limits.maxStdoutBytes, c); };
    handlers.onStderr = [&](std::string_view c) { keep(result.err, result.errTruncated, limits.maxStderrBytes, c); };
    Subprocess process(options, std::move(handlers));

    std::atomic<bool> cancelled{false};
    // Declared after process, so it is destroyed first and cannot call into a dead Subprocess; an
    // already stopped token runs it right here.
    std::stop_callback onCancel(cancel, [&] {
        cancelled = true;
        process.stop(options.terminationGrace);
    });
    if (options.stdinMode == StdinMode::pipe) {
        process.write(input);
        process.closeStdin();
    }
    result.exit = process.wait();
    // A cancel after the child was reaped signals nothing, so by itself it leaves stopped false.
    result.cancelled = cancelled && result.exit.stopped;
    return result;
}

}  // namespace Platform
