/*
 * Gives the shared result records their behaviour: construction, equality, tabular output, JSON in
 * both directions and hashing, together with the sample check used before testing. Test functions
 * build a HypothesisTest through the long constructor, and the table and JSON writers leave out
 * optional fields that are not set. Equality, hashing and the JSON pair each walk the fields by
 * hand, so a new field has to be added to each of them. Reading JSON fills a fresh record before
 * replacing the target.
 */
#include "Statistics/Inference/HypothesisTest.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/Detail/HashDouble.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Report.hpp"

namespace Statistics {

using DiduzCore::Value;
using JsonNumber::decodeNumber;
using JsonNumber::encodeNumber;

// The strings, lists and optional records are taken by value and moved into place. Inside the
// initializers a name refers to the parameter, not the member, which is why the description can
// fall back to label(alternative) when none is passed.
HypothesisTest::HypothesisTest(std::string name, std::string statisticName, double statistic,
                               std::optional<double> df, std::optional<double> df2, double pValue,
                               Alternative alternative, std::optional<std::string> pValueDescription,
                               std::optional<NamedValue> estimate, std::optional<ConfidenceInterval> confidenceInterval,
                               std::optional<NamedValue> effectSize, std::vector<NamedValue> details,
                               std::vector<std::string> assumptions, std::vector<std::string> notes)
    : name(std::move(name)),
      statisticName(std::move(statisticName)),
      statistic(statistic),
      df(df),
      df2(df2),
      pValue(pValue),
      alternative(alternative),
      pValueDescription(pValueDescription ? std::move(*pValueDescription) : std::string(label(alternative))),
      estimate(std::move(estimate)),
      confidenceInterval(std::move(confidenceInterval)),
      effectSize(std::move(effectSize)),
      details(std::move(details)),
      assumptions(std::move(assumptions)),
      notes(std::move(notes)) {}

// Doubles are compared exactly, without tolerance. NaN is unequal to itself, so a record holding
// NaN in a compared number does not even equal its own copy.
bool HypothesisTest::operator==(const HypothesisTest& o) const {
    return name == o.name && statisticName == o.statisticName && statistic == o.statistic && df == o.df &&
           df2 == o.df2 && pValue == o.pValue && alternative == o.alternative &&
           pValueDescription == o.pValueDescription && estimate == o.estimate &&
           confidenceInterval == o.confidenceInterval && effectSize == o.effectSize && details == o.details &&
           assumptions == o.assumptions && notes == o.notes;
}

namespace {

// Only the first line carries the heading and later ones get an empty first cell; an empty list
// adds no rows, not even the heading.
void listRows(Table& out, const char* heading, const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        out.push_back({Report::text(i == 0 ? heading : ""), Report::text(lines[i])});
}

}  // namespace

// Rows appear in a fixed order, with optional ones skipped, so the position of a row depends on
// which fields are set. Look rows up by label rather than by index.
Table HypothesisTest::table() const {
    Table out;
    out.push_back({Report::text(name), Value::blank()});
    out.push_back(Report::row("Statistic (" + statisticName + ")", statistic));
    // One value is labelled plain "df". With both set, as for an F statistic, they become
    // numerator and denominator, and df2 alone keeps the denominator label.
    if (df && !df2) out.push_back(Report::row("df", *df));
    if (df && df2) {
        out.push_back(Report::row("df (numerator)", *df));
        out.push_back(Report::row("df (denominator)", *df2));
    }
    if (!df && df2) out.push_back(Report::row("df (denominator)", *df2));
    out.push_back(Report::row("p-value", pValue));
    out.push_back(Report::row("p-value is", std::string_view(pValueDescription)));
    if (estimate) out.push_back(Report::row(estimate->name, estimate->value));
    if (confidenceInterval) {
        // The level is stored as a fraction and shown as a percentage here, so 0.95 labels the
        // rows "95% CI lower" and "95% CI upper".
        const std::string level = Report::formatG(confidenceInterval->level * 100);
        out.push_back(Report::row(level + "% CI lower", confidenceInterval->lower));
        out.push_back(Report::row(level + "% CI upper", confidenceInterval->upper));
    }
    if (effectSize) out.push_back(Report::row("Effect size: " + effectSize->name, effectSize->value));
    for (const NamedValue& d : details) out.push_back(Report::row(d.name, d.value));
    listRows(out, "Assumptions", assumptions);
    listRows(out, "Notes", notes);
    return out;
}

// Unlike the rows in HypothesisTest::table, the confidence level stays a fraction here, for
// instance 0.95.
Table ConfidenceInterval::table() const {
    return {Report::row("Estimate", estimate), Report::row("Lower bound", lower), Report::row("Upper bound", upper),
            Report::row("Confidence level", level), Report::row("Method", std::string_view(method))};
}

// Numbers go through encodeNumber, since nlohmann would write a directly assigned NaN or infinity
// as null, and a correlation of exactly 1 does yield an infinite statistic. The reader has to use
// decodeNumber to match.
void to_json(nlohmann::ordered_json& j, const NamedValue& v) {
    j = nlohmann::ordered_json::object();
    j["name"] = v.name;
    j["value"] = encodeNumber(v.value);
}

// Both members are decoded before the assignment, so a failure leaves v as it was.
void from_json(const nlohmann::ordered_json& j, NamedValue& v) {
    namespace J = Platform::Json;
    v = NamedValue(J::getString(J::member(j, "name")), decodeNumber(J::member(j, "value")));
}

void to_json(nlohmann::ordered_json& j, const ConfidenceInterval& c) {
    j = nlohmann::ordered_json::object();
    j["estimate"] = encodeNumber(c.estimate);
    j["lower"] = encodeNumber(c.lower);
    j["upper"] = encodeNumber(c.upper);
    j["level"] = encodeNumber(c.level);
    j["method"] = c.method;
}

// C++ does not fix the order in which constructor arguments are evaluated, so when several members
// are bad, which one is reported is not defined. The target is assigned only once all five are
// decoded.
void from_json(const nlohmann::ordered_json& j, ConfidenceInterval& c) {
    namespace J = Platform::Json;
    c = ConfidenceInterval(decodeNumber(J::member(j, "estimate")), decodeNumber(J::member(j, "lower")),
                           decodeNumber(J::member(j, "upper")), decodeNumber(J::member(j, "level")),
                           J::getString(J::member(j, "method")));
}

// Unset optionals are omitted rather than written as null, while the three lists are written even
// when empty, because the reader requires them. The key order is the order of assignment, as
// ordered_json preserves insertion.
void to_json(nlohmann::ordered_json& j, const HypothesisTest& t) {
    j = nlohmann::ordered_json::object();
    j["name"] = t.name;
    j["statisticName"] = t.statisticName;
    j["statistic"] = encodeNumber(t.statistic);
    if (t.df) j["df"] = encodeNumber(*t.df);
    if (t.df2) j["df2"] = encodeNumber(*t.df2);
    j["pValue"] = encodeNumber(t.pValue);
    j["alternative"] = t.alternative;
    j["pValueDescription"] = t.pValueDescription;
    if (t.estimate) j["estimate"] = *t.estimate;
    if (t.confidenceInterval) j["confidenceInterval"] = *t.confidenceInterval;
    if (t.effectSize) j["effectSize"] = *t.effectSize;
    j["details"] = t.details;
    j["assumptions"] = t.assumptions;
    j["notes"] = t.notes;
}

// Reads into a local so that an exception midway leaves t unchanged. Only the fields that the
// writer may omit are looked up as optional.
void from_json(const nlohmann::ordered_json& j, HypothesisTest& t) {
    namespace J = Platform::Json;
    HypothesisTest out;
    out.name = J::getString(J::member(j, "name"));
    out.statisticName = J::getString(J::member(j, "statisticName"));
    out.statistic = decodeNumber(J::member(j, "statistic"));
    if (const auto* v = J::optionalMember(j, "df")) out.df = decodeNumber(*v);
    if (const auto* v = J::optionalMember(j, "df2")) out.df2 = decodeNumber(*v);
    out.pValue = decodeNumber(J::member(j, "pValue"));
    out.alternative = J::member(j, "alternative").get<Alternative>();
    // Required here: the constructor's fallback to the alternative's label does not apply when
    // reading.
    out.pValueDescription = J::getString(J::member(j, "pValueDescription"));
    if (const auto* v = J::optionalMember(j, "estimate")) out.estimate = v->get<NamedValue>();
    if (const auto* v = J::optionalMember(j, "confidenceInterval")) out.confidenceInterval = v->get<ConfidenceInterval>();
    if (const auto* v = J::optionalMember(j, "effectSize")) out.effectSize = v->get<NamedValue>();
    // The element type is deduced from the target vector, so each entry is converted by the
    // matching from_json, here the one for NamedValue. Entries keep their order.
    auto list = [&](const char* key, auto& into) {
        const auto& a = J::member(j, key);
        if (!a.is_array()) J::typeMismatch("Array", a);
        for (const auto& e : a) into.push_back(e.template get<typename std::decay_t<decltype(into)>::value_type>());
    };
    list("details", out.details);
    const auto& as = J::member(j, "assumptions");
    const auto& ns = J::member(j, "notes");
    // Both lists are checked to be arrays before an element is read, so malformed notes are
    // reported ahead of a bad entry in assumptions.
    if (!as.is_array()) J::typeMismatch("Array", as);
    if (!ns.is_array()) J::typeMismatch("Array", ns);
    for (const auto& e : as) out.assumptions.push_back(J::getString(e));
    for (const auto& e : ns) out.notes.push_back(J::getString(e));
    t = std::move(out);
}

}  // namespace Statistics

