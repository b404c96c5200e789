/*
 * Turns an expression tree back into formula text by one recursive walk. FormulaPrinter::write
 * picks the form by node kind, calls itself for the operands, and hands numbers, cells, sheet
 * prefixes, argument lists and table references to helpers that append to the same string, so text
 * already in it stays untouched. The syntax held by the printer supplies the decimal, argument and
 * array separators. The one state outside the printer is a per-thread flag that displayText sets
 * around a walk to leave out implied "@" marks.
 */
#include "DiduzCore/Formula/Printer.hpp"

#include <charconv>
#include <cmath>
#include <utility>

#include <unicode/uchar.h>

#include "DiduzCore/Model/ImpliedMark.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace DiduzCore {

namespace {

// The longest 64-bit value takes 20 characters with its sign, so the buffer cannot run out and the
// error code of to_chars needs no check.
void appendInt(std::int64_t v, std::string& out) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof(buf), v);
    out.append(buf, res.ptr);
}

// Puts an apostrophe before each character that has a meaning inside a table reference: a]b
// becomes a']b. The apostrophe is itself escaped, since a reader takes it as "keep the next
// character" and would otherwise swallow it. Bytes of multi-byte UTF-8 characters are all 0x80 or
// above and never match.
void appendEscapedColumn(std::string_view name, std::string& out) {
    for (char c : name) {
        if (c == '[' || c == ']' || c == '#' || c == '\'' || c == '@') out.push_back('\'');
        out.push_back(c);
    }
}

// A column name with a blank at one end is written in brackets of its own (Table[[the two ]]), as Excel
// writes it: the simple form is trimmed when it is read.
bool padded(std::string_view name) { return !name.empty() && Platform::trimWhitespace(name).size() != name.size(); }

// Matches the upper-case spelling only; any other item comes back unchanged. The result may view
// `item` itself, so it must not outlive it.
std::string_view displayItem(const std::string& item) {
    if (item == "#ALL") return "#All";
    if (item == "#DATA") return "#Data";
    if (item == "#HEADERS") return "#Headers";
    if (item == "#TOTALS") return "#Totals";
    return item;
}

}  // namespace

std::string Expr::formulaText(const FormulaSyntax& syntax) const {
    return FormulaPrinter::write(*this, syntax);
}

namespace {
// Set while displayText prints on this thread: implied intersections then print without their "@".
thread_local bool omitImpliedMarks = false;
}  // namespace

std::string displayText(const Expr& e, const FormulaSyntax& syntax) {
    struct Mode {
        // The former value is kept rather than assumed false, so a nested call does not switch the
        // mode off for the outer one. The destructor puts it back even when printing throws.
        bool saved = std::exchange(omitImpliedMarks, true);
        ~Mode() { omitImpliedMarks = saved; }
    } mode;
    return FormulaPrinter::write(e, syntax);
}

std::string FormulaPrinter::number(double x) const {
    std::string out;
    writeNumber(x, out);
    return out;
}

void FormulaPrinter::writeNumber(double x, std::string& out) const {
    char buf[64];
    const std::size_t start = out.size();
    // Below 1e15 each whole number is exact in a double and fits an int64, so the cast further
    // down loses nothing. 999999999999999 is printed as digits, while 1e15 goes to the shortest
    // form below and comes out as 1E+15.
    if (std::isfinite(x) && x == std::round(x) && std::fabs(x) < 1e15) {
        // The digits of the whole number, as fixed notation without decimals gives them ("-0" for
        // negative zero); through an integer, several times faster.
        if (x != 0 || !std::signbit(x)) {
            appendInt(static_cast<std::int64_t>(x), out);
            return;
        }
        const auto res = std::to_chars(buf, buf + sizeof(buf), x, std::chars_format::fixed, 0);
        out.append(buf, res.ptr);
        return;
    }
    // Without a precision, to_chars gives the shortest digits that read back as the same double:
    // 0.1 stays 0.1.
    const auto res = std::to_chars(buf, buf + sizeof(buf), x);
    out.append(buf, res.ptr);
    // Starts at this number's first character: the string may already hold names or texts whose
    // "e" and "." must stay as they are.
    for (std::size_t k = start; k < out.size(); ++k) {
        if (out[k] == 'e') {
            out[k] = 'E';
        } else if (out[k] == '.' && syn.decimalSeparator != '.') {
            out[k] = syn.decimalSeparator;
        }
    }
}

