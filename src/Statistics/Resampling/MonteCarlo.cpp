/*
 * Simulates a model trial by trial and condenses each output into a summary. The inputs are drawn
 * up front as one column per input, the model fills one column per output, and the draws are then
 * cut to the trials completed so that both sides have equal length. Each output column is
 * summarised from its finite samples alone, with their trial positions kept so that an output can
 * still be paired with the inputs that produced it. The table methods only lay out stored results
 * and compute no statistics.
 */
#include "Statistics/Resampling/MonteCarlo.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "Statistics/Core/Order.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Resampling/ResamplingMath.hpp"

namespace Statistics::MonteCarlo {

namespace {

// Marks a statistic that the finite samples cannot define, such as the mean of none.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Spearman correlation of each input with the output, computed as Pearson on ranks. finite[i] came
// from trial at[i], so the same positions are picked from each input column before ranking;
// ranking a whole column would include trials whose output was dropped.
std::vector<MonteCarloSensitivity> sensitivities(const std::vector<double>& finite, const std::vector<std::size_t>& at,
                                                 std::size_t total, const std::vector<std::string>& names,
                                                 const std::vector<std::vector<double>>& draws) {
    std::vector<MonteCarloSensitivity> out;
    const std::vector<double> outRanks = Descriptive::ranks(finite);
    std::vector<double> x(finite.size());
    for (std::size_t v = 0; v < draws.size(); ++v) {
        // The positions in at run up to total - 1, so a shorter column would be read past its end.
        // A skipped input gets no entry.
        if (draws[v].size() != total) continue;
        for (std::size_t i = 0; i < at.size(); ++i) x[i] = draws[v][at[i]];
        const double rho = Descriptive::pearson(Descriptive::ranks(x), outRanks);
        out.push_back({v < names.size() ? names[v] : "Input " + std::to_string(v + 1), rho, 0});
    }
    // Squared correlations are scaled to sum to 1: 0.6 and -0.3 give 0.36 / 0.45 = 0.8 and 0.09 /
    // 0.45 = 0.2. A NaN correlation is kept out of the sum, since it would turn every share into
    // NaN, and s > 0 avoids dividing by zero when no input correlates.
    double s = 0;
    for (const auto& e : out)
        if (std::isfinite(e.rankCorrelation)) s += e.rankCorrelation * e.rankCorrelation;
    for (auto& e : out)
        e.contributionToVariance = std::isfinite(e.rankCorrelation) && s > 0 ? e.rankCorrelation * e.rankCorrelation / s : 0;
    // NaN compares false with everything and would break the ordering std::stable_sort requires.
    // Mapping it to -1, below any absolute value, puts those inputs last; equal strengths keep
    // input order.
    auto key = [](const MonteCarloSensitivity& e) {
        return std::isfinite(e.rankCorrelation) ? std::fabs(e.rankCorrelation) : -1.0;
    };
    std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return key(a) > key(b); });
    return out;
}

}  // namespace

// Needs finite values in ascending order, since the range is taken from the two ends. Every value
// is counted in exactly one bin, so the counts add up to the number of values. Empty input gives
// neither edges nor counts, and a bin count below 1 is treated as 1.
MonteCarloHistogram histogram(std::span<const double> sorted, std::int64_t bins) {
    MonteCarloHistogram h;
    if (sorted.empty()) return h;
    const std::int64_t k = std::max<std::int64_t>(bins, 1);
    double lo = sorted.front(), hi = sorted.back();
    // A single distinct value would give bins of zero width. The value 3 with 4 bins gets the
    // edges 2.5, 2.75, 3, 3.25 and 3.5 and is counted in the third bin.
    if (lo == hi) lo -= 0.5, hi += 0.5;
    const double width = (hi - lo) / static_cast<double>(k);
    for (std::int64_t j = 0; j <= k; ++j) h.edges.push_back(static_cast<double>(j) * width + lo);
    // Rounding in j * width + lo can miss the maximum slightly, so the last edge is set to it
    // exactly.
    h.edges.back() = hi;
    h.counts.assign(static_cast<std::size_t>(k), 0);
    const double spread = hi - lo;
    for (double x : sorted) {
        // In double and clamped before any conversion: a spread that overflows (or vanishes against huge
        // values) gives a non-finite position, which is then counted in the nearest end bin.
        double t = (x - lo) / spread * static_cast<double>(k);
        if (!std::isfinite(t)) t = x >= hi ? static_cast<double>(k - 1) : 0.0;
        // The maximum gives t = k, one past the last bin, and is clamped into it.
        const double r = std::clamp(std::trunc(t), 0.0, static_cast<double>(k - 1));
        auto bin = static_cast<std::int64_t>(r);
        // The division can round to a neighbour of the bin that the stored edges define, so the
        // edges decide. A value equal to an inner edge belongs to the bin above it, while the
        // maximum stays in the last bin.
        if (bin > 0 && h.edges[static_cast<std::size_t>(bin)] > x)
            --bin;
        else if (bin < k - 1 && x >= h.edges[static_cast<std::size_t>(bin + 1)])
            ++bin;
        ++h.counts[static_cast<std::size_t>(bin)];
    }
    return h;
}

