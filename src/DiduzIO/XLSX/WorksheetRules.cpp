// The worksheet reader's conditional formats and data validations.

#include "DiduzIO/XLSX/Detail/Numbers.hpp"
#include "DiduzIO/XLSX/FormulaCompat.hpp"
#include "DiduzIO/XLSX/WorksheetReader.hpp"

namespace DiduzIO {

using namespace DiduzCore;
using Severity = CompatibilityIssue::Severity;
using XLSXDetail::isTrue;
using XLSXDetail::parseInt;

namespace {

// The value is copied, and a missing attribute comes back as nullopt, so each caller picks its own
// default with value_or. An attribute that is present but empty still counts as present.
std::optional<std::string> get(const std::map<std::string, std::string, std::less<>>& m, std::string_view key) {
    if (auto it = m.find(key); it != m.end()) return it->second;
    return std::nullopt;
}

// Owned strings, because a rule is only built when its end tag comes, after the start event that
// brought these attributes has returned.
std::map<std::string, std::string, std::less<>> copy(const XMLAttributes& a) {
    std::map<std::string, std::string, std::less<>> m;
    for (const auto& [k, v] : a) m.emplace(std::string(k), std::string(v));
    return m;
}

}  // namespace

// Splits the list at XML white space and drops, without a report, each token that fromA1 does not
// take. "A1:B2 D4" gives two ranges; a missing or blank list gives none, which storeRule() and
// endRule() take as a reason to drop the rule.
std::vector<RangeRef> WorksheetReader::ranges(std::optional<std::string_view> sqref) {
    std::vector<RangeRef> out;
    if (!sqref) return out;
    std::string_view s = *sqref;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\n' && s[j] != '\r') ++j;
        if (j > i)
            if (auto r = RangeRef::fromA1(s.substr(i, j - i))) out.push_back(*r);
        // After the white space is skipped, either the text is at its end or j is past i, so every
        // pass moves on and the loop ends.
        i = j;
    }
    return out;
}

// True means that the element was taken here. What a start tag opens (rule_, dv_, or text gathered
// in aux_ under a ruleText_ mark) stays open until endRule() meets the matching end tag.
bool WorksheetReader::startRule(std::string_view name, const XMLAttributes& a) {
    if (name == "conditionalFormatting") {
        // The ranges outlive this call because every cfRule inside the element uses them. Inside
        // an extension they are left as they were and the element is not taken.
        if (extDepth_ < 1) cfRanges_ = ranges(a.find("sqref"));
        return extDepth_ < 1;
    }
    if (name == "cfRule") {
        // A rule in an extension is taken without being opened, so nothing is charged or copied
        // for it.
        if (extDepth_ >= 1) return true;
        rule_ = OpenRule{copy(a), {}, {}, {}, {}};
        // Every opened rule costs the same flat charge, even if storeRule() later drops it.
        in_.meter->addBytes(LoadBudget::bytesPerFormulaCell);
        in_.meter->tick();
        return true;
    }
    // These names mean something here only while a rule is open; otherwise they fall through to
    // the checks below.
    if (rule_) {
        if (name == "formula") {
            // Emptied first, or the text of an earlier formula would run into this one. endRule()
            // picks the text up from aux_.
            aux_.clear();
            collecting_ = Collect::aux;
            ruleText_ = RuleText::cfFormula;
            return true;
        }
        if (name == "colorScale" || name == "dataBar" || name == "iconSet") {
            rule_->sub = copy(a);
            return true;
        }
        if (name == "cfvo") {
            ScalePoint p(std::string(a.value("type", "num")));
            // The lowest and highest points stand for themselves, so a "val" on them is ignored.
            // On other kinds it may be a formula, hence the conversion to canonical text.
            if (p.kind != "min" && p.kind != "max")
                if (auto v = a.find("val")) p.value = FormulaCompat::canonicalText(*v);
            // File order matters: storeRule() pairs points and colors by index.
            rule_->points.push_back(std::move(p));
            return true;
        }
        if (name == "color") {
            if (auto c = in_.colors.resolve(a)) rule_->colors.push_back(*c);
            return true;
        }
    }
    if (name == "dataValidation") {
        DataValidation dv;
        dv.kind = DataValidation::kindFromString(a.value("type", "any")).value_or(DataValidation::Kind::any);
        // The extension form carries its ranges in a child sqref element instead; endRule() then
        // replaces this list.
        dv.ranges = ranges(a.find("sqref"));
        dv.op = std::string(a.value("operator", "between"));
        dv.allowBlank = isTrue(a.value("allowBlank"));
        // The file's flag has the opposite sense: showDropDown="1" hides the list's arrow. The
        // writer turns it back the same way.
        dv.showDropdown = !isTrue(a.value("showDropDown"));
        // The file's own flags, off when absent as the schema has them: a rule without an alert takes any
        // entry.
        dv.showInputMessage = isTrue(a.value("showInputMessage"));
        dv.showErrorMessage = isTrue(a.value("showErrorMessage"));
        if (auto v = a.find("errorTitle")) dv.errorTitle = std::string(*v);
        if (auto v = a.find("error")) dv.errorMessage = std::string(*v);
        if (auto v = a.find("promptTitle")) dv.promptTitle = std::string(*v);
        if (auto v = a.find("prompt")) dv.promptMessage = std::string(*v);
        dv.errorStyle = std::string(a.value("errorStyle", "stop"));
        in_.meter->addBytes(LoadBudget::bytesPerFormulaCell);
        in_.meter->tick();
        dv_ = std::move(dv);
        return true;
    }
    if (name == "formula1" || name == "formula2") {
        aux_.clear();
        collecting_ = Collect::aux;
        ruleText_ = name == "formula1" ? RuleText::formula1 : RuleText::formula2;
        return true;
    }
    if (name == "sqref" && dv_ && extDepth_ >= 1) {
        aux_.clear();
        collecting_ = Collect::aux;
        ruleText_ = RuleText::sqref;
        return true;
    }
    return false;
}

