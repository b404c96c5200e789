/*
 * Describes the input fields of a form and holds the values entered in them. Factory functions
 * build the fields, and FormValues takes a list of them and stores one default per id, in a type
 * fixed by the kind of field. The typed readers look up an id and fall back to a neutral value
 * when the entry is missing or has another type, so a reader must match the kind that was stored.
 * A separate parser turns a typed list of numbers into values according to the locale.
 */
#include "AnalysisKit/Model/Form.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "AnalysisKit/Model/Formatting.hpp"

namespace AnalysisKit {

// Rounds and saturates instead of casting directly, because converting a double outside the range
// of the integer type is undefined behaviour. 2.5 gives 3, -2.5 gives -3, 1e30 gives the largest
// value and NaN gives 0.
std::int64_t clampedInt(double x) {
    if (!std::isfinite(x)) return std::isnan(x) ? 0 : (x > 0 ? std::numeric_limits<std::int64_t>::max()
                                                               : std::numeric_limits<std::int64_t>::min());
    const double r = std::round(x);  // half away from zero
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    // Strictly less, unlike the upper test: -2^63 itself is the smallest value that fits.
    if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

FormField::FormField(std::string id, std::string label, FieldKind kind, std::optional<std::string> help,
                     Visibility visible)
    : id(std::move(id)), label(std::move(label)), kind(std::move(kind)), help(std::move(help)),
      isVisible(std::move(visible)) {}

FormField FormField::range(std::string id, std::string label, std::optional<std::string> help) {
    return {std::move(id), std::move(label), {FieldKind::Range{true}}, std::move(help)};
}
FormField FormField::column(std::string id, std::string label, std::string of, bool numeric, bool optional,
                            std::optional<std::int64_t> defaultIndex, std::optional<std::string> help,
                            Visibility visible) {
    return {std::move(id), std::move(label), {FieldKind::Column{std::move(of), numeric, optional, defaultIndex}},
            std::move(help), std::move(visible)};
}
// Changes the preference of a column field and leaves other kinds as they are. It works on a
// temporary and moves it out, so it can be chained directly onto a factory call.
FormField FormField::preferring(FieldKind::Prefer prefer) && {
    if (auto* c = std::get_if<FieldKind::Column>(&kind.v)) c->prefer = prefer;
    return std::move(*this);
}
// Chained like preferring(). The condition governs only the help text; whether the field itself is
// visible stays with isVisible.
FormField FormField::showingHelpWhen(Visibility when) && {
    helpIsVisible = std::move(when);
    return std::move(*this);
}
FormField FormField::columns(std::string id, std::string label, std::string of, bool numeric, bool all,
                             std::optional<std::string> help, Visibility visible) {
    return {std::move(id), std::move(label), {FieldKind::Columns{std::move(of), numeric, all}}, std::move(help),
            std::move(visible)};
}
FormField FormField::choice(std::string id, std::string label, std::vector<FieldOption> options,
                            std::optional<std::string> defaultID, std::optional<std::string> help, Visibility visible) {
    // Without an explicit default the first option is chosen, or an empty id when there are no
    // options. Has to be worked out before `options` is moved into the field below.
    std::string d = defaultID ? *defaultID : (options.empty() ? std::string() : options.front().id);
    return {std::move(id), std::move(label), {FieldKind::Choice{std::move(options), std::move(d)}}, std::move(help),
            std::move(visible)};
}
FormField FormField::number(std::string id, std::string label, double defaultValue, std::optional<double> min,
                            std::optional<double> max, std::optional<std::string> unit, std::optional<std::string> help,
                            Visibility visible) {
    return {std::move(id), std::move(label),
            {FieldKind::Number{defaultValue, min, max, NumberStyle::plain, std::move(unit)}}, std::move(help),
            std::move(visible)};
}
// The same kind as number(), told apart only by its style and the unit "%", so the stored value is
// a double and is read with number().
FormField FormField::percent(std::string id, std::string label, double defaultValue, std::optional<double> min,
                             std::optional<double> max, std::optional<std::string> help, Visibility visible) {
    return {std::move(id), std::move(label),
            {FieldKind::Number{defaultValue, min, max, NumberStyle::percent, std::string("%")}}, std::move(help),
            std::move(visible)};
}
FormField FormField::integer(std::string id, std::string label, std::int64_t defaultValue, std::int64_t min,
                             std::int64_t max, std::optional<std::string> help, Visibility visible) {
    return {std::move(id), std::move(label), {FieldKind::Integer{defaultValue, min, max}}, std::move(help),
            std::move(visible)};
}
FormField FormField::toggle(std::string id, std::string label, bool defaultValue, std::optional<std::string> help,
                            Visibility visible) {
    return {std::move(id), std::move(label), {FieldKind::Toggle{defaultValue}}, std::move(help), std::move(visible)};
}
FormField FormField::text(std::string id, std::string label, std::string defaultValue, std::string placeholder,
                          std::optional<std::string> help, Visibility visible) {
    return {std::move(id), std::move(label), {FieldKind::Text{std::move(defaultValue), std::move(placeholder)}},
            std::move(help), std::move(visible)};
}
FormField FormField::cell(std::string id, std::string label, std::string defaultValue, std::optional<std::string> help,
                          Visibility visible) {
    return {std::move(id), std::move(label), {FieldKind::Cell{std::move(defaultValue)}}, std::move(help),
            std::move(visible)};
}
FormField FormField::cells(std::string id, std::string label, std::string defaultValue,
                           std::optional<std::string> help, Visibility visible) {
    return {std::move(id), std::move(label), {FieldKind::Cells{std::move(defaultValue)}}, std::move(help),
            std::move(visible)};
}
FormField FormField::date(std::string id, std::string label, TimePoint defaultValue, std::optional<std::string> help) {
    return {std::move(id), std::move(label), {FieldKind::Date{defaultValue}}, std::move(help)};
}
// A heading among the fields: the title takes the place of the label, and FormValues stores no
// entry for it.
FormField FormField::section(std::string id, std::string title, Visibility visible) {
    return {std::move(id), std::move(title), {FieldKind::Section{}}, std::nullopt, std::move(visible)};
}
// The id is fixed, so a form can hold one such field and its value is read under "alpha". It
// starts at 0.05, with limits of 0.0001 and 0.5.
FormField FormField::alpha(std::string label) {
    return number("alpha", std::move(label), 0.05, 0.0001, 0.5);
}

// Visits the kind of every field and stores its default. If two fields share an id, the later one
// replaces the value of the earlier.
FormValues::FormValues(const std::vector<FormField>& defaults) {
    for (const auto& f : defaults) {
        std::visit(
            [&](const auto& k) {
                using K = std::decay_t<decltype(k)>;
                // The type stored here decides which reader works later. A choice is kept as the
                // string of its option id and read with text(), an integer is kept as a double and
                // read with int64(), and a column is kept as an optional index even when nothing
                // is chosen. Columns start as an empty list, and a section falls through all
                // branches.
                if constexpr (std::is_same_v<K, FieldKind::Range>) storage[f.id] = RangeValue{};
                else if constexpr (std::is_same_v<K, FieldKind::Column>) storage[f.id] = k.defaultIndex;
                else if constexpr (std::is_same_v<K, FieldKind::Columns>) storage[f.id] = std::vector<std::int64_t>{};
                else if constexpr (std::is_same_v<K, FieldKind::Choice>) storage[f.id] = k.defaultID;
                else if constexpr (std::is_same_v<K, FieldKind::Number>) storage[f.id] = k.defaultValue;
                else if constexpr (std::is_same_v<K, FieldKind::Integer>)
                    storage[f.id] = static_cast<double>(k.defaultValue);
                else if constexpr (std::is_same_v<K, FieldKind::Toggle>) storage[f.id] = k.defaultValue;
                else if constexpr (std::is_same_v<K, FieldKind::Text> || std::is_same_v<K, FieldKind::Cell> ||
                                   std::is_same_v<K, FieldKind::Cells>)
                    storage[f.id] = k.defaultValue;
                else if constexpr (std::is_same_v<K, FieldKind::Date>) storage[f.id] = k.defaultValue;
            },
            f.kind.v);
    }
}

// Returns null for an unknown id, which is different from a column entry that exists but holds no
// index.
const FieldValue* FormValues::get(std::string_view id) const {
    auto it = storage.find(id);
    return it == storage.end() ? nullptr : &it->second;
}

// An empty `value` removes the entry, after which the readers return their fallbacks; removing an
// id that is not there does nothing.
void FormValues::put(std::string id, std::optional<FieldValue> value) {
    if (value) storage[std::move(id)] = std::move(*value);
    else if (auto it = storage.find(id); it != storage.end()) storage.erase(it);
}

namespace {
// Gives null both for a missing id and for an entry of another type, so the readers below need one
// test for the two cases.
template <class T>
const T* entry(const FormValues& v, std::string_view id) {
    const FieldValue* f = v.get(id);
    return f ? std::get_if<T>(f) : nullptr;
}
}  // namespace

double FormValues::number(std::string_view id) const {
    // NaN marks a missing number, since 0 could be a real entry; callers have to test for it
    // before calculating.
    const double* d = entry<double>(*this, id);
    return d ? *d : std::numeric_limits<double>::quiet_NaN();
}
std::int64_t FormValues::int64(std::string_view id) const {
    const double x = number(id);
    // Tests for finite first, so an infinite entry gives 0 here, whereas clampedInt alone would
    // saturate. A finite 2.5 still rounds to 3 and 1e30 still clamps.
    return std::isfinite(x) ? clampedInt(x) : 0;
}
bool FormValues::boolean(std::string_view id) const {
    const bool* b = entry<bool>(*this, id);
    return b && *b;
}
// Serves every kind stored as a string: choices, free text, and single or multiple cell fields.
std::string FormValues::text(std::string_view id) const {
    const std::string* s = entry<std::string>(*this, id);
    return s ? *s : std::string();
}
RangeValue FormValues::range(std::string_view id) const {
    const RangeValue* r = entry<RangeValue>(*this, id);
    return r ? *r : RangeValue{};
}
std::optional<std::int64_t> FormValues::columnIndex(std::string_view id) const {
    const auto* c = entry<std::optional<std::int64_t>>(*this, id);
    // There are two layers: the pointer tells whether an entry exists, the optional inside whether
    // a column is chosen. Both failures come back as no index.
    return c ? *c : std::nullopt;
}
std::vector<std::int64_t> FormValues::columnIndices(std::string_view id) const {
    const auto* c = entry<std::vector<std::int64_t>>(*this, id);
    return c ? *c : std::vector<std::int64_t>{};
}
TimePoint FormValues::date(std::string_view id) const {
    const TimePoint* t = entry<TimePoint>(*this, id);
    // The fallback is the current time, so two calls without an entry can give different results.
    return t ? *t : std::chrono::system_clock::now();
}

// Splits the text at separators and converts piece by piece; one bad piece rejects the whole list.
// With a decimal point, "1,5; 20%" gives 1, 5 and 0.2; with a decimal comma it gives 1.5 and 0.2.
std::optional<std::vector<double>> FormValues::numberList(std::string_view text, std::string_view locale) {
    const bool commaDecimal = Fmt::decimalSeparator(locale) == ",";
    auto isSeparator = [&](char c) {
        // A comma separates only where it is not the decimal sign; elsewhere a semicolon or white
        // space has to do it.
        return c == ';' || c == ' ' || c == '\n' || c == '\t' || (!commaDecimal && c == ',');
    };
    std::vector<double> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSeparator(text[i])) ++i;
        if (i >= text.size()) break;
        std::size_t j = i;
        while (j < text.size() && !isSeparator(text[j])) ++j;
        std::string token(text.substr(i, j - i));
        i = j;
        double factor = 1;
        // Takes off one percent sign directly after the number and scales later, so "50%" becomes
        // 0.5. In "50 %" the sign is a piece of its own, which leaves an empty token and rejects
        // the list.
        if (!token.empty() && token.back() == '%') {
            token.pop_back();
            factor = 0.01;
        }
        // std::from_chars reads only a decimal point, whatever the locale. "1,2,3" becomes "1.2.3"
        // and fails below, because the conversion stops at the second point.
        if (commaDecimal)
            for (char& c : token)
                if (c == ',') c = '.';
        if (token.empty()) return std::nullopt;
        const char* first = token.data();
        const char* last = token.data() + token.size();
        // std::from_chars itself takes no leading plus, so it is stepped over. A lone "+" leaves
        // nothing to convert and is rejected below.
        if (*first == '+') ++first;  // the standard conversion accepts a leading plus
        double value = 0;
        auto [ptr, ec] = std::from_chars(first, last, value);
        // Requires the whole token to be used up, so "12abc" is rejected. The finite test is
        // needed as well, because std::from_chars also reads "inf" and "nan".
        if (ec != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
        out.push_back(factor * value);
    }
    // Empty text or separators alone count as no list, so a list that is returned has at least one
    // number.
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace AnalysisKit
