#pragma once

// Formula evaluation against a small workbook, without an engine: cells are written straight into the sheets
// and an evaluation context reads them. Module tests derive their fixtures from EvalFixture and hand it the
// registry of the functions they test.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Engine/EvalHook.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Address.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/DefinedName.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "Platform/Calendar.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Show.hpp"
#include "TestSupport/Values.hpp"
#include "TestSupport/Within.hpp"

namespace TestSupport {

// A hook that records the areas it is asked to clean and can be told to stop.
class RecordingHook : public DiduzCore::EvalHook {
  public:
    std::vector<DiduzCore::AreaRef> cleaned;
    bool stop = false;
    int stopQuestions = 0;
    DiduzCore::StoredFailure unwinding;
    bool hasContext = true;

    void ensureClean(const DiduzCore::AreaRef& a) override { cleaned.push_back(a); }
    bool shouldStop() override {
        ++stopQuestions;
        return stop;
    }
    DiduzCore::StoredFailure* engineUnwinding() override { return hasContext ? &unwinding : nullptr; }
};

// One formula of a table and the value it should give.
struct Case {
    const char* formula;
    DiduzCore::Value expected;
};

// Two sheets, "Sheet1" and "Sheet2", and a context on Sheet1 at A1 that looks functions up in `registry`
// (the shared one, holding the core built-ins unless something bootstrapped it) and takes `now` as the time.
class EvalFixture : public ::testing::Test {
  protected:
    explicit EvalFixture(
        std::shared_ptr<DiduzCore::FunctionRegistry> registry = DiduzCore::FunctionRegistry::standard(),
        Platform::Instant now = Platform::Instant(std::chrono::seconds(0)));

    DiduzCore::WorkbookPtr wb;
    std::unique_ptr<DiduzCore::EvalContext> ctx;
    // Numbers in a table of cases may differ from the expected ones by this much, relative to the expected
    // magnitude (at least 1); 0 asks for equal values.
    double caseTolerance = 0;

    void put(std::string_view a1, DiduzCore::Value v, std::int64_t sheet = 0);
    // Rows of values from the top-left cell down and across; blanks are left unwritten.
    void putRows(std::string_view topLeft, const std::vector<std::vector<DiduzCore::Value>>& rows,
                 std::int64_t sheet = 0);
    void putColumn(std::string_view top, const std::vector<DiduzCore::Value>& values, std::int64_t sheet = 0);
    // A formula cell whose cached result is `cached` (no engine recalculates it here).
    DiduzCore::FormulaPtr putFormula(std::string_view a1, std::string_view text, DiduzCore::Value cached,
                                     std::int64_t sheet = 0);
    void define(std::string name, std::string formula, std::optional<std::int64_t> scopeID = std::nullopt);
    // Moves the context to another cell (and sheet).
    void placeAt(std::string_view a1, std::int64_t sheet = 0);

    // The operand a formula evaluates to; a cell error is returned as the error value.
    DiduzCore::Operand operand(std::string_view text);
    // The formula's result as a value, the way a cell would hold it.
    DiduzCore::Value eval(std::string_view text);
    // The reference a formula evaluates to (fails the test when it is none).
    DiduzCore::AreaRef refOf(std::string_view text);

    // Evaluates each case and compares its value with the expected one (see caseTolerance).
    void expectCases(std::span<const Case> cases);
    void expectCases(std::initializer_list<Case> cases) {
        expectCases(std::span(cases.begin(), cases.size()));
    }
};

// Compares a formula's value and prints both on a mismatch.
#define EXPECT_EVAL(text, expected)                                                                \
    do {                                                                                           \
        ::DiduzCore::Value got_ = eval(text);                                                      \
        ::DiduzCore::Value want_ = (expected);                                                     \
        EXPECT_TRUE(got_ == want_) << (text) << ": got " << ::TestSupport::show(got_) << ", want " \
                                   << ::TestSupport::show(want_);                                  \
    } while (0)

// Checks a table of cases (an array, a vector or a braced list of Case) in an EvalFixture; a failure names
// the line that checks the table as well as the formula.
#define EXPECT_CASES(...)               \
    do {                                \
        SCOPED_TRACE("table of cases"); \
        expectCases(__VA_ARGS__);       \
    } while (0)

}  // namespace TestSupport
