/*
 * Builds the menus, titles and field texts for the rows, columns, values and filters of a pivot
 * definition, and the edits behind them. The functions read the definition they are given without
 * changing it; a change comes back as an Edit, a callable that runs later on the definition it is
 * then handed. Such edits therefore carry an index and the new value, and those built on onField,
 * onValue and onFilter look the entry up again when they run. Setters that return an optional
 * answer nothing when the input is refused or changes nothing. Typed text passes through a parse
 * function on the way in and a shown function on the way back, which keeps the user's spelling
 * while it still means the stored value.
 */
#include "FeatureData/Pivot/PivotItems.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "FeatureData/Support/Strings.hpp"
#include "FeatureData/Support/ValueText.hpp"
#include "FeatureData/Transform/StepKind.hpp"

namespace FeatureData::PivotItems {

namespace P = DiduzData::Pivot;
namespace K = P::FilterKinds;

namespace {

// The initializer follows the member order of MenuEntry: kind, title, checked, enabled, children,
// edit. An action has no children, a submenu no edit.
MenuEntry action(std::string title, Edit edit, bool checked = false, bool enabled = true) {
    return {MenuEntry::Kind::action, std::move(title), checked, enabled, {}, std::move(edit)};
}
MenuEntry submenu(std::string title, std::vector<MenuEntry> children) {
    return {MenuEntry::Kind::submenu, std::move(title), false, true, std::move(children), {}};
}

// Answers null for the values and filters zones, whose lists hold other types than PivotField;
// callers test for null before they use the index.
std::vector<P::PivotField>* axis(PivotSpec& s, PivotZone zone) {
    if (zone == PivotZone::rows) return &s.rows;
    if (zone == PivotZone::columns) return &s.columns;
    return nullptr;
}
// Casting const away is sound as long as the overload above does no more than take an address; the
// result is const again for the caller.
const std::vector<P::PivotField>* axis(const PivotSpec& s, PivotZone zone) { return axis(const_cast<PivotSpec&>(s), zone); }

// An edit of the row or column field at `index`, when there still is one.
Edit onField(PivotZone zone, std::size_t index, std::function<void(P::PivotField&)> change) {
    // Captures by value, since the edit outlives this call. The list is looked up in the
    // definition passed in, so an index past its end, after a removal for instance, leaves the
    // definition as it is.
    return [=](PivotSpec& s) {
        if (auto* fields = axis(s, zone); fields && index < fields->size()) change((*fields)[index]);
    };
}
Edit onValue(std::size_t index, std::function<void(P::PivotValue&)> change) {
    return [=](PivotSpec& s) {
        if (index < s.values.size()) change(s.values[index]);
    };
}
Edit onFilter(std::size_t index, std::function<void(P::PivotFilter&)> change) {
    return [=](PivotSpec& s) {
        if (index < s.filters.size()) change(s.filters[index]);
    };
}

// The ends of the list disable a direction instead of hiding it: with three entries, index 0 can
// go down only and index 2 up only. Writing index + 1 < count rather than index < count - 1 keeps
// an empty list from wrapping around.
std::vector<MenuEntry> moves(PivotZone zone, std::size_t index, std::size_t count) {
    std::vector<MenuEntry> out;
    out.push_back(action(L("Move Up"), [=](PivotSpec& s) { PivotEdit::move(s, zone, index, -1); }, false, index > 0));
    out.push_back(action(L("Move Down"), [=](PivotSpec& s) { PivotEdit::move(s, zone, index, 1); }, false, index + 1 < count));
    return out;
}

// The pointer leads into `kind` itself, so it holds only while that object lives and keeps its
// alternative. Null means a kind without a value list, as with Top.
const std::vector<DiduzData::DataValue>* storedList(const P::PivotFilterKind& kind) {
    if (const auto* i = std::get_if<K::Include>(&kind)) return &i->values;
    if (const auto* e = std::get_if<K::Exclude>(&kind)) return &e->values;
    if (const auto* c = std::get_if<K::Condition>(&kind)) return &c->values;
    return nullptr;
}

// Each pair is a sample shown as the title and the format code it stands for; the empty code means
// no format of its own, see setNumberFormat.
const std::pair<const char*, const char*> formats[] = {
    {"General", ""}, {"1,234", "#,##0"}, {"1,234.00", "#,##0.00"}, {"12.5%", "0.0%"}, {"$1,234.00", "$#,##0.00"}};

}  // namespace

// ---- number field ----

std::string formatNumber(double v) {
    // Whole numbers below 1e15 are exact in a double and print without exponent or decimals:
    // 100000 gives "100000". Anything else, infinities and NaN included, goes to to_chars below.
    if (std::isfinite(v) && v == std::round(v) && std::fabs(v) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // so 0.1 stays "0.1" and parseNumber recovers a finite value exactly. It writes no terminating
    // zero, hence the end pointer in the string.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::optional<double> parseNumber(std::string_view text) {
    std::string t(text);
    // A comma counts as the decimal mark, not as a thousands separator: "2,5" reads as 2.5 and
    // "1,234" as 1.234. Text with two marks, such as "1,234.5", leaves a rest after the number and
    // is refused below.
    std::replace(t.begin(), t.end(), ',', '.');
    if (t.empty()) return std::nullopt;
    const char* first = t.data();
    if (*first == '+') ++first;  // from_chars takes no plus sign
    // After a skipped plus there must be something, and not a minus, or "+-5" would be read as -5.
    if (first != t.data() && (first == t.data() + t.size() || *first == '-')) return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(first, t.data() + t.size(), v);
    // The whole text has to be used up, so "12a" and trailing spaces are refused; from_chars also
    // accepts "inf" and "nan", which the last test turns away.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Keeps what the user typed while it means the same number: "1.50" stays for 1.5, but turns into
// "2" once the value is 2.
std::string shownNumber(const std::string& typed, double value) {
    if (const auto v = parseNumber(typed); v && *v == value) return typed;
    return formatNumber(value);
}

// ---- row and column fields ----

std::string title(P::DatePart part) {
    switch (part) {
        case P::DatePart::year: return L("Year");
        case P::DatePart::quarter: return L("Quarter");
        case P::DatePart::month: return L("Month");
        case P::DatePart::day: return L("Day");
    }
    // Reached only by a value outside the enumeration; it keeps every path returning a text.
    return L("Year");
}

std::string removeLabel(const PivotSpec& spec, PivotZone zone, std::size_t index) {
    const auto titles = PivotEdit::itemTitles(spec, zone);
    // An index past the end gives a label with an empty name instead of reading beyond the titles.
    const std::string item = index < titles.size() ? titles[index] : std::string();
    switch (zone) {
        case PivotZone::rows:
        case PivotZone::columns: return L("Remove %@ from %@", {item, L(title(zone))});
        case PivotZone::values: return L("Remove %@ from Values", {item});
        case PivotZone::filters: return L("Remove the filter on %@", {item});
    }
    return item;
}

std::vector<MenuEntry> fieldMenu(const PivotSpec& spec, PivotZone zone, std::size_t index, std::optional<DiduzData::DataType> type) {
    std::vector<MenuEntry> out;
    const auto* fields = axis(spec, zone);
    // Past this test the zone is rows or columns and the index is valid, which the rest of the
    // menu relies on.
    if (!fields || index >= fields->size()) return out;
    const P::PivotField& field = (*fields)[index];
    // The helper captures by reference because it is used only during this call; onField copies
    // zone and index, and the inner lambda its own grouping, so the finished edits refer to
    // nothing local.
    const auto grouping = [&](std::optional<P::PivotGrouping> g) {
        return onField(zone, index, [g](P::PivotField& f) { f.grouping = g; });
    };
    const bool ungrouped = !field.grouping.has_value();
    using T = DiduzData::DataType;
    // An unknown type, an empty optional, matches neither branch, so the menu then has no grouping
    // entry.
    if (type == T::date || type == T::timestamp) {
        std::vector<MenuEntry> parts{action(L("No grouping"), grouping(std::nullopt), ungrouped)};
        for (auto part : P::allDateParts) {
            const bool on = field.grouping && std::holds_alternative<P::DatePart>(*field.grouping) &&
                            std::get<P::DatePart>(*field.grouping) == part;
            parts.push_back(action(title(part), grouping(P::PivotGrouping(part)), on));
        }
        out.push_back(submenu(L("Group Dates By"), std::move(parts)));
    } else if (type && DiduzData::isNumeric(*type)) {
        const bool binned = field.grouping && std::holds_alternative<P::Bin>(*field.grouping);
        // Choosing Bins begins with start 0 and size 10; setBinStart and setBinSize then change
        // one of the two each.
        out.push_back(submenu(L("Group Numbers"), {action(L("No grouping"), grouping(std::nullopt), ungrouped),
                                                   action(L("Bins"), grouping(P::PivotGrouping(P::Bin{0, 10})), binned)}));
    }
    const auto sortBy = [&](P::PivotSort sort) { return onField(zone, index, [sort](P::PivotField& f) { f.sort = sort; }); };
    std::vector<MenuEntry> sorts{action(L("Labels, A to Z"), sortBy(P::LabelSort{true}), field.sort == P::PivotSort(P::LabelSort{true})),
                                 action(L("Labels, Z to A"), sortBy(P::LabelSort{false}), field.sort == P::PivotSort(P::LabelSort{false}))};
    if (!spec.values.empty()) sorts.push_back(MenuEntry::divider());
    for (std::size_t i = 0; i < spec.values.size(); ++i) {
        // A value sort refers to its value by position in spec.values, not by name.
        const auto k = static_cast<std::int64_t>(i);
        const auto t = spec.valueTitle(i);
        sorts.push_back(action(L("%@, largest first", {t}), sortBy(P::ValueSort{k, false}), field.sort == P::PivotSort(P::ValueSort{k, false})));
        sorts.push_back(action(L("%@, smallest first", {t}), sortBy(P::ValueSort{k, true}), field.sort == P::PivotSort(P::ValueSort{k, true})));
    }
    out.push_back(submenu(L("Sort"), std::move(sorts)));
    out.push_back(MenuEntry::divider());
    for (auto& m : moves(zone, index, fields->size())) out.push_back(std::move(m));
    out.push_back(action(L(zone == PivotZone::rows ? "Move to Columns" : "Move to Rows"),
                         [=](PivotSpec& s) { PivotEdit::flip(s, zone, index); }));
    return out;
}

std::optional<std::string> sortNote(const PivotSpec& spec, const P::PivotField& field) {
    if (const auto* v = std::get_if<P::ValueSort>(&field.sort)) {
        // A sort by position can point past the values after one was removed; it then gets no
        // note.
        if (v->index < 0 || static_cast<std::size_t>(v->index) >= spec.values.size()) return std::nullopt;
        const auto t = spec.valueTitle(static_cast<std::size_t>(v->index));
        return L(v->ascending ? "Sorted by %@ \u2191" : "Sorted by %@ \u2193", {t});
    }
    // A to Z gets no note; of the label sorts only the reverse one is pointed out.
    if (!std::get<P::LabelSort>(field.sort).ascending) return L("Sorted Z to A");
    return std::nullopt;
}

std::optional<P::Bin> bins(const P::PivotField& field) {
    if (field.grouping && std::holds_alternative<P::Bin>(*field.grouping)) return std::get<P::Bin>(*field.grouping);
    return std::nullopt;
}

// Reads the size from the field when the edit runs, so a size changed in between survives. A field
// no longer binned is left alone, not binned anew.
Edit setBinStart(PivotZone zone, std::size_t index, double start) {
    return onField(zone, index, [start](P::PivotField& f) {
        if (auto b = bins(f)) f.grouping = P::PivotGrouping(P::Bin{start, b->size});
    });
}

std::optional<Edit> setBinSize(PivotZone zone, std::size_t index, double size) {
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // sizes.
    if (!(size > 0)) return std::nullopt;
    return onField(zone, index, [size](P::PivotField& f) {
        if (auto b = bins(f)) f.grouping = P::PivotGrouping(P::Bin{b->start, size});
    });
}

// ---- value fields ----

bool isCalculated(const PivotSpec& spec, const P::PivotValue& value) {
    // A value is tied to a calculated field by name alone: its source field equals the name of
    // one.
    return std::any_of(spec.calculatedFields.begin(), spec.calculatedFields.end(), [&](const auto& c) { return c.name == value.field; });
}

std::vector<MenuEntry> valueMenu(const PivotSpec& spec, std::size_t index) { return moves(PivotZone::values, index, spec.values.size()); }

std::string_view aggregationTitle(P::PivotAggregation a) {
    static constexpr std::string_view titles[] = {"Sum",
                                                  "Count",
                                                  "Count numbers",
                                                  "Average",
                                                  "Minimum",
                                                  "Maximum",
                                                  "Standard deviation (sample)",
                                                  "Standard deviation (population)",
                                                  "Variance (sample)",
                                                  "Variance (population)",
                                                  "Median",
                                                  "Distinct count",
                                                  "Product"};
    // Catches a title missing or left over, but not a wrong order: the titles are indexed by the
    // enumerator's value and must follow its order.
    static_assert(std::size(titles) == P::aggregationCount);
    return titles[static_cast<std::size_t>(a)];
}

Edit setAggregation(std::size_t index, P::PivotAggregation a) {
    return onValue(index, [a](P::PivotValue& v) { v.aggregation = a; });
}

// Choices that run along a field are offered only when rows or columns hold one to run along.
std::vector<ShowAsChoice> showAsChoices(const PivotSpec& spec) {
    const bool axes = !spec.rows.empty() || !spec.columns.empty();
    std::vector<ShowAsChoice> out;
    for (auto c : allShowAsChoices)
        if (axes || !needsField(c)) out.push_back(c);
    return out;
}

// These three hold the title of a row or column field; the other ways of showing a value have
// none.
std::optional<std::string> alongField(const P::PivotValue& value) {
    namespace S = P::ShowAs;
    if (const auto* r = std::get_if<S::RunningTotal>(&value.showAs)) return r->field;
    if (const auto* d = std::get_if<S::DifferenceFrom>(&value.showAs)) return d->field;
    if (const auto* p = std::get_if<S::PercentDifferenceFrom>(&value.showAs)) return p->field;
    return std::nullopt;
}

Edit chooseShowAs(std::size_t index, ShowAsChoice choice) {
    return [=](PivotSpec& s) {
        if (index >= s.values.size()) return;
        auto& v = s.values[index];
        // Keeps the field the value already runs along, so switching from a running total to a
        // difference stays on it; otherwise takes the first axis field. With no axis field the
        // name stays empty.
        std::string field;
        if (auto along = alongField(v)) field = *along;
        else if (const auto titles = PivotEdit::axisFieldTitles(s); !titles.empty()) field = titles.front();
        v.showAs = showAs(choice, field);
        // A ratio under a plain number code reads 0 or 1 ("#,##0" of 0.43), a plain figure under a percent
        // code reads a hundred times too large: such a code gives way to the engine's own format ("0.00%"
        // for the ratios, none for the rest).
        const bool ratio = choice == ShowAsChoice::grandTotal || choice == ShowAsChoice::rowTotal ||
                           choice == ShowAsChoice::columnTotal || choice == ShowAsChoice::percentDifference;
        // The code is dropped when having a percent sign and being a ratio disagree: "0.0%"
        // survives a change from grand total to row total, "#,##0" does not survive one to either.
        if (v.numberFormat && (v.numberFormat->find('%') != std::string::npos) != ratio) v.numberFormat.reset();
    };
}

bool showsAlong(const PivotSpec& spec, const P::PivotValue& value) {
    return needsField(showAsChoice(value.showAs)) && !PivotEdit::axisFieldTitles(spec).empty();
}

Edit chooseAlong(std::size_t index, const std::string& axisTitle) {
    return onValue(index, [axisTitle](P::PivotValue& v) {
        // The choice is read when the edit runs; if the value has meanwhile become one that needs
        // no field, nothing changes.
        const auto c = showAsChoice(v.showAs);
        if (needsField(c)) v.showAs = showAs(c, axisTitle);
    });
}

std::vector<std::pair<std::string, std::string>> numberFormats(const P::PivotValue& value) {
    std::vector<std::pair<std::string, std::string>> out;
    // A missing and an empty code both count as the General entry. A code outside the table, say
    // "0.000", is appended with itself as title, so the list always contains the current one.
    bool known = !value.numberFormat || value.numberFormat->empty();
    for (const auto& [t, code] : formats) {
        out.emplace_back(t, code);
        if (value.numberFormat && *value.numberFormat == code) known = true;
    }
    if (!known) out.emplace_back(*value.numberFormat, *value.numberFormat);
    return out;
}

std::string numberFormatCode(const P::PivotValue& value) { return value.numberFormat.value_or(""); }

Edit setNumberFormat(std::size_t index, const std::string& code) {
    return onValue(index, [code](P::PivotValue& v) {
        // The empty code is stored as no format at all, the reverse of numberFormatCode.
        if (code.empty()) v.numberFormat.reset();
        else v.numberFormat = code;
    });
}

Edit setValueName(std::size_t index, const std::string& name) {
    return onValue(index, [name](P::PivotValue& v) {
        // A name of nothing but spaces and tabs, or an empty one, removes the custom name; any
        // other is stored as typed, surrounding blanks included.
        if (name.find_first_not_of(" \t") == std::string::npos) v.name.reset();
        else v.name = name;
    });
}

// ---- filters ----

FilterChoice filterChoice(const P::PivotFilterKind& kind) {
    if (std::holds_alternative<K::Include>(kind)) return FilterChoice::include;
    if (std::holds_alternative<K::Exclude>(kind)) return FilterChoice::exclude;
    if (std::holds_alternative<K::Condition>(kind)) return FilterChoice::condition;
    // Top and bottom are one kind with a flag, split here into two choices. With the other three
    // tested above, std::get would throw for any further kind.
    return std::get<K::Top>(kind).bottom ? FilterChoice::bottom : FilterChoice::top;
}

Edit chooseFilterKind(std::size_t index, FilterChoice choice) {
    // Hands over the filter's kind as it is when the edit runs, not as it was when the menu was
    // built.
    return onFilter(index, [choice](P::PivotFilter& f) { f.kind = convert(choice, f.kind); });
}

std::vector<MenuEntry> filterMenu(const PivotSpec& spec, std::size_t index) {
    std::vector<MenuEntry> out;
    if (index >= spec.filters.size()) return out;
    const auto current = filterChoice(spec.filters[index].kind);
    for (auto c : allFilterChoices) out.push_back(action(L(title(c)), chooseFilterKind(index, c), c == current));
    return out;
}

const std::vector<DiduzData::CompareOp>& conditionOperators() {
    using O = DiduzData::CompareOp;
    static const std::vector<O> ops{O::equal, O::notEqual, O::less, O::lessOrEqual, O::greater, O::greaterOrEqual,
                                    O::contains, O::startsWith, O::between};
    return ops;
}

Edit setOperator(std::size_t index, DiduzData::CompareOp op) {
    return onFilter(index, [op](P::PivotFilter& f) {
        // Leaves the values in place; a filter that is no longer a condition is skipped.
        if (auto* c = std::get_if<K::Condition>(&f.kind)) c->op = op;
    });
}

std::string listText(const P::PivotFilter& filter) {
    const auto* list = storedList(filter.kind);
    return list ? ValueText::encodeList(*list) : std::string();
}

std::optional<std::string> valuesPlaceholder(const P::PivotFilter& filter) {
    if (const auto* c = std::get_if<K::Condition>(&filter.kind))
        return L(c->op == DiduzData::CompareOp::between ? "low, high" : "Value");
    if (std::holds_alternative<K::Top>(filter.kind)) return std::nullopt;
    return L("Items, separated by commas");
}

std::optional<Edit> commitText(const P::PivotFilter& filter, std::size_t index, std::string_view text) {
    const auto* list = storedList(filter.kind);
    if (!list) return std::nullopt;
    auto parsed = ValueText::parseList(text);
    // Comparing the parsed lists rather than the texts means that a mere change of spelling yields
    // no edit.
    if (parsed == *list) return std::nullopt;
    // The list goes to whichever of the three kinds the filter has when the edit runs; a Top
    // filter has no list and stays unchanged.
    return onFilter(index, [parsed = std::move(parsed)](P::PivotFilter& f) {
        if (auto* i = std::get_if<K::Include>(&f.kind)) i->values = parsed;
        else if (auto* e = std::get_if<K::Exclude>(&f.kind)) e->values = parsed;
        else if (auto* c = std::get_if<K::Condition>(&f.kind)) c->values = parsed;
    });
}

std::string shownList(const std::string& typed, const P::PivotFilter& filter) {
    const auto stored = listText(filter);
    // Both texts go through the same parser, so the typed one stays as long as it reads as the
    // same items; otherwise the stored text replaces it.
    return ValueText::parseList(typed) == ValueText::parseList(stored) ? typed : stored;
}

std::optional<Edit> setTopCount(std::size_t index, double count) {
    // 2^63 is the first double past the largest count; NaN fails both tests.
    if (!(count >= 1) || !(count < 9223372036854775808.0)) return std::nullopt;
    // The cast cuts off the fraction, 3.7 becoming 3, and is defined only because the range was
    // tested first.
    const auto n = static_cast<std::int64_t>(count);
    return onFilter(index, [n](P::PivotFilter& f) {
        if (auto* t = std::get_if<K::Top>(&f.kind)) t->count = n;
    });
}

Edit setTopValue(std::size_t index, std::int64_t valueIndex) {
    return onFilter(index, [valueIndex](P::PivotFilter& f) {
        if (auto* t = std::get_if<K::Top>(&f.kind)) t->valueIndex = valueIndex;
    });
}

// True for a Top filter whose field is on neither axis; other kinds of filter never warn.
bool needsAxisWarning(const PivotSpec& spec, const P::PivotFilter& filter) {
    if (!std::holds_alternative<K::Top>(filter.kind)) return false;
    const auto on = [&](const std::vector<P::PivotField>& fields) {
        return std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return f.name == filter.field; });
    };
    return !on(spec.rows) && !on(spec.columns);
}

}  // namespace FeatureData::PivotItems
