#pragma once

// The dependency tracer: the cells and ranges that feed a cell (precedents), the cells it feeds
// (dependents), or both, followed breadth-first up to a depth and a node count, as a graph laid out in
// layers. Reads the workbook and the engine's recorded precedents and dependents; writes nothing.
//
// A trace runs on the caller's thread, which owns the workbook and does not edit it meanwhile.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Audit/Formula/DependencyGraph.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"

namespace Audit {

class DependencyTracer {
  public:
    struct Options {
        std::int64_t maxDepth = 3;           // the depth of a call that passes none
        std::int64_t maxNodes = 400;         // the most nodes a graph holds (below 1 counts as 1)
        std::int64_t expandRangesUpTo = 32;  // the largest range (rows × columns) traced into its formula cells
        double layerSpacing = 180;
        double nodeSpacing = 56;
        std::int64_t orderingSweeps = 8;

        friend bool operator==(const Options&, const Options&) = default;
    };

    DependencyTracer(DiduzCore::CalcEngine& engine, Options options) : engine(&engine), options(options) {}

    DiduzCore::CalcEngine* engine;
    Options options;
    // Whether a trace brings the engine up to date first. A caller tracing many cells in a loop
    // recalculates once itself and turns this off: volatile formulas keep the engine pending for ever,
    // which would otherwise cost one pass per trace and change RAND and NOW between traces.
    bool recalculateFirst = true;

    DependencyGraph precedents(std::int64_t sheet, DiduzCore::CellRef cell,
                               std::optional<std::int64_t> depth = std::nullopt) const;
    DependencyGraph dependents(std::int64_t sheet, DiduzCore::CellRef cell,
                               std::optional<std::int64_t> depth = std::nullopt) const;
    DependencyGraph neighbourhood(std::int64_t sheet, DiduzCore::CellRef cell,
                                  std::optional<std::int64_t> depth = std::nullopt) const;

    // The layered drawing of a graph: cycles broken by setting back edges aside (found by an iterative
    // depth-first search, so long chains cannot exhaust the stack), layers by longest path from the
    // sources, `orderingSweeps` barycentre sweeps down and up, then coordinates centred on the widest
    // layer. Edges naming unknown ids are ignored; of repeated ids the first counts. Pure.
    static DependencyLayout layout(const std::vector<std::string>& nodes, const std::vector<DependencyEdge>& edges,
                                   const Options& options);

  private:
    DependencyGraph trace(std::int64_t sheet, DiduzCore::CellRef cell, DependencyGraph::Direction direction,
                          std::optional<std::int64_t> depth) const;
};

}  // namespace Audit