namespace Statistics::Inference {

// Values are checked before the count, so a short sample containing NaN is reported for the NaN.
// The first offending value decides the message: infinity followed by NaN reports infinity. The
// result views the caller's storage and must not outlive it.
std::span<const double> clean(std::span<const double> sample, std::int64_t min, const std::string& label) {
    for (double v : sample) {
        if (std::isnan(v)) throw StatError::invalidInput(label + " contains missing values (NaN)");
        if (std::isinf(v)) throw StatError::invalidInput(label + " contains infinite values");
    }
    if (static_cast<std::int64_t>(sample.size()) < min)
        throw StatError::insufficientData(label + " needs at least " + std::to_string(min) + " observations");
    return sample;
}

}  // namespace Statistics::Inference

namespace {

using Statistics::Detail::hashDouble;

std::size_t hashText(std::size_t seed, const std::string& s) noexcept {
    return Platform::hashMix(seed, static_cast<std::uint64_t>(std::hash<std::string>{}(s)));
}

// Mixing in 1 or 0 first records whether a value is present, so an absent number and a present 0
// feed different input to the hash.
std::size_t hashOptional(std::size_t seed, const std::optional<double>& v) noexcept {
    return v ? hashDouble(Platform::hashMix(seed, std::uint64_t{1}), *v) : Platform::hashMix(seed, std::uint64_t{0});
}

}  // namespace