// A text element is closed only if ruleText_ shows that its own start tag opened it, so a stray
// end tag cannot take text gathered for something else.
bool WorksheetReader::endRule(std::string_view name) {
    if (name == "formula" && ruleText_ == RuleText::cfFormula) {
        if (rule_) rule_->formulas.push_back(FormulaCompat::canonicalText(aux_));
        collecting_ = Collect::none;
        ruleText_ = RuleText::none;
        return true;
    }
    if (name == "cfRule") {
        // storeRule() reads rule_, so the reset has to come after it.
        if (rule_) storeRule();
        rule_.reset();
        return true;
    }
    if ((name == "formula1" && ruleText_ == RuleText::formula1) || (name == "formula2" && ruleText_ == RuleText::formula2)) {
        // Without an open validation the text is discarded, but the collecting state is still
        // cleared below.
        if (dv_) (name == "formula1" ? dv_->formula1 : dv_->formula2) = FormulaCompat::canonicalText(aux_);
        collecting_ = Collect::none;
        ruleText_ = RuleText::none;
        return true;
    }
    if (name == "sqref" && ruleText_ == RuleText::sqref) {
        if (dv_) dv_->ranges = ranges(aux_);
        collecting_ = Collect::none;
        ruleText_ = RuleText::none;
        return true;
    }
    if (name == "dataValidation") {
        // A validation left with no readable range applies to no cell and is dropped without an
        // issue. dv_ is cleared either way, so the next one starts fresh.
        if (dv_ && !dv_->ranges.empty()) meta_.validations.push_back(std::move(*dv_));
        dv_.reset();
        return true;
    }
    return false;
}

