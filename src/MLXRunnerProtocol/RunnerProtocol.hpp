#pragma once

// Constants both ends of the helper protocol agree on.

#include <cstdint>
#include <string_view>

namespace MLXRunnerProtocol::RunnerProtocol {

// Sent in hello; the helper accepts no other version and the application no other hello reply.
inline constexpr std::int64_t version = 1;
// The largest unfinished line a reader keeps (64 MiB).
inline constexpr std::int64_t maxLineBytes = std::int64_t{1} << 26;
// File name of the helper executable.
inline constexpr std::string_view helperName = "zelk-mlx-runner";
// Appended, after one space, to the hello reply's runtime when the helper could not deny itself the
// network; the application refuses such a helper.
inline constexpr std::string_view networkNotDeniedMarker = "(network not denied)";

}  // namespace MLXRunnerProtocol::RunnerProtocol
