// Monte Carlo over workbook models: the checks and their order, names from labels, outputs that echo inputs
// or hold non-numbers, isolation and cancellation.

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "TestSupport/Book.hpp"
#include "WhatIf/ModelSimulation.hpp"

using namespace WhatIf;
using Statistics::InputDistribution;
using DiduzCore::Value;

namespace {

// Draws random inputs into workbook cells, recalculates for each trial and checks the samples read
// from the output cells. Faulty bindings throw an error, whereas a cancelled run returns a result
// marked as such. The tests share one uniform distribution and one set of small options, and bind
// cells by brace lists of cell, name and, for inputs, distribution. An empty name makes the result
// use the cell's label.
const ModelCell A1{0, {0, 0}};
const ModelCell B1{0, {0, 1}};
const ModelCell C1{0, {0, 2}};

Statistics::MonteCarloOptions small() {
    Statistics::MonteCarloOptions o;
    // Few trials keep the tests quick, and the fixed seed lets a run be repeated with the same
    // draws.
    o.trials = 200;
    o.seed = 7;
    return o;
}

const InputDistribution uniform = InputDistribution::Uniform{0, 1};

}  // namespace

TEST(ModelSimulation, ChecksComeInOrder) {
    TestSupport::Book b;
    const ModelCell missing{3, {0, 0}};
    // Each case but the last has more than one fault, and the text shows which is found first: an
    // empty output list before a missing input cell, and a missing output cell before an input
    // bound twice.
    const struct {
        std::vector<ModelInput> inputs;
        std::vector<ModelOutput> outputs;
        const char* description;
    } cases[] = {
        {{{missing, "", uniform}}, {}, "Invalid options: a simulation needs at least one input and one output"},
        {{{A1, "", uniform}, {A1, "", uniform}}, {{missing, ""}}, "Invalid cell: #REF!A1"},
        {{{A1, "", uniform}, {A1, "", uniform}}, {{B1, ""}}, "Invalid options: an input cell is bound to two distributions"},
    };
    for (const auto& c : cases) {
        try {
            ModelSimulation::run(*b.engine, c.inputs, c.outputs, small(), WhatIfIsolation::clone);
            ADD_FAILURE() << c.description;
        } catch (const WhatIfError& e) {
            EXPECT_EQ(e.description(), c.description);
        }
    }
}

TEST(ModelSimulation, TrialsWriteInputsAndReadOutputs) {
    for (const WhatIfIsolation mode : allIsolations) {
        TestSupport::Book b;
        b.formula("A1", "0.5*1");
        b.formula("B1", "A1*2");
        // Draws below 0.5 turn C1 into text, which counts as an invalid sample; the rest give a
        // number.
        b.formula("C1", "IF(A1<0.5,\"low\",A1)");
        b.recalc();
        // A1 is both input and output, and B1 is read twice under two names, so neither the echo
        // nor the repeated cell may be merged away or refused.
        const auto r = ModelSimulation::run(*b.engine, {{A1, "", uniform}},
                                            {{A1, ""}, {B1, "twice"}, {B1, "again"}, {C1, ""}}, small(), mode);
        ASSERT_EQ(r.outputs.size(), 4u);
        EXPECT_EQ(r.inputs[0].name, "Sheet1!A1");
        EXPECT_EQ(r.outputs[0].name, "Sheet1!A1");
        EXPECT_EQ(r.outputs[1].name, "twice");
        // The echoed output must equal the drawn values trial by trial, not just on average.
        EXPECT_EQ(r.outputSamples[0], r.inputSamples[0]);
        for (std::size_t t = 0; t < r.outputSamples[1].size(); ++t)
            EXPECT_DOUBLE_EQ(r.outputSamples[1][t], 2 * r.inputSamples[0][t]);
        EXPECT_EQ(r.outputs[1].mean, r.outputs[2].mean);
        EXPECT_GT(r.outputs[3].invalidCount, 0);
        // Each trial lands in one of the two counts, so together they make up all 200.
        EXPECT_EQ(r.outputs[3].count + r.outputs[3].invalidCount, 200);
        EXPECT_EQ(b.input("A1"), "=0.5*1");
        // The restored formula gives 0.5, and B1 doubles it to 1.
        EXPECT_EQ(b.value("B1"), Value::num(1));
    }
}

TEST(ModelSimulation, ACancelledRunIsAResult) {
    TestSupport::Book b;
    b.formula("B1", "A1*2");
    Platform::TaskContext context;
    context.token.cancel();
    // Cancellation does not throw here, as it does for a data table; the caller gets a result with
    // no completed trials.
    const auto r = ModelSimulation::run(*b.engine, {{A1, "", uniform}}, {{B1, ""}}, small(), WhatIfIsolation::inPlace,
                                        context);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.trialsCompleted, 0);
}

TEST(ModelSimulation, BindingsRoundTripAsJson) {
    const ModelInput in{B1, "Price", InputDistribution::Normal{100, 15}};
    const nlohmann::ordered_json j = in;
    EXPECT_EQ(j.get<ModelInput>(), in);
    const ModelOutput out{C1, ""};
    EXPECT_EQ(nlohmann::ordered_json(out).get<ModelOutput>(), out);
    // The record holds only a cell. Leaving the name out is refused, although an empty name, as in
    // the line above, is accepted.
    EXPECT_THROW(nlohmann::ordered_json::parse(R"({"cell":{"diduz":0,"cell":{"row":0,"col":0}}})").get<ModelOutput>(),
                 Platform::JsonDecodeError);
}