// Needs rule_ to be set, which endRule() checks. Each branch fills `kind` from the rule's
// attributes, points and formulas; a branch that lacks what it needs leaves it empty and nothing
// is stored.
void WorksheetReader::storeRule() {
    if (cfRanges_.empty()) return;
    const OpenRule& r = *rule_;
    const std::string type = get(r.attrs, "type").value_or("");
    const auto first = [&]() -> std::optional<std::string> {
        if (r.formulas.empty()) return std::nullopt;
        return r.formulas.front();
    };
    std::optional<ConditionalRuleKind> kind;
    if (type == "cellIs") {
        kind = ConditionalRuleKind::cellIs(get(r.attrs, "operator").value_or("equal"), r.formulas);
    } else if (type == "expression") {
        if (auto f = first()) kind = ConditionalRuleKind::formula(*f);
    } else if (type == "colorScale") {
        std::vector<ScalePoint> points = r.points;
        // The first color goes to the first point, and so on. With three points and two colors,
        // the third point keeps no color.
        for (std::size_t i = 0; i < points.size() && i < r.colors.size(); ++i) points[i].color = r.colors[i];
        kind = ConditionalRuleKind::colorScale(std::move(points));
    } else if (type == "dataBar") {
        // A bar needs both ends, so with fewer than two points the rule is dropped; points after
        // the second are ignored.
        if (r.points.size() >= 2)
            kind = ConditionalRuleKind::dataBar(r.points[0], r.points[1], r.colors.empty() ? RGBA(0x638EC6FF) : r.colors.front());
    } else if (type == "iconSet") {
        kind = ConditionalRuleKind::iconSet(get(r.sub, "iconSet").value_or("3TrafficLights1"), r.points,
                                            isTrue(get(r.sub, "reverse").value_or("")));
    } else if (type == "top10") {
        // A missing or unreadable rank counts as 10. It is not bounded here; the writer clamps it.
        kind = ConditionalRuleKind::top(parseInt(get(r.attrs, "rank").value_or("")).value_or(10),
                                        isTrue(get(r.attrs, "percent").value_or("")), isTrue(get(r.attrs, "bottom").value_or("")));
    } else if (type == "aboveAverage") {
        const auto above = get(r.attrs, "aboveAverage");
        // This flag is on when absent, unlike the others: only a value that is present and not
        // true, such as "0", selects the cells below the average.
        kind = ConditionalRuleKind::aboveAverage(!above || isTrue(*above), isTrue(get(r.attrs, "equalAverage").value_or("")));
    } else if (type == "duplicateValues" || type == "uniqueValues") {
        kind = ConditionalRuleKind::duplicates(type == "uniqueValues");
    } else if (type == "containsText") {
        if (auto t = get(r.attrs, "text")) kind = ConditionalRuleKind::containsText(*t);
        else if (auto f = first()) kind = ConditionalRuleKind::formula(*f);
    } else if (type == "containsBlanks" || type == "notContainsBlanks") {
        kind = ConditionalRuleKind::blanks(type == "containsBlanks");
    } else if (type == "containsErrors" || type == "notContainsErrors") {
        kind = ConditionalRuleKind::errors(type == "containsErrors");
    } else if (auto f = first()) {
        // Types without a branch of their own, such as beginsWith, can still carry a formula that
        // does the same test. That formula is kept and reported as information; without one, the
        // rule is reported as a loss.
        kind = ConditionalRuleKind::formula(*f);
        issues.add(Severity::info, "Conditional formatting",
                   "A \u201C" + type + "\u201D rule was converted to its equivalent formula rule.", sheetName_);
    } else {
        issues.add(Severity::loss, "Conditional formatting", "A \u201C" + type + "\u201D rule is not supported and was dropped.",
                   sheetName_);
    }
    if (!kind) return;
    DiffStyle style;
    // dxfId is an index into the workbook's differential styles: with 3 of them, 0 to 2 are taken.
    // A missing, negative or larger id leaves the style at its default and keeps the rule.
    if (auto id = parseInt(get(r.attrs, "dxfId").value_or("")); id && *id >= 0 && *id < static_cast<std::int64_t>(in_.styles->dxfs.size()))
        style = in_.styles->dxfs[static_cast<std::size_t>(*id)];
    ConditionalFormat cf(cfRanges_, std::move(*kind), std::move(style), parseInt(get(r.attrs, "priority").value_or("")).value_or(1));
    cf.stopIfTrue = isTrue(get(r.attrs, "stopIfTrue").value_or(""));
    meta_.conditionalFormats.push_back(std::move(cf));
}

}  // namespace DiduzIO
