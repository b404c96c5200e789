#pragma once

// A workbook with a calculation engine over it, for tests that write cells through the engine and read what
// it calculated. Cells are named in A1 notation, on the sheet at position `sheet` (the first unless given).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/Value.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace TestSupport {

struct Book {
    // Sheets named as given; the engine looks functions up in `registry` and, with `trustCachedValues`,
    // keeps the cached results of formulas already in the workbook (there are none in a new one).
    explicit Book(
        std::vector<std::string> names = {"Sheet1"},
        std::shared_ptr<DiduzCore::FunctionRegistry> registry = DiduzCore::FunctionRegistry::standard(),
        bool trustCachedValues = true);

    DiduzCore::WorkbookPtr wb;
    std::unique_ptr<DiduzCore::CalcEngine> engine;

    void put(std::string_view a1, const DiduzCore::CellInput& input, std::int64_t sheet = 0);
    void put(std::string_view a1, const DiduzCore::Value& v, std::int64_t sheet = 0);
    void number(std::string_view a1, double x, std::int64_t sheet = 0);
    // A formula (no leading "="); the test fails when it does not parse.
    void formula(std::string_view a1, std::string_view text, std::int64_t sheet = 0);

    DiduzCore::Value value(std::string_view a1, std::int64_t sheet = 0);
    std::optional<DiduzCore::Cell> cell(std::string_view a1, std::int64_t sheet = 0);
    // Whether the sheet stores a cell there (a styled blank counts).
    bool stored(std::string_view a1, std::int64_t sheet = 0);
    // The text an editor would show for the cell.
    std::string input(std::string_view a1, std::int64_t sheet = 0,
                      const DiduzCore::FormulaSyntax& syntax = DiduzCore::FormulaSyntax::canonical);
    // The dependency graph's key of the cell.
    std::uint64_t key(std::string_view a1, std::int64_t sheet = 0);

    DiduzCore::RecalcStats recalc();
    // A formula (no leading "=") evaluated as if it stood in the cell `where`, without writing it.
    DiduzCore::Value eval(std::string_view text, std::int64_t sheet = 0, std::string_view where = "A1");
};

}  // namespace TestSupport
