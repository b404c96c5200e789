#pragma once

// The two places where the format code meets the workbook colour type.

#include <cstdint>

#include "DiduzCore/Model/RGBA.hpp"

namespace DiduzFormat::detail {

// An opaque colour from 0xRRGGBB.
inline DiduzCore::RGBA opaqueColor(std::uint32_t rgb) {
    return DiduzCore::RGBA::hex(rgb);
}

// The colour packed as 0xRRGGBBAA.
inline std::uint32_t packed(const DiduzCore::RGBA& c) {
    return c.rgba;
}

}  // namespace DiduzFormat::detail