namespace {

// Whether a sheet name is printed without quotes: letters (of any script), "_", and after the first
// character digits, combining marks and "."; never a name that reads as a cell (A1, xfd7), nor one whose
// start reads as a cell followed by "." (Q1.2024), because the parser ends a reference at "." and would not
// read the unquoted name back. Symbols outside ASCII are quoted as ASCII ones are: this parser reads
// 😀Emoji!A1 either way, but other programs reading the formula from a file only read '😀Emoji'!A1.
bool plainSheet(std::string_view name) {
    bool plain = !name.empty();
    for (std::size_t k = 0; plain && k < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[k]);
        if (c >= 0x80) {
            // Read before decodeUTF8, which moves k past the character.
            const bool first = k == 0;
            const auto mask = U_GET_GC_MASK(static_cast<UChar32>(Platform::decodeUTF8(name, k)));
            plain = (mask & U_GC_L_MASK) || (!first && (mask & (U_GC_M_MASK | U_GC_N_MASK)));
            continue;
        }
        ++k;
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letter || c == '_') continue;
        // k has already been stepped, so k > 1 means "not the first character": Data2 passes here,
        // while 2024 ends up quoted.
        if (k > 1 && ((c >= '0' && c <= '9') || c == '.')) continue;
        plain = false;
    }
    if (plain) {
        if (const auto cell = A1::parseCell(name); cell && (cell->rest.empty() || cell->rest.front() == '.')) plain = false;
    }
    return plain;
}

// An apostrophe in the name is doubled so that it does not end the quoted part: Year's becomes
// 'Year''s'. An empty name does not count as plain and gives a bare pair of apostrophes.
void appendQuotedSheet(std::string_view name, std::string& out) {
    if (plainSheet(name)) {
        out += name;
        return;
    }
    out.push_back('\'');
    for (char c : name) {
        if (c == '\'') out.push_back('\'');
        out.push_back(c);
    }
    out.push_back('\'');
}

// The letters of A1::columnName, appended without a text of their own.
void appendColumnName(std::int64_t col, std::string& out) {
    if (col < 0) return;
    // Even the largest 64-bit column needs only 14 letters.
    char letters[16];
    std::size_t n = 0;
    // Letters count from 1 with no zero digit, hence the step down by one before each division.
    // Column 27 starts as 28: 27 % 26 gives B, 27 / 26 leaves 1, which gives A; read backwards
    // that is AB.
    for (std::uint64_t v = static_cast<std::uint64_t>(col) + 1; v > 0; v /= 26) {
        v -= 1;
        letters[n++] = static_cast<char>('A' + v % 26);
    }
    while (n > 0) out.push_back(letters[--n]);
}

}  // namespace

std::string FormulaPrinter::quoteSheet(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    appendQuotedSheet(name, out);
    return out;
}

std::string FormulaPrinter::qualified(std::string_view sheet, std::string_view range) {
    bool quoted = false;
    for (const char c : range) {
        // Tracking the quotes keeps a "!" inside a sheet name from counting: in 'a!b'!C1 only the
        // second one shows that a sheet is present.
        if (c == '\'') quoted = !quoted;  // a doubled apostrophe toggles twice
        else if (c == '!' && !quoted) return std::string(range);
    }
    if (sheet.empty()) return std::string(range);
    std::string out = quoteSheet(sheet);
    out.push_back('!');
    out.append(range);
    return out;
}

std::string FormulaPrinter::cellText(const CellAddr& a) {
    std::string out;
    writeCell(a, out);
    return out;
}

// Rows and columns are held 0-based: row 2, column 1 with both markers set prints $B$3.
void FormulaPrinter::writeCell(const CellAddr& a, std::string& out) {
    if (a.absCol) out.push_back('$');
    appendColumnName(a.col, out);
    if (a.absRow) out.push_back('$');
    appendInt(a.row + 1, out);
}

void FormulaPrinter::writeSheetPrefix(const std::optional<std::string>& sheet, std::string& out) {
    if (!sheet) return;
    appendQuotedSheet(*sheet, out);
    out.push_back('!');
}

void FormulaPrinter::writeArgs(const std::vector<Expr>& args, std::string& out) const {
    out.push_back('(');
    for (std::size_t k = 0; k < args.size(); ++k) {
        if (k > 0) out.push_back(syn.argSeparator);
        write(args[k], out);
    }
    out.push_back(')');
}

// Current-row references without a table take the short form, [@Qty] or [@[Qty]:[Price]]. All
// others collect bracketed parts first, because the number of parts decides whether an outer pair
// of brackets is needed.
void FormulaPrinter::writeStructured(const StructuredRef& r, std::string& out) const {
    if (r.table) out += *r.table;
    if (!r.table && r.thisRow) {
        out += "[@";
        if (r.colStart) {
            if (r.colEnd) {
                out.push_back('[');
                appendEscapedColumn(*r.colStart, out);
                out += "]:[";
                appendEscapedColumn(*r.colEnd, out);
                out.push_back(']');
            } else if (padded(*r.colStart)) {
                out.push_back('[');
                appendEscapedColumn(*r.colStart, out);
                out.push_back(']');
            } else {
                appendEscapedColumn(*r.colStart, out);
            }
        }
        out.push_back(']');
        return;
    }
    std::vector<std::string> parts;
    for (const auto& item : r.items) {
        std::string p = "[";
        p += displayItem(item);
        p += "]";
        parts.push_back(std::move(p));
    }
    // With a table name the current row is spelled out as a part of its own: Sales[[#This
    // Row],[Qty]].
    if (r.table && r.thisRow) parts.emplace_back("[#This Row]");
    if (r.colStart) {
        std::string p = "[";
        appendEscapedColumn(*r.colStart, p);
        p += "]";
        if (r.colEnd) {
            p += ":[";
            appendEscapedColumn(*r.colEnd, p);
            p += "]";
        }
        parts.push_back(std::move(p));
    }
    // A single part brings its own brackets, as in Sales[Qty]. A column span or a padded name
    // still needs the outer pair: Sales[[Qty]:[Price]]. With no parts at all the code below writes
    // Sales[].
    if (parts.size() == 1 && !r.colEnd && !(r.colStart && padded(*r.colStart))) {
        out += parts.front();
        return;
    }
    out.push_back('[');
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out.push_back(',');
        out += parts[k];
    }
    out.push_back(']');
}

