/*
 * Decides whether values satisfy the data-validation rules stored on a sheet and builds the alert
 * for those that do not. A lookup picks the one rule that applies to a cell, and a short-lived
 * Check runs one value against it, evaluating bounds, list sources and conditions through the
 * engine as seen from that cell. A range scan first recalculates pending formulas, then lets
 * QuickPass dismiss values wherever the bounds are plain numbers, and falls back to a Check where
 * that cannot decide or where a message must be written. Rules are copied out of the sheet before
 * formulas are evaluated against them.
 */
#include "Audit/Rules/Validator.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <unordered_set>
#include <utility>
#include <variant>

#include "Audit/Rules/AuditRuleSupport.hpp"
#include "DiduzCore/Engine/RefRewrite.hpp"
#include "DiduzCore/Model/ColumnScan.hpp"
#include "DiduzCore/Model/DeepStack.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "Platform/Hash.hpp"
#include "Platform/Text/Unicode.hpp"

namespace Audit {

using DiduzCore::CellRef;
using DiduzCore::DataValidation;
using DiduzCore::Expr;
using DiduzCore::RangeRef;
using DiduzCore::Value;

namespace {

// Needs static storage, because allValidationAlertStyles() hands out a span into it. A style left
// out of this array could not be read back by validationAlertStyleFromString().
constexpr std::array<ValidationAlertStyle, 3> alertStyles{ValidationAlertStyle::stop, ValidationAlertStyle::warning,
                                                          ValidationAlertStyle::information};

// Reported when a bound is missing or gives no number, and when the rule's operator name is
// unknown; the value itself has not been judged then.
const char* const criteriaFailed = "The validation criteria of this cell could not be evaluated.";

// The comparison operators of number rules, by the name a rule stores, with the words of their messages.
enum class Relation { equal, notEqual, greaterThan, lessThan, greaterThanOrEqual, lessThanOrEqual, between, notBetween };

// `name` is matched against the rule, while `words` go between the noun and the bounds of a
// message, as in "Enter a whole number between 1 and 10."
struct Operator {
    std::string_view name, words;
    Relation relation;
};
constexpr Operator operators[] = {
    {"between", "between", Relation::between},
    {"notBetween", "not between", Relation::notBetween},
    {"equal", "equal to", Relation::equal},
    {"notEqual", "not equal to", Relation::notEqual},
    {"greaterThan", "greater than", Relation::greaterThan},
    {"lessThan", "less than", Relation::lessThan},
    {"greaterThanOrEqual", "greater than or equal to", Relation::greaterThanOrEqual},
    {"lessThanOrEqual", "less than or equal to", Relation::lessThanOrEqual},
};

// The match is exact, including case. The result points into the static table, so it stays valid;
// an unknown name gives null, which callers must handle.
const Operator* operatorNamed(std::string_view op) {
    for (const auto& o : operators)
        if (o.name == op) return &o;
    return nullptr;
}

// Whether x stands in the relation to the bound a, or to the band between a and b in either order.
bool compares(Relation r, double x, double a, double b) {
    // Only the two band relations read lo and hi. Bounds stored as 10 and 1 still describe the
    // band from 1 to 10.
    const double lo = std::min(a, b), hi = std::max(a, b);
    switch (r) {
        case Relation::equal: return x == a;
        // This is the one comparison here that a NaN x satisfies.
        case Relation::notEqual: return x != a;
        case Relation::greaterThan: return x > a;
        case Relation::lessThan: return x < a;
        case Relation::greaterThanOrEqual: return x >= a;
        case Relation::lessThanOrEqual: return x <= a;
        case Relation::between: return lo <= x && x <= hi;
        case Relation::notBetween: return x < lo || x > hi;
    }
    return false;
}

// Both sides are folded, so neither argument has to be normalised by the caller.
bool sameTextIgnoringCase(std::string_view a, std::string_view b) {
    return Platform::caseFold(a) == Platform::caseFold(b);
}

// A bound written as a plain number is that number wherever the rule is checked; reading it directly
// spares parsing and evaluating it once per cell of a large validated range.
std::optional<double> plainNumber(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view plain = AuditRuleSupport::trimSpaces(*text);
    double x = 0;
    // The whole text must be consumed, so "12abc" is refused, and so is a number out of double's
    // range. from_chars also reads "inf" and "nan", which the isfinite test turns away. Refused
    // text is not an error yet: operand() goes on to parse it as a formula.
    if (auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), x);
        ec == std::errc() && !plain.empty() && end == plain.data() + plain.size() && std::isfinite(x))
        return x;
    return std::nullopt;
}

