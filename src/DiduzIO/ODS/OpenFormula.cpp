/*
 * Translates formulas between OpenFormula text and the model's expression tree. For reading,
 * toCanonical() removes the namespace prefix and rewrites the text piece by piece, with
 * convertReference() for what stands in brackets; modelFunctions() and normalizeFullRanges() then
 * adjust the parsed tree. For writing, cellFormula() chooses the form to store, and fromExpr()
 * lets write() walk the tree and give up at the first node that has no OpenFormula form. The
 * functions share only constant tables. The nodes write() refuses are listed again in
 * isExpressible(), so the two must change together.
 */
#include "DiduzIO/ODS/OpenFormula.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include <unicode/uchar.h>

#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIO::OpenFormula {

using DiduzCore::Expr;

namespace {

// These are compared with an upper-cased name, so they must be in capitals. The closing dot
// belongs to the prefix and is removed with it.
constexpr std::array<std::string_view, 3> functionPrefixes = {"COM.MICROSOFT.", "ORG.OPENOFFICE.",
                                                              "ORG.LIBREOFFICE."};
// No entry is the beginning of another, so the order of the search in translate() makes no
// difference.
constexpr std::array<std::string_view, 7> errorTexts = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                                        "#NAME?", "#NUM!",   "#N/A"};

// Plain comparisons keep the result independent of the locale, which std::isalpha would not.
bool isASCIILetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isASCIIDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
// Bytes of an identifier: ASCII letters and digits, ".", "_" and every byte of a non-ASCII character.
bool isIdentifierByte(unsigned char c) {
    // Taking each byte from 0x80 up keeps a multi-byte UTF-8 character whole without decoding it.
    return isASCIILetter(c) || isASCIIDigit(c) || c == '.' || c == '_' || c >= 0x80;
}

// Position of the next `what` at or after `from` outside apostrophes, or npos.
std::size_t findOutsideQuotes(std::string_view text, char what, std::size_t from) {
    // A doubled apostrophe inside a quoted name flips the flag twice and so leaves it as it was.
    // The search must start outside quotes. Looking for "." in "'a.b'.C1" gives position 5, after
    // the closing apostrophe, not 2.
    bool quoted = false;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '\'')
            quoted = !quoted;
        else if (!quoted && text[i] == what)
            return i;
    }
    return std::string_view::npos;
}

// One corner of a reference. The cell is a view into the text that was split, so that text must
// outlive it; the sheet is a copy, because its apostrophes may have to be undoubled.
struct Piece {
    std::optional<std::string> sheet;
    std::string_view cell;
};

// The last dot outside apostrophes divides sheet from cell, so "a.b.C1" is cell C1 on a sheet
// called a.b.
Piece splitPiece(std::string_view piece) {
    std::size_t dot = std::string_view::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] == '\'')
            quoted = !quoted;
        else if (!quoted && piece[i] == '.')
            dot = i;
    }
    if (dot == std::string_view::npos) return {std::nullopt, piece};
    std::string_view sheet = piece.substr(0, dot);
    // The "$" of an absolute sheet is dropped, as the canonical form built from this piece has no
    // place for it.
    if (!sheet.empty() && sheet.front() == '$') sheet.remove_prefix(1);
    std::string name;
    if (sheet.size() > 1 && sheet.front() == '\'' && sheet.back() == '\'') {
        const std::string_view inner = sheet.substr(1, sheet.size() - 2);
        // Each pair of apostrophes becomes one: "'It''s'" yields It's.
        for (std::size_t i = 0; i < inner.size(); ++i) {
            name.push_back(inner[i]);
            if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
        }
    } else {
        name = std::string(sheet);
    }
    // A bare leading dot, as in ".A1", means the formula's own sheet and is reported as no sheet
    // at all.
    if (name.empty()) return {std::nullopt, piece.substr(dot + 1)};
    return {std::move(name), piece.substr(dot + 1)};
}

// Functions whose OpenFormula name differs from the model's, or whose OpenFormula meaning does (its CEILING
// and FLOOR ignore the sign of the significance and round negative numbers up, as CEILING.MATH and
// FLOOR.MATH do; the model's CEILING and FLOOR are the spreadsheet-compatible ones, COM.MICROSOFT.CEILING
// and COM.MICROSOFT.FLOOR in a file). Read by name as the file writes it, written by the model's name.
struct RenamedFunction {
    std::string_view file;
    std::string_view model;
};
// copyIdentifier() tries the producer prefixes before this table, so "COM.MICROSOFT.CEILING"
// becomes "CEILING" and stays that, while a bare "CEILING" becomes "CEILING.MATH".
constexpr std::array<RenamedFunction, 4> readRenamed = {{
    {"CEILING", "CEILING.MATH"}, {"FLOOR", "FLOOR.MATH"}, {"FORMULA", "FORMULATEXT"}, {"SKEWP", "SKEW.P"}}};
// ERF.PRECISE and ERFC.PRECISE are OpenFormula's one-argument ERF and ERFC.
constexpr std::array<RenamedFunction, 6> writeRenamed = {{{"COM.MICROSOFT.CEILING", "CEILING"},
                                                          {"COM.MICROSOFT.FLOOR", "FLOOR"},
                                                          {"FORMULA", "FORMULATEXT"},
                                                          {"SKEWP", "SKEW.P"},
                                                          {"ERF", "ERF.PRECISE"},
                                                          {"ERFC", "ERFC.PRECISE"}}};

