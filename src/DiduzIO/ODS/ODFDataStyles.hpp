#pragma once

// OpenDocument data styles ("number:number-style", "number:date-style", ...) to and from number-format
// codes. Reading turns every data style into some code, approximating what codes cannot say; writing
// accepts only the codes it can express exactly and gives nothing for the rest.

#include <optional>
#include <string>
#include <string_view>

#include "DiduzIO/XML/SAX.hpp"

namespace DiduzIO {

// Builds the code of one data style from its child elements, in document order.
struct ODFDataStyleBuilder {
    std::string code;
    bool isTime = false;            // a "number:time-style"
    bool isPercent = false;         // a "number:percentage-style": "%" in its text stays bare
    bool truncateOverflow = true;   // false: the first of hours, minutes and seconds is elapsed ("[h]", "[mm]")
    // Set when the style holds something the code cannot say (a scale other than thousands, a number
    // element whose form has no code), so that the cells show otherwise than in the program that wrote it.
    bool approximated = false;

    // Appends the piece of one child element ("number:number", "number:year", ...); unknown elements
    // append nothing. Not for "number:text" and "number:currency-symbol", whose text the caller
    // gathers.
    void element(std::string_view name, const XMLAttributes& attributes);
    // The piece of the text of a "number:text": separators bare, anything else as one quoted literal.
    std::string literal(std::string_view text) const;
    // A "number:embedded-text" of the last "number:number": `text` among its integer digits, with
    // `position` digits to its right ("###-####" is one text at position 4). The digits reach one place
    // past the text, so that a longer number's further digits come before it.
    void embeddedText(std::int64_t position, std::string_view text);
    // The code's piece of a currency symbol: "$" bare, any other symbol as "[$…]". An empty symbol is
    // the currency of the locale given (language and country), as ICU knows it; nothing when unknown.
    static std::string currency(std::string_view symbol, std::string_view language, std::string_view country);

  private:
    bool elapsedSeen_ = false;  // the elapsed unit of a non-truncating time style was written
    // The integer digits of the last "number:number" in `code`, [begin, end); begin is npos when there
    // are none (General).
    std::size_t integerBegin_ = std::string::npos, integerEnd_ = 0;
    int embeddedCount_ = 0;  // the texts put among the digits of the last number
};

struct ODFDataStyleWriter {
    // The data-style elements for `code`, the one applied named `name` (inserted unescaped): numbers,
    // percentages, currencies and text with their sections, colours and conditions (one more style per
    // further section, chosen by style:map), dates and times of one section. Nothing when the code has
    // no OpenDocument form (General, fractions, dates of several sections, locales of dates). Integer
    // digits padded with spaces ("_($* \"-\"??_)") are written as optional digits and set `unpadded`.
    static std::optional<std::string> xml(std::string_view name, std::string_view code, bool* unpadded = nullptr);
};

}  // namespace DiduzIO
