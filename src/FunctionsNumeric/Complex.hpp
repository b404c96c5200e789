#pragma once

// Complex numbers as the engineering functions read them from and write them to text such as 3+4i or
// -2.5j.

#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "DiduzCore/Model/Value.hpp"

namespace FunctionsNumeric {

struct ComplexNumber {
    double re = 0;
    double im = 0;
    std::optional<char> suffix;  // 'i' or 'j' as written; none for numbers, blanks and real-only texts

    // Reads a text; #NUM! when it is not a complex number.
    static std::expected<ComplexNumber, DiduzCore::CellError> fromText(std::string_view text);
    // Reads one argument: a number x is x + 0i, a text is read, blank is 0; an error value is itself; a
    // logical value or lambda #VALUE!.
    static std::expected<ComplexNumber, DiduzCore::CellError> fromValue(const DiduzCore::Value& value);
    // The first present suffix, else 'i'; #VALUE! when two present suffixes differ.
    static std::expected<char, DiduzCore::CellError> commonSuffix(std::span<const ComplexNumber> numbers);

    // The text of the number with the given letter (else its own, else 'i'); #NUM! for a non-finite part.
    std::expected<DiduzCore::Value, DiduzCore::CellError> text(std::optional<char> letter) const;
};

}  // namespace FunctionsNumeric
