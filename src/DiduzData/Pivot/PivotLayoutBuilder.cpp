/*
 * Collects the groups returned by a pivot statement and lays them out as row items, column items
 * and cells. add reads the result chunk by chunk: it finds the level of each group from two
 * grouping masks, gives row and column paths small ids and stores the numbers under the pair of
 * ids. build then orders the paths into two axes, copies the numbers into cells and empties the
 * store, so it belongs after the last chunk and runs once. The size limit is checked after each
 * chunk and again before the cells are allocated.
 */
#include "DiduzData/Pivot/PivotLayoutBuilder.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

#include "DiduzCore/Model/Value.hpp"
#include "DiduzData/Engine/DataError.hpp"

namespace DiduzData::Pivot {

// Two NaN keys count as one, so that a NaN group is found again by later lookups. pathHash has to
// follow the same rule, since keys that match here need equal hashes.
bool sameKey(const DataValue& a, const DataValue& b) {
    if (a.kind() == DataValue::Kind::double_ && b.kind() == DataValue::Kind::double_ && std::isnan(a.realValue()) &&
        std::isnan(b.realValue()))
        return true;
    return a == b;
}

bool samePath(const std::vector<DataValue>& a, const std::vector<DataValue>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameKey(a[i], b[i])) return false;
    return true;
}

std::size_t pathHash(const std::vector<DataValue>& path) {
    // Multiplying before mixing in each key makes the order count, so (a, b) and (b, a) normally
    // hash apart.
    std::size_t h = path.size();
    for (const auto& v : path) {
        // Every NaN hashes alike; the value's own hash already folds -0 into 0.
        const std::size_t k = v.kind() == DataValue::Kind::double_ && std::isnan(v.realValue()) ? 0x9e3779b9u : v.hash();
        h = h * 1'000'003u ^ k;
    }
    return h;
}

namespace {
constexpr std::array<std::string_view, 4> kindNames = {"item", "group", "subtotal", "grandTotal"};

std::optional<std::size_t> findPath(const std::vector<PivotAxisItem>& items, const std::vector<DataValue>& keys) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (samePath(items[i].keys, keys)) return i;
    return std::nullopt;
}

// A result cell as a number: booleans 1 or 0, numbers; nothing for a null, a non-finite number or any
// other kind.
std::optional<double> numberAt(const DataColumn& c, std::size_t row) {
    const auto n = c.number(row);
    // Keeping NaN out also protects the value sort in axis, because NaN would break the strict
    // ordering that std::sort relies on.
    if (!n || !std::isfinite(*n)) return std::nullopt;
    return n;
}

std::size_t trailingOnes(std::int64_t v) { return static_cast<std::size_t>(std::countr_one(static_cast<std::uint64_t>(v))); }

std::optional<double> asNumber(const DataValue& v) {
    if (v.kind() == DataValue::Kind::string || v.kind() == DataValue::Kind::blob) return std::nullopt;
    return v.doubleValue();
}
}  // namespace

std::string_view toString(PivotAxisItem::Kind k) noexcept { return kindNames[static_cast<std::size_t>(k)]; }
std::optional<PivotAxisItem::Kind> axisKindFromString(std::string_view s) noexcept {
    for (std::size_t i = 0; i < kindNames.size(); ++i)
        if (kindNames[i] == s) return static_cast<PivotAxisItem::Kind>(i);
    return std::nullopt;
}

std::optional<std::size_t> PivotResult::rowIndex(const std::vector<DataValue>& keys) const { return findPath(rowItems, keys); }
std::optional<std::size_t> PivotResult::columnIndex(const std::vector<DataValue>& keys) const { return findPath(columnItems, keys); }

