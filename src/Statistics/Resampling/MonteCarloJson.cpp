// JSON forms of the Monte Carlo records: keys are the field names in field order; the optional correlation
// and achieved rank correlation are left out when absent; non-finite numbers use the "nan"/"inf" codec.

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Resampling/MonteCarlo.hpp"

namespace Statistics {

namespace {

using J = nlohmann::ordered_json;
using namespace Platform::Json;
using JsonNumber::decodeNumber;
using JsonNumber::decodeNumbers;
using JsonNumber::encodeNumber;
using JsonNumber::encodeNumbers;

// Starts from an explicit array so that an empty matrix is written as [] and not as null, which
// matrixFrom would refuse.
J matrix(const std::vector<std::vector<double>>& m) {
    J a = J::array();
    for (const auto& r : m) a.push_back(encodeNumbers(r));
    return a;
}

std::vector<std::vector<double>> matrixFrom(const J& j) {
    if (!j.is_array()) typeMismatch("Array", j);
    std::vector<std::vector<double>> out;
    for (const auto& r : j) out.push_back(decodeNumbers(r));
    return out;
}

// Decodes each element with the given function, keeping the order. The array check has to come
// first: iterating a JSON object visits its values and iterating a plain number visits the number
// itself, so either could otherwise pass for a list.
template <class T, class F>
std::vector<T> listFrom(const J& j, F each) {
    if (!j.is_array()) typeMismatch("Array", j);
    std::vector<T> out;
    for (const auto& e : j) out.push_back(each(e));
    return out;
}

// The library stores a non-negative number as unsigned when parsed, but as signed when assigned
// from a signed integer, so both forms are accepted; -1 and 1.5 are refused. The unsigned test
// comes first so that seeds above the signed 64-bit maximum are never read as signed.
std::uint64_t unsignedFrom(const J& j) {
    if (!j.is_number_unsigned() && !(j.is_number_integer() && j.get<std::int64_t>() >= 0)) typeMismatch("UInt64", j);
    return j.get<std::uint64_t>();
}

}  // namespace

void to_json(J& j, const MonteCarloOptions& o) {
    // Replaces whatever j held, so no earlier keys survive; ordered_json then keeps the keys in
    // the order they are assigned.
    j = J::object();
    j["trials"] = o.trials;
    j["seed"] = o.seed;
    j["percentiles"] = encodeNumbers(o.percentiles);
    j["histogramBins"] = o.histogramBins;
    j["convergencePoints"] = o.convergencePoints;
    if (o.correlation) j["correlation"] = *o.correlation;
    j["keepSamples"] = o.keepSamples;
    j["progressInterval"] = o.progressInterval;
}

void from_json(const J& j, MonteCarloOptions& o) {
    o.trials = getInteger(member(j, "trials"));
    o.seed = unsignedFrom(member(j, "seed"));
    o.percentiles = decodeNumbers(member(j, "percentiles"));
    o.histogramBins = getInteger(member(j, "histogramBins"));
    o.convergencePoints = getInteger(member(j, "convergencePoints"));
    const auto* c = optionalMember(j, "correlation");
    // An absent key clears the field, so an options object that is reused does not keep its
    // earlier correlation.
    o.correlation = c ? std::optional(c->get<MonteCarloCorrelation>()) : std::nullopt;
    o.keepSamples = getBool(member(j, "keepSamples"));
    o.progressInterval = getInteger(member(j, "progressInterval"));
}

void to_json(J& j, const MonteCarloOutput& o) {
    j = J::object();
    j["name"] = o.name;
    j["count"] = o.count;
    j["invalidCount"] = o.invalidCount;
    // The first pair spells out its type so that the braced ones can convert to it, and the list
    // order becomes the key order. Each value goes through encodeNumber because these fields are
    // NaN when there are too few finite samples.
    for (auto [key, v] : {std::pair{"mean", o.mean}, {"standardDeviation", o.standardDeviation},
                          {"standardError", o.standardError}, {"minimum", o.minimum}, {"maximum", o.maximum},
                          {"median", o.median}, {"skewness", o.skewness}, {"excessKurtosis", o.excessKurtosis}})
        j[key] = encodeNumber(v);
    J ps = J::array();
    // A braced list made up entirely of pairs that start with a string becomes a JSON object, so
    // each percentile is one object with two keys.
    for (const auto& p : o.percentiles) ps.push_back({{"probability", encodeNumber(p.probability)}, {"value", encodeNumber(p.value)}});
    j["percentiles"] = std::move(ps);
    j["histogram"] = {{"edges", encodeNumbers(o.histogram.edges)}, {"counts", o.histogram.counts}};
    J cs = J::array();
    for (const auto& c : o.convergence)
        cs.push_back({{"trials", c.trials}, {"mean", encodeNumber(c.mean)}, {"standardError", encodeNumber(c.standardError)}});
    j["convergence"] = std::move(cs);
    J ss = J::array();
    for (const auto& s : o.sensitivities)
        ss.push_back({{"input", s.input},
                      {"rankCorrelation", encodeNumber(s.rankCorrelation)},
                      {"contributionToVariance", encodeNumber(s.contributionToVariance)}});
    j["sensitivities"] = std::move(ss);
}

// Reads the stored statistics as they are and recomputes nothing; the one relation checked between
// fields is that of histogram edges to counts.
void from_json(const J& j, MonteCarloOutput& o) {
    o.name = getString(member(j, "name"));
    o.count = getInteger(member(j, "count"), 0);
    o.invalidCount = getInteger(member(j, "invalidCount"), 0);
    o.mean = decodeNumber(member(j, "mean"));
    o.standardDeviation = decodeNumber(member(j, "standardDeviation"));
    o.standardError = decodeNumber(member(j, "standardError"));
    o.minimum = decodeNumber(member(j, "minimum"));
    o.maximum = decodeNumber(member(j, "maximum"));
    o.median = decodeNumber(member(j, "median"));
    o.skewness = decodeNumber(member(j, "skewness"));
    o.excessKurtosis = decodeNumber(member(j, "excessKurtosis"));
    o.percentiles = listFrom<MonteCarloPercentile>(member(j, "percentiles"), [](const J& e) {
        return MonteCarloPercentile{decodeNumber(member(e, "probability")), decodeNumber(member(e, "value"))};
    });
    const auto& h = member(j, "histogram");
    o.histogram.edges = decodeNumbers(member(h, "edges"));
    o.histogram.counts = listFrom<std::int64_t>(member(h, "counts"), [](const J& e) { return getInteger(e, 0); });
    // With counts there must be one more edge, such as 41 edges for 40 bins. Without counts there
    // must be no edges either, which is the histogram of an output without finite samples; a lone
    // edge is refused even though 0 + 1 = 1.
    if (!o.histogram.counts.empty() ? o.histogram.edges.size() != o.histogram.counts.size() + 1 : !o.histogram.edges.empty())
        fail("A histogram holds one more edge than it has bins.");
    o.convergence = listFrom<MonteCarloConvergencePoint>(member(j, "convergence"), [](const J& e) {
        return MonteCarloConvergencePoint{getInteger(member(e, "trials")), decodeNumber(member(e, "mean")),
                                          decodeNumber(member(e, "standardError"))};
    });
    // The list keeps its stored order, so inputs stay sorted by strength as the simulation left
    // them.
    o.sensitivities = listFrom<MonteCarloSensitivity>(member(j, "sensitivities"), [](const J& e) {
        return MonteCarloSensitivity{getString(member(e, "input")), decodeNumber(member(e, "rankCorrelation")),
                                     decodeNumber(member(e, "contributionToVariance"))};
    });
}

// The inputs and outputs are converted element by element through the to_json of their own types.
void to_json(J& j, const MonteCarloResult& r) {
    j = J::object();
    j["inputs"] = r.inputs;
    j["outputs"] = r.outputs;
    j["trialsRequested"] = r.trialsRequested;
    j["trialsCompleted"] = r.trialsCompleted;
    j["cancelled"] = r.cancelled;
    j["seed"] = r.seed;
    if (r.achievedInputRankCorrelation) j["achievedInputRankCorrelation"] = matrix(*r.achievedInputRankCorrelation);
    // When samples were not kept these matrices are empty, but the keys are still written as [],
    // because from_json reads them as ordinary members and not as optional ones.
    j["inputSamples"] = matrix(r.inputSamples);
    j["outputSamples"] = matrix(r.outputSamples);
}

// Restores a result without running the model or summarising again, so one saved without its
// samples still has all its statistics.
void from_json(const J& j, MonteCarloResult& r) {
    r.inputs = listFrom<MonteCarloInput>(member(j, "inputs"), [](const J& e) { return e.get<MonteCarloInput>(); });
    // Each output is read by its own from_json, so a histogram that breaks the edge rule in one
    // output makes the whole result fail to load.
    r.outputs = listFrom<MonteCarloOutput>(member(j, "outputs"), [](const J& e) { return e.get<MonteCarloOutput>(); });
    r.trialsRequested = getInteger(member(j, "trialsRequested"));
    r.trialsCompleted = getInteger(member(j, "trialsCompleted"), 0);
    r.cancelled = getBool(member(j, "cancelled"));
    r.seed = unsignedFrom(member(j, "seed"));
    const auto* a = optionalMember(j, "achievedInputRankCorrelation");
    // The matrix exists only when a correlation was requested for at least two inputs and three
    // trials were completed, so a missing key is normal and clears the field.
    r.achievedInputRankCorrelation = a ? std::optional(matrixFrom(*a)) : std::nullopt;
    r.inputSamples = matrixFrom(member(j, "inputSamples"));
    r.outputSamples = matrixFrom(member(j, "outputSamples"));
}

}  // namespace Statistics
