#pragma once

// The one-line texts the interface shows for a conditional-format rule, the words and symbols of the
// comparison operators and the titles of the icon sets. Pure functions; every fixed English text is looked
// up in the feature's string table. Main thread (the table lookup).

#include <cstdint>
#include <string>
#include <string_view>

#include "DiduzCore/Model/ConditionalFormat.hpp"

namespace FeatureAudit::RuleDescriber {

// "Value > 10", "Formula: =A1>0", "Icon set: 3 arrows (reversed)", ... Only the rule's kind is described.
std::string describe(const DiduzCore::ConditionalFormat& rule);
// ">", "≠", "between", ...; a name outside the eight (matched exactly) comes back unchanged.
std::string operatorSymbol(std::string_view op);
// "greater than", "not equal to", ...; a name outside the eight comes back unchanged.
std::string operatorTitle(std::string_view op);
// "3 traffic lights", "4 grey arrows"; an unknown family is shown (looked up) as it stands.
std::string iconSetTitle(std::string_view name);

// The number of icons of an icon-set name: its first character when that is an ASCII digit 2...9, else 3.
// Stored names come from files, so nothing else (another script's digits, "0", "1") may widen or empty a set.
std::int64_t iconCount(std::string_view name);

}  // namespace FeatureAudit::RuleDescriber
