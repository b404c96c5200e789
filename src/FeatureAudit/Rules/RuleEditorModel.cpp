/*
 * Converts between a stored conditional format and the flat set of fields the rule editor works
 * on, and makes the preset rules. Loading picks the editor type from the rule's kind and fills the
 * fields of that type, leaving the others at their defaults. Building goes the other way: it
 * parses the ranges, lets buildKind() check and convert the fields of the current type, then adds
 * style, priority and the stop flag. The check helpers throw a Problem, so they must run inside
 * the try block of build(). The presets share the default points and thresholds with the editor.
 */
#include "FeatureAudit/Rules/RuleEditorModel.hpp"

#include <charconv>
#include <cmath>

#include "Audit/Rules/AuditRuleSupport.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "FeatureAudit/Rules/RuleDescriber.hpp"
#include "FeatureAudit/Support/RangeMath.hpp"

namespace FeatureAudit {

using DiduzCore::ConditionalFormat;
using DiduzCore::ConditionalRuleKind;
using DiduzCore::DiffStyle;
using DiduzCore::RGBA;
using DiduzCore::ScalePoint;
using K = DiduzCore::ConditionalRuleKind;

namespace {

// Rows are found by casting the enum value to an index, not by searching for the type. Their order
// must therefore match the RuleType declaration, and a new type needs its row at the same place.
struct TypeRow {
    RuleEditorModel::RuleType type;
    std::string_view title;
    bool usesStyle;
};
constexpr std::array<TypeRow, 13> typeRows{{
    {RuleEditorModel::RuleType::cellValue, "Cell value", true},
    {RuleEditorModel::RuleType::formula, "Formula", true},
    {RuleEditorModel::RuleType::colorScale2, "2-colour scale", false},
    {RuleEditorModel::RuleType::colorScale3, "3-colour scale", false},
    {RuleEditorModel::RuleType::dataBar, "Data bar", false},
    {RuleEditorModel::RuleType::iconSet, "Icon set", false},
    {RuleEditorModel::RuleType::duplicates, "Duplicate values", true},
    {RuleEditorModel::RuleType::unique, "Unique values", true},
    {RuleEditorModel::RuleType::topBottom, "Top or bottom values", true},
    {RuleEditorModel::RuleType::average, "Above or below average", true},
    {RuleEditorModel::RuleType::containsText, "Text contains", true},
    {RuleEditorModel::RuleType::blanks, "Blanks", true},
    {RuleEditorModel::RuleType::errors, "Errors", true},
}};

using Problem = RuleEditorModel::Problem;
using PK = RuleEditorModel::ProblemKind;

// The checks throw the problem internally; build() turns it into its answer.
std::string checkFormula(std::string_view raw) {
    // Accepts input with or without the equals sign: " =A1>0 " comes back as "A1>0". Only one sign
    // is removed, and input that is blank or just "=" counts as a missing value. The result is an
    // owned string because the view points into the caller's text.
    std::string_view text = Audit::AuditRuleSupport::trimSpaces(raw);
    if (!text.empty() && text.front() == '=') text.remove_prefix(1);
    if (text.empty()) throw Problem{PK::missingValue, {}};
    if (!Audit::AuditRuleSupport::parse(text)) throw Problem{PK::invalidFormula, std::string(text)};
    return std::string(text);
}

// Checks one threshold and returns it in stored form with the given colour. A "formula" point is
// parsed, "min" and "max" drop whatever value they carry, and the remaining kinds must hold a
// number.
ScalePoint checkPoint(const ScalePoint& point, std::optional<RGBA> color) {
    std::optional<std::string> value;
    if (point.kind == "formula") {
        value = checkFormula(point.value.value_or(""));
    } else if (point.kind != "min" && point.kind != "max") {
        // value_or makes a temporary string, so the trimmed text has to be copied within this same
        // statement. The copy is also what lets the commas be changed below.
        std::string text(Audit::AuditRuleSupport::trimSpaces(point.value.value_or("")));
        // from_chars ignores the locale and knows only the point, so "12,5" has to become "12.5"
        // first.
        for (char& c : text)
            if (c == ',') c = '.';
        double x = 0;
        // from_chars stops quietly at the first character it can't use, so the end position must
        // be compared too: "5x" would otherwise pass as 5. It also reads "inf" and "nan", which
        // the finite test turns away.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(x))
            throw Problem{PK::invalidThreshold, {}};
        // Stores the number as the library writes it, not as it was typed.
        value = DiduzCore::Value::generalString(x);
    }
    return ScalePoint(point.kind, value, color);
}

// The first two attributes stay unset, so the style carries just a text colour and a fill colour.
DiffStyle styleOf(std::uint32_t text, std::uint32_t fill) {
    return DiffStyle(std::nullopt, std::nullopt, RGBA(text), RGBA(fill));
}

// Reads only the fields that belong to the current type, so leftovers typed for another type can't
// cause a problem. Throws the first Problem it meets, in the order the fields are checked.
ConditionalRuleKind buildKind(const RuleEditorModel& m) {
    using T = RuleEditorModel::RuleType;
    switch (m.type) {
        case T::cellValue: {
            std::vector<std::string> formulas{checkFormula(m.value1)};
            if (m.needsSecondValue()) {
                // Tested before checkFormula(), which would report a blank second bound as
                // missingValue and so show the message meant for the first field.
                if (Audit::AuditRuleSupport::trimSpaces(m.value2).empty()) throw Problem{PK::missingSecondValue, {}};
                formulas.push_back(checkFormula(m.value2));
            }
            return K::cellIs(m.op, std::move(formulas));
        }
        case T::formula: return K::formula(checkFormula(m.formula));
        // The model keeps three points even for a 2-colour scale. The outer two, 0 and 2, are used
        // and the middle one is skipped, so it is still there if the user returns to three
        // colours.
        case T::colorScale2: {
            const auto& p = m.points;
            return K::colorScale({checkPoint(p.at(0), p.at(0).color.value_or(RGBA::white)),
                                  checkPoint(p.at(2), p.at(2).color.value_or(RGBA::black))});
        }
        case T::colorScale3: {
            std::vector<ScalePoint> out;
            for (std::size_t i = 0; i < std::min<std::size_t>(3, m.points.size()); ++i)
                out.push_back(checkPoint(m.points[i], m.points[i].color.value_or(RGBA::white)));
            return K::colorScale(std::move(out));
        }
        case T::dataBar: return K::dataBar(checkPoint(m.barMin, std::nullopt), checkPoint(m.barMax, std::nullopt), m.barColor);
        case T::iconSet: {
            // A set of n icons is divided by n − 1 thresholds: three icons need exactly two. This
            // catches a loaded rule with too few thresholds.
            if (static_cast<std::int64_t>(m.iconThresholds.size()) != RuleDescriber::iconCount(m.iconSet) - 1)
                throw Problem{PK::invalidThreshold, {}};
            std::vector<ScalePoint> out;
            for (const auto& t : m.iconThresholds) out.push_back(checkPoint(t, std::nullopt));
            return K::iconSet(m.iconSet, std::move(out), m.iconsReversed);
        }
        // The argument is the "unique" flag, which is how two editor types share one stored kind.
        case T::duplicates: return K::duplicates(false);
        case T::unique: return K::duplicates(true);
        case T::topBottom:
            // The upper limit depends on the unit: a percentage may go up to 100, a plain count up
            // to 1000.
            if (m.rank < 1 || m.rank > (m.rankPercent ? 100 : 1000)) throw Problem{PK::invalidRank, {}};
            return K::top(m.rank, m.rankPercent, m.rankBottom);
        case T::average: return K::aboveAverage(m.aboveAverage, m.includeEqual);
        case T::containsText:
            if (m.text.empty()) throw Problem{PK::missingText, {}};
            return K::containsText(m.text);
        case T::blanks: return K::blanks(m.matchPresence);
        case T::errors: return K::errors(m.matchPresence);
    }
    // Reached only if the type holds a value outside the enumerators.
    return K::blanks(true);
}

}  // namespace

std::string_view RuleEditorModel::titleKey(RuleType type) { return typeRows[static_cast<std::size_t>(type)].title; }
bool RuleEditorModel::usesStyle(RuleType type) { return typeRows[static_cast<std::size_t>(type)].usesStyle; }

// Returns the English text that serves as the key for the string table. The views point at string
// literals, so they stay valid after the Problem is gone.
std::string_view RuleEditorModel::Problem::messageKey() const {
    switch (kind) {
        case PK::invalidRange: return "Enter a range such as A1:C10.";
        case PK::missingValue: return "Enter a value or a formula to compare with.";
        case PK::missingSecondValue: return "Enter the second bound.";
        case PK::invalidFormula: return "The formula cannot be read.";
        case PK::invalidRank: return "Enter a count between 1 and 1000.";
        case PK::missingText: return "Enter the text to look for.";
        case PK::invalidThreshold: return "Enter a number or a formula for each threshold.";
    }
    return "";
}

// The list is built on first use and lives until the program ends, so the returned reference can
// be kept. The names must match the operator table of RuleDescriber exactly, or they are shown
// untranslated.
const std::vector<std::string>& RuleEditorModel::comparisonOperators() {
    static const std::vector<std::string> list{"greaterThan", "lessThan", "between", "notBetween",
                                               "equal", "notEqual", "greaterThanOrEqual", "lessThanOrEqual"};
    return list;
}

// checkPoint() gives "min", "max" and "formula" their own treatment. A kind added here without a
// branch there is checked as a number.
const std::vector<std::string>& RuleEditorModel::pointKinds() {
    static const std::vector<std::string> list{"min", "max", "num", "percent", "percentile", "formula"};
    return list;
}

// The middle point is repeated in the constructor that loads a rule, where it fills in for a
// 2-colour scale. Change both together.
std::vector<ScalePoint> RuleEditorModel::defaultPoints() {
    return {ScalePoint("min", std::nullopt, RGBA(0xF8696BFFu)), ScalePoint("percentile", "50", RGBA(0xFFEB84FFu)),
            ScalePoint("max", std::nullopt, RGBA(0x63BE7BFFu))};
}

DiffStyle RuleEditorModel::defaultStyle() { return styleOf(0x9C0006FFu, 0xFFC7CEFFu); }

// Starts at 1, so no threshold at 0 is made. Three icons give 33 and 67, from 33.3 and 66.7; four
// give 25, 50 and 75.
std::vector<ScalePoint> RuleEditorModel::defaultThresholds(std::string_view name) {
    const std::int64_t n = RuleDescriber::iconCount(name);
    std::vector<ScalePoint> out;
    for (std::int64_t i = 1; i < n; ++i)
        out.emplace_back("percent", std::to_string(static_cast<std::int64_t>(std::lround(static_cast<double>(i) * 100.0 / static_cast<double>(n)))));
    return out;
}

RuleEditorModel::RuleEditorModel(RuleType t, const std::vector<DiduzCore::RangeRef>& ranges, std::int64_t p)
    : type(t), rangeText(RangeMath::text(ranges)), priority(p) {}

// Fields of the types the rule doesn't have keep their member defaults, so switching the type in
// the editor starts from usable values. The style is taken over for every kind, and build() later
// leaves it out where the type doesn't use it.
RuleEditorModel::RuleEditorModel(const ConditionalFormat& rule)
    : rangeText(RangeMath::text(rule.ranges)), stopIfTrue(rule.stopIfTrue), priority(rule.priority), style(rule.style) {
    const auto& kind = rule.kind;
    if (const auto* c = kind.get<K::CellIs>()) {
        type = RuleType::cellValue;
        op = c->op;
        // A rule with fewer operands than expected loads as empty text, and build() reports it
        // once the operand is needed. Operands past the second aren't loaded.
        value1 = c->formulas.size() > 0 ? c->formulas[0] : "";
        value2 = c->formulas.size() > 1 ? c->formulas[1] : "";
    } else if (const auto* f = kind.get<K::Formula>()) {
        type = RuleType::formula;
        // Shown with the equals sign; checkFormula() takes it off again, so loading and building
        // don't pile up signs.
        formula = "=" + f->formula;
    } else if (const auto* s = kind.get<K::ColorScale>()) {
        const auto& p = s->points;
        type = p.size() >= 3 ? RuleType::colorScale3 : RuleType::colorScale2;
        // The two stored points go to the outer places, because buildKind() reads places 0 and 2.
        // With fewer than two stored points the defaults stay.
        if (p.size() == 2) points = {p[0], ScalePoint("percentile", "50", RGBA(0xFFEB84FFu)), p[1]};
        if (p.size() >= 3) points.assign(p.begin(), p.begin() + 3);
    } else if (const auto* d = kind.get<K::DataBar>()) {
        type = RuleType::dataBar;
        barMin = d->min;
        barMax = d->max;
        barColor = d->color;
    } else if (const auto* i = kind.get<K::IconSet>()) {
        type = RuleType::iconSet;
        iconSet = i->name;
        const auto n = static_cast<std::size_t>(RuleDescriber::iconCount(i->name));
        iconThresholds = i->thresholds;
        // Keeps the last n − 1 thresholds when the rule stores more. With three icons and the
        // thresholds 0, 33 and 67, the leading 0 is dropped and 33 and 67 remain. A shorter list
        // is left alone and build() then reports it.
        if (iconThresholds.size() >= n) iconThresholds.erase(iconThresholds.begin(), iconThresholds.end() - static_cast<std::ptrdiff_t>(n - 1));
        iconsReversed = i->reversed;
    } else if (const auto* u = kind.get<K::Duplicates>()) {
        type = u->unique ? RuleType::unique : RuleType::duplicates;
    } else if (const auto* t = kind.get<K::Top>()) {
        type = RuleType::topBottom;
        rank = t->rank;
        rankPercent = t->percent;
        rankBottom = t->bottom;
    } else if (const auto* a = kind.get<K::AboveAverage>()) {
        type = RuleType::average;
        aboveAverage = a->above;
        includeEqual = a->equal;
    } else if (const auto* x = kind.get<K::ContainsText>()) {
        type = RuleType::containsText;
        text = x->text;
    } else if (const auto* b = kind.get<K::Blanks>()) {
        type = RuleType::blanks;
        matchPresence = b->blanks;
    } else if (const auto* e = kind.get<K::Errors>()) {
        type = RuleType::errors;
        matchPresence = e->errors;
    }
}

// Ranges are checked before anything else, so a bad range hides problems in the other fields until
// it is corrected. The model itself isn't changed.
std::variant<ConditionalFormat, RuleEditorModel::Problem> RuleEditorModel::build() const {
    const auto ranges = RangeMath::parseList(rangeText);
    if (!ranges || ranges->empty()) return Problem{PK::invalidRange, {}};
    try {
        // Types that paint their own cells get an empty style, while the model keeps the one the
        // user picked for a later change of type.
        ConditionalFormat rule(*ranges, buildKind(*this), usesStyle(type) ? style : DiffStyle(), priority);
        rule.stopIfTrue = stopIfTrue;
        return rule;
    } catch (const Problem& p) {
        return p;
    }
}

// Runs a full build and discards the rule, so this answer can't differ from what a save would
// report.
std::optional<RuleEditorModel::Problem> RuleEditorModel::problem() const {
    auto built = build();
    if (auto* p = std::get_if<Problem>(&built)) return *p;
    return std::nullopt;
}

// The counts are compared before the name is overwritten, since the old name is the only record of
// the old count. Going from "3TrafficLights1" to "3Flags" keeps edited thresholds; going to
// "4Rating" replaces them with 25, 50 and 75.
void RuleEditorModel::setIconSet(const std::string& name) {
    if (RuleDescriber::iconCount(name) != RuleDescriber::iconCount(iconSet)) iconThresholds = defaultThresholds(name);
    iconSet = name;
}

namespace RulePresets {

namespace {
// Looked up by the enum value as an index, so the rows must follow the order of the Preset
// declaration.
struct PresetRow {
    Preset preset;
    std::string_view title, symbol;
};
constexpr std::array<PresetRow, 8> presetRows{{
    {Preset::duplicates, "Highlight Duplicates", "square.on.square"},
    {Preset::colorScale, "Colour Scale", "paintpalette"},
    {Preset::dataBars, "Data Bars", "chart.bar.fill"},
    {Preset::top10, "Top 10", "trophy"},
    {Preset::aboveAverage, "Above Average", "arrow.up.right"},
    {Preset::iconSet, "Icon Set", "circle.hexagongrid"},
    {Preset::blanks, "Highlight Blanks", "square.dashed"},
    {Preset::errors, "Highlight Errors", "exclamationmark.triangle"},
}};
}  // namespace

std::string_view titleKey(Preset preset) { return presetRows[static_cast<std::size_t>(preset)].title; }
std::string_view systemImage(Preset preset) { return presetRows[static_cast<std::size_t>(preset)].symbol; }
// Same colours as RuleEditorModel::defaultStyle(), written out in both places.
DiffStyle redStyle() { return styleOf(0x9C0006FFu, 0xFFC7CEFFu); }
DiffStyle greenStyle() { return styleOf(0x006100FFu, 0xC6EFCEFFu); }
DiffStyle amberStyle() { return styleOf(0x7F6000FFu, 0xFFEB9CFFu); }

// The ranges and the priority are used as given, with no check for an empty list; applyPreset()
// returns before this call when there are none. Scales, bars and icons get an empty style, in line
// with what build() does for those types.
ConditionalFormat rule(Preset preset, const std::vector<DiduzCore::RangeRef>& ranges, std::int64_t priority) {
    auto make = [&](ConditionalRuleKind kind, DiffStyle style) { return ConditionalFormat(ranges, std::move(kind), std::move(style), priority); };
    switch (preset) {
        case Preset::duplicates: return make(K::duplicates(false), redStyle());
        case Preset::colorScale: return make(K::colorScale(RuleEditorModel::defaultPoints()), DiffStyle());
        // The bar colour equals the default barColor of the editor model, so a preset and a new
        // data bar rule look alike.
        case Preset::dataBars: return make(K::dataBar(ScalePoint("min"), ScalePoint("max"), RGBA(0x0891B2FFu)), DiffStyle());
        case Preset::top10: return make(K::top(10, false, false), greenStyle());
        case Preset::aboveAverage: return make(K::aboveAverage(true, false), greenStyle());
        case Preset::iconSet:
            // The same name is passed twice so that the thresholds fit the icon count: three
            // icons, thresholds 33 and 67. A different count would make the editor refuse the rule
            // on the next save.
            return make(K::iconSet("3TrafficLights1", RuleEditorModel::defaultThresholds("3TrafficLights1"), false), DiffStyle());
        case Preset::blanks: return make(K::blanks(true), amberStyle());
        case Preset::errors: return make(K::errors(true), redStyle());
    }
    return make(K::blanks(true), DiffStyle());
}

}  // namespace RulePresets

}  // namespace FeatureAudit