std::size_t std::hash<Statistics::NamedValue>::operator()(const Statistics::NamedValue& v) const noexcept {
    return hashDouble(hashText(0, v.name), v.value);
}

// Covers the same five fields as ==. The mixing is chained, each step taking the previous seed, so
// it depends on the order of the fields.
std::size_t std::hash<Statistics::ConfidenceInterval>::operator()(const Statistics::ConfidenceInterval& c) const noexcept {
    std::size_t seed = 0;
    for (double x : {c.estimate, c.lower, c.upper, c.level}) seed = hashDouble(seed, x);
    return hashText(seed, c.method);
}

// Equal records must hash equally, so only fields that == compares may be mixed in. The reverse is
// not required: unequal records may share a hash.
std::size_t std::hash<Statistics::HypothesisTest>::operator()(const Statistics::HypothesisTest& t) const noexcept {
    std::size_t seed = hashText(hashText(0, t.name), t.statisticName);
    seed = hashDouble(seed, t.statistic);
    seed = hashOptional(hashOptional(seed, t.df), t.df2);
    seed = hashDouble(seed, t.pValue);
    seed = hashText(seed, std::string(Statistics::toString(t.alternative)));
    seed = hashText(seed, t.pValueDescription);
    // Loops over pointers, so the optionals are not copied into the initializer list. An absent
    // one mixes in 0, which keeps an estimate distinct in position from an effect size.
    for (const auto* v : {&t.estimate, &t.effectSize})
        seed = Platform::hashMix(seed, *v ? std::hash<Statistics::NamedValue>{}(**v) : std::uint64_t{0});
    if (t.confidenceInterval) seed = Platform::hashMix(seed, std::hash<Statistics::ConfidenceInterval>{}(*t.confidenceInterval));
    // List lengths are not mixed in, so a line moved from the end of assumptions to the start of
    // notes gives the same hash; == still tells the two apart.
    for (const auto& d : t.details) seed = Platform::hashMix(seed, std::hash<Statistics::NamedValue>{}(d));
    for (const auto& a : t.assumptions) seed = hashText(seed, a);
    for (const auto& n : t.notes) seed = hashText(seed, n);
    return seed;
}
