/*
 * Turns formula text into an expression tree by recursive descent over its bytes, with one read
 * position shared by the parsing methods. Control runs from parseBinary, which groups operators by
 * precedence, through parseUnary and parsePostfix to parsePrimary, which picks the operand by its
 * first byte and comes back to parseBinary for parentheses and arguments. An attempt at a
 * reference that gives nothing leaves the position where it was, so the same bytes can be read
 * again as a number or a name. Syntax errors are thrown as ParseError with a byte offset, and
 * depth counters and the tree height bound the nesting.
 */
#include "DiduzCore/Formula/Parser.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "DiduzCore/Formula/Detail/ParserText.hpp"
#include "DiduzCore/Model/DeepStack.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCore {

namespace {

using namespace ParserText;

struct ErrorText {
    std::string_view text;
    CellError error;
};
// Letters stand in upper case because parseErrorLiteral folds case from that side. The array size
// must equal the number of entries: a spare entry would have an empty text, which matches at once.
// No text is the beginning of another, so the order is free.
constexpr std::array<ErrorText, 10> kErrorTexts = {{
    {"#NULL!", CellError::null},
    {"#DIV/0!", CellError::div0},
    {"#VALUE!", CellError::value},
    {"#REF!", CellError::ref},
    {"#NAME?", CellError::name},
    {"#NUM!", CellError::num},
    {"#N/A", CellError::na},
    {"#SPILL!", CellError::spill},
    {"#CALC!", CellError::calc},
    {"#CIRC!", CellError::circular},
}};

// A higher prec binds tighter, from 1 for comparisons to 5 for "^"; len is how many bytes the
// operator takes.
struct OpInfo {
    BinOp op;
    int prec;
    int len;
};

// One piece of a reference read at one position.
struct RefPart {
    // Row and col count from zero. A column piece leaves row at 0 and a row piece leaves col at 0,
    // so the type must be checked before either is used.
    enum class Type { cell, column, row } type;
    std::int64_t row = 0;
    std::int64_t col = 0;
    bool absRow = false;
    bool absCol = false;
};

// One object parses one text. It keeps a view, so the text must outlive it, and an exception
// leaves the depth counters raised, so an object whose parse failed must not be used again.
class Parser {
  public:
    Parser(std::string_view text, const FormulaSyntax& syntax)
        : s_(text), n_(static_cast<std::int64_t>(text.size())), syn_(syntax) {}

    Expr run() {
        // The leading "=" is optional: "=1+2" and "1+2" give the same tree. What remains after the
        // expression is an error, so "1 2" fails at offset 2.
        skipBlanks();
        if (i_ < n_ && at(i_) == '=') ++i_;
        Expr e = parseBinary(0);
        skipBlanks();
        if (i_ < n_) fail(unexpected(i_), i_);
        return e;
    }

  private:
    // ---------------------------------------------------------------------------------------------
    // Helpers

    unsigned char at(std::int64_t k) const {
        // Unsigned, so that bytes of non-ASCII characters compare as 0x80 and above. k must lie
        // within the text; callers test it against n_ first.
        return static_cast<unsigned char>(s_[static_cast<std::size_t>(k)]);
    }
    bool has(std::int64_t k) const { return k < n_; }
    std::string_view slice(std::int64_t from, std::int64_t to) const {
        return s_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    }

    [[noreturn]] void fail(std::string message, std::int64_t position) const {
        // The position is a byte offset into the text as passed in, a leading "=" included.
        throw ParseError(std::move(message), position);
    }

    // The character at k: its first byte and the continuation bytes of its UTF-8 sequence.
    std::string charAt(std::int64_t k) const {
        std::int64_t e = k + 1;
        while (e < n_ && (at(e) & 0xC0) == 0x80) ++e;
        return decodeText(slice(k, e));
    }
    std::string unexpected(std::int64_t k) const { return "Unexpected '" + charAt(k) + "'"; }

    void skipBlanks() {
        while (i_ < n_ && isBlank(at(i_))) ++i_;
    }

    void checkHeight(const Expr& e) const {
        // depth_ does not see trees that grow in a loop: 1+1+1+1 adds a level of height per
        // operator while the recursion stays flat. Code that later walks the tree recursively
        // depends on this second limit.
        if (e.height() > FormulaParser::maxTreeHeight) fail("Formula is nested too deeply", i_);
    }

    // ---------------------------------------------------------------------------------------------
    // Expressions

    std::optional<OpInfo> binaryOp(std::int64_t k) const {
        if (k >= n_) return std::nullopt;
        const unsigned char c = at(k);
        // At the end of the text d is 0, which matches neither "=" nor ">", so a final "<" still
        // reads as a one-byte operator.
        const unsigned char d = has(k + 1) ? at(k + 1) : 0;
        switch (c) {
            case '=':
                return OpInfo{BinOp::eq, 1, 1};
            case '<':
                // The two-byte operators are tested first; otherwise "<>" would be read as "<" and
                // the ">" would be left over as a stray operand.
                if (d == '>') return OpInfo{BinOp::ne, 1, 2};
                if (d == '=') return OpInfo{BinOp::le, 1, 2};
                return OpInfo{BinOp::lt, 1, 1};
            case '>':
                if (d == '=') return OpInfo{BinOp::ge, 1, 2};
                return OpInfo{BinOp::gt, 1, 1};
            case '&':
                return OpInfo{BinOp::concat, 2, 1};
            case '+':
                return OpInfo{BinOp::add, 3, 1};
            case '-':
                return OpInfo{BinOp::sub, 3, 1};
            case '*':
                return OpInfo{BinOp::mul, 4, 1};
            case '/':
                return OpInfo{BinOp::div, 4, 1};
            case '^':
                return OpInfo{BinOp::pow, 5, 1};
            default:
                return std::nullopt;
        }
    }

