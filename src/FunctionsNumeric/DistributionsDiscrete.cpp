// The discrete distributions: binomial, negative binomial, Poisson and hypergeometric. Every probability is a
// saddle-point term or an incomplete gamma or beta function, so large counts keep their precision, and every
// cumulative form does bounded work whatever the counts.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "DiduzCore/Engine/CompensatedSum.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "FunctionsNumeric/Distributions.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsNumeric/Special.hpp"

namespace FunctionsNumeric {

namespace Discrete {

double binomCdf(double k, double n, double p) {
    if (k < 0) return 0;
    if (k >= n) return 1;
    const double q = 1 - p;
    if (q <= 0) return 0;
    if (p <= 0) return 1;
    return Special::betaI(n - k, k + 1, q, p);
}

double binomSf(double k, double n, double p) {
    if (k < 0) return 1;
    if (k >= n) return 0;
    const double q = 1 - p;
    if (q <= 0) return 1;
    if (p <= 0) return 0;
    return Special::betaI(k + 1, n - k, p, q);
}

double hypergeomPmf(double x, double sample, double successes, double population) {
    const double n = sample, K = successes, N = population;
    if (x < std::max(0.0, n - (N - K)) || x > std::min(K, n)) return 0;
    if (n == 0) return x == 0 ? 1 : 0;
    const double p = n / N;
    const double q = (N - n) / N;
    return Special::binomRaw(x, K, p, q) * Special::binomRaw(n - x, N - K, p, q) /
           Special::binomRaw(n, N, p, q);
}

}  // namespace Discrete

namespace NumericFunctions {

namespace {

using DiduzCore::CompensatedSum;
using DiduzCore::EvalContext;
using DiduzCore::Value;
using namespace DistArgs;
using Values = std::span<const Value>;
using Out = std::expected<Value, CellError>;
using NumOut = std::expected<double, CellError>;
using Nums = std::span<const double>;

constexpr auto stat = FunctionCategory::statistical;

// Ranges of at most this many terms are summed term by term; longer ones use closed forms or tails.
constexpr double directTerms = 100000;
// The longest tail of a cumulative hypergeometric probability that is summed.
constexpr double tailTerms = 4000000;
// Interruption is polled every this many terms.
constexpr std::int64_t pollEvery = 4096;

std::unexpected<CellError> numError() {
    return std::unexpected(CellError::num);
}

Out binomDist(Values a) {
    ZELK_TRY(sRaw, num(a, 0));
    ZELK_TRY(s, count(sRaw));
    if (!(s >= 0)) return numError();
    ZELK_TRY(nRaw, num(a, 1));
    ZELK_TRY(n, count(nRaw));
    if (!(n >= 0) || !(s <= n)) return numError();
    ZELK_TRY(p, num(a, 2));
    if (!(p >= 0 && p <= 1)) return numError();
    ZELK_TRY(cumulative, flag(a, 3));
    return result(cumulative ? Discrete::binomCdf(s, n, p) : Special::binomRaw(s, n, p, 1 - p));
}

// P(s <= X <= s2) for n trials. Short ranges add the terms; long ones subtract two tail probabilities of the
// incomplete beta function, on the side of the mean where they are small.
double binomRange(EvalContext& ctx, double n, double p, double s, double s2) {
    const double q = 1 - p;
    if (s2 - s + 1 <= directTerms) {
        CompensatedSum sum;
        std::int64_t steps = 0;
        for (double k = s; k <= s2; k += 1) {
            sum.add(Special::binomRaw(k, n, p, q));
            if (++steps % pollEvery == 0) ctx.checkCancellation();
        }
        return std::min(sum.value(), 1.0);
    }
    double r;
    if (s - 1 >= n * p)
        r = Discrete::binomSf(s - 1, n, p) - Discrete::binomSf(s2, n, p);
    else
        r = Discrete::binomCdf(s2, n, p) - Discrete::binomCdf(s - 1, n, p);
    return std::clamp(r, 0.0, 1.0);
}

struct Hypergeom {
    double x, n, K, N;
};

std::expected<Hypergeom, CellError> hypergeomArgs(double xRaw, double nRaw, double KRaw, double NRaw) {
    ZELK_TRY(x, count(xRaw));
    ZELK_TRY(n, count(nRaw));
    ZELK_TRY(K, count(KRaw));
    ZELK_TRY(N, count(NRaw));
    if (!(N > 0) || !(n > 0 && n <= N) || !(K > 0 && K <= N)) return numError();
    if (x < std::max(0.0, n - N + K) || x > std::min(K, n)) return numError();
    return Hypergeom{x, n, K, N};
}

// The cumulative hypergeometric probability P(X <= x). A range of up to `directTerms` terms is summed from
// its lowest value; a longer one is summed from x outward over the smaller tail (the terms fall away from
// the mode), stopping once the terms no longer change the sum. Along the tail each term follows from the
// previous one by the ratio of successive probabilities, re-anchored on the saddle-point term every
// `pollEvery` steps. When the tail needs more than `tailTerms` terms the probability cannot be formed with
// bounded work: #NUM!.
NumOut hypergeomCdf(EvalContext& ctx, const Hypergeom& h) {
    const double lo = std::max(0.0, h.n - h.N + h.K);
    const double hi = std::min(h.K, h.n);
    auto pmf = [&](double k) { return Discrete::hypergeomPmf(k, h.n, h.K, h.N); };
    std::int64_t steps = 0;
    auto poll = [&] {
        if (++steps % pollEvery != 0) return false;
        ctx.checkCancellation();
        return true;
    };
    if (h.x - lo + 1 <= directTerms) {
        CompensatedSum sum;
        for (double k = lo; k <= h.x; k += 1) {
            sum.add(pmf(k));
            poll();
        }
        return std::min(sum.value(), 1.0);
    }
    const double n = h.n, K = h.K, N = h.N;
    const double mode = std::floor((n + 1) * (K + 1) / (N + 2));
    const bool lowerTail = h.x < mode;
    CompensatedSum sum;
    double k = lowerTail ? h.x : h.x + 1;
    const double end = lowerTail ? lo : hi;
    double t = pmf(k);
    for (double i = 0; i < tailTerms; i += 1) {
        if (lowerTail ? k < end : k > end) break;
        const double before = sum.value();
        sum.add(t);
        // Beyond the mode the terms only fall: stop when they no longer count.
        if (sum.value() == before && (lowerTail ? k < mode : k > mode))
            return lowerTail ? sum.value() : 1 - sum.value();
        const double next = lowerTail ? k - 1 : k + 1;
        if (poll())
            t = pmf(next);
        else if (lowerTail)
            t *= k * (N - K - n + k) / ((K - k + 1) * (n - k + 1));
        else
            t *= (K - k) * (n - k) / ((k + 1) * (N - K - n + k + 1));
        k = next;
    }
    if (lowerTail ? k < end : k > end)
        return lowerTail ? std::min(sum.value(), 1.0) : std::max(1 - sum.value(), 0.0);
    return numError();
}

NumOut negbinomPmf(double f, double s, double p) {
    if (p == 1) return f == 0 ? 1.0 : 0.0;
    return (s / (f + s)) * Special::binomTerm(s, f, p, 1 - p);
}

// The negative binomial mass after the domain checks: number_f >= 0, number_s >= 1, 0 <= p <= 1.
NumOut negbinomChecked(double fRaw, double sRaw, double p) {
    ZELK_TRY(f, count(fRaw));
    ZELK_TRY(s, count(sRaw));
    if (!(f >= 0) || !(s >= 1) || !(p >= 0 && p <= 1)) return numError();
    return negbinomPmf(f, s, p);
}

}  // namespace

void registerDistributionsDiscrete(FunctionRegistry& r) {
    for (std::string_view name : {"BINOM.DIST", "BINOMDIST"})
        r.scalar(name, 4, stat, std::string(name) + "(number_s, trials, probability_s, cumulative)",
                 "Binomial distribution (mass or cumulative).", false,
                 [](EvalContext&, Values a) -> Out { return binomDist(a); });
    // Registered on values (with the numeric wrapper's rules: every argument converted first, a non-finite
    // result #NUM!) so that the term sum can poll the evaluation's interruption.
    r.scalar("BINOM.DIST.RANGE", Arity(3, 4), stat,
             "BINOM.DIST.RANGE(trials, probability_s, number_s, [number_s2])",
             "Probability of a number of successes between two bounds for a binomial distribution.", false,
             [](EvalContext& ctx, Values a) -> Out {
                 double v[4] = {0, 0, 0, 0};
                 for (std::size_t i = 0; i < a.size() && i < 4; ++i) {
                     ZELK_TRY(x, a[i].num());
                     v[i] = x;
                 }
                 ZELK_TRY(n, count(v[0]));
                 const double p = v[1];
                 ZELK_TRY(s, count(v[2]));
                 double s2 = s;
                 if (a.size() > 3) {
                     ZELK_TRY(c, count(v[3]));
                     s2 = c;
                 }
                 if (!(n >= 0) || !(p >= 0 && p <= 1) || !(0 <= s && s <= s2 && s2 <= n)) return numError();
                 return result(binomRange(ctx, n, p, s, s2));
             });
    for (std::string_view name : {"BINOM.INV", "CRITBINOM"})
        numeric(r, name, 3, stat, std::string(name) + "(trials, probability_s, alpha)",
                "Smallest number of successes whose cumulative binomial probability reaches alpha.",
                [](Nums v) -> NumOut {
                    ZELK_TRY(n, count(v[0]));
                    const double p = v[1], alpha = v[2];
                    if (!(n >= 0) || !(p >= 0 && p <= 1) || !(alpha >= 0 && alpha <= 1)) return numError();
                    if (n == 0) return 0.0;
                    // Whole numbers below 9e15 are exact doubles, so the bisection ends in about 53 steps.
                    double lo = 0, hi = n;
                    while (lo < hi) {
                        const double mid = std::floor((lo + hi) / 2);
                        if (Discrete::binomCdf(mid, n, p) < alpha)
                            lo = mid + 1;
                        else
                            hi = mid;
                    }
                    return lo;
                });
    for (std::string_view name : {"POISSON.DIST", "POISSON"})
        r.scalar(name, 3, stat, std::string(name) + "(x, mean, cumulative)",
                 "Poisson distribution (mass or cumulative).", false, [](EvalContext&, Values a) -> Out {
                     ZELK_TRY(xRaw, num(a, 0));
                     ZELK_TRY(x, count(xRaw));
                     if (!(x >= 0)) return numError();
                     ZELK_TRY(mean, num(a, 1));
                     if (!(mean >= 0)) return numError();
                     ZELK_TRY(cumulative, flag(a, 2));
                     return result(cumulative ? Special::gammaQ(x + 1, mean) : Special::poissonRaw(x, mean));
                 });
    r.scalar("HYPGEOM.DIST", 5, stat,
             "HYPGEOM.DIST(sample_s, number_sample, population_s, number_pop, cumulative)",
             "Hypergeometric distribution (mass or cumulative).", false,
             [](EvalContext& ctx, Values a) -> Out {
                 ZELK_TRY(x, num(a, 0));
                 ZELK_TRY(n, num(a, 1));
                 ZELK_TRY(K, num(a, 2));
                 ZELK_TRY(N, num(a, 3));
                 ZELK_TRY(h, hypergeomArgs(x, n, K, N));
                 ZELK_TRY(cumulative, flag(a, 4));
                 if (!cumulative) return result(Discrete::hypergeomPmf(h.x, h.n, h.K, h.N));
                 ZELK_TRY(c, hypergeomCdf(ctx, h));
                 return result(c);
             });
    numeric(r, "HYPGEOMDIST", 4, stat, "HYPGEOMDIST(sample_s, number_sample, population_s, number_pop)",
            "Hypergeometric probability mass (compatibility).", [](Nums v) -> NumOut {
                ZELK_TRY(h, hypergeomArgs(v[0], v[1], v[2], v[3]));
                return Discrete::hypergeomPmf(h.x, h.n, h.K, h.N);
            });
    r.scalar("NEGBINOM.DIST", 4, stat, "NEGBINOM.DIST(number_f, number_s, probability_s, cumulative)",
             "Negative binomial distribution (mass or cumulative).", false,
             [](EvalContext&, Values a) -> Out {
                 ZELK_TRY(fRaw, num(a, 0));
                 ZELK_TRY(fc, count(fRaw));
                 if (!(fc >= 0)) return numError();
                 ZELK_TRY(sRaw, num(a, 1));
                 ZELK_TRY(sc, count(sRaw));
                 if (!(sc >= 1)) return numError();
                 ZELK_TRY(p, num(a, 2));
                 if (!(p >= 0 && p <= 1)) return numError();
                 ZELK_TRY(cumulative, flag(a, 3));
                 if (cumulative) return result(Special::betaI(sc, fc + 1, p, 1 - p));
                 ZELK_TRY(m, negbinomPmf(fc, sc, p));
                 return result(m);
             });
    numeric(r, "NEGBINOMDIST", 3, stat, "NEGBINOMDIST(number_f, number_s, probability_s)",
            "Negative binomial probability mass (compatibility).",
            [](Nums v) -> NumOut { return negbinomChecked(v[0], v[1], v[2]); });
}

}  // namespace NumericFunctions

}  // namespace FunctionsNumeric
