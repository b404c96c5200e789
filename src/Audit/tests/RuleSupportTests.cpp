/*
 * Checks the small, stateless helpers that audit rules are built from, then the value types that
 * carry a rule's visual result. The helpers turn formula text into expressions, compare and key
 * cell values, take percentiles and blend colours. Where input has no meaningful answer they
 * return an empty optional, so most tests pair ordinary results with the inputs that must give
 * none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Audit/Rules/AuditRuleSupport.hpp"
#include "Audit/Rules/ConditionalEffect.hpp"

using namespace Audit;
using DiduzCore::RGBA;
using DiduzCore::Value;

// Whitespace alone counts as no formula, and an incomplete expression such as A1+ gives an empty
// result. The leading equals sign is optional and outer spaces and tabs are dropped, so both
// spellings yield equal expressions.
TEST(RuleSupport, ParseTrimsAndAcceptsEitherForm) {
    EXPECT_FALSE(AuditRuleSupport::parse(""));
    EXPECT_FALSE(AuditRuleSupport::parse(" \t "));
    EXPECT_FALSE(AuditRuleSupport::parse("A1+"));
    auto a = AuditRuleSupport::parse("=A1+1");
    auto b = AuditRuleSupport::parse("  A1+1\t");
    // An ASSERT is needed here because the next line dereferences both optionals.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
}

// A reference is independent of its cell when each row and column part it has is anchored. $A:$B
// has no row part, so its two dollars are enough, while $A$1:B2 fails on its second corner. The
// SUM case is expected to be dependent although its range is fully anchored, whereas operators,
// percent and parentheses around $A$1 change nothing.
TEST(RuleSupport, PositionIndependence) {
    const struct {
        const char* formula;
        bool independent;
    } cases[] = {
        {"$A$1*2", true},     {"A1", false},         {"$A1", false},  {"A$1", false},
        {"$A$1:$B$2", true},  {"$A$1:B2", false},    {"$A:$B", true}, {"$1:$2", true},
        {"A:A", false},       {"SUM($A$1:$A$3)", false}, {"Limit", true}, {"Table1[@Qty]", false},
        {"-$A$1%+(1)", true},
    };
    for (const auto& c : cases) {
        auto e = AuditRuleSupport::parse(c.formula);
        ASSERT_TRUE(e) << c.formula;
        EXPECT_EQ(AuditRuleSupport::isPositionIndependent(*e), c.independent) << c.formula;
    }
}

// The result has three states: true, false and no answer. Bounds may come in either order, so 5
// lies between 10 and 1. An omitted operand gives no answer, unlike a blank value, which equals 0.
// Operator names are case-sensitive.
TEST(RuleSupport, CompareByOperatorName) {
    const Value five = Value::num(5);
    EXPECT_EQ(AuditRuleSupport::compare("equal", Value::text("abc"), Value::text("ABC"), {}), true);
    EXPECT_EQ(AuditRuleSupport::compare("equal", Value::blank(), Value::num(0), {}), true);
    EXPECT_EQ(AuditRuleSupport::compare("between", five, Value::num(10), Value::num(1)), true);
    EXPECT_EQ(AuditRuleSupport::compare("notBetween", five, Value::num(10), Value::num(1)), false);
    EXPECT_EQ(AuditRuleSupport::compare("between", five, Value::num(1), {}), std::nullopt);
    EXPECT_EQ(AuditRuleSupport::compare("Equal", five, five, {}), std::nullopt);
    EXPECT_EQ(AuditRuleSupport::compare("equal", five, {}, {}), std::nullopt);
}

// A number's key is n plus the hex bits of its double, so 1 gives n3ff0000000000000. Negative zero
// has a different bit pattern from zero, yet both must share n0. The prefix keeps the text 1 apart
// from the number 1.
TEST(RuleSupport, ValueKeys) {
    EXPECT_EQ(AuditRuleSupport::key(Value::num(1)), "n3ff0000000000000");
    EXPECT_EQ(AuditRuleSupport::key(Value::num(1.0)), AuditRuleSupport::key(Value::num(1)));
    EXPECT_EQ(AuditRuleSupport::key(Value::num(-0.0)), "n0");
    EXPECT_EQ(AuditRuleSupport::key(Value::num(0)), "n0");
    EXPECT_EQ(AuditRuleSupport::key(Value::text("APPLE")), AuditRuleSupport::key(Value::text("Apple")));
    EXPECT_EQ(AuditRuleSupport::key(Value::text("1")), "t1");
    EXPECT_EQ(AuditRuleSupport::key(Value::boolean(true)), "b1");
    EXPECT_EQ(AuditRuleSupport::key(Value::blank()), std::nullopt);
    EXPECT_EQ(AuditRuleSupport::key(Value::error(DiduzCore::CellError::na)), std::nullopt);
}

// The rank is the fraction times the count less one: 0.5 * 3 = 1.5, halfway between 2 and 3, hence
// 2.5.
TEST(RuleSupport, InclusivePercentile) {
    const double four[] = {1, 2, 3, 4};
    const double one[] = {5};
    EXPECT_EQ(AuditRuleSupport::percentileInc(four, 0.5), 2.5);
    EXPECT_EQ(AuditRuleSupport::percentileInc(four, 0), 1);
    EXPECT_EQ(AuditRuleSupport::percentileInc(four, 1), 4);
    EXPECT_EQ(AuditRuleSupport::percentileInc(one, 0.3), 5);
    EXPECT_EQ(AuditRuleSupport::percentileInc({}, 0.5), std::nullopt);
    EXPECT_EQ(AuditRuleSupport::percentileInc(four, 1.2), std::nullopt);
    EXPECT_EQ(AuditRuleSupport::percentileInc(four, std::nan("")), std::nullopt);
}

// Halfway from 0 to 255 is 127.5, which rounds up to 128.
TEST(RuleSupport, ColourMixing) {
    const RGBA black(0, 0, 0, 255), white(255, 255, 255, 255);
    EXPECT_EQ(AuditRuleSupport::mix(black, white, 0.5), RGBA(128, 128, 128, 255));
    EXPECT_EQ(AuditRuleSupport::mix(black, white, 0), black);
    EXPECT_EQ(AuditRuleSupport::mix(black, white, 1), white);
    EXPECT_EQ(AuditRuleSupport::mix(RGBA(0, 0, 0, 0), white, 0.5), RGBA(128, 128, 128, 128));  // alpha mixes too
    // Out-of-range and non-finite fractions never produce an out-of-range or undefined channel.
    EXPECT_EQ(AuditRuleSupport::mix(black, white, 3), white);
    EXPECT_EQ(AuditRuleSupport::mix(black, white, std::nan("")), black);
    // Infinity falls back to the first colour, as NaN does, while the finite 3 is clamped to the
    // second.
    EXPECT_EQ(AuditRuleSupport::mix(black, white, std::numeric_limits<double>::infinity()), black);
}

// The style's own fill wins over the scale fill, but a style that sets just bold must leave the
// scale fill showing.
TEST(ConditionalEffects, EffectiveFillAndIconId) {
    ConditionalEffect e;
    e.scaleFill = RGBA::hex(0x00FF00);
    EXPECT_EQ(e.effectiveFill(), RGBA::hex(0x00FF00));
    e.style = DiduzCore::DiffStyle();
    e.style->bold = true;
    EXPECT_EQ(e.effectiveFill(), RGBA::hex(0x00FF00));
    e.style->fill = RGBA::hex(0xFF0000);
    EXPECT_EQ(e.effectiveFill(), RGBA::hex(0xFF0000));
    // The extra parentheses stop the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((IconEffect{"3Arrows", 2, 3}.id()), "3Arrows#2");
}

// The two zeros compare equal but differ in their bits, so hashing raw bits would break the rule
// that equal values hash alike.
TEST(ConditionalEffects, BarsEqualWithSignedZeroHashAlike) {
    DataBarEffect a{0.0, 0.5, 0.0, RGBA::black, false};
    DataBarEffect b{-0.0, 0.5, -0.0, RGBA::black, false};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_EQ(a.fraction(), 0.5);
}
