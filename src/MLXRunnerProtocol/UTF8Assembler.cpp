/*
 * Scans the held bytes and the new piece as one run, copying whole characters, replacing
 * ill-formed ones and keeping an unfinished end in held_ for the next append. Pieces must arrive
 * in order, with finish last.
 */
#include "MLXRunnerProtocol/UTF8Assembler.hpp"

#include <cstdint>

#include "Platform/Text/UTF8.hpp"

namespace MLXRunnerProtocol {

namespace {
constexpr std::string_view replacement = "\xEF\xBF\xBD";
}

std::string UTF8Assembler::append(std::string_view piece) {
    if (held_.empty() && Platform::UTF8::isValid(piece)) return std::string(piece);
    std::string bytes = std::move(held_);
    held_.clear();
    bytes.append(piece);
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t n = Platform::UTF8::sequenceLength(bytes, i, consumed);
        if (n > 0) {
            out.append(bytes, i, n);
            i += n;
            continue;
        }
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        // Only a sequence that reaches the end of the bytes can still be completed: E2 82 is held
        // until AC arrives. A stray 80 there is replaced at once, since it starts no character.
        if (i + consumed == bytes.size() && lead >= 0xC2 && lead <= 0xF4) {
            held_ = bytes.substr(i);  // a valid start that the next piece may complete
            break;
        }
        out.append(replacement);
        i += consumed;
    }
    return out;
}

std::string UTF8Assembler::finish() {
    if (held_.empty()) return {};
    held_.clear();
    return std::string(replacement);
}

}  // namespace MLXRunnerProtocol
