#pragma once

// Which line of a statement range feeds which statement item of the ratio analysis: automatic matching of
// the line labels against English and French keywords (case and accents folded), the user's overrides as a
// short text ("cash=4;revenue=0", a negative row meaning no line), and the statement of one period.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "FinanceModels/Ratios/FinancialRatios.hpp"

namespace FinanceStudio::RatioMapping {

struct Item {
    std::string id;     // the StatementItems field it feeds
    std::string label;  // localized
    std::vector<std::string> keywords, exclude;
};
using Mapping = std::map<std::string, std::int64_t>;  // item id → row of the label column

// The 18 items in matching priority.
std::vector<Item> items();
// NFD, combining marks dropped, case folded, the typographic apostrophe as "'".
std::string normalize(std::string_view label);
Mapping autoMatch(const std::vector<std::string>& labels);
Mapping decode(std::string_view text);
std::string encode(const Mapping& mapping);
Mapping resolve(const std::vector<std::string>& labels, const Mapping& explicitMapping);
FinanceModels::StatementItems statement(const Mapping& mapping, const std::vector<double>& values);

}  // namespace FinanceStudio::RatioMapping
