#pragma once

// The continuous distributions behind every p-value: normal, Student t, chi-square, F and beta. Each is a
// value type with plain fields stored without validation; invalid parameters show up as NaN results. No
// method throws. Every quantile except the normal one comes from one safeguarded solver
// (Distributions/Detail/QuantileSolver.hpp).

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/SpecialFunctions.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics {

class ContinuousDistribution {
  public:
    virtual ~ContinuousDistribution() = default;
    virtual double pdf(double x) const = 0;
    virtual double cdf(double x) const = 0;
    // P(X > x), computed directly (never as 1 - cdf).
    virtual double sf(double x) const = 0;
    virtual double quantile(double p) const = 0;
    // The x with sf(x) = q, computed directly.
    virtual double isf(double q) const = 0;

    // less: cdf; greater: sf; twoSided: twice the smaller tail, capped at 1 (a NaN tail gives 1: tests
    // refuse a NaN statistic before they get here).
    double pValue(double statistic, Alternative alternative) const;
};

struct NormalDistribution final : ContinuousDistribution {
    double mean = 0;
    double sd = 1;
    NormalDistribution() = default;
    NormalDistribution(double mean, double sd) : mean(mean), sd(sd) {}
    static const NormalDistribution standard;
    double pdf(double x) const override;
    double cdf(double x) const override;
    double sf(double x) const override;
    double quantile(double p) const override;
    double isf(double q) const override;
    friend bool operator==(const NormalDistribution& a, const NormalDistribution& b) {
        return a.mean == b.mean && a.sd == b.sd;
    }
};

struct StudentTDistribution final : ContinuousDistribution {
    double df = 1;
    StudentTDistribution() = default;
    explicit StudentTDistribution(double df) : df(df) {}
    double pdf(double t) const override;
    double cdf(double t) const override;
    double sf(double t) const override;
    double quantile(double p) const override;
    double isf(double q) const override;
    // P(T > |t|).
    double upperTail(double t) const;
    // The positive t with upperTail(t) = q, for 0 < q < 0.5.
    double upperQuantile(double q) const;
    friend bool operator==(const StudentTDistribution& a, const StudentTDistribution& b) { return a.df == b.df; }
};

struct ChiSquaredDistribution final : ContinuousDistribution {
    double df = 1;
    ChiSquaredDistribution() = default;
    explicit ChiSquaredDistribution(double df) : df(df) {}
    double pdf(double x) const override;
    double cdf(double x) const override;
    double sf(double x) const override;
    double quantile(double p) const override;
    double isf(double q) const override;
    // A start value for the upper-tail quantile at q (Wilson–Hilferty, or the small-x form).
    double guessUpper(double q) const;
    double isfCore(double q) const;
    friend bool operator==(const ChiSquaredDistribution& a, const ChiSquaredDistribution& b) {
        return a.df == b.df;
    }
};

struct FisherFDistribution final : ContinuousDistribution {
    double d1 = 1;
    double d2 = 1;
    FisherFDistribution() = default;
    FisherFDistribution(double d1, double d2) : d1(d1), d2(d2) {}
    double pdf(double x) const override;
    double cdf(double x) const override;
    double sf(double x) const override;
    double quantile(double p) const override;
    double isf(double q) const override;
    // (cdf, sf) at x > 0 from one incomplete-beta evaluation.
    SpecialFunctions::PQ pair(double x) const;
    double polish(double x0, double target, bool lower) const;
    friend bool operator==(const FisherFDistribution& a, const FisherFDistribution& b) {
        return a.d1 == b.d1 && a.d2 == b.d2;
    }
};

struct BetaDistribution final : ContinuousDistribution {
    double a = 1;
    double b = 1;
    BetaDistribution() = default;
    BetaDistribution(double a, double b) : a(a), b(b) {}
    double pdf(double x) const override;
    double cdf(double x) const override;
    double sf(double x) const override;
    double quantile(double p) const override;
    double isf(double q) const override;
    // The x in (0, 1) with I_x(a, b) = p.
    static double solve(double a, double b, double p);
    friend bool operator==(const BetaDistribution& x, const BetaDistribution& y) { return x.a == y.a && x.b == y.b; }
};

void to_json(nlohmann::ordered_json& j, const NormalDistribution& d);
void to_json(nlohmann::ordered_json& j, const StudentTDistribution& d);
void to_json(nlohmann::ordered_json& j, const ChiSquaredDistribution& d);
void to_json(nlohmann::ordered_json& j, const FisherFDistribution& d);
void to_json(nlohmann::ordered_json& j, const BetaDistribution& d);
// Decoding stores the parameters unchecked, as the initialisers do; invalid ones give NaN results.
void from_json(const nlohmann::ordered_json& j, NormalDistribution& d);
void from_json(const nlohmann::ordered_json& j, StudentTDistribution& d);
void from_json(const nlohmann::ordered_json& j, ChiSquaredDistribution& d);
void from_json(const nlohmann::ordered_json& j, FisherFDistribution& d);
void from_json(const nlohmann::ordered_json& j, BetaDistribution& d);

}  // namespace Statistics
