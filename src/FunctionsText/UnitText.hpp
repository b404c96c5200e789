#pragma once

// A text argument seen as UTF-16 code units. Pure-ASCII text keeps only its bytes (a byte is a code unit);
// any other text is converted to UTF-16 once, when it is built.

#include <cstddef>
#include <string>
#include <string_view>

#include "DiduzCore/Model/Value.hpp"
#include "FunctionsText/TextFunctions.hpp"

namespace FunctionsText {

class UnitText {
  public:
    UnitText() = default;
    explicit UnitText(std::string text);
    UnitText(std::string text, bool ascii);

    // The text of a value coerced with Value::str (its errors pass on).
    static Eval<UnitText> of(const Value& value);

    bool ascii() const noexcept { return ascii_; }
    const std::string& utf8() const noexcept { return text_; }
    // UTF-16 code units of a non-ASCII text (empty for ASCII text).
    const std::u16string& units() const noexcept { return units_; }
    std::size_t length() const noexcept { return ascii_ ? text_.size() : units_.size(); }
    char16_t at(std::size_t i) const noexcept {
        return ascii_ ? static_cast<char16_t>(static_cast<unsigned char>(text_[i])) : units_[i];
    }
    // Code units [begin, end) (clamped) as UTF-8, a surrogate half without its partner becoming U+FFFD.
    std::string slice(std::size_t begin, std::size_t end) const;

  private:
    std::string text_;
    std::u16string units_;
    bool ascii_ = true;
};

// UTF-8 of code units, any unpaired surrogate becoming U+FFFD.
std::string rebuild(std::u16string_view units);

// UTF-16 length of a text whose ASCII-ness is known.
std::size_t utf16Length(std::string_view text, bool ascii) noexcept;

}  // namespace FunctionsText