    // Tells which left operands make a following blank and operand look like an intersection; it
    // decides an error message, not what is accepted.
    static bool isReferenceLike(const Expr& e) {
        switch (e.kind()) {
            case Expr::Kind::cell:
            case Expr::Kind::range:
            case Expr::Kind::name:
            case Expr::Kind::structured:
            case Expr::Kind::spill:
                return true;
            case Expr::Kind::binary:
                return e.as<Expr::Binary>().op == BinOp::range;
            default:
                return false;
        }
    }

    // Precedence climbing: reads an operand, then takes operators of at least minPrec. In 1+2*3
    // the "+" asks for a right side of at least 4, which takes 2*3 whole; in 2*3+1 the right side
    // of "*" stops at "+", and the loop goes on with (2*3)+1.
    Expr parseBinary(int minPrec) {
        if (++depth_ > FormulaParser::maxDepth) fail("Formula is nested too deeply", i_);
        Expr left = parseUnary();
        for (;;) {
            // parsePostfix gives back the blanks it skipped, so a position beyond p after
            // skipBlanks means that a blank followed the operand.
            const std::int64_t p = i_;
            skipBlanks();
            const auto op = binaryOp(i_);
            if (!op) {
                // "A1 B2" gets a message of its own here instead of a plain unexpected character.
                // A blank at the end of the text or before ")" passes.
                if (i_ > p && isReferenceLike(left) && i_ < n_) {
                    const unsigned char c = at(i_);
                    if (isDigit(c) || isLetter(c) || c == '\'' || c == '$') {
                        fail("The intersection operator (a space between two references) is not supported",
                             i_);
                    }
                }
                break;
            }
            // The weaker operator stays unread, and the loop of an outer parseBinary, which has a
            // lower minimum, picks it up.
            if (op->prec < minPrec) break;
            i_ += op->len;
            // The +1 makes operators of equal precedence group to the left, "^" included: 2^3^2
            // becomes (2^3)^2, and 5-2-1 becomes (5-2)-1.
            Expr right = parseBinary(op->prec + 1);
            left = Expr::binary(op->op, std::move(left), std::move(right));
            checkHeight(left);
        }
        --depth_;
        return left;
    }

    // Prefix signs bind tighter than the operators of binaryOp but looser than postfix ones: -2^2
    // is (-2)^2, while -5% is the negation of 5%.
    Expr parseUnary() {
        skipBlanks();
        if (i_ < n_) {
            const unsigned char c = at(i_);
            if (c == '+' || c == '-' || c == '@') {
                ++i_;
                // A run of signs such as "----1" recurses here without passing through
                // parseBinary, so it needs its own count against the stack limit.
                if (++depth_ > FormulaParser::maxDepth) fail("Formula is nested too deeply", i_);
                Expr operand = parseUnary();
                --depth_;
                if (c == '+') return Expr::unary(UnaryOp::plus, std::move(operand));
                if (c == '-') return Expr::unary(UnaryOp::neg, std::move(operand));
                return Expr::implicit(std::move(operand));
            }
        }
        return parsePostfix();
    }

    // Applies postfix operators from left to right, each wrapping what was read so far. As a loop
    // it does not raise depth_, hence the height check on every round.
    Expr parsePostfix() {
        Expr e = parsePrimary();
        for (;;) {
            const std::int64_t p = i_;
            skipBlanks();
            if (i_ >= n_) {
                // Blanks are handed back so that parseBinary can tell "A1 B2" from text without a
                // gap.
                i_ = p;
                return e;
            }
            const unsigned char c = at(i_);
            // The "#" must touch the cell: "A1#" is a spill reference, "A1 #" is not. After one
            // "#" the operand is no longer a cell, so a second is refused.
            if (c == '#' && e.is(Expr::Kind::cell) && i_ == p) {
                ++i_;
                e = Expr::spill(std::move(e));
            } else if (c == '%') {
                ++i_;
                e = Expr::percent(std::move(e));
            } else if (c == '(' &&
                       (e.is(Expr::Kind::call) || e.is(Expr::Kind::invoke) || e.is(Expr::Kind::paren))) {
                // Calls the result of the expression, as in LAMBDA(x,x+1)(2). A name directly
                // before "(" was already read as a function call by parseIdentifier. parseArgs is
                // used directly, so these argument lists do not count toward the function nesting
                // limit.
                ++i_;
                auto args = parseArgs();
                e = Expr::invoke(std::move(e), std::move(args));
            } else if (c == ':') {
                ++i_;
                // Reached when tryReference could not take both ends, as in A1:INDEX(B:B,2) or "A1
                // : B2" with blanks. The right end is a primary, so a postfix that follows applies
                // to the whole range: A1:INDEX(B:B,2)% takes the percent of the range.
                Expr rhs = parsePrimary();
                e = Expr::binary(BinOp::range, std::move(e), std::move(rhs));
            } else {
                i_ = p;
                return e;
            }
            checkHeight(e);
        }
    }

