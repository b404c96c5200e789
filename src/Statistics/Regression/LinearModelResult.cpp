#include "Statistics/Regression/LinearModelResult.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/Detail/HashDouble.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Regression/Detail/CoefficientJson.hpp"
#include "Statistics/Regression/RegressionDiagnostics.hpp"

namespace Statistics {

double LinearModelResult::residualStandardError() const {
    // A variance beyond the doubles (the square of residuals near 1e±200) still has a standard error that is
    // a double: it comes from the residuals brought near 1 by an exact power of two.
    if (std::isfinite(sigma2) && (sigma2 == 0 || sigma2 >= std::numeric_limits<double>::min()))
        return std::sqrt(sigma2);
    const Scaling::NearOne e(whitened().e);
    if (e.shift == 0 || dfResidual < 1) return std::sqrt(sigma2);
    double ssr = 0;
    for (double v : e.data) ssr += v * v;
    return e.back(std::sqrt(ssr / static_cast<double>(dfResidual)));
}

LinearModelResult::Whitened LinearModelResult::whitened() const {
    if (!weights) return {design, residuals};
    Whitened w{design, residuals};
    const auto n = std::min<std::size_t>({weights->size(), residuals.size(), static_cast<std::size_t>(design.rows())});
    for (std::size_t i = 0; i < n; ++i) {
        const double r = std::sqrt((*weights)[i]);
        for (std::int64_t j = 0; j < design.cols(); ++j) w.x(static_cast<std::int64_t>(i), j) *= r;
        w.e[i] *= r;
    }
    return w;
}

std::vector<double> LinearModelResult::predict(const Matrix& x) const {
    const auto o = static_cast<std::int64_t>(hasIntercept ? 1 : 0);
    const auto p = static_cast<std::int64_t>(names.size()) - o;
    if (x.cols() != p)
        throw StatError::invalidInput("expected " + std::to_string(p) + " regressors, got " + std::to_string(x.cols()));
    if (static_cast<std::int64_t>(coefficients.size()) < p + o)
        throw StatError::invalidInput("the model holds fewer coefficients than names");
    std::vector<double> out(static_cast<std::size_t>(x.rows()));
    for (std::int64_t i = 0; i < x.rows(); ++i) {
        double s = hasIntercept ? coefficients[0] : 0.0;
        for (std::int64_t j = 0; j < p; ++j) s += x(i, j) * coefficients[static_cast<std::size_t>(j + o)];
        out[static_cast<std::size_t>(i)] = s;
    }
    return out;
}

Table LinearModelResult::table() const {
    using DiduzCore::Value;
    using Report::num;
    using Report::row;
    Table t;
    t.push_back({Report::text(method + " regression"), Value::blank()});
    t.push_back(row("Dependent variable", dependentName));
    t.push_back(row("Observations", nobs));
    t.push_back(row("Df model", dfModel));
    t.push_back(row("Df residuals", dfResidual));
    t.push_back(row("Covariance type", covarianceType.label()));
    t.push_back(row(hasConstant ? "R-squared" : "R-squared (uncentered)", rSquared));
    t.push_back(row("Adjusted R-squared", adjustedRSquared));
    t.push_back({Report::text("F-statistic"), num(fStatistic)});
    t.push_back({Report::text("Prob (F-statistic)"), num(fPValue)});
    t.push_back(row("Residual std. error", residualStandardError()));
    t.push_back(row("Log-likelihood", logLikelihood));
    t.push_back(row("AIC", aic));
    t.push_back(row("BIC", bic));
    t.push_back({});
    const std::string s = usesT ? "t" : "z";
    const std::string level = Report::formatG(confidenceLevel * 100) + "%";
    t.push_back({Report::text(""), Report::text("Coefficient"), Report::text("Std. Error"), Report::text(s),
                 Report::text("P>|" + s + "|"), Report::text("Lower " + level), Report::text("Upper " + level)});
    auto at = [](const std::vector<double>& v, std::size_t i) {
        return i < v.size() ? v[i] : std::numeric_limits<double>::quiet_NaN();
    };
    for (std::size_t i = 0; i < names.size(); ++i)
        t.push_back({Report::text(names[i]), num(at(coefficients, i)), num(at(standardErrors, i)),
                     num(at(statistics, i)), num(at(pValues, i)), num(at(ciLower, i)), num(at(ciUpper, i))});
    t.push_back({});
    t.push_back({Report::text("Diagnostics"), Value::blank()});
    const std::vector<double> e = whitened().e;
    t.push_back(row("Durbin–Watson", RegressionDiagnostics::durbinWatson(e)));
    try {
        const RegressionDiagnostic jb = RegressionDiagnostics::jarqueBera(e);
        const auto m = RegressionDiagnostics::residualMoments(e);
        t.push_back(row("Jarque–Bera", jb.statistic));
        t.push_back({Report::text("Prob (JB)"), num(jb.pValue)});
        t.push_back(row("Skewness", m.skewness));
        t.push_back(row("Kurtosis", m.kurtosis));
    } catch (const StatError&) {
        // Too few residuals, or none with spread: the normality rows are left out.
    }
    t.push_back(row("Condition number", conditionNumber));
    const std::size_t nv = std::min(names.size(), vif.size());
    bool any = false;
    for (std::size_t i = 0; i < nv; ++i) any = any || vif[i].has_value();
    if (any) {
        t.push_back({});
        t.push_back({Report::text("Variance inflation factors"), Value::blank()});
        for (std::size_t i = 0; i < nv; ++i)
            if (vif[i]) t.push_back(row(names[i], *vif[i]));
    }
    return Report::rectangular(std::move(t));
}

namespace {

using J = nlohmann::ordered_json;
using JsonNumber::decodeNumber;
using JsonNumber::decodeNumbers;
using JsonNumber::encodeNumber;
using JsonNumber::encodeNumbers;

}  // namespace

void to_json(J& j, const LinearModelResult& r) {
    j = J::object();
    j["method"] = r.method;
    j["dependentName"] = r.dependentName;
    j["names"] = r.names;
    j["hasIntercept"] = r.hasIntercept;
    j["hasConstant"] = r.hasConstant;
    j["nobs"] = r.nobs;
    j["dfModel"] = r.dfModel;
    j["dfResidual"] = r.dfResidual;
    Detail::encodeCoefficientTable(j, r);
    j["covariance"] = r.covariance;
    j["covarianceType"] = r.covarianceType;
    j["usesT"] = r.usesT;
    j["dfInference"] = encodeNumber(r.dfInference);
    j["rSquared"] = encodeNumber(r.rSquared);
    j["adjustedRSquared"] = encodeNumber(r.adjustedRSquared);
    if (r.fStatistic) j["fStatistic"] = encodeNumber(*r.fStatistic);
    if (r.fPValue) j["fPValue"] = encodeNumber(*r.fPValue);
    for (auto [key, v] : {std::pair{"sigma2", r.sigma2}, {"ssr", r.ssr}, {"tss", r.tss},
                          {"logLikelihood", r.logLikelihood}, {"aic", r.aic}, {"bic", r.bic}})
        j[key] = encodeNumber(v);
    j["fitted"] = encodeNumbers(r.fitted);
    j["residuals"] = encodeNumbers(r.residuals);
    j["leverage"] = encodeNumbers(r.leverage);
    j["studentizedResiduals"] = encodeNumbers(r.studentizedResiduals);
    j["cooksDistance"] = encodeNumbers(r.cooksDistance);
    J vif = J::array();
    for (const auto& v : r.vif) vif.push_back(v ? encodeNumber(*v) : J(nullptr));
    j["vif"] = std::move(vif);
    j["conditionNumber"] = encodeNumber(r.conditionNumber);
    j["design"] = r.design;
    j["y"] = encodeNumbers(r.y);
    if (r.weights) j["weights"] = encodeNumbers(*r.weights);
}

void from_json(const J& j, LinearModelResult& r) {
    using namespace Platform::Json;
    auto number = [&](const char* key) { return decodeNumber(member(j, key)); };
    auto numbers = [&](const char* key) { return decodeNumbers(member(j, key)); };
    auto optNumber = [&](const char* key) -> std::optional<double> {
        const auto* v = optionalMember(j, key);
        return v ? std::optional(decodeNumber(*v)) : std::nullopt;
    };
    r.method = getString(member(j, "method"));
    r.dependentName = getString(member(j, "dependentName"));
    const auto& names = member(j, "names");
    if (!names.is_array()) typeMismatch("Array", names);
    r.names.clear();
    for (const auto& n : names) r.names.push_back(getString(n));
    r.hasIntercept = getBool(member(j, "hasIntercept"));
    r.hasConstant = getBool(member(j, "hasConstant"));
    r.nobs = getInteger(member(j, "nobs"), 0);
    r.dfModel = getInteger(member(j, "dfModel"));
    r.dfResidual = getInteger(member(j, "dfResidual"));
    Detail::decodeCoefficientTable(j, r);
    r.covariance = member(j, "covariance").get<Matrix>();
    r.covarianceType = member(j, "covarianceType").get<CovarianceType>();
    r.usesT = getBool(member(j, "usesT"));
    r.dfInference = number("dfInference");
    r.rSquared = number("rSquared");
    r.adjustedRSquared = number("adjustedRSquared");
    r.fStatistic = optNumber("fStatistic");
    r.fPValue = optNumber("fPValue");
    r.sigma2 = number("sigma2");
    r.ssr = number("ssr");
    r.tss = number("tss");
    r.logLikelihood = number("logLikelihood");
    r.aic = number("aic");
    r.bic = number("bic");
    r.fitted = numbers("fitted");
    r.residuals = numbers("residuals");
    r.leverage = numbers("leverage");
    r.studentizedResiduals = numbers("studentizedResiduals");
    r.cooksDistance = numbers("cooksDistance");
    const auto& vif = member(j, "vif");
    if (!vif.is_array()) typeMismatch("Array", vif);
    r.vif.clear();
    for (const auto& v : vif) r.vif.push_back(v.is_null() ? std::nullopt : std::optional(decodeNumber(v)));
    r.conditionNumber = number("conditionNumber");
    r.design = member(j, "design").get<Matrix>();
    r.y = numbers("y");
    const auto* w = optionalMember(j, "weights");
    r.weights = w ? std::optional(decodeNumbers(*w)) : std::nullopt;

    // The shapes a fit gives, which re-estimation, whitening and prediction index by.
    const auto n = static_cast<std::size_t>(r.nobs), k = r.names.size();
    for (const auto* v : {&r.fitted, &r.residuals, &r.leverage, &r.studentizedResiduals, &r.cooksDistance, &r.y})
        if (v->size() != n) fail("A linear model holds one value per observation in every per-observation field.");
    if (r.weights && r.weights->size() != n) fail("A linear model holds one weight per observation.");
    for (const auto* v : {&r.coefficients, &r.standardErrors, &r.statistics, &r.pValues, &r.ciLower, &r.ciUpper})
        if (v->size() != k) fail("A linear model holds one value per coefficient in every coefficient field.");
    if (r.vif.size() != k) fail("A linear model holds one VIF entry per coefficient.");
    if (r.design.rows() != r.nobs || r.design.cols() != static_cast<std::int64_t>(k))
        fail("A linear model's design has one row per observation and one column per coefficient.");
    if (r.covariance.rows() != static_cast<std::int64_t>(k) || r.covariance.cols() != static_cast<std::int64_t>(k))
        fail("A linear model's covariance is square over its coefficients.");
}

}  // namespace Statistics

