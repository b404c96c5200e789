/*
 * Turns form values into what the finance models take: a compounding choice, a calendar date and a
 * list of yearly fractions. compoundingFields() defines the ids and options that compounding()
 * later reads, so the two must change together. An empty result from compounding() is a valid
 * choice, while one from percentList() means unusable input.
 */
#include "FinanceStudio/Support/Fin.hpp"

#include <algorithm>

#include "AnalysisKit/Model/Formatting.hpp"
#include "FinanceStudio/Support/Support.hpp"
#include "Platform/Calendar.hpp"

namespace FinanceStudio::Fin {

using AnalysisKit::FormField;

std::vector<FormField> compoundingFields() {
    return {FormField::choice("compounding", T("Compounding"),
                              {{"same", T("Same as payments")}, {"other", T("Other frequency")}, {"continuous", T("Continuous")}}, "same"),
            FormField::integer("cpy", T("Compounding periods per year"), 2, 1, 365, std::nullopt,
                               [](const AnalysisKit::FormValues& v) { return v.choice("compounding") == "other"; })};
}

std::optional<FinanceModels::Compounding> compounding(const AnalysisKit::FormValues& values) {
    const std::string c = values.choice("compounding");
    // The floor of 1 keeps a zero or negative count out of the model, whatever the form holds.
    if (c == "other") return FinanceModels::Compounding::times(static_cast<double>(std::max<std::int64_t>(1, values.int64("cpy"))));
    if (c == "continuous") return FinanceModels::Compounding::continuously();
    return std::nullopt;
}

std::string compoundingLabel(const std::optional<FinanceModels::Compounding>& c, double paymentsPerYear, std::string_view locale) {
    if (!c) return T("%@ times a year (same as payments)", {AnalysisKit::Fmt::number(paymentsPerYear, locale)});
    if (c->kind == FinanceModels::Compounding::Kind::continuous) return T("continuous");
    return T("%@ times a year", {AnalysisKit::Fmt::number(c->perYear, locale)});
}

FinanceModels::CalendarDate calendarDate(AnalysisKit::TimePoint t) {
    const auto fields = Platform::civilFields(Platform::Instant(t), Platform::defaultTimeZoneID());
    // When the instant cannot be split into civil fields, 1 January 2000 stands in, so callers get
    // a date in every case.
    if (!fields) return {2000, 1, 1};
    return {fields->year, fields->month, fields->day};
}

std::optional<std::vector<double>> percentList(std::string_view text, std::int64_t years, std::string_view locale) {
    std::string s(text);
    // Percent signs become spaces before parsing, so "5% 6%" is read as two plain numbers.
    std::replace(s.begin(), s.end(), '%', ' ');
    auto list = AnalysisKit::FormValues::numberList(s, locale);
    if (!list || list->empty()) return std::nullopt;
    // One number is repeated for each year: "5%" with 3 years gives 0.05, 0.05, 0.05. A negative
    // year count gives an empty list instead of a huge size.
    if (list->size() == 1) return std::vector<double>(static_cast<std::size_t>(std::max<std::int64_t>(0, years)), list->front() / 100);
    if (static_cast<std::int64_t>(list->size()) != years) return std::nullopt;
    for (double& x : *list) x /= 100;
    return list;
}

}  // namespace FinanceStudio::Fin
