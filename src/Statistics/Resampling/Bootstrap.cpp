#include "Statistics/Resampling/Bootstrap.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Order.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Core/SpecialFunctions.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Random/Xoshiro256StarStar.hpp"
#include "Statistics/Resampling/ResamplingMath.hpp"

namespace Statistics::Bootstrap {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
using Indices = std::vector<std::int64_t>;
// Writes index set b into the buffer (already sized n).
using Fill = std::function<void(std::int64_t b, Indices& out)>;

double probit(double w) {
    if (std::isnan(w) || w < 0 || w > 1) return nan;
    if (w == 0) return -std::numeric_limits<double>::infinity();
    if (w == 1) return std::numeric_limits<double>::infinity();
    return w > 0.5 ? -SpecialFunctions::normalQuantileLower(1 - w) : SpecialFunctions::normalQuantileLower(w);
}

void checkRun(std::int64_t n, std::int64_t resamples) {
    if (n < 2) throw StatError::insufficientData("bootstrap needs at least 2 observations");
    if (resamples < 2) throw StatError::invalidInput("bootstrap needs at least 2 resamples");
    if (resamples > maxResamples) throw StatError::invalidInput("bootstrap needs at most 1000000 resamples");
}

void checkLevel(double level) {
    if (!(level > 0 && level < 1)) throw StatError::invalidInput("confidence level must be in (0, 1)");
}

class Progress {
  public:
    Progress(const Platform::TaskContext& c, std::int64_t total) : context_(c), total_(static_cast<double>(total)) {}
    void tick() {
        context_.throwIfCancelled();
        if ((++done_ & 255) == 0) context_.report(static_cast<double>(done_) / total_, "Resampling");
    }

  private:
    const Platform::TaskContext& context_;
    double total_;
    std::int64_t done_ = 0;
};

void intervals(BootstrapResult& r, std::int64_t n) {
    std::vector<double> sorted = r.replicates;
    std::sort(sorted.begin(), sorted.end(), nanLast);
    // NaN replicates sit at the end; the quantiles read the numbers only, so a NaN never becomes a bound.
    const auto numbers = static_cast<std::size_t>(std::find_if(sorted.begin(), sorted.end(), [](double v) {
                                                      return std::isnan(v);
                                                  }) - sorted.begin());
    const std::span<const double> finite(sorted.data(), numbers);
    const double alpha = (1 - r.confidenceLevel) * 0.5;
    r.percentile = {ResamplingMath::quantileSorted(finite, alpha), ResamplingMath::quantileSorted(finite, 1 - alpha)};
    double below = 0, atOrBelow = 0;
    for (double v : r.replicates) below += v < r.estimate, atOrBelow += v <= r.estimate;
    r.biasCorrection = probit((below + atOrBelow) / (2 * static_cast<double>(r.replicates.size())));
    (void)n;
    if (std::isfinite(r.acceleration) && std::isfinite(r.biasCorrection)) {
        const double za = probit(alpha), z0 = r.biasCorrection, a = r.acceleration;
        auto q = [&](double t) { return 0.5 * std::erfc((t / (1 - a * t) + z0) / -1.4142135623730951); };
        const double ql = q(z0 + za), qu = q(z0 - za);
        if (std::isfinite(ql) && std::isfinite(qu))
            r.bca = BootstrapInterval{ResamplingMath::quantileSorted(finite, ql), ResamplingMath::quantileSorted(finite, qu)};
    }
}

// The acceleration Σd³ / (6 (Σd²)^1.5) of the jackknife deviations d: it does not depend on their scale, so
// it is taken on the values and then on the deviations brought near 1 (by powers of two), where neither the
// cubes of 1e-308 deviations vanish nor those of 1e200 overflow.
double acceleration(std::span<const double> jack) {
    const std::vector<double> near = Scaling::scaled(jack, Scaling::exponent(jack));
    const double jm = Descriptive::mean(near);
    std::vector<double> d;
    d.reserve(near.size());
    for (double v : near) d.push_back(jm - v);
    double s2 = 0, s3 = 0;
    for (double v : Scaling::scaled(d, Scaling::exponent(d))) s2 += v * v, s3 += v * (v * v);
    return s3 / ((s2 * 6) * std::sqrt(s2));
}

BootstrapResult core(std::int64_t n, std::int64_t b, double level, const Fill& fill, const IndexStatistic& statistic,
                     const Platform::TaskContext& context) {
    checkLevel(level);
    if (n < 2 || b < 2) throw StatError::insufficientData("bootstrap needs ≥ 2 observations and ≥ 2 resamples");
    Progress progress(context, 1 + b + n);
    BootstrapResult r;
    r.confidenceLevel = level;
    r.resamples = b;
    r.sampleSize = n;
    Indices buffer(static_cast<std::size_t>(n));
    std::iota(buffer.begin(), buffer.end(), 0);
    progress.tick();
    r.estimate = statistic(buffer);
    r.replicates.reserve(static_cast<std::size_t>(b));
    for (std::int64_t k = 0; k < b; ++k) {
        progress.tick();
        fill(k, buffer);
        r.replicates.push_back(statistic(buffer));
    }
    // Leave-one-out sets in ascending order, each made from the previous one by one assignment.
    Indices loo(static_cast<std::size_t>(n - 1));
    std::iota(loo.begin(), loo.end(), 1);
    std::vector<double> jack(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        progress.tick();
        if (i > 0) loo[static_cast<std::size_t>(i - 1)] = i - 1;
        jack[static_cast<std::size_t>(i)] = statistic(loo);
    }
    r.acceleration = acceleration(jack);
    intervals(r, n);
    const double mean = Descriptive::mean(r.replicates);
    // The root is taken near 1 and scaled back: the replicates of a mean of 1e-308 data have a standard error
    // whose square no double holds.
    r.standardError = Descriptive::standardDeviation(r.replicates, true);
    r.bias = mean - r.estimate;
    context.report(1.0, "Resampling");
    return r;
}

Fill drawing(std::int64_t n, std::uint64_t seed) {
    auto g = std::make_shared<Xoshiro256StarStar>(seed);
    return [g, n](std::int64_t, Indices& out) {
        for (auto& v : out) v = static_cast<std::int64_t>(g->nextInt(static_cast<std::uint64_t>(n)));
    };
}

}  // namespace