// The identifier at `i` (already known to start one): a function name is upper-cased and loses a
// producer prefix only when one is there, or takes the model's name for it; anything else is copied as
// written.
void copyIdentifier(std::string_view text, std::size_t& i, std::string& out) {
    // The position is passed by reference and ends up just behind the identifier, which keeps the
    // loop in translate() moving forward.
    std::size_t end = i;
    while (end < text.size() && isIdentifierByte(static_cast<unsigned char>(text[end]))) ++end;
    const std::string_view identifier = text.substr(i, end - i);
    i = end;
    // An opening parenthesis directly after the identifier marks a function. "sum(" becomes
    // "SUM(", but a defined name called sum keeps its spelling.
    if (end < text.size() && text[end] == '(') {
        const std::string upper = Platform::toUpper(identifier);
        for (std::string_view prefix : functionPrefixes)
            if (upper.starts_with(prefix)) {
                // This overload of append() copies from the given position to the end, so only
                // what follows the prefix is kept.
                out.append(upper, prefix.size());
                return;
            }
        for (const RenamedFunction& f : readRenamed)
            if (upper == f.file) {
                out.append(f.model);
                return;
            }
    }
    out.append(identifier);
}

// Rewrites the text from left to right into canonical syntax. On false the output holds a partial
// result that the caller must discard.
bool translate(std::string_view text, std::string& out) {
    int depth = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            // The same change serves arguments and array columns. With the "|" case below,
            // "{1;2|3;4}" becomes "{1,2;3,4}".
            case ';':
                out.push_back(',');
                ++i;
                continue;
            case '[': {
                // A quoted sheet name may contain "]", so the end of the reference is looked for
                // outside apostrophes.
                const std::size_t close = findOutsideQuotes(text, ']', i + 1);
                if (close == std::string_view::npos) return false;
                auto ref = convertReference(text.substr(i + 1, close - i - 1));
                if (!ref) return false;
                out.append(*ref);
                i = close + 1;
                continue;
            }
            case '{':
                ++depth;
                out.push_back('{');
                ++i;
                continue;
            case '|':
                // The bar separates array rows and has no canonical meaning outside braces, so
                // there it makes the formula unreadable.
                if (depth < 1) return false;
                out.push_back(';');
                ++i;
                continue;
            case '}':
                --depth;
                out.push_back('}');
                ++i;
                continue;
            // These are OpenFormula's reference union and intersection operators, which are not
            // translated. The "!" that ends an error value does not arrive here, because the "#"
            // case consumes the whole error text.
            case '~':
            case '!':
                return false;
            case '#': {
                // Error values are copied whole. Otherwise "#REF!" would fail at its "!" and
                // "#N/A" would be cut at its slash.
                bool matched = false;
                for (std::string_view e : errorTexts)
                    if (text.substr(i).starts_with(e)) {
                        out.append(e);
                        i += e.size();
                        matched = true;
                        break;
                    }
                if (!matched) {
                    out.push_back('#');
                    ++i;
                }
                continue;
            }
            // A string is copied untouched, so a ";" or "[" in it is not taken for syntax. A
            // doubled quote is copied as a pair and does not end the string. A string without its
            // closing quote runs to the end of the text.
            case '"': {
                out.push_back('"');
                ++i;
                while (i < text.size()) {
                    out.push_back(text[i]);
                    if (text[i] == '"') {
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            out.push_back('"');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    ++i;
                }
                continue;
            }
            default:
                break;
        }
        // Digits, operators and spaces are copied one at a time, so a digit does not start an
        // identifier but may continue one. "LOG10(" is therefore read as one function name.
        if (c < 0x80 && !isASCIILetter(c) && c != '_') {
            out.push_back(static_cast<char>(c));
            ++i;
        } else {
            copyIdentifier(text, i, out);
        }
    }
    return true;
}

void columnLetters(std::int64_t col, std::string& out) {
    out.append(DiduzCore::A1::columnName(col));
}

// The buffer holds any 64-bit value with its sign, which takes at most 20 characters, so the
// conversion cannot fail. to_chars also ignores the locale and adds no digit grouping.
void decimal(std::int64_t n, std::string& out) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, r.ptr);
}

// Without a sheet nothing is written, and the dot that the caller adds gives "[.A1]"; with one the
// result is "[$Sheet1.A1]".
void writeSheet(const std::optional<std::string>& sheet, std::string& out) {
    if (sheet) {
        out.push_back('$');
        out.append(quoteSheet(*sheet));
    }
}

// The column and the row each have their own "$". Row 4, column 1 with only the row absolute gives
// "B$5".
void writeCellText(const DiduzCore::CellAddr& a, std::string& out) {
    if (a.absCol) out.push_back('$');
    columnLetters(a.col, out);
    if (a.absRow) out.push_back('$');
    decimal(a.row + 1, out);
}

