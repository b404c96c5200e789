/*
 * Turns zero-based, inclusive cell rectangles into A1 text and back, and cuts, tests and subtracts
 * them. The functions share no state; the list form of subtract feeds each piece through the
 * single form. They expect ordered corners, first row and column not after the last.
 */
#include "FeatureAudit/Support/RangeMath.hpp"

#include <algorithm>

namespace FeatureAudit::RangeMath {

using DiduzCore::RangeRef;

namespace {
constexpr std::int64_t lastRow = 1'048'575, lastCol = 16'383;
std::string col(std::int64_t c) { return DiduzCore::A1::columnName(c); }
std::string row(std::int64_t r) { return std::to_string(r + 1); }
}  // namespace

std::string absoluteA1(const RangeRef& r) {
    // A range that spans all rows and all columns must miss both short forms, so each test
    // excludes the other.
    const bool allRows = r.r0 == 0 && r.r1 == lastRow, allCols = r.c0 == 0 && r.c1 == lastCol;
    if (allRows && !allCols) return "$" + col(r.c0) + ":$" + col(r.c1);
    if (allCols && !allRows) return "$" + row(r.r0) + ":$" + row(r.r1);
    if (r.r0 == r.r1 && r.c0 == r.c1) return "$" + col(r.c0) + "$" + row(r.r0);
    return "$" + col(r.c0) + "$" + row(r.r0) + ":$" + col(r.c1) + "$" + row(r.r1);
}

RangeRef clipped(const RangeRef& r, const DiduzCore::Sheet& sheet) {
    const std::int64_t usedRow = sheet.cells().maxRow(), usedCol = sheet.cells().maxCol();
    RangeRef out = r;
    // The inner max keeps the range from turning inside out: with used row 9, rows 0 to 500 become
    // 0 to 9, while rows 20 to 500 become row 20 alone.
    out.r1 = std::min(std::max(usedRow, r.r0), r.r1);
    out.c1 = std::min(std::max(usedCol, r.c0), r.c1);
    return out;
}

std::string text(const std::vector<RangeRef>& ranges) {
    std::string out;
    for (const auto& r : ranges) {
        if (!out.empty()) out += ", ";
        out += r.a1();
    }
    return out;
}

std::optional<std::vector<RangeRef>> parseList(std::string_view text) {
    std::vector<RangeRef> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = text.find_first_of(",; ", i);
        const std::string_view piece = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        // Neighbouring separators give empty pieces, which are skipped: "A1; B2" has one between
        // the semicolon and the blank. A single bad piece rejects the whole list.
        if (!piece.empty()) {
            auto r = RangeRef::fromA1(piece);
            if (!r) return std::nullopt;
            out.push_back(*r);
        }
        if (end == std::string_view::npos) break;
        i = end + 1;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

bool intersects(const std::vector<RangeRef>& a, const std::vector<RangeRef>& b) {
    for (const auto& x : a)
        for (const auto& y : b)
            if (x.r1 >= y.r0 && y.r1 >= x.r0 && x.c1 >= y.c0 && y.c1 >= x.c0) return true;
    return false;
}

// Top and bottom bands take the full width, left and right only the rows of the cut, so no cell
// lands in two pieces. Taking rows 3-5, columns 1-2 out of rows 0-9, columns 0-4 leaves 15 + 20 +
// 3 + 6 = 44 of 50 cells.
std::vector<RangeRef> subtract(const RangeRef& a, const RangeRef& b) {
    const auto cut = a.intersection(b);
    if (!cut) return {a};
    std::vector<RangeRef> out;
    if (cut->r0 > a.r0) out.push_back(RangeRef{a.r0, a.c0, cut->r0 - 1, a.c1});
    if (cut->r1 < a.r1) out.push_back(RangeRef{cut->r1 + 1, a.c0, a.r1, a.c1});
    if (cut->c0 > a.c0) out.push_back(RangeRef{cut->r0, a.c0, cut->r1, cut->c0 - 1});
    if (cut->c1 < a.c1) out.push_back(RangeRef{cut->r0, cut->c1 + 1, cut->r1, a.c1});
    return out;
}

std::vector<RangeRef> subtract(const std::vector<RangeRef>& a, const std::vector<RangeRef>& b) {
    std::vector<RangeRef> work = a;
    for (const auto& y : b) {
        std::vector<RangeRef> next;
        for (const auto& x : work)
            for (const auto& piece : subtract(x, y)) next.push_back(piece);
        work = std::move(next);
    }
    return work;
}

}  // namespace FeatureAudit::RangeMath
