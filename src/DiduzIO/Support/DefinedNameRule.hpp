#pragma once

// The rule for a legal spreadsheet defined name shared by the interchange readers and writers: not
// empty, at most 255 UTF-16 units, starting with a letter, "_" or a backslash, made of letters, marks,
// numbers, ".", "?", "_" and backslashes, not a cell reference, and not R, C, TRUE or FALSE.

#include <string_view>

namespace DiduzIO {

bool isValidDefinedName(std::string_view name);
// Whether a name's canonical formula text is a formula (one the writers can put in a file).
bool isDefinedNameFormula(std::string_view formula);
// A name's canonical formula with every reference made absolute, fixed where it points from its base cell
// (for a format whose names have no base); the text unchanged when it does not parse.
std::string fixedAtBase(const std::string& formula);

}  // namespace DiduzIO