// Running mean and standard error at evenly spaced sample counts. The values must come in trial
// order; sorted ones would show a drift that the simulation never had.
std::vector<MonteCarloConvergencePoint> convergence(std::span<const double> v, std::int64_t points) {
    std::vector<MonteCarloConvergencePoint> out;
    const auto n = static_cast<std::int64_t>(v.size());
    if (n < 2 || points < 1) return out;
    std::vector<std::int64_t> checks;
    if (points >= n) {
        // Steps of at most one value: every count from 2 to n is a checkpoint (and a huge count costs nothing).
        for (std::int64_t c = 2; c <= n; ++c) checks.push_back(c);
    }
    for (std::int64_t i = 1; points < n && i <= points; ++i) {
        // Ten values and 4 points give 2.5, 5, 7.5 and 10, rounded to the checkpoints 3, 5, 8 and
        // 10.
        const double c = std::round(static_cast<double>(i) * static_cast<double>(n) / static_cast<double>(points));
        // The standard error divides by k - 1, so no checkpoint lies below 2. Raising to 2 can
        // repeat a count: with 10 values and 9 points, the first two both become 2 and one is
        // kept. Comparing with the last entry is enough because the counts never decrease.
        const auto ci = std::max<std::int64_t>(static_cast<std::int64_t>(c), 2);
        if (checks.empty() || checks.back() != ci) checks.push_back(ci);
    }
    double mean = 0, m2 = 0;
    std::size_t next = 0;
    for (std::int64_t k = 1; k <= n && next < checks.size(); ++k) {
        const double x = v[static_cast<std::size_t>(k - 1)];
        // Welford's update: d is taken against the old mean, and m2 multiplies it by the deviation
        // from the new one, so the order of these lines matters. For 2 and then 4, the mean goes
        // from 2 to 3 and m2 becomes 1 * 2 = 2, giving a standard error of sqrt(2 / 1) / sqrt(2) =
        // 1.
        const double d = x - mean;
        mean = d / static_cast<double>(k) + mean;
        m2 = (x - mean) * d + m2;
        if (k == checks[next]) {
            out.push_back({k, mean, std::sqrt(m2 / static_cast<double>(k - 1)) / std::sqrt(static_cast<double>(k))});
            ++next;
        }
    }
    return out;
}

