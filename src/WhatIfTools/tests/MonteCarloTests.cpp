// The Monte Carlo input bindings (their text form, conversions, distributions, correlation text and the
// bindings made from a selection) and a simulation with correlated inputs and a fixed seed.

#include <cmath>

#include <gtest/gtest.h>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "WhatIfTools/MCBinding.hpp"
#include "WhatIfTools/WhatIfToolList.hpp"
#include "WhatIfTools/tests/ModelFixture.hpp"

using namespace AnalysisKit;
using namespace WhatIfTest;
using Kind = RunState::Kind;
using WhatIfTools::MCBinding;
namespace MCCorrelation = WhatIfTools::MCCorrelation;

namespace {

// The default p3 of 2 explains the third parameter expected in conversions whose target does not
// use it.
MCBinding binding(const char* cell, MCBinding::Kind kind, double p1, double p2, double p3 = 2) {
    MCBinding b;
    b.cell = cell, b.kind = kind, b.p1 = p1, b.p2 = p2, b.p3 = p3;
    return b;
}

}  // namespace

TEST(MCBinding, TextFormRoundTripsAndRefusesAnythingElseWhole) {
    auto a = binding("Model!B4", MCBinding::Kind::triangular, 42, 48, 52);
    auto b = binding("", MCBinding::Kind::discrete, 0, 1);
    // The curly quotes are multi-byte UTF-8, so the round trip below also covers names outside
    // ASCII.
    b.valuesText = "1; 2", b.probabilitiesText = "0.5; 0.5", b.name = "Price \xE2\x80\x9Cq\xE2\x80\x9D";
    const auto text = MCBinding::encode({a, b});
    EXPECT_EQ(text.substr(0, 9), "[{\"cell\":");
    EXPECT_EQ(MCBinding::decode(text), (std::vector<MCBinding>{a, b}));
    EXPECT_EQ(MCBinding::encode({}), "[]");
    // The refused texts range from no JSON at all, through an object where a list is expected and
    // an entry lacking most keys, to complete entries with an unknown kind or a malformed id.
    const char* refused[] = {"", "not json", "{}", "[{\"cell\":\"B4\"}]",
                             R"([{"cell":"B4","id":"00000000-0000-4000-8000-000000000000","kind":"gamma","name":"","p1":0,"p2":1,"p3":2,"probabilitiesText":"","valuesText":""}])",
                             R"([{"cell":"B4","id":"nope","kind":"normal","name":"","p1":0,"p2":1,"p3":2,"probabilitiesText":"","valuesText":""}])"};
    for (const char* t : refused) {
        EXPECT_FALSE(MCBinding::tryDecode(t)) << t;
        // decode turns the same refusal into an empty list, so a caller that must tell bad text
        // from a list without bindings needs tryDecode.
        EXPECT_TRUE(MCBinding::decode(t).empty()) << t;
    }
    // A parameter without a JSON form is refused, not written as null.
    a.p2 = INFINITY;
    EXPECT_EQ(errorOf([&] { MCBinding::encode({a}); }), "Model!B4: the parameters must be finite numbers.");
}

TEST(MCBinding, ConvertCarriesCentreAndSpread) {
    // A normal spreads to two standard deviations on either side: 48 with 2.5 gives 48 − 5 = 43
    // and 48 + 5 = 53. The way back takes a quarter of the range, so the triangular 1, 2, 9 gives
    // (9 − 1) / 4 = 2 around its mode 2. A uniform of zero width at 5 still gets a spread, 0.5,
    // rather than a normal that never varies.
    const struct {
        MCBinding from;
        MCBinding::Kind to;
        double p1, p2, p3;
        const char* values;
    } cases[] = {
        {binding("", MCBinding::Kind::normal, 48, 2.5), MCBinding::Kind::triangular, 43, 48, 53, ""},
        {binding("", MCBinding::Kind::normal, 48, 2.5), MCBinding::Kind::discrete, 48, 2.5, 2, "43; 48; 53"},
        {binding("", MCBinding::Kind::normal, 0, 1), MCBinding::Kind::uniform, -2, 2, 2, ""},
        {binding("", MCBinding::Kind::normal, 0, 1), MCBinding::Kind::pert, -2, 0, 2, ""},
        {binding("", MCBinding::Kind::uniform, 5, 5), MCBinding::Kind::normal, 5, 0.5, 2, ""},
        {binding("", MCBinding::Kind::triangular, 1, 2, 9), MCBinding::Kind::normal, 2, 2, 9, ""},
    };
    for (const auto& c : cases) {
        auto b = c.from;
        b.convert(c.to);
        EXPECT_EQ(b.kind, c.to);
        // Parameters the target kind does not use are compared too: converting to discrete keeps
        // 48, 2.5 and 2 beside the new value list.
        EXPECT_DOUBLE_EQ(b.p1, c.p1);
        EXPECT_DOUBLE_EQ(b.p2, c.p2);
        EXPECT_DOUBLE_EQ(b.p3, c.p3);
        EXPECT_EQ(b.valuesText, c.values);
    }
    // Going from a discrete list to a normal, the centre comes from the listed values, not from
    // p1, which is 0 here.
    auto discrete = binding("", MCBinding::Kind::discrete, 0, 1);
    discrete.valuesText = "43; 48; 53";
    discrete.convert(MCBinding::Kind::normal);
    EXPECT_EQ(discrete.p1, 48);
    EXPECT_EQ(discrete.p2, 0.5);
    // An overflowing spread leaves the binding as it was.
    auto huge = binding("B4", MCBinding::Kind::uniform, -1.7e308, 1.7e308);
    // The width 1.7e308 + 1.7e308 is beyond the largest double and becomes infinite. The kind is
    // checked afterwards because a conversion that failed halfway would leave a new kind with old
    // parameters.
    EXPECT_EQ(errorOf([&] { huge.convert(MCBinding::Kind::normal); }), "The parameters must be finite numbers.");
    EXPECT_EQ(huge.kind, MCBinding::Kind::uniform);
}

