#pragma once

// The processes of a run as one tree, read from /proc: every process below a root (the launcher or the
// run's keeper), their resident memory together, and an end for all of them at once. A process that left
// the tree before it was read (re-parented to init) is out of reach here; the run's keeper (a child
// subreaper) or its PID namespace keeps such processes inside.

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace DiduzPython::ProcessTree {

// Every process below `root` (not `root` itself), parents before their children.
std::vector<pid_t> descendants(pid_t root);

// The resident memory of the processes, summed (what /proc/PID/statm counts as resident); a process that
// has gone counts nothing.
std::int64_t residentBytes(const std::vector<pid_t>& processes);

// Ends every process below `root`: each is frozen (SIGSTOP) as it is found, until a new reading finds no
// process not frozen yet, so that none can fork while the others are killed; then all are killed.
// `root` itself is left to notice and end.
void endBelow(pid_t root);

}  // namespace DiduzPython::ProcessTree