// For a rule on numbers whose bounds are plain numbers: whether a value surely passes, decided without
// evaluating anything, so a scan of a large range builds the full check only for the cells that may fail.
// `passes` answers false for anything it cannot decide (texts, blanks, errors), never true wrongly.
class QuickPass {
  public:
    // Gives nothing unless the rule compares the cell's own number with constant bounds. Text
    // length is left out because its bounds apply to the length and not to the value.
    static std::optional<QuickPass> of(const DataValidation& rule) {
        using K = DataValidation::Kind;
        if (rule.kind != K::whole && rule.kind != K::decimal && rule.kind != K::date && rule.kind != K::time)
            return std::nullopt;
        const Operator* op = operatorNamed(rule.op);
        if (!op) return std::nullopt;
        const bool band = op->relation == Relation::between || op->relation == Relation::notBetween;
        const auto a = plainNumber(rule.formula1);
        // A relation with one bound reuses a for b, so a second formula left in the rule is
        // ignored and cannot prevent the quick test.
        const auto b = band ? plainNumber(rule.formula2) : a;
        if (!a || !b) return std::nullopt;
        return QuickPass(op->relation, rule.kind == K::whole, *a, *b);
    }
    bool passes(const Value& v) const {
        if (!v.isNumber()) return false;
        const double x = v.asNumber();
        // Without this, NaN would lie inside no band and so pass every relation expressed as being
        // outside one.
        if (x != x) return false;
        // The value passes when being in the band agrees with inside_. For "greater than 5" the
        // band is everything up to 5 with inside_ false: 5 is in the band and fails, 6 is outside
        // it and passes.
        return (!whole_ || isWhole(x)) && ((lo_ <= x && x <= hi_) == inside_);
    }
    // x == std::round(x) without the library call: every double of magnitude 2^52 or more is whole.
    static bool isWhole(double x) {
        // Doubles this large have no fraction bits, and casting them to a 64-bit integer could
        // overflow, so they are answered before the cast. The negated comparison also brings NaN
        // in here, where it counts as not whole; infinity counts as whole, as it does with
        // std::round.
        if (!(std::fabs(x) < 0x1p52)) return !std::isnan(x);
        return x == static_cast<double>(static_cast<std::int64_t>(x));
    }

  private:
    // Every relation as being inside or outside one closed band, which is what compares() decides for any
    // number that is not NaN.
    QuickPass(Relation relation, bool whole, double a, double b) : whole_(whole) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        const double lo = std::min(a, b), hi = std::max(a, b);
        switch (relation) {
            case Relation::equal: band(a, a, true); break;
            case Relation::notEqual: band(a, a, false); break;
            // The band is closed at both ends, so a strict relation is written as the outside of
            // its opposite: x > a means not in [-inf, a].
            case Relation::greaterThan: band(-inf, a, false); break;
            case Relation::lessThan: band(a, inf, false); break;
            case Relation::greaterThanOrEqual: band(a, inf, true); break;
            case Relation::lessThanOrEqual: band(-inf, a, true); break;
            case Relation::between: band(lo, hi, true); break;
            case Relation::notBetween: band(lo, hi, false); break;
        }
    }
    void band(double lo, double hi, bool inside) {
        lo_ = lo;
        hi_ = hi;
        inside_ = inside;
    }
    // The bounds lo_ and hi_ both belong to the band; inside_ tells whether a passing number lies
    // in it or out of it, and whole_ adds the demand for an integer.
    bool whole_;
    double lo_ = 0, hi_ = 0;
    bool inside_ = true;
};