    Expr parsePrimary() {
        skipBlanks();
        // Also the place where a missing operand is reported: "1+" arrives here with nothing left
        // to read.
        if (i_ >= n_) fail("Unexpected end of formula", n_);
        const unsigned char c = at(i_);
        if (isDigit(c)) {
            // Text starting with a digit is a reference only as a row range ("1:3"): a number is
            // not scanned as a reference first.
            const std::int64_t end = digitsEnd(i_);
            if (end < n_ && at(end) == ':') {
                if (auto r = tryReference(std::nullopt)) return std::move(*r);
            }
            return parseNumber();
        }
        // A separator starts a number just when a digit follows, as in ".5"; parseNumber then
        // finds no integer digits.
        if (c == static_cast<unsigned char>(syn_.decimalSeparator) && has(i_ + 1) && isDigit(at(i_ + 1))) {
            return parseNumber();
        }
        if (isLetter(c) || c == '$') {
            // A shortcut for the most frequent operand. When it gives nothing the position is
            // unchanged, and the general cases below read the same bytes.
            if (auto cell = plainCell()) return std::move(*cell);
        }
        switch (c) {
            case '"':
                return Expr::text(parseString());
            case '#':
                return parseErrorLiteral();
            case '$': {
                const std::int64_t at0 = i_;
                // Past plainCell, a "$" can still begin a range such as $A:$C, $1:$3 or $A$1:$B$2.
                // No name starts with "$", so there is nothing else to try.
                if (auto r = tryReference(std::nullopt)) return std::move(*r);
                fail("Invalid reference", at0);
            }
            case '\'':
                return parseQuotedSheetOperand();
            case '(': {
                ++i_;
                Expr inner = parseBinary(0);
                skipBlanks();
                if (i_ < n_ && at(i_) == ')') {
                    ++i_;
                    // The parentheses stay in the tree as a node, and parsePostfix relies on it to
                    // accept a call such as (f)(2).
                    return Expr::paren(std::move(inner));
                }
                // Tested before the general message, so that (A1,B2) is reported as a union and
                // not as a missing parenthesis.
                if (i_ < n_ && at(i_) == static_cast<unsigned char>(syn_.argSeparator)) {
                    fail("The union operator (a list of references in parentheses) is not supported", i_);
                }
                fail("Missing closing parenthesis", i_);
            }
            case '[':
                return Expr::structured(parseStructured(std::nullopt));
            case '{':
                return parseArrayLiteral();
            default:
                break;
        }
        if (isLetter(c)) {
            // The reference is tried before the name. "LOG10(" is no cell, because atBoundary
            // refuses the "(", and so it is read again as a function name.
            if (auto r = tryReference(std::nullopt)) return std::move(*r);
            return parseIdentifier();
        }
        if (c == '\\' || c == '_' || c >= 0x80) return parseIdentifier();
        fail(unexpected(i_), i_);
    }

    // ---------------------------------------------------------------------------------------------
    // Literals

    std::int64_t digitsEnd(std::int64_t k) const {
        while (k < n_ && isDigit(at(k))) ++k;
        return k;
    }

    // A number: digits, the decimal separator and digits, an exponent. The pieces are found first;
    // most numbers then convert without a copy of their text (see plainNumber).
    Expr parseNumber() {
        const std::int64_t q = i_;
        i_ = digitsEnd(i_);
        const std::int64_t intEnd = i_;
        std::int64_t fracBegin = i_;
        bool point = false;
        if (i_ < n_ && at(i_) == static_cast<unsigned char>(syn_.decimalSeparator)) {
            // A "." that is not also the argument separator may end a number, so "5." is 5. Other
            // separators need a digit after them: with a decimal comma "1,5" is 1.5, while in "1,"
            // the comma is left for the caller.
            const bool digitFollows = has(i_ + 1) && isDigit(at(i_ + 1));
            if ((syn_.decimalSeparator != syn_.argSeparator || digitFollows) &&
                (syn_.decimalSeparator == '.' || digitFollows)) {
                point = true;
                fracBegin = ++i_;
                i_ = digitsEnd(i_);
            }
        }
        const std::int64_t fracEnd = i_;
        std::int64_t exponent = -1;  // where the "e" is, when an exponent follows
        if (i_ < n_ && (at(i_) == 'e' || at(i_) == 'E')) {
            std::int64_t j = i_ + 1;
            if (has(j) && (at(j) == '+' || at(j) == '-')) ++j;
            // The "e" belongs to the number just when a digit follows it, after an optional sign.
            // In "2E" the position stays before the "E", which the caller then meets.
            if (has(j) && isDigit(at(j))) {
                exponent = i_;
                i_ = digitsEnd(j);
            }
        }
        if (exponent < 0) {
            if (const auto value = plainNumber(q, intEnd, fracBegin, fracEnd)) return Expr::number(*value);
        }
        // from_chars reads "." alone as the decimal point, so the text is put together again with
        // it: with a decimal comma, "1,5E+3" is converted from "1.5e+3".
        std::string buf(slice(q, intEnd));
        if (point) {
            buf.push_back('.');
            buf.append(slice(fracBegin, fracEnd));
        }
        if (exponent >= 0) {
            buf.push_back('e');
            buf.append(slice(exponent + 1, i_));
        }
        double value = 0;
        const char* first = buf.data();
        const char* last = buf.data() + buf.size();
        const auto [ptr, ec] = std::from_chars(first, last, value);
        // Besides malformed text this catches values beyond the range of a double, such as 1E999.
        // The position goes back to the start of the number.
        if (ec != std::errc() || ptr != last) {
            i_ = q;
            fail("Invalid number", q);
        }
        return Expr::number(value);
    }

