// The positional show-as modes of a pivot: running totals, differences and percent differences along
// the items of one row or column field, computed on the slots after the layout is known.

#include <cmath>

#include "DiduzData/Engine/DataError.hpp"
#include "DiduzData/Pivot/PivotLayoutBuilder.hpp"

namespace DiduzData::Pivot {
namespace {

struct Located {
    bool row;
    std::size_t position;
};

Located locate(const PivotSpec& spec, const std::string& name) {
    for (std::size_t i = 0; i < spec.rows.size(); ++i)
        if (spec.rows[i].title() == name) return {true, i};
    for (std::size_t i = 0; i < spec.columns.size(); ++i)
        if (spec.columns[i].title() == name) return {false, i};
    for (std::size_t i = 0; i < spec.rows.size(); ++i)
        if (spec.rows[i].name == name) return {true, i};
    for (std::size_t i = 0; i < spec.columns.size(); ++i)
        if (spec.columns[i].name == name) return {false, i};
    throw DataError::invalidArgument("\u201C" + name + "\u201D is not a row or column field of the pivot table.");
}

using Pairs = std::vector<std::pair<std::size_t, DataValue>>;  // (slot, the own item's key at the field)

// Groups the own axis's items deeper than the field into sequences (same level, same subtotal-ness,
// equal keys elsewhere) and hands each (other item, sequence) list of slots to `step`. Items at the
// field's level or above (the grand total, outer groups and subtotals) keep the query's figure, unless
// `clearOutside` empties them.
template <class Step>
void sequences(PivotResult& r, std::size_t value, const Located& at, Step step, bool clearOutside = false) {
    const auto& own = at.row ? r.rowItems : r.columnItems;
    const auto& other = at.row ? r.columnItems : r.rowItems;
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::pair<std::vector<DataValue>, std::size_t>> seen;
    for (std::size_t i = 0; i < own.size(); ++i) {
        const auto& item = own[i];
        if (item.level() <= at.position) continue;
        std::vector<DataValue> key = item.keys;
        key.erase(key.begin() + static_cast<std::ptrdiff_t>(at.position));
        key.push_back(DataValue::integer(static_cast<std::int64_t>(item.level())));
        key.push_back(DataValue::string(item.kind == PivotAxisItem::Kind::subtotal ? "s" : "i"));
        std::optional<std::size_t> g;
        for (const auto& [k, n] : seen)
            if (samePath(k, key)) {
                g = n;
                break;
            }
        if (!g) {
            g = groups.size();
            groups.emplace_back();
            seen.emplace_back(std::move(key), *g);
        }
        groups[*g].push_back(i);
    }
    const std::size_t D = r.dataColumnCount(), V = r.valueCount();
    if (clearOutside)
        for (std::size_t i = 0; i < own.size(); ++i)
            if (own[i].level() <= at.position)
                for (std::size_t o = 0; o < other.size(); ++o) {
                    const std::size_t row = at.row ? i : o, col = at.row ? o : i;
                    r.cells[row * D + col * V + value] = std::nullopt;
                }
    for (std::size_t o = 0; o < other.size(); ++o)
        for (const auto& g : groups) {
            Pairs pairs;
            for (std::size_t i : g) {
                const std::size_t row = at.row ? i : o, col = at.row ? o : i;
                pairs.emplace_back(row * D + col * V + value, own[i].keys[at.position]);
            }
            step(r, pairs);
        }
}

void running(PivotResult& r, const Pairs& pairs) {
    double sum = 0;
    for (const auto& [slot, key] : pairs) {
        sum += r.raw[slot].value_or(0);
        r.cells[slot] = sum;
    }
}

void relative(PivotResult& r, const Pairs& pairs, const PivotBaseItem& base, bool percent) {
    std::vector<std::optional<double>> out(pairs.size());
    const auto* item = std::get_if<BaseItem>(&base);
    std::optional<std::size_t> baseIndex;
    if (item)
        for (std::size_t i = 0; i < pairs.size() && !baseIndex; ++i)
            if (DataValue::compare(pairs[i].second, item->value) == 0) baseIndex = i;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        std::optional<double> b;
        if (!item) {
            if (i > 0) b = r.raw[pairs[i - 1].first];
        } else if (DataValue::compare(pairs[i].second, item->value) != 0 && baseIndex) {
            b = r.raw[pairs[*baseIndex].first];
        }
        const auto x = r.raw[pairs[i].first];
        if (!x || !b) continue;
        const double d = *x - *b;
        if (!percent) out[i] = d;
        else if (*b != 0) out[i] = d / std::fabs(*b);
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) r.cells[pairs[i].first] = out[i];
}

}  // namespace

void PivotLayoutBuilder::applyShowAs(PivotResult& r) const {
    for (std::size_t v = 0; v < spec_.values.size(); ++v) {
        const PivotShowAs& s = spec_.values[v].showAs;
        if (const auto* t = std::get_if<ShowAs::RunningTotal>(&s)) {
            sequences(r, v, locate(spec_, t->field), running);
        } else if (const auto* d = std::get_if<ShowAs::DifferenceFrom>(&s)) {
            sequences(r, v, locate(spec_, d->field), [&](PivotResult& res, const Pairs& p) { relative(res, p, d->base, false); });
        } else if (const auto* pd = std::get_if<ShowAs::PercentDifferenceFrom>(&s)) {
            // A total has no base to differ from, and its plain figure under the column's percent format
            // would read a hundred times too large (47 as 4700.00%): those slots stay empty.
            sequences(r, v, locate(spec_, pd->field), [&](PivotResult& res, const Pairs& p) { relative(res, p, pd->base, true); }, true);
        }
    }
}

}  // namespace DiduzData::Pivot
