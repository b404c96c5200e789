#pragma once

// Comparing a painted image with a committed reference: the visual checks of the grid. A check passes
// when at most `maxChangedFraction` of the pixels differ by more than `channelTolerance` in any channel
// (anti-aliasing at glyph edges may move by a level between cairo builds; a changed picture moves
// far more than that).

#include <filesystem>
#include <optional>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace DiduzUI {

struct ImageDifference {
    bool sameSize = false;
    double changedFraction = 1;
    std::string describe() const;
};

// Compares two image surfaces (ARGB32 or RGB24).
ImageDifference compareImages(cairo_surface_t* a, cairo_surface_t* b, int channelTolerance = 24);

// Checks `image` against the PNG at `reference`. With `update` (or without a reference file) the
// reference is written from the image instead and the check passes; the written path is returned in
// `wrote`. Returns an explanation of the failure, or nothing when the image matches.
std::optional<std::string> checkGolden(cairo_surface_t* image, const std::filesystem::path& reference, bool update,
                                       double maxChangedFraction = 0.002);

}  // namespace DiduzUI