    // The value of integer digits [q, intEnd) and fraction digits [fracBegin, fracEnd) without an
    // exponent, when there are 1 to 15 digits in all: the digits then form an integer below 2^53 and
    // the power of ten is exact too, so the one division is rounded exactly as from_chars rounds the
    // decimal text. Otherwise nothing, and the caller converts the text.
    std::optional<double> plainNumber(std::int64_t q, std::int64_t intEnd, std::int64_t fracBegin,
                                      std::int64_t fracEnd) const {
        static constexpr std::array<double, 16> kPowersOfTen = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                                1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const std::int64_t fracDigits = fracEnd - fracBegin;
        const std::int64_t digits = (intEnd - q) + fracDigits;
        // Zero digits happen for a lone separator, as in {.}, which the array parser passes on;
        // the slower conversion then rejects it.
        if (digits < 1 || digits > 15) return std::nullopt;
        std::uint64_t mantissa = 0;
        // For "12.5" the two loops build 125, and one fraction digit selects the divisor 10, which
        // gives 12.5.
        for (std::int64_t k = q; k < intEnd; ++k) mantissa = mantissa * 10 + (at(k) - '0');
        for (std::int64_t k = fracBegin; k < fracEnd; ++k) mantissa = mantissa * 10 + (at(k) - '0');
        const auto whole = static_cast<double>(mantissa);
        return fracDigits == 0 ? whole : whole / kPowersOfTen[static_cast<std::size_t>(fracDigits)];
    }

    // Expects the position on the opening quote and leaves it behind the closing one.
    std::string parseString() {
        ++i_;  // opening quote
        std::string raw;
        for (;;) {
            std::int64_t j = i_;
            while (j < n_ && at(j) != '"') ++j;
            if (j >= n_) fail("Unterminated string", n_);
            raw.append(slice(i_, j));
            // Two quotes stand for one inside the string: "a""b" yields a"b. A quote followed by
            // something else, or by the end of the text, closes it.
            if (has(j + 1) && at(j + 1) == '"') {
                raw.push_back('"');
                i_ = j + 2;
                continue;
            }
            i_ = j + 1;
            break;
        }
        // Decoded once, after the pieces are joined.
        return decodeText(raw);
    }

    // Expects the position on "#". Letters match in either case, so #n/a reads as #N/A, while the
    // other characters must match exactly.
    Expr parseErrorLiteral() {
        const std::int64_t start = i_;
        for (const auto& et : kErrorTexts) {
            const auto len = static_cast<std::int64_t>(et.text.size());
            // Skips texts longer than what is left, so the comparison below cannot read past the
            // end.
            if (start + len > n_) continue;
            bool match = true;
            for (std::int64_t k = 0; k < len; ++k) {
                const unsigned char t = static_cast<unsigned char>(et.text[static_cast<std::size_t>(k)]);
                const unsigned char c = at(start + k);
                if (c == t || (t >= 'A' && t <= 'Z' && c == t + 32)) continue;
                match = false;
                break;
            }
            if (match) {
                i_ = start + len;
                return Expr::error(et.error);
            }
        }
        fail("Unknown error literal", start);
    }

    // Reads {1,2;3,4} row by row. Entries are numbers, strings, errors, TRUE or FALSE, not
    // expressions. Separators are looked for after a value and a value must follow each of them,
    // so "{}" and "{1,}" both fail.
    Expr parseArrayLiteral() {
        ++i_;  // "{"
        std::vector<std::vector<Expr>> rows;
        std::vector<Expr> row;
        for (;;) {
            skipBlanks();
            bool negative = false;
            if (i_ < n_ && at(i_) == '+') {
                ++i_;
            } else if (i_ < n_ && at(i_) == '-') {
                ++i_;
                negative = true;
            }
            skipBlanks();
            const unsigned char c = i_ < n_ ? at(i_) : 0;
            // Kept apart from c, because a zero byte within the text would look the same as the
            // end.
            const bool atEnd = i_ >= n_;
            if (!atEnd && (isDigit(c) || c == static_cast<unsigned char>(syn_.decimalSeparator))) {
                Expr num = parseNumber();
                // The sign is folded into the number, so that the array holds plain values and no
                // unary nodes. With a minus before anything but a number the next branch fails.
                if (negative) num = Expr::number(-num.as<Expr::Number>().value);
                row.push_back(std::move(num));
            } else if (negative) {
                fail("Array constants may only contain values", i_);
            } else if (!atEnd && c == '#') {
                row.push_back(parseErrorLiteral());
            } else if (!atEnd && c == '"') {
                row.push_back(Expr::text(parseString()));
            } else if (!atEnd && isLetter(c)) {
                const std::int64_t start = i_;
                while (i_ < n_ && isLetter(at(i_))) ++i_;
                const auto word = slice(start, i_);
                if (equalsIgnoringAsciiCase(word, "TRUE")) {
                    row.push_back(Expr::boolean(true));
                } else if (equalsIgnoringAsciiCase(word, "FALSE")) {
                    row.push_back(Expr::boolean(false));
                } else {
                    fail("Array constants may only contain values", i_);
                }
            } else {
                fail("Invalid array constant", i_);
            }
            skipBlanks();
            if (i_ < n_ && at(i_) == '}') {
                ++i_;
                rows.push_back(std::move(row));
                std::size_t width = 0;
                // Rows are compared once they have all been read: {1,2;3} has widths 2 and 1 and
                // is refused.
                for (const auto& r : rows) width = std::max(width, r.size());
                for (const auto& r : rows) {
                    if (r.size() != width) fail("Array constant rows must have the same length", i_);
                }
                if (width == 0) fail("Array constant rows must have the same length", i_);
                return Expr::array(std::move(rows));
            }
            if (i_ < n_ && at(i_) == static_cast<unsigned char>(syn_.arrayRowSeparator)) {
                ++i_;
                rows.push_back(std::move(row));
                // A moved-from vector is in an unspecified state; clearing it gives the next row a
                // known empty start.
                row.clear();
                continue;
            }
            if (i_ < n_ && at(i_) == static_cast<unsigned char>(syn_.arrayColSeparator)) {
                ++i_;
                continue;
            }
            fail("Invalid array constant", i_);
        }
    }