TEST(MCBinding, DistributionsAndTheirMessages) {
    auto discrete = [](const char* values, const char* probabilities) {
        auto b = binding("Model!B4", MCBinding::Kind::discrete, 0, 1);
        b.valuesText = values, b.probabilitiesText = probabilities;
        return b;
    };
    // An empty message means the distribution must be accepted. A normal with a standard deviation
    // of 0 is such a case, while −1 is refused, and probabilities may be written as percentages.
    // The lognormal case has no cell, which the message shows as "(no cell)".
    const struct {
        MCBinding b;
        const char* message;
    } cases[] = {
        {binding("", MCBinding::Kind::lognormal, 0, 1), "(no cell): a lognormal distribution needs a positive mean and standard deviation."},
        {binding("Model!B4", MCBinding::Kind::uniform, 5, 3), "Model!B4: invalid distribution \xE2\x80\x94 uniform needs min \xE2\x89\xA4 max"},
        {discrete("10 20 30", "0.5 0.5"), "Model!B4: give one probability per value (3 values, 2 probabilities)."},
        {discrete("", ""), "Model!B4: enter the values of the discrete distribution."},
        {binding("Model!B4", MCBinding::Kind::normal, 1, -1), "Model!B4: invalid distribution \xE2\x80\x94 normal needs sd \xE2\x89\xA5 0"},
        {binding("Model!B4", MCBinding::Kind::triangular, 5, 9, 7), "Model!B4: invalid distribution \xE2\x80\x94 needs min \xE2\x89\xA4 mode \xE2\x89\xA4 max and min < max"},
        {binding("Model!B4", MCBinding::Kind::normal, 1, 0), ""},
        {discrete("10 20 30", ""), ""},
        {discrete("10 20 30", "25% 50% 25%"), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf([&] { c.b.distribution("en_US"); }), c.message);
    const auto d = discrete("10 20 30", "").distribution("en_US");
    // With equal weights the mean is (10 + 20 + 30) / 3 = 20.
    EXPECT_NEAR(d.mean(), 20, 1e-12);
}

TEST(MCCorrelation, ParsesMatricesInTheLocale) {
    // Three spellings of one matrix. In en_US a comma separates numbers and a line break can end a
    // row; in fr_FR the comma is the decimal sign, and the doubled semicolon adds no empty row.
    EXPECT_EQ(MCCorrelation::parse("1 0.5; 0.5 1", 2, "en_US"), MCCorrelation::common(0.5, 2));
    EXPECT_EQ(MCCorrelation::parse("1, 0.5\n0.5, 1", 2, "en_US"), MCCorrelation::common(0.5, 2));
    EXPECT_EQ(MCCorrelation::parse("1 0,5;; 0,5 1", 2, "fr_FR"), MCCorrelation::common(0.5, 2));
    const std::string shape = "The correlation matrix must have 2 rows of 2 numbers (rows separated by \xE2\x80\x9C;\xE2\x80\x9D).";
    const std::string symmetric = "The correlation matrix must be symmetric with 1 on the diagonal and entries between \xE2\x88\x92" "1 and 1.";
    // The first three texts fail on shape: one row of four numbers, commas that fr_FR reads as
    // decimal signs, and "inf", which does not count as a number. The others have the right shape
    // but break a matrix rule: unequal mirrored entries, an entry of 2, and 0.9 on the diagonal.
    const struct {
        const char* text;
        const char* locale;
        std::string message;
    } refused[] = {{"1 0.5 0.5 1", "en_US", shape},      {"1,0.5; 0.5,1", "fr_FR", shape}, {"1 inf; inf 1", "en_US", shape},
                   {"1 0.6; 0.5 1", "en_US", symmetric}, {"1 2; 2 1", "en_US", symmetric}, {"0.9 0; 0 1", "en_US", symmetric}};
    for (const auto& c : refused) EXPECT_EQ(errorOf([&] { MCCorrelation::parse(c.text, 2, c.locale); }), c.message) << c.text;
}

TEST(MCBinding, FromSelectionBindsConstantNumbersOnce) {
    ModelBook b;
    b.fill({{t("  Price  "), n(100)}}, 30, 0);
    b.formula(31, 1, "B31*2");
    b.fill({{n(0)}}, 32, 1);
    // Zero-based rows 30 to 33 of column 1 are B31:B34: the constant 100, a formula, the constant
    // 0 and an empty cell. The two constants are the ones that become bindings.
    b.session->select(DiduzCore::RangeRef{30, 1, 33, 1});
    auto made = MCBinding::fromSelection(*b.session, {});
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].cell, "Model!B31");
    EXPECT_EQ(made[0].name, "Price");
    // The starting spread is a tenth of the value, 100 / 10 = 10.
    EXPECT_EQ(made[0].p2, 10);
    EXPECT_EQ(made[1].p2, 1);  // a zero value gets a spread of 1
    // Cells that already have a binding are skipped, so adding the same selection twice creates no
    // duplicates.
    EXPECT_TRUE(MCBinding::fromSelection(*b.session, made).empty());
    // An existing binding typed without a sheet name still counts as Model!B31, which leaves B33
    // as the one new cell.
    auto typed = binding("B31", MCBinding::Kind::normal, 0, 1);
    EXPECT_EQ(MCBinding::fromSelection(*b.session, {typed}).size(), 1u);

    // 50 at most, the first five rows of a 10 × 10 block.
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c) b.fill({{n(r * 10 + c + 1)}}, 40 + r, 5 + c);
    // The block is F41:O50 with 100 constants, twice what one call may bind.
    b.session->select(DiduzCore::RangeRef{40, 5, 49, 14});
    made = MCBinding::fromSelection(*b.session, {});
    ASSERT_EQ(made.size(), 50u);
    // Cells are taken row by row, so 50 of them fill five rows of ten and end at column O of row
    // 45. Going down the columns would end elsewhere.
    EXPECT_EQ(made.back().cell, "Model!O45");
}

