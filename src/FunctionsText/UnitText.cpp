/*
 * Builds the code-unit view of a text and cuts pieces from it, converting to UTF-16 only when the
 * text is not ASCII. Later calls branch on that one flag, so it must agree with the stored bytes.
 */
#include "FunctionsText/UnitText.hpp"

#include <algorithm>

#include "Platform/Text/Unicode.hpp"

namespace FunctionsText {

UnitText::UnitText(std::string text) : text_(std::move(text)), ascii_(Platform::isASCII(text_)) {
    if (!ascii_) units_ = Platform::toUTF16(text_);
}

UnitText::UnitText(std::string text, bool ascii) : text_(std::move(text)), ascii_(ascii) {
    if (!ascii_) units_ = Platform::toUTF16(text_);
}

Eval<UnitText> UnitText::of(const Value& value) {
    // A text value already knows whether it is ASCII, which saves a scan.
    if (value.isText()) return UnitText(std::string(value.textView()), value.textIsASCII());
    auto s = value.str();
    if (!s) return std::unexpected(s.error());
    return UnitText(std::move(*s));
}

std::string UnitText::slice(std::size_t begin, std::size_t end) const {
    const std::size_t n = length();
    end = std::min(end, n);
    // Also catches a begin past the end of the text, for which substr would throw.
    if (begin >= end) return {};
    if (ascii_) return text_.substr(begin, end - begin);
    return rebuild(std::u16string_view(units_).substr(begin, end - begin));
}

std::string rebuild(std::u16string_view units) {
    return Platform::fromUTF16(units);
}

std::size_t utf16Length(std::string_view text, bool ascii) noexcept {
    return ascii ? text.size() : Platform::utf16Length(text);
}

}  // namespace FunctionsText
