/*
 * Turns the stored names and parameters of a conditional format into short readable text. Two
 * constant tables map operator names and icon families to words, and small lookups fall back to
 * the stored name when a table has no entry. describe() tests the rule's kind case by case and
 * fills a looked-up template with the results of those lookups.
 */
#include "FeatureAudit/Rules/RuleDescriber.hpp"

#include <array>

#include "FeatureAudit/Support/AuditLocalization.hpp"

namespace FeatureAudit::RuleDescriber {

namespace {

// The flag marks symbols that are English words and so need the string table; signs such as > are
// shown as they stand.
struct OperatorRow {
    std::string_view name, symbol, title;
    bool lookUpSymbol;
};

constexpr std::array<OperatorRow, 8> operatorRows{{
    {"greaterThan", ">", "greater than", false},
    {"lessThan", "<", "less than", false},
    {"equal", "=", "equal to", false},
    {"notEqual", "\u2260", "not equal to", false},
    {"greaterThanOrEqual", "\u2265", "greater than or equal to", false},
    {"lessThanOrEqual", "\u2264", "less than or equal to", false},
    {"between", "between", "between", true},
    {"notBetween", "not between", "not between", true},
}};

// Keys are icon-set names without their first character and are matched exactly, so "Symbols" and
// "Symbols2" stay apart.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> familyWords{{
    {"Arrows", "arrows"},
    {"ArrowsGray", "grey arrows"},
    {"TrafficLights1", "traffic lights"},
    {"TrafficLights2", "traffic lights"},
    {"TrafficLights", "traffic lights"},
    {"Signs", "signs"},
    {"Symbols", "symbols (circled)"},
    {"Symbols2", "symbols"},
    {"Flags", "flags"},
    {"Stars", "stars"},
    {"Triangles", "triangles"},
    {"Rating", "ratings"},
    {"RedToBlack", "red to black"},
    {"Quarters", "quarters"},
    {"Boxes", "boxes"},
}};

// Returns null for an unknown name, which both callers answer by showing the name itself. The
// pointer leads into the constant table and stays valid.
const OperatorRow* findOperator(std::string_view op) {
    for (const auto& row : operatorRows)
        if (row.name == op) return &row;
    return nullptr;
}

// A stored rule may hold fewer operands than its operator needs; a question mark then takes the
// place of the missing one.
std::string formulaOrMark(const std::vector<std::string>& formulas, std::size_t i) {
    return i < formulas.size() ? formulas[i] : std::string("?");
}

}  // namespace

std::string operatorSymbol(std::string_view op) {
    const auto* row = findOperator(op);
    if (!row) return std::string(op);
    return row->lookUpSymbol ? T(row->symbol) : std::string(row->symbol);
}

std::string operatorTitle(std::string_view op) {
    const auto* row = findOperator(op);
    return row ? T(row->title) : std::string(op);
}

// The range test runs before the subtraction, so the result is always from 2 to 9. "5Quarters"
// gives 5, while an empty name or one starting with 1 gives 3.
std::int64_t iconCount(std::string_view name) {
    if (name.empty() || name.front() < '2' || name.front() > '9') return 3;
    return name.front() - '0';
}

// "4ArrowsGray" splits into the count 4 and the family "ArrowsGray", giving "4 grey arrows".
// Unless a row matches, the words remain the family name.
std::string iconSetTitle(std::string_view name) {
    const std::string_view family = name.empty() ? name : name.substr(1);
    std::string_view words = family;
    for (const auto& [f, w] : familyWords)
        if (f == family) words = w;
    return std::to_string(iconCount(name)) + " " + T(words);
}

// Each get() yields null unless the rule is of that kind, so the first match decides the text. The
// priority, ranges and style play no part.
std::string describe(const DiduzCore::ConditionalFormat& rule) {
    using K = DiduzCore::ConditionalRuleKind;
    const auto& kind = rule.kind;
    if (const auto* c = kind.get<K::CellIs>()) {
        // These two operators take two operands: "between" with 1 and 5 reads "Value between 1 and
        // 5".
        if (c->op == "between" || c->op == "notBetween")
            return T("Value %@ %@ and %@", {operatorSymbol(c->op), formulaOrMark(c->formulas, 0), formulaOrMark(c->formulas, 1)});
        return T("Value %@ %@", {operatorSymbol(c->op), formulaOrMark(c->formulas, 0)});
    }
    // The formula is stored without its equals sign, so one is put in front for display.
    if (const auto* f = kind.get<K::Formula>()) return T("Formula: %@", {"=" + f->formula});
    // Fewer than three points counts as a 2-colour scale, the same split the editor model makes
    // when it loads a rule.
    if (const auto* s = kind.get<K::ColorScale>()) return T(s->points.size() < 3 ? "2-colour scale" : "3-colour scale");
    if (kind.is<K::DataBar>()) return T("Data bar");
    if (const auto* i = kind.get<K::IconSet>()) {
        std::string text = T("Icon set: %@", {iconSetTitle(i->name)});
        if (i->reversed) text += " (" + T("reversed") + ")";
        return text;
    }
    if (const auto* d = kind.get<K::Duplicates>()) return T(d->unique ? "Unique values" : "Duplicate values");
    if (const auto* t = kind.get<K::Top>()) {
        std::string text = T(t->bottom ? "Bottom %@" : "Top %@", {std::to_string(t->rank)});
        // The percent sign is added after the lookup, so a rank of 10 reads "Top 10" or "Top 10 %"
        // from the same template.
        if (t->percent) text += " %";
        return text;
    }
    if (const auto* a = kind.get<K::AboveAverage>()) {
        std::string text = T(a->above ? "Above average" : "Below average");
        if (a->equal) text += " (" + T("or equal") + ")";
        return text;
    }
    if (const auto* t = kind.get<K::ContainsText>()) return T("Text contains \u201C%@\u201D", {t->text});
    if (const auto* b = kind.get<K::Blanks>()) return T(b->blanks ? "Blank cells" : "Cells that are not blank");
    // Last case of the chain: anything not matched above ends here, and the null test keeps the
    // access valid if the kind isn't Errors either.
    const auto* e = kind.get<K::Errors>();
    return T(e && e->errors ? "Cells with an error" : "Cells without error");
}

}  // namespace FeatureAudit::RuleDescriber
