// Row filtering and distinct values: the filter criteria evaluated against a sheet's cells.

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "Audit/Detail/Caseless.hpp"
#include "Audit/Detail/IndexTable.hpp"
#include "Audit/Tables/TableOps.hpp"
#include "DiduzCore/Model/ColumnScan.hpp"
#include "DiduzCore/Model/DateSerial.hpp"
#include "Platform/Text/Unicode.hpp"

namespace Audit::TableOps {

using DiduzCore::RangeRef;
using DiduzCore::Value;
using DiduzCore::Sheet;

namespace {

// Decides which rows an autofilter hides and lists the distinct values of a column. filteredRows
// turns the usable column filters into Prepared entries, doing the lower-casing and the top
// threshold once, and then asks passes about each row. The returned set holds the rows to hide,
// not those to keep, and the sheet itself is only read. distinctValues groups cells by lower-cased
// shown text, the same form in which the Values criterion is compared, so the two must change
// together.
bool isEmptyCell(const Value& v) { return v.isBlank() || (v.isText() && v.textView().empty()); }

std::string shown(const Value& v) { return v.scalar().description(); }

// One filter in use, prepared once per call.
struct Prepared {
    // Points into the caller's filter vector, so a Prepared must not outlive the filteredRows call
    // that made it.
    const ColumnFilter* filter;
    std::int64_t sheetColumn;
    std::unordered_set<std::string> lowered;  // values
    std::optional<double> threshold;          // top
};

// Sorts the numbers of one column and returns the value of the last one still inside the top or
// bottom group. Passing is decided by value, so ties can let more rows through than the count:
// with 10, 20, 20, 30 and a top count of 2, k is 2, the threshold is numbers[2] = 20, and three
// rows pass.
std::optional<double> topThreshold(const Sheet& sheet, const RangeRef& range, std::int64_t col,
                                   const FilterCriterion::Top& top) {
    std::vector<double> numbers;
    sheet.cells().forEach(RangeRef(range.r0, col, range.r1, col), [&](std::int64_t, std::int64_t, const auto& cell) {
        const Value& v = cell.computed();
        if (v.isNumber()) numbers.push_back(v.asNumber());
    });
    std::sort(numbers.begin(), numbers.end());
    const auto n = static_cast<std::int64_t>(numbers.size());
    std::int64_t k = top.count;
    if (top.percent) {
        // The share is rounded down but is at least one item: 10 percent of 25 numbers gives 2,
        // and 10 percent of 5 gives 0, raised to 1.
        const double want = std::trunc(static_cast<double>(top.count) * static_cast<double>(n) / 100);
        k = !(want < 9.2e18) ? n : static_cast<std::int64_t>(want);  // beyond the integer range counts as n
        if (k < 1) k = 1;
    }
    k = std::min(k, n);
    // The count is tested as well as k because the percent branch raises k to 1 even for a count
    // of 0. Without a threshold, passes rejects each row.
    if (k < 1 || top.count < 1) return std::nullopt;
    return top.bottom ? numbers[static_cast<std::size_t>(k - 1)] : numbers[static_cast<std::size_t>(n - k)];
}

bool inPeriod(const DiduzCore::DateSerial::CivilDate& d, const DatePeriod& p) {
    if (const auto* y = std::get_if<DatePeriod::Year>(&p.period)) return d.year == y->year;
    if (const auto* m = std::get_if<DatePeriod::Month>(&p.period)) return d.year == m->year && d.month == m->month;
    const auto& day = std::get<DatePeriod::Day>(p.period);
    return d.year == day.year && d.month == day.month && d.day == day.day;
}

bool passes(const Prepared& p, const Value& v, bool date1904) {
    const FilterCriterion::Payload& c = p.filter->criterion.payload;
    if (const auto* x = std::get_if<FilterCriterion::Values>(&c)) {
        // Empty cells are settled here, before the text lookup, so includeBlanks alone decides
        // about them.
        if (isEmptyCell(v)) return x->includeBlanks;
        return p.lowered.contains(Platform::toLower(shown(v)));
    }
    if (const auto* x = std::get_if<FilterCriterion::Condition>(&c)) return x->condition.matches(v);
    if (const auto* x = std::get_if<FilterCriterion::Conditions>(&c)) {
        return x->matchAll ? (x->first.matches(v) && x->second.matches(v)) : (x->first.matches(v) || x->second.matches(v));
    }
    if (const auto* x = std::get_if<FilterCriterion::Search>(&c)) {
        // An empty search text restricts nothing, so empty cells pass too.
        if (x->text.empty()) return true;
        return Detail::caselessKey(shown(v)).find(Detail::caselessKey(x->text)) != std::string::npos;
    }
    if (const auto* x = std::get_if<FilterCriterion::Top>(&c)) {
        if (!v.isNumber() || !p.threshold) return false;
        return x->bottom ? v.asNumber() <= *p.threshold : v.asNumber() >= *p.threshold;
    }
    if (const auto* x = std::get_if<FilterCriterion::Dates>(&c)) {
        // Dates are recognised only as serial numbers; a text that looks like a date fails. An
        // empty period list also fails each cell, since any_of finds nothing.
        if (!v.isNumber()) return false;
        const auto d = DiduzCore::DateSerial::components(v.asNumber(), date1904);
        return std::any_of(x->periods.begin(), x->periods.end(), [&](const DatePeriod& q) { return inPeriod(d, q); });
    }
    if (std::holds_alternative<FilterCriterion::Blanks>(c)) return isEmptyCell(v);
    return !isEmptyCell(v);
}

// Sort order of the kinds in the distinct list: numbers, texts, booleans, errors, then the rest.
int kindRank(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::number: return 0;
        case Value::Kind::text: return 1;
        case Value::Kind::boolean: return 2;
        case Value::Kind::error: return 3;
        default: return 4;
    }
}

}  // namespace