// One check of one value against one rule, for the cell at (row, col) of the sheet at `sheet`.
class Check {
  public:
    // The engine and the rule are held by reference and must outlive the check. The rule needs at
    // least one range, since moved() reads the first, and `sheet` must be a valid index, since
    // sheetName() does not test it.
    Check(DiduzCore::CalcEngine& engine, const DataValidation& rule, std::int64_t sheet, std::int64_t row,
          std::int64_t col)
        : engine_(engine), rule_(rule), sheet_(sheet), row_(row), col_(col) {}

    // Expects a scalar; callers reduce arrays with scalar() first.
    ValidationOutcome run(const Value& value);
    // The items of the list source and whether they were written out literally; nothing without a source.
    std::optional<std::pair<std::vector<Value>, bool>> listItems();

  private:
    // What a bound can turn out to be besides a number: Missing has no text, Invalid cannot be
    // parsed or gives no number, and Blank is a formula whose result is blank. Blank is kept apart
    // because checkNumber() does not treat it as a failure.
    struct Missing {};
    struct Invalid {};
    struct Blank {};
    using Operand = std::variant<Missing, Invalid, Blank, double>;

    ValidationOutcome fail(std::string reason) const;
    ValidationOutcome checkNumber(double x, std::string_view noun);
    ValidationOutcome checkList(const Value& value);
    ValidationOutcome checkCustom(const Value& value);
    Operand operand(const std::optional<std::string>& text);
    // The formula moved from the rule's anchor to the checked cell.
    Expr moved(const Expr& e) const;
    // Reduces the result to one value, which suits bounds. List sources need the whole array and
    // therefore call the engine directly.
    Value evaluate(const Expr& e) { return engine_.evaluate(moved(e), sheet_, CellRef{row_, col_}).scalar(); }
    const std::string& sheetName() const { return engine_.workbook().sheets[static_cast<std::size_t>(sheet_)]->name(); }

    DiduzCore::CalcEngine& engine_;
    const DataValidation& rule_;
    std::int64_t sheet_, row_, col_;
};

ValidationOutcome Check::fail(std::string reason) const {
    ValidationOutcome o;
    o.isValid = false;
    // The stored style is compared without regard to case, and a name that is not recognised
    // becomes stop, the strictest of the three.
    const std::string style = Platform::toLower(rule_.errorStyle);
    o.style = style == "warning"       ? ValidationAlertStyle::warning
              : style == "information" ? ValidationAlertStyle::information
                                       : ValidationAlertStyle::stop;
    o.title = (rule_.errorTitle && !rule_.errorTitle->empty()) ? *rule_.errorTitle : "Invalid entry";
    // The rule's own message replaces the built-in one only here; `reason` keeps the built-in
    // explanation either way. The copy has to be made before `reason` is moved on the next line.
    o.message = (rule_.errorMessage && !rule_.errorMessage->empty()) ? *rule_.errorMessage : reason;
    o.reason = std::move(reason);
    return o;
}

Expr Check::moved(const Expr& e) const {
    const RangeRef& anchor = rule_.ranges.front();
    // Formulas are written for the top-left cell of the rule's first range, even when the checked
    // cell lies in a later range. With a first range of B2:B10 and the cell B5, dr is 3 and dc is
    // 0.
    const std::int64_t dr = row_ - anchor.r0, dc = col_ - anchor.c0;
    if (dr == 0 && dc == 0) return e;
    return DiduzCore::RefTransform::shift(dr, dc).apply(e, sheetName());
}

