// Fill series: continuing numbers, dates, built-in lists and numbered texts, or repeating the source with
// formulas shifted; fill down and fill right.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/Clipboard.hpp"
#include "DiduzCore/Engine/Fill.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCore {

namespace {

using Generator = std::function<std::optional<Cell>(std::int64_t k)>;

// The built-in lists with their entries lower-cased, built once.
const std::vector<std::vector<std::string>>& loweredLists() {
    // The result keeps the order of FillLists::lists(), so list li and entry e here stand for the
    // same list and entry there; makeGenerator searches this copy and writes from the other.
    static const std::vector<std::vector<std::string>> lowered = [] {
        std::vector<std::vector<std::string>> out;
        for (const auto& list : FillLists::lists()) {
            std::vector<std::string> l;
            l.reserve(list.size());
            for (const std::string& entry : list) l.push_back(Platform::toLower(entry));
            out.push_back(std::move(l));
        }
        return out;
    }();
    return lowered;
}

// A number format that shows a date: not General, a year, day or month-name code, and no digit placeholder 0.
bool isDateLike(const std::string& code) {
    // Lower-casing first lets "YYYY" and "yyyy" match alike. "d mmm" and "dd/mm/yy" pass;
    // "yyyy-mm-dd ss.000" fails because of its 0, and so does a lone "d" or "m".
    const std::string lower = Platform::toLower(code);
    if (lower == "general") return false;
    const bool dateCode = lower.find("yy") != std::string::npos || lower.find("dd") != std::string::npos ||
                          lower.find("mmm") != std::string::npos;
    return dateCode && lower.find('0') == std::string::npos;
}

// An entry written in the letter case of a pattern text.
std::string matchCase(const std::string& entry, const std::string& pattern) {
    // Three outcomes: "MON" gives the entry in capitals, "Mon" gives a capital first letter with
    // the rest as the list spells it, "mon" gives lower case. The test against the lower-cased
    // text keeps a pattern without letters out of the first case.
    const std::string lower = Platform::toLower(pattern);
    if (Platform::toUpper(pattern) == pattern && lower != pattern) return Platform::toUpper(entry);
    if (lower != pattern) {
        // decodeUTF8 moves i past the first code point, so a first letter of several bytes is
        // upper-cased whole and not cut.
        std::size_t i = 0;
        Platform::decodeUTF8(entry, i);
        return Platform::toUpper(std::string_view(entry).substr(0, i)) + entry.substr(i);
    }
    return Platform::toLower(entry);
}

// A text split before its final digits: "Item 007" becomes prefix "Item ", number 7, width 3,
// while "Q1" has width 0.
struct TrailingNumber {
    std::string prefix;
    std::int64_t number = 0;
    std::int64_t width = 0;  // the digit run's length when it begins with 0, else 0
};

std::optional<TrailingNumber> trailingNumber(std::string_view text) {
    std::size_t start = text.size();
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
    const std::size_t run = text.size() - start;
    // A text without final digits, one made up of digits alone, or one with more than nine of them
    // is no numbered text. Nine digits keep the number below 1,000,000,000, which leaves room for
    // the differences and products built from it later.
    if (run == 0 || start == 0 || run > 9) return std::nullopt;
    TrailingNumber t;
    const char* b = text.data() + start;
    auto [ptr, ec] = std::from_chars(b, text.data() + text.size(), t.number);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    t.prefix = std::string(text.substr(0, start));
    t.width = text[start] == '0' ? static_cast<std::int64_t>(run) : 0;
    return t;
}

// Turns a fill step into a position counted from the first source cell. Steps of 1 and up lie
// after the source, negative ones before it: with n = 3, k = 1 gives 3 and k = -1 gives -1. The
// step 0 is not used by fill.
std::int64_t positionOf(std::int64_t k, std::int64_t n) {
    return k >= 1 ? n + k - 1 : k;
}
// The source index under a position, for positions before the source too. C++ % keeps the sign of
// the dividend, hence the second step: p = -1 with n = 3 gives -1, then 2. n must be above 0.
std::int64_t indexOf(std::int64_t p, std::int64_t n) {
    return ((p % n) + n) % n;
}

// The copy rule: the source cell under each position, formulas shifted to the new row (column).
Generator repeating(std::vector<std::optional<Cell>> src, std::string sheetName, bool vertical) {
    return [src = std::move(src), sheetName = std::move(sheetName),
            vertical](std::int64_t k) -> std::optional<Cell> {
        const auto n = static_cast<std::int64_t>(src.size());
        const std::int64_t p = positionOf(k, n);
        const std::int64_t i = indexOf(p, n);
        const std::optional<Cell>& c = src[static_cast<std::size_t>(i)];
        // An empty source cell passes its emptiness on to the target cell.
        if (!c) return std::nullopt;
        if (!c->formula) return Cell(c->value, nullptr, c->style);
        // The distance from the source cell to the target, a multiple of n. With n = 2, k = 3
        // gives p = 4, i = 0 and a shift of 4; k = -1 gives p = -1, i = 1 and a shift of -2.
        const std::int64_t d = p - i;
        const RefTransform t = vertical ? RefTransform::shift(d, 0) : RefTransform::shift(0, d);
        return Cell(Value(), makeFormula(t.apply(c->formula->expr(), sheetName)), c->style);
    };
}

// Picks the rule for one line of source cells, trying numbers, then built-in lists, then numbered
// texts, and falling back to the copy rule. The returned function holds copies of what it needs,
// so it stays valid after src is gone or the sheet has changed.
Generator makeGenerator(const std::vector<std::optional<Cell>>& src, const Workbook& wb,
                        const std::string& sheetName, bool vertical) {
    const auto n = static_cast<std::int64_t>(src.size());
    // One empty cell, blank value or formula makes the whole line a copy. all_of is true for an
    // empty line, so n == 0 is tested as well, before src[0] is read below.
    const bool plain = std::all_of(src.begin(), src.end(), [](const std::optional<Cell>& c) {
        return c && !c->formula && !c->value.isBlank();
    });
    if (!plain || n == 0) return repeating(src, sheetName, vertical);

    std::vector<std::int32_t> styles;
    for (const auto& c : src) styles.push_back(c->style);
    // Styles repeat with the source even where values continue: with two source cells, position 3
    // takes the style of the second.
    auto styleAt = [styles, n](std::int64_t p) { return styles[static_cast<std::size_t>(indexOf(p, n))]; };

    const bool numbers =
        std::all_of(src.begin(), src.end(), [](const auto& c) { return c->value.isNumber(); });
    if (numbers) {
        std::vector<double> y;
        for (const auto& c : src) y.push_back(c->value.asNumber());
        if (n == 1) {
            // A single number gives no step, so it is repeated unless its format shows a date; a
            // date advances by one day.
            if (!isDateLike(wb.styles[src[0]->style].numberFormat))
                return repeating(src, sheetName, vertical);
            const double start = y[0];
            // With one source cell the position equals k in both directions, so 45000 is followed
            // by 45001 and preceded by 44999.
            return [start, styleAt](std::int64_t k) -> std::optional<Cell> {
                return Cell(Value::num(start + static_cast<double>(k)), nullptr, styleAt(positionOf(k, 1)));
            };
        }
        const double first = y[0];
        const double diff = y[1] - y[0];
        bool exact = true;
        // Equal steps are judged with a tolerance relative to the earlier value, and at least
        // 1e-9. The differences of 0.1, 0.2, 0.3 are not identical in binary, yet they count as
        // one step. Two numbers pass by comparison with their own difference.
        for (std::int64_t j = 0; j + 1 < n && exact; ++j) {
            const double d = y[static_cast<std::size_t>(j + 1)] - y[static_cast<std::size_t>(j)];
            const double earlier = std::fabs(y[static_cast<std::size_t>(j)]);
            const double tolerance = earlier >= 1 ? 1e-9 * earlier : 1e-9;
            exact = std::fabs(d - diff) < tolerance;
        }
        double intercept = first;
        double slope = diff;
        // Uneven steps are continued on the least-squares line over positions 0 to n - 1. For 1,
        // 2, 4: m = 1, sxy = 3 and sxx = 2 give slope 1.5 and intercept 0.8333, so the next value
        // is 5.3333. At least three numbers reach this branch, so sxx is not 0.
        if (!exact) {
            const double m = static_cast<double>(n - 1) / 2;
            double mean = 0;
            for (double v : y) mean += v;
            mean /= static_cast<double>(n);
            double sxy = 0;
            double sxx = 0;
            for (std::int64_t j = 0; j < n; ++j) {
                const double dx = static_cast<double>(j) - m;
                sxy += dx * (y[static_cast<std::size_t>(j)] - mean);
                sxx += dx * dx;
            }
            slope = sxy / sxx;
            intercept = mean - m * slope;
        }
        return [intercept, slope, styleAt, n](std::int64_t k) -> std::optional<Cell> {
            const std::int64_t p = positionOf(k, n);
            // The value is computed from the position, not from the previous cell, so rounding
            // errors do not add up along a long fill.
            return Cell(Value::num(intercept + static_cast<double>(p) * slope), nullptr, styleAt(p));
        };
    }

    const bool texts = std::all_of(src.begin(), src.end(), [](const auto& c) { return c->value.isText(); });
    if (!texts) return repeating(src, sheetName, vertical);

    std::vector<std::string> t;
    for (const auto& c : src) t.emplace_back(c->value.textView());

    // Built-in lists, in order.
    const auto& lists = FillLists::lists();
    const auto& lowered = loweredLists();
    // The first list that holds the texts at a constant step wins, so the order of the lists
    // matters when an entry occurs in several.
    for (std::size_t li = 0; li < lists.size(); ++li) {
        const auto len = static_cast<std::int64_t>(lists[li].size());
        std::vector<std::int64_t> idx;
        for (const std::string& s : t) {
            const std::string l = Platform::toLower(s);
            auto it = std::find(lowered[li].begin(), lowered[li].end(), l);
            // Stopping early leaves idx shorter than n, which the size test below takes as no
            // match.
            if (it == lowered[li].end()) break;
            idx.push_back(it - lowered[li].begin());
        }
        if (static_cast<std::int64_t>(idx.size()) != n) continue;
        std::int64_t step = 1;
        if (n >= 2) {
            // Steps are taken modulo the list length so that wrapping keeps one step. In a list of
            // 7, entries 6 and 0 give step 1, and entries 2 and 1 give step 6, which amounts to
            // going back by one. A step of 0 is no series in this list.
            step = (idx[1] - idx[0] + len) % len;
            if (step == 0) continue;
            bool same = true;
            for (std::int64_t j = 1; j + 1 < n && same; ++j)
                same =
                    (idx[static_cast<std::size_t>(j + 1)] - idx[static_cast<std::size_t>(j)] + len) % len ==
                    step;
            if (!same) continue;
        }
        const std::vector<std::string>& entries = lists[li];
        return [entries, pattern = t[0], start = idx[0], step, len, styleAt,
                n](std::int64_t k) -> std::optional<Cell> {
            const std::int64_t p = positionOf(k, n);
            // The product is negative for positions before the source; indexOf brings it back into
            // the list. From entry 0 with step 1 in a list of 7, position -1 gives entry 6. The
            // letter case comes from the first source text.
            const std::int64_t at = indexOf(start + (step * p) % len, len);
            return Cell(Value::text(matchCase(entries[static_cast<std::size_t>(at)], pattern)), nullptr,
                        styleAt(p));
        };
    }

    // Texts ending in a number.
    std::vector<TrailingNumber> parts;
    for (const std::string& s : t) {
        auto tn = trailingNumber(s);
        // Prefixes are compared exactly, case and spaces included: "Item 1" followed by "item 2"
        // is copied, not continued.
        if (!tn || (!parts.empty() && tn->prefix != parts[0].prefix))
            return repeating(src, sheetName, vertical);
        parts.push_back(std::move(*tn));
    }
    std::int64_t step = 1;
    // The differences must be equal, with no fitted line as for numbers: "Q1", "Q3" continues with
    // "Q5", but "Q1", "Q2", "Q4" is repeated.
    if (n >= 2) {
        step = parts[1].number - parts[0].number;
        for (std::int64_t j = 1; j + 1 < n; ++j)
            if (parts[static_cast<std::size_t>(j + 1)].number - parts[static_cast<std::size_t>(j)].number !=
                step)
                return repeating(src, sheetName, vertical);
    }
    return [prefix = parts[0].prefix, start = parts[0].number, width = parts[0].width, step, styleAt,
            n](std::int64_t k) -> std::optional<Cell> {
        const std::int64_t p = positionOf(k, n);
        // Numbers stop at 0, since a minus sign would read as part of the text: filling upwards
        // from "Item 2" gives "Item 1", "Item 0", "Item 0".
        const std::int64_t number = std::max<std::int64_t>(start + step * p, 0);
        // The width of the first source number is a minimum: "A08", "A09" continues with "A10",
        // and "A99" grows to "A100".
        std::string digits = std::to_string(number);
        if (static_cast<std::int64_t>(digits.size()) < width)
            digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
        return Cell(Value::text(prefix + digits), nullptr, styleAt(p));
    };
}

bool onGrid(const RangeRef& r) {
    return r.r0 >= 0 && r.c0 >= 0 && r.r1 < Limits::maxRows && r.c1 < Limits::maxCols;
}

}  // namespace

