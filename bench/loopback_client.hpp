#pragma once
// The client side of the loopback benchmarks: a keep-alive TCP connection to 127.0.0.1 and the reading of
// one answer framed by Content-Length.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace LoopbackClient {

inline int connectTo(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// Reads one answer with a Content-Length into nothing; false when the connection ended first. `status`,
// when given, receives the answer's status code.
inline bool readAnswer(int fd, std::string& buffer, int* status = nullptr) {
    char chunk[16384];
    for (;;) {
        auto end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            auto at = buffer.find("Content-Length: ");
            std::size_t length = at == std::string::npos ? 0 : std::stoul(buffer.substr(at + 16));
            if (buffer.size() >= end + 4 + length) {
                if (status) *status = std::stoi(buffer.substr(9, 3));
                buffer.erase(0, end + 4 + length);
                return true;
            }
        }
        auto n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace LoopbackClient