Check::Operand Check::operand(const std::optional<std::string>& text) {
    if (!text || AuditRuleSupport::trimSpaces(*text).empty()) return Missing{};
    // Constants are answered before the parser and the engine are involved.
    if (auto x = plainNumber(text)) return *x;
    auto e = AuditRuleSupport::parse(*text);
    if (!e) return Invalid{};
    const Value v = evaluate(*e);
    switch (v.kind()) {
        case Value::Kind::number: return v.asNumber();
        case Value::Kind::text: {
            // Text that reads as a number serves as a bound; other text makes the bound Invalid.
            if (auto x = Value::parseNumber(v.textView())) return *x;
            return Invalid{};
        }
        case Value::Kind::boolean: return v.asBool() ? 1.0 : 0.0;
        case Value::Kind::blank: return Blank{};
        default: return Invalid{};
    }
}

ValidationOutcome Check::checkNumber(double x, std::string_view noun) {
    const bool band = rule_.op == "between" || rule_.op == "notBetween";
    // Returns an outcome when the check ends at this bound, and nothing when `out` has been filled
    // and the check goes on.
    auto read = [&](const std::optional<std::string>& text, double& out) -> std::optional<ValidationOutcome> {
        Operand o = operand(text);
        if (std::holds_alternative<Missing>(o) || std::holds_alternative<Invalid>(o)) return fail(criteriaFailed);
        if (std::holds_alternative<Blank>(o)) {
            // A blank bound under allowBlank accepts the value whatever it is, without looking at
            // the other bound or the operator. Without allowBlank the bound counts as 0.
            if (rule_.allowBlank) return ValidationOutcome::valid();
            out = 0;
        } else {
            out = std::get<double>(o);
        }
        return std::nullopt;
    };
    double a = 0, b = 0;
    if (auto early = read(rule_.formula1, a)) return *early;
    // The second bound is evaluated only for the band relations; for the others b stays 0 and
    // compares() makes no use of it in the answer.
    if (band) {
        if (auto early = read(rule_.formula2, b)) return *early;
    }
    const Operator* op = operatorNamed(rule_.op);
    if (!op) return fail(criteriaFailed);
    const double lo = std::min(a, b), hi = std::max(a, b);
    const bool passes = compares(op->relation, x, a, b);
    if (passes) return ValidationOutcome::valid();
    std::string reason = "Enter " + std::string(noun) + " " + std::string(op->words) + " ";
    // The bounds are shown in ascending order, so a rule stored with 10 and 1 says "between 1 and
    // 10".
    reason += band ? Value::generalString(lo) + " and " + Value::generalString(hi) : Value::generalString(a);
    return fail(reason + ".");
}

