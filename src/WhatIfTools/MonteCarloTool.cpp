/*
 * Describes the simulation form, checks what was entered and starts the engine. The descriptor's
 * run function leads to simulate, which has setup turn the form values into a plan and then runs
 * the trials on the model. Everything setup can reject is reported as a ToolError before the first
 * trial, so a bad entry costs no simulation time. Plan and result are returned together because
 * the report needs cells, threshold and options as well as the statistics.
 */
#include <algorithm>
#include <cmath>

#include "AnalysisKit/Model/Formatting.hpp"
#include "AnalysisKit/Model/RangeReader.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "WhatIfTools/Detail/MonteCarloSetup.hpp"
#include "WhatIfTools/MCBinding.hpp"
#include "WhatIfTools/Support.hpp"
#include "WhatIfTools/WhatIfToolList.hpp"

namespace WhatIfTools::MonteCarloTool {

using namespace AnalysisKit;
namespace S = WhatIfSupport;

namespace {

// Checked in setup, which also puts this number into its message, so changing it here is enough.
constexpr std::int64_t maxOutputs = 20;

// The first argument of each field is the key under which setup, the field conditions and the demo
// read or write its value. Renaming one means changing it in all of those places.
ToolDescriptor make() {
    ToolDescriptor d;
    d.id = "montecarlo";
    d.title = T("Monte Carlo Simulation");
    d.group = T("Simulation");
    d.systemImage = "dice";
    d.summary = T("Samples the input cells from probability distributions, recalculates the model for every trial and "
                  "summarises the output cells.");
    // False for any form state, in the slot where other fields test the chosen correlation. The
    // bindings field holds an encoded list, which the demo writes with MCBinding::encode and setup
    // reads with MCBinding::decode.
    auto never = [](const FormValues&) { return false; };
    d.fields = {
        FormField::text("bindings", "", "[]", "", std::nullopt, never),
        FormField::cells("outputs", T("Output cells"), {}, T("Formula cells recorded in every trial.")),
        FormField::integer("trials", T("Trials"), 10'000, 100, 1'000'000),
        FormField::integer("seed", T("Seed"), 1, 0, 2'000'000'000, T("The same seed reproduces the same results exactly.")),
        FormField::text("threshold", T("Threshold"), "", T("optional"), T("Reports the probability that each output exceeds this value.")),
        FormField::choice("correlation", T("Rank correlation of the inputs"),
                          {{"none", T("Independent")}, {"common", T("Common \xCF\x81")}, {"matrix", T("Matrix")}}, "none"),
        FormField::number("rho", T("Spearman \xCF\x81 between every pair"), 0.5, -0.99, 0.99, std::nullopt, std::nullopt,
                          [](const FormValues& v) { return v.choice("correlation") == "common"; }),
        FormField::text("matrix", T("Spearman matrix"), "", T("e.g. 1 0.5; 0.5 1"),
                        T("One row per input in the order below, rows separated by \xE2\x80\x9C;\xE2\x80\x9D."),
                        [](const FormValues& v) { return v.choice("correlation") == "matrix"; }),
        FormField::choice("method", T("Correlation method"),
                          {{"imanConover", T("Iman\xE2\x80\x93" "Conover")}, {"gaussianCopula", T("Gaussian copula")}}, "imanConover",
                          std::nullopt, [](const FormValues& v) { return v.choice("correlation") != "none"; })};
    d.info = {T("Sampling: inversion of each distribution with the xoshiro256** generator; runs with the same seed are bit-identical."),
              T("Rank correlation: Iman\xE2\x80\x93" "Conover reorders independent draws (marginals are preserved exactly); the "
                "Gaussian copula samples correlated normals. Both reach the target Spearman matrix within about 0.02 at 20,000 trials."),
              T("Percentiles use linear interpolation (type 7); the tornado shows the Spearman rank correlation of each input "
                "with the output and its normalised \xCF\x81\xC2\xB2 contribution."),
              T("Latin hypercube sampling is not available."),
              T("Each trial recalculates a private copy of the workbook. The live workbook, its undo and redo stacks are "
                "untouched, also after a cancellation (a cancelled run reports the trials completed so far)."),
              T("Lognormal inputs are entered by the mean and standard deviation of the variable itself; PERT uses \xCE\xBB = 4.")};
    d.needsModel = true;
    d.runTitle = T("Simulate");
    d.run = run;
    // Only fills in form values; no trial runs here. The cells are on a sheet called Model, and
    // the bindings are encoded because setup expects that form.
    d.demo = [](DiduzUI::WorkbookSession&, FormValues& v) {
        MCBinding a, b, c;
        a.cell = "Model!B4", a.kind = MCBinding::Kind::triangular, a.p1 = 42, a.p2 = 48, a.p3 = 52;
        b.cell = "Model!B5", b.kind = MCBinding::Kind::normal, b.p1 = 12000, b.p2 = 1500, b.p3 = 2;
        c.cell = "Model!B6", c.kind = MCBinding::Kind::pert, c.p1 = 26, c.p2 = 29, c.p3 = 35;
        v.setText("bindings", MCBinding::encode({a, b, c}));
        v.setText("outputs", "Model!B17");
        v.setInt("trials", 10'000);
        v.setInt("seed", 2026);
        v.setText("threshold", "50000");
    };
    return d;
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference. C++ guarantees that simultaneous first calls build it only once.
const ToolDescriptor& descriptor() {
    static const ToolDescriptor d = make();
    return d;
}

// Aims at about 100 reports per run, kept between 16 and 256 trials apart: 1,000 trials give 16,
// 10,000 give 100 and 1,000,000 give 256. The limits fit the division, since 1,600 / 100 = 16 and
// 25,600 / 100 = 256, so the interval does not jump at either one.
std::int64_t progressInterval(std::int64_t trials) {
    if (trials < 1600) return 16;
    if (trials < 25'600) return trials / 100;
    return 256;
}

// Fills two pairs of parallel lists, inputs with inputCells and outputs with outputCells, where
// one index means the same cell. It throws at the first problem, so a returned plan has passed all
// the checks below.
Setup setup(const ToolInput& input, DiduzCore::CalcEngine& model) {
    const auto& wb = model.workbook();
    const auto& v = input.values;
    const auto bindings = MCBinding::decode(v.text("bindings"));
    if (bindings.empty()) throw ToolError(T("Add at least one input cell with a distribution."));
    Setup plan;
    for (const auto& b : bindings) {
        // The entry has to resolve to exactly one cell: text that gives no cells is rejected, and
        // so is a range such as B4:B5. An empty entry is named as such in the message instead of
        // showing empty quotes.
        const auto cells = RangeReader::cells(b.cell, model, input.activeSheet, 10'000);
        if (!cells || cells->size() != 1)
            throw ToolError(T("\xE2\x80\x9C%@\xE2\x80\x9D is not a single input cell.", {b.cell.empty() ? T("(no cell)") : b.cell}));
        const auto a = cells->front();
        // Compares resolved addresses, not the typed text, so two spellings of one cell are caught
        // as well. A cell can hold only one drawn value per trial.
        if (std::find(plan.inputCells.begin(), plan.inputCells.end(), a) != plan.inputCells.end())
            throw ToolError(T("%@ is bound to two distributions.", {S::label(a, wb)}));
        S::requireInput(a, wb);
        // A name made only of blanks counts as missing and is replaced by one derived from the
        // cell.
        const auto trimmed = S::trimBlanks(b.name);
        std::string name = trimmed.empty() ? S::name(a, wb) : std::string(trimmed);
        plan.inputs.push_back({S::modelCell(a), std::move(name), b.distribution(input.locale)});
        plan.inputCells.push_back(a);
    }
    const auto& outs = input.cells("outputs");
    if (static_cast<std::int64_t>(outs.size()) > maxOutputs) throw ToolError(T("Choose at most %d output cells.", {}, {maxOutputs}));
    // Such an output would only record the drawn values themselves, so it is rejected as a likely
    // slip.
    for (const auto& o : outs)
        if (std::find(plan.inputCells.begin(), plan.inputCells.end(), o) != plan.inputCells.end())
            throw ToolError(T("%@ is both an input and an output.", {S::label(o, wb)}));

    // The lower limits hold even if the values did not pass through the form: 0 trials become 1,
    // and a seed of -5 becomes 0. Without the second limit the cast to unsigned would turn -5 into
    // a huge seed.
    const auto trials = std::max<std::int64_t>(1, v.int64("trials"));
    const auto seed = std::max<std::int64_t>(0, v.int64("seed"));
    plan.options.trials = trials;
    plan.options.seed = static_cast<std::uint64_t>(seed);
    plan.options.progressInterval = progressInterval(trials);
    const auto method = v.choice("method") == "gaussianCopula" ? Statistics::MonteCarloCorrelation::Method::gaussianCopula
                                                               : Statistics::MonteCarloCorrelation::Method::imanConover;
    const auto n = static_cast<std::int64_t>(plan.inputs.size());
    // Any choice other than common or matrix leaves the correlation unset. The method chosen above
    // then has no effect, and the report leaves out the achieved matrix.
    const auto correlation = v.choice("correlation");
    if (correlation == "common") {
        if (n < 2) throw ToolError(T("A rank correlation needs at least two inputs."));
        // With one shared correlation the smallest eigenvalue of the matrix is 1 + (n - 1) * rho,
        // which must be above zero. Three inputs give a bound of -0.5, so -0.5 is rejected and
        // -0.4 passes. The check for two inputs has to come first, or n - 1 could be zero. Writing
        // the test as !(rho > bound) also rejects a value that is not a number.
        const double rho = v.number("rho"), bound = -1.0 / static_cast<double>(n - 1);
        if (!(rho > bound))
            throw ToolError(T("A common correlation of %@ between %d inputs is not a valid correlation matrix (it must exceed %@).",
                              {Fmt::number(rho, input.locale), Fmt::number(bound, input.locale)}, {n}));
        plan.options.correlation = Statistics::MonteCarloCorrelation{MCCorrelation::common(rho, n), method};
    } else if (correlation == "matrix") {
        plan.options.correlation = Statistics::MonteCarloCorrelation{MCCorrelation::parse(v.text("matrix"), n, input.locale), method};
    }
    // A blank field means no threshold, which removes the probability rows and metric from the
    // report. Anything else must be exactly one number, so a list is refused instead of its first
    // entry being used.
    const std::string threshold(S::trimBlanks(v.text("threshold")));
    if (!threshold.empty()) {
        const auto list = FormValues::numberList(threshold, input.locale);
        if (!list || list->size() != 1) throw ToolError(T("The threshold must be a single number."));
        plan.threshold = list->front();
    }
    // Both lists are made from outs in the same order, because the report finds an output's cell,
    // and with it the number format, by index.
    for (const auto& o : outs) plan.outputs.push_back({S::modelCell(o), S::name(o, wb)});
    plan.outputCells = outs;
    return plan;
}

std::pair<Setup, Statistics::MonteCarloResult> simulate(const ToolInput& input) {
    auto& model = input.requireModel();
    auto plan = setup(input, model);
    // The run's model is private already: trials write the inputs in place and the engine restores them.
    auto result = WhatIf::ModelSimulation::run(model, plan.inputs, plan.outputs, plan.options, WhatIf::WhatIfIsolation::inPlace,
                                               input.context());
    // With one trial or none there is no spread to report, so the run ends as cancelled. From two
    // trials on the partial result is returned and the report marks it. A run of one trial that
    // was not cancelled also passes.
    if (result.cancelled && result.trialsCompleted <= 1) throw ToolCancelled();
    return {std::move(plan), std::move(result)};
}

}  // namespace WhatIfTools::MonteCarloTool
