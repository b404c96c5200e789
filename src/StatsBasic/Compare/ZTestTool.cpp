/*
 * Runs a z-test on one or two means or on one or two proportions, through a single form whose kind
 * choice steers the rest. The same key controls which fields are visible and which branch of run()
 * is taken, so a new kind needs both. Each branch fills the shared locals test, null and subtitle;
 * the mean branches also fill samples and notes. The common tail then builds the report from them,
 * leaving out the sample table and the note when those lists are empty.
 */
#include "StatsBasic/StatsBasicTools.hpp"
#include "StatsBasic/Support.hpp"
#include "Statistics/Inference/MeanTests.hpp"

namespace StatsBasic::ZTestTool {

using namespace AnalysisKit;

namespace {

// True for both mean kinds. Serves directly as the visibility rule of the fields that the two
// share, and negated for the success and trial counts of sample 1.
bool isMean(const FormValues& v) {
    const std::string k = v.choice("kind");
    return k == "mean1" || k == "mean2";
}
// The closure holds its own copy of id, because the rule lives on in the descriptor long after
// this call has returned.
FormField::Visibility only(std::string id) {
    return [id](const FormValues& v) { return v.choice("kind") == id; };
}

ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "compare.ztest";
    d.title = T("z-Tests");
    d.group = T("Compare");
    d.systemImage = "z.square";
    d.summary = T("Normal-theory tests of one or two means with known σ, and of one or two proportions.");
    const auto notMean = [](const FormValues& v) { return !isMean(v); };
    d.fields = {
        FormField::choice("kind", T("Test"),
                          {{"mean1", T("One mean")}, {"mean2", T("Two means")}, {"prop1", T("One proportion")}, {"prop2", T("Two proportions")}}),
        FormField("data", T("Data range"), {FieldKind::Range{true}}, std::nullopt, isMean),
        FormField::column("x", T("Sample 1"), "data", true, false, std::nullopt, std::nullopt, isMean),
        FormField::column("y", T("Sample 2"), "data", true, false, std::nullopt, std::nullopt, only("mean2")),
        FormField::number("mu", T("Hypothesised mean"), 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, only("mean1")),
        FormField::number("difference", T("Hypothesised difference"), 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, only("mean2")),
        FormField::number("sigmaX", T("Known σ of sample 1"), 0, 0.0, std::nullopt, std::nullopt,
                          T("Enter 0 to use the sample standard deviation (large-sample test)."), isMean),
        FormField::number("sigmaY", T("Known σ of sample 2"), 0, 0.0, std::nullopt, std::nullopt, std::nullopt, only("mean2")),
        FormField::integer("k1", T("Successes (sample 1)"), 45, 0, 1'000'000'000, std::nullopt, notMean),
        FormField::integer("n1", T("Trials (sample 1)"), 100, 1, 1'000'000'000, std::nullopt, notMean),
        FormField::integer("k2", T("Successes (sample 2)"), 30, 0, 1'000'000'000, std::nullopt, only("prop2")),
        FormField::integer("n2", T("Trials (sample 2)"), 100, 1, 1'000'000'000, std::nullopt, only("prop2")),
        FormField::percent("p0", T("Hypothesised proportion"), 0.5, 0.0001, 0.9999, std::nullopt, only("prop1")),
        Common::alternativeField(),
        Common::levelField(),
        FormField::alpha(T("Significance level α"))};
    d.info = {T("Means: z = (x̄ − μ₀)/(σ/√n). When σ is not given the sample standard deviation is used, which is only justified for large samples."),
              T("One proportion: the standard error uses the hypothesised proportion. Two proportions: the pooled proportion is used under the null hypothesis.")};
    d.run = run;
    // Both σ fields are left alone, so with their initial 0 the demo runs as a large-sample test.
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        v.setChoice("kind", "mean2");
        v.setRange("data", "Groups!A1:C31", true);
        v.setColumn("x", 0);
        v.setColumn("y", 2);
    };
    return d;
}

// Turns the form's 0 into an absent σ, which tells the test to use the sample standard deviation:
// 2.5 gives 2.5, 0 gives nullopt. run() calls it again when deciding on the note, so test and note
// follow the same rule.
std::optional<double> sigma(const FormValues& v, std::string_view id) {
    const double s = v.number(id);
    return s > 0 ? std::optional<double>(s) : std::nullopt;
}

}  // namespace

const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

ToolResult run(const ToolInput& input) {
    const auto& v = input.values;
    const double alpha = v.number("alpha");
    // Alpha and the confidence level are checked before the kind is looked at, so a bad one stops
    // the run before columns are read or a test is computed.
    Common::checkAlpha(alpha);
    const double level = v.number("level");
    Common::checkLevel(level);
    const auto alternative = Common::alternative(v);
    const std::string kind = v.choice("kind");
    const std::string_view locale = input.locale;
    Statistics::HypothesisTest test;
    std::string null, subtitle;
    std::vector<Sample> samples;
    std::vector<std::string> notes;
    const std::string largeSample =
        T("No known σ was given for at least one sample: its sample standard deviation was used (large-sample approximation).");
    if (kind == "prop1" || kind == "prop2") {
        const std::int64_t k1 = v.int64("k1"), n1 = v.int64("n1");
        // Equality passes: 100 successes in 100 trials is valid, 101 in 100 ends here before the
        // test sees it.
        if (n1 < k1) throw ToolError(T("The number of successes cannot exceed the number of trials."));
        if (kind == "prop1") {
            test = Statistics::Inference::proportionZTest(k1, n1, v.number("p0"), alternative, level);
            null = T("the population proportion equals %@", {Fmt::percent(v.number("p0"), 2, locale)});
            subtitle = T("%d successes in %d trials", {}, {k1, n1});
        } else {
            const std::int64_t k2 = v.int64("k2"), n2 = v.int64("n2");
            if (n2 < k2) throw ToolError(T("The number of successes cannot exceed the number of trials."));
            // Picks the two-sample overload by its argument list: four counts and no hypothesised
            // proportion, since the null is equality of the two.
            test = Statistics::Inference::proportionZTest(k1, n1, k2, n2, alternative, level);
            null = T("the two population proportions are equal");
            subtitle = T("%d/%d against %d/%d", {}, {k1, n1, k2, n2});
        }
    } else if (kind == "mean2") {
        const auto& x = input.column("x", "data");
        const auto& y = input.column("y", "data");
        // Compared by position, so two columns that share a header name are still accepted as
        // different samples.
        if (x.index == y.index) throw ToolError(T("Choose two different columns."));
        const double difference = v.number("difference");
        test = Statistics::Inference::zTest(x.present(), y.present(), sigma(v, "sigmaX"), sigma(v, "sigmaY"), difference, alternative, level);
        null = T("the difference of the two population means equals %@", {Fmt::number(difference, locale)});
        subtitle = Common::source(input.frame("data")) + " — " + x.name + " / " + y.name;
        samples = {{x.name, x.present()}, {y.name, y.present()}};
        if (auto m = Common::missingNote({&x, &y})) notes.push_back(*m);
        // One unknown σ is enough: with 3 for sample 1 and 0 for sample 2 the note appears.
        if (!sigma(v, "sigmaX") || !sigma(v, "sigmaY")) notes.push_back(largeSample);
    } else {
        // Reached for "mean1" and for a kind that none of the tests above matched.
        const auto& x = input.column("x", "data");
        const double mu = v.number("mu");
        test = Statistics::Inference::zTest(x.present(), mu, sigma(v, "sigmaX"), alternative, level);
        null = T("the population mean equals %@", {Fmt::number(mu, locale)});
        subtitle = Common::source(input.frame("data")) + " — " + x.name;
        samples = {{x.name, x.present()}};
        if (auto m = Common::missingNote({&x})) notes.push_back(*m);
        if (!sigma(v, "sigmaX")) notes.push_back(largeSample);
    }
    auto blocks = Common::testBlocks(test, alpha, null, locale);
    if (!samples.empty()) blocks.push_back({Common::samplesTable(samples)});
    if (!notes.empty()) blocks.push_back(ResultBlock::note(notes));
    return ToolResult(Common::testName(test.name), subtitle, std::move(blocks), {}, std::string("z-test"));
}

}  // namespace StatsBasic::ZTestTool
