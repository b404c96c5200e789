/*
 * Translates wildcard text into regular-expression source, one grapheme cluster at a time,
 * escaping whatever is not a wildcard. For example, "a~*b?" becomes a, a literal asterisk, b and a
 * dot.
 */
#include "FunctionsText/Wildcard.hpp"

#include <vector>

#include "FunctionsText/Regex.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FunctionsText::Wildcard {

bool isPattern(std::string_view text) noexcept {
    return text.find_first_of("?*~") != std::string_view::npos;
}

std::string regexSource(std::string_view pattern, bool lazy) {
    std::string out;
    const std::vector<std::size_t> bounds = Platform::graphemeBoundaries(pattern);
    // Boundaries include both ends of the text, so there is one more of them than clusters and
    // bounds[k + 1] stays valid.
    const std::size_t n = bounds.size() - 1;
    auto cluster = [&](std::size_t k) { return pattern.substr(bounds[k], bounds[k + 1] - bounds[k]); };
    for (std::size_t k = 0; k < n; ++k) {
        const std::string_view c = cluster(k);
        if (c == "?") {
            out += ".";
        } else if (c == "*") {
            out += lazy ? ".*?" : ".*";
        } else if (c == "~") {
            if (k + 1 == n) {
                out += Regex::escapedPattern("~");
                continue;
            }
            const std::string_view next = cluster(++k);
            // A tilde before an ordinary character is kept as a literal: "~x" matches both
            // characters.
            if (next != "?" && next != "*" && next != "~") out += Regex::escapedPattern("~");
            out += Regex::escapedPattern(next);
        } else {
            out += Regex::escapedPattern(c);
        }
    }
    return out;
}

}  // namespace FunctionsText::Wildcard