// Pieces are trimmed and empty ones dropped: "Yes, No,,Maybe" gives three items. Every item is
// text, even "1"; checkList() recognises the numbers among them.
std::vector<Value> splitList(std::string_view text) {
    std::vector<Value> items;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view piece =
            AuditRuleSupport::trimSpaces(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        if (!piece.empty()) items.push_back(Value::text(piece));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return items;
}

std::optional<std::pair<std::vector<Value>, bool>> Check::listItems() {
    if (!rule_.formula1) return std::nullopt;
    std::string_view source = AuditRuleSupport::trimSpaces(*rule_.formula1);
    if (source.empty()) return std::nullopt;
    // Removed first, so that a quoted list written after an equals sign is still recognised as
    // quoted.
    if (source.front() == '=') source.remove_prefix(1);
    // The size test keeps a lone quote from serving as both the opening and the closing one.
    if (source.size() > 1 && source.front() == '"' && source.back() == '"') {
        std::string inner;
        const std::string_view body = source.substr(1, source.size() - 2);
        for (std::size_t i = 0; i < body.size(); ++i) {
            inner += body[i];
            // A doubled quote stands for one: the first is copied and the second skipped, so the
            // body 5"",6"" becomes 5",6" and gives the items 5" and 6".
            if (body[i] == '"' && i + 1 < body.size() && body[i + 1] == '"') ++i;
        }
        return std::pair(splitList(inner), true);
    }
    auto e = AuditRuleSupport::parse(source);
    // A source that is not a formula is read as an unquoted comma-separated list, and counts as
    // literal.
    if (!e) return std::pair(splitList(source), true);
    const Value v = engine_.evaluate(moved(*e), sheet_, CellRef{row_, col_});
    std::vector<Value> items;
    // Errors and blanks in the source are dropped, so an empty source cell never becomes a choice.
    // A source that is nothing but an error gives an empty list, not a missing one.
    if (const DiduzCore::ArrayValue* a = v.arrayValue()) {
        for (const Value& item : a->items())
            if (!item.isError() && !item.isBlank()) items.push_back(item);
    } else if (!v.isError() && !v.isBlank()) {
        items.push_back(v);
    }
    return std::pair(std::move(items), false);
}

// Booleans and blanks give nothing, so checkList() compares them by their text.
std::optional<double> numberOf(const Value& v) {
    if (v.isNumber()) return v.asNumber();
    if (v.isText()) return Value::parseNumber(v.textView());
    return std::nullopt;
}

ValidationOutcome Check::checkList(const Value& value) {
    auto list = listItems();
    if (!list) return fail("The list of allowed values could not be evaluated.");
    const auto& [items, literal] = *list;
    const std::optional<double> x = numberOf(value);
    const std::string shown = value.scalar().description();
    for (const Value& item : items) {
        // When both sides are numbers they are compared only as numbers, so the literal item "1"
        // accepts the number 1. If either side is not a number, the texts decide.
        if (auto y = numberOf(item); y && x) {
            if (*x == *y) return ValidationOutcome::valid();
            continue;
        }
        const std::string itemText = item.scalar().description();
        // Items written out in the rule must match in case, so "yes" does not satisfy "Yes"; items
        // that came from evaluating a source match in either case.
        if (literal ? itemText == shown : sameTextIgnoringCase(itemText, shown)) return ValidationOutcome::valid();
    }
    return fail("Choose a value from the list.");
}

// A blank becomes empty text in the condition. Errors do not get this far, because run() rejects
// them first.
Expr literalOf(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::number: return Expr::number(v.asNumber());
        case Value::Kind::text: return Expr::text(std::string(v.textView()));
        case Value::Kind::boolean: return Expr::boolean(v.asBool());
        default: return Expr::text("");
    }
}

ValidationOutcome Check::checkCustom(const Value& value) {
    auto parsed = rule_.formula1 ? AuditRuleSupport::parse(*rule_.formula1) : std::nullopt;
    if (!parsed) return fail("The validation formula of this cell could not be parsed.");
    const std::string& name = sheetName();
    const Expr literal = literalOf(value);
    // References to the checked cell are replaced by the candidate value, so the condition judges
    // what is about to be entered and not what the cell holds now. Moving has to come first, as
    // row_ and col_ are those of the checked cell: for a rule =A1>5 anchored at A1, entering 7 in
    // A3 gives A3>5 and then 7>5.
    const Expr condition = moved(*parsed).map([&](const Expr& node) {
        const auto* cell = node.getIf<Expr::Cell>();
        if (!cell || cell->addr.row != row_ || cell->addr.col != col_) return node;
        // A reference without a sheet name means the rule's own sheet; one naming another sheet is
        // left to be evaluated.
        if (cell->sheet && !sameTextIgnoringCase(*cell->sheet, name)) return node;
        return literal;
    });
    // Calls the engine directly, because evaluate() would move the condition a second time.
    const Value r = engine_.evaluate(condition, sheet_, CellRef{row_, col_}).scalar();
    // True or a nonzero number passes; text, blank and error results fail.
    const bool yes = (r.isBool() && r.asBool()) || (r.isNumber() && r.asNumber() != 0);
    return yes ? ValidationOutcome::valid() : fail("The value does not satisfy the validation formula.");
}

