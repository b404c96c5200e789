/*
 * Builds a table's row striping as one conditional-format rule and later finds that rule again by
 * its formula prefix and range alone. Since the range must equal the current data rows, a rule
 * made before the rows changed is matched only through the earlier table definition.
 */
#include "FeatureAudit/Tables/TableStyling.hpp"

#include <algorithm>

#include "DiduzCore/Engine/Registry.hpp"

namespace FeatureAudit::TableStyling {

namespace {
constexpr std::string_view bandPrefix = "MOD(ROW(),2)=";
}

bool bandingAvailable() {
    const auto& registry = DiduzCore::FunctionRegistry::standard();
    return registry && registry->lookup("MOD") && registry->lookup("ROW");
}

std::optional<std::string> bandFormula(const DiduzCore::TableDef& table) {
    const auto data = table.dataRange();
    if (!data) return std::nullopt;
    // ROW counts from 1: true on the second, fourth, ... data row, never on the first.
    const std::int64_t first = std::min(data->r0, data->r1);
    // With indexes from 0, the second data row has ROW() = first + 2: data starting at index 1
    // gives 3 % 2 = 1, filling sheet rows 3, 5, 7.
    return std::string(bandPrefix) + static_cast<char>('0' + (first + 2) % 2);
}

std::optional<DiduzCore::ConditionalFormat> bandRule(const DiduzCore::TableDef& table, std::int64_t priority) {
    const auto formula = bandFormula(table);
    if (!formula) return std::nullopt;
    DiduzCore::DiffStyle style;
    style.fill = DiduzCore::RGBA(bandFill);
    return DiduzCore::ConditionalFormat({*table.dataRange()}, DiduzCore::ConditionalRuleKind::formula(*formula), style, priority);
}

bool isBandRule(const DiduzCore::ConditionalFormat& rule, const DiduzCore::TableDef& table) {
    const auto* f = std::get_if<DiduzCore::ConditionalRuleKind::Formula>(&rule.kind.payload);
    // The digit after the prefix is not compared, so either parity matches.
    if (!f || !f->formula.starts_with(bandPrefix)) return false;
    const auto data = table.dataRange();
    return data && rule.ranges.size() == 1 && rule.ranges.front() == *data;
}

}  // namespace FeatureAudit::TableStyling
