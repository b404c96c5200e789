#pragma once

// The value classes and comparisons shared by the match engines.
//
// Numbers, texts and booleans are comparable; blank cells, errors, arrays and lambdas are not. Across
// classes every number is below every text, every text below every boolean. Texts are ordered with the
// case-insensitive text collation. Exact text matching (the linear scans and the hashed index alike) treats
// two texts as equal when their Unicode case foldings, in normalisation form C, are equal; pure ASCII texts
// are compared byte by byte without being converted.

#include <cstdint>
#include <string>
#include <string_view>

#include "DiduzCore/Model/Value.hpp"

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

// A text key prepared for repeated exact comparisons.
class TextKey {
  public:
    explicit TextKey(std::string_view text) : folded_(foldText(text)) {}
    const std::string& folded() const { return folded_; }
    bool empty() const { return folded_.empty(); }

    // Whether the text item equals the key under the exact-matching rule.
    bool matches(const DiduzCore::Value& item) const {
        const std::string_view t = item.textView();
        if (item.textIsASCII()) {
            if (t.size() != folded_.size()) return false;
            const auto* a = reinterpret_cast<const unsigned char*>(t.data());
            const auto* b = reinterpret_cast<const unsigned char*>(folded_.data());
            for (std::size_t i = 0; i < t.size(); ++i)
                if (asciiLower(a[i]) != b[i]) return false;
            return true;
        }
        return foldText(t) == folded_;
    }

  private:
    std::string folded_;
};

}  // namespace FunctionsLookup