ValidationOutcome Check::run(const Value& value) {
    using K = DataValidation::Kind;
    if (rule_.kind == K::any) return ValidationOutcome::valid();
    // Errors fail before the blank test and before the kind is considered, so each later case can
    // rely on having a value that is not an error.
    if (value.isError()) {
        return fail("The value is an error (" + value.description() + ").");
    }
    if (value.isBlank() && rule_.allowBlank) return ValidationOutcome::valid();
    switch (rule_.kind) {
        case K::whole:
            // The rounding test also refuses NaN, which is unequal to itself.
            if (!value.isNumber() || value.asNumber() != std::round(value.asNumber()))
                return fail("Enter a whole number.");
            return checkNumber(value.asNumber(), "a whole number");
        case K::decimal:
            if (!value.isNumber()) return fail("Enter a number.");
            return checkNumber(value.asNumber(), "a number");
        case K::date:
            if (!value.isNumber()) return fail("Enter a date.");
            return checkNumber(value.asNumber(), "a date (serial)");
        case K::time:
            if (!value.isNumber()) return fail("Enter a time.");
            return checkNumber(value.asNumber(), "a time (serial)");
        // Numbers and booleans are measured too, by the text that describes them. Length is
        // counted in graphemes, so a letter with a combining accent counts once.
        case K::textLength:
            return checkNumber(static_cast<double>(Platform::graphemeCount(value.description())),
                               "text whose length is");
        case K::list: return checkList(value);
        case K::custom: return checkCustom(value);
        case K::any: break;
    }
    return ValidationOutcome::valid();
}

}  // namespace

std::string_view toString(ValidationAlertStyle s) {
    switch (s) {
        case ValidationAlertStyle::stop: return "stop";
        case ValidationAlertStyle::warning: return "warning";
        case ValidationAlertStyle::information: return "information";
    }
    return "stop";
}

// Accepts exactly the spellings toString() produces, case included.
std::optional<ValidationAlertStyle> validationAlertStyleFromString(std::string_view text) {
    for (ValidationAlertStyle s : alertStyles)
        if (toString(s) == text) return s;
    return std::nullopt;
}

std::span<const ValidationAlertStyle> allValidationAlertStyles() { return alertStyles; }

std::size_t ValidationOutcome::hash() const {
    std::size_t h = Platform::hashMix(0, std::uint64_t{isValid});
    // Adding 1 keeps a present value that is 0 apart from an absent one, which is mixed in as 0;
    // the texts below do the same.
    h = Platform::hashMix(h, style ? static_cast<std::uint64_t>(*style) + 1 : 0);
    for (const auto* text : {&title, &message, &reason})
        h = Platform::hashMix(h, *text ? std::uint64_t{Platform::hashBytes(**text)} + 1 : 0);
    return h;
}

// The pointer leads into the sheet's own rule list and holds only while that list is unchanged, so
// callers copy the rule before evaluating anything. An index outside the workbook gives null.
const DataValidation* Validator::ruleRef(std::int64_t sheet, std::int64_t row, std::int64_t col) const {
    const auto& sheets = engine_->workbook().sheets;
    if (sheet < 0 || sheet >= static_cast<std::int64_t>(sheets.size())) return nullptr;
    return DataValidation::applying(sheets[static_cast<std::size_t>(sheet)]->meta().validations, row, col);
}

std::optional<DataValidation> Validator::rule(std::int64_t sheet, std::int64_t row, std::int64_t col) const {
    if (const DataValidation* r = ruleRef(sheet, row, col)) return *r;
    return std::nullopt;
}

ValidationOutcome Validator::validate(const Value& value, std::int64_t sheet, std::int64_t row,
                                      std::int64_t col) const {
    const DataValidation* r = ruleRef(sheet, row, col);
    if (!r || r->ranges.empty()) return ValidationOutcome::valid();
    const DataValidation copy = *r;  // the check evaluates formulas; it must not hold a reference into the list
    return DiduzCore::runDeepResult([&] { return Check(*engine_, copy, sheet, row, col).run(value.scalar()); });
}

