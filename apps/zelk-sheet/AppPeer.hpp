#pragma once

// Who owns the other end of a loopback TCP connection. A token must reach only a listener of the user
// running the tool: while the application is down, any local user could bind its port and collect it.

#include <cstdint>
#include <optional>

#include <sys/types.h>

namespace CLI {

// The owner of the socket at 127.0.0.1:`remotePort` whose peer is 127.0.0.1:`localPort` (the server's
// end of our connection): asked of the kernel over sock_diag, else read from /proc/net/tcp. Nothing when
// neither answers.
std::optional<uid_t> loopbackPeerOwner(std::uint16_t localPort, std::uint16_t remotePort);

}  // namespace CLI
