/*
 * Computes the row order a sort would give and finds rows that repeat earlier ones, reading cell
 * values and returning sheet row numbers without writing to the sheet. It also turns sort
 * specifications into JSON, back again, and into engine keys. Key columns are offsets from the
 * range's first column, so range.c0 is added before a cell is read. A sort first drops keys that
 * fall outside the range, then copies the key cells and stably sorts indexes into that copy; the
 * sortedness check runs the same sort and looks for any moved row. The search for duplicates is
 * separate and keeps one string per distinct row in a set.
 */
#include "Audit/Tables/TableSort.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "Audit/Detail/Caseless.hpp"
#include "Audit/Rules/AuditRuleSupport.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"

namespace Audit {

namespace RJ = DiduzCore::RecordJSON;
using DiduzCore::RangeRef;
using DiduzCore::Value;
using DiduzCore::Sheet;
using Json = nlohmann::ordered_json;

std::vector<DiduzCore::CalcEngine::SortKey> SortSpec::engineKeys(const RangeRef& range) const {
    std::vector<DiduzCore::CalcEngine::SortKey> out;
    for (const SortColumn& k : keys) out.push_back({range.c0 + k.column, k.ascending});
    return out;
}

Json toJSON(const SortColumn& c) {
    Json j = Json::object();
    j["column"] = c.column;
    j["ascending"] = c.ascending;
    j["caseSensitive"] = c.caseSensitive;
    return j;
}

Json toJSON(const SortSpec& s) {
    Json keys = Json::array();
    for (const SortColumn& k : s.keys) keys.push_back(toJSON(k));
    Json j = Json::object();
    j["keys"] = std::move(keys);
    return j;
}

SortColumn sortColumnFromJSON(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    return SortColumn{RJ::intMember(j, "column", path), RJ::boolMember(j, "ascending", path),
                      RJ::boolMember(j, "caseSensitive", path)};
}

SortSpec sortSpecFromJSON(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    return SortSpec(RJ::arrayMember<SortColumn>(j, "keys", path, [](const Json& e, std::string_view p) {
        return sortColumnFromJSON(e, p);
    }));
}

namespace TableOps {

namespace {

// 0 numbers, 1 texts, 2 Booleans, 3 errors; -1 for the empties (blank, array, lambda).
int valueClass(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::number: return 0;
        case Value::Kind::text: return 1;
        case Value::Kind::boolean: return 2;
        case Value::Kind::error: return 3;
        default: return -1;
    }
}

// -1, 0 or 1 for a before, tied with or after b on one key.
int compareOnKey(const Value& a, const Value& b, const SortColumn& key) {
    const int ca = valueClass(a), cb = valueClass(b);
    // Returning here skips the sign flip at the end, which would otherwise put empties first in a
    // descending sort.
    if (ca < 0 || cb < 0) return ca < 0 && cb < 0 ? 0 : (ca < 0 ? 1 : -1);  // empties last, whatever the direction
    int c = 0;
    if (ca != cb) {
        // The class decides before the content: 5 against "a" is 0 against 1, so -1, and the flip
        // below makes it 1 when descending.
        c = ca < cb ? -1 : 1;
    } else if (ca == 3) {
        const int ta = DiduzCore::typeCode(a.asError()), tb = DiduzCore::typeCode(b.asError());
        c = ta < tb ? -1 : ta > tb ? 1 : 0;
    } else if (ca == 1 && key.caseSensitive) {
        c = Detail::caselessCompare(a.textView(), b.textView());
        if (c == 0) {
            // For "a" against "A" the exact comparison is positive, so c becomes -1 and "a" goes
            // first. Descending flips this too and puts "A" first.
            const int exact = a.textView().compare(b.textView());
            c = exact > 0 ? -1 : exact < 0 ? 1 : 0;  // the greater in exact order (lower case) first
        }
    } else {
        // Reached by two numbers, two Booleans, or two texts on a key that ignores case.
        c = DiduzCore::compareValues(a, b);
    }
    return key.ascending ? c : -c;
}

std::vector<SortColumn> usableKeys(const RangeRef& range, const SortSpec& spec) {
    std::vector<SortColumn> keys;
    // A range over columns 1 to 3 accepts offsets 0, 1 and 2. The remaining keys keep their
    // relative priority.
    for (const SortColumn& k : spec.keys)
        if (k.column >= 0 && k.column <= range.c1 - range.c0) keys.push_back(k);
    return keys;
}

// The result of key() is dereferenced unchecked, so the kinds tested here must be ones it has a
// key for. Blanks, arrays and lambdas share the empty string and so count as equal.
std::string duplicateKey(const Value& v) {
    if (v.isError()) return "e" + v.description();
    if (v.isNumber() || v.isText() || v.isBool()) return *AuditRuleSupport::key(v);
    return {};
}

}  // namespace

std::vector<std::int64_t> sortedRowOrder(const Sheet& sheet, const RangeRef& range, const SortSpec& spec) {
    // Both ends are included: rows 4 to 6 give three entries. The range must not be inverted,
    // since the count is cast to an unsigned size.
    std::vector<std::int64_t> rows(static_cast<std::size_t>(range.r1 - range.r0 + 1));
    std::iota(rows.begin(), rows.end(), range.r0);
    const std::vector<SortColumn> keys = usableKeys(range, spec);
    if (keys.empty()) return rows;
    // Each key cell is read once; the comparison never touches the cell store.
    std::vector<Value> cells(rows.size() * keys.size());
    // Cells are stored row by row: with two keys, the second key of the row at index 3 sits at 3 *
    // 2 + 1 = 7.
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t k = 0; k < keys.size(); ++k)
            cells[i * keys.size() + k] = sheet.value(rows[i], range.c0 + keys[k].column);
    // Positions are sorted instead of row numbers because the cell copy is addressed by position;
    // they are mapped back to rows at the end.
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const int c = compareOnKey(cells[a * keys.size() + k], cells[b * keys.size() + k], keys[k]);
            if (c != 0) return c < 0;
        }
        return false;  // ties keep their place (stable)
    });
    std::vector<std::int64_t> out;
    out.reserve(order.size());
    for (std::size_t i : order) out.push_back(rows[i]);
    return out;
}