// Parentheses come from paren nodes alone; precedence is not looked at. A product whose right side
// is a bare sum of 1 and 2 prints as 2*1+2, so code that builds or rewrites trees must insert the
// paren node itself. The recursion goes as deep as the tree is high.
void FormulaPrinter::write(const Expr& e, std::string& out) const {
    using K = Expr::Kind;
    switch (e.kind()) {
        case K::number:
            writeNumber(e.as<Expr::Number>().value, out);
            break;
        case K::text:
            out.push_back('"');
            // A quote inside the text is doubled, so that it does not end the literal.
            for (char c : e.as<Expr::Text>().value) {
                if (c == '"') out.push_back('"');
                out.push_back(c);
            }
            out.push_back('"');
            break;
        case K::boolean:
            out += e.as<Expr::Bool>().value ? "TRUE" : "FALSE";
            break;
        case K::error:
            out += toString(e.as<Expr::Error>().value);
            break;
        case K::array: {
            out.push_back('{');
            const auto& rows = e.as<Expr::Array>().rows;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (r > 0) out.push_back(syn.arrayRowSeparator);
                for (std::size_t c = 0; c < rows[r].size(); ++c) {
                    if (c > 0) out.push_back(syn.arrayColSeparator);
                    write(rows[r][c], out);
                }
            }
            out.push_back('}');
            break;
        }
        case K::cell:
            writeSheetPrefix(e.as<Expr::Cell>().sheet, out);
            writeCell(e.as<Expr::Cell>().addr, out);
            break;
        case K::range: {
            const RangeExpr& r = e.as<Expr::Range>().range;
            writeSheetPrefix(r.sheet, out);
            switch (r.kind) {
                case RangeKind::cells:
                    writeCell(r.a, out);
                    out.push_back(':');
                    writeCell(r.b, out);
                    break;
                // Only the columns of the corners are written, as in $A:C; their rows play no
                // part. The rows case mirrors this.
                case RangeKind::columns:
                    if (r.a.absCol) out.push_back('$');
                    out += A1::columnName(r.a.col);
                    out.push_back(':');
                    if (r.b.absCol) out.push_back('$');
                    out += A1::columnName(r.b.col);
                    break;
                case RangeKind::rows:
                    if (r.a.absRow) out.push_back('$');
                    appendInt(r.a.row + 1, out);
                    out.push_back(':');
                    if (r.b.absRow) out.push_back('$');
                    appendInt(r.b.row + 1, out);
                    break;
            }
            break;
        }
        case K::name:
            writeSheetPrefix(e.as<Expr::Name>().sheet, out);
            out += e.as<Expr::Name>().name;
            break;
        case K::structured:
            writeStructured(e.as<Expr::Structured>().ref, out);
            break;
        case K::unary:
            out += symbol(e.as<Expr::Unary>().op);
            write(e.as<Expr::Unary>().operand, out);
            break;
        case K::percent:
            write(e.as<Expr::Percent>().operand, out);
            out.push_back('%');
            break;
        case K::binary: {
            const auto& b = e.as<Expr::Binary>();
            write(b.lhs, out);
            out += symbol(b.op);
            write(b.rhs, out);
            break;
        }
        case K::call:
            out += e.as<Expr::Call>().name;
            writeArgs(e.as<Expr::Call>().args, out);
            break;
        // The callee is an expression of its own, not a name, so a call's result can be called
        // again: F(1)(2).
        case K::invoke:
            write(e.as<Expr::Invoke>().callee, out);
            writeArgs(e.as<Expr::Invoke>().args, out);
            break;
        case K::spill:
            write(e.as<Expr::Spill>().operand, out);
            out.push_back('#');
            break;
        case K::implicit:
            // The mark is dropped only when both hold: displayText is printing and the
            // intersection is an implied one. Other "@" marks stay visible even then, and the
            // operand is printed either way.
            if (!omitImpliedMarks || !isImpliedIntersection(e)) out.push_back('@');
            write(e.as<Expr::Implicit>().operand, out);
            break;
        case K::paren:
            out.push_back('(');
            write(e.as<Expr::Paren>().operand, out);
            out.push_back(')');
            break;
        // An omitted argument writes nothing; the separators from writeArgs keep its place, as in
        // IF(A1,,2).
        case K::missing:
            break;
    }
}

}  // namespace DiduzCore
