// The report table and JSON form of a fitted ARIMA model.

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/TimeSeries/ARIMA.hpp"

namespace Statistics {

// Label rows and five-cell parameter rows are collected in one table, so the result goes through
// Report::rectangular at the end instead of being returned as built.
Table ARIMAFit::table() const {
    using Report::num;
    using Report::row;
    using Report::text;
    Table t;
    t.push_back(row("Model", "ARIMA(" + std::to_string(order.p) + "," + std::to_string(order.d) + "," +
                                 std::to_string(order.q) + ") — exact maximum likelihood"));
    t.push_back(row("Observations used", nobs));
    t.push_back(row("Log-likelihood", logLikelihood));
    t.push_back(row("AIC", aic));
    t.push_back(row("BIC", bic));
    t.push_back({text("Parameter"), text("Estimate"), text("Std. error"), text("z"), text("p-value (two-sided)")});
    // Both vectors are read by the same index as the names and without a bound check, so
    // zStatistics() and pValues() must return an entry for each row printed below.
    const auto z = zStatistics(), p = pValues();
    // The loop stops at the shorter of names and estimates; a parameter without a stored standard
    // error still gets its row, with an absent value in that cell.
    for (std::size_t i = 0; i < parameterNames.size() && i < estimates.size(); ++i)
        t.push_back({text(parameterNames[i]), num(estimates[i]),
                     num(i < standardErrors.size() ? standardErrors[i] : std::nullopt), num(z[i]), num(p[i])});
    return Report::rectangular(std::move(t));
}

namespace {

using J = nlohmann::ordered_json;

// An absent value becomes null instead of being dropped, so positions still match the parameter
// names: {0.5, absent} gives two elements, the second null. from_json turns null back into an
// absent value and rejects a list whose length differs.
J optionals(const std::vector<std::optional<double>>& v) {
    J a = J::array();
    for (const auto& x : v) a.push_back(x ? JsonNumber::encodeNumber(*x) : J(nullptr));
    return a;
}

}  // namespace

void to_json(J& j, const ARIMAFit& f) {
    using JsonNumber::encodeNumber;
    using JsonNumber::encodeNumbers;
    j = J::object();
    j["order"] = {{"p", f.order.p}, {"d", f.order.d}, {"q", f.order.q}};
    J prm{{"ar", encodeNumbers(f.parameters.ar)}, {"ma", encodeNumbers(f.parameters.ma)}};
    // The key is left out when the model has no mean, which keeps that case distinct from a mean
    // of 0 when decoding.
    if (f.parameters.mean) prm["mean"] = encodeNumber(*f.parameters.mean);
    prm["sigma2"] = encodeNumber(f.parameters.sigma2);
    j["parameters"] = std::move(prm);
    j["parameterNames"] = f.parameterNames;
    j["estimates"] = encodeNumbers(f.estimates);
    j["standardErrors"] = optionals(f.standardErrors);
    j["logLikelihood"] = encodeNumber(f.logLikelihood);
    j["aic"] = encodeNumber(f.aic);
    j["bic"] = encodeNumber(f.bic);
    j["nobs"] = f.nobs;
    j["residuals"] = encodeNumbers(f.residuals);
    j["standardizedResiduals"] = encodeNumbers(f.standardizedResiduals);
    j["fitted"] = encodeNumbers(f.fitted);
    j["estimated"] = f.estimated;
    j["converged"] = f.converged;
    j["finalState"] = encodeNumbers(f.finalState);
    j["finalCovariance"] = encodeNumbers(f.finalCovariance);
    j["lastLevels"] = encodeNumbers(f.lastLevels);
}

// Fields are decoded straight into f and the list lengths are compared only at the end, so a
// decode that fails midway leaves f partly overwritten.
void from_json(const J& j, ARIMAFit& f) {
    using namespace Platform::Json;
    using JsonNumber::decodeNumber;
    using JsonNumber::decodeNumbers;
    const auto& o = member(j, "order");
    // The ranges also protect the checks below: non-negative orders survive the casts to size_t,
    // and r is at most 31, so r * r is at most 961.
    f.order = {getInteger(member(o, "p"), 0, ARIMA::maxOrder), getInteger(member(o, "d"), 0, 3),
               getInteger(member(o, "q"), 0, ARIMA::maxOrder)};
    const auto& p = member(j, "parameters");
    f.parameters.ar = decodeNumbers(member(p, "ar"));
    f.parameters.ma = decodeNumbers(member(p, "ma"));
    const auto* mean = optionalMember(p, "mean");
    // Assigned in both cases, so a mean already held by f is cleared when the key is absent.
    f.parameters.mean = mean ? std::optional(decodeNumber(*mean)) : std::nullopt;
    f.parameters.sigma2 = decodeNumber(member(p, "sigma2"));
    const auto& names = member(j, "parameterNames");
    // Iterating a JSON object or scalar would also yield elements, so the type is checked before
    // the loop.
    if (!names.is_array()) typeMismatch("Array", names);
    f.parameterNames.clear();
    for (const auto& n : names) f.parameterNames.push_back(getString(n));
    f.estimates = decodeNumbers(member(j, "estimates"));
    const auto& se = member(j, "standardErrors");
    if (!se.is_array()) typeMismatch("Array", se);
    f.standardErrors.clear();
    for (const auto& v : se) f.standardErrors.push_back(v.is_null() ? std::nullopt : std::optional(decodeNumber(v)));
    f.logLikelihood = decodeNumber(member(j, "logLikelihood"));
    f.aic = decodeNumber(member(j, "aic"));
    f.bic = decodeNumber(member(j, "bic"));
    // The lower bound of 0 keeps the later cast to size_t from wrapping to a huge length.
    f.nobs = getInteger(member(j, "nobs"), 0);
    f.residuals = decodeNumbers(member(j, "residuals"));
    f.standardizedResiduals = decodeNumbers(member(j, "standardizedResiduals"));
    f.fitted = decodeNumbers(member(j, "fitted"));
    f.estimated = getBool(member(j, "estimated"));
    f.converged = getBool(member(j, "converged"));
    f.finalState = decodeNumbers(member(j, "finalState"));
    f.finalCovariance = decodeNumbers(member(j, "finalCovariance"));
    f.lastLevels = decodeNumbers(member(j, "lastLevels"));
    // The number of names is the reference length for estimates and standard errors; it is not
    // itself compared with the orders.
    const auto k = f.parameterNames.size();
    // The same formula as the state dimension in the ARMAKalman constructor, and the two must
    // change together. For p = 2, d = 1, q = 1, r is max(2, 2, 1) = 2, so finalState needs 2
    // values, finalCovariance 4 and lastLevels 1.
    const auto r = static_cast<std::size_t>(std::max<std::int64_t>({f.order.p, f.order.q + 1, 1}));
    const auto n = static_cast<std::size_t>(f.nobs);
    if (f.parameters.ar.size() != static_cast<std::size_t>(f.order.p) ||
        f.parameters.ma.size() != static_cast<std::size_t>(f.order.q) || f.estimates.size() != k ||
        f.standardErrors.size() != k || f.residuals.size() != n || f.standardizedResiduals.size() != n ||
        f.fitted.size() != n || f.finalState.size() != r || f.finalCovariance.size() != r * r ||
        f.lastLevels.size() != static_cast<std::size_t>(f.order.d))
        fail("The lists of an ARIMA fit disagree with its order and length.");
}

}  // namespace Statistics