ValidationOutcome Validator::validate(std::string_view input, std::int64_t sheet, std::int64_t row, std::int64_t col,
                                      const DiduzCore::InputParser& parser) const {
    DiduzCore::InputParser::Result parsed;
    try {
        // Parsing comes before the rule lookup, so a malformed formula is refused even in a cell
        // that has no rule.
        parsed = parser.parse(input);
    } catch (const std::exception&) {  // the parser throws only for a "=" text that is not a formula
        ValidationOutcome o;
        o.isValid = false;
        o.style = ValidationAlertStyle::stop;
        o.title = "Invalid formula";
        o.message = o.reason = "The formula could not be parsed.";
        return o;
    }
    const DataValidation* r = ruleRef(sheet, row, col);
    // Leaves early so that a typed formula is not evaluated for a cell without a rule. The
    // overload called below looks the rule up again.
    if (!r || r->ranges.empty()) return ValidationOutcome::valid();
    if (const Value* v = parsed.input.valueIf()) return validate(*v, sheet, row, col);
    if (const Expr* e = parsed.input.formulaIf()) {
        // A typed formula is judged by its result, computed as if it stood in the target cell.
        return validate(engine_->evaluate(*e, sheet, CellRef{row, col}), sheet, row, col);
    }
    return validate(Value::blank(), sheet, row, col);
}

std::unordered_map<CellRef, ValidationOutcome> Validator::invalidCells(std::int64_t sheet,
                                                                       const RangeRef& range) const {
    std::unordered_map<CellRef, ValidationOutcome> out;
    // The loop's range is a member of the returned temporary, which keeps that whole result alive
    // until the loop ends. The order of the cells is lost in the map.
    for (auto& [at, outcome] : invalidCells(sheet, range, std::numeric_limits<std::size_t>::max()).first)
        out.emplace(at, std::move(outcome));
    return out;
}

