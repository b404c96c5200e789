// Shared pieces of the editing tests: A1 helpers and a two-sheet workbook with its engine.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"

namespace DiduzCore::EditTest {

inline CellRef C(std::string_view a1) {
    auto c = CellRef::fromA1(a1);
    EXPECT_TRUE(c) << a1;
    return c.value_or(CellRef());
}

inline RangeRef R(std::string_view a1) {
    auto r = RangeRef::fromA1(a1);
    EXPECT_TRUE(r) << a1;
    return r.value_or(RangeRef());
}

// A workbook of two sheets (named as given) and an engine over it that does not trust cached values.
class EngineFixture : public ::testing::Test {
  protected:
    explicit EngineFixture(std::vector<std::string> names = {"Diduz1", "Diduz2"})
        : wb(std::make_shared<Workbook>(std::move(names))) {}

    WorkbookPtr wb;
    CalcEngine engine{wb, FunctionRegistry::standard(), false};

    void formula(std::int64_t sheet, std::string_view a1, std::string_view text) {
        const CellRef c = C(a1);
        ASSERT_TRUE(engine.setFormula(sheet, c.row, c.col, text)) << text;
    }
};

}  // namespace DiduzCore::EditTest
