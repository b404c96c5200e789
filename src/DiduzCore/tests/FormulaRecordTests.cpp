#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "DiduzCore/Model/Formula.hpp"

using namespace DiduzCore;

namespace {

constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

// The record's spill area answers as std::optional<RangeRef> does, over rectangles at the edges of what it
// keeps (unnormalised ones included) and after every kind of assignment.
TEST(FormulaRecordTests, SpillAreaBehavesAsAnOptionalRectangle) {
    const std::vector<std::optional<RangeRef>> cases{
        std::nullopt,
        RangeRef(0, 0, 0, 0),
        RangeRef(3, 2, 7, 9),
        // each differs from the one above in one number
        RangeRef(4, 2, 7, 9), RangeRef(3, 3, 7, 9), RangeRef(3, 2, 8, 9), RangeRef(3, 2, 7, 10),
        RangeRef(1'048'575, 16'383, 1'048'575, 16'383),
        RangeRef::raw(9, 8, 1, 2),
        RangeRef::raw(-kMax32, -kMax32, kMax32, kMax32),
        RangeRef::raw(-1, 0, 0, 0),
    };
    for (const auto& want : cases) {
        for (const auto& before : cases) {
            Formula f(Expr::number(1));
            f.spill = before;
            f.spill = want;  // replaces whatever was there
            const std::optional<RangeRef> got = f.spill;
            EXPECT_EQ(got, want);
            EXPECT_EQ(f.spill.has_value(), want.has_value());
            EXPECT_EQ(static_cast<bool>(f.spill), want.has_value());
            EXPECT_EQ(f.spill == CompactRange(before), want == before);
            if (want) {
                EXPECT_EQ(*f.spill, *want);
                EXPECT_EQ(f.spill->r0, want->r0);
                EXPECT_EQ(f.spill->c0, want->c0);
                EXPECT_EQ(f.spill->r1, want->r1);
                EXPECT_EQ(f.spill->c1, want->c1);
                EXPECT_EQ(f.spill.value(), *want);
                EXPECT_EQ(f.spill, *want);
            } else {
                EXPECT_THROW(static_cast<void>(f.spill.value()), std::bad_optional_access);
                EXPECT_EQ(f.spill.value_or(RangeRef(5, 5, 5, 5)), RangeRef(5, 5, 5, 5));
                EXPECT_EQ(f.spill, std::nullopt);
            }
            f.spill.reset();
            EXPECT_FALSE(f.spill);
        }
    }
    Formula fresh(Expr::number(1));
    EXPECT_FALSE(fresh.spill.has_value());
}

// A rectangle the area cannot keep exactly is refused whole, and the area keeps what it held.
TEST(FormulaRecordTests, SpillAreaRefusesWhatItCannotKeep) {
    const std::vector<RangeRef> refused{
        RangeRef::raw(kMax32 + 1, 0, 0, 0),
        RangeRef::raw(0, 0, 0, kMax32 + 1),
        RangeRef::raw(0, -kMax32 - 1, 0, 0),  // the smallest 32-bit number marks "none"
        RangeRef::raw(std::numeric_limits<std::int64_t>::min(), 0, 0, 0),
        RangeRef::raw(0, 0, std::numeric_limits<std::int64_t>::max(), 0),
    };
    for (const RangeRef& r : refused) {
        Formula f(Expr::number(1));
        f.spill = RangeRef(1, 2, 3, 4);
        EXPECT_THROW(f.spill = r, std::out_of_range);
        EXPECT_EQ(f.spill, RangeRef(1, 2, 3, 4));
        EXPECT_THROW(f.spill = std::optional<RangeRef>(r), std::out_of_range);
        EXPECT_EQ(f.spill, RangeRef(1, 2, 3, 4));
        f.spill.reset();
        EXPECT_THROW(f.spill = r, std::out_of_range);
        EXPECT_FALSE(f.spill);
    }
}

}  // namespace
