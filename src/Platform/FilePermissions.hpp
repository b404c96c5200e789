#pragma once

// Who may read what the platform layer writes or creates.

#include <cstdint>

namespace Platform {

enum class FilePermissions : std::uint8_t {
    // The usual modes, less the umask (each writer's header gives its modes).
    standard,
    // Files 0600 and folders 0700 whatever the umask: for secrets, tokens and anything else only the
    // user may read.
    ownerOnly,
};

}  // namespace Platform
