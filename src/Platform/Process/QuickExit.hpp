#pragma once

// Ending a program at once, for programs that have written everything they must (files synced, output
// flushed) and hold much memory they would otherwise free piece by piece.

namespace Platform {

// Ends the process with `status` without running destructors or exit handlers (as std::_Exit). A process
// that has held `handOverFrom` bytes or more hands the unmapping of its memory, which the kernel does at
// exit and which takes about 0.1 ms per MB, to a process that shares that memory and ends just after
// this one: whoever waits for this process (a shell, a script) goes on without waiting for it. That
// process holds no descriptor of this one's, so no pipe or file stays open because of it.
[[noreturn]] void exitNow(int status, long long handOverFrom = 64ll << 20);

}  // namespace Platform