std::size_t std::hash<Statistics::LinearModelResult>::operator()(const Statistics::LinearModelResult& r) const noexcept {
    using Statistics::Detail::hashDouble;
    using Statistics::Detail::hashDoubles;
    std::hash<std::string> hs;
    std::size_t h = Platform::hashMix(std::size_t{0}, static_cast<std::uint64_t>(hs(r.method)));
    h = Platform::hashMix(h, static_cast<std::uint64_t>(hs(r.dependentName)));
    for (const auto& n : r.names) h = Platform::hashMix(h, static_cast<std::uint64_t>(hs(n)));
    h = Platform::hashMix(h, static_cast<std::uint64_t>(r.hasIntercept) * 2 + r.hasConstant);
    h = Platform::hashMix(Platform::hashMix(Platform::hashMix(h, r.nobs), r.dfModel), r.dfResidual);
    for (const auto* v : {&r.coefficients, &r.standardErrors, &r.statistics, &r.pValues, &r.ciLower, &r.ciUpper,
                          &r.fitted, &r.residuals, &r.leverage, &r.studentizedResiduals, &r.cooksDistance, &r.y})
        h = hashDoubles(h, *v);
    for (double x : {r.confidenceLevel, r.dfInference, r.rSquared, r.adjustedRSquared, r.sigma2, r.ssr, r.tss,
                     r.logLikelihood, r.aic, r.bic, r.conditionNumber})
        h = hashDouble(h, x);
    h = Platform::hashMix(h, static_cast<std::uint64_t>(std::hash<Statistics::Matrix>{}(r.covariance)));
    h = Platform::hashMix(h, static_cast<std::uint64_t>(std::hash<Statistics::CovarianceType>{}(r.covarianceType)));
    h = Platform::hashMix(h, static_cast<std::uint64_t>(r.usesT));
    for (const auto& o : {r.fStatistic, r.fPValue}) h = o ? hashDouble(Platform::hashMix(h, std::uint64_t{1}), *o) : Platform::hashMix(h, std::uint64_t{0});
    for (const auto& v : r.vif) h = v ? hashDouble(Platform::hashMix(h, std::uint64_t{1}), *v) : Platform::hashMix(h, std::uint64_t{0});
    h = Platform::hashMix(h, static_cast<std::uint64_t>(std::hash<Statistics::Matrix>{}(r.design)));
    if (r.weights) h = hashDoubles(h, *r.weights);
    return h;
}
