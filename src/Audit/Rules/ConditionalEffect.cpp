/*
 * Hashes the effect values and picks the fill to paint. The hashes take in the fields that the
 * defaulted comparisons look at, so equal effects hash alike; a field added to one of these types
 * belongs in its hash as well.
 */
#include "Audit/Rules/ConditionalEffect.hpp"

#include <bit>

#include "Platform/Hash.hpp"

namespace Audit {

namespace {

std::uint64_t positionBits(double x) {
    return std::bit_cast<std::uint64_t>(x == 0 ? 0.0 : x);  // -0 and +0 hash alike, as they compare equal
}

}  // namespace

std::size_t DataBarEffect::hash() const {
    std::size_t h = Platform::hashMix(0, positionBits(start));
    h = Platform::hashMix(h, positionBits(end));
    h = Platform::hashMix(h, positionBits(axis));
    h = Platform::hashMix(h, std::uint64_t{color.rgba});
    return Platform::hashMix(h, std::uint64_t{isNegative});
}

std::string IconEffect::id() const { return set + "#" + std::to_string(index); }

std::size_t IconEffect::hash() const {
    std::size_t h = Platform::hashBytes(set);
    // The count is mixed in here although id() leaves it out: two icons with the same id can still
    // be unequal.
    h = Platform::hashMix(h, index);
    return Platform::hashMix(h, count);
}

std::optional<DiduzCore::RGBA> ConditionalEffect::effectiveFill() const {
    if (style && style->fill) return style->fill;
    return scaleFill;
}

std::size_t ConditionalEffect::hash() const {
    // Each optional first mixes in whether it is present, so that an absent field and a present
    // one feed different sequences. The rule list does the same with its length. The order of
    // matched rules counts, as it does in the comparison.
    std::size_t h = Platform::hashMix(0, std::uint64_t{style.has_value()});
    if (style) h = Platform::hashMix(h, std::uint64_t{style->hash()});
    h = Platform::hashMix(h, std::uint64_t{scaleFill.has_value()});
    if (scaleFill) h = Platform::hashMix(h, std::uint64_t{scaleFill->rgba});
    h = Platform::hashMix(h, std::uint64_t{dataBar.has_value()});
    if (dataBar) h = Platform::hashMix(h, std::uint64_t{dataBar->hash()});
    h = Platform::hashMix(h, std::uint64_t{icon.has_value()});
    if (icon) h = Platform::hashMix(h, std::uint64_t{icon->hash()});
    h = Platform::hashMix(h, std::uint64_t{matchedRules.size()});
    for (std::int64_t r : matchedRules) h = Platform::hashMix(h, r);
    return h;
}

}  // namespace Audit
