/*
 * Converts between a stored validation rule and the text a user edits, in both directions. The
 * constructor loads a rule, showing bounds through displayBound and splitting literal lists; build
 * goes back through boundFormula, parsedItems and literalFormula, and stops at the first problem.
 * Problems are thrown internally and caught in build, which returns them as values; direct callers
 * of boundFormula have to catch them. Formulas are stored without a leading "=", so the two
 * directions must agree on where it is added and removed.
 */
#include "FeatureAudit/Validation/ValidationEditorModel.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "Audit/Rules/AuditRuleSupport.hpp"
#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace FeatureAudit {

using DiduzCore::DataValidation;
using PK = ValidationEditorModel::ProblemKind;
namespace RS = Audit::AuditRuleSupport;

namespace {

// The last serial whose year is 9999; later ones do not read back as a typed date.
constexpr double lastDateSerial = 2958465;

// Empty pieces are kept, so "a,,b" gives three and an empty text gives one; callers skip the
// blanks. The pieces are views into the text, which has to outlive them.
std::vector<std::string_view> pieces(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // The loop runs one step past the last character so that the end of the text closes the final
    // piece.
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// Reads non-negative whole numbers only. from_chars does not take a leading "+", so it is removed
// first; the sign test after that refuses "+-5" too. Overflow and trailing characters give
// nothing.
std::optional<std::int64_t> integer(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '-') return std::nullopt;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A comma counts as a decimal point, so "1,5" is 1.5 and "1,234" is 1.234, not a thousand.
// "1,234.5" becomes "1.234.5", which is not read to its end and is refused.
std::optional<double> number(std::string text) {
    for (char& c : text)
        if (c == ',') c = '.';
    double x = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(x)) return std::nullopt;
    return x;
}

// Trimming comes first so that " =A1" loses its sign too. A lone "=" gives an empty text, which
// build reports as missing.
std::string withoutEquals(std::string_view text) {
    text = RS::trimSpaces(text);
    if (!text.empty() && text.front() == '=') text.remove_prefix(1);
    return std::string(text);
}

std::optional<std::string> optionalText(const std::string& s) { return s.empty() ? std::nullopt : std::optional(s); }

}  // namespace

// The texts are translation keys in English, returned untranslated. The switch has no default, so
// compilers can warn when a new kind lacks its message.
std::string_view ValidationEditorModel::Problem::messageKey() const {
    switch (kind) {
        case PK::missingValue: return "Enter the value to compare with.";
        case PK::missingSecondValue: return "Enter the second bound.";
        case PK::invalidValue: return "This is not a number, a date, a time or a formula.";
        case PK::emptyList: return "Type at least one item.";
        case PK::invalidListRange: return "Enter the range or the name that holds the list.";
        case PK::missingFormula: return "Enter a formula that returns TRUE for valid entries.";
        case PK::invalidFormula: return "The formula cannot be read.";
        case PK::noRange: return "Select the cells to validate first.";
    }
    return "";
}

const std::vector<std::string>& ValidationEditorModel::operators() {
    static const std::vector<std::string> list{"between", "notBetween", "equal", "notEqual",
                                               "greaterThan", "lessThan", "greaterThanOrEqual", "lessThanOrEqual"};
    return list;
}

// Decides for both loading and building whether the bounds count. A new comparing kind has to be
// added here, or its bounds would be neither shown nor stored.
bool ValidationEditorModel::usesOperator() const {
    return kind == Kind::whole || kind == Kind::decimal || kind == Kind::date || kind == Kind::time || kind == Kind::textLength;
}

std::vector<std::string> ValidationEditorModel::parsedItems() const {
    std::vector<std::string> out;
    for (auto p : pieces(listItems, ",;\n"))
        if (auto t = RS::trimSpaces(p); !t.empty()) out.emplace_back(t);
    return out;
}

std::optional<std::vector<std::string>> ValidationEditorModel::literalItems(std::string_view formula) {
    formula = RS::trimSpaces(formula);
    // The length test keeps a single quote character from serving as both the opening and the
    // closing one.
    if (formula.size() < 2 || formula.front() != '"' || formula.back() != '"') return std::nullopt;
    std::string inner;
    const auto body = formula.substr(1, formula.size() - 2);
    for (std::size_t i = 0; i < body.size(); ++i) {
        inner += body[i];
        // A doubled quote stands for one: the first is copied and the second skipped. This has to
        // happen before the split, which works on the plain text.
        if (body[i] == '"' && i + 1 < body.size() && body[i + 1] == '"') ++i;
    }
    std::vector<std::string> out;
    for (auto p : pieces(inner, ","))
        if (auto t = RS::trimSpaces(p); !t.empty()) out.emplace_back(t);
    return out;
}

