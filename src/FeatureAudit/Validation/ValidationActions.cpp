/*
 * Turns requests about a sheet's validation rules into edits of the rule list in the sheet's
 * metadata, and reads that list back as drop-down items, violations and descriptions. Writes to
 * the list meet in one helper that runs them through the session; a picked value goes to the
 * session directly. Session reads go through withCurrentValues, whose empty answer means "not
 * available now", which callers must keep apart from an empty list. The describer loads a rule
 * into ValidationEditorModel, so its text matches what the editor shows.
 */
#include "FeatureAudit/Validation/ValidationActions.hpp"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "Audit/Rules/AuditRuleSupport.hpp"
#include "Audit/Rules/Validator.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/CurrentValues.hpp"
#include "FeatureAudit/Rules/RuleDescriber.hpp"
#include "FeatureAudit/Support/RangeMath.hpp"
#include "FeatureAudit/Support/SessionRegistry.hpp"
#include "FeatureAudit/Validation/ValidationEditorModel.hpp"

namespace FeatureAudit::ValidationActions {

using DiduzCore::DataValidation;
using Rules = std::vector<DataValidation>;

namespace {

// The sheet index is taken before the session starts the change, so the edit stays on the sheet
// that was active at the call. Both lambdas capture by reference, so they have to run before this
// function returns.
void edit(DiduzUI::WorkbookSession& session, std::string_view label, const std::function<void(Rules&)>& body) {
    const std::int64_t sheet = session.sheetIndex();
    session.perform(T(label), DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& engine) {
        engine.editMeta(sheet, [&](DiduzCore::SheetMeta& meta) { body(meta.validations); });
    });
}

}  // namespace

// Keeps the surviving rules in their order. Cutting A3:A4 out of a rule over A1:A10 leaves that
// rule on A1:A2 and A5:A10, while a rule over A3 alone disappears.
Rules carve(Rules rules, const std::vector<DiduzCore::RangeRef>& removing) {
    if (removing.empty()) return rules;
    Rules out;
    for (auto& r : rules) {
        r.ranges = RangeMath::subtract(r.ranges, removing);
        if (!r.ranges.empty()) out.push_back(std::move(r));
    }
    return out;
}

void apply(const DataValidation& rule, DiduzUI::WorkbookSession& session) {
    edit(session, "Data Validation", [&](Rules& list) {
        // Carving comes before the insertion; the other way round, the new rule would lose its own
        // ranges too.
        list = carve(std::move(list), rule.ranges);
        // An "any" rule is worth storing only for its prompt. The test is for presence, so an
        // empty but present string would keep the rule; the editor's build turns empty texts into
        // absent ones.
        if (rule.kind != DataValidation::Kind::any || rule.promptTitle || rule.promptMessage) list.insert(list.begin(), rule);
    });
}

void remove(const std::vector<DiduzCore::RangeRef>& ranges, DiduzUI::WorkbookSession& session) {
    edit(session, "Remove Validation", [&](Rules& list) { list = carve(std::move(list), ranges); });
}

// Positions refer to the list as it is when the edit runs. Erasing moves later rules down by one,
// so several deletions have to go from the highest index to the lowest.
void deleteAt(std::size_t index, DiduzUI::WorkbookSession& session) {
    edit(session, "Remove Validation", [&](Rules& list) {
        if (index < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    });
}

// Tries number, then boolean, then date, then text. "1.5" becomes a number; "1,5" and "1/2" stay
// text because the number reading stops before their end; "2024-03-01" fails as a number for the
// same reason and is then read as a date.
DiduzCore::Value canonicalItem(std::string_view item, bool date1904) {
    double x = 0;
    const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), x);
    // The whole item has to be consumed, and from_chars also accepts "inf" and "nan", which the
    // finite test sends on to be text.
    if (!item.empty() && ec == std::errc() && end == item.data() + item.size() && std::isfinite(x)) return DiduzCore::Value::num(x);
    std::string upper(item);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // UTF-8 bytes can be where char is signed.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "TRUE" || upper == "FALSE") return DiduzCore::Value::boolean(upper == "TRUE");
    if (auto d = ValidationEditorModel::dateSerial(item, date1904); d && item.find('-') != std::string_view::npos)
        return DiduzCore::Value::num(*d);
    return DiduzCore::Value::text(item);
}