    // ---------------------------------------------------------------------------------------------
    // Argument lists, identifiers and calls

    // The arguments up to ")". They are gathered on this thread's scratch stack (nested calls gather
    // above the outer call's arguments) and then moved into a vector of the exact size, so that a call
    // costs one allocation however many arguments it has.
    std::vector<Expr> parseArgs() {
        static thread_local std::vector<Expr> scratch;
        // Remembers an index and not an iterator, since arguments of nested calls may make the
        // scratch vector reallocate.
        const ScratchMark mark{scratch, scratch.size()};
        gatherArgs(scratch);
        // The result is built before mark is destroyed, so the arguments are moved out first and
        // their emptied slots are then erased. That leaves the outer call's arguments on top
        // again.
        return std::vector<Expr>(
            std::make_move_iterator(scratch.begin() + static_cast<std::ptrdiff_t>(mark.base)),
            std::make_move_iterator(scratch.end()));
    }

    // Drops what a call gathered on the scratch stack, also when parsing it failed.
    struct ScratchMark {
        std::vector<Expr>& stack;
        std::size_t base;
        ~ScratchMark() { stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end()); }
    };

    // Expects the position just behind "(" and leaves it behind ")". An omitted argument becomes a
    // default Expr, so its place in the list is kept.
    void gatherArgs(std::vector<Expr>& args) {
        skipBlanks();
        // "()" means no arguments at all, whereas "(,)" means two omitted ones.
        if (i_ < n_ && at(i_) == ')') {
            ++i_;
            return;
        }
        const auto sep = static_cast<unsigned char>(syn_.argSeparator);
        for (;;) {
            skipBlanks();
            if (i_ < n_ && at(i_) == sep) {
                // A separator where an argument should start marks an omitted one: "(1,,2)" gives
                // three arguments, the middle one empty.
                args.emplace_back();
                ++i_;
                continue;
            }
            if (i_ < n_ && at(i_) == ')') {
                args.emplace_back();
                ++i_;
                return;
            }
            // Nested calls in this argument push onto the same vector but drop their entries
            // before they return, so the arguments of this call stay contiguous.
            Expr arg = parseBinary(0);
            args.push_back(std::move(arg));
            skipBlanks();
            if (i_ >= n_) fail("Missing closing parenthesis", n_);
            if (at(i_) == ')') {
                ++i_;
                return;
            }
            if (at(i_) == sep) {
                ++i_;
                skipBlanks();
                if (i_ < n_ && at(i_) == ')') {
                    // A separator right before ")" still announces an argument: "(1,)" gives 1 and
                    // an empty one.
                    args.emplace_back();
                    ++i_;
                    return;
                }
                continue;
            }
            fail(unexpected(i_) + " in argument list", i_);
        }
    }

    std::vector<Expr> parseCallArgs() {
        // Tested before the arguments are read. With the 64 levels of the message, the limit is
        // met at a count of 66: the outermost call and 64 calls inside it pass, the next one
        // fails.
        if (++callDepth_ >= FormulaParser::maxFunctionNesting + 2) {
            fail("A formula can contain at most 64 levels of nested functions", i_);
        }
        auto args = parseArgs();
        --callDepth_;
        return args;
    }

    // Reads the longest run of identifier bytes and lets the byte right after it decide the
    // meaning. No blank may come between: "SUM (1)" reads as the name SUM and then fails at the
    // parenthesis.
    Expr parseIdentifier() {
        const std::int64_t start = i_;
        while (i_ < n_ && isIdentByte(at(i_))) ++i_;
        const auto ident = slice(start, i_);
        if (i_ < n_) {
            const unsigned char c = at(i_);
            if (c == '!') {
                ++i_;
                return parseSheetQualified(decodeText(ident));
            }
            if (c == '(') {
                ++i_;
                auto args = parseCallArgs();
                // (decodeText leaves ASCII as it is: only other names need its copy)
                return Expr::call(
                    FormulaParser::canonicalFunctionName(isAscii(ident) ? ident : decodeText(ident)),
                    std::move(args));
            }
            if (c == '[') return Expr::structured(parseStructured(decodeText(ident)));
            if (c == ':') {
                // Looks ahead for a second name with "!" behind it. Without this, Sheet1:Sheet3!A1
                // would be taken for a range from the name Sheet1 to a cell of Sheet3.
                std::int64_t j = i_ + 1;
                while (j < n_ && isIdentByte(at(j))) ++j;
                if (j > i_ + 1 && j < n_ && at(j) == '!') {
                    fail("3-D references (Sheet1:Sheet3!A1) are not supported", i_);
                }
            }
        }
        // Tested last, so that TRUE() is still a call and TRUE!A1 still a sheet reference.
        if (equalsIgnoringAsciiCase(ident, "TRUE")) return Expr::boolean(true);
        if (equalsIgnoringAsciiCase(ident, "FALSE")) return Expr::boolean(false);
        return Expr::name(decodeText(ident), std::nullopt);
    }

