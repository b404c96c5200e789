/*
 * Renders a forecast interval as a printable table and converts it to and from JSON. The lists run
 * in parallel: entry i of each one describes the same step. Decoding insists on equal lengths,
 * while the table takes its row count from the horizons and copes with shorter lists.
 */
#include "Statistics/TimeSeries/ForecastInterval.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Report.hpp"

namespace Statistics {

Table ForecastInterval::table() const {
    // The cast to an integer is undefined for NaN and for values out of range, so those take the
    // formatG path. A confidence of 0.954 becomes 95.4 and is shown as "95".
    const double rounded = std::round(confidence * 100);
    const std::string p = std::isfinite(rounded) && std::fabs(rounded) < 1e15
                              ? std::to_string(static_cast<std::int64_t>(rounded))
                              : Report::formatG(rounded);
    Table t;
    t.push_back({Report::text("Horizon"), Report::text("Forecast"), Report::text("Std. error"),
                 Report::text("Lower " + p + "%"), Report::text("Upper " + p + "%")});
    // A list shorter than the horizons yields NaN cells instead of a read past its end.
    auto at = [](const std::vector<double>& v, std::size_t i) {
        return i < v.size() ? v[i] : std::numeric_limits<double>::quiet_NaN();
    };
    for (std::size_t i = 0; i < horizon.size(); ++i)
        t.push_back({Report::integer(horizon[i]), Report::num(at(mean, i)), Report::num(at(standardError, i)),
                     Report::num(at(lower, i)), Report::num(at(upper, i))});
    return t;
}

void to_json(nlohmann::ordered_json& j, const ForecastInterval& f) {
    j = nlohmann::ordered_json{{"horizon", f.horizon},
                               {"mean", JsonNumber::encodeNumbers(f.mean)},
                               {"standardError", JsonNumber::encodeNumbers(f.standardError)},
                               {"lower", JsonNumber::encodeNumbers(f.lower)},
                               {"upper", JsonNumber::encodeNumbers(f.upper)},
                               {"confidence", JsonNumber::encodeNumber(f.confidence)}};
}

void from_json(const nlohmann::ordered_json& j, ForecastInterval& f) {
    using namespace Platform::Json;
    const auto& h = member(j, "horizon");
    if (!h.is_array()) typeMismatch("Array", h);
    // The loop appends, so steps left from an earlier use of f must go first.
    f.horizon.clear();
    for (const auto& v : h) f.horizon.push_back(getInteger(v));
    f.mean = JsonNumber::decodeNumbers(member(j, "mean"));
    f.standardError = JsonNumber::decodeNumbers(member(j, "standardError"));
    f.lower = JsonNumber::decodeNumbers(member(j, "lower"));
    f.upper = JsonNumber::decodeNumbers(member(j, "upper"));
    f.confidence = JsonNumber::decodeNumber(member(j, "confidence"));
    // Compared only after all fields are assigned, so a rejected document has already overwritten
    // f.
    const auto n = f.horizon.size();
    if (f.mean.size() != n || f.standardError.size() != n || f.lower.size() != n || f.upper.size() != n)
        fail("A forecast interval holds one value per step in every list.");
}

}  // namespace Statistics
