#include "TestSupport/A1.hpp"

#include <gtest/gtest.h>

namespace TestSupport {

DiduzCore::CellRef at(std::string_view a1) {
    const auto c = DiduzCore::CellRef::fromA1(a1);
    EXPECT_TRUE(c.has_value()) << a1;
    return c.value_or(DiduzCore::CellRef());
}

DiduzCore::RangeRef range(std::string_view a1) {
    const auto r = DiduzCore::RangeRef::fromA1(a1);
    EXPECT_TRUE(r.has_value()) << a1;
    return r.value_or(DiduzCore::RangeRef());
}

DiduzCore::AreaRef area(std::int64_t sheet, std::string_view a1) {
    return DiduzCore::AreaRef(sheet, range(a1));
}

}  // namespace TestSupport
