#pragma once

// A1 text and rectangle arithmetic on lists of ranges, shared by the feature's rule, validation, table,
// filter and names panes. Pure functions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Sheet.hpp"

namespace FeatureAudit::RangeMath {

// "$A$1", "$A$1:$C$5", "$C:$C", "$3:$5"; the whole sheet as "$A$1:$XFD$1048576".
std::string absoluteA1(const DiduzCore::RangeRef& range);
// The range with its far corner cut back to the sheet's used extent, never before its first row and
// column (an empty sheet shrinks every range to its first cell).
DiduzCore::RangeRef clipped(const DiduzCore::RangeRef& range, const DiduzCore::Sheet& sheet);
// Relative A1 texts joined by ", ".
std::string text(const std::vector<DiduzCore::RangeRef>& ranges);
// Pieces split at commas, semicolons and blanks; nothing for no piece or any piece that is not A1.
std::optional<std::vector<DiduzCore::RangeRef>> parseList(std::string_view text);
bool intersects(const std::vector<DiduzCore::RangeRef>& a, const std::vector<DiduzCore::RangeRef>& b);
// The parts of `a` outside `b`: top, bottom, left and right bands, each only when not empty.
std::vector<DiduzCore::RangeRef> subtract(const DiduzCore::RangeRef& a, const DiduzCore::RangeRef& b);
// Each range of `b` in turn taken out of every piece; pieces are never merged.
std::vector<DiduzCore::RangeRef> subtract(const std::vector<DiduzCore::RangeRef>& a,
                                          const std::vector<DiduzCore::RangeRef>& b);

}  // namespace FeatureAudit::RangeMath
