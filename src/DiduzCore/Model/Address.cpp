/*
 * Converts cells and rectangles between numeric coordinates and A1 text, and supplies their
 * hashing, rectangle arithmetic and JSON form. Coordinates are zero-based in memory and one-based
 * in text, so parsers subtract 1 at the end and writers add 1. Cell text is read by A1::parseCell,
 * which stops after the row digits; the callers here reject leftover text themselves. Parsing
 * reports bad input with an empty optional. The JSON overloads forward to shared templates, so
 * both nlohmann object types get the same fields.
 */
#include "DiduzCore/Model/Address.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Hash.hpp"
#include "Platform/Json.hpp"

namespace DiduzCore {

// ---------------------------------------------------------------------------------------------
// A1
// ---------------------------------------------------------------------------------------------
namespace A1 {

// Writes the column in a base 26 without a zero digit (A is 1, Z is 26); a negative column gives
// an empty string.
std::string columnName(std::int64_t col) {
    if (col < 0) return {};
    std::string out;
    // col + 1 cannot overflow meaningfully for the grid; guard the extreme anyway.
    std::uint64_t n = static_cast<std::uint64_t>(col) + 1;
    while (n > 0) {
        // Subtracting 1 first maps the digits 1 to 26 onto 0 to 25. For col 27, n is 28: 27 % 26
        // gives 'B', 27 / 26 leaves 1, which gives 'A'; reversed, this is "AB".
        n -= 1;
        out.push_back(static_cast<char>('A' + n % 26));
        n /= 26;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

namespace {
inline bool isLetter(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}
// Requires a character accepted by isLetter; gives 1 for A up to 26 for Z in either case.
inline int letterValue(char ch) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return ch - 'A' + 1;
}
}  // namespace

// Inverse of columnName for columns within the limit: "AB" is 1 * 26 + 2 = 28, so index 27. The
// three-letter cap keeps the value at 18278 or less before the limit is tested.
std::optional<std::int64_t> columnIndex(std::string_view letters) {
    if (letters.empty() || letters.size() > 3) return std::nullopt;
    std::int64_t value = 0;
    for (char ch : letters) {
        if (!isLetter(ch)) return std::nullopt;
        value = value * 26 + letterValue(ch);
    }
    if (value > Limits::maxCols) return std::nullopt;
    return value - 1;
}

// Parses a cell at the start of `text` and leaves what follows in `rest`. "$B12:C3" gives column
// 1, row 11, absCol set and rest ":C3".
std::optional<ParsedCell> parseCell(std::string_view text) {
    if (text.empty()) return std::nullopt;
    ParsedCell out;
    std::size_t i = 0;
    if (text[i] == '$') {
        out.absCol = true;
        ++i;
        if (i == text.size()) return std::nullopt;
    }
    std::int64_t colValue = 0;
    int letters = 0;
    while (i < text.size() && isLetter(text[i])) {
        // A fourth letter fails the whole parse instead of ending the column part.
        if (letters == 3) return std::nullopt;
        colValue = colValue * 26 + letterValue(text[i]);
        ++letters;
        ++i;
    }
    // Letters alone, such as "AB", are not a cell; this also keeps the read of text[i] below in
    // bounds.
    if (i == text.size()) return std::nullopt;
    if (letters == 0) return std::nullopt;
    if (colValue > Limits::maxCols) return std::nullopt;
    if (text[i] == '$') {
        out.absRow = true;
        ++i;
    }
    // The first digit must be 1 to 9, so "A0" and "A01" are refused, as is text that ends after
    // the second '$'.
    if (i == text.size() || text[i] < '1' || text[i] > '9') return std::nullopt;
    std::int64_t rowValue = 0;
    int digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Stops at an eighth digit, so rowValue stays below ten million.
        if (digits == 7) return std::nullopt;
        rowValue = rowValue * 10 + (text[i] - '0');
        ++digits;
        ++i;
    }
    if (rowValue < 1 || rowValue > Limits::maxRows) return std::nullopt;
    out.row = rowValue - 1;
    out.col = colValue - 1;
    out.rest = text.substr(i);
    return out;
}

}  // namespace A1

// ---------------------------------------------------------------------------------------------
// CellRef
// ---------------------------------------------------------------------------------------------
std::optional<CellRef> CellRef::fromA1(std::string_view text) {
    auto parsed = A1::parseCell(text);
    // Leftover text such as ":B2" makes the whole input invalid. The '$' flags are dropped: "$A$1"
    // and "A1" give the same cell.
    if (!parsed || !parsed->rest.empty()) return std::nullopt;
    return CellRef(parsed->row, parsed->col);
}

std::string CellRef::a1() const {
    std::string out = A1::columnName(col);
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, row + 1);
    // to_chars writes no terminating zero, so the end pointer marks the length.
    out.append(buf, res.ptr);
    return out;
}

