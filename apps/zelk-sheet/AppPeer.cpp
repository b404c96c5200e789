/*
 * Finds which user holds the server's socket of a loopback TCP connection, given the two port
 * numbers. The kernel is asked directly through a netlink socket first, and the text table in
 * /proc/net/tcp is read only when that yields no owner. Both lookups describe the connection from
 * the server's side, so the remote port is the source there and the local port the destination.
 * Failures are not told apart: each one ends as an empty optional.
 */
#include "AppPeer.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace CLI {
namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

std::optional<uid_t> askSockDiag(std::uint16_t localPort, std::uint16_t remotePort) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    // Every state bit is set, so the request rules out no TCP state.
    message.request.idiag_states = ~0u;
    // The server's end: its source is the port we connected to, its destination our own port.
    message.request.id.idiag_sport = htons(remotePort);
    message.request.id.idiag_dport = htons(localPort);
    message.request.id.idiag_src[0] = htonl(kLoopback);
    message.request.id.idiag_dst[0] = htonl(kLoopback);
    // Without a cookie the socket is identified by its addresses and ports alone.
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<uid_t> owner;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof message)) {
        alignas(nlmsghdr) char buffer[8192];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            auto* h = reinterpret_cast<nlmsghdr*>(buffer);
            int left = static_cast<int>(n);
            for (; NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
                // An error reply has another message type, so it ends the loop with no owner and
                // the caller goes on to /proc/net/tcp.
                if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
                const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
                // The reply carries ports in network order, and is believed only if both match the
                // connection asked about.
                if (ntohs(m->id.idiag_sport) == remotePort && ntohs(m->id.idiag_dport) == localPort) {
                    owner = m->idiag_uid;
                    break;
                }
            }
        }
    }
    ::close(fd);
    return owner;
}

// /proc/net/tcp writes addresses as the hexadecimal of the address in memory order, then ":PORT".
std::optional<uid_t> readProcNet(std::uint16_t localPort, std::uint16_t remotePort) {
    std::ifstream in("/proc/net/tcp");
    if (!in) return std::nullopt;
    char serverEnd[32], clientEnd[32];
    // On a little-endian machine this prints as 0100007F, so port 47821 gives "0100007F:BACD", the
    // form of the table's address columns.
    const std::uint32_t loopback = htonl(kLoopback);
    std::snprintf(serverEnd, sizeof serverEnd, "%08X:%04X", loopback, remotePort);
    std::snprintf(clientEnd, sizeof clientEnd, "%08X:%04X", loopback, localPort);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid;
        // The uid is the eighth column; the seven before it are read only to reach it, and a
        // shorter line is skipped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
        if (local == serverEnd && remote == clientEnd) {
            try {
                return static_cast<uid_t>(std::stoul(uid));
            } catch (...) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<uid_t> loopbackPeerOwner(std::uint16_t localPort, std::uint16_t remotePort) {
    // The test is for presence, not value: uid 0 (root) is an answer and does not lead to the
    // second lookup.
    if (auto owner = askSockDiag(localPort, remotePort)) return owner;
    return readProcNet(localPort, remotePort);
}

}  // namespace CLI
