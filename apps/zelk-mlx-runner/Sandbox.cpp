/*
 * Installs a seccomp filter that allows every system call except a few that could open network
 * sockets, then checks the result by trying to open one.
 */
#include "Sandbox.hpp"

#include <seccomp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace MLXRunner::Sandbox {

namespace {

bool envIs(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

std::string installFilter() {
    // A test hook: makes the filter fail as it would on a kernel without seccomp.
    if (envIs("ZELK_MLX_TEST_SANDBOX_FAILS", "1")) return "the filter was refused (test hook)";
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx) return "seccomp_init failed";
    int rc = seccomp_attr_set(ctx, SCMP_FLTATR_CTL_TSYNC, 1);
    // One rule for each family, compared with the first argument of socket(). Once a step fails,
    // the later ones are skipped and rc keeps the first error.
    for (int family : {AF_INET, AF_INET6, AF_PACKET})
        if (rc == 0) rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(socket), 1,
                                           SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(family)));
    if (rc == 0) rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(io_uring_setup), 0);
    if (rc == 0) rc = seccomp_load(ctx);
    seccomp_release(ctx);
    // libseccomp returns a negative errno value, hence the sign change.
    return rc == 0 ? std::string() : std::string("seccomp: ") + std::strerror(-rc);
}

}  // namespace

bool denyNetworkAccess(std::string& error) {
    error.clear();
    if (envIs("ZELK_MLX_ALLOW_NETWORK", "1")) return false;
    error = installFilter();
    if (!error.empty()) return false;
    // An installed filter is not taken as proof: the call has to fail before success is reported.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0) {
        ::close(fd);
        error = "a socket could still be opened";
        return false;
    }
    return true;
}

}  // namespace MLXRunner::Sandbox