std::optional<std::vector<DiduzUI::DropdownItem>> listItems(DiduzCore::CalcEngine& engine, std::int64_t sheet,
                                                            DiduzCore::CellRef cell, bool date1904) {
    Audit::Validator validator(engine);
    const auto rule = validator.rule(sheet, cell.row, cell.col);
    if (!rule || rule->kind != DataValidation::Kind::list || !rule->formula1) return std::nullopt;
    std::vector<DiduzUI::DropdownItem> out;
    std::unordered_set<std::string> seen;
    auto add = [&](std::string text, DiduzCore::Value value) {
        // Repeats are judged by exact text, not by value: "1" and "1.0" both stay although they
        // store the same number, as do "Yes" and "yes". The set takes its copy before the text is
        // moved out.
        if (!text.empty() && seen.insert(text).second) out.push_back({std::move(text), std::move(value)});
    };
    if (auto typed = DataValidation::literalListItems(*rule->formula1)) {
        for (const auto& item : *typed) {
            const std::string t(Audit::AuditRuleSupport::trimSpaces(item));
            add(t, canonicalItem(t, date1904));
        }
        return out;
    }
    auto values = validator.dropdownItems(sheet, cell.row, cell.col);
    // No answer from the validator is passed on as no drop-down, which differs from a list whose
    // texts were all blank.
    if (!values) return std::nullopt;
    for (auto& v : *values) {
        // The text is taken in its own statement because the next one moves the value away; within
        // a single call the order of the two would not be fixed.
        std::string text = v.description();
        add(std::move(text), std::move(v));
    }
    return out;
}

std::optional<std::vector<DiduzUI::DropdownItem>> dropdownItems(DiduzUI::WorkbookSession& session, DiduzCore::CellRef cell) {
    const std::int64_t sheet = session.sheetIndex();
    auto read = withCurrentValues(session, [&] { return listItems(session.engine(), sheet, cell, session.workbook().date1904); });
    // Two levels of "nothing" become one: values that cannot be read now, and a cell without a
    // list rule.
    return read ? *read : std::nullopt;
}

void choose(const DiduzCore::Value& item, DiduzCore::CellRef cell, DiduzUI::WorkbookSession& session) {
    session.enterValue(session.sheetIndex(), cell, item);
}

std::optional<Violations> violations(DiduzUI::WorkbookSession& session, std::size_t limit) {
    const std::int64_t sheetIndex = session.sheetIndex();
    auto found = withCurrentValues(session, [&]() -> std::optional<Audit::Validator::OrderedInvalidCells> {
        const auto& sheet = session.sheet();
        // This and the next test come before the pending check, so a sheet without rules or cells
        // gets a true empty answer even while formulas wait.
        if (sheet.meta().validations.empty()) return Audit::Validator::OrderedInvalidCells{};
        const auto used = sheet.cells().usedRange(true);
        if (!used) return Audit::Validator::OrderedInvalidCells{};
        if (session.engine().pendingCount() > 0) return std::nullopt;  // the scan would recalculate first
        return Audit::Validator(session.engine()).invalidCells(sheetIndex, *used, limit);
    });
    // The outer level is empty when withCurrentValues could not read, the inner one when formulas
    // are pending.
    if (!found || !*found) return std::nullopt;
    auto& cells = **found;
    Violations out;
    out.total = cells.total;
    // The reason wins over the rule's own message here, the reverse of the order
    // ValidationAdapter::map uses for alerts.
    for (const auto& [cell, outcome] : cells.first)
        out.items.push_back({cell, displayText(session, sheetIndex, cell), T(outcome.reason ? *outcome.reason : outcome.message.value_or(""))});
    return out;
}

}  // namespace FeatureAudit::ValidationActions

namespace FeatureAudit::ValidationDescriber {

using DiduzCore::DataValidation;

std::string kindTitle(DataValidation::Kind kind) {
    using K = DataValidation::Kind;
    switch (kind) {
    case K::any: return T("Any value");
    case K::whole: return T("Whole number");
    case K::decimal: return T("Decimal number");
    case K::list: return T("List");
    case K::date: return T("Date");
    case K::time: return T("Time");
    case K::textLength: return T("Text length");
    case K::custom: return T("Custom formula");
    }
    return {};
}

// Bounds pass through the editor model to become readable: a date bound stored as 45352 shows as
// 2024-03-01 in the 1900 date system.
std::string describe(const DataValidation& rule, bool date1904) {
    using K = DataValidation::Kind;
    const ValidationEditorModel m(rule, date1904);
    switch (m.kind) {
    case K::custom: return T("Formula: %@", {m.customFormula});
    case K::list:
        return m.listSource == ValidationEditorModel::ListSource::range ? T("List from %@", {m.listRange})
                                                                         : T("List: %@", {m.listItems});
    case K::any: return kindTitle(K::any);
    // The remaining kinds compare with bounds and share the text built below.
    default: break;
    }
    std::string bounds = RuleDescriber::operatorTitle(m.op) + " " + m.value1;
    if (m.needsSecondValue()) bounds += " " + T("and") + " " + m.value2;
    return T("%@: %@", {kindTitle(m.kind), bounds});
}

}  // namespace FeatureAudit::ValidationDescriber