std::size_t CellRef::hash() const {
    std::size_t h = Platform::hashMix(0, row);
    return Platform::hashMix(h, col);
}

// ---------------------------------------------------------------------------------------------
// RangeRef
// ---------------------------------------------------------------------------------------------
std::optional<RangeRef> RangeRef::intersection(const RangeRef& o) const {
    // Without overlap the corners below would come out reversed: rows 0 to 2 and 5 to 7 would give
    // start 5 and end 2.
    if (!intersects(o)) return std::nullopt;
    return RangeRef(std::max(r0, o.r0), std::max(c0, o.c0), std::min(r1, o.r1), std::min(c1, o.c1));
}

// The bounding rectangle, which may cover cells in neither operand: A1 and C3 give A1:C3.
RangeRef RangeRef::unionWith(const RangeRef& o) const {
    return RangeRef(std::min(r0, o.r0), std::min(c0, o.c0), std::max(r1, o.r1), std::max(c1, o.c1));
}

RangeRef RangeRef::offset(std::int64_t dr, std::int64_t dc) const {
    return RangeRef(r0 + dr, c0 + dc, r1 + dr, c1 + dc);
}

std::string RangeRef::a1() const {
    const bool wholeCols = isWholeColumns();
    const bool wholeRows = isWholeRows();
    // Whole columns print as "B:D" and whole rows as "3:5". A range that is both falls through to
    // the corner form.
    if (wholeCols && !wholeRows) return A1::columnName(c0) + ":" + A1::columnName(c1);
    if (wholeRows && !wholeCols) {
        char buf[48];
        // The first number is held to 20 characters, enough for a 64-bit value, which leaves room
        // for the colon and the second number.
        auto res = std::to_chars(buf, buf + 20, r0 + 1);
        *res.ptr++ = ':';
        res = std::to_chars(res.ptr, buf + sizeof buf, r1 + 1);
        return std::string(buf, res.ptr);
    }
    if (isSingleCell()) return topLeft().a1();
    return topLeft().a1() + ":" + bottomRight().a1();
}

namespace {
std::optional<std::int64_t> parseRowNumber(std::string_view piece) {
    if (piece.empty()) return std::nullopt;
    std::string_view digits = piece;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
        // from_chars accepts a minus itself, so without this test "--5" would be negated twice and
        // read as 5.
        if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Overflow and trailing characters both fail, so "5x" is not a row.
    if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return std::nullopt;
    if (negative) value = -value;
    // "+5" passes as 5, while "-5" is refused here.
    if (value < 1 || value > Limits::maxRows) return std::nullopt;
    return value;
}
}  // namespace

