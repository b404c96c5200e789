/*
 * Filters a run's figures: collect hands each file to pngSize, charges the stated dimensions
 * against a running budget and counts what it drops.
 */
#include "FeaturePython/Figures.hpp"

#include "Platform/Uuid.hpp"

namespace FeaturePython::Figures {

namespace {

std::uint32_t bigEndian(std::string_view bytes, std::size_t at) {
    std::uint32_t v = 0;
    // The cast keeps a byte of 0x80 or more from being sign-extended into the higher bits.
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

}  // namespace

std::optional<PngSize> pngSize(std::string_view bytes) {
    // Signature (8), then the first chunk: length 13 (4), "IHDR" (4), width (4), height (4).
    if (bytes.size() < 24 || bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) return std::nullopt;
    if (bigEndian(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
    const std::int64_t width = bigEndian(bytes, 16), height = bigEndian(bytes, 20);
    if (width <= 0 || height <= 0) return std::nullopt;
    return PngSize{width, height};
}

Collected collect(const DiduzPython::PythonRunResult& result) {
    Collected out;
    std::int64_t decoded = 0;
    const std::size_t n = std::min(result.figureBytes.size(), result.figureTitles.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& bytes = result.figureBytes[i];
        auto size = bytes.size() <= maxFileBytes ? pngSize(bytes) : std::nullopt;
        // The side test runs first, which keeps the product far from overflow. A figure of 8192 by
        // 8192 uses up exactly the whole 256 MiB, and a refused one is charged nothing, so a
        // later, smaller figure may still fit.
        if (!size || size->width > maxSide || size->height > maxSide || decoded + size->width * size->height * 4 > maxDecodedBytes) {
            ++out.skipped;
            continue;
        }
        decoded += size->width * size->height * 4;
        out.figures.push_back({Platform::Uuid::random().string(), result.figureTitles[i], bytes, size->width, size->height});
    }
    // Files beyond the last title count as skipped.
    out.skipped += result.figureBytes.size() - n;
    return out;
}

}  // namespace FeaturePython::Figures