// `total` counts every invalid cell found, while `first` holds at most `limit` of them, in row
// order and then column order.
Validator::OrderedInvalidCells Validator::invalidCells(std::int64_t sheetIndex, const RangeRef& range, std::size_t limit) const {
    OrderedInvalidCells out;
    const auto& sheets = engine_->workbook().sheets;
    if (sheetIndex < 0 || sheetIndex >= static_cast<std::int64_t>(sheets.size())) return out;
    if (engine_->pendingCount() > 0) engine_->recalculate();
    const DiduzCore::Sheet& sheet = *sheets[static_cast<std::size_t>(sheetIndex)];
    // A copy, so evaluating formulas cannot disturb the walk. Found::rule and governed() rely on
    // addresses within this vector, which must therefore not be resized.
    const std::vector<DataValidation> rules = sheet.meta().validations;
    // An invalid cell with its rule and the outcome when one was made to know the cell is invalid. Cells left
    // without one broke a rule with plain number bounds, whose check evaluates nothing.
    struct Found {
        CellRef at;
        const DataValidation* rule;
        std::int64_t outcome;  // in `outcomes`, or -1
    };
    std::vector<Found> found;
    std::vector<ValidationOutcome> outcomes;
    for (const DataValidation& rule : rules) {
        if (rule.kind == DataValidation::Kind::any) continue;
        const std::optional<QuickPass> quick = QuickPass::of(rule);
        // Each cell is checked under the one rule that governs it; only a rule of several ranges can
        // meet a cell twice.
        std::unordered_set<CellRef> seen;
        const bool overlapping = rule.ranges.size() > 1;
        // Compares addresses to see whether this rule is the one that applies to the cell, which
        // keeps a cell covered by two rules from being reported twice. `seen` does the same within
        // one rule: with ranges A1:A5 and A3:A8, A3 is met twice and accepted once.
        auto governed = [&](const CellRef& at) {
            if (DataValidation::applying(rules, at.row, at.col) != &rule) return false;
            return !overlapping || seen.insert(at).second;
        };
        for (const RangeRef& r : rule.ranges) {
            auto part = r.intersection(range);
            if (!part) continue;
            // Cells that need the full check are checked after the walk, which evaluating must not disturb.
            std::vector<std::pair<CellRef, Value>> toCheck;
            for (std::int64_t col = part->c0; col <= part->c1; ++col) {
                const auto visit = [&](std::int64_t row, const Value& v, const DiduzCore::Formula* formula) {
                    // Empty cells are never reported, even when the rule disallows blanks; a
                    // formula whose result is blank is still checked.
                    if (!formula && v.isBlank()) return true;
                    if (!quick) {
                        toCheck.emplace_back(CellRef{row, col}, v);
                    } else if (!quick->passes(v)) {
                        // A number outside the bounds is invalid, told how later if needed.
                        if (!v.isNumber() || std::isnan(v.asNumber())) toCheck.emplace_back(CellRef{row, col}, v);
                        else if (governed(CellRef{row, col})) found.push_back({CellRef{row, col}, &rule, -1});
                    }
                    return true;
                };
                DiduzCore::ColumnReader(sheet.cells(), col).forEachRun(part->r0, part->r1, [&](const DiduzCore::ColumnReader::Run& run) {
                    // Runs with formulas or gaps, and rules without a quick test, go through the
                    // general visitor. The loop below relies on each slot of the run holding a
                    // plain value.
                    if (run.formulas || !run.full() || !quick) return DiduzCore::ColumnScan::visitRun<true>(run, visit);
                    // A block of plain values with every row present, most of which pass: tested in place.
                    const Value* values = run.values + run.slot;
                    for (int i = 0; i < run.count; ++i)
                        if (!quick->passes(values[i])) visit(run.base + run.lo + i, values[i], nullptr);
                    return true;
                });
            }
            auto checkAll = [&] {
                for (const auto& [at, value] : toCheck) {
                    if (!governed(at)) continue;
                    ValidationOutcome o = Check(*engine_, rule, sheetIndex, at.row, at.col).run(value.scalar());
                    if (o.isValid) continue;
                    // The index is taken before the push, so it names the slot the outcome is
                    // about to fill.
                    found.push_back({at, &rule, static_cast<std::int64_t>(outcomes.size())});
                    outcomes.push_back(std::move(o));
                }
            };
            // Only formulas need the deep stack; a rule with plain number bounds evaluates nothing.
            if (quick || toCheck.empty()) checkAll();
            else DiduzCore::runDeep(checkAll);
        }
    }
    // Cells were gathered rule by rule and column by column, so they must be sorted before the
    // limit picks the first ones.
    std::ranges::sort(found, [](const Found& a, const Found& b) { return std::pair(a.at.row, a.at.col) < std::pair(b.at.row, b.at.col); });
    out.total = static_cast<std::int64_t>(found.size());
    for (std::size_t i = 0; i < found.size() && i < limit; ++i) {
        const Found& f = found[i];
        if (f.outcome >= 0) {
            // Each outcome belongs to one found cell, so it can be moved out.
            out.first.emplace_back(f.at, std::move(outcomes[static_cast<std::size_t>(f.outcome)]));
            continue;
        }
        // Messages for cells that failed the quick test are written only now, within the limit:
        // with 100000 such cells and a limit of 100, at most 100 are built.
        const Value value = sheet.value(f.at.row, f.at.col);
        out.first.emplace_back(f.at, Check(*engine_, *f.rule, sheetIndex, f.at.row, f.at.col).run(value.scalar()));
    }
    return out;
}

// Nothing means there is no list rule here or its source is empty; an empty vector means the
// source gave no usable items.
std::optional<std::vector<Value>> Validator::dropdownItems(std::int64_t sheet, std::int64_t row,
                                                           std::int64_t col) const {
    const DataValidation* r = ruleRef(sheet, row, col);
    if (!r || r->kind != DataValidation::Kind::list || r->ranges.empty()) return std::nullopt;
    const DataValidation copy = *r;
    return DiduzCore::runDeepResult([&]() -> std::optional<std::vector<Value>> {
        auto items = Check(*engine_, copy, sheet, row, col).listItems();
        if (!items) return std::nullopt;
        return std::move(items->first);
    });
}

}  // namespace Audit