PivotDrillQuery PivotResult::drillDown(std::int64_t row, std::int64_t col) const {
    if (row < 0 || col < 0 || row >= static_cast<std::int64_t>(rowItems.size()) || col >= static_cast<std::int64_t>(dataColumnCount()) ||
        !drill)
        throw DataError::invalidArgument("The cell (" + std::to_string(row) + ", " + std::to_string(col) + ") is outside the pivot table.");
    const auto& r = rowItems[static_cast<std::size_t>(row)];
    // col counts data columns, and each column item spans one per value: with two values, column 5
    // belongs to item 2. A subtotal hands over fewer keys than an item, a grand total none.
    const auto& c = columnItems[static_cast<std::size_t>(col) / valueCount()];
    auto d = drill->drillSQL(r.keys, c.keys);
    return {std::move(d.sql), std::move(d.parameters)};
}

PivotLayoutBuilder::PivotLayoutBuilder(PivotSpec spec, PivotSQL sql, std::int64_t maxCells)
    : spec_(std::move(spec)), sql_(std::move(sql)), maxCells_(maxCells) {}

DataError PivotLayoutBuilder::tooLarge(std::size_t rows, std::size_t columns) const {
    return DataError::tooLarge("The pivot table would have " + std::to_string(rows) + " rows \u00D7 " +
                               std::to_string(columns * spec_.values.size()) +
                               " columns. Add filters or use fewer fields.");
}

void PivotLayoutBuilder::checkLimit(std::size_t rows, std::size_t columns) const {
    const auto N = static_cast<std::int64_t>(rows), VM = static_cast<std::int64_t>(columns * spec_.values.size());
    // At least 1, which avoids dividing by zero when there are no values and still limits the
    // rows. With a limit of 10 and a width of 3 the quotient is 3, so 3 rows pass (9 cells) and 4
    // are refused (12).
    const std::int64_t width = std::max<std::int64_t>(1, VM);
    if (N > maxCells_ / width)  // N * width > maxCells_, without overflow
        throw tooLarge(rows, columns);
}

// Predicts the number of items axis makes from the path count of each level, the leaves last, so
// the two must change together. Counts of {3, 12} with subtotals and a grand total give 12 + 3 + 1
// = 16.
std::size_t PivotLayoutBuilder::axisItems(const std::vector<std::int64_t>& paths, bool isRow) const {
    if (paths.empty()) return 1;  // no fields: the grand total alone
    std::size_t inner = 0;
    for (std::size_t l = 0; l + 1 < paths.size(); ++l)
        inner += static_cast<std::size_t>(std::max<std::int64_t>(0, paths[l]));
    // In compact layout each inner path has a heading row of its own, even with subtotals off, so
    // it counts either way.
    const bool compact = isRow && spec_.layout == PivotLayout::compact;
    // The flags cross over: the last row holds the totals of the columns, so showColumnGrandTotals
    // controls it, and showRowGrandTotals controls the last column.
    const bool total = isRow ? spec_.showColumnGrandTotals : spec_.showRowGrandTotals;
    return static_cast<std::size_t>(std::max<std::int64_t>(0, paths.back())) +
           (compact || spec_.showSubtotals ? inner : 0) + (total ? 1 : 0);
}

DataError PivotLayoutBuilder::refusal(const std::vector<std::int64_t>& rowPaths,
                                      const std::vector<std::int64_t>& columnPaths) const {
    return tooLarge(axisItems(rowPaths, true), axisItems(columnPaths, false));
}

// An id is the number of paths known before it, so ids run from 0 without gaps and stay fixed once
// given.
std::uint32_t PivotLayoutBuilder::intern(PathIds& ids, const std::vector<DataValue>& path, bool& added) {
    auto it = ids.find(path);
    added = it == ids.end();
    if (added) it = ids.emplace(path, static_cast<std::uint32_t>(ids.size())).first;
    return it->second;
}

// The row id fills the upper 32 bits and the column id the lower, so each pair has its own key.
// The result points to two numbers per value inside values_ and goes stale when add grows that
// vector or build clears it.
const std::optional<double>* PivotLayoutBuilder::groupValues(std::uint32_t rowID, std::uint32_t colID) const {
    const auto it = groupAt_.find(std::uint64_t{rowID} << 32 | colID);
    return it == groupAt_.end() ? nullptr : values_.data() + it->second;
}