// Reverses literalItems: the items a and b"c become "a,b""c". Commas inside an item have no
// escape, so items must not contain any; those from parsedItems cannot, since it splits at commas.
std::string ValidationEditorModel::literalFormula(const std::vector<std::string>& items) {
    std::string out = "\"";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        for (char c : items[i]) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return out + "\"";
}

std::optional<double> ValidationEditorModel::dateSerial(std::string_view text, bool date1904) {
    std::vector<std::int64_t> parts;
    for (auto p : pieces(text, "-")) {
        if (p.empty()) continue;
        auto v = integer(p);
        if (!v) return std::nullopt;
        parts.push_back(*v);
    }
    if (parts.size() != 3) return std::nullopt;
    const auto [y, m, d] = std::tuple(parts[0], parts[1], parts[2]);
    // The month is checked before daysInMonth is called with it. The day limit follows the year,
    // so 2024-02-29 passes and 2023-02-29 does not.
    if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DiduzCore::DateSerial::daysInMonth(y, m)) return std::nullopt;
    return DiduzCore::DateSerial::serial(y, m, d, date1904);
}

std::optional<double> ValidationEditorModel::timeFraction(std::string_view text) {
    std::vector<std::int64_t> parts;
    for (auto p : pieces(text, ":")) {
        if (p.empty()) continue;
        auto v = integer(p);
        if (!v) return std::nullopt;
        parts.push_back(*v);
    }
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    const std::int64_t h = parts[0], m = parts[1], s = parts.size() == 3 ? parts[2] : 0;
    // Only upper limits are needed because integer refuses negative parts. "24:00" is refused,
    // which keeps the result below 1.
    if (h > 23 || m > 59 || s > 59) return std::nullopt;
    // For "13:45" this is 49500 / 86400, about 0.573.
    return static_cast<double>(h * 3600 + m * 60 + s) / 86400.0;
}

std::string ValidationEditorModel::boundFormula(std::string_view typed, Kind kind, bool date1904) {
    std::string text(RS::trimSpaces(typed));
    if (text.empty()) throw Problem{PK::missingValue, {}};
    if (text.front() == '=') text.erase(0, 1);
    // Times and dates are tried before the formula test because their spellings can also pass as
    // formula text: "2024-03-01" as a subtraction, "13:45" as a range of rows. Other kinds skip
    // these readings.
    if (kind == Kind::time)
        if (auto f = timeFraction(text)) return DiduzCore::Value::generalString(*f);
    if (kind == Kind::date)
        if (auto d = dateSerial(text, date1904)) return DiduzCore::Value::generalString(*d);
    // Rewrites the number in its general form, so a typed "1,5" is stored with a decimal point.
    if (auto x = number(text)) return DiduzCore::Value::generalString(*x);
    if (!RS::parse(text)) throw Problem{PK::invalidValue, std::string(typed)};
    return text;
}

std::string ValidationEditorModel::displayBound(std::string_view stored, Kind kind, bool date1904) {
    const std::string text(stored);
    // Text with a comma is left as stored, since number would take the comma for a decimal point.
    if (auto x = number(text); x && text.find(',') == std::string::npos) {
        char buf[32];
        // Values from 1 upwards are not shown as a time, because the clock text would lose their
        // whole days.
        if (kind == Kind::time && *x >= 0 && *x < 1) {
            const auto t = DiduzCore::DateSerial::time(*x);
            if (t.second) std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", (long long)t.hour, (long long)t.minute, (long long)t.second);
            else std::snprintf(buf, sizeof buf, "%02lld:%02lld", (long long)t.hour, (long long)t.minute);
            return buf;
        }
        // A serial with a fraction stays a number; shown as a date it would lose its time of day
        // when saved again.
        if (kind == Kind::date && *x >= 1 && *x <= lastDateSerial && std::floor(*x) == *x) {
            const auto d = DiduzCore::DateSerial::components(*x, date1904);
            std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", (long long)d.year, (long long)d.month, (long long)d.day);
            return buf;
        }
    }
    return text;
}