// Accepts a cell, two cells, two columns or two rows; each '$' is removed first, wherever it
// stands.
std::optional<RangeRef> RangeRef::fromA1(std::string_view text) {
    std::string cleaned;
    cleaned.reserve(text.size());
    for (char ch : text)
        if (ch != '$') cleaned.push_back(ch);
    // The pieces are views into `cleaned`, which must stay unchanged while they are in use.
    std::vector<std::string_view> pieces;
    std::string_view rest = cleaned;
    while (true) {
        auto colon = rest.find(':');
        if (colon == std::string_view::npos) {
            pieces.push_back(rest);
            break;
        }
        pieces.push_back(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
        if (pieces.size() > 2) return std::nullopt;
    }
    auto cellOf = [](std::string_view piece) -> std::optional<CellRef> {
        auto parsed = A1::parseCell(piece);
        if (!parsed || !parsed->rest.empty()) return std::nullopt;
        return CellRef(parsed->row, parsed->col);
    };
    if (pieces.size() == 1) {
        auto cell = cellOf(pieces[0]);
        if (!cell) return std::nullopt;
        return RangeRef(*cell);
    }
    // Three pieces can still arrive here, because the check in the loop runs only after a colon
    // was found: "A1:B2:C3" ends here.
    if (pieces.size() != 2) return std::nullopt;
    auto a = cellOf(pieces[0]);
    auto b = cellOf(pieces[1]);
    if (a && b) return RangeRef(*a, *b);
    // Both pieces must have the same form, so "A1:B" matches none of the three.
    auto ca = A1::columnIndex(pieces[0]);
    auto cb = A1::columnIndex(pieces[1]);
    // Either order is accepted: "D:B" covers columns 1 to 3 over all rows.
    if (ca && cb) return RangeRef(0, std::min(*ca, *cb), Limits::maxRows - 1, std::max(*ca, *cb));
    auto ra = parseRowNumber(pieces[0]);
    auto rb = parseRowNumber(pieces[1]);
    // The numbers are still one-based here: "5:3" becomes rows 2 to 4.
    if (ra && rb) return RangeRef(std::min(*ra, *rb) - 1, 0, std::max(*ra, *rb) - 1, Limits::maxCols - 1);
    return std::nullopt;
}

std::size_t RangeRef::hash() const {
    std::size_t h = Platform::hashMix(0, r0);
    h = Platform::hashMix(h, c0);
    h = Platform::hashMix(h, r1);
    return Platform::hashMix(h, c1);
}

std::size_t AreaRef::hash() const {
    std::size_t h = Platform::hashMix(0, sheet);
    h = Platform::hashMix(h, range.r0);
    h = Platform::hashMix(h, range.c0);
    h = Platform::hashMix(h, range.r1);
    return Platform::hashMix(h, range.c1);
}

// ---------------------------------------------------------------------------------------------
// JSON
// ---------------------------------------------------------------------------------------------
namespace {
template <class J>
void cellToJson(J& j, const CellRef& c) {
    // Replaces whatever `j` held. The order of the assignments is the key order in an
    // ordered_json, while plain json sorts its keys.
    j = J::object();
    j["row"] = c.row;
    j["col"] = c.col;
}
template <class J>
void cellFromJson(const J& j, CellRef& c) {
    namespace PJ = Platform::Json;
    // Filled apart and assigned last, so a read that throws leaves `c` as it was.
    CellRef out;
    out.row = PJ::getInteger(PJ::member(j, "row"));
    out.col = PJ::getInteger(PJ::member(j, "col"));
    c = out;
}
template <class J>
void rangeToJson(J& j, const RangeRef& r) {
    j = J::object();
    j["r0"] = r.r0;
    j["c0"] = r.c0;
    j["r1"] = r.r1;
    j["c1"] = r.c1;
}
template <class J>
void rangeFromJson(const J& j, RangeRef& r) {
    namespace PJ = Platform::Json;
    const std::int64_t r0 = PJ::getInteger(PJ::member(j, "r0"));
    const std::int64_t c0 = PJ::getInteger(PJ::member(j, "c0"));
    const std::int64_t r1 = PJ::getInteger(PJ::member(j, "r1"));
    const std::int64_t c1 = PJ::getInteger(PJ::member(j, "c1"));
    // Assigned only after all four reads. The corners go to RangeRef::raw in the order read, not
    // through the constructor the parser uses.
    r = RangeRef::raw(r0, c0, r1, c1);
}
}  // namespace

// nlohmann finds these overloads by argument-dependent lookup, so name, signature and namespace
// must stay as they are.
void to_json(nlohmann::json& j, const CellRef& c) {
    cellToJson(j, c);
}
void from_json(const nlohmann::json& j, CellRef& c) {
    cellFromJson(j, c);
}
void to_json(nlohmann::ordered_json& j, const CellRef& c) {
    cellToJson(j, c);
}
void from_json(const nlohmann::ordered_json& j, CellRef& c) {
    cellFromJson(j, c);
}
void to_json(nlohmann::json& j, const RangeRef& r) {
    rangeToJson(j, r);
}
void from_json(const nlohmann::json& j, RangeRef& r) {
    rangeFromJson(j, r);
}
void to_json(nlohmann::ordered_json& j, const RangeRef& r) {
    rangeToJson(j, r);
}
void from_json(const nlohmann::ordered_json& j, RangeRef& r) {
    rangeFromJson(j, r);
}

}  // namespace DiduzCore
