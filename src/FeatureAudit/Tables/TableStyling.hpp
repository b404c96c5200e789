#pragma once

// The look a table gets from ordinary workbook content: a header row style, and banded rows as one
// conditional-format rule over the data rows that fills every second row ("MOD(ROW(),2)=d"). The rule
// is recognised by its formula's start and its range, so a hand-made rule of that form on exactly the
// data rows counts as the table's band rule; a rule on any other range is never touched.

#include <cstdint>
#include <optional>
#include <string>

#include "DiduzCore/Model/ConditionalFormat.hpp"
#include "DiduzCore/Model/Table.hpp"

namespace FeatureAudit::TableStyling {

inline constexpr std::uint32_t headerFill = 0x0891B2FFu;
inline constexpr std::uint32_t bandFill = 0x0891B21Eu;

// Whether the function registry knows MOD and ROW, which the band rule's formula needs.
bool bandingAvailable();
// None for a table without data rows.
std::optional<std::string> bandFormula(const DiduzCore::TableDef& table);
std::optional<DiduzCore::ConditionalFormat> bandRule(const DiduzCore::TableDef& table, std::int64_t priority);
bool isBandRule(const DiduzCore::ConditionalFormat& rule, const DiduzCore::TableDef& table);

}  // namespace FeatureAudit::TableStyling
