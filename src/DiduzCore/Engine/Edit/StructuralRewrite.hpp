#pragma once

// Helpers of the structural edits (rows, columns, moves, the sheet list, defined names).

#include <functional>
#include <optional>
#include <string_view>

#include "DiduzCore/Engine/DepGraph.hpp"

namespace DiduzCore {

class CalcEngine;

struct StructuralRewrite {
    StructuralRewrite() = delete;

    // Runs `body` in the engine's structural bracket with `label` (joining an open transaction). When the
    // body fails, the workbook is put back as it was when the edit began, the graph is rebuilt, nothing is
    // recorded for the edit and the error passes on. `shift` tells the bracket how the body moves cells
    // (see CalcEngine::structural).
    static void runGuarded(CalcEngine& engine, std::string_view label, const std::function<void()>& body,
                           const std::optional<GridShift>& shift = std::nullopt);
};

}  // namespace DiduzCore
