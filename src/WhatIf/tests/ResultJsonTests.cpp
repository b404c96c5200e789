// The what-if results read back from their JSON forms as they were written, absent optionals and
// non-finite numbers included, and missing members are refused.

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "WhatIf/BreakEven.hpp"
#include "WhatIf/GoalSeek.hpp"
#include "WhatIf/Sensitivity.hpp"

using namespace WhatIf;
using J = nlohmann::ordered_json;

// Writes each what-if result to JSON, reads it back and compares the two, first with its optional
// members set and then without them. Non-finite numbers must survive the trip too, and a record
// lacking a required member must fail to decode.
TEST(ResultJson, GoalSeek) {
    GoalSeekResult r;
    r.converged = true;
    r.solution = 5;
    r.achievedValue = 10;
    r.targetValue = 10;
    r.startValue = 1;
    r.iterations = 3;
    r.evaluations = 6;
    r.method = "brent";
    r.bracketLower = 1;
    r.bracketUpper = 9;
    r.message = "Converged.";
    EXPECT_EQ(J(r).get<GoalSeekResult>(), r);

    GoalSeekResult none;
    none.achievedValue = 1;
    // JSON has no number for infinity, so it travels as the string "inf".
    none.residual = INFINITY;
    none.method = "none";
    const J j = none;
    // An unset optional leaves its key out altogether instead of writing a null.
    EXPECT_FALSE(j.contains("solution"));
    EXPECT_FALSE(j.contains("bracketLower"));
    EXPECT_EQ(j["residual"], "inf");
    EXPECT_EQ(j.get<GoalSeekResult>(), none);
    // Starting from a form that has just been read back leaves the erased member as the only
    // possible cause of the failure.
    auto missing = j;
    missing.erase("committed");
    EXPECT_THROW((void)missing.get<GoalSeekResult>(), Platform::JsonDecodeError);
}

TEST(ResultJson, BreakEvenAndTornado) {
    BreakEvenResult b;
    b.points = {{2, 0, 0}, {-2, 1e-12, 1e-12}};
    b.evaluations = 12;
    b.message = "2 break-even points found.";
    EXPECT_EQ(J(b).get<BreakEvenResult>(), b);
    // The evaluation count is the member left out; an empty list and an empty message are present.
    EXPECT_THROW(J::parse(R"({"points":[],"message":""})").get<BreakEvenResult>(), Platform::JsonDecodeError);

    TornadoResult t;
    t.output = "Sheet1!B1";
    t.baseOutput = 25;
    t.percent = 0.1;
    t.bars = {{"A1", 10, 9, 11, 23, 27, -2, 2, 4, 0.8}, {"D1", 0, 0, 0, 25, 25, 0, 0, 0, 0}};
    EXPECT_EQ(J(t).get<TornadoResult>(), t);
    // NaN never equals itself, so comparing whole results would fail even after a correct trip;
    // only this member is checked.
    t.bars[1].elasticity = NAN;
    const auto back = J(t).get<TornadoResult>();
    EXPECT_TRUE(std::isnan(back.bars[1].elasticity));
}