const std::optional<double>* PivotLayoutBuilder::groupValues(const std::vector<DataValue>& row, const std::vector<DataValue>& col) const {
    const auto r = rowPaths_.find(row), c = colPaths_.find(col);
    if (r == rowPaths_.end() || c == colPaths_.end()) return nullptr;
    return groupValues(r->second, c->second);
}

// Expects R row keys, C column keys, the row and column masks, then V numbers for raw and V for
// cells. Ids, groups and leaf counts carry over from one chunk to the next.
void PivotLayoutBuilder::add(const DataTable& t) {
    const std::size_t R = spec_.rows.size(), C = spec_.columns.size(), V = spec_.values.size();
    if (t.columns.size() < R + C + 2 + 2 * V) throw DataError::invalidArgument("The pivot statement returned too few columns.");
    // Sized for the first chunk only: later chunks grow the table geometrically, where reserving for
    // each would rehash and copy everything read so far once per chunk.
    if (groupAt_.empty()) {
        groupAt_.reserve(t.rowCount);
        values_.reserve(t.rowCount * 2 * V);
    }
    for (std::size_t i = 0; i < t.rowCount; ++i) {
        const auto gr = t.columns[R + C].number(i), gc = t.columns[R + C + 1].number(i);
        // Each trailing 1 bit stands for one inner field rolled up: with three row fields, a mask
        // of 1 leaves level 2, a subtotal over the third. A missing mask counts as 0, a full path,
        // and min keeps the unsigned subtraction from wrapping.
        const std::size_t rowLevel = R - std::min(R, trailingOnes(static_cast<std::int64_t>(gr.value_or(0))));
        const std::size_t colLevel = C - std::min(C, trailingOnes(static_cast<std::int64_t>(gc.value_or(0))));
        rowScratch_.clear();
        colScratch_.clear();
        // Keys past the level are left out, while a null within it is kept as a real key. That
        // keeps a blank item apart from the subtotal above it.
        for (std::size_t k = 0; k < rowLevel; ++k) rowScratch_.push_back(t.columns[k][i]);
        for (std::size_t k = 0; k < colLevel; ++k) colScratch_.push_back(t.columns[R + k][i]);
        bool newRow = false, newCol = false;
        const std::uint32_t rowID = intern(rowPaths_, rowScratch_, newRow), colID = intern(colPaths_, colScratch_, newCol);
        // A leaf path is counted once, however many rows repeat it. Without fields the empty path
        // is also at full depth, so R > 0 keeps the grand total out.
        if (newRow && rowLevel == R && R > 0) ++rowLeaves_;
        if (newCol && colLevel == C && C > 0) ++colLeaves_;
        // A group seen again replaces the values read before.
        const auto [at, fresh] = groupAt_.try_emplace(std::uint64_t{rowID} << 32 | colID, values_.size());
        // The map holds an offset rather than a pointer because this resize can move the numbers.
        if (fresh) values_.resize(values_.size() + 2 * V);
        for (std::size_t v = 0; v < V; ++v) {
            values_[at->second + v] = numberAt(t.columns[R + C + 2 + v], i);
            values_[at->second + V + v] = numberAt(t.columns[R + C + 2 + V + v], i);
        }
    }
    groups_ += static_cast<std::int64_t>(t.rowCount);
    // Every distinct leaf path becomes an item, and so does each grand total the definition shows, so
    // these bound the final size from below (subtotals come on top) and name the counts of that table.
    const auto itemsSoFar = [](std::size_t leaves, bool fields, bool total) -> std::size_t {
        return fields ? leaves + (total ? 1 : 0) : 1;
    };
    checkLimit(itemsSoFar(rowLeaves_, R > 0, spec_.showColumnGrandTotals),
               itemsSoFar(colLeaves_, C > 0, spec_.showRowGrandTotals));
}

