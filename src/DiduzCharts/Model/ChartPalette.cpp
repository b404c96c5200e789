/*
 * Builds the fixed colour lists offered for chart series. Each palette function turns a list of
 * hex numbers into colours on its first call and afterwards returns a reference to the same
 * vector. all() gathers them under their names, calling each function and thereby building any
 * palette not yet in use.
 */
#include "DiduzCharts/Model/ChartPalette.hpp"

#include <cstdint>
#include <initializer_list>

namespace DiduzCharts {

namespace {

// Takes six-digit colour values with no alpha part and converts them in order.
std::vector<RGBA> opaque(std::initializer_list<std::uint32_t> rgb) {
    std::vector<RGBA> out;
    out.reserve(rgb.size());
    for (std::uint32_t v : rgb) out.push_back(RGBA::hex(v));
    return out;
}

}  // namespace

// Function-local statics: built once, safely against concurrent first use.
const std::vector<RGBA>& ChartPalette::zelk() {
    // The reference returned stays good while the program runs, because the vector is static and
    // const; callers need no copy.
    static const auto p =
        opaque({0x2E6FDB, 0xF08C2E, 0x2BA471, 0xE0524F, 0x8A63D2, 0x17A5B8, 0xD9A21B, 0xD4609A, 0x6B7A8F});
    return p;
}
const std::vector<RGBA>& ChartPalette::zelkDark() {
    static const auto p =
        opaque({0x5B9BFF, 0xFFA552, 0x4CC38A, 0xFF7A75, 0xA98BEB, 0x3CC6D8, 0xF0C445, 0xEE86B7, 0x9AA7B8});
    return p;
}
const std::vector<RGBA>& ChartPalette::okabeIto() {
    static const auto p = opaque({0x0072B2, 0xE69F00, 0x009E73, 0xD55E00, 0xCC79A7, 0x56B4E9, 0xF0E442, 0x000000});
    return p;
}
const std::vector<RGBA>& ChartPalette::okabeItoDark() {
    static const auto p = opaque({0x56B4E9, 0xE69F00, 0x009E73, 0xD55E00, 0xCC79A7, 0x0072B2, 0xF0E442, 0xBBBBBB});
    return p;
}
const std::vector<RGBA>& ChartPalette::tolBright() {
    static const auto p = opaque({0x4477AA, 0xEE6677, 0x228833, 0xCCBB44, 0x66CCEE, 0xAA3377, 0xBBBBBB});
    return p;
}
const std::vector<RGBA>& ChartPalette::tableau10() {
    static const auto p = opaque(
        {0x4E79A7, 0xF28E2B, 0xE15759, 0x76B7B2, 0x59A14F, 0xEDC948, 0xB07AA1, 0xFF9DA7, 0x9C755F, 0xBAB0AC});
    return p;
}
const std::vector<RGBA>& ChartPalette::monochrome() {
    static const auto p = opaque({0x1A1A1A, 0x6E6E6E, 0xA8A8A8, 0x3F3F3F, 0x8C8C8C, 0xC8C8C8});
    return p;
}
const std::vector<RGBA>& ChartPalette::financial() {
    static const auto p = opaque({0x14375E, 0x2F7D6D, 0xB3862B, 0x8C2F39, 0x5B6C8F, 0x7A9E7E, 0xC2A878, 0x4A4E69});
    return p;
}

const std::vector<std::pair<std::string, std::vector<RGBA>>>& ChartPalette::all() {
    // The pairs own copies of the vectors, so an entry here equals the palette's own list but is a
    // different object. Compare contents, not addresses.
    static const std::vector<std::pair<std::string, std::vector<RGBA>>> list{
        {"zelk", zelk()},           {"zelkDark", zelkDark()},   {"okabeIto", okabeIto()},
        {"okabeItoDark", okabeItoDark()}, {"tolBright", tolBright()}, {"tableau10", tableau10()},
        {"monochrome", monochrome()}, {"financial", financial()},
    };
    return list;
}

}  // namespace DiduzCharts
