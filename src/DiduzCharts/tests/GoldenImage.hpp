#pragma once

// Decoding PNG output and comparing it with a committed picture within a tolerance, for the
// golden-image tests of the chart canvases and builders.

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace ChartTesting {

struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;  // premultiplied, as cairo keeps them
    std::uint32_t at(int x, int y) const { return argb[static_cast<std::size_t>(y) * width + x]; }
};

inline cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* in = static_cast<std::pair<const std::vector<std::uint8_t>*, std::size_t>*>(closure);
    if (in->second + length > in->first->size()) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(in->first->data() + in->second, length, data);
    in->second += length;
    return CAIRO_STATUS_SUCCESS;
}

inline Pixels decode(const std::vector<std::uint8_t>& png) {
    std::pair<const std::vector<std::uint8_t>*, std::size_t> in{&png, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readBytes, &in);
    Pixels p;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                                           cairo_image_surface_get_height(s));
        cairo_t* cr = cairo_create(argb);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(argb);
        p.width = cairo_image_surface_get_width(argb);
        p.height = cairo_image_surface_get_height(argb);
        const int stride = cairo_image_surface_get_stride(argb);
        const unsigned char* d = cairo_image_surface_get_data(argb);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p.argb.push_back(reinterpret_cast<const std::uint32_t*>(d + static_cast<std::ptrdiff_t>(y) * stride)[x]);
        cairo_surface_destroy(argb);
    }
    cairo_surface_destroy(s);
    return p;
}

inline int channelDifference(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8)
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return most;
}

inline std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compares `png` with the fixture `name`, writing it instead when ZELK_UPDATE_GOLDEN is set.
// Antialiasing may differ slightly between library versions; a mark moved by a point changes a
// few hundred pixels, far more than the 0.05% allowed (a pixel counts as different when a channel
// is more than 24 away).
inline void expectMatchesGolden(const std::vector<std::uint8_t>& png, const std::string& name) {
    const std::string golden = std::string(ZELK_TEST_FIXTURES) + "/" + name;
    if (std::getenv("ZELK_UPDATE_GOLDEN"))
        std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                      static_cast<std::streamsize>(png.size()));
    Pixels got = decode(png), want = decode(readFile(golden));
    ASSERT_EQ(got.width, want.width) << name;
    ASSERT_EQ(got.height, want.height) << name;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < got.argb.size(); ++i)
        if (channelDifference(got.argb[i], want.argb[i]) > 24) ++differing;
    EXPECT_LE(differing, got.argb.size() / 2000) << name << ": " << differing << " pixels differ";
}

}  // namespace ChartTesting
