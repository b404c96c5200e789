#include "FeatureAudit/Validation/ValidationActions.hpp"

#include <charconv>
#include <cmath>

#include "Audit/Rules/AuditRuleSupport.hpp"
#include "Audit/Rules/Validator.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/CurrentValues.hpp"
#include "FeatureAudit/Support/RangeMath.hpp"
#include "FeatureAudit/Validation/ValidationEditorModel.hpp"

namespace FeatureAudit::ValidationActions {

using DiduzCore::DataValidation;
using Rules = std::vector<DataValidation>;

namespace {

void edit(DiduzUI::WorkbookSession& session, std::string_view label, const std::function<void(Rules&)>& body) {
    const std::int64_t sheet = session.diduzIndex();
    session.perform(T(label), DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& engine) {
        engine.editMeta(sheet, [&](DiduzCore::DiduzMeta& meta) { body(meta.validations); });
    });
}

}  // namespace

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
        list = carve(std::move(list), rule.ranges);
        if (rule.kind != DataValidation::Kind::any || rule.promptTitle || rule.promptMessage) list.insert(list.begin(), rule);
    });
}

void remove(const std::vector<DiduzCore::RangeRef>& ranges, DiduzUI::WorkbookSession& session) {
    edit(session, "Remove Validation", [&](Rules& list) { list = carve(std::move(list), ranges); });
}

void deleteAt(std::size_t index, DiduzUI::WorkbookSession& session) {
    edit(session, "Remove Validation", [&](Rules& list) {
        if (index < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    });
}

DiduzCore::Value canonicalItem(std::string_view item, bool date1904) {
    double x = 0;
    const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), x);
    if (!item.empty() && ec == std::errc() && end == item.data() + item.size() && std::isfinite(x)) return DiduzCore::Value::num(x);
    std::string upper(item);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "TRUE" || upper == "FALSE") return DiduzCore::Value::boolean(upper == "TRUE");
    if (auto d = ValidationEditorModel::dateSerial(item, date1904); d && item.find('-') != std::string_view::npos)
        return DiduzCore::Value::num(*d);
    return DiduzCore::Value::text(item);
}

std::optional<std::vector<DiduzCore::Value>> dropdownItems(DiduzUI::WorkbookSession& session, DiduzCore::CellRef cell) {
    const std::int64_t sheet = session.diduzIndex();
    auto read = withCurrentValues(session, [&]() -> std::optional<std::vector<DiduzCore::Value>> {
        Audit::Validator validator(session.engine());
        const auto rule = validator.rule(sheet, cell.row, cell.col);
        if (!rule || rule->kind != DataValidation::Kind::list || !rule->formula1) return std::nullopt;
        if (auto typed = DataValidation::literalListItems(*rule->formula1)) {
            std::vector<DiduzCore::Value> out;
            for (const auto& item : *typed)
                if (auto t = Audit::AuditRuleSupport::trimSpaces(item); !t.empty()) out.push_back(canonicalItem(t, session.workbook().date1904));
            return out;
        }
        return validator.dropdownItems(sheet, cell.row, cell.col);
    });
    return read ? *read : std::nullopt;
}

void choose(const DiduzCore::Value& item, DiduzCore::CellRef cell, DiduzUI::WorkbookSession& session) {
    const std::int64_t sheet = session.diduzIndex();
    session.perform(T("Choose Value"), DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& engine) {
        engine.set(sheet, cell.row, cell.col, DiduzCore::CellInput::value(item));
    });
}

}  // namespace FeatureAudit::ValidationActions