    // ---------------------------------------------------------------------------------------------
    // References

    std::optional<RefPart> scanRefPart() {
        // Works on a copy of the position; i_ moves on success alone. The shape is an optional
        // "$", up to three letters, an optional "$" and up to seven digits.
        std::int64_t j = i_;
        bool absCol = false;
        bool absRow = false;
        if (j < n_ && at(j) == '$') {
            ++j;
            absCol = true;
        }
        int letters = 0;
        std::int64_t value = 0;
        while (j < n_ && isLetter(at(j))) {
            if (letters == 3) return std::nullopt;
            // Base 26 with A as 1, not 0: "AB" is 1*26+2 = 28, stored as column 27.
            value = value * 26 + (upperAscii(at(j)) - 'A' + 1);
            ++letters;
            ++j;
        }
        if (value > Limits::maxCols) return std::nullopt;
        // The end of the letters. A piece that turns out to be a whole column ends here, with a
        // later "$" or zero left unread.
        const std::int64_t g = j;
        bool dollarRow = false;
        if (j < n_ && at(j) == '$') {
            ++j;
            if (letters > 0) {
                absRow = true;
            } else {
                dollarRow = true;
            }
        }
        if (j < n_ && at(j) == '0') {
            if (letters > 0) {
                // Row numbers do not start with zero, so "A0" gives the column A and stops before
                // the "0". The caller's boundary test then refuses it.
                i_ = g;
                return RefPart{RefPart::Type::column, 0, value - 1, false, absCol};
            }
            return std::nullopt;
        }
        int digits = 0;
        std::int64_t number = 0;
        while (j < n_ && isDigit(at(j))) {
            // Caps the digits before the limit check, which also keeps number far from overflow.
            if (digits == 7) return std::nullopt;
            number = number * 10 + (at(j) - '0');
            ++digits;
            ++j;
        }
        if (letters > 0) {
            if (digits == 0) {
                i_ = g;
                return RefPart{RefPart::Type::column, 0, value - 1, false, absCol};
            }
            if (number >= 1 && number <= Limits::maxRows) {
                i_ = j;
                return RefPart{RefPart::Type::cell, number - 1, value - 1, absRow, absCol};
            }
            return std::nullopt;
        }
        if (digits > 0 && number >= 1 && number <= Limits::maxRows) {
            i_ = j;
            // In "$5" the "$" was taken above as the column's mark; with no letters after it, it
            // belongs to the row.
            return RefPart{RefPart::Type::row, number - 1, 0, absCol || dollarRow, false};
        }
        return std::nullopt;
    }

    // The commonest operand, a cell of the formula's own sheet ("B2", "$A$1") that no ":" follows,
    // read without the general scan. It takes what the general path reads as such a cell and
    // nothing else; for all other texts (ranges, columns, rows, a leading zero, too many letters or
    // digits, names and calls that start like a cell) it gives nothing and leaves the position.
    std::optional<Expr> plainCell() {
        // Reads the first byte without a bounds test: the caller has already seen a letter or "$"
        // there. For "$B$12" the result is row 11 and column 1, both absolute. A change to what
        // scanRefPart or tryReference accepts as a single cell must be made here too.
        std::int64_t j = i_;
        const bool absCol = at(j) == '$';
        if (absCol) ++j;
        std::int64_t col = 0;
        const std::int64_t lettersBegin = j;
        while (j < n_ && isLetter(at(j))) {
            if (j - lettersBegin == 3) return std::nullopt;
            col = col * 26 + (upperAscii(at(j)) - 'A' + 1);
            ++j;
        }
        if (j == lettersBegin || col > Limits::maxCols) return std::nullopt;
        const bool absRow = j < n_ && at(j) == '$';
        if (absRow) ++j;
        // One test for two refusals: a missing row number and a leading zero.
        if (j >= n_ || at(j) < '1' || at(j) > '9') return std::nullopt;
        std::int64_t row = 0;
        const std::int64_t digitsBegin = j;
        while (j < n_ && isDigit(at(j))) {
            if (j - digitsBegin == 7) return std::nullopt;
            row = row * 10 + (at(j) - '0');
            ++j;
        }
        // With ":" behind it the cell may be the start of a range, which tryReference has to read
        // as a whole.
        if (row > Limits::maxRows || (j < n_ && at(j) == ':')) return std::nullopt;
        const std::int64_t start = i_;
        // atBoundary looks at i_, so the position is moved first and put back if the test fails.
        i_ = j;
        if (!atBoundary()) {
            i_ = start;
            return std::nullopt;
        }
        return Expr::cell(std::nullopt, CellAddr{row - 1, col - 1, absRow, absCol});
    }

    // Whether a reference may end at the position. The refused bytes would turn it into something
    // else: "Q1!" is a sheet, "LOG10(" a function, "T1[" a table, and "A1B" a longer name.
    bool atBoundary() const {
        if (i_ >= n_) return true;
        const unsigned char c = at(i_);
        if (isLetter(c) || isDigit(c) || c >= 0x80) return false;
        switch (c) {
            case '_':
            case '?':
            case '\\':
            case '!':
            case '$':
            case '(':
            case '[':
                return false;
            default:
                return true;
        }
    }

