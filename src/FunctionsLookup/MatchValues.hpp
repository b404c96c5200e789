#pragma once

// The value classes and comparisons shared by the match engines.
//
// Numbers, texts and booleans are comparable; blank cells, errors, arrays and lambdas are not. Across
// classes every number is below every text, every text below every boolean. Texts are ordered with the
// case-insensitive text collation. Exact text matching (the linear scans and the hashed index alike) treats
// two texts as equal when their Unicode case foldings, in normalisation form C, are equal; pure ASCII texts
// are compared byte by byte without being converted.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "DiduzCore/Model/Value.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FunctionsLookup {

enum class ValueClass : std::uint8_t { number, text, boolean, none };

inline ValueClass classOf(const DiduzCore::Value& v) {
    switch (v.kind()) {
        case DiduzCore::Value::Kind::number:
            return ValueClass::number;
        case DiduzCore::Value::Kind::text:
            return ValueClass::text;
        case DiduzCore::Value::Kind::boolean:
            return ValueClass::boolean;
        default:
            return ValueClass::none;
    }
}

// The comparison of two comparable values in the engines' order: -1, 0 or 1.
int orderCompare(const DiduzCore::Value& a, const DiduzCore::Value& b);

// The matching form of a text: ASCII letters lower-cased; any other text case-folded and normalised (NFC).
std::string foldText(std::string_view text);

// ASCII lower-casing of one byte.
inline unsigned char asciiLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// A text key prepared for repeated exact comparisons. Most items are told apart by their fold tags alone
// (see Value::foldTag), without reading their text: an item whose tag is neither the key's nor that of an
// unkeyed text cannot match.
class TextKey {
  public:
    explicit TextKey(std::string_view text)
        : folded_(foldText(text)), tag_(DiduzCore::Value::foldTagOfLowered(folded_)) {}
    const std::string& folded() const { return folded_; }
    bool empty() const { return folded_.empty(); }
    // The fold tag of the texts that may match: those whose ASCII-lower-cased form is the folded key.
    std::uint64_t tag() const { return tag_; }

    // Whether the item is a text equal to the key under the exact-matching rule.
    bool matches(const DiduzCore::Value& item) const {
        const std::uint64_t t = item.foldTag();
        if (t != tag_ && t != DiduzCore::Value::unkeyedTextTag) return false;
        return matchesText(item);
    }

    // The same rule without the tag test (for a text item only).
    bool matchesText(const DiduzCore::Value& item) const {
        const std::string_view t = item.textView();
        if (item.textIsASCII()) {
            if (t.size() != folded_.size()) return false;
            const char* a = t.data();
            const char* b = folded_.data();
            const std::size_t n = t.size();
            std::size_t i = 0;
            for (; i + 8 <= n; i += 8) {
                std::uint64_t x, y;
                std::memcpy(&x, a + i, 8);
                std::memcpy(&y, b + i, 8);
                if (Platform::asciiLower8(x) != y) return false;
            }
            for (; i < n; ++i)
                if (asciiLower(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i]))
                    return false;
            return true;
        }
        return foldText(t) == folded_;
    }

  private:
    std::string folded_;
    std::uint64_t tag_;
};

}  // namespace FunctionsLookup