std::string PivotLayoutBuilder::label(const DataValue& key, const PivotField& field) {
    if (key.isNull()) return "(blank)";
    if (field.grouping) {
        if (const auto* b = std::get_if<Bin>(&*field.grouping)) {
            const auto x = asNumber(key);
            if (!x) return key.text();
            // The key is the lower edge of the bin: key 10 with size 5 runs from 10 to 15.
            return DiduzCore::Value::generalString(*x) + " \u2013 " + DiduzCore::Value::generalString(*x + b->size);
        }
        const DatePart part = std::get<DatePart>(*field.grouping);
        if (part == DatePart::month) {
            static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
            const auto x = asNumber(key);
            if (x && std::isfinite(*x)) {
                const double m = std::trunc(*x);
                // The range test keeps the index inside the table: 3 gives index 2, "Mar", while
                // 13 falls back to the key's own text.
                if (m >= 1 && m <= 12) return months[static_cast<std::size_t>(m) - 1];
            }
            return key.text();
        }
        if (part == DatePart::quarter) return "Q" + key.text();
    }
    // A Boolean key reads as the sheet writes a Boolean (TRUE, FALSE), not as the engine's text.
    if (key.kind() == DataValue::Kind::bool_) return key.boolValue() ? "TRUE" : "FALSE";
    return key.text();
}

std::vector<PivotAxisItem> PivotLayoutBuilder::axis(const PathIds& paths, const std::vector<PivotField>& fields, bool isRow,
                                                    const Totals& total) const {
    std::vector<PivotAxisItem> out;
    if (fields.empty()) return {PivotAxisItem{{}, PivotAxisItem::Kind::grandTotal, {}}};
    std::unordered_map<std::vector<DataValue>, std::vector<DataValue>, PathHash, PathEq> children;
    // Splits each path into parent and last key, so (2023, 2) puts 2 under (2023). The walk below
    // starts at the empty path and reaches a leaf only if each shorter prefix of it is in paths
    // too.
    for (const auto& [p, id] : paths)
        if (!p.empty()) children[std::vector<DataValue>(p.begin(), p.end() - 1)].push_back(p.back());
    const bool compactRows = isRow && spec_.layout == PivotLayout::compact;
    const auto makeItem = [&](const std::vector<DataValue>& q, PivotAxisItem::Kind kind) {
        PivotAxisItem item{q, kind, {}};
        for (std::size_t i = 0; i < q.size(); ++i) item.labels.push_back(label(q[i], fields[i]));
        out.push_back(std::move(item));
    };
    const auto order = [&](const std::vector<DataValue>& p, std::vector<DataValue>& kids) {
        const PivotSort& sort = fields[p.size()].sort;
        const auto byLabel = [](const DataValue& a, const DataValue& b) {
            if (a.isNull() != b.isNull()) return b.isNull();
            return DataValue::compare(a, b) < 0;
        };
        if (const auto* l = std::get_if<LabelSort>(&sort)) {
            std::sort(kids.begin(), kids.end(), [&](const DataValue& a, const DataValue& b) {
                // Blanks come last whichever way the sort runs, so this test stands before the
                // direction is looked at.
                if (a.isNull() != b.isNull()) return b.isNull();
                return l->ascending ? DataValue::compare(a, b) < 0 : DataValue::compare(b, a) < 0;
            });
            return;
        }
        const auto& vs = std::get<ValueSort>(sort);
        std::vector<std::pair<std::optional<double>, DataValue>> keyed;
        for (auto& k : kids) {
            std::vector<DataValue> q = p;
            q.push_back(k);
            std::optional<double> s;
            // An index outside the values leaves s empty for every child, and the children then
            // fall back to label order.
            if (const auto* t = total(q); t && vs.index >= 0 && static_cast<std::size_t>(vs.index) < spec_.values.size())
                s = t[static_cast<std::size_t>(vs.index)];
            keyed.emplace_back(s, std::move(k));
        }
        using Keyed = std::pair<std::optional<double>, DataValue>;
        std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
            // Children without a number go last in both directions. Ties go by ascending label,
            // because std::sort does not keep the order of equal elements.
            if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
            if (a.first && *a.first != *b.first) return vs.ascending ? (*a.first < *b.first) : (*b.first < *a.first);
            return byLabel(a.second, b.second);
        });
        kids.clear();
        for (auto& [s, k] : keyed) kids.push_back(std::move(k));
    };
    const std::function<void(const std::vector<DataValue>&)> visit = [&](const std::vector<DataValue>& p) {
        auto it = children.find(p);
        if (it == children.end()) return;
        std::vector<DataValue> kids = it->second;
        order(p, kids);
        for (const auto& k : kids) {
            std::vector<DataValue> q = p;
            q.push_back(k);
            if (q.size() == fields.size()) {
                makeItem(q, PivotAxisItem::Kind::item);
                continue;
            }
            // A compact heading comes before its children, a subtotal after them. For A with
            // children x and y, compact rows are A, A/x, A/y; otherwise they are A/x, A/y and the
            // subtotal of A.
            if (compactRows) makeItem(q, PivotAxisItem::Kind::group);
            visit(q);
            if (spec_.showSubtotals && !compactRows) makeItem(q, PivotAxisItem::Kind::subtotal);
        }
    };
    visit({});
    if (isRow ? spec_.showColumnGrandTotals : spec_.showRowGrandTotals) out.push_back({{}, PivotAxisItem::Kind::grandTotal, {}});
    return out;
}

