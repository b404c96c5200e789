#pragma once

// Denies this process the network with a seccomp filter: socket() for AF_INET, AF_INET6 and AF_PACKET
// fails with EACCES, and io_uring_setup (which could open sockets past the filter) is refused; local
// sockets (AF_UNIX) stay. The filter holds for every thread of the process, present and future, for
// the rest of its life.

#include <string>

namespace MLXRunner::Sandbox {

// True when the filter is in force and a test socket was really refused. Otherwise false, with the
// reason in `error`. ZELK_MLX_ALLOW_NETWORK=1 skips the filter (false, empty error).
bool denyNetworkAccess(std::string& error);

}  // namespace MLXRunner::Sandbox
