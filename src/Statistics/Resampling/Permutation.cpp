/*
 * Computes permutation p-values by recomputing a statistic over rearrangements of the data, and
 * renders the result as a table or JSON. `twoSample` and `paired` follow the same path: check the
 * data, scale it through `NearOne`, compute the observed statistic, then fill the null
 * distribution by full enumeration or seeded random draws. `pValue` then counts the tails, and
 * `NearOne::back` returns the figures to the data's unit. That order matters, because the
 * tolerance in `pValue` is expressed on the scaled data.
 */
#include "Statistics/Resampling/Permutation.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Inference/HypothesisTest.hpp"
#include "Statistics/Random/Xoshiro256StarStar.hpp"
#include "Statistics/Resampling/ResamplingMath.hpp"

namespace Statistics::PermutationTest {

namespace {

// The upper limit also bounds the exact runs, which are chosen only when the number of
// arrangements doesn't exceed `resamples`.
void checkResamples(std::int64_t r) {
    if (r < 1) throw StatError::invalidInput("resamples must be ≥ 1");
    if (r > maxResamples) throw StatError::invalidInput("resamples must be at most 10000000");
}

// `unit` is the magnitude of the data the statistics were computed on: ties are judged relative to it, so
// that data of 1e-20 are not all tied with one another.
void pValue(PermutationTestResult& r, double unit) {
    // Arrangements that are equal in exact arithmetic can differ in their last bits because the
    // values are summed in another order. The tolerance makes them count as ties: a statistic of 2
    // on data of unit 4 gets 4e-14.
    const double t = r.statistic, tol = std::max(std::fabs(t), unit) * 1e-14;
    double low = 0, high = 0;
    // A value tied with the observed one counts in both tails.
    for (double d : r.nullDistribution) low += d <= t + tol, high += d >= t - tol;
    // Random draws add the observed arrangement itself to both counts, so p can't reach 0: 999
    // draws with none as extreme give 1/1000. An enumeration already contains the observed
    // arrangement and needs no correction.
    const double c = r.exact ? 0 : 1, k = static_cast<double>(r.nullDistribution.size());
    const double pl = (low + c) / (k + c), pg = (high + c) / (k + c);
    // The two-sided p-value doubles the smaller tail. Ties can push both tails above one half,
    // hence the cap at 1: if all values tie, both tails are 1 and the doubled value would be 2.
    r.pValue = r.alternative == Alternative::less ? pl
               : r.alternative == Alternative::greater ? pg
                                                       : std::min(1.0, 2 * std::min(pl, pg));
    r.permutations = static_cast<std::int64_t>(r.nullDistribution.size());
}

// Counts arrangements, and on every 1024th polls for cancellation and reports progress. It keeps a
// reference to the context, which must outlive it.
class Ticker {
  public:
    Ticker(const Platform::TaskContext& c, double total) : c_(c), total_(total) {}
    void tick() {
        if ((++n_ & 1023) == 0) {
            c_.throwIfCancelled();
            c_.report(static_cast<double>(n_) / total_, "Permuting");
        }
    }

