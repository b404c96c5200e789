/*
 * Translates between a pivot definition and the choices an editor offers, and holds the edits that
 * change the definition. Choices map to the definition's variants and back, while PivotEdit works
 * on the lists behind the four zones and addresses items by position. An edit with a position out
 * of range, or one the target zone refuses, leaves the definition as it was. Sorts and top filters
 * refer to values by index, so the functions that erase a value call repairValueReferences for
 * each one.
 */
#include "FeatureData/Pivot/PivotZones.hpp"

#include <algorithm>

#include "FeatureData/Support/DatasetNaming.hpp"
#include "FeatureData/Support/Strings.hpp"

namespace FeatureData {

namespace P = DiduzData::Pivot;

std::string_view toString(PivotZone zone) {
    switch (zone) {
        case PivotZone::rows: return "rows";
        case PivotZone::columns: return "columns";
        case PivotZone::values: return "values";
        case PivotZone::filters: return "filters";
    }
    return "rows";
}

// Compares with each zone's toString word, so the two stay inverse to each other and the match is
// exact: "rows" is found, "Rows" is not.
std::optional<PivotZone> pivotZoneFromString(std::string_view raw) {
    for (auto z : allPivotZones)
        if (toString(z) == raw) return z;
    return std::nullopt;
}

std::string title(PivotZone zone) {
    switch (zone) {
        case PivotZone::rows: return "Rows";
        case PivotZone::columns: return "Columns";
        case PivotZone::values: return "Values";
        case PivotZone::filters: return "Filters";
    }
    return "Rows";
}

std::string title(ShowAsChoice c) {
    switch (c) {
        case ShowAsChoice::none: return "No calculation";
        case ShowAsChoice::grandTotal: return "% of grand total";
        case ShowAsChoice::rowTotal: return "% of row total";
        case ShowAsChoice::columnTotal: return "% of column total";
        case ShowAsChoice::running: return "Running total";
        case ShowAsChoice::difference: return "Difference from previous";
        case ShowAsChoice::percentDifference: return "% difference from previous";
    }
    return "No calculation";
}

bool needsField(ShowAsChoice c) {
    return c == ShowAsChoice::running || c == ShowAsChoice::difference || c == ShowAsChoice::percentDifference;
}

// Looks at the variant's type only; a field or base item it holds is not part of the choice. The
// plain None form matches no test and reaches the last line.
ShowAsChoice showAsChoice(const P::PivotShowAs& s) {
    namespace S = P::ShowAs;
    if (std::holds_alternative<S::PercentOfGrandTotal>(s)) return ShowAsChoice::grandTotal;
    if (std::holds_alternative<S::PercentOfRowTotal>(s)) return ShowAsChoice::rowTotal;
    if (std::holds_alternative<S::PercentOfColumnTotal>(s)) return ShowAsChoice::columnTotal;
    if (std::holds_alternative<S::RunningTotal>(s)) return ShowAsChoice::running;
    if (std::holds_alternative<S::DifferenceFrom>(s)) return ShowAsChoice::difference;
    if (std::holds_alternative<S::PercentDifferenceFrom>(s)) return ShowAsChoice::percentDifference;
    return ShowAsChoice::none;
}

// The field is used by the choices for which needsField is true and ignored by the others. Both
// difference forms are built against the previous item.
P::PivotShowAs showAs(ShowAsChoice c, const std::string& field) {
    namespace S = P::ShowAs;
    switch (c) {
        case ShowAsChoice::none: return S::None{};
        case ShowAsChoice::grandTotal: return S::PercentOfGrandTotal{};
        case ShowAsChoice::rowTotal: return S::PercentOfRowTotal{};
        case ShowAsChoice::columnTotal: return S::PercentOfColumnTotal{};
        case ShowAsChoice::running: return S::RunningTotal{field};
        case ShowAsChoice::difference: return S::DifferenceFrom{field, P::PreviousItem{}};
        case ShowAsChoice::percentDifference: return S::PercentDifferenceFrom{field, P::PreviousItem{}};
    }
    return S::None{};
}

std::string title(FilterChoice c) {
    switch (c) {
        case FilterChoice::include: return "Keep only";
        case FilterChoice::exclude: return "Exclude";
        case FilterChoice::condition: return "Condition";
        case FilterChoice::top: return "Top items";
        case FilterChoice::bottom: return "Bottom items";
    }
    return "Exclude";
}

// Keeps as much of the old filter as the new kind can hold. A list of values passes whole between
// include and exclude; a top filter has no list, so converting from it starts empty.
P::PivotFilterKind convert(FilterChoice c, const P::PivotFilterKind& kind) {
    namespace K = P::FilterKinds;
    std::vector<DiduzData::DataValue> carried;
    if (const auto* i = std::get_if<K::Include>(&kind)) carried = i->values;
    if (const auto* e = std::get_if<K::Exclude>(&kind)) carried = e->values;
    if (const auto* x = std::get_if<K::Condition>(&kind)) carried = x->values;
    const auto* top = std::get_if<K::Top>(&kind);
    switch (c) {
        case FilterChoice::include: return K::Include{carried};
        case FilterChoice::exclude: return K::Exclude{carried};
        case FilterChoice::condition: {
            K::Condition cond{DiduzData::CompareOp::greaterOrEqual, {}};
            // A condition takes over one value at most: an include list of 3, 7, 9 becomes
            // "greater or equal 3".
            if (!carried.empty()) cond.values.push_back(carried.front());
            return cond;
        }
        case FilterChoice::top:
        case FilterChoice::bottom:
            // Switching between top and bottom keeps the count and value index and changes only
            // the flag; coming from another kind, the filter starts with 10 items and value index
            // 0.
            return K::Top{top ? top->count : 10, top ? top->valueIndex : 0, c == FilterChoice::bottom};
    }
    return kind;
}

namespace PivotEdit {

namespace {
bool isCalculated(const PivotSpec& spec, const std::string& name) {
    return std::any_of(spec.calculatedFields.begin(), spec.calculatedFields.end(),
                       [&](const auto& c) { return c.name == name; });
}
std::vector<P::PivotField>* axis(PivotSpec& spec, PivotZone zone) {
    if (zone == PivotZone::rows) return &spec.rows;
    if (zone == PivotZone::columns) return &spec.columns;
    return nullptr;
}
template <class V>
void swapIn(V& v, std::size_t from, std::ptrdiff_t by) {
    // Signed arithmetic lets a step before the start show up as negative: from 0 by -1 gives -1,
    // and nothing happens. The two items trade places, so moving the first of a, b, c by 2 gives
    // c, b, a.
    const auto j = static_cast<std::ptrdiff_t>(from) + by;
    if (from < v.size() && j >= 0 && static_cast<std::size_t>(j) < v.size()) std::swap(v[from], v[static_cast<std::size_t>(j)]);
}
}  // namespace

// Appends the field to a zone with defaults chosen from its type, or returns without a change when
// the zone refuses it. transfer() recognises a refusal by the unchanged count, so a refused field
// must add nothing.
void add(PivotSpec& spec, const std::string& field, std::optional<DiduzData::DataType> type, PivotZone zone) {
    const bool calculated = isCalculated(spec, field);
    using T = DiduzData::DataType;
    switch (zone) {
        case PivotZone::rows:
        case PivotZone::columns: {
            if (calculated) return;
            P::PivotField f;
            f.name = field;
            if (type == T::date || type == T::timestamp) f.grouping = P::PivotGrouping(P::DatePart::year);
            f.sort = P::LabelSort{true};
            // Grouping is part of the identity, and both axes are searched: a date already on rows
            // by month can still be added by year, but once it is there by year, neither axis
            // takes it again.
            const auto same = [&](const P::PivotField& g) { return g.name == f.name && g.grouping == f.grouping; };
            if (std::any_of(spec.rows.begin(), spec.rows.end(), same) ||
                std::any_of(spec.columns.begin(), spec.columns.end(), same))
                return;
            axis(spec, zone)->push_back(std::move(f));
            return;
        }
        case PivotZone::values: {
            P::PivotValue v;
            v.field = field;
            // An unknown type is treated as numeric, so the field is summed; a known type that is
            // not numeric is counted, unless the field is calculated. There is no duplicate test
            // here, so one field can feed several values.
            const bool sum = !type || DiduzData::isNumeric(*type) || calculated;
            v.aggregation = sum ? P::PivotAggregation::sum : P::PivotAggregation::count;
            v.numberFormat = sum ? "#,##0.00" : "#,##0";
            spec.values.push_back(std::move(v));
            return;
        }
        case PivotZone::filters: {
            if (calculated) return;
            if (std::any_of(spec.filters.begin(), spec.filters.end(), [&](const auto& f) { return f.field == field; })) return;
            P::PivotFilter f;
            f.field = field;
            f.kind = P::FilterKinds::Exclude{};
            spec.filters.push_back(std::move(f));
            return;
        }
    }
}

std::size_t count(const PivotSpec& spec, PivotZone zone) {
    switch (zone) {
        case PivotZone::rows: return spec.rows.size();
        case PivotZone::columns: return spec.columns.size();
        case PivotZone::values: return spec.values.size();
        case PivotZone::filters: return spec.filters.size();
    }
    return 0;
}

void move(PivotSpec& spec, PivotZone zone, std::size_t from, std::ptrdiff_t by) {
    switch (zone) {
        case PivotZone::rows: swapIn(spec.rows, from, by); return;
        case PivotZone::columns: swapIn(spec.columns, from, by); return;
        case PivotZone::values: swapIn(spec.values, from, by); return;
        case PivotZone::filters: swapIn(spec.filters, from, by); return;
    }
}

void remove(PivotSpec& spec, PivotZone zone, std::size_t at) {
    if (at >= count(spec, zone)) return;
    const auto i = static_cast<std::ptrdiff_t>(at);
    switch (zone) {
        case PivotZone::rows: spec.rows.erase(spec.rows.begin() + i); return;
        case PivotZone::columns: spec.columns.erase(spec.columns.begin() + i); return;
        case PivotZone::values:
            spec.values.erase(spec.values.begin() + i);
            repairValueReferences(spec, at);
            return;
        case PivotZone::filters: spec.filters.erase(spec.filters.begin() + i); return;
    }
}

void flip(PivotSpec& spec, PivotZone zone, std::size_t at) {
    auto* from = axis(spec, zone);
    if (!from || at >= from->size()) return;
    auto* to = axis(spec, zone == PivotZone::rows ? PivotZone::columns : PivotZone::rows);
    // Copied before the erase, which would destroy it. Grouping and sort go along, and the field
    // lands at the end of the other axis.
    P::PivotField f = (*from)[at];
    from->erase(from->begin() + static_cast<std::ptrdiff_t>(at));
    to->push_back(std::move(f));
}

void addCalculatedField(PivotSpec& spec) {
    // Takes the lowest free number: with Field1 and Field3 present, the new one is Field2.
    for (int n = 1;; ++n) {
        const std::string name = "Field" + std::to_string(n);
        if (!isCalculated(spec, name)) {
            spec.calculatedFields.push_back({name, "0"});
            return;
        }
    }
}

void renameCalculatedField(PivotSpec& spec, std::size_t at, const std::string& name) {
    if (at >= spec.calculatedFields.size()) return;
    // Values refer to a calculated field by name, so the old name is kept to find and rename those
    // that use it.
    const std::string old = spec.calculatedFields[at].name;
    spec.calculatedFields[at].name = name;
    for (auto& v : spec.values)
        if (v.field == old) v.field = name;
}

std::optional<std::string> calculatedNameProblem(const PivotSpec& spec, std::size_t at, const std::string& name,
                                                 const std::vector<std::string>& sourceColumns) {
    const auto same = [&](const std::string& other) { return DatasetNaming::sameName(other, name); };
    bool taken = std::any_of(sourceColumns.begin(), sourceColumns.end(), same);
    // The field at its own position is left out, so keeping its present name is no conflict with
    // itself.
    for (std::size_t i = 0; i < spec.calculatedFields.size() && !taken; ++i)
        taken = i != at && same(spec.calculatedFields[i].name);
    if (!taken) return std::nullopt;
    return L("A field named \u201C%@\u201D already exists.", {name});
}

void removeCalculatedField(PivotSpec& spec, std::size_t at) {
    if (at >= spec.calculatedFields.size()) return;
    const std::string name = spec.calculatedFields[at].name;
    spec.calculatedFields.erase(spec.calculatedFields.begin() + static_cast<std::ptrdiff_t>(at));
    // Runs from the back so that positions still to be visited do not shift, and each repair gets
    // the index valid at that moment. With values A, F, B, F and F removed, positions 3 and 1 go,
    // and a sort on B moves from index 2 to 1.
    for (std::size_t i = spec.values.size(); i-- > 0;)
        if (spec.values[i].field == name) {
            spec.values.erase(spec.values.begin() + static_cast<std::ptrdiff_t>(i));
            repairValueReferences(spec, i);
        }
}

// Brings the indexes stored in sorts and top filters in line after a value has gone; it must run
// exactly once per erased value. For removed = 1, index 0 stays and 2 becomes 1. A reference to 1
// itself has lost its target: a sort falls back to labels, and a filter is dropped.
void repairValueReferences(PivotSpec& spec, std::size_t removed) {
    const auto k = static_cast<std::int64_t>(removed);
    for (auto* fields : {&spec.rows, &spec.columns})
        for (auto& f : *fields)
            if (auto* s = std::get_if<P::ValueSort>(&f.sort)) {
                if (s->index == k) f.sort = P::LabelSort{true};
                else if (s->index > k) --s->index;
            }
    // Must come before the shift below: a filter on k + 1 becomes k there and would then be erased
    // as well.
    std::erase_if(spec.filters, [&](const P::PivotFilter& f) {
        const auto* t = std::get_if<P::FilterKinds::Top>(&f.kind);
        return t && t->valueIndex == k;
    });
    for (auto& f : spec.filters)
        if (auto* t = std::get_if<P::FilterKinds::Top>(&f.kind); t && t->valueIndex > k) --t->valueIndex;
}

std::vector<std::string> axisFieldTitles(const PivotSpec& spec) {
    std::vector<std::string> out;
    for (const auto& f : spec.rows) out.push_back(f.title());
    for (const auto& f : spec.columns) out.push_back(f.title());
    return out;
}

// Title i belongs to item i of the zone, the same position that move, remove and transfer take.
std::vector<std::string> itemTitles(const PivotSpec& spec, PivotZone zone) {
    std::vector<std::string> out;
    switch (zone) {
        case PivotZone::rows:
            for (const auto& f : spec.rows) out.push_back(f.title());
            break;
        case PivotZone::columns:
            for (const auto& f : spec.columns) out.push_back(f.title());
            break;
        case PivotZone::values:
            for (std::size_t i = 0; i < spec.values.size(); ++i) out.push_back(spec.valueTitle(i));
            break;
        case PivotZone::filters:
            for (const auto& f : spec.filters) out.push_back(f.field);
            break;
    }
    return out;
}

// Between the two axes an item stays whole through flip. Otherwise only the field name is carried
// and add() applies the defaults of the new zone, so a chosen aggregation or filter list is not
// taken along.
void transfer(PivotSpec& spec, PivotZone from, std::size_t at, PivotZone to, std::optional<DiduzData::DataType> type) {
    if (from == to || at >= count(spec, from)) return;
    if ((from == PivotZone::rows || from == PivotZone::columns) && (to == PivotZone::rows || to == PivotZone::columns)) {
        flip(spec, from, at);
        return;
    }
    std::string field;
    switch (from) {
        case PivotZone::rows: field = spec.rows[at].name; break;
        case PivotZone::columns: field = spec.columns[at].name; break;
        case PivotZone::values: field = spec.values[at].field; break;
        case PivotZone::filters: field = spec.filters[at].field; break;
    }
    // Removing a value can also reset sorts and drop top filters, so a refusal is undone by
    // restoring the whole definition, not by putting one item back.
    const PivotSpec before = spec;
    remove(spec, from, at);
    // Counted after the removal, because a value on its way to the filters may already have taken
    // top filters out of that zone.
    const std::size_t n = count(spec, to);
    add(spec, field, type, to);
    if (count(spec, to) == n) spec = before;  // the target zone refused it: nothing moves
}

}  // namespace PivotEdit

}  // namespace FeatureData
