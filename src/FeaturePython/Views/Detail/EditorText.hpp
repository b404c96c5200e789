#pragma once

// Between the editor's QTextDocument and the script text: the document's text as UTF-16 with LF line
// breaks, and the character format that carries a marker's original unit. Inside the editor only.

#include <optional>
#include <string>

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "FeaturePython/ScriptText.hpp"

namespace FeaturePython::Views {

// The document's text, positions as Qt counts them (one unit per block break, written as LF).
std::u16string documentText(const QTextDocument& document);

struct MarkerFormat {
    char16_t original = 0;
    ScriptText::Hidden kind = ScriptText::Hidden::none;
};
// The marker a character format carries, if any.
std::optional<MarkerFormat> markerOf(const QTextCharFormat& format);

// Inserts a script's text (its own line ending, hidden characters and all) at the cursor, replacing its
// selection: line breaks as blocks, hidden units as markers with their format, the rest in the plain format.
// Answers the line ending the text was written with.
ScriptText::LineEnding insertScript(QTextCursor& cursor, std::u16string_view script);

}  // namespace FeaturePython::Views