bool isSorted(const Sheet& sheet, const RangeRef& range, const SortSpec& spec) {
    // Since the sort is stable, tied rows stay put and count as sorted; so does a range for which
    // no key is usable.
    const auto order = sortedRowOrder(sheet, range, spec);
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] != range.r0 + static_cast<std::int64_t>(i)) return false;
    return true;
}

std::vector<std::int64_t> duplicateRows(const Sheet& sheet, const RangeRef& range,
                                        const std::optional<std::vector<std::int64_t>>& columns) {
    const std::int64_t width = range.c1 - range.c0 + 1;
    std::vector<std::int64_t> used;
    if (columns) {
        for (std::int64_t c : *columns)
            if (c >= 0 && c < width) used.push_back(c);
    } else {
        for (std::int64_t c = 0; c < width; ++c) used.push_back(c);
    }
    std::vector<std::int64_t> out;
    // Without this return each row would get the same empty key, and all rows but the first would
    // be reported.
    if (used.empty()) return out;
    std::unordered_set<std::string> seen;
    for (std::int64_t r = range.r0; r <= range.r1; ++r) {
        std::string key;
        for (std::int64_t c : used) {
            const std::string part = duplicateKey(sheet.value(r, range.c0 + c));
            // The parts "ab" and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc"; plain
            // joining would make both "abc".
            key += std::to_string(part.size());  // length-prefixed parts never run into each other
            key += ':';
            key += part;
        }
        // insert() reports false when the key is already present, so the first row of a group is
        // left out and later ones are listed in ascending order.
        if (!seen.insert(std::move(key)).second) out.push_back(r);
    }
    return out;
}

}  // namespace TableOps
}  // namespace Audit