// The sheet is written before the first corner only and holds for both: "[$Sheet1.A1:.B2]".
void writeRange(const DiduzCore::RangeExpr& r, std::string& out) {
    out.push_back('[');
    writeSheet(r.sheet, out);
    switch (r.kind) {
        case DiduzCore::RangeKind::cells:
            out.push_back('.');
            writeCellText(r.a, out);
            out.append(":.");
            writeCellText(r.b, out);
            break;
        // Whole columns are spelled out as a range over the rows: B:D becomes "[.B$1:.D$1048576]".
        // The "$" before both rows matters, since normalizeFullRanges() turns a range back into
        // whole columns only when both rows are absolute.
        case DiduzCore::RangeKind::columns:
            out.push_back('.');
            if (r.a.absCol) out.push_back('$');
            columnLetters(r.a.col, out);
            out.append("$1:.");
            if (r.b.absCol) out.push_back('$');
            columnLetters(r.b.col, out);
            out.append("$1048576");
            break;
        // Rows 3 to 5 become "[.$A3:.$XFD5]", with absolute columns for the same reason as the
        // rows above.
        case DiduzCore::RangeKind::rows:
            out.append(".$A");
            if (r.a.absRow) out.push_back('$');
            decimal(r.a.row + 1, out);
            out.append(":.$XFD");
            if (r.b.absRow) out.push_back('$');
            decimal(r.b.row + 1, out);
            break;
    }
    out.push_back(']');
}

// Arguments and array rows both pass through here. An empty list writes nothing and succeeds.
bool writeList(const std::vector<Expr>& items, char separator, std::string& out) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.push_back(separator);
        if (!write(items[i], out)) return false;
    }
    return true;
}

bool writeError(DiduzCore::CellError e, std::string& out) {
    using DiduzCore::CellError;
    // These three errors have no text in OpenFormula, so the whole formula counts as not
    // expressible.
    if (e == CellError::spill || e == CellError::calc || e == CellError::circular) return false;
    out.append(DiduzCore::toString(e));
    return true;
}

}  // namespace

// write() looks here only after its other naming rules. ERF.PRECISE and ERFC.PRECISE are in the
// set, yet they are written as ERF and ERFC because writeRenamed is searched first.
const std::unordered_set<std::string>& microsoftPrefixed() {
    // A function-local static is initialised once even when first use races on several threads.
    static const std::unordered_set<std::string> names = [] {
        std::unordered_set<std::string> set = {
            "BETA.DIST", "BETA.INV", "BINOM.DIST", "BINOM.INV", "CEILING.PRECISE", "CHISQ.DIST",
            "CHISQ.DIST.RT", "CHISQ.INV", "CHISQ.INV.RT", "CHISQ.TEST", "CONFIDENCE.NORM",
            "CONFIDENCE.T", "COVARIANCE.P", "COVARIANCE.S", "ERF.PRECISE", "ERFC.PRECISE", "EXPON.DIST",
            "F.DIST", "F.DIST.RT", "F.INV", "F.INV.RT", "F.TEST", "FLOOR.PRECISE", "GAMMA.DIST",
            "GAMMA.INV", "GAMMALN.PRECISE", "HYPGEOM.DIST", "LOGNORM.DIST", "LOGNORM.INV", "MODE.MULT",
            "MODE.SNGL", "NEGBINOM.DIST", "NETWORKDAYS.INTL", "NORM.DIST", "NORM.INV", "NORM.S.DIST",
            "NORM.S.INV", "PERCENTILE.EXC", "PERCENTILE.INC", "PERCENTRANK.EXC", "PERCENTRANK.INC",
            "POISSON.DIST", "QUARTILE.EXC", "QUARTILE.INC", "RANK.AVG", "RANK.EQ", "STDEV.P", "STDEV.S",
            "T.DIST", "T.DIST.2T", "T.DIST.RT", "T.INV", "T.INV.2T", "T.TEST", "VAR.P", "VAR.S",
            "WEIBULL.DIST", "WORKDAY.INTL", "Z.TEST", "BINOM.DIST.RANGE", "CEILING.MATH", "FLOOR.MATH",
            "ISO.CEILING", "FORECAST.ETS", "FORECAST.ETS.CONFINT", "FORECAST.ETS.SEASONALITY",
            "FORECAST.ETS.STAT", "FORECAST.LINEAR",
            // Functions OpenFormula has no name of its own for.
            "IFS", "SWITCH", "MINIFS", "MAXIFS", "TEXTJOIN", "CONCAT", "XLOOKUP", "XMATCH", "FILTER",
            "SORT", "SORTBY", "UNIQUE", "SEQUENCE", "RANDARRAY", "LET", "AGGREGATE", "ENCODEURL",
            "FILTERXML", "WEBSERVICE", "CHOOSECOLS", "CHOOSEROWS", "DROP", "EXPAND", "HSTACK", "VSTACK",
            "TAKE", "TOCOL", "TOROW", "WRAPCOLS", "WRAPROWS"};
        return set;
    }();
    return names;
}

