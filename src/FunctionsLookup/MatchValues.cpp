/*
 * Orders two values by class first and by content only within a class, and builds the folded form
 * that exact text matching compares.
 */
#include "FunctionsLookup/MatchValues.hpp"

#include "Platform/Text/Unicode.hpp"

namespace FunctionsLookup {

using DiduzCore::Value;

int orderCompare(const Value& a, const Value& b) {
    const ValueClass ca = classOf(a), cb = classOf(b);
    // Relies on the declaration order of ValueClass; reordering its enumerators would change sort
    // and match order.
    if (ca != cb) return ca < cb ? -1 : 1;
    switch (ca) {
        case ValueClass::number: {
            const double x = a.asNumber(), y = b.asNumber();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case ValueClass::text:
            return DiduzCore::TextOrder::compareTexts(a.textView(), a.textIsASCII(), b.textView(),
                                                      b.textIsASCII());
        case ValueClass::boolean:
            return a.asBool() == b.asBool() ? 0 : (a.asBool() ? 1 : -1);
        case ValueClass::none:
            return 0;
    }
    return 0;
}

std::string foldText(std::string_view text) {
    if (Platform::isASCII(text)) {
        std::string out(text);
        for (char& ch : out) ch = static_cast<char>(asciiLower(static_cast<unsigned char>(ch)));
        return out;
    }
    // Folding can leave text outside form C, so it is normalised again before folded strings are
    // compared.
    return Platform::toNFC(Platform::caseFold(Platform::toNFC(text)));
}

}  // namespace FunctionsLookup
