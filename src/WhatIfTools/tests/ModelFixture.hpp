#pragma once

// A small profit model on a sheet named Model, the way the tools' examples expect it:
// B4 price, B5 volume, B6 unit cost; B12 revenue, B13 variable cost, B14 fixed cost, B15 profit and
// B17 profit after a 25 % tax. Profit is 19 × volume − 150,000 at the starting inputs.

#include "AnalysisKit/tests/AnalysisFixture.hpp"
#include <functional>
#include <string>

#include "AnalysisKit/Model/Report.hpp"
#include "DiduzCore/Formula/Parser.hpp"

namespace WhatIfTest {

// The message of the ToolError that f throws; empty when it throws none.
inline std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const AnalysisKit::ToolError& e) {
        return e.message();
    }
    return {};
}

using namespace AnalysisTest;

struct ModelBook : Book {
    ModelBook() : Book({"Model"}) {
        fill({{t("Price"), n(48)}, {t("Volume"), n(12000)}, {t("Unit cost"), n(29)}}, 3, 0);
        fill({{t("Revenue")}, {t("Variable cost")}, {t("Fixed cost"), n(150000)}, {t("Profit")}, {}, {t("After tax")}}, 11, 0);
        formula(11, 1, "B4*B5");
        formula(12, 1, "B6*B5");
        formula(14, 1, "B12-B13-B14");
        formula(16, 1, "B15*0.75");
        engine().recalculate();
    }
    void formula(std::int64_t row, std::int64_t col, const char* text, std::int64_t sheet = 0) {
        engine().set(sheet, row, col, DiduzCore::CellInput::formula(DiduzCore::FormulaParser::parse(text)));
    }
    double number(std::int64_t row, std::int64_t col, std::int64_t sheet = 0) {
        engine().recalculate();
        const auto v = at(row, col, sheet);
        return v.isNumber() ? v.asNumber() : NAN;
    }
};

}  // namespace WhatIfTest
