/*
 * Sends each encoded reply in full to one file descriptor, and ends the process when the other
 * side can no longer be written to.
 */
#include "Output.hpp"

#include <unistd.h>

#include <cerrno>

#include "MLXRunnerProtocol/WireCodec.hpp"

namespace MLXRunner {

bool Output::write(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A write may take only part of the bytes, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void Output::send(const MLXRunnerProtocol::RunnerReply& reply) {
    const std::string line = MLXRunnerProtocol::WireCodec::encodeForOutput(reply);
    if (line.empty()) return;
    if (!write(line)) _exit(0);
}

}  // namespace MLXRunner
