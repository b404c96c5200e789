#pragma once

// The posix_spawn step of Subprocess: pipes, file actions and attributes, with every descriptor of this
// process closed in the child except the three standard streams.

#include <sys/types.h>

#include "Platform/UniqueFd.hpp"
#include "Platform/Process/Subprocess.hpp"

namespace Platform::Detail {

struct SpawnedChild {
    pid_t pid = -1;
    UniqueFd stdinWrite;  // this process's ends, close-on-exec and non-blocking; absent for a null stream
    UniqueFd stdoutRead;
    UniqueFd stderrRead;
};

// Validates the options and starts the child in a new process group whose id is its pid, with default signal
// actions and an empty signal mask. Throws ProcessError; on failure no descriptor stays open and no child runs.
SpawnedChild spawnChild(const ProcessOptions& options);

}  // namespace Platform::Detail