// Extends source over into, which must contain it and be larger along one axis. A wrong sheet
// index throws; unsuitable ranges return without opening a transaction.
void CalcEngine::fill(std::int64_t sheet, const RangeRef& source, const RangeRef& into) {
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(workbook_->sheets.size()))
        throw std::out_of_range("sheet index " + std::to_string(sheet) + " is outside the workbook");
    if (!onGrid(source) || !onGrid(into) || !into.contains(source) || into == source) return;
    // More rows means a vertical fill, and then the columns must agree; otherwise the rows must. A
    // target that grows both ways is therefore refused.
    const bool vertical = source.rows() < into.rows();
    if (vertical ? (into.c0 != source.c0 || into.c1 != source.c1)
                 : (into.r0 != source.r0 || into.r1 != source.r1))
        return;

    transaction("Fill", [&] {
        const Sheet& sh = *workbook_->sheets[static_cast<std::size_t>(sheet)];
        const std::string sheetName = sh.name();
        const std::int64_t lines0 = vertical ? source.c0 : source.r0;
        const std::int64_t lines1 = vertical ? source.c1 : source.r1;
        // A line is a column in a vertical fill and a row otherwise. Lines are independent: one
        // may continue a series while its neighbour is copied.
        for (std::int64_t line = lines0; line <= lines1; ++line) {
            std::vector<std::optional<Cell>> src;
            const std::int64_t a = vertical ? source.r0 : source.c0;
            const std::int64_t b = vertical ? source.r1 : source.c1;
            // Each source cell with its effective style: a date in a column formatted as dates is a date
            // series, and the filled cells carry the format along as a copy does.
            for (std::int64_t at = a; at <= b; ++at) {
                const std::int64_t r = vertical ? at : line, c = vertical ? line : at;
                std::optional<Cell> cell = sh.cell(r, c);
                if (cell) cell->style = sh.styleID(r, c);
                src.push_back(std::move(cell));
            }
            // The generator is built after the line's source cells have been read and before its
            // first write.
            const Generator gen = makeGenerator(src, *workbook_, sheetName, vertical);

            auto write = [&](std::int64_t at, std::int64_t k) {
                if (vertical) {
                    writeCell(sheet, at, line, gen(k));
                } else {
                    writeCell(sheet, line, at, gen(k));
                }
            };
            const std::int64_t intoLast = vertical ? into.r1 : into.c1;
            const std::int64_t intoFirst = vertical ? into.r0 : into.c0;
            // With the source in rows 5 to 6 and into covering 3 to 9, this writes rows 7 to 9
            // with k = 1 to 3, and the next loop writes rows 3 and 4 with k = -2 and -1. The
            // source cells are not rewritten.
            for (std::int64_t k = 1; k <= intoLast - b; ++k) write(b + k, k);
            for (std::int64_t at = intoFirst; at < a; ++at) write(at, at - a);
        }
    });
}