    // Reads a cell, or a range whose two ends are plain pieces joined by ":" without blanks. On
    // failure the position is restored, so callers can try another reading.
    std::optional<Expr> tryReference(const std::optional<std::string>& sheet) {
        const std::int64_t p = i_;
        const auto first = scanRefPart();
        if (!first) {
            i_ = p;
            return std::nullopt;
        }
        const std::int64_t q = i_;
        if (q < n_ && at(q) == ':') {
            ++i_;
            const auto second = scanRefPart();
            // Sheets named like cells ("Q1:Q4!A1", as some programs write them unquoted) make a 3-D
            // reference, never a range followed by a sheet name.
            if (second && !sheet && i_ < n_ && at(i_) == '!')
                fail("3-D references (Sheet1:Sheet3!A1) are not supported", q);
            if (second && atBoundary()) {
                using T = RefPart::Type;
                // The ends are put in ascending order, each keeping its own "$": "C:$A" becomes $A
                // to C. The rows span the whole sheet.
                if (first->type == T::column && second->type == T::column) {
                    const bool firstSmaller = first->col <= second->col;
                    const RefPart& lo = firstSmaller ? *first : *second;
                    const RefPart& hi = firstSmaller ? *second : *first;
                    return Expr::range(RangeExpr{sheet, CellAddr{0, lo.col, false, lo.absCol},
                                                 CellAddr{Limits::maxRows - 1, hi.col, false, hi.absCol},
                                                 RangeKind::columns});
                }
                // The same ordering for rows: "3:1" covers rows 0 to 2 counted from zero, across
                // all columns.
                if (first->type == T::row && second->type == T::row) {
                    const bool firstSmaller = first->row <= second->row;
                    const RefPart& lo = firstSmaller ? *first : *second;
                    const RefPart& hi = firstSmaller ? *second : *first;
                    return Expr::range(RangeExpr{sheet, CellAddr{lo.row, 0, lo.absRow, false},
                                                 CellAddr{hi.row, Limits::maxCols - 1, hi.absRow, false},
                                                 RangeKind::rows});
                }
                // Cell corners keep the order in which they were written, so B2:A1 starts at B2.
                // Code that uses the range cannot take the first corner for the smaller one.
                if (first->type == T::cell && second->type == T::cell) {
                    return Expr::range(
                        RangeExpr{sheet, CellAddr{first->row, first->col, first->absRow, first->absCol},
                                  CellAddr{second->row, second->col, second->absRow, second->absCol},
                                  RangeKind::cells});
                }
            }
            // Both ends did not fit together, as in A1:INDEX(…). The position returns to the ":",
            // and a first piece that is a cell stands alone; parsePostfix then handles the ":".
            i_ = q;
        }
        // A lone column or row is no reference: "A" goes back to be read as a name.
        if (first->type == RefPart::Type::cell && atBoundary()) {
            return Expr::cell(sheet, CellAddr{first->row, first->col, first->absRow, first->absCol});
        }
        i_ = p;
        return std::nullopt;
    }

    // Used to decide whether a quoted text with a colon is a pair of sheets. The length is counted
    // in code points, not bytes, so 31 accented letters still pass.
    static bool isPlausibleSheetName(std::string_view piece) {
        if (piece.empty()) return false;
        if (Platform::codePointCount(piece) > 31) return false;
        for (char c : piece) {
            switch (c) {
                case ':':
                case '\\':
                case '/':
                case '?':
                case '*':
                case '[':
                case ']':
                    return false;
                default:
                    break;
            }
        }
        return piece.front() != '\'' && piece.back() != '\'';
    }

    Expr parseQuotedSheetOperand() {
        ++i_;  // opening apostrophe
        std::string raw;
        for (;;) {
            std::int64_t j = i_;
            while (j < n_ && at(j) != '\'') ++j;
            if (j >= n_) fail("Unterminated sheet name", n_);
            raw.append(slice(i_, j));
            // Two apostrophes stand for one: 'It''s'!A1 refers to the sheet It's.
            if (has(j + 1) && at(j + 1) == '\'') {
                raw.push_back('\'');
                i_ = j + 2;
                continue;
            }
            i_ = j + 1;
            break;
        }
        std::string name = decodeText(raw);
        if (const auto colon = name.find(':'); colon != std::string::npos) {
            const std::string_view whole(name);
            const auto firstPiece = whole.substr(0, colon);
            const auto secondPiece = whole.substr(colon + 1);
            // Exactly one colon with a possible sheet name on both sides reads as
            // 'Sheet1:Sheet3'!A1. Other names with a colon go on as a single sheet name.
            if (secondPiece.find(':') == std::string_view::npos && isPlausibleSheetName(firstPiece) &&
                isPlausibleSheetName(secondPiece)) {
                fail("3-D references (Sheet1:Sheet3!A1) are not supported", i_);
            }
        }
        if (i_ < n_ && at(i_) == '!') {
            ++i_;
            return parseSheetQualified(std::move(name));
        }
        fail("Expected '!' after sheet name", i_);
    }

    // Expects the position just behind "!". Tries a reference, then a name, then an error literal.
    Expr parseSheetQualified(std::string sheet) {
        std::optional<std::string> prefix(std::move(sheet));
        // tryReference takes the sheet by const reference, so it is still whole for the name
        // below.
        if (auto r = tryReference(prefix)) return std::move(*r);
        const std::int64_t start = i_;
        while (i_ < n_ && isIdentByte(at(i_))) ++i_;
        if (i_ > start) return Expr::name(decodeText(slice(start, i_)), std::move(prefix));
        // For Sheet1!#REF! the tree holds just the error; the sheet name is dropped.
        if (i_ < n_ && at(i_) == '#') return parseErrorLiteral();
        fail("Invalid reference after sheet name", i_);
    }