DiduzCore::IndexSet filteredRows(const Sheet& sheet, const RangeRef& dataRange, const std::vector<ColumnFilter>& filters,
                                 bool date1904) {
    DiduzCore::IndexSet hidden;
    const std::int64_t width = dataRange.c1 - dataRange.c0 + 1;
    std::vector<Prepared> inUse;
    for (const ColumnFilter& f : filters) {
        // A filter whose offset lies outside the range is ignored rather than hiding rows.
        if (f.column < 0 || f.column >= width) continue;
        Prepared p{&f, dataRange.c0 + f.column, {}, std::nullopt};
        if (const auto* x = std::get_if<FilterCriterion::Values>(&f.criterion.payload)) {
            for (const std::string& t : x->texts) p.lowered.insert(Platform::toLower(t));
        }
        if (const auto* x = std::get_if<FilterCriterion::Top>(&f.criterion.payload)) {
            // The threshold counts the whole data range, including rows that another filter hides,
            // so the order of the filters does not change the result.
            p.threshold = topThreshold(sheet, dataRange, p.sheetColumn, *x);
        }
        inUse.push_back(std::move(p));
    }
    if (inUse.empty()) return hidden;
    for (std::int64_t r = dataRange.r0; r <= dataRange.r1; ++r) {
        for (const Prepared& p : inUse) {
            if (!passes(p, sheet.value(r, p.sheetColumn), date1904)) {
                hidden.insert(r);
                // Filters combine with AND, so the first failure settles the row.
                break;
            }
        }
    }
    return hidden;
}

DiduzCore::IndexSet filteredRows(const Sheet& sheet, const DiduzCore::TableDef& table,
                                 const std::vector<ColumnFilter>& filters, bool date1904) {
    auto body = table.dataRange();
    if (!body) return {};
    return filteredRows(sheet, *body, filters, date1904);
}

// Counts the values of one column, given as an offset into the range. The first spelling met is
// the one returned: "Paris" followed by "PARIS" gives one entry, "Paris", with count 2.
DistinctValues distinctValues(const Sheet& sheet, const RangeRef& dataRange, std::int64_t column) {
    DistinctValues out;
    if (column < 0 || column > dataRange.c1 - dataRange.c0) return out;
    const std::int64_t col = dataRange.c0 + column;
    struct Entry {
        std::string text;
        Value value;
        std::int64_t count;
    };
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> byKey;
    // The entry of a value by its shown text ignoring case; numbers and texts seen before are found by their
    // bits or bytes without showing or lower-casing them again.
    Detail::IndexTable<std::uint64_t, Detail::BitsHash> numbers;
    Detail::IndexTable<Detail::TextKey, Detail::TextKeyHash> texts;
    // These map a key's index in numbers or texts to its index in entries. Several keys may lead
    // to one entry, as "Paris" and "PARIS" do.
    std::vector<std::size_t> numberEntry, textEntry;
    auto entryOf = [&](const Value& v) {
        std::string text = shown(v);
        auto [it, fresh] = byKey.try_emplace(Platform::toLower(text), entries.size());
        if (fresh) entries.push_back(Entry{std::move(text), v.scalar(), 0});
        return it->second;
    };
    auto cached = [&](auto& table, std::vector<std::size_t>& entry, const auto& key, const Value& v) -> Entry& {
        bool fresh = false;
        const std::uint32_t i = table.insert(key, fresh);
        // Works only while insert numbers new keys 0, 1, 2 and so on, because the new entry index
        // is appended at that same position.
        if (fresh) entry.push_back(entryOf(v));
        // The reference points into a vector that grows, so callers must use it before another
        // value is added.
        return entries[entry[i]];
    };
    std::int64_t stored = 0;
    DiduzCore::ColumnScan::values(sheet.cells(), col, dataRange.r0, dataRange.r1, [] {}, [&](std::int64_t, const Value& v) {
        ++stored;
        if (isEmptyCell(v)) {
            ++out.blanks;
        } else if (v.isNumber()) {
            ++cached(numbers, numberEntry, std::bit_cast<std::uint64_t>(v.asNumber()), v).count;
        } else if (v.isText()) {
            ++cached(texts, textEntry, Detail::TextKey::of(v), v).count;
        } else {
            ++entries[entryOf(v)].count;
        }
        return true;
    });
    // For 10 rows with 7 stored cells, 3 more blanks are added to those counted in the scan.
    out.blanks += std::max<std::int64_t>(0, dataRange.r1 - dataRange.r0 + 1) - stored;  // rows without a cell
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int ka = kindRank(a.value), kb = kindRank(b.value);
        if (ka != kb) return ka < kb;
        // Values that compare equal fall back to their text, which keeps the order stable between
        // calls.
        if (const int c = DiduzCore::compareValues(a.value, b.value); c != 0) return c < 0;
        return a.text < b.text;
    });
    for (Entry& e : entries) out.values.push_back(DistinctValue{std::move(e.text), e.count});
    return out;
}

}  // namespace Audit::TableOps