PivotResult PivotLayoutBuilder::build() {
    PivotResult r;
    for (const auto& f : spec_.rows) r.rowFields.push_back(f.title());
    for (const auto& f : spec_.columns) r.columnFields.push_back(f.title());
    for (std::size_t v = 0; v < spec_.values.size(); ++v) r.valueNames.push_back(spec_.valueTitle(v));
    // The empty path stands for the whole other axis, so a value sort ranks a row by its total
    // over all columns, and a column by its total over all rows.
    static const std::vector<DataValue> none;
    r.rowItems = axis(rowPaths_, spec_.rows, true, [&](const std::vector<DataValue>& p) { return groupValues(p, none); });
    r.columnItems = axis(colPaths_, spec_.columns, false, [&](const std::vector<DataValue>& p) { return groupValues(none, p); });
    // Subtotals and headings are counted only now that both axes exist, and this has to happen
    // before the cells are allocated.
    checkLimit(r.rowItems.size(), r.columnItems.size());
    const std::size_t N = r.rowItems.size(), M = r.columnItems.size(), V = spec_.values.size();
    r.cells.assign(N * M * V, std::nullopt);
    r.raw.assign(N * M * V, std::nullopt);
    // The path id of every column item, found once; an item whose path the statement never returned
    // has no groups.
    constexpr std::uint32_t absent = UINT32_MAX;
    std::vector<std::uint32_t> colIDs(M, absent);
    for (std::size_t j = 0; j < M; ++j)
        if (const auto it = colPaths_.find(r.columnItems[j].keys); it != colPaths_.end()) colIDs[j] = it->second;
    for (std::size_t i = 0; i < N; ++i) {
        // With subtotals off, a compact heading keeps its row but its cells stay empty.
        if (r.rowItems[i].kind == PivotAxisItem::Kind::group && !spec_.showSubtotals) continue;
        const auto row = rowPaths_.find(r.rowItems[i].keys);
        if (row == rowPaths_.end()) continue;
        for (std::size_t j = 0; j < M; ++j) {
            if (colIDs[j] == absent) continue;
            const std::optional<double>* g = groupValues(row->second, colIDs[j]);
            if (!g) continue;
            // Cells lie row by row, then by column item, then by value. With three column items
            // and two values, row 1 and item 2 start at 1 * 3 * 2 + 2 * 2 = 10.
            const std::size_t base = i * M * V + j * V;
            // The second half of a group's numbers goes to cells and the first half to raw, which
            // is also the half a value sort compares.
            std::copy(g + V, g + 2 * V, r.cells.begin() + static_cast<std::ptrdiff_t>(base));
            std::copy(g, g + V, r.raw.begin() + static_cast<std::ptrdiff_t>(base));
        }
    }
    // From here on groupValues finds nothing, so both axes and all the copying must be finished
    // before this point.
    groupAt_.clear();
    values_.clear();
    applyShowAs(r);
    r.groupCount = groups_;
    // The result keeps its own statement, which drillDown needs; without one it refuses every
    // cell.
    r.drill = sql_;
    return r;
}

}  // namespace DiduzData::Pivot
