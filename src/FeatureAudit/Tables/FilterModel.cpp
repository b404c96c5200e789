/*
 * Turns a sheet's filter into its three working forms: JSON in a workbook attachment, hidden rows
 * in the sheet's layout, and the editable state of one column's criterion. FilterStore reads and
 * writes the attachment, and hiddenRows computes which rows a definition hides from the current
 * cell values. Both apply and active rest on hiddenRows: one writes its result into the layout,
 * the other recomputes it and compares. ColumnFilterModel opens a stored criterion in its
 * constructor, and criterion() turns the edited state back into one, or into nothing when the
 * column needs no filter.
 */
#include "FeatureAudit/Tables/FilterModel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "Audit/Tables/TableOps.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "FeatureAudit/Support/FoldedText.hpp"
#include "FeatureAudit/Validation/ValidationEditorModel.hpp"

namespace FeatureAudit {

using DiduzCore::RangeRef;
using Json = nlohmann::ordered_json;

namespace {

// Zero-based indexes of the last row and column, so the grid has 1,048,576 rows and 16,384
// columns.
constexpr std::int64_t lastRow = 1'048'575, lastCol = 16'383;

// The corners must be in order as well as inside the grid: a stored range with r0 = 9 and r1 = 2
// counts as unusable, although dataRange would accept it.
bool usable(const RangeRef& r) {
    return 0 <= r.r0 && r.r0 <= r.r1 && r.r1 <= lastRow && 0 <= r.c0 && r.c0 <= r.c1 && r.c1 <= lastCol;
}

// Sorted keys at every level, as the stored form asks.
nlohmann::json sorted(const Json& j) { return nlohmann::json::parse(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)); }

// The order of the keys written here does not matter, because save passes the whole document
// through sorted().
Json toJSON(const SheetFilter& f) {
    Json filters = Json::array();
    for (const auto& c : f.filters) filters.push_back(Audit::toJSON(c));
    return Json{{"filters", filters},
                {"hasHeader", f.hasHeader},
                {"range", Json{{"c0", f.range.c0}, {"c1", f.range.c1}, {"r0", f.range.r0}, {"r1", f.range.r1}}}};
}

// A missing key or a value of the wrong type throws; load relies on that and catches it around the
// whole document.
SheetFilter filterFromJSON(const Json& j) {
    SheetFilter f;
    const Json& r = j.at("range");
    // As stored, with no normalisation: the caller decides whether the range is usable.
    f.range.r0 = r.at("r0").get<std::int64_t>();
    f.range.c0 = r.at("c0").get<std::int64_t>();
    f.range.r1 = r.at("r1").get<std::int64_t>();
    f.range.c1 = r.at("c1").get<std::int64_t>();
    f.hasHeader = j.at("hasHeader").get<bool>();
    for (const auto& c : j.at("filters")) f.filters.push_back(Audit::columnFilterFromJSON(c));
    return f;
}

// Strips spaces and tabs only. Text made of nothing else gives an empty string, which the callers
// treat as "nothing entered".
std::string trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

// Built in place: GCC's warnings misread a criterion returned straight from a braced variant.
template <class P>
std::optional<Audit::FilterCriterion> made(P payload) {
    std::optional<Audit::FilterCriterion> out;
    out.emplace(Audit::FilterCriterion{Audit::FilterCriterion::Payload(std::in_place_type<P>, std::move(payload))});
    return out;
}

// A numeric operand comes back as its general number text, so a date that operand() turned into a
// serial number is shown as that number.
std::string operandText(const Audit::FilterOperand& o) {
    if (const double* x = std::get_if<double>(&o)) return DiduzCore::Value::generalString(*x);
    return std::get<std::string>(o);
}

}  // namespace

std::optional<RangeRef> SheetFilter::dataRange() const {
    // The corners may come in either order. With a header, r0 = r1 = 4 gives first = 5 and last =
    // 4, hence no data rows; without one the same range is a single data row.
    const std::int64_t first = std::min(range.r0, range.r1) + (hasHeader ? 1 : 0), last = std::max(range.r0, range.r1);
    if (first > last) return std::nullopt;
    return RangeRef(first, std::min(range.c0, range.c1), last, std::max(range.c0, range.c1));
}

FilterStore FilterStore::load(const DiduzCore::Workbook& workbook) {
    FilterStore store;
    const auto it = workbook.attachments.find(attachmentKey);
    if (it == workbook.attachments.end()) return store;
    try {
        const Json doc = Json::parse(it->second.begin(), it->second.end());
        for (const auto& [key, value] : doc.at("byDiduz").items()) {
            SheetFilter f = filterFromJSON(value);
            // An entry that parses but lies outside the grid is set aside as text, so that saving
            // the other filters does not lose it.
            if (usable(f.range)) store.bySheet.emplace(key, std::move(f));
            else store.unusable.emplace(key, value.dump());
        }
    } catch (const std::exception&) {
        return FilterStore{};  // unreadable as a whole: no filter is in force
    }
    return store;
}