BootstrapResult evaluate(std::int64_t count, const std::vector<Indices>& sets, double level,
                         const IndexStatistic& statistic, const Platform::TaskContext& context) {
    Fill fill = [&](std::int64_t b, Indices& out) { out = sets[static_cast<std::size_t>(b)]; };
    return core(count, static_cast<std::int64_t>(sets.size()), level, fill, statistic, context);
}

BootstrapResult run(std::int64_t count, std::int64_t resamples, double level, std::uint64_t seed,
                    const IndexStatistic& statistic, const Platform::TaskContext& context) {
    checkRun(count, resamples);
    BootstrapResult r = core(count, resamples, level, drawing(count, seed), statistic, context);
    r.seed = seed;
    return r;
}

BootstrapResult run(std::span<const double> data, std::int64_t resamples, double level, std::uint64_t seed,
                    const Statistic& statistic, const Platform::TaskContext& context) {
    std::vector<double> values;
    auto mapped = [&](std::span<const std::int64_t> idx) {
        values.resize(idx.size());
        for (std::size_t i = 0; i < idx.size(); ++i) values[i] = data[static_cast<std::size_t>(idx[i])];
        return statistic(values);
    };
    return run(static_cast<std::int64_t>(data.size()), resamples, level, seed, mapped, context);
}

BootstrapResult runPaired(std::span<const double> x, std::span<const double> y, std::int64_t resamples, double level,
                          std::uint64_t seed, const PairedStatistic& statistic, const Platform::TaskContext& context) {
    if (x.size() != y.size()) throw StatError::invalidInput("paired bootstrap needs series of equal length");
    std::vector<double> xs, ys;
    auto mapped = [&](std::span<const std::int64_t> idx) {
        xs.resize(idx.size());
        ys.resize(idx.size());
        for (std::size_t i = 0; i < idx.size(); ++i) {
            xs[i] = x[static_cast<std::size_t>(idx[i])];
            ys[i] = y[static_cast<std::size_t>(idx[i])];
        }
        return statistic(xs, ys);
    };
    return run(static_cast<std::int64_t>(x.size()), resamples, level, seed, mapped, context);
}

}  // namespace Statistics::Bootstrap

