// The editing tests' fixture: a workbook of two sheets with an engine over it, on the shared Book.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

namespace DiduzCore::EditTest {

// Sheets named as given; the engine does not trust cached values.
class EngineFixture : public ::testing::Test {
  protected:
    explicit EngineFixture(std::vector<std::string> names = {"Sheet1", "Sheet2"})
        : book(std::move(names), FunctionRegistry::standard(), false) {}

    TestSupport::Book book;
    WorkbookPtr& wb = book.wb;
    CalcEngine& engine = *book.engine;

    void formula(std::int64_t sheet, std::string_view a1, std::string_view text) {
        book.formula(a1, text, sheet);
    }
    // The cell's editing text and value.
    std::string text(std::int64_t sheet, std::string_view a1) { return book.input(a1, sheet); }
    Value value(std::int64_t sheet, std::string_view a1) { return book.value(a1, sheet); }
};

}  // namespace DiduzCore::EditTest