  private:
    const Platform::TaskContext& c_;
    double total_;
    std::int64_t n_ = 0;
};

// The data of both samples brought near 1 by one power of two when they lie far from it (Scaling::shift):
// means of ±1e308 overflow and differences of 1e-308 lose their digits, while the p-value of a statistic
// that scales with the data is the same at any scale.
struct NearOne {
    // Must stay declared before `x` and `y`: members are initialised in declaration order, and
    // both vectors are scaled with it. One shift serves both samples, so their relation to each
    // other is preserved.
    int shift;
    std::vector<double> x, y;
    NearOne(std::span<const double> a, std::span<const double> b)
        : shift(Scaling::shift(Scaling::exponent(a, b))),
          x(Scaling::scaled(a, shift)),
          y(Scaling::scaled(b, shift)) {}
    // The power of two that gives the magnitude of the scaled data, for the tie tolerance in
    // `pValue`.
    double unit() const {
        const int e = Scaling::exponent(x, y);
        return std::ldexp(1.0, e);
    }
    // The statistic and its null distribution in the unit of the data: NaN where a figure lies beyond the
    // doubles.
    void back(PermutationTestResult& r) const {
        r.statistic = Scaling::back(r.statistic, shift);
        for (double& d : r.nullDistribution) d = Scaling::back(d, shift);
    }
};

}  // namespace

PermutationTestResult twoSample(std::span<const double> x, std::span<const double> y, Alternative alternative,
                                std::int64_t resamples, std::uint64_t seed, const TwoSampleStatistic& given,
                                const Platform::TaskContext& context) {
    if (x.empty() || y.empty()) throw StatError::insufficientData("both samples need at least one observation");
    // A NaN or an infinity in the data would make every arrangement's statistic NaN, and the p-value would
    // count only the +1 correction: a "significant" result out of no evidence.
    Inference::clean(x, 1, "first sample");
    Inference::clean(y, 1, "second sample");
    checkResamples(resamples);
    // An empty `std::function` selects the default, the difference of the means.
    const TwoSampleStatistic statistic = given ? given : [](std::span<const double> a, std::span<const double> b) {
        return Descriptive::mean(a) - Descriptive::mean(b);
    };
    const NearOne near(x, y);
    const std::size_t nx = x.size(), n = x.size() + y.size();
    std::vector<double> pooled(near.x.begin(), near.x.end());
    pooled.insert(pooled.end(), near.y.begin(), near.y.end());
    PermutationTestResult r;
    r.alternative = alternative;
    r.design = "independent";
    r.statistic = statistic(near.x, near.y);
    // The number of ways to choose which pooled observations form the first sample; samples of 3
    // and 3 give 20. It may be infinite for large samples, in which case the comparison below
    // fails and random draws are used.
    const double total = ResamplingMath::choose(static_cast<std::int64_t>(n), static_cast<std::int64_t>(nx));
    std::vector<double> a(nx), b(n - nx);
    if (total <= static_cast<double>(resamples)) {
        r.exact = true;
        Ticker ticker(context, total);
        // Holds the pooled positions that make up the first sample, in ascending order. It starts
        // as 0 to nx − 1, which is the observed split.
        std::vector<std::size_t> subset(nx);
        std::iota(subset.begin(), subset.end(), 0);
        while (true) {
            ticker.tick();
            std::size_t ia = 0, ib = 0;
            for (std::size_t pos = 0; pos < n; ++pos) {
                // Because `subset` is ascending, one pass over the pool deals each value to its
                // side, and both sides keep the pooled order.
                if (ia < nx && subset[ia] == pos)
                    a[ia++] = pooled[pos];
                else
                    b[ib++] = pooled[pos];
            }
            r.nullDistribution.push_back(statistic(a, b));
            // Steps to the next subset in lexicographic order: find the rightmost position that
            // can still grow, raise it, and restart those after it just above. Choosing 2 of 4,
            // {0, 3} is followed by {1, 2}, and {2, 3} is the last, where p reaches 0.
            std::size_t p = nx;
            while (p > 0 && subset[p - 1] >= n - nx + (p - 1)) --p;
            if (p == 0) break;
            ++subset[p - 1];
            for (std::size_t q = p; q < nx; ++q) subset[q] = subset[q - 1] + 1;
        }
    } else {
        // The seed is recorded only for random draws; an exact result doesn't depend on it.
        r.seed = seed;
        Xoshiro256StarStar g(seed);
        Ticker ticker(context, static_cast<double>(resamples));
        // Each shuffle starts from the previous arrangement, so the draws depend on the whole
        // sequence before them and can't be computed independently of one another.
        std::vector<double> work = pooled;
        for (std::int64_t k = 0; k < resamples; ++k) {
            ticker.tick();
            g.shuffle(std::span<double>(work));
            std::copy(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(nx), a.begin());
            std::copy(work.begin() + static_cast<std::ptrdiff_t>(nx), work.end(), b.begin());
            r.nullDistribution.push_back(statistic(a, b));
        }
    }
    // Must come before `back`: statistic, null distribution and unit have to be on the same scale
    // while ties are judged.
    pValue(r, near.unit());
    near.back(r);
    return r;
}

PermutationTestResult paired(std::span<const double> x, std::span<const double> y, Alternative alternative,
                             std::int64_t resamples, std::uint64_t seed, const PairedStatistic& given,
                             const Platform::TaskContext& context) {
    if (x.empty() || x.size() != y.size())
        throw StatError::invalidInput("paired test needs two non-empty series of equal length");
    Inference::clean(x, 1, "first sample");
    Inference::clean(y, 1, "second sample");
    checkResamples(resamples);
    const PairedStatistic statistic = given ? given : [](std::span<const double> d) { return Descriptive::mean(d); };
    const NearOne near(x, y);
    const std::size_t n = x.size();
    std::vector<double> d(n), flipped(n);
    // Differences are taken after scaling, where very small data keep their digits.
    for (std::size_t i = 0; i < n; ++i) d[i] = near.x[i] - near.y[i];
    PermutationTestResult r;
    r.alternative = alternative;
    r.design = "paired";
    r.statistic = statistic(d);
    // There are 2^n sign patterns, so 10 pairs are enumerated from 1024 resamples on. The test on
    // n comes first and keeps the conversion to int and the shift below within range.
    if (n < 62 && std::ldexp(1.0, static_cast<int>(n)) <= static_cast<double>(resamples)) {
        r.exact = true;
        const std::uint64_t count = std::uint64_t{1} << n;
        Ticker ticker(context, static_cast<double>(count));
        for (std::uint64_t m = 0; m < count; ++m) {
            ticker.tick();
            // Bit i of m decides the sign of difference i. Pattern 0 is the observed data, and
            // pattern 5 (binary 101) flips the differences 0 and 2.
            for (std::size_t i = 0; i < n; ++i) flipped[i] = (m >> i) & 1U ? -d[i] : d[i];
            r.nullDistribution.push_back(statistic(flipped));
        }
    } else {
        r.seed = seed;
        Xoshiro256StarStar g(seed);
        Ticker ticker(context, static_cast<double>(resamples));
        for (std::int64_t k = 0; k < resamples; ++k) {
            ticker.tick();
            // The top bit of a fresh generator output decides each sign, so a resample consumes n
            // outputs.
            for (std::size_t i = 0; i < n; ++i) flipped[i] = g.next() >> 63 ? -d[i] : d[i];
            r.nullDistribution.push_back(statistic(flipped));
        }
    }
    pValue(r, near.unit());
    near.back(r);
    return r;
}

}  // namespace Statistics::PermutationTest

