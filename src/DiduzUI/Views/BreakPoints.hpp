#pragma once

// Invisible break points (zero-width spaces) that let a long unbroken text, a formula, a number, an array
// preview, a web address or a hash, wrap inside a narrow column. The marks are for the text layout only:
// what a screen reader hears and what the user copies is the text as written.

#include <QString>

class QFontMetrics;
class QLabel;

namespace DiduzUI {

// The mark a wrapping label may break at, drawn as nothing.
inline constexpr char16_t breakPoint = u'\u200B';
// The mark that keeps two characters on one line where the layout would break between them (after the
// "!" of "Sheet1!A1"), drawn as nothing.
inline constexpr char16_t keepTogether = u'\u2060';

// The text without the break points (and the marks that keep characters together) a label was given.
QString withoutBreakPoints(QString text);

// `text` with a break point after every 16 characters of a run that the text layout could not break
// (it knows that a hyphen or a slash before digits, as in "2024/12/31", is no break, and breaks a path at
// its slashes), never between a letter and its accent nor inside a pair of surrogates. Ordinary words stay
// whole.
QString breakable(const QString& text);

// A formula, a part of one or a value the engine computed (a long number, an array preview) with a break
// point after each argument separator, opening parenthesis of a call and operator outside a quoted text,
// but never inside a reference ("C2:C25", "Sheet1!A1:B20"), a two-character operator ("<=") or between a sign and its
// number; and every few characters inside a run of more than `longRun` characters still too long for a
// narrow table column. Prose that quotes a formula passes a longer run, so that its own words stay whole.
QString breakableFormula(const QString& text, int longRun = 10);

// `text` with a break point wherever a run the text layout could not break is wider than `width` in
// `metrics`: the run is cut after its last character that still fits (never between a letter and its
// accent). Runs that fit, and so every ordinary word in a column wide enough for it, stay whole.
QString breakableToWidth(const QString& text, const QFontMetrics& metrics, int width);

// Shows `text` on `label` as plain text with the break points of breakable (setBreakableText) or
// breakableFormula (setFormulaText). The label's accessible name is the text as written and what is copied
// or selected from it holds no break points. A later change of a formula's text goes through the same call,
// so that the name follows it; setBreakableText leaves the name to the label where no mark was needed.
void setBreakableText(QLabel& label, const QString& text);
void setFormulaText(QLabel& label, const QString& text, int longRun = 10);

}  // namespace DiduzUI