TEST(MonteCarloTool, CorrelatedRunWithAFixedSeedIsReproducibleAndReported) {
    ModelBook b;
    const auto& tool = WhatIfTools::MonteCarloTool::descriptor();
    FormValues v(tool.fields);
    v.setText("bindings", MCBinding::encode({binding("Model!B4", MCBinding::Kind::triangular, 42, 48, 52),
                                             binding("Model!B5", MCBinding::Kind::normal, 12000, 1500)}));
    // B15 has the label Profit to its left, and that label names the summary table looked up
    // below.
    v.setText("outputs", "Model!B15");
    v.setInt("trials", 4000);
    v.setInt("seed", 2026);
    // The spaces around the number are deliberate: the threshold has to parse with them.
    v.setText("threshold", " 50000 ");
    // The choice and rho belong together: rho is the one correlation shared by the inputs.
    v.setChoice("correlation", "common");
    v.setNumber("rho", 0.6);
    const auto first = b.run(tool, v);
    ASSERT_TRUE(first.is(Kind::done)) << first.message;
    const auto second = b.run(tool, v);
    ASSERT_TRUE(second.is(Kind::done));
    const auto* s1 = first.result->table("Summary of Profit");
    ASSERT_TRUE(s1);
    EXPECT_EQ(s1->rowCount(), 14);  // header, ten statistics and three threshold rows
    // Equal cells in both runs show that the seed alone fixes the draws, with nothing carried over
    // from the first run.
    EXPECT_EQ(s1->rows, second.result->table("Summary of Profit")->rows);
    // Mean profit ≈ (E[price] − 29) · 12000 − 150000 plus the covariance term, positive with ρ > 0.
    const double independent = ((42.0 + 48 + 52) / 3 - 29) * 12000 - 150000;
    // The independent figure is (142 / 3 − 29) · 12000 − 150000 = 70,000. Price and volume that
    // rise together add their covariance to the mean of the product, so a mean at or below 70,000
    // would suggest that the correlation was not applied.
    EXPECT_GT(s1->rows[3][1].asNumber(), independent);
    const auto* achieved = first.result->table("Achieved rank correlation of the inputs (Spearman)");
    ASSERT_TRUE(achieved);
    // Row 0 and column 0 hold labels, so this entry pairs the first input with the second. The
    // tolerance is needed because a finite sample reaches 0.6 only approximately.
    EXPECT_NEAR(achieved->rows[1][2].asNumber(), 0.6, 0.05);
    EXPECT_EQ(b.number(4, 1), 12000);  // the live inputs keep their values
    const auto& blocks = first.result->blocks;
    // The run note is expected as the last block; adding a block after it breaks this lookup.
    const auto* note = std::get_if<TextBlock>(&blocks.back().v);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->lines[0], "Trials: 4,000 completed of 4,000 requested; seed 2026.");
}