// Takes the formula attribute as the file holds it and returns canonical text without the leading
// "=". "of:=SUM([.A1];2)" becomes "SUM(A1,2)". Nothing is returned for a foreign namespace, a text
// that is not a formula, or a piece that cannot be translated.
std::optional<std::string> toCanonical(std::string_view text) {
    const std::size_t colon = text.find(':');
    const std::size_t equals = text.find('=');
    // A colon is a namespace separator only when it comes before the first "=". In
    // "=SUM([.A1:.A3])" it comes later and belongs to the range.
    if (colon != std::string_view::npos && equals != std::string_view::npos && colon < equals) {
        const std::string_view ns = text.substr(0, colon);
        std::string_view rest = text.substr(colon + 1);
        // Formulas in this namespace are not in OpenFormula syntax, so they are passed on without
        // translation.
        if (ns == "msoxl") {
            while (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
            return std::string(rest);
        }
        if (ns != "of" && ns != "oooc") return std::nullopt;
        text = rest;
    }
    // This covers text without a namespace and what is left after one; both must begin with "=".
    if (text.empty() || text.front() != '=') return std::nullopt;
    text.remove_prefix(1);
    std::string out;
    out.reserve(text.size());
    if (!translate(text, out)) return std::nullopt;
    return out;
}

// Takes the text between the brackets, without them. "$Sheet1.A1:.B2" becomes "Sheet1!A1:B2".
std::optional<std::string> convertReference(std::string_view text) {
    // One lost corner spoils the whole reference, so the result is the error alone, without sheet
    // or range.
    if (text.find("#REF!") != std::string_view::npos) return std::string("#REF!");
    if (text.find('#') != std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The last piece is added even when it is empty, so there is at least one and pieces[0] can be
    // read.
    for (;;) {
        const std::size_t colon = findOutsideQuotes(text, ':', start);
        if (colon == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    if (pieces.size() > 2) return std::nullopt;
    const Piece first = splitPiece(pieces[0]);
    if (first.cell.empty()) return std::nullopt;
    std::string out;
    if (first.sheet) out = DiduzCore::FormulaPrinter::quoteSheet(*first.sheet) + "!";
    out.append(first.cell);
    if (pieces.size() == 2) {
        const Piece second = splitPiece(pieces[1]);
        if (second.cell.empty()) return std::nullopt;
        // Canonical text names the sheet once. A second sheet is accepted only when it repeats the
        // first, so a range across two sheets, or one naming a sheet only at its end, gives
        // nothing.
        if (second.sheet && (!first.sheet || *first.sheet != *second.sheet)) return std::nullopt;
        out.push_back(':');
        out.append(second.cell);
    }
    return out;
}

// Turns the target of a link inside the document into a canonical reference: "Sheet1.A1" gives
// "Sheet1!A1". Text without a dot outside apostrophes is rejected at once.
std::optional<std::string> linkPlace(std::string_view text) {
    if (findOutsideQuotes(text, '.', 0) == std::string_view::npos) return std::nullopt;
    // Every cell part must be a whole cell reference, so that a bookmark or a name with a dot in it is not
    // taken for a sheet and a cell.
    for (std::size_t start = 0;;) {
        const std::size_t colon = findOutsideQuotes(text, ':', start);
        const std::string_view piece = text.substr(start, colon == std::string_view::npos ? colon : colon - start);
        const auto cell = DiduzCore::A1::parseCell(splitPiece(piece).cell);
        // The reader may stop before the end of the piece, so a cell followed by other characters
        // is rejected too.
        if (!cell || !cell->rest.empty()) return std::nullopt;
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    // Only the cell parts have been checked so far. The limits of two corners and one sheet are
    // enforced by this call.
    return convertReference(text);
}

namespace {

// The right-tailed functions of the first spreadsheets, which OpenFormula names with "LEGACY.": its own
// FDIST, FINV, TDIST, CHIDIST ... are other functions.
constexpr std::array<std::string_view, 8> legacyFunctions = {"CHIDIST", "CHIINV",    "CHITEST",  "FDIST",
                                                             "FINV",    "NORMSDIST", "NORMSINV", "TDIST"};

// OpenFormula's left-tailed functions and the model's names for them; `cumulative` marks those whose last
// argument, "cumulative", may be missing (it is then TRUE).
struct LeftTailed {
    // cumulativeAt is the number of arguments a call has when the last one is missing. FDIST with
    // 3 arguments receives TRUE as its fourth; with 4 it is left as written.
    std::string_view openFormula, model;
    std::size_t cumulativeAt;  // 0: none
};
constexpr std::array<LeftTailed, 4> leftTailed = {{{"FDIST", "F.DIST", 3},
                                                   {"FINV", "F.INV", 0},
                                                   {"CHISQDIST", "CHISQ.DIST", 2},
                                                   {"CHISQINV", "CHISQ.INV", 0}}};

// OpenFormula's functions whose optional arguments go further than the model's function of that name, or
// that leave out arguments the model's requires: they are the model's function of the same meaning, with the
// arguments in its order and the defaults OpenFormula gives a left-out one. `order` lists, for each argument
// of the model's function, the index of the file's argument (its first `count` entries are used).
struct ArgumentsForm {
    std::string_view openFormula, model;
    std::size_t from, through;  // the numbers of the file's arguments this form is for
    std::size_t count;          // the model's function's arguments
    std::array<std::size_t, 6> order;
    std::array<double, 6> defaults;  // of the file's arguments, by index; NaN: none
};
// NaN marks an argument that has no default. It must be tested with std::isnan, because NaN does
// not compare equal even to itself.
constexpr double noDefault = std::numeric_limits<double>::quiet_NaN();
// Entries of the same name cover separate argument counts. LOGNORMDIST with 4 arguments becomes
// LOGNORM.DIST, with 1 or 2 it is filled up to 3, and with exactly 3 it matches no entry and stays
// as it is.
constexpr std::array<ArgumentsForm, 9> argumentsForms = {{
    // BETADIST(x; alpha; beta; A = 0; B = 1; cumulative = TRUE)
    {"BETADIST", "BETA.DIST", 6, 6, 6, {0, 1, 2, 5, 3, 4}, {noDefault, noDefault, noDefault, 0, 1, 1}},
    // HYPGEOMDIST(x; n; M; N; cumulative = FALSE)
    {"HYPGEOMDIST",
     "HYPGEOM.DIST",
     5,
     5,
     5,
     {0, 1, 2, 3, 4},
     {noDefault, noDefault, noDefault, noDefault, 0, noDefault}},
    // LOGNORMDIST(x; mean = 0; standard deviation = 1; cumulative = TRUE)
    {"LOGNORMDIST", "LOGNORM.DIST", 4, 4, 4, {0, 1, 2, 3}, {noDefault, 0, 1, 1, noDefault, noDefault}},
    {"LOGNORMDIST", "LOGNORMDIST", 1, 2, 3, {0, 1, 2}, {noDefault, 0, 1, 1, noDefault, noDefault}},
    // GAMMADIST(x; alpha; beta; cumulative = TRUE), NORMDIST(x; mean; standard deviation; cumulative = TRUE),
    // POISSON(x; mean; cumulative = TRUE)
    {"GAMMADIST",
     "GAMMADIST",
     3,
     3,
     4,
     {0, 1, 2, 3},
     {noDefault, noDefault, noDefault, 1, noDefault, noDefault}},
    {"NORMDIST",
     "NORMDIST",
     3,
     3,
     4,
     {0, 1, 2, 3},
     {noDefault, noDefault, noDefault, 1, noDefault, noDefault}},
    {"POISSON", "POISSON", 2, 2, 3, {0, 1, 2}, {noDefault, noDefault, 1, noDefault, noDefault, noDefault}},
    // LOGINV(p; mean = 0; standard deviation = 1)
    {"LOGINV", "LOGINV", 1, 2, 3, {0, 1, 2}, {noDefault, 0, 1, noDefault, noDefault, noDefault}},
    // INDEX(reference; row = 0; column = 0): the whole reference
    {"INDEX", "INDEX", 1, 1, 3, {0, 1, 2}, {noDefault, 0, 0, noDefault, noDefault, noDefault}},
}};

// The call in the model's function of the same meaning, when `c` is one of those forms; nothing otherwise.
std::optional<Expr> argumentsForm(const Expr::Call& c) {
    // LOGNORMDIST(2) matches the entry for 1 to 2 arguments: argument 0 is taken from the call and
    // arguments 1 and 2 from the defaults, giving LOGNORMDIST(2,0,1). Calls that already have the
    // model's shape find no entry.
    for (const ArgumentsForm& f : argumentsForms) {
        if (c.name != f.openFormula || c.args.size() < f.from || c.args.size() > f.through) continue;
        std::vector<Expr> args;
        for (std::size_t i = 0; i < f.count; ++i) {
            // An argument left empty is an error there ("BETADIST(0.5;2;3;;;0)"); one not written takes its
            // default.
            const std::size_t from = f.order[i];
            // Giving up here leaves the call unchanged, so its empty argument is still there to be
            // judged as written.
            if (from < c.args.size() && c.args[from].is(Expr::Kind::missing)) return std::nullopt;
            if (from < c.args.size())
                args.push_back(c.args[from]);
            else if (!std::isnan(f.defaults[from]))
                args.push_back(Expr::number(f.defaults[from]));
            else
                return std::nullopt;
        }
        return Expr::call(std::string(f.model), std::move(args));
    }
    return std::nullopt;
}

}  // namespace

// The spreadsheet-compatible CEILING and FLOOR (the significance's sign decides how negative numbers
// round, and a positive number with a negative significance is an error) in OpenFormula's functions, as
// LibreOffice and Gnumeric both compute them: the three-argument form for a negative significance, the
// two-argument one with the significance given the number's sign otherwise. Arguments are written more than
// once, so only plain ones (numbers and single cells, either negated) take this form; a range, which a
// plain formula intersects, keeps the other program's name.
std::optional<Expr> roundingForm(const Expr::Call& c) {
    // CEILING(-5,2) takes the second branch: SIGN(-5)*2 is -2, and OpenFormula's CEILING(-5;-2) is
    // -4. CEILING(-5,-2) takes the first, where the third argument 1 rounds away from zero to -6.
    if ((c.name != "CEILING" && c.name != "FLOOR") || c.args.size() != 2) return std::nullopt;
    // One sign is looked through and no more, so -A1 is plain while A1% and A1+1 are not.
    const auto plain = [](const Expr& e) {
        const Expr& inner = e.kind() == Expr::Kind::unary ? e.as<Expr::Unary>().operand : e;
        return inner.kind() == Expr::Kind::number || inner.kind() == Expr::Kind::cell;
    };
    const Expr& x = c.args[0];
    const Expr& s = c.args[1];
    if (!plain(x) || !plain(s)) return std::nullopt;
    // The marker is needed inside the program too. write() would match a bare two-argument CEILING
    // against this method again without end, and would rename the three-argument one to
    // COM.MICROSOFT.CEILING.
    const std::string file = "ORG.ZELK.ODF." + c.name;  // written without a prefix, see write()
    return Expr::call("IF", {Expr::binary(DiduzCore::BinOp::lt, s, Expr::number(0)),
                             Expr::call(file, {x, s, Expr::number(1)}),
                             Expr::call(file, {x, Expr::binary(DiduzCore::BinOp::mul, Expr::call("SIGN", {x}), s)})});
}

// The model's CEILING or FLOOR of an expression in roundingForm's shape as read back (OpenFormula's own
// CEILING and FLOOR read as CEILING.MATH and FLOOR.MATH); none for any other expression.
std::optional<Expr> roundingFromForm(const Expr::Call& c) {
    // The kinds are checked before the as() calls below, which need a binary node and two calls.
    // Most IF formulas are turned away here.
    if (c.name != "IF" || c.args.size() != 3 || c.args[0].kind() != Expr::Kind::binary ||
        c.args[1].kind() != Expr::Kind::call || c.args[2].kind() != Expr::Kind::call)
        return std::nullopt;
    const auto& test = c.args[0].as<Expr::Binary>();
    const auto& negative = c.args[1].as<Expr::Call>();
    const auto& other = c.args[2].as<Expr::Call>();
    const std::string model = negative.name == "CEILING.MATH" ? "CEILING" : negative.name == "FLOOR.MATH" ? "FLOOR" : "";
    if (model.empty() || other.name != negative.name || negative.args.size() != 3 || other.args.size() != 2 ||
        test.op != DiduzCore::BinOp::lt || test.rhs != Expr::number(0))
        return std::nullopt;
    // The value and the significance each occur three times in the form. All the copies must be
    // equal, so an IF written by hand that merely looks similar is kept.
    const Expr& x = negative.args[0];
    const Expr& s = test.lhs;
    if (negative.args[1] != s || negative.args[2] != Expr::number(1) || other.args[0] != x ||
        other.args[1] != Expr::binary(DiduzCore::BinOp::mul, Expr::call("SIGN", {x}), s))
        return std::nullopt;
    return Expr::call(model, {x, s});
}

std::optional<std::string_view> legacyName(std::string_view name) {
    // The strings are static because the method returns a view of one of them; a local string
    // would be gone by the time the caller reads it.
    static const std::array<std::string, 8> written = [] {
        std::array<std::string, 8> out;
        for (std::size_t i = 0; i < legacyFunctions.size(); ++i) out[i] = "LEGACY." + std::string(legacyFunctions[i]);
        return out;
    }();
    for (std::size_t i = 0; i < legacyFunctions.size(); ++i)
        if (legacyFunctions[i] == name) return written[i];
    return std::nullopt;
}

// Replaces calls read from a file with the model's functions of the same meaning. The text is used
// only to decide quickly whether any such call can be present.
Expr modelFunctions(const Expr& expr, std::string_view canonical) {
    // This filter must let through every function the rules below rewrite; a rule for a name it
    // misses would not run. "ROUND" has no parenthesis so that it also finds ROUNDUP and
    // ROUNDDOWN.
    if (canonical.find("DIST(") == std::string_view::npos &&
        canonical.find("INV(") == std::string_view::npos &&
        canonical.find("TEST(") == std::string_view::npos &&
        canonical.find(".MATH(") == std::string_view::npos &&
        canonical.find("ROUND") == std::string_view::npos &&
        canonical.find("POISSON(") == std::string_view::npos &&
        canonical.find("INDEX(") == std::string_view::npos)
        return expr;
    // The first rule that fits decides the result for a node, so their order matters. Nodes that
    // fit none are returned unchanged.
    return expr.map([](const Expr& node) -> Expr {
        const auto* c = node.getIf<Expr::Call>();
        if (!c) return node;
        // OpenFormula's ROUND, ROUNDUP and ROUNDDOWN round to a whole number when the digits are left out.
        if ((c->name == "ROUND" || c->name == "ROUNDUP" || c->name == "ROUNDDOWN") && c->args.size() == 1)
            return Expr::call(c->name, {c->args[0], Expr::number(0)});
        if (auto rounding = roundingFromForm(*c)) return std::move(*rounding);
        if (auto other = argumentsForm(*c)) return std::move(*other);
        // The prefix is 7 characters long. LEGACY.FDIST becomes FDIST and returns at once, so the
        // loop below does not mistake it for OpenFormula's left-tailed FDIST.
        if (c->name.starts_with("LEGACY.")) {
            const std::string_view base = std::string_view(c->name).substr(7);
            for (std::string_view name : legacyFunctions)
                if (name == base) return Expr::call(std::string(name), c->args);
            return node;
        }
        for (const LeftTailed& f : leftTailed) {
            if (c->name != f.openFormula) continue;
            std::vector<Expr> args = c->args;
            // FDIST(x;a;b) has the 3 arguments that cumulativeAt names, so TRUE is added and the
            // result is F.DIST(x,a,b,TRUE). FINV has 0 there and keeps its arguments.
            if (f.cumulativeAt > 0 && args.size() == f.cumulativeAt) args.push_back(Expr::boolean(true));
            return Expr::call(std::string(f.model), std::move(args));
        }
        return node;
    });
}

// A narrower counterpart of modelFunctions(): it fills in arguments and renames the CHISQ
// functions, but leaves LEGACY names, rounding and ROUND alone.
Expr libreOfficeForms(const Expr& expr, std::string_view text) {
    if (text.find("DIST(") == std::string_view::npos && text.find("INV(") == std::string_view::npos &&
        text.find("POISSON(") == std::string_view::npos && text.find("INDEX(") == std::string_view::npos)
        return expr;
    return expr.map([](const Expr& node) -> Expr {
        const auto* c = node.getIf<Expr::Call>();
        if (!c) return node;
        if (auto other = argumentsForm(*c)) return std::move(*other);
        for (const LeftTailed& f : leftTailed) {
            // FDIST and FINV keep their names here, unlike in modelFunctions(). Only CHISQDIST and
            // CHISQINV pass this test.
            if (c->name != f.openFormula || !c->name.starts_with("CHISQ")) continue;
            std::vector<Expr> args = c->args;
            if (f.cumulativeAt > 0 && args.size() == f.cumulativeAt) args.push_back(Expr::boolean(true));
            return Expr::call(std::string(f.model), std::move(args));
        }
        return node;
    });
}

// Turns a cell range that spans the whole sheet in one direction into whole columns or whole rows.
// "B$1:D$1048576" becomes B:D when 1048576 is the model's last row.
Expr normalizeFullRanges(const Expr& expr) {
    constexpr std::int64_t lastRow = DiduzCore::Limits::maxRows - 1;
    constexpr std::int64_t lastCol = DiduzCore::Limits::maxCols - 1;
    return expr.map([](const Expr& node) -> Expr {
        const auto* range = node.getIf<Expr::Range>();
        if (!range || range->range.kind != DiduzCore::RangeKind::cells) return node;
        DiduzCore::RangeExpr r = range->range;
        // The corners may be in either order, so the lowest and highest are worked out before the
        // comparison with the sheet's edges.
        const std::int64_t rowLow = std::min(r.a.row, r.b.row), rowHigh = std::max(r.a.row, r.b.row);
        const std::int64_t colLow = std::min(r.a.col, r.b.col), colHigh = std::max(r.a.col, r.b.col);
        const bool allRows = rowLow == 0 && rowHigh == lastRow;
        const bool allCols = colLow == 0 && colHigh == lastCol;
        // Relative rows would move when the formula is copied, whereas whole columns do not, so
        // such a range stays as it is. A range over the entire sheet is left to the test for rows
        // below.
        if (allRows && r.a.absRow && r.b.absRow && !allCols) {
            r.kind = DiduzCore::RangeKind::columns;
            // The rows are set again because the corners may have been reversed, and the "$" flags
            // are cleared since whole columns show no rows.
            r.a.row = 0;
            r.b.row = lastRow;
            r.a.absRow = r.b.absRow = false;
            return Expr::range(r);
        }
        // A range over the entire sheet becomes whole rows, provided its columns are absolute;
        // otherwise it remains a cell range.
        if (allCols && r.a.absCol && r.b.absCol) {
            r.kind = DiduzCore::RangeKind::rows;
            r.a.col = 0;
            r.b.col = lastCol;
            r.a.absCol = r.b.absCol = false;
            return Expr::range(r);
        }
        return node;
    });
}

// Writes a number in the shortest form that reads back as the same double, with "." as the decimal
// point in every locale.
std::string numberText(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
    // The limit of 9e18 lies below the largest 64-bit integer, about 9.22e18, so the cast is
    // always defined.
    if (x == std::trunc(x) && std::fabs(x) < 9e18) {
        // The cast to an integer would lose the sign of a negative zero, so zero is handled first.
        if (x == 0) return std::signbit(x) ? "-0" : "0";
        std::string out;
        decimal(static_cast<std::int64_t>(x), out);
        return out;
    }
    char buffer[64];
    const double m = std::fabs(x);
    // Very small and very large numbers take an exponent to avoid long rows of zeros: 0.00005
    // gives "5E-05" and 1e20 gives "1E+20".
    const bool exponential = m < 1e-4 || m >= 9e18;
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, x,
                                 exponential ? std::chars_format::scientific : std::chars_format::fixed);
    std::string out(buffer, r.ptr);
    if (exponential)
        for (char& c : out)
            if (c == 'e') c = 'E';
    return out;
}

// Returns the name as it is when it can stand bare in a reference, else in apostrophes. The dot is
// among the characters that force quotes, so a bare name cannot be confused with the separator
// before the cell.
std::string quoteSheet(std::string_view name) {
    bool quote = name.empty();
    std::size_t i = 0;
    bool first = true;
    while (!quote && i < name.size()) {
        const char32_t cp = Platform::decodeUTF8(name, i);
        // A leading character with a numeric value could be taken for a number, so a sheet called
        // 2024 becomes '2024'. The test goes by Unicode and covers more than the ASCII digits.
        if (first && u_getNumericValue(static_cast<UChar32>(cp)) != U_NO_NUMERIC_VALUE) quote = true;
        first = false;
        if (cp == U'_') continue;
        const auto mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
        // Apart from the underscore, only letters, marks and numbers may stand bare. The space in
        // My Data, for example, forces the quotes.
        if (!(mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK))) quote = true;
    }
    if (!quote) return std::string(name);
    std::string out = "'";
    for (char c : name) {
        out.push_back(c);
        // Apostrophes are doubled inside the quotes: It's becomes 'It''s'. Going byte by byte is
        // enough, as no byte of a multi-byte UTF-8 character equals an apostrophe.
        if (c == '\'') out.push_back('\'');
    }
    out.push_back('\'');
    return out;
}

std::string cell(const DiduzCore::CellAddr& addr) {
    std::string out;
    writeCellText(addr, out);
    return out;
}

// Appends the expression to the output, calling itself for the parts. On false the output holds a
// fragment to be thrown away, as fromExpr() does. No parentheses are added for precedence: they
// come from paren nodes alone, so a tree built in code must contain those it needs.
bool write(const Expr& expr, std::string& out) {
    switch (expr.kind()) {
        case Expr::Kind::number:
            out.append(numberText(expr.as<Expr::Number>().value));
            return true;
        case Expr::Kind::text: {
            out.push_back('"');
            for (char c : expr.as<Expr::Text>().value) {
                out.push_back(c);
                if (c == '"') out.push_back('"');
            }
            out.push_back('"');
            return true;
        }
        case Expr::Kind::boolean:
            // OpenFormula has no constants for the two truth values, only these functions.
            out.append(expr.as<Expr::Bool>().value ? "TRUE()" : "FALSE()");
            return true;
        case Expr::Kind::error:
            return writeError(expr.as<Expr::Error>().value, out);
        case Expr::Kind::array: {
            out.push_back('{');
            const auto& rows = expr.as<Expr::Array>().rows;
            // The rows {1,2;3,4} are written as "{1;2|3;4}", the reverse of what translate() does.
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (r > 0) out.push_back('|');
                if (!writeList(rows[r], ';', out)) return false;
            }
            out.push_back('}');
            return true;
        }
        case Expr::Kind::cell: {
            const auto& c = expr.as<Expr::Cell>();
            out.push_back('[');
            writeSheet(c.sheet, out);
            out.push_back('.');
            writeCellText(c.addr, out);
            out.push_back(']');
            return true;
        }
        case Expr::Kind::range:
            writeRange(expr.as<Expr::Range>().range, out);
            return true;
        case Expr::Kind::name: {
            const auto& n = expr.as<Expr::Name>();
            // A name tied to a sheet has no form here, so the formula is given up.
            if (n.sheet) return false;
            out.append(n.name);
            return true;
        }
        case Expr::Kind::unary: {
            const auto& u = expr.as<Expr::Unary>();
            out.push_back(u.op == DiduzCore::UnaryOp::neg ? '-' : '+');
            return write(u.operand, out);
        }
        case Expr::Kind::percent:
            if (!write(expr.as<Expr::Percent>().operand, out)) return false;
            out.push_back('%');
            return true;
        case Expr::Kind::binary: {
            const auto& b = expr.as<Expr::Binary>();
            if (!write(b.lhs, out)) return false;
            out.append(DiduzCore::symbol(b.op));
            return write(b.rhs, out);
        }
        case Expr::Kind::call: {
            const auto& c = expr.as<Expr::Call>();
            if (c.name == "LAMBDA") return false;
            // This comes before the renaming table, where CEILING and FLOOR also stand. Calls
            // whose arguments are not plain fall through to it and become COM.MICROSOFT.CEILING or
            // COM.MICROSOFT.FLOOR.
            if (const auto form = roundingForm(c)) return write(*form, out);
            // The names are tried in a fixed order: renamed functions, marked ones from
            // roundingForm(), LEGACY names, and last the set that takes a COM.MICROSOFT prefix. A
            // name found in none of them is written unchanged.
            const auto renamed = std::find_if(writeRenamed.begin(), writeRenamed.end(),
                                              [&c](const RenamedFunction& f) { return f.model == c.name; });
            if (renamed != writeRenamed.end()) out.append(renamed->file);
            else if (c.name.starts_with("ORG.ZELK.ODF.")) out.append(std::string_view(c.name).substr(13));
            else if (const auto legacy = legacyName(c.name)) out.append(*legacy);
            else {
                if (microsoftPrefixed().contains(c.name)) out.append("COM.MICROSOFT.");
                out.append(c.name);
            }
            out.push_back('(');
            if (!writeList(c.args, ';', out)) return false;
            out.push_back(')');
            return true;
        }
        // The intersection sign itself is lost and only its operand is written; cellFormula()
        // reports this through dropsIntersection.
        case Expr::Kind::implicit:
            return write(expr.as<Expr::Implicit>().operand, out);
        case Expr::Kind::paren:
            out.push_back('(');
            if (!write(expr.as<Expr::Paren>().operand, out)) return false;
            out.push_back(')');
            return true;
        // An empty argument writes nothing, but the separators around it remain, as in
        // "IF([.A1];;2)".
        case Expr::Kind::missing:
            return true;
        case Expr::Kind::structured:
        case Expr::Kind::invoke:
        case Expr::Kind::spill:
            return false;
    }
    return false;
}

// The prefix "of:=" is the one toCanonical() removes on reading.
std::optional<std::string> fromExpr(const Expr& expr) {
    std::string out = "of:=";
    if (!write(expr, out)) return std::nullopt;
    return out;
}

// Gives the answer of write() without building the text. It looks at every node, even after one
// has failed.
bool isExpressible(const Expr& expr) {
    bool ok = true;
    expr.walk([&](const Expr& node) {
        switch (node.kind()) {
            case Expr::Kind::error: {
                const auto e = node.as<Expr::Error>().value;
                using DiduzCore::CellError;
                if (e == CellError::spill || e == CellError::calc || e == CellError::circular) ok = false;
                break;
            }
            case Expr::Kind::name:
                if (node.as<Expr::Name>().sheet) ok = false;
                break;
            case Expr::Kind::call:
                if (node.as<Expr::Call>().name == "LAMBDA") ok = false;
                break;
            case Expr::Kind::structured:
            case Expr::Kind::invoke:
            case Expr::Kind::spill:
                ok = false;
                break;
            default:
                break;
        }
    });
    return ok;
}

CellFormula cellFormula(const Expr& expr, DiduzCore::ImpliedIntersection& intersections) {
    CellFormula out;
    // When the formula has a plain form, that form is stored. Otherwise the expression is kept as
    // it is and marked as an array formula.
    if (auto plain = intersections.plainForm(expr)) out.expr = std::move(*plain);
    else out.expr = expr, out.arrayForm = true;
    // The walk covers the expression chosen above, not the one passed in, since only what remains
    // in it reaches write().
    out.expr.walk([&](const Expr& node) {
        if (node.is(Expr::Kind::implicit)) out.dropsIntersection = true;
    });
    return out;
}

}  // namespace DiduzIO::OpenFormula