    // Finds the closing bracket first and then splits what lies between. For T[[#Data],[a]:[b]]
    // the items receive "#DATA", colStart is a and colEnd is b.
    StructuredRef parseStructured(std::optional<std::string> table) {
        const std::int64_t open = i_;
        std::int64_t j = open;
        int counter = 0;
        std::int64_t close = -1;
        while (j < n_) {
            const unsigned char c = at(j);
            if (c == '\'') {
                // An apostrophe escapes the next byte, so a bracket behind it does not count. j
                // may step past the end here; close then stays -1 and the failure below follows.
                j += 2;
                continue;
            }
            if (c == '[') {
                ++counter;
            } else if (c == ']') {
                if (counter == 1) {
                    close = j;
                    break;
                }
                --counter;
            }
            ++j;
        }
        if (close < 0) fail("Unterminated structured reference", open);
        const std::string_view content = slice(open + 1, close);
        i_ = close + 1;
        StructuredRef ref(std::move(table));

        std::size_t k = 0;
        while (k < content.size() && content[k] == ' ') ++k;
        if (k < content.size() && content[k] == '@') {
            ref.thisRow = true;
            ++k;
        }
        const std::string_view rest = content.substr(k);
        // T[] and T[@] name no column; the latter just has thisRow set.
        if (rest.empty()) return ref;
        if (rest.front() == '[') {
            bool spanEnd = false;
            std::size_t b = 0;
            while (b < rest.size()) {
                const char c = rest[b];
                if (c == ':') {
                    // Marks the next bracketed specifier as the end of a column span; it is
                    // cleared once that specifier is read.
                    spanEnd = true;
                    ++b;
                } else if (c == '@') {
                    ref.thisRow = true;
                    ++b;
                } else if (c == '[') {
                    std::size_t e = b + 1;
                    bool found = false;
                    while (e < rest.size()) {
                        if (rest[e] == '\'') {
                            e += 2;
                            continue;
                        }
                        if (rest[e] == ']') {
                            found = true;
                            break;
                        }
                        ++e;
                    }
                    if (!found) fail("Invalid structured reference", i_);
                    addSpecifier(ref, rest.substr(b + 1, e - b - 1), spanEnd, true);
                    spanEnd = false;
                    b = e + 1;
                } else {
                    // Commas and blanks between specifiers carry no meaning of their own and are
                    // passed over.
                    ++b;
                }
            }
        } else {
            addSpecifier(ref, rest, false, false);
        }
        return ref;
    }

    // `raw` is the specifier as written, apostrophes included: only an unescaped "#" starts a special item,
    // so Table['#Shame] names the column #Shame. A column name in brackets of its own (Table[[the two ]])
    // keeps its blanks, which belong to it as they do to its header cell.
    static void addSpecifier(StructuredRef& ref, std::string_view raw, bool isEnd, bool bracketed) {
        const std::string_view trimmed = trimSpaces(raw);
        if (!trimmed.empty() && trimmed.front() == '#') {
            // Items are stored in upper case, so "#Headers" and "#headers" come out equal. "#This
            // Row" sets the same flag as "@" and is not listed as an item.
            std::string upper = upperText(decodeText(unescapeStructured(trimmed)));
            if (upper == "#THIS ROW") {
                ref.thisRow = true;
            } else {
                ref.items.push_back(std::move(upper));
            }
            return;
        }
        std::string spec = decodeText(unescapeStructured(bracketed ? raw : trimmed));
        if (!isEnd && !ref.colStart) {
            ref.colStart = std::move(spec);
        } else {
            ref.colEnd = std::move(spec);
        }
    }

    std::string_view s_;
    std::int64_t n_;
    // Offset of the next unread byte.
    std::int64_t i_ = 0;
    FormulaSyntax syn_;
    // Open levels of parseBinary and of prefix signs, the recursion that uses up the stack.
    std::int64_t depth_ = 0;
    // Function calls whose arguments are being read; parentheses do not count.
    std::int64_t callDepth_ = 0;
};

}  // namespace

Expr FormulaParser::parse(std::string_view text, const FormulaSyntax& syntax) {
    // A text that needs more stack is parsed on a deep-stack thread; a caller already on such a
    // thread goes straight on.
    if (needsLargeStack(text) && !DeepStack::isDeepStackThread()) {
        return runDeepResult([&] { return Parser(text, syntax).run(); });
    }
    return Parser(text, syntax).run();
}

std::string FormulaParser::canonicalFunctionName(std::string_view name) {
    std::string upper = upperText(name);
    if (upper.empty() || upper.front() != '_') return upper;  // every prefix starts with "_"
    std::string_view rest(upper);
    // The loop goes on after a match, so stacked prefixes fall in the listed order.
    // "_xlfn._xlws.sort" loses 12 bytes and becomes SORT.
    for (std::string_view prefix : {"_XLFN._XLWS.", "_XLFN.", "_XLWS.", "_XLL."}) {
        if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
    }
    // rest is a view into upper, so its size is read before the erase shifts the bytes.
    upper.erase(0, upper.size() - rest.size());
    return upper;
}

}  // namespace DiduzCore
