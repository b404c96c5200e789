#pragma once

// The figures of a run as the studio keeps them: the PNG bytes and the size the file's header states,
// checked before anything is decoded. A figure is kept only when it is a PNG whose header gives at most
// 16,384 pixels a side, and only while all kept figures together stay within 256 MiB once decoded (four
// bytes a pixel); the picture is decoded later, when it is shown.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "DiduzPython/PythonModel.hpp"
#include "FeaturePython/StudioTypes.hpp"

namespace FeaturePython::Figures {

inline constexpr std::int64_t maxSide = 16384;
inline constexpr std::int64_t maxDecodedBytes = std::int64_t{256} << 20;
inline constexpr std::size_t maxFileBytes = std::size_t{64} << 20;

struct PngSize {
    std::int64_t width = 0, height = 0;
};
// Width and height from the signature and the IHDR chunk; absent when the bytes are not such a PNG.
std::optional<PngSize> pngSize(std::string_view bytes);

struct Collected {
    std::vector<StudioFigure> figures;
    std::size_t skipped = 0;  // not PNG, too large a side, or past the decoded budget
};
// The result's figures (bytes and titles, position by position) that pass the checks above, in order.
Collected collect(const DiduzPython::PythonRunResult& result);

}  // namespace FeaturePython::Figures