// Keeps the finite samples twice: in trial order for the convergence and sensitivities, and sorted
// for percentiles, extremes and histogram. Non-finite samples only raise invalidCount.
MonteCarloOutput summarize(const std::string& name, std::span<const double> samples,
                           const std::vector<std::string>& inputNames,
                           const std::vector<std::vector<double>>& inputSamples, const MonteCarloOptions& options) {
    MonteCarloOutput o;
    o.name = name;
    std::vector<double> finite;
    std::vector<std::size_t> at;
    for (std::size_t t = 0; t < samples.size(); ++t)
        if (std::isfinite(samples[t])) finite.push_back(samples[t]), at.push_back(t);
    const auto n = static_cast<std::int64_t>(finite.size());
    o.count = n;
    o.invalidCount = static_cast<std::int64_t>(samples.size()) - n;
    std::vector<double> sorted = finite;
    std::sort(sorted.begin(), sorted.end(), nanLast);
    o.mean = n == 0 ? nan : Descriptive::mean(finite);
    // The n - 1 divisor needs two samples; below that the NaN carries through the square root into
    // the standard deviation.
    const double variance = n >= 2 ? Descriptive::sumSquaredDeviations(finite) / static_cast<double>(n - 1) : nan;
    o.standardDeviation = std::sqrt(variance);
    o.standardError = n >= 2 ? std::sqrt(variance) / std::sqrt(static_cast<double>(n)) : nan;
    const auto shape = ResamplingMath::shape(finite, o.mean);
    o.skewness = shape.skewness;
    o.excessKurtosis = shape.excessKurtosis;
    for (double p : options.percentiles)
        o.percentiles.push_back({p, n == 0 || std::isnan(p) ? nan : ResamplingMath::quantileSorted(sorted, p)});
    // Two points can only give a rank correlation of 1, -1 or none at all, so sensitivities start
    // at three.
    if (n >= 3) o.sensitivities = sensitivities(finite, at, samples.size(), inputNames, inputSamples);
    o.minimum = n == 0 ? nan : sorted.front();
    o.maximum = n == 0 ? nan : sorted.back();
    o.median = ResamplingMath::quantileSorted(sorted, 0.5);
    // run refuses larger bin counts, but summarize can be called directly, so the cap limits the
    // allocation here as well.
    o.histogram = histogram(sorted, std::min(options.histogramBins, maxHistogramBins));
    o.convergence = convergence(finite, options.convergencePoints);
    return o;
}

MonteCarloResult run(const std::vector<MonteCarloInput>& inputs, const std::vector<std::string>& names,
                     const MonteCarloOptions& options, const Model& model, const Platform::TaskContext& context) {
    if (inputs.empty()) throw StatError::invalidInput("a simulation needs at least one input");
    if (names.empty()) throw StatError::invalidInput("a simulation needs at least one output");
    if (options.histogramBins > maxHistogramBins) throw StatError::invalidInput("histogram bins must be at most 10000");
    const std::int64_t trials = options.trials;
    std::vector<std::vector<double>> draws;
    bool cancelledWhileDrawing = false;
    try {
        draws = sampleInputs(inputs, trials, options.seed, options.correlation, context,
                             static_cast<std::int64_t>(names.size()));
    } catch (const Platform::Cancelled&) {
        // Cancelled before the first trial: the run ends as one cancelled at its first report point.
        draws.assign(inputs.size(), {});
        cancelledWhileDrawing = true;
    }
    std::vector<std::vector<double>> values(names.size());
    for (auto& v : values) v.reserve(static_cast<std::size_t>(trials));
    std::vector<double> in(inputs.size(), 0.0);
    const std::int64_t interval = std::max<std::int64_t>(options.progressInterval, 1);
    // Both the loop bound and the number of finished trials. Cancelling at k = 512 sets it to 512,
    // because trials 0 to 511 are done and 512 has not started; cancelling while drawing leaves 0,
    // and the summaries are built from empty columns.
    std::int64_t completed = cancelledWhileDrawing ? 0 : trials;
    bool cancelled = cancelledWhileDrawing;
    for (std::int64_t k = 0; k < completed; ++k) {
        if (k % interval == 0) {
            if (context.isCancelled()) {
                completed = k, cancelled = true;
                break;
            }
            context.report(static_cast<double>(k) / static_cast<double>(trials),
                           "Trial " + std::to_string(k) + " of " + std::to_string(trials));
        }
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = draws[i][static_cast<std::size_t>(k)];
        const std::vector<double> out = model(in);
        // Checked before anything is stored, so the output columns always have equal length.
        if (out.size() != names.size())
            throw StatError::invalidInput("the model returned " + std::to_string(out.size()) + " values for " +
                                          std::to_string(names.size()) + " outputs");
        for (std::size_t j = 0; j < out.size(); ++j) values[j].push_back(out[j]);
    }
    if (!cancelled) context.report(1.0, "Trial " + std::to_string(trials) + " of " + std::to_string(trials));
    // After a cancellation the draws are longer than the outputs, and sensitivities would skip
    // every input whose length differs.
    for (auto& d : draws) d.resize(static_cast<std::size_t>(completed));
    std::vector<std::string> inputNames;
    for (const auto& i : inputs) inputNames.push_back(i.name);
    MonteCarloResult r;
    for (std::size_t j = 0; j < names.size(); ++j) r.outputs.push_back(summarize(names[j], values[j], inputNames, draws, options));
    if (options.correlation && inputs.size() > 1 && completed >= 3) r.achievedInputRankCorrelation = ResamplingMath::spearmanMatrix(draws);
    // The columns are moved, not copied, so this must come after the summaries and the rank matrix
    // that read them.
    if (options.keepSamples) {
        r.inputSamples = std::move(draws);
        r.outputSamples = std::move(values);
    }
    r.inputs = inputs;
    r.trialsRequested = trials;
    r.trialsCompleted = completed;
    r.cancelled = cancelled;
    r.seed = options.seed;
    return r;
}