// Works through copy and pasteCells instead of a generator, so numbers and dates are not continued
// as a series. A range of one row has nothing below its source and is left alone.
void CalcEngine::fillDown(std::int64_t sheet, const RangeRef& range) {
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(workbook_->sheets.size()))
        throw std::out_of_range("sheet index " + std::to_string(sheet) + " is outside the workbook");
    if (range.rows() <= 1) return;
    transaction("Fill Down", [&] {
        const CellClip clip = copy(sheet, RangeRef(range.r0, range.c0, range.r0, range.c1));
        // The target begins one row below the copied row, so the source is not pasted over itself.
        pasteCells(clip, sheet, RangeRef(range.r0 + 1, range.c0, range.r1, range.c1), PasteMode::all, false,
                   false);
    });
}

// The counterpart of fillDown along the columns: the first column is copied, and the target begins
// one column to its right.
void CalcEngine::fillRight(std::int64_t sheet, const RangeRef& range) {
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(workbook_->sheets.size()))
        throw std::out_of_range("sheet index " + std::to_string(sheet) + " is outside the workbook");
    if (range.cols() <= 1) return;
    transaction("Fill Right", [&] {
        const CellClip clip = copy(sheet, RangeRef(range.r0, range.c0, range.r1, range.c0));
        pasteCells(clip, sheet, RangeRef(range.r0, range.c0 + 1, range.r1, range.c1), PasteMode::all, false,
                   false);
    });
}

}  // namespace DiduzCore