void FilterStore::save(DiduzCore::Workbook& workbook) const {
    // Unusable entries alone are enough to keep the attachment, since erasing it would drop them.
    if (bySheet.empty() && unusable.empty()) {
        workbook.attachments.erase(attachmentKey);
        return;
    }
    try {
        Json all = Json::object();
        // The unusable entries go in first, so a filter set since then on the same sheet id
        // replaces the old entry under that key.
        for (const auto& [key, raw] : unusable) all[key] = Json::parse(raw);
        for (const auto& [key, f] : bySheet) all[key] = toJSON(f);
        const std::string text =
            sorted(Json{{"byDiduz", all}}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // The attachment is assigned only after the text is complete; a throw while encoding
        // therefore cannot leave it half written.
        workbook.attachments[attachmentKey] = std::vector<std::uint8_t>(text.begin(), text.end());
    } catch (const std::exception& e) {
        // A number JSON cannot hold, say: the filters stored before stay as they were.
        std::clog << "filters not saved: " << e.what() << '\n';
    }
}

namespace FilterEngine {

DiduzCore::IndexSet hiddenRows(const DiduzCore::Workbook& workbook, std::int64_t sheet, const SheetFilter& filter) {
    // A filter without criteria hides nothing, so applying one empties the sheet's filtered rows.
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(workbook.sheets.size()) || filter.filters.empty()) return {};
    const auto data = filter.dataRange();
    if (!data || !usable(filter.range)) return {};
    return Audit::TableOps::filteredRows(*workbook.sheets[static_cast<std::size_t>(sheet)], *data, filter.filters,
                                         workbook.date1904);
}

void apply(DiduzCore::CalcEngine& engine, std::int64_t sheet, const SheetFilter& filter) {
    // Computed before the layout edit opens, from the values the cells hold now. The callback
    // moves the set out, so it is good for one call.
    auto hidden = hiddenRows(engine.workbook(), sheet, filter);
    engine.editMeta(sheet, [&](DiduzCore::SheetMeta& meta) {
        meta.filteredRows = std::move(hidden);
        meta.autoFilter = filter.range;
    });
}

// With the filtered rows empty, active() reports no filter for the sheet even though its
// definition may still be in the store.
void clear(DiduzCore::CalcEngine& engine, std::int64_t sheet) {
    engine.editMeta(sheet, [](DiduzCore::SheetMeta& meta) { meta.filteredRows.clear(); });
}

std::optional<SheetFilter> active(const DiduzCore::Workbook& workbook, std::int64_t sheetIndex) {
    if (sheetIndex < 0 || sheetIndex >= static_cast<std::int64_t>(workbook.sheets.size())) return std::nullopt;
    const auto& sheet = *workbook.sheets[static_cast<std::size_t>(sheetIndex)];
    // A filter that happens to hide no row is treated as not in force; this test also spares
    // reading the attachment.
    if (sheet.meta().filteredRows.empty()) return std::nullopt;
    const FilterStore store = FilterStore::load(workbook);
    // The store is keyed by the sheet's id, not by its index in the workbook.
    const auto it = store.bySheet.find(std::to_string(sheet.id()));
    // The hidden rows are computed afresh from the current values. A definition stops being active
    // once an edit changes which rows it would hide, or once undo brings back other filtered rows.
    if (it == store.bySheet.end() || hiddenRows(workbook, sheetIndex, it->second) != sheet.meta().filteredRows) return std::nullopt;
    return it->second;
}

}  // namespace FilterEngine

// Starts with each value ticked and blanks included, the state that criterion() turns back into
// "no filter"; a given criterion then narrows it or switches the mode.
ColumnFilterModel::ColumnFilterModel(const std::optional<Audit::FilterCriterion>& criterion,
                                     const std::vector<std::string>& allValues)
    : checked(allValues.begin(), allValues.end()) {
    if (!criterion) return;
    using C = Audit::FilterCriterion;
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, C::Values>) {
                // Stored texts are matched without regard to case, but the column's own spelling
                // is what gets ticked: a stored "paris" ticks "Paris". Stored texts that the
                // column no longer holds are dropped.
                std::set<std::string> wanted;
                for (const auto& t : p.texts) wanted.insert(FoldedText::caseless(t));
                checked.clear();
                for (const auto& v : allValues)
                    if (wanted.contains(FoldedText::caseless(v))) checked.insert(v);
                includeBlanks = p.includeBlanks;
            } else if constexpr (std::is_same_v<P, C::Condition>) {
                mode = Mode::condition;
                op1 = p.condition.op;
                text1 = operandText(p.condition.operand);
            } else if constexpr (std::is_same_v<P, C::Conditions>) {
                mode = Mode::condition;
                op1 = p.first.op;
                text1 = operandText(p.first.operand);
                useSecond = true;
                op2 = p.second.op;
                text2 = operandText(p.second.operand);
                matchAll = p.matchAll;
            } else if constexpr (std::is_same_v<P, C::Search>) {
                // A search is opened as a "contains" condition, so criterion() returns it as a
                // Condition and not as a Search.
                mode = Mode::condition;
                op1 = Audit::FilterOperator::contains;
                text1 = p.text;
            } else if constexpr (std::is_same_v<P, C::Top>) {
                mode = Mode::top;
                topCount = p.count;
                topPercent = p.percent;
                topBottom = p.bottom;
            } else if constexpr (std::is_same_v<P, C::Blanks>) {
                // Blanks only: no value stays ticked, while includeBlanks keeps its default of
                // true.
                checked.clear();
            } else if constexpr (std::is_same_v<P, C::NonBlanks>) {
                includeBlanks = false;
            }
        },
        criterion->payload);
}