namespace Statistics {

Table PermutationTestResult::table() const {
    using Report::row;
    Table t;
    t.push_back({Report::text("Permutation test"), DiduzCore::Value::blank()});
    t.push_back(row("Design", design));
    t.push_back(row("Statistic", statistic));
    t.push_back(row("p-value", pValue));
    t.push_back(row("Alternative", label(alternative)));
    t.push_back(row("Method", exact ? "exact (full enumeration)" : "Monte Carlo, p = (b+1)/(m+1)"));
    t.push_back(row("Arrangements evaluated", permutations));
    if (seed) t.push_back(row("Seed", std::to_string(*seed)));
    t.push_back(row("Assumptions", "Observations are exchangeable under the null hypothesis"));
    return t;
}

void to_json(nlohmann::ordered_json& j, const PermutationTestResult& r) {
    j = nlohmann::ordered_json::object();
    // The statistic and null values can be NaN after scaling back, and JSON has no number for
    // that, so they go through `JsonNumber`.
    j["statistic"] = JsonNumber::encodeNumber(r.statistic);
    j["pValue"] = JsonNumber::encodeNumber(r.pValue);
    j["alternative"] = toString(r.alternative);
    j["exact"] = r.exact;
    j["permutations"] = r.permutations;
    j["design"] = r.design;
    if (r.seed) j["seed"] = *r.seed;
    j["nullDistribution"] = JsonNumber::encodeNumbers(r.nullDistribution);
}

void from_json(const nlohmann::ordered_json& j, PermutationTestResult& r) {
    using namespace Platform::Json;
    r.statistic = JsonNumber::decodeNumber(member(j, "statistic"));
    r.pValue = JsonNumber::decodeNumber(member(j, "pValue"));
    r.alternative = member(j, "alternative").get<Alternative>();
    r.exact = getBool(member(j, "exact"));
    r.permutations = getInteger(member(j, "permutations"), 0);
    r.design = getString(member(j, "design"));
    const auto* s = optionalMember(j, "seed");
    // The JSON library stores a non-negative integer as signed or unsigned depending on how the
    // value was made, so both forms are accepted; negative numbers and fractions are refused.
    if (s && !s->is_number_unsigned() && !(s->is_number_integer() && s->get<std::int64_t>() >= 0)) typeMismatch("UInt64", *s);
    r.seed = s ? std::optional(s->get<std::uint64_t>()) : std::nullopt;
    r.nullDistribution = JsonNumber::decodeNumbers(member(j, "nullDistribution"));
    if (static_cast<std::int64_t>(r.nullDistribution.size()) != r.permutations)
        fail("A permutation test holds one null value per arrangement.");
}

}  // namespace Statistics
