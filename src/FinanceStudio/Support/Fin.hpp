#pragma once

// Form and report helpers of the finance tools: the two compounding fields and the compounding they
// choose, its text for reports, civil dates of date fields (proleptic Gregorian, default time zone), and
// lists of one percentage per projection year.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AnalysisKit/Model/Form.hpp"
#include "FinanceModels/Compounding.hpp"
#include "FinanceModels/Money.hpp"

namespace FinanceStudio::Fin {

// "compounding" (same as payments / other / continuous) and "cpy" (1 to 365, shown for "other").
std::vector<AnalysisKit::FormField> compoundingFields();
// None means at the payment frequency.
std::optional<FinanceModels::Compounding> compounding(const AnalysisKit::FormValues& values);
std::string compoundingLabel(const std::optional<FinanceModels::Compounding>& c, double paymentsPerYear, std::string_view locale);
FinanceModels::CalendarDate calendarDate(AnalysisKit::TimePoint t);
// "5" or "5%" for every year, or exactly `years` numbers; percentages become fractions. None otherwise.
std::optional<std::vector<double>> percentList(std::string_view text, std::int64_t years, std::string_view locale);

}  // namespace FinanceStudio::Fin