// Wraps a single-valued model as one with a single output. Capturing it by reference is enough
// because the inner run finishes before this call returns.
MonteCarloResult run(const std::vector<MonteCarloInput>& inputs, const std::string& name, const MonteCarloOptions& options,
                     const std::function<double(std::span<const double>)>& model, const Platform::TaskContext& context) {
    return run(inputs, std::vector<std::string>{name}, options,
               [&](std::span<const double> x) { return std::vector<double>{model(x)}; }, context);
}

}  // namespace Statistics::MonteCarlo

namespace Statistics {

// For 1, 2, NaN and 4 with the limit 2, three samples are kept and two lie at or below it, giving
// 2/3.
double MonteCarloOutput::probability(double atMost, std::span<const double> samples) {
    double kept = 0, below = 0;
    for (double s : samples)
        if (std::isfinite(s)) kept += 1, below += s <= atMost;
    return kept == 0 ? std::numeric_limits<double>::quiet_NaN() : below / kept;
}

Table MonteCarloOutput::table() const {
    using Report::row;
    Table t;
    t.push_back(row("Output", name));
    t.push_back(row("Trials", count));
    t.push_back(row("Invalid trials", invalidCount));
    t.push_back(row("Mean", mean));
    t.push_back(row("Standard deviation", standardDeviation));
    t.push_back(row("Standard error of mean", standardError));
    t.push_back(row("Minimum", minimum));
    t.push_back(row("Median", median));
    t.push_back(row("Maximum", maximum));
    t.push_back(row("Skewness", skewness));
    t.push_back(row("Excess kurtosis", excessKurtosis));
    // Labels are in percent, so probability 0.25 is shown as 25 after the P.
    for (const auto& p : percentiles) t.push_back(row("P" + Report::formatG(p.probability * 100), p.value));
    if (!sensitivities.empty()) {
        t.push_back({DiduzCore::Value::blank(), DiduzCore::Value::blank()});
        t.push_back({Report::text("Sensitivity (input)"), Report::text("Rank correlation"),
                     Report::text("Contribution to variance")});
        for (const auto& s : sensitivities)
            t.push_back({Report::text(s.input), Report::num(s.rankCorrelation), Report::num(s.contributionToVariance)});
    }
    return Report::rectangular(std::move(t));
}

Table MonteCarloResult::table() const {
    using Report::row;
    Table t;
    t.push_back({Report::text("Monte Carlo simulation"), DiduzCore::Value::blank()});
    t.push_back(row("Trials requested", trialsRequested));
    t.push_back(row("Trials completed", trialsCompleted));
    t.push_back(row("Status", cancelled ? "cancelled" : "completed"));
    // Text keeps every digit of a 64-bit seed, while a double is exact for all whole numbers only
    // up to 2^53.
    t.push_back(row("Seed", std::to_string(seed)));
    t.push_back({DiduzCore::Value::blank(), DiduzCore::Value::blank()});
    t.push_back(row("Input", "Distribution"));
    for (const auto& i : inputs) t.push_back(row(i.name, i.distribution.label()));
    for (const auto& o : outputs) {
        t.push_back({DiduzCore::Value::blank(), DiduzCore::Value::blank()});
        // The table is a temporary that lives until the loop ends, so its rows can be moved out.
        for (auto& r : o.table()) t.push_back(std::move(r));
    }
    return Report::rectangular(std::move(t));
}

}  // namespace Statistics