std::vector<std::string> ColumnFilterModel::visibleValues(const std::vector<std::string>& allValues) const {
    // The search text gets the same folding as the values, or the comparison below would miss
    // matches. An empty search shows the full list.
    const std::string needle = FoldedText::searchable(trimmed(search));
    if (needle.empty()) return allValues;
    std::vector<std::string> out;
    for (const auto& v : allValues)
        if (FoldedText::searchable(v).find(needle) != std::string::npos ||
            (labels.contains(v) && FoldedText::searchable(labels.at(v)).find(needle) != std::string::npos))
            out.push_back(v);
    return out;
}

// For example, 45000.5 in a date column with the 1900 date system reads "2023-03-15 12:00", and
// 45000 reads "2023-03-15". Seconds are added only when they are not zero.
std::string ColumnFilterModel::label(std::string_view value, bool isDate, bool date1904) {
    if (!isDate) return std::string(value);
    const auto serial = DiduzCore::Value::parseNumber(value);
    // Text that is no number, and numbers that are not finite or reach 1e9 in size, are shown as
    // they are, before any date arithmetic is tried on them.
    if (!serial || !std::isfinite(*serial) || std::abs(*serial) >= 1e9) return std::string(value);
    const auto d = DiduzCore::DateSerial::components(*serial, date1904);
    char out[48];
    std::snprintf(out, sizeof out, "%04lld-%02lld-%02lld", static_cast<long long>(d.year), static_cast<long long>(d.month),
                  static_cast<long long>(d.day));
    std::string text = out;
    if (*serial != std::floor(*serial)) {
        const auto t = DiduzCore::DateSerial::time(*serial);
        std::snprintf(out, sizeof out, " %02lld:%02lld", static_cast<long long>(t.hour), static_cast<long long>(t.minute));
        text += out;
        if (t.second != 0) text += ":" + std::string(t.second < 10 ? "0" : "") + std::to_string(t.second);
    }
    return text;
}

std::string ColumnFilterModel::shown(const std::string& value) const {
    const auto it = labels.find(value);
    return it == labels.end() ? value : it->second;
}

// In a date column the date reading comes first; a plain serial number such as 45000 that is not
// read as a date still gets through as a number, and what is neither stays text.
Audit::FilterOperand ColumnFilterModel::operand(std::string_view text, bool isDate, bool date1904) {
    const std::string t = trimmed(text);
    if (isDate)
        if (auto d = ValidationEditorModel::dateSerial(t, date1904)) return *d;
    if (auto x = DiduzCore::Value::parseNumber(t)) return *x;
    return t;
}

std::optional<Audit::FilterCriterion> ColumnFilterModel::criterion(const std::vector<std::string>& allValues, bool hasBlanks,
                                                                   bool isDate, bool date1904) const {
    using C = Audit::FilterCriterion;
    switch (mode) {
    case Mode::values: {
        // Ticks are cut down to values the column really has, so a tick left from an earlier list
        // cannot end up in the criterion.
        const std::set<std::string> all(allValues.begin(), allValues.end());
        std::set<std::string> kept;
        for (const auto& v : checked)
            if (all.contains(v)) kept.insert(v);
        // kept is a subset of all, so equal sizes mean that everything is ticked. Then the column
        // needs a criterion only if it has blanks and they are unticked: {a, b} with blanks off
        // gives the values a and b without blanks.
        if (kept.size() == all.size()) {
            if (includeBlanks || !hasBlanks) return std::nullopt;
            return made(C::Values{std::move(kept), false});
        }
        // Blanks are recorded as included only when the column has some.
        return made(C::Values{std::move(kept), includeBlanks && hasBlanks});
    }
    case Mode::condition: {
        // An empty first operand means no filter, even when the second one is filled in; an empty
        // second operand merely drops the second condition.
        if (trimmed(text1).empty()) return std::nullopt;
        const Audit::FilterCondition first(op1, operand(text1, isDate, date1904));
        if (useSecond && !trimmed(text2).empty())
            return made(C::Conditions{first, Audit::FilterCondition(op2, operand(text2, isDate, date1904)), matchAll});
        return made(C::Condition{first});
    }
    case Mode::top:
        // A count below 1 would select nothing, so it is taken as no filter.
        if (topCount < 1) return std::nullopt;
        return made(C::Top{topCount, topPercent, topBottom});
    }
    return std::nullopt;
}

}  // namespace FeatureAudit