namespace Statistics {

Table BootstrapResult::table() const {
    using Report::row;
    Table t;
    t.push_back({Report::text("Bootstrap"), DiduzCore::Value::blank()});
    t.push_back(row("Observations", sampleSize));
    t.push_back(row("Resamples", resamples));
    t.push_back(row("Estimate", estimate));
    t.push_back(row("Bootstrap standard error", standardError));
    t.push_back(row("Bias", bias));
    t.push_back(row("Confidence level", confidenceLevel));
    t.push_back(row("Percentile lower", percentile.lower));
    t.push_back(row("Percentile upper", percentile.upper));
    if (bca) {
        t.push_back(row("BCa lower", bca->lower));
        t.push_back(row("BCa upper", bca->upper));
    } else {
        t.push_back(row("BCa interval", "undefined"));
    }
    t.push_back(row("Bias correction z0", biasCorrection));
    t.push_back(row("Acceleration", acceleration));
    if (seed) t.push_back(row("Seed", std::to_string(*seed)));
    return t;
}

namespace {

nlohmann::ordered_json interval(const BootstrapInterval& i) {
    return {{"lower", JsonNumber::encodeNumber(i.lower)}, {"upper", JsonNumber::encodeNumber(i.upper)}};
}

BootstrapInterval intervalFrom(const nlohmann::ordered_json& j) {
    using Platform::Json::member;
    return {JsonNumber::decodeNumber(member(j, "lower")), JsonNumber::decodeNumber(member(j, "upper"))};
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const BootstrapResult& r) {
    using JsonNumber::encodeNumber;
    j = nlohmann::ordered_json::object();
    j["estimate"] = encodeNumber(r.estimate);
    j["replicates"] = JsonNumber::encodeNumbers(r.replicates);
    j["standardError"] = encodeNumber(r.standardError);
    j["bias"] = encodeNumber(r.bias);
    j["confidenceLevel"] = encodeNumber(r.confidenceLevel);
    j["percentile"] = interval(r.percentile);
    if (r.bca) j["bca"] = interval(*r.bca);
    j["biasCorrection"] = encodeNumber(r.biasCorrection);
    j["acceleration"] = encodeNumber(r.acceleration);
    j["resamples"] = r.resamples;
    j["sampleSize"] = r.sampleSize;
    if (r.seed) j["seed"] = *r.seed;
}

void from_json(const nlohmann::ordered_json& j, BootstrapResult& r) {
    using namespace Platform::Json;
    using JsonNumber::decodeNumber;
    r.estimate = decodeNumber(member(j, "estimate"));
    r.replicates = JsonNumber::decodeNumbers(member(j, "replicates"));
    r.standardError = decodeNumber(member(j, "standardError"));
    r.bias = decodeNumber(member(j, "bias"));
    r.confidenceLevel = decodeNumber(member(j, "confidenceLevel"));
    r.percentile = intervalFrom(member(j, "percentile"));
    const auto* b = optionalMember(j, "bca");
    r.bca = b ? std::optional(intervalFrom(*b)) : std::nullopt;
    r.biasCorrection = decodeNumber(member(j, "biasCorrection"));
    r.acceleration = decodeNumber(member(j, "acceleration"));
    r.resamples = getInteger(member(j, "resamples"), 0);
    r.sampleSize = getInteger(member(j, "sampleSize"), 0);
    const auto* s = optionalMember(j, "seed");
    if (s) {
        if (!s->is_number_unsigned() && !(s->is_number_integer() && s->get<std::int64_t>() >= 0))
            typeMismatch("UInt64", *s);
        r.seed = s->get<std::uint64_t>();
    } else {
        r.seed.reset();
    }
    if (static_cast<std::int64_t>(r.replicates.size()) != r.resamples) fail("A bootstrap result holds one replicate per resample.");
}

}  // namespace Statistics