ValidationEditorModel::ValidationEditorModel(const DataValidation& rule, bool date1904)
    : kind(rule.kind),
      op(rule.op),
      allowBlank(rule.allowBlank),
      showDropdown(rule.showDropdown),
      showInputMessage(rule.showInputMessage),
      showErrorMessage(rule.showErrorMessage),
      promptTitle(rule.promptTitle.value_or("")),
      promptMessage(rule.promptMessage.value_or("")),
      errorStyle(rule.errorStyle),
      errorTitle(rule.errorTitle.value_or("")),
      errorMessage(rule.errorMessage.value_or("")) {
    const std::string f1 = rule.formula1.value_or(""), f2 = rule.formula2.value_or("");
    if (kind == Kind::list) {
        // A missing list formula is not a literal either, so it loads as an empty range source.
        if (auto items = literalItems(f1)) {
            std::string joined;
            for (const auto& i : *items) joined += (joined.empty() ? "" : ", ") + i;
            listItems = joined;
        } else {
            listSource = ListSource::range;
            listRange = f1;  // as stored: the name or range, without an "="
        }
    } else if (kind == Kind::custom) {
        // The "=" is for display only; build takes it off again. An absent formula stays empty
        // instead of showing a lone "=".
        customFormula = f1.empty() ? f1 : "=" + f1;
    } else if (usesOperator()) {
        value1 = displayBound(f1, kind, date1904);
        value2 = displayBound(f2, kind, date1904);
    }
}

std::variant<DataValidation, ValidationEditorModel::Problem> ValidationEditorModel::build(
    const std::vector<DiduzCore::RangeRef>& ranges, bool date1904) const {
    // Tested first, so a missing selection is reported before any mistake in the fields.
    if (ranges.empty()) return Problem{PK::noRange, {}};
    DataValidation rule(ranges, kind);
    try {
        if (kind == Kind::list && listSource == ListSource::range) {
            const auto source = withoutEquals(listRange);
            if (source.empty() || !RS::parse(source)) throw Problem{PK::invalidListRange, {}};
            rule.formula1 = source;
        } else if (kind == Kind::list) {
            const auto items = parsedItems();
            if (items.empty()) throw Problem{PK::emptyList, {}};
            rule.formula1 = literalFormula(items);
        } else if (kind == Kind::custom) {
            const auto f = withoutEquals(customFormula);
            if (f.empty()) throw Problem{PK::missingFormula, {}};
            if (!RS::parse(f)) throw Problem{PK::invalidFormula, {}};
            rule.formula1 = f;
        } else if (usesOperator()) {
            rule.op = op;
            rule.formula1 = boundFormula(value1, kind, date1904);
            if (needsSecondValue()) {
                // Checked here because boundFormula would report an empty bound as the first value
                // missing.
                if (RS::trimSpaces(value2).empty()) throw Problem{PK::missingSecondValue, {}};
                rule.formula2 = boundFormula(value2, kind, date1904);
            }
        }
    } catch (const Problem& p) {
        return p;
    }
    // From here on the settings are copied for every kind, including "any", which reaches this
    // point without a formula and may still carry a prompt.
    rule.allowBlank = allowBlank;
    rule.showDropdown = showDropdown;
    rule.showInputMessage = showInputMessage;
    rule.showErrorMessage = showErrorMessage;
    rule.errorStyle = errorStyle;
    // Empty texts are stored as absent. ValidationActions::apply depends on this to tell an "any"
    // rule with a prompt from one that only clears its ranges.
    rule.promptTitle = optionalText(promptTitle);
    rule.promptMessage = optionalText(promptMessage);
    rule.errorTitle = optionalText(errorTitle);
    rule.errorMessage = optionalText(errorMessage);
    return rule;
}

std::optional<ValidationEditorModel::Problem> ValidationEditorModel::problem(const std::vector<DiduzCore::RangeRef>& ranges) const {
    // Runs the full build so the check cannot drift from what saving does. The rule itself is
    // thrown away, so the serials made with this date system are never stored.
    auto built = build(ranges, false);
    if (auto* p = std::get_if<Problem>(&built)) return *p;
    return std::nullopt;
}

}  // namespace FeatureAudit
