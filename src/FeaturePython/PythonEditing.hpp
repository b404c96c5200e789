#pragma once

// What the editing keys of Python Studio's code editor do to a script, as pure functions: automatic
// indentation after Return, four-space soft tabs, indenting and outdenting a block of lines, soft-tab
// backspace, toggling line comments, the bracket matching the one at the caret, the range of a numbered
// line, and the completions for the word being typed. Each operation takes the whole text and the current
// selection and describes one replacement (an Edit); the editor applies it as one undoable change. Nothing
// here touches a view, an undo stack or a model.
//
// Positions and lengths are UTF-16 code units throughout; a selection of length 0 is a caret. Where an
// operation speaks of a line range it ends a line after LF, CR, CR LF, U+0085, U+2028 or U+2029; where it
// splits or joins lines itself it uses LF only (the editor's text has LF line breaks). Any thread.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FeaturePython/PythonTokenizer.hpp"

namespace FeaturePython::PythonEditing {

// One indentation level is four spaces; the operations never insert a tab character.
inline constexpr std::size_t indentWidth = 4;

// One replacement: `range` of the current text becomes `replacement`, then `selection` is selected.
struct Edit {
    TextRange range;
    std::u16string replacement;
    TextRange selection;
    friend bool operator==(const Edit&, const Edit&) = default;
};

struct BracketPair {
    std::size_t open = 0;
    std::size_t close = 0;
    friend bool operator==(const BracketPair&, const BracketPair&) = default;
};

// Return: LF and the indentation of the text before the caret on its line (tabs as four spaces), one level
// more after a line whose code ends with ":", "(", "[" or "{", one level less after return, pass, break,
// continue or raise. A selection is replaced.
Edit newline(std::u16string_view text, TextRange selection);
// Tab: with a selection over several lines, indents them; otherwise spaces up to the next multiple of four
// (measured in UTF-16 units of the line before the caret), replacing a selection within the line.
Edit tab(std::u16string_view text, TextRange selection);
// Shift-Tab: shiftLines by -4.
Edit backTab(std::u16string_view text, TextRange selection);
// Indents (delta > 0: delta spaces before every non-blank line) or outdents (delta < 1: up to -delta leading
// spaces, or the spaces up to and including a tab) every line the selection touches.
Edit shiftLines(std::u16string_view text, TextRange selection, int delta);
// Backspace in the leading spaces of a line goes back to the previous multiple of four; none when the
// ordinary one-unit delete applies (a selection, position 0, anything but spaces before the caret).
std::optional<Edit> backspace(std::u16string_view text, TextRange selection);
// Comments every line the selection touches with "# " at the block's least indentation, or uncomments
// them (the first "#" and one space after it) when every non-blank line already starts with "#". Blank
// lines are never changed.
Edit toggleComment(std::u16string_view text, TextRange selection);

// The identifier that ends at `position` (clamped to the text); empty when none does.
TextRange partialWord(std::u16string_view text, std::size_t position);
// What is offered after "zelk.", in this order.
inline constexpr std::array<std::u16string_view, 9> zelkMembers = {
    u"active_sheet()", u"sheet(",    u"sheets()",   u"selection()", u"show(",
    u"CellError",      u"ZelkError", u"to_serial(", u"from_serial("};
// What is offered after any other name and a dot, in this order, before the script's own attribute names.
inline constexpr std::array<std::u16string_view, 12> objectMembers = {
    u"range(",     u"used_range()", u"name",   u"values",         u"value",   u"to_dataframe()",
    u"to_numpy()", u"to_polars()",  u"write(", u"write_formula(", u"address", u"shape"};

// The completion list for the partial word: after "zelk." the module's members; after any other name and a
// dot the members of a sheet or a range, then the script's own attribute names; otherwise the script's
// words, "zelk" and the tokenizer's word sets; each filtered by the prefix typed. Empty without a prefix or
// a dot. An entry that ends in "(" or "()" is inserted with the parentheses.
std::vector<std::u16string> completions(std::u16string_view text, TextRange partial);
// The script's identifiers outside strings and comments, of two units or more, each once, in no particular
// order: with `attributes`, only those right after a "."; otherwise only those not after one.
std::vector<std::u16string> bufferWords(std::u16string_view text, bool attributes);

// The bracket pair at the caret: the unit before the caret is tried first, then the one after it; brackets
// inside strings and comments are ignored. `tokens` are the text's tokens when the caller has them (their
// ranges are clipped to the text); otherwise the text is tokenized.
std::optional<BracketPair> matchingBracket(std::u16string_view text, std::size_t position,
                                           const std::vector<PythonTokenizer::Token>* tokens = nullptr);

// The range of the 1-based `line` without its terminator; none below 1 or past the last line (a text that
// ends with a line terminator has one more, empty, line at its end).
std::optional<TextRange> rangeOfLine(long long line, std::u16string_view text);
// The line range of `range`: from the start of its first line to just after the terminator of its last.
TextRange lineRange(std::u16string_view text, TextRange range);

}  // namespace FeaturePython::PythonEditing