TEST(MonteCarloTool, RefusesPlansItCannotRun) {
    ModelBook b;
    const auto& tool = WhatIfTools::MonteCarloTool::descriptor();
    // Builds a form from the tool's defaults with the given bindings, so that a case differs from
    // a plain plan in the one thing it tests.
    auto form = [&](std::vector<MCBinding> list, const char* outputs = "Model!B15") {
        FormValues v(tool.fields);
        v.setText("bindings", MCBinding::encode(list));
        v.setText("outputs", outputs);
        return v;
    };
    auto common = form({binding("Model!B4", MCBinding::Kind::normal, 48, 1), binding("Model!B5", MCBinding::Kind::normal, 1, 1),
                        binding("Model!B6", MCBinding::Kind::normal, 29, 1)});
    common.setChoice("correlation", "common");
    // For n inputs a common correlation must be greater than −1 / (n − 1), which is −0.5 for
    // three. The value sits exactly on that limit, where the matrix becomes singular, and must be
    // refused.
    common.setNumber("rho", -0.5);
    auto threshold = form({binding("Model!B4", MCBinding::Kind::normal, 48, 1)});
    threshold.setText("threshold", "50000; 60000");
    // In the duplicate case "B4" and "Model!B4" are spelled differently but resolve to one cell,
    // so the check has to compare resolved addresses rather than text.
    const struct {
        FormValues values;
        const char* message;
    } cases[] = {
        {form({}), "Add at least one input cell with a distribution."},
        {form({binding("Model!B2:B3", MCBinding::Kind::normal, 0, 1)}), "\xE2\x80\x9CModel!B2:B3\xE2\x80\x9D is not a single input cell."},
        {form({binding("B4", MCBinding::Kind::normal, 0, 1), binding("Model!B4", MCBinding::Kind::normal, 0, 1)}),
         "Model!B4 is bound to two distributions."},
        {form({binding("Model!B4", MCBinding::Kind::normal, 0, 1)}, "Model!B4"), "Model!B4 is both an input and an output."},
        {common, "A common correlation of -0.5000 between 3 inputs is not a valid correlation matrix (it must exceed -0.5000)."},
        {threshold, "The threshold must be a single number."},
    };
    for (const auto& c : cases) {
        // A refusal arrives as the message of the returned state, not as an exception, so errorOf
        // is not used here.
        const auto s = b.run(tool, c.values);
        EXPECT_EQ(s.message, c.message);
    }
}

TEST(MonteCarloTool, ExampleValuesRunWithTheirThreshold) {
    ModelBook b;
    const auto& tool = WhatIfTools::MonteCarloTool::descriptor();
    auto model = std::make_shared<ToolSessionModel>("whatif", std::vector<ToolDescriptor>{tool});
    // The example writes its values into the session model's form under the tool's id; they are
    // read back from there and run unchanged.
    model->loadDemo(tool.id, *b.session);
    const auto values = model->formValues(tool.id);
    EXPECT_EQ(values.text("threshold"), "50000");
    EXPECT_EQ(values.int64("seed"), 2026);
    const auto s = b.run(tool, values);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    const auto& metrics = std::get<ResultBlock::Metrics>(s.result->blocks[0].v);
    ASSERT_EQ(metrics.size(), 5u);
    // The threshold adds a fifth metric, whose label joins the output's name with the formatted
    // number. The example thus has to find After tax in the model.
    EXPECT_EQ(metrics[4].label, "P(After tax > 50,000)");
}
